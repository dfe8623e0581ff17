#include "platform/simulation/InputDevices.h"

#include "platform/DeviceRoot.h"
#include "platform/InputReaders.h"
#include "platform/Programs.h"
#include "platform/SimulationReset.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

namespace Platform {

namespace {

// What went into a node, counted in whole records; what the program made of it is counted by
// its readers (InputReaders).
std::atomic<int64_t> touchWritten{0};
std::atomic<int64_t> keyWritten{0};

std::atomic<int64_t>& WrittenInto(const std::string& node)
{
    return node == InputDevices::kTouchNode ? touchWritten : keyWritten;
}

// The writing ends, one per node, keyed by host path.
std::mutex writersMutex;
std::map<std::string, int> writers;

// Bytes a node holds that nobody has read yet; 0 when we never wrote into it.
int Unread(const std::string& node)
{
    std::lock_guard<std::mutex> lock(writersMutex);
    auto found = writers.find(MapPath(node));
    if (found == writers.end()) {
        return 0;
    }
    int bytes = 0;
    return ::ioctl(found->second, FIONREAD, &bytes) == 0 ? bytes : 0;
}

// A new simulated device: nothing written into its nodes yet, and the writing ends of the old
// ones closed.
[[maybe_unused]] const bool resetsWithSimulation = (AtResetSimulation([] {
                                                        std::lock_guard<std::mutex> lock(writersMutex);
                                                        for (auto& writer : writers) {
                                                            ::close(writer.second);
                                                        }
                                                        writers.clear();
                                                        touchWritten = 0;
                                                        keyWritten = 0;
                                                    }),
                                                    true);

}  // namespace

void InputDevices::Install() { CreateNode(kKeyNode); }

bool InputDevices::WriteNode(const std::string& node, const void* data, size_t length, int records)
{
    // The writing end stays open for the life of the process: a FIFO drops what it holds when
    // its last descriptor closes, and records written before the program opened its end must
    // still reach it. Opening read-write never blocks, whether the program reads yet or not.
    std::lock_guard<std::mutex> lock(writersMutex);
    std::atomic<int64_t>& written = WrittenInto(node);
    std::string host = MapPath(node);
    auto found = writers.find(host);
    if (found != writers.end()) {
        // A node made anew since (a fresh device root at the same place) needs a new descriptor;
        // what the old one held is gone with it.
        struct stat open, now;
        if (::fstat(found->second, &open) != 0 || ::stat(host.c_str(), &now) != 0 || open.st_ino != now.st_ino ||
            open.st_dev != now.st_dev) {
            ::close(found->second);
            writers.erase(found);
            found = writers.end();
            written = InputReaders::Processed(node);
        }
    }
    if (found == writers.end()) {
        int descriptor = ::open(host.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0) {
            return false;
        }
        found = writers.emplace(host, descriptor).first;
    }
    // Writes of a few records stay below PIPE_BUF, so each one arrives whole.
    if (::write(found->second, data, length) != static_cast<ssize_t>(length)) {
        return false;
    }
    written += records;
    return true;
}

bool InputDevices::WriteTouch(int32_t code, int32_t x, int32_t y, int32_t contact)
{
    int32_t record[7] = {code, x, y, contact, 0, 0, 0};
    return WriteNode(kTouchNode, record, sizeof record, 1);
}

bool InputDevices::Tap(int32_t x, int32_t y, int32_t contact)
{
    int32_t records[14] = {1, x, y, contact, 0, 0, 0, 32, x, y, contact, 0, 0, 0};
    return WriteNode(kTouchNode, records, sizeof records, 2);
}

bool InputDevices::PressKey(uint16_t mask)
{
    uint16_t masks[2] = {mask, 0};
    return WriteNode(kKeyNode, masks, sizeof masks, 2);
}

bool InputDevices::AllTaken()
{
    return InputReaders::AllTaken([](bool readerAttached) {
        for (const char* node : {kTouchNode, kKeyNode}) {
            if (Unread(node) > 0) {
                return false;
            }
            if (readerAttached && InputReaders::Processed(node) < WrittenInto(node).load()) {
                return false;
            }
        }
        return true;
    });
}

}  // namespace Platform
