/*
 * Loads a package file with the device's own InstallPackage class, with the device root set to
 * this host's "/", and either verifies it (Verify) or reports on it (Print). Both read the file
 * size first, then Load; a file that does not load is explained by WhyNotLoaded when it is a
 * cut-short header. IsInstalledStateFile then rejects the device's installed-state file, and the
 * signature and component-data checks follow. Print also lists the header and entries, uses
 * PrintDataFailures to re-read each component and say why the data check failed, and checks the
 * password block and the part-number lock. Print returns whether every check passed.
 */
#include "tools/ov1pack/PackageInfo.h"

#include "bootloader/install/InstallPackage.h"

#include "CoreSystem/CRC32.h"
#include "CoreSystem/Utilities.h"
#include "platform/DeviceRoot.h"
#include "platform/LittleEndian.h"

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

// "0x%08X" always gives ten characters plus the terminator, so 16 bytes are enough: 0x1A prints as
// "0x0000001A".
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
    // Tested before the file-size test, so an offset or size past 0xFFFFFFFF is reported as lying
    // beyond 4 GiB rather than as a short file.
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
        // Written as a subtraction so that offset + size cannot overflow. Example: fileSize 1000,
        // offset 900, size 200 gives 200 > 100, so this prints "runs to byte 1100, the file has
        // 1000 bytes".
        if (entry.offset > fileSize || entry.size > fileSize - entry.offset) {
            out << name << "short file: its data runs to byte " << entry.offset + entry.size << ", the file has "
                << fileSize << " bytes\n";
            continue;
        }
        // A short read on an earlier component leaves the stream failed, and seekg does nothing on
        // a failed stream; clearing first lets every component be read from its own offset.
        file.clear();
        file.seekg(static_cast<std::streamoff>(entry.offset), std::ios::beg);
        // The CRC is carried through Compute block by block from the start value and compared as
        // it stands with the entry's crc.
        uint32_t crc = checksum.StartValue();
        uint64_t left = entry.size;
        while (left > 0 && file) {
            const size_t chunk = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
            file.read(block.data(), static_cast<std::streamsize>(chunk));
            // A short read ends the loop with left above zero, so it is reported as "cannot read
            // its data" and not as a CRC mismatch.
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

// What a file that is no loadable package is, when it can be told: a file cut short inside the
// header (its bytes start as a header does) says so; empty when nothing can be said.
std::string WhyNotLoaded(const std::string& path, uint64_t fileSize)
{
    // Only a file shorter than the header can be explained here; a longer file that failed to load
    // gets an empty reason.
    if (fileSize >= Boot::InstallPackageHeader::kSize) {
        return std::string();
    }
    unsigned char magic[4];
    // The magic as it lies in the file: four bytes in little-endian order.
    Platform::LittleEndian::Write32(magic, Boot::InstallPackageHeader::kMagic);
    std::ifstream file(path, std::ios::binary);
    char start[4] = {0, 0, 0, 0};
    file.read(start, 4);
    const size_t got = static_cast<size_t>(file.gcount());
    // Only the bytes the file has are compared. A 2-byte file that matches the first two magic
    // bytes counts as a cut-short header, while an empty file gives no reason.
    if (got == 0 || !std::equal(start, start + got, reinterpret_cast<const char*>(magic))) {
        return std::string();
    }
    return "The file ends at byte " + std::to_string(fileSize) + ", inside the " +
           std::to_string(Boot::InstallPackageHeader::kSize) + "-byte header: it is cut short";
}

}  // namespace

