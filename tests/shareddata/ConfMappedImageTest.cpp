// Reading a mapped image the way every reader does (bind the root, resolve references, walk
// reference lists, read texts), and images from outside that are corrupt: they are refused or
// read as far as they are sound, and nothing is read outside them (the suite also runs under the
// sanitizers, and every image lies in a heap block of exactly its size).

#include "CoreSystem/SharedData/ApplicationInformation.h"
#include "CoreSystem/SharedData/ConfCultureRootClass.h"
#include "CoreSystem/SharedData/ConfCultureRuntimeData.h"
#include "CoreSystem/SharedData/ConfList.h"
#include "CoreSystem/SharedData/ConfTOC.h"
#include "CoreSystem/SharedData/ConfigurationRoot.h"
#include "CoreSystem/SharedData/ListObject.h"
#include "CoreSystem/SharedData/ProgrammingConfiguration.h"
#include "CoreSystem/SharedData/Variable.h"
#include "tests/support/MappedImageBuilder.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <sstream>
#include <string>

namespace {

using TestSupport::MappedImageBuilder;
// The absent-reference value; an unbound view's reference accessors return it, as
// UnboundViewsReadNothing checks.
constexpr uint32_t kNone = MappedImageBuilder::kNone;

// A small sound image: root, programming configuration with one application, culture root with
// two texts, its run-time data and their version counters (last, so that cutting the image can
// cut that list short).
struct SoundImage {
    MappedImageBuilder image;
    // Offsets of each record in the image, kept so each case can corrupt a chosen word.
    uint32_t root, programming, cultures, runtime, application, name, applications, strings, versions;

    SoundImage()
    {
        // Seven words; word 12 will refer to the programming configuration and word 20 to the
        // culture root.
        root = image.AddRecord({conf::ConfigurationRoot::typeID, 1, 0, 0, 0, 0, 0});
        // Ten words; word 8 becomes the applications list.
        programming = image.AddRecord({conf::ProgrammingConfiguration::typeID, 2, 0, 0, 0, kNone, 0, kNone, 0, kNone});
        // Word 8 becomes the strings list and word 16 the run-time data.
        cultures = image.AddRecord({conf::ConfCultureRootClass::typeID, 3, 0, 0, 0, 2, 0, 0, 0});
        // Word 12 becomes the version list.
        runtime = image.AddRecord({conf::ConfCultureRuntimeData::typeID, 4, 1, 0, 0, 0});
        // Word 8 becomes the name text.
        application = image.AddRecord(
            {conf::ApplicationInformation::typeID, 5, 0, kNone, kNone, 0, kNone, kNone, kNone});
        name = image.AddText("Nav");
        applications = image.AddWordList({application});
        uint32_t hello = image.AddText("Hello");
        // Length 16 for five characters: readers stop at the first NUL within the length, so the
        // text still reads "Hallo".
        uint32_t hallo = image.AddText("Hallo", 16);
        strings = image.AddWordList({hello, hallo});
        // Two plain words, not references.
        versions = image.AddWordList({7, 9});
        image.Patch(root + 12, programming);
        image.Patch(root + 20, cultures);
        image.Patch(programming + 8, applications);
        image.Patch(cultures + 8, strings);
        image.Patch(cultures + 16, runtime);
        image.Patch(runtime + 12, versions);
        image.Patch(application + 8, name);
    }
};

// What a reader finds in an image.
struct Found {
    // The defaults are what Read finds in the sound image, so each case changes only the fields
    // its corruption affects.
    bool root = true;
    bool programming = true;
    // applications counts list members, boundApplications those that bind as records; they differ
    // when a member points outside the image.
    uint32_t applications = 1;
    uint32_t boundApplications = 1;
    std::string name = "Nav";
    bool cultures = true;
    uint32_t strings = 2;
    std::string lastText = "Hallo";
    bool runtime = true;
    uint32_t versions = 2;

