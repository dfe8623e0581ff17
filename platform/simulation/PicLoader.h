#pragma once
// The PIC microcontroller on the SoC's SPI bus ("/dev/spi0"), as its loader answers the host.
//
// Flash: 64 KiB with 16-bit addresses, 0xFF where never written. The loader itself lives below
// 0x2400 and is never erased or written; the application flash is 0x2400..0xFFFF. As in real
// flash a write only clears bits (new = old AND data), so a block written without an erase shows.
//
// Pins, read from the GPIO registers of port 0 at every exchange: chip select is bit 18 and reset
// bit 0, both active low and driven only while their bit is set in the in/out select register;
// an undriven pin floats high. An exchange while the chip is not selected or is held in reset is
// not seen at all: nothing changes and every byte comes back 0xFF. Until the first reset pulse
// (reset low, then high again) the PIC runs its application and answers no loader frame; each
// pulse restarts the loader: a pending reply is forgotten, the running CRC and byte count start
// again. Exchanges whose mode is not kMode or whose clock is above kMaxClock cannot be read and
// are ignored (counted with the ignored frames).
//
// Frames: request code, 0xAA, data, then the CRC-16/MODBUS of all that, high byte first. A
// frame whose byte 1 is not 0xAA, whose CRC is wrong, or whose code, length or fixed data bytes
// are none of the requests below is ignored (counted).
//   0x31 erase (data 0xB0, 5 bytes): the application flash goes back to 0xFF; the running CRC
//        and count start again.
//   0x32 write (address high, low, 0x01, 0x00, 256 bytes; 264 bytes): written when the block
//        lies inside the application flash, else refused (counted, not written). An accepted
//        block's data goes into the running CRC (from 0xFFFF) and adds 256 to the byte count.
//   0x33 verify (4 unset bytes, CRC high, low, count high, low; 12 bytes): ">>" when CRC and
//        count are the chip's own, "!!" otherwise.
//   0x04, 0x02, 0x12, 0x08 queries (data 0xB0, 5 bytes): a 16-bit value (SetQueryValue).
// A request's work is done when it arrives; its answer is ready only after the request's
// processing time (Clock monotonic time). A new request replaces the one before, answered or not.
//
// Replies come only through a poll: 0x08, bytes 1 and 2 of the request being answered, CRC. The
// answer: request code, two data bytes, CRC of the three, high byte first; before the processing
// time is over a busy answer (kBusyCode, 0, 0, CRC) instead. A poll may be repeated and gets the
// same answer again. A poll frame of an erase or a query (08 AA B0) is the very frame of the
// query 0x08, so the chip tells them apart by its state: a 0x08 frame whose bytes 1 and 2 are
// those of the current request (the last one taken since the last reset pulse) is a poll of it;
// any other 0x08 frame is the query 0x08 when its byte 2 is 0xB0, and is ignored otherwise. Once
// taken, the query is the current request, and the same frame then polls its answer.
//
// The flash can be kept in a host file (KeepFlash), rewritten after every change, so a run can
// be checked from outside and the next boot of the device finds the flash as it was left.

#include "platform/simulation/SpiPeripheral.h"

#include "platform/Spi.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Platform {

class PicLoader : public SpiPeripheral {
public:
    static constexpr const char* kSpiPath = "/dev/spi0";
    static constexpr const char* kFlashFile = "/.host/pic-flash.bin";

    static constexpr uint64_t kGpioDirection = 0xE6050004;  // port 0 in/out select, set bit: output
    static constexpr uint64_t kGpioOutput = 0xE6050008;     // port 0 output data
    static constexpr uint32_t kResetBit = 1u << 0;
    static constexpr uint32_t kChipSelectBit = 1u << 18;

    static constexpr uint32_t kMode = kSpiModeClockPhaseHalf | kSpiModeMsbFirst | 8;  // 0x608
    static constexpr uint32_t kMaxClock = 1000000;

    static constexpr size_t kFlashSize = 0x10000;
    static constexpr uint32_t kApplicationStart = 0x2400;
    static constexpr size_t kBlockSize = 256;

    static constexpr uint8_t kErase = 0x31;
    static constexpr uint8_t kWrite = 0x32;
    static constexpr uint8_t kVerify = 0x33;
    static constexpr uint8_t kPoll = 0x08;  // also the code of the query 0x08
    static constexpr uint8_t kBusyCode = 0x00;

