#pragma once
// Installing the chosen package, with a progress bar; when the install asks for a password, a
// keypad to enter it with the buttons. The password is shown masked, one '*' per character.

#include "bootloader/install/InstallUserInterface.h"
#include "bootloader/ui/KeypadKeys.h"
#include "bootloader/ui/UIState.h"

#include <string>

namespace Boot {

class LoadingUIState : public UIState {
public:
    static constexpr int kMaxPasswordLength = InstallUserInterface::kLongestInput;
    static constexpr int kKeyCount = KeypadKeys::kCount;
    static constexpr int kEnterKey = KeypadKeys::kEnter;

    struct Key {
        int code;  // the character a key enters; 1 for Enter
        int x;
        int y;
        int width;
        int height;
    };

    LoadingUIState(UIManager* manager, int width, int height);

    // Stores the report and draws it.
    void Progress(int percent, const std::string& text) override;
    // Installs the package at the selected index and keeps its status; 0 ends the screen loop.
    int Run() override;
    // Every button leaves.
    UIState* OnEvent(int button) override;
    // The keypad: 3 and 4 move the selection, 2 enters the selected digit or leaves on Enter,
    // 1 removes the last digit or leaves when there is none. A later call goes on from where
    // this one left.
    std::string GetInput() override;
    void Draw() override;

protected:
    std::string WindowName() const override;
    // The progress frame, or the keypad's buttons and picture, stay; the texts, the bar and the
    // keypad's selection change.
    void DrawStill() override;
    void DrawChanging() override;
    std::string StillKey() const override;

public:
    // The line above the keypad: the prompt, one '*' per character entered, and "_" while more
    // may be entered.
    std::string PasswordLine() const;

    const std::string& StatusText() const { return statusText_; }
    int Percent() const { return percent_; }
    bool PasswordMode() const { return passwordMode_; }
    int SelectedKey() const { return selectedKey_; }
    const Key& KeyAt(int index) const { return keys_[index]; }
    int KeypadX() const { return keypadX_; }
    int KeypadY() const { return keypadY_; }

private:
    void DrawKeypadStill();
    void DrawKeypadChanging();

    std::string statusText_;
    int percent_ = 0;
    bool passwordMode_ = false;
    char entered_[kMaxPasswordLength + 1] = {};
    int enteredCount_ = 0;
    int selectedKey_ = 0;
    int keypadX_ = 0;
    int keypadY_ = 0;
    Key keys_[kKeyCount];
};

}  // namespace Boot
