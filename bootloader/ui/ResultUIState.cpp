/*
 * Shows the install's outcome: the status code is turned into text, and a five-second countdown
 * re-renders once a second. Each frame has two parts: the status picture, cached under the status
 * code, and the two texts drawn over it.
 */
#include "bootloader/ui/ResultUIState.h"

#include "bootloader/ui/ScreenName.h"
#include "bootloader/ui/UIManager.h"
#include "platform/Clock.h"

#include <chrono>

namespace Boot {

// Codes not in this list, such as 2 or 300, show "Unknown Status Code".
std::string ResultUIState::StatusText(int status)
{
    switch (status) {
    case 0: return "Error";
    case 1: return "Success";
    case 301: return "Invalid File";
    case 302: return "Unsecured File On Secured Unit";
    case 303: return "Part Number Match Failed";
    case 304: return "Corrupted TAR File";
    case 307: return "Invalid Component Type";
    case 309: return "Password Incorrect";
    case 402: return "Hardware Family Mismatch";
    case 403: return "Missing Part Number";
    case 404: return "Missing Serial Number";
    case 405: return "Cannot do Config only Backgrade";
    case 406: return "Cannot Downgrade eMMC Driver";
    case 501: return "Factory Reset Error. Full Install Needed.";
    default: return "Unknown Status Code";
    }
}

int ResultUIState::Run()
{
    // The status text is fixed once, before the countdown, so every frame shows the same text.
    statusText_ = StatusText(manager_->StatusCode());
    // There are five renders, showing 5 down to 1, each followed by a one-second sleep: about five
    // seconds in all.
    for (int seconds = 5; seconds >= 1; --seconds) {
        countdownText_ = "Rebooting in " + std::to_string(seconds) + " Seconds...";
        Render();
        Platform::Clock::Sleep(std::chrono::seconds(1));
    }
    // In a screen loop, a run that returns 0 ends the loop with 1.
    return 0;
}

UIState* ResultUIState::OnEvent(int)
{
    return nullptr;
}

void ResultUIState::Draw()
{
    DrawStill();
    DrawChanging();
}

std::string ResultUIState::StillKey() const
{
    // Only the status code goes into the key, so the countdown's changing text leaves the kept
    // picture in place.
    return std::to_string(manager_->StatusCode());
}

void ResultUIState::DrawStill()
{
    DrawStatusPicture(manager_->StatusCode());
}

void ResultUIState::DrawChanging()
{
    TextSettings(36);
    // The countdown stands above the status text, also when that takes more than one line.
    const size_t statusLines = WrapText(width_ / 2, statusText_).size();
    // y grows upwards. With height_ 480, the status text is drawn at 320 and a one-line status
    // puts the countdown at 370; each extra status line raises it by one LineSpacing.
    DrawText(width_ / 2, (height_ / 3 + 25) * 2 + LineSpacing() * static_cast<double>(statusLines - 1),
             countdownText_);
    DrawText(width_ / 2, (height_ / 3) * 2, statusText_);
}

std::string ResultUIState::WindowName() const
{
    return ScreenName{ScreenName::kResult, {manager_->StatusCode()}}.Text();
}

}  // namespace Boot
