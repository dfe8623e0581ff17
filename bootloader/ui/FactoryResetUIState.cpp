/*
 * Drives the factory reset screen. A play press sets started_, and the next Run performs the reset
 * through FactoryReset, with this object as its view. The view callbacks store the area text and
 * percent, and each percent renders at once. started_ also picks what DrawStill and DrawChanging
 * draw and which still key applies.
 */
#include "bootloader/ui/FactoryResetUIState.h"

#include "bootloader/install/FactoryReset.h"
#include "bootloader/ui/PictureIds.h"
#include "bootloader/ui/ScreenButtons.h"
#include "bootloader/ui/ScreenName.h"
#include "bootloader/ui/UIManager.h"

namespace Boot {

int FactoryResetUIState::Run()
{
    if (!started_) {
        return 1;
    }
    // Status 1 when every area passed, 501 otherwise. started_ then returns to false, so the
    // question shows again and Run returns 1 until the next start.
    manager_->SetStatusCode(ResetAreas() ? 1 : 501);
    started_ = false;
    return 0;
}

bool FactoryResetUIState::ResetAreas() { return FactoryReset::ResetAreas(*this); }

bool FactoryResetUIState::CheckArea(const std::string& manifestFolder, const std::string& scanRoot,
                                    const std::string& prefix)
{
    return FactoryReset::CheckArea(manifestFolder, scanRoot, prefix, *this);
}

// The text is only stored here; it appears with the next ShowPercent.
void FactoryResetUIState::AreaStarted(const std::string& statusText) { statusText_ = statusText; }

void FactoryResetUIState::ShowPercent(int percent)
{
    percent_ = percent;
    Render();
}

UIState* FactoryResetUIState::OnEvent(int button)
{
    if (button == ScreenButtons::kPlay && !started_) {
        started_ = true;
        return this;
    }
    return nullptr;
}

void FactoryResetUIState::Draw()
{
    DrawStill();
    DrawChanging();
}

std::string FactoryResetUIState::StillKey() const
{
    return started_ ? "started" : "question";
}

void FactoryResetUIState::DrawStill()
{
    if (!started_) {
        TextSettings(36);
        DrawText(width_ / 2, (2 * height_) / 3, "Begin Factory Reset?");
        DrawIcon(PictureId::kRedCross, ScreenButtons::kCancel);
        DrawIcon(PictureId::kGreenPlay, ScreenButtons::kPlay);
        return;
    }
    // The frame is centred: on an 800 by 480 panel its corner lands at (183, 208).
    DrawImage(PictureId::kProgressFrame, width_ / 2 - 217, height_ / 2 - 32);
}

void FactoryResetUIState::DrawChanging()
{
    if (!started_) {
        return;
    }
    TextSettings(36);
    DrawText(width_ / 2, (2 * height_) / 3, statusText_);
    DrawProgressBar(percent_);
}

std::string FactoryResetUIState::WindowName() const
{
    return ScreenName{ScreenName::kFactoryReset, {}}.Text();
}

}  // namespace Boot
