#pragma once
// Lays out a mapped configuration image byte by byte for tests: a 16-byte header of zeros, then
// records and lists one after another on 4-byte boundaries, so that the first record added is the
// root at byte 16. References are byte offsets, as in the image the device's processes map. The
// words are given as they are: nothing is checked, so corrupt images are as easy to make as good
// ones.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace TestSupport {

class MappedImageBuilder {
public:
    static constexpr uint32_t kHeaderSize = 16;
    static constexpr uint32_t kListTag = 0xeaef8e8fu;
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    MappedImageBuilder();

    // A record of these words at the next 4-aligned offset; returns its offset.
    uint32_t AddRecord(std::initializer_list<uint32_t> words);
    uint32_t AddRecord(const std::vector<uint32_t>& words);
    // A list: tag, length word, then data (dataSize bytes, padded with zeros to 4). The length
    // word is written as given, whatever dataSize is. Returns its offset.
    uint32_t AddList(uint32_t tag, uint32_t length, const void* data, size_t dataSize);
    // A list of 32-bit words (a reference or counter list), length 4 per word.
    uint32_t AddWordList(const std::vector<uint32_t>& words);
    // A text list of capacity bytes (at least the text and its terminator).
    uint32_t AddText(const std::string& text, uint32_t capacity = 0);

    // The smallest configuration the string client opens: the root, an empty programming
    // configuration and a culture table of one culture with no strings (one version counter),
    // the root referring to both. Returns the offsets of the root and of the programming
    // configuration, whose lists the caller fills in.
    struct Skeleton {
        uint32_t root;
        uint32_t programming;
    };
    Skeleton AddOneCultureSkeleton();

    // Overwrites the word at offset (growing the image when it lies past the end).
    void Patch(uint32_t offset, uint32_t value);
    uint32_t Word(uint32_t offset) const;
    // Cuts the image to size bytes.
    void Truncate(uint32_t size);

    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    uint32_t Size() const { return static_cast<uint32_t>(bytes_.size()); }
    // A heap copy of exactly Size() bytes, so that the sanitizers see every read past its end.
    std::unique_ptr<uint8_t[]> ExactCopy() const;

private:
    uint32_t Align();
    std::vector<uint8_t> bytes_;
};

}  // namespace TestSupport
