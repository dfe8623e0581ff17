// The install package loader and its checks, as the install driver runs them on a package from
// the stick: header and entry table (Load), signature, password and part-number blocks (when the
// flags ask for them), component data, then the installed-state file written for the package and
// read back. Every check runs on every input (the driver stops at the first that fails), so a
// damaged signature does not hide the checks behind it.

#include "fuzz/support/FuzzChecks.h"
#include "fuzz/support/ScratchDevice.h"

#include "bootloader/install/InstallPackage.h"
#include "bootloader/install/PackageSettings.h"
#include "platform/DeviceRoot.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

namespace {

const char kPackagePath[] = "/mnt/stick/fuzz.ov1";
const char kStatePath[] = "/fs/etfs/installed.ov1";

// The verification's progress: never outside 0 to 100 and never going back.
class ProgressWatch : public Boot::ProgressTarget {
public:
    void Progress(int percent, const std::string&) override
    {
        if (percent < 0 || percent > 100 || percent < last_) {
            Fuzz::Finding("verification progress " + std::to_string(percent) + " after " + std::to_string(last_));
        }
        last_ = percent;
    }

private:
    int last_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::ScratchDevice::Start("package");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::WriteHostFile(Platform::MapPath(kPackagePath), data, size);
    std::remove(Platform::MapPath(kStatePath).c_str());

    Boot::InstallPackage package(kStatePath);
    const Boot::InstallPackageHeader& header = package.Load(kPackagePath);
    if (package.IsLoaded() && size < Boot::InstallPackageHeader::kSize) {
        Fuzz::Finding("a package shorter than its header counts as loaded");
    }
    const size_t entries = package.Entries().size();
    if (entries != 0 && entries != static_cast<size_t>(header.count)) {
        Fuzz::Finding("entry table of " + std::to_string(entries) + " for a count of " + std::to_string(header.count));
    }

    // The blocks are decrypted only when the flags ask for them, as the driver does (each
    // decryption reads the key's PEM text anew, which costs more than all the rest).
    package.VerifySignature();
    if (header.flags & Boot::InstallPackageHeader::kFlagPassword) {
        package.CheckEncryptedField("password", header.passwordBlock, sizeof header.passwordBlock);
    }
    if (header.flags & Boot::InstallPackageHeader::kFlagPartNumberLock) {
        package.CheckEncryptedField(Boot::PackageSettings::LockPartNumber(), header.partNumberBlock,
                                    sizeof header.partNumberBlock);
    }
    ProgressWatch progress;
    if (package.VerifyComponentData(&progress)) {
        for (const Boot::InstallPackageEntry& entry : package.Entries()) {
            if (entry.offset > size || entry.size > size - entry.offset) {
                Fuzz::Finding("a component outside the file passed the component check");
            }
        }
    }
    for (int index = -1; index <= static_cast<int>(entries); ++index) {
        std::istream* stream = nullptr;
        Boot::InstallPackageEntry entry;
        if (package.GetComponent(index, stream, entry) &&
            (!stream || index < 0 || index >= static_cast<int>(entries))) {
            Fuzz::Finding("component " + std::to_string(index) + " handed out");
        }
    }

    // After an install the driver records each component and writes the state file; what the
    // next boot reads from it is the same map.
    if (package.IsLoaded()) {
        for (const Boot::InstallPackageEntry& entry : package.Entries()) {
            package.RecordInstalled(entry.type, entry.version);
        }
        if (package.WriteInstalledState()) {
            std::map<int, int> readBack;
            Boot::InstallPackage::ReadInstalledState(kStatePath, readBack);
            if (readBack != package.Installed()) {
                Fuzz::Finding("the installed-state file does not read back as written");
            }
        }
    }
    return 0;
}
