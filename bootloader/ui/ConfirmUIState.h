#pragma once
// Confirming the chosen package before it is installed.

#include "bootloader/ui/UIState.h"

namespace Boot {

class ConfirmUIState : public UIState {
public:
    using UIState::UIState;

    // 1 back to the list; 2 (where the list's play icon stood) and 3 (its own) install.
    UIState* OnEvent(int button) override;
    void Draw() override;

protected:
    std::string WindowName() const override;
    // Nothing on this screen changes while it stays.
    void DrawStill() override { Draw(); }
    void DrawChanging() override {}
};

}  // namespace Boot
