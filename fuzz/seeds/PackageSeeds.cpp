// Install packages written by the package builder's writer under the build's key, and the
// installed-state files the install driver writes for them.

#include "fuzz/seeds/Seeds.h"

#include "fuzz/support/FuzzChecks.h"

#include "bootloader/install/InstallPackage.h"
#include "bootloader/install/PackageSettings.h"
#include "platform/DeviceRoot.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/HostFiles.h"
#include "tests/support/SignedPackage.h"

#include <cstdio>
#include <string>

namespace FuzzSeeds {

namespace {

// Both paths are device paths; each read or write maps them to the host with Platform::MapPath.
const char kPackagePath[] = "/mnt/stick/seed.ov1";
const char kStatePath[] = "/fs/etfs/installed.ov1";

// Writes the signed package and reads the same file back. A failed write is reported, but the read
// still runs.
std::string Written(const Ov1Pack::PackageWriter& writer)
{
    std::string error;
    if (!TestSupport::WriteSignedPackage(writer, kPackagePath, error)) {
        Fuzz::Finding("cannot write a seed package: " + error);
    }
    return TestSupport::ReadHostFile(Platform::MapPath(kPackagePath));
}

// The state file the driver writes after installing the package.
std::string StateAfter(const std::string& package)
{
    // The given bytes are written back first, so Load reads exactly them, even a truncated
    // package. The old state file is removed so nothing from an earlier package carries over.
    Fuzz::WriteHostFile(Platform::MapPath(kPackagePath), package);
    std::remove(Platform::MapPath(kStatePath).c_str());
    Boot::InstallPackage loaded(kStatePath);
    loaded.Load(kPackagePath);
    // Every loaded entry is recorded as installed with its own version before the state is
    // written.
    for (const Boot::InstallPackageEntry& entry : loaded.Entries()) {
        loaded.RecordInstalled(entry.type, entry.version);
    }
    loaded.WriteInstalledState();
    return TestSupport::ReadHostFile(Platform::MapPath(kStatePath));
}

}  // namespace

void PackageSeeds(SeedWriter& seeds)
{
    // Each case holds its writer by value, so the vector keeps copies and "two" stays usable
    // below.
    struct Case {
        const char* name;
        Ov1Pack::PackageWriter writer;
    };
    std::vector<Case> cases;

    cases.push_back({"empty", TestSupport::NewPackageWriter()});

    Ov1Pack::PackageWriter two = TestSupport::NewPackageWriter();
    two.SetHardwareFamily(2);
    two.AddBytes(1, 0x01020304, 0, "operating system files");
    two.AddBytes(7, 5, 0, ":020000040000FA\r\n:00000001FF\r\n");
    cases.push_back({"two-components", two});

    Ov1Pack::PackageWriter locked = TestSupport::NewPackageWriter();
    locked.SetHardwareFamily(2);
    locked.SetPassword("secret");
    locked.SetPartNumberLock(Boot::PackageSettings::LockPartNumber());
    locked.AddBytes(3, 1, 0, "configuration");
    cases.push_back({"password-and-lock", locked});

    Ov1Pack::PackageWriter tree = TestSupport::NewPackageWriter();
    tree.SetHardwareFamily(2);
    tree.AddBytes(
        2, 9, 0,
        TestSupport::BuildTarGz({TestSupport::Folder("bin/"), TestSupport::File("bin/run", "#!/bin/sh\n", 0755),
                                 TestSupport::File("nvdata/app.manifest.json", "{\"Files\":[]}")}));
    cases.push_back({"tree-component", tree});

    Ov1Pack::PackageWriter many = TestSupport::NewPackageWriter();
    many.SetFlags(0x8);
    // Types 0 to 7 get version type × 3, third value type & 1 and type bytes of 'c', so type 0
    // carries an empty body.
    for (int type = 0; type < 8; ++type) {
        many.AddBytes(type, type * 3, static_cast<uint32_t>(type & 1), std::string(static_cast<size_t>(type), 'c'));
    }
    cases.push_back({"many-components", many});

    // Every case overwrites the same package and state paths. Each package is read back before
    // StateAfter rewrites the file.
    for (const Case& c : cases) {
        const std::string package = Written(c.writer);
        seeds.Add("package", c.name, package);
        seeds.Add("installed_state", c.name, StateAfter(package));
    }
    // A package cut short inside its entry table, and one whose header alone is there.
    const std::string twoComponents = Written(two);
    // The header size plus 40 bytes, so the cut falls after the header and before the end of the
    // two-entry package.
    seeds.Add("package", "cut-in-entries", twoComponents.substr(0, Boot::InstallPackageHeader::kSize + 40));
    seeds.Add("package", "header-only", twoComponents.substr(0, Boot::InstallPackageHeader::kSize));
    // StateAfter here is given the whole package; only its resulting state file is cut, to its
    // first 700 bytes.
    seeds.Add("installed_state", "cut-in-records", StateAfter(twoComponents).substr(0, 700));
}

}  // namespace FuzzSeeds
