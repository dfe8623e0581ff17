/*
 * Reads, checks and writes DFU files: a firmware body followed by a suffix of release, product,
 * vendor, format version, a signature word whose top byte is the suffix length, and a CRC.
 * LoadDfuFile reads a whole file and passes it to CheckDfuImage. CheckDfuImage prints what the
 * body claims, then asks DfuFileFault, which tests the suffix in a fixed order and returns the
 * first problem found. DfuWriteFile builds the same suffix, with DfuSuffixCrc taken over
 * everything before the CRC field.
 */
#include "bootloader/install/DfuImage.h"

#include "CoreSystem/Utilities.h"
#include "platform/DeviceFiles.h"
#include "platform/LittleEndian.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

namespace Boot {

namespace {

// Applied least-significant bit first, as the right shifts in MakeCrcTable and CrcUpdate show.
constexpr uint32_t kCrcPolynomial = 0xEDB88320;
// The register starts at all ones, and the final value is stored and compared as is, with no
// inversion.
constexpr uint32_t kCrcStart = 0xFFFFFFFF;
// Suffix offsets: the version is a 16-bit field at 6, and the signature word a 32-bit field at 8.
constexpr size_t kVersionOffset = 6;
constexpr size_t kSignatureOffset = 8;
// The body must begin with one of these, compared over kDfuTagLength bytes.
constexpr const char* kTags[] = {"CSR-dfu1", "CSR-dfu2"};

// Each entry is the register after index i is shifted through eight bits. Being constexpr, the
// table is built at compile time.
constexpr std::array<uint32_t, 256> MakeCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? (crc >> 1) ^ kCrcPolynomial : crc >> 1;
        }
        table[i] = crc;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

// One lookup per byte: the low byte of crc xor the data byte picks the entry, which is xored with
// crc shifted right by 8.
uint32_t CrcUpdate(uint32_t crc, const uint8_t* data, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        crc = kCrcTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    }
    return crc;
}

using Platform::LittleEndian::Read16;
using Platform::LittleEndian::Read32;
using Platform::LittleEndian::Write16;
using Platform::LittleEndian::Write32;

// The release as the loader's tools show it: its hexadecimal digits read back as a decimal
// number (up to the first digit that is not decimal).
unsigned FirmwareId(uint16_t deviceRelease)
{
    // Room for the four hex digits of a 16-bit value plus the terminator. For example, 0x0123
    // prints "123" and reads back as 123, while 0x12AB prints "12ab" and reads back as 12.
    char digits[8];
    std::snprintf(digits, sizeof digits, "%x", deviceRelease);
    return static_cast<unsigned>(std::strtoul(digits, nullptr, 10));
}

bool HasKnownTag(const uint8_t* body, size_t length)
{
    if (length < kDfuTagLength) {
        return false;
    }
    return std::any_of(std::begin(kTags), std::end(kTags),
                       [body](const char* tag) { return std::memcmp(body, tag, kDfuTagLength) == 0; });
}

void PrintInformation(const uint8_t* body, size_t length, const uint8_t* suffix)
{
    // Tag and info only from bytes that are in the body.
    const int tagLength = static_cast<int>(std::min(length, kDfuTagLength));
    // Info starts at kDfuInfoOffset, and a body no longer than that offset prints an empty info
    // line. The %.* conversion also stops at a zero byte.
    const int infoLength = length > kDfuInfoOffset ? static_cast<int>(std::min(length - kDfuInfoOffset, kDfuInfoLength))
                                                   : 0;
    const char* info = infoLength > 0 ? reinterpret_cast<const char*>(body + kDfuInfoOffset) : "";
    // The release is the suffix's first field.
    std::printf("Firmware ID:   %04x\n", FirmwareId(Read16(suffix)));
    std::printf("Firmware type: %.*s\n", tagLength, reinterpret_cast<const char*>(body));
    std::printf("Firmware info: %.*s\n", infoLength, info);
    std::printf("Firmware size: %lu\n", static_cast<unsigned long>(length));
}

}  // namespace

uint32_t DfuSuffixCrc(const uint8_t* data, size_t length, const uint8_t* suffix)
{
    // Covers the whole body, then the suffix up to the CRC field, so the CRC field itself is never
    // included.
    return CrcUpdate(CrcUpdate(kCrcStart, data, length), suffix, kDfuSuffixCrcOffset);
}

