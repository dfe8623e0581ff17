// ov1pack: makes install packages (".ov1") and shows what is in them.

#include "tools/ov1pack/PackageInfo.h"
#include "tools/ov1pack/PackageWriter.h"

#include "CoreSystem/OpenSslHandles.h"
#include "CoreSystem/Utilities.h"
#include "bootloader/install/InstallStatus.h"
#include "bootloader/install/InstallUserInterface.h"
#include "bootloader/install/InstallerTable.h"
#include "bootloader/install/PackageSettings.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The hardware family of a device fresh from the factory, as scripts/run.sh makes it (an M2 of
// model code 1): a package made without --family installs there.
constexpr int32_t kDefaultFamily = 1;

// What the keypad on the device can type: the digits 0 to 9, at most this many of them.
constexpr size_t kLongestKeypadPassword = Boot::InstallUserInterface::kLongestInput;

const char kCreateUsage[] =
    "Usage: ov1pack create -o FILE [OPTIONS] COMPONENT...\n"
    "\n"
    "Writes an install package from components, in install order:\n"
    "  --folder TYPE:VERSION:DATATYPE:PATH  a folder, packed as tar.gz\n"
    "  --file TYPE:VERSION:DATATYPE:PATH    a file, taken as it is\n"
    "  -o, --output FILE         the package to write\n"
    "  -k, --key FILE            PEM file of the package key: the RSA private key or its public\n"
    "                            key (default: this build's package key)\n"
    "  -f, --family N            hardware family (default 1, the family of the device\n"
    "                            scripts/run.sh makes)\n"
    "      --flags N             further flag bits to set (default 0)\n"
    "  -p, --password DIGITS     protect the package with a password (flag 0x2): digits only, at\n"
    "                            most 16, as the device's keypad types them\n"
    "      --password-file FILE  the same, with the first line of FILE as the password\n"
    "  -l, --lock TEXT           lock the package to a part number (flag 0x4)\n"
    "  -h, --help                this text\n"
    "It warns on a component type the device does not install and on a package with no\n"
    "components, and prints the hardware family it wrote.\n";

const char kInfoUsage[] =
    "Usage: ov1pack info FILE [OPTIONS]\n"
    "\n"
    "Prints the header, the entries and which checks pass under the key; a component whose data\n"
    "fails its check is named with the reason (cut short by the end of the file, or CRC-32).\n"
    "  -k, --key FILE            PEM file of the package key, the RSA private key\n"
    "                            (default: this build's package key)\n"
    "  -p, --password TEXT       compare the password block with TEXT\n"
    "      --password-file FILE  the same, with the first line of FILE\n"
    "  -l, --lock TEXT           compare the part-number block with TEXT\n"
    "                            (default: this build's lock part number)\n"
    "  -h, --help                this text\n";

const char kCommonUsage[] =
    "\n"
    "Numbers are decimal, or hexadecimal with 0x. Options also take the form --name=VALUE.\n"
    "Exit status: 0 done (info: every check passed), 1 failed (info: a check failed),\n"
    "2 wrong usage.\n";

struct UsageError {
    std::string message;
};

bool ReadText(const std::string& path, std::string& text)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    std::ostringstream content;
    content << file.rdbuf();
    text = content.str();
    return true;
}

long long ParseNumber(const std::string& text, long long low, long long high, const std::string& what)
{
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high) {
        throw UsageError{"bad " + what + ": \"" + text + "\""};
    }
    return value;
}

// Walks the arguments after the command word.
class Arguments {
public:
    Arguments(int argc, char** argv) : items_(argv + 2, argv + argc) {}
    bool Done() const { return at_ >= items_.size(); }
    // The next argument; an option of the form --name=value is split into name and value.
    std::string Next()
    {
        std::string item = items_[at_++];
        if (item.size() > 2 && item.compare(0, 2, "--") == 0 && item.find('=') != std::string::npos) {
            pending_ = item.substr(item.find('=') + 1);
            hasPending_ = true;
            return item.substr(0, item.find('='));
        }
        return item;
    }
    std::string Value(const std::string& option)
    {
        if (hasPending_) {
            hasPending_ = false;
            return pending_;
        }
        if (Done()) {
            throw UsageError{option + " needs a value"};
        }
        return items_[at_++];
    }
    void CheckNoValue(const std::string& option) const
    {
        if (hasPending_) {
            throw UsageError{option + " takes no value"};
        }
    }

private:
    std::vector<std::string> items_;
    size_t at_ = 0;
    std::string pending_;
    bool hasPending_ = false;
};

