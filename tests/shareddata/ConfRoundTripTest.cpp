// A configuration built with createRecord from every record class, written to a file, bound
// again from the file and walked through its references: every item comes back as it was built.

#include "tests/shareddata/TableFile.h"

#include "CoreSystem/SharedData/ApplicationAction.h"
#include "CoreSystem/SharedData/ApplicationEvent.h"
#include "CoreSystem/SharedData/ApplicationInformation.h"
#include "CoreSystem/SharedData/ApplicationReservedString.h"
#include "CoreSystem/SharedData/ApplicationVariable.h"
#include "CoreSystem/SharedData/ConfCultureRootClass.h"
#include "CoreSystem/SharedData/ConfCultureRuntimeData.h"
#include "CoreSystem/SharedData/ConfList.h"
#include "CoreSystem/SharedData/ConfTOC.h"
#include "CoreSystem/SharedData/ConfigurationRoot.h"
#include "CoreSystem/SharedData/EnumerationEntry.h"
#include "CoreSystem/SharedData/ListDefinition.h"
#include "CoreSystem/SharedData/ListObject.h"
#include "CoreSystem/SharedData/ProgrammingConfiguration.h"
#include "CoreSystem/SharedData/ReservedString.h"
#include "CoreSystem/SharedData/Variable.h"
#include "platform/LittleEndian.h"
#include "platform/SharedLock.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <type_traits>

namespace {

// Fills every word behind the common two with a value telling record and offset apart, so that
// fields nobody interprets travel too.
void Mark(conf::Conf& view, int32_t index)
{
    // Starts at offset 8 so the tag and id words stay as createRecord wrote them, and stops while
    // a whole word still fits. For example, with index 3 the word at offset 12 gets 0xA0000000 +
    // 0x300 + 12 = 0xA000030C; as long as a record is under 256 bytes, the low byte holds the
    // offset and the bits above it hold the index.
    for (uint32_t offset = 8; offset + 4 <= view.recordSize(); offset += 4) {
        view.setField(offset, 0xA0000000u + (static_cast<uint32_t>(index) << 8) + offset);
    }
}

// Marks the record right after creating it, before any setter runs. Mark overwrites every word
// from offset 8 on, so marking after the setters would erase the references and values the test
// stores.
template <class View>
int32_t Create(View& view, conf::ConfTOC& toc)
{
    int32_t index = view.createRecord(toc);
    EXPECT_GE(index, 0);
    Mark(view, index);
    return index;
}

// Stores one little-endian 32-bit word per entry, so the list's length is 4 bytes per word; for
// example, {5, 9} makes an 8-byte list. FileWalk::Words reads them back in the same order. The
// returned item index is what a record stores as its reference.
int32_t WordList(conf::ConfTOC& toc, std::initializer_list<uint32_t> words)
{
    conf::ListObject list;
    int32_t index = list.createRecord(static_cast<uint32_t>(4 * words.size()), toc);
    uint8_t* data = static_cast<uint8_t*>(list.data());
    for (uint32_t word : words) {
        Platform::LittleEndian::Write32(data, word);
        data += 4;
    }
    return index;
}

// The copy includes the terminating NUL, which FileWalk::Text stops at, so capacity must be at
// least the text length plus one. For example, "Nav" with capacity 4 fills the list exactly.
int32_t Text(conf::ConfTOC& toc, const std::string& text, uint32_t capacity)
{
    conf::ListObject list;
    int32_t index = list.createRecord(capacity, toc);
    std::memcpy(list.data(), text.c_str(), text.size() + 1);
    return index;
}

// The file bound again: views onto its items, each compared with the item the table built.
class FileWalk {
public:
    // The bytes are copied into an image the walk owns, and every view it returns points into that
    // image, so those views are valid only while the walk lives. The root is bound through the
    // file's offset table and counted as item 0.
    FileWalk(const conf::ConfTOC& toc, const std::vector<uint8_t>& bytes)
        : toc_(toc), size_(static_cast<uint32_t>(bytes.size())), image_(new uint8_t[bytes.size()])
    {
        std::memcpy(image_.get(), bytes.data(), bytes.size());
        EXPECT_TRUE(root.bindFromTOC(image_.get(), size_));
        Visit(root, 0, root.recordSize());
    }

