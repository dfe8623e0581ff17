/*
 * Helpers for the string client's tests: snapshots of the mapped image, comparisons between
 * snapshots, publishing an image and opening the client on it, and a fixture that releases the
 * client around each test.
 */
#include "tests/support/StringsFixture.h"

#include "CoreSystem/SharedData/BinaryClient.h"
#include "tests/support/PublishedImage.h"

#include <gtest/gtest.h>

#include <cstring>

namespace SharedDataTest {

std::vector<uint8_t> MappedBytes()
{
    const uint8_t* base = static_cast<const uint8_t*>(BINARY::getBase());
    // A copy, so a later ChangedOutside compares against a fixed snapshot; empty when nothing is
    // mapped.
    return base != nullptr ? std::vector<uint8_t>(base, base + BINARY::getSize()) : std::vector<uint8_t>();
}

uint32_t MappedWord(uint32_t offset)
{
    uint32_t word = 0;
    // The bound is computed in 64 bits, so an offset near 0xFFFFFFFF cannot wrap past the check;
    // out-of-range or unmapped reads give 0.
    if (BINARY::getBase() != nullptr && static_cast<uint64_t>(offset) + 4 <= BINARY::getSize()) {
        // memcpy reads the word even when the offset is not aligned.
        std::memcpy(&word, static_cast<const uint8_t*>(BINARY::getBase()) + offset, 4);
    }
    return word;
}

std::string MappedRecord(const StringTableLayout& layout, uint32_t element, uint32_t capacity)
{
    const char* base = static_cast<const char*>(BINARY::getBase());
    return base != nullptr ? std::string(base + layout.TextData(element), capacity) : std::string();
}

std::vector<uint32_t> ChangedOutside(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                                     const std::vector<ByteRange>& allowed)
{
    std::vector<uint32_t> changed;
    if (after.size() != before.size()) {
        // A size change is reported as the single offset 0xFFFFFFFF instead of byte by byte.
        changed.push_back(0xFFFFFFFFu);
        return changed;
    }
    for (uint32_t i = 0; i < after.size(); ++i) {
        bool inRange = false;
        for (const ByteRange& range : allowed) {
            // Written as a subtraction so offset + length cannot overflow; range {8, 4} allows
            // offsets 8 to 11.
            inRange = inRange || (i >= range.offset && i - range.offset < range.length);
        }
        if (after[i] != before[i] && !inRange) {
            changed.push_back(i);
        }
    }
    return changed;
}

std::vector<uint32_t> ChangedOutside(const std::vector<uint8_t>& before, const std::vector<ByteRange>& allowed)
{
    return ChangedOutside(before, MappedBytes(), allowed);
}

void PublishAndOpen(const TestSupport::MappedImageBuilder& image)
{
    TestSupport::PublishConfigurationImage(image.Bytes());
    // ASSERT_EQ ends only this helper on failure; the calling test keeps running.
    ASSERT_EQ(BINARY::open(), 0);
}

void StringsTest::SetUp()
{
    DeviceTest::SetUp();
    // Released first, so no client mapped by an earlier test carries into this one.
    BINARY::release();
}

void StringsTest::TearDown()
{
    // Released before the device fixture tears down what the client had mapped.
    BINARY::release();
    DeviceTest::TearDown();
}

}  // namespace SharedDataTest
