// Copying records of a mapped image with everything they refer to into a table of contents
// (addToTOC): references become item indices, unknown records the shared null record, cycles end
// at the ancestor's copy, and corrupt references are not followed outside the image.

#include "CoreSystem/SharedData/ApplicationAction.h"
#include "CoreSystem/SharedData/ApplicationEvent.h"
#include "CoreSystem/SharedData/ApplicationInformation.h"
#include "CoreSystem/SharedData/ConfList.h"
#include "CoreSystem/SharedData/ConfTOC.h"
#include "CoreSystem/SharedData/ListObject.h"
#include "CoreSystem/SharedData/ReservedString.h"
#include "CoreSystem/SharedData/Variable.h"
#include "platform/LittleEndian.h"
#include "tests/support/MappedImageBuilder.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using TestSupport::MappedImageBuilder;
// The value an absent reference holds; a copy leaves such a word as it is, as item 0's word 8 in
// ActionWithoutFirstReference shows.
constexpr uint32_t kNone = MappedImageBuilder::kNone;
// Tag of the shared null record that the copy puts in place of unknown or unreadable records.
constexpr uint32_t kNull = conf::ConfTOC::kNullRecordTag;

// Appends a five-word action record and returns its offset; words 8 and 12 are its two references,
// which callers often patch afterwards because their targets, or a cycle's ancestor, are added
// later.
uint32_t Action(MappedImageBuilder& image, uint32_t id, uint32_t first, uint32_t second)
{
    return image.AddRecord({conf::ApplicationAction::typeID, id, first, second, 6});
}

// Appends a 20-byte event record whose only reference, word 12, is kNone, so a copy of it has no
// children.
uint32_t Event(MappedImageBuilder& image, uint32_t id)
{
    return image.AddRecord({conf::ApplicationEvent::typeID, id, 0x5001, kNone, 1});
}

// One view per class the copies meet; the list tag goes to listView.
struct Registry {
    conf::ApplicationAction action;
    conf::ApplicationEvent event;
    conf::Variable variable;
    conf::ReservedString reservedString;
    conf::ApplicationInformation application;
    conf::ListObject list;
    conf::ConfList fixedList;
    // The tag-to-view table ConfTOC receives, ended by {0, nullptr}; its pointers point at this
    // object's own members, so a Registry must outlive the table of contents, and a copied
    // Registry would still point at the original's members.
    std::vector<conf::ConfTOC::RegistryEntry> entries;

    // wholeLists chooses the view for the list tag: ListObject copies a whole list, ConfList a
    // fixed size, as ChainOfRecordsAndAList checks.
    explicit Registry(bool wholeLists = true)
        : entries{{conf::ApplicationAction::typeID, &action},
                  {conf::ApplicationEvent::typeID, &event},
                  {conf::Variable::typeID, &variable},
                  {conf::ReservedString::typeID, &reservedString},
                  {conf::ApplicationInformation::typeID, &application},
                  {conf::ListObject::typeID, wholeLists ? static_cast<conf::Conf*>(&list) : &fixedList},
                  {0, nullptr}}
    {
    }
};

// Reads the little-endian word at offset in one item; an offset past the item's end fails the
// check and yields 0 instead of reading outside the item.
uint32_t ItemWord(const conf::ConfTOC& toc, uint32_t index, uint32_t offset)
{
    EXPECT_LE(offset + 4, toc.itemSize(index));
    return offset + 4 <= toc.itemSize(index) ? Platform::LittleEndian::Read32(toc.itemData(index) + offset) : 0;
}

// The copy of a record, but for the words at the given offsets, is the source record.
void ExpectCopyOf(const conf::ConfTOC& toc, uint32_t index, const MappedImageBuilder& image, uint32_t source,
                  std::vector<uint32_t> replaced = {})
{
    // The item's size, not the source's, sets how many words are compared; words at the replaced
    // offsets are skipped because they hold item indices instead of image offsets.
    for (uint32_t offset = 0; offset < toc.itemSize(index); offset += 4) {
        bool skip = false;
        for (uint32_t r : replaced) {
            skip = skip || r == offset;
        }
        if (!skip) {
            EXPECT_EQ(ItemWord(toc, index, offset), image.Word(source + offset)) << "item " << index << " +" << offset;
        }
    }
}

