#pragma once
// Bytes with no useful repetition (they do not compress), the same for the same seed on every
// run.

#include <cstddef>
#include <cstdint>
#include <string>

namespace TestSupport {

std::string RandomBytes(size_t length, uint32_t seed);

}  // namespace TestSupport
