// A package that changes between its check and its install: rewritten in place, with the same
// size, after every component's CRC-32 was checked and before the component's installer reads a
// byte. What is installed is what was checked: the component fails with 301 and says why, no
// record claims it, and the package stays for the next boot, which checks it afresh.

#include "tests/install/InstallTest.h"

#include "bootloader/ApplicationController.h"
#include "bootloader/install/InstallPackage.h"
#include "platform/FileFaults.h"
#include "platform/simulation/BootFlashDevice.h"
#include "platform/simulation/CoreHardware.h"
#include "platform/simulation/InputDevices.h"
#include "platform/simulation/SimulatedDevice.h"

#include "tests/support/ArchiveBuilder.h"
#include "tests/support/Deadline.h"
#include "tests/support/GzipBuilder.h"

#include <algorithm>
#include <fstream>

namespace InstallTests {
namespace {

using Platform::FileFaults::Operation;

const char* const kUpdate = "/fs/etfs/update.ov1";
const char* const kOnStick = "/mnt/stick/test.ov1";
const char* const kChanged = "component data changed since the package was checked";

// An OS archive of one file, gzip-framed without compression: two contents of the same length give
// two components of the same size that hold other bytes.
std::string OSArchive(const std::string& content)
{
    TestSupport::GzipOptions stored;
    stored.level = 0;
    return TestSupport::GzipMember(TestSupport::BuildTar({TestSupport::File("bin/tool", content)}), stored);
}

struct Kind {
    const char* name;
    int type;
    std::string checked;    // the component's bytes when the package is checked
    std::string installed;  // what stands there when its installer reads it
    std::string reason;     // the start of the log line that says why it failed
};

std::vector<Kind> Kinds()
{
    const std::string archive = OSArchive(std::string(3000, 'c'));
    return {
        {"tree", 3, archive, OSArchive(std::string(3000, 'x')), std::string("  Extraction failed: ") + kChanged + " (CRC-32 0x"},
        // The extraction stops at the first header, and the rest is read for the check all the same.
        {"tree no longer an archive", 3, archive, RandomBytes(archive.size(), 72),
         std::string("  Extraction failed: ") + kChanged + " (CRC-32 0x"},
        {"image", 2, RandomBytes(3000, 70), RandomBytes(3000, 71),
         std::string("Bootstrap: Nothing programmed: ") + kChanged + " (CRC-32 0x"},
    };
}

class ChangedPackageTest : public InstallTest {
protected:
    void TearDown() override
    {
        Platform::FileFaults::SetHook({});
        InstallTest::TearDown();
    }

    // The package with the one component, at the path; returns the path.
    std::string WriteComponent(const Kind& kind, const std::string& data, int version, const std::string& path)
    {
        return WritePackage({{kind.type, version, 0, data, ""}}, path);
    }

    // From now on the package's bytes `from` are overwritten in place with `to` once, when the
    // install driver takes the component's old record out of the installed-state file: after the
    // package's checks, before the component's installer runs.
    void RewriteAfterCheck(const std::string& package, const std::string& from, const std::string& to)
    {
        ASSERT_EQ(from.size(), to.size());
        const size_t at = ReadFile(package).find(from);
        ASSERT_NE(at, std::string::npos);
        const std::string host = Host(package);
        auto done = std::make_shared<bool>(false);
        Platform::FileFaults::SetHook([=](Operation operation, const std::string& path) {
            if (operation == Operation::Rename && path == kStatePath && !*done) {
                *done = true;
                std::fstream file(host, std::ios::in | std::ios::out | std::ios::binary);
                file.seekp(static_cast<std::streamoff>(at));
                file.write(to.data(), static_cast<std::streamsize>(to.size()));
            }
            return 0;
        });
    }

    static std::map<int, int> Records()
    {
        std::map<int, int> records;
        Boot::InstallPackage::ReadInstalledState(kStatePath, records);
        return records;
    }

    bool Logged(const std::string& start) const
    {
        const std::vector<std::string> lines = LogLines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.compare(0, start.size(), start) == 0; });
    }
};

TEST_F(ChangedPackageTest, WhatIsInstalledIsWhatWasChecked)
{
    for (const Kind& kind : Kinds()) {
        for (const char* path : {kUpdate, kOnStick}) {
            SCOPED_TRACE(std::string(kind.name) + " from " + path);
            Manager();  // the device's hardware, the boot flash among it
            const auto flash = Platform::BootFlashDevice::Installed();
            ASSERT_TRUE(flash);
            // An earlier version of the component is installed and recorded.
            WriteComponent(kind, kind.checked, 1, path);
            ASSERT_EQ(Install(path), 1);
            ASSERT_EQ(Records().count(kind.type), 1u);
            const size_t programmed = flash->Programmed().size();

            WriteComponent(kind, kind.checked, 2, path);
            RewriteAfterCheck(path, kind.checked, kind.installed);
            EXPECT_EQ(Install(path), 301);
            Platform::FileFaults::SetHook({});
            EXPECT_TRUE(Logged("Valid component data"));
            EXPECT_TRUE(Logged(kind.reason));
            EXPECT_TRUE(Logged("Install Result: Component " + std::to_string(kind.type) + " status 301"));
            EXPECT_FALSE(Logged("Installation successful"));
            EXPECT_TRUE(Manager().DataChanged());
            EXPECT_EQ(Records().count(kind.type), 0u);
            EXPECT_TRUE(Exists(path));
            // No byte of an image reaches the flash unchecked.
            EXPECT_EQ(flash->Programmed().size(), programmed);
        }
    }
}

// The run loop's direct install of the base folder's update package, whose failed packages go.
class ChangedUpdatePackageTest : public ChangedPackageTest {
protected:
    void SetUp() override
    {
        ChangedPackageTest::SetUp();
        PrepareRunLoop();
    }

    int Boot() { return BootController(); }
};

TEST_F(ChangedUpdatePackageTest, StaysForTheNextBootWhichInstallsItOnceItIsWhatWasChecked)
{
    for (const Kind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        WriteComponent(kind, kind.checked, 1, kUpdate);
        ASSERT_EQ(Boot(), 1);
        const std::string package = WriteComponent(kind, kind.checked, 2, kUpdate);
        const std::string checkedPackage = ReadFile(package);
        RewriteAfterCheck(package, kind.checked, kind.installed);
        EXPECT_EQ(Boot(), 301);
        Platform::FileFaults::SetHook({});
        EXPECT_TRUE(Logged(kind.reason));
        EXPECT_EQ(Records().count(kind.type), 0u);
        ASSERT_TRUE(Exists(kUpdate));

        // Read back as it was checked, it installs, and only then goes.
        WriteFile(kUpdate, checkedPackage);
        EXPECT_EQ(Boot(), 1);
        EXPECT_FALSE(Exists(kUpdate));
        EXPECT_EQ(Records()[kind.type], 2);
    }
}

}  // namespace
}  // namespace InstallTests
