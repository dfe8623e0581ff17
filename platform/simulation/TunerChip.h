#pragma once
// The AM/FM/weather-band receiver chip of the simulated device, at 7-bit address 0x63 of
// "/dev/i2c5". A write transfer is one command (opcode, then its arguments); a read transfer
// returns the status byte followed by the answer of the last command, zero-padded to the length
// read. The status byte carries CTS (bit 7), the error bit (bit 6), RDSINT (bit 2, groups wait in
// the RDS FIFO while the chip runs FM) and STCINT (bit 0, the last tune or seek is complete).
//
// What it models: power-up per band (function 0 FM, 1 AM, 3 weather band; bit 5 of the function
// asks for a patch, whose PATCH_ARGS and PATCH_DATA records it counts), properties with
// read-back (cleared by every power-up, as the chip's reset does), tuning, and seeking over a
// list of stations with their signal levels, against the seek band, spacing and thresholds the
// properties hold; tune and signal status; an RDS group FIFO that tests fill. Commands run at
// once (a seek is complete when the next status is read). A command for another band than the
// running one, or an opcode it does not know, is answered with the error bit and not carried
// out. Tests can hold CTS off for a number of reads or for ever, refuse writes of an opcode or
// every read with an errno, and set the error bit on an opcode's answers. Every write transfer
// it acknowledges is kept in its command log, with the length of the response read after it.

#include "platform/simulation/I2CBus.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Platform {

class TunerChip : public I2CSlave {
public:
    static constexpr const char* kBusPath = "/dev/i2c5";
    static constexpr uint32_t kAddress = 0x63;

    static constexpr uint8_t kClearToSend = 0x80;
    static constexpr uint8_t kErrorBit = 0x40;
    static constexpr uint8_t kRdsInterrupt = 0x04;
    static constexpr uint8_t kSeekTuneComplete = 0x01;

    // POWER_UP function numbers of the bands; kPoweredDown while the chip is off.
    static constexpr int kPoweredDown = -1;
    static constexpr int kFm = 0;
    static constexpr int kAm = 1;
    static constexpr int kWeatherBand = 3;

    // HoldClearToSend: every read from now on shows CTS clear.
    static constexpr int kNever = -1;

    struct Station {
        unsigned frequency;  // Hz
        uint8_t rssi;        // dBuV
        uint8_t snr;         // dB
        bool stereo = false;
        uint8_t multipath = 0;
    };

    // Blocks A to D of one RDS group.
    struct RdsGroup {
        uint16_t a;
        uint16_t b;
        uint16_t c;
        uint16_t d;
    };

    TunerChip();

    // The next reads (the count) show CTS clear, then it is set again; kNever holds it off for
    // ever, 0 lets it through at once.
    void HoldClearToSend(int reads);
    // Writes of the opcode are not acknowledged (the errno) while it is not 0.
    void FailWrites(uint8_t opcode, int error);
    // Every read fails with the errno while it is not 0.
    void FailReads(int error);
    // Commands with the opcode are answered with the error bit set and not carried out.
    void SetErrorBit(uint8_t opcode, bool on);
    // The eight bytes GET_REV answers after its status.
    void SetRevision(const std::vector<uint8_t>& bytes);

    // A station in a band (kFm, kAm or kWeatherBand).
    void AddStation(int band, const Station& station);

    // Groups queued behind those still in the FIFO.
    void QueueRdsGroups(const std::vector<RdsGroup>& groups);
    // Stuck: every FM_RDS_STATUS answers the front group again and reports the given number of
    // groups still waiting; the FIFO never empties. 0 ends it.
    void StickRdsFifo(uint8_t remaining);
    size_t RdsGroupsWaiting() const;

    int Band() const;
    // The frequency tuned, Hz (0 before the first tune of a power-up).
    unsigned Frequency() const;
    bool HasProperty(uint16_t property) const;
    uint16_t Property(uint16_t property) const;
    // PATCH_ARGS and PATCH_DATA records taken since the last POWER_UP that asked for a patch.
    size_t PatchRecords() const;
    // Seek cancels asked for (a TUNE_STATUS with its cancel flag).
    int SeekCancels() const;

    // Every command acknowledged, in order.
    std::vector<std::vector<uint8_t>> Commands() const;
    // For each command of Commands(), the number of bytes the read of its response asked for (0
    // when none was read). Worked out as a driver talks to the chip: reads of the status until
    // it shows CTS before each command, then the command, then the response read right after it;
    // of the reads that find CTS set after a command, the last one before the next write is the
    // next command's status read, and a first one before it is the response.
    std::vector<size_t> ResponseLengths() const;
    // The opcodes of the command log, without the ones given (such as the RDS thread's polls).
    std::vector<uint8_t> Opcodes(const std::vector<uint8_t>& without = {}) const;
    void ClearCommands();

    int Receive(const std::vector<uint8_t>& bytes) override;
    int Read(std::vector<uint8_t>& bytes) override;

private:
    struct Signal {
        uint8_t rssi = 0;
        uint8_t snr = 0;
        bool stereo = false;
        uint8_t multipath = 0;
        bool station = false;
    };
    // The seek band and spacing of a band, in the units of its tune commands.
    struct SeekGrid {
        unsigned bottom;
        unsigned top;
        unsigned spacing;
        unsigned unit;  // Hz per unit
    };

    void Execute(const std::vector<uint8_t>& command);
    bool ServesBand(uint8_t opcode) const;
    void Tune(unsigned frequency);
    void Seek(bool up, bool wrap);
    SeekGrid GridOf(int band) const;
    Signal SignalAt(unsigned frequency) const;
    bool IsValid(unsigned frequency) const;
    uint16_t PropertyOr(uint16_t property, uint16_t fallback) const;
    void AnswerTuneStatus(uint8_t opcode, uint8_t flags);
    void AnswerSignalStatus(uint8_t opcode);
    void AnswerRdsStatus();
    uint8_t Status();

    mutable std::mutex mutex_;
    int holdClearToSend_ = 0;
    std::map<uint8_t, int> writeFailures_;
    int readFailure_ = 0;
    std::map<uint8_t, bool> errorBits_;
    std::vector<uint8_t> revision_;
    std::map<int, std::vector<Station>> stations_;
    std::deque<RdsGroup> rdsFifo_;
    uint8_t stuckRemaining_ = 0;

    int band_ = kPoweredDown;
    unsigned frequency_ = 0;
    bool seekTuneComplete_ = false;
    bool bandLimit_ = false;
    bool error_ = false;
    std::map<uint16_t, uint16_t> properties_;
    size_t patchRecords_ = 0;
    bool patching_ = false;
    int seekCancels_ = 0;
    std::vector<uint8_t> answer_;  // the bytes after the status byte
    std::vector<std::vector<uint8_t>> commands_;
    // Per command of the log, the lengths of the reads after it that found CTS set, up to the
    // next write; and whether the last command's reads are still being counted (no write since).
    std::vector<std::vector<size_t>> readyReads_;
    bool countingReads_ = false;
};

// "/dev/i2c5" with the receiver chip at kAddress. Returns the chip. The host program does not
// install it: nothing on the bootloader's path drives the receiver.
std::shared_ptr<TunerChip> InstallTunerHardware();

}  // namespace Platform
