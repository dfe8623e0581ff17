// The installers' entry point, progress, extraction callbacks and the script-driven install.

#include "bootloader/install/ComponentInstallerBase.h"

#include "bootloader/install/InstallFolders.h"
#include "bootloader/install/InstallStatus.h"
#include "bootloader/install/InstallerTable.h"

#include "CoreSystem/ArchiveManager.h"
#include "CoreSystem/Utilities.h"
#include "platform/DeviceFiles.h"
#include "platform/DeviceTree.h"
#include "platform/Shell.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Boot {

// Every field is set again before any work, so the callbacks made during InstallComponent see this
// component's base, scale and log. dataChanged_ starts false, so only a CRC mismatch found in this
// call turns the result into 301.
int ComponentInstallerBase::Install(ProgressTarget* ui, const InstallPackageEntry& entry, std::istream& stream,
                                    float base, float scale, InstallLog* log)
{
    ui_ = ui;
    base_ = base;
    lastReported_ = base;
    scale_ = scale;
    log_ = log;
    dataChanged_ = false;
    InstallLog unused;  // an installer without a log writes nowhere
    for (const std::string& folder : {InstallFolders::Base(), InstallFolders::OS(), InstallFolders::App(),
                                      InstallFolders::Config(), InstallFolders::Map(), InstallFolders::NVData(),
                                      InstallFolders::Script(), InstallFolders::Temp(), InstallFolders::System("root/")}) {
        // The first folder that cannot be made real (RealFolder logs why) ends the install with
        // kInstallFailed before any byte of the component is read.
        if (!RealFolder(folder, "Install")) {
            return kInstallFailed;
        }
    }
    // The log reference passed on is never null: without a log, the installer writes into the
    // local one, which is dropped when Install returns.
    const int status = InstallComponent(entry, stream, log ? *log : unused);
    // A CRC mismatch seen by ExtractComponent or ReadImage overrides whatever status the installer
    // returned, success included, so a changed package reports kInstallInvalidFile.
    return dataChanged_ ? kInstallInvalidFile : status;
}

// Sets the flag that Install checks after InstallComponent, then builds the reason for the log.
// The formatted part is 45 characters (two 8-digit hex values in fixed text), so the 64-byte
// buffer holds it whole.
std::string ComponentInstallerBase::DataNotAsChecked(uint32_t readCrc, uint32_t entryCrc)
{
    dataChanged_ = true;
    char crcs[64];
    std::snprintf(crcs, sizeof crcs, " (CRC-32 0x%08X read, 0x%08X checked)", static_cast<unsigned>(readCrc),
                  static_cast<unsigned>(entryCrc));
    return std::string("component data changed since the package was checked") + crcs;
}

// Shows the integer part of base_: a base of 37.8 shows as 37.
void ComponentInstallerBase::ReportStart(const std::string& text) const
{
    if (ui_) {
        ui_->Progress(static_cast<int>(base_), text);
    }
}

void ComponentInstallerBase::ReportHalfway(const InstallPackageEntry& entry, const std::string& text) const
{
    if (ui_) {
        // entry.size / 2 is integer division before the conversion: with size 1001, scale 0.01 and
        // base 20 the bar shows int(20 + 500 x 0.01) = 25.
        ui_->Progress(static_cast<int>(base_ + static_cast<float>(entry.size / 2) * scale_), text);
    }
}

namespace {
// Float round-off in base + done x scale: the end of a share of 100 points can come out as
// 99.99999, which truncation would show as 99.
constexpr float kRoundOff = 0.001f;
}  // namespace

// Called by the archive with the bytes read so far and the total. lastReported_ holds the
// unrounded percentage of the last report, so each step is measured from the real value, not the
// truncated one shown. Example: base 10, scale 0.0001, last report 10.2; done 6000 gives 10.6,
// only 0.4 further, so there is no report; done 8000 gives 10.8, which is reported as 10.
void ComponentInstallerBase::ReportProgress(uint32_t total, uint32_t done, void* installer)
{
    ComponentInstallerBase* self = static_cast<ComponentInstallerBase*>(installer);
    float percent = self->base_ + static_cast<float>(done) * self->scale_;
    // Once the component's last byte is read the bar shows the end of its share, even when that
    // is less than half a point further than the last report.
    const bool atEnd = total != 0 && done >= total;
    const float shown = atEnd ? percent + kRoundOff : percent;
    // At the end, a step under half a point still reports when it changes the integer shown. From
    // a last report of 99.6, an end at 99.99999 shows int(100.00099) = 100 against int(99.601) =
    // 99, so the bar reaches 100. A repeated end call at the same value compares 100 with 100 and
    // reports nothing.
    if (percent - self->lastReported_ > 0.5f ||
        (atEnd && static_cast<int>(shown) != static_cast<int>(self->lastReported_ + kRoundOff))) {
        if (self->ui_) {
            self->ui_->Progress(static_cast<int>(shown), self->status_);
        }
        // The unrounded percent is stored, even without a progress target, so kRoundOff is added
        // only to what is shown and never builds up across reports.
        self->lastReported_ = percent;
    }
}

