#include "InputDevices.h"

#include "DeviceRoot.h"
#include "Programs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace Platform {

void InputDevices::Install() { CreateNode(kKeyNode); }

bool InputDevices::WriteNode(const std::string& node, const void* data, size_t length)
{
    // The writing end stays open for the life of the process: a FIFO drops what it holds when
    // its last descriptor closes, and records written before the program opened its end must
    // still reach it. Opening read-write never blocks, whether the program reads yet or not.
    static std::mutex writersMutex;
    static std::map<std::string, int> writers;
    std::lock_guard<std::mutex> lock(writersMutex);
    std::string host = MapPath(node);
    auto found = writers.find(host);
    if (found != writers.end()) {
        // A node made anew since (a fresh device root at the same place) needs a new descriptor.
        struct stat open, now;
        if (::fstat(found->second, &open) != 0 || ::stat(host.c_str(), &now) != 0 || open.st_ino != now.st_ino ||
            open.st_dev != now.st_dev) {
            ::close(found->second);
            writers.erase(found);
            found = writers.end();
        }
    }
    if (found == writers.end()) {
        int descriptor = ::open(host.c_str(), O_RDWR | O_NONBLOCK);
        if (descriptor < 0) {
            return false;
        }
        found = writers.emplace(host, descriptor).first;
    }
    return ::write(found->second, data, length) == static_cast<ssize_t>(length);
}

bool InputDevices::WriteTouch(int32_t code, int32_t x, int32_t y, int32_t contact)
{
    int32_t record[7] = {code, x, y, contact, 0, 0, 0};
    return WriteNode(kTouchNode, record, sizeof record);
}

bool InputDevices::Tap(int32_t x, int32_t y, int32_t contact)
{
    return WriteTouch(1, x, y, contact) && WriteTouch(32, x, y, contact);
}

bool InputDevices::WriteKeys(uint16_t mask) { return WriteNode(kKeyNode, &mask, sizeof mask); }

bool InputDevices::PressKey(uint16_t mask) { return WriteKeys(mask) && WriteKeys(0); }

}  // namespace Platform