    // All ten fields take part; operator<< below prints them all so a mismatch shows both sides in
    // full.
    bool operator==(const Found& other) const
    {
        return root == other.root && programming == other.programming && applications == other.applications &&
               boundApplications == other.boundApplications && name == other.name && cultures == other.cultures &&
               strings == other.strings && lastText == other.lastText && runtime == other.runtime &&
               versions == other.versions;
    }
};

std::ostream& operator<<(std::ostream& out, const Found& found)
{
    return out << "{root " << found.root << ", programming " << found.programming << ", applications "
               << found.applications << "/" << found.boundApplications << " '" << found.name << "', cultures "
               << found.cultures << ", strings " << found.strings << " '" << found.lastText << "', runtime "
               << found.runtime << ", versions " << found.versions << "}";
}

// The text of a text list: at most its length in characters, up to the first NUL.
std::string TextAt(const conf::Conf& from, uint32_t reference)
{
    conf::ListObject text;
    // Takes base and limit from the view the reference came from, since a reference is an offset
    // into that view's image.
    text.setBase(from.base(), from.limit());
    text.setRecord(text.resolve(reference));
    const char* data = static_cast<const char*>(text.data());
    // strnlen stops at the length when no NUL comes first, so a text without terminator ends there
    // instead of reading on (four characters in TextWithoutTerminator); an unresolved text gives
    // "".
    return data != nullptr ? std::string(data, strnlen(data, text.length())) : std::string();
}

// Walks the image in reader order: root, programming configuration, each application and its name,
// culture root, each string, run-time data and its version list; every step runs even when the one
// before failed, so what an unbound view returns must lead the next step to bind nothing, as
// NoRoot expects.
Found Read(const void* image, uint32_t size)
{
    Found found;
    conf::ConfigurationRoot root;
    // The root is bound by tag and size; every other view is set from a reference.
    found.root = root.bind(image, size);

    conf::ProgrammingConfiguration programming;
    programming.setBase(image, size);
    programming.setRecord(programming.resolve(root.programmingConfiguration()));
    found.programming = programming.isBound();

    conf::ApplicationInformation application;
    application.setBase(image, size);
    found.applications = application.listCount(programming.applications());
    found.boundApplications = 0;
    found.name.clear();
    for (uint32_t i = 0; i < found.applications; ++i) {
        // A member outside the image resolves to nothing, so the view stays unbound and is not
        // counted.
        application.setRecord(application.listMember(programming.applications(), i));
        if (application.isBound()) {
            ++found.boundApplications;
            // name ends up as the last bound application's text.
            found.name = TextAt(application, application.name());
        }
    }

    conf::ConfCultureRootClass cultures;
    cultures.setBase(image, size);
    cultures.setRecord(cultures.resolve(root.cultureRoot()));
    found.cultures = cultures.isBound();
    conf::ListObject text;
    text.setBase(image, size);
    found.strings = text.listCount(cultures.strings());
    found.lastText.clear();
    for (uint32_t i = 0; i < found.strings; ++i) {
        text.setRecord(text.listMember(cultures.strings(), i));
        const char* data = static_cast<const char*>(text.data());
        found.lastText = data != nullptr ? std::string(data, strnlen(data, text.length())) : std::string();
    }

    conf::ConfCultureRuntimeData runtime;
    runtime.setBase(image, size);
    runtime.setRecord(runtime.resolve(cultures.runtimeData()));
    found.runtime = runtime.isBound();
    conf::ConfList versions;
    versions.setBase(image, size);
    versions.setRecord(versions.resolve(runtime.stringVersions()));
    // wordCount is 0 unless the whole list lies inside the image, as LastListCutShort checks.
    found.versions = versions.wordCount();
    for (uint32_t i = 0; i < found.versions; ++i) {
        // The words are read only so that every one of them is touched inside the image block;
        // their values are not checked.
        versions.word(i);
    }
    return found;
}

struct ImageCase {
    const char* name;
    std::function<void(SoundImage&)> corrupt;
    std::function<void(Found&)> expect;  // changes to what the sound image gives
};

void PrintTo(const ImageCase& c, std::ostream* out) { *out << c.name; }

class ConfMappedImage : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ConfMappedImage, ReadsOnlyWhatIsInside)
{
    SoundImage sound;
    // The corruption runs before ExactCopy, so the heap block is exactly the size of the corrupted
    // image.
    GetParam().corrupt(sound);
    Found expected;
    GetParam().expect(expected);
    std::unique_ptr<uint8_t[]> bytes = sound.image.ExactCopy();
    EXPECT_EQ(Read(bytes.get(), sound.image.Size()), expected);
}

