// The base screen: what a screen does unless it says otherwise, and the full frame.

#include "bootloader/ui/UIState.h"

#include "bootloader/ui/UIManager.h"

namespace Boot {

namespace {
// Counts the screens made so far. Each constructor takes the next value, so the first screen gets
// serial 1 and no two screens in the process share one.
unsigned long long screensMade = 0;
}  // namespace

UIState::UIState(UIManager* manager, int width, int height)
    : manager_(manager), width_(width), height_(height), serial_(++screensMade)
{
}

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

std::string UIState::LayerKey() const
{
    // The parts are joined with "|" in a fixed order, for example "3||10|x,y|...". A kept layer is
    // reused only while the screen, its still state, the display type, all five button positions
    // and the footer are all unchanged.
    std::string key = std::to_string(serial_) + "|" + StillKey() + "|" + std::to_string(manager_->DisplayType());
    for (int button = 1; button <= 5; ++button) {
        const UIManager::Point at = manager_->GetButtonPosition(button, false);
        key += "|" + std::to_string(at.x) + "," + std::to_string(at.y);
    }
    for (const std::string& line : FooterLines()) {
        key += "|" + line;
    }
    return key;
}

void UIState::Render()
{
    const std::string key = LayerKey();
    bool layerShown = false;
    // False means there is no buffer to draw into. The frame is then skipped and nothing is
    // posted.
    if (!manager_->BeginLayeredFrame(key, layerShown)) {
        return;
    }
    if (!layerShown) {
        DrawCommon();
        DrawStill();
        // The layer is kept after the still part and before the changing part, so the copy holds
        // only unchanging pixels and the drawn area starts empty for the changing part.
        manager_->KeepLayer(key);
    }
    DrawChanging();
    manager_->NameWindow(WindowName());
    manager_->EndFrame();
}

}  // namespace Boot
