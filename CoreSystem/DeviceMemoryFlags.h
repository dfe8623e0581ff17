#pragma once
// Protection flags of the hardware manager's mappings of device memory.

#include <sys/mman.h>

namespace CoreSystem {
namespace Hardware {

// Uncached, for memory another bus master (the boot code) reads and writes too.
#ifdef PROT_NOCACHE
constexpr int kNoCache = PROT_NOCACHE;
#else
constexpr int kNoCache = 0;  // the host has no uncached mappings
#endif

}  // namespace Hardware
}  // namespace CoreSystem
