#pragma once
// Base fixture for tests that run code on a simulated device: each test gets a fresh, empty
// device root, a reset simulation (no devices, programs or logs), a hardware manager that reads
// its state anew, and virtual time.

#include "platform/Platform.h"
#include "platform/PosixTools.h"

#include <gtest/gtest.h>

#include <string>

namespace TestSupport {

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The host folder standing for the device's "/".
    const std::string& Root() const { return root_; }
    // The host path of a device path.
    std::string Host(const std::string& devicePath) const { return Platform::MapPath(devicePath); }

    // Small file helpers on device paths.
    void WriteFile(const std::string& devicePath, const std::string& content) const;
    std::string ReadFile(const std::string& devicePath) const;
    // Whether something stands at the path, links not followed (a dangling link counts), as the
    // tests look at what the code under test left, never through the code's own file calls.
    bool Exists(const std::string& devicePath) const;
    void MakeFolder(const std::string& devicePath) const;

private:
    std::string root_;
};

// Sets an environment variable for the life of the object and puts the old value back after.
class ScopedEnvironment {
public:
    ScopedEnvironment(const std::string& name, const char* value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    bool hadValue_;
    std::string oldValue_;
};

// Limits the size of every file the process writes for the life of the object, with SIGXFSZ
// ignored: a write past the limit is cut short and the next one fails with EFBIG, as on a full
// flash (and for root too, whom permission bits do not stop).
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(unsigned long bytes);
    ~ScopedFileSizeLimit();
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    unsigned long oldLimit_;
    void (*oldHandler_)(int);
};

// Captures what the code under test writes to standard output (both C and C++ streams).
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    // Ends the capture (once) and returns the text.
    std::string Text();

private:
    bool active_;
    std::string text_;
};

}  // namespace TestSupport
