// The factory data blocks: where they live, reading them (with the cache), checking and writing.

#include "CoreSystem/HardwareManager.h"
#include "CoreSystem/HardwareManagerWords.h"
#include "CoreSystem/SystemLogCode.h"

#include "CoreSystem/CRC32.h"
#include "platform/SystemLog.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace CoreSystem {
namespace Hardware {

namespace {

// Boot-flash commands by block number (index 0 unused).
constexpr unsigned kReadNewBank[4] = {0, 0x40040548, 0x40040549, 0x4004054A};
constexpr unsigned kReadLegacyBank[4] = {0, 0x40040547, 0x40040543, 0x40040545};
constexpr unsigned kWrite[4] = {0, 0x80040546, 0x80040542, 0x80040544};

// Block 1: the check value follows 252 bytes of data. Block 2: its length may reach this far.
constexpr size_t kBlock1DataLength = 252;
constexpr uint32_t kBlock2MaxLength = 248;

bool IsBlockNumber(int block) { return block >= eDataBlock1 && block <= eDataBlock3; }

uint32_t Checksum(const uint8_t* data, size_t length)
{
    CRC32 crc;
    return crc.Compute(crc.StartValue(), data, length);
}

uint32_t WordAtByte(const std::vector<uint8_t>& bytes, size_t at) { return Platform::LittleEndian::Read32(&bytes[at]); }

// Flash that was never written reads as 0xFF bytes.
bool IsErased(const std::vector<uint8_t>& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t byte) { return byte == 0xFF; });
}

void Log(const char* text) { Platform::Slogf(kSystemLogCode, kSystemLogSeverity, "%s", text); }

// One boot-flash command on the block buffer: 0 or the driver's errno.
int Issue(unsigned command, std::vector<uint8_t>& buffer)
{
    return Manager::DevCtl(Manager::GetIplctlHandle(), static_cast<int>(command), buffer.data(), buffer.size(),
                           nullptr);
}

}  // namespace

int Manager::GetDataBlockSize(int block) { return IsBlockNumber(block) ? static_cast<int>(kDataBlockSize) : 0; }

int Manager::CheckOTPLocation()
{
    if (!IsM2OrE2()) {
        return eOTPLocationNotFound;
    }
    if (otpLocation == eOTPLocationNotFound) {
        return eOTPLocationNotFound;
    }
    Log("Call from Check OTP Location");
    std::vector<uint8_t> buffer(kDataBlockSize, 0);
    // The driver answers 0 or an errno; only 0 is a read, whatever the buffer holds otherwise.
    int result = Issue(kReadNewBank[eDataBlock1], buffer);
    if (result == 0 && Checksum(buffer.data(), kBlock1DataLength) == WordAtByte(buffer, kBlock1DataLength)) {
        dataBlockCache[eDataBlock1] = buffer;
        otpLocation = eOTPLocationNewNorBank;
        return otpLocation;
    }
    otpLocation = IsM2() ? eOTPLocationLegacyBank : eOTPLocationNotFound;
    return otpLocation;
}

std::vector<uint8_t> Manager::ReadDataBlock(DataBlockEnum block, int location)
{
    std::vector<uint8_t> buffer(GetDataBlockSize(block), 0);
    if (location < 0) {
        return {};
    }
    if (location == eOTPLocationAutomatic) {
        auto cached = dataBlockCache.find(block);
        if (cached != dataBlockCache.end()) {
            return cached->second;
        }
        if (otpLocation == eOTPLocationNotFound) {
            Log("OTP Block is empty");
            return {};
        }
        location = CheckOTPLocation();
    }

    unsigned command = 0;
    if (location == eOTPLocationNewNorBank) {
        Log("OTP read from new NOR BANK");
        if (!IsBlockNumber(block)) {
            return {};
        }
        command = kReadNewBank[block];
    } else if (location == eOTPLocationLegacyBank) {
        Log("OTP read from Legacy OTP Bank");
        if (!IsM2() || !IsBlockNumber(block)) {
            return {};
        }
        command = kReadLegacyBank[block];
    } else {
        return {};
    }

    if (Issue(command, buffer) != 0) {
        return {};
    }
    dataBlockCache[block] = buffer;
    return buffer;
}

