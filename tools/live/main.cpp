// device-live: boots the simulated device in DEVICE_ROOT and shows it live in a browser page on
// the loopback addresses, 127.0.0.1 and ::1 (see LiveServer.h); prints the page's address and runs
// until interrupted.

#include "platform/DeviceRoot.h"
#include "tools/live/LiveDevice.h"
#include "tools/live/LiveServer.h"
#include "tools/live/UsbStick.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

void Usage()
{
    std::cout << "Usage: device-live --bootloader PROGRAM [--display-type N] [--rotation DEGREES]\n"
                 "                   [--panel WIDTHxHEIGHT] [--frames FOLDER]\n"
                 "Boots the simulated device in DEVICE_ROOT with no input script and serves a page on\n"
                 "the loopback addresses (127.0.0.1 and ::1) that shows its panel, front keys, logs and\n"
                 "state and takes touches and key presses. Prints the page's address (with its token)\n"
                 "and runs until interrupted.\n";
}

// Accepts only text that is wholly a number from 0 to 100000, so "90x" or an empty value is
// refused.
bool Number(const char* text, int& value)
{
    char* end = nullptr;
    long number = std::strtol(text, &end, 10);
    if (!*text || *end || number < 0 || number > 100000) {
        return false;
    }
    value = static_cast<int>(number);
    return true;
}

}  // namespace

int main(int argc, char* argv[])
{
    Live::LiveSettings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "-h" || option == "--help") {
            Usage();
            return 0;
        }
        // Every option except --help takes a value, so an option at the end without a value, or an
        // unknown option at the end, stops here with status 2.
        if (i + 1 >= argc) {
            std::cerr << "device-live: " << option << " needs a value (or is unknown; see --help)\n";
            return 2;
        }
        const char* value = argv[++i];
        bool good = true;
        if (option == "--bootloader") {
            settings.bootloader = value;
        } else if (option == "--frames") {
            settings.framesFolder = value;
        } else if (option == "--display-type") {
            good = Number(value, settings.displayType);
        } else if (option == "--rotation") {
            // Only 0, 90, 180 and 270 pass.
            good = Number(value, settings.rotation) && settings.rotation % 90 == 0 && settings.rotation < 360;
        } else if (option == "--panel") {
            good = std::sscanf(value, "%dx%d", &settings.panelWidth, &settings.panelHeight) == 2 &&
                   settings.panelWidth > 0 && settings.panelHeight > 0;
        } else {
            std::cerr << "device-live: unknown option " << option << " (see --help)\n";
            return 2;
        }
        if (!good) {
            std::cerr << "device-live: " << option << " cannot be " << value << "\n";
            return 2;
        }
    }
    // --bootloader is the one option that must be given.
    if (settings.bootloader.empty()) {
        std::cerr << "device-live: --bootloader PROGRAM is needed\n";
        return 2;
    }
    if (!std::getenv("DEVICE_ROOT")) {
        std::cerr << "device-live: DEVICE_ROOT must name the device root\n";
        return 2;
    }

    // Stop on an interrupt, handled here rather than by a handler.
    sigset_t stops;
    // The signals are blocked before any thread starts, so threads made later inherit the mask and
    // the signals wait for sigwait below instead of ending the process.
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    // A write to a closed connection then fails with an error instead of killing the process.
    signal(SIGPIPE, SIG_IGN);

    Live::LiveEvents events;
    Live::FrameStore frames;
    Live::LiveDevice device(settings, events, frames);
    // The server uses the default HTTP limits and starts before the device powers on, so the
    // address is printed while the device boots.
    Live::LiveServer server(device, events, frames);
    if (!server.Start()) {
        std::cerr << "device-live: cannot serve on the loopback addresses: " << server.Failure() << "\n";
        return 1;
    }
    // Publishes the stick's state once, as a "stick" event, before the device runs.
    events.Publish("stick", Live::UsbStick::PackagesJson());
    std::cout << "device-live: the device is live at " << server.Address() << std::endl;
    std::cout << "device-live: open that address in a browser on this machine; Ctrl-C ends" << std::endl;
    std::string error;
    if (!device.PowerOn(error)) {
        std::cerr << "device-live: " << error << "\n";
        return 1;
    }
    int received = 0;
    // Blocks until one of the three blocked signals arrives.
    sigwait(&stops, &received);
    std::cout << "device-live: ending" << std::endl;
    // The device is powered off before the server stops.
    device.PowerOff();
    server.Stop();
    return 0;
}
