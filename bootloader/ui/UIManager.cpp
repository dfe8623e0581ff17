// The UI manager's life and its entry points: which screen is shown, and the screen loop.

#include "bootloader/ui/UIManager.h"

#include "bootloader/ui/ConfirmUIState.h"
#include "bootloader/ui/FactoryResetUIState.h"
#include "bootloader/ui/FormatUIState.h"
#include "bootloader/ui/InteractiveUIState.h"
#include "bootloader/ui/LoadingUIState.h"
#include "bootloader/ui/ResultUIState.h"
#include "bootloader/ui/WaitUIState.h"

namespace Boot {

UIManager::UIManager(ApplicationController* owner) : owner_(owner), inputQueue_(true)
{
    // The window is created before either reader thread starts.
    CreateWindow();
    inputQueue_.StartKeyThread();
    inputQueue_.StartTouchThread();
}

UIManager::~UIManager()
{
    // The reader threads go first: nothing they use may be gone while they still run.
    inputQueue_.StopThreads();
    // After this, ReachShownButton reports false for every button, so the scripted input stops
    // reaching this manager's layout.
    PublishLayout(false);
    current_.reset();
}

void UIManager::SelectLayout(int displayType)
{
    displayType_ = displayType;
    const std::map<int32_t, Layout>& table = LayoutTable();
    auto found = table.find(displayType);
    // An unknown display type gets the layout stored under 0.
    currentLayout_ = found != table.end() ? found->second : table.at(0);
    // Publishing makes this layout the one scripted button presses reach.
    PublishLayout(true);
}

void UIManager::SetHardwareFamily(int family)
{
    if (family <= 0) {
        return;
    }
    // Zero or a negative value keeps the earlier family; a value above 7, such as 9, is stored as
    // 0.
    hardwareFamily_ = family <= 7 ? family : 0;
}

void UIManager::Replace(UIState* screen)
{
    // Resetting to the pointer already held would free the screen that stays current.
    if (screen != current_.get()) {
        current_.reset(screen);
    }
}

int UIManager::ShowAndRun(UIState* screen)
{
    Replace(screen);
    // The screen is rendered before Run, which may block on input or sleep.
    current_->Render();
    return current_->Run();
}

int UIManager::ShowWaitScreen()
{
    return ShowAndRun(new WaitUIState(this, logicalWidth_, logicalHeight_));
}

int UIManager::ShowResultScreen()
{
    return ShowAndRun(new ResultUIState(this, logicalWidth_, logicalHeight_));
}

int UIManager::RunFormatScreen()
{
    ShowAndRun(new FormatUIState(this, logicalWidth_, logicalHeight_));
    // Returns 1 whatever the format screen's run returns.
    return 1;
}

int UIManager::RunInstall(const std::vector<FileEntry>& files)
{
    // The list is copied here, where screens read it through Files().
    files_ = files;
    return ShowAndRun(new LoadingUIState(this, logicalWidth_, logicalHeight_));
}

void UIManager::RunFileSelection(const std::vector<FileEntry>& files)
{
    files_ = files;
    RunScreenLoop(new InteractiveUIState(this, logicalWidth_, logicalHeight_));
}

int UIManager::RunFactoryResetScreen()
{
    return RunScreenLoop(new FactoryResetUIState(this, logicalWidth_, logicalHeight_));
}

int UIManager::RunScreenLoop(UIState* first)
{
    // The first screen's run result does not end the loop; only the runs of later screens can.
    ShowAndRun(first);
    for (;;) {
        int button = WaitForButton();
        UIState* next = current_->OnEvent(button);
        Replace(next);
        // A null from OnEvent has already freed the current screen through Replace, leaving none.
        if (!next) {
            return 0;
        }
        next->Render();
        if (next->Run() == 0) {
            return 1;
        }
    }
}

void UIManager::Progress(int percent, const std::string& text)
{
    // Progress reported before any screen is shown is dropped.
    if (!current_) {
        return;
    }
    current_->Progress(percent, text);
    current_->Render();
}

std::string UIManager::GetInput()
{
    return current_ ? current_->GetInput() : std::string();
}

}  // namespace Boot
