/*
 * Keeps the scratch paths in three file-scope strings that Start fills once and that Folder, Root
 * and Outside return, empty until Start runs. ResetDevice resets the simulated platform, the
 * hardware manager and the clock, and Start calls it once itself.
 */
#include "fuzz/support/ScratchDevice.h"

#include "fuzz/support/FuzzChecks.h"

#include "CoreSystem/HardwareManager.h"
#include "platform/Platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace Fuzz {

namespace {

std::string folder;
std::string root;
std::string outside;

void RemoveScratch()
{
    if (!folder.empty()) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
}

}  // namespace

void ScratchDevice::Start(const char* name)
{
    // A second Start keeps the first folder and does not reset the device.
    if (!folder.empty()) {
        return;
    }
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/fuzz-" + name + "-XXXXXX";
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    std::error_code error;
    fs::create_directories(fs::path(pattern).parent_path(), error);
    // mkdtemp rewrites the XXXXXX in place, hence the writable, zero-terminated copy.
    if (!::mkdtemp(path.data())) {
        Finding("cannot make the scratch folder " + pattern);
    }
    folder = path.data();
    root = folder + "/root";
    outside = folder + "/outside";
    fs::create_directories(root);
    fs::create_directories(outside);
    std::atexit(RemoveScratch);
    Platform::SetDeviceRoot(root);

    if (!std::getenv("FUZZ_VERBOSE")) {
        // Flushed first, so output already buffered still reaches the original standard output.
        std::fflush(stdout);
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::close(null);
        }
    }
    ResetDevice();
}

const std::string& ScratchDevice::Folder() { return folder; }
const std::string& ScratchDevice::Root() { return root; }
const std::string& ScratchDevice::Outside() { return outside; }

void ScratchDevice::ResetDevice()
{
    Platform::ResetSimulation();
    CoreSystem::Hardware::Manager::ResetForTest();
    Platform::Clock::UseVirtualTime(true);
}

}  // namespace Fuzz
