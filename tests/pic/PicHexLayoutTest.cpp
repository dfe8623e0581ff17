// How the records of an image become the 256-byte blocks the PIC receives, and the CRC and byte
// count the verification then asks it to confirm.

#include "tests/pic/PicTest.h"

#include "bootloader/install/PicFlasher.h"

#include <algorithm>
#include <cctype>
#include <random>

namespace PicTests {
namespace {

using Block = PicBus::Block;

// A block at the address: the pieces at their offsets, 0xFF in between and after.
struct Piece {
    size_t offset;
    Bytes data;
};
// Starts from a whole block of 0xFF and copies each piece over it at its offset, so a byte no
// piece covers stays 0xFF; with no pieces, as in MakeBlock(0x2500, {}), the result is an all-fill
// block at that address. Each piece's offset plus its size must stay within the block's 256 bytes.
Block MakeBlock(uint16_t address, const std::vector<Piece>& pieces)
{
    Block block{address, Bytes(Boot::kPicBlockSize, 0xFF)};
    for (const Piece& piece : pieces) {
        std::copy(piece.data.begin(), piece.data.end(), block.data.begin() + static_cast<long>(piece.offset));
    }
    return block;
}

// Copies count bytes starting at from, and from + count must not pass the end of bytes; for
// example, Slice(k300, 256, 44) is the last 44 bytes of k300.
Bytes Slice(const Bytes& bytes, size_t from, size_t count)
{
    return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(from + count));
}

const Bytes kA = Pattern(16, 1);
const Bytes kB = Pattern(16, 2);
const Bytes kC = Pattern(16, 3);
const Bytes k300 = Pattern(300, 4);
// Sixteen bytes of 0xFF, the erased flash value: records holding only this value may lie outside
// the application and are dropped rather than refused.
const Bytes kErased(16, 0xFF);

// The image is the whole hex text handed to Program, and blocks lists every block the bus must
// record, in the order it must receive them.
struct LayoutCase {
    const char* name;
    std::string image;
    std::vector<Block> blocks;
};

// Cases print as their names in failure messages.
void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

// Record i is written at first + 16 * i and carries source bytes 16 * i to 16 * i + 15, so source
// must hold 16 * records bytes; Sixteen(0x2400, 16, k256) covers 0x2400 to 0x24FF, exactly one
// block.
std::string Sixteen(uint16_t first, size_t records, const Bytes& source)
{
    std::string text;
    for (size_t i = 0; i < records; ++i) {
        text += DataRecord(static_cast<uint16_t>(first + 16 * i), Slice(source, 16 * i, 16));
    }
    return text;
}

const Bytes k256 = Pattern(256, 5);

// In the split case, 300 bytes from 0x2400 fill the block at 0x2400 with bytes 0 to 255, and the
// remaining 44 start the block at 0x2500, whose other 212 bytes are 0xFF.
const LayoutCase kLayouts[] = {
    {"ContiguousRecordsShareABlock",
     HexImage({DataRecord(0x2400, kA), DataRecord(0x2410, kB)}),
     {MakeBlock(0x2400, {{0, kA}, {16, kB}})}},
    {"AGapClosesTheBlockPaddedAndStartsTheNext",
     HexImage({DataRecord(0x2400, kA), DataRecord(0x2410, kB), DataRecord(0x2600, kC)}),
     {MakeBlock(0x2400, {{0, kA}, {16, kB}}), MakeBlock(0x2600, {{0, kC}})}},
    // Past the application only the erased value may be dropped (other data there is refused).
    {"RecordsOutsideTheApplicationAreDroppedAndDoNotBreakARun",
     HexImage({DataRecord(0x2300, kC), DataRecord(0x23FF, kC), DataRecord(0x2400, kA), DataRecord(0xAFF7, kErased),
               DataRecord(0x2410, kB), DataRecord(0xC000, kErased), DataRecord(0x0000, kC),
               DataRecord(0xFFF0, kErased)}),
     {MakeBlock(0x2400, {{0, kA}, {16, kB}})}},
    {"ARecordAtTheLastAddressIsWrittenWhole", HexImage({DataRecord(0xAFF6, kA)}), {MakeBlock(0xAFF6, {{0, kA}})}},
    {"DataEndingOnABlockBoundaryGivesAnAllFillBlock",
     HexImage({Sixteen(0x2400, 16, k256)}),
     {MakeBlock(0x2400, {{0, k256}}), MakeBlock(0x2500, {})}},
    {"ARecordCrossingABlockBoundaryIsSplit",
     HexImage({DataRecord(0x2400, Slice(k300, 0, 100)), DataRecord(0x2464, Slice(k300, 100, 100)),
               DataRecord(0x24C8, Slice(k300, 200, 100))}),
     {MakeBlock(0x2400, {{0, Slice(k300, 0, 256)}}), MakeBlock(0x2500, {{0, Slice(k300, 256, 44)}})}},
    {"BlocksStartWhereTheirRunStarts",
     HexImage({DataRecord(0x2A05, kA), DataRecord(0x2A15, kB), DataRecord(0x3001, kC)}),
     {MakeBlock(0x2A05, {{0, kA}, {16, kB}}), MakeBlock(0x3001, {{0, kC}})}},
    {"OtherRecordTypesAreReadAsData",
     HexImage({HexRecord(0x05, 0x2400, kA), HexRecord(0x04, 0x2410, kB)}),
     {MakeBlock(0x2400, {{0, kA}, {16, kB}})}},
    // Records in any order that do not overlap are programmed as in address order.
    {"RecordsOutOfOrderGoOutInAddressOrder",
     HexImage({DataRecord(0x2410, kB), DataRecord(0x2600, kC), DataRecord(0x2400, kA)}),
     {MakeBlock(0x2400, {{0, kA}, {16, kB}}), MakeBlock(0x2600, {{0, kC}})}},
    // A full export: the loader area above 64 KiB and the configuration words at 0x300000 fold
    // outside the application and are dropped; the application's own records are written.
    {"DataUnderAnUpperAddressOutsideTheApplicationIsDropped",
     HexImage({DataRecord(0x2400, kA), HexRecord(0x04, 0x0000, {0x00, 0x01}), DataRecord(0x0000, kC),
               DataRecord(0xF000, kC), HexRecord(0x04, 0x0000, {0x00, 0x30}), DataRecord(0x0000, Pattern(8, 6)),
               HexRecord(0x04, 0x0000, {0x00, 0x00}), DataRecord(0x2410, kB)}),
     {MakeBlock(0x2400, {{0, kA}, {16, kB}})}},
    {"LineFeedsAloneAndLowerCaseDigits",
     [] {
         // Bare line feeds, no line end after the end record, and then every character lowercased,
         // hex digits included, so the parser must accept both.
         std::string text = FirstRecord("\n") + DataRecord(0x2BCD, kA, "\n") + DataRecord(0x2BDD, kB, "\n") +
                            EndRecord("");
         for (char& c : text) {
             c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
         }
         return text;
     }(),
     {MakeBlock(0x2BCD, {{0, kA}, {16, kB}})}},
};

// PicTest supplies Program, bus_ and output_; the parameter supplies one layout case per
// instantiated test.
class PicHexLayoutTest : public PicTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(PicHexLayoutTest, ThePicReceivesTheBlocksAndConfirmsTheirCrcAndCount)
{
    const LayoutCase& layout = GetParam();
    // Program returns 1 when the run succeeds; the captured output is printed if it does not.
    ASSERT_EQ(1, Program(layout.image)) << output_;

