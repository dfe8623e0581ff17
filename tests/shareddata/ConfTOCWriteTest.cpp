// The table of contents' file: exact bytes of small tables, record ids, a full table, and write
// errors of both write forms.

#include "tests/shareddata/TableFile.h"

#include "CoreSystem/SharedData/ConfList.h"
#include "CoreSystem/SharedData/ConfTOC.h"
#include "CoreSystem/SharedData/ConfigurationRoot.h"
#include "CoreSystem/SharedData/ListObject.h"
#include "CoreSystem/SharedData/ProgrammingConfiguration.h"
#include "CoreSystem/SharedData/Variable.h"
#include "tests/support/DeviceTest.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <new>
#include <ostream>
#include <sstream>
#include <unistd.h>

namespace {

using ConfTest::WordAt;
using ConfTest::WriteTable;

// 48 bytes is 16 of header and count, 4 for one offset, and 28 for the root record. Header word 3
// appears little-endian at bytes 8 to 11.
TEST(ConfTOCWrite, OneRootRecordIsThe48ByteFile)
{
    conf::ConfTOC toc(1, 0, nullptr);
    conf::ConfigurationRoot root;
    ASSERT_EQ(root.createRecord(toc), 0);
    toc.setHeaderWord3(0x0A0B0C0D);

    ConfTest::TableFile file = WriteTable(toc);
    EXPECT_EQ(file.result, 48);
    const std::vector<uint8_t> expected = {
        0x98, 0xb3, 0x02, 0x46, 48,   0,    0, 0, 0x0D, 0x0C, 0x0B, 0x0A, 1, 0, 0, 0,  // header, count
        20,   0,    0,    0,                                                           // offset of item 0
        0x98, 0xb3, 0x02, 0x46, 0x50, 0xC3, 0, 0,                                      // tag, id 50000
        0,    0,    0,    0,    0,    0,    0, 0, 0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(file.bytes, expected);
}

// build fills an empty table, offsets lists where each item must start, and total is the expected
// file size.
struct LayoutCase {
    const char* name;
    std::function<void(conf::ConfTOC&)> build;
    std::vector<uint32_t> offsets;
    uint32_t total;
};

// Lets gtest print the case by name in failure messages.
void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

class ConfTOCLayout : public ::testing::TestWithParam<LayoutCase> {};

// Header, offset table and items back to back, and the stream form writing the same bytes.
TEST_P(ConfTOCLayout, HeaderOffsetsAndItems)
{
    const LayoutCase& layout = GetParam();
    conf::ConfTOC toc(8, 0, nullptr);
    layout.build(toc);
    ASSERT_EQ(toc.count(), layout.offsets.size());
    EXPECT_EQ(toc.totalSize(), layout.total);

    ConfTest::TableFile file = WriteTable(toc);
    ASSERT_EQ(file.result, static_cast<int>(layout.total));
    ASSERT_EQ(file.bytes.size(), layout.total);
    // The file's first word must equal item 0's first word, the root's tag. Word 4 holds the total
    // size and word 12 the count.
    EXPECT_EQ(WordAt(file.bytes, 0), WordAt(file.bytes, layout.offsets[0]));
    EXPECT_EQ(WordAt(file.bytes, 4), layout.total);
    EXPECT_EQ(WordAt(file.bytes, 12), toc.count());
    for (uint32_t i = 0; i < toc.count(); ++i) {
        // Offsets begin at byte 16, so items begin after 16 + 4 × count bytes; for example, 24 for
        // two items.
        EXPECT_EQ(WordAt(file.bytes, 16 + 4 * i), layout.offsets[i]) << "item " << i;
        std::vector<uint8_t> item(toc.itemData(i), toc.itemData(i) + toc.itemSize(i));
        std::vector<uint8_t> written(file.bytes.begin() + layout.offsets[i],
                                     file.bytes.begin() + layout.offsets[i] + toc.itemSize(i));
        EXPECT_EQ(written, item) << "item " << i;
    }

    // The stream form returns 0 and must yield exactly the bytes the descriptor form wrote.
    std::ostringstream stream;
    EXPECT_EQ(toc.write(stream), 0);
    EXPECT_EQ(stream.str(), std::string(file.bytes.begin(), file.bytes.end()));
}

// Sizes traced: the root is 28 bytes, a ConfList 12 and a Variable 48. For example, the last case
// has 16 + 16 of header and offsets = 32, then 32 + 28 = 60, + 16 = 76, + 8 = 84, + 48 = 132.
INSTANTIATE_TEST_SUITE_P(
    Tables, ConfTOCLayout,
    ::testing::Values(
        LayoutCase{"Root", [](conf::ConfTOC& toc) { conf::ConfigurationRoot().createRecord(toc); }, {20}, 48},
        LayoutCase{"RootAndList",
                   [](conf::ConfTOC& toc) {
                       conf::ConfigurationRoot().createRecord(toc);
                       conf::ConfList().createRecord(toc);
                   },
                   {24, 52},
                   64},
        // A list of 5 data bytes takes 16; the null record 8.
        LayoutCase{"ListObjectAndNullRecord",
                   [](conf::ConfTOC& toc) {
                       conf::ConfigurationRoot().createRecord(toc);
                       conf::ListObject().createRecord(5, toc);
                       toc.nullItem();
                       conf::Variable().createRecord(toc);
                   },
                   {32, 60, 76, 84},
                   132}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// Ids count up from 50000 for records only; a ConfList keeps 0. A second nullItem returns the same
// index and adds nothing, so count stays 5.
TEST(ConfTOCWrite, RecordIdsSkipListsAndGoOnToTheNullRecord)
{
    conf::ConfTOC toc(8, 0, nullptr);
    conf::ConfigurationRoot root;
    conf::ConfList list;
    conf::ListObject text;
    conf::ProgrammingConfiguration programming;
    EXPECT_EQ(root.createRecord(toc), 0);
    EXPECT_EQ(list.createRecord(toc), 1);
    EXPECT_EQ(text.createRecord(5, toc), 2);
    EXPECT_EQ(programming.createRecord(toc), 3);
    EXPECT_EQ(toc.nullItem(), 4);
    EXPECT_EQ(toc.nullItem(), 4);

    EXPECT_EQ(root.recordId(), 50000u);
    EXPECT_EQ(list.recordId(), 0u);
    EXPECT_EQ(text.recordId(), 5u);  // word 1 of a list is its length
    EXPECT_EQ(text.length(), 5u);
    EXPECT_EQ(toc.itemSize(2), 16u);
    EXPECT_EQ(programming.recordId(), 50001u);
    EXPECT_EQ(WordAt(std::vector<uint8_t>(toc.itemData(4), toc.itemData(4) + 8), 0), conf::ConfTOC::kNullRecordTag);
    EXPECT_EQ(WordAt(std::vector<uint8_t>(toc.itemData(4), toc.itemData(4) + 8), 4), 50002u);
    EXPECT_EQ(toc.count(), 5u);
}

// With room for 2 items, the third createRecord fails with -1 and a message, leaves the view
// unbound, and uses no id. The file then holds only the two records: 16 + 8 + 28 + 40 = 92 bytes,
// with a ProgrammingConfiguration of 40.
TEST(ConfTOCWrite, FullTableRefusesTheThirdRecord)
{
    conf::ConfTOC toc(2, 7, nullptr);
    conf::ConfigurationRoot root;
    conf::ProgrammingConfiguration programming;
    conf::Variable variable;
    ASSERT_EQ(root.createRecord(toc), 0);
    ASSERT_EQ(programming.createRecord(toc), 1);

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(variable.createRecord(toc), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ConfTOC::add(): cannot add more than preallocated size\n");
    EXPECT_EQ(toc.count(), 2u);
    EXPECT_FALSE(variable.isBound());
    EXPECT_EQ(variable.enumeration(), conf::kNoReference);
    EXPECT_EQ(toc.nextRecordId(), 50002u);  // the refused record took no id

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(toc.nullItem(), -1);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(WriteTable(toc).result, 16 + 8 + 28 + 40);
}

// An empty table writes no header at all, and the stream form leaves the stream good.
TEST(ConfTOCWrite, EmptyTableWritesNothing)
{
    conf::ConfTOC toc(4, 0, nullptr);
    ConfTest::TableFile file = WriteTable(toc);
    EXPECT_EQ(file.result, 0);
    EXPECT_TRUE(file.bytes.empty());
    std::ostringstream stream;
    EXPECT_EQ(toc.write(stream), 0);
    EXPECT_TRUE(stream.str().empty());
    EXPECT_TRUE(stream.good());
}

// A table of a root and a 100-byte list: 16 + 8 + 28 + 108 bytes.
void FillTable(conf::ConfTOC& toc)
{
    conf::ConfigurationRoot().createRecord(toc);
    conf::ListObject().createRecord(100, toc);
}

struct FailingWrite {
    const char* name;
    std::function<int(conf::ConfTOC&)> write;
};

void PrintTo(const FailingWrite& c, std::ostream* out) { *out << c.name; }

class ConfTOCWriteError : public ::testing::TestWithParam<FailingWrite> {};

// Each descriptor case must make the write report -1.
TEST_P(ConfTOCWriteError, ReturnsMinusOne)
{
    conf::ConfTOC toc(2, 0, nullptr);
    FillTable(toc);
    EXPECT_EQ(GetParam().write(toc), -1);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ConfTOCWriteError,
                         ::testing::Values(FailingWrite{"ClosedDescriptor",
                                                        [](conf::ConfTOC& toc) {
                                                            // Both ends are closed before the write, so fds[1]
                                                            // is no longer an open descriptor and the write
                                                            // fails.
                                                            int fds[2];
                                                            EXPECT_EQ(pipe(fds), 0);
                                                            close(fds[0]);
                                                            close(fds[1]);
                                                            return toc.write(fds[1]);
                                                        }},
                                           FailingWrite{"PipeWithoutReader",
                                                        [](conf::ConfTOC& toc) {
                                                            // SIGPIPE is ignored so that a write with no reader
                                                            // fails with EPIPE instead of ending the process;
                                                            // the old handler is restored afterwards.
                                                            void (*old)(int) = std::signal(SIGPIPE, SIG_IGN);
                                                            int fds[2];
                                                            EXPECT_EQ(pipe(fds), 0);
                                                            close(fds[0]);
                                                            int result = toc.write(fds[1]);
                                                            close(fds[1]);
                                                            std::signal(SIGPIPE, old);
                                                            return result;
                                                        }},
                                           // The first write is cut short at the limit and the retry fails (EFBIG).
                                           FailingWrite{"FileFullPartWay",
                                                        [](conf::ConfTOC& toc) {
                                                            std::FILE* file = std::tmpfile();
                                                            EXPECT_NE(file, nullptr);
                                                            int result = 0;
                                                            {
                                                                // The 30-byte limit is scoped to the write alone,
                                                                // far below the 160 bytes the table needs.
                                                                TestSupport::ScopedFileSizeLimit limit(30);
                                                                result = toc.write(fileno(file));
                                                            }
                                                            std::fclose(file);
                                                            return result;
                                                        }}),
                         [](const ::testing::TestParamInfo<FailingWrite>& info) {
                             return std::string(info.param.name);
                         });

// A file past 2 GiB written whole is a success: the count stops at INT_MAX, never -1. The large
// item's memory is never touched (written to /dev/null, which reads none of it), so it costs
// address space only; but not under AddressSanitizer, whose shadow of 2 GiB is written when the
// item is freed (seconds and 256 MiB), so the plain build alone runs it.
TEST(ConfTOCWrite, FileLargerThan2GiB)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "2 GiB of heap costs 256 MiB of shadow under AddressSanitizer";
#endif
    // 0x80000000 is 2^31 bytes, one more than INT_MAX.
    constexpr uint32_t kLarge = 0x80000000u;
    if (sizeof(size_t) < 8) {
        GTEST_SKIP() << "a 32-bit process has no object of 2 GiB (PTRDIFF_MAX is 2 GiB - 1)";
    }
    // A size the compiler does not fold: a constant one past PTRDIFF_MAX does not compile on 32-bit.
    volatile size_t largeSize = kLarge;
    std::unique_ptr<uint8_t[]> large(new (std::nothrow) uint8_t[largeSize]);
    if (large == nullptr) {
        GTEST_SKIP() << "no room for 2 GiB of address space";
    }
    conf::ConfTOC toc(2, 0, nullptr);
    conf::ConfigurationRoot root;
    ASSERT_EQ(root.createRecord(toc), 0);
    // add takes a raw block and its size, and returns the new item's index.
    ASSERT_EQ(toc.add(large.get(), kLarge), 1);
    // Released from the unique_ptr, so from here on only the table holds the block.
    large.release();
    // 16 + 8 + 28 + 2^31 = 2147483700 bytes, which a count of type int cannot hold.
    EXPECT_EQ(toc.totalSize(), 16u + 8u + 28u + kLarge);

    int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(toc.write(fd), INT_MAX);
    close(fd);
}

// A stream buffer that takes only its first room bytes.
class ShortBuffer : public std::streambuf {
public:
    // xsputn accepts at most room bytes and reports fewer than asked, which makes ostream::write
    // set badbit. overflow returning eof makes single-character output fail as well.
    explicit ShortBuffer(std::streamsize room) : room_(room) {}

protected:
    std::streamsize xsputn(const char*, std::streamsize count) override
    {
        std::streamsize taken = count < room_ ? count : room_;
        room_ -= taken;
        return taken;
    }
    int_type overflow(int_type) override { return traits_type::eof(); }

private:
    std::streamsize room_;
};

TEST(ConfTOCWrite, ShortStreamSetsBadBit)
{
    conf::ConfTOC toc(2, 0, nullptr);
    FillTable(toc);
    // Every room is below the 160 bytes needed, so each write is cut short. write still returns 0,
    // because this form reports failure only through the stream's state.
    for (std::streamsize room : {0, 10, 60}) {
        ShortBuffer buffer(room);
        std::ostream out(&buffer);
        EXPECT_EQ(toc.write(out), 0);
        EXPECT_TRUE(out.bad()) << room;
    }
    ShortBuffer buffer(20);
    std::ostream out(&buffer);
    // With badbit in the exceptions mask, setting badbit throws std::ios_base::failure, and the
    // exception passes out of write.
    out.exceptions(std::ios_base::badbit);
    EXPECT_THROW(toc.write(out), std::ios_base::failure);
}

}  // namespace
