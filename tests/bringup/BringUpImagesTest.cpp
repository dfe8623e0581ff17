// What start-up leaves on the device: the unpacked images and their modes, the links, the
// environment, the graphics configuration, the log lines and the timing lines.

#include "tests/bringup/BringUpFixture.h"

#include "bootloader/EmbeddedArchive.h"
#include "tests/support/ReadLink.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using BringUpTests::BringUpFixture;
using TestSupport::ReadLink;

// Every file the loader image must leave as a regular file in /tmp.
const char* const kLoaderMembers[] = {
    "graphics800x480.conf", "graphics1280x480.conf", "graphics1280x768.conf", "graphics1920x720.conf",
    "graphics1280x800.conf", "services", "passwd", "shadow", "ftpusers", "inetd.conf", "i2c-rcar", "i2c-rcar_i2c",
    "power-fail", "thermal", "thermalmgr", "screen", "backlight-m2", "pwm-mx", "pwmdctl", "touch-dura",
    "devb-mmcsd-rcarm2-tarnwell-sdhi", "devc-sercan", "devc-serscif485", "sync", "setconf"};
// Every file the utilities image must leave as a regular file in /tmp.
const char* const kUtilityMembers[] = {"LinkApp", "login", "ftpd", "telnetd", "io-pkt-v4-hc", "devnp-asix.so",
                                       "devc-pty", "qconn", "inetd", "ifconfig", "autoipd", "random", "mount", "on",
                                       "cp", "chmod", "rm"};

