/*
 * Installs the selected package and shows its progress, and also serves as the keypad for a
 * password. GetInput turns passwordMode_ on, reads buttons until it leaves, then turns it off.
 * passwordMode_ picks the still key, the drawn layers and the window name.
 */
#include "bootloader/ui/LoadingUIState.h"

#include "bootloader/install/InstallerManager.h"
#include "bootloader/ui/PictureIds.h"
#include "bootloader/ui/ScreenButtons.h"
#include "bootloader/ui/ScreenName.h"
#include "bootloader/ui/UIManager.h"

namespace Boot {

LoadingUIState::LoadingUIState(UIManager* manager, int width, int height) : UIState(manager, width, height)
{
    const int cx = width / 2;
    const int cy = height / 2;
    keypadX_ = cx - 84;
    keypadY_ = cy - 101;
    // Digit i sits at columns[i % 3] and rows[i / 3]. On an 800 by 480 panel, '5' (i = 4) has its
    // corner at (379, 246).
    const int columns[3] = {cx - 77, cx - 21, cx + 36};
    const int rows[4] = {cy + 54, cy + 6, cy - 43, cy - 91};
    for (int i = 0; i < 9; ++i) {
        keys_[i] = Key{KeypadKeys::kDigits[i], columns[i % 3], rows[i / 3], 43, 43};
    }
    // The tenth digit and Enter share rows[3]; Enter is 111 wide and carries code 1.
    keys_[9] = Key{KeypadKeys::kDigits[9], cx - 77, rows[3], 43, 43};
    keys_[kEnterKey] = Key{1, cx - 31, rows[3], 111, 43};
}

void LoadingUIState::Progress(int percent, const std::string& text)
{
    percent_ = percent;
    statusText_ = text;
    Render();
}

int LoadingUIState::Run()
{
    const std::vector<FileEntry>& files = manager_->Files();
    const int index = manager_->SelectedIndex();
    InstallerManager* installer = manager_->GetInstallerManager();
    if (index < 0 || index >= static_cast<int>(files.size()) || !installer) {
        // Nothing that could be installed: a plain failure, never a success.
        manager_->SetStatusCode(0);
        return 0;
    }
    // A copy: the install may run for long, and nothing may pull the entry away meanwhile.
    const std::string path = files[static_cast<size_t>(index)].path;
    manager_->SetStatusCode(installer->InstallPackageFile(path));
    return 0;
}

UIState* LoadingUIState::OnEvent(int)
{
    return nullptr;
}

std::string LoadingUIState::GetInput()
{
    passwordMode_ = true;
    Render();
    for (;;) {
        const int button = manager_->WaitForButton();
        bool leave = false;
        switch (button) {
        // Down and up wrap: down from Enter goes to 0, and up from 0 goes to Enter.
        case ScreenButtons::kDown: selectedKey_ = selectedKey_ == kEnterKey ? 0 : selectedKey_ + 1; break;
        case ScreenButtons::kUp: selectedKey_ = selectedKey_ == 0 ? kEnterKey : selectedKey_ - 1; break;
        case ScreenButtons::kPlay:
            if (selectedKey_ == kEnterKey) {
                leave = true;
            } else if (enteredCount_ < kMaxPasswordLength) {
                entered_[enteredCount_++] = static_cast<char>(keys_[selectedKey_].code);
                entered_[enteredCount_] = '\0';
            }
            break;
        case ScreenButtons::kCancel:
            // Cancel with nothing entered leaves and returns an empty string; otherwise it removes
            // the last digit.
            if (enteredCount_ == 0) {
                leave = true;
            } else {
                entered_[--enteredCount_] = '\0';
            }
            break;
        default: break;
        }
        if (leave) {
            break;
        }
        Render();
    }
    // This draw still happens in password mode. The entry, count and selected key are kept, so a
    // later call continues from them.
    Render();
    passwordMode_ = false;
    return std::string(entered_, static_cast<size_t>(enteredCount_));
}

std::string LoadingUIState::PasswordLine() const
{
    std::string line = "Enter password: ";
    line.append(static_cast<size_t>(enteredCount_), '*');
    // At the maximum length the underscore is dropped, since no more can be entered.
    if (enteredCount_ < kMaxPasswordLength) {
        line += "_";
    }
    return line;
}

void LoadingUIState::Draw()
{
    DrawStill();
    DrawChanging();
}

std::string LoadingUIState::StillKey() const
{
    return passwordMode_ ? "keypad" : "progress";
}

void LoadingUIState::DrawStill()
{
    if (passwordMode_) {
        DrawKeypadStill();
    } else {
        DrawImage(PictureId::kProgressFrame, width_ / 2 - 217, height_ / 2 - 32);
    }
}

void LoadingUIState::DrawChanging()
{
    if (passwordMode_) {
        DrawKeypadChanging();
        return;
    }
    TextSettings(36);
    DrawText(width_ / 2, (height_ / 3) * 2, statusText_);
    DrawProgressBar(percent_);
}

// The password line above the keypad and the keypad below it do not meet on any layout, so the
// keypad's picture can be drawn with the buttons, before the line.
void LoadingUIState::DrawKeypadStill()
{
    DrawIcon(PictureId::kRedCross, ScreenButtons::kCancel);
    DrawIcon(PictureId::kDownArrow, ScreenButtons::kDown);
    DrawIcon(PictureId::kUpArrow, ScreenButtons::kUp);
    DrawIcon(PictureId::kGreenPlay, ScreenButtons::kPlay);
    DrawIcon(PictureId::kOrangePlay, ScreenButtons::kUp);
    DrawImage(PictureId::kKeypad, keypadX_, keypadY_);
}

void LoadingUIState::DrawKeypadChanging()
{
    const std::string line = PasswordLine();
    // "Enter password: " is 16 characters. With five digits plus the underscore the line has 22
    // and uses size 36; with six it has 23 and drops to 24.
    TextSettings(line.size() < 23 ? 36 : 24);
    DrawText(width_ / 2, static_cast<double>(height_) * 0.8, line);

    const Key& key = keys_[selectedKey_];
    Canvas& canvas = manager_->GetCanvas();
    canvas.ResetPath();
    canvas.NoFill();
    canvas.SetLineWidth(5);
    canvas.SetLineColor(200, 0, 0, 255);
    // The selected key gets a rounded red outline over its rectangle.
    canvas.RoundedRect(key.x, key.y, key.x + key.width, key.y + key.height, 5);
    canvas.DrawPath(Canvas::FillAndStroke);
}

std::string LoadingUIState::WindowName() const
{
    if (passwordMode_) {
        // The password screen's name includes the selected key and the entry's length.
        return ScreenName{ScreenName::kPassword, {selectedKey_, enteredCount_}}.Text();
    }
    return ScreenName{ScreenName::kInstalling, {}}.Text();
}

}  // namespace Boot
