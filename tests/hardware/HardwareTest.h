#pragma once
// Fixture of the hardware manager tests: a fresh simulated device, the manager's process-wide
// state forgotten, a chosen device family, and builders of factory data blocks and boot-data
// regions with their check values.

#include "CoreSystem/HardwareManager.h"
#include "platform/simulation/BootFlashDevice.h"
#include "tests/support/DeviceTest.h"

#include <cstdint>
#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

namespace HardwareTests {

using Words = std::map<int, uint32_t>;
using Flash = Platform::BootFlashDevice;

class HardwareTest : public TestSupport::DeviceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // DEVICEFAMILY for this test (nullptr: unset); the manager reads it afresh.
    void UseFamily(const char* family);
    // A boot flash with both banks erased.
    std::shared_ptr<Flash> InstallFlash();

public:
    // Texts of the system log lines, in order.
    static std::vector<std::string> LogTexts();

    // A block 1 of 0xFF bytes with the given words and a correct check value.
    static std::vector<uint8_t> Block1(const Words& words);
    // A block 2 of length L: the bytes given from byte 4 on, the check value after L bytes.
    static std::vector<uint8_t> Block2(uint32_t length, const std::vector<uint8_t>& entries);
    // Writes an 80-byte boot-data region of 0xFF words with the words given; magic, count 19
    // and the check value unless the words give them.
    static void SetBootData(const Words& words, bool correctChecksum = true);
    static uint32_t Checksum(const std::vector<uint8_t>& bytes, size_t length);

private:
    std::unique_ptr<TestSupport::ScopedEnvironment> family_;
};

namespace {
// Table cases print as their name.
template <typename Case, typename = decltype(std::declval<const Case&>().name)>
std::ostream& operator<<(std::ostream& os, const Case& c)
{
    return os << c.name;
}
}  // namespace

}  // namespace HardwareTests
