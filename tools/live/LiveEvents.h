#pragma once
// What the live page is told, as server-sent events: one list of events in the order they
// happened (a frame posted, a log line, the device's state), which each page reads from its own
// place. A page that comes later reads the whole list, so it shows the logs from their start.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace Live {

struct LiveEvent {
    std::string name;  // "frame", "log", "state", ...
    std::string data;  // JSON, one line
};

class LiveEvents {
public:
    void Publish(const std::string& name, const std::string& data);
    // The events from the cursor on (the cursor moves past them); waits up to the time-out for
    // one when there is none. Empty once closed.
    std::vector<LiveEvent> From(size_t& cursor, std::chrono::milliseconds timeout);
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
    std::vector<LiveEvent> events_;
    bool closed_ = false;
};

}  // namespace Live