std::string PasswordFromFile(const std::string& path)
{
    std::string text;
    if (!ReadText(path, text)) {
        throw UsageError{"cannot read the password file " + path};
    }
    std::string::size_type end = text.find_first_of("\r\n");
    return end == std::string::npos ? text : text.substr(0, end);
}

// A password the keypad cannot type would lock the package for good: refused.
void CheckKeypadPassword(const std::string& password)
{
    if (password.size() > kLongestKeypadPassword) {
        throw UsageError{"the password has " + std::to_string(password.size()) +
                         " characters; the device's keypad types at most " + std::to_string(kLongestKeypadPassword)};
    }
    if (password.find_first_not_of("0123456789") != std::string::npos) {
        throw UsageError{"the password may hold only the digits 0 to 9, which is all the device's keypad types"};
    }
}

// A warning for a component type the device does not install; empty when it installs it.
std::string TypeWarning(int32_t type)
{
    switch (Boot::ChooseInstaller(type).kind) {
    case Boot::InstallerChoice::Kind::Install:
        return std::string();
    case Boot::InstallerChoice::Kind::PassOver:
        return "component type " + std::to_string(type) + " is passed over by the device: it is not installed";
    case Boot::InstallerChoice::Kind::Unknown:
        break;
    }
    return "component type " + std::to_string(type) + " is not one the device installs: the install stops there with " +
           "status " + std::to_string(Boot::kInstallUnknownType) + " \"Invalid Component Type\"";
}

std::string KeyFromFile(const std::string& path)
{
    std::string text;
    if (!ReadText(path, text)) {
        throw UsageError{"cannot read the key file " + path};
    }
    return text;
}

int Create(int argc, char** argv)
{
    std::string output;
    std::string keyText = Boot::PackageSettings::PackageKey();
    int32_t family = kDefaultFamily;
    uint32_t flags = 0;
    bool hasPassword = false;
    std::string password;
    bool hasLock = false;
    std::string lock;
    struct Component {
        bool folder;
        int32_t type;
        int32_t version;
        uint32_t dataType;
        std::string path;
    };
    std::vector<Component> components;

    Arguments args(argc, argv);
    while (!args.Done()) {
        std::string option = args.Next();
        if (option == "-h" || option == "--help") {
            std::cout << kCreateUsage << kCommonUsage;
            return 0;
        }
        if (option == "-o" || option == "--output") {
            output = args.Value(option);
        } else if (option == "-k" || option == "--key") {
            keyText = KeyFromFile(args.Value(option));
        } else if (option == "-f" || option == "--family") {
            family = static_cast<int32_t>(ParseNumber(args.Value(option), INT32_MIN, INT32_MAX, "hardware family"));
        } else if (option == "--flags") {
            flags = static_cast<uint32_t>(ParseNumber(args.Value(option), 0, UINT32_MAX, "flags"));
        } else if (option == "-p" || option == "--password") {
            hasPassword = true;
            password = args.Value(option);
        } else if (option == "--password-file") {
            hasPassword = true;
            password = PasswordFromFile(args.Value(option));
        } else if (option == "-l" || option == "--lock") {
            hasLock = true;
            lock = args.Value(option);
        } else if (option == "--folder" || option == "--file") {
            std::string description = args.Value(option);
            std::vector<std::string> parts;
            std::string::size_type start = 0;
            for (int i = 0; i < 3; ++i) {
                std::string::size_type colon = description.find(':', start);
                if (colon == std::string::npos) {
                    throw UsageError{option + " needs TYPE:VERSION:DATATYPE:PATH, not \"" + description + "\""};
                }
                parts.push_back(description.substr(start, colon - start));
                start = colon + 1;
            }
            std::string path = description.substr(start);
            if (path.empty()) {
                throw UsageError{option + " needs a path: \"" + description + "\""};
            }
            components.push_back({option == "--folder",
                                  static_cast<int32_t>(ParseNumber(parts[0], INT32_MIN, INT32_MAX, "component type")),
                                  static_cast<int32_t>(ParseNumber(parts[1], INT32_MIN, UINT32_MAX, "version word")),
                                  static_cast<uint32_t>(ParseNumber(parts[2], 0, UINT32_MAX, "data type")), path});
        } else {
            throw UsageError{"unknown option \"" + option + "\""};
        }
    }
    if (output.empty()) {
        throw UsageError{"no output file (-o FILE)"};
    }
    if (hasPassword) {
        CheckKeypadPassword(password);
    }

    Ov1Pack::PackageWriter writer(keyText);
    writer.SetHardwareFamily(family);
    writer.SetFlags(flags);
    if (hasPassword) {
        writer.SetPassword(password);
    }
    if (hasLock) {
        writer.SetPartNumberLock(lock);
    }
    for (const Component& component : components) {
        if (component.folder) {
            writer.AddFolder(component.type, component.version, component.dataType, component.path);
        } else {
            writer.AddFile(component.type, component.version, component.dataType, component.path);
        }
    }
    std::string error;
    if (!writer.Write(output, error)) {
        std::cerr << "ov1pack: " << error << "\n";
        return 1;
    }
    if (components.empty()) {
        std::cerr << "ov1pack: warning: the package has no components: the device installs nothing from it\n";
    }
    for (const Component& component : components) {
        const std::string warning = TypeWarning(component.type);
        if (!warning.empty()) {
            std::cerr << "ov1pack: warning: " << warning << "\n";
        }
    }
    std::cout << "Wrote " << output << " with " << components.size() << " component(s) for hardware family "
              << family << "\n";
    return 0;
}

