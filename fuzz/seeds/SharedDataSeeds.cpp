// The shared configuration data: images from the tests' image builders (string
// tables, variables with enumerations, applications, list definitions), a table-of-contents file,
// and for each service an input of those images with a script that calls every operation.

#include "fuzz/seeds/Seeds.h"

#include "fuzz/SharedDataInput.h"
#include "fuzz/support/FuzzChecks.h"
#include "tests/support/ApplicationImage.h"
#include "tests/support/HostFiles.h"
#include "tests/support/ListImage.h"
#include "tests/support/MappedImageBuilder.h"
#include "tests/support/PublishedImage.h"
#include "tests/support/StringTableImage.h"
#include "tests/support/VariableImage.h"

#include "CoreSystem/ConnectionManagement.h"
#include "CoreSystem/SharedData/ApplicationInformation.h"
#include "CoreSystem/SharedData/BinaryClient.h"
#include "CoreSystem/SharedData/ConfCultureRootClass.h"
#include "CoreSystem/SharedData/ConfCultureRuntimeData.h"
#include "CoreSystem/SharedData/ConfTOC.h"
#include "CoreSystem/SharedData/ConfigurationRoot.h"
#include "CoreSystem/SharedData/DBSHM.h"
#include "CoreSystem/SharedData/ListManager.h"
#include "CoreSystem/SharedData/ListObject.h"
#include "CoreSystem/SharedData/ProgrammingConfiguration.h"
#include "CoreSystem/SharedData/ReservedString.h"
#include "CoreSystem/SharedData/Variable.h"
#include "platform/DeviceRoot.h"
#include "platform/LittleEndian.h"
#include "platform/SharedMemory.h"

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace FuzzSeeds {

namespace {

using Fuzz::DoubleBytes;
using Fuzz::JoinParts;
using Fuzz::TextBytes;
using Fuzz::Word16;
using Fuzz::Word32;
using TestSupport::MappedImageBuilder;

// Copies a builder's byte vector into a string, the form that SeedWriter::Add and JoinParts are
// given here.
std::string Bytes(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// One byte of a script or record; only the low eight bits of value survive the cast, so callers
// keep to 0-255, and Byte(3 | 8) is the byte 11.
std::string Byte(unsigned value) { return std::string(1, static_cast<char>(value)); }

// Reads back the configuration image that the last publish step left in the shared memory folder,
// from the host path that the device path maps to. It must therefore follow a publish call, and
// each later publish replaces the file it reads.
std::string ImageAsPublished()
{
    return TestSupport::ReadHostFile(Platform::MapPath(std::string(Platform::kSharedMemoryFolder) + "/BINARY_CONFIGURATION"));
}

// Two list definitions, ids 20 and 21, each of at most 3 rows of 16 bytes, the second persistent
// (the field order is the one Definitions writes). The same pair is published and also written
// into the list_manager inputs, so the image and the input agree.
const std::vector<ListManagerTest::Definition> kListDefinitions = {
    {20, 3, 16, false, "defaults-v"},
    {21, 3, 16, true, "defaults-p"},
};

std::string ApplicationsImage(bool withNVMgr)
{
    // Publishing replaces the shared image, so it is read straight after; withNVMgr is passed on
    // unchanged.
    ApplicationManagerTest::PublishApplications(withNVMgr);
    return ImageAsPublished();
}

std::string VariablesImage()
{
    // Built in memory by the tests' VariableImage and never published, so it needs no publish
    // before it; one pair carries 0xFFFFFFFF, the largest 32-bit value.
    return Bytes(DBSHMTest::VariableImage({{{1, 100}, {2, 101}, {3, 0xFFFFFFFFu}}, {}, {{7, 5}, {7, 6}}, {{0, 1}}})
                     .builder.Bytes());
}

std::string StringsImage()
{
    // Starts from the tests' three-culture table; the three Watch calls come in the order 1, 2, 0,
    // and one of them passes 0 as its second argument.
    SharedDataTest::StringTableImage table = SharedDataTest::ThreeCultureTable();
    table.Watch(1, 77);
    table.Watch(2, 0);
    table.Watch(0, 55);
    return Bytes(table.Build().Bytes());
}

// Unterminated records, UTF-8 texts, a current culture the table has not and too few counters.
std::string OddStringsImage()
{
    // Built for two cultures, so every key below gives two texts.
    SharedDataTest::StringTableImage table(2);
    table.AddKey(std::vector<std::string>{"zero", "null"});
    // A TextRecord pairs a text with its record size: 8 for the eight-letter text leaves no byte
    // for a terminator, while 1 for the empty text leaves exactly one.
    table.AddKey(std::vector<SharedDataTest::TextRecord>{{"abcdefgh", 8}, {"", 1}});
    table.AddKey(std::vector<std::string>{"\xC3\xA4\xC3\xA4\xE2\x82\xAC", "\xF0\x9F\x98\x80"}, 6);
    table.AddKey(std::vector<std::string>{"last", "letzt"});
    // 0x80000000 has only the top bit set, so a reader that takes it as a signed 32-bit number
    // sees -2147483648.
    table.Watch(3, 0x80000000u);
    table.SetCurrentCulture(7);
    table.SetExtraVersions(-1);
    return Bytes(table.Build().Bytes());
}

// References that lead in a circle: a variable to itself, two reserved strings to each other, an
// action through an event back to the action.
std::string CyclesImage()
{
    // kNone is the builder's mark for a field that refers to nothing; records that must point at
    // one another are first added with it or with 0, and then patched.
    constexpr uint32_t kNone = MappedImageBuilder::kNone;
    MappedImageBuilder image;
    const uint32_t root = image.AddRecord({0x4602b398u, 1, 0, kNone, 0, kNone, 0});
    const uint32_t programming = image.AddRecord({0xe30a1195u, 2, kNone, 0, 0, kNone, 0, kNone, 0, kNone});
    const uint32_t variable = image.AddRecord({0x10277429u, 10, 0, 0, 0, 0, 0, 0, kNone, 0, 0, 0});
    // A record's offset is known only once AddRecord returns it, so every reference to the record
    // itself, or to a later record, is written afterwards with Patch at a byte offset into the
    // record.
    image.Patch(variable + 36, variable);
    const uint32_t first = image.AddRecord({0x136216d8u, 60001, 0, 0, 1, kNone, kNone, 0});
    // The second reserved string can name the first at once because first already has an offset;
    // the first gets its references to second and to itself only in the two patches below.
    const uint32_t second = image.AddRecord({0x136216d8u, 60002, 0, 0, 2, first, first, 0});
    image.Patch(first + 20, second);
    image.Patch(first + 24, first);
    const uint32_t action = image.AddRecord({0x942e0714u, 50010, kNone, kNone, 1});
    const uint32_t event = image.AddRecord({0x7f2883b7u, 50500, 120, action, 3});
    // The event was added with the action's offset; these patches close the loop by giving the
    // action the event's offset and its own.
    image.Patch(action + 8, event);
    image.Patch(action + 12, action);
    const uint32_t name = image.AddText("Loop");
    // The application's action and event lists, one entry each, are built as word lists before the
    // record that refers to them.
    const uint32_t application = image.AddRecord(
        {0x753f10dcu, 50400, name, image.AddWordList({action}), kNone, 0, image.AddWordList({event}), kNone, kNone});
    image.Patch(application + 8, application);
    // The root was added before programming existed, so the link from root to programming is
    // patched in last, together with programming's lists.
    image.Patch(root + 12, programming);
    // The application is listed twice, so a reader walking the list meets the same record, and its
    // reference to itself, twice.
    image.Patch(programming + 8, image.AddWordList({application, application}));
    image.Patch(programming + 20, image.AddWordList({variable}));
    // Both reserved strings also go into programming's list, so each member of the pair is reached
    // directly as well as through the other.
    image.Patch(programming + 28, image.AddWordList({first, second}));
    return Bytes(image.Bytes());
}

int32_t Words(conf::ConfTOC& toc, const std::vector<uint32_t>& words)
{
    conf::ListObject list;
    // Makes a record of four bytes per word and writes the words into it little-endian. For
    // example, {5, 9} gives an 8-byte record with 5 in bytes 0-3 and 9 in bytes 4-7, and an empty
    // list gives a zero-size record. The returned index is what the setters below store as a
    // reference.
    const int32_t index = list.createRecord(static_cast<uint32_t>(4 * words.size()), toc);
    for (size_t i = 0; i < words.size(); ++i) {
        Platform::LittleEndian::Write32(static_cast<uint8_t*>(list.data()) + 4 * i, words[i]);
    }
    return index;
}

int32_t Text(conf::ConfTOC& toc, const std::string& text)
{
    conf::ListObject list;
    // Sizes the record for the text plus its terminating zero, which the memcpy copies too:
    // "Hello" takes 6 bytes.
    const int32_t index = list.createRecord(static_cast<uint32_t>(text.size() + 1), toc);
    std::memcpy(list.data(), text.c_str(), text.size() + 1);
    return index;
}

// A table-of-contents file of the product's writer: root, string table, one application.
std::string TableOfContents()
{
    // Every record below goes into this one table of contents, and the seed is what toc.write
    // produces from it.
    conf::ConfTOC toc(32, 0, nullptr);
    conf::ConfigurationRoot root;
    conf::ProgrammingConfiguration programming;
    conf::ConfCultureRootClass culture;
    conf::ConfCultureRuntimeData runtime;
    conf::ApplicationInformation application;
    // The root's record is made first, and on each object the setters run only after that object's
    // createRecord.
    root.createRecord(toc);
    root.setProgrammingConfiguration(static_cast<uint32_t>(programming.createRecord(toc)));
    root.setCultureRoot(static_cast<uint32_t>(culture.createRecord(toc)));
    culture.setRuntimeData(static_cast<uint32_t>(runtime.createRecord(toc)));
    // The count of 2 matches the two texts in the strings list below, "Hello" and "Hallo"; the
    // runtime data gets a single string version, 0.
    culture.setCultureCount(2);
    culture.setStrings(static_cast<uint32_t>(
        Words(toc, {static_cast<uint32_t>(Text(toc, "Hello")), static_cast<uint32_t>(Text(toc, "Hallo"))})));
    runtime.setStringVersions(static_cast<uint32_t>(Words(toc, {0})));
    const int32_t app = application.createRecord(toc);
    application.setName(static_cast<uint32_t>(Text(toc, "Nav")));
    // kNoReference leaves the application without a configuration record.
    application.setConfiguration(conf::kNoReference);
    programming.setApplications(static_cast<uint32_t>(Words(toc, {static_cast<uint32_t>(app)})));
    std::ostringstream file;
    toc.write(file);
    return file.str();
}

void ConfImageSeeds(SeedWriter& seeds)
{
    seeds.Add("conf_image", "strings", StringsImage());
    seeds.Add("conf_image", "odd-strings", OddStringsImage());
    seeds.Add("conf_image", "variables", VariablesImage());
    // The strings, variables, cycles and table-of-contents images are built in memory, while the
    // applications and lists images are published and read back, so each of those two must be read
    // before the next publish.
    seeds.Add("conf_image", "applications", ApplicationsImage(true));
    // Publishing the lists replaces the applications image just read, so the read below sees the
    // list definitions instead.
    ListManagerTest::Publish(kListDefinitions);
    seeds.Add("conf_image", "lists", ImageAsPublished());
    seeds.Add("conf_image", "cycles", CyclesImage());
    seeds.Add("conf_image", "table-of-contents", TableOfContents());
}

// ---- String client -------------------------------------------------------------------------
// Keys and cultures below 0xFE are one byte; versions 0 (none) and 1 (the last read).

std::string BinaryScript()
{
    // A fixed script that BinaryStringsSeeds pairs with several images. After 0xFE a Word32 takes
    // the place of a one-byte key or culture, here 0x40000000 and 7. Among the texts are one
    // longer than a record and one of UTF-8 bytes.
    return Byte(0) + Byte(1) + Byte(2) + Byte(2) + Byte(1) + Byte(3) + Byte(1) + Byte(0) + Byte(3) + Byte(1) + Byte(1) +
           Byte(4) + Byte(2) + Byte(1) + Byte(0) + Byte(5) + Byte(1) + Byte(0) + TextBytes("changed") + Byte(5) +
           Byte(2) + Byte(1) + TextBytes("everywhere, and longer than a record") + Byte(6) + Byte(1) + Byte(2) +
           TextBytes("c\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4") + Byte(6) + Byte(0) + Byte(0) +
           TextBytes("key zero") + Byte(7) + Byte(1) + Byte(2) + Byte(8) + Byte(1) + Byte(2) + Byte(2) +
           TextBytes(" and ") + Byte(4) + Byte(0xFE) + Word32(0x40000000u) + Byte(0xFF) + Byte(0) + Byte(1) + Byte(9) +
           Byte(3) + Byte(1) + Byte(0xFE) + Word32(7) + Byte(0);
}

void BinaryStringsSeeds(SeedWriter& seeds)
{
    // The same script runs against four images; CyclesImage carries no string table, which is what
    // the no-table seed tries, and ApplicationsImage publishes anew before it is read.
    seeds.Add("binary_strings", "three-cultures", JoinParts({BinaryScript(), StringsImage()}));
    seeds.Add("binary_strings", "odd-records", JoinParts({BinaryScript(), OddStringsImage()}));
    seeds.Add("binary_strings", "applications", JoinParts({BinaryScript(), ApplicationsImage(true)}));
    seeds.Add("binary_strings", "no-table", JoinParts({BinaryScript(), CyclesImage()}));
}

// ---- Variable store --------------------------------------------------------------------------

std::string Record(uint32_t typeCode, double value, uint32_t timeoutMs, uint32_t eventKey, uint32_t noExpiry)
{
    // Value-initialised so that members not set below start at zero. The whole struct is then
    // copied, so the seed follows the compiled layout of DBSHM::VariableRecord, padding included;
    // every record gets expiry 1.
    DBSHM::VariableRecord record{};
    record.typeCode = typeCode;
    record.value = value;
    record.expiry = 1;
    record.timeoutMs = timeoutMs;
    record.eventKey = eventKey;
    record.noExpiry = noExpiry;
    std::string bytes(sizeof record, '\0');
    std::memcpy(&bytes[0], &record, sizeof record);
    return bytes;
}

std::string NameEntry(uint32_t key, const std::string& name)
{
    // The key as four bytes, then at most kNameBytes of the name; resize then pads with zeros to
    // sizeof(DBSHM::VariableNameEntry), or cuts the string if it came out longer.
    std::string bytes = Word32(key) + name.substr(0, DBSHM::kNameBytes);
    bytes.resize(sizeof(DBSHM::VariableNameEntry), '\0');
    return bytes;
}

std::string Store(uint32_t lastNameIndex)
{
    // Fixed header words, with lastNameIndex last; the seeds pass 3, which is the index of the
    // last of the four name entries below, then 20000, far past them, and then 0.
    std::string store = Byte(0) + Word16(0) + Word32(3) + Word32(4242) + Word32(0) + Word32(0) + Word32(0) +
                        Word32(lastNameIndex);
    // Types for keys 1 to 5 in order, so key 5 gets type 0.
    const uint32_t types[] = {DBSHM::kTypeFloat, DBSHM::kTypeInt32, DBSHM::kTypeInt16, DBSHM::kTypeInt8, 0};
    for (uint16_t key = 1; key <= 5; ++key) {
        // Entries tagged 1 carry a 16-bit key and a variable record. For key 4 this gives type
        // int8, value 2.5 * 4 = 10, timeout 400 ms and event key 0x104. Only key 2 has event key
        // 0, and only key 5 has noExpiry 1.
        store += Byte(1) + Word16(key) +
                 Record(types[key - 1], 2.5 * key, 100u * key, key == 2 ? 0 : 0x100u + key, key == 5 ? 1 : 0);
    }
    // Key 9999 holds 1e12 as an int32 variable, far above 2147483647, with the largest 32-bit
    // timeout.
    store += Byte(1) + Word16(9999) + Record(DBSHM::kTypeInt32, 1e12, 0xFFFFFFFFu, 0, 0);
    // Entries tagged 2 carry a name index from 0 to 3 and a name entry; keys 1 and 3 share the
    // name Speed, and key 4 gets 128 letters.
    store += Byte(2) + Word16(0) + NameEntry(1, "Speed") + Byte(2) + Word16(1) + NameEntry(2, "Mode") + Byte(2) +
             Word16(2) + NameEntry(3, "Speed") + Byte(2) + Word16(3) + NameEntry(4, std::string(128, 'N'));
    return store;
}

std::string Keys(const std::vector<uint16_t>& keys)
{
    // A count byte, then each key as 16 bits; more than 255 keys would wrap the count, since Byte
    // keeps only the low eight bits.
    std::string bytes = Byte(static_cast<unsigned>(keys.size()));
    for (uint16_t key : keys) {
        bytes += Word16(key);
    }
    return bytes;
}

std::string Value(double value) { return Byte(1) + DoubleBytes(value); }

std::string DBSHMScript()
{
    std::string script;
    // Each step is an operation byte, a 16-bit key and that operation's operands.
    auto step = [&script](unsigned operation, uint16_t key, const std::string& operands = std::string()) {
        script += Byte(operation) + Word16(key) + operands;
    };
    step(0, 1);
    // Writes that fit or overflow the store's types: 3.14159 into float key 1, -3.7e10 into int32
    // key 2 (below -2147483648), 70000.5 into int16 key 3 (above 32767) and -129 into int8 key 4
    // (below -128).
    step(1, 1, Value(3.14159));
    step(1, 2, Value(-3.7e10));
    step(1, 3, Value(70000.5));
    step(1, 4, Value(-129));
    // Key 5 gets operand tag 0 followed by a 16-bit word, in place of the tag-1 double that Value
    // writes.
    step(1, 5, Byte(0) + Word16(7));
    // Keys 0 and 10000 are not in the store.
    step(1, 0, Value(1));
    step(1, 10000, Value(1));
    // Five keys and five values, paired in order, so 1e300 goes to the int32 key 9999, while 0 and
    // 10000 have no variable.
    step(2, 0, Keys({1, 2, 0, 9999, 10000}) + Value(1.5) + Value(2.5) + Value(0) + Value(1e300) + Value(4));
    // 65535 is the largest 16-bit key.
    step(3, 0, Keys({1, 2, 3, 0, 9999, 65535}));
    step(4, 5);
    step(5, 2);
    step(6, 0, Keys({3, 4, 0}));
    step(7, 0, Byte(0));
    step(7, 3, Byte(0));
    step(7, 0, Byte(1) + TextBytes("Mode"));
    step(12, 250);
    // Repeats the script's first step, now after all the changes above.
    step(0, 1);
    step(8, 1);
    step(9, 1, Value(1));
    step(9, 3, Value(1.0));
    step(10, 1);
    step(11, 3);
    step(10, 3);
    step(11, 1);
    return script;
}

void DBSHMSeeds(SeedWriter& seeds)
{
    // Store, script and image as three parts; the last seed passes an empty image part.
    seeds.Add("dbshm", "variables", JoinParts({Store(3), DBSHMScript(), VariablesImage()}));
    seeds.Add("dbshm", "names-past-the-table", JoinParts({Store(20000), DBSHMScript(), VariablesImage()}));
    seeds.Add("dbshm", "no-image", JoinParts({Store(0), DBSHMScript(), ""}));
}

// ---- List manager --------------------------------------------------------------------------

std::string Definitions(const std::vector<ListManagerTest::Definition>& definitions)
{
    std::string bytes;
    for (const ListManagerTest::Definition& definition : definitions) {
        // Id, row count and row size as 16 bits each (values above 65535 wrap), then a persistence
        // byte and the default data as text.
        bytes += Word16(static_cast<uint16_t>(definition.listId)) + Word16(static_cast<uint16_t>(definition.maxRows)) +
                 Word16(static_cast<uint16_t>(definition.rowSize)) + Byte(definition.persistent ? 1 : 0) +
                 TextBytes(definition.defaultData);
    }
    return bytes;
}

std::string FileEntry(unsigned kind, unsigned definition, const std::string& bytes)
{
    // A kind byte, a definition index byte, a 16-bit length and the bytes; the seeds give 0 and 1
    // for the two standard definitions, and up to 5 for the seven odd ones.
    return Byte(kind) + Byte(definition) + Word16(static_cast<uint16_t>(bytes.size())) + bytes;
}

std::string ListScript(unsigned mode)
{
    // The mode byte comes first; the same steps then run for list 0 and list 1, the indexes of the
    // first two definitions.
    std::string script = Byte(mode);
    for (unsigned list : {0u, 1u}) {
        script += Byte(0) + Byte(list);
        script += Byte(5) + Byte(list) + Byte(0) + Word16(1) + Byte(0);
        script += Byte(6) + Byte(list) + Byte(1) + Word16(4);
        script += Byte(6) + Byte(list) + Byte(3) + Word16(13);
        script += Byte(5) + Byte(list) + Byte(1) + Word16(0xFFFF) + Byte(0);
        script += Byte(5) + Byte(list) + Byte(2) + Word16(1) + Byte(2);
        script += Byte(7) + Byte(list) + Word16(0) + Word16(10) + Byte(4) + Byte(12) + TextBytes("b*t*");
        script += Byte(7) + Byte(list) + Word16(0) + Word16(10) + Byte(4) + Byte(12) + TextBytes("*");
        script += Byte(8) + Byte(list) + Byte(1) + Byte(0) + Byte(6) + Byte(0) + Word16(1) + Byte(3 | 8) + Byte(4 | 8) +
                  Byte(4) + Byte(2) + Byte(1);
        script += Byte(8) + Byte(list) + Byte(0) + Byte(1) + Byte(3) + Byte(4 | 8) + Byte(3) + Byte(2);
        script += Byte(2) + Byte(list) + Word16(0);
        script += Byte(3) + Byte(list) + Byte(4) + Byte(list) + Byte(9) + Byte(list) + Byte(10) + Byte(list);
        script += Byte(11) + Byte(list) + TextBytes("alpha") + TextBytes("*ph*");
        script += Byte(1) + Byte(list) + Byte(0) + Byte(list);
    }
    // The closing steps use list index 0xFF, past every definition in these seeds, and an empty
    // text.
    script += Byte(0) + Byte(0xFF) + Byte(7) + Byte(0xFF) + Word16(0) + Word16(1) + Byte(0) + Byte(1) + TextBytes("");
    return script;
}

void ListManagerSeeds(SeedWriter& seeds)
{
    // The error_code overload does not throw; a folder that could not be made shows up when
    // CreateLists fails below, which ends the run as a finding.
    std::error_code error;
    std::filesystem::create_directories(Platform::MapPath(ListManagerTest::kVolatileFolder), error);
    std::filesystem::create_directories(Platform::MapPath(ListManagerTest::kPersistentFolder), error);
    ListManagerTest::Publish(kListDefinitions);
    ListManager::EntryMap volatileEntries;
    ListManager::EntryMap persistentEntries;
    if (!ListManagerTest::CreateLists(volatileEntries, persistentEntries)) {
        Fuzz::Finding("cannot make the seed lists");
    }
    ListManagerTest::AddRows(20, {"alpha", "beta", "gamma"});
    ListManagerTest::AddRows(21, {"persistent"});
    ListManager::DeleteRow(20, 0);
    // The list objects are captured after the row changes, so the seeds carry a list from which a
    // row was deleted.
    const std::string volatileList = Bytes(ListManagerTest::ObjectBytes(20));
    const std::string persistentList = Bytes(ListManagerTest::ObjectBytes(21));
    // Writes list 20's object as a backup through the tests' writer and reads the file back, so
    // the restored seed carries the backup file's own bytes.
    ListManagerTest::WriteBackup(ListManagerTest::kVolatileFolder, 20, ListManagerTest::ObjectBytes(20));
    const std::string copy = TestSupport::ReadHostFile(
        Platform::MapPath(std::string(ListManagerTest::kVolatileFolder) + "ListManager20_0"));
    // Drops the lists and releases the binary configuration, so the steps after this one do not
    // find these lists.
    ListManagerTest::DropLists(kListDefinitions);
    BINARY::release();

    const std::string definitions = Definitions(kListDefinitions);
    // Both objects as entries of kind 0x08, for definitions 0 and 1.
    const std::string objects = FileEntry(0x08, 0, volatileList) + FileEntry(0x08, 1, persistentList);
    seeds.Add("list_manager", "opened", JoinParts({definitions, objects, ListScript(0)}));
    // Entries of kinds 1, 2 and 4 holding the backup copy, the persistent object and nothing,
    // replayed in mode 1.
    seeds.Add("list_manager", "restored",
              JoinParts({definitions, FileEntry(1, 0, copy) + FileEntry(2, 1, persistentList) + FileEntry(4, 1, ""),
                         ListScript(1)}));
    // Entries of kinds 0x38 and 0x3A with no bytes, and one of kind 3 holding list 20's default
    // data.
    seeds.Add("list_manager", "stamped",
              JoinParts({definitions, FileEntry(0x38, 0, "") + FileEntry(0x3A, 1, "") + FileEntry(3, 0, "defaults-v"),
                         ListScript(1)}));
    // Shapes that stretch the definitions: a list of zero rows, a row size of 3, 65535 rows of
    // 65535 bytes, and id 20 twice with different shapes.
    const std::vector<ListManagerTest::Definition> odd = {{1019, 1, 4},      {1020, 2, 8}, {5, 0, 16}, {6, 7, 3},
                                                          {7, 65535, 65535}, {20, 3, 16},  {20, 2, 32}};
    // Both scripts run back to back, so the second mode byte appears in the middle of the script
    // part.
    seeds.Add("list_manager", "odd-shapes",
              JoinParts({Definitions(odd), FileEntry(0x18, 0, "") + FileEntry(0x18, 3, "") + FileEntry(0x38, 5, ""),
                         ListScript(0) + ListScript(1)}));
}

// ---- Application manager ---------------------------------------------------------------------

std::string Frame(unsigned kind, const std::string& bytes)
{
    // A kind byte, a 16-bit length and the bytes; the application script carries seven of these
    // before its naming byte.
    return Byte(kind) + Word16(static_cast<uint16_t>(bytes.size())) + bytes;
}

// Naming: 0-3 the fixed names, else the name follows as a text; bit 7: no subscription.
std::string ApplicationScript(unsigned naming, const std::string& name = std::string())
{
    // The leading 7 equals the number of frames that follow.
    std::string script = Byte(7);
    script += Frame(0, Word32(50010) + "payload");
    script += Frame(0, Word32(50011));
    script += Frame(0, Word32(4242) + "other");
    // Frames too short for their leading words: three bytes where other kind-0 frames start with a
    // 32-bit word, and two bytes after the first word of a kind-1 frame.
    script += Frame(0, "abc");
    script += Frame(1, Word32(1) + Word32(50010) + "raw");
    script += Frame(1, Word32(7) + Word32(50011) + "elsewhere");
    script += Frame(1, Word32(1) + "ab");
    // Only the low seven bits choose the naming, so 0x81 names as 1 without a subscription, and a
    // name text is appended only for values of 4 and up after the mask.
    script += Byte(naming) + ((naming & 0x7F) < 4 ? std::string() : TextBytes(name));
    auto step = [&script](unsigned operation, int local, unsigned application, const std::string& operands) {
        // local is cut to its low byte, so -1 would be sent as 255.
        script += Byte(operation) + Byte(static_cast<unsigned>(local) & 0xFF) + Byte(application) + operands;
    };
    // Local 4 is left out of this loop and used by operation 8 further down.
    for (int local : {0, 1, 2, 3, 5, 6, 7}) {
        step(0, local, 0, "");
        // The application bytes 0x80 here and 0xC5 at the end are the only ones other than 0.
        step(1, local, 0x80, TextBytes("event payload") + Word32(0));
        step(2, local, 0, Value(2.5));
        // local & 1 makes the last byte alternate between 0 and 1 across the locals.
        step(4, local, 0, TextBytes("reserved") + Byte(local & 1));
        step(5, local, 0, Word32(0));
        step(6, local, 0, "");
    }
    // A count of 3, then three pairs in which the ids 1, 7 and 99 each come with a value of the
    // same number.
    step(3, 0, 0, Byte(3) + Byte(1) + Value(1) + Byte(7) + Value(7) + Byte(99) + Value(99));
    step(7, 0, 0, TextBytes("message") + Word32(50020) + Byte(1));
    step(7, 0, 0, TextBytes("") + Word32(50010) + Byte(9) + TextBytes("Nobody"));
    step(8, 4, 0, "");
    step(9, 0, 0, "");
    step(10, 0, 0, Word16(9) + TextBytes("text") + Word32(0) + Byte(1));
    step(11, 0, 0, Word16(20) + Byte(0) + Byte(0) + Byte(0) + Word16(0));
    step(0, 3, 0xC5, "");
    return script;
}

void ApplicationManagerSeeds(SeedWriter& seeds)
{
    // Every seed but the loop reads an applications image that its call publishes anew; the loop
    // seed uses the cyclic image and names its application Loop, the name that image gives it.
    seeds.Add("application_manager", "alpha", JoinParts({ApplicationScript(0), ApplicationsImage(true)}));
    seeds.Add("application_manager", "beta-unsubscribed",
              JoinParts({ApplicationScript(0x81), ApplicationsImage(true)}));
    seeds.Add("application_manager", "nvmgr", JoinParts({ApplicationScript(2), ApplicationsImage(true)}));
    seeds.Add("application_manager", "gamma-without-nvmgr",
              JoinParts({ApplicationScript(3), ApplicationsImage(false)}));
    seeds.Add("application_manager", "loop", JoinParts({ApplicationScript(4, "Loop"), CyclesImage()}));
    // Undoes the mapping and the binary configuration these seeds leave behind.
    NM::ConnectionManagement::unmap();
    BINARY::release();
}

}  // namespace

void SharedDataSeeds(SeedWriter& seeds)
{
    // The order matters because each publishing group replaces the shared image; the last step
    // withdraws the image these groups published.
    ConfImageSeeds(seeds);
    BinaryStringsSeeds(seeds);
    DBSHMSeeds(seeds);
    ListManagerSeeds(seeds);
    ApplicationManagerSeeds(seeds);
    TestSupport::WithdrawConfigurationImage();
}

}  // namespace FuzzSeeds
