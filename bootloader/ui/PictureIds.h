#pragma once
// The ids of the screens' pictures: the screens draw them by these ids, and tools/ui-pictures
// writes each as bootloader/ui/images/picture-<id>.png, from which the build embeds them.

namespace Boot {
namespace PictureId {

constexpr int kBackground = 0;  // 800 x 800, under every screen
constexpr int kGreenPlay = 1;   // 64 x 64 button icons from here to kOrangePlay
constexpr int kRedCross = 2;
constexpr int kUpArrow = 3;
constexpr int kDownArrow = 4;
constexpr int kOrangePlay = 5;
constexpr int kStickToDevice = 6;      // 350 x 89, the waiting screen
constexpr int kProgressFrame = 7;      // 435 x 65, around the progress bar
constexpr int kFolderExclamation = 8;  // 124 x 84, a failed status with its number in the bubble
constexpr int kFolderPadlock = 9;      // 124 x 84
constexpr int kFolderQuestion = 10;    // 124 x 84
constexpr int kTick = 11;              // 80 x 80, a successful status
constexpr int kKeypad = 12;            // 171 x 205, the password keypad
constexpr int kColourBars = 13;        // 800 x 480
// Ids kFirstFill to kLastFill are no pictures: they fill the screen in a colour.
constexpr int kFirstFill = 14;
constexpr int kLastFill = 22;
constexpr int kRetryWarning = 23;  // 62 x 62

}  // namespace PictureId
}  // namespace Boot
