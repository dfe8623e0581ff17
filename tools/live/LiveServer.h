#pragma once
// The live page's server: HTTP on the loopback addresses only (127.0.0.1 and ::1, the same port),
// and only for whoever has the address: every request must carry the random token as the first
// part of its path ("http://127.0.0.1:PORT/TOKEN/"), or it is refused (403); a request for
// another host name than 127.0.0.1:PORT or localhost:PORT is refused (421, without a Host 400),
// and one that changes the device from a page of another origin (403). These checks are made
// before a request's body is read. Each route is one exact path after the token. It serves the page
// (held in this program; no file of the host is ever served), the device's events as server-sent
// events, the newest frame as PNG, and takes the page's touches, key presses, stick and power
// requests. The HTTP is HttpServer's, which no connection can block.

#include "tools/live/FrameStore.h"
#include "tools/live/HttpServer.h"
#include "tools/live/LiveDevice.h"
#include "tools/live/LiveEvents.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Live {

class LiveServer {
public:
    // The largest package the page may put on the stick.
    static constexpr uint64_t kLargestPackage = uint64_t(1) << 30;
    // At most this many event streams at once; they are served beside the request workers.
    static constexpr int kLargestStreams = 12;
    // An event stream is cut when more than this many of the events published since it opened
    // wait untaken by its page for longer than the time after (a page that reads takes a burst
    // in far less; one that still reads opens its stream again after the last event it had).
    static constexpr uint64_t kLargestStreamLag = 1024;
    static constexpr std::chrono::milliseconds kLongestBehind{1000};

    // The limits are the HTTP server's (HttpServer.h); tests make them short.
    LiveServer(LiveDevice& device, LiveEvents& events, FrameStore& frames, const HttpLimits& limits = HttpLimits());
    ~LiveServer();
    LiveServer(const LiveServer&) = delete;
    LiveServer& operator=(const LiveServer&) = delete;

    // Binds 127.0.0.1 and ::1 at the port (a free one for 0) and serves on threads of its own;
    // false with the reason in Failure() when either cannot be had. The token is made afresh
    // unless given (tests).
    bool Start(const std::string& token = std::string(), int port = 0);
    const std::string& Failure() const { return failure_; }
    void Stop();

    int Port() const { return port_.load(); }
    const std::string& Token() const { return token_; }
    // "http://127.0.0.1:PORT/TOKEN/"
    std::string Address() const;

    // 32 hex digits from the host's random source.
    static std::string MakeToken();

private:
    using Serve = std::function<void(const HttpRequest&, HttpResponse&)>;
    struct Route {
        std::string method;  // "GET" (HEAD too) or "POST"
        std::string name;    // the path after the token, exactly
        Serve serve;
    };
    void MakeRoutes();
    // The checks every request passes, before its body is read: the route it names, or none with
    // the refusal in the response.
    const Route* Admit(const HttpRequest& request, HttpResponse& response) const;
    // Every request, whole: the checks, then its route.
    void Handle(const HttpRequest& request, HttpResponse& response);
    // Where a request's body goes, before any of it is read (HttpBodyCheck).
    bool TakesBody(const HttpRequest& request, std::string& file, HttpResponse& refusal) const;

    LiveDevice& device_;
    LiveEvents& events_;
    FrameStore& frames_;
    HttpLimits limits_;
    std::unique_ptr<HttpServer> server_;
    std::vector<Route> routes_;
    std::string token_;
    std::string failure_;
    // Set once the socket is bound; the workers read it for the Host check.
    std::atomic<int> port_{-1};
    std::atomic<int> openStreams_{0};
    // The newest event id the stream thread has waited past.
    uint64_t streamProbe_ = 0;
};

}  // namespace Live
