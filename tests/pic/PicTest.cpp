/*
 * Gives each flasher test a fresh simulated device with its PIC bus and wraps the flasher's open
 * and program calls, so that their standard output collects in output_. TearDown checks that the
 * power hold was never dropped, then removes the bus before the device. Program opens the link
 * itself when no descriptor is open yet.
 */
#include "tests/pic/PicTest.h"

#include "bootloader/install/PicFlasher.h"
#include "platform/simulation/PowerCircuit.h"

#include <cstring>

namespace PicTests {

void PicTest::SetUp()
{
    DeviceTest::SetUp();
    bus_ = std::make_unique<PicBus>();
    // Taken last, after the device and the bus exist, so Elapsed counts from the moment the test
    // body starts.
    start_ = Platform::Clock::Monotonic();
}

void PicTest::TearDown()
{
    EXPECT_EQ(0, Platform::PowerCircuit::PowerOffCount()) << "the device's power hold was dropped";
    // The bus goes before the device it was made on.
    bus_.reset();
    DeviceTest::TearDown();
}

int PicTest::Open()
{
    TestSupport::StdoutCapture capture;
    descriptor_ = Boot::PicSpiOpen();
    output_ += capture.Text();
    return descriptor_;
}

int PicTest::Program(const std::string& text) { return Program(text, text.size()); }

int PicTest::Program(const std::string& text, size_t length)
{
    // When opening fails, Program returns 0 without calling the flasher.
    if (descriptor_ <= 0 && Open() <= 0) {
        return 0;
    }
    // The buffer ends where the text does: a read past it is a fault the sanitizer build sees.
    std::unique_ptr<char[]> buffer(new char[text.size() ? text.size() : 1]);
    std::memcpy(buffer.get(), text.data(), text.size());
    TestSupport::StdoutCapture capture;
    const int result = Boot::PicProgramHex(descriptor_, buffer.get(), length);
    output_ += capture.Text();
    return result;
}

std::chrono::milliseconds PicTest::Elapsed() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Platform::Clock::Monotonic() - start_);
}

}  // namespace PicTests
