// The reboot into the loader by family: on M2 and E2 the loader request in the boot-data region,
// the register sequence that ends in the watchdog reset, the co-processor application's pause and
// registers that cannot be mapped; on iMX35 the reset-controller command and the reset.

#include "tests/hardware/HardwareTest.h"

#include "platform/Clock.h"
#include "platform/CommandRecord.h"
#include "platform/PhysicalMemory.h"
#include "platform/simulation/PowerCircuit.h"

#include <chrono>

namespace HardwareTests {
namespace {

using CoreSystem::Hardware::Manager;
using Platform::PhysicalMemory;
using Platform::PowerCircuit;
using std::chrono::milliseconds;

// Physical addresses of the registers the M2/E2 sequence writes, used to seed them and to make
// their mappings fail.
constexpr uint64_t kLoaderGpio = 0xE6051008;
constexpr uint64_t kModuleStop1 = 0xE6150120;
constexpr uint64_t kModuleStop2 = 0xE6150140;
constexpr uint64_t kWatchdogReset = 0xE6160054;
constexpr uint64_t kRclkControlB = 0xE6020008;
constexpr uint64_t kRclkCounter = 0xE6020000;
constexpr uint64_t kRclkControlA = 0xE6020004;
// No mapping fails; 0 is not one of the addresses above.
constexpr uint64_t kNoFailure = 0;

// Register contents before the call: each with the bit to clear set among others to keep.
constexpr uint32_t kGpioBefore = 0x5A5A00F3;
constexpr uint32_t kModuleStop1Before = 0xFFFFFFFF;
constexpr uint32_t kModuleStop2Before = 0x00000F0F;

// The expected writes in order. The first three are the "before" values with one bit cleared:
// 0x5A5A00F3 to 0x5A5A00F1 (bit 1), 0xFFFFFFFF to 0xFFFFFFFB and 0x00000F0F to 0x00000F0B (bit 2),
// all other bits kept.
const std::vector<Platform::RegisterWrite> kSequence = {
    {kLoaderGpio, 0x5A5A00F1, 32},    {kModuleStop1, 0xFFFFFFFB, 32},  {kModuleStop2, 0x00000F0B, 32},
    {kWatchdogReset, 0xA55A0002, 32}, {kRclkControlB, 0xA5A53FFF, 32}, {kRclkCounter, 0x5A5AFFFF, 32},
    {kRclkControlA, 0xA5A5A588, 32},
};

// Words 3 to 18 as the boot code left them.
Words BootCodeWords()
{
    // Word 2 starts at 0 so the request that sets it to 1 shows.
    Words words{{2, 0}};
    for (int i = 3; i <= 18; ++i) {
        // Each word differs (0x0B03 to 0x0B12), so a word moved or overwritten by the request
        // shows.
        words[i] = 0x0B00 + static_cast<uint32_t>(i);
    }
    return words;
}

uint32_t WordOf(const std::vector<uint8_t>& bytes, size_t n)
{
    // Little-endian; the top byte is widened to 32 bits before shifting by 24, since a byte of
    // 0x80 or more shifted as int would overflow.
    return bytes[4 * n] | bytes[4 * n + 1] << 8 | bytes[4 * n + 2] << 16 |
           static_cast<uint32_t>(bytes[4 * n + 3]) << 24;
}

void ExpectWrites(const std::vector<Platform::RegisterWrite>& expected)
{
    std::vector<Platform::RegisterWrite> writes = PhysicalMemory::Writes();
    // Asserted first so the loop never indexes past either vector.
    ASSERT_EQ(writes.size(), expected.size());
    for (size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].address, expected[i].address) << "write " << i;
        EXPECT_EQ(writes[i].value, expected[i].value) << "write " << i;
        EXPECT_EQ(writes[i].width, expected[i].width) << "write " << i;
    }
}

struct LoaderCase {
    const char* name;
    const char* family;
    bool applicationPresent;
    // The one address whose mapping fails, or kNoFailure.
    uint64_t failingMapping;  // kNoFailure, kBootDataAddress or a register
};

class HardwareLoaderRebootTest : public HardwareTest, public ::testing::WithParamInterface<LoaderCase> {
protected:
    void SetUp() override
    {
        HardwareTest::SetUp();
        // AUTOLOADPATH is unset for each test and restored in TearDown, before the base teardown.
        autoload_ = std::make_unique<TestSupport::ScopedEnvironment>("AUTOLOADPATH", nullptr);
        // The power circuit records the reset, so PowerOffCount and the power-off action below can
        // observe it.
        PowerCircuit::Install();
    }
    void TearDown() override
    {
        autoload_.reset();
        HardwareTest::TearDown();
    }

private:
    std::unique_ptr<TestSupport::ScopedEnvironment> autoload_;
};

