// How a file's data reaches the file system: a small file in one write, whichever blocks its data
// came in; the data of a sparse file where its blocks belong, however the blocks fall.

#include "CoreSystem/ArchiveManager.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/DeviceTest.h"
#include "tests/support/FileFaultPlan.h"
#include "tests/support/GzipBuilder.h"
#include "tests/support/RandomBytes.h"

#include <sstream>

namespace {

using CoreSystem::ArchiveManager;
using Operation = Platform::FileFaults::Operation;

class ArchiveWriteTest : public TestSupport::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        MakeFolder("/fs/etfs");
    }

    bool Extract(const std::string& archive)
    {
        std::istringstream source(archive);
        ArchiveManager manager(source, 0, archive.size());
        TestSupport::StdoutCapture quiet;
        manager.Extract(false, "/fs/etfs/", nullptr, nullptr, nullptr, nullptr);
        return manager.Succeeded();
    }
};

TEST_F(ArchiveWriteTest, ASmallFileGoesOutInOneWrite)
{
    // Sizes around the decoder's 64 KiB blocks, so that the data of most of them comes in two or
    // three blocks, up to the largest file written whole; and one larger.
    const std::vector<size_t> sizes = {1, 4096, 40000, 65536, 70000, 150000, ArchiveManager::kWholeFileSize,
                                       ArchiveManager::kWholeFileSize + 1};
    std::vector<TestSupport::Member> members;
    for (size_t i = 0; i < sizes.size(); ++i) {
        members.push_back(TestSupport::File("f" + std::to_string(i), TestSupport::RandomBytes(sizes[i], 40 + i)));
    }
    for (int level : {0, 6}) {
        SCOPED_TRACE(level);
        TestSupport::GzipOptions options;
        options.level = level;
        TestSupport::FileFaultPlan plan;
        ASSERT_TRUE(Extract(TestSupport::GzipMember(TestSupport::BuildTar(members), options)));
        for (size_t i = 0; i < sizes.size(); ++i) {
            const std::string path = "/fs/etfs/f" + std::to_string(i);
            EXPECT_EQ(ReadFile(path), members[i].content) << path;
            size_t writes = 0;
            for (const auto& step : plan.Seen()) {
                writes += step.operation == Operation::Write && step.path == path ? 1 : 0;
            }
            if (sizes[i] <= ArchiveManager::kWholeFileSize) {
                EXPECT_EQ(writes, 1u) << path;
            } else {
                EXPECT_GE(writes, 1u) << path;
            }
        }
    }
}

TEST_F(ArchiveWriteTest, DataAfterAHoleLandsWhereItBelongsHoweverItsBlocksFall)
{
    // The 100,000 bytes after the hole reach the writer in more than one block: as stored, in
    // blocks of 4 KiB; through the decoder, split where its 64 KiB blocks end.
    const uint64_t size = 256 * 1024, dataAt = 8192;
    const size_t length = 100000;
    const std::string tar = TestSupport::BuildSparseTar("sparse", size, dataAt, length);
    for (const std::string& archive : {tar, TestSupport::GzipMember(tar)}) {
        ASSERT_TRUE(Extract(archive));
        const std::string content = ReadFile("/fs/etfs/sparse");
        ASSERT_EQ(content.size(), size);
        EXPECT_EQ(content.substr(0, dataAt), std::string(dataAt, '\0'));
        EXPECT_EQ(content.substr(dataAt, length), std::string(length, 's'));
        EXPECT_EQ(content.substr(dataAt + length), std::string(size - dataAt - length, '\0'));
    }
}

}  // namespace
