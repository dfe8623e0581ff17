#pragma once
// Base of the boot-image, touch and co-processor installer tests: a fresh device root with an
// install log on the stick, components packed in-process with the package builder, and a
// progress target that keeps every report.

#include "bootloader/install/ComponentInstallerBase.h"
#include "bootloader/install/InstallLog.h"
#include "bootloader/install/InstallPackage.h"
#include "bootloader/install/InstallPackageEntry.h"
#include "tests/support/DeviceTest.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/RecordingUI.h"

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace BootImageTests {

using TestSupport::RandomBytes;
using TestSupport::RecordingUI;

class BootImageTest : public TestSupport::DeviceTest {
protected:
    static constexpr const char* kStick = "/mnt/stick/";
    static constexpr float kBase = 20.0f;
    static constexpr float kScale = 0.01f;

    void SetUp() override;

    // A package holding the one component, written by the package builder and loaded: the
    // installers read it from the package's stream as the install driver hands it over.
    void Pack(int32_t type, int32_t version, const std::string& data);
    // Overwrites the packed component's bytes in the package file with as many others, as a
    // package rewritten in place after its check: the installer reads these, not those checked.
    void RewriteComponent(const std::string& data);
    // The start of the line an installer logs for such a component ("PIC", "Touch" ...).
    static std::string ChangedLine(const std::string& what);
    // A stream whose data ends short of what the entry claims (a package cut off or unreadable
    // in the middle of the component).
    void PackCutShort(int32_t type, int32_t version, const std::string& data, uint64_t claimedSize);

    // Runs the installer on the packed component with the fixture's progress base and scale.
    int Run(Boot::ComponentInstallerBase& installer);

    // The install log's lines so far (without their CR LF).
    std::vector<std::string> LogLines() const;
    std::string LastLogLine() const;
    bool Logged(const std::string& line) const;

    // The percentage the installers report once the image is handed over.
    int MiddlePercent() const;

    RecordingUI progress_;
    Boot::InstallLog log_;
    Boot::InstallPackageEntry entry_;

private:
    std::unique_ptr<Boot::InstallPackage> package_;
    std::unique_ptr<std::istringstream> shortStream_;
    std::istream* stream_ = nullptr;
};

}  // namespace BootImageTests
