#pragma once
// The live page's server: HTTP on 127.0.0.1 only, at a free port, and only for whoever has the
// address: every request must carry the random token as the first part of its path
// ("http://127.0.0.1:PORT/TOKEN/"), or it is refused (403); a request for another host name
// than 127.0.0.1:PORT or localhost:PORT is refused (421), and one that changes the device from a
// page of another origin (403). It serves the page (held in this
// program; no file of the host is ever served), the device's events as server-sent events, the
// newest frame as PNG, and takes the page's touches, key presses, stick and power requests.

#include "tools/live/FrameStore.h"
#include "tools/live/LiveDevice.h"
#include "tools/live/LiveEvents.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace Live {

class LiveServer {
public:
    // The largest package the page may put on the stick.
    static constexpr size_t kLargestPackage = size_t(1) << 30;
    // Workers for requests, and beside them at most this many event streams at once.
    static constexpr int kRequestWorkers = 16;
    static constexpr int kLargestStreams = 12;

    LiveServer(LiveDevice& device, LiveEvents& events, FrameStore& frames);
    ~LiveServer();
    LiveServer(const LiveServer&) = delete;
    LiveServer& operator=(const LiveServer&) = delete;

    // Binds 127.0.0.1 at a free port and serves on threads of its own; false when no port can
    // be bound. The token is made afresh unless given (tests).
    bool Start(const std::string& token = std::string());
    void Stop();

    int Port() const { return port_; }
    const std::string& Token() const { return token_; }
    // "http://127.0.0.1:PORT/TOKEN/"
    std::string Address() const;

    // 32 hex digits from the host's random source.
    static std::string MakeToken();

private:
    void Route();

    LiveDevice& device_;
    LiveEvents& events_;
    FrameStore& frames_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::string token_;
    int port_ = -1;
    std::atomic<int> openStreams_{0};
};

}  // namespace Live
