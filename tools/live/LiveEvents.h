#pragma once
// What the live page is told, as server-sent events: one list of events in the order they
// happened (a frame posted, a log line, the device's state), each with its number in that list
// (its event id), which each page reads from its own place. The list keeps the newest kKept
// events; a page that comes later reads from the newest kRecent of them, and a page whose stream
// broke goes on after the last one it received (as far as the list still holds it).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace Live {

struct LiveEvent {
    std::string name;  // "frame", "log", "state", ...
    std::string data;  // JSON, one line
    uint64_t id = 0;
};

class LiveEvents {
public:
    static constexpr size_t kKept = 20000;
    static constexpr size_t kRecent = 4000;

    void Publish(const std::string& name, const std::string& data);
    // The events from the cursor (an event id) on, at most `most` of them, the cursor moved past
    // them; waits up to the time-out for one when there is none. Empty once closed.
    std::vector<LiveEvent> From(uint64_t& cursor, std::chrono::milliseconds timeout, size_t most = SIZE_MAX);
    // The id the next event published gets.
    uint64_t Next() const;
    // Where a new page starts to read.
    uint64_t RecentStart() const;
    // Wakes every reader; nothing more is handed out.
    void Close();
    bool Closed() const;

    // The text of one event on the wire.
    static std::string Wire(const LiveEvent& event);
    // A JSON string literal of the text (UTF-8 passes through; controls are escaped).
    static std::string Quote(const std::string& text);

private:
    mutable std::mutex mutex_;
    std::condition_variable added_;
    std::deque<LiveEvent> events_;
    uint64_t next_ = 0;  // the id of the next event published
    bool closed_ = false;
};

}  // namespace Live