// Keeps the permission bits plus setuid, setgid and sticky. A path that cannot be stat'ed gives 0,
// which no expected mode equals.
mode_t ModeOf(const std::string& hostPath)
{
    struct stat info;
    return ::stat(hostPath.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Maps an unset variable to the text (unset), so tests can compare it like any other value.
std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "(unset)";
}

using BringUpTest = BringUpFixture;

TEST_F(BringUpTest, UnpacksBothImagesIntoTmpWithSafeAccountFiles)
{
    EXPECT_EQ(StartUp(1), 0);

    for (const char* member : kLoaderMembers) {
        EXPECT_TRUE(fs::is_regular_file(Host(std::string("/tmp/") + member))) << member;
    }
    for (const char* member : kUtilityMembers) {
        EXPECT_TRUE(fs::is_regular_file(Host(std::string("/tmp/") + member))) << member;
    }
    // The archives themselves are removed once unpacked.
    EXPECT_FALSE(Exists("/tmp/ldrfs.tar.gz"));
    EXPECT_FALSE(Exists("/tmp/utilities.tar.gz"));

    // Every top-level entry is opened to all, but the account files stay private.
    for (const auto& entry : fs::directory_iterator(Host("/tmp"))) {
        std::string name = entry.path().filename().string();
        // passwd is readable by all (0644), shadow by its owner only (0600), and every other entry
        // is 0777.
        mode_t expected = name == "passwd" ? 0644 : name == "shadow" ? 0600 : 0777;
        EXPECT_EQ(ModeOf(entry.path().string()), expected) << name;
    }
    // No account has a password built in.
    std::istringstream shadow(ReadFile("/tmp/shadow"));
    int accounts = 0;
    for (std::string line; std::getline(shadow, line); ++accounts) {
        // Takes the second colon-separated field; for example, "root:*:0" gives "*". The password
        // must be "*" or start with "!", both of which lock the account.
        std::string password = line.substr(line.find(':') + 1);
        password = password.substr(0, password.find(':'));
        EXPECT_TRUE(password == "*" || password.rfind("!", 0) == 0) << line;
    }
    // The file must have at least one line, so the loop above really checked something.
    EXPECT_GT(accounts, 0);
    // passwd defines root with x in its password field.
    EXPECT_NE(ReadFile("/tmp/passwd").find("root:x:"), std::string::npos);
}

TEST_F(BringUpTest, LinksTheServiceFilesAndSetsTheEnvironment)
{
    // These values are set before start-up to show that start-up overwrites them below.
    setenv("DEVICEFAMILY", "E2", 1);
    setenv("APPLICATION_VERSION", "1.0.0", 1);

    StartUp(1);

    const std::pair<const char*, const char*> links[] = {
        {"/tmp/services", "/etc/services"}, {"/tmp/passwd", "/etc/passwd"},       {"/tmp/shadow", "/etc/shadow"},
        {"/tmp/ftpusers", "/etc/ftpusers"}, {"/tmp/inetd.conf", "/etc/inetd.conf"}, {"/tmp/login", "/bin/login"},
        {"/tmp/ftpd", "/usr/sbin/ftpd"},    {"/tmp/telnetd", "/usr/sbin/telnetd"}};
    for (const auto& link : links) {
        // Each /etc, /bin or /usr/sbin path is a link to the host path of its /tmp file and reads
        // the same bytes.
        EXPECT_EQ(ReadLink(Host(link.second)), Host(link.first)) << link.second;
        EXPECT_EQ(ReadFile(link.second), ReadFile(link.first)) << link.second;
    }
    EXPECT_EQ(Environment("APPLICATION_VERSION"), "4.747.0");
    EXPECT_EQ(Environment("DEVICEFAMILY"), "M2");
    EXPECT_EQ(Environment("GRAPHICS_ROOT"), "/tmp");
    // Every program start-up runs is one the simulated device plays.
    for (const Platform::RecordedCommand& command : Platform::CommandRecord::Entries()) {
        // A command the simulation does not play would be recorded with played false.
        EXPECT_TRUE(command.played) << command.text;
    }
}

TEST_F(BringUpTest, PrintsTheTimingLinesAndHandsOver)
{
    // The graphics service starts but never serves its node: its wait takes the whole 5 s.
    Platform::Programs::SetNodesAppear("screen", false);

    StartUp(1);

    // Steps before the screen wait report 0 ms and the rest 5000 ms, so the failed screen wait is
    // the only time that passes here.
    EXPECT_EQ(TimingLines(), (std::vector<std::string>{
                                 "Bootloader: Extracted ldrfs.tar.gz at 0 milliseconds",
                                 "Bootloader: Extracted utilities.tar.gz at 0 milliseconds",
                                 "Bootloader: Set /tmp permissions at 0 milliseconds",
                                 "Bootloader: i2c-rcar at 0 milliseconds",
                                 "Bootloader: power-fail at 0 milliseconds",
                                 "Bootloader: random and thermal at 0 milliseconds",
                                 "Bootloader: screen and backlight ready at 5000 milliseconds",
                                 "Bootloader: logo started at 5000 milliseconds",
                                 "Bootloader: starting app controller at 5000 milliseconds",
                             }));
    // The timed-out wait prints this line, and start-up carries on.
    EXPECT_NE(output.find("Unable to access /dev/screen\n"), std::string::npos);
    const std::string last = "hand-over to the application controller\n";
    // Guards the substr below against output shorter than the marker.
    ASSERT_GE(output.size(), last.size());
    // The hand-over line is the last thing printed, so start-up prints nothing after the
    // hand-over.
    EXPECT_EQ(output.substr(output.size() - last.size()), last);
}

struct GraphicsCase {
    const char* name;
    const char* lcd;         // feature_lcd, or null
    const char* existing;    // what /tmp/graphics.conf is before start-up: null, "file" or a link target
    bool screenThere;        // "/dev/screen" already served
    const char* linkTarget;  // the expected link, or null when graphics.conf is not a new link
    const char* logLine;     // the expected system-log line, or null
};

// Lets googletest print a case by its name.
void PrintTo(const GraphicsCase& c, std::ostream* out) { *out << c.name; }

class BringUpGraphicsTest : public BringUpFixture, public ::testing::WithParamInterface<GraphicsCase> {};

TEST_P(BringUpGraphicsTest, LinksTheConfigurationForTheDisplay)
{
    const GraphicsCase& c = GetParam();
    if (c.lcd) {
        setenv("feature_lcd", c.lcd, 1);
    }
    // existing is either the word "file", for a regular file whose content must be kept, or a link
    // target set through the path manager.
    if (c.existing && std::string(c.existing) == "file") {
        WriteFile("/tmp/graphics.conf", "kept");
    } else if (c.existing) {
        Platform::PathmgrSymlink(c.existing, "/tmp/graphics.conf");
    }
    if (c.screenThere) {
        // An empty node stands for a /dev/screen that is already served.
        Touch("/dev/screen");
    }

    StartUp(1);

    // There are three outcomes: a new link to the expected configuration, the existing file left
    // unchanged, or no graphics.conf at all.
    if (c.linkTarget) {
        EXPECT_EQ(ReadLink(Host("/tmp/graphics.conf")), Host(c.linkTarget));
        EXPECT_EQ(ReadFile("/tmp/graphics.conf"), ReadFile(c.linkTarget));
    } else if (c.existing) {
        EXPECT_EQ(ReadFile("/tmp/graphics.conf"), "kept");
    } else {
        EXPECT_FALSE(Exists("/tmp/graphics.conf"));
    }
    // GRAPHICS_ROOT is set only when start-up itself had to wait for the screen.
    EXPECT_EQ(Environment("GRAPHICS_ROOT"), c.screenThere ? "(unset)" : "/tmp");
    std::vector<std::string> lines;
    for (const Platform::SystemLogLine& line : Platform::SystemLog::Lines()) {
        // Every system-log line carries the same code and severity; only the text differs between
        // cases.
        EXPECT_EQ(line.code, 12345);
        EXPECT_EQ(line.severity, 6);
        lines.push_back(line.text);
    }
    EXPECT_EQ(lines, c.logLine ? std::vector<std::string>{c.logLine} : std::vector<std::string>{});
}

const GraphicsCase kGraphicsCases[] = {
    {"Lcd1", "1", nullptr, false, "/tmp/graphics1280x480.conf", "Bootloader: lcd type = 1"},
    {"Lcd2", "2", nullptr, false, "/tmp/graphics1280x768.conf", "Bootloader: lcd type = 2"},
    {"Lcd3", "3", nullptr, false, "/tmp/graphics1920x720.conf", "Bootloader: lcd type = 3"},
    {"Lcd4", "4", nullptr, false, "/tmp/graphics1280x800.conf", "Bootloader: lcd type = 4"},
    {"Lcd7", "7", nullptr, false, "/tmp/graphics800x480.conf", "Bootloader: lcd type = 7"},
    {"LcdNotANumber", "wide", nullptr, false, "/tmp/graphics800x480.conf", "Bootloader: lcd type = 0"},
    {"LcdReplacesAnOldLink", "1", "/tmp/graphics1280x800.conf", false, "/tmp/graphics1280x480.conf",
     "Bootloader: lcd type = 1"},
    {"NoLcd", nullptr, nullptr, false, "/tmp/graphics800x480.conf", nullptr},
    {"NoLcdKeepsAnExistingFile", nullptr, "file", false, nullptr, nullptr},
    {"ScreenAlreadyServed", "2", nullptr, true, nullptr, nullptr},
};

// Names each instance after its case, such as
// Displays/BringUpGraphicsTest.LinksTheConfigurationForTheDisplay/Lcd3.
INSTANTIATE_TEST_SUITE_P(Displays, BringUpGraphicsTest, ::testing::ValuesIn(kGraphicsCases),
                         [](const ::testing::TestParamInfo<GraphicsCase>& info) { return std::string(info.param.name); });

TEST_F(BringUpTest, BacklightTypeIsLogged)
{
    setenv("feature_backlight", "2", 1);

    StartUp(1);

    // The backlight type alone produces exactly one log line.
    ASSERT_EQ(Platform::SystemLog::Lines().size(), 1u);
    EXPECT_EQ(Platform::SystemLog::Lines()[0].text, "Bootloader: backlight type = 2");
}

TEST_F(BringUpTest, AnImageThatIsNoArchiveIsDeletedAndLeavesNothing)
{
    // sizeof counts the closing zero byte, so 22 bytes go to the extractor.
    const unsigned char bytes[] = "not an archive at all";
    TestSupport::StdoutCapture capture;

    ExtractEmbeddedArchive("/tmp/broken.tar.gz", bytes, bytes + sizeof bytes);
    // A file that cannot be written or read back: nothing happens.
    ExtractEmbeddedArchive("/missing/folder.tar.gz", bytes, bytes + sizeof bytes);

    // The broken archive was written, failed to unpack and was deleted, leaving /tmp empty.
    EXPECT_TRUE(fs::is_empty(Host("/tmp")));
    // No folder is created for a path whose parent does not exist.
    EXPECT_FALSE(Exists("/missing"));
}

}  // namespace
