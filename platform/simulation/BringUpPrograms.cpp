#include "BringUpPrograms.h"

#include "platform/DeviceRoot.h"
#include "platform/Programs.h"

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

namespace Platform {

namespace {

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
        Programs::Register(name, [](ProgramCall&) { return 0; });
    }
}

bool AllDigits(const std::string& text)
{
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

// One node per unit the command line names: "-u3", "--u6" and "-u 0" all name a unit; the node
// is the prefix followed by the unit number.
NodeList UnitNodes(const std::string& prefix)
{
    return [prefix](const std::vector<std::string>& argv) {
        std::vector<std::string> nodes;
        for (size_t i = 1; i < argv.size(); ++i) {
            const std::string& word = argv[i];
            std::string unit;
            if (word == "-u" && i + 1 < argv.size()) {
                unit = argv[++i];
            } else if (word.rfind("--u", 0) == 0) {
                unit = word.substr(3);
            } else if (word.rfind("-u", 0) == 0) {
                unit = word.substr(2);
            }
            if (AllDigits(unit)) {
                nodes.push_back(prefix + unit);
            }
        }
        return nodes;
    };
}

}  // namespace

void InstallBringUpPrograms()
{
    std::error_code error;
    std::filesystem::create_directories(MapPath("/tmp"), error);

    // Drivers, with the nodes they serve.
    DriverIfAbsent("i2c-rcar", UnitNodes("/dev/i2c"));
    DriverIfAbsent("i2c-rcar_i2c", UnitNodes("/dev/i2c"));
    DriverIfAbsent("random", std::vector<std::string>{"/dev/random", "/dev/urandom"});
    DriverIfAbsent("thermal", std::vector<std::string>{"/dev/thermal"});
    DriverIfAbsent("screen", std::vector<std::string>{"/dev/screen"});
    DriverIfAbsent("backlight-m2", UnitNodes("/dev/pwm"));
    DriverIfAbsent("pwm-mx", UnitNodes("/dev/pwm"));
    // The thermal manager also serves the backlight, which it dims when the device runs hot.
    DriverIfAbsent("thermalmgr", std::vector<std::string>{"/dev/thermalmgr", "/dev/backlight1"});
    DriverIfAbsent("spi-master", UnitNodes("/dev/spi"));
    DriverIfAbsent("touch-dura", std::vector<std::string>{"/dev/touch-dura"});
    DriverIfAbsent("devb-mmcsd-rcarm2-tarnwell-sdhi",
                   std::vector<std::string>{"/dev/devb-mmcsd-rcarm2-tarnwell-sdhi", "/dev/sd0"});
    DriverIfAbsent("io-pkt-v4-hc", std::vector<std::string>{"/dev/socket"});
    DriverIfAbsent("devc-pty", std::vector<std::string>{"/dev/ptyp0", "/dev/ttyp0"});
    DriverIfAbsent("devc-sercan", std::vector<std::string>{"/dev/sercan1"});
    DriverIfAbsent("devc-serscif485", UnitNodes("/dev/rs485"));

    // Services: they run, but serve no node start-up waits for.
    for (const char* service : {"power-fail", "qconn", "inetd", "autoipd"}) {
        DriverIfAbsent(service, std::vector<std::string>{});
    }

    // Plain tools.
    for (const char* tool : {"setconf", "pwmdctl", "mount", "ifconfig", "on"}) {
        ToolIfAbsent(tool);
    }
}

}  // namespace Platform
