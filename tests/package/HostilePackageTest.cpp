// Packages whose counts, sizes and offsets do not fit the file: refused without reading or
// allocating beyond the file.

#include "tests/package/AllocationWatch.h"
#include "tests/package/PackageFixture.h"
#include "tests/package/PackageTestSupport.h"

#include "platform/LittleEndian.h"
#include "tests/support/RecordingUI.h"

#include <climits>
#include <filesystem>
#include <functional>

namespace PackageTests {
namespace {

using Boot::InstallPackage;

class PackageHostile : public PackageFixture {
protected:
    static void Put32(std::string& file, size_t at, uint32_t value)
    {
        Platform::LittleEndian::Write32(reinterpret_cast<unsigned char*>(&file[at]), value);
    }
    static void Put64(std::string& file, size_t at, uint64_t value)
    {
        Platform::LittleEndian::Write64(reinterpret_cast<unsigned char*>(&file[at]), value);
    }
    static uint64_t Get64(const std::string& file, size_t at)
    {
        return Platform::LittleEndian::Read64(reinterpret_cast<const unsigned char*>(&file[at]));
    }
};

constexpr size_t kEntries = 664;
constexpr size_t kSize = 12;
constexpr size_t kOffset = 20;

TEST_F(PackageHostile, CountsSizesAndOffsetsBeyondTheFileAreRefused)
{
    Ov1Pack::PackageWriter writer = NewWriter();
    writer.AddBytes(3, 1, 0, RandomBytes(4000, 31));
    writer.AddBytes(4, 1, 0, RandomBytes(6000, 32));
    const std::string original = ReadHostFile(Host(WritePackage(writer, "/mnt/stick/original.ov1")));
    const size_t last = kEntries + 32;  // the second entry
    const uint64_t fileSize = original.size();

    struct Case {
        const char* name;
        std::function<void(std::string&)> change;
        bool resign;  // a valid signature over the changed header and entries
        size_t entries;
        bool signature;
        bool components;
    } cases[] = {
        {"count -1", [](std::string& f) { Put32(f, 660, 0xFFFFFFFF); }, false, 0, false, false},
        {"lowest count", [](std::string& f) { Put32(f, 660, 0x80000000); }, false, 0, false, false},
        {"highest count", [](std::string& f) { Put32(f, 660, INT_MAX); }, false, 0, false, false},
        {"entries up to the end, no room for a signature",
         [&](std::string& f) { Put32(f, 660, static_cast<uint32_t>((fileSize - 664) / 32)); }, false,
         static_cast<size_t>((fileSize - 664) / 32), false, false},
        {"file ends inside the entries", [](std::string& f) { f.resize(664 + 40); }, false, 0, false, false},
        {"file ends after the entries", [](std::string& f) { f.resize(664 + 64); }, false, 2, false, false},
        {"file ends inside the signature", [](std::string& f) { f.resize(664 + 64 + 100); }, false, 2, false, false},
        {"offset beyond the end", [&](std::string& f) { Put64(f, last + kOffset, fileSize + 1); }, true, 2, true, false},
        {"offset and size wrap around",
         [](std::string& f) {
             Put64(f, last + kOffset, ~uint64_t(0) - 15);
             Put64(f, last + kSize, 32);
         },
         true, 2, true, false},
        {"size one beyond the end", [&](std::string& f) { Put64(f, last + kSize, Get64(f, last + kSize) + 1); }, true,
         2, true, false},
        {"size above 4 GiB", [&](std::string& f) { Put64(f, last + kSize, Get64(f, last + kSize) + (1ull << 32)); },
         true, 2, true, false},
        {"offset above 4 GiB", [&](std::string& f) { Put64(f, last + kOffset, Get64(f, last + kOffset) + (1ull << 32)); },
         true, 2, true, false},
        {"empty component at the very end",
         [&](std::string& f) {
             Put64(f, last + kOffset, fileSize);
             Put64(f, last + kSize, 0);
             Put32(f, last + 28, 0xFFFFFFFF);
         },
         true, 2, true, true},
    };
    for (const Case& c : cases) {
        std::string changed = original;
        c.change(changed);
        WriteFile("/mnt/stick/hostile.ov1", changed);
        if (c.resign) {
            Resign("/mnt/stick/hostile.ov1");
        }
        InstallPackage package("");
        AllocationWatch watch;
        package.Load("/mnt/stick/hostile.ov1");
        EXPECT_TRUE(package.IsLoaded()) << c.name;
        EXPECT_EQ(c.entries, package.Entries().size()) << c.name;
        EXPECT_EQ(c.signature, package.VerifySignature()) << c.name;
        TestSupport::RecordingUI progress;
        EXPECT_EQ(c.components, package.VerifyComponentData(&progress)) << c.name;
        EXPECT_LE(watch.Largest(), InstallPackage::kReadBlockSize) << c.name;
        if (!c.components) {
            // Refused before any component is read, also the first one that is sound.
            EXPECT_EQ(std::vector<int>{0}, progress.Percents()) << c.name;
        }
    }
}

TEST_F(PackageHostile, AShortReadFailsTheCheckInsteadOfCheckingEarlierBytes)
{
    // Two components with the same bytes: a second read that delivers nothing must not pass on
    // the bytes the first read left in the buffer.
    const std::string same = RandomBytes(3000, 41);
    Ov1Pack::PackageWriter writer = NewWriter();
    writer.AddBytes(3, 1, 0, same);
    writer.AddBytes(4, 1, 0, same);
    const std::string path = WritePackage(writer);
    const std::string original = ReadHostFile(Host(path));
    const uintmax_t fullSize = original.size();

    for (uintmax_t cut : {fullSize - 3000, fullSize - 1}) {
        InstallPackage package("");
        package.Load(path);
        ASSERT_TRUE(package.VerifySignature());
        // The file shrinks after the package was loaded, as a pulled stick or a damaged medium
        // would make it.
        std::filesystem::resize_file(Host(path), cut);
        EXPECT_FALSE(package.VerifyComponentData(nullptr)) << cut;
        WriteFile(path, original);
    }
}

TEST_F(PackageHostile, ProgressCountsEveryByteWhenTheSizesAddUpBeyond4GiB)
{
    // A first component of 1 MiB and a second of 4 GiB - 1 in a sparse file: after the first, the
    // check is 0 percent of the way (the sizes' total does not wrap around at 32 bits).
    Ov1Pack::PackageWriter writer = NewWriter();
    writer.AddBytes(3, 1, 0, RandomBytes(1u << 20, 71));
    writer.AddBytes(4, 1, 0, "x");
    const std::string path = WritePackage(writer);
    std::string file = ReadHostFile(Host(path));
    const uint64_t end = file.size();
    Put64(file, kEntries + 32 + kOffset, end);
    Put64(file, kEntries + 32 + kSize, 0xFFFFFFFFull);
    WriteFile(path, file);
    std::filesystem::resize_file(Host(path), end + 0xFFFFFFFFull);

    InstallPackage package("");
    package.Load(path);
    // The second component is cut off after the load, so that its read fails at once.
    std::filesystem::resize_file(Host(path), end);
    TestSupport::RecordingUI progress;
    EXPECT_FALSE(package.VerifyComponentData(&progress));
    EXPECT_EQ((std::vector<int>{0, 0}), progress.Percents());
}

TEST_F(PackageHostile, TheComponentCheckReadsInBlocksWhateverTheComponentSize)
{
    WriteFile("/src/big.bin", RandomBytes(8u << 20, 51));
    Ov1Pack::PackageWriter writer = NewWriter();
    writer.AddFile(3, 1, 0, Host("/src/big.bin"));
    writer.AddBytes(4, 1, 0, "small");
    InstallPackage package("");
    package.Load(WritePackage(writer));
    ASSERT_TRUE(package.VerifySignature());
    AllocationWatch watch;
    EXPECT_TRUE(package.VerifyComponentData(nullptr));
    EXPECT_LE(watch.Largest(), InstallPackage::kReadBlockSize);
}

}  // namespace
}  // namespace PackageTests
