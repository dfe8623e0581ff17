// Tuning, stepping and seeking in the band of the running mode, and the tune status.

#include "radio/CommandBytes.h"
#include "radio/Si4743Tuner.h"

#include <cstdint>

namespace {

// These tune and seek opcodes are the same values that CommandDelay matches to choose its settling
// wait.
constexpr uint8_t kFmTuneFreq = 0x20;
constexpr uint8_t kFmSeekStart = 0x21;
constexpr uint8_t kFmTuneStatus = 0x22;
constexpr uint8_t kFmRsqStatus = 0x23;
constexpr uint8_t kAmTuneFreq = 0x40;
constexpr uint8_t kAmSeekStart = 0x41;
constexpr uint8_t kAmTuneStatus = 0x42;
constexpr uint8_t kAmRsqStatus = 0x43;
constexpr uint8_t kWbTuneFreq = 0x50;
constexpr uint8_t kWbTuneStatus = 0x52;
constexpr uint8_t kWbRsqStatus = 0x53;

// TUNE_STATUS argument that cancels a seek.
constexpr uint8_t kCancelSeek = 0x02;

// The weather band, the same in every region: seven channels 25 kHz apart.
constexpr unsigned kWbBottom = 162400000;
constexpr unsigned kWbTop = 162550000;
// This spacing is also what Step uses to move one channel in the weather band.
constexpr unsigned kWbSpacing = 25000;

using RadioCommand::High;
using RadioCommand::Low;

// Into [bottom, top], then down onto the channel grid that starts at bottom.
unsigned OnGrid(unsigned frequency, unsigned bottom, unsigned top, unsigned spacing)
{
    if (frequency < bottom) {
        frequency = bottom;
    }
    if (frequency > top) {
        frequency = top;
    }
    // Clamps first and then rounds down. For example, with bottom 162400000 and spacing 25000, a
    // frequency of 162440000 gives 40000 % 25000 = 15000, so the result is 162425000. A spacing of
    // 0 returns the clamped value unchanged and avoids a modulo by zero.
    return spacing == 0 ? frequency : frequency - (frequency - bottom) % spacing;
}

}  // namespace

// Snaps the frequency onto the running band's grid and converts Hz to the chip's unit by integer
// division: 10 kHz for FM, 1 kHz for AM, 2.5 kHz for the weather band. The count is then split
// into two bytes with High and Low. One status byte is read back and dropped. An unknown mode
// returns -1 without sending anything.
int Si4743Tuner::Tune(unsigned frequency)
{
    uint8_t status = 0;
    switch (mode_) {
    case kModeFm: {
        // For example, 98100000 Hz becomes 9810.
        const unsigned tuned = OnGrid(frequency, fmBandBottom_, fmBandTop_, fmSpacing_) / 10000;
        const uint8_t command[5] = {kFmTuneFreq, 0x00, High(tuned), Low(tuned), 0x00};
        int result = SendCommand(command, sizeof command, &status, 1);
        // Runs even when the send failed, so RDS data from the previous station never survives a
        // tune attempt.
        ClearRdsData();
        return result;
    }
    case kModeAm: {
        // For example, 1000000 Hz becomes 1000.
        const unsigned tuned = OnGrid(frequency, amBandBottom_, amBandTop_, amSpacing_) / 1000;
        const uint8_t command[6] = {kAmTuneFreq, 0x00, High(tuned), Low(tuned), 0x00, 0x00};
        return SendCommand(command, sizeof command, &status, 1);
    }
    case kModeWb: {
        // 2.5 kHz units: 0xFDC0 for 162.400 MHz to 0xFDFC for 162.550 MHz.
        const unsigned tuned = OnGrid(frequency, kWbBottom, kWbTop, kWbSpacing) / 2500;
        const uint8_t command[4] = {kWbTuneFreq, 0x00, High(tuned), Low(tuned)};
        return SendCommand(command, sizeof command, &status, 1);
    }
    default:
        return -1;
    }
}

int Si4743Tuner::StepUp()
{
    return Step(true);
}

int Si4743Tuner::StepDown()
{
    return Step(false);
}

