#pragma once
// Makes one later `new (std::nothrow)` of this test program fail, as on a device out of memory.

namespace BluetoothTest {

// The allocation after `succeeding` more nothrow allocations returns null (once).
void FailNothrowAllocationAfter(int succeeding);
void StopFailingAllocations();

}  // namespace BluetoothTest
