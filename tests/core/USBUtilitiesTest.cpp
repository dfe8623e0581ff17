/*
 * Tests the USB helpers: how a stick path and a mount path are built from a name, how enabling a
 * port changes its power and control registers, and how a bus number is read from a text file. The
 * fixture's MountPath sets DEVICEFAMILY and resets the hardware manager before each lookup, so the
 * family is read again on every call, and TearDown resets the manager once more so the next test
 * starts from a fresh one.
 */
#include "CoreSystem/HardwareManager.h"
#include "CoreSystem/USBUtilities.h"
#include "tests/support/DeviceTest.h"

namespace {

using CoreSystem::USBUtilities;
using CoreSystem::Hardware::Manager;
using TestSupport::ScopedEnvironment;

class USBUtilitiesTest : public TestSupport::DeviceTest {
protected:
    void TearDown() override
    {
        Manager::ResetForTest();
        DeviceTest::TearDown();
    }
    std::string MountPath(const char* family)
    {
        ScopedEnvironment environment("DEVICEFAMILY", family);
        // The reset happens while the family set on the line above is in place, so the lookup
        // below sees that family.
        Manager::ResetForTest();
        std::string name = "/maps";
        return USBUtilities::GetUSBMountPath(name);
    }
};

TEST_F(USBUtilitiesTest, StickPath)
{
    // Leading slashes are stripped and the trimmed name is written back through the reference:
    // "//a.ov1" gives "/mnt/stick/a.ov1" and leaves name as "a.ov1".
    std::string name = "//a.ov1";
    EXPECT_EQ(USBUtilities::GetUSBStickPath(name), "/mnt/stick/a.ov1");
    EXPECT_EQ(name, "a.ov1");
    EXPECT_EQ(USBUtilities::GetUSBStickPath(""), "/mnt/stick/");
}

TEST_F(USBUtilitiesTest, MountPathPerFamilyAndIndicator)
{
    EXPECT_EQ(MountPath("iMX35"), "/mnt/stick/maps");
    EXPECT_EQ(MountPath(""), "/mnt/stick/maps");
    EXPECT_EQ(MountPath("M2"), "/fs/usb0/maps");
    MakeFolder("/fs/usb0");
    EXPECT_EQ(MountPath("E2"), "/fs/usb0/maps");
    // The folder alone does not move M2 or E2 off /fs/usb0; once mapid.bin exists in it, both
    // families get /fs/usb1.
    WriteFile("/fs/usb0/mapid.bin", "");
    EXPECT_EQ(MountPath("M2"), "/fs/usb1/maps");
    EXPECT_EQ(MountPath("E2"), "/fs/usb1/maps");
}

TEST_F(USBUtilitiesTest, EnablePortSwitchesPowerBit)
{
    // The register starts as all ones so only bit 12 can be seen to change: disabling port 1 gives
    // 0xFFFFEFFF and sets the control register to 0x10, while enabling port 0 from zero gives just
    // 0x1000.
    Platform::PhysicalMemory::SetWord(USBUtilities::kPowerRegister[1], 0xFFFFFFFF);
    USBUtilities::EnableUSBPort(1, false);
    EXPECT_EQ(Platform::PhysicalMemory::GetWord(USBUtilities::kControlRegister[1]), 0x10u);
    EXPECT_EQ(Platform::PhysicalMemory::GetWord(USBUtilities::kPowerRegister[1]), 0xFFFFEFFFu);
    USBUtilities::EnableUSBPort(0, true);
    EXPECT_EQ(Platform::PhysicalMemory::GetWord(USBUtilities::kPowerRegister[0]), 0x1000u);
}

TEST_F(USBUtilitiesTest, BadPortTouchesNoRegister)
{
    ::testing::internal::CaptureStderr();
    USBUtilities::EnableUSBPort(2, true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "This hardware doesn't have USB port 2.\n");
    EXPECT_TRUE(Platform::PhysicalMemory::Writes().empty());

    // A power register that cannot be mapped also ends the call before any register is written.
    Platform::PhysicalMemory::FailMappingsAt(USBUtilities::kPowerRegister[0], true);
    USBUtilities::EnableUSBPort(0, true);
    EXPECT_TRUE(Platform::PhysicalMemory::Writes().empty());
}

TEST_F(USBUtilitiesTest, BusNumberFromTheBusFile)
{
    struct Case {
        const char* line;
        int number;
    } cases[] = {{"hub=1,busno=3,dev=2\n", 3}, {"busno=12,", 12}, {"busno=7", 7}, {"hub=1,dev=2", -1}, {"", -1}};
    for (const Case& c : cases) {
        WriteFile("/tmp/USB_hub_dev.txt", c.line);
        EXPECT_EQ(USBUtilities::GetBusNumber("hub", "dev"), c.number) << c.line;
    }
    EXPECT_EQ(USBUtilities::GetBusNumber("no", "file"), -1);
}

}  // namespace
