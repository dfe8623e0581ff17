#include "bootloader/ui/FactoryResetUIState.h"

#include "bootloader/ui/PictureIds.h"
#include "bootloader/ui/UIManager.h"

namespace Boot {

int FactoryResetUIState::Run()
{
    if (!started_) {
        return 1;
    }
    manager_->SetStatusCode(ResetAreas() ? 1 : 501);
    started_ = false;
    return 0;
}

bool FactoryResetUIState::ResetAreas()
{
    // The area checks compare each area with its package manifest, whose message classes are
    // not part of this program yet. Until they are, a reset cannot be proven and counts as
    // failed: the result screen then asks for a full install rather than claiming success.
    return false;
}

UIState* FactoryResetUIState::OnEvent(int button)
{
    if (button == 2 && !started_) {
        started_ = true;
        return this;
    }
    return nullptr;
}

void FactoryResetUIState::Draw()
{
    if (!started_) {
        TextSettings(36);
        DrawText(width_ / 2, (2 * height_) / 3, "Begin Factory Reset?");
        DrawIcon(PictureId::kRedCross, 1);
        DrawIcon(PictureId::kGreenPlay, 2);
        return;
    }
    DrawImage(PictureId::kProgressFrame, width_ / 2 - 217, height_ / 2 - 32);
    TextSettings(36);
    DrawText(width_ / 2, (2 * height_) / 3, statusText_);
    DrawProgressBar(percent_);
}

}  // namespace Boot