// With the root unbound no reference can be resolved, so every field is false, 0 or "".
void NoRoot(Found& found) { found = Found{false, false, 0, 0, "", false, 0, "", false, 0}; }

// Each case corrupts one word or cuts the image: a bad reference loses everything below it, a bad
// list length all the list's members, a bad member only its binding; LastListCutShort keeps 12 of
// the version list's 16 bytes (8-byte header, two words), so the whole list is refused and
// versions is 0, not 1.
INSTANTIATE_TEST_SUITE_P(
    Images, ConfMappedImage,
    ::testing::Values(
        ImageCase{"Sound", [](SoundImage&) {}, [](Found&) {}},
        ImageCase{"RootTagWrong", [](SoundImage& s) { s.image.Patch(s.root, conf::ConfigurationRoot::typeID + 1); },
                  NoRoot},
        ImageCase{"TooShortForTheRoot", [](SoundImage& s) { s.image.Truncate(16 + 24); }, NoRoot},
        ImageCase{"HeaderOnly", [](SoundImage& s) { s.image.Truncate(12); }, NoRoot},
        ImageCase{"ReferenceFarOutOfRange", [](SoundImage& s) { s.image.Patch(s.root + 12, 0x7FFFFFF0); },
                  [](Found& f) { f.programming = false, f.applications = f.boundApplications = 0, f.name = ""; }},
        ImageCase{"ReferenceUnaligned", [](SoundImage& s) { s.image.Patch(s.root + 12, s.programming + 2); },
                  [](Found& f) { f.programming = false, f.applications = f.boundApplications = 0, f.name = ""; }},
        ImageCase{"RecordRunsPastTheEnd", [](SoundImage& s) { s.image.Patch(s.root + 12, s.image.Size() - 20); },
                  [](Found& f) { f.programming = false, f.applications = f.boundApplications = 0, f.name = ""; }},
        // Aligned, and offset + record size wraps round to a small number in 32 bits.
        ImageCase{
            "ReferenceWrapping", [](SoundImage& s) { s.image.Patch(s.root + 20, 0xFFFFFFF8); },
            [](Found& f) { f.cultures = false, f.strings = 0, f.lastText = "", f.runtime = false, f.versions = 0; }},
        ImageCase{"ListLengthPastTheEnd", [](SoundImage& s) { s.image.Patch(s.applications + 4, 0x1000); },
                  [](Found& f) { f.applications = f.boundApplications = 0, f.name = ""; }},
        ImageCase{"ListLengthNegative", [](SoundImage& s) { s.image.Patch(s.applications + 4, 0xFFFFFFFC); },
                  [](Found& f) { f.applications = f.boundApplications = 0, f.name = ""; }},
        ImageCase{"ListMemberOutOfRange", [](SoundImage& s) { s.image.Patch(s.applications + 8, 0xFFFFFF00); },
                  [](Found& f) { f.boundApplications = 0, f.name = ""; }},
        ImageCase{"TextLengthPastTheEnd", [](SoundImage& s) { s.image.Patch(s.name + 4, s.image.Size()); },
                  [](Found& f) { f.name = ""; }},
        ImageCase{"TextWithoutTerminator", [](SoundImage& s) { s.image.Patch(s.name + 8, 0x58766140); },
                  [](Found& f) { f.name = "@avX"; }},
        ImageCase{"RuntimeRecordPastTheEnd", [](SoundImage& s) { s.image.Patch(s.cultures + 16, s.image.Size() - 8); },
                  [](Found& f) { f.runtime = false, f.versions = 0; }},
        ImageCase{"LastListCutShort", [](SoundImage& s) { s.image.Truncate(s.versions + 12); },
                  [](Found& f) { f.versions = 0; }}),
    [](const ::testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.name); });

