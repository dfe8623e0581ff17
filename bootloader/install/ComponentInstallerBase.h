#pragma once
// Base of every component installer. The install driver creates one installer per component,
// calls Install once and deletes it. The base carries what the installers share: the progress
// arithmetic that turns bytes read from the package into a percentage on the loading screen,
// the archive callbacks that log each extracted file, the script-driven install, the tree walks,
// the file-system cleaner, the component manifests and the steps of the firmware installers.
//
// Paths are device paths; on the host every file-system call maps them into the device root.
// The tree walks never follow symbolic links: a link inside an installed tree is changed,
// synced or removed as a link, never what it points to.

#include "bootloader/install/InstallLog.h"
#include "bootloader/install/InstallPackageEntry.h"
#include "bootloader/install/ProgressTarget.h"

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace Json {
class Value;
}

namespace Boot {

class FirmwareImage;

class ComponentInstallerBase {
public:
    ComponentInstallerBase() = default;
    ComponentInstallerBase(const ComponentInstallerBase&) = delete;
    ComponentInstallerBase& operator=(const ComponentInstallerBase&) = delete;
    virtual ~ComponentInstallerBase() = default;

    // Stores the progress target, the progress base (also as the last reported percentage), the
    // per-byte scale and the log, makes the folders the installers work in real folders where
    // they stand (RealFolder: what an earlier component left as a link there leads nothing
    // elsewhere), then installs. Returns 1 for success, 0 for failure or a status the result
    // screen has a text for (InstallStatus.h). A component whose bytes, as the installer read
    // them, are not the bytes the package's check saw fails with 301 (kInstallInvalidFile),
    // whatever else went wrong with it; see DataChangedSinceCheck.
    virtual int Install(ProgressTarget* ui, const InstallPackageEntry& entry, std::istream& stream, float base,
                        float scale, InstallLog* log);
    // True when the last Install read the component's bytes whole and their CRC-32 was not the
    // entry's: the package changed after it was checked (a file rewritten in place, a stick that
    // reads otherwise the second time), so the package is not known to be bad.
    bool DataChangedSinceCheck() const { return dataChanged_; }
    // The installer's own work on its component's data in the package stream.
    virtual int InstallComponent(const InstallPackageEntry& entry, std::istream& stream, InstallLog& log) = 0;
    // Extracts the component into the temp folder, runs its "install.sh" there and removes the
    // folder again. name says what is installed in the log and on the screen.
    virtual int InstallWithScript(const InstallPackageEntry& entry, std::istream& stream, InstallLog& log,
                                  const std::string& name);

    // ---- Callbacks of the extraction; the user data is the installer ---------------------------
    // Reports base + done x scale when it is half a point past the last report, and once more at
    // the component's last byte (done reaching total) so that the bar ends at the end of its share.
    static void ReportProgress(uint32_t total, uint32_t done, void* installer);
    static void LogBeginWrite(const char* path, void* installer);
    static void LogCompletedWrite(const char* path, void* installer);
    // An entry the extraction refused: "  Refused Write: " with its name and why.
    static void LogRefusedWrite(const char* path, const char* reason, void* installer);
    // An entry the extraction could not write: "  Failed Write: " with its name and why; with no
    // name, the archive that could not be read on or synced: "  Extraction failed: " and why.
    static void LogFailedWrite(const char* path, const char* reason, void* installer);

    // ---- Tree walks, post-order and on one file system; each returns the walk's result --------
    // Every file and folder to the mode given in octal ("0777"); a failing entry stops the walk.
    static int ChangeModeTree(const std::string& path, const std::string& modeText);
    // Every file, folder and link to user 0, group 0; a failing entry stops the walk.
    static int ChangeOwnerTree(const std::string& path);
    // Removes every entry below and including the path; a failing entry stops the walk. A path
    // where nothing stands counts as removed (0).
    static int RemoveTree(const std::string& path);
    // The same; when an entry could not be removed, failed names it (errno tells why).
    static int RemoveTree(const std::string& path, std::string& failed);
    // Syncs every file and folder to the flash: 0, or -1 when the tree is not there or a sync
    // failed (errno tells), so that what was written may not be on the flash.
    static int SyncTree(const std::string& path);

    // ---- Clean-up ------------------------------------------------------------------------------
    // Empties and removes the folder, leaving the folders of the keep list (full paths) and, with
    // keepFiles, the folder's own files. The base folder itself always keeps its files and stays.
    // The tree is walked as Platform::DeviceTree walks: no link is followed (a link is removed as
    // the link), and a kept folder is not read. True when the folder was removed.
    static bool RecurseAndRemoveDirectory(const std::string& directory, const std::vector<std::string>& keep,
                                          InstallLog& log, bool keepFiles);
    // Removes every folder below the base folder but the fixed keep list and the extra one, and
    // every component manifest; files directly in the base folder stay.
    void CleanFileSystem(InstallLog& log, const std::vector<std::string>* extraKeep);

    // ---- Component manifests: "*.manifest.json" in the nvdata folder ---------------------------
    // The nvdata folder is made a real folder first (RealFolder), so no manifest is found, read
    // or removed through a link.
    bool FindManifests(std::vector<std::string>& manifests) const;
    void RemoveManifests(InstallLog& log) const;
    static bool LoadManifest(const std::string& path, Json::Value& value, InstallLog& log);
    // Sets the mode of every file the manifests list and syncs it. A listed path must name a file
    // or folder below the base folder: one that climbs out with "..", names the base folder
    // itself, or passes through or ends in a symbolic link is refused and logged.
    // False when a mode could not be set on a listed file that is there (logged).
    static bool ApplyManifestPermissions(const std::vector<std::string>& manifests, InstallLog& log);

