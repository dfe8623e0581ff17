#pragma once
// Bluetooth module firmware for tests: a DFU file body with its tag, an info text naming the
// build, and code bytes up to the size asked.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace TestSupport {

std::vector<uint8_t> DfuBody(unsigned build, size_t size);

}  // namespace TestSupport
