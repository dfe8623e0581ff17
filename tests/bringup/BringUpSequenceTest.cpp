// The exact commands start-up hands to the shell, for each kind of device it may find.

#include "tests/bringup/BringUpFixture.h"

#include <initializer_list>

namespace {

using Commands = std::vector<std::string>;

// Concatenates the parts in order; for example, {a, b} and {c} give {a, b, c}. Empty parts add
// nothing.
Commands Join(std::initializer_list<Commands> parts)
{
    Commands all;
    for (const Commands& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

const Commands kSetconf = {"setconf _CS_LIBPATH /proc/boot:/tmp"};
// Each fragment is a driver start and, where start-up waits for it, the waitfor that follows.
const Commands kI2cRcar = {"i2c-rcar -u3 --u6 &", "waitfor /dev/i2c6"};
const Commands kPowerFail = {"power-fail"};
const Commands kRandom = {"random -p"};
const Commands kThermal = {"thermal &"};
const Commands kScreen = {"screen &"};
const Commands kPwm0 = {"pwm-mx -d clksrc=5 -b 0xe6e36000 -u 0 -p 0xe6060074 -o 22 -e 0"};
const Commands kPwm1 = {"pwm-mx -d clksrc=5 -b 0xe6e33000 -u 1 -p 0xe6060008 -o 24 -e 0"};
// Start-up waits for these three nodes together, after starting both pwm drivers and before
// thermalmgr.
const Commands kWaitPwm = {"waitfor /dev/thermal", "waitfor /dev/pwm0", "waitfor /dev/pwm1"};
const Commands kThermalmgr = {"thermalmgr"};
const Commands kWaitScreen = {"waitfor /dev/backlight1", "waitfor /dev/screen"};
const Commands kBuses = {"i2c-rcar_i2c -c1 --u1 &", "i2c-rcar_i2c -c4 --u4 &", "i2c-rcar_i2c -c5 --u5 &"};
const Commands kWaitBuses = {"waitfor /dev/i2c1", "waitfor /dev/i2c4", "waitfor /dev/i2c5"};
const Commands kSpi = {"spi-master -u0 -d msiof channel=0"};
const Commands kWaitSpi = {"waitfor /dev/spi0"};
const Commands kTouch = {"touch-dura"};
const Commands kWaitTouch = {"waitfor /dev/touch-dura"};
const Commands kSdCard = {
    "devb-mmcsd-rcarm2-tarnwell-sdhi mmcsd channel=0 disk name=sd blk "
    "cache=4M,automount=sd0t6:/mnt/sd,automount=sd0t11:/mnt/sd,automount=sd0t12:/mnt/sd"};
const Commands kNetwork = {"io-pkt-v4-hc",
                           "waitfor /dev/socket",
                           "devc-pty",
                           "waitfor /dev/ptyp0",
                           "qconn",
                           "inetd",
                           "mount -T io-pkt devnp-asix.so",
                           "ifconfig ax0 192.168.0.2 netmask 255.255.255.0",
                           "autoipd -i ax0 -f &"};
const Commands kRs485Shell = {"devc-serscif485 -e -F -u4 -b38400 -a 0xE6050008 -p 12 scif4", "waitfor /dev/rs4854",
                              "on -t /dev/rs4854 /bin/login"};
const Commands kCanShell = {"devc-sercan", "on -t /dev/sercan1 /bin/login"};
// The empty fragment, for a slot where nothing runs.
const Commands kNone = {};

// Start-up on a fresh device, with the choices after the screen wait and at the end given.
Commands FreshDevice(const Commands& backlight, const Commands& logo, const Commands& testMode)
{
    // The backlight slot sits between screen and the second pwm driver, the logo slot between the
    // screen wait and the buses, and the test-mode slot after the network.
    return Join({kSetconf, kI2cRcar, kPowerFail, kRandom, kThermal, kScreen, backlight, kPwm1, kWaitPwm, kThermalmgr,
                 kWaitScreen, logo, kBuses, kWaitBuses, kSpi, kWaitSpi, kTouch, kWaitTouch, kSdCard, kNetwork,
                 testMode});
}

struct Scenario {
    const char* name;
    int argc;
    std::vector<std::string> present;  // nodes and files there before start-up
    const char* lcd;                   // feature_lcd, or null
    const char* backlight;             // feature_backlight, or null
    Commands expected;
    std::vector<std::string> goneAfter;
    std::vector<std::string> thereAfter;
};

// With all these present, start-up starts none of their drivers, but it still runs the waits,
// setconf, power-fail and the network.
const std::vector<std::string> kEveryNode = {
    "/dev/i2c-rcar", "/dev/random", "/dev/thermal",  "/dev/screen",    "/dev/pwm0",
    "/dev/pwm1",     "/dev/thermalmgr", "/dev/backlight1", "/dev/i2c1", "/dev/i2c4",
    "/dev/i2c5",     "/dev/spi0",   "/dev/touch-dura", "/dev/devb-mmcsd-rcarm2-tarnwell-sdhi", "/dev/rs4854"};

// One argument (argc 2) drives both pwm outputs, two (argc 3) start the custom logo, and none
// starts the standard logo. DvTest on the device removes ProductionTest and opens a login on the
// CAN line. DvTest only on the stick is copied and made executable, with no shell. A present
// RS-485 node drops that shell. Backlight types 1 and 2 replace the first pwm start, other values
// keep it, and a present pwm0 node drops it.
const Scenario kScenarios[] = {
    {"FreshDevice", 1, {}, nullptr, nullptr, FreshDevice(kPwm0, kNone, kRs485Shell), {}, {}},
    {"EveryNodeThere", 1, kEveryNode, nullptr, nullptr,
     Join({kSetconf, kPowerFail, kWaitPwm, kWaitScreen, kWaitBuses, kWaitSpi, kWaitTouch, kNetwork}), {}, {}},
    {"OneArgumentDrivesThePwmOutputs", 2, {"/fs/etfs/app/logocust", "/fs/etfs/app/logo"}, nullptr, nullptr,
     FreshDevice(kPwm0, {"pwmdctl -e -d 100 -p 100 /dev/pwm0", "pwmdctl -e -d 100 -p 100 /dev/pwm1"}, kRs485Shell),
     {}, {}},
    {"TwoArgumentsStartTheCustomLogo", 3, {"/fs/etfs/app/logocust", "/fs/etfs/app/logo"}, nullptr, nullptr,
     FreshDevice(kPwm0, {"/fs/etfs/app/logocust &"}, kRs485Shell), {}, {}},
    {"NoArgumentStartsTheStandardLogo", 1, {"/fs/etfs/app/logo"}, nullptr, nullptr,
     FreshDevice(kPwm0, {"/fs/etfs/app/logo &"}, kRs485Shell), {}, {}},
    {"DvTestOnTheDevice", 1, {"/fs/etfs/DvTest", "/fs/etfs/ProductionTest"}, nullptr, nullptr,
     FreshDevice(kPwm0, kNone, Join({{"rm -f /fs/etfs/ProductionTest"}, kCanShell})), {"/fs/etfs/ProductionTest"},
     {"/fs/etfs/DvTest"}},
    {"DvTestOnTheDeviceWithoutProductionTest", 1, {"/fs/etfs/DvTest"}, nullptr, nullptr,
     FreshDevice(kPwm0, kNone, kCanShell), {}, {}},
    {"DvTestOnTheStick", 1, {"/mnt/stick/DvTest", "/fs/etfs/ProductionTest"}, nullptr, nullptr,
     FreshDevice(kPwm0, kNone, {"cp /mnt/stick/DvTest /fs/etfs/.", "chmod 777 /fs/etfs/DvTest", "sync"}), {},
     {"/fs/etfs/DvTest", "/fs/etfs/ProductionTest"}},
    {"DvTestOnBoth", 1, {"/fs/etfs/DvTest", "/mnt/stick/DvTest"}, nullptr, nullptr,
     FreshDevice(kPwm0, kNone, kCanShell), {}, {}},
    {"NoDvTestWithTheRs485LineThere", 1, {"/dev/rs4854"}, nullptr, nullptr, FreshDevice(kPwm0, kNone, kNone), {}, {}},
    {"LcdTypeChangesNoCommand", 1, {}, "3", nullptr, FreshDevice(kPwm0, kNone, kRs485Shell), {}, {}},
    {"BacklightType1", 1, {}, nullptr, "1", FreshDevice({"backlight-m2 -u 0"}, kNone, kRs485Shell), {}, {}},
    {"BacklightType2", 1, {}, nullptr, "2",
     FreshDevice({"pwm-mx -d clksrc=5 -b 0xe6e36000 -u 0 -p 0xe6060074 -o 22 -e 0 -S"}, kNone, kRs485Shell), {}, {}},
    {"BacklightOtherType", 1, {}, nullptr, "9", FreshDevice(kPwm0, kNone, kRs485Shell), {}, {}},
    {"BacklightTypeWithThePwmNodeThere", 1, {"/dev/pwm0"}, nullptr, "1",
     Join({kSetconf, kI2cRcar, kPowerFail, kRandom, kThermal, kScreen, kPwm1, kWaitPwm, kThermalmgr, kWaitScreen,
           kBuses, kWaitBuses, kSpi, kWaitSpi, kTouch, kWaitTouch, kSdCard, kNetwork, kRs485Shell}),
     {}, {}},
};

// Lets googletest print a scenario by its name.
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

class BringUpSequenceTest : public BringUpTests::BringUpFixture, public ::testing::WithParamInterface<Scenario> {};

TEST_P(BringUpSequenceTest, RunsExactlyTheseCommands)
{
    const Scenario& scenario = GetParam();
    // Touch makes each path as an empty file or node, which is enough for start-up's existence
    // checks.
    for (const std::string& path : scenario.present) {
        Touch(path);
    }
    if (scenario.lcd) {
        setenv("feature_lcd", scenario.lcd, 1);
    }
    if (scenario.backlight) {
        setenv("feature_backlight", scenario.backlight, 1);
    }

    // argc counts the program name, so 1 means no arguments.
    EXPECT_EQ(StartUp(scenario.argc), 0);

    // The whole list is compared in order, so a missing, extra or reordered command fails.
    EXPECT_EQ(Platform::CommandRecord::Texts(), scenario.expected);
    for (const std::string& path : scenario.goneAfter) {
        EXPECT_FALSE(Exists(path)) << path;
    }
    for (const std::string& path : scenario.thereAfter) {
        EXPECT_TRUE(Exists(path)) << path;
    }
    // Every node start-up waits for came up or was there: no wait ran into its time-out.
    EXPECT_EQ(output.find("Unable to access"), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Devices, BringUpSequenceTest, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

}  // namespace
