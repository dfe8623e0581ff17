/*
 * Simulates a boot-flash device with two banks, new NOR and legacy, of three data blocks each,
 * driven through Perform's command codes. Block reads copy a block out of either bank. Block
 * writes go only to the new NOR bank and are listed in first-write order; once KeepWrites has
 * named a host file, the list is saved whole after each write. A second path collects image chunks
 * between an Open and a program command, records the image with its status and, on status 0,
 * replaces the bootstrap or IPL file named by KeepImages.
 */
#include "platform/simulation/BootFlashDevice.h"

#include "platform/Devices.h"
#include "platform/simulation/HostFile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace Platform {

namespace {

// These tables are indexed by block number; element 0 is never used, because CheckBlockNumber
// admits only 1 to 3.
constexpr unsigned kReadNewBank[4] = {0, 0x40040548, 0x40040549, 0x4004054A};
constexpr unsigned kReadLegacyBank[4] = {0, 0x40040547, 0x40040543, 0x40040545};
constexpr unsigned kWrite[4] = {0, 0x80040546, 0x80040542, 0x80040544};

// Blocks are numbered 1 to 3; anything else throws, which keeps table lookups and
// banks_[bank][block - 1] in range.
void CheckBlockNumber(int block)
{
    if (block < 1 || block > 3) {
        throw std::invalid_argument("boot flash: no data block " + std::to_string(block));
    }
}

int IndexOf(BootFlashDevice::Bank bank) { return bank == BootFlashDevice::Bank::NewNor ? 0 : 1; }

// Each header line starts with '#', so KeepWrites skips it when the file is read back.
const char kWritesHeader[] = "# Data blocks this device wrote into the new NOR bank of its boot flash, one a line:\n"
                             "# the block number and its 256 bytes in hexadecimal.\n";

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A valid line has exactly two fields: one digit from 1 to 3, then exactly 2 * kBlockSize hex
// digits of either case, high digit first. For example, "2 0aff..." gives block 2 with bytes 0x0A,
// 0xFF and so on. A third field, another length or a non-hex digit rejects the line.
bool ParseBlockLine(const std::string& line, int& block, std::vector<uint8_t>& bytes)
{
    std::istringstream fields(line);
    std::string number;
    std::string hex;
    std::string rest;
    if (!(fields >> number >> hex) || (fields >> rest) || number.size() != 1 || number[0] < '1' || number[0] > '3' ||
        hex.size() != 2 * BootFlashDevice::kBlockSize) {
        return false;
    }
    block = number[0] - '0';
    bytes.assign(BootFlashDevice::kBlockSize, 0);
    for (size_t i = 0; i < bytes.size(); ++i) {
        int high = HexDigit(hex[2 * i]);
        int low = HexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

}  // namespace

int BootFlashDevice::ReadCommand(Bank bank, int block)
{
    CheckBlockNumber(block);
    return static_cast<int>(bank == Bank::NewNor ? kReadNewBank[block] : kReadLegacyBank[block]);
}

int BootFlashDevice::WriteCommand(int block)
{
    CheckBlockNumber(block);
    return static_cast<int>(kWrite[block]);
}

BootFlashDevice::Slot& BootFlashDevice::At(Bank bank, int block)
{
    CheckBlockNumber(block);
    return banks_[IndexOf(bank)][block - 1];
}

const BootFlashDevice::Slot& BootFlashDevice::At(Bank bank, int block) const
{
    CheckBlockNumber(block);
    return banks_[IndexOf(bank)][block - 1];
}

// Short data is padded with 0xFF to a full block, and longer data is cut; the slot stops failing.
// The block is neither listed as written nor saved.
void BootFlashDevice::SetBlock(Bank bank, int block, std::vector<uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Slot& slot = At(bank, block);
    bytes.resize(kBlockSize, 0xFF);
    slot.bytes = std::move(bytes);
    slot.state = BlockState::Written;
    slot.failure = 0;
}

void BootFlashDevice::EraseBlock(Bank bank, int block)
{
    std::lock_guard<std::mutex> lock(mutex_);
    At(bank, block) = Slot();
}

// The bytes stay: reads still copy them but return the status, and writes to the block return it
// without changing anything.
void BootFlashDevice::FailBlock(Bank bank, int block, int status)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Slot& slot = At(bank, block);
    slot.state = BlockState::Failing;
    slot.failure = status;
}

// The whole file is parsed before any slot changes, so a bad line leaves every block as it was.
// Line numbers in messages count comment and empty lines too. A repeated block keeps the bytes of
// its last line but the place of its first. A missing file starts an empty list; an existing file
// that cannot be opened is an error. The path is kept only on success.
bool BootFlashDevice::KeepWrites(const std::string& hostPath, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::ifstream file(hostPath);
    if (file) {
        std::map<int, std::vector<uint8_t>> loaded;
        std::vector<int> order;
        std::string line;
        for (int number = 1; std::getline(file, line); ++number) {
            if (line.empty() || line[0] == '#') {
                continue;
            }
            int block = 0;
            std::vector<uint8_t> bytes;
            if (!ParseBlockLine(line, block, bytes)) {
                error = hostPath + ":" + std::to_string(number) + ": not a block number and 256 bytes in hexadecimal";
                return false;
            }
            if (!loaded.count(block)) {
                order.push_back(block);
            }
            loaded[block] = std::move(bytes);
        }
        if (file.bad()) {
            error = hostPath + ": cannot be read";
            return false;
        }
        for (int block : order) {
            Slot& slot = At(Bank::NewNor, block);
            slot.bytes = loaded[block];
            slot.state = BlockState::Written;
            slot.failure = 0;
        }
        writtenBlocks_ = order;
    } else {
        std::error_code ignored;
        if (std::filesystem::exists(hostPath, ignored)) {
            error = hostPath + ": cannot be read";
            return false;
        }
        writtenBlocks_.clear();
    }
    writesFile_ = hostPath;
    return true;
}

// Blocks go out in first-write order, one line each in lowercase hex, which is the form
// ParseBlockLine reads back.
void BootFlashDevice::StoreWrites() const
{
    if (writesFile_.empty()) {
        return;
    }
    std::ostringstream text;
    text << kWritesHeader;
    static const char kHex[] = "0123456789abcdef";
    for (int block : writtenBlocks_) {
        text << block << ' ';
        for (uint8_t byte : At(Bank::NewNor, block).bytes) {
            text << kHex[byte >> 4] << kHex[byte & 0x0F];
        }
        text << '\n';
    }
    // Replaced whole: a run that ends in the middle leaves the blocks of the last write or of the
    // one before, never a torn file.
    const std::string whole = text.str();
    ReplaceHostFile(writesFile_, whole.data(), whole.size());
}

std::vector<uint8_t> BootFlashDevice::Block(Bank bank, int block) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return At(bank, block).bytes;
}

