/*
 * Boots the simulated device through DeviceRun and checks how it chooses and installs a package:
 * which of the update file, the autoload file and a plain stick file wins, firmware for the PIC,
 * the co-processor and the Bluetooth module, installs by keys and by touches, passwords, refused
 * packages, power-off paths, a stuck boot, a protobuf runtime that is too old, and formatting of a
 * flash that cannot be used. Each case calls PrepareDevice, writes its packages, then boots and
 * reads the result record, the install log on the stick and the captured boot output. Loops over
 * cases call RemoveTreeForNextCase at their end, so the next case starts from an empty device
 * tree.
 */
#include "tests/device/DeviceRun.h"

#include "bootloader/install/DfuImage.h"
#include "platform/CommandRecord.h"
#include "platform/simulation/FactoryData.h"
#include "tests/support/DfuBody.h"
#include "tests/support/PicHex.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace DeviceTests {

namespace {

const char* const kUpdate = "/fs/etfs/update.ov1";
// As the tests below show, this name on the stick installs without any choice being made and stays
// on the stick afterwards.
const char* const kAutoload = "/mnt/stick/40100001-autoload.ov1";
const char* const kStickFile = "/mnt/stick/demo.ov1";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The last line of the install log.
std::string LastLine(const std::string& log)
{
    // Trailing newlines are dropped first, so a log ending in "Installation successful\n\n" gives
    // that line and not an empty one.
    std::string trimmed = log;
    while (!trimmed.empty() && trimmed.back() == '\n') {
        trimmed.pop_back();
    }
    std::string::size_type newline = trimmed.rfind('\n');
    return newline == std::string::npos ? trimmed : trimmed.substr(newline + 1);
}

class DeviceBootTest : public DeviceRun {};

TEST_F(DeviceBootTest, UpdatePackageComesFirstAndIsDeletedAfter)
{
    PrepareDevice();
    // All three packages are present: only the update package is installed and then deleted, while
    // the autoload and stick files stay untouched.
    WritePackage(kUpdate, {1, "", "", "from-update", "update"});
    WritePackage(kAutoload, {1, "", "", "from-autoload", "autoload"});
    WritePackage(kStickFile, {1, "", "", "from-stick", "stick"});
    ASSERT_EQ(Boot(), 0) << Output();
    EXPECT_EQ(Result(), "1 Success");
    EXPECT_EQ(ReadFile("/fs/etfs/app/from-update"), "update");
    EXPECT_FALSE(Exists("/fs/etfs/app/from-autoload"));
    EXPECT_FALSE(Exists(kUpdate));
    EXPECT_TRUE(Exists(kAutoload));
    EXPECT_TRUE(Exists(kStickFile));
    EXPECT_EQ(LastLine(InstallLog()), "Installation successful");
    EXPECT_TRUE(Exists("/fs/etfs/installed.ov1"));
    // A successful install ends with the simulated power-off, which Boot's captured output
    // records.
    EXPECT_TRUE(Contains(Output(), "Simulated device: power off"));
}

TEST_F(DeviceBootTest, AutoloadPackageInstallsAtOnceAndStaysOnTheStick)
{
    PrepareDevice();
    WritePackage(kAutoload, {1, "", "", "from-autoload", "autoload"});
    WritePackage(kStickFile, {1, "", "", "from-stick", "stick"});
    ASSERT_EQ(Boot(), 0) << Output();
    EXPECT_EQ(Result(), "1 Success");
    EXPECT_EQ(ReadFile("/fs/etfs/app/from-autoload"), "autoload");
    EXPECT_FALSE(Exists("/fs/etfs/app/from-stick"));
    EXPECT_TRUE(Exists(kAutoload));
}

TEST_F(DeviceBootTest, FirmwareForThePicIsFlashedEvenAfterTheCoProcessors)
{
    // The co-processor's installer stops every SPI master: the PIC's bus must be back for the
    // component after it.
    PrepareDevice();
    PackageFirmware firmware;
    std::vector<std::string> records;
    // The expected flash starts as all 0xFF and each record's bytes are copied in at their
    // address, so the comparison on the PIC flash file also covers the untouched bytes; the loop
    // makes 44 records of 16 bytes, covering 704 bytes from 0x2400.
    std::string flash(0x10000, '\xFF');
    for (uint16_t address = 0x2400; address < 0x2400 + 700; address += 16) {
        TestSupport::Bytes data = TestSupport::Pattern(16, static_cast<uint8_t>(address));
        records.push_back(TestSupport::DataRecord(address, data));
        std::copy(data.begin(), data.end(), flash.begin() + address);
    }
    firmware.picImage = TestSupport::HexImage(records);
    // A co-processor image is packed together with the PIC image, so the PIC is flashed after that
    // installer has run.
    firmware.k38Image = "co-processor firmware";
    WritePackage(kAutoload, PackageContents(), firmware);
    ASSERT_EQ(Boot(), 0) << Output();
    EXPECT_EQ(Result(), "1 Success");
    const std::string log = InstallLog();
    EXPECT_TRUE(Contains(log, "PicStatus is 1")) << log;
    EXPECT_TRUE(Contains(log, "-- PIC Update Complete --"));
    EXPECT_TRUE(flash == ReadFile("/.host/pic-flash.bin"));
    EXPECT_EQ(ReadFile("/fs/etfs/temp/k38BinaryFile"), "co-processor firmware");
}

TEST_F(DeviceBootTest, FirmwareForTheBluetoothModuleIsDownloaded)
{
    PrepareDevice();
    const std::vector<uint8_t> body = TestSupport::DfuBody(1500, 6000);
    MakeFolder("/.host");
    // The DFU file is built on the host and its bytes become the package component; the last check
    // compares only the body with what the simulated module received.
    ASSERT_EQ(0, Boot::DfuWriteFile("/.host/module.dfu", body.data(), body.size(), 0x0100, 0x0001, 0x0A12));
    PackageFirmware firmware;
    firmware.bluetoothImage = ReadFile("/.host/module.dfu");
    firmware.bluetoothBuild = 1500;
    WritePackage(kAutoload, PackageContents(), firmware);
    ASSERT_EQ(Boot(), 0) << Output();
    EXPECT_EQ(Result(), "1 Success");
    const std::string log = InstallLog();
    // The simulated module reports 1234 and the package says 1500, so the log shows both and the
    // download goes ahead.
    EXPECT_TRUE(Contains(log, "Bluetooth device version = 1234. Update version = 1500")) << log;
    EXPECT_TRUE(Contains(log, "-- Bluetooth Update Complete --")) << Output();
    EXPECT_TRUE(std::string(body.begin(), body.end()) == ReadFile("/.host/bluetooth-firmware.bin"));
}

TEST_F(DeviceBootTest, InteractiveInstallByKeysAndByTouches)
{
    struct Case {
        const char* name;
        std::string script;
    } cases[] = {
        // Play on the list, then confirm: the person waits until the device is up, or does not.
        {"keys", "wait 8000\n" + Button(kPlay) + Button(kUp)},
        {"touches", "wait 8000\n" + TapButton(kPlay) + TapButton(kUp)},
        {"touches before the device is up", TapButton(kPlay) + TapButton(kUp)},
        // The front keys of display type 1, pressed together before the device is up.
        {"keys before the device is up", "key 8192\nwait 100\nkey 1024\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrepareDevice();
        WritePackage(kStickFile);
        ASSERT_EQ(Boot(c.script), 0) << Output();
        EXPECT_EQ(Result(), "1 Success");
        EXPECT_EQ(ReadFile("/fs/etfs/app/hello"), "hello");
        EXPECT_TRUE(Exists(kStickFile));  // an interactive install leaves the stick as it was
        RemoveTreeForNextCase();
    }
}

TEST_F(DeviceBootTest, PasswordProtectedPackage)
{
    // The keypad starts on '1': take it, move on to '2' and take it, then go back over '1' to
    // Enter (previous from '1' wraps to Enter) and take it.
    std::string select = Button(kPlay) + Button(kUp);
    // typeOne takes '1', moves up to Enter and takes it, so "1" is entered against the password
    // "12".
    std::string typeTwelve = Button(kPlay) + Button(kDown) + Button(kPlay) + Button(kUp) + Button(kUp) + Button(kPlay);
    std::string typeOne = Button(kPlay) + Button(kUp) + Button(kPlay);
    struct Case {
        const char* name;
        std::string script;
        const char* result;
    } cases[] = {
        {"right", "wait 8000\n" + select + "wait 3000\n" + typeTwelve, "1 Success"},
        {"right, typed before the keypad shows", select + typeTwelve, "1 Success"},
        {"wrong", select + typeOne, "309 Password Incorrect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrepareDevice();
        PackageContents contents;
        contents.password = "12";
        WritePackage(kStickFile, contents);
        ASSERT_EQ(Boot(c.script), 0) << Output();
        EXPECT_EQ(Result(), c.result);
        // The app file exists only when the result is success.
        EXPECT_EQ(Exists("/fs/etfs/app/hello"), std::string(c.result) == "1 Success");
        EXPECT_TRUE(Contains(InstallLog(), "Install package is password protected"));
        RemoveTreeForNextCase();
    }
}

TEST_F(DeviceBootTest, CancelledSelectionInstallsNothing)
{
    PrepareDevice();
    WritePackage(kStickFile);
    // With only a stick file, the cross leaves the selection list, so nothing is installed and no
    // installed.ov1 is made.
    ASSERT_EQ(Boot(Button(kCross)), 0) << Output();
    // Leaving the list keeps the status the UI started with, which the result screen shows.
    EXPECT_EQ(Result(), "1 Success");
    EXPECT_FALSE(Exists("/fs/etfs/app/hello"));
    EXPECT_FALSE(Exists("/fs/etfs/installed.ov1"));
}

TEST_F(DeviceBootTest, RefusedPackagesLeaveTheDeviceAsItWas)
{
    struct Case {
        const char* name;
        int family;
        bool damage;
        const char* result;
        const char* lastLine;
    } cases[] = {
        {"other hardware family", 2, false, "402 Hardware Family Mismatch", "Package has invalid Hardware Family"},
        {"damaged data", 1, true, "301 Invalid File", "Invalid component data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrepareDevice();
        PackageContents contents;
        contents.family = c.family;
        WritePackage(kUpdate, contents);
        if (c.damage) {
            // Opened for both reading and writing, the file keeps its content; the byte 10 from
            // the end is overwritten with 0x5A, which the device must reject as invalid component
            // data.
            std::fstream file(Host(kUpdate), std::ios::in | std::ios::out | std::ios::binary);
            file.seekg(0, std::ios::end);
            std::streamoff size = file.tellg();
            file.seekp(size - 10);
            file.put('\x5A');
        }
        ASSERT_EQ(Boot(), 0) << Output();
        EXPECT_EQ(Result(), c.result);
        EXPECT_EQ(LastLine(InstallLog()), c.lastLine);
        EXPECT_FALSE(Exists("/fs/etfs/app/hello"));
        EXPECT_FALSE(Exists("/fs/etfs/installed.ov1"));
        RemoveTreeForNextCase();
    }
}

TEST_F(DeviceBootTest, HeldShutdownInputSwitchesTheIdleDeviceOff)
{
    PrepareDevice();
    // With no package present and this register file for the simulated hardware, the device
    // switches off and writes no result record, so Result gives its placeholder.
    WriteFile("/.host/registers.txt", "0xE605580C 0x800  # the shutdown input, held\n");
    ASSERT_EQ(Boot(), 0) << Output();
    EXPECT_TRUE(Contains(Output(), "Simulated device: power off"));
    EXPECT_EQ(Result(), "(no result)");
}

TEST_F(DeviceBootTest, WaitingScreenPowerButtonSwitchesTheDeviceOff)
{
    PrepareDevice();
    // With no package the device shows its waiting screen, where the cross acts as the power
    // button.
    ASSERT_EQ(Boot(Button(kCross)), 0) << Output();
    EXPECT_TRUE(Contains(Output(), "Simulated device: power off"));
}

TEST_F(DeviceBootTest, ABootWaitingForInputThePersonWillNotGiveEndsAsStuck)
{
    PrepareDevice();
    WritePackage(kStickFile);
    // The list waits for a choice that never comes.
    ASSERT_EQ(Boot(Button(kDown)), 3) << Output();
    EXPECT_TRUE(Contains(Output(), "Simulated device: stuck: the device has waited 60 s for input, and nothing "
                                   "follows line 2 (button 4)"))
        << Output();
    EXPECT_FALSE(Exists("/fs/etfs/app/hello"));
}

TEST_F(DeviceBootTest, AProtocolRuntimeTooOldForTheProgramStopsItAtStart)
{
    PrepareDevice();
    WritePackage(kAutoload);
    // The existing sanitizer options are kept and the link-order check is appended, since
    // LD_PRELOAD puts the old runtime ahead of the sanitizer's.
    const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
    // A sanitized program wants its runtime first among the preloaded libraries.
    const std::string options =
        std::string(sanitizerOptions ? sanitizerOptions : "") + ":verify_asan_link_order=0";
    TestSupport::ScopedEnvironment sanitizer("ASAN_OPTIONS", options.c_str());
    TestSupport::ScopedEnvironment preload("LD_PRELOAD", OLD_PROTOBUF_RUNTIME);
    EXPECT_NE(Boot(), 0);
    EXPECT_TRUE(Contains(Output(), "This program requires version 99.0.0 of the Protocol Buffer runtime library"))
        << Output();
    EXPECT_TRUE(Contains(Output(), "bootloader/main.cpp")) << Output();
    // Stopped before the device was touched: the package is neither installed nor logged.
    EXPECT_FALSE(Exists("/fs/etfs/app/hello"));
    EXPECT_FALSE(Exists("/mnt/stick/install.log"));
}

TEST_F(DeviceBootTest, UnusableFlashIsFormattedAtStart)
{
    // No PrepareDevice here: only the stick folder and default factory data exist, so /fs/etfs is
    // missing and the boot must run mkqnx6fs, recorded in commands.log, before installing.
    MakeFolder("/mnt/stick");
    Platform::FactoryData defaults;
    std::string error;
    ASSERT_TRUE(defaults.Save(error)) << error;
    WritePackage(kAutoload);
    ASSERT_FALSE(Exists("/fs/etfs"));
    ASSERT_EQ(Boot(), 0) << Output();
    std::string commands = ReadFile("/.host/commands.log");
    EXPECT_TRUE(Contains(commands, "mkqnx6fs")) << commands;
    EXPECT_EQ(Result(), "1 Success");
    EXPECT_EQ(ReadFile("/fs/etfs/app/hello"), "hello");
}

}  // namespace

}  // namespace DeviceTests
