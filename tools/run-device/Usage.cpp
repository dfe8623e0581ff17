/*
 * Builds the usage text from three parts. A fixed head describes the device root, and a fixed tail
 * covers the other options, refusals and exit statuses. Between them, a --display-type entry is
 * built from the display-types table and wrapped to width. Each @LONGEST@ mark in the tail is
 * replaced by the keypad's longest input. Folded is a greedy word wrap with one prefix for the
 * first line and another for the continuation lines.
 */
#include "tools/run-device/Usage.h"

#include "bootloader/install/InstallUserInterface.h"

namespace RunDevice {

namespace {

// Ends with a newline, so the generated --display-type entry starts on its own line.
constexpr const char* kHead = R"(Usage: scripts/run.sh [OPTIONS] [DEVICE_ROOT]

  DEVICE_ROOT          the folder that stands for the device's "/" (default: build/device of this
                       repository); it is made afresh when it is missing, empty or a device root
                       this script made (it leaves a marker in its .host/ folder); any other
                       folder is refused
)";

// Starts at --list-display-types because the --display-type entry is generated and placed before
// it. The option names take 23 columns, the same width Folded's prefixes use.
constexpr const char* kTail = R"(  --list-display-types the display types offered, one "TYPE WIDTHxHEIGHT" (its panel) a line
  --rotation DEG       the panel's rotation from its screen-info file: 0, 90, 180 or 270
  --package FILE       install your own package instead of the demonstration one; given more
                       than once, every package goes on the stick, and the person moves down
                       the file list to its end and back up to the first package given, which
                       is installed (so the list's up and down buttons are tried)
  --password DIGITS    the password to type on the keypad, for a protected package
  --touch              confirm with touches on the panel instead of the front keys
  --time-scale N       device time runs N times faster than real time: 1 or more (default 20;
                       1 is real time; device time cannot run slower than real time)
  --no-frames          save no PNG frames of what the panel showed
  --live               no scripted person: boot the device once and show it live in a browser
                       page on 127.0.0.1 (the printed address carries its token); you touch the
                       panel and press its keys there, until Ctrl-C
  -h, --help           this text

Relative paths are taken from the folder you run the script in. Environment: DEVICE_ROOT,
DISPLAY_TYPE, ROTATION, PACKAGE, TIME_SCALE stand for the options.

Before it builds or makes anything, the script refuses these (exit status 2; nothing is built,
made or deleted):
  - an option without its value, an unknown option, or more than one device root;
  - a display type that is not one of the numbers above (the person could press no button);
  - a rotation other than 0, 90, 180 or 270;
  - a time scale that is not a number of 1 or more;
  - a password that is not 1 to @LONGEST@ digits: the device's keypad types only the digits 0 to 9,
    @LONGEST@ at most;
  - a package that is not there, or whose name does not end in ".ov1" (the device lists only
    those), or that lies inside the device root (which is made afresh), also when it is a
    symbolic link to a file there; two packages of the same name;
  - a device root that is not a folder, or is a symbolic link, or holds files but is no device
    root this script made: nothing in it is deleted; give a new or empty folder instead.

The packages are copied aside after the build and before the device root is made afresh; a
copy that fails ends the run with status 2 and its reason, and nothing is deleted. Making the
device root afresh deletes what it holds, not the folder itself (a mount point serves). A device
root that cannot be made afresh, a package that cannot be put on the stick (a full file system)
and any other file or folder of the run that cannot be made end the run with status 2 and the
reason.

Exit status: 0 both boots ended with the device switched off and the install succeeded; 1 a
build step or a boot failed (the step's log is shown); 2 refused, as above; 3 a boot was stuck:
the device waited for input the script does not give, and the script says which screen waited
and why; 4 the install's result was not success (a wrong password, a package the device
refuses, a component that failed): the last line gives the result code and its text, so a
script or CI job can test a package with scripts/run.sh --package FILE. The result is the one the
device records for the run (outside the device root), never a line of its output, which
carries names from the package; those names are printed escaped.
)";

// The text in lines of at most the width, broken after the last blank that fits, the first line
// after the first prefix and the others after the second.
std::string Folded(std::string text, size_t width, const std::string& first, const std::string& rest)
{
    std::string folded;
    while (!text.empty()) {
        // Text no longer than the width is taken whole as the last line.
        size_t take = text.size();
        if (take > width) {
            // Searching back from width-1 finds the last blank within the first width characters.
            // The blank goes into the line and is stripped below. With width 10, "aaaa bbbb cccc"
            // prints "aaaa bbbb" and leaves "cccc". A word longer than the width has no blank and
            // is cut at the width.
            const size_t blank = text.rfind(' ', width - 1);
            take = blank == std::string::npos ? width : blank + 1;
        }
        std::string line = text.substr(0, take);
        text.erase(0, take);
        // Only trailing blanks are removed; a blank at the start of the remaining text stays.
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        folded += (folded.empty() ? first : rest) + line + "\n";
    }
    return folded;
}

}  // namespace

std::string UsageText(const DisplayTypes& types)
{
    const std::string about = "the factory display code (default 1: 800x480 with side buttons): " +
                              types.OfferedByPanel() +
                              "; the bootloader runs as an M2 device, which shows every other code (" +
                              types.ButtonlessCodes() + " among them) with no buttons at all";
    std::string tail = kTail;
    const std::string longest = std::to_string(Boot::InstallUserInterface::kLongestInput);
    // Each search restarts from the beginning. The number put in holds no '@', so the loop ends
    // once every mark is replaced.
    for (size_t at = tail.find("@LONGEST@"); at != std::string::npos; at = tail.find("@LONGEST@")) {
        // 9 is the length of "@LONGEST@".
        tail.replace(at, 9, longest);
    }
    // The prefix "  --display-type N     " is 23 characters, as wide as the 23-space continuation
    // prefix, so wrapped lines line up under the text. Each line holds at most 72 characters after
    // its prefix.
    return kHead + Folded(about, 72, "  --display-type N     ", std::string(23, ' ')) + tail;
}

}  // namespace RunDevice
