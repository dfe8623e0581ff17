/*
 * Grows one byte vector. Every record starts at Align's next 4-byte boundary and each Add returns
 * that offset. A list is a two-word record followed by raw data, padded again. Patch and Word
 * reach back into the vector to fill in or read words, such as references to records added later.
 */
#include "tests/support/MappedImageBuilder.h"

#include "platform/LittleEndian.h"

#include <cstring>

namespace TestSupport {

MappedImageBuilder::MappedImageBuilder() : bytes_(kHeaderSize, 0) {}

uint32_t MappedImageBuilder::Align()
{
    // Rounds the size up to a multiple of 4 with zero padding: 17 becomes 20, and 16 stays 16.
    bytes_.resize((bytes_.size() + 3) & ~static_cast<size_t>(3), 0);
    return static_cast<uint32_t>(bytes_.size());
}

uint32_t MappedImageBuilder::AddRecord(std::initializer_list<uint32_t> words)
{
    return AddRecord(std::vector<uint32_t>(words));
}

uint32_t MappedImageBuilder::AddRecord(const std::vector<uint32_t>& words)
{
    uint32_t offset = Align();
    bytes_.resize(offset + 4 * words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        Platform::LittleEndian::Write32(bytes_.data() + offset + 4 * i, words[i]);
    }
    return offset;
}

uint32_t MappedImageBuilder::AddList(uint32_t tag, uint32_t length, const void* data, size_t dataSize)
{
    // The data follows the tag and length words directly, and the final Align pads it, so a 5-byte
    // list takes 8 + 8 = 16 bytes.
    uint32_t offset = AddRecord({tag, length});
    if (dataSize > 0) {
        bytes_.insert(bytes_.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + dataSize);
    }
    Align();
    return offset;
}

uint32_t MappedImageBuilder::AddWordList(const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> data(4 * words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        Platform::LittleEndian::Write32(data.data() + 4 * i, words[i]);
    }
    return AddList(kListTag, static_cast<uint32_t>(data.size()), data.data(), data.size());
}

uint32_t MappedImageBuilder::AddText(const std::string& text, uint32_t capacity)
{
    std::vector<uint8_t> data(text.begin(), text.end());
    // With a capacity above the text's size, the list has capacity bytes; otherwise it holds the
    // text and one terminating zero. So abc gives 4 bytes with capacity 0 or 3, and 8 bytes with
    // capacity 8.
    data.resize(capacity > text.size() ? capacity : text.size() + 1, 0);
    return AddList(kListTag, static_cast<uint32_t>(data.size()), data.data(), data.size());
}

void MappedImageBuilder::Patch(uint32_t offset, uint32_t value)
{
    // An offset past the end zero-fills the image up to that word before writing it.
    if (bytes_.size() < static_cast<size_t>(offset) + 4) {
        bytes_.resize(static_cast<size_t>(offset) + 4, 0);
    }
    Platform::LittleEndian::Write32(bytes_.data() + offset, value);
}

uint32_t MappedImageBuilder::Word(uint32_t offset) const
{
    return bytes_.size() >= static_cast<size_t>(offset) + 4 ? Platform::LittleEndian::Read32(bytes_.data() + offset)
                                                            : 0;
}

void MappedImageBuilder::Truncate(uint32_t size)
{
    if (size < bytes_.size()) {
        bytes_.resize(size);
    }
}

std::unique_ptr<uint8_t[]> MappedImageBuilder::ExactCopy() const
{
    // An empty image still gets a 1-byte array, so a real allocation is always returned.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes_.size() > 0 ? bytes_.size() : 1]);
    if (!bytes_.empty()) {
        std::memcpy(copy.get(), bytes_.data(), bytes_.size());
    }
    return copy;
}

MappedImageBuilder::Skeleton MappedImageBuilder::AddOneCultureSkeleton()
{
    const uint32_t root = AddRecord({0x4602b398u, 1, 0, kNone, 0, kNone, 0});
    const uint32_t programming = AddRecord({0xe30a1195u, 2, kNone, 0, 0, kNone, 0, kNone, 0, kNone});
    // A word list holding a single zero, which the runtime record below refers to.
    const uint32_t versions = AddWordList({0});
    const uint32_t runtime = AddRecord({0x97f8871cu, 3, 0, versions, 0, 0});
    const uint32_t culture = AddRecord({0xf8e6e10cu, 4, kNone, 0, runtime, 1, 0, 0, 0});
    // Bytes 12 and 20 of the root are its words 3 and 5, the kNone placeholders; they now point at
    // the programming record and the culture record.
    Patch(root + 12, programming);
    Patch(root + 20, culture);
    return {root, programming};
}

}  // namespace TestSupport
