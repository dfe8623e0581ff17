/*
 * Browses the UI manager's file list. OnEvent moves the manager's selected index within the list's
 * bounds or opens the confirm screen. DrawChanging draws the selected entry's name under the fixed
 * buttons and title.
 */
#include "bootloader/ui/InteractiveUIState.h"

#include "bootloader/ui/ConfirmUIState.h"
#include "bootloader/ui/PictureIds.h"
#include "bootloader/ui/ScreenButtons.h"
#include "bootloader/ui/ScreenName.h"
#include "bootloader/ui/UIManager.h"

namespace Boot {

UIState* InteractiveUIState::OnEvent(int button)
{
    const int index = manager_->SelectedIndex();
    const int count = static_cast<int>(manager_->Files().size());
    switch (button) {
    case ScreenButtons::kCancel: return nullptr;
    case ScreenButtons::kPlay: return new ConfirmUIState(manager_, width_, height_);
    case ScreenButtons::kUp:
        // At the top the selection stays where it is; it does not wrap.
        if (index > 0) {
            manager_->SetSelectedIndex(index - 1);
        }
        return this;
    case ScreenButtons::kDown:
        // With three files and index 2, nothing moves. With an empty list, count - 1 is -1, so the
        // index never goes up.
        if (index < count - 1) {
            manager_->SetSelectedIndex(index + 1);
        }
        return this;
    default: return this;
    }
}

void InteractiveUIState::Draw()
{
    DrawStill();
    DrawChanging();
}

void InteractiveUIState::DrawStill()
{
    DrawIcon(PictureId::kRedCross, ScreenButtons::kCancel);
    DrawIcon(PictureId::kDownArrow, ScreenButtons::kDown);
    DrawIcon(PictureId::kUpArrow, ScreenButtons::kUp);
    DrawIcon(PictureId::kGreenPlay, ScreenButtons::kPlay);
    TextSettings(36);
    DrawText(width_ / 2, (height_ / 3) * 2, "Select File to Load");
}

void InteractiveUIState::DrawChanging()
{
    TextSettings(20);
    const std::vector<FileEntry>& files = manager_->Files();
    const int index = manager_->SelectedIndex();
    // An empty list or an out-of-range index draws no name.
    if (index >= 0 && index < static_cast<int>(files.size())) {
        // On an 800 by 480 panel the name starts at (410, 270), and FitName gets the same point.
        const double x = width_ / 2 + 10;
        const double y = height_ / 2 + 30;
        DrawText(x, y, FitName(x, y, files[static_cast<size_t>(index)].name));
    }
}

std::string InteractiveUIState::WindowName() const
{
    return ScreenName{ScreenName::kFileList, {}}.Text();
}

}  // namespace Boot
