// The RDS pass and FIFO drain driven directly against the chip: groups into the record, the
// interrupt bit, failures, a stuck FIFO, the mode leaving FM, and the operations that blank
// the record.

#include "tests/radio/TunerTest.h"

#include "radio/RdsAssembler.h"
#include "tests/support/RdsGroups.h"

#include <cerrno>
#include <functional>
#include <memory>
#include <string>

namespace RadioTests {
namespace {

using Platform::TunerChip;

const std::string kText = "Traffic and weather together on the eights";

class RdsDrainTest : public TunerTest {
protected:
    void SetUp() override
    {
        TunerTest::SetUp();
        // Built once the chip is installed: the driver opens the bus as it is built.
        tuner_ = std::make_unique<QuietTuner>();
        ASSERT_EQ(tuner_->PowerUp(Si4743Tuner::kModeFm), 0);
        ClearLogs();
    }

    size_t GroupReads() const
    {
        size_t reads = 0;
        for (const Command& command : chip_->Commands()) {
            if (command == Command{0x24, 0x01}) {
                ++reads;
            }
        }
        return reads;
    }

    void TearDown() override
    {
        tuner_.reset();
        TunerTest::TearDown();
    }

    std::unique_ptr<QuietTuner> tuner_;
    RdsAssembler assembler_;
};

TEST_F(RdsDrainTest, APassDrainsTheWholeFifoIntoTheRecord)
{
    chip_->QueueRdsGroups(
        JoinGroups({Repeat(RadioTextCycle(kText, 0), 2), Repeat(ServiceNameCycle("ABCDEFGH", 5), 2)}));
    tuner_->RdsPass(assembler_);

    EXPECT_EQ(chip_->RdsGroupsWaiting(), 0u);
    EXPECT_EQ(chip_->Commands().front(), (Command{0x14}));
    EXPECT_EQ(GroupReads(), 40u);
    ExpectWholeAnswersRead();
    RdsData record = tuner_->GetRdsData();
    EXPECT_EQ(record.programServiceName, "ABCDEFGH");
    EXPECT_EQ(record.radioText.substr(0, kText.size()), kText);
    EXPECT_EQ(record.pty, 5);
    EXPECT_EQ(record.callLetters, "WAAA");
}

TEST_F(RdsDrainTest, WithoutTheRdsInterruptOrWithAFailedStatusThereIsNoDrain)
{
    tuner_->RdsPass(assembler_);
    EXPECT_EQ(chip_->Commands(), (Commands{{0x14}}));

    chip_->QueueRdsGroups(ServiceNameCycle("ABCDEFGH"));
    chip_->FailWrites(0x14, EIO);
    TestSupport::StdoutCapture output;
    tuner_->RdsPass(assembler_);
    EXPECT_EQ(GroupReads(), 0u);
    EXPECT_EQ(chip_->RdsGroupsWaiting(), 4u);
}

TEST_F(RdsDrainTest, AFailedGroupReadEndsTheDrainAndKeepsTheRecord)
{
    chip_->QueueRdsGroups(Repeat(ServiceNameCycle("ABCDEFGH"), 2));
    tuner_->RdsPass(assembler_);
    ASSERT_EQ(tuner_->GetRdsData().programServiceName, "ABCDEFGH");

    chip_->QueueRdsGroups(Repeat(ServiceNameCycle("IJKLMNOP"), 2));
    chip_->FailWrites(0x24, EIO);
    TestSupport::StdoutCapture output;
    EXPECT_EQ(tuner_->DrainRdsFifo(assembler_), 0);
    EXPECT_EQ(output.Text(), "I2C write failed: addr = 63 reg = 24\n");
    EXPECT_EQ(tuner_->GetRdsData().programServiceName, "ABCDEFGH");
}

// A chip that keeps reporting groups left: the drain stops at its bound and the record can be
// read (and blanked) right after.
TEST_F(RdsDrainTest, AStuckFifoEndsTheDrainAtItsBound)
{
    chip_->QueueRdsGroups(ServiceNameCycle("ABCDEFGH"));
    chip_->StickRdsFifo(7);
    EXPECT_EQ(tuner_->DrainRdsFifo(assembler_), Si4743Tuner::kMaxGroupsPerDrain);
    EXPECT_EQ(GroupReads(), static_cast<size_t>(Si4743Tuner::kMaxGroupsPerDrain));
    EXPECT_EQ(tuner_->GetRdsData().callLetters, "WAAA");
    tuner_->ClearRdsData();
    EXPECT_EQ(tuner_->GetRdsData(), RdsData());
}

TEST_F(RdsDrainTest, NoGroupIsReadOnceTheModeHasLeftFm)
{
    chip_->QueueRdsGroups(ServiceNameCycle("ABCDEFGH"));
    chip_->StickRdsFifo(7);
    ASSERT_EQ(tuner_->PowerUp(Si4743Tuner::kModeAm), 0);
    EXPECT_EQ(tuner_->DrainRdsFifo(assembler_), 0);
    ASSERT_EQ(tuner_->PowerDown(), 0);
    EXPECT_EQ(tuner_->DrainRdsFifo(assembler_), 0);
    EXPECT_EQ(GroupReads(), 0u);
}

// FM tune, seek, seek cancel, power-down and power-up (into FM again or into another band)
// blank the published record only: the assembly state is the pass's caller's and stays, so one
// more cycle of the same name publishes it again.
struct BlankingCase {
    const char* name;
    std::function<int(Si4743Tuner&)> action;
};

class RdsBlankingTest : public RdsDrainTest, public ::testing::WithParamInterface<BlankingCase> {};

TEST_P(RdsBlankingTest, BlanksThePublishedRecordOnly)
{
    chip_->QueueRdsGroups(
        JoinGroups({Repeat(ServiceNameCycle("ABCDEFGH", 9), 2), Repeat(RadioTextCycle(kText, 0), 2)}));
    tuner_->RdsPass(assembler_);
    ASSERT_EQ(tuner_->GetRdsData().programServiceName, "ABCDEFGH");

    EXPECT_EQ(GetParam().action(*tuner_), 0);
    EXPECT_EQ(tuner_->GetRdsData(), RdsData());

    ASSERT_EQ(tuner_->PowerUp(Si4743Tuner::kModeFm), 0);
    chip_->QueueRdsGroups(ServiceNameCycle("ABCDEFGH", 9));
    tuner_->RdsPass(assembler_);
    EXPECT_EQ(tuner_->GetRdsData().programServiceName, "ABCDEFGH");
}

INSTANTIATE_TEST_SUITE_P(
    Operations, RdsBlankingTest,
    ::testing::Values(
        BlankingCase{"Tune", [](Si4743Tuner& tuner) { return tuner.Tune(101100000); }},
        BlankingCase{"Seek", [](Si4743Tuner& tuner) { return tuner.SeekUp(true); }},
        BlankingCase{"CancelSeek", [](Si4743Tuner& tuner) { return tuner.CancelSeek(); }},
        BlankingCase{"PowerDown", [](Si4743Tuner& tuner) { return tuner.PowerDown(); }},
        BlankingCase{"PowerUpIntoAm", [](Si4743Tuner& tuner) { return tuner.PowerUp(Si4743Tuner::kModeAm); }},
        BlankingCase{"PowerUpIntoTheWeatherBand",
                     [](Si4743Tuner& tuner) { return tuner.PowerUp(Si4743Tuner::kModeWb); }},
        BlankingCase{"PowerUpAgain", [](Si4743Tuner& tuner) { return tuner.PowerUp(Si4743Tuner::kModeFm); }}),
    [](const ::testing::TestParamInfo<BlankingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace RadioTests
