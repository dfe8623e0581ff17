#pragma once
// One boot of the real bootloader program on the test's device root: the factory identity, the
// packages and a scripted person are set up first; afterwards the test reads what the device left
// (the install log on the stick, installed files, the command record).

#include "tests/support/DeviceTest.h"

#include <cstdint>
#include <string>

namespace DeviceTests {

// Layout buttons by number, as input scripts name them.
constexpr int kCross = 1;
constexpr int kPlay = 2;
constexpr int kUp = 3;
constexpr int kDown = 4;

struct PackageContents {
    int family = 1;
    std::string password;
    std::string lock;
    // A file-tree component of the application (type 4) holding app/<name> with the text.
    std::string appFile = "hello";
    std::string appText = "hello";
};

// Firmware components after the application, each when not empty: the co-processor's (type 17),
// the PIC's (type 7, an Intel HEX text) and the Bluetooth module's (type 6, a DFU file, with its
// build as the version word).
struct PackageFirmware {
    std::string k38Image;
    std::string picImage;
    std::string bluetoothImage;
    int32_t bluetoothBuild = 0;
};

class DeviceRun : public TestSupport::DeviceTest {
protected:
    void SetUp() override;

    // A formatted flash with the base folder, and the factory identity (key=value changes).
    void PrepareDevice(const std::string& factoryChanges = std::string());
    void WritePackage(const std::string& devicePath, const PackageContents& contents = PackageContents(),
                      const PackageFirmware& firmware = PackageFirmware());
    // Boots the device once with the script of the person at the panel; returns the exit status
    // (3 for a boot stuck waiting for input). Device time runs DEVICE_TIME_SCALE times faster
    // than real time (20 when unset).
    int Boot(const std::string& script = std::string());

    const std::string& Output() const { return output_; }
    // The install log on the stick, CR LF turned into LF.
    std::string InstallLog() const;
    // The result the controller records for the boot (DEVICE_RESULT_FILE, a host file beside the
    // device root): "1 Success", "309 Password Incorrect", ...; "(no result)" when none.
    std::string Result() const;
    std::string ResultRecordPath() const;
    // Empties the device root for the next case of a table (the device is made anew).
    void RemoveTreeForNextCase();
    // The script lines for a layout button pressed after a pause: by its key, or tapped.
    static std::string Button(int button);
    static std::string TapButton(int button);

    // More environment entries for every boot ("NAME=value ..."; the words are not quoted).
    std::string bootEnvironment_;

private:
    std::string output_;
};

}  // namespace DeviceTests