    static constexpr const char* kManifestSuffix = ".manifest.json";

protected:
    // Progress report at the progress base (truncated), with the text.
    void ReportStart(const std::string& text) const;
    // Progress report at the middle of the component's share (base + half the entry's size x
    // scale, truncated), with the text: where the firmware installers stand while a chip programs.
    void ReportHalfway(const InstallPackageEntry& entry, const std::string& text) const;
    // Extracts the component's archive into the destination folder (ending in "/") with the
    // progress and log callbacks, and the running CRC-32 over the bytes read. True when every
    // entry was written and those bytes are the bytes checked; when they are not, logs
    // "  Extraction failed: component data changed since the package was checked (...)" and
    // Install fails with 301 (DataNotAsChecked).
    bool ExtractComponent(const InstallPackageEntry& entry, std::istream& stream, const std::string& destination);
    // The same, for an installer that sets the mode of a tree (given in octal) after extracting
    // it: when the tree holds nothing before the extraction, its entries get the mode as they are
    // written and modesSet is true; otherwise (or without a tree) the installer walks the tree as
    // before.
    bool ExtractComponent(const InstallPackageEntry& entry, std::istream& stream, const std::string& destination,
                          const std::string& modeTree, const std::string& modeText, bool& modesSet);
    // Whether the installer takes the component's data type, as the installer table says of the
    // component's type (a type the table does not know takes a full update only); when it does
    // not, logs "-- <name> Unknown DataType --".
    bool TakesDataType(const InstallPackageEntry& entry, InstallLog& log, const std::string& name) const;
    // Syncs the tree the component wrote; when that fails, logs "<what>: Sync of <path> failed: "
    // with the reason and returns false.
    bool SyncWritten(const std::string& path, const std::string& what) const;
    // Makes the folder and its parents, each a real folder (RealFolder); when that fails, logs
    // "<what>: Cannot create <path>: " with the reason and returns false.
    bool MakeFolder(const std::string& path, const std::string& what) const;
    // Makes the folder and every folder on the way to it from the device's "/" real folders where
    // they stand: a symbolic link at one is removed and a folder made in its place, and the log
    // says so with "<path> was a symbolic link: removed, and a folder made in its place". When a
    // link cannot be replaced, logs "<what>: Cannot make <path> a real folder: " with the reason
    // and returns false.
    bool RealFolder(const std::string& path, const std::string& what) const;
    // Removes the old tree before its component is written again; when an entry of it stays,
    // logs "<what>: Cannot remove <entry>: " with the reason and returns false: what the old
    // version left would stand in the new tree.
    bool RemoveOldTree(const std::string& path, const std::string& what) const;

    // ---- Firmware handed to a chip's driver (ComponentInstallerFirmware.cpp) -------------------
    // What an installer logs around reading its component's image (an empty text: no line).
    struct ImageTexts {
        std::string reading;  // before: "PIC: Allocate buffer for PIC binary"
        std::string unread;   // not every byte could be read, nothing is programmed
        std::string read;     // after its CRC-32 was checked: "PIC: Good PIC file crc"
        std::string what;     // starts the line when the bytes read are not the bytes checked: "PIC"
    };
    // Reads the component's image from the package once and checks its CRC-32 on that copy
    // (FirmwareImage::Read), with the log lines. False when it could not be read whole or is not
    // what the package's check saw (DataNotAsChecked): such an image is never handed on.
    bool ReadImage(FirmwareImage& image, const InstallPackageEntry& entry, std::istream& stream,
                   const ImageTexts& texts, InstallLog& log);
    // The component's bytes as read are not the bytes checked: makes Install fail with 301 and
    // returns the reason for the log, "component data changed since the package was checked"
    // with both CRC-32 values.
    std::string DataNotAsChecked(uint32_t readCrc, uint32_t entryCrc);

    // A driver that takes an image chunk by chunk and then programs it with one command, which
    // hands back a 4-byte status, all on one open of its node; and the texts of those steps.
    struct DriverProgramming {
        const char* path;            // the driver's node
        bool zeroIsNotRunning;       // an open that gives descriptor 0 counts as no driver too
        unsigned programCommand;     // devctl code of the programming
        std::string driver;          // the driver as the lines name it: "IPL: iplctl driver"
        std::string halfway;         // the progress text while it programs
        std::string programming;     // logged before the program command
        std::string complete;        // the last line, the status follows: "-- IPL Update Complete -- Status "
    };
    // Opens the driver, hands it the image, reports halfway, programs the image and logs its
    // status. 1 when the driver took every chunk and programmed the image with status 0; 0 when
    // it is not running, when it refuses a chunk (the image then stops before it is programmed),
    // or when the programming is refused or fails.
    int ProgramThroughDriver(const DriverProgramming& driver, const InstallPackageEntry& entry, FirmwareImage& image,
                             InstallLog& log) const;

    ProgressTarget* ui_ = nullptr;
    float base_ = 0;
    float scale_ = 0;
    float lastReported_ = 0;
    std::string status_;
    InstallLog* log_ = nullptr;
    const char* manifestSuffix_ = kManifestSuffix;
    bool dataChanged_ = false;
};

}  // namespace Boot
