#pragma once
// The two ways CRC32::Compute can run, callable one by one so that tests hold every one of them
// to the same values. CRC32::Compute uses the library one where the build has it and the portable
// one otherwise.

#include <cstddef>
#include <cstdint>

namespace CoreSystem {
namespace CRC32Engines {

using Engine = uint32_t (*)(uint32_t start, const void* data, size_t length);

// Our own code: slicing tables everywhere, and carry-less multiplication folds on x86-64
// processors that have it.
uint32_t Portable(uint32_t start, const void* data, size_t length);

// ISA-L's crc32_ieee (the same polynomial, most significant bit first, with its register kept
// inverted: the system CRC from start S is the complement of crc32_ieee(~S, ...)); null when the
// build has no ISA-L.
Engine Library();

}  // namespace CRC32Engines
}  // namespace CoreSystem
