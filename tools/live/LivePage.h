#pragma once
// The live page (tools/live/page.html), built into the program.

namespace Live {

extern const char* const kLivePage;

}  // namespace Live
