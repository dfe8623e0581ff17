// "ov1pack check" gives the device's own verdict: packages made wrong in the ways authors make
// them, and right ones made in several ways, each checked and then installed on the simulated
// device. check exits 0 exactly when the device installs everything as the package holds it.

#include "tests/install/InstallTest.h"

#include "CoreSystem/Utilities.h"
#include "bootloader/install/PackagePaths.h"
#include "platform/FileFaults.h"
#include "platform/Shell.h"
#include "platform/simulation/CoreHardware.h"
#include "platform/simulation/FirmwareTargets.h"
#include "platform/simulation/PicLoader.h"
#include "platform/simulation/PowerCircuit.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/GzipBuilder.h"
#include "tests/support/HostProgram.h"
#include "tests/support/PicHex.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace InstallTests {
namespace {

using TestSupport::BuildTar;
using TestSupport::BuildTarGz;
using TestSupport::File;
using TestSupport::Folder;
using TestSupport::HardLink;
using TestSupport::Member;
using TestSupport::SymbolicLink;

// A tree archive in a format and with a filter libarchive writes (ARCHIVE_FORMAT_*, ARCHIVE_FILTER_*).
std::string Archive(const std::vector<Member>& members, int format, int filter)
{
    // libarchive hands its output to the callback below, which appends it to this string.
    std::string out;
    struct archive* writer = archive_write_new();
    archive_write_set_format(writer, format);
    if (filter != ARCHIVE_FILTER_NONE) {
        archive_write_add_filter(writer, filter);
    }
    // A last-block size of 1 stops the output from being padded out to a full block after the
    // archive's end.
    archive_write_set_bytes_in_last_block(writer, 1);
    // Each buffer is appended to out, and the full length is returned so libarchive counts it all
    // as written.
    archive_write_open(
        writer, &out, nullptr,
        [](struct archive*, void* data, const void* buffer, size_t length) -> la_ssize_t {
            static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), length);
            return static_cast<la_ssize_t>(length);
        },
        nullptr);
    for (const Member& member : members) {
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, member.name.c_str());
        archive_entry_set_filetype(entry, member.type);
        archive_entry_set_perm(entry, member.mode);
        // A fixed mtime makes the same members always give the same bytes.
        archive_entry_set_mtime(entry, 1500000000, 0);
        if (member.type == AE_IFLNK) {
            archive_entry_set_symlink(entry, member.link.c_str());
        }
        // Only regular files carry content; folders, links and special files get size 0.
        archive_entry_set_size(entry, member.type == AE_IFREG ? static_cast<la_int64_t>(member.content.size()) : 0);
        archive_write_header(writer, entry);
        if (member.type == AE_IFREG) {
            archive_write_data(writer, member.content.data(), member.content.size());
        }
        archive_entry_free(entry);
    }
    // Closing flushes the last data and any filter trailer into out before it is returned.
    archive_write_close(writer);
    archive_write_free(writer);
    return out;
}

std::string Gzip(const std::string& data) { return TestSupport::GzipMember(data); }

// One component of a case: its type and data, and the members it holds when it is a tree the
// test can compare (none for data the device cannot read as a tree, or an image).
struct Part {
    int type;
    std::string data;
    std::vector<Member> members;
    // Passed as the component's data type; 0 unless a case sets it.
    unsigned dataType = 0;
    std::string folder = std::string();  // device path of a folder to pack instead of data (below "/.host/")
};

// The members are kept beside the archive so HoldsAsPackaged can compare the device against them.
Part Tree(int type, const std::vector<Member>& members) { return {type, BuildTarGz(members), members}; }

// A PIC image's pieces: address and bytes.
struct Piece {
    uint16_t address;
    std::vector<uint8_t> data;
};

