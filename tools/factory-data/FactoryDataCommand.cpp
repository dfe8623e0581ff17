/*
 * Parses the factory-data command line into one command and its KEY=VALUE pairs, then loads,
 * changes and saves the simulated device's factory identity through Platform::FactoryData. Options
 * and words may come in any order: the first word not starting with '-' is the command and every
 * later one is a pair. A --root option re-points the device root as soon as it is read, before
 * anything is loaded or saved. A malformed command line returns 2 through UsageError, and a value
 * or file that Load, Set or Save rejects returns 1 with their message.
 */
#include "tools/factory-data/FactoryDataCommand.h"

#include "platform/DeviceRoot.h"
#include "platform/simulation/FactoryData.h"

#include <ostream>

namespace FactoryDataTool {

namespace {

// Printed on out for -h or --help; every usage error points here instead of printing it.
constexpr const char* kUsage =
    "Usage: factory-data [--root FOLDER] [show]\n"
    "       factory-data [--root FOLDER] set KEY=VALUE...\n"
    "       factory-data [--root FOLDER] reset [KEY=VALUE...]\n"
    "\n"
    "Writes and prints the factory identity of the simulated device: the file\n"
    "<device root>/.host/factory-data.txt, which the device's boot flash loads at start.\n"
    "Without the file the device has the defaults: a valid M2 device with a part number\n"
    "and a serial number.\n"
    "\n"
    "Commands:\n"
    "  show                  print the identity (the defaults when there is no file)\n"
    "  set KEY=VALUE...      change the values given and write the file\n"
    "  reset [KEY=VALUE...]  write the defaults, with the values given changed\n"
    "\n"
    "Options:\n"
    "  --root FOLDER         the device root (default: $DEVICE_ROOT, else ./device-root)\n"
    "  -h, --help            print this help and exit\n"
    "\n"
    "Keys:\n"
    "  device-family   M2, E2, iMX35 or none: DEVICEFAMILY when the environment has none\n"
    "                  (the bootloader's own start-up always sets M2)\n"
    "  bank            new, legacy or none: the boot-flash bank that holds the identity block\n"
    "  boot-data       yes or no: the boot code's copy of the identity in the boot-data region\n"
    "  model-code      0-254 (M2: 1 and 2 are hardware families 1 and 2, 7 is 7)\n"
    "  display-code    0-254 (M2: 1-12, 16 and 17 are display types)\n"
    "  part-number     32-bit number, decimal or 0x hexadecimal; 0xFFFFFFFF is unwritten\n"
    "  serial-number   32-bit number\n"
    "  display-size    WIDTHxHEIGHT, such as 800x480\n"
    "  mac-address     six hexadecimal bytes, such as 06:00:00:01:E2:40\n"
    "  word.N          any word N (0-62) of the identity block, written over the values above\n"
    "\n"
    "Example: factory-data --root build/device set part-number=40100002 bank=legacy\n";

// Writes the message and a hint to --help on err and returns 2, the exit code for a wrong command
// line, so callers can return its result as it is.
int UsageError(std::ostream& err, const std::string& message)
{
    err << "factory-data: " << message << "\n"
        << "Try 'factory-data --help' for more information.\n";
    return 2;
}

// Sets the pairs in order and stops at the first bad one: no '=' or an empty key such as '=5' is a
// command-line error (2), while a key or value that Set refuses returns 1 with Set's message. Only
// the first '=' splits, so 'word.3=a=b' gives key 'word.3' and value 'a=b'. Pairs set before a
// failure stay in data, but the caller saves nothing then.
int ApplyPairs(Platform::FactoryData& data, const std::vector<std::string>& pairs, std::ostream& err)
{
    for (const std::string& pair : pairs) {
        std::string::size_type equals = pair.find('=');
        if (equals == std::string::npos || equals == 0) {
            return UsageError(err, "expected KEY=VALUE, got '" + pair + "'");
        }
        std::string error;
        if (!data.Set(pair.substr(0, equals), pair.substr(equals + 1), error)) {
            err << "factory-data: " << error << "\n";
            return 1;
        }
    }
    return 0;
}

}  // namespace

int Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    std::string command;
    std::vector<std::string> pairs;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Help returns 0 as soon as it is reached; arguments before it are still checked, so
        // '--bogus --help' fails with 2.
        if (argument == "-h" || argument == "--help") {
            out << kUsage;
            return 0;
        }
        // Both '--root FOLDER' and '--root=FOLDER' are taken, and an empty folder is refused in
        // either form; a later --root wins, since each one calls SetDeviceRoot again.
        if (argument == "--root" || argument.compare(0, 7, "--root=") == 0) {
            std::string folder;
            if (argument == "--root") {
                if (i + 1 == arguments.size()) {
                    return UsageError(err, "option '--root' needs a folder");
                }
                folder = arguments[++i];
            } else {
                folder = argument.substr(7);
            }
            if (folder.empty()) {
                return UsageError(err, "option '--root' needs a folder");
            }
            Platform::SetDeviceRoot(folder);
        } else if (!argument.empty() && argument[0] == '-') {
            return UsageError(err, "unknown option '" + argument + "'");
        } else if (command.empty()) {
            // Every plain word after the command is kept as a pair, even for show, so that the
            // check below can refuse them.
            command = argument;
        } else {
            pairs.push_back(argument);
        }
    }
    // A bare 'factory-data' therefore prints the identity.
    if (command.empty()) {
        command = "show";
    }
    if (command != "show" && command != "set" && command != "reset") {
        return UsageError(err, "unknown command '" + command + "'");
    }
    if (command == "show" && !pairs.empty()) {
        return UsageError(err, "show takes no KEY=VALUE");
    }
    if (command == "set" && pairs.empty()) {
        return UsageError(err, "set needs at least one KEY=VALUE");
    }

    // reset starts from a default FactoryData and never reads the file, so a file Load would
    // refuse does not stop it; show and set load first and stop with 1 when Load reports an error.
    Platform::FactoryData data;
    std::string error;
    if (command != "reset" && !Platform::FactoryData::Load(data, error)) {
        err << "factory-data: " << error << "\n";
        return 1;
    }
    if (command == "show") {
        out << data.Format();
        return 0;
    }
    // Reached only for set and reset, and reset with no pairs writes the defaults as they are. A
    // nonzero result, 1 or 2, is returned unchanged and nothing is saved.
    if (int result = ApplyPairs(data, pairs, err)) {
        return result;
    }
    if (!data.Save(error)) {
        err << "factory-data: " << error << "\n";
        return 1;
    }
    // The path is reported as MapPath maps it.
    out << "factory-data: wrote " << Platform::MapPath(Platform::FactoryData::FilePath()) << "\n";
    return 0;
}

}  // namespace FactoryDataTool