TEST(ConfCopy, ActionWithoutFirstReference)
{
    MappedImageBuilder image;
    // The first reference stays kNone; the second is 0 until it is patched to the event, which is
    // added after the action.
    uint32_t action = Action(image, 60000, kNone, 0);
    uint32_t event = Event(image, 60001);
    image.Patch(action + 12, event);
    std::unique_ptr<uint8_t[]> bytes = image.ExactCopy();

    Registry registry;
    conf::ConfTOC toc(4, 0, registry.entries.data());
    conf::ApplicationAction view(bytes.get(), image.Size(), bytes.get() + action);
    // The return value is the index of the action's own copy, 0, since the action is copied before
    // anything it refers to.
    ASSERT_EQ(view.addToTOC(toc), 0);
    ASSERT_EQ(toc.count(), 2u);
    EXPECT_EQ(ItemWord(toc, 0, 8), kNone);
    // Word 12 held the event's image offset; in the copy it holds the event's item index, 1.
    EXPECT_EQ(ItemWord(toc, 0, 12), 1u);
    ExpectCopyOf(toc, 0, image, action, {12});
    ExpectCopyOf(toc, 1, image, event);
    EXPECT_EQ(view.getRecord(), bytes.get() + action);  // the view is where it was
}

TEST(ConfCopy, UnregisteredRecordsShareOneNullRecord)
{
    MappedImageBuilder image;
    uint32_t action = Action(image, 60000, 0, 0);
    // Tags no registry entry knows, so neither record is copied as itself.
    uint32_t first = image.AddRecord({0x11111111, 1, 2, 3});
    uint32_t second = image.AddRecord({0x22222222, 1, 2, 3});
    image.Patch(action + 8, first);
    image.Patch(action + 12, second);
    std::unique_ptr<uint8_t[]> bytes = image.ExactCopy();

    conf::ApplicationAction view;
    // Only the action is registered, and it is the very view that starts the copy.
    conf::ConfTOC::RegistryEntry entries[] = {{conf::ApplicationAction::typeID, &view}, {0, nullptr}};
    conf::ConfTOC toc(4, 0, entries);
    view.setBase(bytes.get(), image.Size());
    view.setRecord(bytes.get() + action);
    ASSERT_EQ(view.addToTOC(toc), 0);
    ASSERT_EQ(toc.count(), 2u);
    // Both references lead to item 1: the copy makes one null record and every unknown target
    // shares it, so two unknown records give two items, not three.
    EXPECT_EQ(ItemWord(toc, 0, 8), 1u);
    EXPECT_EQ(ItemWord(toc, 0, 12), 1u);
    EXPECT_EQ(ItemWord(toc, 1, 0), kNull);
    EXPECT_EQ(ItemWord(toc, 1, 4), 50000u);
    // The null record is just two words: its tag and the word 4 checked above.
    EXPECT_EQ(toc.itemSize(1), 8u);
}

