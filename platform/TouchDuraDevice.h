#pragma once
// The UICO touch controller's driver "/dev/touch-dura" of the simulated device. It takes a touch
// tune chunk by chunk (at most 1024 bytes each) between its open and the program command, which
// programs the collected tune into the controller and hands back a 4-byte status (0 on success).
// Any command's devctl result can be set; every command is logged.
//
// Like the driver's node, the device is there only while the driver runs: it opens only while
// its node stands in the device root (the driver's start makes it appear, a slay removes it);
// otherwise an open fails with ENOENT as it does for a path nobody serves.
//
// The same node is the touch input the input queue reads. On the host that input is a FIFO in
// the device root (InputDevices writes the touch records into it), so a read of this device is
// served from that FIFO: it waits a short real moment for records and, when none came, fails
// with EINTR so that a reader that checks for its stop between reads can end.

#include "Device.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Platform {

class TouchDuraDevice : public Device {
public:
    static constexpr const char* kPath = "/dev/touch-dura";
    static constexpr size_t kMaxChunk = 1024;

    static constexpr unsigned kNextChunk = 0x8004053D;
    static constexpr unsigned kProgramTune = 0x40040540;

    struct Command {
        int command;
        size_t length;
        std::vector<uint8_t> data;  // the buffer as it stood after the command
        int result;
    };

    struct ProgrammedTune {
        std::vector<uint8_t> tune;
        int32_t status;
    };

    ~TouchDuraDevice() override;

    // From now on the command answers with the result and does nothing else; 0 gives it back its
    // ordinary behaviour.
    void SetResult(int command, int result);
    // The status the program command hands back (0 unless set).
    void SetProgramStatus(int32_t status);

    std::vector<Command> Log() const;
    std::vector<int> CommandCodes() const;
    // The chunks received since the last open or program command.
    std::vector<uint8_t> PendingTune() const;
    // Every tune programmed, in order.
    std::vector<ProgrammedTune> Programmed() const;
    int OpenCount() const;

    // The driver registered at kPath, if it is one of these.
    static std::shared_ptr<TouchDuraDevice> Installed();

    int Open(int flags) override;
    ssize_t Read(void* buffer, size_t length) override;
    int Devctl(int command, void* data, size_t length, int* info) override;

private:
    int Perform(int command, uint8_t* data, size_t length);
    // The descriptor of the input FIFO, opened on first use (and again when the node was made
    // anew); -1 when the node is missing.
    int InputDescriptor();

    mutable std::mutex mutex_;
    std::map<int, int> results_;
    int32_t programStatus_ = 0;
    std::vector<Command> log_;
    std::vector<uint8_t> pending_;
    std::vector<ProgrammedTune> programmed_;
    int opens_ = 0;

    std::mutex inputMutex_;
    int input_ = -1;
};

}  // namespace Platform
