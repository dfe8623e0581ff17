#pragma once
// The outcome of the install: a tick for success, or the error picture with the status number,
// the status text, and a five-second countdown to the reboot.

#include "bootloader/ui/UIState.h"

#include <string>

namespace Boot {

class ResultUIState : public UIState {
public:
    using UIState::UIState;

    // The text the screen shows for a status code.
    static std::string StatusText(int status);

    // The countdown, one step a second; returns 0.
    int Run() override;
    // Every button leaves.
    UIState* OnEvent(int button) override;
    void Draw() override;

protected:
    std::string WindowName() const override;
    // The picture of the status stays; the texts change.
    void DrawStill() override;
    void DrawChanging() override;
    std::string StillKey() const override;

public:

    const std::string& Status() const { return statusText_; }

private:
    std::string countdownText_;
    std::string statusText_;
};

}  // namespace Boot
