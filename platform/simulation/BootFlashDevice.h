#pragma once
// The boot-flash driver "/dev/iplctl" of the simulated device. It keeps the factory data in two
// banks of three 256-byte blocks, the new NOR bank and the legacy OTP bank, each block erased
// (reads as 0xFF bytes), written, or failing (a read hands back what the block holds together
// with the failure status, as a driver does that has read the data but found it bad; a write to
// it fails with the same status). The write commands carry no bank: they write the new NOR bank.
//
// It also takes a boot image chunk by chunk (at most 1024 bytes each) between its open and a
// program command, which programs the collected image as the bootstrap or as the IPL and hands
// back a 4-byte status. Any command's devctl result can be set; every command is logged.
//
// Flash keeps what was written across a restart. Once given a file (KeepWrites), the device
// loads the blocks written in earlier runs from it and stores every block a write command
// changes there, so that the next boot of the device reads them back.

#include "platform/simulation/CommandDevice.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Platform {

class BootFlashDevice : public CommandDevice {
public:
    static constexpr const char* kPath = "/dev/iplctl";
    static constexpr size_t kBlockSize = 256;
    static constexpr size_t kMaxChunk = 1024;

    enum class Bank { NewNor, Legacy };
    enum class BlockState { Erased, Written, Failing };

    // devctl codes, by block number (1 to 3).
    static int ReadCommand(Bank bank, int block);
    static int WriteCommand(int block);
    static constexpr unsigned kNextChunk = 0x8004053D;
    static constexpr unsigned kProgramBootstrap = 0x4004053F;
    static constexpr unsigned kProgramIpl = 0x4004053E;

    struct ProgrammedImage {
        int command;  // kProgramBootstrap or kProgramIpl
        std::vector<uint8_t> image;
        int32_t status;
    };

    // Writes the block (padded with 0xFF or cut to 256 bytes) and marks it written.
    void SetBlock(Bank bank, int block, std::vector<uint8_t> bytes);
    void EraseBlock(Bank bank, int block);
    // Reads (and writes) of the block fail with the status from now on; its bytes stay.
    void FailBlock(Bank bank, int block, int status = EIO);

    // The file of the device root that keeps the written blocks between runs.
    static constexpr const char* kWritesFile = "/.host/boot-flash-writes.txt";
    // Loads the blocks the file holds into the new bank (over what it held), and from now on
    // stores there every block a write command puts into the flash. A file that is missing
    // counts as empty. The path is a host path. False, with a message, when the file cannot be
    // read or is not one of these.
    bool KeepWrites(const std::string& hostPath, std::string& error);
    // What the block holds (0xFF bytes when erased).
    std::vector<uint8_t> Block(Bank bank, int block) const;

    // The files of the device root that keep the last image programmed as the bootstrap and as
    // the IPL (exactly the bytes received), so a person can see what an install wrote.
    static constexpr const char* kBootImageFile = "/.host/boot-image.bin";
    static constexpr const char* kIplImageFile = "/.host/ipl-image.bin";
    // From now on every image programmed with status 0 replaces the host file of its kind (host
    // paths; an empty one keeps that kind in memory only).
    void KeepImages(const std::string& bootstrapHostPath, const std::string& iplHostPath);

    // The status a program command hands back (0 unless set).
    void SetProgramStatus(int command, int32_t status);
    // The chunk of this number (0 for the first after an open or a program command) is refused
    // with the result and not kept; the chunks before and after it are taken as usual.
    void RefuseChunk(size_t number, int result);

    int OpenCount() const;

    // Every image programmed, in order.
    std::vector<ProgrammedImage> Programmed() const;

    // The driver registered at kPath, if it is one of these.
    static std::shared_ptr<BootFlashDevice> Installed();

    int Open(int flags) override;

private:
    struct Slot {
        BlockState state = BlockState::Erased;
        int failure = 0;
        std::vector<uint8_t> bytes = std::vector<uint8_t>(kBlockSize, 0xFF);
    };

    Slot& At(Bank bank, int block);
    const Slot& At(Bank bank, int block) const;
    int Perform(int command, uint8_t* data, size_t length) override;
    // Writes the blocks of writtenBlocks_ to the kept file; the lock is held.
    void StoreWrites() const;

    Slot banks_[2][3];
    std::map<int, int32_t> programStatus_;
    std::vector<uint8_t> pending_;
    std::vector<ProgrammedImage> programmed_;
    std::map<size_t, int> refusedChunks_;
    size_t chunkNumber_ = 0;
    int opens_ = 0;
    std::string writesFile_;          // host path; empty: writes last for this run only
    std::string bootstrapFile_;       // host paths of KeepImages
    std::string iplFile_;
    std::vector<int> writtenBlocks_;  // new-bank blocks written by command or loaded, in order
};

}  // namespace Platform
