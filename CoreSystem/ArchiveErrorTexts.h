#pragma once
// How the extraction tells libarchive's failures: on standard output as "<call>() - <text>", and
// to the failure callback with the system's word for the error number when there is one.

#include <string>

struct archive;

namespace CoreSystem {
namespace ArchiveErrorTexts {

// libarchive's text of the handle's last error ("unknown error" when it has none).
const char* ErrorText(struct archive* handle);
// "<call>() - <text>" on standard output.
void PrintError(const char* call, struct archive* handle);
// The text with ": <strerror>" of its errno when it has one, as "Write failed: No space left on device".
std::string FailureText(struct archive* handle);

}  // namespace ArchiveErrorTexts
}  // namespace CoreSystem