// Variable -> ReservedString -> (ApplicationEvent, text): parents before children, lists whole.
TEST(ConfCopy, ChainOfRecordsAndAList)
{
    MappedImageBuilder image;
    // Twelve words; word 36 is its reference, patched below to the reserved string.
    uint32_t variable = image.AddRecord({conf::Variable::typeID, 7, 1, 2, 3, 4, 5, 6, kNone, 0, 10, 11});
    // Eight words; words 20 and 24 are its references, patched below to the event and the text.
    uint32_t reserved = image.AddRecord({conf::ReservedString::typeID, 8, 0x5002, 9, 3, 0, 0, 12});
    uint32_t event = Event(image, 9);
    // A text whose length word is 7, so 7 data bytes follow its 8-byte header.
    uint32_t text = image.AddText("Hello", 7);
    image.Patch(variable + 36, reserved);
    image.Patch(reserved + 20, event);
    image.Patch(reserved + 24, text);
    std::unique_ptr<uint8_t[]> bytes = image.ExactCopy();

    // The same image is copied once with each list view; SCOPED_TRACE names the variant in any
    // failure.
    for (bool wholeLists : {true, false}) {
        SCOPED_TRACE(wholeLists ? "ListObject" : "ConfList");
        Registry registry(wholeLists);
        conf::ConfTOC toc(8, 0, registry.entries.data());
        conf::Variable view(bytes.get(), image.Size(), bytes.get() + variable);
        ASSERT_EQ(view.addToTOC(toc), 0);
        // Four items, numbered as the copy reaches them: variable 0, reserved string 1, then that
        // record's references at words 20 and 24 as 2 and 3.
        ASSERT_EQ(toc.count(), 4u);
        EXPECT_EQ(ItemWord(toc, 0, 36), 1u);
        EXPECT_EQ(ItemWord(toc, 1, 20), 2u);
        EXPECT_EQ(ItemWord(toc, 1, 24), 3u);
        ExpectCopyOf(toc, 0, image, variable, {36});
        ExpectCopyOf(toc, 1, image, reserved, {20, 24});
        ExpectCopyOf(toc, 2, image, event);
        // Only a ListObject copies the whole list: 8 + 7 rounded up; a ConfList its 12 bytes.
        EXPECT_EQ(toc.itemSize(3), wholeLists ? 16u : 12u);
        ExpectCopyOf(toc, 3, image, text);
    }
}

// An image whose references may lead back up, and the item indices the copy must give them; a
// reference to a record still being copied becomes that record's index instead of a new copy.
struct CycleCase {
    const char* name;
    std::function<uint32_t(MappedImageBuilder&)> build;  // returns the action to copy
    std::vector<std::vector<uint32_t>> references;       // per item: its words 8 and 12
};

// gtest prints a parameter with this, so a failure shows the case name instead of raw bytes.
void PrintTo(const CycleCase& c, std::ostream* out) { *out << c.name; }

class ConfCopyCycle : public ::testing::TestWithParam<CycleCase> {};

// The registered action view itself starts the copy, so one object both holds the top record and
// handles every nested action; it must be back on the top record when done.
TEST_P(ConfCopyCycle, EndsAtTheAncestor)
{
    MappedImageBuilder image;
    uint32_t top = GetParam().build(image);
    std::unique_ptr<uint8_t[]> bytes = image.ExactCopy();
    Registry registry;
    conf::ConfTOC toc(16, 0, registry.entries.data());
    registry.action.setBase(bytes.get(), image.Size());
    registry.action.setRecord(bytes.get() + top);
    ASSERT_EQ(registry.action.addToTOC(toc), 0);
    // The expected vector's length is the item count, so an extra copy made where a cycle should
    // end fails here.
    ASSERT_EQ(toc.count(), GetParam().references.size());
    for (uint32_t i = 0; i < toc.count(); ++i) {
        EXPECT_EQ(ItemWord(toc, i, 8), GetParam().references[i][0]) << "item " << i;
        EXPECT_EQ(ItemWord(toc, i, 12), GetParam().references[i][1]) << "item " << i;
    }
    EXPECT_EQ(registry.action.getRecord(), bytes.get() + top);
}