    const std::vector<Block> blocks = bus_->Blocks();
    // The counts must match before the loop below indexes both vectors.
    ASSERT_EQ(layout.blocks.size(), blocks.size());
    Bytes written;
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(layout.blocks[i].address, blocks[i].address) << "block " << i;
        EXPECT_EQ(layout.blocks[i].data, blocks[i].data) << "block " << i;
        // The expected blocks are concatenated whole, 0xFF padding included, so the CRC and count
        // cover the fill too: two blocks give a count of 512, that is 0x0200.
        written.insert(written.end(), layout.blocks[i].data.begin(), layout.blocks[i].data.end());
    }
    const uint16_t crc = ModbusCrc(written);
    const uint16_t count = static_cast<uint16_t>(written.size());
    const Bytes verify = bus_->VerifyFrame();
    ASSERT_EQ(12u, verify.size());
    // Bytes 6 to 9 of the 12-byte verify frame hold the CRC, high byte first, and then the byte
    // count, high byte first.
    EXPECT_EQ((Bytes{static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc), static_cast<uint8_t>(count >> 8),
                     static_cast<uint8_t>(count)}),
              Bytes(verify.begin() + 6, verify.begin() + 10));
    // The PIC was erased first, once.
    ASSERT_FALSE(bus_->pic->Requests().empty());
    // The erase must be the very first request, and only one erase may be sent in the whole run.
    EXPECT_EQ(Boot::kPicEraseCode, bus_->pic->Requests().front()[0]);
    EXPECT_EQ(1u, bus_->pic->Requests(Boot::kPicEraseCode).size());
}

