#pragma once
// Choosing one of the packages found on the stick: up and down through the list, play to go on,
// cross to leave without installing.

#include "bootloader/ui/UIState.h"

namespace Boot {

class InteractiveUIState : public UIState {
public:
    using UIState::UIState;

    UIState* OnEvent(int button) override;
    void Draw() override;

protected:
    std::string WindowName() const override;
    // The buttons and the title stay; the name changes with the selection.
    void DrawStill() override;
    void DrawChanging() override;
};

}  // namespace Boot
