// The bootstrap and IPL installers: their steps, texts and results, and the bootstrap's guard
// against a downgrade on an HS400 eMMC.

#include "tests/support/BootImageTest.h"

#include "bootloader/install/BootStrapInstaller.h"
#include "bootloader/install/IplInstaller.h"
#include "platform/simulation/CoreHardware.h"

#include <climits>
#include <memory>

namespace BootImageTests {
namespace {

using Platform::BootFlashDevice;

// One row per boot image kind, holding everything the shared tests compare against for that kind.
struct Kind {
    const char* name;
    int32_t type;
    unsigned program;
    std::vector<std::string> successLines;  // with the status 0 at the end
    std::vector<std::string> progressTexts;
    std::string completeLine;               // without the status
    std::string noDriverLine;
    // Where the simulated flash keeps a copy of the last image of this kind it programmed.
    const char* keptFile;                   // in the device root's .host/
};

const Kind kBootstrap{
    "Bootstrap",
    2,
    BootFlashDevice::kProgramBootstrap,
    {"-- Begin Bootstrap Update --", "Bootstrap: Allocate buffer for Bootstrap binary",
     "Bootstrap: Good BootStrap file crc", "Bootstrap: Programming QSPI-NOR", "-- Bootstrap Update Complete -- Status 0"},
    {"Begin Bootstrap Update", "Updating Bootstrap..."},
    "-- Bootstrap Update Complete -- Status ",
    "Bootstrap: iplctl driver is not running",
    "/.host/boot-image.bin",
};

const Kind kIpl{
    "Ipl",
    8,
    BootFlashDevice::kProgramIpl,
    {"-- Begin IPL Update --", "IPL: Allocate buffer for IPL binary", "IPL: Good IPL file crc",
     "IPL: Programming QSPI-NOR", "-- IPL Update Complete -- Status 0"},
    {"Begin IPL Update", "Updating IPL..."},
    "-- IPL Update Complete -- Status ",
    "IPL: iplctl driver is not running",
    "/.host/ipl-image.bin",
};

// Lets the test framework print a Kind by its name instead of its raw bytes.
void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

class BootImageInstallerTest : public BootImageTest, public ::testing::WithParamInterface<Kind> {
protected:
    // Picks the installer from the type alone: 2 is the bootstrap, any other type the IPL.
    std::unique_ptr<Boot::ComponentInstallerBase> NewInstaller() const
    {
        if (GetParam().type == 2) {
            return std::make_unique<Boot::BootStrapInstaller>();
        }
        return std::make_unique<Boot::IplInstaller>();
    }

