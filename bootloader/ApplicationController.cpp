#include "bootloader/ApplicationController.h"

#include "bootloader/install/InstallStatus.h"
#include "bootloader/install/PackagePaths.h"
#include "bootloader/ui/ResultUIState.h"
#include "bootloader/ui/UIState.h"

#include "CoreSystem/FileHandles.h"
#include "CoreSystem/HardwareManager.h"
#include "CoreSystem/SystemLogCode.h"
#include "CoreSystem/USBUtilities.h"
#include "CoreSystem/Utilities.h"
#include "platform/Clock.h"
#include "platform/DeviceFiles.h"
#include "platform/DeviceRoot.h"
#include "platform/InstallResultRecord.h"
#include "platform/NameRegistry.h"
#include "platform/PhysicalMemory.h"
#include "platform/PosixTools.h"
#include "platform/Shell.h"
#include "platform/SystemLog.h"

#include <fcntl.h>

#include <cstring>
#include <iostream>

namespace Boot {

using CoreSystem::Hardware::Manager;
using CoreSystem::USBUtilities;
using CoreSystem::Utilities;

std::atomic<bool> ApplicationController::waitScreenShown{false};

namespace {

constexpr int kPollMilliseconds = 250;
constexpr int kWatchMilliseconds = 200;
constexpr unsigned kUnusableFlashPauseSeconds = 300;

}  // namespace

ApplicationController::ApplicationController() : ApplicationController(kShutdownInputRegister, kShutdownInputMask) {}

ApplicationController::ApplicationController(uint64_t inputRegister, uint32_t inputMask)
    : ui_(this), installer_(&ui_), inputRegister_(inputRegister), inputMask_(inputMask)
{
    ui_.SetInstallerManager(&installer_);
}

ApplicationController::~ApplicationController()
{
    // The watch thread reads this controller: it ends and is joined before the members go.
    stopWatching_ = true;
    if (watchThread_.joinable()) {
        watchThread_.join();
    }
}

void ApplicationController::ResetForTest() { waitScreenShown = false; }

bool ApplicationController::WatchDelay()
{
    if (stopWatching_) {
        return false;
    }
    Platform::Clock::SleepPolling(std::chrono::milliseconds(kWatchMilliseconds));
    return !stopWatching_;
}

void ApplicationController::WatchShutdownInput(ApplicationController* controller)
{
    Platform::ThreadCtl(Platform::kThreadCtlIoPrivilege, nullptr);
    uintptr_t io = Platform::MmapDeviceIo(4, controller->inputRegister_);
    if (io == 0 || io == Platform::kMapDeviceFailed) {
        return;
    }
    auto set = [&] { return (Platform::In32(io) & controller->inputMask_) != 0; };
    // The flag becomes 1 after two reads 200 ms apart that are both set, and 0 after a clear read
    // that an immediate read and a third read 200 ms later confirm.
    enum Step { kFirstRead, kConfirmClear, kClearLater } step = kFirstRead;
    for (;;) {
        switch (step) {
        case kFirstRead:
            if (!controller->WatchDelay()) {
                return;
            }
            if (!set()) {
                step = kConfirmClear;
                break;
            }
            if (!controller->WatchDelay()) {
                return;
            }
            if (set()) {
                controller->shutdownFlag_ = true;
                step = set() ? kFirstRead : kClearLater;
            } else {
                step = kConfirmClear;
            }
            break;
        case kConfirmClear:
            step = set() ? kFirstRead : kClearLater;
            break;
        case kClearLater:
            if (!controller->WatchDelay()) {
                return;
            }
            if (!set()) {
                controller->shutdownFlag_ = false;
            }
            step = kFirstRead;
            break;
        }
    }
}

std::vector<FileEntry> ApplicationController::ListStick() const
{
    std::string folder = USBUtilities::GetUSBStickPath("");
    std::vector<std::string> names;
    Utilities::ListDirectory(folder, names, "", true);
    std::vector<FileEntry> entries;
    for (const std::string& name : names) {
        if (PackagePaths::IsListedName(name)) {
            entries.push_back({name, folder + name});
        }
    }
    return entries;
}

void ApplicationController::DirectInstall(const FileEntry& entry)
{
    ui_.RunInstall({entry});
    // After a failed install the update package goes, so that it is not tried again on every
    // boot (also when the autoload package was the one installed). After a successful one the
    // install driver has removed it already, once the new installed-state file was in place; a
    // package whose record could not be written stays, as the record does not claim it, and so
    // does one that changed while it was installed (its next check tells what it is).
    if (ui_.StatusCode() != kInstallSucceeded && !installer_.KeepsPackage()) {
        InstallerManager::RemoveUpdatePackage();
    }
    Platform::SyncFileSystems();
    ShowResult();
}

void ApplicationController::ShowResult()
{
    int status = ui_.StatusCode();
    std::cout << "Bootloader: result " << status << " " << ResultUIState::StatusText(status) << std::endl;
    Platform::RecordInstallResult(status, ResultUIState::StatusText(status));
    ui_.ShowResultScreen();
    Manager::Shutdown();
}

bool ApplicationController::PollOnce()
{
    std::string updatePath = GetUpdatePackagePath();
    std::string autoloadPath = GetAutoloadPackagePath();
    // A package that opens for reading is there (a folder in its place opens too, and a FIFO,
    // which is not waited for: the install's load refuses what is no file, and a failed install
    // removes it).
    namespace Files = Platform::DeviceFiles;
    CoreSystem::DescriptorHandle update(Files::Open(updatePath, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    CoreSystem::DescriptorHandle autoload(Files::Open(autoloadPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (update) {
        update.reset();
        DirectInstall({PackagePaths::UpdatePackageName(), updatePath});
        return true;
    }
    if (autoload) {
        autoload.reset();
        DirectInstall({GetAutoloadName() + PackagePaths::kExtension, autoloadPath});
        return true;
    }
    std::vector<FileEntry> entries = ListStick();
    if (!entries.empty()) {
        ui_.RunFileSelection(entries);
        ShowResult();
        return true;
    }
    if (shutdownFlag_.load()) {
        Manager::Shutdown();
    } else if (!waitScreenShown.exchange(true)) {
        ui_.ShowWaitScreen();
    } else {
        int button = ui_.PollButton();
        if (UIState* screen = ui_.GetCurrentState()) {
            screen->OnEvent(button);
        }
    }
    return false;
}

int ApplicationController::Run()
{
    ui_.SelectLayout(Manager::GetDisplayType());
    ui_.SetHardwareFamily(Manager::GetHardwareFamily());
    Platform::NameAttach("Bootloader");
    if (Platform::DeviceFiles::Exists("/tmp/LinkApp")) {
        Platform::System("/tmp/LinkApp -b &");
    }
    int flashFailure = 0;
    Manager::FlashState flash = Manager::CheckFlash(&flashFailure);
    if (flash == Manager::FlashState::FullOrFailing) {
        // A full or failing flash is never formatted: that would wipe what it holds. The device
        // says so and goes on; a package can still replace what fills it.
        const std::string line = std::string("Flash Full or Failing: ") + std::strerror(flashFailure);
        std::cout << "Bootloader: " << line << ", not formatted" << std::endl;
        Platform::Slogf(CoreSystem::kSystemLogCode, CoreSystem::kSystemLogSeverity, "Bootloader: %s, not formatted",
                        line.c_str());
        ui_.SetNotice(line);
    } else if (flash == Manager::FlashState::NotFormatted) {
        ui_.RunFormatScreen();
        if (!Manager::IsFormatted()) {
            Platform::SleepSeconds(kUnusableFlashPauseSeconds);
            Manager::Shutdown();
        }
    }
    Manager::IncrementBootCount();

    std::string productionTest = "ProductionTest";
    productionTest = Utilities::GetSystemPath(productionTest);
    if (Utilities::CheckAccess(productionTest, 3)) {
        Utilities::ChangeMode(productionTest, "777");
        Utilities::RunSystemCommand(Utilities::QuoteShellArgument(productionTest) + " &");
    }
    std::string stickBootloader = USBUtilities::GetUSBStickPath("Bootloader");
    if (Utilities::CheckAccess(stickBootloader, 3)) {
        Utilities::RemoveFile(stickBootloader);
    }

    watchThread_ = std::thread(WatchShutdownInput, this);

    while (!PollOnce()) {
        Platform::Delay(kPollMilliseconds);
    }
    return 0;
}

}  // namespace Boot
