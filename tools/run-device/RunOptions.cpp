/*
 * Builds RunOptions in layers: built-in defaults, then environment variables, then command-line
 * arguments, each overriding the one before. The result is checked in a fixed order: display type,
 * then rotation and time scale, then password, then the device root and packages. The root and
 * packages are made absolute from the caller's folder before they are checked. Every problem is
 * thrown as a Refusal whose text is the message for the user. A request for help or for the
 * display-type list returns at once, with no checks.
 */
#include "tools/run-device/RunOptions.h"

#include "bootloader/install/InstallUserInterface.h"
#include "tools/run-device/HostPaths.h"
#include "tools/run-device/Refusal.h"

#include <cstdlib>
#include <set>

namespace RunDevice {

namespace {

std::string FromEnvironment(const char* name, const std::string& otherwise)
{
    const char* value = std::getenv(name);
    // An empty variable counts as unset, so "DISPLAY_TYPE=" keeps the default "1".
    return value && *value ? value : otherwise;
}

bool AllDigits(const std::string& text)
{
    // True for the empty string, so callers that need a value also test for emptiness.
    return text.find_first_not_of("0123456789") == std::string::npos;
}

// Digits with at most one point among or before them: "20", "1.5", "1.", ".5".
bool IsDecimal(const std::string& text)
{
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    // "." alone fails because both sides are empty, and "1.2.3" fails because its fraction "2.3"
    // holds a point.
    return AllDigits(whole) && AllDigits(fraction) && (!whole.empty() || !fraction.empty());
}

bool TakesValue(const std::string& option)
{
    return option == "--display-type" || option == "--rotation" || option == "--package" ||
           option == "--password" || option == "--time-scale";
}

// What follows an option that takes a value, when it is one: not missing, empty or an option.
bool IsValue(const std::vector<std::string>& arguments, size_t at)
{
    if (at >= arguments.size()) {
        return false;
    }
    const std::string& value = arguments[at];
    // A value starting with "--", or equal to "-h", is taken as the next option instead. So
    // "--rotation --touch" is refused as missing a value, while "-5" still counts as a value.
    return !value.empty() && value.rfind("--", 0) != 0 && value != "-h";
}

void SetValue(RunOptions& options, const std::string& option, const std::string& value, bool& packageGiven)
{
    if (option == "--display-type") {
        options.displayType = value;
    } else if (option == "--rotation") {
        options.rotation = value;
    } else if (option == "--package") {
        // The options replace what the environment gave.
        if (!packageGiven) {
            options.packages.clear();
            packageGiven = true;
        }
        options.packages.push_back(value);
    } else if (option == "--password") {
        options.password = value;
        // Recorded separately so that CheckPassword runs only when the option was given.
        options.hasPassword = true;
    } else {
        // Reached only for --time-scale, the one remaining option that TakesValue accepts.
        options.timeScale = value;
    }
}

// False when the argument is no flag.
bool SetFlag(RunOptions& options, const std::string& argument)
{
    if (argument == "--touch") {
        options.touch = true;
    } else if (argument == "--no-frames") {
        options.saveFrames = false;
    } else if (argument == "--live") {
        options.live = true;
    } else {
        return false;
    }
    return true;
}

void CheckDisplayType(RunOptions& options, const DisplayTypes& types)
{
    // Digits are checked first, so a text like "abc" gets this message rather than the one about
    // buttons.
    if (options.displayType.empty() || !AllDigits(options.displayType)) {
        throw Refusal("the display type must be a number: use " + types.OfferedCodes() + ", not \"" +
                      options.displayType + "\"");
    }
    // The M2 shows the other codes with the layout without buttons, where the person could never
    // press anything.
    options.panel = types.PanelOf(options.displayType);
    if (options.panel.empty()) {
        throw Refusal("display type " + options.displayType +
                      " has no buttons on the M2 device the bootloader runs as; use " + types.OfferedCodes());
    }
}

void CheckNumbers(const RunOptions& options)
{
    // Compared as text, so "090" or "90.0" are refused.
    if (options.rotation != "0" && options.rotation != "90" && options.rotation != "180" &&
        options.rotation != "270") {
        throw Refusal("the rotation must be 0, 90, 180 or 270, not \"" + options.rotation + "\"");
    }
    // Device time runs at the scale only above 1 (platform/Clock.cpp): a slower clock is refused,
    // not run in real time.
    if (!IsDecimal(options.timeScale) ||
        std::strtod(options.timeScale.c_str(), nullptr) < 1.0) {
        throw Refusal("the time scale must be a number of 1 or more, not \"" + options.timeScale +
                      "\" (1 is real time; device time cannot run slower)");
    }
}

void CheckPassword(const RunOptions& options)
{
    if (!options.hasPassword) {
        return;
    }
    if (!AllDigits(options.password)) {
        throw Refusal("the password may hold only the digits 0 to 9: the device's keypad types nothing else");
    }
    constexpr size_t kLongest = Boot::InstallUserInterface::kLongestInput;
    if (options.password.size() > kLongest) {
        throw Refusal("the password has " + std::to_string(options.password.size()) +
                      " digits; the device's keypad types " + std::to_string(kLongest) + " at most");
    }
}

void CheckPackages(RunOptions& options, const std::string& caller)
{
    std::set<std::string> names;
    for (std::string& package : options.packages) {
        package = HostPaths::FromCaller(package, caller);
        const std::string suffix = ".ov1";
        // The size test comes first, so a name shorter than the suffix, such as "ov1", is refused
        // before compare is reached.
        if (package.size() < suffix.size() || package.compare(package.size() - suffix.size(), suffix.size(), suffix) != 0) {
            throw Refusal("the package " + package +
                          " does not end in \".ov1\": the device lists only packages named so");
        }
        if (!HostPaths::IsReadableFile(package)) {
            throw Refusal("no package " + package + " (not a readable file)");
        }
        // Names are compared with their folders stripped, so "/a/x.ov1" and "/b/x.ov1" clash.
        if (!names.insert(HostPaths::Name(package)).second) {
            throw Refusal("two packages are named " + HostPaths::Name(package) +
                          ": the stick holds one file of a name");
        }
    }
}

}  // namespace

RunOptions RunOptions::Read(const std::vector<std::string>& arguments, const std::string& caller,
                            const std::string& repo, const DisplayTypes& types)
{
    RunOptions options;
    // Environment values are set first; matching options in the loop overwrite them.
    options.displayType = FromEnvironment("DISPLAY_TYPE", "1");
    options.rotation = FromEnvironment("ROTATION", "0");
    options.timeScale = FromEnvironment("TIME_SCALE", "20");
    if (!FromEnvironment("PACKAGE", "").empty()) {
        options.packages.push_back(FromEnvironment("PACKAGE", ""));
    }
    std::string root = FromEnvironment("DEVICE_ROOT", "");
    bool rootGiven = false;
    bool packageGiven = false;
    for (size_t at = 0; at < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
        if (TakesValue(argument)) {
            if (!IsValue(arguments, at + 1)) {
                throw Refusal(argument + " needs a value");
            }
            // The value is consumed through ++at, so it is never read as a device root.
            SetValue(options, argument, arguments[++at], packageGiven);
        } else if (argument == "-h" || argument == "--help" || argument == "--list-display-types") {
            options.answer = argument == "--list-display-types" ? Answer::kDisplayTypes : Answer::kHelp;
            return options;
        } else if (!SetFlag(options, argument) && !argument.empty() && argument[0] == '-') {
            throw Refusal("unknown option " + argument);
        } else if (argument.empty() || argument[0] != '-') {
            if (rootGiven) {
                throw Refusal("more than one device root given: " + root + " and " + argument);
            }
            root = argument;
            rootGiven = true;
        }
    }
    CheckDisplayType(options, types);
    CheckNumbers(options);
    CheckPassword(options);
    if (root.empty()) {
        root = repo + "/build/device";
    }
    // "/" stays as is; "build/" becomes "build" before it is joined to the caller's folder.
    while (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    options.root = HostPaths::FromCaller(root, caller);
    CheckPackages(options, caller);
    return options;
}

}  // namespace RunDevice
