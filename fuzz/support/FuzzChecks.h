#pragma once
// What the fuzz targets share besides their device: files made from the input, and the report of
// a broken invariant, which stops the run like any sanitizer finding so that libFuzzer keeps the
// input.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Fuzz {

// Writes the bytes to a host path, making its folders first; a file that cannot be written is a
// finding (files are read with tests/support/HostFiles.h).
void WriteHostFile(const std::string& hostPath, const uint8_t* data, size_t size);
void WriteHostFile(const std::string& hostPath, const std::string& content);

// Prints the broken invariant to standard error and aborts.
[[noreturn]] void Finding(const std::string& what);

}  // namespace Fuzz
