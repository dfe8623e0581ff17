/*
 * Draws the waiting screen (the stick picture, the prompt, the UI manager's notice when it has
 * one, and the cancel icon) and answers any button by leaving the screen. Cancel also shuts the
 * device down first.
 */
#include "bootloader/ui/WaitUIState.h"

#include "CoreSystem/HardwareManager.h"
#include "bootloader/ui/PictureIds.h"
#include "bootloader/ui/ScreenButtons.h"
#include "bootloader/ui/ScreenName.h"
#include "bootloader/ui/UIManager.h"

namespace Boot {

UIState* WaitUIState::OnEvent(int button)
{
    if (button == ScreenButtons::kCancel) {
        CoreSystem::Hardware::Manager::Shutdown();
    }
    // Every button gets here, cancel included, so any event leaves the screen.
    return nullptr;
}

void WaitUIState::Draw()
{
    DrawImage(PictureId::kStickToDevice, width_ / 2 - 175, height_ / 2 - 44);
    TextSettings(24);
    // In the frame where y grows upwards, two thirds of the height puts the prompt above the
    // middle.
    DrawText(width_ / 2, static_cast<float>(height_) * 0.666f, "Waiting for Connection or USB");
    if (!manager_->Notice().empty()) {
        TextSettings(18);
        DrawText(width_ / 2, static_cast<float>(height_) * 0.80f, manager_->Notice());
    }
    DrawIcon(PictureId::kRedCross, ScreenButtons::kCancel);
}

std::string WaitUIState::WindowName() const
{
    return ScreenName{ScreenName::kWaiting, {}}.Text();
}

}  // namespace Boot
