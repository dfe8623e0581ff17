// The link's CRC and the frames of one programming run as they leave the SPI master.

#include "tests/pic/PicTest.h"

#include "bootloader/install/PicFlasher.h"

#include <cstdio>

namespace PicTests {
namespace {

// The frame with its CRC (high byte first) appended.
Bytes WithCrc(Bytes frame)
{
    // The CRC is appended high byte first.
    const uint16_t crc = ModbusCrc(frame);
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    return frame;
}

TEST(PicCrc16Test, IsCrc16ModbusAndContinuesFromAGivenValue)
{
    const char* check = "123456789";
    const auto* bytes = reinterpret_cast<const uint8_t*>(check);
    // 0x4B37 is CRC-16/MODBUS's standard check value for "123456789".
    EXPECT_EQ(0x4B37, Boot::PicCrc16Update(bytes, 9, 0xFFFF));
    // Continuing from the CRC of the first four bytes gives the same result, so the running value
    // can be carried from one call to the next.
    EXPECT_EQ(0x4B37, Boot::PicCrc16Update(bytes + 4, 5, Boot::PicCrc16Update(bytes, 4, 0xFFFF)));
    // No bytes leave the start value unchanged.
    EXPECT_EQ(0xFFFF, Boot::PicCrc16Update(bytes, 0, 0xFFFF));
}

TEST(PicHexDigitTest, ReadsBothCasesAndTakesAnythingElseAsZero)
{
    const std::string digits = "0123456789ABCDEFabcdef";
    const uint8_t values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
    for (size_t i = 0; i < digits.size(); ++i) {
        EXPECT_EQ(values[i], Boot::PicHexDigit(digits[i])) << digits[i];
    }
    // These characters sit just outside the digit ranges, along with a space and NUL, and each one
    // reads as 0.
    for (char other : {'G', 'g', ':', ' ', '\0', '/', '@', '`'}) {
        EXPECT_EQ(0, Boot::PicHexDigit(other)) << static_cast<int>(other);
    }
}

using PicFrameTest = PicTest;

TEST_F(PicFrameTest, EveryFrameOfARunAsSentOverTheMaster)
{
    const Bytes data = Pattern(16, 1);
    // One data record of 16 bytes at 0x2A05.
    ASSERT_EQ(1, Program(HexImage({DataRecord(0x2A05, data)})));

    Bytes block(data);
    // The block is padded with 0xFF to the block size: 6 header bytes, 256 data bytes and 2 CRC
    // bytes make the 264-byte frame.
    block.resize(Boot::kPicBlockSize, 0xFF);
    Bytes write{0x32, 0xAA, 0x2A, 0x05, 0x01, 0x00};
    write.insert(write.end(), block.begin(), block.end());
    const uint16_t appCrc = ModbusCrc(block);
    // The verification frame carries the CRC of the padded block, then the size 0x0100 (256), both
    // high byte first.
    const Bytes verify{0x33, 0xAA, 0, 0, 0, 0, static_cast<uint8_t>(appCrc >> 8), static_cast<uint8_t>(appCrc),
                       0x01, 0x00};
    const std::vector<Bytes> expected{
        {0x31, 0xAA, 0xB0, 0x1B, 0x5F},
        {0x08, 0xAA, 0xB0, 0x16, 0x8F},  // erase and its poll
        WithCrc(write),
        WithCrc({0x08, 0xAA, 0x2A}),  // one block of 264 bytes
        WithCrc(verify),
        WithCrc({0x08, 0xAA, 0x00}),  // CRC and count of the block
    };

    const auto exchanges = bus_->master->Exchanges();
    ASSERT_EQ(expected.size(), exchanges.size());
    // The write frame: 6 + 256 + 2 = 264 bytes.
    EXPECT_EQ(264u, exchanges[2].sent.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i], exchanges[i].sent);
        EXPECT_EQ(Boot::kPicSpiDevice, exchanges[i].device);
        EXPECT_EQ(Boot::kPicSpiMode, exchanges[i].config.mode);
        EXPECT_EQ(Boot::kPicSpiClockRate, exchanges[i].config.clockRate);
    }
    // The verification's line is printed whatever the trace setting.
    char line[64];
    // The printed line shows the block's CRC and the same size, 0100, that the verification frame
    // carries.
    std::snprintf(line, sizeof line, "Verify APP CRC %04X Size 0100\n", appCrc);
    EXPECT_NE(std::string::npos, output_.find(line)) << output_;
}

}  // namespace
}  // namespace PicTests