// One channel spacing up or down from the tuned frequency, wrapping at the band's ends.
int Si4743Tuner::Step(bool up)
{
    // The current frequency is read back from the chip. If that query fails, nothing is tuned and
    // -1 is returned.
    TuneStatus current;
    if (GetTuneStatus(current) != 0) {
        return -1;
    }
    // The weather-band values are the defaults, used for kModeWb and for any other mode; Tune then
    // rejects an unknown mode.
    int64_t bottom = kWbBottom;
    int64_t top = kWbTop;
    int64_t spacing = kWbSpacing;
    switch (mode_) {
    case kModeFm:
        bottom = fmBandBottom_;
        top = fmBandTop_;
        spacing = fmSpacing_;
        break;
    case kModeAm:
        bottom = amBandBottom_;
        top = amBandTop_;
        spacing = amSpacing_;
        break;
    default:
        break;
    }
    const int64_t frequency = current.frequency;
    // Uses int64 so that subtracting a spacing near zero cannot wrap. For example, stepping up
    // from 162550000 gives 162575000, which is above kWbTop, so the result wraps to 162400000.
    int64_t next = up ? frequency + spacing : frequency - spacing;
    if (up && next > top) {
        next = bottom;
    } else if (!up && next < bottom) {
        next = top;
    }
    // Tune snaps the value onto the grid again, so an off-grid current frequency still lands on a
    // channel.
    return Tune(static_cast<unsigned>(next));
}

int Si4743Tuner::Seek(bool up, bool wrap)
{
    // Up adds 8 and wrap adds 4, so an upward seek with wrap sends 12.
    const uint8_t flags = static_cast<uint8_t>((up ? 8 : 0) + (wrap ? 4 : 0));
    uint8_t status = 0;
    switch (mode_) {
    case kModeFm:
        ClearRdsData();
        return SendCommand(kFmSeekStart, flags, &status, 1);
    case kModeAm:
        return SendCommand(kAmSeekStart, flags, &status, 1);
    case kModeWb:
        // The chip does not seek the weather band: one channel on instead.
        return up ? StepUp() : StepDown();
    default:
        return -1;
    }
}

// Sends TUNE_STATUS with the cancel argument and discards the 8-byte answer. In every other mode,
// the weather band included, it returns 0 without touching the chip.
int Si4743Tuner::CancelSeek()
{
    uint8_t response[8] = {};
    switch (mode_) {
    case kModeFm:
        ClearRdsData();
        return SendCommand(kFmTuneStatus, kCancelSeek, response, sizeof response);
    case kModeAm:
        return SendCommand(kAmTuneStatus, kCancelSeek, response, sizeof response);
    default:
        return 0;
    }
}

// Issues the band's tune-status query, then its signal-quality query, and decodes fixed byte
// offsets. The status struct is filled only if both queries succeed.
int Si4743Tuner::GetTuneStatus(TuneStatus& status)
{
    // The two status commands of each band, their answer lengths and the frequency unit (Hz).
    struct StatusCommands {
        uint8_t tune;
        size_t tuneLength;
        uint8_t signal;
        size_t signalLength;
        // The number of Hz in one unit of the chip's frequency field.
        int unit;
    };
    // Read once, so the stereo and multipath decoding below uses the same mode that chose the
    // commands.
    const int mode = mode_;
    StatusCommands commands;
    switch (mode) {
    case kModeFm:
        commands = {kFmTuneStatus, 8, kFmRsqStatus, 8, 10000};
        break;
    case kModeAm:
        commands = {kAmTuneStatus, 8, kAmRsqStatus, 6, 1000};
        break;
    case kModeWb:
        commands = {kWbTuneStatus, 6, kWbRsqStatus, 8, 2500};
        break;
    default:
        return -1;
    }
    // Both buffers take the largest answer length, 8 bytes; a shorter answer leaves its tail at
    // zero.
    uint8_t tune[8] = {};
    int result = SendCommand(commands.tune, 0x00, tune, commands.tuneLength);
    if (result != 0) {
        return result;
    }
    uint8_t signal[8] = {};
    result = SendCommand(commands.signal, 0x00, signal, commands.signalLength);
    if (result != 0) {
        return result;
    }
    // Bytes 2 and 3 form a 16-bit count. For example, in the weather band 0xFDC0 is 64960, and
    // 64960 × 2500 = 162400000 Hz.
    status.frequency = (tune[2] * 256 + tune[3]) * commands.unit;
    status.seekTuneComplete = (signal[0] & 0x01) != 0;
    status.valid = (signal[2] & 0x01) != 0;
    // Stereo and multipath are forced to false and 0 outside FM, whatever those bytes hold.
    status.stereo = mode == kModeFm && (signal[3] & 0x80) != 0;
    status.rssi = signal[4];
    status.snr = signal[5];
    status.multipath = mode == kModeFm ? signal[6] : 0;
    return 0;
}
