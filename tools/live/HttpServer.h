#pragma once
// A small HTTP/1.1 server for the live page, on both loopback addresses of this machine
// (127.0.0.1 and ::1, at the same port), that no other process of it can block. One thread
// accepts connections and reads every request whole while it arrives, without a worker: its line
// and header within a deadline of the connection's start (or of the answer before, for a
// connection kept open), then its body, which must keep a minimum rate and be whole within a time
// of its own; a large body goes to a file as it arrives. At the connection cap, a connection is
// let go to make room: one answered and closing, else the one that has waited longest without a
// whole request, else the answer the other end has taken nothing of for longest; only when every
// connection has a request in the making (a body arriving, a worker's) or is a stream is a new
// one answered "503 Service Unavailable" with the reason. Only a whole request
// goes to one of the request workers, which runs the handler. A streamed answer (server-sent
// events) goes to one thread that serves every stream, never to a worker, and a stream whose
// events wait untaken beyond a bound is cut; what of an answer the other end does not take at
// once goes out from the accepting thread, so no worker waits for a peer that reads nothing. A
// malformed request is refused with its reason. The deadlines are of real time, as the other end
// keeps it: a host process, not the device, whose clock may run scaled or virtual.

#include "CoreSystem/FileHandles.h"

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
    // The body, read whole before the handler runs: in memory, or in the host file the body
    // check named (the server removes that file after the handler, unless the handler moved it).
    std::string body;
    std::string bodyFile;

    // The first header of that name (case-insensitive), empty when there is none.
    bool HasHeader(const std::string& name) const;
    std::string Header(const std::string& name) const;
    // Every header of that name, in their order.
    std::vector<std::string> Headers(const std::string& name) const;
    // True when a Connection header names "close" among its options.
    bool AsksToClose() const;
    // The first query parameter of that name, percent-decoded.
    bool HasParam(const std::string& name) const;
    std::string Param(const std::string& name) const;

    // True for 1 to 19 decimal digits and nothing else (a Content-Length, an event's id): a
    // number that std::stoull takes whole.
    static bool AllDigits(const std::string& text);

    // The request line and header (up to and without the empty line that ends them) into the
    // request; false with the status and reason of the refusal: no request line or one of
    // another form, a method or target that is none, another HTTP than 1.1 or 1.0, a folded or
    // nameless header line, control characters in a value, no Host or two of them, a
    // Content-Length that is no number or two of them, a Transfer-Encoding.
    static bool Parse(const std::string& text, HttpRequest& request, int& status, std::string& why);
};

struct HttpResponse {
    int status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // When set, the answer goes on after its header until the connection closes: the stream
    // thread calls it whenever there may be more, with how many of the events it gave before are
    // still waiting to be taken by the other end, and it appends the events there are to send
    // (each one whole); false ends the stream at once, what waits dropped.
    std::function<bool(size_t waiting, std::vector<std::string>& more)> stream;

    void SetHeader(const std::string& name, const std::string& value) { headers.emplace_back(name, value); }
    // A text answer: the status and the text, with a line end.
    void Text(int code, const std::string& text);
};

using HttpHandler = std::function<void(const HttpRequest&, HttpResponse&)>;
// Asked on the accepting thread once a request's header is whole and announces a body, before any
// of it is read: true to take the body, into the host file named in `file` (created afresh) or,
// left empty, into memory (at most HttpLimits::largestBodyInMemory); false with the refusal in
// the response, which is sent without the body being read. It must not block.
using HttpBodyCheck = std::function<bool(const HttpRequest&, std::string& file, HttpResponse& refusal)>;

struct HttpLimits {
    // Connections open at once (idle ones, requests, streams); one more lets go the one that has
    // waited longest without a whole request, or is refused when none is waiting.
    int connections = 256;
    // Workers that run the handler for whole request headers.
    int workers = 16;
    // The request line and header must be whole within this time of the connection's start (or
    // of the answer before on a connection kept open); a connection idle that long is closed.
    std::chrono::milliseconds headerDeadline{5000};
    // A request body must bring at least bodyMinimum bytes in every window of this length, and
    // be whole within bodyWhole of its header: 10 minutes carry the largest package the page
    // takes (1 GiB) at 1.7 MiB/s, which a loopback connection passes many times over, and hold
    // an upload no longer than that however slowly it trickles.
    std::chrono::milliseconds bodyWindow{10000};
    size_t bodyMinimum = 64 * 1024;
    std::chrono::milliseconds bodyWhole{10 * 60 * 1000};
    // The largest body taken into memory; a larger one needs a file from the body check.
    size_t largestBodyInMemory = 64 * 1024;
    // An answer the other end takes nothing of for this long is given up.
    std::chrono::milliseconds sendStall{10000};
    // The largest request line and header.
    size_t largestHeader = 16 * 1024;
    // The events a stream may have waiting to be taken by the other end before it is given up
    // as not read (its socket's buffer is kept small, so that waiting means not read).
    size_t largestStreamBacklog = 4096;
};

class HttpServer {
public:
    // Without a body check, a body is taken into memory up to the largest there.
    HttpServer(HttpHandler handler, const HttpLimits& limits, HttpBodyCheck bodyCheck = HttpBodyCheck());
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on 127.0.0.1 and ::1 at the port (a free one for 0) and serves on threads of its
    // own; the port, or -1 with the reason when either address cannot be had at it (another
    // process listens there, say). Only a host with no IPv6 loopback at all is served on
    // 127.0.0.1 alone: there no process can listen on ::1 either.
    int Start(int port, std::string& why);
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
    // Its body's bytes so far into the body; once whole, the request goes to a worker (true).
    // False while more is to come, or after a refusal (the connection then closing).
    bool TakeBody(std::unique_ptr<Connection>& connection);
    // Answers the refusal and closes the connection for writing, what it sends read away.
    void Refuse(Connection& connection, const HttpResponse& refusal);
    // Hands an answered connection back to the loop: the rest of its answer to send, then its
    // next request or its close.
    void GiveBack(std::unique_ptr<Connection> connection);
    void Serve(Job& job);

    // Binds both loopbacks at the port; the port, or -1 with the reason.
    int Listen(int port, std::string& why);

    HttpHandler handler_;
    HttpLimits limits_;
    HttpBodyCheck bodyCheck_;
    std::function<void(std::chrono::milliseconds)> streamWait_;
    CoreSystem::DescriptorHandle listener4_;
    CoreSystem::DescriptorHandle listener6_;
    CoreSystem::DescriptorHandle wakeRead_;  // a byte: a connection came back to the loop
    CoreSystem::DescriptorHandle wakeWrite_;
    CoreSystem::DescriptorHandle stopRead_;  // readable once the server stops
    CoreSystem::DescriptorHandle stopWrite_;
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
