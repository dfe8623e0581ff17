// The string client on one process's image: which culture the plain operations use, how texts are
// cut to their records, the version counters, culture changes, the reserved key 0, keys outside
// the table, copies and concatenations, and a client that is not open.

#include "tests/support/StringsFixture.h"

#include "CoreSystem/SharedData/BinaryClient.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace SharedDataTest {
namespace {

using StringsTest = SharedDataTest::StringsTest;

// Refused reads must leave their out-parameter as it was, so tests fill the text with this value
// first and compare it afterwards.
const std::string kUntouched = "untouched";

// The ranges a store into key's records (and its counter) may change.
std::vector<ByteRange> KeyRanges(const StringTableLayout& layout, uint32_t key, uint32_t cultures, uint32_t capacity)
{
    // The key's counter is one 4-byte word. Each culture's record of the key is element key *
    // cultures + culture of the text list, so key 3 with three cultures covers records 9, 10 and
    // 11, each capacity bytes long.
    std::vector<ByteRange> ranges{{layout.VersionWord(key), 4}};
    for (uint32_t culture = 0; culture < cultures; ++culture) {
        ranges.push_back({layout.TextData(key * cultures + culture), capacity});
    }
    return ranges;
}

// The runtime record's current-culture word picks the culture that the plain operations use. The
// values 3 and 0xFFFFFFFF are not cultures of this three-culture table, so they fall back to
// culture 0.
TEST_F(StringsTest, PlainOperationsUseTheCurrentCultureAndCulture0ForOneTheTableHasNot)
{
    struct Case {
        uint32_t stored;  // the runtime record's word
        uint32_t used;
    };
    for (Case c : std::vector<Case>{{0, 0}, {1, 1}, {2, 2}, {3, 0}, {0xFFFFFFFFu, 0}}) {
        SCOPED_TRACE(c.stored);
        StringTableImage table = ThreeCultureTable();
        table.SetCurrentCulture(c.stored);
        StringTableLayout layout;
        ASSERT_NO_FATAL_FAILURE(PublishAndOpen(table.Build(&layout)));
        // Culture 0's texts end in 'a', culture 1's in 'b' and culture 2's in 'c', so a used
        // culture of 2 gives "one-c".
        std::string letter(1, static_cast<char>('a' + c.used));

        EXPECT_EQ(BINARY::getCulture(), c.used);
        std::string text;
        EXPECT_NE(BINARY::getString(1, text, 0), 0u);
        EXPECT_EQ(text, "one-" + letter);
        // The 15 is the record's capacity of 16 less one for the terminator, not the length of
        // "one-a". The length follows the record, not its text.
        EXPECT_EQ(BINARY::getStringLength(1), 15u);

        auto before = MappedBytes();
        EXPECT_EQ(BINARY::setString(1, "new", false), 0);
        // Key 1's record in culture used is element 1 * 3 + used, so used 2 is record 5. The
        // fourth byte shows that the terminator was written.
        EXPECT_EQ(MappedRecord(layout, 3 + c.used, 4), std::string("new\0", 4));
        // Only that record's 16 bytes and key 1's counter may differ from the snapshot.
        EXPECT_EQ(ChangedOutside(before, {{layout.TextData(3 + c.used), 16}, {layout.VersionWord(1), 4}}),
                  std::vector<uint32_t>{});
        // Releasing the client lets the next case publish and open a fresh image.
        BINARY::release();
    }
}

TEST_F(StringsTest, StoresAreCutToTheRecordAndNeverSplitAUtf8Sequence)
{
    struct Case {
        const char* name;
        uint32_t capacity;
        std::string text;
        std::string stored;
    };
    // At most capacity - 1 bytes are stored, and the cut backs off to the start of a UTF-8
    // sequence that would not fit whole. For example, "ab€€" into 7 bytes leaves 6 bytes of room:
    // "ab" plus the first € is 5 bytes, and the second € would need 8.
    const std::vector<Case> cases{
        {"fits", 8, "abc", "abc"},
        {"fills the record", 8, "abcdefg", "abcdefg"},
        {"ten characters into eight bytes", 8, "abcdefghij", "abcdefg"},
        {"room for the terminator only", 1, "abc", ""},
        {"no room at all", 0, "abc", ""},
        {"two-byte sequence", 6, "abcd\xC3\xA9", "abcd"},
        {"three-byte sequence", 7, "ab\xE2\x82\xAC\xE2\x82\xAC", "ab\xE2\x82\xAC"},
        {"four-byte sequence", 5, "a\xF0\x9F\x98\x80", "a"},
        {"cut just after a sequence", 6, "ab\xE2\x82\xACxy", "ab\xE2\x82\xAC"},
        {"stray continuation bytes are cut where the limit falls", 4, "a\x80\x80\x80\x80", "a\x80\x80"},
        {"the text ends at its first NUL", 8, std::string("ab\0cd", 5), "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringTableImage table(1);
        table.AddKey({"zero"});
        // Key 1 holds one empty record of the case's capacity. Its counter starts at 5, so a move
        // to 6 is visible.
        table.AddKey(std::vector<TextRecord>{{"", c.capacity}});
        table.SetVersion(1, 5);
        StringTableLayout layout;
        ASSERT_NO_FATAL_FAILURE(PublishAndOpen(table.Build(&layout)));

        auto before = MappedBytes();
        BINARY::setString(1, c.text, false);
        std::string record = c.stored;
        // The whole record is compared, padded with NULs up to its capacity.
        record.resize(c.capacity, '\0');
        EXPECT_EQ(MappedRecord(layout, 1, c.capacity), record);
        EXPECT_EQ(ChangedOutside(before, {{layout.TextData(1), c.capacity}, {layout.VersionWord(1), 4}}),
                  std::vector<uint32_t>{});
        // The guard word behind record 1 must keep its value, so no store writes past the
        // capacity.
        EXPECT_EQ(MappedWord(layout.guards[1]), StringTableImage::kGuard);
        // The counter moves only when the stored text differs from the empty text the record held.
        // Cases that store "" leave it at 5.
        EXPECT_EQ(MappedWord(layout.VersionWord(1)), c.stored.empty() ? 5u : 6u);
        // The length reported is the capacity less one, or 0 for a record with no room at all.
        EXPECT_EQ(BINARY::getStringLength(1), c.capacity > 0 ? c.capacity - 1 : 0);
        std::string text;
        BINARY::getString(1, text, 0);
        EXPECT_EQ(text, c.stored);
        BINARY::release();
    }
}

TEST_F(StringsTest, AnUnterminatedRecordIsReadWithinItsCapacity)
{
    StringTableImage table(1);
    table.AddKey({"zero"});
    // The 8 bytes fill a record of capacity 8 with no terminator. Reads stop at the capacity and
    // give all eight characters.
    table.AddKey(std::vector<TextRecord>{{"abcdefgh", 8}});
    // Key 2's 16-byte records give the copy room for the whole text.
    table.AddKey({""}, 16);
    StringTableLayout layout;
    ASSERT_NO_FATAL_FAILURE(PublishAndOpen(table.Build(&layout)));

    std::string text;
    EXPECT_NE(BINARY::getString(1, text, 0), 0u);
    EXPECT_EQ(text, "abcdefgh");
    BINARY::copyString(1, 2);
    BINARY::getString(2, text, 0);
    EXPECT_EQ(text, "abcdefgh");

    // The same text stored back is cut, so the record gets its terminator.
    uint32_t version = MappedWord(layout.VersionWord(1));
    // Only 7 bytes fit in front of the terminator. "abcdefg" differs from the unterminated 8
    // characters held, so the counter moves by one.
    BINARY::setString(1, "abcdefgh", false);
    EXPECT_EQ(MappedRecord(layout, 1, 8), std::string("abcdefg\0", 8));
    EXPECT_EQ(MappedWord(layout.VersionWord(1)), version + 1);
    EXPECT_EQ(MappedWord(layout.guards[1]), StringTableImage::kGuard);
}

// A text record whose data are the lock's words would be written while the lock is held: its
// holder could not release it, and the next locker would wait for ever. It is no record.
TEST_F(StringsTest, ATextRecordLyingOnTheLockIsRefused)
{
    StringTableImage table(1);
    for (const char* text : {"zero", "one", "two", "three", "four", "five", "six", "seven"}) {
        table.AddKey({text});
    }
    StringTableLayout layout;
    TestSupport::MappedImageBuilder image = table.Build(&layout);
    // Element 1 read from the runtime record's word 2 on: a list whose data start at the lock.
    image.Patch(layout.stringList + 8 + 4, layout.runtime + 8);
    ASSERT_NO_FATAL_FAILURE(PublishAndOpen(image));

    const std::vector<uint8_t> before = MappedBytes();
    BINARY::setString(1, "exercise", false);
    // After the refused store the lock is free, with no owner and no waiters, so a later locker
    // does not wait.
    ASSERT_NE(BINARY::stringMutex, nullptr);
    EXPECT_EQ(BINARY::stringMutex->waiters, 0u);
    EXPECT_EQ(BINARY::stringMutex->owner, 0u);
    // No byte of the image changed.
    EXPECT_EQ(MappedBytes(), before);
    // The refused record reads like a key outside the table: length 0, result 0, and the text is
    // left as it was.
    EXPECT_EQ(BINARY::getStringLength(1), 0u);
    std::string text = kUntouched;
    EXPECT_EQ(BINARY::getString(1, text, 0), 0u);
    EXPECT_EQ(text, kUntouched);
}

TEST_F(StringsTest, VersionCounters)
{
    struct Case {
        const char* name;
        uint32_t start;  // counters of keys 1 and 2
        std::function<void()> action;
        uint32_t key1;
        uint32_t key2;
    };
    // The wrap case shows that the counter goes from 0xFFFFFFFF to 1, skipping 0. Storing in every
    // culture moves the counter once per culture, three steps from 5 to 8. A copy moves only the
    // target's counter. An accepted culture change moves every counter, and a refused one moves
    // none.
    const std::vector<Case> cases{
        {"a store moves the key's counter on", 5, [] { BINARY::setString(1, "new", false); }, 6, 5},
        {"the last value wraps to 1", 0xFFFFFFFFu, [] { BINARY::setString(1, "new", false); }, 1, 0xFFFFFFFFu},
        {"the text the record holds changes nothing", 5, [] { BINARY::setString(1, "one-a", false); }, 5, 5},
        {"one counter for every culture of a key", 5, [] { BINARY::setStringInCulture(1, 2, "new"); }, 6, 5},
        {"one step per culture stored", 5, [] { BINARY::setString(1, "new", true); }, 8, 5},
        {"a copy moves the target's counter only", 5, [] { BINARY::copyString(2, 1); }, 8, 5},
        {"a culture change moves every counter", 0xFFFFFFFFu, [] { BINARY::setCulture(1); }, 1, 1},
        {"a refused culture moves none", 5, [] { BINARY::setCulture(3); }, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringTableImage table = ThreeCultureTable();
        // Both keys start equal, so the one that moved stands out.
        table.SetVersion(1, c.start);
        table.SetVersion(2, c.start);
        StringTableLayout layout;
        ASSERT_NO_FATAL_FAILURE(PublishAndOpen(table.Build(&layout)));
        c.action();
        EXPECT_EQ(MappedWord(layout.VersionWord(1)), c.key1);
        EXPECT_EQ(MappedWord(layout.VersionWord(2)), c.key2);
        BINARY::release();
    }
}

TEST_F(StringsTest, AReaderSeesEachChangeOnce)
{
    StringTableImage table = ThreeCultureTable();
    ASSERT_NO_FATAL_FAILURE(PublishAndOpen(table.Build()));

    // A fresh image's counter is 0: a reader that has seen nothing still gets the text.
    std::string text;
    // The returned value is the token for the next read of this key.
    uint32_t seen = BINARY::getString(1, text, 0);
    EXPECT_NE(seen, 0u);
    EXPECT_EQ(text, "one-a");

    text = kUntouched;
    // Passing back the token of the last read gives 0 and leaves the text, because nothing changed
    // since.
    EXPECT_EQ(BINARY::getString(1, text, seen), 0u);
    EXPECT_EQ(text, kUntouched);

    // A store in culture 1 moves the key's single counter. The old token is then stale and the
    // read returns a new nonzero one.
    BINARY::setStringInCulture(1, 1, "changed");
    uint32_t next = BINARY::getStringInCulture(1, 1, text, seen);
    EXPECT_NE(next, 0u);
    EXPECT_NE(next, seen);
    EXPECT_EQ(text, "changed");

    text = kUntouched;
    // Culture 3 is not in the table, so the read gives 0 and leaves the text as it was.
    EXPECT_EQ(BINARY::getStringInCulture(1, 3, text, 0), 0u);
    EXPECT_EQ(text, kUntouched);
}

TEST_F(StringsTest, SetCultureTakesOnlyCulturesOfTheTable)
{
    struct Case {
        uint32_t request;
        uint32_t result;
        bool countersMove;
    };
    // Cultures 3 and 0xFFFFFFFF are refused: setCulture returns the current culture 1 and no
    // counter moves. An accepted culture, even 1, which is already current, moves every counter:
    // key 0 goes from 7 to 8, key 1 from 0 to 1 and key 2 from 9 to 10.
    for (Case c : std::vector<Case>{{0, 0, true}, {2, 2, true}, {1, 1, true}, {3, 1, false}, {0xFFFFFFFFu, 1, false}}) {
        SCOPED_TRACE(c.request);
        StringTableImage table = ThreeCultureTable();
        table.SetCurrentCulture(1);
        table.SetVersion(0, 7);
        table.SetVersion(2, 9);
        StringTableLayout layout;
        ASSERT_NO_FATAL_FAILURE(PublishAndOpen(table.Build(&layout)));

        EXPECT_EQ(BINARY::setCulture(c.request), c.result);
        EXPECT_EQ(BINARY::getCulture(), c.result);
        EXPECT_EQ(MappedWord(layout.CurrentCultureWord()), c.result);
        EXPECT_EQ(MappedWord(layout.VersionWord(0)), c.countersMove ? 8u : 7u);
        EXPECT_EQ(MappedWord(layout.VersionWord(1)), c.countersMove ? 1u : 0u);
        EXPECT_EQ(MappedWord(layout.VersionWord(2)), c.countersMove ? 10u : 9u);
        std::string text;
        BINARY::getString(2, text, 0);
        // Key 2's plain read follows the new culture's letter.
        EXPECT_EQ(text, std::string("two-") + static_cast<char>('a' + c.result));
        BINARY::release();
    }
}

TEST_F(StringsTest, Key0IsReadButNeverWritten)
{
    const std::vector<std::pair<const char*, std::function<void()>>> writers{
        {"setString", [] { BINARY::setString(0, "x", false); }},
        {"setString, every culture", [] { BINARY::setString(0, "x", true); }},
        {"setStringInCulture", [] { BINARY::setStringInCulture(0, 1, "x"); }},
        {"copyString", [] { BINARY::copyString(1, 0); }},
        {"concatStrings", [] { BINARY::concatStrings(1, "+", 2, 0); }},
    };
    StringTableImage table = ThreeCultureTable();
    ASSERT_NO_FATAL_FAILURE(PublishAndOpen(table.Build()));
    auto before = MappedBytes();
    // Every writer is checked against the one snapshot taken before any of them ran. With no
    // allowed ranges, not a single byte may change, counters included.
    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.first);
        writer.second();
        EXPECT_EQ(ChangedOutside(before, {}), std::vector<uint32_t>{});
    }
    std::string text;
    // Key 0 still reads as an ordinary key.
    EXPECT_NE(BINARY::getString(0, text, 0), 0u);
    EXPECT_EQ(text, "zero-a");
    EXPECT_EQ(BINARY::getStringLength(0), 15u);
}

// Every operation on the key: reads give 0 and leave the text, writes and copies change nothing.
void ExpectKeyRefused(uint32_t key, const std::vector<uint8_t>& before)
{
    // The key is tried in every position: as reader, as copy source and target, and as first part,
    // second part and target of a concatenation.
    std::string text = kUntouched;
    EXPECT_EQ(BINARY::getString(key, text, 0), 0u);
    EXPECT_EQ(BINARY::getStringInCulture(key, 1, text, 0), 0u);
    EXPECT_EQ(text, kUntouched);
    EXPECT_EQ(BINARY::getStringLength(key), 0u);
    BINARY::setString(key, "x", true);
    BINARY::setString(key, "x", false);
    BINARY::setStringInCulture(key, 0, "x");
    BINARY::copyString(key, 1);
    BINARY::copyString(1, key);
    BINARY::concatStrings(key, "+", 1, 1);
    BINARY::concatStrings(1, "+", key, 2);
    BINARY::concatStrings(1, "+", 1, key);
    // None of these calls may change any byte of the image.
    EXPECT_EQ(ChangedOutside(before, {}), std::vector<uint32_t>{});
}

TEST_F(StringsTest, KeysOutsideTheTableAreRefused)
{
    StringTableImage table = ThreeCultureTable();
    ASSERT_NO_FATAL_FAILURE(PublishAndOpen(table.Build()));
    auto before = MappedBytes();
    // 0x55555556 * 3 is 2 in 32 bits: key 0's record of culture 2 if the index wrapped.
    for (uint32_t key : {3u, 4u, 0x55555556u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(key);
        ExpectKeyRefused(key, before);
    }
}

TEST_F(StringsTest, AKeyWithTextsButNoVersionCounterIsRefused)
{
    StringTableImage table = ThreeCultureTable();
    // The counter list is one short, so key 2 has texts but no counter. Key 1 still reads
    // normally.
    table.SetExtraVersions(-1);
    ASSERT_NO_FATAL_FAILURE(PublishAndOpen(table.Build()));
    ExpectKeyRefused(2, MappedBytes());
    std::string text;
    EXPECT_NE(BINARY::getString(1, text, 0), 0u);
}

// With 0x80000001 cultures, key 2's first record is element 0x100000002: record 2 (key 0 in
// culture 2) if the index were worked out in 32 bits.
TEST_F(StringsTest, AHugeCultureCountNeverWrapsAKeyOntoAnotherRecord)
{
    StringTableImage table = ThreeCultureTable();
    StringTableLayout layout;
    TestSupport::MappedImageBuilder image = table.Build(&layout);
    // This sets the culture count to 0x80000001. Key 2 must then be refused, and a concatenation
    // of key 0 into it must change nothing.
    image.Patch(layout.cultureRoot + 20, 0x80000001u);
    ASSERT_NO_FATAL_FAILURE(PublishAndOpen(image));

    std::string text = kUntouched;
    EXPECT_EQ(BINARY::getString(2, text, 0), 0u);
    EXPECT_EQ(text, kUntouched);
    auto before = MappedBytes();
    BINARY::setString(2, "x", true);
    BINARY::concatStrings(0, "+", 0, 2);
    EXPECT_EQ(ChangedOutside(before, {}), std::vector<uint32_t>{});
    // Key 0's culture-0 record is element 0 whatever the count, so it still reads.
    EXPECT_NE(BINARY::getString(0, text, 0), 0u);
    EXPECT_EQ(text, "zero-a");
}

TEST_F(StringsTest, CopyAndConcatenateInEveryCulture)
{
    struct Case {
        const char* name;
        std::function<void()> action;
        uint32_t key;
        std::vector<std::string> texts;  // of the key afterwards, per culture
    };
    // Key 3 has 8-byte records, so texts are cut to 7 bytes: "longer-text" becomes "longer-". When
    // the target is one of the parts, the result is still built from both parts' old texts. A
    // middle text ends at its first NUL.
    const std::vector<Case> cases{
        {"copy", [] { BINARY::copyString(1, 3); }, 3, {"one-a", "one-b", "one-c"}},
        {"copy cut to the target", [] { BINARY::copyString(4, 3); }, 3, {"longer-", "longer-", "longer-"}},
        {"concatenation",
         [] { BINARY::concatStrings(1, "/", 2, 4); },
         4,
         {"one-a/two-a", "one-b/two-b", "one-c/two-c"}},
        {"concatenation cut to the target",
         [] { BINARY::concatStrings(1, "/", 2, 3); },
         3,
         {"one-a/t", "one-b/t", "one-c/t"}},
        {"into its first part",
         [] { BINARY::concatStrings(1, "/", 2, 1); },
         1,
         {"one-a/two-a", "one-b/two-b", "one-c/two-c"}},
        {"into its last part",
         [] { BINARY::concatStrings(1, "/", 2, 2); },
         2,
         {"one-a/two-a", "one-b/two-b", "one-c/two-c"}},
        {"of a key with itself",
         [] { BINARY::concatStrings(2, "", 2, 2); },
         2,
         {"two-atwo-a", "two-btwo-b", "two-ctwo-c"}},
        {"a middle that ends at its NUL",
         [] { BINARY::concatStrings(1, std::string("/\0x", 3), 2, 4); },
         4,
         {"one-a/two-a", "one-b/two-b", "one-c/two-c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringTableImage table = ThreeCultureTable();
        table.AddKey({"", "", ""}, 8);
        table.AddKey({"longer-text", "longer-text", "longer-text"}, 32);
        StringTableLayout layout;
        ASSERT_NO_FATAL_FAILURE(PublishAndOpen(table.Build(&layout)));
        auto before = MappedBytes();
        c.action();
        for (uint32_t culture = 0; culture < 3; ++culture) {
            std::string text;
            BINARY::getStringInCulture(c.key, culture, text, 0);
            EXPECT_EQ(text, c.texts[culture]) << "culture " << culture;
        }
        // ThreeCultureTable's keys have 16-byte records. The added key 3 has 8-byte records and
        // key 4 has 32-byte records.
        uint32_t capacity = c.key == 3 ? 8 : c.key == 4 ? 32 : 16;
        // Only the target key's records and its counter may change.
        EXPECT_EQ(ChangedOutside(before, KeyRanges(layout, c.key, 3, capacity)), std::vector<uint32_t>{});
        BINARY::release();
    }
}

// No image is opened here. Each getter gives null or 0, setCulture and setString give 0, the
// writes change nothing, and the client stays closed.
TEST_F(StringsTest, AClosedClientDoesNothing)
{
    std::string text = kUntouched;
    EXPECT_EQ(BINARY::getBase(), nullptr);
    EXPECT_EQ(BINARY::getSize(), 0u);
    EXPECT_EQ(BINARY::getCultureCount(), 0u);
    EXPECT_EQ(BINARY::getCulture(), 0u);
    EXPECT_EQ(BINARY::setCulture(1), 0u);
    EXPECT_EQ(BINARY::getString(1, text, 0), 0u);
    EXPECT_EQ(BINARY::getStringInCulture(1, 1, text, 0), 0u);
    EXPECT_EQ(BINARY::getStringLength(1), 0u);
    EXPECT_EQ(BINARY::setString(1, "x", true), 0);
    BINARY::setStringInCulture(1, 1, "x");
    BINARY::copyString(1, 2);
    BINARY::concatStrings(1, "+", 2, 2);
    EXPECT_EQ(text, kUntouched);
    EXPECT_FALSE(BINARY::opened);
}

}  // namespace
}  // namespace SharedDataTest