    int Install(const std::string& data)
    {
        // 2910247 is the lowest version the bootstrap's HS400 guard accepts, so these tests never
        // trip it.
        Pack(GetParam().type, 2910247, data);
        return Run(*NewInstaller());
    }
};

TEST_P(BootImageInstallerTest, ProgramsTheImageWithItsOwnCommandAndTexts)
{
    auto flash = Platform::InstallBootFlash(Platform::FactoryData());
    const std::string data = RandomBytes(3000, 1);
    // 1 is the installers' success result; 0 means the driver or the image failed.
    EXPECT_EQ(1, Install(data));

    EXPECT_EQ(GetParam().successLines, LogLines());
    ASSERT_EQ(2u, progress_.reports.size());
    EXPECT_EQ(std::make_pair(20, GetParam().progressTexts[0]), progress_.reports[0]);
    // The middle of the component's share of the bar: 20 + 1500 x 0.01.
    EXPECT_EQ(std::make_pair(35, GetParam().progressTexts[1]), progress_.reports[1]);
    ASSERT_EQ(1u, flash->Programmed().size());
    EXPECT_EQ(static_cast<int>(GetParam().program), flash->Programmed()[0].command);
    // The flash device is opened once for the whole image, not once per chunk.
    EXPECT_EQ(1, flash->OpenCount());
}

// The simulated flash keeps what it programmed where a person can look: each kind of image in a
// file of its own, replaced by the next one programmed, untouched by one the driver failed.
TEST_P(BootImageInstallerTest, TheProgrammedImageIsKeptInTheDeviceRoot)
{
    // The other kind's file must not appear, showing each kind keeps its own file.
    const char* other = GetParam().type == 2 ? "/.host/ipl-image.bin" : "/.host/boot-image.bin";
    auto flash = Platform::InstallBootFlash(Platform::FactoryData());
    const std::string first = RandomBytes(2049, 21);
    ASSERT_EQ(1, Install(first));
    EXPECT_TRUE(first == ReadFile(GetParam().keptFile));
    EXPECT_FALSE(Exists(other));

    const std::string second = RandomBytes(700, 22);
    // The second image is shorter than the first, so the check also proves no tail of the old file
    // is left behind.
    ASSERT_EQ(1, Install(second));
    EXPECT_TRUE(second == ReadFile(GetParam().keptFile));

    // Status 5 from the program command makes it fail; the kept file must still hold the second
    // image.
    flash->SetProgramStatus(static_cast<int>(GetParam().program), 5);
    EXPECT_EQ(0, Install(RandomBytes(300, 23)));
    EXPECT_TRUE(second == ReadFile(GetParam().keptFile));
}

TEST_P(BootImageInstallerTest, TheDriversVerdictDecidesTheResult)
{
    struct Case {
        int32_t status;   // what the program command hands back
        int result;       // what the devctl itself returns
        int expected;
        std::string statusText;
    };
    // A non-zero status handed back fails the install just as a refused devctl does; the log line
    // shows the status, or -1 when the devctl itself failed.
    const Case cases[] = {
        {0, 0, 1, "0"},
        {5, 0, 0, "5"},
        {-22, 0, 0, "-22"},
        {0, EIO, 0, "-1"},  // refused: nothing handed back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statusText);
        // Fresh registry per case so the previous case's status and result settings do not carry
        // over.
        Platform::DeviceRegistry::Reset();
        auto flash = Platform::InstallBootFlash(Platform::FactoryData());
        flash->SetProgramStatus(static_cast<int>(GetParam().program), c.status);
        flash->SetResult(static_cast<int>(GetParam().program), c.result);
        EXPECT_EQ(c.expected, Install(RandomBytes(10, 2)));
        EXPECT_EQ(GetParam().completeLine + c.statusText, LastLogLine());
    }
}

TEST_P(BootImageInstallerTest, ARefusedChunkStopsTheImageBeforeItIsProgrammed)
{
    auto flash = Platform::InstallBootFlash(Platform::FactoryData());
    // Chunk index 1 is the second chunk; 3000 bytes make three chunks (1024, 1024, 952), so the
    // log names chunk 2 of 3 and the errno of EIO, 5.
    flash->RefuseChunk(1, EIO);
    EXPECT_EQ(0, Install(RandomBytes(3000, 3)));
    std::vector<int> codes = flash->CommandCodes();
    // Exactly two chunk commands and no program command: the installer stops at the refused chunk.
    EXPECT_EQ(std::vector<int>(2, static_cast<int>(BootFlashDevice::kNextChunk)), codes);
    EXPECT_TRUE(flash->Programmed().empty());
    EXPECT_EQ(std::string(GetParam().type == 2 ? "Bootstrap" : "IPL") +
                  ": iplctl driver refused chunk 2 of 3 (error 5), nothing programmed",
              LastLogLine());
    // Only the opening progress report is made; the mid-bar "Updating" report never comes.
    EXPECT_EQ(1u, progress_.reports.size());
}

TEST_P(BootImageInstallerTest, WithoutTheDriverNothingIsProgrammed)
{
    // No flash is installed here, so the installer finds no iplctl driver.
    EXPECT_EQ(0, Install(RandomBytes(100, 4)));
    EXPECT_EQ(GetParam().noDriverLine, LastLogLine());
    EXPECT_EQ(1u, progress_.reports.size());
}

TEST_P(BootImageInstallerTest, AnImageThatCannotBeReadWholeIsNeverHandedOver)
{
    auto flash = Platform::InstallBootFlash(Platform::FactoryData());
    // The entry claims 2048 bytes but only 1500 follow, so the read comes up 548 bytes short.
    PackCutShort(GetParam().type, 2910247, RandomBytes(1500, 5), 2048);
    EXPECT_EQ(0, Run(*NewInstaller()));
    EXPECT_EQ(0, flash->OpenCount());
    EXPECT_TRUE(flash->Log().empty());
    std::vector<std::string> lines = LogLines();
    // The begin line, the allocate line, then the read failure: the CRC and programming lines
    // never come.
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(GetParam().successLines[1], lines[1]);
    EXPECT_NE(std::string::npos, lines[2].find("Could not read the whole image"));
}

TEST_P(BootImageInstallerTest, AnImageThatChangedSinceItsCheckIsNeverHandedOver)
{
    auto flash = Platform::InstallBootFlash(Platform::FactoryData());
    Pack(GetParam().type, 2910247, RandomBytes(1500, 6));
    // Changes the component's bytes after the package was loaded and checked, so the bytes read no
    // longer match.
    RewriteComponent(RandomBytes(1500, 7));
    EXPECT_EQ(301, Run(*NewInstaller()));
    EXPECT_EQ(0, flash->OpenCount());
    EXPECT_TRUE(flash->Log().empty());
    std::vector<std::string> lines = LogLines();
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(GetParam().successLines[1], lines[1]);
    // Takes the text before the colon of the allocate line, "Bootstrap" or "IPL", to build the
    // expected changed-image line.
    const std::string what = lines[1].substr(0, lines[1].find(':'));
    EXPECT_EQ(0u, lines[2].find(ChangedLine(what))) << lines[2];
}

INSTANTIATE_TEST_SUITE_P(Kinds, BootImageInstallerTest, ::testing::Values(kBootstrap, kIpl),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

class BootStrapInstallerTest : public BootImageTest {};

TEST_F(BootStrapInstallerTest, OlderBootstrapsAreRefusedOnAnHS400Emmc)
{
    struct Case {
        int32_t version;
        const char* emmc;  // content of "/tmp/emmc.dat", null: no file
        int expected;
    };
    // Only files starting with uppercase "HS400" count, with or without trailing text; on such a
    // file versions below 2910247 are refused with 406, the extremes of int included, while a
    // missing, shorter or lowercase file lets any version through.
    const Case cases[] = {
        {2910246, "HS400\n", 406},
        {2910247, "HS400\n", 1},
        {1, nullptr, 1},
        {2910246, "HS200\n", 1},
        {2910246, "HS40", 1},
        {2910246, "", 1},
        {-1, "HS400 1.8V and a long tail of text", 406},
        {INT_MIN, "HS400", 406},
        {INT_MAX, "HS400", 1},
        {2910246, "hs400", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " " + (c.emmc ? c.emmc : "(no file)"));
        Platform::DeviceRegistry::Reset();
        auto flash = Platform::InstallBootFlash(Platform::FactoryData());
        // Removed every case so a file from the previous case never applies; the null case then
        // runs with no file at all.
        std::remove(Host("/tmp/emmc.dat").c_str());
        if (c.emmc) {
            WriteFile("/tmp/emmc.dat", c.emmc);
        }
        Pack(2, c.version, RandomBytes(64, 6));
        Boot::BootStrapInstaller installer;
        EXPECT_EQ(c.expected, Run(installer));
        if (c.expected == 406) {
            EXPECT_EQ("Bootstrap: HS400 eMMC type, cannot downgrade bootstrap", LastLogLine());
            // A refused bootstrap never opens the flash.
            EXPECT_EQ(0, flash->OpenCount());
        } else {
            EXPECT_EQ(1u, flash->Programmed().size());
        }
    }
}

}  // namespace
}  // namespace BootImageTests
