#pragma once
// The tuning state and signal quality the receiver reports (Si4743Tuner::GetTuneStatus).

#include <cstdint>

struct TuneStatus {
    int frequency = 0;  // Hz
    bool seekTuneComplete = false;
    bool valid = false;     // the chip judges the channel valid
    bool stereo = false;    // FM pilot present; false in AM and the weather band
    uint8_t rssi = 0;       // dBuV
    uint8_t snr = 0;        // dB
    uint8_t multipath = 0;  // 0 in AM and the weather band
};
