/*
 * Builds a test fixture for the hardware manager and the factory data it reads. Each test starts
 * on a fresh simulated device with DEVICEFAMILY unset, and the manager's process-wide state is
 * reset both when a family is chosen and at teardown. The block and boot-data builders lay out
 * 32-bit words little-endian over a filled buffer. They close each buffer with a CRC-32 from
 * CoreSystem::CRC32, taken over the bytes before it. SetBootData places the region it builds at
 * the manager's boot-data address in simulated physical memory.
 */
#include "tests/hardware/HardwareTest.h"

#include "CoreSystem/CRC32.h"
#include "platform/Devices.h"
#include "platform/PhysicalMemory.h"
#include "platform/SystemLog.h"

#include <algorithm>

namespace HardwareTests {

namespace {
// Stores the value little-endian at byte offset at. For example, 0x11223344 becomes bytes 44 33 22
// 11. The caller must leave four bytes of room.
void PutWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}
}  // namespace

void HardwareTest::SetUp()
{
    DeviceTest::SetUp();
    // Each test begins with DEVICEFAMILY unset unless it calls UseFamily itself.
    UseFamily(nullptr);
}

void HardwareTest::TearDown()
{
    // The manager is reset before the environment scope is dropped, so no cached family outlives
    // the test.
    CoreSystem::Hardware::Manager::ResetForTest();
    family_.reset();
    DeviceTest::TearDown();
}

void HardwareTest::UseFamily(const char* family)
{
    // The old scope is destroyed first, so its restore runs before the new value is set rather
    // than after it.
    family_.reset();
    family_ = std::make_unique<TestSupport::ScopedEnvironment>("DEVICEFAMILY", family);
    CoreSystem::Hardware::Manager::ResetForTest();
}

std::shared_ptr<Flash> HardwareTest::InstallFlash()
{
    auto flash = std::make_shared<Flash>();
    Platform::DeviceRegistry::Register(Flash::kPath, flash);
    return flash;
}

std::vector<std::string> HardwareTest::LogTexts()
{
    std::vector<std::string> texts;
    for (const Platform::SystemLogLine& line : Platform::SystemLog::Lines()) {
        // Every line is expected to carry code 12345 and severity 6. A mismatch fails the test,
        // but the texts are still collected.
        EXPECT_EQ(line.code, 12345);
        EXPECT_EQ(line.severity, 6);
        texts.push_back(line.text);
    }
    return texts;
}

uint32_t HardwareTest::Checksum(const std::vector<uint8_t>& bytes, size_t length)
{
    CoreSystem::CRC32 crc;
    return crc.Compute(crc.StartValue(), bytes.data(), length);
}

std::vector<uint8_t> HardwareTest::Block1(const Words& words)
{
    // Word index n lands at bytes 4n..4n+3; for example, {3, v} fills bytes 12..15. Bytes 252..255
    // hold the CRC of bytes 0..251.
    std::vector<uint8_t> block(256, 0xFF);
    for (const auto& word : words) {
        PutWord(block, 4 * word.first, word.second);
    }
    PutWord(block, 252, Checksum(block, 252));
    return block;
}

std::vector<uint8_t> HardwareTest::Block2(uint32_t length, const std::vector<uint8_t>& entries)
{
    std::vector<uint8_t> block(256, 0);
    PutWord(block, 0, length);
    std::copy(entries.begin(), entries.end(), block.begin() + 4);
    // The check value covers bytes 0..length-1 and is written at offset length, over any entry
    // bytes there. For example, with length 40 the entries fill bytes 4..39 and the CRC fills
    // 40..43.
    PutWord(block, length, Checksum(block, length));
    return block;
}

void HardwareTest::SetBootData(const Words& words, bool correctChecksum)
{
    std::vector<uint8_t> region(80, 0xFF);
    PutWord(region, 0, 0x1234AA55);
    PutWord(region, 4, 19);
    for (const auto& word : words) {
        PutWord(region, 4 * word.first, word.second);
    }
    // When the words supply word 19 (bytes 76..79), that word is kept exactly as given.
    if (!words.count(19)) {
        // Reads the count back from the region, so a word 1 given by the caller overrides the
        // default 19.
        uint32_t count = region[4] | region[5] << 8 | region[6] << 16 | static_cast<uint32_t>(region[7]) << 24;
        // A count of 5 covers the first 20 bytes, and any count above 19 is capped at 76 bytes.
        uint32_t value = Checksum(region, count <= 19 ? count * 4 : 76);
        PutWord(region, 76, correctChecksum ? value : ~value);
    }
    Platform::PhysicalMemory::SetBytes(CoreSystem::Hardware::Manager::kBootDataAddress, region.data(), region.size());
}

}  // namespace HardwareTests