// Splits each piece into data records of at most 16 bytes. A 0x100-byte piece at 0x2400 gives 16
// records at 0x2400, 0x2410, ... 0x24F0. A 0x28-byte piece gives records of 16, 16 and 8 bytes.
std::string HexOf(const std::vector<Piece>& pieces)
{
    std::vector<std::string> records;
    for (const Piece& piece : pieces) {
        for (size_t at = 0; at < piece.data.size(); at += 16) {
            const size_t count = std::min<size_t>(16, piece.data.size() - at);
            records.push_back(TestSupport::DataRecord(
                static_cast<uint16_t>(piece.address + at),
                std::vector<uint8_t>(piece.data.begin() + static_cast<long>(at),
                                     piece.data.begin() + static_cast<long>(at + count))));
        }
    }
    return TestSupport::HexImage(records);
}

// Declared ahead so VerdictCase can hold a builder that takes the fixture.
class CheckVerdictTest;

// The parts are built by a function at run time, so a case can first write host files through the
// fixture.
struct VerdictCase {
    const char* name;
    bool right;  // the device installs everything as the package holds it
    std::vector<Part> (*parts)(CheckVerdictTest& test);
    // The file name on the stick; it decides whether the device's listing offers the package at
    // all.
    const char* packageName = "test.ov1";
    std::vector<std::string> checkOptions = {};
    // The device's flash has room for nothing more (the check is told a flash that small).
    bool fullFlash = false;
    std::vector<Piece> pic = {};  // a PIC image (component type 7) after the parts
};

// Lets gtest print a case as its name.
void PrintTo(const VerdictCase& c, std::ostream* out) { *out << c.name; }

// No folder entry is given for app/etc, so the archive holds app.conf without its parent.
const std::vector<Member> kApp{Folder("app"), Folder("app/bin"), File("app/bin/tool", "tool", 0755),
                               File("app/etc/app.conf", "conf")};

// What a device folder each tree type's members land in.
std::string DestinationOf(int type)
{
    // A member's device path is this prefix plus its name. For example, bin/tool of type 3 lands
    // at /fs/etfs/os/bin/tool.
    switch (type) {
    case 3:
        return "/fs/etfs/os/";
    case 15:
        return "/fs/etfs/temp/";
    default:
        return "/fs/etfs/";
    }
}

class CheckVerdictTest : public InstallTest, public ::testing::WithParamInterface<VerdictCase> {
public:
    using InstallTest::MakeFolder;
    using InstallTest::WriteFile;

protected:
    // ov1pack check of the package's host file: its exit status and what it printed.
    int Check(const std::string& devicePath, const std::vector<std::string>& options, std::string& output)
    {
        // The command words for the ov1pack build, followed by the subcommand, the host path and
        // the options.
        std::vector<std::string> words = TestSupport::BuildProgram(OV1PACK_PROGRAM);
        words.push_back("check");
        words.push_back(Host(devicePath));
        words.insert(words.end(), options.begin(), options.end());
        // Output goes to a host file and is read back through its device path.
        const std::string outputPath = Host("/check-output.txt");
        const int status = TestSupport::RunHostProgram(words, outputPath);
        output = ReadFile("/check-output.txt");
        return status;
    }

    // Whether every tree member stands on the device as the package holds it, and the PIC holds
    // the image's bytes; why not in why.
    bool HoldsAsPackaged(const std::vector<Part>& parts, const std::vector<Piece>& pic, std::string& why)
    {
        for (const Part& part : parts) {
            for (const Member& member : part.members) {
                // Normalising makes names such as app/sub/../y compare at the path they resolve
                // to.
                const std::string path = Platform::NormalisePath(DestinationOf(part.type) + member.name);
                struct stat info;
                // lstat checks the entry itself, so a symbolic link counts as present even when
                // its target is not.
                if (::lstat(Host(path).c_str(), &info) != 0) {
                    why = path + " is missing";
                    return false;
                }
                // Hard-link members are only checked for presence; content and mode are checked
                // for plain regular files.
                if (member.type == AE_IFREG && !member.hardLink) {
                    if (!S_ISREG(info.st_mode) || ReadFile(path) != member.content) {
                        why = path + " does not hold what the package holds";
                        return false;
                    }
                    // 06000 masks the setuid and setgid bits, which must match the member's mode.
                    if ((info.st_mode & 06000) != (member.mode & 06000)) {
                        why = path + " lost its setuid or setgid bit";
                        return false;
                    }
                }
                // stat follows the link, so it fails when the link's target does not exist on the
                // device.
                if (member.type == AE_IFLNK && ::stat(Host(path).c_str(), &info) != 0) {
                    why = path + " is a link that leads nowhere";
                    return false;
                }
            }
        }
        if (!pic.empty()) {
            const auto chip = Platform::PicLoader::Installed();
            for (const Piece& piece : pic) {
                // Each piece is read back from the chip's flash at its own address and must match
                // byte for byte.
                if (!chip || chip->FlashAt(piece.address, piece.data.size()) != piece.data) {
                    why = "the PIC's flash lacks data of the image";
                    return false;
                }
            }
        }
        return true;
    }
};

