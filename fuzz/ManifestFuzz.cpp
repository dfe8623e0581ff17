// The component manifests ("*.manifest.json" in the nvdata folder), as an installer applies them
// after its files are in place: found, parsed with JsonCpp, and each DestPath given its
// Permissions. After every input the target checks that only modes changed, and only of files
// and folders below the base folder: nothing beside it in the device root, nothing beside the
// device root on the host, and nothing a symbolic link below the base folder leads to.

#include "fuzz/support/FuzzChecks.h"
#include "fuzz/support/ScratchDevice.h"
#include "tests/support/TreePicture.h"

#include "bootloader/install/ComponentInstallerBase.h"
#include "bootloader/install/InstallFolders.h"
#include "bootloader/install/InstallLog.h"
#include "platform/DeviceRoot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char kBaseRelative[] = "root/fs/etfs/";
const char kLogRelative[] = "root/mnt/stick/install.log";

// The manifests' reader is the installers' base; this one installs nothing else.
class ManifestInstaller : public Boot::ComponentInstallerBase {
public:
    int InstallComponent(const Boot::InstallPackageEntry&, std::istream&, Boot::InstallLog& log) override
    {
        std::vector<std::string> manifests;
        if (FindManifests(manifests)) {
            ApplyManifestPermissions(manifests, log);
        }
        return 1;
    }
};

bool Skipped(const std::string& relative) { return relative == kLogRelative; }

bool BelowBase(const std::string& relative)
{
    return relative.size() > sizeof kBaseRelative - 1 && relative.rfind(kBaseRelative, 0) == 0;
}

TestSupport::TreePicture::Tree before;

void MakeLink(const std::string& target, const std::string& devicePath)
{
    if (::symlink(target.c_str(), Platform::MapPath(devicePath).c_str()) != 0) {
        Fuzz::Finding("cannot make the link " + devicePath);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::ScratchDevice::Start("manifest");
    // An installed tree, with links and a FIFO below the base folder, and files beside it.
    Fuzz::WriteHostFile(Platform::MapPath(Boot::InstallFolders::Config("app/settings.xml")), "<settings/>");
    Fuzz::WriteHostFile(Platform::MapPath(Boot::InstallFolders::App("bin/run")), "#!/bin/sh\n");
    fs::create_directories(Platform::MapPath(Boot::InstallFolders::NVData()));
    fs::create_directories(Platform::MapPath("/mnt/stick"));
    Fuzz::WriteHostFile(Platform::MapPath("/victim"), "original");
    Fuzz::WriteHostFile(Platform::MapPath("/fs/victim"), "original");
    Fuzz::WriteHostFile(Fuzz::ScratchDevice::Outside() + "/victim", "original");
    MakeLink(Fuzz::ScratchDevice::Outside() + "/victim", Boot::InstallFolders::Base("out-link"));
    MakeLink(Fuzz::ScratchDevice::Outside(), Boot::InstallFolders::Base("out-folder"));
    MakeLink("../../victim", Boot::InstallFolders::Base("up-link"));
    MakeLink("app", Boot::InstallFolders::Config("app-link"));
    ::mkfifo(Platform::MapPath(Boot::InstallFolders::Base("fifo")).c_str(), 0644);
    before = TestSupport::TreePicture::Take(Fuzz::ScratchDevice::Folder(), Skipped);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string manifest = Platform::MapPath(Boot::InstallFolders::NVData("fuzz.manifest.json"));
    Fuzz::WriteHostFile(manifest, data, size);

    Boot::InstallLog log;
    log.Open("/mnt/stick/");
    ManifestInstaller installer;
    std::istringstream noComponent;
    installer.Install(nullptr, Boot::InstallPackageEntry(), noComponent, 0.0f, 0.0f, &log);

    TestSupport::TreePicture::Tree after = TestSupport::TreePicture::Take(Fuzz::ScratchDevice::Folder(), Skipped);
    after.erase("root/fs/etfs/nvdata/fuzz.manifest.json");
    // Modes below the base folder are the manifests' to set; nothing else may change.
    TestSupport::TreePicture::Tree expected = after;
    for (auto& [path, entry] : expected) {
        auto old = before.find(path);
        if (old != before.end() && BelowBase(path) && entry.kind == old->second.kind && entry.kind != 'l') {
            entry.mode = old->second.mode;
        }
    }
    const std::string changed = TestSupport::TreePicture::Difference(before, expected);
    if (!changed.empty()) {
        Fuzz::Finding("a manifest changed more than modes below the base folder: " + changed);
    }
    TestSupport::TreePicture::RestoreModes(Fuzz::ScratchDevice::Folder(), before);
    return 0;
}
