#pragma once
// The receiver driver's tests: a simulated device with the receiver chip on "/dev/i2c5", and a
// driver whose FM power-up starts no RDS thread, so that a test drives the RDS passes itself
// and the chip's command log holds only what the test caused, and whose weather-band patch is
// a made-up one.

#include "radio/Si4743Tuner.h"
#include "tests/support/DeviceTest.h"

#include "platform/simulation/I2CBus.h"
#include "platform/simulation/TunerChip.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The made-up weather-band patch the tests' driver sends (tests/radio/CMakeLists.txt).
const uint8_t* MadeUpWeatherBandPatch();

namespace RadioTests {

class QuietTuner : public Si4743Tuner {
public:
    // The weather-band patch it sends: the made-up one unless set otherwise (nullptr: none).
    void SetWeatherBandPatch(const uint8_t* patch) { patch_ = patch; }

protected:
    void StartRdsThread() override {}
    const uint8_t* WeatherBandPatch() const override { return patch_; }

private:
    const uint8_t* patch_ = MadeUpWeatherBandPatch();
};

// Standard error is captured for the whole test (every power-up prints the chip's revision).
class TunerTest : public TestSupport::DeviceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Virtual time since the start of the test, in milliseconds.
    int64_t ElapsedMilliseconds() const;
    // The bus's transfers, and only its sends or its receives.
    std::vector<Platform::I2CBus::Transfer> Transfers() const { return bus_->Transfers(); }
    std::vector<Platform::I2CBus::Transfer> Sends() const;
    size_t Receives() const;
    // What went to standard error since the start or the last call.
    std::string TakeStandardError();
    // Forgets what the chip and the bus have logged so far.
    void ClearLogs();
    // Fails for each command in the chip's log whose response was read with another length than
    // the chip's answer to it has (its status byte and the answer's bytes).
    void ExpectWholeAnswersRead() const;

    std::shared_ptr<Platform::TunerChip> chip_;
    std::shared_ptr<Platform::I2CBus> bus_;

private:
    int64_t start_ = 0;
};

using Command = std::vector<uint8_t>;
using Commands = std::vector<Command>;

// SET_PROPERTY of the value and the GET_PROPERTY that reads it back, as the driver sends them.
Commands PropertyWrite(uint16_t property, uint16_t value);
// The commands appended to each other.
Commands Join(const std::vector<Commands>& parts);

}  // namespace RadioTests
