/*
 * Registers the drivers, services and plain tools that start-up launches, each under its name, and
 * creates the RAM folder "/tmp" in the device root first. Drivers get the nodes they serve,
 * services get an empty node list, and tools get a body that returns 0. A name that is already
 * registered is skipped, so another part of the simulation keeps its own version.
 */
#include "platform/simulation/BringUpPrograms.h"

#include "platform/DeviceRoot.h"
#include "platform/Programs.h"

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

namespace Platform {

namespace {

// There are two overloads, one for a NodeList built by Programs::UnitNodes and one for plain
// paths. Both check registration first, so a repeated call changes nothing.
void DriverIfAbsent(const std::string& name, NodeList nodes)
{
    if (!Programs::IsRegistered(name)) {
        Programs::RegisterDriver(name, std::move(nodes));
    }
}

void DriverIfAbsent(const std::string& name, std::vector<std::string> nodes)
{
    if (!Programs::IsRegistered(name)) {
        Programs::RegisterDriver(name, std::move(nodes));
    }
}

void ToolIfAbsent(const std::string& name)
{
    if (!Programs::IsRegistered(name)) {
        // The tool does nothing and reports success, whatever its arguments.
        Programs::Register(name, [](ProgramCall&) { return 0; });
    }
}

}  // namespace

void InstallBringUpPrograms()
{
    std::error_code error;
    // The error-code form keeps a failure from throwing, and that failure is ignored. A folder
    // that already exists is no error.
    std::filesystem::create_directories(MapPath("/tmp"), error);

    // Drivers, with the nodes they serve.
    DriverIfAbsent("i2c-rcar", Programs::UnitNodes("/dev/i2c"));
    // Both drivers are registered for the same "/dev/i2c" units, each under its own name.
    DriverIfAbsent("i2c-rcar_i2c", Programs::UnitNodes("/dev/i2c"));
    DriverIfAbsent("random", std::vector<std::string>{"/dev/random", "/dev/urandom"});
    DriverIfAbsent("thermal", std::vector<std::string>{"/dev/thermal"});
    DriverIfAbsent("screen", std::vector<std::string>{"/dev/screen"});
    DriverIfAbsent("backlight-m2", Programs::UnitNodes("/dev/pwm"));
    DriverIfAbsent("pwm-mx", Programs::UnitNodes("/dev/pwm"));
    // The thermal manager also serves the backlight, which it dims when the device runs hot.
    DriverIfAbsent("thermalmgr", std::vector<std::string>{"/dev/thermalmgr", "/dev/backlight1"});
    DriverIfAbsent("spi-master", Programs::UnitNodes("/dev/spi"));
    DriverIfAbsent("touch-dura", std::vector<std::string>{"/dev/touch-dura"});
    DriverIfAbsent("devb-mmcsd-rcarm2-tarnwell-sdhi",
                   std::vector<std::string>{"/dev/devb-mmcsd-rcarm2-tarnwell-sdhi", "/dev/sd0"});
    DriverIfAbsent("io-pkt-v4-hc", std::vector<std::string>{"/dev/socket"});
    DriverIfAbsent("devc-pty", std::vector<std::string>{"/dev/ptyp0", "/dev/ttyp0"});
    DriverIfAbsent("devc-sercan", std::vector<std::string>{"/dev/sercan1"});
    DriverIfAbsent("devc-serscif485", Programs::UnitNodes("/dev/rs485"));

    // Services: they run, but serve no node start-up waits for.
    for (const char* service : {"power-fail", "qconn", "inetd", "autoipd"}) {
        // With an empty node list there is nothing for start-up to wait for from these services.
        DriverIfAbsent(service, std::vector<std::string>{});
    }

    // Plain tools.
    for (const char* tool : {"setconf", "pwmdctl", "mount", "ifconfig", "on"}) {
        ToolIfAbsent(tool);
    }
}

}  // namespace Platform
