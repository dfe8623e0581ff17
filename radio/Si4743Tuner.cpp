// The receiver driver's life: the bus and locks, power-up per band (with the weather-band patch
// and, in FM, the RDS set-up and thread), the revision print and power-down.

#include "radio/Si4743Tuner.h"

#include "platform/Devices.h"
#include "radio/WeatherBandPatch.h"

#include <fcntl.h>

#include <cstdio>
#include <iostream>

namespace {

constexpr uint8_t kPowerUp = 0x01;
constexpr uint8_t kGetRevision = 0x10;
constexpr uint8_t kPowerDown = 0x11;
// POWER_UP's operating-mode byte, and the weather-band function with the patch flag.
constexpr uint8_t kOperatingMode = 0xB0;
constexpr uint8_t kWeatherBandWithPatch = 0x23;

struct PropertyValue {
    uint16_t property;
    uint16_t value;
};

// Written at every FM power-up: the RDS interrupt source, FIFO count and configuration, then
// values of the chip's own FM properties as this device uses them.
constexpr PropertyValue kFmProperties[] = {
    {0x1500, 1},   {0x1501, 0},   {0x1502, 0xAA01}, {0x1503, 0x1444}, {0x1804, 30},
    {0x1808, 100}, {0x1809, 100}, {0x180C, 3},      {0x1A05, 80},
};

constexpr uint16_t kDigitalOutputFormat = 0x0102;
constexpr uint16_t kDigitalOutputSampleRate = 0x0104;

}  // namespace

Si4743Tuner::Si4743Tuner() : descriptor_(Platform::Open(kBusPath, O_RDWR))
{
    pthread_mutex_init(&i2cMutex_, nullptr);
    pthread_mutex_init(&rdsMutex_, nullptr);
    sem_init(&rdsWake_, 0, 0);
}

Si4743Tuner::~Si4743Tuner()
{
    StopRdsThread();
    descriptor_.reset();
    sem_destroy(&rdsWake_);
    pthread_mutex_destroy(&rdsMutex_);
    pthread_mutex_destroy(&i2cMutex_);
}

int Si4743Tuner::PowerUp(int mode)
{
    if (mode != kModeFm && mode != kModeAm && mode != kModeWb) {
        return -1;
    }
    uint8_t status = 0;
    if (mode == kModeWb) {
        const uint8_t* patch = WeatherBandPatch();
        if (!patch) {
            // The chip does not run the weather band without its maker's patch, and a patch
            // made up here could harm it: nothing goes out.
            std::printf("Weather band refused: this build has no weather-band patch (RADIO_WEATHER_BAND_PATCH)\n");
            std::fflush(stdout);
            return -1;
        }
        // The chip takes the patch only right after a POWER_UP that asks for it; its results
        // are not looked at, the POWER_UP below tells.
        const uint8_t patchedPowerUp[3] = {kPowerUp, kWeatherBandWithPatch, kOperatingMode};
        SendCommand(patchedPowerUp, sizeof patchedPowerUp, &status, 1);
        for (size_t record = 0; record < kWeatherBandPatchRecords; ++record) {
            SendCommand(patch + record * kWeatherBandPatchRecordSize, kWeatherBandPatchRecordSize, &status, 1);
        }
    }
    const uint8_t powerUp[3] = {kPowerUp, static_cast<uint8_t>(mode), kOperatingMode};
    int result = SendCommand(powerUp, sizeof powerUp, &status, 1);
    if (result != 0) {
        return result;
    }
    // A thread of an earlier FM power-up ends here: a new FM power-up starts a fresh one with
    // blank assembly state, and any other band has none. The record is blanked once the thread
    // has ended, so that nothing refills it: another band has no station name or text.
    StopRdsThread();
    ClearRdsData();
    mode_ = mode;

    result = 0;
    if (mode == kModeFm) {
        for (const PropertyValue& setting : kFmProperties) {
            result |= SetProperty(setting.property, setting.value);
        }
        StartRdsThread();
    }
    uint8_t revision[9] = {};
    result |= SendCommand(kGetRevision, revision, sizeof revision);
    // Zeroed above, so a failed GET_REV prints zeros rather than stale bytes.
    std::cerr << "\tLast 2 Digits of Part Number = " << static_cast<unsigned>(revision[1]) << '\n'
              << "\tFW Major = " << static_cast<char>(revision[2]) << '\n'
              << "\tFW Minor = " << static_cast<char>(revision[3]) << '\n'
              << "\tPatch High = " << static_cast<unsigned>(revision[4]) << '\n'
              << "\tPatch Low = " << static_cast<unsigned>(revision[5]) << '\n'
              << "\tComponent Major = " << static_cast<char>(revision[6]) << '\n'
              << "\tComponent Minor = " << static_cast<char>(revision[7]) << '\n'
              << "\tChip Revision = " << static_cast<char>(revision[8]) << '\n'
              << std::flush;
    result |= SetProperty(kDigitalOutputFormat, 2);
    result |= SetProperty(kDigitalOutputSampleRate, 48000);
    result |= SetRegion(region_);
    return result;
}

int Si4743Tuner::PowerDown()
{
    // Off before POWER_DOWN goes out, so the RDS thread ends even when the command fails. The
    // record is blanked after the thread has ended, or a last pass could refill it.
    StopRdsThread();
    ClearRdsData();
    mode_ = kModeOff;
    uint8_t status = 0;
    return SendCommand(kPowerDown, &status, 1);
}

const uint8_t* Si4743Tuner::WeatherBandPatch() const { return BuiltInWeatherBandPatch(); }

void Si4743Tuner::StartRdsThread()
{
    if (rdsThreadStarted_) {
        return;
    }
    if (pthread_create(&rdsThread_, nullptr, &Si4743Tuner::RdsThread, this) != 0) {
        return;
    }
    rdsThreadStarted_ = true;
    pthread_setname_np(rdsThread_, "Si4743RdsThread");
}

void Si4743Tuner::StopRdsThread()
{
    if (!rdsThreadStarted_) {
        return;
    }
    mode_ = kModeOff;
    sem_post(&rdsWake_);
    pthread_join(rdsThread_, nullptr);
    rdsThreadStarted_ = false;
    // A wake-up the thread did not take would cut the next thread's first wait short.
    while (sem_trywait(&rdsWake_) == 0) {
    }
}