int Info(int argc, char** argv)
{
    Ov1Pack::PackageInfo::Options options;
    options.keyText = Boot::PackageSettings::PackageKey();
    options.lockPartNumber = Boot::PackageSettings::LockPartNumber();
    std::string path;

    Arguments args(argc, argv);
    while (!args.Done()) {
        std::string option = args.Next();
        if (option == "-h" || option == "--help") {
            std::cout << kInfoUsage << kCommonUsage;
            return 0;
        }
        if (option == "-k" || option == "--key") {
            options.keyText = KeyFromFile(args.Value(option));
        } else if (option == "-p" || option == "--password") {
            options.checkPassword = true;
            options.password = args.Value(option);
        } else if (option == "--password-file") {
            options.checkPassword = true;
            options.password = PasswordFromFile(args.Value(option));
        } else if (option == "-l" || option == "--lock") {
            options.lockPartNumber = args.Value(option);
        } else if (!option.empty() && option[0] == '-') {
            throw UsageError{"unknown option \"" + option + "\""};
        } else if (path.empty()) {
            args.CheckNoValue(option);
            path = option;
        } else {
            throw UsageError{"more than one package given"};
        }
    }
    if (path.empty()) {
        throw UsageError{"no package given"};
    }
    std::error_code code;
    if (!std::filesystem::is_regular_file(path, code)) {
        std::cerr << "ov1pack: cannot read " << path << (code ? ": " + code.message() : std::string(": not a file"))
                  << "\n";
        return 1;
    }
    // The checks need the private key; say so plainly rather than report every check failed.
    CoreSystem::KeyHandle key;
    {
        std::ostringstream quiet;
        std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
        key.reset(CoreSystem::Utilities::CreateRSAFromPEM(options.keyText.c_str()));
        std::cout.rdbuf(old);
    }
    if (!key) {
        std::cerr << "ov1pack: the key is not a PEM text of an unencrypted RSA private key\n";
        return 1;
    }
    key.reset();
    return Ov1Pack::PackageInfo::Print(path, options, std::cout) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // Folder and file names are packed as UTF-8, which the character type must carry.
    CoreSystem::Utilities::UseUtf8CharacterType();
    std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "-h" || command == "--help" || command == "help") {
            std::cout << kCreateUsage << "\n" << kInfoUsage << "\nov1pack --help prints this text.\n" << kCommonUsage;
            return 0;
        }
        if (command == "create") {
            return Create(argc, argv);
        }
        if (command == "info") {
            return Info(argc, argv);
        }
        throw UsageError{command.empty() ? "no command given" : "unknown command \"" + command + "\""};
    } catch (const UsageError& error) {
        std::cerr << "ov1pack: " << error.message << "\nTry \"ov1pack --help\".\n";
        return 2;
    }
}
