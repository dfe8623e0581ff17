/*
 * Gives each test its own device root in a host folder, maps device paths to host files for small
 * file helpers, and provides scoped guards for an environment variable, the file-size limit and
 * captured standard output. SetUp picks and empties the folder, points the platform at it and
 * resets the simulation, the hardware manager and the clock. TearDown clears the fault hook and
 * resets both again, removing the folder only when the test passed.
 */
#include "tests/support/DeviceTest.h"

#include "tests/support/HostFiles.h"

#include "CoreSystem/HardwareManager.h"
#include "platform/FileFaults.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace fs = std::filesystem;

namespace TestSupport {

void DeviceTest::SetUp()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const char* base = std::getenv("TEST_ROOTS");
    // Parameterized names hold slashes, e.g. suite "P/Files" and name "Reads/2" give
    // "P/Files.Reads/2", which becomes "P_Files.Reads_2" so the test stays one folder level deep.
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    // TEST_ROOTS is used when set and not empty, otherwise <temp>/device-tests. Removal errors are
    // ignored so that a missing folder is not a failure.
    fs::path folder = fs::path(base && *base ? base : fs::temp_directory_path().string() + "/device-tests") / name;
    std::error_code error;
    fs::remove_all(folder, error);
    fs::create_directories(folder);
    Platform::SetDeviceRoot(folder.string());
    // Read back from the platform so that Root() reports the same root the platform uses.
    root_ = Platform::GetDeviceRoot();
    Platform::ResetSimulation();
    CoreSystem::Hardware::Manager::ResetForTest();
    Platform::Clock::UseVirtualTime(true);
}

void DeviceTest::TearDown()
{
    Platform::FileFaults::SetHook(nullptr);
    CoreSystem::Hardware::Manager::ResetForTest();
    Platform::ResetSimulation();
    if (!HasFailure()) {
        std::error_code error;
        fs::remove_all(root_, error);
    }
}

void DeviceTest::WriteFile(const std::string& devicePath, const std::string& content) const
{
    WriteHostFile(Host(devicePath), content);
}

std::string DeviceTest::ReadFile(const std::string& devicePath) const { return ReadHostFile(Host(devicePath)); }

bool DeviceTest::Exists(const std::string& devicePath) const
{
    std::error_code error;
    // An error from symlink_status counts as nothing there, not only a missing path.
    return fs::symlink_status(Host(devicePath), error).type() != fs::file_type::not_found && !error;
}

void DeviceTest::MakeFolder(const std::string& devicePath) const { fs::create_directories(Host(devicePath)); }

ScopedEnvironment::ScopedEnvironment(const std::string& name, const char* value) : name_(name)
{
    const char* old = std::getenv(name.c_str());
    hadValue_ = old != nullptr;
    oldValue_ = old ? old : "";
    if (value) {
        setenv(name.c_str(), value, 1);
    } else {
        unsetenv(name.c_str());
    }
}

ScopedEnvironment::~ScopedEnvironment()
{
    if (hadValue_) {
        setenv(name_.c_str(), oldValue_.c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

ScopedFileSizeLimit::ScopedFileSizeLimit(unsigned long bytes)
{
    struct rlimit limit;
    ::getrlimit(RLIMIT_FSIZE, &limit);
    oldLimit_ = limit.rlim_cur;
    // Ignoring SIGXFSZ keeps the process alive past the limit. Only the soft limit changes; the
    // destructor restores it and the old handler.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

ScopedFileSizeLimit::~ScopedFileSizeLimit()
{
    struct rlimit limit;
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = oldLimit_;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, oldHandler_);
}

StdoutCapture::StdoutCapture() : active_(true)
{
    std::cout.flush();
    ::testing::internal::CaptureStdout();
}

// Ends a capture that Text() never ended, so gtest's capture is not left running.
StdoutCapture::~StdoutCapture() { Text(); }

std::string StdoutCapture::Text()
{
    if (active_) {
        std::cout.flush();
        // Both the C++ and the C buffers are flushed so that output still held in them is captured
        // before it is collected.
        std::fflush(stdout);
        text_ = ::testing::internal::GetCapturedStdout();
        active_ = false;
    }
    return text_;
}

}  // namespace TestSupport