bool Manager::ValidateDataBlock(DataBlockEnum block, const std::vector<uint8_t>& bytes)
{
    if (bytes.size() != static_cast<size_t>(GetDataBlockSize(block))) {
        return false;
    }
    if (!IsM2OrE2()) {
        return false;
    }
    switch (block) {
    case eDataBlock1:
        return Checksum(bytes.data(), kBlock1DataLength) == WordAtByte(bytes, kBlock1DataLength);
    case eDataBlock2: {
        uint32_t length = WordAtByte(bytes, 0);
        if (length > kBlock2MaxLength) {
            return false;
        }
        return Checksum(bytes.data(), length) == WordAtByte(bytes, length);
    }
    case eDataBlock3:
        return true;
    default:
        return false;
    }
}

bool Manager::IsDataBlockValid(DataBlockEnum block)
{
    return ValidateDataBlock(block, ReadDataBlock(block, eOTPLocationAutomatic));
}

int Manager::WriteDataBlock(DataBlockEnum block, const std::vector<uint8_t>& bytes)
{
    const size_t size = static_cast<size_t>(GetDataBlockSize(block));
    if (bytes.empty() || bytes.size() > size) {
        return -1;
    }
    std::vector<uint8_t> padded(bytes);
    padded.resize(size, 0);
    if (!ValidateDataBlock(block, padded)) {
        return -1;
    }

    std::vector<uint8_t> legacy = ReadDataBlock(block, eOTPLocationLegacyBank);
    if (legacy.empty()) {
        legacy.assign(size, 0);
    }
    std::vector<uint8_t> newBank = ReadDataBlock(block, eOTPLocationNewNorBank);
    if (newBank.empty()) {
        newBank.assign(size, 0);
    }
    if (padded == legacy && padded == newBank) {
        return 0;
    }

    // Where the factory data lives decides what goes into the flash with the block (below).
    if (otpLocation == eOTPLocationAutomatic) {
        CheckOTPLocation();
    }
    dataBlockCache.erase(block);

    // The write commands carry no bank: the driver writes the new NOR bank. After a restart the
    // blocks are read from there only when it holds the factory data, that is a valid block 1;
    // otherwise an M2 reads its legacy bank again and the written block would be lost. So where
    // the factory data lies in the legacy bank, that bank's other blocks go into the new bank with
    // the written one, block 1 last: until block 1 is there a restart reads the legacy bank as
    // before, and from then on the new bank with every block. A legacy block that cannot be read,
    // or is erased, is not copied.
    std::vector<std::pair<DataBlockEnum, std::vector<uint8_t>>> writes;
    for (DataBlockEnum target : {eDataBlock2, eDataBlock3, eDataBlock1}) {
        if (target == block) {
            writes.emplace_back(target, padded);
        } else if (otpLocation == eOTPLocationLegacyBank) {
            std::vector<uint8_t> copy(kDataBlockSize, 0);
            if (Issue(kReadLegacyBank[target], copy) == 0 && !IsErased(copy)) {
                writes.emplace_back(target, copy);
            }
        }
    }
    for (const auto& write : writes) {
        std::vector<uint8_t> buffer(write.second);
        int result = Issue(kWrite[write.first], buffer);
        if (result == 0 && ReadDataBlock(write.first, eOTPLocationNewNorBank) != write.second) {
            // Reading the block back from the new bank checks the write (and leaves it cached).
            dataBlockCache.erase(write.first);
            result = EIO;
        }
        if (result != 0) {
            // The driver answers 0 or an errno; any other answer is a failure all the same. Where
            // the factory data is read from stays as it was, and the written block is not served
            // from the cache.
            dataBlockCache.erase(block);
            return result > 0 ? result : EIO;
        }
    }
    // A block 1 in the new bank (written, or copied from the legacy bank) makes it the place of
    // the factory data, as a restart will find.
    if (std::any_of(writes.begin(), writes.end(), [](const auto& write) { return write.first == eDataBlock1; })) {
        otpLocation = eOTPLocationNewNorBank;
    }
    return 0;
}

}  // namespace Hardware
}  // namespace CoreSystem
