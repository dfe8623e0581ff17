#pragma once
// A mapped configuration image holding a string table, for the string client's tests: the root,
// the programming configuration with its reserved strings (the watched keys), the culture root,
// its runtime record (current culture, version counters, lock) and one text record per key and
// culture, each followed by a guard record that no store may touch. Laid out with
// MappedImageBuilder, so a test can still patch any word to make it corrupt.

#include "tests/support/MappedImageBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace SharedDataTest {

// The text record of one key in one culture: its capacity (the list's length word) and the bytes
// it starts with, zero-padded to the capacity (bytes as long as the capacity leave it unterminated).
struct TextRecord {
    std::string bytes;
    uint32_t capacity;
};

// Where Build() put things (byte offsets into the image).
struct StringTableLayout {
    uint32_t programming = 0;
    uint32_t reservedList = 0;
    uint32_t cultureRoot = 0;
    uint32_t runtime = 0;
    uint32_t versionList = 0;
    uint32_t stringList = 0;
    std::vector<uint32_t> texts;   // per element key * cultures + culture: the text list
    std::vector<uint32_t> guards;  // the guard record after each text list

    uint32_t TextData(uint32_t element) const { return texts[element] + 8; }
    uint32_t VersionWord(uint32_t key) const { return versionList + 8 + 4 * key; }
    uint32_t CurrentCultureWord() const { return runtime + 8; }
    uint32_t MutexWords() const { return runtime + 16; }
};

class StringTableImage {
public:
    static constexpr uint32_t kGuard = 0xA5A5A5A5u;

    explicit StringTableImage(uint32_t cultures) : cultures_(cultures) {}

    // The next key, with one record per culture (the vector holds one per culture).
    uint32_t AddKey(const std::vector<TextRecord>& records);
    // The next key with these texts, every record of the given capacity.
    uint32_t AddKey(const std::vector<std::string>& texts, uint32_t capacity = 16);
    // A reserved string naming the event key for the string key (0 and -1 name none).
    void Watch(uint32_t stringKey, uint32_t eventKey) { watched_.push_back({stringKey, eventKey}); }
    void SetVersion(uint32_t key, uint32_t version);
    void SetCurrentCulture(uint32_t culture) { currentCulture_ = culture; }
    // Version counters beyond the keys (or fewer than the keys when negative).
    void SetExtraVersions(int extra) { extraVersions_ = extra; }

    TestSupport::MappedImageBuilder Build(StringTableLayout* layout = nullptr) const;

private:
    struct Watched {
        uint32_t stringKey;
        uint32_t eventKey;
    };
    uint32_t cultures_;
    uint32_t currentCulture_ = 0;
    int extraVersions_ = 0;
    std::vector<std::vector<TextRecord>> keys_;
    std::vector<uint32_t> versions_;
    std::vector<Watched> watched_;
};

// Three cultures, keys 0 to 2 with the texts "zero-a", "zero-b", "zero-c", "one-a", ... in
// records of the given capacity.
StringTableImage ThreeCultureTable(uint32_t capacity = 16);

}  // namespace SharedDataTest