// The device's installed-state file ("installed.ov1" in the base folder) starts as a package
// does, with one record per installed component type in place of the entries: the type, its
// version word and 24 zero bytes, in ascending order of type, then the signature block and
// nothing more.
bool PackageInfo::IsInstalledStateFile(const std::string& path, uint64_t fileSize, Boot::InstallPackage& package,
                                       std::vector<std::pair<int32_t, int32_t>>& records)
{
    // The size of the signature block that follows the records.
    constexpr uint64_t kSignature = 128;
    const Boot::InstallPackageHeader& header = package.Header();
    records.clear();
    // A package with no components whose signature verifies against its own header is kept as a
    // package; only a failing signature marks this exact size as the state file.
    if (header.count == 0 && fileSize == Boot::InstallPackageHeader::kSize + kSignature) {
        // No record: the file the device writes when nothing was recorded, under the signature of
        // the package installed last, which fits that package's header, not this one.
        return !package.VerifySignature();
    }
    // The size must match exactly. Example: count 3 needs header size + 3 × entry size + 128
    // bytes. A non-positive count or any other size means this is not the state file.
    if (header.count <= 0 ||
        fileSize != Boot::InstallPackageHeader::kSize + Boot::InstallPackageEntry::kSize * uint64_t(header.count) +
                        kSignature) {
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    file.seekg(Boot::InstallPackageHeader::kSize);
    records.clear();
    for (int32_t i = 0; i < header.count; ++i) {
        unsigned char record[Boot::InstallPackageEntry::kSize];
        if (!file.read(reinterpret_cast<char*>(record), sizeof record) ||
            std::any_of(record + 8, record + sizeof record, [](unsigned char byte) { return byte != 0; })) {
            return false;
        }
        const int32_t type = static_cast<int32_t>(Platform::LittleEndian::Read32(record));
        // Types must strictly ascend, so a duplicate or descending type rules out the state file.
        if (!records.empty() && type <= records.back().first) {
            return false;
        }
        records.emplace_back(type, static_cast<int32_t>(Platform::LittleEndian::Read32(record + 4)));
    }
    return true;
}

// The text a block decrypts to under the key, up to its first zero byte; false when it does not open.
bool PackageInfo::OpenBlock(const unsigned char* block, size_t size, const std::string& keyText, std::string& text)
{
    // Sized to the block so the decryption has room; it is zeroed after use so the decrypted text
    // does not stay in memory.
    std::vector<unsigned char> plain(size, 0);
    const int length = CoreSystem::Utilities::RSAPrivateDecrypt(block, static_cast<int>(size), keyText.c_str(),
                                                                plain.data());
    if (length < 0) {
        return false;
    }
    // The search is bounded by both the block size and the decrypted length, and the text stops at
    // the first zero byte.
    const auto end = std::find(plain.begin(), plain.begin() + std::min<size_t>(size, size_t(length)), 0);
    text.assign(plain.begin(), end);
    std::fill(plain.begin(), plain.end(), 0);
    return true;
}

bool PackageInfo::Verify(const std::string& path, const std::string& keyText,
                         std::vector<Boot::InstallPackageEntry>& entries, std::string& failure)
{
    // The same order as Print, but it stops at the first failure with a one-line message. The
    // password and part-number lock are not checked here.
    Platform::SetDeviceRoot("/");
    std::error_code code;
    const std::string absolute = std::filesystem::absolute(path, code).string();
    // file_size reports into the same error code, so a missing or unreadable file stops here with
    // the system's message.
    const auto fileSize = std::filesystem::file_size(absolute, code);
    if (code) {
        failure = "cannot read " + path + ": " + code.message();
        return false;
    }
    Boot::InstallPackage package("", keyText);
    package.Load(absolute);
    std::vector<std::pair<int32_t, int32_t>> records;
    if (!package.IsLoaded()) {
        const std::string why = WhyNotLoaded(absolute, fileSize);
        failure = path + " is not an install package" + (why.empty() ? std::string() : ": " + why);
        return false;
    }
    // Tested before the signature so that the state file, whose signature belongs to another
    // header, gets its own message and not a signature failure.
    if (IsInstalledStateFile(absolute, fileSize, package, records)) {
        failure = path + " is the device's installed-state file, not an install package";
        return false;
    }
    if (!package.VerifySignature()) {
        failure = path + " fails its signature check under the key";
        return false;
    }
    if (!package.VerifyComponentData(nullptr)) {
        failure = path + " fails its component data check";
        return false;
    }
    // Entries are filled in only on success; on any failure the caller's vector is left as it was.
    entries = package.Entries();
    return true;
}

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
        const std::string why = WhyNotLoaded(absolute, fileSize);
        if (!why.empty()) {
            out << why << "\n";
        } else {
            out << "Not an install package: no header with the magic " << Hex(Boot::InstallPackageHeader::kMagic)
                << "\n";
        }
        return false;
    }
    std::vector<std::pair<int32_t, int32_t>> records;
    // The state file's contents are shown, but the result is false because it is not a package.
    if (IsInstalledStateFile(absolute, fileSize, package, records)) {
        out << "Not an install package: this is the device's installed-state file (\"installed.ov1\" in its base\n"
            << "folder), its record of the components installed last: the header of the package installed\n"
            << "last, one record per component type, and that package's signature block.\n"
            << "Installed components" << (records.empty() ? ": none recorded\n" : "\n");
        if (!records.empty()) {
            out << "  " << std::left << std::setw(6) << "type" << "version\n";
        }
        for (const auto& record : records) {
            out << "  " << std::setw(6) << record.first << Hex(static_cast<uint32_t>(record.second)) << "\n";
        }
        out << std::right;
        return false;
    }
    // Reserved bytes are counted and shown, not treated as a failure.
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
        << "  word 4           " << Hex(header.word4) << " (kept, not interpreted by the device)\n"
        << "  hardware family  " << header.hardwareFamily << "\n"
        << "  word 12          " << Hex(header.word12) << " (kept, not interpreted by the device)\n"
        << "  flags            " << Hex(header.flags) << flagNames << "\n"
        << "  reserved bytes   " << reservedSet << " of " << sizeof header.reserved << " not zero\n"
        << "  components       "
        << (header.count >= 0 ? std::to_string(header.count)
                              : Hex(static_cast<uint32_t>(header.count)) + " (negative as the device reads it: no "
                                                                            "entry can be read)")
        << "\n";

    const auto& entries = package.Entries();
    out << "Entries\n";
    // When fewer entries were read than the header counts, no table is printed, since its rows
    // would not match the header.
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

    // Each check runs and prints even after an earlier one fails; allPass only gathers the
    // results.
    bool allPass = true;
    out << "Checks\n";
    const bool signature = package.VerifySignature();
    allPass = allPass && signature;
    out << "  signature        " << PassText(signature) << "\n";
    const bool data = package.VerifyComponentData(nullptr);
    allPass = allPass && data;
    out << "  component data   " << PassText(data) << "\n";
    // With the entries cut short there are no per-component offsets to re-read, so only this line
    // is printed.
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
            // With no password to compare, this only tests whether the block decrypts under the
            // key. The plaintext is zeroed right after.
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
        // The lock is compared with the given part number; OpenBlock also decrypts the block so
        // the output shows the part number it holds next to the one tested.
        const bool pass = package.CheckEncryptedField(options.lockPartNumber, header.partNumberBlock,
                                                      sizeof header.partNumberBlock);
        allPass = allPass && pass;
        std::string lockedTo;
        const bool opens = OpenBlock(header.partNumberBlock, sizeof header.partNumberBlock, options.keyText, lockedTo);
        out << "  part-number lock " << PassText(pass) << " against \"" << options.lockPartNumber << "\" ("
            << (opens ? "locked to \"" + lockedTo + "\"" : std::string("the block does not open under the key"))
            << ")\n";
    } else {
        out << "  part-number lock not locked\n";
    }
    // True only when the signature, the component data and every flagged password or lock check
    // passed.
    return allPass;
}

}  // namespace Ov1Pack
