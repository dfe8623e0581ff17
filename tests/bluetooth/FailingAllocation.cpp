#include "tests/bluetooth/FailingAllocation.h"

#include <atomic>
#include <cstddef>
#include <new>

namespace BluetoothTest {
namespace {

std::atomic<int> countdown{-1};

}  // namespace

void FailNothrowAllocationAfter(int succeeding) { countdown = succeeding; }
void StopFailingAllocations() { countdown = -1; }

}  // namespace BluetoothTest

// The program's replacement of the nothrow form: it takes memory from the ordinary form, so that
// every delete matches, unless a failure is due.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    int left = BluetoothTest::countdown.load();
    while (left >= 0) {
        if (BluetoothTest::countdown.compare_exchange_weak(left, left - 1)) {
            if (left == 0) {
                return nullptr;
            }
            break;
        }
    }
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}
