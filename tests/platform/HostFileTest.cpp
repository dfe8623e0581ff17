// The simulated devices' state files of the host: replaced whole or not at all.

#include "platform/simulation/HostFile.h"
#include "tests/support/DeviceTest.h"

#include <unistd.h>

#include <string>

namespace {

class HostFileTest : public TestSupport::DeviceTest {
protected:
    bool Replace(const std::string& devicePath, const std::string& content)
    {
        return Platform::ReplaceHostFile(Host(devicePath), content.data(), content.size());
    }
};

TEST_F(HostFileTest, TheFileIsReplacedWholeNotRewrittenInPlace)
{
    // A second name for the old file shows whether its bytes were overwritten.
    WriteFile("/.host/state.bin", "old state");
    ASSERT_EQ(::link(Host("/.host/state.bin").c_str(), Host("/.host/old-state").c_str()), 0);

    ASSERT_TRUE(Replace("/.host/state.bin", std::string("new\0state", 9)));
    EXPECT_EQ(ReadFile("/.host/state.bin"), std::string("new\0state", 9));
    EXPECT_EQ(ReadFile("/.host/old-state"), "old state");
    EXPECT_FALSE(Exists("/.host/state.bin.new"));

    // A missing folder is made first.
    ASSERT_TRUE(Replace("/.host/deeper/still/state.bin", "first"));
    EXPECT_EQ(ReadFile("/.host/deeper/still/state.bin"), "first");
}

TEST_F(HostFileTest, AFailedReplacementKeepsWhatThePathHeldAndLeavesNothingBeside)
{
    // A full disk cuts the write short: the old file must not be torn.
    WriteFile("/.host/state.bin", "old state");
    {
        TestSupport::ScopedFileSizeLimit full(4);
        EXPECT_FALSE(Replace("/.host/state.bin", std::string(64, 'x')));
    }
    EXPECT_EQ(ReadFile("/.host/state.bin"), "old state");
    EXPECT_FALSE(Exists("/.host/state.bin.new"));

    // A folder that holds a file cannot be renamed over.
    WriteFile("/.host/busy/inside", "kept");
    EXPECT_FALSE(Replace("/.host/busy", "new state"));
    EXPECT_EQ(ReadFile("/.host/busy/inside"), "kept");
    EXPECT_FALSE(Exists("/.host/busy.new"));
}

}  // namespace
