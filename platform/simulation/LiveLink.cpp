/*
 * Sends every frame the display posts down a stream socket as a header, the window's name and the
 * RGBA pixels. Start hands the descriptor to one process-wide Sender and registers a post
 * observer. Each post replaces the single pending frame under the mutex and wakes the sender
 * thread, which takes the frame, sends it with the lock released, and marks the link broken if a
 * send fails. After that, later posts are dropped. Stop removes the observer first, then waits
 * until the pending frame is sent or the link is broken before it joins the thread.
 */
#include "platform/simulation/LiveLink.h"

#include "platform/Screen.h"
#include "platform/WriteLoop.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace Platform {

namespace {

// Appends the four bytes least significant first, whatever the host's byte order: 0x01020304 goes
// out as 04 03 02 01.
void PutWord(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// The inverse of PutWord; the caller must supply four readable bytes.
uint32_t Word(const uint8_t* in)
{
    return static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) | (static_cast<uint32_t>(in[2]) << 16) |
           (static_cast<uint32_t>(in[3]) << 24);
}

// The host's wall clock: what the viewer's own clock can be compared with.
uint64_t WallMicros()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// send() rather than write(): a page that went away must not end the device with SIGPIPE.
bool SendAll(int descriptor, const void* data, size_t length)
{
    auto send = [](int to, const void* bytes, size_t count) { return ::send(to, bytes, count, MSG_NOSIGNAL); };
    return Platform::WriteAllWith(send, descriptor, data, length) == length;
}

// The newest frame not yet sent, and the thread that sends it.
class Sender {
public:
    void Start(int descriptor)
    {
        // Stops any earlier thread first, after its pending frame has gone out, so that two sender
        // threads never share these fields.
        Stop();
        std::lock_guard<std::mutex> lock(mutex_);
        descriptor_ = descriptor;
        stopping_ = false;
        broken_ = false;
        thread_ = std::thread([this] { Run(); });
    }

    void Post(const DisplayFrame& frame)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Without a link, or after a failed send, the frame is dropped.
        if (descriptor_ < 0 || broken_) {
            return;
        }
        // Overwrites any frame the thread has not taken yet. The number still counts every post:
        // if posts 5 and 6 both arrive before the thread wakes, only 6 is sent, and the viewer
        // sees the gap.
        pending_ = frame;
        pendingNumber_ = ++posts_;
        pendingPosted_ = WallMicros();
        hasPending_ = true;
        changed_.notify_all();
    }

    void Stop()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The broken and no-descriptor cases end the wait, since no thread would ever clear the
        // pending frame then.
        changed_.wait(lock, [this] { return (!hasPending_ && !sending_) || broken_ || descriptor_ < 0; });
        stopping_ = true;
        changed_.notify_all();
        lock.unlock();
        if (thread_.joinable()) {
            thread_.join();
        }
        lock.lock();
        descriptor_ = -1;
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // The thread returns only when stopping with nothing pending, so a frame posted before
            // the stop still goes out.
            changed_.wait(lock, [this] { return stopping_ || hasPending_; });
            if (!hasPending_) {
                return;
            }
            DisplayFrame frame = std::move(pending_);
            LiveLink::Header header;
            header.number = pendingNumber_;
            header.postedMicros = pendingPosted_;
            hasPending_ = false;
            sending_ = true;
            const int descriptor = descriptor_;
            // The lock is released while sending, so Post never waits on the socket.
            lock.unlock();
            bool sent = false;
            // A frame outside the limits is skipped but counts as sent, so the link stays up.
            if (frame.width > 0 && frame.height > 0 && static_cast<uint32_t>(frame.width) <= LiveLink::kLargestSide &&
                static_cast<uint32_t>(frame.height) <= LiveLink::kLargestSide) {
                header.width = static_cast<uint32_t>(frame.width);
                header.height = static_cast<uint32_t>(frame.height);
                const std::string name = frame.windowId.substr(0, LiveLink::kLongestName);
                header.nameLength = static_cast<uint32_t>(name.size());
                const std::string bytes = LiveLink::FrameHeader(header) + name;
                sent = SendAll(descriptor, bytes.data(), bytes.size()) &&
                       SendAll(descriptor, frame.rgba.data(), frame.rgba.size());
            } else {
                sent = true;
            }
            lock.lock();
            sending_ = false;
            // The other end has gone: the device goes on without it.
            broken_ = broken_ || !sent;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    int descriptor_ = -1;
    DisplayFrame pending_;
    uint32_t pendingNumber_ = 0;
    uint64_t pendingPosted_ = 0;
    uint32_t posts_ = 0;
    bool hasPending_ = false;
    bool sending_ = false;
    bool stopping_ = false;
    bool broken_ = false;
    std::thread thread_;
};

Sender& TheSender()
{
    // Never destroyed: the power-off of the device ends the process without exit handlers, and a
    // normal exit must not join a thread that a static destructor races with.
    static Sender* sender = new Sender;
    return *sender;
}

}  // namespace

std::string LiveLink::FrameHeader(const Header& header)
{
    std::string bytes;
    PutWord(bytes, kFrameMagic);
    PutWord(bytes, header.number);
    PutWord(bytes, header.width);
    PutWord(bytes, header.height);
    // The 64-bit time goes out as its low word, then its high word.
    PutWord(bytes, static_cast<uint32_t>(header.postedMicros & 0xFFFFFFFFu));
    PutWord(bytes, static_cast<uint32_t>(header.postedMicros >> 32));
    PutWord(bytes, header.nameLength);
    return bytes;
}

bool LiveLink::ParseFrameHeader(const uint8_t* bytes, Header& header)
{
    // The caller must supply kHeaderBytes (28) readable bytes.
    if (Word(bytes) != kFrameMagic) {
        return false;
    }
    header.number = Word(bytes + 4);
    header.width = Word(bytes + 8);
    header.height = Word(bytes + 12);
    header.postedMicros = static_cast<uint64_t>(Word(bytes + 16)) | (static_cast<uint64_t>(Word(bytes + 20)) << 32);
    header.nameLength = Word(bytes + 24);
    // These are the sender's limits, so an accepted header bounds what follows: nameLength bytes,
    // then width × height × 4.
    return header.width > 0 && header.height > 0 && header.width <= kLargestSide && header.height <= kLargestSide &&
           header.nameLength <= kLongestName;
}

void LiveLink::Start(int descriptor)
{
    TheSender().Start(descriptor);
    // The thread is started before the observer is set, so the first post finds a descriptor.
    Display::SetPostObserver([](const DisplayFrame& frame) { TheSender().Post(frame); });
}

void LiveLink::Stop()
{
    // The observer is removed first, so no new post arrives while Stop waits for the sender.
    Display::SetPostObserver(nullptr);
    TheSender().Stop();
}

bool LiveLink::InstallFromEnvironment()
{
    const char* text = std::getenv("DEVICE_LIVE_FD");
    if (!text || !*text) {
        return false;
    }
    char* end = nullptr;
    long descriptor = std::strtol(text, &end, 10);
    // Rejects trailing characters, negatives and values above 1048576.
    if (*end != '\0' || descriptor < 0 || descriptor > 1 << 20) {
        return false;
    }
    Start(static_cast<int>(descriptor));
    return true;
}

}  // namespace Platform
