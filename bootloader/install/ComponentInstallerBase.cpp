// The installers' entry point, progress, extraction callbacks and the script-driven install.

#include "ComponentInstallerBase.h"

#include "InstallFolders.h"
#include "InstallStatus.h"

#include "CoreSystem/ArchiveManager.h"
#include "CoreSystem/Utilities.h"
#include "platform/Shell.h"

namespace Boot {

int ComponentInstallerBase::Install(ProgressTarget* ui, const InstallPackageEntry& entry, std::istream& stream,
                                    float base, float scale, InstallLog* log)
{
    ui_ = ui;
    base_ = base;
    lastReported_ = base;
    scale_ = scale;
    log_ = log;
    InstallLog unused;  // an installer without a log writes nowhere
    return InstallComponent(entry, stream, log ? *log : unused);
}

void ComponentInstallerBase::ReportStart(const std::string& text) const
{
    if (ui_) {
        ui_->Progress(static_cast<int>(base_), text);
    }
}

void ComponentInstallerBase::ReportProgress(uint32_t, uint32_t done, void* installer)
{
    ComponentInstallerBase* self = static_cast<ComponentInstallerBase*>(installer);
    float percent = self->base_ + static_cast<float>(done) * self->scale_;
    if (percent - self->lastReported_ > 0.5f) {
        if (self->ui_) {
            self->ui_->Progress(static_cast<int>(percent), self->status_);
        }
        self->lastReported_ = percent;
    }
}

void ComponentInstallerBase::LogBeginWrite(const char* path, void* installer)
{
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

bool ComponentInstallerBase::ExtractComponent(const InstallPackageEntry& entry, std::istream& stream,
                                              const std::string& destination)
{
    // No running CRC: the component's CRC-32 was checked before any installer ran.
    CoreSystem::ArchiveManager archive(stream, entry.offset, entry.size);
    archive.Extract(false, destination.c_str(), ReportProgress, LogBeginWrite, LogCompletedWrite, this);
    return archive.Succeeded();
}

int ComponentInstallerBase::InstallWithScript(const InstallPackageEntry& entry, std::istream& stream, InstallLog& log,
                                              const std::string& name)
{
    ReportStart("Begin " + name + " Update");
    log.WriteLine("-- Begin " + name + " Update --");
    if (entry.dataType > 1) {
        log.WriteLine("-- " + name + " Unknown DataType --");
        return kInstallFailed;
    }
    const std::string temp = InstallFolders::Temp();
    log.WriteLine(name + ": Creating temp directory");
    log.WriteLine(name + ": Extracting Files");
    status_ = "Updating " + name + "...";
    bool extracted = ExtractComponent(entry, stream, temp);
    if (!extracted) {
        // A script from an archive that did not come out whole is never run.
        RemoveTree(temp);
        return kInstallCorruptedArchive;
    }
    log.WriteLine(name + ": Set Directory Permissions 777");
    ChangeModeTree(temp, "0777");
    Platform::System(CoreSystem::Utilities::QuoteShellArgument(temp + "/install.sh"));
    RemoveTree(temp);
    log.WriteLine("-- " + name + " Update Complete --");
    return kInstallSucceeded;
}

}  // namespace Boot
