#pragma once
// Waiting for a package: the picture of a USB stick going into the device, and a power-off
// button.

#include "bootloader/ui/UIState.h"

namespace Boot {

class WaitUIState : public UIState {
public:
    using UIState::UIState;

    // Button 1 switches the device off; every button leaves the screen.
    UIState* OnEvent(int button) override;
    void Draw() override;

protected:
    std::string WindowName() const override;
    // Nothing on this screen changes while it stays.
    void DrawStill() override { Draw(); }
    void DrawChanging() override {}
};

}  // namespace Boot
