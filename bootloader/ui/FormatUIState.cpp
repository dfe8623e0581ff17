/*
 * Runs the format as fixed shell commands inside Run, showing each stage through Stage before its
 * commands run. It then writes, syncs and looks for a proof file. Only that file's presence sets
 * result_, which picks the status picture and the still key.
 */
#include "bootloader/ui/FormatUIState.h"

#include "CoreSystem/FileHandles.h"
#include "CoreSystem/Utilities.h"
#include "bootloader/ui/ScreenName.h"
#include "bootloader/ui/UIManager.h"
#include "platform/Clock.h"
#include "platform/DeviceFiles.h"
#include "platform/PosixTools.h"
#include "platform/Shell.h"

#include <fcntl.h>

#include <chrono>

namespace Boot {

namespace {

constexpr const char* kMountPoint = "/fs/etfs/";
constexpr const char* kProofFile = "/fs/etfs/formatted";

// Run waits one second after the delete, create and proof stages.
void Pause()
{
    Platform::Clock::Sleep(std::chrono::seconds(1));
}

}  // namespace

// Renders at once, so the stage's text is on screen before Run goes on to that stage's commands.
void FormatUIState::Stage(const char* text)
{
    statusText_ = text;
    Render();
}

int FormatUIState::Run()
{
    result_ = 1;
    Stage("Formatting: Deleting Partitions...");
    // The commands' results are not checked; the proof file at the end is the only test of the
    // format.
    Platform::System("fdisk /dev/emmc0 delete -s1");
    Platform::System("fdisk /dev/emmc0 delete -s2");
    Platform::System("fdisk /dev/emmc0 delete -s3");
    Platform::System("fdisk /dev/emmc0 delete -s4");
    Pause();

    Stage("Formatting: Creating New Partitions...");
    Platform::System("fdisk /dev/emmc0 add -s1 -t 177 -p 100");
    Pause();

    Stage("Formatting: Formatting File System...");
    Platform::System("mount -e /dev/emmc0");
    // The new partition's node name carries the type 177 that fdisk was given.
    Platform::System("mkqnx6fs -b 4096 -q /dev/emmc0t177");
    Platform::System("mount -t qnx6 /dev/emmc0t177 /fs/etfs");
    Platform::WaitforPath(kMountPoint, 3000, 100);

    // The proof: a file written and synced to the new file system, while its stream stays open.
    const CoreSystem::DescriptorHandle proof(
        Platform::DeviceFiles::OpenOwnFile(kProofFile, O_WRONLY | O_CREAT | O_TRUNC, 0666));
    if (proof) {
        static const char kText[] = "Format Completed\n";
        ssize_t written = Platform::DeviceFiles::Write(proof.get(), kText, sizeof kText - 1);
        (void)written;
    }
    CoreSystem::Utilities::SyncFile(kProofFile);
    Pause();

    if (Platform::DeviceFiles::Exists(kProofFile)) {
        result_ = 1;
    } else {
        result_ = 0;
        // Only the text changes here; the Render below draws it together with the failure picture.
        statusText_ = "Formatting: Could not Format File System, Waiting for new Install Image...";
    }
    Render();
    return 0;
}

UIState* FormatUIState::OnEvent(int)
{
    return nullptr;
}

void FormatUIState::Draw()
{
    DrawStill();
    DrawChanging();
}

std::string FormatUIState::StillKey() const
{
    // "1" or "0", so the still picture changes whenever the result does.
    return std::to_string(result_);
}

void FormatUIState::DrawStill()
{
    DrawStatusPicture(result_);
}

void FormatUIState::DrawChanging()
{
    TextSettings(36);
    DrawText(width_ / 2, (height_ / 3) * 2, statusText_);
}

std::string FormatUIState::WindowName() const
{
    return ScreenName{ScreenName::kFormat, {}}.Text();
}

}  // namespace Boot