// Each test is named after its case, so every name must be unique and usable as a test name.
INSTANTIATE_TEST_SUITE_P(Layouts, PicHexLayoutTest, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

TEST_F(PicTest, AShuffledImageWritesTheBlocksOfTheOrderedOne)
{
    // 17 blocks of data in 8-byte records: 17 blocks and the fill block after them, each once,
    // whatever the order of the records.
    const Bytes data = Pattern(17 * 256, 8);
    // 17 * 256 bytes in 8-byte records gives 544 records.
    std::vector<std::string> records;
    for (size_t at = 0; at < data.size(); at += 8) {
        records.push_back(DataRecord(static_cast<uint16_t>(0x2400 + at), Slice(data, at, 8)));
    }
    // The fixed seed makes the shuffle the same on every run, so a failure can be reproduced.
    std::mt19937 shuffle(41);
    std::shuffle(records.begin(), records.end(), shuffle);
    ASSERT_EQ(1, Program(HexImage(records))) << output_;

    const std::vector<Block> blocks = bus_->Blocks();
    // 17 data blocks plus one fill block: the data ends exactly at 0x2400 + 17 * 256 = 0x3500,
    // which is a block boundary.
    ASSERT_EQ(18u, blocks.size());
    for (size_t i = 0; i < 17; ++i) {
        EXPECT_EQ(MakeBlock(static_cast<uint16_t>(0x2400 + 256 * i), {{0, Slice(data, 256 * i, 256)}}), blocks[i])
            << "block " << i;
    }
    EXPECT_EQ(MakeBlock(0x3500, {}), blocks[17]);
    Bytes written = data;
    // 17 * 256 + 256 = 4608 bytes, that is 0x1200, which is why the count bytes below are 0x12,
    // 0x00.
    written.insert(written.end(), 256, 0xFF);
    const uint16_t crc = ModbusCrc(written);
    const Bytes verify = bus_->VerifyFrame();
    ASSERT_EQ(12u, verify.size());
    EXPECT_EQ((Bytes{static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc), 0x12, 0x00}),
              Bytes(verify.begin() + 6, verify.begin() + 10));
}

TEST_F(PicTest, EachRunStartsItsCrcCountAndQueueAfresh)
{
    // A run refused half-way leaves nothing behind for the next.
    bus_->pic->SetAnswer(Boot::kPicVerifyCode, ScriptedPic::Answer::WrongCode);
    // Both blocks are sent; the PIC then answers the verify with the wrong code, so the run fails
    // with -1.
    ASSERT_EQ(-1, Program(HexImage({DataRecord(0x2400, kA), DataRecord(0x2600, kB)})));
    bus_->pic->SetAnswer(Boot::kPicVerifyCode, ScriptedPic::Answer::Confirm);
    // The bus keeps the blocks from the failed run, so the second run must add exactly one block
    // after these.
    const size_t before = bus_->Blocks().size();

    ASSERT_EQ(1, Program(HexImage({DataRecord(0x3000, kC)})));
    const std::vector<Block> blocks = bus_->Blocks();
    ASSERT_EQ(before + 1, blocks.size());
    EXPECT_EQ(MakeBlock(0x3000, {{0, kC}}), blocks.back());
    // The CRC covers only the new block, and the count is 256, that is 0x0100: nothing from the
    // failed run's two blocks carries over.
    const uint16_t crc = ModbusCrc(blocks.back().data);
    const Bytes verify = bus_->VerifyFrame();
    ASSERT_EQ(12u, verify.size());
    EXPECT_EQ((Bytes{static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc), 0x01, 0x00}),
              Bytes(verify.begin() + 6, verify.begin() + 10));
}

}  // namespace
}  // namespace PicTests
