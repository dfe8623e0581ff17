#include "tools/ov1pack/PackageInfo.h"

#include "bootloader/install/InstallPackage.h"

#include "CoreSystem/CRC32.h"
#include "CoreSystem/Utilities.h"
#include "platform/DeviceRoot.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <vector>

namespace Ov1Pack {

namespace {

std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

const char* PassText(bool pass) { return pass ? "pass" : "FAIL"; }

// Why each component whose data fails its check fails it, one line each: its data runs past the
// end of the file (or beyond the first 4 GiB, where the format keeps it), or its CRC-32 is not
// its entry's.
void PrintDataFailures(const std::string& path, uint64_t fileSize,
                       const std::vector<Boot::InstallPackageEntry>& entries, std::ostream& out)
{
    constexpr uint64_t kLow32Limit = 0xFFFFFFFFu;
    std::ifstream file(path, std::ios::binary);
    std::vector<char> block(Boot::InstallPackage::kReadBlockSize);
    CoreSystem::CRC32 checksum;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Boot::InstallPackageEntry& entry = entries[i];
        const std::string name = "    component " + std::to_string(i) + " (type " + std::to_string(entry.type) + "): ";
        if (entry.offset > kLow32Limit || entry.size > kLow32Limit) {
            out << name << "its data lies beyond the first 4 GiB of the file (offset " << entry.offset << ", size "
                << entry.size << ")\n";
            continue;
        }
        if (entry.offset > fileSize || entry.size > fileSize - entry.offset) {
            out << name << "short file: its data runs to byte " << entry.offset + entry.size << ", the file has "
                << fileSize << " bytes\n";
            continue;
        }
        file.clear();
        file.seekg(static_cast<std::streamoff>(entry.offset), std::ios::beg);
        uint32_t crc = checksum.StartValue();
        uint64_t left = entry.size;
        while (left > 0 && file) {
            const size_t chunk = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
            file.read(block.data(), static_cast<std::streamsize>(chunk));
            if (static_cast<size_t>(file.gcount()) != chunk) {
                break;
            }
            crc = checksum.Compute(crc, block.data(), chunk);
            left -= chunk;
        }
        if (left > 0) {
            out << name << "cannot read its data\n";
        } else if (crc != entry.crc) {
            out << name << "CRC-32 of its data is " << Hex(crc) << ", its entry says " << Hex(entry.crc) << "\n";
        }
    }
}

}  // namespace

bool PackageInfo::Print(const std::string& path, const Options& options, std::ostream& out)
{
    // The checks open device paths; here the device is this host.
    Platform::SetDeviceRoot("/");
    std::error_code code;
    const std::string absolute = std::filesystem::absolute(path, code).string();
    const auto fileSize = std::filesystem::file_size(absolute, code);
    if (code) {
        out << "Cannot read " << path << "\n";
        return false;
    }

    Boot::InstallPackage package("", options.keyText);
    const Boot::InstallPackageHeader& header = package.Load(absolute);
    out << "Package " << path << " (" << fileSize << " bytes)\n";
    if (!package.IsLoaded()) {
        out << "Not an install package: no header with the magic " << Hex(Boot::InstallPackageHeader::kMagic) << "\n";
        return false;
    }
    const size_t reservedSet = static_cast<size_t>(std::count_if(
        std::begin(header.reserved), std::end(header.reserved), [](unsigned char byte) { return byte != 0; }));
    std::string flagNames;
    if (header.flags & Boot::InstallPackageHeader::kFlagPassword) {
        flagNames += " password-protected";
    }
    if (header.flags & Boot::InstallPackageHeader::kFlagPartNumberLock) {
        flagNames += " part-number-locked";
    }
    out << "Header\n"
        << "  magic            " << Hex(header.magic) << "\n"
        << "  word 4           " << Hex(header.word4) << "\n"
        << "  hardware family  " << header.hardwareFamily << "\n"
        << "  word 12          " << Hex(header.word12) << "\n"
        << "  flags            " << Hex(header.flags) << flagNames << "\n"
        << "  reserved bytes   " << reservedSet << " of " << sizeof header.reserved << " not zero\n"
        << "  components       " << header.count << "\n";

    const auto& entries = package.Entries();
    out << "Entries\n";
    if (entries.size() != static_cast<size_t>(std::max(header.count, 0)) || header.count < 0) {
        out << "  the entries do not fit in the file\n";
    } else {
        out << "  " << std::left << std::setw(4) << "#" << std::setw(6) << "type" << std::setw(12) << "version"
            << std::setw(10) << "data" << std::setw(14) << "offset" << std::setw(14) << "size" << "crc\n";
        for (size_t i = 0; i < entries.size(); ++i) {
            const auto& entry = entries[i];
            out << "  " << std::setw(4) << i << std::setw(6) << entry.type << std::setw(12)
                << Hex(static_cast<uint32_t>(entry.version)) << std::setw(10) << entry.dataType << std::setw(14)
                << entry.offset << std::setw(14) << entry.size << Hex(entry.crc) << "\n";
        }
        out << std::right;
    }

    bool allPass = true;
    out << "Checks\n";
    const bool signature = package.VerifySignature();
    allPass = allPass && signature;
    out << "  signature        " << PassText(signature) << "\n";
    const bool data = package.VerifyComponentData(nullptr);
    allPass = allPass && data;
    out << "  component data   " << PassText(data) << "\n";
    if (!data && entries.size() != static_cast<size_t>(std::max(header.count, 0))) {
        out << "    the entries are cut short: no component can be checked\n";
    } else if (!data) {
        PrintDataFailures(absolute, fileSize, entries, out);
    }

    if (header.flags & Boot::InstallPackageHeader::kFlagPassword) {
        if (options.checkPassword) {
            const bool pass = package.CheckEncryptedField(options.password, header.passwordBlock,
                                                          sizeof header.passwordBlock);
            allPass = allPass && pass;
            out << "  password         " << PassText(pass) << "\n";
        } else {
            unsigned char plain[sizeof header.passwordBlock];
            const bool opens = CoreSystem::Utilities::RSAPrivateDecrypt(header.passwordBlock, sizeof header.passwordBlock,
                                                                        options.keyText.c_str(), plain) >= 0;
            std::fill(std::begin(plain), std::end(plain), 0);
            allPass = allPass && opens;
            out << "  password         " << (opens ? "block opens under the key (no password given to compare)"
                                                   : "FAIL (block does not open under the key)")
                << "\n";
        }
    } else {
        out << "  password         not protected\n";
    }
    if (header.flags & Boot::InstallPackageHeader::kFlagPartNumberLock) {
        const bool pass = package.CheckEncryptedField(options.lockPartNumber, header.partNumberBlock,
                                                      sizeof header.partNumberBlock);
        allPass = allPass && pass;
        out << "  part-number lock " << PassText(pass) << " against \"" << options.lockPartNumber << "\"\n";
    } else {
        out << "  part-number lock not locked\n";
    }
    return allPass;
}

}  // namespace Ov1Pack