TEST_P(HardwareLoaderRebootTest, LeavesTheLoaderRequestAndLetsTheWatchdogReset)
{
    const LoaderCase& c = GetParam();
    UseFamily(c.family);
    if (c.applicationPresent) {
        // An empty file at this path counts as the co-processor application being present.
        WriteFile("/fs/etfs/app/TrellisCANApp", "");
    }
    // A region the boot code left without a valid check value: the request makes it valid.
    SetBootData(BootCodeWords(), false);
    // Kept to compare against: untouched words must survive, and the whole region when it cannot
    // be mapped.
    const std::vector<uint8_t> before = PhysicalMemory::GetBytes(Manager::kBootDataAddress, Manager::kBootDataSize);
    PhysicalMemory::SetWord(kLoaderGpio, kGpioBefore);
    PhysicalMemory::SetWord(kModuleStop1, kModuleStop1Before);
    PhysicalMemory::SetWord(kModuleStop2, kModuleStop2Before);
    if (c.failingMapping != kNoFailure) {
        PhysicalMemory::FailMappingsAt(c.failingMapping, true);
    }

    const auto start = Platform::Clock::Monotonic();
    // Both times start one millisecond before start, so a hook that never fired fails the
    // elapsed-time checks.
    auto gpioAt = start - milliseconds(1);
    PhysicalMemory::AddWriteHook(kLoaderGpio, [&gpioAt](uint32_t) { gpioAt = Platform::Clock::Monotonic(); });
    size_t writesAtReset = 0;
    auto resetAt = start - milliseconds(1);
    PowerCircuit::SetPowerOffAction([&] {
        // The write count at the moment of reset proves every write came before it.
        writesAtReset = PhysicalMemory::Writes().size();
        resetAt = Platform::Clock::Monotonic();
    });

    Manager::ShutdownToLoader();

    // Every register that could be mapped is written, in order.
    std::vector<Platform::RegisterWrite> expected;
    // A register that cannot be mapped loses only its own write; the later steps still run.
    for (const Platform::RegisterWrite& write : kSequence) {
        if (write.address != c.failingMapping) {
            expected.push_back(write);
        }
    }
    ExpectWrites(expected);

    // The application gets 250 ms before the GPIO step, and the GPIO step 250 ms of its own.
    const auto pause = milliseconds(c.applicationPresent ? 250 : 0);
    // When the GPIO register cannot be mapped its hook never fires, so there is no time to check.
    if (c.failingMapping != kLoaderGpio) {
        EXPECT_EQ(gpioAt - start, pause);
    }

    // The watchdog resets the SoC as it starts, once its counter is set; without that the call
    // simply returns.
    const bool resets = c.failingMapping != kRclkCounter && c.failingMapping != kRclkControlA;
    // The log names M2 for E2 as well.
    std::vector<std::string> log = {"HardwareManager: ShutdownToLoader M2"};
    if (resets) {
        log.push_back("Simulated device: watchdog reset");
        EXPECT_EQ(writesAtReset, expected.size());
        // The reset comes 250 ms after the GPIO step, which itself comes after the application's
        // pause.
        EXPECT_EQ(resetAt - start, pause + milliseconds(250));
    }
    EXPECT_EQ(PowerCircuit::PowerOffCount(), resets ? 1 : 0);
    EXPECT_EQ(LogTexts(), log);
    // The boot-data mapping is released on every path, the failing ones included.
    EXPECT_EQ(PhysicalMemory::LiveMemoryMappings(), 0) << "the boot-data region is released";
    EXPECT_TRUE(Platform::CommandRecord::Entries().empty());

    const std::vector<uint8_t> region = PhysicalMemory::GetBytes(Manager::kBootDataAddress, Manager::kBootDataSize);
    // When the region cannot be mapped, no byte of it changes.
    if (c.failingMapping == Manager::kBootDataAddress) {
        EXPECT_EQ(region, before);
        return;
    }
    // Word 2 becomes 1 and words 3 to 18 stay; word 19 holds the checksum over the 76 bytes (19
    // words) before it.
    EXPECT_EQ(WordOf(region, 0), 0x1234AA55u);
    EXPECT_EQ(WordOf(region, 1), 19u);
    EXPECT_EQ(WordOf(region, 2), 1u);
    for (size_t i = 3; i <= 18; ++i) {
        EXPECT_EQ(WordOf(region, i), WordOf(before, i)) << "word " << i;
    }
    EXPECT_EQ(WordOf(region, 19), Checksum(region, 76));
    if (Manager::IsM2()) {
        // Mapping is allowed again so GetBootData can read the region; accepting it shows the new
        // checksum is valid.
        PhysicalMemory::FailMappingsAt(Manager::kBootDataAddress, false);
        const uint32_t* accepted = Manager::GetBootData();
        ASSERT_NE(accepted, nullptr);
        EXPECT_EQ(accepted[2], 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Families, HardwareLoaderRebootTest,
                         ::testing::Values(LoaderCase{"M2", "M2", false, kNoFailure},
                                           LoaderCase{"M2WithApplication", "M2", true, kNoFailure},
                                           LoaderCase{"E2", "E2", false, kNoFailure},
                                           LoaderCase{"E2WithApplication", "E2", true, kNoFailure},
                                           LoaderCase{"M2BootDataCannotBeMapped", "M2", false,
                                                      Manager::kBootDataAddress},
                                           LoaderCase{"M2GpioCannotBeMapped", "M2", true, kLoaderGpio},
                                           LoaderCase{"E2ModuleStopCannotBeMapped", "E2", false, kModuleStop1},
                                           LoaderCase{"M2WatchdogCounterCannotBeMapped", "M2", false, kRclkCounter},
                                           LoaderCase{"E2WatchdogStartCannotBeMapped", "E2", false, kRclkControlA}),
                         [](const ::testing::TestParamInfo<LoaderCase>& info) { return std::string(info.param.name); });

struct IMX35Case {
    const char* name;
    const char* baseFolder;  // AUTOLOADPATH, nullptr for the default
    std::string script;      // as it stands in the command
};

class HardwareLoaderRebootIMX35Test : public HardwareTest, public ::testing::WithParamInterface<IMX35Case> {};

TEST_P(HardwareLoaderRebootIMX35Test, SelectsTheLoaderWithTheApplicationScriptThenResets)
{
    const IMX35Case& c = GetParam();
    TestSupport::ScopedEnvironment base("AUTOLOADPATH", c.baseFolder);
    UseFamily("iMX35");
    PowerCircuit::Install();

    Manager::ShutdownToLoader();

    std::vector<Platform::RecordedCommand> commands = Platform::CommandRecord::Entries();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].kind, "system");
    // The register is read, passed through the awk script and written back. The script path is
    // bare when plain, single-quoted when it holds blanks or shell text, and a quote inside
    // becomes '\''.
    EXPECT_EQ(commands[0].text, "out32 0x53f80018 `in32 0x53f80018 | awk -f " + c.script + "`");
    EXPECT_EQ(LogTexts(),
              (std::vector<std::string>{"HardwareManager: ShutdownToLoader iMX35", "HardwareManager: Shutdown iMX35",
                                        "Simulated device: watchdog software reset"}));
    // After the command, a 16-bit write of 0 to the watchdog control triggers the reset.
    ExpectWrites({{PowerCircuit::kIMX35WatchdogControl, 0, 16}});
    EXPECT_EQ(PowerCircuit::PowerOffCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    BaseFolders, HardwareLoaderRebootIMX35Test,
    ::testing::Values(IMX35Case{"DefaultPaths", nullptr, "/fs/etfs/app/bootToLoader.awk"},
                      IMX35Case{"PlainOtherFolder", "/fs/sd-card_2.x/", "/fs/sd-card_2.x/app/bootToLoader.awk"},
                      IMX35Case{"FolderWithBlank", "/fs/my disk/", "'/fs/my disk/app/bootToLoader.awk'"},
                      IMX35Case{"FolderWithShellText", "/fs/$(reboot)`x`/", "'/fs/$(reboot)`x`/app/bootToLoader.awk'"},
                      IMX35Case{"FolderWithQuote", "/fs/it's/", "'/fs/it'\\''s/app/bootToLoader.awk'"}),
    [](const ::testing::TestParamInfo<IMX35Case>& info) { return std::string(info.param.name); });

class HardwareLoaderRebootNoFamilyTest : public HardwareTest {};

// Without a family nothing happens, even with the application present and an invalid boot-data
// region.
TEST_F(HardwareLoaderRebootNoFamilyTest, DoesNothing)
{
    PowerCircuit::Install();
    WriteFile("/fs/etfs/app/TrellisCANApp", "");
    SetBootData(BootCodeWords(), false);
    const std::vector<uint8_t> before = PhysicalMemory::GetBytes(Manager::kBootDataAddress, Manager::kBootDataSize);
    const auto start = Platform::Clock::Monotonic();

    Manager::ShutdownToLoader();

    EXPECT_TRUE(PhysicalMemory::Writes().empty());
    EXPECT_TRUE(LogTexts().empty());
    EXPECT_TRUE(Platform::CommandRecord::Entries().empty());
    EXPECT_EQ(PhysicalMemory::GetBytes(Manager::kBootDataAddress, Manager::kBootDataSize), before);
    // The simulated clock has not moved, so there was no 250 ms pause either.
    EXPECT_EQ(Platform::Clock::Monotonic(), start);
    EXPECT_EQ(PowerCircuit::PowerOffCount(), 0);
}

}  // namespace
}  // namespace HardwareTests
