// Tuning onto each band's grid with its limits, stepping with wrap-around, seeking (in the chip,
// or a step in the weather band), the seek thresholds, seek cancel and the tune status.

#include "tests/radio/TunerTest.h"

#include <string>

namespace RadioTests {
namespace {

using Platform::TunerChip;

// Mode numbers as the driver defines them, used both for PowerUp and for the per-mode threshold
// calls.
constexpr int kFm = Si4743Tuner::kModeFm;
constexpr int kAm = Si4743Tuner::kModeAm;
constexpr int kWb = Si4743Tuner::kModeWb;

// Name generators must return std::string; this turns a case's name into one.
std::string CaseName(const char* name) { return name; }

struct TuneCase {
    const char* name;
    int mode;
    // Region set before PowerUp; it picks the band's limits and grid.
    int region;
    unsigned request;  // Hz
    // The single tune command expected. Its frequency word is in the band's unit: 10 kHz in FM, 1
    // kHz in AM and 2.5 kHz in the weather band, e.g. 0xFDCA = 64970 × 2.5 kHz = 162.425 MHz.
    Command command;
    unsigned tuned;  // Hz, as the chip took it
};

class TunerTuneTest : public TunerTest, public ::testing::WithParamInterface<TuneCase> {};

TEST_P(TunerTuneTest, LimitsAndSnapsToTheBandsGrid)
{
    const TuneCase& c = GetParam();
    QuietTuner tuner;
    tuner.SetRegion(c.region);
    ASSERT_EQ(tuner.PowerUp(c.mode), 0);
    // The power-up's commands are dropped, so the log holds only the tune command.
    ClearLogs();
    EXPECT_EQ(tuner.Tune(c.request), 0);
    EXPECT_EQ(chip_->Commands(), Commands{c.command});
    ExpectWholeAnswersRead();
    EXPECT_EQ(chip_->Frequency(), c.tuned);
}

// Worked cases: FM region 0 moves 100.05 MHz down to 99.9 MHz, while region 2 keeps it as 0x2715 =
// 10005. AM region 1 counts from 531 kHz in 9 kHz steps, so 1000 kHz gives 531 + 52 × 9 = 999 kHz.
// Requests outside the band go to the nearest edge, e.g. 120 MHz becomes 107.9 MHz in region 0 or
// 95 MHz in region 3.
INSTANTIATE_TEST_SUITE_P(
    Bands, TunerTuneTest,
    ::testing::Values(
        TuneCase{"FmRegion0SnapsDownTo200kHzGrid", kFm, 0, 100050000, {0x20, 0x00, 0x27, 0x06, 0x00}, 99900000},
        TuneCase{"FmRegion2Keeps50kHzChannel", kFm, 2, 100050000, {0x20, 0x00, 0x27, 0x15, 0x00}, 100050000},
        TuneCase{"FmAboveTheBandTunesTheTop", kFm, 0, 120000000, {0x20, 0x00, 0x2A, 0x26, 0x00}, 107900000},
        TuneCase{"FmRegion3TopIs95MHz", kFm, 3, 120000000, {0x20, 0x00, 0x25, 0x1C, 0x00}, 95000000},
        TuneCase{"FmBelowTheBandTunesTheBottom", kFm, 1, 80000000, {0x20, 0x00, 0x22, 0x2E, 0x00}, 87500000},
        TuneCase{"AmRegion0On10kHzGrid", kAm, 0, 1005000, {0x40, 0x00, 0x03, 0xE8, 0x00, 0x00}, 1000000},
        TuneCase{"AmRegion1On9kHzGridFrom531", kAm, 1, 1000000, {0x40, 0x00, 0x03, 0xE7, 0x00, 0x00}, 999000},
        TuneCase{"AmAboveTheBandTunesTheTop", kAm, 1, 2000000, {0x40, 0x00, 0x06, 0xAE, 0x00, 0x00}, 1710000},
        TuneCase{"WeatherBandSnapsTo25kHz", kWb, 0, 162430000, {0x50, 0x00, 0xFD, 0xCA}, 162425000},
        TuneCase{"WeatherBandAboveTunesTheTopChannel", kWb, 0, 163000000, {0x50, 0x00, 0xFD, 0xFC}, 162550000},
        TuneCase{"WeatherBandBelowTunesTheBottomChannel", kWb, 4, 88000000, {0x50, 0x00, 0xFD, 0xC0}, 162400000}),
    [](const ::testing::TestParamInfo<TuneCase>& info) { return CaseName(info.param.name); });

// While the tuner is off, every tuning call returns -1 before any bus transfer.
TEST_F(TunerTuneTest, TuningSettlesPerBandAndIsRefusedWhenOff)
{
    QuietTuner tuner;
    EXPECT_EQ(tuner.Tune(100000000), -1);
    EXPECT_EQ(tuner.StepUp(), -1);
    EXPECT_EQ(tuner.Seek(true, true), -1);
    EXPECT_TRUE(Transfers().empty());

    ASSERT_EQ(tuner.PowerUp(kWb), 0);
    ClearLogs();
    ASSERT_EQ(tuner.Tune(162475000), 0);
    // A weather-band tune takes exactly 250 ms, since CTS comes at once. This matches the settling
    // time for opcode 0x50 in the transport tests.
    EXPECT_EQ(ElapsedMilliseconds(), 250);
}

struct StepCase {
    const char* name;
    int mode;
    int region;
    unsigned from;
    bool up;
    unsigned to;
};

class TunerStepTest : public TunerTest, public ::testing::WithParamInterface<StepCase> {};

// Each step moves one grid step from a tuned channel and wraps past either edge, e.g. FM region 1
// goes from 107.9 MHz up to 87.5 MHz, and AM region 1 from 531 kHz down to 1710 kHz.
TEST_P(TunerStepTest, StepsOneChannelWithWrapAround)
{
    const StepCase& c = GetParam();
    QuietTuner tuner;
    tuner.SetRegion(c.region);
    ASSERT_EQ(tuner.PowerUp(c.mode), 0);
    ASSERT_EQ(tuner.Tune(c.from), 0);
    EXPECT_EQ(c.up ? tuner.StepUp() : tuner.StepDown(), 0);
    EXPECT_EQ(chip_->Frequency(), c.to);
    ExpectWholeAnswersRead();
}

// Step sizes follow each region's grid: 200 kHz in FM region 0, 50 kHz in region 2, 10 kHz in AM
// region 0, 9 kHz in AM region 1 and 25 kHz in the weather band.
INSTANTIATE_TEST_SUITE_P(Bands, TunerStepTest,
                         ::testing::Values(StepCase{"FmUp", kFm, 0, 99900000, true, 100100000},
                                           StepCase{"FmDown50kHz", kFm, 2, 99900000, false, 99850000},
                                           StepCase{"FmUpOntoTheTop", kFm, 0, 107700000, true, 107900000},
                                           StepCase{"FmDownOntoTheBottom", kFm, 2, 87550000, false, 87500000},
                                           StepCase{"FmUpFromTheTopWraps", kFm, 1, 107900000, true, 87500000},
                                           StepCase{"FmDownFromTheBottomWraps", kFm, 3, 76000000, false, 95000000},
                                           StepCase{"AmUpOntoTheTop", kAm, 0, 1700000, true, 1710000},
                                           StepCase{"AmDownOntoTheBottom", kAm, 1, 540000, false, 531000},
                                           StepCase{"AmUpFromTheTopWraps", kAm, 0, 1710000, true, 520000},
                                           StepCase{"AmDownFromTheBottomWraps", kAm, 1, 531000, false, 1710000},
                                           StepCase{"WeatherBandUp", kWb, 0, 162425000, true, 162450000},
                                           StepCase{"WeatherBandUpOntoTheTop", kWb, 0, 162525000, true, 162550000},
                                           StepCase{"WeatherBandDownOntoTheBottom", kWb, 0, 162425000, false,
                                                    162400000},
                                           StepCase{"WeatherBandDownWraps", kWb, 0, 162400000, false, 162550000},
                                           StepCase{"WeatherBandUpWraps", kWb, 0, 162550000, true, 162400000}),
                         [](const ::testing::TestParamInfo<StepCase>& info) { return CaseName(info.param.name); });

struct SeekCase {
    const char* name;
    int mode;
    bool up;
    bool wrap;
    // The one command the seek sends. Its second byte carries 0x08 for up and 0x04 for wrap, as
    // the four FM cases show.
    Command command;
};

class TunerSeekTest : public TunerTest, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(TunerSeekTest, StartsTheChipsSeekWithDirectionAndWrapFlags)
{
    const SeekCase& c = GetParam();
    QuietTuner tuner;
    ASSERT_EQ(tuner.PowerUp(c.mode), 0);
    ClearLogs();
    EXPECT_EQ(c.up ? tuner.SeekUp(c.wrap) : tuner.SeekDown(c.wrap), 0);
    EXPECT_EQ(chip_->Commands(), Commands{c.command});
    ExpectWholeAnswersRead();
}

INSTANTIATE_TEST_SUITE_P(Flags, TunerSeekTest,
                         ::testing::Values(SeekCase{"FmUpWrap", kFm, true, true, {0x21, 0x0C}},
                                           SeekCase{"FmUp", kFm, true, false, {0x21, 0x08}},
                                           SeekCase{"FmDownWrap", kFm, false, true, {0x21, 0x04}},
                                           SeekCase{"FmDown", kFm, false, false, {0x21, 0x00}},
                                           SeekCase{"AmUpWrap", kAm, true, true, {0x41, 0x0C}},
                                           SeekCase{"AmDown", kAm, false, false, {0x41, 0x00}}),
                         [](const ::testing::TestParamInfo<SeekCase>& info) { return CaseName(info.param.name); });

// In the weather band, Seek sends two status commands and one tune command instead of a seek
// command.
TEST_F(TunerSeekTest, InTheWeatherBandASeekStepsOneChannel)
{
    QuietTuner tuner;
    ASSERT_EQ(tuner.PowerUp(kWb), 0);
    ASSERT_EQ(tuner.Tune(162550000), 0);
    ClearLogs();
    EXPECT_EQ(tuner.Seek(true, false), 0);
    EXPECT_EQ(chip_->Opcodes(), (std::vector<uint8_t>{0x52, 0x53, 0x50}));
    ExpectWholeAnswersRead();
    // From the top channel, 162.55 MHz, the step lands on the bottom channel, 162.4 MHz.
    EXPECT_EQ(chip_->Frequency(), 162400000u);
}

// The chip's seek ends on the next station that passes the thresholds the driver set; the tune
// status then reports it.
TEST_F(TunerSeekTest, ASeekStopsAtTheNextStationAboveTheThresholds)
{
    // The first station's RSSI of 25 is below the threshold of 30 set below, so the seek passes it
    // and stops at 95.5 MHz with RSSI 48.
    chip_->AddStation(TunerChip::kFm, {91100000, 25, 12, true, 3});
    chip_->AddStation(TunerChip::kFm, {95500000, 48, 20, true, 7});
    QuietTuner tuner;
    tuner.SetRegion(1);
    ASSERT_EQ(tuner.PowerUp(kFm), 0);
    ASSERT_EQ(tuner.Tune(88100000), 0);
    ASSERT_EQ(tuner.SetSeekRssiThreshold(kFm, 30), 0);
    ASSERT_EQ(tuner.SeekUp(true), 0);

    TuneStatus status;
    ASSERT_EQ(tuner.GetTuneStatus(status), 0);
    EXPECT_EQ(status.frequency, 95500000);
    EXPECT_TRUE(status.seekTuneComplete);
    EXPECT_TRUE(status.valid);
    EXPECT_TRUE(status.stereo);
    EXPECT_EQ(status.rssi, 48);
    EXPECT_EQ(status.snr, 20);
    EXPECT_EQ(status.multipath, 7);
}

struct ThresholdCase {
    const char* name;
    int mode;
    bool snr;
    // Requested threshold, before limiting.
    unsigned value;
    // Expected return: 0, or -1 when the mode is refused.
    int result;
    uint16_t property;
    // Value expected on the chip after limiting.
    uint16_t written;
};

class TunerThresholdTest : public TunerTest, public ::testing::WithParamInterface<ThresholdCase> {};

// There is no PowerUp here: the threshold is written for the mode passed while the tuner is off. A
// refused mode makes no transfer at all.
TEST_P(TunerThresholdTest, WritesTheModesThresholdWithinItsRange)
{
    const ThresholdCase& c = GetParam();
    QuietTuner tuner;
    EXPECT_EQ(c.snr ? tuner.SetSeekSnrThreshold(c.mode, c.value) : tuner.SetSeekRssiThreshold(c.mode, c.value),
              c.result);
    if (c.result == 0) {
        EXPECT_EQ(chip_->Commands(), PropertyWrite(c.property, c.written));
        ExpectWholeAnswersRead();
    } else {
        EXPECT_TRUE(Transfers().empty());
    }
}

// AM values above 63 become 63, e.g. SNR 100. In FM and the weather band, a value with bit 7 set
// becomes 127, e.g. 200 or 0x80. Mode 2 and -1 are refused.
INSTANTIATE_TEST_SUITE_P(Modes, TunerThresholdTest,
                         ::testing::Values(ThresholdCase{"AmSnrLimitedTo63", kAm, true, 100, 0, 0x3403, 63},
                                           ThresholdCase{"AmRssiKept", kAm, false, 63, 0, 0x3404, 63},
                                           ThresholdCase{"FmSnrBit7Becomes127", kFm, true, 200, 0, 0x1403, 127},
                                           ThresholdCase{"FmRssiKept", kFm, false, 127, 0, 0x1404, 127},
                                           ThresholdCase{"WeatherBandSnr", kWb, true, 9, 0, 0x5403, 9},
                                           ThresholdCase{"WeatherBandRssiBit7Becomes127", kWb, false, 0x80, 0, 0x5404,
                                                         127},
                                           ThresholdCase{"OtherModeRefused", 2, true, 5, -1, 0, 0},
                                           ThresholdCase{"OffRefused", -1, false, 5, -1, 0, 0}),
                         [](const ::testing::TestParamInfo<ThresholdCase>& info) { return CaseName(info.param.name); });

struct CancelCase {
    const char* name;
    int mode;
    // What CancelSeek sends. It is empty where CancelSeek sends nothing but still returns 0.
    Commands commands;
};

class TunerCancelSeekTest : public TunerTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(TunerCancelSeekTest, CancelsInFmAndAmOnly)
{
    const CancelCase& c = GetParam();
    QuietTuner tuner;
    // The off case is never powered up, so CancelSeek runs with the tuner off.
    if (c.mode != Si4743Tuner::kModeOff) {
        ASSERT_EQ(tuner.PowerUp(c.mode), 0);
    }
    ClearLogs();
    EXPECT_EQ(tuner.CancelSeek(), 0);
    EXPECT_EQ(chip_->Commands(), c.commands);
    ExpectWholeAnswersRead();
    // Each command sent counts as one cancel on the chip, so the weather band and off count none.
    EXPECT_EQ(chip_->SeekCancels(), static_cast<int>(c.commands.size()));
}

INSTANTIATE_TEST_SUITE_P(Modes, TunerCancelSeekTest,
                         ::testing::Values(CancelCase{"Fm", kFm, {{0x22, 0x02}}}, CancelCase{"Am", kAm, {{0x42, 0x02}}},
                                           CancelCase{"WeatherBand", kWb, {}},
                                           CancelCase{"Off", Si4743Tuner::kModeOff, {}}),
                         [](const ::testing::TestParamInfo<CancelCase>& info) { return CaseName(info.param.name); });

// The status of each band from its two commands: frequency units, and stereo and multipath in
// FM only.
struct StatusCase {
    const char* name;
    int mode;
    unsigned frequency;
    Commands commands;
    bool stereo;
    uint8_t multipath;
};

class TunerStatusTest : public TunerTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(TunerStatusTest, ReadsTuneAndSignalStatus)
{
    const StatusCase& c = GetParam();
    // The station sits in the mode's band at the frequency tuned below, with RSSI 41, SNR 17 and
    // multipath 9.
    chip_->AddStation(c.mode, {c.frequency, 41, 17, true, 9});
    QuietTuner tuner;
    ASSERT_EQ(tuner.PowerUp(c.mode), 0);
    ASSERT_EQ(tuner.Tune(c.frequency), 0);
    ClearLogs();
    TuneStatus status;
    ASSERT_EQ(tuner.GetTuneStatus(status), 0);
    // GetTuneStatus sends two commands per band, each with a second byte of 0, and reads each
    // whole answer.
    EXPECT_EQ(chip_->Commands(), c.commands);
    ExpectWholeAnswersRead();
    EXPECT_EQ(status.frequency, static_cast<int>(c.frequency));
    EXPECT_TRUE(status.seekTuneComplete);
    EXPECT_TRUE(status.valid);
    EXPECT_EQ(status.stereo, c.stereo);
    EXPECT_EQ(status.rssi, 41);
    EXPECT_EQ(status.snr, 17);
    EXPECT_EQ(status.multipath, c.multipath);
}

// Only FM reports stereo and multipath; AM and the weather band give false and 0 even though the
// station sets them.
INSTANTIATE_TEST_SUITE_P(Bands, TunerStatusTest,
                         ::testing::Values(StatusCase{"Fm", kFm, 101100000, {{0x22, 0x00}, {0x23, 0x00}}, true, 9},
                                           StatusCase{"Am", kAm, 1530000, {{0x42, 0x00}, {0x43, 0x00}}, false, 0},
                                           StatusCase{
                                               "WeatherBand", kWb, 162475000, {{0x52, 0x00}, {0x53, 0x00}}, false, 0}),
                         [](const ::testing::TestParamInfo<StatusCase>& info) { return CaseName(info.param.name); });

TEST_F(TunerStatusTest, AFailedStatusLeavesTheRecordAndGivesTheError)
{
    QuietTuner tuner;
    TuneStatus status;
    status.frequency = 1234;
    EXPECT_EQ(tuner.GetTuneStatus(status), -1);
    ASSERT_EQ(tuner.PowerUp(kAm), 0);
    // The second AM status command is made to fail, so the first one has already gone through when
    // the error comes.
    chip_->FailWrites(0x43, EIO);
    TestSupport::StdoutCapture output;
    EXPECT_EQ(tuner.GetTuneStatus(status), EIO);
    // Nothing from the first command reaches the record when the second one fails.
    EXPECT_EQ(status.frequency, 1234);
    // With the failure still armed, StepDown gives -1, not EIO.
    EXPECT_EQ(tuner.StepDown(), -1);
}

}  // namespace
}  // namespace RadioTests
