// The stick pulled out of the slot: the file calls on paths under its mount point fail with
// ENOENT, those on descriptors opened on it with EIO, and those descriptors stay dead when a
// stick is put back; a new stick opens afresh. Package reads through the file-call stream fail
// with it.

#include "platform/DeviceFileStream.h"
#include "platform/DeviceFiles.h"
#include "platform/DeviceRoot.h"
#include "tests/support/DeviceTest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <vector>

namespace {

namespace Files = Platform::DeviceFiles;
namespace fs = std::filesystem;

class RemovableMediaTest : public TestSupport::DeviceTest {
protected:
    void SetUp() override
    {
        TestSupport::DeviceTest::SetUp();
        MakeFolder("/mnt/stick/sub");
        MakeFolder("/.host");
        WriteFile("/mnt/stick/package.ov1", std::string(300000, 'p'));
    }
    // As the live tool does it: the stick's folder moved away, and a new folder made in its place
    // with the old one's files moved in.
    void Pull() { fs::rename(Platform::MapPath("/mnt/stick"), Platform::MapPath("/.host/stick-out")); }
    void PutBack()
    {
        fs::create_directory(Platform::MapPath("/mnt/stick"));
        for (const fs::directory_entry& entry : fs::directory_iterator(Platform::MapPath("/.host/stick-out"))) {
            fs::rename(entry.path(), Platform::MapPath("/mnt/stick") / entry.path().filename());
        }
    }
};

TEST_F(RemovableMediaTest, EveryPathCallUnderThePulledStickFailsAsNothingMounted)
{
    struct stat info;
    char buffer[16];
    const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
        {"open", [] { return Files::Open("/mnt/stick/package.ov1", O_RDONLY) < 0; }},
        {"open to write", [] { return Files::Open("/mnt/stick/new", O_WRONLY | O_CREAT, 0644) < 0; }},
        {"fopen", [] { return Files::OpenStream("/mnt/stick/install.log", "w") == nullptr; }},
        {"stat", [&] { return Files::Stat("/mnt/stick/package.ov1", info) != 0; }},
        {"lstat", [&] { return Files::Lstat("/mnt//stick/./package.ov1", info) != 0; }},
        {"access", [] { return Files::Access("/mnt/stick/package.ov1", F_OK) != 0; }},
        {"readlink", [&] { return Files::ReadLink("/mnt/stick/package.ov1", buffer, sizeof buffer) < 0; }},
        {"opendir", [] { return Files::OpenFolder("/mnt/stick/sub") == nullptr; }},
        {"realpath", [] { return Files::ResolvedHostPath("/mnt/stick/sub").empty(); }},
        {"unlink", [] { return Files::Unlink("/mnt/stick/package.ov1") != 0; }},
        {"remove", [] { return Files::Remove("/mnt/stick/package.ov1") != 0; }},
        {"rename from", [] { return Files::Rename("/mnt/stick/package.ov1", "/tmp/p") != 0; }},
        {"rename to", [] { return Files::Rename("/.host/x", "/mnt/stick/x") != 0; }},
        {"mkdir", [] { return Files::MakeFolder("/mnt/stick/made", 0755) != 0; }},
        {"rmdir", [] { return Files::RemoveFolder("/mnt/stick/sub") != 0; }},
        {"chmod", [] { return Files::ChangeMode("/mnt/stick/package.ov1", 0600) != 0; }},
        {"truncate", [] { return Files::Truncate("/mnt/stick/package.ov1", 0) != 0; }},
        {"symlink", [] { return Files::Link("x", "/mnt/stick/link") != 0; }},
    };
    WriteFile("/.host/x", "x");
    Pull();
    for (const auto& [name, call] : calls) {
        errno = 0;
        EXPECT_TRUE(call()) << name << " went through on a pulled stick";
        EXPECT_EQ(errno, ENOENT) << name;
    }
    // Beside the mount point nothing changes.
    EXPECT_TRUE(Files::Exists("/.host/x"));
    EXPECT_FALSE(Files::Exists("/mnt/stick"));
    EXPECT_EQ(Files::MakeFolder("/mnt/sticker", 0755), 0);

    PutBack();
    EXPECT_TRUE(Files::Exists("/mnt/stick/package.ov1"));
    EXPECT_EQ(Files::Rename("/.host/x", "/mnt/stick/x"), 0);
}

