#include "CoreSystem/CRC32.h"
#include "CoreSystem/CRC32Engines.h"

#include <gtest/gtest.h>

#include <cstring>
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

// Every way Compute can run: the one the build uses, our portable code, and ISA-L where built in.
std::vector<std::pair<const char*, CoreSystem::CRC32Engines::Engine>> Engines()
{
    std::vector<std::pair<const char*, CoreSystem::CRC32Engines::Engine>> engines = {
        {"Compute",
         [](uint32_t start, const void* data, size_t length) { return CRC32().Compute(start, data, length); }},
        {"portable", CoreSystem::CRC32Engines::Portable}};
    if (CoreSystem::CRC32Engines::Library()) {
        engines.emplace_back("ISA-L", CoreSystem::CRC32Engines::Library());
    }
    return engines;
}

TEST(CRC32Test, EveryEngineGivesTheCatalogueValuesAndTheTableLoop)
{
    struct Case {
        uint32_t start;
        const char* text;
        uint32_t expected;
    } cases[] = {
        {0xFFFFFFFFu, "123456789", 0x0376E6E7u},  // CRC-32/MPEG-2 check value
        {0, "123456789", 0x89A1897Fu},
        {0, "abc", 0x2C17398Cu},
        {0x12345678u, "", 0x12345678u},
    };
    for (const auto& engine : Engines()) {
        SCOPED_TRACE(engine.first);
        for (const Case& c : cases) {
            EXPECT_EQ(engine.second(c.start, c.text, std::strlen(c.text)), c.expected) << c.text;
        }
        // One lookup of our own table per byte, from a start far from 0 and all ones.
        std::string text = "The system CRC from any start, byte by byte through crc32Table.";
        uint32_t reg = 0x1234u;
        for (unsigned char b : text) {
            reg = CRC32::crc32Table[(reg >> 24) ^ b] ^ (reg << 8);
        }
        EXPECT_EQ(engine.second(0x1234u, text.data(), text.size()), reg);
    }
}

TEST(CRC32Test, EveryEngineMatchesTheDefinitionAroundEveryBlockSizeAndAlignment)
{
    // The portable code works in 16-byte slices and, from 256 bytes, folds 64-byte blocks; ISA-L
    // has paths of its own for short runs and folds longer ones in blocks of 16 bytes and more.
    // Every length up to 300 and around each power of two up to 64 KiB, from many alignments.
    std::vector<size_t> lengths;
    for (size_t length = 0; length <= 300; ++length) {
        lengths.push_back(length);
    }
    for (size_t size : {384u, 512u, 1024u, 2048u, 4096u, 8192u, 65536u}) {
        lengths.insert(lengths.end(), {size - 1, size, size + 1, size + 15, size + 17});
    }
    std::mt19937 random(7);
    std::vector<unsigned char> data(65536 + 17 + 64);
    for (auto& b : data) {
        b = static_cast<unsigned char>(random());
    }
    const auto engines = Engines();
    std::vector<size_t> everyAlignment(64);
    for (size_t offset = 0; offset < everyAlignment.size(); ++offset) {
        everyAlignment[offset] = offset;
    }
    const std::vector<size_t> shortRunAlignments(everyAlignment.begin(), everyAlignment.begin() + 16);
    const std::vector<size_t> someAlignments = {0, 1, 5, 16, 33, 63};  // keeps the bitwise reference quick
    for (size_t length : lengths) {
        const auto& offsets = length <= 300 ? shortRunAlignments : length < 65536 ? everyAlignment : someAlignments;
        for (size_t offset : offsets) {
            uint32_t start = static_cast<uint32_t>(random());
            uint32_t expected = Reference(start, data.data() + offset, length);
            for (const auto& engine : engines) {
                ASSERT_EQ(engine.second(start, data.data() + offset, length), expected)
                    << engine.first << ": offset " << offset << " length " << length;
            }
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
