// The image goes to the driver in chunks of at most 1024 bytes, in order, and is programmed once.

#include "tests/support/BootImageTest.h"

#include "bootloader/install/BootStrapInstaller.h"
#include "bootloader/install/IplInstaller.h"
#include "bootloader/install/TouchInstaller.h"
#include "platform/simulation/CoreHardware.h"
#include "platform/simulation/FirmwareTargets.h"

#include <memory>
#include <tuple>

namespace BootImageTests {
namespace {

using Platform::BootFlashDevice;
using Platform::TouchDuraDevice;

// The three installers under test; Name indexes its text table by this order, so a new target must
// go at the same place in both.
enum class Target { Bootstrap, Ipl, UicoTouch };

// What one device was sent: the length of each chunk command, the code of every other command in
// order, and the bytes it ended up programming.
struct Sent {
    std::vector<size_t> chunkLengths;
    std::vector<int> programCommands;
    std::vector<uint8_t> programmed;
};

// Works on the log of either simulated device, since it only reads each record's command and
// length fields.
template <typename Log>
Sent SentTo(const Log& log, unsigned chunkCommand)
{
    Sent sent;
    for (const auto& command : log) {
        // Every command other than the chunk one counts as a program command, so a stray extra
        // command shows up as a mismatch in programCommands rather than being ignored.
        if (static_cast<unsigned>(command.command) == chunkCommand) {
            sent.chunkLengths.push_back(command.length);
        } else {
            sent.programCommands.push_back(command.command);
        }
    }
    return sent;
}

class BootImageChunkTest : public BootImageTest, public ::testing::WithParamInterface<std::tuple<Target, size_t>> {};

TEST_P(BootImageChunkTest, ImageGoesOverInWholeChunksAndTheRest)
{
    const Target target = std::get<0>(GetParam());
    const size_t size = std::get<1>(GetParam());
    // The seed follows the size, so each size gets its own bytes but the same bytes on every run.
    const std::string data = RandomBytes(size, static_cast<uint32_t>(size) + 5);
    std::shared_ptr<BootFlashDevice> flash = Platform::InstallBootFlash(Platform::FactoryData());
    std::shared_ptr<TouchDuraDevice> touch = Platform::InstallUicoTouch();

    std::unique_ptr<Boot::ComponentInstallerBase> installer;
    unsigned program = 0;
    switch (target) {
    case Target::Bootstrap:
        installer = std::make_unique<Boot::BootStrapInstaller>();
        program = BootFlashDevice::kProgramBootstrap;
        break;
    case Target::Ipl:
        installer = std::make_unique<Boot::IplInstaller>();
        program = BootFlashDevice::kProgramIpl;
        break;
    case Target::UicoTouch:
        installer = std::make_unique<Boot::TouchInstaller>();
        program = TouchDuraDevice::kProgramTune;
        break;
    }
    // Component types 2, 8 and 9 pick the bootstrap, IPL and touch tune; the version is high
    // enough not to trip the bootstrap's HS400 guard.
    Pack(target == Target::UicoTouch ? 9 : target == Target::Ipl ? 8 : 2, 3000000, data);
    EXPECT_EQ(1, Run(*installer));

    Sent sent;
    // A tune must reach only the touch controller and a boot image only the flash, so the other
    // device's log has to stay empty.
    if (target == Target::UicoTouch) {
        sent = SentTo(touch->Log(), TouchDuraDevice::kNextChunk);
        ASSERT_EQ(1u, touch->Programmed().size());
        sent.programmed = touch->Programmed()[0].tune;
        EXPECT_TRUE(flash->Log().empty());
    } else {
        sent = SentTo(flash->Log(), BootFlashDevice::kNextChunk);
        ASSERT_EQ(1u, flash->Programmed().size());
        sent.programmed = flash->Programmed()[0].image;
        EXPECT_TRUE(touch->Log().empty());
    }
    std::vector<size_t> expected;
    // Cuts the size into 1024-byte pieces the way the driver should see them: 2049 gives 1024,
    // 1024, 1; 0 gives no chunk at all, yet one program command is still expected.
    for (size_t left = size; left > 0; left -= std::min<size_t>(left, 1024)) {
        expected.push_back(std::min<size_t>(left, 1024));
    }
    EXPECT_EQ(expected, sent.chunkLengths);
    EXPECT_EQ(std::vector<int>{static_cast<int>(program)}, sent.programCommands);
    EXPECT_TRUE(data == std::string(sent.programmed.begin(), sent.programmed.end()));
}

std::string Name(const ::testing::TestParamInfo<std::tuple<Target, size_t>>& info)
{
    // Builds names such as "Ipl_2049"; the index relies on the enum's order.
    const char* names[] = {"Bootstrap", "Ipl", "UicoTouch"};
    return std::string(names[static_cast<int>(std::get<0>(info.param))]) + "_" + std::to_string(std::get<1>(info.param));
}

// Crosses each target with sizes around the chunk edge: empty, one byte, exactly one chunk,
// exactly two, and two plus one byte.
INSTANTIATE_TEST_SUITE_P(Sizes, BootImageChunkTest,
                         ::testing::Combine(::testing::Values(Target::Bootstrap, Target::Ipl, Target::UicoTouch),
                                            ::testing::Values(size_t{0}, size_t{1}, size_t{1024}, size_t{2048},
                                                              size_t{2049})),
                         Name);

}  // namespace
}  // namespace BootImageTests
