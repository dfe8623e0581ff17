/*
 * Tests the simulated physical address space. Mappings made with MmapDeviceMemory or MmapDeviceIo
 * and the register calls In32, Out32 and Out16 all work on one store of words, so a write through
 * any of them shows in the others and outlives the mapping. Register writes are logged with their
 * address, value and width. Read hooks supply the values that reads return, and every write hook
 * on an address is called. Mapping and I/O-privilege failures can be injected, and the power
 * circuit counts each write that switches the device off.
 */
#include "platform/simulation/PowerCircuit.h"
#include "tests/support/DeviceTest.h"

#include <sys/mman.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Platform::PhysicalMemory;

class PhysicalMemoryTest : public TestSupport::DeviceTest {};

TEST_F(PhysicalMemoryTest, MappedMemorySeesInitialValuesAndRegisterWrites)
{
    const uint64_t base = 0xE63C0000;
    PhysicalMemory::SetWord(base, 0x1234AA55);
    // The 80-byte mapping starts at base, so its first four bytes are the word set just before it,
    // read through the mapping rather than through In32.
    void* mapped = Platform::MmapDeviceMemory(nullptr, 80, PROT_READ, 0, base);
    ASSERT_NE(mapped, MAP_FAILED);
    uint32_t word = 0;
    std::memcpy(&word, mapped, 4);
    EXPECT_EQ(word, 0x1234AA55u);

    // A write through the mapping shows in register reads, and a register write in the mapping.
    uint32_t request = 1;
    // Offset 8 in the mapping is physical address base + 8, which the register read then finds.
    std::memcpy(static_cast<char*>(mapped) + 8, &request, 4);
    EXPECT_EQ(Platform::In32(base + 8), 1u);
    Platform::Out32(base + 12, 0xCAFEu);
    std::memcpy(&word, static_cast<char*>(mapped) + 12, 4);
    EXPECT_EQ(word, 0xCAFEu);

    EXPECT_EQ(PhysicalMemory::LiveMemoryMappings(), 1);
    EXPECT_EQ(Platform::MunmapDeviceMemory(mapped, 80), 0);
    EXPECT_EQ(PhysicalMemory::LiveMemoryMappings(), 0);
    // The word written through the mapping stays in the store after the mapping is released;
    // unmapping does not lose it.
    EXPECT_EQ(PhysicalMemory::GetWord(base + 8), 1u);
}

TEST_F(PhysicalMemoryTest, RegisterWritesAreLoggedAndHooksDriveReads)
{
    // The log entry checked below records 0xE6050008, the physical address of the write made at
    // io.
    uintptr_t io = Platform::MmapDeviceIo(4, 0xE6050008);
    ASSERT_NE(io, Platform::kMapDeviceFailed);
    Platform::Out32(io, 0x10);
    Platform::Out16(io + 4, 0xBEEF);
    // Exactly two entries are expected, so the log holds only the writes made in this test; entry
    // 1 is the 16-bit write.
    auto writes = PhysicalMemory::Writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].address, 0xE6050008u);
    EXPECT_EQ(writes[0].value, 0x10u);
    EXPECT_EQ(writes[1].width, 16);

    bool pin = false;
    // The hook is called on each read and captures pin by reference, so flipping pin changes what
    // the next In32 returns without any register write.
    PhysicalMemory::SetReadHook(0xE6050004, [&pin] { return pin ? 0x100u : 0u; });
    EXPECT_EQ(Platform::In32(0xE6050004), 0u);
    pin = true;
    EXPECT_EQ(Platform::In32(0xE6050004), 0x100u);
}

TEST_F(PhysicalMemoryTest, OverlappingMappingsSeeOneAnothersWrites)
{
    // Two drivers map the same registers at different offsets; neither mapping's old bytes may
    // come back over what the other wrote, whichever is released first.
    const uint64_t base = 0xE6050000;
    // whole spans base to base + 0xFF and data is the word at base + 8, so whole[2] (2 × 4 bytes
    // in) and *data are the same register.
    auto* whole = static_cast<volatile uint32_t*>(Platform::MmapDeviceMemory(nullptr, 0x100, PROT_READ | PROT_WRITE, 0, base));
    auto* data = static_cast<volatile uint32_t*>(Platform::MmapDeviceMemory(nullptr, 4, PROT_READ | PROT_WRITE, 0, base + 8));
    ASSERT_NE(static_cast<volatile void*>(whole), MAP_FAILED);
    ASSERT_NE(static_cast<volatile void*>(data), MAP_FAILED);

    whole[2] = 0x100;
    EXPECT_EQ(*data, 0x100u);
    *data = 0x40101;
    EXPECT_EQ(whole[2], 0x40101u);
    EXPECT_EQ(Platform::In32(base + 8), 0x40101u);
    Platform::Out32(base + 8, 0x40100);
    EXPECT_EQ(*data, 0x40100u);
    EXPECT_EQ(whole[2], 0x40100u);

    // Releasing the larger mapping first must not write its own copy back: the register keeps
    // 0x40100, the last register write.
    EXPECT_EQ(Platform::MunmapDeviceMemory(const_cast<uint32_t*>(whole), 0x100), 0);
    EXPECT_EQ(PhysicalMemory::GetWord(base + 8), 0x40100u);
    *data = 0x41;
    EXPECT_EQ(Platform::MunmapDeviceMemory(const_cast<uint32_t*>(data), 4), 0);
    // The later write through data is what remains once the second mapping goes too.
    EXPECT_EQ(PhysicalMemory::GetWord(base + 8), 0x41u);
    EXPECT_EQ(PhysicalMemory::LiveMemoryMappings(), 0);
}

