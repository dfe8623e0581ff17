/*
 * Publishes an image the way the device's producer does: first the bytes into the shared-memory
 * object, then the ready file. Withdrawing removes both again.
 */
#include "tests/support/PublishedImage.h"

#include "platform/DeviceRoot.h"
#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

namespace TestSupport {

namespace {
constexpr const char* kObject = "/BINARY_CONFIGURATION";
constexpr const char* kReadyFile = "/tmp/configurationloaded";
}  // namespace

void PublishConfigurationImage(const std::vector<uint8_t>& image)
{
    // O_TRUNC, so a shorter image leaves no bytes of a longer earlier one behind.
    int fd = Platform::ShmOpen(kObject, O_CREAT | O_RDWR | O_TRUNC, 0666);
    if (fd < 0) {
        throw std::runtime_error("cannot create the configuration object");
    }
    size_t done = 0;
    // Writes can be partial, so the loop continues from done; a zero or negative result counts as
    // failure.
    while (done < image.size()) {
        ssize_t n = ::write(fd, image.data() + done, image.size() - done);
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("cannot write the configuration object");
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    ::mkdir(Platform::MapPath("/tmp").c_str(), 0777);
    // The ready file is written only after the object holds every byte, so a reader that waits for
    // it sees the whole image.
    std::ofstream(Platform::MapPath(kReadyFile)) << "";
}

void WithdrawConfigurationImage()
{
    Platform::ShmUnlink(kObject);
    ::unlink(Platform::MapPath(kReadyFile).c_str());
}

}  // namespace TestSupport
