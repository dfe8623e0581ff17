// The device family from DEVICEFAMILY, and the boot-flash descriptor that depends on it.

#include "tests/hardware/HardwareTest.h"

#include "platform/Devices.h"

#include <cerrno>

namespace HardwareTests {
namespace {

using CoreSystem::Hardware::Manager;

// One DEVICEFAMILY value and the family code GetDeviceFamily must give for it: 2 for M2, 3 for E2,
// 1 for iMX35, 0 otherwise.
struct FamilyCase {
    const char* name;
    const char* value;  // nullptr: unset
    int family;
};

class HardwareFamilyTest : public HardwareTest, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(HardwareFamilyTest, ReadsTheWholeTextCaseSensitively)
{
    const FamilyCase& c = GetParam();
    UseFamily(c.value);
    auto flash = InstallFlash();

    EXPECT_EQ(Manager::GetDeviceFamily(), c.family);
    // The predicates follow from the code alone: iMX35 (1) is neither M2 nor E2.
    EXPECT_EQ(Manager::IsM2(), c.family == 2);
    EXPECT_EQ(Manager::IsE2(), c.family == 3);
    EXPECT_EQ(Manager::IsM2OrE2(), c.family == 2 || c.family == 3);

    // The boot flash is opened once, and only on M2 and E2.
    int handle = Manager::GetIplctlHandle();
    // A second call returns the same handle without opening the flash again, so OpenCount stays at
    // 1.
    EXPECT_EQ(Manager::GetIplctlHandle(), handle);
    if (c.family == 2 || c.family == 3) {
        EXPECT_GE(handle, 0);
        EXPECT_EQ(flash->OpenCount(), 1);
    } else {
        EXPECT_EQ(handle, -1);
        EXPECT_EQ(flash->OpenCount(), 0);
    }
}

// Only exact text matches: a lower-case spelling, a blank before or after, or another name ("M3")
// all give 0, as do unset and empty.
INSTANTIATE_TEST_SUITE_P(Values, HardwareFamilyTest,
                         ::testing::Values(FamilyCase{"Unset", nullptr, 0}, FamilyCase{"Empty", "", 0},
                                           FamilyCase{"M2", "M2", 2}, FamilyCase{"iMX35", "iMX35", 1},
                                           FamilyCase{"E2", "E2", 3}, FamilyCase{"LowerCaseM2", "m2", 0},
                                           FamilyCase{"LowerCaseImx35", "imx35", 0},
                                           FamilyCase{"TrailingBlank", "M2 ", 0},
                                           FamilyCase{"LeadingBlank", " E2", 0}, FamilyCase{"Other", "M3", 0}),
                         [](const ::testing::TestParamInfo<FamilyCase>& info) { return std::string(info.param.name); });

class HardwareFamilyOnceTest : public HardwareTest {};

TEST_F(HardwareFamilyOnceTest, IsReadOncePerProcessUntilReset)
{
    UseFamily("M2");
    EXPECT_EQ(Manager::GetDeviceFamily(), 2);
    setenv("DEVICEFAMILY", "E2", 1);
    // The variable is read on the first call and kept; changing it later has no effect until
    // ResetForTest.
    EXPECT_EQ(Manager::GetDeviceFamily(), 2);
    EXPECT_TRUE(Manager::IsM2());

    Manager::ResetForTest();
    EXPECT_EQ(Manager::GetDeviceFamily(), 3);
}

TEST_F(HardwareFamilyOnceTest, FailedOpenIsRetriedAtEveryCall)
{
    UseFamily("E2");
    // With no flash installed the open fails; the failure is not cached, so each call tries again.
    EXPECT_EQ(Manager::GetIplctlHandle(), -1);
    EXPECT_EQ(Manager::GetIplctlHandle(), -1);

    // Once a flash is installed the next call succeeds and opens it exactly once.
    auto flash = InstallFlash();
    EXPECT_GE(Manager::GetIplctlHandle(), 0);
    EXPECT_EQ(flash->OpenCount(), 1);
}

TEST_F(HardwareFamilyOnceTest, DevCtlHandsBackTheDriversAnswer)
{
    UseFamily("M2");
    auto flash = InstallFlash();
    int handle = Manager::GetIplctlHandle();
    uint8_t buffer[256] = {};
    const int read = Flash::ReadCommand(Flash::Bank::NewNor, 1);

    EXPECT_EQ(Manager::DevCtl(handle, read, buffer, sizeof buffer, nullptr), 0);
    // An erased flash reads as 0xFF.
    EXPECT_EQ(buffer[0], 0xFF);
    EXPECT_EQ(Manager::DevCtl(handle, 0x12345, buffer, sizeof buffer, nullptr), ENOTTY);
    // DevCtl passes the driver's answer through: 0 for the read, ENOTTY for an unknown command,
    // and EBADF for handle -1.
    EXPECT_EQ(Manager::DevCtl(-1, read, buffer, sizeof buffer, nullptr), EBADF);
    // Only the two calls on the real handle reach the driver's log; the call with -1 never does.
    // The first entry records the 256-byte length.
    ASSERT_EQ(flash->Log().size(), 2u);
    EXPECT_EQ(flash->Log()[0].length, 256u);
}

}  // namespace
}  // namespace HardwareTests
