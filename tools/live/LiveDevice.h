#pragma once
// The simulated device behind the live page: each power-on is a new boot of the same device
// root, the bootloader program run as a process of its own with no input script and its display
// linked back here (platform/simulation/LiveLink.h). Its frames become PNG files on a thread of
// this program; its output, the install log, the system log and the command record are followed
// as they grow; the page's touches and key presses go into the touch and key drivers' nodes
// (platform/simulation/InputDevices.h), as the input script's do, and are recorded as an input
// script of the boot. Power off cuts the power: the program's process ends at once. The program
// starts with no signal blocked or ignored, whatever this one blocks, and ends when this one
// does, however it ends.
//
// The state the page shows is that of the screen the device shows now, as each frame names it
// (its window's name, bootloader/ui/ScreenName.h): "booting" until the first named frame,
// "waiting" on the waiting screen, the file list and the confirm screen, "installing",
// "password" on the keypad, "result" with the result's text, "formatting", "factory reset",
// then "powered off" with why, and the result of the boot's last result screen when it showed one.

#include "bootloader/ui/ScreenName.h"
#include "platform/Clock.h"
#include "tools/live/FrameStore.h"
#include "tools/live/InputRecorder.h"
#include "tools/live/LiveEvents.h"
#include "tools/live/PanelGeometry.h"

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace Live {

struct LiveSettings {
    std::string bootloader;    // host path of the bootloader program
    std::string framesFolder;  // host folder for each boot's PNG frames ("boot-N"); empty: none
    int displayType = 1;
    int rotation = 0;
    int panelWidth = 800;
    int panelHeight = 480;
};

class LiveDevice {
public:
    LiveDevice(const LiveSettings& settings, LiveEvents& events, FrameStore& frames);
    ~LiveDevice();
    LiveDevice(const LiveDevice&) = delete;
    LiveDevice& operator=(const LiveDevice&) = delete;

    // A new boot; false with the reason when the device is on or cannot be started.
    bool PowerOn(std::string& error);
    // Cuts the power; nothing when it is off.
    void PowerOff();
    bool IsOn() const;

    // A touch record (1 press, 4 move, 32 release) at a pixel of the shown frame.
    bool Touch(int32_t code, int shownX, int shownY, std::string& error);
    // A press of the front key that stands for layout button 1 to 5.
    bool PressButton(int button, std::string& error);
    // A key of the password keypad while the device shows it: a digit of KeypadKeys::kDigits,
    // "Enter" or "Backspace" (the cross, which removes the last character; refused when none is
    // entered, where the cross would leave the keypad). The keypad is worked as on the device:
    // its selection moved to the key with the front keys, then taken. Returns once the device
    // shows the selection on the key (and the character entered), or false with the reason.
    bool TypeOnKeypad(const std::string& key, std::string& error);
    bool PutPackage(const std::string& name, const std::string& bytes, std::string& error);
    // A package written whole to a host file (UsbStick::UploadPath), moved onto the stick.
    bool PlacePackage(const std::string& name, const std::string& uploaded, std::string& error);
    bool TakeOutStick(std::string& error);

    std::string Script() const { return recorder_.Script(); }
    // {"width", "height", "rotation", "displayType", "keys", "keypad"}: what the page lays out
    // once; "keypad" holds the characters the keypad's keys enter.
    std::string SetupJson() const;
    const PanelGeometry& Geometry() const { return geometry_; }

private:
    void SetState(const std::string& state, const std::string& detail);
    // A change of the stick: noted in the script, and the stick's packages told to the page.
    void NoteStick(const std::string& what);
    // With the lock held.
    void PublishState(const std::string& state, const std::string& detail);
    // The screen a frame named: the state from it, when it changed.
    void ShowScreen(const std::string& name);
    // The state and its detail for the screen shown, with the lock held.
    void ScreenState(std::string& state, std::string& detail) const;
    // Waits, with the lock held, until the device shows the keypad in a state that passes the
    // test; false when the device goes off or the deadline passes first.
    template <typename Test>
    bool AwaitKeypad(std::unique_lock<std::mutex>& lock, Test test);
    void ReadFrames(int descriptor);
    void ReadOutput(int descriptor);
    void Await(pid_t pid, int boot);
    void FollowLogs();
    void JoinBoot();

    LiveSettings settings_;
    LiveEvents& events_;
    FrameStore& frames_;
    PanelGeometry geometry_;
    InputRecorder recorder_;

    // Held by every change of the device's state (the power, the stick), so that they come one
    // at a time: a second power-on finds the device on.
    std::mutex changing_;
    mutable std::mutex mutex_;
    pid_t pid_ = -1;
    int boot_ = 0;
    bool on_ = false;
    // This program cut the power of the boot that runs (rather than something else ending it).
    bool cut_ = false;
    // The screen of this boot's last named frame, the frame reader done with this boot, and
    // what this boot's last result screen showed.
    Boot::ScreenName screen_;
    std::string screenText_;
    bool framesDone_ = true;
    std::string lastResult_;
    // This boot's device has read the stick's list (its first file list shown).
    bool stickRead_ = false;
    std::condition_variable screenChanged_;
    // The components the install log has finished since it was last made anew, and its last line.
    int componentsDone_ = 0;
    std::string lastInstallLine_;
    std::thread frameThread_;
    std::thread outputThread_;
    std::thread awaitThread_;
    std::atomic<uint64_t> framesShown_{0};
    std::atomic<bool> stopping_{false};
    std::thread logThread_;
};

}  // namespace Live
