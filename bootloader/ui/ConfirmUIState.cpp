#include "bootloader/ui/ConfirmUIState.h"

#include "bootloader/ui/InteractiveUIState.h"
#include "bootloader/ui/LoadingUIState.h"
#include "bootloader/ui/UIManager.h"

namespace Boot {

UIState* ConfirmUIState::OnEvent(int button)
{
    switch (button) {
    case 1: return new InteractiveUIState(manager_, width_, height_);
    case 2:
    case 3: return new LoadingUIState(manager_, width_, height_);
    default: return this;
    }
}

void ConfirmUIState::Draw()
{
    DrawIcon(2, 1);
    DrawIcon(5, 3);
    // The label beside the install icon keeps the footer's text settings.
    manager_->GetCanvas().NoLine();
    UIManager::Point install = manager_->GetButtonPosition(3, false);
    DrawText(install.x - 65, install.y + 25, "Install");
    TextSettings(36);
    DrawText(width_ / 2, (height_ / 3) * 2, "Confirm Load");
    TextSettings(24);
    const std::vector<FileEntry>& files = manager_->Files();
    const int index = manager_->SelectedIndex();
    if (index >= 0 && index < static_cast<int>(files.size())) {
        DrawText(width_ / 2, height_ / 2, files[static_cast<size_t>(index)].name);
    }
}

}  // namespace Boot
