#pragma once
// What the shown screen names the UI's window (its ID string, which any program on the
// compositor may set): the screen's name, then the numbers a watcher needs to follow it, all
// separated by single spaces. The keypad is "password SELECTED ENTERED" (the selected key's
// index in KeypadKeys order and how many characters are entered), the result screen
// "result STATUS" (the status code it shows); the others are their name alone. The host's live
// view tells from it which screen the device shows.

#include <string>
#include <vector>

namespace Boot {

struct ScreenName {
    static constexpr const char* kWaiting = "waiting";
    static constexpr const char* kFileList = "files";
    static constexpr const char* kConfirm = "confirm";
    static constexpr const char* kInstalling = "installing";
    static constexpr const char* kPassword = "password";
    static constexpr const char* kResult = "result";
    static constexpr const char* kFormat = "format";
    static constexpr const char* kFactoryReset = "factory-reset";

    std::string screen;
    std::vector<int> numbers;

    // "SCREEN N1 N2 ..."
    std::string Text() const;
    // The screen and numbers of a text; an empty screen when the text is not of that form.
    static ScreenName Parse(const std::string& text);
};

}  // namespace Boot