TEST_P(CheckVerdictTest, CheckExitsZeroExactlyWhenTheDeviceInstallsThePackageAsItHoldsIt)
{
    const VerdictCase& c = GetParam();
    // Built here so builders that write host folders do so inside this test's device.
    std::vector<Part> parts = c.parts(*this);
    std::vector<Component> components;
    for (const Part& part : parts) {
        // Every component is given version 1.
        components.push_back({part.type, 1, part.dataType, part.data, part.folder});
    }
    if (!c.pic.empty()) {
        // A PIC image needs the power hardware, the power circuit, the chip and a running SPI
        // master before it can be installed.
        Platform::InstallPowerHardware();
        Platform::PowerCircuit::Install();
        Platform::InstallPic();
        Platform::System("spi-master -u0 -d msiof channel=0");
        // The PIC image goes last as component type 7, encoded as hex records.
        components.push_back({7, 1, 0, HexOf(c.pic), ""});
    }
    const std::string package = WritePackage(components, std::string("/mnt/stick/") + c.packageName);

    std::vector<std::string> options = c.checkOptions;
    if (c.fullFlash) {
        // The check is told a flash size of 4, to match the device's full flash set up below.
        options.insert(options.end(), {"--flash-size", "4"});
    }
    std::string output;
    const int status = Check(package, options, output);
    // Any status other than 0 or 1 means the check itself did not run to a verdict.
    ASSERT_TRUE(status == 0 || status == 1) << output;

    if (c.fullFlash) {
        // Set after the check so only the install sees it. Writes under /fs/etfs/ (a 9-character
        // prefix) fail with ENOSPC, except writes to installed.ov1.
        Platform::FileFaults::SetHook([](Platform::FileFaults::Operation operation, const std::string& path) {
            return operation == Platform::FileFaults::Operation::Write && path.compare(0, 9, "/fs/etfs/") == 0 &&
                           path != "/fs/etfs/installed.ov1"
                       ? ENOSPC
                       : 0;
        });
    }
    // The device offers only the packages its stick listing shows.
    const std::vector<std::string> listed =
        CoreSystem::Utilities::ListDirectory("/mnt/stick/", Boot::PackagePaths::kExtension);
    // For example, "UP.OV1" and "plain.bin" are not listed, so nothing is installed and the result
    // is -1.
    const bool offered = std::find(listed.begin(), listed.end(), c.packageName) != listed.end();
    const int result = offered ? Install(package) : -1;
    // Cleared before HoldsAsPackaged, so reading back the device is not affected by the hook.
    Platform::FileFaults::SetHook(nullptr);
    std::string why = offered ? std::string() : "the device does not list it";
    // Installed as held requires the package to be offered, the install to return 1, and every
    // member and PIC piece to match.
    const bool asHeld = offered && result == 1 && HoldsAsPackaged(parts, c.pic, why);
    if (offered && result != 1) {
        why = "the install ended with " + std::to_string(result) + ": " + LastLogLine();
    }

    // The first expectation checks the case's label against the device. The second checks the
    // check's verdict against the device.
    EXPECT_EQ(c.right, asHeld) << why;
    EXPECT_EQ(asHeld, status == 0) << "device: " << (asHeld ? "installed as held" : why) << "\ncheck:\n" << output;
}

