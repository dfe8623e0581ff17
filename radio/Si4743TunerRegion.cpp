// Regions (band limits, channel spacing, de-emphasis), seek thresholds and the chip's
// properties.

#include "radio/CommandBytes.h"
#include "radio/Si4743Tuner.h"

namespace {

// Both commands go out with a zero second byte. SetProperty sends SET_PROPERTY and then
// GET_PROPERTY to read the value back.
constexpr uint8_t kSetProperty = 0x12;
constexpr uint8_t kGetProperty = 0x13;

constexpr uint16_t kFmDeemphasis = 0x1100;
constexpr uint16_t kFmSeekBandBottom = 0x1400;
constexpr uint16_t kFmSeekBandTop = 0x1401;
constexpr uint16_t kFmSeekFreqSpacing = 0x1402;
constexpr uint16_t kFmSeekTuneSnrThreshold = 0x1403;
constexpr uint16_t kFmSeekTuneRssiThreshold = 0x1404;
constexpr uint16_t kAmDeemphasis = 0x3100;
constexpr uint16_t kAmSeekBandBottom = 0x3400;
constexpr uint16_t kAmSeekBandTop = 0x3401;
constexpr uint16_t kAmSeekFreqSpacing = 0x3402;
constexpr uint16_t kAmSeekSnrThreshold = 0x3403;
constexpr uint16_t kAmSeekRssiThreshold = 0x3404;
constexpr uint16_t kWbSnrThreshold = 0x5403;
constexpr uint16_t kWbRssiThreshold = 0x5404;

// FM_DEEMPHASIS values.
constexpr uint16_t kDeemphasis50us = 1;
constexpr uint16_t kDeemphasis75us = 2;

using RadioCommand::High;
using RadioCommand::Low;

// FM and the weather band take 0 to 127: a value with bit 7 set becomes 127. AM takes at most 63.
unsigned FmThreshold(unsigned value) { return (value & 0x80) ? 127 : value; }
// Examples: FmThreshold(200) gives 127 because 200 has bit 7 set, FmThreshold(90) gives 90, and
// AmThreshold(70) gives 63.
unsigned AmThreshold(unsigned value) { return value > 63 ? 63 : value; }

}  // namespace

int Si4743Tuner::SetRegion(int region)
{
    // Stored before the three Apply steps because all of them read region_. The bitwise OR runs
    // all three even after one fails, so the errors merge (-1 | 5 is -1).
    region_ = region;
    return ApplyBandLimits() | ApplySpacing() | ApplyDeemphasis();
}

int Si4743Tuner::ApplyBandLimits()
{
    const int region = region_;
    // The cached limits are set in every mode. The chip receives them only in FM (units of 10 kHz,
    // so 87.5 MHz is 8750) or in AM (kHz, so 531 kHz is 531); any other mode returns 0 with no
    // chip traffic.
    fmBandBottom_ = region == 3 ? 76000000 : 87500000;
    fmBandTop_ = region == 3 ? 95000000 : 107900000;
    amBandBottom_ = region >= 1 && region <= 5 ? 531000 : 520000;
    amBandTop_ = 1710000;
    if (mode_ == kModeFm) {
        return SetProperty(kFmSeekBandBottom, static_cast<uint16_t>(fmBandBottom_ / 10000)) |
               SetProperty(kFmSeekBandTop, static_cast<uint16_t>(fmBandTop_ / 10000));
    }
    if (mode_ == kModeAm) {
        return SetProperty(kAmSeekBandBottom, static_cast<uint16_t>(amBandBottom_ / 1000)) |
               SetProperty(kAmSeekBandTop, static_cast<uint16_t>(amBandTop_ / 1000));
    }
    return 0;
}

