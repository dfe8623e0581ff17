#pragma once
// Asks whether to reset the device to its factory state, then runs the reset with a progress
// bar and leaves its outcome in the UI manager's status code (1 success, 501 failure). The reset's
// work on the flash is bootloader/install/FactoryReset.h's; this screen shows it.

#include "bootloader/install/FactoryResetView.h"
#include "bootloader/ui/UIState.h"

#include <string>

namespace Boot {

class FactoryResetUIState : public UIState, private FactoryResetView {
public:
    using UIState::UIState;

    // Before the start: 1 (the loop goes on). Once started: the reset, then 0.
    int Run() override;
    // Button 2 before the start starts the reset and stays; anything else leaves.
    UIState* OnEvent(int button) override;
    void Draw() override;

protected:
    std::string WindowName() const override;
    // The question stays until the start; then the frame of the bar stays and the text and the
    // bar change.
    void DrawStill() override;
    void DrawChanging() override;
    std::string StillKey() const override;

public:

    bool Started() const { return started_; }

    // True when every area passed its check; the non-volatile data goes first. Nothing is
    // deleted, and the reset fails, when the base folder is empty or relative.
    bool ResetAreas();
    // Checks one area (device paths), drawing its progress: deletes the files under the scan root
    // that the manifest in the manifest folder does not list, then compares the digests of the
    // listed files (prefix + listed path). True when the manifest was read and every file matched.
    bool CheckArea(const std::string& manifestFolder, const std::string& scanRoot, const std::string& prefix);

    const std::string& StatusText() const { return statusText_; }
    int Percent() const { return percent_; }

private:
    // The text of the area being checked (drawn with the next percent), and each new percent,
    // drawn at once.
    void AreaStarted(const std::string& statusText) override;
    void ShowPercent(int percent) override;

    bool started_ = false;
    std::string statusText_;
    int percent_ = 0;
};

}  // namespace Boot