std::string DfuFileFault(const uint8_t* data, size_t size)
{
    char text[160];
    if (size < kDfuSuffixLength) {
        std::snprintf(text, sizeof text, "the file has %lu bytes, fewer than its %lu-byte DFU suffix",
                      static_cast<unsigned long>(size), static_cast<unsigned long>(kDfuSuffixLength));
        return text;
    }
    // The suffix is the last kDfuSuffixLength bytes; the body is everything before it.
    const size_t length = size - kDfuSuffixLength;
    const uint8_t* suffix = data + length;
    const uint32_t signature = Read32(suffix + kSignatureOffset);
    // Only the low 24 bits are the signature. The top byte is checked on its own below as bLength.
    if ((signature & 0x00FFFFFF) != (kDfuSignatureWord & 0x00FFFFFF)) {
        return "no \"UFD\" signature in the last 16 bytes: the file has no DFU suffix, or is cut short";
    }
    if (signature >> 24 != kDfuSuffixLength) {
        std::snprintf(text, sizeof text, "the suffix length (bLength) is %u, not %lu", static_cast<unsigned>(signature >> 24),
                      static_cast<unsigned long>(kDfuSuffixLength));
        return text;
    }
    if (Read16(suffix + kVersionOffset) != kDfuFileVersion) {
        std::snprintf(text, sizeof text, "the suffix's DFU version is 0x%04X, not 0x%04X",
                      static_cast<unsigned>(Read16(suffix + kVersionOffset)), static_cast<unsigned>(kDfuFileVersion));
        return text;
    }
    const uint32_t crc = DfuSuffixCrc(data, length, suffix);
    if (Read32(suffix + kDfuSuffixCrcOffset) != crc) {
        std::snprintf(text, sizeof text, "the suffix's CRC is 0x%08X, the file's is 0x%08X: the file is damaged",
                      static_cast<unsigned>(Read32(suffix + kDfuSuffixCrcOffset)), static_cast<unsigned>(crc));
        return text;
    }
    // The tag is looked for in the body only, so a body shorter than the tag fails here.
    if (!HasKnownTag(data, length)) {
        return "the firmware body starts with neither \"CSR-dfu1\" nor \"CSR-dfu2\"";
    }
    // Empty means every check passed.
    return std::string();
}

DfuFile LoadDfuFile(const std::string& path, size_t& bodyLength, bool quiet, std::string* fault)
{
    bodyLength = 0;
    std::string ignored;
    std::string& why = fault ? *fault : ignored;
    why.clear();
    std::FILE* file = Platform::DeviceFiles::OpenStream(path, "rb");
    if (!file) {
        std::printf("Can't open file %s\n", path.c_str());
        why = "cannot open " + path;
        return nullptr;
    }
    // A size that cannot be found is taken as 0, which leads to the too-short fault below.
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        size = std::ftell(file);
    }
    std::fseek(file, 0, SEEK_SET);
    if (size < 0) {
        size = 0;
    }
    // At least one byte is allocated, so the buffer exists even for an empty or unmeasured file.
    DfuFile data(new (std::nothrow) uint8_t[size > 0 ? static_cast<size_t>(size) : 1]);
    if (!data) {
        std::printf("Cannot malloc %ld bytes for dfu file\n", size);
        why = "no memory for the file's " + std::to_string(size) + " bytes";
        std::fclose(file);
        return nullptr;
    }
    // From here on the checks use got, the bytes actually read, not the size ftell reported.
    const size_t got = size > 0 ? std::fread(data.get(), 1, static_cast<size_t>(size), file) : 0;
    std::fclose(file);
    if (got < kDfuSuffixLength) {
        std::printf("Broken file %s\n", path.c_str());
        why = DfuFileFault(data.get(), got);
        return nullptr;
    }

    // why is passed on, so the caller's fault text is filled by CheckDfuImage.
    if (!CheckDfuImage(data.get(), got, bodyLength, quiet, &why)) {
        return nullptr;
    }
    // The buffer holds the whole file, suffix included; bodyLength tells how much of it is
    // firmware.
    return data;
}

bool CheckDfuImage(const uint8_t* data, size_t size, size_t& bodyLength, bool quiet, std::string* fault)
{
    bodyLength = 0;
    std::string ignored;
    std::string& why = fault ? *fault : ignored;
    if (size < kDfuSuffixLength) {
        why = DfuFileFault(data, size);
        return false;
    }
    const size_t length = size - kDfuSuffixLength;
    const uint8_t* suffix = data + length;
    // Information is printed before the checks, so a broken file still shows what it claims.
    if (!quiet) {
        PrintInformation(data, length, suffix);
    }
    why = DfuFileFault(data, size);
    if (!why.empty()) {
        // Printed even when quiet.
        std::printf("Firmware file: *** BROKEN ***\n");
        return false;
    }
    if (!quiet) {
        std::printf("Firmware file: OK\n");
    }
    bodyLength = length;
    return true;
}

int DfuWriteFile(const std::string& path, const uint8_t* body, size_t length, uint16_t deviceRelease,
                 uint16_t productId, uint16_t vendorId)
{
    // Returns 1 on failure and 0 on success. A length of 0 writes a file that holds the suffix
    // alone.
    if (length > 0 && body == nullptr) {
        return 1;
    }
    std::vector<uint8_t> file;
    // An allocation failure, whether bad_alloc or length_error, comes back as 1 instead of an
    // exception.
    try {
        file.resize(length + kDfuSuffixLength);
    } catch (const std::exception&) {
        return 1;
    }
    if (length > 0) {
        std::memcpy(file.data(), body, length);
    }
    uint8_t* suffix = file.data() + length;
    Write16(suffix + 0, deviceRelease);
    Write16(suffix + 2, productId);
    Write16(suffix + 4, vendorId);
    Write16(suffix + kVersionOffset, kDfuFileVersion);
    Write32(suffix + kSignatureOffset, kDfuSignatureWord);
    // Written last, after every field it covers.
    Write32(suffix + kDfuSuffixCrcOffset, DfuSuffixCrc(file.data(), length, suffix));
    // The whole file goes to ReplaceFile in one call, with mode 0666.
    return CoreSystem::Utilities::ReplaceFile(path, file.data(), file.size(), 0666) ? 0 : 1;
}

}  // namespace Boot