int Si4743Tuner::ApplySpacing()
{
    // Regions outside 0 to 5 fall to the default of 100 kHz FM and 10 kHz AM. Example: region 0
    // sends an FM spacing of 200000 / 10000 = 20, or in AM 10000 / 1000 = 10.
    switch (region_) {
    case 0:
        fmSpacing_ = 200000;
        amSpacing_ = 10000;
        break;
    case 1:
        fmSpacing_ = 100000;
        amSpacing_ = 9000;
        break;
    case 2:
        fmSpacing_ = 50000;
        amSpacing_ = 9000;
        break;
    case 3:
    case 4:
    case 5:
        fmSpacing_ = 100000;
        amSpacing_ = 9000;
        break;
    default:
        fmSpacing_ = 100000;
        amSpacing_ = 10000;
        break;
    }
    if (mode_ == kModeFm) {
        return SetProperty(kFmSeekFreqSpacing, static_cast<uint16_t>(fmSpacing_ / 10000));
    }
    if (mode_ == kModeAm) {
        return SetProperty(kAmSeekFreqSpacing, static_cast<uint16_t>(amSpacing_ / 1000));
    }
    return 0;
}

int Si4743Tuner::ApplyDeemphasis()
{
    if (mode_ == kModeFm) {
        const int region = region_;
        // Regions 1, 3 and 4 get 50 µs; regions 0, 2, 5 and any other region get 75 µs. In AM the
        // de-emphasis property is written as 0.
        const bool fiftyMicroseconds = region == 1 || region == 3 || region == 4;
        return SetProperty(kFmDeemphasis, fiftyMicroseconds ? kDeemphasis50us : kDeemphasis75us);
    }
    if (mode_ == kModeAm) {
        return SetProperty(kAmDeemphasis, 0);
    }
    return 0;
}

int Si4743Tuner::SetSeekSnrThreshold(int mode, unsigned value)
{
    // The mode argument picks the property, not the current mode_, so a threshold can be written
    // for any of the three bands. Any other mode gives -1 with no chip traffic.
    switch (mode) {
    case kModeFm:
        return SetProperty(kFmSeekTuneSnrThreshold, static_cast<uint16_t>(FmThreshold(value)));
    case kModeAm:
        return SetProperty(kAmSeekSnrThreshold, static_cast<uint16_t>(AmThreshold(value)));
    case kModeWb:
        return SetProperty(kWbSnrThreshold, static_cast<uint16_t>(FmThreshold(value)));
    default:
        return -1;
    }
}

int Si4743Tuner::SetSeekRssiThreshold(int mode, unsigned value)
{
    switch (mode) {
    case kModeFm:
        return SetProperty(kFmSeekTuneRssiThreshold, static_cast<uint16_t>(FmThreshold(value)));
    case kModeAm:
        return SetProperty(kAmSeekRssiThreshold, static_cast<uint16_t>(AmThreshold(value)));
    case kModeWb:
        return SetProperty(kWbRssiThreshold, static_cast<uint16_t>(FmThreshold(value)));
    default:
        return -1;
    }
}

int Si4743Tuner::SetProperty(uint16_t property, uint16_t value)
{
    // Example: property 0x1402 with value 20 goes out as 0x12, 0x00, 0x14, 0x02, 0x00, 0x14.
    const uint8_t set[6] = {kSetProperty, 0x00, High(property), Low(property), High(value), Low(value)};
    uint8_t status = 0;
    int result = SendCommand(set, sizeof set, &status, 1);
    if (result != 0) {
        return result;
    }
    uint16_t readBack = 0;
    result = GetProperty(property, readBack);
    if (result != 0) {
        return result;
    }
    // If the chip holds a value other than the one written, the result is -1 even though the write
    // succeeded.
    return readBack == value ? 0 : -1;
}

int Si4743Tuner::GetProperty(uint16_t property, uint16_t& value)
{
    const uint8_t get[4] = {kGetProperty, 0x00, High(property), Low(property)};
    // Starts as 0xFF, so a failed command gives 0xFFFF along with its error.
    uint8_t response[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    int result = SendCommand(get, sizeof get, response, sizeof response);
    // The value sits in bytes 2 and 3, high byte first: 0x00 then 0x14 give 20.
    value = static_cast<uint16_t>(response[2] * 256 + response[3]);
    return result;
}
