#include "bootloader/ui/ConfirmUIState.h"

#include "bootloader/ui/InteractiveUIState.h"
#include "bootloader/ui/LoadingUIState.h"
#include "bootloader/ui/PictureIds.h"
#include "bootloader/ui/ScreenButtons.h"
#include "bootloader/ui/ScreenName.h"
#include "bootloader/ui/UIManager.h"

namespace Boot {

namespace {

// The install label's left edge lies this far left of the icon's; the layouts place icons as
// squares of kIconSize, and the pictures are kIconPicture high. Above an icon, the label's middle
// stands kLabelRise over the picture's top.
constexpr int kLabelOffset = 65;
constexpr double kIconSize = 60;
constexpr int kIconPicture = 64;
constexpr int kLabelRise = 12;

}  // namespace

UIState* ConfirmUIState::OnEvent(int button)
{
    switch (button) {
    case ScreenButtons::kCancel: return new InteractiveUIState(manager_, width_, height_);
    case ScreenButtons::kPlay:
    case ScreenButtons::kUp: return new LoadingUIState(manager_, width_, height_);
    default: return this;
    }
}

void ConfirmUIState::Draw()
{
    DrawIcon(PictureId::kRedCross, ScreenButtons::kCancel);
    DrawIcon(PictureId::kOrangePlay, ScreenButtons::kUp);
    // The label beside the install icon keeps the footer's text settings. It stands left of the
    // icon; where the icon sits at the panel's left edge (the panel turned half round) there is
    // no room there, and the footer lies on the icon's other side: the label then stands centred
    // above the icon.
    Canvas& canvas = manager_->GetCanvas();
    canvas.NoLine();
    UIManager::Point install = manager_->GetButtonPosition(3, false);
    double labelX = install.x - kLabelOffset;
    double labelY = install.y + 25;
    if (labelX < 0) {
        labelX = install.x + (kIconSize - canvas.TextWidth("Install")) / 2;
        labelY = install.y + kIconPicture + kLabelRise;
    }
    DrawText(labelX, labelY, "Install");
    TextSettings(36);
    DrawText(width_ / 2, (height_ / 3) * 2, "Confirm Load");
    TextSettings(24);
    const std::vector<FileEntry>& files = manager_->Files();
    const int index = manager_->SelectedIndex();
    if (index >= 0 && index < static_cast<int>(files.size())) {
        DrawText(width_ / 2, height_ / 2, FitName(width_ / 2, height_ / 2, files[static_cast<size_t>(index)].name));
    }
}

std::string ConfirmUIState::WindowName() const
{
    return ScreenName{ScreenName::kConfirm, {}}.Text();
}

}  // namespace Boot
