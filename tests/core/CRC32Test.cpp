#include "CoreSystem/CRC32.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using CoreSystem::CRC32;

// One byte at a time, straight from the definition, to check the fast path against.
uint32_t Reference(uint32_t reg, const unsigned char* data, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        reg ^= static_cast<uint32_t>(data[i]) << 24;
        for (int bit = 0; bit < 8; ++bit) {
            reg = (reg & 0x80000000u) ? (reg << 1) ^ 0x04C11DB7u : reg << 1;
        }
    }
    return reg;
}

TEST(CRC32Test, KnownValues)
{
    CRC32 crc;
    EXPECT_EQ(CRC32::crc32Table[0], 0u);
    EXPECT_EQ(CRC32::crc32Table[1], 0x04C11DB7u);
    EXPECT_EQ(crc.ComputeWord(0), 0u);
    EXPECT_EQ(crc.ComputeWord(1), 0x04C11DB7u);
    EXPECT_EQ(crc.Compute(0, "abc", 3), 0x2C17398Cu);
    EXPECT_EQ(crc.Compute(0, "123456789", 9), 0x89A1897Fu);
    EXPECT_EQ(crc.Compute(0x12345678u, "", 0), 0x12345678u);
}

TEST(CRC32Test, SystemStartMakesEveryCheckTheCatalogueCrc)
{
    CRC32 crc;
    EXPECT_EQ(crc.StartValue(), 0xFFFFFFFFu);
    // CRC-32/MPEG-2 check value.
    EXPECT_EQ(crc.Compute(crc.StartValue(), "123456789", 9), 0x0376E6E7u);
}

TEST(CRC32Test, FastPathMatchesTheDefinitionForEveryLengthAndAlignment)
{
    std::mt19937 random(42);
    std::vector<unsigned char> data(70001 + 64);
    for (auto& b : data) {
        b = static_cast<unsigned char>(random());
    }
    CRC32 crc;
    for (size_t offset = 0; offset < 16; ++offset) {
        for (size_t length : {0u, 1u, 7u, 15u, 16u, 17u, 31u, 33u, 64u, 255u, 1000u, 4096u, 4111u, 70001u}) {
            uint32_t start = static_cast<uint32_t>(random());
            ASSERT_EQ(crc.Compute(start, data.data() + offset, length), Reference(start, data.data() + offset, length))
                << "offset " << offset << " length " << length;
        }
    }
}

TEST(CRC32Test, ChainingGivesTheSameValueForAnySplit)
{
    std::string text = "The quick brown fox jumps over the lazy dog, twice over and back.";
    CRC32 crc;
    uint32_t whole = crc.Compute(crc.StartValue(), text.data(), text.size());
    for (size_t split = 0; split <= text.size(); ++split) {
        uint32_t first = crc.Compute(crc.StartValue(), text.data(), split);
        EXPECT_EQ(crc.Compute(first, text.data() + split, text.size() - split), whole) << split;
    }
}

}  // namespace
