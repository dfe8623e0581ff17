#include "bootloader/install/InstallPackage.h"

#include "bootloader/install/PackageSettings.h"

#include "CoreSystem/CRC32.h"
#include "CoreSystem/Utilities.h"
#include "platform/LittleEndian.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Boot {

namespace {

const char kVerifyingText[] = "Verifying install package...";

constexpr uint64_t kLow32Limit = std::numeric_limits<uint32_t>::max();

// Size of the header and entries of a package with count components; the signature block
// follows them.
uint64_t SignedLength(int32_t count)
{
    return InstallPackageHeader::kSize + InstallPackageEntry::kSize * static_cast<uint64_t>(count);
}

}  // namespace

InstallPackage::InstallPackage(const std::string& statePath) : InstallPackage(statePath, PackageSettings::PackageKey())
{
}

InstallPackage::InstallPackage(const std::string& statePath, const std::string& packageKey)
    : statePath_(statePath), packageKey_(packageKey)
{
    ReadInstalledState(statePath_, installed_);
}

const InstallPackageHeader& InstallPackage::Load(const std::string& path)
{
    if (stream_.is_open()) {
        stream_.close();
        header_.magic = 0;
        entries_.clear();
    }
    fileSize_ = 0;
    // The package is read as a stream (the archive reader takes one).
    stream_.open(path);
    if (!stream_.is_open()) {
        return header_;
    }
    stream_.seekg(0, std::ios::end);
    std::streamoff end = stream_.tellg();
    stream_.clear();
    stream_.seekg(0, std::ios::beg);
    fileSize_ = end > 0 ? static_cast<uint64_t>(end) : 0;

    // A header cut short is not taken, even when its first bytes hold the magic.
    unsigned char raw[InstallPackageHeader::kSize];
    if (!ReadExactly(raw, sizeof raw)) {
        return header_;
    }
    header_ = InstallPackageHeader::FromBytes(raw);
    if (!IsLoaded()) {
        return header_;
    }

    // A count below zero, or one whose entries cannot lie in the file, reads no entry and leaves
    // the stream failed, as for entries cut short: every later check refuses the package.
    if (header_.count < 0 || SignedLength(header_.count) > fileSize_) {
        stream_.setstate(std::ios::failbit);
        return header_;
    }
    entries_.reserve(static_cast<size_t>(header_.count));
    for (int32_t i = 0; i < header_.count; ++i) {
        unsigned char bytes[InstallPackageEntry::kSize] = {};
        if (!ReadExactly(bytes, sizeof bytes)) {
            entries_.clear();
            break;
        }
        entries_.push_back(InstallPackageEntry::FromBytes(bytes));
    }
    return header_;
}

bool InstallPackage::VerifySignature()
{
    if (!stream_.is_open() || stream_.fail() || !IsLoaded() || header_.count < 0) {
        return false;
    }
    const uint64_t length = SignedLength(header_.count);
    if (length + kSignatureSize > fileSize_) {
        return false;
    }
    stream_.seekg(0, std::ios::beg);
    std::vector<unsigned char> block;
    CoreSystem::CRC32 checksum;
    uint32_t crc = checksum.StartValue();
    if (!stream_ || !ContinueCrc(crc, length, block)) {
        return false;
    }
    if (!ReadExactly(signature_.data(), signature_.size())) {
        return false;
    }
    unsigned char plain[kSignatureSize] = {};
    int plainLength = CoreSystem::Utilities::RSAPrivateDecrypt(signature_.data(), static_cast<int>(signature_.size()),
                                                               packageKey_.c_str(), plain);
    if (plainLength < 4) {
        return false;
    }
    return Platform::LittleEndian::Read32(plain) == crc;
}

bool InstallPackage::CheckEncryptedField(const std::string& expected, const unsigned char* block, int length) const
{
    if (!IsLoaded() || block == nullptr || length <= 0) {
        return false;
    }
    // The decryption never writes more than one block: RSAPrivateDecrypt takes only inputs of the
    // key's size, and the plaintext is shorter than its input.
    std::vector<unsigned char> plain(static_cast<size_t>(length), 0);
    int plainLength = CoreSystem::Utilities::RSAPrivateDecrypt(block, length, packageKey_.c_str(), plain.data());
    if (plainLength < 0) {
        return false;
    }
    const unsigned char* end = std::find(plain.data(), plain.data() + plain.size(), 0);
    return std::string(reinterpret_cast<const char*>(plain.data()), static_cast<size_t>(end - plain.data())) == expected;
}

bool InstallPackage::VerifyComponentData(ProgressTarget* progress)
{
    ReportProgress(progress, 0);
    if (!stream_.is_open() || stream_.fail() || !IsLoaded()) {
        return false;
    }
    // Every component must lie inside the file, below 4 GiB in offset and size (the format keeps
    // them there); one that does not is refused before anything is read or allocated.
    uint64_t total = 0;
    for (const InstallPackageEntry& entry : entries_) {
        if (entry.size > kLow32Limit || entry.offset > kLow32Limit || entry.offset > fileSize_ ||
            entry.size > fileSize_ - entry.offset) {
            return false;
        }
        total += entry.size;
    }

    std::vector<unsigned char> block;
    CoreSystem::CRC32 checksum;
    uint64_t done = 0;
    for (const InstallPackageEntry& entry : entries_) {
        stream_.seekg(static_cast<std::streamoff>(entry.offset), std::ios::beg);
        uint32_t crc = checksum.StartValue();
        if (!stream_ || !ContinueCrc(crc, entry.size, block) || crc != entry.crc) {
            return false;
        }
        done += entry.size;
        int percent = total == 0 ? 0 : static_cast<int>(static_cast<double>(done) * 100.0 / static_cast<double>(total));
        ReportProgress(progress, std::min(percent, 100));
    }
    return true;
}

bool InstallPackage::CheckCrc(uint32_t expected, const void* buffer, size_t length) const
{
    CoreSystem::CRC32 checksum;
    return checksum.Compute(checksum.StartValue(), buffer, length) == expected;
}

bool InstallPackage::GetComponent(int index, std::istream*& stream, InstallPackageEntry& entry)
{
    if (!IsLoaded()) {
        stream = nullptr;
        return false;
    }
    if (index < 0 || static_cast<size_t>(index) >= entries_.size()) {
        return false;
    }
    stream = &stream_;
    entry = entries_[static_cast<size_t>(index)];
    return true;
}

bool InstallPackage::ReadExactly(unsigned char* buffer, size_t length)
{
    stream_.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(length));
    return !stream_.fail() && static_cast<size_t>(stream_.gcount()) == length;
}

bool InstallPackage::ContinueCrc(uint32_t& crc, uint64_t length, std::vector<unsigned char>& block)
{
    // The block grows with the data up to kReadBlockSize and no further.
    size_t wanted = static_cast<size_t>(std::min<uint64_t>(length, kReadBlockSize));
    if (block.size() < wanted) {
        block.resize(wanted);
    }
    CoreSystem::CRC32 checksum;
    while (length > 0) {
        size_t chunk = static_cast<size_t>(std::min<uint64_t>(length, block.size()));
        // A short read fails the check: the rest of the block holds bytes of an earlier read.
        if (!ReadExactly(block.data(), chunk)) {
            return false;
        }
        crc = checksum.Compute(crc, block.data(), chunk);
        length -= chunk;
    }
    return true;
}

void InstallPackage::ReportProgress(ProgressTarget* progress, int percent) const
{
    if (progress) {
        progress->Progress(percent, kVerifyingText);
    }
}

}  // namespace Boot
