#pragma once
// A copy of a NUL-terminated text, with its terminator, in a new array the caller owns.

#include <memory>

namespace CoreSystem {

// Null for a null text.
std::unique_ptr<char[]> DuplicateText(const char* text);

}  // namespace CoreSystem
