/*
 * Checks a package file as a described device would take it, printing one pass or FAIL line per
 * check and returning the number of failures plus warnings. Run first checks the file name, then
 * loads the header and stops when there is none or the file is the installed-state file. It
 * reports the hardware family, part number and serial number, then the signature, password and
 * part-number lock. The key-guarded checks run only with a private key. Once the component data
 * verifies, each component's data is read for PackageWarnings. TryOnDevice runs the tree
 * components through extraction on a scratch device, and the flash size is then checked against
 * the bytes they leave.
 */
#include "tools/ov1pack/PackageCheck.h"

#include "tools/ov1pack/CommandLine.h"
#include "tools/ov1pack/ComponentRules.h"
#include "tools/ov1pack/PackageContents.h"
#include "tools/ov1pack/PackageInfo.h"
#include "tools/ov1pack/ScratchDevice.h"

#include "platform/PrintableText.h"
#include "bootloader/install/InstallPackage.h"
#include "bootloader/install/InstallStatus.h"
#include "bootloader/install/InstallUserInterface.h"
#include "bootloader/install/InstallFolders.h"
#include "bootloader/install/InstallerTable.h"
#include "bootloader/install/PackagePaths.h"
#include "bootloader/install/PackageSettings.h"
#include "platform/DeviceRoot.h"

#include <filesystem>
#include <fstream>
#include <ostream>
#include <vector>

