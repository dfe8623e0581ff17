#pragma once
// The host run after the build: the packages copied aside, a device fresh from the factory in the
// device root, the packages (or a demonstration package) on its USB stick, then either the live
// page (--live) or two boots with the scripted person. Boot 1 installs the chosen package; boot 2,
// with no package, shows the waiting screen, where the person powers the device off. It prints the
// install log, the installed files, what the firmware installers wrote and where the frames were
// saved, and last the install's result.

#include "tools/run-device/DeviceRoot.h"
#include "tools/run-device/RunOptions.h"

#include <string>
#include <vector>

namespace RunDevice {

class DeviceRun {
public:
    // The exit statuses of the host run.
    static constexpr int kSuccess = 0;
    static constexpr int kFailed = 1;    // a build step or a boot failed
    static constexpr int kRefused = 2;   // including a package that could not be copied aside or put on the stick
    static constexpr int kStuck = 3;     // a boot waited for input the person does not give
    static constexpr int kNoSuccess = 4; // the install's result was not success

    DeviceRun(RunOptions options, std::string repo);

    // Runs from the repository's top folder, with the programs of build/bin; returns the exit status.
    int Run();

private:
    std::string Bin(const std::string& program) const { return repo_ + "/build/bin/" + program; }
    std::string Host(const std::string& name) const { return root_.Path() + "/.host/" + name; }

    bool CopyPackagesAside(const std::string& staging);
    bool MakeDevice();
    bool MakeDemoPackage(const std::string& staging);
    // Moves or copies the packages onto the stick; false (and says why) when one cannot go there.
    bool PutOnStick(const std::string& staging);
    int RunLive();
    // A boot with the input script; returns kSuccess or the run's exit status.
    int Boot(const std::string& name, const std::string& script);
    void ExplainStuck(const std::string& name) const;
    void ShowInstall() const;
    void ShowFirmware() const;
    void ShowFrames() const;
    // The result boot 1 recorded (DEVICE_RESULT_FILE): "1 Success", or "" when it recorded none.
    std::string RecordedResult() const;
    int Result() const;
    // Runs a program of the build with its output dropped; false (and says so) when it fails.
    bool Step(const std::vector<std::string>& arguments) const;

    RunOptions options_;
    std::string repo_;
    DeviceRoot root_;
    std::string frames_;
    std::string resultRecord_;  // a host file outside the device root
};

}  // namespace RunDevice