TEST_F(RemovableMediaTest, DescriptorsOpenedOnThePulledStickFailWithEioEvenAfterAStickIsBack)
{
    const int reading = Files::Open("/mnt/stick/package.ov1", O_RDONLY);
    const int writing = Files::Open("/mnt/stick/install.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int elsewhere = Files::Open("/.host/kept", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(reading, 0);
    ASSERT_GE(writing, 0);
    ASSERT_GE(elsewhere, 0);
    char byte = 0;
    ASSERT_EQ(Files::Read(reading, &byte, 1), 1);
    ASSERT_EQ(Files::Write(writing, "a", 1), 1);

    Pull();
    const struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
        {"read", [&] { return Files::Read(reading, &byte, 1) < 0; }},
        {"lseek", [&] { return Files::Seek(reading, 0, SEEK_SET) < 0; }},
        {"write", [&] { return Files::Write(writing, "b", 1) < 0; }},
        {"pwrite", [&] { return Files::WriteAt(writing, "b", 1, 0) < 0; }},
        {"fsync", [&] { return Files::Sync(writing) != 0; }},
        {"syncfs", [&] { return Files::SyncFileSystem(writing) != 0; }},
        {"fchmod", [&] { return Files::ChangeModeOf(writing, 0600) != 0; }},
        {"futimens", [&] { return Files::SetTimesOf(writing, times) != 0; }},
    };
    for (int round = 0; round < 2; ++round) {
        for (const auto& [name, call] : calls) {
            errno = 0;
            EXPECT_TRUE(call()) << name << " went through on a pulled stick (round " << round << ")";
            EXPECT_EQ(errno, EIO) << name;
        }
        // A stick put back (the same files on it) is another stick: the old descriptors stay dead.
        if (round == 0) {
            PutBack();
        }
    }
    EXPECT_EQ(ReadFile("/mnt/stick/install.log"), "a");
    EXPECT_EQ(Files::Write(elsewhere, "kept", 4), 4);

    // The new stick opens and reads; a reused descriptor number does not inherit the old stick.
    EXPECT_EQ(Files::Close(reading), 0);
    EXPECT_EQ(Files::Close(writing), 0);
    const int again = Files::Open("/mnt/stick/package.ov1", O_RDONLY);
    ASSERT_GE(again, 0);
    EXPECT_EQ(Files::Read(again, &byte, 1), 1);
    EXPECT_EQ(Files::Close(again), 0);
    const int reused = Files::Open("/.host/kept", O_RDONLY);
    Pull();
    EXPECT_EQ(Files::Read(reused, &byte, 1), 1);
    EXPECT_EQ(Files::Close(reused), 0);
    EXPECT_EQ(Files::Close(elsewhere), 0);
}

TEST_F(RemovableMediaTest, AStreamOfAPackageOnTheStickReadsThroughTheFileCalls)
{
    Platform::DeviceFileStream stream;
    ASSERT_TRUE(stream.open("/mnt/stick/package.ov1"));
    stream.seekg(0, std::ios::end);
    EXPECT_EQ(stream.tellg(), std::streampos(300000));
    stream.seekg(10, std::ios::beg);
    std::string head(100, '\0');
    ASSERT_TRUE(stream.read(head.data(), 100));
    EXPECT_EQ(head, std::string(100, 'p'));
    EXPECT_EQ(stream.tellg(), std::streampos(110));
    // A read larger than the stream's block goes past it whole.
    std::string large(Platform::DeviceFileStream::kBlockSize * 2, '\0');
    ASSERT_TRUE(stream.read(large.data(), static_cast<std::streamsize>(large.size())));
    EXPECT_EQ(large, std::string(large.size(), 'p'));

    Pull();
    // Whatever the stream still holds of its block, a read past it fails, as do seeks.
    std::string rest(Platform::DeviceFileStream::kBlockSize + 1, '\0');
    EXPECT_FALSE(stream.read(rest.data(), static_cast<std::streamsize>(rest.size())));
    stream.clear();
    stream.seekg(0, std::ios::beg);
    EXPECT_TRUE(stream.fail());
    Platform::DeviceFileStream other;
    EXPECT_FALSE(other.open("/mnt/stick/package.ov1"));
    EXPECT_TRUE(other.fail());
}

}  // namespace
