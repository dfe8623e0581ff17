#pragma once
// Which installer each component type gets (InstallerTable.cpp holds the table).

#include "bootloader/install/ComponentInstallerBase.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Boot {

struct InstallerChoice {
    enum class Kind {
        Install,   // run the installer
        PassOver,  // go on with the next component: no log line, no record
        Unknown,   // stop the install with kInstallUnknownType
    };
    Kind kind = Kind::Unknown;
    std::unique_ptr<ComponentInstallerBase> installer;  // Kind::Install only
    bool cleanUpBeforeIpl = false;                      // run InstallerManager::CleanUpBeforeIpl first
};

// What a component of an installed type carries and where its installer puts it: what the tools
// that make packages check and show.
struct ComponentLayout {
    enum class Data {
        None,   // the installer does not read the component's data
        Tree,   // a gzip-compressed tar archive, unpacked into a folder
        Image,  // bytes the installer hands on as they are
    };
    int type;
    const char* installs;   // what the type installs, and what its installer removes first
    Data data;
    // Tree: the folder the archive unpacks into (a folder builder of InstallFolders.h); else null.
    std::string (*destination)(std::string& name);
    // Image: where the bytes go; else null.
    const char* imageGoesTo;
    // Tree: the entry the archive's top level must hold for the installer to find its files
    // ("app/": a folder), or null.
    const char* mustHold;
    // Tree: a top-level folder that shows the archive was packed one level too high ("os/"), or null.
    const char* mustNotHold;
    // True: the installer takes data types 0 and 1 (a full update) and refuses any other; false:
    // it does not look at the data type.
    bool checksDataType;

    // What the installer removes, as a path below the base folder: a folder ("app/", with all in
    // it), a file ("installed.ov1"), or the files of a folder whose names end so
    // ("nvdata/*.manifest.json"). Before the component's data is written, or after it (then also
    // what the component itself brought there).
    struct Removal {
        const char* path;
        bool afterWriting;
    };
    std::vector<Removal> removes;
    // Image: the file below the base folder that the bytes are left in ("temp/k38BinaryFile"), or
    // null when they go to a chip or a flash.
    const char* leavesFile;

    // The folder a tree unpacks into, as a device path; empty for the other kinds.
    std::string Destination() const;
    // Whether the removal takes the device path (below the base folder or not).
    static bool Removes(const Removal& removal, const std::string& devicePath);
    // Whether the installer takes the data type.
    bool TakesDataType(uint32_t dataType) const { return !checksDataType || IsFullUpdate(dataType); }
    // Data types 0 and 1 are a full update, the only kind of update a checking installer takes.
    static bool IsFullUpdate(uint32_t dataType) { return dataType <= 1; }
};

// The layout of a type that installs; null for a type passed over or unknown.
const ComponentLayout* DescribeComponentType(int type);
// Every type that installs, in ascending order.
std::vector<const ComponentLayout*> InstalledComponentTypes();

// A new installer for a component of the type, or what to do instead.
InstallerChoice ChooseInstaller(int type);
// Whether components of the type are passed over (Kind::PassOver).
bool IsPassedOver(int type);

}  // namespace Boot