TEST(ConfMappedImageRead, ListsAndRecordsByReference)
{
    MappedImageBuilder image;
    // Words 12 and 20 are kNone, so the root has no programming configuration and no culture root.
    uint32_t root = image.AddRecord({conf::ConfigurationRoot::typeID, 1, 0, kNone, 0, kNone, 0});
    uint32_t a = image.AddRecord({conf::Variable::typeID, 2, 0, 0, 0, 0, 0, 0, kNone, kNone, 0, 0});
    uint32_t b = image.AddRecord({conf::Variable::typeID, 3, 0, 0, 0, 0, 0, 0, kNone, kNone, 0, 0});
    uint32_t list = image.AddWordList({b, a, b});  // 12 data bytes: three elements
    uint32_t runtime = image.AddRecord({conf::ConfCultureRuntimeData::typeID, 4, 0, kNone, 0, 0});
    std::unique_ptr<uint8_t[]> bytes = image.ExactCopy();
    uint8_t* base = bytes.get();

    conf::ConfigurationRoot rootView;
    ASSERT_TRUE(rootView.bind(base, image.Size()));
    EXPECT_EQ(rootView.getRecord(), base + root);
    conf::Variable variable;
    variable.setBase(base, image.Size());
    EXPECT_EQ(variable.listCount(rootView.programmingConfiguration()), 0u);  // -1: no list
    EXPECT_EQ(variable.listData(kNone), nullptr);
    EXPECT_EQ(variable.resolve(kNone), nullptr);
    // Offsets whose end wraps round in 32 bits.
    EXPECT_EQ(variable.resolve(0xFFFFFFF8), nullptr);
    EXPECT_EQ(variable.listData(0xFFFFFFF8), nullptr);
    // 0xFFFFFFFC + 8 wraps to 4 in 32 bits; the check must not take that as inside.
    EXPECT_EQ(variable.span(0xFFFFFFFC, 8), nullptr);
    // A span is returned only when all its bytes lie inside: a's 48 bytes fit, a zero-length span
    // exactly at the end is allowed, 8 bytes starting 4 before the end are not.
    EXPECT_EQ(variable.span(a, 48), base + a);
    EXPECT_EQ(variable.span(image.Size(), 0), base + image.Size());
    EXPECT_EQ(variable.span(image.Size() - 4, 8), nullptr);
    ASSERT_EQ(variable.listCount(list), 3u);
    EXPECT_EQ(variable.listMember(list, 0), base + b);
    EXPECT_EQ(variable.listMember(list, 1), base + a);
    EXPECT_EQ(variable.listMember(list, 2), base + b);
    // Index 3 equals the count, so it is out of range.
    EXPECT_EQ(variable.listMember(list, 3), nullptr);
    variable.setRecord(variable.listMember(list, 1));
    EXPECT_EQ(variable.recordId(), 2u);
    EXPECT_EQ(variable.enumeration(), kNone);

    // A record pointer from outside the image is not taken.
    uint8_t elsewhere[48] = {};
    // A buffer the size of a Variable, but outside the image's bounds, so it is refused.
    variable.setRecord(elsewhere);
    EXPECT_FALSE(variable.isBound());
    // Inside the image, but only 40 bytes remain and a Variable needs 48.
    variable.setRecord(base + image.Size() - 40);
    EXPECT_FALSE(variable.isBound());

    conf::ConfCultureRuntimeData runtimeView(base, image.Size(), base + runtime);
    ASSERT_TRUE(runtimeView.isBound());
    // The mutex lies 16 bytes into the record, inside the image block, so the lock works on the
    // mapped bytes themselves.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(runtimeView.mutex()), base + runtime + 16);
    EXPECT_EQ(Platform::SharedMutexLock(*runtimeView.mutex()), 0);
    EXPECT_EQ(Platform::SharedMutexUnlock(*runtimeView.mutex()), 0);
}

TEST(ConfMappedImageRead, UnboundViewsReadNothing)
{
    conf::ApplicationInformation application;
    EXPECT_EQ(application.name(), kNone);
    EXPECT_EQ(application.events(), kNone);
    EXPECT_EQ(application.typeTag(), 0u);
    EXPECT_EQ(application.listCount(0), 0u);
    EXPECT_EQ(application.resolve(16), nullptr);
    EXPECT_EQ(application.item(0), nullptr);
    application.setName(5);  // writes nothing
    EXPECT_EQ(conf::ConfCultureRuntimeData().mutex(), nullptr);
    EXPECT_EQ(conf::ConfCultureRootClass().cultureCount(), 0u);
    EXPECT_EQ(conf::ListObject().data(), nullptr);
    EXPECT_EQ(conf::ConfList().wordCount(), 0u);
    // make_unique keeps the table alive until the end of the full expression; an unbound view
    // copies nothing and returns -1 even into a table with room.
    EXPECT_EQ(application.addToTOC(*std::make_unique<conf::ConfTOC>(1, 0, nullptr)), -1);
}

