/*
 * Carries the SPI calls over Open, Close and Devctl of the device registry, turning a nonzero
 * devctl answer into -1 with errno set to that answer.
 */
#include "platform/Spi.h"

#include "platform/Devices.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace Platform {

int SpiOpen(const std::string& path) { return Open(path, O_RDWR); }

int SpiClose(int descriptor) { return Close(descriptor); }

int SpiSetConfig(int descriptor, uint32_t device, const SpiConfig& config)
{
    SpiConfigRequest request{device, config};
    int result = Devctl(descriptor, kSpiSetConfigCommand, &request, sizeof request, nullptr);
    if (result != 0) {
        errno = result;
        return -1;
    }
    return 0;
}

int SpiExchange(int descriptor, uint32_t device, const void* send, void* receive, int length)
{
    // A null send is accepted only when length is 0, which exchanges nothing.
    if (length < 0 || (length > 0 && !send)) {
        errno = EINVAL;
        return -1;
    }
    SpiExchangeHeader header{device, static_cast<uint32_t>(length)};
    // One buffer holds the header and then the payload: 4 bytes to send give a buffer of sizeof
    // header + 4.
    std::vector<uint8_t> buffer(sizeof header + static_cast<size_t>(length));
    std::memcpy(buffer.data(), &header, sizeof header);
    if (length > 0) {
        std::memcpy(buffer.data() + sizeof header, send, static_cast<size_t>(length));
    }
    int result = Devctl(descriptor, kSpiExchangeCommand, buffer.data(), buffer.size(), nullptr);
    if (result != 0) {
        errno = result;
        return -1;
    }
    // What came back is read from the same buffer after the header, since the master overwrites
    // the sent bytes in place.
    if (receive && length > 0) {
        std::memcpy(receive, buffer.data() + sizeof header, static_cast<size_t>(length));
    }
    return length;
}

}  // namespace Platform
