/*
 * Keeps a bounded, numbered history of events under one mutex and wakes readers waiting in From
 * when an event is published or the list closes. Ids keep counting past the kept window, so the
 * oldest kept id is next_ minus the deque's size.
 */
#include "tools/live/LiveEvents.h"

#include <algorithm>
#include <cstdio>

namespace Live {

void LiveEvents::Publish(const std::string& name, const std::string& data)
{
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({name, data, next_++});
    // Dropping the oldest keeps at most kKept events, and the ids of the rest do not change.
    if (events_.size() > kKept) {
        events_.pop_front();
    }
    added_.notify_all();
}

std::vector<LiveEvent> LiveEvents::From(uint64_t& cursor, std::chrono::milliseconds timeout, size_t most)
{
    std::unique_lock<std::mutex> lock(mutex_);
    added_.wait_for(lock, timeout, [&] { return closed_ || cursor < next_; });
    std::vector<LiveEvent> out;
    if (closed_ || cursor >= next_) {
        return out;
    }
    // A cursor older than the oldest kept event starts there: with next_ 25000 and 20000 kept,
    // first is 5000, so cursor 100 reads from 5000.
    const uint64_t first = next_ - events_.size();
    const uint64_t from = std::max(cursor, first);
    const size_t count = static_cast<size_t>(std::min<uint64_t>(next_ - from, most));
    const auto start = events_.begin() + static_cast<std::ptrdiff_t>(from - first);
    out.assign(start, start + static_cast<std::ptrdiff_t>(count));
    cursor = from + count;
    return out;
}

uint64_t LiveEvents::Next() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return next_;
}

uint64_t LiveEvents::RecentStart() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // With only 300 events kept, a new page starts at next_ minus 300.
    return next_ - std::min<uint64_t>(events_.size(), kRecent);
}

void LiveEvents::Close()
{
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    added_.notify_all();
}

bool LiveEvents::Closed() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

std::string LiveEvents::Wire(const LiveEvent& event)
{
    return "id: " + std::to_string(event.id) + "\nevent: " + event.name + "\ndata: " + event.data + "\n\n";
}

std::string LiveEvents::Quote(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

}  // namespace Live