    // setBase hands the view the whole image, so the offset that root.item(index) returns can be
    // resolved. The view is then checked against the class's tag and compared byte for byte with
    // the item the table built.
    template <class View>
    View At(uint32_t index)
    {
        View view;
        view.setBase(image_.get(), size_);
        view.setRecord(root.item(index));
        EXPECT_TRUE(view.isBound()) << "item " << index;
        EXPECT_EQ(view.typeTag(), View::typeID) << "item " << index;
        if constexpr (!std::is_same<View, conf::ListObject>::value) {
            Visit(view, index, view.recordSize());  // a list is compared whole by List()
        }
        return view;
    }

    // A list is compared over its whole size, header plus data including unused capacity, and
    // Visit asserts that size equals the table's item size.
    conf::ListObject List(uint32_t index)
    {
        conf::ListObject list = At<conf::ListObject>(index);
        EXPECT_NE(list.data(), nullptr);
        Visit(list, index, static_cast<uint32_t>(list.wholeSize()));
        return list;
    }

    // length() counts bytes, so a length that is not a multiple of 4 drops its trailing bytes.
    std::vector<uint32_t> Words(uint32_t index)
    {
        conf::ListObject list = List(index);
        std::vector<uint32_t> words(list.length() / 4);
        for (size_t i = 0; i < words.size(); ++i) {
            words[i] = Platform::LittleEndian::Read32(static_cast<const uint8_t*>(list.data()) + 4 * i);
        }
        return words;
    }

    // Reads up to the first NUL, which the builder's Text wrote.
    std::string Text(uint32_t index) { return static_cast<const char*>(List(index).data()); }

    conf::ConfigurationRoot root;
    std::set<uint32_t> visited;

private:
    // An unbound view is neither recorded nor compared. The set counts an item reached twice only
    // once. The ASSERT returns from Visit alone, so memcmp never reads past a size that differs
    // from the table's.
    void Visit(const conf::Conf& view, uint32_t index, uint32_t size)
    {
        if (!view.isBound()) {
            return;
        }
        visited.insert(index);
        ASSERT_EQ(size, toc_.itemSize(index)) << "item " << index;
        EXPECT_EQ(std::memcmp(view.getRecord(), toc_.itemData(index), size), 0) << "item " << index;
    }

