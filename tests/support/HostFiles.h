#pragma once
// Whole files at host paths, read and written as the tests and fuzz targets look at them: apart
// from the code under test's own file calls.

#include <string>

namespace TestSupport {

// The file's bytes; empty when it cannot be read.
std::string ReadHostFile(const std::string& hostPath);
// Writes the bytes, making the file's folders first; false when the file cannot be written.
bool WriteHostFile(const std::string& hostPath, const std::string& content);

}  // namespace TestSupport
