// Images from a package are checked whole before the PIC hears of them: a malformed one is
// refused without a single exchange (so the PIC is never erased), a well-formed one in any of the
// accepted shapes is programmed.

#include "tests/pic/PicTest.h"

#include "bootloader/install/PicFlasher.h"

namespace PicTests {
namespace {

// A single 16-byte record at 0x2400; kImage wraps it into the smallest well-formed image, which
// many of the malformed cases alter.
const Bytes kData = Pattern(16, 9);
const std::string kRecord = DataRecord(0x2400, kData);
const std::string kImage = HexImage({kRecord});

// The text with the character at the position replaced.
std::string Replaced(std::string text, size_t position, char c)
{
    // Position must lie inside text; text is taken by value, so the shared constants are left
    // unchanged.
    text[position] = c;
    return text;
}

struct ImageCase {
    const char* name;
    std::string text;
    size_t length;  // of the text handed over; npos: all of it
};

// Cases print as their names in failure messages.
void PrintTo(const ImageCase& c, std::ostream* out) { *out << c.name; }

// Stands for the whole text; the tests replace it with text.size() before calling Program.
constexpr size_t kAll = std::string::npos;

// BadRecordChecksum changes the character three from the end of the record to '1' or '0',
// whichever differs from what was there; EndRecordBeyondTheGivenLength hands over the text only up
// to the start of its end record.
const ImageCase kMalformed[] = {
    {"Empty", "", kAll},
    {"FirstRecordIsData", kRecord + EndRecord(), kAll},
    {"FirstRecordIsTheEnd", EndRecord() + kImage, kAll},
    {"NoEndRecord", FirstRecord() + kRecord, kAll},
    {"OnlyTheFirstRecord", FirstRecord(""), kAll},
    {"MissingColon", FirstRecord() + kRecord.substr(1) + EndRecord(), kAll},
    {"NonHexDigitInData", FirstRecord() + Replaced(kRecord, 12, 'G') + EndRecord(), kAll},
    {"NonHexDigitInAddress", FirstRecord() + Replaced(kRecord, 4, 'x') + EndRecord(), kAll},
    {"BadRecordChecksum",
     FirstRecord() + Replaced(kRecord, kRecord.size() - 3, kRecord[kRecord.size() - 3] == '0' ? '1' : '0') +
         EndRecord(),
     kAll},
    {"RecordCutShort", FirstRecord() + kRecord.substr(0, 20) + "\r\n" + EndRecord(), kAll},
    {"LengthByteBeyondTheText", FirstRecord() + ":FF240000" + std::string(20, '0'), kAll},
    {"RecordLongerThanItsLengthByte", FirstRecord() + kRecord.substr(0, kRecord.size() - 2) + "00\r\n" + EndRecord(),
     kAll},
    {"RecordsOnOneLine", FirstRecord("") + EndRecord(""), kAll},
    {"CarriageReturnWithoutLineFeed", FirstRecord("\r") + EndRecord(), kAll},
    {"BlankLineBetweenRecords", FirstRecord() + "\r\n" + kRecord + EndRecord(), kAll},
    {"LeadingBlankLine", "\n" + kImage, kAll},
    {"SomethingAfterTheEndRecord", kImage + "x", kAll},
    {"ARecordAfterTheEndRecord", kImage + kRecord, kAll},
    {"EndRecordBeyondTheGivenLength", kImage, kImage.size() - EndRecord().size()},
    {"TextEndingInsideTheEndRecord", kImage, kImage.size() - 3},
    // Addresses written twice: the flash would hold neither record's data.
    {"TwoRecordsAtOneAddress", HexImage({kRecord, DataRecord(0x2400, Pattern(16, 7))}), kAll},
    {"ARecordOverlappingTheLastByteOfAnother", HexImage({kRecord, DataRecord(0x240F, Pattern(4, 7))}), kAll},
    {"ALaterRecordOverlappingTheStartOfAnEarlierOne",
     HexImage({DataRecord(0x2508, Pattern(16, 7)), DataRecord(0x2500, Pattern(9, 8))}), kAll},
    // Data linked for another place than the application would be folded onto it.
    {"AnImageLinkedAbove64KiB",
     HexRecord(0x04, 0x0000, {0x00, 0x01}) + kRecord + DataRecord(0x2410, kData) + EndRecord(), kAll},
    {"DataUnderALaterUpperAddressLandingInTheApplication",
     HexImage({kRecord, HexRecord(0x04, 0x0000, {0x00, 0x30}), DataRecord(0x8000, kData)}), kAll},
    {"ARepeatedExtendedAddressRecordFoldingOntoTheSameAddresses",
     HexImage({kRecord, HexRecord(0x04, 0x0000, {0x00, 0x01}), DataRecord(0x2400, Pattern(16, 7))}), kAll},
    // Nothing in the application: the PIC would be erased and the empty application confirmed.
    {"NoRecordsBetweenTheFirstAndTheEnd", HexImage({}), kAll},
    {"LinkedAtZero", HexImage({DataRecord(0x0000, kData), DataRecord(0x0010, kData)}), kAll},
    {"LinkedAboveTheApplication", HexImage({DataRecord(0xB000, kData)}), kAll},
    {"OnlyAnEmptyDataRecordInTheApplication", HexImage({DataRecord(0x2400, {}), DataRecord(0x1000, kData)}), kAll},
};

class PicMalformedImageTest : public PicTest, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(PicMalformedImageTest, IsRefusedBeforeAnythingReachesThePic)
{
    const ImageCase& image = GetParam();
    // The link must open, so any refusal below comes from the image and not from the link.
    ASSERT_GT(Open(), 0);
    const auto start = Elapsed();
    // The length is either the case's own or the whole text; the result must be -1 in either case.
    EXPECT_EQ(-1, Program(image.text, image.length == kAll ? image.text.size() : image.length));
    EXPECT_NE(std::string::npos, output_.find("\nHex file is corrupted.. Please verify...\n")) << output_;
    // Not a single SPI exchange takes place, so the PIC is never asked to erase.
    EXPECT_TRUE(bus_->master->Exchanges().empty());
    // Even a refused image takes at least one second of elapsed time.
    EXPECT_GE(Elapsed() - start, std::chrono::seconds(1));
}

INSTANTIATE_TEST_SUITE_P(Images, PicMalformedImageTest, ::testing::ValuesIn(kMalformed),
                         [](const ::testing::TestParamInfo<ImageCase>& info) { return info.param.name; });

// LowerCaseDigits replaces the six data digits, which sit after the nine characters of colon,
// length, address and type, with the same values in lower case; GivenLengthEndsAtTheEndRecord adds
// trailing text that lies beyond the given length.
const ImageCase kWellFormed[] = {
    {"CarriageReturnLineFeeds", kImage, kAll},
    {"LineFeeds", FirstRecord("\n") + DataRecord(0x2400, kData, "\n") + EndRecord("\n"), kAll},
    {"MixedLineEnds", FirstRecord("\n") + kRecord + EndRecord("\n"), kAll},
    {"NoLineEndAfterTheEndRecord", FirstRecord() + kRecord + EndRecord(""), kAll},
    {"BlankLinesAfterTheEndRecord", kImage + "\r\n\r\n\n", kAll},
    {"LowerCaseDigits", FirstRecord() + DataRecord(0x2400, {0xAB, 0xCD, 0xEF}).replace(9, 6, "abcdef") + EndRecord(),
     kAll},
    {"GivenLengthEndsAtTheEndRecord", kImage + "not part of the image", kImage.size()},
};

class PicWellFormedImageTest : public PicTest, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(PicWellFormedImageTest, IsProgrammed)
{
    const ImageCase& image = GetParam();
    EXPECT_EQ(1, Program(image.text, image.length == kAll ? image.text.size() : image.length)) << output_;
    EXPECT_EQ(std::string::npos, output_.find("corrupted"));
    // Each accepted shape gives exactly one erase, one block and one verify.
    EXPECT_EQ(1u, bus_->pic->Requests(Boot::kPicEraseCode).size());
    EXPECT_EQ(1u, bus_->Blocks().size());
    EXPECT_EQ(1u, bus_->pic->Requests(Boot::kPicVerifyCode).size());
}

INSTANTIATE_TEST_SUITE_P(Images, PicWellFormedImageTest, ::testing::ValuesIn(kWellFormed),
                         [](const ::testing::TestParamInfo<ImageCase>& info) { return info.param.name; });

}  // namespace
}  // namespace PicTests
