// Loading install packages made by the builder and checking them.

#include "tests/package/PackageFixture.h"
#include "tests/package/PackageTestSupport.h"

#include "platform/LittleEndian.h"
#include "tests/support/RecordingUI.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace PackageTests {
namespace {

using Boot::InstallPackage;
using Boot::InstallPackageEntry;
using Boot::InstallPackageHeader;

class PackageRoundTrip : public PackageFixture {};

// Reads entry.size bytes from entry.offset of the stream that GetComponent hands back; a short
// read yields an empty string, so a cut component fails the comparisons below rather than matching
// a prefix.
std::string ComponentData(std::istream* stream, const InstallPackageEntry& entry)
{
    std::string data(static_cast<size_t>(entry.size), '\0');
    stream->seekg(static_cast<std::streamoff>(entry.offset));
    stream->read(&data[0], static_cast<std::streamsize>(data.size()));
    return stream->gcount() == static_cast<std::streamsize>(data.size()) ? data : std::string();
}

TEST_F(PackageRoundTrip, APackageFromTheBuilderPassesEveryCheck)
{
    const std::string raw = RandomBytes(300000, 11);
    MakeFolder("/src/tree/bin");
    WriteFile("/src/tree/bin/tool", "tool");
    WriteFile("/src/tree/readme.txt", "readme");
    WriteFile("/src/raw.bin", raw);

    Ov1Pack::PackageWriter writer = NewWriter();
    // Family, flags, password and the build's part-number lock go into the header, then three
    // kinds of component: raw bytes, a file and a folder.
    writer.SetHardwareFamily(2);
    writer.SetFlags(0x100);
    writer.SetPassword("Secret");
    writer.SetPartNumberLock(Boot::PackageSettings::LockPartNumber());
    writer.AddBytes(1, 0x01020304, 0, "begin");
    writer.AddFile(7, 12, 1, Host("/src/raw.bin"));
    writer.AddFolder(3, -1, 1, Host("/src/tree"));
    const std::string path = WritePackage(writer);

    InstallPackage package("");
    const InstallPackageHeader& header = package.Load(path);
    ASSERT_TRUE(package.IsLoaded());
    EXPECT_EQ(2, header.hardwareFamily);
    // The flags read back as 0x106 although 0x100 was set: the written header carries two bits
    // beyond the value given to SetFlags.
    EXPECT_EQ(0x106u, header.flags);
    EXPECT_EQ(3, header.count);
    ASSERT_EQ(3u, package.Entries().size());

    EXPECT_TRUE(package.VerifySignature());
    const std::string file = ReadHostFile(Host(path));
    // The signature follows the 664-byte header and three 32-byte entries, starting at byte 760,
    // and Signature() must give exactly its 128 bytes.
    EXPECT_EQ(file.substr(664 + 3 * 32, 128),
              std::string(package.Signature().begin(), package.Signature().end()));

    TestSupport::RecordingUI progress;
    EXPECT_TRUE(package.VerifyComponentData(&progress));
    // Four reports: 0 before any component and one after each of the three, ending at 100, all
    // with the same text and never going down.
    ASSERT_EQ(4u, progress.reports.size());
    EXPECT_EQ(0, progress.reports.front().first);
    EXPECT_EQ(100, progress.reports.back().first);
    for (size_t i = 0; i < progress.reports.size(); ++i) {
        EXPECT_EQ("Verifying install package...", progress.reports[i].second);
        if (i > 0) {
            EXPECT_LE(progress.reports[i - 1].first, progress.reports[i].first);
        }
    }

    EXPECT_TRUE(package.CheckEncryptedField("Secret", header.passwordBlock, 128));
    EXPECT_TRUE(package.CheckEncryptedField(Boot::PackageSettings::LockPartNumber(), header.partNumberBlock, 128));

    // Each component's entry and data, as the installers take them.
    struct Expected {
        int32_t type;
        int32_t version;
        uint32_t dataType;
    } expected[] = {{1, 0x01020304, 0}, {7, 12, 1}, {3, -1, 1}};
    std::string data[3];
    // For each index the entry must carry the type, version and dataType given to the writer, and
    // its crc must match the file's bytes at its offset and size.
    for (int i = 0; i < 3; ++i) {
        std::istream* stream = nullptr;
        InstallPackageEntry entry;
        ASSERT_TRUE(package.GetComponent(i, stream, entry));
        ASSERT_NE(nullptr, stream);
        EXPECT_EQ(expected[i].type, entry.type);
        EXPECT_EQ(expected[i].version, entry.version);
        EXPECT_EQ(expected[i].dataType, entry.dataType);
        EXPECT_TRUE(package.CheckCrc(entry.crc, file.data() + entry.offset, static_cast<size_t>(entry.size)));
        data[i] = ComponentData(stream, entry);
    }
    EXPECT_EQ("begin", data[0]);
    EXPECT_EQ(raw, data[1]);
    EXPECT_EQ((std::vector<std::string>{"bin/", "bin/tool", "readme.txt"}), TarNames(data[2]));
    // Data starts right after the signature and the components follow each other to the end.
    EXPECT_EQ(664u + 3 * 32 + 128, package.Entries()[0].offset);
    EXPECT_EQ(file.size(), package.Entries()[2].offset + package.Entries()[2].size);
}

TEST_F(PackageRoundTrip, APackageWithoutComponentsIsSignedOverItsHeaderAlone)
{
    const std::string path = WritePackage(NewWriter());
    // With no entries the file is only the header and the signature, 664 + 128 = 792 bytes, so the
    // signature covers the header alone.
    EXPECT_EQ(664u + 128, std::filesystem::file_size(Host(path)));

    InstallPackage package("");
    package.Load(path);
    EXPECT_TRUE(package.IsLoaded());
    EXPECT_TRUE(package.VerifySignature());
    TestSupport::RecordingUI progress;
    EXPECT_TRUE(package.VerifyComponentData(&progress));
    // No component is checked, so the initial 0 is the only report.
    EXPECT_EQ(std::vector<int>{0}, progress.Percents());
}

TEST_F(PackageRoundTrip, ComponentsOfNoBytesReportZeroPercent)
{
    Ov1Pack::PackageWriter writer = NewWriter();
    writer.AddBytes(13, 1, 0, "");
    writer.AddBytes(16, 1, 0, "");
    InstallPackage package("");
    package.Load(WritePackage(writer));
    TestSupport::RecordingUI progress;
    EXPECT_TRUE(package.VerifySignature());
    EXPECT_TRUE(package.VerifyComponentData(&progress));
    // With zero bytes in all, every report stays 0 and no 100 is reached: one report at the start
    // and one per component.
    EXPECT_EQ((std::vector<int>{0, 0, 0}), progress.Percents());
}

TEST_F(PackageRoundTrip, ProgressFollowsTheBytesChecked)
{
    Ov1Pack::PackageWriter writer = NewWriter();
    writer.AddBytes(3, 1, 0, RandomBytes(1000, 1));
    writer.AddBytes(4, 1, 0, RandomBytes(1000, 2));
    // The one-byte third component makes the total 2001, so the middle percents must be truncated,
    // not rounded, to give 49 and 99.
    writer.AddBytes(5, 1, 0, RandomBytes(1, 3));
    InstallPackage package("");
    package.Load(WritePackage(writer));
    TestSupport::RecordingUI progress;
    EXPECT_TRUE(package.VerifyComponentData(&progress));
    // 1000/2001 and 2000/2001 of the way, truncated; then exactly 100.
    EXPECT_EQ((std::vector<int>{0, 49, 99, 100}), progress.Percents());
}

TEST_F(PackageRoundTrip, LoadingAgainReplacesTheEarlierPackage)
{
    Ov1Pack::PackageWriter first = NewWriter();
    first.AddBytes(3, 1, 0, "one");
    first.AddBytes(4, 1, 0, "two");
    Ov1Pack::PackageWriter second = NewWriter();
    second.AddBytes(5, 9, 0, "three");

    InstallPackage package("");
    package.Load(WritePackage(first, "/mnt/stick/first.ov1"));
    ASSERT_EQ(2u, package.Entries().size());
    package.Load(WritePackage(second, "/mnt/stick/second.ov1"));
    ASSERT_EQ(1u, package.Entries().size());
    EXPECT_EQ(5, package.Entries()[0].type);
    EXPECT_TRUE(package.VerifySignature());
    EXPECT_TRUE(package.VerifyComponentData(nullptr));

    // A path that does not open leaves nothing loaded.
    package.Load("/mnt/stick/missing.ov1");
    // A failed Load also clears what the earlier successful load left.
    EXPECT_FALSE(package.IsLoaded());
    EXPECT_TRUE(package.Entries().empty());
    std::ifstream unrelated;
    std::istream* stream = &unrelated;
    InstallPackageEntry entry;
    // On refusal GetComponent sets the stream pointer to null, even though it pointed at an
    // unrelated stream before.
    EXPECT_FALSE(package.GetComponent(0, stream, entry));
    EXPECT_EQ(nullptr, stream);
    EXPECT_FALSE(package.VerifySignature());
    EXPECT_FALSE(package.VerifyComponentData(nullptr));
}

TEST_F(PackageRoundTrip, GetComponentTakesOnlyIndexesOfEntries)
{
    Ov1Pack::PackageWriter writer = NewWriter();
    writer.AddBytes(3, 1, 0, "one");
    InstallPackage package("");
    package.Load(WritePackage(writer));
    std::istream* stream = nullptr;
    InstallPackageEntry entry;
    // Both -1 and 1, one past the only entry, are refused and leave the stream null.
    EXPECT_FALSE(package.GetComponent(-1, stream, entry));
    EXPECT_FALSE(package.GetComponent(1, stream, entry));
    EXPECT_EQ(nullptr, stream);
    EXPECT_TRUE(package.GetComponent(0, stream, entry));
    EXPECT_NE(nullptr, stream);
}

TEST_F(PackageRoundTrip, FilesWithoutAWholeHeaderAndMagicAreNotLoaded)
{
    Ov1Pack::PackageWriter writer = NewWriter();
    writer.AddBytes(3, 1, 0, "one");
    const std::string file = ReadHostFile(Host(WritePackage(writer)));
    std::string badMagic = file;
    badMagic[3] = 0x4F;
    // Empty, four bytes, 663 bytes (one short of the 664-byte header) and a whole file with one
    // magic byte changed.
    const std::string cases[] = {"", file.substr(0, 4), file.substr(0, 663), badMagic};
    for (const std::string& content : cases) {
        WriteFile("/mnt/stick/cut.ov1", content);
        InstallPackage package("");
        // Load returns a header even when it fails; its magic must then differ from kMagic, and no
        // later check may pass.
        EXPECT_NE(InstallPackageHeader::kMagic, package.Load("/mnt/stick/cut.ov1").magic) << content.size();
        EXPECT_TRUE(package.Entries().empty());
        EXPECT_FALSE(package.VerifySignature());
        EXPECT_FALSE(package.VerifyComponentData(nullptr));
    }
}

TEST_F(PackageRoundTrip, CrcCheckStartsFromTheSystemsStartValue)
{
    InstallPackage package("");
    // The system CRC is CRC-32/MPEG-2: its check value over "123456789".
    EXPECT_TRUE(package.CheckCrc(0x0376E6E7, "123456789", 9));
    EXPECT_FALSE(package.CheckCrc(0x0376E6E6, "123456789", 9));
    // Over no bytes the CRC keeps its start value, which this check expects to be 0xFFFFFFFF.
    EXPECT_TRUE(package.CheckCrc(0xFFFFFFFF, "", 0));
}

// ---- The installed-state file, read at construction ------------------------------------------

class PackageInstalledState : public PackageFixture {};

// Builds an installed-state file: a 664-byte header with the given magic and count, a 32-byte
// record per pair with the type at byte 0 and the version at byte 4, then 128 filler bytes where a
// signature would sit.
std::string StateFile(uint32_t magic, int32_t count, const std::vector<std::pair<int, int>>& records)
{
    Boot::InstallPackageHeader header;
    header.magic = magic;
    header.count = count;
    std::string bytes(664, '\0');
    header.ToBytes(reinterpret_cast<unsigned char*>(&bytes[0]));
    for (const auto& record : records) {
        std::string raw(32, '\0');
        Platform::LittleEndian::Write32(reinterpret_cast<unsigned char*>(&raw[0]), static_cast<uint32_t>(record.first));
        Platform::LittleEndian::Write32(reinterpret_cast<unsigned char*>(&raw[4]),
                                        static_cast<uint32_t>(record.second));
        bytes += raw;
    }
    return bytes + std::string(128, '\x5A');
}

TEST_F(PackageInstalledState, TheConstructorReadsTheRecords)
{
    const std::string statePath = "/fs/etfs/installed.ov1";
    // A repeated type keeps its last version (3 gives 7, then 8). A zero first word or a count of
    // zero or less yields no records, while any other magic is accepted. A file too short for its
    // header or for count records yields none at all, not the records that fit.
    struct Case {
        const char* name;
        std::string content;
        std::map<int, int> expected;
    } cases[] = {
        {"records", StateFile(InstallPackageHeader::kMagic, 3, {{3, 7}, {5, 9}, {3, 8}}), {{3, 8}, {5, 9}}},
        {"magic not compared", StateFile(0x12345678, 1, {{4, 2}}), {{4, 2}}},
        {"first word zero", StateFile(0, 1, {{4, 2}}), {}},
        {"count zero", StateFile(InstallPackageHeader::kMagic, 0, {{4, 2}}), {}},
        {"count below zero", StateFile(InstallPackageHeader::kMagic, -1, {{4, 2}}), {}},
        {"records cut short", StateFile(InstallPackageHeader::kMagic, 3, {{3, 7}, {5, 9}}).substr(0, 664 + 64), {}},
        {"count beyond the file", StateFile(InstallPackageHeader::kMagic, 0x7FFFFFFF, {{3, 7}}), {}},
        {"header cut short", StateFile(InstallPackageHeader::kMagic, 1, {{4, 2}}).substr(0, 600), {}},
    };
    for (const Case& c : cases) {
        WriteFile(statePath, c.content);
        InstallPackage package(statePath);
        EXPECT_EQ(c.expected, package.Installed()) << c.name;
        // StatePath gives back the constructor's path, whatever the file held.
        EXPECT_EQ(statePath, package.StatePath());
    }
    // A state file that does not exist yields no records.
    InstallPackage none("/fs/etfs/missing.ov1");
    EXPECT_TRUE(none.Installed().empty());
}

TEST_F(PackageInstalledState, ALinkAtTheOldScratchNameIsNotWrittenThrough)
{
    const std::string statePath = "/fs/etfs/installed.ov1";
    Ov1Pack::PackageWriter writer = NewWriter();
    writer.AddBytes(12, 9, 0, "end");
    const std::string path = WritePackage(writer);
    WriteFile("/fs/etfs/config/keep.txt", "precious");
    // A symlink at the state path plus ".new" points at a file outside the state; writing the
    // state must not follow it.
    ASSERT_EQ(::symlink(Host("/fs/etfs/config/keep.txt").c_str(), Host(statePath + ".new").c_str()), 0);

    InstallPackage package(statePath);
    package.Load(path);
    ASSERT_TRUE(package.IsLoaded());
    package.RecordInstalled(12, 9);
    package.WriteInstalledState();

    // The link's target keeps its content, the state file holds the recorded pair as a regular
    // file rather than a link, and the scratch name is gone.
    EXPECT_EQ(ReadFile("/fs/etfs/config/keep.txt"), "precious");
    EXPECT_EQ(InstallPackage(statePath).Installed(), (std::map<int, int>{{12, 9}}));
    EXPECT_EQ(std::filesystem::symlink_status(Host(statePath)).type(), std::filesystem::file_type::regular);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Host("/fs/etfs")), {}), 2);  // config/, installed.ov1
}

}  // namespace
}  // namespace PackageTests
