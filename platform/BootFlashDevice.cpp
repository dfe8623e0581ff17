/*
 * Simulates a boot flash device whose three data blocks exist in two banks, each slot holding the
 * block's bytes, a state and a failure status. Tests arrange slots with SetBlock, EraseBlock and
 * FailBlock and preset refused chunks and program statuses, then inspect state, bytes, the command
 * log, the open count and the collected or programmed images. Perform routes a command code to a
 * block read, a block write, an image chunk or a program command. Open clears the collected image
 * and the chunk counter, so each image runs from an open to its program command.
 */
#include "BootFlashDevice.h"

#include "Devices.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Platform {

namespace {

// Indexed by block number; slot 0 is unused so that a checked block of 1 to 3 indexes directly.
constexpr unsigned kReadNewBank[4] = {0, 0x40040548, 0x40040549, 0x4004054A};
constexpr unsigned kReadLegacyBank[4] = {0, 0x40040547, 0x40040543, 0x40040545};
constexpr unsigned kWrite[4] = {0, 0x80040546, 0x80040542, 0x80040544};

void CheckBlockNumber(int block)
{
    if (block < 1 || block > 3) {
        throw std::invalid_argument("boot flash: no data block " + std::to_string(block));
    }
}

// Any bank other than NewNor maps to row 1.
int IndexOf(BootFlashDevice::Bank bank) { return bank == BootFlashDevice::Bank::NewNor ? 0 : 1; }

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
    // Blocks are numbered from 1, so block 3 is element 2 of its bank.
    return banks_[IndexOf(bank)][block - 1];
}

const BootFlashDevice::Slot& BootFlashDevice::At(Bank bank, int block) const
{
    CheckBlockNumber(block);
    return banks_[IndexOf(bank)][block - 1];
}

void BootFlashDevice::SetBlock(Bank bank, int block, std::vector<uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Slot& slot = At(bank, block);
    // Shorter input is padded with 0xFF to kBlockSize and longer input is cut to it.
    bytes.resize(kBlockSize, 0xFF);
    slot.bytes = std::move(bytes);
    slot.state = BlockState::Written;
    slot.failure = 0;
}

void BootFlashDevice::EraseBlock(Bank bank, int block)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The slot is replaced by a default Slot, dropping its bytes, state and failure.
    At(bank, block) = Slot();
}

void BootFlashDevice::FailBlock(Bank bank, int block, int status)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Slot& slot = At(bank, block);
    slot.state = BlockState::Failing;
    slot.failure = status;
}

BootFlashDevice::BlockState BootFlashDevice::State(Bank bank, int block) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return At(bank, block).state;
}

std::vector<uint8_t> BootFlashDevice::Block(Bank bank, int block) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return At(bank, block).bytes;
}

void BootFlashDevice::SetProgramStatus(int command, int32_t status)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Keyed by the program command's code; a program command with no entry here reports 0.
    programStatus_[command] = status;
}

void BootFlashDevice::RefuseChunk(size_t number, int result)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Chunk numbers count from 0 after each Open or program command.
    refusedChunks_[number] = result;
}

std::vector<int> BootFlashDevice::CommandCodes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<int> codes;
    for (const Command& command : log_) {
        codes.push_back(command.command);
    }
    return codes;
}

int BootFlashDevice::OpenCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return opens_;
}

std::vector<uint8_t> BootFlashDevice::PendingImage() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_;
}

std::vector<BootFlashDevice::ProgrammedImage> BootFlashDevice::Programmed() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return programmed_;
}

std::shared_ptr<BootFlashDevice> BootFlashDevice::Installed()
{
    return std::dynamic_pointer_cast<BootFlashDevice>(DeviceRegistry::Find(kPath));
}

int BootFlashDevice::Open(int)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++opens_;
    // An image is collected between an open and its program command.
    pending_.clear();
    chunkNumber_ = 0;
    return 0;
}

int BootFlashDevice::Perform(int command, uint8_t* data, size_t length)
{
    const unsigned code = static_cast<unsigned>(command);
    for (int block = 1; block <= 3; ++block) {
        for (Bank bank : {Bank::NewNor, Bank::Legacy}) {
            // Each block's read code is compared for both banks.
            if (code != (bank == Bank::NewNor ? kReadNewBank[block] : kReadLegacyBank[block])) {
                continue;
            }
            // A longer buffer is accepted, but only kBlockSize bytes are copied; a failing slot
            // still copies its bytes before returning its failure status.
            if (!data || length < kBlockSize) {
                return EINVAL;
            }
            const Slot& slot = At(bank, block);
            std::memcpy(data, slot.bytes.data(), kBlockSize);
            return slot.state == BlockState::Failing ? slot.failure : 0;
        }
        // Writes always land in the NewNor bank and need exactly kBlockSize bytes.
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
            return 0;
        }
    }
    if (code == kNextChunk) {
        // The counter advances even for a refused or invalid chunk: refusing chunk 1 makes the
        // second chunk after Open return that result, and the third is numbered 2.
        auto refused = refusedChunks_.find(chunkNumber_++);
        if (refused != refusedChunks_.end()) {
            return refused->second;
        }
        // A zero length with null data is taken as an empty chunk.
        if (length > kMaxChunk || (length && !data)) {
            return EINVAL;
        }
        pending_.insert(pending_.end(), data, data + length);
        return 0;
    }
    if (code == kProgramBootstrap || code == kProgramIpl) {
        // The image's status is copied back into data as an int32_t.
        if (!data || length < sizeof(int32_t)) {
            return EINVAL;
        }
        auto status = programStatus_.find(command);
        ProgrammedImage image{command, std::move(pending_), status != programStatus_.end() ? status->second : 0};
        // Clearing after the move leaves the pending image empty for the next one.
        pending_.clear();
        chunkNumber_ = 0;
        std::memcpy(data, &image.status, sizeof image.status);
        programmed_.push_back(std::move(image));
        return 0;
    }
    // Codes matching no read, write, chunk or program command are answered with ENOTTY.
    return ENOTTY;
}

}  // namespace Platform