INSTANTIATE_TEST_SUITE_P(Images, ConfCopyCycle,
                         ::testing::Values(CycleCase{"TwoRecords",
                                                     [](MappedImageBuilder& image) {
                                                         uint32_t a = Action(image, 1, kNone, kNone);
                                                         uint32_t b = Action(image, 2, a, kNone);
                                                         // a becomes item 0; its word 8 reaches b, item 1;
                                                         // b's word 8 reaches a, still being copied, so it
                                                         // becomes 0 and nothing more is made.
                                                         image.Patch(a + 8, b);
                                                         return a;
                                                     },
                                                     {{1, kNone}, {0, kNone}}},
                                           CycleCase{"Itself",
                                                     [](MappedImageBuilder& image) {
                                                         uint32_t a = Action(image, 1, kNone, kNone);
                                                         image.Patch(a + 12, a);
                                                         return a;
                                                     },
                                                     {{kNone, 0}}},
                                           CycleCase{"BackToTheTopFromTwoBelow",
                                                     [](MappedImageBuilder& image) {
                                                         uint32_t a = Action(image, 1, kNone, kNone);
                                                         uint32_t b = Action(image, 2, kNone, kNone);
                                                         // c's word 12 points at a, two levels up: a is item
                                                         // 0, b item 1 through a's word 8, c item 2 through
                                                         // b's word 12, and c's word 12 becomes 0.
                                                         uint32_t c = Action(image, 3, kNone, a);
                                                         image.Patch(a + 8, b);
                                                         image.Patch(b + 12, c);
                                                         return a;
                                                     },
                                                     {{1, kNone}, {kNone, 2}, {kNone, 0}}},
                                           // No cycle: a record two parents share is copied for each, as it always was.
                                           CycleCase{"SharedChild",
                                                     [](MappedImageBuilder& image) {
                                                         uint32_t a = Action(image, 1, kNone, kNone);
                                                         uint32_t c = Action(image, 3, kNone, kNone);
                                                         // c is reached twice from a but is not an ancestor
                                                         // either time, so it is copied as item 1 and again
                                                         // as item 2, and neither copy refers to the other.
                                                         image.Patch(a + 8, c);
                                                         image.Patch(a + 12, c);
                                                         return a;
                                                     },
                                                     {{1, 2}, {kNone, kNone}, {kNone, kNone}}}),
                         [](const ::testing::TestParamInfo<CycleCase>& info) { return std::string(info.param.name); });

// A value for an action's word 8 that does not lead to a whole, aligned, known record inside the
// image.
struct BadReference {
    const char* name;
    std::function<uint32_t(MappedImageBuilder&)> target;  // the value of the action's word 8
};

void PrintTo(const BadReference& c, std::ostream* out) { *out << c.name; }

class ConfCopyBadReference : public ::testing::TestWithParam<BadReference> {};

// The reference is not followed; it designates the null record in the copy.
TEST_P(ConfCopyBadReference, BecomesTheNullRecord)
{
    MappedImageBuilder image;
    uint32_t action = Action(image, 1, kNone, kNone);
    // target runs after the action is added, so image.Size() inside it counts the action and any
    // record target adds itself.
    image.Patch(action + 8, GetParam().target(image));
    std::unique_ptr<uint8_t[]> bytes = image.ExactCopy();
    Registry registry;
    conf::ConfTOC toc(4, 0, registry.entries.data());
    conf::ApplicationAction view(bytes.get(), image.Size(), bytes.get() + action);
    ASSERT_EQ(view.addToTOC(toc), 0);
    // Only word 8 is bad and word 12 is kNone, so exactly two items: the action and the null
    // record its word 8 now names.
    ASSERT_EQ(toc.count(), 2u);
    EXPECT_EQ(ItemWord(toc, 0, 8), 1u);
    EXPECT_EQ(ItemWord(toc, 1, 0), kNull);
}

