// Which copy a reader takes and where a write goes, for every layout of copies and link the
// device can be left in: after a power cut, on a half-written or damaged copy, with a link that
// names something else, and with counters that have wrapped.

#include "tests/backup/BackupFileTest.h"

#include <unistd.h>

namespace BackupTest {
namespace {

using CoreSystem::BackupFile;

constexpr uint32_t kTop = 0xFFFFFFFF;

enum class Kind {
    kMissing,
    kComplete,       // header and data, exactly as long as the header says
    kNoData,         // a complete header giving length 0
    kEmptyFile,      // created, nothing written
    kShortHeader,    // cut inside the header
    kHalfWritten,    // the header gives 20 bytes, 4 are there
    kOneByteLong,    // one byte more than the header says
    kLinkToForeign,  // a symbolic link at the copy's name to a valid-looking file of another name
};

struct Copy {
    Kind kind;
    uint32_t counter;
};

constexpr Copy kNone{Kind::kMissing, 0};
constexpr Copy Valid(uint32_t counter) { return {Kind::kComplete, counter}; }

struct ChooserCase {
    const char* name;
    Copy copies[2];
    const char* link;       // the link's text before the read; null: no link
    int chosen;             // the copy the reader takes, -1: none
    bool opens;             // OpenForRead accepts it
    const char* linkAfter;  // the link's text after the read; null: no link
};

std::string DataOf(int copy) { return copy == 0 ? "data of copy zero" : "data of copy one"; }

// Files that are none of the backup's own, one beside it and one of the same name a folder up.
const char* const kForeign = "/fs/etfs/nvdata/lists/other";
const char* const kForeignUp = "/fs/etfs/nvdata/favourites_1";

class BackupChooserTest : public BackupFileTest, public ::testing::WithParamInterface<ChooserCase> {
protected:
    void Lay(int copy, const Copy& c)
    {
        const std::string data = DataOf(copy);
        switch (c.kind) {
        case Kind::kMissing:
            return;
        case Kind::kComplete:
            return WriteFile(CopyPath(copy), CopyBytes(c.counter, data));
        case Kind::kNoData:
            return WriteFile(CopyPath(copy), CopyBytes(c.counter, ""));
        case Kind::kEmptyFile:
            return WriteFile(CopyPath(copy), "");
        case Kind::kShortHeader:
            return WriteFile(CopyPath(copy), CopyBytes(c.counter, "").substr(0, 5));
        case Kind::kHalfWritten:
            return WriteFile(CopyPath(copy), CopyBytes(c.counter, 20, "half"));
        case Kind::kOneByteLong:
            return WriteFile(CopyPath(copy), CopyBytes(c.counter, data) + "x");
        case Kind::kLinkToForeign:
            ASSERT_EQ(::symlink("other", Host(CopyPath(copy)).c_str()), 0);
            return;
        }
    }
};

TEST_P(BackupChooserTest, ReaderTakesTheRightCopyAndAWriteNeverHidesIt)
{
    const ChooserCase& c = GetParam();
    const std::string foreign = CopyBytes(kTop - 1, "foreign data");
    WriteFile(kForeign, foreign);
    WriteFile(kForeignUp, foreign);
    for (int copy = 0; copy < 2; ++copy) {
        Lay(copy, c.copies[copy]);
    }
    if (c.link) {
        MakeLink(c.link);
    }
    const std::string chosenBytes = c.chosen >= 0 ? ReadFile(CopyPath(c.chosen)) : std::string();

    // The write target is the copy the reader does not take, whether or not the link is there.
    EXPECT_EQ(BackupFile::GetWritePath(kPath), CopyPath(c.chosen == 0 ? 1 : 0));
    EXPECT_EQ(BackupFile::GetReadPath(kPath), c.chosen >= 0 ? CopyPath(c.chosen) : std::string());
    EXPECT_EQ(LinkTarget(), c.linkAfter ? c.linkAfter : "");
    std::string data;
    EXPECT_EQ(ReadBack(data), c.opens);
    if (c.opens) {
        EXPECT_EQ(data, DataOf(c.chosen));
    }

    // A fresh object that writes at once: the copy read stays as it was, and the new one wins
    // over it even when the link is lost afterwards.
    BackupFile writer(kPath);
    writer.Write(8, "new data");
    if (c.chosen >= 0) {
        EXPECT_EQ(ReadFile(CopyPath(c.chosen)), chosenBytes);
    }
    EXPECT_EQ(LinkTarget(), CopyName(c.chosen == 0 ? 1 : 0));
    ASSERT_EQ(::unlink(Host(kPath).c_str()), 0);
    EXPECT_TRUE(ReadBack(data));
    EXPECT_EQ(data, "new data");
    EXPECT_EQ(ReadFile(kForeign), foreign);
    EXPECT_EQ(ReadFile(kForeignUp), foreign);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, BackupChooserTest,
    ::testing::Values(
        ChooserCase{"NoCopies", {kNone, kNone}, nullptr, -1, false, nullptr},
        ChooserCase{"FirstCopyOnly", {Valid(1001), kNone}, nullptr, 0, true, "favourites_0"},
        ChooserCase{"SecondCopyOnly", {kNone, Valid(5)}, nullptr, 1, true, "favourites_1"},
        ChooserCase{"NewerSecond", {Valid(7), Valid(8)}, nullptr, 1, true, "favourites_1"},
        // Counters above the new object's own: its write still has to come out newer.
        ChooserCase{"NewerFirstAboveNewObject", {Valid(5000), Valid(4000)}, nullptr, 0, true, "favourites_0"},
        ChooserCase{"SameCounters", {Valid(8), Valid(8)}, nullptr, -1, false, nullptr},
        ChooserCase{"WrappedFirst", {Valid(0), Valid(kTop)}, nullptr, 0, true, "favourites_0"},
        ChooserCase{"WrappedSecond", {Valid(kTop), Valid(0)}, nullptr, 1, true, "favourites_1"},
        ChooserCase{"CounterAtTheTop", {Valid(kTop), kNone}, nullptr, 0, true, "favourites_0"},
        ChooserCase{"OnlyCopyHoldsNoData", {{Kind::kNoData, 5}, kNone}, nullptr, -1, false, nullptr},
        // A valid copy wins over an empty or broken one, whatever the counters say.
        ChooserCase{"ValidBeatsNoData", {Valid(3), {Kind::kNoData, 50}}, nullptr, 0, true, "favourites_0"},
        ChooserCase{"ValidBeatsEmptyFile", {{Kind::kEmptyFile, 0}, Valid(2)}, nullptr, 1, true, "favourites_1"},
        ChooserCase{
            "ValidAtZeroBeatsShortHeader", {{Kind::kShortHeader, 9}, Valid(0)}, nullptr, 1, true, "favourites_1"},
        ChooserCase{"ValidBeatsHalfWritten", {{Kind::kHalfWritten, 20}, Valid(19)}, nullptr, 1, true, "favourites_1"},
        ChooserCase{"ValidBeatsOverlong", {{Kind::kOneByteLong, 9}, Valid(8)}, nullptr, 1, true, "favourites_1"},
        ChooserCase{
            "OverlongAloneIsChosenButRefused", {{Kind::kOneByteLong, 4}, kNone}, nullptr, 0, false, "favourites_0"},
        ChooserCase{
            "LinkedOverlongIsRefused", {Valid(4), {Kind::kOneByteLong, 5}}, "favourites_1", 1, false, "favourites_1"},
        // The link, when it names one of the copies, is taken as it is.
        ChooserCase{"LinkWinsOverCounters", {Valid(9), Valid(3)}, "favourites_1", 1, true, "favourites_1"},
        ChooserCase{"LinkByDevicePath",
                    {Valid(1), Valid(2)},
                    "/fs/etfs/nvdata/lists/favourites_0",
                    0,
                    true,
                    "/fs/etfs/nvdata/lists/favourites_0"},
        // Any other link counts as missing and is put right.
        ChooserCase{"LinkToForeignFile", {Valid(1), Valid(2)}, "other", 1, true, "favourites_1"},
        ChooserCase{"LinkToSameNameElsewhere", {Valid(2), Valid(1)}, "../favourites_1", 0, true, "favourites_0"},
        ChooserCase{"LinkToMissingCopy", {kNone, Valid(4)}, "favourites_0", 1, true, "favourites_1"},
        // A copy is read by its own name only, never through a link standing there.
        ChooserCase{"CopyThatIsALink", {{Kind::kLinkToForeign, 0}, Valid(2)}, "favourites_0", 1, true, "favourites_1"}),
    [](const ::testing::TestParamInfo<ChooserCase>& info) { return std::string(info.param.name); });

struct HeaderCase {
    const char* name;
    enum { kFile, kLink, kFolder, kNothing } entry;
    std::string content;
    uint32_t counter;
    uint32_t length;
};

class BackupHeaderTest : public BackupFileTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(BackupHeaderTest, ReadsTheChoosersView)
{
    const HeaderCase& c = GetParam();
    const std::string copy = CopyPath(0);
    if (c.entry == HeaderCase::kFile) {
        WriteFile(copy, c.content);
    } else if (c.entry == HeaderCase::kLink) {
        WriteFile(kForeign, CopyBytes(5, "abc"));
        ASSERT_EQ(::symlink("other", Host(copy).c_str()), 0);
    } else if (c.entry == HeaderCase::kFolder) {
        MakeFolder(copy);
    }
    const BackupFile::Header header = BackupFile::ReadHeader(copy);
    EXPECT_EQ(header.generationCounter, c.counter);
    EXPECT_EQ(header.dataLength, c.length);
}

INSTANTIATE_TEST_SUITE_P(
    Copies, BackupHeaderTest,
    ::testing::Values(
        HeaderCase{"Missing", HeaderCase::kNothing, "", 1, 0}, HeaderCase{"Link", HeaderCase::kLink, "", 1, 0},
        HeaderCase{"Folder", HeaderCase::kFolder, "", 1, 0}, HeaderCase{"EmptyFile", HeaderCase::kFile, "", 0, 0},
        HeaderCase{"CutInHeader", HeaderCase::kFile, std::string("\x05\0\0\0\x03\0\0", 7), 0, 0},
        HeaderCase{"LengthPastEnd", HeaderCase::kFile, std::string("\x05\0\0\0\x04\0\0\0abc", 11), 0, 0},
        HeaderCase{"LengthAtTheTop", HeaderCase::kFile, std::string("\x05\0\0\0\xff\xff\xff\xff", 8), 0, 0},
        HeaderCase{"Complete", HeaderCase::kFile, std::string("\x05\0\0\x80\x03\0\0\0abc", 11), 0x80000005, 3},
        HeaderCase{"LongerThanItSays", HeaderCase::kFile, std::string("\x05\0\0\0\x03\0\0\0abcd", 12), 5, 3},
        HeaderCase{"NoData", HeaderCase::kFile, std::string("\x07\0\0\0\0\0\0\0", 8), 7, 0}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace BackupTest