namespace Ov1Pack {

namespace {

// The most bytes of an image read for its checks; larger ones are checked by their CRC alone.
constexpr uint64_t kLargestCheckedImage = 64u << 20;

// What the checks see of component index, read from the package.
ComponentData DataOfEntry(const std::string& path, const Boot::InstallPackageEntry& entry)
{
    // Starts as readable with nothing read; a type without a layout is returned in this state.
    ComponentData data{entry.type, entry.version, entry.dataType, "its data", {}, {}, true};
    const Boot::ComponentLayout* layout = Boot::DescribeComponentType(entry.type);
    if (layout == nullptr) {
        return data;
    }
    if (layout->data == Boot::ComponentLayout::Data::Tree) {
        data.what = "its archive";
        // A tree's archive entries are listed into data by ReadTreeEntries, and its result decides
        // readable.
        data.readable = ReadTreeEntries(path, entry.offset, entry.size, data);
        return data;
    }
    // For example, a 100 MiB image is not read at all and is marked unreadable.
    if (entry.size > kLargestCheckedImage) {
        data.readable = false;
        return data;
    }
    std::ifstream file(path, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(entry.offset));
    data.bytes.resize(static_cast<size_t>(entry.size));
    // Readable only when all entry.size bytes were read from the entry's offset; a short read
    // leaves the stream false.
    data.readable = static_cast<bool>(file.read(&data.bytes[0], static_cast<std::streamsize>(data.bytes.size())));
    return data;
}

// The folders a device has of its own: a link into one of them may well find its target there.
// Anything else a link names that the package does not install is not on the device (a path of
// the machine the package was made on).
const char* const kDeviceFolders[] = {"/bin/", "/dev/", "/etc/", "/fs/", "/lib/", "/mnt/",
                                      "/proc/", "/sbin/", "/tmp/", "/usr/", "/var/"};

bool InDeviceFolder(const std::string& devicePath)
{
    for (const char* folder : kDeviceFolders) {
        // A prefix match. Each folder ends in '/', so "/binary" does not match "/bin/", while
        // "/usr/lib/x" matches "/usr/".
        if (devicePath.compare(0, std::string(folder).size(), folder) == 0) {
            return true;
        }
    }
    return false;
}

// Removes what the installer's removal takes, in the scratch device.
void RemoveAsInstaller(ScratchDevice& scratch, const Boot::ComponentLayout::Removal& removal)
{
    const std::string path = Boot::InstallFolders::Base(removal.path);
    const std::string::size_type star = path.find('*');
    // Without a '*' the whole path is removed. With one, each path below the text before the '*'
    // is removed only when Removes accepts it.
    if (star == std::string::npos) {
        scratch.Remove(path);
        return;
    }
    for (const std::string& below : scratch.Below(path.substr(0, star))) {
        if (Boot::ComponentLayout::Removes(removal, below)) {
            scratch.Remove(below);
        }
    }
}

// What the device's extraction made of the trees, in install order.
struct Trial {
    bool stopped = false;  // a component stopped the install (its line is printed)
    uint64_t bytes = 0;    // bytes of files the components leave on the flash
    std::vector<std::pair<size_t, std::string>> written;  // component and device path of each entry
};

// Every component in install order on a scratch device: each tree's removals (from the installer
// table) and its archive through the device's own extraction; the first component the device
// stops at is reported with its result and nothing after it is tried.
template <typename Line>
Trial TryOnDevice(const std::string& path, const std::vector<Boot::InstallPackageEntry>& entries, const Line& line)
{
    Trial trial;
    ScratchDevice scratch;
    std::string reason;
    // No scratch device means no trial: one FAIL line, and stopped keeps the flash check from
    // running.
    if (!scratch.Ready(reason)) {
        line("extraction", false, reason);
        trial.stopped = true;
        return trial;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        const Boot::InstallPackageEntry& entry = entries[i];
        const std::string name = "component " + std::to_string(i);
        const std::string type = "type " + std::to_string(entry.type);
        // Ends the trial without a line and without setting stopped, so the flash check still runs
        // on the bytes counted before this component.
        if (Boot::ChooseInstaller(entry.type).kind == Boot::InstallerChoice::Kind::Unknown) {
            break;  // warned of: the install stops there with 307
        }
        const Boot::ComponentLayout* layout = Boot::DescribeComponentType(entry.type);
        if (layout == nullptr) {
            // Neither counted toward the flash nor extracted.
            continue;  // passed over
        }
        if (!layout->TakesDataType(entry.dataType)) {
            line(name, false,
                 std::to_string(Boot::kInstallFailed) + " \"Error\": " + type + " takes data type 0 or 1 (a full " +
                     "update); its installer refuses data type " + std::to_string(entry.dataType) +
                     " and the install stops there");
            trial.stopped = true;
            return trial;
        }
        // A component that leaves a file counts its whole entry size. A tree also adds the bytes
        // its extraction reports, further down.
        if (layout->leavesFile != nullptr) {
            trial.bytes += entry.size;
        }
        // Only trees go through the scratch device.
        if (layout->data != Boot::ComponentLayout::Data::Tree) {
            continue;
        }
        // Removals not marked afterWriting run before extraction; the others run after it, below.
        for (const Boot::ComponentLayout::Removal& removal : layout->removes) {
            if (!removal.afterWriting) {
                RemoveAsInstaller(scratch, removal);
            }
        }
        const ScratchDevice::Outcome outcome = scratch.Extract(path, entry.offset, entry.size, layout->Destination());
        if (!outcome.extracted) {
            line(name, false,
                 std::to_string(Boot::kInstallCorruptedArchive) + " \"Corrupted TAR File\": the device's extraction of " +
                     "this " + type + " archive stops" + (outcome.stop[0] == ':' ? outcome.stop : " " + outcome.stop) +
                     "; the install ends there, after its " +
                     "installer removed what it replaces");
            trial.stopped = true;
            return trial;
        }
        trial.bytes += outcome.bytes;
        // Each written path is kept with its component's index, for the link check after the loop.
        for (const std::string& written : outcome.written) {
            trial.written.emplace_back(i, written);
        }
        for (const Boot::ComponentLayout::Removal& removal : layout->removes) {
            if (removal.afterWriting) {
                RemoveAsInstaller(scratch, removal);
            }
        }
    }
    // Links the device is left with that name nothing: neither installed by the package nor in a
    // folder the device has of its own.
    for (const auto& written : trial.written) {
        std::string target;
        // Only links whose target does not resolve on the scratch device are looked at.
        if (!scratch.IsLink(written.second, target) || scratch.Resolves(written.second)) {
            continue;
        }
        // An absolute or empty target is normalised alone. A relative one is first joined to the
        // link's folder: link "/usr/bin/a" with target "../lib/b" gives "/usr/bin/../lib/b".
        const std::string resolved =
            target.empty() || target[0] == '/'
                ? Platform::NormalisePath(target)
                : Platform::NormalisePath(written.second.substr(0, written.second.rfind('/') + 1) + target);
        // Printed as a failure, but stopped stays false, so the flash check still runs.
        if (!InDeviceFolder(resolved)) {
            line("component " + std::to_string(written.first), false,
                 written.second + " is a link to " + target + ", which the package does not install and no device " +
                     "has (a path of the machine it was made on?): it leads nowhere on the device");
        }
    }
    return trial;
}

bool IsKeypadText(const std::string& text)
{
    // Nonempty, at most kLongestInput characters, and digits only: "1234" passes, while "12a" and
    // "" do not.
    return !text.empty() && text.size() <= static_cast<size_t>(Boot::InstallUserInterface::kLongestInput) &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

size_t PackageCheck::Run(const std::string& path, const Device& device, std::ostream& out)
{
    Platform::SetDeviceRoot("/");
    std::error_code code;
    // One error code serves both calls. A failed absolute yields an empty path, and file_size of
    // that fails too, so either failure reaches the check below.
    const std::string absolute = std::filesystem::absolute(path, code).string();
    const auto fileSize = std::filesystem::file_size(absolute, code);
    size_t found = 0;
    auto line = [&out, &found](const std::string& check, bool pass, const std::string& detail) {
        // Pads the check's name to 17 columns, or one space when it is 17 characters or longer:
        // "package" gets 10 spaces. Each failure adds one to found, and pass is returned so
        // callers can stop on a failure.
        out << "  " << check << std::string(check.size() < 17 ? 17 - check.size() : 1, ' ') << (pass ? "pass" : "FAIL")
            << (detail.empty() ? std::string() : " (" + detail + ")") << "\n";
        found += pass ? 0 : 1;
        return pass;
    };
    out << "Checks of " << path << " as a device of hardware family " << device.family << ", part number "
        << device.partNumber << ", serial number " << device.serialNumber << " makes them\n";
    if (code) {
        line("package", false, "cannot read it: " + code.message());
        return found;
    }
    const std::string fileName = std::filesystem::path(absolute).filename().string();
    // A name the device does not list fails here, but the checks go on.
    line("package name", Boot::PackagePaths::IsListedName(fileName),
         Boot::PackagePaths::IsListedName(fileName)
             ? std::string()
             : "the device lists only files whose name holds \"" + std::string(Boot::PackagePaths::kExtension) +
                   "\": it does not offer " + fileName);
    Boot::InstallPackage package("", device.keyText);
    const Boot::InstallPackageHeader& header = package.Load(absolute);
    // Without a header nothing more can be read, so Run returns here.
    if (!line("package", package.IsLoaded(),
              package.IsLoaded() ? std::string() : std::to_string(Boot::kInstallInvalidFile) +
                                                        " \"Invalid File\": no install package header")) {
        return found;
    }
    std::vector<std::pair<int32_t, int32_t>> records;
    if (PackageInfo::IsInstalledStateFile(absolute, fileSize, package, records)) {
        line("package", false, "the device's installed-state file, not a package");
        return found;
    }
    // The hardware family, part number and serial number checks report their failures without
    // stopping, so all device mismatches appear together.
    line("hardware family", header.hardwareFamily == device.family,
         header.hardwareFamily == device.family
             ? std::string()
             : std::to_string(Boot::kInstallWrongHardware) + " \"Hardware Family Mismatch\": the package is for family " +
                   std::to_string(header.hardwareFamily));
    line("part number", device.partNumber != 0,
         device.partNumber != 0 ? std::string()
                                : std::to_string(Boot::kInstallNoPartNumber) +
                                      " \"Missing Part Number\": a device without one takes no package");
    line("serial number", device.serialNumber != 0,
         device.serialNumber != 0 ? std::string()
                                  : std::to_string(Boot::kInstallNoSerialNumber) +
                                        " \"Missing Serial Number\": a device without one takes no package");
    // A public key opens none of the blocks: what they hold only the device's private key tells.
    auto unchecked = [&out](const std::string& check) {
        // A check that cannot be made is printed but not counted in found.
        out << "  " << check << std::string(check.size() < 17 ? 17 - check.size() : 1, ' ')
            << "not checked (the key given is a public key: only the device's private key opens this block)\n";
    };
    if (device.privateKey) {
        const bool signature = package.VerifySignature();
        line("signature", signature,
             signature ? std::string()
                       : std::to_string(Boot::kInstallInvalidFile) +
                             " \"Invalid File\": made with another key, or its header or entries changed since");
    } else {
        unchecked("signature");
    }
    // The password check takes four cases. A password is given but the package asks for none. The
    // package asks for one but no private key is given. A given password is compared with the
    // block. Otherwise the block is opened with the key text, and what it holds must be typable on
    // the keypad.
    if (device.checkPassword && !(header.flags & Boot::InstallPackageHeader::kFlagPassword)) {
        line("password", false, "the package asks for no password");
    } else if ((header.flags & Boot::InstallPackageHeader::kFlagPassword) && !device.privateKey) {
        unchecked("password");
    } else if ((header.flags & Boot::InstallPackageHeader::kFlagPassword) && device.checkPassword) {
        const bool matches =
            package.CheckEncryptedField(device.password, header.passwordBlock, sizeof header.passwordBlock);
        line("password", matches,
             matches ? "protected: the password given opens it"
                     : std::to_string(Boot::kInstallPasswordRejected) + " \"Password Incorrect\": the password given " +
                           "does not open it");
    } else if (header.flags & Boot::InstallPackageHeader::kFlagPassword) {
        std::string password;
        const bool opens = PackageInfo::OpenBlock(header.passwordBlock, sizeof header.passwordBlock, device.keyText,
                                                  password);
        const bool typable = opens && IsKeypadText(password);
        // The opened password is overwritten before the string is freed.
        std::fill(password.begin(), password.end(), '\0');
        line("password", typable,
             typable ? "protected: the device asks for it on its keypad"
                     : std::to_string(Boot::kInstallPasswordRejected) + " \"Password Incorrect\": " +
                           (opens ? "no text its keypad types opens it" : "the block does not open under the key"));
    }
    if ((header.flags & Boot::InstallPackageHeader::kFlagPartNumberLock) && !device.privateKey) {
        unchecked("part-number lock");
    } else if (header.flags & Boot::InstallPackageHeader::kFlagPartNumberLock) {
        // The part-number block must hold this build's lock part number.
        const std::string lock = Boot::PackageSettings::LockPartNumber();
        const bool matches = package.CheckEncryptedField(lock, header.partNumberBlock, sizeof header.partNumberBlock);
        line("part-number lock", matches,
             matches ? std::string()
                     : std::to_string(Boot::kInstallPartNumberLocked) +
                           " \"Part Number Match Failed\": not locked to this build's lock part number \"" + lock +
                           "\"");
    }
    const bool data = package.VerifyComponentData(nullptr);
    line("component data", data,
         data ? std::string() : std::to_string(Boot::kInstallInvalidFile) + " \"Invalid File\": see ov1pack info");
    // With component data that does not verify, neither the warnings nor the trial are run.
    if (!data) {
        return found;
    }
    std::vector<ComponentData> components;
    for (const Boot::InstallPackageEntry& entry : package.Entries()) {
        components.push_back(DataOfEntry(absolute, entry));
    }
    const Trial trial = TryOnDevice(absolute, package.Entries(), line);
    if (!trial.stopped) {
        // For example, 3,000,000 bytes on a flash of 2,000,000 fails; the byte counts are printed
        // either way.
        line("flash", trial.bytes <= device.flashSize,
             std::to_string(trial.bytes) + " bytes left on a flash of " + std::to_string(device.flashSize) +
                 (trial.bytes <= device.flashSize
                      ? std::string()
                      : std::string(": more than it holds; the device fails with ") +
                            std::to_string(Boot::kInstallCorruptedArchive) +
                            " \"Corrupted TAR File\" once it is full, after removing what the package replaces"));
    }
    const std::vector<std::string> warnings = PackageWarnings(components);
    for (const std::string& warning : warnings) {
        out << "  warning: " << Platform::PrintableText(warning) << "\n";
    }
    // Warnings count toward found as much as failures do, so a result of zero means every check
    // passed and nothing was warned of.
    found += warnings.size();
    if (found == 0) {
        out << "The device takes this package, and nothing in it draws a warning\n";
    } else {
        out << found << " thing(s) found\n";
    }
    return found;
}

}  // namespace Ov1Pack
