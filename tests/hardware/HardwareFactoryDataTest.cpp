// The simulated device's factory identity: its defaults, its file, and the factory-data tool that
// writes and prints it.

#include "tests/hardware/HardwareTest.h"

#include "platform/Devices.h"
#include "platform/simulation/CoreHardware.h"
#include "platform/simulation/FactoryData.h"
#include "tools/factory-data/FactoryDataCommand.h"

#include <cstdlib>
#include <sstream>

namespace HardwareTests {
namespace {

using CoreSystem::Hardware::Manager;
using Platform::FactoryData;

// Fixture for running the factory-data tool in-process, with its standard output and standard
// error captured in out_ and err_ so each test can inspect what it printed.
class HardwareFactoryDataTest : public HardwareTest {
protected:
    int Tool(std::vector<std::string> arguments)
    {
        // Both streams are emptied before every run, so a check after a second run (a show after a
        // set, say) sees only the text of that run and cannot match leftovers of the first.
        out_.str("");
        err_.str("");
        // The root option goes in front of the caller's arguments, so the tool reads and writes
        // the factory-data file under the fixture's Root(), which is where FactoryData::FilePath()
        // and Exists() look.
        arguments.insert(arguments.begin(), {"--root", Root()});
        // Gives back the tool's exit code: the cases below expect 0 on success, 1 when a key, a
        // value or the file is rejected, and 2 when the command line itself is malformed.
        return FactoryDataTool::Run(arguments, out_, err_);
    }

