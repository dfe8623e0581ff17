#include "platform/LittleEndian.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Every word is stored low byte first, whatever the host's order; the high bit of each byte
// survives both ways.
TEST(LittleEndianTest, WordsAreStoredLowByteFirst)
{
    const unsigned char bytes[8] = {0x01, 0x82, 0x03, 0x84, 0x05, 0x86, 0x07, 0xF8};
    EXPECT_EQ(Platform::LittleEndian::Read16(bytes), 0x8201u);
    EXPECT_EQ(Platform::LittleEndian::Read16(bytes + 6), 0xF807u);
    EXPECT_EQ(Platform::LittleEndian::Read32(bytes), 0x84038201u);
    EXPECT_EQ(Platform::LittleEndian::Read64(bytes), 0xF807860584038201ull);

    unsigned char written[8] = {};
    Platform::LittleEndian::Write16(written, 0x8201);
    Platform::LittleEndian::Write16(written + 2, 0x8403);
    Platform::LittleEndian::Write32(written + 4, 0xF8078605u);
    EXPECT_EQ(0, std::memcmp(written, bytes, sizeof bytes));
    Platform::LittleEndian::Write64(written, 0xF807860584038201ull);
    EXPECT_EQ(0, std::memcmp(written, bytes, sizeof bytes));
}

}  // namespace
