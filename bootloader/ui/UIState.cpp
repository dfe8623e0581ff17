// The base screen: what a screen does unless it says otherwise, and the full frame.

#include "bootloader/ui/UIState.h"

#include "bootloader/ui/UIManager.h"

namespace Boot {

UIState::UIState(UIManager* manager, int width, int height) : manager_(manager), width_(width), height_(height) {}

UIState::~UIState() = default;

void UIState::Progress(int, const std::string&) {}

int UIState::Run()
{
    return 1;
}

UIState* UIState::OnEvent(int)
{
    return this;
}

std::string UIState::GetInput()
{
    return std::string();
}

void UIState::Render()
{
    if (!manager_->BeginFrame()) {
        return;
    }
    DrawCommon();
    Draw();
    manager_->EndFrame();
}

}  // namespace Boot