    std::ostringstream out_;
    std::ostringstream err_;
};

TEST_F(HardwareFactoryDataTest, DefaultsMakeAValidM2Device)
{
    // DEVICEFAMILY is unset: the device's own start-up sets it.
    Platform::InstallCoreHardware();
    // The family must be set by the start-up itself, since the M2 checks that follow only hold on
    // an M2.
    ASSERT_NE(std::getenv("DEVICEFAMILY"), nullptr);
    EXPECT_STREQ(std::getenv("DEVICEFAMILY"), "M2");

    FactoryData defaults;
    EXPECT_TRUE(Manager::IsM2());
    EXPECT_TRUE(Manager::IsDataBlockValid(CoreSystem::Hardware::eDataBlock1));
    // The default bank gives 1 here; the next test writes bank=legacy and gets 2.
    EXPECT_EQ(Manager::CheckOTPLocation(), 1);
    EXPECT_EQ(Manager::GetPartNumber(), static_cast<int>(defaults.partNumber));
    EXPECT_EQ(Manager::GetSerialNumber(), static_cast<int>(defaults.serialNumber));
    EXPECT_NE(Manager::GetPartNumber(), 0);
    EXPECT_NE(Manager::GetSerialNumber(), 0);
    EXPECT_EQ(Manager::GetHardwareFamily(), 1);
    EXPECT_EQ(Manager::GetDisplayType(), 1);
    // The display size packs two 16-bit halves: 0x01E0 is 480 and 0x0320 is 800.
    EXPECT_EQ(Manager::GetDisplaySize(), 0x01E00320u);
    EXPECT_EQ(Manager::GetMACAddressString(), "06:00:00:01:E2:40");

    // The boot code's copy agrees.
    const uint32_t* bootData = Manager::GetBootData();
    ASSERT_NE(bootData, nullptr);
    // Words 4 and 5 of the boot data hold the same part and serial numbers that the getters report
    // from block 1.
    EXPECT_EQ(bootData[4], defaults.partNumber);
    EXPECT_EQ(bootData[5], defaults.serialNumber);
}

TEST_F(HardwareFactoryDataTest, TheToolSetsUpADevice)
{
    // Several keys go in one set; the serial number is given in hex (0x309), and boot-data=no
    // leaves no boot-data region, so GetBootData returns null below.
    ASSERT_EQ(Tool({"set", "part-number=555", "serial-number=0x309", "bank=legacy", "model-code=2", "display-code=12",
                    "boot-data=no", "word.12=2"}),
              0)
        << err_.str();
    // The tool prints the path of the file it wrote.
    EXPECT_NE(out_.str().find(".host/factory-data.txt"), std::string::npos);
    ASSERT_TRUE(Exists(FactoryData::FilePath()));

    // The family is chosen before the hardware is installed, so the new file is read as an M2's
    // data.
    UseFamily("M2");
    Platform::InstallCoreHardware();
    EXPECT_EQ(Manager::GetPartNumber(), 555);
    EXPECT_EQ(Manager::GetSerialNumber(), 0x309);
    EXPECT_EQ(Manager::GetHardwareFamily(), 2);
    EXPECT_EQ(Manager::GetDisplayType(), 12);
    EXPECT_EQ(Manager::GetFactoryWord12(), 2);
    // bank=legacy turns into 2 here, against 1 with the default bank.
    EXPECT_EQ(Manager::CheckOTPLocation(), 2);
    EXPECT_EQ(Manager::GetBootData(), nullptr);

    // A later change keeps the other values.
    ASSERT_EQ(Tool({"set", "part-number=556"}), 0) << err_.str();
    ASSERT_EQ(Tool({"show"}), 0);
    // The second set named only part-number, yet bank and word.12 keep their earlier values: a set
    // merges into the existing file instead of replacing it.
    EXPECT_NE(out_.str().find("part-number = 556\n"), std::string::npos);
    EXPECT_NE(out_.str().find("bank = legacy\n"), std::string::npos);
    // Word values are shown as eight hex digits, so 2 prints as 0x00000002.
    EXPECT_NE(out_.str().find("word.12 = 0x00000002\n"), std::string::npos);

    ASSERT_EQ(Tool({"reset"}), 0);
    // With no command the tool prints the data; after reset that text is exactly the formatted
    // defaults.
    ASSERT_EQ(Tool({}), 0);
    EXPECT_EQ(out_.str(), FactoryData().Format());
}

// Format then Parse must give back the same text and the same fields, including keys set from
// unusual spellings.
TEST_F(HardwareFactoryDataTest, TheFileReadsBackWhatWasWritten)
{
    FactoryData data;
    std::string error;
    ASSERT_TRUE(data.Set("device-family", "E2", error));
    // Mixed-case hex is accepted, and the parsed value keeps the bytes in the order they were
    // written: 0x0A1B2C3D4E5F.
    ASSERT_TRUE(data.Set("mac-address", "0a:1B:2c:3D:4e:5F", error));
    ASSERT_TRUE(data.Set("display-size", "1280x480", error));
    ASSERT_TRUE(data.Set("bank", "none", error));
    // 4294967295 is the largest 32-bit value and is accepted; 4294967296 is rejected in the error
    // cases below.
    ASSERT_TRUE(data.Set("word.62", "4294967295", error));

    FactoryData parsed;
    ASSERT_TRUE(FactoryData::Parse(data.Format(), parsed, error)) << error;
    EXPECT_EQ(parsed.Format(), data.Format());
    EXPECT_EQ(parsed.macAddress, 0x0A1B2C3D4E5Full);
    EXPECT_EQ(parsed.displayWidth, 1280u);
    EXPECT_EQ(parsed.bank, FactoryData::Bank::None);
}

struct ToolErrorCase {
    const char* name;
    std::vector<std::string> arguments;
    // 2 for usage errors (no KEY=VALUE, no '=', unknown option or command, values given to show);
    // 1 for a key or value the data rejects.
    int code;
    const char* message;
};

class HardwareFactoryDataToolTest : public HardwareFactoryDataTest,
                                    public ::testing::WithParamInterface<ToolErrorCase> {};

TEST_P(HardwareFactoryDataToolTest, ReportsClearly)
{
    const ToolErrorCase& c = GetParam();
    EXPECT_EQ(Tool(c.arguments), c.code);
    // Only a part of the message is searched for, so the text around it may change.
    EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
    // None of these runs may leave a factory-data file behind.
    EXPECT_FALSE(Exists(FactoryData::FilePath()));
}

// word.62 is accepted in the round-trip test while word.63 is an unknown key, so word keys end at
// 62.
INSTANTIATE_TEST_SUITE_P(
    Errors, HardwareFactoryDataToolTest,
    ::testing::Values(ToolErrorCase{"SetWithoutValues", {"set"}, 2, "set needs at least one KEY=VALUE"},
                      ToolErrorCase{"UnknownKey", {"set", "colour=red"}, 1, "unknown key 'colour'"},
                      ToolErrorCase{"BadNumber", {"set", "part-number=12ab"}, 1, "invalid value '12ab' for part-number"},
                      ToolErrorCase{"NumberTooLarge", {"set", "serial-number=4294967296"}, 1, "serial-number"},
                      ToolErrorCase{"NegativeNumber", {"set", "model-code=-1"}, 1, "model-code"},
                      ToolErrorCase{"BadMac", {"set", "mac-address=06:00:00:01:E2"}, 1, "mac-address"},
                      ToolErrorCase{"BadSize", {"set", "display-size=800"}, 1, "display-size"},
                      ToolErrorCase{"NoSuchWord", {"set", "word.63=1"}, 1, "unknown key 'word.63'"},
                      ToolErrorCase{"NotAPair", {"set", "part-number"}, 2, "expected KEY=VALUE"},
                      ToolErrorCase{"UnknownOption", {"--force"}, 2, "unknown option '--force'"},
                      ToolErrorCase{"UnknownCommand", {"frob"}, 2, "unknown command 'frob'"},
                      ToolErrorCase{"ShowWithValues", {"show", "bank=new"}, 2, "show takes no KEY=VALUE"}),
    [](const ::testing::TestParamInfo<ToolErrorCase>& info) { return std::string(info.param.name); });

TEST_F(HardwareFactoryDataTest, HelpAndABrokenFile)
{
    // Help goes to standard output and counts as success.
    EXPECT_EQ(Tool({"--help"}), 0);
    EXPECT_NE(out_.str().find("Usage: factory-data"), std::string::npos);
    EXPECT_NE(out_.str().find("serial-number"), std::string::npos);

    WriteFile(FactoryData::FilePath(), "# identity\nbank = new\npart-number 12\n");
    EXPECT_EQ(Tool({"show"}), 1);
    EXPECT_NE(err_.str().find("line 3: expected key = value"), std::string::npos) << err_.str();

    // The device still starts, with the defaults.
    UseFamily("M2");
    ::testing::internal::CaptureStderr();
    // Installing the hardware with the broken file only warns on standard error and carries on
    // with the defaults.
    Platform::InstallCoreHardware();
    std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("using the defaults"), std::string::npos);
    EXPECT_EQ(Manager::GetPartNumber(), static_cast<int>(FactoryData().partNumber));
}

// The simulated flash keeps what the device wrote from one boot to the next.
struct NextBootCase {
    const char* name;
    const char* family;
    const char* bank;
};

// Fixture for restarts: the same simulated device is brought up again while its files stay on
// disk.
class HardwareFlashNextBootTest : public HardwareFactoryDataTest, public ::testing::WithParamInterface<NextBootCase> {
protected:
    // A new run of the program on the same device.
    void Boot()
    {
        // The manager's cached state and the device registry are both cleared before reinstalling;
        // without this the family and flash handle cached for the process would outlive the
        // restart.
        Manager::ResetForTest();
        Platform::DeviceRegistry::Reset();
        Platform::InstallCoreHardware();
    }
};

TEST_P(HardwareFlashNextBootTest, AWrittenBlockIsThereAtTheNextBoot)
{
    const NextBootCase& c = GetParam();
    // Only family and bank are set, so the part number stays the default, which is checked after
    // the restart.
    ASSERT_EQ(Tool({"set", std::string("device-family=") + c.family, std::string("bank=") + c.bank}), 0) << err_.str();
    UseFamily(c.family);
    Boot();
    // A full block of 256 bytes, the size the written-blocks file expects for each entry.
    const std::vector<uint8_t> key(256, 0x5C);
    ASSERT_EQ(Manager::WriteDataBlock(CoreSystem::Hardware::eDataBlock3, key), 0);

    // The block must come back after a restart, so it is kept outside the process.
    Boot();
    EXPECT_EQ(Manager::ReadDataBlock(CoreSystem::Hardware::eDataBlock3, 0), key);
    EXPECT_EQ(Manager::GetPartNumber(), static_cast<int>(FactoryData().partNumber));
    // And at the one after.
    Boot();
    // Reading the kept block at one boot must not lose it for the boot after.
    EXPECT_EQ(Manager::ReadDataBlock(CoreSystem::Hardware::eDataBlock3, 0), key);
}

INSTANTIATE_TEST_SUITE_P(Devices, HardwareFlashNextBootTest,
                         ::testing::Values(NextBootCase{"M2NewBank", "M2", "new"},
                                           NextBootCase{"M2LegacyBank", "M2", "legacy"},
                                           NextBootCase{"E2NewBank", "E2", "new"}),
                         [](const ::testing::TestParamInfo<NextBootCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(HardwareFactoryDataTest, ADamagedFileOfWrittenBlocksIsReported)
{
    // The line has a block number but only two bytes instead of 256.
    WriteFile(Platform::BootFlashDevice::kWritesFile, "3 0011\n");
    UseFamily("M2");
    ::testing::internal::CaptureStderr();
    Platform::InstallCoreHardware();
    std::string errors = ::testing::internal::GetCapturedStderr();
    // The report names the file and its line, 1.
    EXPECT_NE(errors.find("boot-flash-writes.txt:1: not a block number and 256 bytes"), std::string::npos) << errors;
    // The factory data is there all the same.
    EXPECT_EQ(Manager::GetPartNumber(), static_cast<int>(FactoryData().partNumber));
}

}  // namespace
}  // namespace HardwareTests