// Each case breaks one bounds check: beyond the end, exactly at the end with no room even for a
// tag, not a multiple of four, offset plus record size wrapping in 32 bits, a record or list
// longer than what is left.
INSTANTIATE_TEST_SUITE_P(
    Images, ConfCopyBadReference,
    ::testing::Values(BadReference{"PastTheEnd", [](MappedImageBuilder& image) { return image.Size() + 64; }},
                      BadReference{"AtTheEnd", [](MappedImageBuilder& image) { return image.Size(); }},
                      BadReference{"Unaligned", [](MappedImageBuilder&) { return 18u; }},
                      BadReference{"Wrapping", [](MappedImageBuilder&) { return 0xFFFFFFF8u; }},
                      // The tag is inside, the 20-byte event record is not.
                      BadReference{"RecordCutShort",
                                   [](MappedImageBuilder& image) {
                                       uint32_t event = Event(image, 2);
                                       // Truncate keeps only 8 of the event's bytes; the action
                                       // lies at a lower offset and stays whole.
                                       image.Truncate(event + 8);
                                       return event;
                                   }},
                      BadReference{"ListPastTheEnd",
                                   [](MappedImageBuilder& image) {
                                       uint32_t list = image.AddText("Hello");
                                       // Word 4 of a text is its length; 64 data bytes run past
                                       // the image's end although the 8-byte header fits.
                                       image.Patch(list + 4, 64);
                                       return list;
                                   }},
                      BadReference{"ListLengthNegative",
                                   [](MappedImageBuilder& image) {
                                       uint32_t list = image.AddText("Hello");
                                       // A length with its top bit set: negative as a signed
                                       // value, far past the end as an unsigned one; either
                                       // reading must refuse the list.
                                       image.Patch(list + 4, 0xFFFFFFF8);
                                       return list;
                                   }}),
    [](const ::testing::TestParamInfo<BadReference>& info) { return std::string(info.param.name); });

// A table too small for the children: the parent keeps -1 and nothing the failed copies
// allocated stays behind (the leak checker of the sanitized build sees to that).
TEST(ConfCopy, FullTableLeavesMinusOne)
{
    MappedImageBuilder image;
    uint32_t action = Action(image, 1, kNone, kNone);
    uint32_t event = Event(image, 2);
    uint32_t text = image.AddText("Hello");
    image.Patch(action + 8, event);
    image.Patch(action + 12, text);
    std::unique_ptr<uint8_t[]> bytes = image.ExactCopy();
    Registry registry;
    // Room for one item: the action fills it, so copying the event and the text finds the table
    // full.
    conf::ConfTOC toc(1, 0, registry.entries.data());
    conf::ApplicationAction view(bytes.get(), image.Size(), bytes.get() + action);

    ::testing::internal::CaptureStderr();
    // The first call still returns the action's index 0 although both children failed.
    EXPECT_EQ(view.addToTOC(toc), 0);
    // The second call finds no room even for the top record and returns -1.
    EXPECT_EQ(view.addToTOC(toc), -1);
    std::string errors = ::testing::internal::GetCapturedStderr();
    // The full table reports on stderr; capturing it keeps the output quiet and lets the message
    // be checked.
    EXPECT_NE(errors.find("ConfTOC::add(): cannot add more than preallocated size\n"), std::string::npos);
    ASSERT_EQ(toc.count(), 1u);
    // Both children failed, so the parent's reference words hold kNone instead of the image
    // offsets the source has.
    EXPECT_EQ(ItemWord(toc, 0, 8), kNone);
    EXPECT_EQ(ItemWord(toc, 0, 12), kNone);
}