// A table-of-contents file of a root and a 12-byte list, bound from its table.
struct TOCCase {
    const char* name;
    std::function<void(MappedImageBuilder&)> corrupt;
    // Whether bindFromTOC is expected to succeed.
    bool bound;
    // Whether item 1, the list, is expected to resolve; this does not follow from bound, as
    // RootTagWrong shows.
    bool item1;
};

void PrintTo(const TOCCase& c, std::ostream* out) { *out << c.name; }

class ConfTOCFile : public ::testing::TestWithParam<TOCCase> {};

TEST_P(ConfTOCFile, BindsOnlyASoundTable)
{
    // Two items and no registry: createRecord fills items without copying from an image.
    conf::ConfTOC toc(2, 0, nullptr);
    // The root becomes item 0 and the list item 1.
    conf::ConfigurationRoot().createRecord(toc);
    conf::ConfList().createRecord(toc);
    std::ostringstream out;
    toc.write(out);
    MappedImageBuilder file;  // used here only as a byte buffer to patch
    // The builder is emptied, then filled word by word with the written file so the cases can
    // patch words at known offsets.
    file.Truncate(0);
    std::string written = out.str();
    for (uint32_t offset = 0; offset < written.size(); offset += 4) {
        uint32_t word;
        std::memcpy(&word, written.data() + offset, 4);
        file.Patch(offset, word);
    }
    GetParam().corrupt(file);

    std::unique_ptr<uint8_t[]> bytes = file.ExactCopy();
    conf::ConfigurationRoot root;
    EXPECT_EQ(root.bindFromTOC(bytes.get(), file.Size()), GetParam().bound);
    EXPECT_EQ(root.item(1) != nullptr, GetParam().item1);
    EXPECT_EQ(root.item(2), nullptr);
    // 0xFFFFFFFF must not wrap round to a small index.
    EXPECT_EQ(root.item(0xFFFFFFFF), nullptr);
    if (GetParam().bound) {
        EXPECT_EQ(root.item(0), root.getRecord());
        // The root lies at 24: a 16-byte header whose word 12 is the count, then the two 4-byte
        // item offsets at 16 and 20.
        EXPECT_EQ(root.getRecord(), bytes.get() + 24);
    }
}

// HugeCount's table of 4 × 0x40000000 bytes wraps to 0 and must be refused; CutBeforeTheCount
// leaves half the count word; CutInsideTheRoot keeps 20 of the root's bytes; the item offset cases
// spoil only item 1, so the root still binds; RootTagWrong leaves the root unbound but item 1
// resolvable.
INSTANTIATE_TEST_SUITE_P(
    Files, ConfTOCFile,
    ::testing::Values(TOCCase{"Sound", [](MappedImageBuilder&) {}, true, true},
                      TOCCase{"RootTagWrong", [](MappedImageBuilder& f) { f.Patch(24, 0); }, false, true},
                      TOCCase{"HugeCount", [](MappedImageBuilder& f) { f.Patch(12, 0x40000000); }, false, false},
                      // 16 + 4N wraps to 20 in 32-bit arithmetic.
                      TOCCase{"CountWrapping", [](MappedImageBuilder& f) { f.Patch(12, 0x40000001); }, false, false},
                      TOCCase{"CutBeforeTheCount", [](MappedImageBuilder& f) { f.Truncate(14); }, false, false},
                      TOCCase{"CutInsideTheRoot", [](MappedImageBuilder& f) { f.Truncate(24 + 20); }, false, false},
                      TOCCase{"ItemOffsetPastTheEnd", [](MappedImageBuilder& f) { f.Patch(20, f.Size() - 2); }, true,
                              false},
                      TOCCase{"ItemOffsetUnaligned", [](MappedImageBuilder& f) { f.Patch(20, 53); }, true, false}),
    [](const ::testing::TestParamInfo<TOCCase>& info) { return std::string(info.param.name); });

}  // namespace
