/*
 * Lays out a string-table image in one pass. Records that point forward start with kNone
 * placeholders, which Build patches once the later offsets are known. Keys and versions are filled
 * in through AddKey and SetVersion, and StringTableLayout returns the offsets to the test.
 */
#include "tests/support/StringTableImage.h"

namespace SharedDataTest {

namespace {
constexpr uint32_t kNone = TestSupport::MappedImageBuilder::kNone;
constexpr uint32_t kListTag = TestSupport::MappedImageBuilder::kListTag;
}  // namespace

uint32_t StringTableImage::AddKey(const std::vector<TextRecord>& records)
{
    keys_.push_back(records);
    versions_.push_back(0);
    // Keys are numbered by insertion order, starting at 0, and each starts at version 0.
    return static_cast<uint32_t>(keys_.size() - 1);
}

uint32_t StringTableImage::AddKey(const std::vector<std::string>& texts, uint32_t capacity)
{
    std::vector<TextRecord> records;
    for (const std::string& text : texts) {
        records.push_back({text, capacity});
    }
    return AddKey(records);
}

// at() throws std::out_of_range for a key that was never added.
void StringTableImage::SetVersion(uint32_t key, uint32_t version) { versions_.at(key) = version; }

TestSupport::MappedImageBuilder StringTableImage::Build(StringTableLayout* layout) const
{
    StringTableLayout where;
    TestSupport::MappedImageBuilder image;
    // Root record; its kNone words are patched below, once the programming and culture-root
    // offsets exist.
    uint32_t root = image.AddRecord({0x4602b398u, 50000, 0, kNone, 0, kNone, 0});

    std::vector<uint32_t> reserved;
    for (const Watched& entry : watched_) {
        reserved.push_back(image.AddRecord({0x136216d8u, 50100, entry.eventKey, 0, entry.stringKey, kNone, kNone, 0}));
    }
    where.reservedList = image.AddWordList(reserved);
    where.programming = image.AddRecord({0xe30a1195u, 50001, kNone, 0, 0, kNone, 0, where.reservedList, 0, kNone});

    where.cultureRoot = image.AddRecord({0xf8e6e10cu, 50002, kNone, 0, kNone, cultures_, 0, 0, 0});
    where.runtime = image.AddRecord({0x97f8871cu, 50003, currentCulture_, kNone, 0, 0});
    std::vector<uint32_t> versions = versions_;
    // A negative extra count shrinks the list: three keys with -1 give two version words.
    versions.resize(static_cast<size_t>(static_cast<int>(versions.size()) + extraVersions_), 0);
    where.versionList = image.AddWordList(versions);

    for (const std::vector<TextRecord>& records : keys_) {
        for (const TextRecord& record : records) {
            // Cut or zero-padded to the capacity: "abcdef" in capacity 4 is stored as "abcd" with
            // no terminator, "ab" as "ab" and two zero bytes.
            std::string data = record.bytes.substr(0, record.capacity);
            data.resize(record.capacity, '\0');
            where.texts.push_back(image.AddList(kListTag, record.capacity, data.data(), data.size()));
            where.guards.push_back(image.AddRecord({kGuard, kGuard}));
        }
    }
    where.stringList = image.AddWordList(where.texts);

    // Each patch fills a word left as kNone in an earlier record, now that every target offset is
    // known.
    image.Patch(root + 12, where.programming);
    image.Patch(root + 20, where.cultureRoot);
    image.Patch(where.cultureRoot + 8, where.stringList);
    image.Patch(where.cultureRoot + 16, where.runtime);
    image.Patch(where.runtime + 12, where.versionList);
    if (layout != nullptr) {
        *layout = where;
    }
    return image;
}

StringTableImage ThreeCultureTable(uint32_t capacity)
{
    StringTableImage table(3);
    for (const char* name : {"zero", "one", "two"}) {
        std::string stem = std::string(name) + "-";
        // Key 0 gets "zero-a", "zero-b" and "zero-c", one text per culture, so element key * 3 +
        // culture holds it.
        table.AddKey({stem + "a", stem + "b", stem + "c"}, capacity);
    }
    return table;
}

}  // namespace SharedDataTest
