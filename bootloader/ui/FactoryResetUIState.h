#pragma once
// Asks whether to reset the device to its factory state, then runs the reset with a progress
// bar and leaves its outcome in the UI manager's status code (1 success, 501 failure).

#include "bootloader/ui/UIState.h"

#include <string>

namespace Boot {

class FactoryResetUIState : public UIState {
public:
    using UIState::UIState;

    // Before the start: 1 (the loop goes on). Once started: the reset, then 0.
    int Run() override;
    // Button 2 before the start starts the reset and stays; anything else leaves.
    UIState* OnEvent(int button) override;
    void Draw() override;

    bool Started() const { return started_; }

private:
    // True when every area passed its check.
    bool ResetAreas();

    bool started_ = false;
    std::string statusText_;
    int percent_ = 0;
};

}  // namespace Boot
