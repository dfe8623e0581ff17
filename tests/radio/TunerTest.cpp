/*
 * Gives the receiver tests a simulated chip and I2C bus, plus helpers that read back what those
 * two logged. SetUp starts a standard-error capture, installs the tuner hardware, finds the bus on
 * the chip's path and notes the clock. ClearLogs empties the chip's command log and the bus's
 * transfer log and restarts the clock, so later checks see only the calls that follow it.
 * PropertyWrite and Join build the expected command lists.
 */
#include "tests/radio/TunerTest.h"

#include "platform/Clock.h"

#include <map>

namespace RadioTests {

void TunerTest::SetUp()
{
    DeviceTest::SetUp();
    ::testing::internal::CaptureStderr();
    // The hardware is installed before the bus is looked up by the chip's path; the assert stops
    // SetUp if no bus is registered there.
    chip_ = Platform::InstallTunerHardware();
    bus_ = Platform::I2CBus::Installed(Platform::TunerChip::kBusPath);
    ASSERT_NE(bus_, nullptr);
    start_ = Platform::Clock::Monotonic().count();
}

void TunerTest::TearDown()
{
    ::testing::internal::GetCapturedStderr();
    DeviceTest::TearDown();
}

std::string TunerTest::TakeStandardError()
{
    // Reading the capture ends it, so a new capture starts straight after; each text is returned
    // once, and TearDown still has a capture to end.
    std::string text = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    return text;
}

// Integer division by 1 000 000 truncates, so a difference of 2 999 999 clock counts gives 2.
int64_t TunerTest::ElapsedMilliseconds() const { return (Platform::Clock::Monotonic().count() - start_) / 1000000; }

std::vector<Platform::I2CBus::Transfer> TunerTest::Sends() const
{
    std::vector<Platform::I2CBus::Transfer> sends;
    for (const Platform::I2CBus::Transfer& transfer : bus_->Transfers()) {
        if (transfer.direction == Platform::I2CBus::Direction::Send) {
            sends.push_back(transfer);
        }
    }
    return sends;
}

size_t TunerTest::Receives() const { return bus_->Transfers().size() - Sends().size(); }

void TunerTest::ClearLogs()
{
    chip_->ClearCommands();
    bus_->ClearTransfers();
    start_ = Platform::Clock::Monotonic().count();
}

void TunerTest::ExpectWholeAnswersRead() const
{
    // Response bytes of each command, the status byte included.
    static const std::map<uint8_t, size_t> kAnswerLengths = {
        {0x01, 1}, {0x10, 9}, {0x11, 1},  {0x12, 1}, {0x13, 4}, {0x14, 1}, {0x15, 1}, {0x16, 1}, {0x20, 1}, {0x21, 1},
        {0x22, 8}, {0x23, 8}, {0x24, 13}, {0x40, 1}, {0x41, 1}, {0x42, 8}, {0x43, 6}, {0x50, 1}, {0x52, 6}, {0x53, 8},
    };
    const Commands commands = chip_->Commands();
    const std::vector<size_t> lengths = chip_->ResponseLengths();
    // Each logged command needs its own read length; a size mismatch stops the check before the
    // lengths are indexed.
    ASSERT_EQ(lengths.size(), commands.size());
    for (size_t i = 0; i < commands.size(); ++i) {
        auto expected = kAnswerLengths.find(commands[i][0]);
        ASSERT_NE(expected, kAnswerLengths.end()) << "command " << i << " opcode " << int(commands[i][0]);
        EXPECT_EQ(lengths[i], expected->second) << "command " << i << " opcode " << int(commands[i][0]);
    }
}

Commands PropertyWrite(uint16_t property, uint16_t value)
{
    const uint8_t ph = static_cast<uint8_t>(property >> 8);
    const uint8_t pl = static_cast<uint8_t>(property);
    // E.g. property 0x1403 with value 127 gives 12 00 14 03 00 7F, then 13 00 14 03.
    return {{0x12, 0x00, ph, pl, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)}, {0x13, 0x00, ph, pl}};
}

Commands Join(const std::vector<Commands>& parts)
{
    Commands all;
    for (const Commands& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

}  // namespace RadioTests
