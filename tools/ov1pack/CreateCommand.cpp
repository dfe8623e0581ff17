// "ov1pack create": writes an install package from components.

#include "tools/ov1pack/CommandLine.h"
#include "tools/ov1pack/Commands.h"
#include "tools/ov1pack/ComponentRules.h"
#include "tools/ov1pack/PackageWriter.h"

#include "bootloader/install/InstallPackageHeader.h"
#include "platform/PrintableText.h"
#include "bootloader/install/InstallStatus.h"
#include "bootloader/install/InstallUserInterface.h"
#include "bootloader/install/PackagePaths.h"
#include "bootloader/install/PackageSettings.h"

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace Ov1Pack {

namespace {

// The hardware family of a device fresh from the factory, as scripts/run.sh makes it (an M2 of
// model code 1): a package made without --family installs there.
constexpr int32_t kDefaultFamily = 1;

// What the keypad on the device can type: the digits 0 to 9, at most this many of them.
constexpr size_t kLongestKeypadPassword = Boot::InstallUserInterface::kLongestInput;

// A password the keypad cannot type would lock the package for good: refused.
void CheckKeypadPassword(const std::string& password)
{
    // An empty password is refused outright rather than left to the device.
    if (password.empty()) {
        throw UsageError{"the password is empty: nothing typed on the device's keypad opens such a package; "
                         "give 1 to " + std::to_string(kLongestKeypadPassword) + " digits"};
    }
    if (password.size() > kLongestKeypadPassword) {
        throw UsageError{"the password has " + std::to_string(password.size()) +
                         " characters; the device's keypad types at most " + std::to_string(kLongestKeypadPassword)};
    }
    // Length is checked before content, so a long text is refused for its length even when it also
    // holds non-digits.
    if (password.find_first_not_of("0123456789") != std::string::npos) {
        throw UsageError{"the password may hold only the digits 0 to 9, which is all the device's keypad types"};
    }
}

// Splits at the first three colons only, so the path may itself hold colons: "4:1:0:pkg:x" gives
// type 4, version 1, data type 0 and path "pkg:x". The version is accepted up to UINT32_MAX and
// stored in the int32_t field.
ComponentSource ParseComponent(const std::string& option, const std::string& description)
{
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
    return {option == "--folder", static_cast<int32_t>(ParseNumber(parts[0], INT32_MAX, "component type")),
            static_cast<int32_t>(ParseNumber(parts[1], UINT32_MAX, "version word")),
            ParseNumber(parts[2], UINT32_MAX, "data type"), path};
}

// Whether the path lies inside the folder (or is it), as the links resolve.
bool Inside(const std::string& path, const std::string& folder)
{
    std::error_code code;
    // The folder must exist to be made canonical, while weakly_canonical lets the output file be
    // one that does not exist yet; any error reads as "not inside".
    const fs::path root = fs::canonical(folder, code);
    if (code) {
        return false;
    }
    const fs::path target = fs::weakly_canonical(fs::absolute(path, code), code);
    if (code) {
        return false;
    }
    // For a folder /a/pkg, the output /a/pkg/out gives "out" (inside) and /a/out gives "../out"
    // (outside); the folder itself gives ".", which counts as inside. An empty result means no
    // relative path exists, which counts as outside.
    const fs::path relative = target.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

// Parses every option first, then validates in order: the output file, the lock, the password and
// flags, each component, and then the output itself. It prints the warnings, stops under --strict
// when there are any, and only then writes the package, with the components in command-line order,
// the order PackageWarnings means by "later".
int CreateCommand(int argc, char** argv)
{
    std::string output;
    bool force = false;
    bool strict = false;
    // Starts with this build's package key; -k replaces it, and a different key later draws a
    // warning.
    std::string keyText = Boot::PackageSettings::PackageKey();
    int32_t family = kDefaultFamily;
    uint32_t flags = 0;
    bool hasPassword = false;
    std::string password;
    bool hasLock = false;
    std::string lock;
    std::vector<ComponentSource> components;

    Arguments args(argc, argv);
    while (!args.Done()) {
        std::string option = args.Next();
        if (args.IsOperand()) {
            throw UsageError{"create takes no operand: \"" + option + "\" (components are --folder or --file)"};
        }
        if (option == "-h" || option == "--help") {
            std::cout << kCreateUsage << "\n" << ComponentHelp() << kCommonUsage;
            return 0;
        }
        if (option == "-o" || option == "--output") {
            // A second -o is refused; its value is read only so the message can name both files.
            if (!output.empty()) {
                throw UsageError{"-o given twice (\"" + output + "\" and \"" + args.Value(option) +
                                 "\"): name one package"};
            }
            output = args.Value(option);
            if (output == "-") {
                throw UsageError{"-o -: the package is not written to standard output (its header and signature "
                                 "are written last, over its start); name a file (./- for a file named \"-\")"};
            }
            if (output.empty()) {
                throw UsageError{"-o needs a file name"};
            }
        } else if (option == "--force") {
            args.CheckNoValue(option);
            force = true;
        } else if (option == "--strict") {
            args.CheckNoValue(option);
            strict = true;
        } else if (option == "-k" || option == "--key") {
            keyText = KeyFromFile(args.Value(option));
        } else if (option == "-f" || option == "--family") {
            family = static_cast<int32_t>(ParseNumber(args.Value(option), INT32_MAX, "hardware family"));
        } else if (option == "--flags") {
            flags = ParseNumber(args.Value(option), UINT32_MAX, "flags");
        } else if (option == "-p" || option == "--password" || option == "--password-file") {
            if (hasPassword) {
                throw UsageError{"the password is given twice (-p and --password-file, or one of them twice): give it "
                                 "once"};
            }
            hasPassword = true;
            password = option == "--password-file" ? PasswordFromFile(args.Value(option)) : args.Value(option);
        } else if (option == "-l" || option == "--lock") {
            hasLock = true;
            lock = args.Value(option);
        } else if (option == "--folder" || option == "--file") {
            components.push_back(ParseComponent(option, args.Value(option)));
        } else {
            throw UsageError{"unknown option \"" + option + "\""};
        }
    }
    if (output.empty()) {
        throw UsageError{"no output file (-o FILE)"};
    }
    // The lock length is checked only when -l is given, against the space its encrypted block
    // holds.
    if (hasLock && lock.size() > PackageWriter::kLongestBlockText) {
        throw UsageError{"the part number of -l has " + std::to_string(lock.size()) + " characters; its encrypted "
                         "block holds at most " + std::to_string(PackageWriter::kLongestBlockText)};
    }
    if (hasPassword) {
        CheckKeypadPassword(password);
    } else if (flags & Boot::InstallPackageHeader::kFlagPassword) {
        throw UsageError{"--flags sets the password flag (0x2) without a password: no text opens such a package; "
                         "give the password with -p DIGITS"};
    }
    if (!hasLock && (flags & Boot::InstallPackageHeader::kFlagPartNumberLock)) {
        throw UsageError{"--flags sets the part-number lock flag (0x4) without a part number: such a package "
                         "installs nowhere; give it with -l TEXT"};
    }
    for (const ComponentSource& component : components) {
        // The check against packing the package into itself runs before CheckComponent, so it is
        // reported even for a folder that would also fail other checks.
        if (component.folder && Inside(output, component.path)) {
            throw UsageError{"the package " + output + " would lie inside the folder " + component.path +
                             " that it packs, and pack itself: write it outside that folder"};
        }
        CheckComponent(component);
    }
    // Asked only after every component passes, so an existing output file is refused without
    // --force before any data is read for the warnings.
    const std::string refusal = PackageWriter::OutputRefusal(output, force);
    if (!refusal.empty()) {
        throw UsageError{refusal};
    }

    // Everything that would make the package install wrong is said before it is written; with
    // --strict any of it stops the command.
    std::vector<ComponentData> data;
    for (const ComponentSource& component : components) {
        data.push_back(DataOfSource(component));
    }
    std::vector<std::string> warnings = PackageWarnings(data);
    // Only the file name is tested, not the folder it is written in.
    if (!Boot::PackagePaths::IsListedName(fs::path(output).filename().string())) {
        warnings.push_back(output + " does not hold \"" + std::string(Boot::PackagePaths::kExtension) +
                           "\" in its name: the device lists only packages named so");
    }
    if (!PackageWriter::SameKey(keyText, Boot::PackageSettings::PackageKey())) {
        warnings.push_back("the package key is not this build's package key: devices of this build find its "
                           "signature invalid and refuse it (" + std::to_string(Boot::kInstallInvalidFile) +
                           " \"Invalid File\")");
    }
    const std::string buildLock = Boot::PackageSettings::LockPartNumber();
    // The build's lock part number is compared only when -l is given; packages without a lock draw
    // no warning here.
    if (hasLock && lock != buildLock) {
        warnings.push_back("the package is locked to \"" + lock + "\", but devices of this build compare the lock with "
                           "their lock part number \"" + buildLock + "\" (not the part number they show): it "
                           "installs on none of them (" + std::to_string(Boot::kInstallPartNumberLocked) +
                           " \"Part Number Match Failed\")");
    }
    for (const std::string& warning : warnings) {
        // Warnings may quote file and entry names, so they pass through PrintableText before they
        // reach the terminal.
        std::cerr << "ov1pack: " << (strict ? "error: " : "warning: ") << Platform::PrintableText(warning) << "\n";
    }
    if (strict && !warnings.empty()) {
        std::cerr << "ov1pack: --strict: " << warnings.size() << " warning(s) taken as errors; nothing written\n";
        return 1;
    }

    // The writer is set up in the same order as the options were checked, with the password and
    // lock set only when given.
    PackageWriter writer(keyText);
    writer.SetReplaceExisting(force);
    writer.SetHardwareFamily(family);
    writer.SetFlags(flags);
    if (hasPassword) {
        writer.SetPassword(password);
    }
    if (hasLock) {
        writer.SetPartNumberLock(lock);
    }
    for (const ComponentSource& component : components) {
        if (component.folder) {
            writer.AddFolder(component.type, component.version, component.dataType, component.path);
        } else {
            writer.AddFile(component.type, component.version, component.dataType, component.path);
        }
    }
    std::string error;
    // On failure, the writer's error text is printed and the command exits with 1.
    if (!writer.Write(output, error)) {
        std::cerr << "ov1pack: " << error << "\n";
        return 1;
    }
    std::cout << "Wrote " << output << " with " << components.size() << " component(s) for hardware family "
              << family << "\n";
    if (hasLock) {
        std::cout << "Locked to the part number \"" << lock << "\"\n";
    }
    return 0;
}

}  // namespace Ov1Pack
