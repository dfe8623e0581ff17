#include "InputDevices.h"

#include "DeviceRoot.h"
#include "Programs.h"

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

// What went into a node and what the program made of it, counted in whole records.
struct NodeCounts {
    std::atomic<int64_t> written{0};
    std::atomic<int64_t> processed{0};
};

NodeCounts touchCounts;
NodeCounts keyCounts;

NodeCounts& CountsOf(const std::string& node) { return node == InputDevices::kTouchNode ? touchCounts : keyCounts; }

// The writing ends, one per node, keyed by host path.
std::mutex writersMutex;
std::map<std::string, int> writers;

std::mutex readersMutex;
std::map<int, std::function<bool()>> readers;
int nextTicket = 1;

std::atomic<int64_t> lastWaitInVain{0};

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

}  // namespace

void InputDevices::Install() { CreateNode(kKeyNode); }

bool InputDevices::WriteNode(const std::string& node, const void* data, size_t length, int records)
{
    // The writing end stays open for the life of the process: a FIFO drops what it holds when
    // its last descriptor closes, and records written before the program opened its end must
    // still reach it. Opening read-write never blocks, whether the program reads yet or not.
    std::lock_guard<std::mutex> lock(writersMutex);
    NodeCounts& counts = CountsOf(node);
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
            counts.written = counts.processed.load();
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
    counts.written += records;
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

bool InputDevices::WriteKeys(uint16_t mask) { return WriteNode(kKeyNode, &mask, sizeof mask, 1); }

bool InputDevices::PressKey(uint16_t mask)
{
    uint16_t masks[2] = {mask, 0};
    return WriteNode(kKeyNode, masks, sizeof masks, 2);
}

int InputDevices::AttachReader(std::function<bool()> holdsRecords)
{
    std::lock_guard<std::mutex> lock(readersMutex);
    int ticket = nextTicket++;
    readers[ticket] = std::move(holdsRecords);
    return ticket;
}

void InputDevices::DetachReader(int ticket)
{
    std::lock_guard<std::mutex> lock(readersMutex);
    readers.erase(ticket);
}

void InputDevices::RecordProcessed(const char* node) { ++CountsOf(node).processed; }

void InputDevices::WaitedInVain() { lastWaitInVain = Clock::Monotonic().count(); }

Clock::Nanoseconds InputDevices::LastWaitInVain() { return Clock::Nanoseconds(lastWaitInVain.load()); }

bool InputDevices::AllTaken()
{
    // In this order: a record counts as processed only once it is in the reader's queue, so
    // once every record is processed an empty queue means the UI took them.
    std::lock_guard<std::mutex> lock(readersMutex);
    for (const char* node : {kTouchNode, kKeyNode}) {
        if (Unread(node) > 0) {
            return false;
        }
        const NodeCounts& counts = CountsOf(node);
        if (!readers.empty() && counts.processed.load() < counts.written.load()) {
            return false;
        }
    }
    for (const auto& reader : readers) {
        if (reader.second()) {
            return false;
        }
    }
    return true;
}

}  // namespace Platform