    // A reference, so the table must outlive the walk.
    const conf::ConfTOC& toc_;
    uint32_t size_;
    std::unique_ptr<uint8_t[]> image_;
};

TEST(ConfRoundTrip, EveryClassComesBackThroughTheFile)
{
    // The table is built to 28 items, well within the 40 preallocated: 13 records, 9 word lists, 4
    // texts, 1 enumeration and the null record. Header word 3 is the file's bytes 8 to 11.
    conf::ConfTOC toc(40, 0, nullptr);
    toc.setHeaderWord3(3);
    conf::ConfigurationRoot root;
    conf::ProgrammingConfiguration programming;
    conf::ConfCultureRootClass culture;
    conf::ConfCultureRuntimeData runtime;
    conf::ApplicationInformation application;
    conf::ApplicationEvent event;
    conf::ApplicationVariable applicationVariable;
    conf::ApplicationReservedString applicationString;
    conf::ApplicationAction action;
    conf::Variable variable;
    conf::ListDefinition listDefinition;
    conf::ReservedString reservedString;
    conf::ConfList versions;

    // The root must be item 0, because FileWalk binds and visits it as item 0.
    ASSERT_EQ(Create(root, toc), 0);
    int32_t programmingIndex = Create(programming, toc);
    int32_t cultureIndex = Create(culture, toc);
    int32_t runtimeIndex = Create(runtime, toc);
    int32_t applicationIndex = Create(application, toc);
    int32_t eventIndex = Create(event, toc);
    int32_t applicationVariableIndex = Create(applicationVariable, toc);
    int32_t applicationStringIndex = Create(applicationString, toc);
    int32_t actionIndex = Create(action, toc);
    int32_t variableIndex = Create(variable, toc);
    int32_t listDefinitionIndex = Create(listDefinition, toc);
    int32_t reservedStringIndex = Create(reservedString, toc);
    // Not passed through Create, so this list is not marked. A length of 4 bytes is read back as
    // one word, 7.
    int32_t versionsIndex = versions.createRecord(toc);
    versions.setLength(4);
    versions.setField(8, 7);

    // References are set only after every Create, because Mark would overwrite them.
    root.setProgrammingConfiguration(programmingIndex);
    root.setCultureRoot(cultureIndex);
    programming.setApplications(WordList(toc, {static_cast<uint32_t>(applicationIndex)}));
    programming.setVariables(WordList(toc, {static_cast<uint32_t>(variableIndex)}));
    programming.setReservedStrings(WordList(toc, {static_cast<uint32_t>(reservedStringIndex)}));
    programming.setListDefinitions(WordList(toc, {static_cast<uint32_t>(listDefinitionIndex)}));
    int32_t hello = Text(toc, "Hello", 16);
    int32_t hallo = Text(toc, "Hallo", 16);
    culture.setStrings(WordList(toc, {static_cast<uint32_t>(hello), static_cast<uint32_t>(hallo)}));
    culture.setRuntimeData(runtimeIndex);
    culture.setCultureCount(2);
    runtime.setCurrentCulture(1);
    runtime.setStringVersions(versionsIndex);
    // The initialised mutex lies in the record's bytes, so the copy read back from the file is the
    // one locked and unlocked at the end.
    Platform::SharedMutexInit(*runtime.mutex());
    application.setName(Text(toc, "Nav", 4));
    application.setActions(WordList(toc, {static_cast<uint32_t>(actionIndex)}));
    application.setVariables(WordList(toc, {static_cast<uint32_t>(applicationVariableIndex)}));
    application.setEvents(WordList(toc, {static_cast<uint32_t>(eventIndex)}));
    // kNoReference is stored on purpose, to show that an empty reference survives the trip.
    application.setConfiguration(conf::kNoReference);
    application.setReservedStrings(WordList(toc, {static_cast<uint32_t>(applicationStringIndex)}));
    event.setEventKey(0x5001);
    event.setReference(conf::kNoReference);
    event.setLocalNumber(1);
    applicationVariable.setVariableKey(1);
    applicationVariable.setLocalNumber(2);
    applicationString.setStringKey(1);
    applicationString.setLocalNumber(3);
    action.setLocalNumber(6);
    {
        conf::ListObject enumeration;
        // Only the entry's value, 42, is checked by name; List still compares the whole entry byte
        // for byte.
        variable.setEnumeration(enumeration.createRecord(sizeof(conf::EnumerationEntry), toc));
        conf::EnumerationEntry entry{11, 12, 42, 1};
        std::memcpy(enumeration.data(), &entry, sizeof(entry));
    }
    listDefinition.setListId(9);
    listDefinition.setMaxRows(3);
    listDefinition.setRowSize(12);
    listDefinition.setDefaultData(Text(toc, "row", 36));
    listDefinition.setPersistent(1);
    reservedString.setEventKey(0x5002);
    reservedString.setStringKey(0);
    // Added last and referenced by nothing, so it is the one item the walk never visits.
    toc.nullItem();

    // result is the byte count written, which must equal the table's total size.
    ConfTest::TableFile file = ConfTest::WriteTable(toc);
    ASSERT_EQ(file.result, static_cast<int>(toc.totalSize()));
    FileWalk walk(toc, file.bytes);
    conf::ConfigurationRoot& read = walk.root;
    ASSERT_TRUE(read.isBound());
    // The first record to get an id, the root, receives 50000.
    EXPECT_EQ(read.recordId(), 50000u);

    // The walk follows only references read from the file, so a wrong offset shows up as a tag or
    // byte mismatch in At.
    auto pc = walk.At<conf::ProgrammingConfiguration>(read.programmingConfiguration());
    auto apps = walk.Words(pc.applications());
    ASSERT_EQ(apps.size(), 1u);
    auto app = walk.At<conf::ApplicationInformation>(apps[0]);
    EXPECT_EQ(walk.Text(app.name()), "Nav");
    EXPECT_EQ(app.configuration(), conf::kNoReference);
    auto appEvent = walk.At<conf::ApplicationEvent>(walk.Words(app.events()).at(0));
    EXPECT_EQ(appEvent.eventKey(), 0x5001u);
    EXPECT_EQ(appEvent.localNumber(), 1u);
    EXPECT_EQ(walk.At<conf::ApplicationVariable>(walk.Words(app.variables()).at(0)).localNumber(), 2u);
    EXPECT_EQ(walk.At<conf::ApplicationReservedString>(walk.Words(app.reservedStrings()).at(0)).localNumber(), 3u);
    auto appAction = walk.At<conf::ApplicationAction>(walk.Words(app.actions()).at(0));
    // The message id read back must equal the record id the table gave the action.
    EXPECT_EQ(appAction.messageId(), action.recordId());
    EXPECT_EQ(appAction.localNumber(), 6u);

    auto var = walk.At<conf::Variable>(walk.Words(pc.variables()).at(0));
    conf::ListObject enumeration = walk.List(var.enumeration());
    ASSERT_EQ(enumeration.length(), sizeof(conf::EnumerationEntry));
    EXPECT_EQ(static_cast<const conf::EnumerationEntry*>(enumeration.data())->value, 42u);
    auto definition = walk.At<conf::ListDefinition>(walk.Words(pc.listDefinitions()).at(0));
    EXPECT_EQ(definition.rowSize(), 12u);
    EXPECT_EQ(definition.maxRows(), 3u);
    EXPECT_EQ(walk.Text(definition.defaultData()), "row");
    auto reserved = walk.At<conf::ReservedString>(walk.Words(pc.reservedStrings()).at(0));
    EXPECT_EQ(reserved.reservedStringId(), reservedString.recordId());
    EXPECT_EQ(reserved.eventKey(), 0x5002u);

    auto cultures = walk.At<conf::ConfCultureRootClass>(read.cultureRoot());
    EXPECT_EQ(cultures.cultureCount(), 2u);
    auto texts = walk.Words(cultures.strings());
    ASSERT_EQ(texts.size(), 2u);
    // The two texts are checked out of order; each is fetched by its index, so order does not
    // matter.
    EXPECT_EQ(walk.Text(texts[1]), "Hallo");
    EXPECT_EQ(walk.Text(texts[0]), "Hello");
    auto runtimeRead = walk.At<conf::ConfCultureRuntimeData>(cultures.runtimeData());
    EXPECT_EQ(runtimeRead.currentCulture(), 1u);
    auto versionList = walk.At<conf::ConfList>(runtimeRead.stringVersions());
    EXPECT_EQ(versionList.wordCount(), 1u);
    EXPECT_EQ(versionList.word(0), 7u);
    ASSERT_NE(runtimeRead.mutex(), nullptr);
    // Both calls must return 0 on the mutex inside the file image.
    EXPECT_EQ(Platform::SharedMutexLock(*runtimeRead.mutex()), 0);
    EXPECT_EQ(Platform::SharedMutexUnlock(*runtimeRead.mutex()), 0);

    // Everything but the null record was reached through references.
    EXPECT_EQ(walk.visited.size(), toc.count() - 1);
    // The offset table has exactly count() entries, so an index one past the end gives no item.
    EXPECT_EQ(read.item(toc.count()), nullptr);
}

}  // namespace
