#pragma once
// Shared pieces of the string client's tests: a fixture that publishes an image and opens the
// client on it (and forgets the client after each test), the usual three-culture table, and
// checks on the mapped bytes.

#include "tests/support/StringTableImage.h"

#include "tests/support/DeviceTest.h"

#include <cstdint>
#include <string>
#include <vector>

namespace SharedDataTest {

// The mapped image as the client sees it, and one word of it.
std::vector<uint8_t> MappedBytes();
uint32_t MappedWord(uint32_t offset);
// The capacity bytes of a text record's data (its text and whatever follows within the record).
std::string MappedRecord(const StringTableLayout& layout, uint32_t element, uint32_t capacity);

struct ByteRange {
    uint32_t offset;
    uint32_t length;
};
// Offsets at which after differs from before, leaving out the allowed ranges (one offset
// 0xFFFFFFFF when their sizes differ).
std::vector<uint32_t> ChangedOutside(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                                     const std::vector<ByteRange>& allowed);
// The same, with after the mapped image as it is now.
std::vector<uint32_t> ChangedOutside(const std::vector<uint8_t>& before, const std::vector<ByteRange>& allowed);

// Publishes the image (object and ready file) and opens the client on it.
void PublishAndOpen(const TestSupport::MappedImageBuilder& image);

class StringsTest : public TestSupport::DeviceTest {
protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace SharedDataTest