    enum class ReplyFault {
        BadCrc,     // the answer's CRC is wrong
        WrongEcho,  // the answer names another request code (with a CRC that fits it)
        Silence,    // nothing drives the line: every byte 0xFF
    };

    struct VerifyRequest {
        uint16_t crc;  // as the host sent them
        uint16_t count;
        bool accepted;
    };

    PicLoader();

    // Loads the flash from the host file and from now on stores it there after every change. A
    // missing file leaves the flash erased. False, with a message, when the file cannot be read
    // or is not kFlashSize bytes long; its content is then ignored (and replaced at the first
    // change).
    bool KeepFlash(const std::string& hostPath, std::string& error);

    // Wires the chip to the GPIO pins of the device (write hooks on both registers), in place
    // of a chip wired before; it is then the Installed() one. The wiring ends with a reset of
    // the simulation.
    static void ConnectPins(const std::shared_ptr<PicLoader>& pic);
    // The chip wired to the pins, if any.
    static std::shared_ptr<PicLoader> Installed();

    void Exchange(uint32_t device, const SpiConfig& config, const uint8_t* send, uint8_t* receive,
                  size_t length) override;

    // How long the request of the code takes before its answer is ready.
    void SetProcessingTime(uint8_t code, std::chrono::milliseconds time);
    // The value the query of the code (0x04, 0x02, 0x12, 0x08) answers.
    void SetQueryValue(uint8_t code, uint16_t value);
    // The next answers (busy answers not counted) carry the fault; with several faults set, the
    // first in the order Silence, WrongEcho, BadCrc is used up first.
    void InjectFault(ReplyFault fault, int answers);
    // Every verify answers "!!" while set.
    void RefuseVerifies(bool refuse);

    // Whether the loader runs (a reset pulse was seen).
    bool InLoader() const;
    int ResetsSeen() const;
    int Erases() const;
    // Addresses of the blocks written, in order; refused blocks are not among them.
    std::vector<uint16_t> BlocksWritten() const;
    int WritesRefused() const;
    std::vector<VerifyRequest> Verifies() const;
    int FramesIgnored() const;

    std::vector<uint8_t> Flash() const;
    // Up to length bytes from the address (fewer at the end of the flash).
    std::vector<uint8_t> FlashAt(uint32_t address, size_t length) const;

private:
    struct Pins {
        bool selected;
        bool heldInReset;
    };

    struct Current {
        bool active = false;
        uint8_t code = 0;
        uint8_t byte1 = 0;
        uint8_t byte2 = 0;
        uint8_t data[2] = {0, 0};
        std::chrono::nanoseconds readyAt{0};
    };

    static Pins ReadPins();
    // The pins changed: a release of the reset line restarts the loader.
    void PinsChanged();
    void RestartLoader();

    // Takes the request frame (intact, arrived at the time); false when it is none the loader
    // knows. The lock is held, as in the members below.
    bool TakeRequest(const uint8_t* frame, size_t length, std::chrono::nanoseconds now);
    // The answer to a poll of the current request, into the 5 bytes received.
    void Answer(uint8_t* receive, std::chrono::nanoseconds now);
    void Erase();
    bool WriteBlock(uint32_t address, const uint8_t* data);
    // Writes the flash to the kept file, if any; the lock is held.
    void StoreFlash() const;

    mutable std::mutex mutex_;
    std::vector<uint8_t> flash_;
    std::string flashFile_;  // host path; empty: the flash lasts for this run only
    bool inLoader_ = false;
    bool resetHeld_ = false;
    Current current_;
    uint16_t runningCrc_ = 0xFFFF;
    uint16_t byteCount_ = 0;

    std::map<uint8_t, std::chrono::nanoseconds> processingTimes_;
    std::map<uint8_t, uint16_t> queryValues_;
    std::map<ReplyFault, int> faults_;
    bool refuseVerifies_ = false;

    int resets_ = 0;
    int erases_ = 0;
    std::vector<uint16_t> blocksWritten_;
    int writesRefused_ = 0;
    std::vector<VerifyRequest> verifies_;
    int framesIgnored_ = 0;
};

}  // namespace Platform
