// Power-up per band (the weather-band patch, the FM RDS set-up, the revision print, the digital
// output and the region), region settings, property read-back and power-down.

#include "tests/radio/TunerTest.h"

#include "radio/WeatherBandPatch.h"

#include <cerrno>
#include <string>

namespace RadioTests {
namespace {

using Platform::TunerChip;

// Written only on a power-up into FM, after POWER_UP and before the revision read. Each property
// costs a SET_PROPERTY and a GET_PROPERTY read-back, as the opcode count in the read-back test
// shows.
const Commands kFmRdsSetup = Join({PropertyWrite(0x1500, 1), PropertyWrite(0x1501, 0), PropertyWrite(0x1502, 0xAA01),
                                   PropertyWrite(0x1503, 0x1444), PropertyWrite(0x1804, 30), PropertyWrite(0x1808, 100),
                                   PropertyWrite(0x1809, 100), PropertyWrite(0x180C, 3), PropertyWrite(0x1A05, 80)});
// GET_REV (0x10) and two property writes follow every band's POWER_UP, so all three cases share
// this block.
const Commands kRevisionAndOutput = Join({{{0x10}}, PropertyWrite(0x0102, 2), PropertyWrite(0x0104, 48000)});

// The patched POWER_UP and the made-up patch's 21 records, as they go to the chip.
Commands WeatherBandPatch()
{
    // The POWER_UP the patch needs; its second byte differs from the plain weather-band POWER_UP
    // that follows the patch.
    Commands patch = {{0x01, 0x23, 0xB0}};
    const uint8_t* bytes = MadeUpWeatherBandPatch();
    for (size_t record = 0; record < kWeatherBandPatchRecords; ++record) {
        // Records are fixed-size and back to back, each sent as one command; with eight-byte
        // records, record 2 starts at byte 16.
        const uint8_t* start = bytes + record * kWeatherBandPatchRecordSize;
        patch.push_back(Command(start, start + kWeatherBandPatchRecordSize));
    }
    return patch;
}

struct PowerUpCase {
    const char* name;
    int mode;
    Commands commands;
};

class TunerPowerUpTest : public TunerTest, public ::testing::WithParamInterface<PowerUpCase> {};

// Runs from power-off with no region set, so region 0's values are expected, and the chip's band
// must equal the tuner's mode number.
TEST_P(TunerPowerUpTest, SendsTheBandsSequenceWithRegionZero)
{
    const PowerUpCase& c = GetParam();
    QuietTuner tuner;
    EXPECT_EQ(tuner.PowerUp(c.mode), 0);
    EXPECT_EQ(chip_->Commands(), c.commands);
    ExpectWholeAnswersRead();
    EXPECT_EQ(tuner.Mode(), c.mode);
    EXPECT_EQ(chip_->Band(), c.mode);
}

// The order differs by band. FM sends its RDS block before the revision and its region writes
// after it, while AM sends only the region writes. The weather band puts the patch first and
// writes no region at all.
INSTANTIATE_TEST_SUITE_P(Bands, TunerPowerUpTest,
                         ::testing::Values(PowerUpCase{"Fm", Si4743Tuner::kModeFm,
                                                       Join({{{0x01, 0x00, 0xB0}},
                                                             kFmRdsSetup,
                                                             kRevisionAndOutput,
                                                             PropertyWrite(0x1400, 8750),
                                                             PropertyWrite(0x1401, 10790),
                                                             PropertyWrite(0x1402, 20),
                                                             PropertyWrite(0x1100, 2)})},
                                           PowerUpCase{"Am", Si4743Tuner::kModeAm,
                                                       Join({{{0x01, 0x01, 0xB0}},
                                                             kRevisionAndOutput,
                                                             PropertyWrite(0x3400, 520),
                                                             PropertyWrite(0x3401, 1710),
                                                             PropertyWrite(0x3402, 10),
                                                             PropertyWrite(0x3100, 0)})},
                                           PowerUpCase{
                                               "WeatherBand", Si4743Tuner::kModeWb,
                                               Join({WeatherBandPatch(), {{0x01, 0x03, 0xB0}}, kRevisionAndOutput})}),
                         [](const ::testing::TestParamInfo<PowerUpCase>& info) { return info.param.name; });

// The build embeds a patch file byte for byte: the made-up file's records carry their command
// byte and then r * 7 + 1 to r * 7 + 7; the chip takes all 21 as patch records.
TEST_F(TunerPowerUpTest, ThePatchFileIsEmbeddedAsItStands)
{
    const uint8_t* patch = MadeUpWeatherBandPatch();
    ASSERT_NE(patch, nullptr);
    for (size_t record = 0; record < kWeatherBandPatchRecords; ++record) {
        SCOPED_TRACE(record);
        const uint8_t* bytes = patch + record * kWeatherBandPatchRecordSize;
        // Records 0, 15, 18 and 20 start with 0x15; the other seventeen start with 0x16.
        const bool args = record == 0 || record == 15 || record == 18 || record == 20;
        EXPECT_EQ(bytes[0], args ? 0x15 : 0x16);
        for (size_t i = 1; i < kWeatherBandPatchRecordSize; ++i) {
            // Byte i of record r holds r * 7 + i, so byte 1 of record 3 is 22.
            EXPECT_EQ(bytes[i], record * 7 + i);
        }
    }
    QuietTuner tuner;
    ASSERT_EQ(tuner.PowerUp(Si4743Tuner::kModeWb), 0);
    EXPECT_EQ(chip_->PatchRecords(), 21u);
}

// A build without the chip maker's patch sends none of its own: the weather band is refused
// with a line saying why, nothing goes to the chip and the mode stays.
TEST_F(TunerPowerUpTest, WithoutAPatchTheWeatherBandIsRefusedWithoutTraffic)
{
    const std::string line = "Weather band refused: this build has no weather-band patch (RADIO_WEATHER_BAND_PATCH)\n";
    QuietTuner tuner;
    // With the patch taken away, a weather-band power-up must refuse before any bus transfer.
    tuner.SetWeatherBandPatch(nullptr);
    TestSupport::StdoutCapture fromOff;
    EXPECT_EQ(tuner.PowerUp(Si4743Tuner::kModeWb), -1);
    EXPECT_EQ(fromOff.Text(), line);
    EXPECT_TRUE(Transfers().empty());
    EXPECT_EQ(tuner.Mode(), Si4743Tuner::kModeOff);

    // A refusal also leaves a running band alone: from AM, both the mode and the chip's band stay
    // AM.
    ASSERT_EQ(tuner.PowerUp(Si4743Tuner::kModeAm), 0);
    ClearLogs();
    TestSupport::StdoutCapture fromAm;
    EXPECT_EQ(tuner.PowerUp(Si4743Tuner::kModeWb), -1);
    EXPECT_EQ(fromAm.Text(), line);
    EXPECT_TRUE(Transfers().empty());
    EXPECT_EQ(tuner.Mode(), Si4743Tuner::kModeAm);
    EXPECT_EQ(chip_->Band(), TunerChip::kAm);
}

// Band limits, spacing and de-emphasis of each region, as the chip holds them in FM and in AM;
// the region stays across power cycles and is applied at power-up.
struct RegionCase {
    // Region -1 is listed too and expects the same values as region 6.
    int region;
    uint16_t fmBottom, fmTop, fmSpacing, fmDeemphasis;  // 10 kHz units; 1 = 50 us, 2 = 75 us
    uint16_t amBottom, amSpacing;                       // kHz
};

class TunerRegionTest : public TunerTest, public ::testing::WithParamInterface<RegionCase> {};

// The region is set while in FM and must reach the chip at once. It must then survive a power-down
// and be applied by the AM power-up. AM's top limit is 1710 in every region.
TEST_P(TunerRegionTest, SetsTheRegionsLimitsInFmAndAm)
{
    const RegionCase& c = GetParam();
    QuietTuner tuner;
    ASSERT_EQ(tuner.PowerUp(Si4743Tuner::kModeFm), 0);
    EXPECT_EQ(tuner.SetRegion(c.region), 0);
    EXPECT_EQ(chip_->Property(0x1400), c.fmBottom);
    EXPECT_EQ(chip_->Property(0x1401), c.fmTop);
    EXPECT_EQ(chip_->Property(0x1402), c.fmSpacing);
    EXPECT_EQ(chip_->Property(0x1100), c.fmDeemphasis);
    EXPECT_FALSE(chip_->HasProperty(0x3400));

    ASSERT_EQ(tuner.PowerDown(), 0);
    ASSERT_EQ(tuner.PowerUp(Si4743Tuner::kModeAm), 0);
    ExpectWholeAnswersRead();
    EXPECT_EQ(tuner.Region(), c.region);
    EXPECT_EQ(chip_->Property(0x3400), c.amBottom);
    EXPECT_EQ(chip_->Property(0x3401), 1710);
    EXPECT_EQ(chip_->Property(0x3402), c.amSpacing);
    EXPECT_EQ(chip_->Property(0x3100), 0);
    EXPECT_TRUE(chip_->HasProperty(0x3100));
    // The FM bottom written earlier must be gone after the power-down and AM power-up, so only AM
    // limits are present.
    EXPECT_FALSE(chip_->HasProperty(0x1400));
}

// Names come from the index, so Region7 is the case for region -1.
INSTANTIATE_TEST_SUITE_P(
    Regions, TunerRegionTest,
    ::testing::Values(RegionCase{0, 8750, 10790, 20, 2, 520, 10}, RegionCase{1, 8750, 10790, 10, 1, 531, 9},
                      RegionCase{2, 8750, 10790, 5, 2, 531, 9}, RegionCase{3, 7600, 9500, 10, 1, 531, 9},
                      RegionCase{4, 8750, 10790, 10, 1, 531, 9}, RegionCase{5, 8750, 10790, 10, 2, 531, 9},
                      RegionCase{6, 8750, 10790, 10, 2, 520, 10}, RegionCase{-1, 8750, 10790, 10, 2, 520, 10}),
    [](const ::testing::TestParamInfo<RegionCase>& info) { return "Region" + std::to_string(info.index); });

// SetRegion answers 0 both while off and in the weather band, and in the weather band it puts
// nothing on the bus.
TEST_F(TunerRegionTest, InTheWeatherBandAndOffARegionSendsNothing)
{
    QuietTuner tuner;
    EXPECT_EQ(tuner.SetRegion(3), 0);
    ASSERT_EQ(tuner.PowerUp(Si4743Tuner::kModeWb), 0);
    ClearLogs();
    EXPECT_EQ(tuner.SetRegion(1), 0);
    EXPECT_TRUE(Transfers().empty());
}

class TunerPowerTest : public TunerTest {};

// Neither 2 nor -1 is a band: PowerUp refuses both before any transfer, and the tuner stays off.
TEST_F(TunerPowerTest, AnUnknownModeGivesMinusOneWithoutTraffic)
{
    QuietTuner tuner;
    EXPECT_EQ(tuner.PowerUp(2), -1);
    EXPECT_EQ(tuner.PowerUp(-1), -1);
    EXPECT_TRUE(Transfers().empty());
    EXPECT_EQ(tuner.Mode(), Si4743Tuner::kModeOff);
}

// The failed POWER_UP's errno comes back as the result, and its register prints in hex (0x01 as
// 1). The mode stays AM and nothing is sent after the failed command.
TEST_F(TunerPowerTest, AFailedPowerUpLeavesTheModeAndSendsNothingMore)
{
    QuietTuner tuner;
    ASSERT_EQ(tuner.PowerUp(Si4743Tuner::kModeAm), 0);
    chip_->FailWrites(0x01, EIO);
    ClearLogs();
    TestSupport::StdoutCapture output;
    EXPECT_EQ(tuner.PowerUp(Si4743Tuner::kModeFm), EIO);
    EXPECT_EQ(output.Text(), "I2C write failed: addr = 63 reg = 1\n");
    EXPECT_EQ(tuner.Mode(), Si4743Tuner::kModeAm);
    EXPECT_EQ(Sends().size(), 1u);
}

// Failed 0x16 patch writes do not fail the power-up. The fake chip counts only the four 0x15
// records (0, 15, 18 and 20) as taken.
TEST_F(TunerPowerTest, WeatherBandPatchFailuresAreNotLookedAt)
{
    QuietTuner tuner;
    chip_->FailWrites(0x16, EIO);
    TestSupport::StdoutCapture output;
    EXPECT_EQ(tuner.PowerUp(Si4743Tuner::kModeWb), 0);
    // Drains the captured output; its failure lines are not checked here.
    output.Text();
    EXPECT_EQ(tuner.Mode(), Si4743Tuner::kModeWb);
    EXPECT_EQ(chip_->PatchRecords(), 4u);
}

// A property the chip does not take reads back another value: -1, folded into the power-up's
// result, which still goes through every step.
TEST_F(TunerPowerTest, APropertyThatReadsBackAnotherValueGivesMinusOne)
{
    // The error bit on SET_PROPERTY makes every read-back differ. Leaving out 0x12 and 0x13 leaves
    // POWER_UP and GET_REV, and 2 + 2 * 6 adds a set and a read-back for each of AM's six
    // properties (two output, four region).
    QuietTuner tuner;
    chip_->SetErrorBit(0x12, true);
    EXPECT_EQ(tuner.PowerUp(Si4743Tuner::kModeAm), -1);
    EXPECT_EQ(tuner.Mode(), Si4743Tuner::kModeAm);
    EXPECT_EQ(chip_->Opcodes({0x12, 0x13}), (std::vector<uint8_t>{0x01, 0x10}));
    EXPECT_EQ(chip_->Opcodes().size(), 2u + 2 * 6);
    EXPECT_EQ(tuner.SetProperty(0x3403, 5), -1);
}

TEST_F(TunerPowerTest, SetAndGetPropertyUseTheChipsFormats)
{
    QuietTuner tuner;
    uint16_t value = 0;
    EXPECT_EQ(tuner.SetProperty(0x1403, 0xA55A), 0);
    EXPECT_EQ(tuner.GetProperty(0x1403, value), 0);
    EXPECT_EQ(value, 0xA55A);
    // GET_PROPERTY goes out as 0x13, 0x00 and the property's high and low bytes; the 12 ms is 10
    // for the set, 1 for its read-back and 1 for GetProperty.
    EXPECT_EQ(chip_->Commands(), Join({PropertyWrite(0x1403, 0xA55A), {{0x13, 0x00, 0x14, 0x03}}}));
    // 10 ms after SET_PROPERTY, 1 ms after each GET_PROPERTY.
    EXPECT_EQ(ElapsedMilliseconds(), 12);

    chip_->FailWrites(0x13, EIO);
    TestSupport::StdoutCapture output;
    EXPECT_EQ(tuner.GetProperty(0x1403, value), EIO);
    // A failed GetProperty returns the errno and leaves 0xFFFF in value.
    EXPECT_EQ(value, 0xFFFF);
}

TEST_F(TunerPowerTest, PrintsTheRevisionOnStandardError)
{
    QuietTuner tuner;
    // Numeric fields print in decimal (0x12 as 18, 0x34 as 52), while '6', '0', '7', '1' and 'D'
    // print as characters.
    chip_->SetRevision({43, '6', '0', 0x12, 0x34, '7', '1', 'D'});
    // Empties standard error first so only this power-up's lines are compared.
    TakeStandardError();
    EXPECT_EQ(tuner.PowerUp(Si4743Tuner::kModeAm), 0);
    EXPECT_EQ(TakeStandardError(),
              "\tLast 2 Digits of Part Number = 43\n\tFW Major = 6\n\tFW Minor = 0\n\tPatch High = 18\n"
              "\tPatch Low = 52\n\tComponent Major = 7\n\tComponent Minor = 1\n\tChip Revision = D\n");
}

// After a failed GET_REV the lines show zeros (the characters are NUL bytes), and the failure
// is in the power-up's result.
TEST_F(TunerPowerTest, AFailedRevisionPrintsZeros)
{
    const char zeros[] = "\tLast 2 Digits of Part Number = 0\n\tFW Major = \0\n\tFW Minor = \0\n"
                         "\tPatch High = 0\n\tPatch Low = 0\n\tComponent Major = \0\n\tComponent Minor = \0\n"
                         "\tChip Revision = \0\n";
    QuietTuner tuner;
    chip_->FailWrites(0x10, EIO);
    TestSupport::StdoutCapture output;
    TakeStandardError();
    EXPECT_EQ(tuner.PowerUp(Si4743Tuner::kModeAm), EIO);
    // The explicit length keeps the embedded NUL bytes and drops only the literal's terminator;
    // building from the pointer alone would stop at the first NUL.
    EXPECT_EQ(TakeStandardError(), std::string(zeros, sizeof zeros - 1));
    EXPECT_EQ(output.Text(), "I2C write failed: addr = 63 reg = 10\n");
}

TEST_F(TunerPowerTest, PowerDownSetsTheModeOffEvenWhenTheCommandFails)
{
    // A clean power-down sends only 0x11 and leaves the chip powered down. A failed one returns
    // EIO, yet the tuner still records itself off.
    QuietTuner tuner;
    ASSERT_EQ(tuner.PowerUp(Si4743Tuner::kModeAm), 0);
    ClearLogs();
    EXPECT_EQ(tuner.PowerDown(), 0);
    EXPECT_EQ(chip_->Commands(), (Commands{{0x11}}));
    EXPECT_EQ(chip_->Band(), TunerChip::kPoweredDown);

    ASSERT_EQ(tuner.PowerUp(Si4743Tuner::kModeAm), 0);
    chip_->FailWrites(0x11, EIO);
    TestSupport::StdoutCapture output;
    EXPECT_EQ(tuner.PowerDown(), EIO);
    EXPECT_EQ(tuner.Mode(), Si4743Tuner::kModeOff);
}

}  // namespace
}  // namespace RadioTests
