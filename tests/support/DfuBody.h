#pragma once
// Bluetooth module firmware for tests, the body of a DFU file as the module's loader takes it:
// the type tag, padded to 16 bytes with NULs; the firmware-info text, 57 bytes, NUL-padded; then
// code bytes up to the size asked, a pattern of every byte value that starts with the link's
// delimiter and escape (0xC0, 0xDB), so that sending even a short body shows the escaping. A
// size below the 73 bytes of tag and info cuts the body there.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

constexpr size_t kDfuInfoOffset = 16;
constexpr size_t kDfuInfoLength = 57;

std::vector<uint8_t> DfuBody(const std::string& info, size_t size, const std::string& tag = "CSR-dfu2");
// With the info text "test firmware build <build>".
std::vector<uint8_t> DfuBody(unsigned build, size_t size);

}  // namespace TestSupport
