#pragma once
// Driver of the Si4743 AM/FM/weather-band receiver on "/dev/i2c5" (7-bit address 0x63): power
// per band, the band limits, spacing and de-emphasis of six regions, tuning, stepping and
// seeking, tune and signal status, and in FM an RDS thread that drains the chip's RDS FIFO into
// an RdsData record. Nothing in the bootloader builds it; a radio application owns one.
//
// Results: 0 on success, -1 for a mode the operation does not serve, a clear-to-send time-out
// or a property that reads back another value, else the I2C error number; operations of several
// commands OR their results together.
//
// Threads and locks: every chip command runs under the I2C mutex, settling time included. The
// RDS record is guarded by the RDS mutex; the RDS thread holds it for a whole FIFO drain and
// takes the I2C mutex for each command inside (RDS mutex, then I2C mutex; never the other way
// round). The mode and the region, which the RDS thread reads without a lock, are atomic. The
// thread runs at most once at a time and is joined whenever one was started: at power-down,
// when a new power-up (of any band) succeeds, and at destruction.

#include "CoreSystem/FileHandles.h"
#include "radio/RdsData.h"
#include "radio/TuneStatus.h"

#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

class RdsAssembler;

class Si4743Tuner {
public:
    // Modes: the chip's POWER_UP function numbers, and off.
    static constexpr int kModeOff = -1;
    static constexpr int kModeFm = 0;
    static constexpr int kModeAm = 1;
    static constexpr int kModeWb = 3;

    static constexpr const char* kBusPath = "/dev/i2c5";
    static constexpr uint8_t kSlaveAddress = 0x63;
    // The longest transfers the I2C buffers take; longer requests are refused (EINVAL).
    static constexpr size_t kMaxWriteLength = 128;
    static constexpr size_t kMaxReadLength = 64;
    // FM_RDS_STATUS reads of one FIFO drain at most. The chip's FIFO holds far fewer groups, so
    // a drain ends here only when the chip keeps reporting groups left.
    static constexpr int kMaxGroupsPerDrain = 64;

    Si4743Tuner();
    virtual ~Si4743Tuner();
    Si4743Tuner(const Si4743Tuner&) = delete;
    Si4743Tuner& operator=(const Si4743Tuner&) = delete;

    // Power.
    int PowerUp(int mode);
    int PowerDown();
    int Mode() const { return mode_.load(); }

    // Region: band limits, spacing and de-emphasis.
    int SetRegion(int region);
    int Region() const { return region_.load(); }
    int ApplyBandLimits();
    int ApplySpacing();
    int ApplyDeemphasis();

    // Tuning (frequencies in Hz).
    int Tune(unsigned frequency);
    int StepUp();
    int StepDown();
    int Seek(bool up, bool wrap);
    int SeekDown(bool wrap) { return Seek(false, wrap); }
    int SeekUp(bool wrap) { return Seek(true, wrap); }
    int CancelSeek();
    int GetTuneStatus(TuneStatus& status);
    int SetSeekSnrThreshold(int mode, unsigned value);
    int SetSeekRssiThreshold(int mode, unsigned value);

    // Properties.
    int SetProperty(uint16_t property, uint16_t value);
    int GetProperty(uint16_t property, uint16_t& value);

    // RDS record.
    RdsData GetRdsData();
    void ClearRdsData();

    // One pass of the RDS thread (GET_INT_STATUS, then a FIFO drain when RDSINT is set) and the
    // drain itself, with the assembly state the caller keeps; callable directly. The drain reads
    // groups under the RDS mutex until the chip reports none left, a read fails, the mode leaves
    // FM or kMaxGroupsPerDrain groups have been read, and returns the number of groups read.
    void RdsPass(RdsAssembler& assembler);
    int DrainRdsFifo(RdsAssembler& assembler);
    // Whether an RDS thread has been started and not yet joined.
    bool RdsThreadRunning() const { return rdsThreadStarted_; }

    // Transport. I2CWrite sends 1 to 128 bytes, I2CRead receives 1 to 64 bytes: 0, or the devctl
    // error number (printed); other lengths are refused with EINVAL. SendCommand waits up to one
    // second for CTS, sends the command, reads the response (0 to 64 bytes) and sleeps the
    // opcode's settling time, all under the I2C mutex: 0, -1 when CTS never came, else the error
    // of the failing step.
    int I2CWrite(const uint8_t* data, size_t length);
    int I2CRead(uint8_t* destination, size_t count);
    int SendCommand(const uint8_t* command, size_t commandLength, uint8_t* response, size_t responseLength);
    int SendCommand(uint8_t opcode, uint8_t* response, size_t responseLength);
    int SendCommand(uint8_t opcode, uint8_t argument, uint8_t* response, size_t responseLength);
    static void CommandDelay(uint8_t opcode);

protected:
    // Starts the RDS thread at an FM power-up. Tests override it to drive RdsPass themselves.
    virtual void StartRdsThread();
    // The weather-band patch (kWeatherBandPatchSize bytes, radio/WeatherBandPatch.h) sent at a
    // weather-band power-up: the one built in, or nullptr when the build has none, in which case
    // a weather-band power-up prints why and gives -1 without any chip traffic. Tests override
    // it with a patch of their own.
    virtual const uint8_t* WeatherBandPatch() const;

private:
    static void* RdsThread(void* tuner);
    // Sets the mode to off and joins the RDS thread, when one was started.
    void StopRdsThread();
    int Step(bool up);

    CoreSystem::DeviceHandle descriptor_;
    const uint8_t slaveAddress_ = kSlaveAddress;
    pthread_mutex_t i2cMutex_;
    std::atomic<int> mode_{kModeOff};
    std::atomic<int> region_{0};
    unsigned fmBandBottom_ = 0;
    unsigned fmBandTop_ = 0;
    unsigned fmSpacing_ = 0;
    unsigned amBandBottom_ = 0;
    unsigned amBandTop_ = 0;
    unsigned amSpacing_ = 0;
    pthread_t rdsThread_{};
    bool rdsThreadStarted_ = false;
    // Posted to end the thread's 50 ms wait between passes at once when it is to stop.
    sem_t rdsWake_;
    RdsData rdsData_;
    pthread_mutex_t rdsMutex_;
};
