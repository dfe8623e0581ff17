/*
 * Runs start-up as a fixed chain of helper stages called from RunBootloader, each given the same
 * start time so that every timing line counts milliseconds from one moment. The stages pass
 * nothing to each other directly and share only the process environment and the filesystem.
 * SetEnvironment and SetUpGraphics set variables before the commands that follow run. UnpackImages
 * has to come before the drivers and links, which use files it puts into /tmp/. Every command goes
 * through Run, which drops its result, so no failure stops the chain.
 */
#include "bootloader/BringUp.h"

#include "bootloader/ControllerHandOver.h"
#include "bootloader/EmbeddedArchive.h"
#include "bootloader/EmbeddedImages.h"

#include "CoreSystem/SystemLogCode.h"
#include "CoreSystem/Utilities.h"

#include "platform/DeviceFiles.h"
#include "platform/PathManager.h"
#include "platform/Shell.h"
#include "platform/SystemLog.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace Boot {

namespace {

// The serial-line test shells start the login program, never a shell without a password.
constexpr const char* kTestShellProgram = "/bin/login";

// The PWM 0 command used when feature_backlight is unset or holds a type other than 1 or 2; type 2
// runs this same command with -S added.
const char* const kDefaultPwm0 = "pwm-mx -d clksrc=5 -b 0xe6e36000 -u 0 -p 0xe6060074 -o 22 -e 0";

// Drops the platform call's result, so a command that fails never stops the start-up.
void Run(const std::string& command) { Platform::System(command); }

// The link's result is dropped as well; a failed link only leaves the path as it was.
void Link(const char* target, const char* link) { Platform::PathmgrSymlink(target, link); }

// Prints the time since start: a start of 1000 and a now of 1450 print "...at 450 milliseconds".
// The flush puts the line out before the next command runs.
void TimingLine(const char* text, uint64_t start)
{
    uint64_t now = CoreSystem::Utilities::GetMonotonicMilliseconds();
    std::cout << text << (now - start) << " milliseconds\n" << std::flush;
}

// An environment number in base 10; text that is not a number gives 0.
unsigned EnvironmentNumber(const char* text) { return static_cast<unsigned>(std::strtoul(text, nullptr, 10)); }

// The version is built from three fixed numbers as "4.747.0". The last argument 1 makes setenv
// replace any value already set, before any later command is started.
void SetEnvironment()
{
    std::ostringstream version;
    version << 4 << "." << 747 << "." << 0;
    setenv("APPLICATION_VERSION", version.str().c_str(), 1);
    // This program only ever runs on the M2 board, whatever the environment held.
    setenv("DEVICEFAMILY", "M2", 1);
}

// The mode each top-level entry of "/tmp/" gets. The account files stay private to the system.
const char* ModeFor(const std::string& name)
{
    if (name == "passwd") {
        return "644";
    }
    if (name == "shadow") {
        return "600";
    }
    return "777";
}

// The loader image is unpacked before the utilities image. Once both are in place, each name
// ListDirectory returns for /tmp/ gets its mode from ModeFor: passwd 644, shadow 600, anything
// else 777.
void UnpackImages(uint64_t start)
{
    ExtractEmbeddedArchive("/tmp/ldrfs.tar.gz", loaderImageBegin, loaderImageEnd);
    TimingLine("Bootloader: Extracted ldrfs.tar.gz at ", start);
    ExtractEmbeddedArchive("/tmp/utilities.tar.gz", utilitiesImageBegin, utilitiesImageEnd);
    TimingLine("Bootloader: Extracted utilities.tar.gz at ", start);

    std::vector<std::string> names;
    CoreSystem::Utilities::ListDirectory("/tmp/", names, "", true);
    for (const std::string& name : names) {
        CoreSystem::Utilities::ChangeMode("/tmp/" + name, ModeFor(name));
    }
    TimingLine("Bootloader: Set /tmp permissions at ", start);
}

void SetUpGraphics()
{
    // Types 1 to 4 each pick their own configuration. Any other value gives 800x480, including
    // text that is not a number, which reads as 0. When the variable is set, the link is made over
    // whatever stands at /tmp/graphics.conf. Without it, an existing file is kept.
    const char* lcd = std::getenv("feature_lcd");
    if (lcd) {
        unsigned type = EnvironmentNumber(lcd);
        Platform::Slogf(CoreSystem::kSystemLogCode, CoreSystem::kSystemLogSeverity, "Bootloader: lcd type = %d",
                        static_cast<int>(type));
        const char* target = type == 1   ? "/tmp/graphics1280x480.conf"
                             : type == 2 ? "/tmp/graphics1280x768.conf"
                             : type == 3 ? "/tmp/graphics1920x720.conf"
                             : type == 4 ? "/tmp/graphics1280x800.conf"
                                         : "/tmp/graphics800x480.conf";
        Link(target, "/tmp/graphics.conf");
    } else if (!Platform::DeviceFiles::Exists("/tmp/graphics.conf")) {
        Link("/tmp/graphics800x480.conf", "/tmp/graphics.conf");
    }
}

void StartBacklight()
{
    // Type 1 replaces the PWM 0 driver with backlight-m2. A value such as "abc" reads as 0 and
    // gets the default command.
    const char* backlight = std::getenv("feature_backlight");
    if (!backlight) {
        Run(kDefaultPwm0);
        return;
    }
    unsigned type = EnvironmentNumber(backlight);
    Platform::Slogf(CoreSystem::kSystemLogCode, CoreSystem::kSystemLogSeverity, "Bootloader: backlight type = %d",
                    static_cast<int>(type));
    if (type == 1) {
        Run("backlight-m2 -u 0");
    } else if (type == 2) {
        Run("pwm-mx -d clksrc=5 -b 0xe6e36000 -u 0 -p 0xe6060074 -o 22 -e 0 -S");
    } else {
        Run(kDefaultPwm0);
    }
}

// Each driver starts only when its node is absent, so a node that already exists is never started
// twice. The waitfor lines hold the chain until a group's nodes exist, before the next group
// starts. argc is only compared with 2.
void StartDrivers(int argc, uint64_t start)
{
    // Set before any driver starts, so the library path covers /tmp as well as /proc/boot.
    Run("setconf _CS_LIBPATH /proc/boot:/tmp");
    if (!Platform::DeviceFiles::Exists("/dev/i2c-rcar")) {
        Run("i2c-rcar -u3 --u6 &");
        Run("waitfor /dev/i2c6");
    }
    TimingLine("Bootloader: i2c-rcar at ", start);

    Run("power-fail");
    TimingLine("Bootloader: power-fail at ", start);

    if (!Platform::DeviceFiles::Exists("/dev/random")) {
        Run("random -p");
    }
    if (!Platform::DeviceFiles::Exists("/dev/thermal")) {
        Run("thermal &");
    }
    TimingLine("Bootloader: random and thermal at ", start);

    // The graphics link and GRAPHICS_ROOT are set only in this branch, just before the screen
    // driver is started.
    if (!Platform::DeviceFiles::Exists("/dev/screen")) {
        SetUpGraphics();
        setenv("GRAPHICS_ROOT", "/tmp", 1);
        Run("screen &");
    }
    if (!Platform::DeviceFiles::Exists("/dev/pwm0")) {
        StartBacklight();
    }
    if (!Platform::DeviceFiles::Exists("/dev/pwm1")) {
        Run("pwm-mx -d clksrc=5 -b 0xe6e33000 -u 1 -p 0xe6060008 -o 24 -e 0");
    }
    Run("waitfor /dev/thermal");
    Run("waitfor /dev/pwm0");
    Run("waitfor /dev/pwm1");
    if (!Platform::DeviceFiles::Exists("/dev/thermalmgr")) {
        // The thermal manager starts only after the thermal and both PWM nodes have been waited
        // for.
        Run("thermalmgr");
    }
    Run("waitfor /dev/backlight1");
    Run("waitfor /dev/screen");
    TimingLine("Bootloader: screen and backlight ready at ", start);

    // logocust is preferred over logo; with neither present, nothing is started here.
    if (argc == 2) {
        Run("pwmdctl -e -d 100 -p 100 /dev/pwm0");
        Run("pwmdctl -e -d 100 -p 100 /dev/pwm1");
    } else if (Platform::DeviceFiles::Exists("/fs/etfs/app/logocust")) {
        Run("/fs/etfs/app/logocust &");
    } else if (Platform::DeviceFiles::Exists("/fs/etfs/app/logo")) {
        Run("/fs/etfs/app/logo &");
    }
    TimingLine("Bootloader: logo started at ", start);

    // The remaining I2C buses, SPI, touch and SD-card drivers come after the logo. The SD driver
    // has no waitfor after it.
    if (!Platform::DeviceFiles::Exists("/dev/i2c1")) {
        Run("i2c-rcar_i2c -c1 --u1 &");
    }
    if (!Platform::DeviceFiles::Exists("/dev/i2c4")) {
        Run("i2c-rcar_i2c -c4 --u4 &");
    }
    if (!Platform::DeviceFiles::Exists("/dev/i2c5")) {
        Run("i2c-rcar_i2c -c5 --u5 &");
    }
    Run("waitfor /dev/i2c1");
    Run("waitfor /dev/i2c4");
    Run("waitfor /dev/i2c5");
    if (!Platform::DeviceFiles::Exists("/dev/spi0")) {
        Run("spi-master -u0 -d msiof channel=0");
    }
    Run("waitfor /dev/spi0");
    if (!Platform::DeviceFiles::Exists("/dev/touch-dura")) {
        Run("touch-dura");
    }
    Run("waitfor /dev/touch-dura");
    if (!Platform::DeviceFiles::Exists("/dev/devb-mmcsd-rcarm2-tarnwell-sdhi")) {
        Run("devb-mmcsd-rcarm2-tarnwell-sdhi mmcsd channel=0 disk name=sd blk "
            "cache=4M,automount=sd0t6:/mnt/sd,automount=sd0t11:/mnt/sd,automount=sd0t12:/mnt/sd");
    }
}

// Each link points a system path into /tmp/, where UnpackImages put its files. All are in place
// before StartNetwork starts the network programs.
void MakeLinks()
{
    Link("/tmp/services", "/etc/services");
    Link("/tmp/passwd", "/etc/passwd");
    Link("/tmp/shadow", "/etc/shadow");
    Link("/tmp/ftpusers", "/etc/ftpusers");
    Link("/tmp/inetd.conf", "/etc/inetd.conf");
    Link("/tmp/login", "/bin/login");
    Link("/tmp/ftpd", "/usr/sbin/ftpd");
    Link("/tmp/telnetd", "/usr/sbin/telnetd");
}

// Each waitfor holds the chain until io-pkt and devc-pty have made their nodes. Then ax0 is given
// a fixed address and autoipd is started on it.
void StartNetwork()
{
    Run("io-pkt-v4-hc");
    Run("waitfor /dev/socket");
    Run("devc-pty");
    Run("waitfor /dev/ptyp0");
    Run("qconn");
    Run("inetd");
    Run("mount -T io-pkt devnp-asix.so");
    Run("ifconfig ax0 192.168.0.2 netmask 255.255.255.0");
    Run("autoipd -i ax0 -f &");
}

// A test program on the device gets a shell on the CAN-serial line; one on the USB stick is
// copied to the device for the next boot; with neither, the RS-485 line gets the shell.
void StartTestModes()
{
    // The device's DvTest wins over the stick's, and any ProductionTest file is removed first.
    // Copying from the stick gives no shell on this boot.
    if (Platform::DeviceFiles::Exists("/fs/etfs/DvTest")) {
        if (Platform::DeviceFiles::Exists("/fs/etfs/ProductionTest")) {
            Run("rm -f /fs/etfs/ProductionTest");
        }
        Run("devc-sercan");
        Run(std::string("on -t /dev/sercan1 ") + kTestShellProgram);
    } else if (Platform::DeviceFiles::Exists("/mnt/stick/DvTest")) {
        Run("cp /mnt/stick/DvTest /fs/etfs/.");
        Run("chmod 777 /fs/etfs/DvTest");
        Run("sync");
    } else if (!Platform::DeviceFiles::Exists("/dev/rs4854")) {
        Run("devc-serscif485 -e -F -u4 -b38400 -a 0xE6050008 -p 12 scif4");
        Run("waitfor /dev/rs4854");
        Run(std::string("on -t /dev/rs4854 ") + kTestShellProgram);
    }
}

}  // namespace

// The normal entry, with the application controller as the hand-over.
int RunBootloader(int argc, char* argv[]) { return RunBootloader(argc, argv, RunApplicationController); }

int RunBootloader(int argc, char* argv[], int (*handOver)())
{
    // Taken once, so every stage's timing line shares this base.
    const uint64_t start = CoreSystem::Utilities::GetMonotonicMilliseconds();
    SetEnvironment();
    UnpackImages(start);
    StartDrivers(argc, start);
    MakeLinks();
    StartNetwork();
    StartTestModes();
    TimingLine("Bootloader: starting app controller at ", start);
    // Whatever handOver returns becomes the bootloader's result.
    return handOver();
}

}  // namespace Boot