TEST_F(PhysicalMemoryTest, EveryWriteHookOfARegisterIsCalled)
{
    // The power hold and a chip's reset line share one output register: adding the second
    // circuit must not silence the first.
    std::vector<std::string> calls;
    // The returned id is what RemoveWriteHook takes; both hooks on 0xE6050008 fire for one write,
    // in the order they were added, and the hook on 0xE605000C does not; 0x101 is 257.
    const int first = PhysicalMemory::AddWriteHook(0xE6050008, [&](uint32_t v) { calls.push_back("power " + std::to_string(v)); });
    PhysicalMemory::AddWriteHook(0xE6050008, [&](uint32_t v) { calls.push_back("reset " + std::to_string(v)); });
    PhysicalMemory::AddWriteHook(0xE605000C, [&](uint32_t v) { calls.push_back("other " + std::to_string(v)); });
    Platform::Out32(0xE6050008, 0x101);
    EXPECT_EQ(calls, (std::vector<std::string>{"power 257", "reset 257"}));

    calls.clear();
    PhysicalMemory::RemoveWriteHook(first);
    Platform::Out32(0xE6050008, 0x100);
    EXPECT_EQ(calls, (std::vector<std::string>{"reset 256"}));
}

TEST_F(PhysicalMemoryTest, FailuresCanBeInjected)
{
    // The 80-byte mapping from 0xE63C0000 covers 0xE63C0010 and fails, while a 4-byte mapping at
    // 0xE63C0020 does not cover it and still succeeds.
    PhysicalMemory::FailMappingsAt(0xE63C0010, true);
    EXPECT_EQ(Platform::MmapDeviceMemory(nullptr, 80, PROT_READ, 0, 0xE63C0000), MAP_FAILED);
    EXPECT_EQ(Platform::MmapDeviceIo(4, 0xE63C0010), Platform::kMapDeviceFailed);
    EXPECT_NE(Platform::MmapDeviceIo(4, 0xE63C0020), Platform::kMapDeviceFailed);

    // The I/O privilege request succeeds until failure is switched on, then returns -1.
    EXPECT_EQ(Platform::ThreadCtl(Platform::kThreadCtlIoPrivilege, nullptr), 0);
    PhysicalMemory::FailIoPrivilege(true);
    EXPECT_EQ(Platform::ThreadCtl(Platform::kThreadCtlIoPrivilege, nullptr), -1);
}

}  // namespace

namespace {

class PowerCircuitTest : public TestSupport::DeviceTest {};

TEST_F(PowerCircuitTest, ReleasingThePowerHoldSwitchesTheDeviceOff)
{
    using Platform::PowerCircuit;
    PowerCircuit::Install();
    int actions = 0;
    PowerCircuit::SetPowerOffAction([&actions] { ++actions; });
    // With kM2PowerBit set the device stays on; the low bits 0x3 are kept in the next write so
    // that only the power bit changes.
    Platform::Out32(PowerCircuit::kM2PowerGpio, PowerCircuit::kM2PowerBit | 0x3);
    EXPECT_FALSE(PowerCircuit::IsOff());
    Platform::Out32(PowerCircuit::kM2PowerGpio, 0x3);
    EXPECT_TRUE(PowerCircuit::IsOff());
    EXPECT_EQ(actions, 1);
    // Writing 0 to the watchdog control and to the E2 power register each count as a further
    // power-off and run the action again, giving three of each.
    Platform::Out16(PowerCircuit::kIMX35WatchdogControl, 0);
    Platform::Out32(PowerCircuit::kE2PowerGpio, 0);
    EXPECT_EQ(PowerCircuit::PowerOffCount(), 3);
    EXPECT_EQ(actions, 3);
}

}  // namespace