// A chain of 100,000 actions, each one's word 8 the next and its word 12 the first: one loop
// follows the whole chain (a nested call per record would run out of stack long before its
// end), and every reference back to the top ends at its copy.
TEST(ConfCopy, LongChainWithCyclesAtEveryRecord)
{
    constexpr uint32_t kLength = 100000;
    MappedImageBuilder image;
    std::vector<uint32_t> actions;
    actions.reserve(kLength);
    for (uint32_t i = 0; i < kLength; ++i) {
        // All records are added first and linked afterwards, because each one's word 8 names a
        // record added after it.
        actions.push_back(Action(image, 1 + i, kNone, kNone));
    }
    for (uint32_t i = 0; i < kLength; ++i) {
        image.Patch(actions[i] + 8, i + 1 < kLength ? actions[i + 1] : kNone);
        // Every word 12 points at actions[0], the top, which is an ancestor of every later record
        // while that record is copied.
        image.Patch(actions[i] + 12, actions[0]);
    }
    std::unique_ptr<uint8_t[]> bytes = image.ExactCopy();
    Registry registry;
    // Capacity exactly kLength: the chain needs one item per record and no null record, so any
    // extra copy would not fit.
    conf::ConfTOC toc(kLength, 0, registry.entries.data());
    conf::ApplicationAction view(bytes.get(), image.Size(), bytes.get() + actions[0]);
    ASSERT_EQ(view.addToTOC(toc), 0);
    ASSERT_EQ(toc.count(), kLength);
    uint32_t wrong = 0;
    for (uint32_t i = 0; i < kLength; ++i) {
        // Failures are summed instead of checked per item, so a broken copy reports one count
        // instead of up to 300,000 messages; item i must hold id 1 + i, the next item's index
        // (kNone for the last) and 0.
        wrong += ItemWord(toc, i, 4) != 1 + i || ItemWord(toc, i, 8) != (i + 1 < kLength ? i + 1 : kNone) ||
                 ItemWord(toc, i, 12) != 0;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(view.getRecord(), bytes.get() + actions[0]);
    // copying() must report false once addToTOC has returned.
    EXPECT_FALSE(toc.copying());
}

// Images of random records of every class the copy follows, unknown tags, texts and broken
// references (shared children, cycles, references past the end or between words), copied into
// tables large and too small. The written files are the ones the copy has always made: the
// digests were taken from the copy as it first was, one nested call per record.
uint64_t Digest(const std::string& bytes)
{
    // Starts from a fixed 64-bit value and folds in each byte by xor then multiply, wrapping mod
    // 2^64, so almost any change of a byte or of byte order changes the result.
    uint64_t hash = 0xcbf29ce484222325u;
    for (unsigned char byte : bytes) {
        hash = (hash ^ byte) * 0x100000001b3u;
    }
    return hash;
}

// Builds one pseudo-random image from seed, copies it from record 0 into a table of capacity
// items, and returns the copy's result index and its written file as one string.
std::string RandomImageCopy(uint32_t seed, uint32_t capacity, bool wholeLists)
{
    // std::mt19937 is fully specified by the standard, so a seed always gives the same draws;
    // every draw below, and its order, shapes the image.
    std::mt19937 random(seed);
    MappedImageBuilder image;
    constexpr uint32_t kRecords = 32;
    std::vector<uint32_t> records;
    std::vector<std::vector<uint32_t>> fields;  // reference fields of each record
    for (uint32_t i = 0; i < kRecords; ++i) {
        // Mostly records of two references, so that the copies branch out.
        static const int kKinds[] = {0, 0, 0, 0, 1, 1, 1, 2, 3, 4, 5, 6};
        // Record 0 is always an action, because the copy starts from it with an ApplicationAction
        // view.
        switch (i == 0 ? 0 : kKinds[random() % 12]) {
        case 0:
            records.push_back(Action(image, 100 + i, kNone, kNone));
            fields.push_back({8, 12});
            break;
        case 1:
            records.push_back(image.AddRecord({conf::ReservedString::typeID, 100 + i, 1, 2, 3, kNone, kNone, 4}));
            fields.push_back({20, 24});
            break;
        case 2:
            records.push_back(Event(image, 100 + i));
            fields.push_back({12});
            break;
        case 3:
            records.push_back(image.AddRecord({conf::Variable::typeID, 100 + i, 1, 2, 3, 4, 5, 6, 7, kNone, 8, 9}));
            fields.push_back({36});
            break;
        case 4:
            records.push_back(
                image.AddRecord({conf::ApplicationInformation::typeID, 100 + i, kNone, 1, 2, 3, 4, 5, 6}));
            fields.push_back({8});
            break;
        case 5:
            // Length 9 to 17 while "text " plus i is 6 or 7 characters, so each text list has room
            // past its characters.
            records.push_back(image.AddText("text " + std::to_string(i), 9 + static_cast<uint32_t>(random() % 9)));
            fields.push_back({});
            break;
        default:
            records.push_back(image.AddRecord({0x12340000u + static_cast<uint32_t>(random() % 3), 100 + i, 1, 2}));
            fields.push_back({});
            break;
        }
    }
    for (uint32_t i = 0; i < kRecords; ++i) {
        for (uint32_t field : fields[i]) {
            // 0 to 12 (13 of 20) picks a record 1 to 3 places later, clamped to the last; 13 to 14
            // any record, possibly earlier, giving cycles and shared children; 15 kNone; 16 at or
            // past the end; 17 two bytes into a record; 18 a wrapping offset; 19 the record
            // itself.
            uint32_t choice = random() % 20;
            // later is drawn for every field even when choice does not use it, while draws inside
            // the conditional happen only in the branch taken; reordering either changes every
            // image and every digest.
            uint32_t later = std::min(kRecords - 1, i + 1 + static_cast<uint32_t>(random() % 3));
            uint32_t value = choice < 13    ? records[later]
                             : choice < 15  ? records[random() % kRecords]
                             : choice == 15 ? kNone
                             : choice == 16 ? image.Size() + 4 * static_cast<uint32_t>(random() % 4)
                             : choice == 17 ? records[random() % kRecords] + 2
                             : choice == 18 ? 0xFFFFFFF0u
                                            : records[i];
            image.Patch(records[i] + field, value);
        }
    }
    std::unique_ptr<uint8_t[]> bytes = image.ExactCopy();
    Registry registry(wholeLists);
    conf::ConfTOC toc(capacity, 0, registry.entries.data());
    conf::ApplicationAction view(bytes.get(), image.Size(), bytes.get() + records[0]);
    ::testing::internal::CaptureStderr();
    // stderr is captured and dropped because small capacities make the table report that it is
    // full.
    int32_t index = view.addToTOC(toc);
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(toc.copying());
    std::ostringstream out;
    toc.write(out);
    // The index is part of the digested string, so a copy returning -1 instead of 0 changes the
    // digest even when the file bytes match.
    return std::to_string(index) + ":" + out.str();
}

TEST(ConfCopy, RandomImagesCopyAsTheyAlwaysDid)
{
    struct Case {
        uint32_t seed;
        uint32_t capacity;
        bool wholeLists;
        uint64_t digest;
    };
    // Capacity 4000 leaves room for each copy; 20, 100, 7 and 1 make the table fill part-way, so
    // the digests also cover where a copy stops.
    const Case cases[] = {
        {1, 4000, true, 0xb71866544c7c4ebfu},   {2, 4000, true, 0xa19c917f23610fe0u},
        {3, 4000, false, 0x808cc4ac7e4e57f4u},  {4, 4000, true, 0x005b0d124226a065u},
        {5, 4000, false, 0x410238df5f1c84c8u},  {8, 4000, true, 0xba2da611fded2e36u},
        {11, 4000, false, 0xbcaa946d1eb43c3au}, {2, 20, true, 0x8de11ec409bfed57u},
        {3, 100, false, 0x630e697d7d7eb61fu},   {3, 7, true, 0x43cb040d52b7cd2cu},
        {5, 1, true, 0xec469e5c108448b4u},
    };
    for (const Case& c : cases) {
        std::string copy = RandomImageCopy(c.seed, c.capacity, c.wholeLists);
        // A digest mismatch does not say what differs; the message names seed and capacity so
        // RandomImageCopy can be rerun for that case.
        EXPECT_EQ(Digest(copy), c.digest) << "seed " << c.seed << ", capacity " << c.capacity;
    }
}

}  // namespace
