#pragma once
// The live page's server: HTTP on 127.0.0.1 only, at a free port, and only for whoever has the
// address: every request must carry the random token as the first part of its path
// ("http://127.0.0.1:PORT/TOKEN/"), or it is refused (403); a request for another host name
// than 127.0.0.1:PORT or localhost:PORT is refused (421), and one that changes the device from a
// page of another origin (403). Each route is one exact path after the token. It serves the page
// (held in this program; no file of the host is ever served), the device's events as server-sent
// events, the newest frame as PNG, and takes the page's touches, key presses, stick and power
// requests. The HTTP is HttpServer's, which no connection can block.

#include "tools/live/FrameStore.h"
#include "tools/live/HttpServer.h"
#include "tools/live/LiveDevice.h"
#include "tools/live/LiveEvents.h"

#include <atomic>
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

    // The limits are the HTTP server's (HttpServer.h); tests make them short.
    LiveServer(LiveDevice& device, LiveEvents& events, FrameStore& frames, const HttpLimits& limits = HttpLimits());
    ~LiveServer();
    LiveServer(const LiveServer&) = delete;
    LiveServer& operator=(const LiveServer&) = delete;

    // Binds 127.0.0.1 at a free port and serves on threads of its own; false when no port can
    // be bound. The token is made afresh unless given (tests).
    bool Start(const std::string& token = std::string());
    void Stop();

    int Port() const { return port_.load(); }
    const std::string& Token() const { return token_; }
    // "http://127.0.0.1:PORT/TOKEN/"
    std::string Address() const;

    // 32 hex digits from the host's random source.
    static std::string MakeToken();

private:
    using Serve = std::function<void(const HttpRequest&, const HttpBodyReader&, HttpResponse&)>;
    struct Route {
        std::string method;  // "GET" (HEAD too) or "POST"
        std::string name;    // the path after the token, exactly
        Serve serve;
    };
    void MakeRoutes();
    // Every request: the checks every route needs, then its route.
    void Handle(const HttpRequest& request, const HttpBodyReader& body, HttpResponse& response);

    LiveDevice& device_;
    LiveEvents& events_;
    FrameStore& frames_;
    HttpLimits limits_;
    std::unique_ptr<HttpServer> server_;
    std::vector<Route> routes_;
    std::string token_;
    // Set once the socket is bound; the workers read it for the Host check.
    std::atomic<int> port_{-1};
    std::atomic<int> openStreams_{0};
    // The newest event id the stream thread has waited past.
    uint64_t streamProbe_ = 0;
};

}  // namespace Live
