// The RDS thread itself: one at a time, joined at power-down, band change, a new power-up and
// destruction, and publishing what the chip's FIFO carries.

#include "tests/radio/TunerTest.h"

#include "tests/support/Eventually.h"
#include "tests/support/RdsGroups.h"
#include "tests/support/ThreadsNamed.h"

#include <string>

namespace RadioTests {
namespace {

using TestSupport::Eventually;

// Threads of this process named as the driver names its RDS thread.
int RdsThreads() { return TestSupport::ThreadsNamed("Si4743RdsThread"); }

class RdsThreadTest : public TunerTest {};

TEST_F(RdsThreadTest, PowerUpTwiceThenPowerDownLeavesNoThread)
{
    Si4743Tuner tuner;
    ASSERT_EQ(RdsThreads(), 0);
    ASSERT_EQ(tuner.PowerUp(Si4743Tuner::kModeFm), 0);
    EXPECT_TRUE(tuner.RdsThreadRunning());
    EXPECT_EQ(RdsThreads(), 1);
    ASSERT_EQ(tuner.PowerUp(Si4743Tuner::kModeFm), 0);
    EXPECT_EQ(RdsThreads(), 1);
    ASSERT_EQ(tuner.PowerDown(), 0);
    EXPECT_FALSE(tuner.RdsThreadRunning());
    EXPECT_TRUE(Eventually([] { return RdsThreads() == 0; }));
}

TEST_F(RdsThreadTest, ABandChangeAndTheDestructorJoinTheThread)
{
    {
        Si4743Tuner tuner;
        ASSERT_EQ(tuner.PowerUp(Si4743Tuner::kModeFm), 0);
        ASSERT_EQ(tuner.PowerUp(Si4743Tuner::kModeAm), 0);
        EXPECT_FALSE(tuner.RdsThreadRunning());
        EXPECT_TRUE(Eventually([] { return RdsThreads() == 0; }));
        ASSERT_EQ(tuner.PowerUp(Si4743Tuner::kModeFm), 0);
        EXPECT_TRUE(tuner.RdsThreadRunning());
    }
    EXPECT_TRUE(Eventually([] { return RdsThreads() == 0; }));
}

TEST_F(RdsThreadTest, TheThreadPublishesWhatTheFifoCarries)
{
    chip_->QueueRdsGroups(Repeat(ServiceNameCycle("ABCDEFGH", 4), 2));
    Si4743Tuner tuner;
    ASSERT_EQ(tuner.PowerUp(Si4743Tuner::kModeFm), 0);
    EXPECT_TRUE(Eventually([&] { return tuner.GetRdsData().programServiceName == "ABCDEFGH"; }));
    EXPECT_EQ(tuner.GetRdsData().pty, 4);
    EXPECT_EQ(tuner.PowerDown(), 0);
}

// Straight from FM into another band: the thread ends and the station's name goes with it.
TEST_F(RdsThreadTest, APowerUpIntoAnotherBandBlanksTheRecord)
{
    chip_->QueueRdsGroups(Repeat(ServiceNameCycle("ABCDEFGH", 4), 2));
    Si4743Tuner tuner;
    ASSERT_EQ(tuner.PowerUp(Si4743Tuner::kModeFm), 0);
    ASSERT_TRUE(Eventually([&] { return tuner.GetRdsData().programServiceName == "ABCDEFGH"; }));
    ASSERT_EQ(tuner.PowerUp(Si4743Tuner::kModeAm), 0);
    EXPECT_FALSE(tuner.RdsThreadRunning());
    EXPECT_EQ(tuner.GetRdsData(), RdsData());
}

// A chip stuck with groups left neither keeps the record locked nor holds up power-down.
TEST_F(RdsThreadTest, AStuckFifoHoldsUpNeitherReadersNorPowerDown)
{
    chip_->QueueRdsGroups(ServiceNameCycle("ABCDEFGH", 4));
    chip_->StickRdsFifo(3);
    Si4743Tuner tuner;
    ASSERT_EQ(tuner.PowerUp(Si4743Tuner::kModeFm), 0);
    EXPECT_TRUE(Eventually([&] {
        return chip_->Opcodes({0x01, 0x10, 0x11, 0x12, 0x13, 0x14}).size() > 2u * Si4743Tuner::kMaxGroupsPerDrain;
    }));
    EXPECT_TRUE(Eventually([&] { return tuner.GetRdsData().pty == 4; }));
    EXPECT_EQ(tuner.PowerDown(), 0);
    EXPECT_FALSE(tuner.RdsThreadRunning());
}

}  // namespace
}  // namespace RadioTests
