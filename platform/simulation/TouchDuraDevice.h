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

#include "platform/simulation/CommandDevice.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Platform {

class TouchDuraDevice : public CommandDevice {
public:
    static constexpr const char* kPath = "/dev/touch-dura";
    static constexpr size_t kMaxChunk = 1024;

    static constexpr unsigned kNextChunk = 0x8004053D;
    static constexpr unsigned kProgramTune = 0x40040540;

    struct ProgrammedTune {
        std::vector<uint8_t> tune;
        int32_t status;
    };

    ~TouchDuraDevice() override;

    // The file of the device root that keeps the last tune programmed (exactly the bytes
    // received), so a person can see what an install wrote; the Atmel node keeps its tunes there
    // too.
    static constexpr const char* kTuneFile = "/.host/touch-firmware.bin";
    // From now on every tune programmed with status 0 replaces the host file (a host path).
    void KeepTune(const std::string& hostPath);

    // The status the program command hands back (0 unless set).
    void SetProgramStatus(int32_t status);

    // Every tune programmed, in order.
    std::vector<ProgrammedTune> Programmed() const;
    int OpenCount() const;

    int Open(int flags) override;
    ssize_t Read(void* buffer, size_t length) override;

private:
    int Perform(int command, uint8_t* data, size_t length) override;
    // The descriptor of the input FIFO, opened on first use (and again when the node was made
    // anew); -1 when the node is missing.
    int InputDescriptor();

    int32_t programStatus_ = 0;
    std::vector<uint8_t> pending_;
    std::vector<ProgrammedTune> programmed_;
    int opens_ = 0;
    std::string tuneFile_;

    std::mutex inputMutex_;
    int input_ = -1;
};

}  // namespace Platform
