#include "tools/ov1pack/PackageCheck.h"

#include "tools/ov1pack/CommandLine.h"
#include "tools/ov1pack/ComponentRules.h"
#include "tools/ov1pack/PackageContents.h"
#include "tools/ov1pack/PackageInfo.h"

#include "platform/PrintableText.h"
#include "bootloader/install/InstallPackage.h"
#include "bootloader/install/InstallStatus.h"
#include "bootloader/install/InstallUserInterface.h"
#include "bootloader/install/InstallerTable.h"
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
    ComponentData data{entry.type, entry.version, entry.dataType, "its data", {}, {}, true};
    const Boot::ComponentLayout* layout = Boot::DescribeComponentType(entry.type);
    if (layout == nullptr) {
        return data;
    }
    if (layout->data == Boot::ComponentLayout::Data::Tree) {
        data.what = "its archive";
        data.readable = ReadTreeEntries(path, entry.offset, entry.size, data);
        return data;
    }
    if (entry.size > kLargestCheckedImage) {
        data.readable = false;
        return data;
    }
    std::ifstream file(path, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(entry.offset));
    data.bytes.resize(static_cast<size_t>(entry.size));
    data.readable = static_cast<bool>(file.read(&data.bytes[0], static_cast<std::streamsize>(data.bytes.size())));
    return data;
}

bool IsKeypadText(const std::string& text)
{
    return !text.empty() && text.size() <= static_cast<size_t>(Boot::InstallUserInterface::kLongestInput) &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

size_t PackageCheck::Run(const std::string& path, const Device& device, std::ostream& out)
{
    Platform::SetDeviceRoot("/");
    std::error_code code;
    const std::string absolute = std::filesystem::absolute(path, code).string();
    const auto fileSize = std::filesystem::file_size(absolute, code);
    size_t found = 0;
    auto line = [&out, &found](const std::string& check, bool pass, const std::string& detail) {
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
    Boot::InstallPackage package("", device.keyText);
    const Boot::InstallPackageHeader& header = package.Load(absolute);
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
    const bool signature = package.VerifySignature();
    line("signature", signature,
         signature ? std::string()
                   : std::to_string(Boot::kInstallInvalidFile) +
                         " \"Invalid File\": made with another key, or its header or entries changed since");
    if (header.flags & Boot::InstallPackageHeader::kFlagPassword) {
        std::string password;
        const bool opens = PackageInfo::OpenBlock(header.passwordBlock, sizeof header.passwordBlock, device.keyText,
                                                  password);
        const bool typable = opens && IsKeypadText(password);
        std::fill(password.begin(), password.end(), '\0');
        line("password", typable,
             typable ? "protected: the device asks for it on its keypad"
                     : std::to_string(Boot::kInstallPasswordRejected) + " \"Password Incorrect\": " +
                           (opens ? "no text its keypad types opens it" : "the block does not open under the key"));
    }
    if (header.flags & Boot::InstallPackageHeader::kFlagPartNumberLock) {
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
    if (!data) {
        return found;
    }
    std::vector<ComponentData> components;
    for (const Boot::InstallPackageEntry& entry : package.Entries()) {
        components.push_back(DataOfEntry(absolute, entry));
    }
    const std::vector<std::string> warnings = PackageWarnings(components);
    for (const std::string& warning : warnings) {
        out << "  warning: " << Platform::PrintableText(warning) << "\n";
    }
    found += warnings.size();
    if (found == 0) {
        out << "The device takes this package, and nothing in it draws a warning\n";
    } else {
        out << found << " thing(s) found\n";
    }
    return found;
}

}  // namespace Ov1Pack
