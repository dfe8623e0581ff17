#pragma once
// Base of the flasher's tests: a fresh simulated device with the PIC's bus (PicBus), in virtual
// time. No test may drop the device's power hold on the way.

#include "tests/pic/PicBus.h"

#include "tests/support/DeviceTest.h"

#include <chrono>
#include <memory>
#include <string>

namespace PicTests {

class PicTest : public TestSupport::DeviceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // PicSpiOpen, its output kept.
    int Open();
    // Opens the link when it is not open yet, then programs the text (the first length bytes of
    // it, from a buffer that ends there). Standard output of both is kept in output_.
    int Program(const std::string& text);
    int Program(const std::string& text, size_t length);

    // Virtual time since the test began.
    std::chrono::milliseconds Elapsed() const;

    std::unique_ptr<PicBus> bus_;
    int descriptor_ = -1;
    std::string output_;

private:
    std::chrono::nanoseconds start_{};
};

}  // namespace PicTests