void ComponentInstallerBase::LogBeginWrite(const char* path, void* installer)
{
    // Each log callback casts the user data back to the installer that ExtractComponent passed as
    // this. A null path or reason is written as empty text, and nothing is written when Install
    // got no log.
    ComponentInstallerBase* self = static_cast<ComponentInstallerBase*>(installer);
    if (self->log_) {
        self->log_->WriteLine(std::string("  Begin Write: ") + (path ? path : ""));
    }
}

void ComponentInstallerBase::LogCompletedWrite(const char* path, void* installer)
{
    ComponentInstallerBase* self = static_cast<ComponentInstallerBase*>(installer);
    if (self->log_) {
        self->log_->WriteLine(std::string("  Completed Write: ") + (path ? path : ""));
    }
}

void ComponentInstallerBase::LogRefusedWrite(const char* path, const char* reason, void* installer)
{
    ComponentInstallerBase* self = static_cast<ComponentInstallerBase*>(installer);
    if (self->log_) {
        self->log_->WriteLine(std::string("  Refused Write: ") + (path ? path : "") + ": " + (reason ? reason : ""));
    }
}

void ComponentInstallerBase::LogFailedWrite(const char* path, const char* reason, void* installer)
{
    ComponentInstallerBase* self = static_cast<ComponentInstallerBase*>(installer);
    if (!self->log_) {
        return;
    }
    const std::string why = reason ? reason : "";
    // An empty path marks a failure of the archive as a whole rather than of one entry;
    // ExtractComponent reports a CRC mismatch this way.
    if (path && *path) {
        self->log_->WriteLine(std::string("  Failed Write: ") + path + ": " + why);
    } else {
        self->log_->WriteLine("  Extraction failed: " + why);
    }
}

bool ComponentInstallerBase::SyncWritten(const std::string& path, const std::string& what) const
{
    // A tree the component did not bring has nothing to sync.
    if (!Platform::DeviceFiles::Stands(CoreSystem::Utilities::WithoutTrailingSlashes(path)) ||
        SyncTree(path) == 0) {
        return true;
    }
    // errno is copied straight after SyncTree fails, before the log write can change it.
    const std::string why = std::strerror(errno);
    if (log_) {
        log_->WriteLine(what + ": Sync of " + path + " failed: " + why);
    }
    return false;
}

bool ComponentInstallerBase::RealFolder(const std::string& path, const std::string& what) const
{
    std::vector<std::string> replaced;
    // Replaced links are logged even when a later folder fails, so the log lists each link removed
    // before the failure.
    const int result = Platform::DeviceTree::MakeFoldersReal(path, &replaced);
    const std::string why = result == 0 ? std::string() : std::strerror(errno);
    if (log_) {
        for (const std::string& folder : replaced) {
            log_->WriteLine(folder + " was a symbolic link: removed, and a folder made in its place");
        }
        if (result != 0) {
            log_->WriteLine(what + ": Cannot make " + path + " a real folder: " + why);
        }
    }
    return result == 0;
}

bool ComponentInstallerBase::MakeFolder(const std::string& path, const std::string& what) const
{
    if (!RealFolder(path, what)) {
        return false;
    }
    // errno is cleared first because MakeDirectories reports only a bool; if it fails without
    // setting errno, the reason logged is EIO's text.
    errno = 0;
    if (CoreSystem::Utilities::MakeDirectories(path)) {
        return true;
    }
    const std::string why = std::strerror(errno != 0 ? errno : EIO);
    if (log_) {
        log_->WriteLine(what + ": Cannot create " + path + ": " + why);
    }
    return false;
}

bool ComponentInstallerBase::RemoveOldTree(const std::string& path, const std::string& what) const
{
    std::string failed;
    // RemoveTree fills failed with the entry that stayed, so the log names that entry rather than
    // the top path.
    if (RemoveTree(path, failed) == 0) {
        return true;
    }
    const std::string why = std::strerror(errno != 0 ? errno : EIO);
    if (log_) {
        log_->WriteLine(what + ": Cannot remove " + failed + ": " + why);
    }
    return false;
}

bool ComponentInstallerBase::ExtractComponent(const InstallPackageEntry& entry, std::istream& stream,
                                              const std::string& destination)
{
    bool modesSet = false;
    // With an empty modeTree, modesSet comes back false and no final mode is set.
    return ExtractComponent(entry, stream, destination, std::string(), std::string(), modesSet);
}

