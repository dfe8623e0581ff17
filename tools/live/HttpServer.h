#pragma once
// A small HTTP/1.1 server for the live page, on one address of this machine, that no other
// process of it can block. One thread accepts connections and reads every request's line and
// header while it arrives, without a worker: the header must be whole within a deadline of the
// connection's start (or of the answer before, for a connection kept open), and a connection
// beyond the cap is answered "503 Service Unavailable" with the reason and closed. Only a whole
// request header goes to one of the request workers, which runs the handler; a request body is
// handed to the handler as it arrives and must keep a minimum rate (a large upload takes as long
// as it needs, a stalled one is cut off). A streamed answer (server-sent events) goes to one
// thread that serves every stream, never to a worker; what of an answer the other end does not
// take at once goes out from the accepting thread, so no worker waits for a peer that reads
// nothing. A malformed request is refused with its
// reason. The deadlines are of real time, as the other end keeps it: a host process, not the
// device, whose clock may run scaled or virtual.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Live {

struct HttpRequest {
    std::string method;  // "GET", "POST", ...
    std::string path;    // the target up to its "?", as sent (not decoded)
    std::string query;   // after the "?"
    std::vector<std::pair<std::string, std::string>> headers;
    bool http10 = false;
    // The body's length from its Content-Length (0 without one).
    uint64_t contentLength = 0;
    bool hasContentLength = false;

    // The first header of that name (case-insensitive), empty when there is none.
    bool HasHeader(const std::string& name) const;
    std::string Header(const std::string& name) const;
    // The first query parameter of that name, percent-decoded.
    bool HasParam(const std::string& name) const;
    std::string Param(const std::string& name) const;

    // True for 1 to 19 decimal digits and nothing else (a Content-Length, an event's id): a
    // number that std::stoull takes whole.
    static bool AllDigits(const std::string& text);
};

struct HttpResponse {
    int status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // When set, the answer goes on after its header until the connection closes: the stream
    // thread calls it whenever there may be more, and it appends what there is to send; false
    // once the stream has ended.
    std::function<bool(std::string& more)> stream;

    void SetHeader(const std::string& name, const std::string& value) { headers.emplace_back(name, value); }
    // A text answer: the status and the text, with a line end.
    void Text(int code, const std::string& text);
};

// Reads the request's body as it arrives, each piece to the sink (false from the sink stops the
// reading). True once the whole body was read and taken; false with the reason otherwise (it
// stalled below the minimum rate, the connection closed, the sink refused).
using HttpBodyReader =
    std::function<bool(const std::function<bool(const char* data, size_t length)>& sink, std::string& why)>;
using HttpHandler = std::function<void(const HttpRequest&, const HttpBodyReader&, HttpResponse&)>;

struct HttpLimits {
    // Connections open at once (idle ones, requests, streams); one more is refused.
    int connections = 256;
    // Workers that run the handler for whole request headers.
    int workers = 16;
    // The request line and header must be whole within this time of the connection's start (or
    // of the answer before on a connection kept open); a connection idle that long is closed.
    std::chrono::milliseconds headerDeadline{5000};
    // A request body must bring at least bodyMinimum bytes in every window of this length.
    std::chrono::milliseconds bodyWindow{10000};
    size_t bodyMinimum = 64 * 1024;
    // An answer the other end takes nothing of for this long is given up.
    std::chrono::milliseconds sendStall{10000};
    // The largest request line and header.
    size_t largestHeader = 16 * 1024;
    // What a stream may have waiting to be sent before it is given up as not read.
    size_t largestStreamBacklog = 8 << 20;
};

class HttpServer {
public:
    HttpServer(HttpHandler handler, const HttpLimits& limits);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on the IPv4 address at a free port and serves on threads of its own; the port, or
    // -1 when none can be bound.
    int Start(const char* address);
    void Stop();
    // How the stream thread waits for more to send when every stream has sent what it had: at
    // most the time given (without one it sleeps that time).
    void SetStreamWait(std::function<void(std::chrono::milliseconds)> wait) { streamWait_ = std::move(wait); }

    struct Connection;

private:
    struct Job;
    struct Stream;

    void Loop();
    void Work();
    void ServeStreams();
    // On the loop thread: a request header whole in the connection's bytes goes to a worker, or
    // is refused; false when the header is not whole yet.
    bool TakeRequest(std::unique_ptr<Connection>& connection);
    // Hands an answered connection back to the loop: the rest of its answer to send, then its
    // next request or its close.
    void GiveBack(std::unique_ptr<Connection> connection);
    void Serve(Job& job);

    HttpHandler handler_;
    HttpLimits limits_;
    std::function<void(std::chrono::milliseconds)> streamWait_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};  // a byte: a connection came back to the loop
    int stop_[2] = {-1, -1};  // readable once the server stops
    std::atomic<bool> stopping_{false};
    std::atomic<int> open_{0};
    std::thread loop_;
    std::vector<std::thread> workers_;
    std::thread streamer_;

    std::mutex mutex_;
    std::condition_variable jobReady_;
    std::condition_variable streamReady_;
    std::deque<std::unique_ptr<Job>> jobs_;
    std::vector<std::unique_ptr<Connection>> returned_;
    std::vector<std::unique_ptr<Stream>> newStreams_;
};

}  // namespace Live
