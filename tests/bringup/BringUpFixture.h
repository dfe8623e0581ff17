#pragma once
// A fresh simulated device for each start-up: empty device root, the start-up programs
// registered, the environment variables start-up reads or sets unset (and restored afterwards).

#include "tests/support/DeviceTest.h"

#include <memory>
#include <string>
#include <vector>

namespace BringUpTests {

class BringUpFixture : public TestSupport::DeviceTest {
protected:
    void SetUp() override;

    // Runs start-up with argc arguments (the program name counted) and keeps its output.
    int StartUp(int argc);
    // The output lines that end in " milliseconds".
    std::vector<std::string> TimingLines() const;
    // Makes an empty file or node.
    void Touch(const std::string& devicePath) const { WriteFile(devicePath, ""); }

    std::string output;

private:
    std::vector<std::unique_ptr<TestSupport::ScopedEnvironment>> environment_;
};

}  // namespace BringUpTests