namespace {

// Whether nothing stands in the tree: it is missing, or a folder without entries.
bool HoldsNothing(const std::string& tree)
{
    struct stat info;
    // Lstat does not follow links, so a link standing at the tree counts as something there. So
    // does any stat error other than ENOENT.
    if (Platform::DeviceFiles::Lstat(tree, info) != 0) {
        return errno == ENOENT;
    }
    if (!S_ISDIR(info.st_mode)) {
        return false;
    }
    std::vector<std::string> entries;
    // A folder that cannot be listed counts as not empty.
    return CoreSystem::Utilities::ListDirectory(tree, entries, "", true) && entries.empty();
}

}  // namespace

bool ComponentInstallerBase::ExtractComponent(const InstallPackageEntry& entry, std::istream& stream,
                                              const std::string& destination, const std::string& modeTree,
                                              const std::string& modeText, bool& modesSet)
{
    // Only a mode tree that holds nothing yet gets its mode during extraction; when anything
    // stands there, modesSet is false and the caller walks the tree itself.
    modesSet = !modeTree.empty() && HoldsNothing(modeTree);
    // The component's CRC-32 was checked before any installer ran, but the package may have
    // changed since (a file rewritten in place, a stick that reads otherwise the second time):
    // the running CRC over the bytes the extraction reads tells whether what was written is what
    // was checked. The files are synced in the background as they are written, so the
    // installer's sync of the tree at the end waits for little.
    CoreSystem::ArchiveManager archive(stream, entry.offset, entry.size);
    archive.SetRefusalCallback(LogRefusedWrite);
    archive.SetFailureCallback(LogFailedWrite);
    archive.SetSyncWhileWriting(true);
    if (modesSet) {
        // modeText is read as octal: "0777" gives 511, the mode ChangeModeTree would set for the
        // same text.
        archive.SetFinalMode(modeTree, static_cast<mode_t>(std::strtol(modeText.c_str(), nullptr, 8)));
    }
    const uint32_t crc =
        archive.Extract(true, destination.c_str(), ReportProgress, LogBeginWrite, LogCompletedWrite, this);
    // The CRC is compared only when the archive read the entry's bytes whole. A CRC over part of
    // the bytes is not compared, and such a result is decided by Succeeded alone.
    if (archive.ReadWhole() && crc != entry.crc) {
        // The mismatch goes through the failure callback with an empty path, so it is logged as "
        // Extraction failed: ". DataNotAsChecked sets dataChanged_, so Install returns 301.
        LogFailedWrite("", DataNotAsChecked(crc, entry.crc).c_str(), this);
        return false;
    }
    return archive.Succeeded();
}

bool ComponentInstallerBase::TakesDataType(const InstallPackageEntry& entry, InstallLog& log,
                                           const std::string& name) const
{
    const ComponentLayout* layout = DescribeComponentType(entry.type);
    // A type the installer table does not describe takes only a full update; a described type
    // answers from its layout.
    const bool takes = layout ? layout->TakesDataType(entry.dataType) : ComponentLayout::IsFullUpdate(entry.dataType);
    if (!takes) {
        log.WriteLine("-- " + name + " Unknown DataType --");
    }
    return takes;
}

int ComponentInstallerBase::InstallWithScript(const InstallPackageEntry& entry, std::istream& stream, InstallLog& log,
                                              const std::string& name)
{
    ReportStart("Begin " + name + " Update");
    log.WriteLine("-- Begin " + name + " Update --");
    if (!TakesDataType(entry, log, name)) {
        return kInstallFailed;
    }
    // The script install extracts straight into the shared temp folder, which Install made a real
    // folder, and removes that folder whole afterwards, so nothing of this component stays there.
    const std::string temp = InstallFolders::Temp();
    log.WriteLine(name + ": Creating temp directory");
    log.WriteLine(name + ": Extracting Files");
    status_ = "Updating " + name + "...";
    bool extracted = ExtractComponent(entry, stream, temp);
    if (!extracted) {
        // A script from an archive that did not come out whole is never run.
        RemoveTree(temp);
        // When the extraction failed on a CRC mismatch, Install turns this status into 301.
        return kInstallCorruptedArchive;
    }
    log.WriteLine(name + ": Set Directory Permissions 777");
    // Everything extracted gets mode 0777 before the script runs, so install.sh can be executed.
    ChangeModeTree(temp, "0777");
    // The path is shell-quoted, so a temp folder with spaces or shell characters stays one
    // argument. The result depends only on the extraction: once the archive came out whole, the
    // component counts as installed.
    Platform::System(CoreSystem::Utilities::QuoteShellArgument(temp + "/install.sh"));
    RemoveTree(temp);
    log.WriteLine("-- " + name + " Update Complete --");
    return kInstallSucceeded;
}

}  // namespace Boot