std::string Half(const std::string& data) { return data.substr(0, data.size() / 2); }

const std::vector<Member> kOs{Folder("bin"), File("bin/tool", "the OS's tool", 0755)};
const std::vector<Member> kConfig{Folder("config"), File("config/current/settings.txt", "volume=7\n")};

const VerdictCase kCases[] = {
    // ---- Right packages, made in several ways ----
    {"AFolderPackedByTheWriter", true,
     [](CheckVerdictTest& t) {
         // The part has no data of its own; the writer packs the folder, and the member list is
         // what the device should end up holding.
         t.MakeFolder("/.host/src/app/bin");
         t.WriteFile("/.host/src/app/bin/tool", "tool");
         // The file lies at app/bin/tool under the packed folder, so that is the name expected on
         // the device.
         Part part{4, "", {File("app/bin/tool", "tool")}};
         part.folder = "/.host/src";
         return std::vector<Part>{part};
     }},
    {"GnuTar", true,
     [](CheckVerdictTest&) {
         // Same members as Pax below, written in the GNU tar format and gzip-filtered.
         return std::vector<Part>{{4, Archive(kApp, ARCHIVE_FORMAT_TAR_GNUTAR, ARCHIVE_FILTER_GZIP), kApp}};
     }},
    {"Pax", true,
     [](CheckVerdictTest&) {
         return std::vector<Part>{{4, Archive(kApp, ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_GZIP), kApp}};
     }},
    {"ASparseFile", true,
     [](CheckVerdictTest&) {
         // 64 KiB of zeros with text placed at 40000.
         std::string content(64 * 1024, '\0');
         content.replace(40000, 5, "sparse");
         // The one data region, 36864..40959, holds the text at 40000; the rest of the file is a
         // hole.
         const std::vector<Member> members{TestSupport::SparseFile("app/data/sparse.bin", content, {{36864, 4096}})};
         return std::vector<Part>{Tree(4, members)};
     }},
    {"TwoGzipMembers", true,
     [](CheckVerdictTest&) {
         const std::string tar = BuildTar(kApp);
         // The tar is split at byte 1000 into two gzip members placed one after the other.
         return std::vector<Part>{{4, Gzip(tar.substr(0, 1000)) + Gzip(tar.substr(1000)), kApp}};
     }},
    {"ZeroBlocksAfterTheArchiveEnd", true,
     [](CheckVerdictTest&) { return std::vector<Part>{{4, Gzip(BuildTar(kApp) + std::string(20480, '\0')), kApp}}; }},
    {"OsApplicationAndConfigurationWithALinkInside", true,
     [](CheckVerdictTest&) {
         std::vector<Member> app = kApp;
         // The link target is relative and resolves to app/bin/tool in the same tree.
         app.push_back(SymbolicLink("app/bin/alias", "tool"));
         return std::vector<Part>{Tree(3, kOs), Tree(4, app), Tree(5, kConfig)};
     }},
    {"APicImageEndingInsideTheArea", true, [](CheckVerdictTest&) { return std::vector<Part>{}; }, "test.ov1", {},
     false, {{0x2400, TestSupport::Pattern(0x100, 3)}, {0xAF00, TestSupport::Pattern(0x100, 4)}}},

    // ---- Tree components the device cannot read ----
    {"APlainBinary", false, [](CheckVerdictTest&) { return std::vector<Part>{{4, TestSupport::RandomBytes(5000, 3), {}}}; }},
    {"TarBzip2", false,
     [](CheckVerdictTest&) {
         // Same pax tar as the right case, but with a bzip2 filter.
         return std::vector<Part>{{4, Archive(kApp, ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_BZIP2), kApp}};
     }},
    {"TarXz", false,
     [](CheckVerdictTest&) {
         // Same pax tar with an xz filter.
         return std::vector<Part>{{4, Archive(kApp, ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_XZ), kApp}};
     }},
    {"Zip", false,
     [](CheckVerdictTest&) { return std::vector<Part>{{4, Archive(kApp, ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE), kApp}}; }},
    {"GzipOfPlainText", false,
     [](CheckVerdictTest&) { return std::vector<Part>{{4, Gzip(TestSupport::CompressibleText(3000)), {}}}; }},
    {"DataType2", false,
     [](CheckVerdictTest&) {
         // Well-formed tar.gz data, marked with data type 2.
         Part part = Tree(4, kApp);
         part.dataType = 2;
         return std::vector<Part>{part};
     }},
    {"ATarGzCutInHalf", false,
     [](CheckVerdictTest&) {
         std::vector<Member> big = kApp;
         // 100000 random bytes do not compress, so cutting the archive in half leaves members out.
         big.push_back(File("app/data/big.bin", TestSupport::RandomBytes(100000, 5)));
         return std::vector<Part>{{4, Half(BuildTarGz(big)), big}};
     }},
    {"ANameThatClimbsOut", false,
     [](CheckVerdictTest&) {
         // The second name leads above the tree's destination folder.
         const std::vector<Member> members{File("app/x", "x"), File("../escaped", "out")};
         return std::vector<Part>{Tree(4, members)};
     }},
    {"AnAbsoluteName", false,
     [](CheckVerdictTest&) {
         // The second name is an absolute device path.
         const std::vector<Member> members{File("app/x", "x"), File("/fs/etfs/app/abs", "abs")};
         return std::vector<Part>{Tree(4, members)};
     }},
    {"AWriteThroughALink", false,
     [](CheckVerdictTest&) {
         // The third member's path goes through the link at app/lnk.
         const std::vector<Member> members{File("app/x", "x"), SymbolicLink("app/lnk", "/fs/etfs/nvdata"),
                                           File("app/lnk/planted", "p")};
         return std::vector<Part>{Tree(4, members)};
     }},
    {"AHardLinkToEtcPasswd", false,
     [](CheckVerdictTest&) {
         // The hard link's target lies outside the package.
         const std::vector<Member> members{File("app/x", "x"), HardLink("app/passwd", "/etc/passwd")};
         return std::vector<Part>{Tree(4, members)};
     }},
    {"AFifo", false,
     [](CheckVerdictTest&) {
         // A FIFO special file stands among the members.
         const std::vector<Member> members{File("app/x", "x"), TestSupport::Special("app/fifo", AE_IFIFO)};
         return std::vector<Part>{Tree(4, members)};
     }},
    {"ADotDotInside", false,
     [](CheckVerdictTest&) {
         // The name resolves to app/y, which is the path HoldsAsPackaged checks.
         const std::vector<Member> members{File("app/x", "x"), File("app/sub/../y", "y")};
         return std::vector<Part>{Tree(4, members)};
     }},
    {"AConfigurationCutShort", false,
     [](CheckVerdictTest&) {
         std::vector<Member> config = kConfig;
         // 60000 random bytes keep the archive large, so dropping its last 20000 bytes cuts into
         // the member data.
         config.push_back(File("config/config0/BootLogo/logo.bin", TestSupport::RandomBytes(60000, 9)));
         const std::string whole = BuildTarGz(config);
         return std::vector<Part>{{5, whole.substr(0, whole.size() - 20000), config}};
     }},

    // ---- One component's files removed or replaced by a later one ----
    {"AnApplicationBringingConfigBeforeTheConfiguration", false,
     [](CheckVerdictTest&) {
         std::vector<Member> app = kApp;
         // As type 4, this member lands at /fs/etfs/config/app-default.txt, inside the folder the
         // type 5 tree installs next.
         app.push_back(File("config/app-default.txt", "d"));
         return std::vector<Part>{Tree(4, app), Tree(5, kConfig)};
     }},
    {"AnApplicationBringingOsBeforeTheOs", false,
     [](CheckVerdictTest&) {
         std::vector<Member> app = kApp;
         // It lands at /fs/etfs/os/lib/extra.so, inside the OS folder, before the type 3 component
         // installs.
         app.push_back(File("os/lib/extra.so", "so"));
         return std::vector<Part>{Tree(4, app), Tree(3, kOs)};
     }},
    {"AnApplicationBringingAManifestBeforeTheOs", false,
     [](CheckVerdictTest&) {
         std::vector<Member> app = kApp;
         // It lands at /fs/etfs/nvdata/app.manifest.json before the type 3 component installs.
         app.push_back(File("nvdata/app.manifest.json", "{}"));
         return std::vector<Part>{Tree(4, app), Tree(3, kOs)};
     }},
    {"AMapsTreeBringingAppBeforeTheApplication", false,
     [](CheckVerdictTest&) {
         // The type 11 tree's app/maps-helper lands at /fs/etfs/app/maps-helper before the type 4
         // tree installs.
         const std::vector<Member> maps{File("map/MapsEngine/engine", "e"), File("app/maps-helper", "h")};
         return std::vector<Part>{Tree(11, maps), Tree(4, kApp)};
     }},
    {"AnApplicationBringingScript", false,
     [](CheckVerdictTest&) {
         std::vector<Member> app = kApp;
         // As type 4, this member lands at /fs/etfs/script/start.sh.
         app.push_back(File("script/start.sh", "#!/bin/sh\n"));
         return std::vector<Part>{Tree(4, app)};
     }},
    {"AnApplicationWritingOverTheOsTool", false,
     [](CheckVerdictTest&) {
         std::vector<Member> app = kApp;
         // It lands at /fs/etfs/os/bin/tool, the same path as the OS's bin/tool, with other
         // content.
         app.push_back(File("os/bin/tool", "the application's tool"));
         return std::vector<Part>{Tree(3, kOs), Tree(4, app)};
     }},

    // ---- What the device drops or cannot resolve ----
    {"ASetuidFile", false,
     [](CheckVerdictTest&) {
         std::vector<Member> app = kApp;
         // Mode 04755 carries the setuid bit.
         app.push_back(File("app/bin/su-tool", "s", 04755));
         return std::vector<Part>{Tree(4, app)};
     }},
    {"ASetgidFile", false,
     [](CheckVerdictTest&) {
         std::vector<Member> app = kApp;
         // Mode 02755 carries the setgid bit.
         app.push_back(File("app/bin/sg-tool", "s", 02755));
         return std::vector<Part>{Tree(4, app)};
     }},
    {"ALinkToAPathOfTheBuildMachine", false,
     [](CheckVerdictTest&) {
         std::vector<Member> app = kApp;
         // An absolute target that does not exist on the device, so the stat check fails.
         app.push_back(SymbolicLink("app/bin/helper", "/home/author/build/helper"));
         return std::vector<Part>{Tree(4, app)};
     }},
    {"ANameInCapitals", false, [](CheckVerdictTest&) { return std::vector<Part>{Tree(4, kApp)}; }, "UP.OV1"},
    {"ANameWithoutTheExtension", false, [](CheckVerdictTest&) { return std::vector<Part>{Tree(4, kApp)}; },
     "plain.bin"},
    {"MoreThanTheFlashHolds", false, [](CheckVerdictTest&) { return std::vector<Part>{Tree(4, kApp)}; }, "test.ov1",
     {}, true},

    // ---- Images that install with data missing ----
    {"APicImageWithDataPastTheArea", false, [](CheckVerdictTest&) { return std::vector<Part>{}; }, "test.ov1", {},
     false, {{0x2400, TestSupport::Pattern(0x100, 5)}, {0xB000, TestSupport::Pattern(0x200, 6)}}},
};

// Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(AuthorsPackages, CheckVerdictTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<VerdictCase>& info) { return info.param.name; });

}  // namespace
}  // namespace InstallTests
