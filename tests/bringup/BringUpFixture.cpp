/*
 * Runs the bootloader's start-up against a simulated device and captures what it prints. SetUp
 * unsets the variables start-up reads and registers the simulated start-up programs. StartUp then
 * runs the bootloader with a fixed argv and a stub hand-over, keeping stdout in output for
 * TimingLines to filter.
 */
#include "tests/bringup/BringUpFixture.h"

#include "bootloader/BringUp.h"
#include "platform/simulation/BringUpPrograms.h"

#include <iostream>
#include <sstream>

namespace BringUpTests {

namespace {

// Start-up alone: the controller's run is tested with the whole device.
int HandOverToTest()
{
    // Tests check that this line ends the captured output.
    std::cout << "hand-over to the application controller" << std::endl;
    return 0;
}

}  // namespace

void BringUpFixture::SetUp()
{
    DeviceTest::SetUp();
    // Each ScopedEnvironment unsets its variable and stays in environment_ until the fixture ends.
    for (const char* name : {"APPLICATION_VERSION", "DEVICEFAMILY", "GRAPHICS_ROOT", "feature_lcd", "feature_backlight"}) {
        environment_.push_back(std::make_unique<TestSupport::ScopedEnvironment>(name, nullptr));
    }
    Platform::InstallBringUpPrograms();
}

int BringUpFixture::StartUp(int argc)
{
    char name[] = "bootloader";
    char first[] = "first";
    char second[] = "second";
    // argc picks how many of these the bootloader sees; for example, 2 gives the program name and
    // "first".
    char* argv[] = {name, first, second, nullptr};
    TestSupport::StdoutCapture capture;
    int result = Boot::RunBootloader(argc, argv, HandOverToTest);
    output = capture.Text();
    return result;
}

std::vector<std::string> BringUpFixture::TimingLines() const
{
    std::vector<std::string> lines;
    std::istringstream text(output);
    const std::string suffix = " milliseconds";
    for (std::string line; std::getline(text, line);) {
        // The length is checked first so the suffix comparison never starts before the line's
        // beginning.
        if (line.size() >= suffix.size() && line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

}  // namespace BringUpTests