void BootFlashDevice::KeepImages(const std::string& bootstrapHostPath, const std::string& iplHostPath)
{
    std::lock_guard<std::mutex> lock(mutex_);
    bootstrapFile_ = bootstrapHostPath;
    iplFile_ = iplHostPath;
}

void BootFlashDevice::SetProgramStatus(int command, int32_t status)
{
    std::lock_guard<std::mutex> lock(mutex_);
    programStatus_[command] = status;
}

void BootFlashDevice::RefuseChunk(size_t number, int result)
{
    std::lock_guard<std::mutex> lock(mutex_);
    refusedChunks_[number] = result;
}

int BootFlashDevice::OpenCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return opens_;
}

std::vector<BootFlashDevice::ProgrammedImage> BootFlashDevice::Programmed() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return programmed_;
}

// Null when nothing is registered at kPath or the registered device has another type.
std::shared_ptr<BootFlashDevice> BootFlashDevice::Installed()
{
    return std::dynamic_pointer_cast<BootFlashDevice>(DeviceRegistry::Find(kPath));
}

// The chunk count restarts here, so refused chunk numbers count from this open.
int BootFlashDevice::Open(int)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++opens_;
    // An image is collected between an open and its program command.
    pending_.clear();
    chunkNumber_ = 0;
    return 0;
}

// Codes are matched block by block: both read codes, then the write code. Unmatched codes then go
// to the chunk and program commands, and ENOTTY is returned for any other.
int BootFlashDevice::Perform(int command, uint8_t* data, size_t length)
{
    const unsigned code = static_cast<unsigned>(command);
    for (int block = 1; block <= 3; ++block) {
        for (Bank bank : {Bank::NewNor, Bank::Legacy}) {
            if (code != (bank == Bank::NewNor ? kReadNewBank[block] : kReadLegacyBank[block])) {
                continue;
            }
            // A read needs a buffer of at least one block, and it gets the slot's bytes even when
            // the block is failing.
            if (!data || length < kBlockSize) {
                return EINVAL;
            }
            const Slot& slot = At(bank, block);
            std::memcpy(data, slot.bytes.data(), kBlockSize);
            return slot.state == BlockState::Failing ? slot.failure : 0;
        }
        // A write must be exactly one block and lands in the new NOR bank; a failing block is left
        // untouched. A block joins the list on its first write only, and the list is saved after
        // every write.
        if (code == kWrite[block]) {
            if (!data || length != kBlockSize) {
                return EINVAL;
            }
            Slot& slot = At(Bank::NewNor, block);
            if (slot.state == BlockState::Failing) {
                return slot.failure;
            }
            slot.bytes.assign(data, data + kBlockSize);
            slot.state = BlockState::Written;
            if (std::find(writtenBlocks_.begin(), writtenBlocks_.end(), block) == writtenBlocks_.end()) {
                writtenBlocks_.push_back(block);
            }
            StoreWrites();
            return 0;
        }
    }
    // The chunk number advances on every call, refused or invalid, so RefuseChunk(2) refuses the
    // third chunk call after an open or program. Accepted chunks are appended to the pending
    // image.
    if (code == kNextChunk) {
        auto refused = refusedChunks_.find(chunkNumber_++);
        if (refused != refusedChunks_.end()) {
            return refused->second;
        }
        if (length > kMaxChunk || (length && !data)) {
            return EINVAL;
        }
        pending_.insert(pending_.end(), data, data + length);
        return 0;
    }
    // The buffer must hold an int32_t, which receives the status set for this command, or 0 if
    // none was set. The pending bytes become the recorded image, and the chunk count restarts.
    // Only a zero status with a kept path replaces the host file.
    if (code == kProgramBootstrap || code == kProgramIpl) {
        if (!data || length < sizeof(int32_t)) {
            return EINVAL;
        }
        auto status = programStatus_.find(command);
        ProgrammedImage image{command, std::move(pending_), status != programStatus_.end() ? status->second : 0};
        pending_.clear();
        chunkNumber_ = 0;
        std::memcpy(data, &image.status, sizeof image.status);
        const std::string& kept = code == kProgramBootstrap ? bootstrapFile_ : iplFile_;
        if (image.status == 0 && !kept.empty()) {
            ReplaceHostFile(kept, image.image.data(), image.image.size());
        }
        programmed_.push_back(std::move(image));
        return 0;
    }
    return ENOTTY;
}

}  // namespace Platform
