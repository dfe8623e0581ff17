#include "tools/live/HttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace Live {

namespace {

using Time = std::chrono::steady_clock;

// How long an answered connection that is closed may still send what it had sent on (its body
// not read, say) before it is closed for good, so that its answer is not lost to a reset.
constexpr std::chrono::milliseconds kLinger{2000};
// The same for a connection refused over the cap; no more than this many at once.
constexpr std::chrono::milliseconds kRefusedLinger{1000};
constexpr size_t kLargestRefusedLingering = 64;
// How often the stream thread looks at its streams' sockets when nothing new came to send.
constexpr std::chrono::milliseconds kStreamRound{20};

const char* Reason(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Content Too Large";
    case 421: return "Misdirected Request";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
    }
}

bool SameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

bool TokenCharacter(unsigned char c)
{
    return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// A query part percent-decoded, "+" a space; a "%" without two hex digits stays as it is.
std::string Decoded(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Where the header ends (just past its empty line), npos while it has not.
size_t HeaderEnd(const std::string& in)
{
    const size_t crlf = in.find("\n\r\n");
    const size_t lf = in.find("\n\n");
    if (crlf == std::string::npos && lf == std::string::npos) {
        return std::string::npos;
    }
    return crlf < lf ? crlf + 3 : lf + 2;
}

// The request line and header (without the empty line that ends it) into the request; false
// with the status and reason of the refusal.
bool Parse(const std::string& text, HttpRequest& request, int& status, std::string& why)
{
    status = 400;
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            lines.push_back(line);
        }
        start = end + 1;
    }
    if (lines.empty()) {
        why = "the request has no request line";
        return false;
    }
    const std::string& first = lines.front();
    const size_t space1 = first.find(' ');
    const size_t space2 = space1 == std::string::npos ? space1 : first.find(' ', space1 + 1);
    if (space2 == std::string::npos || first.find(' ', space2 + 1) != std::string::npos) {
        why = "the request line must be METHOD TARGET HTTP/1.1";
        return false;
    }
    request.method = first.substr(0, space1);
    const std::string target = first.substr(space1 + 1, space2 - space1 - 1);
    const std::string version = first.substr(space2 + 1);
    if (request.method.empty() || request.method.size() > 20 ||
        !std::all_of(request.method.begin(), request.method.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
        why = "the request's method is no method";
        return false;
    }
    if (target.empty() || target[0] != '/' ||
        !std::all_of(target.begin(), target.end(), [](unsigned char c) { return c > 0x20 && c < 0x7F; })) {
        why = "the request's target must be a path starting with /";
        return false;
    }
    if (version == "HTTP/1.0") {
        request.http10 = true;
    } else if (version != "HTTP/1.1") {
        const bool http = version.size() == 8 && version.compare(0, 5, "HTTP/") == 0;
        status = http ? 505 : 400;
        why = http ? "this server speaks HTTP/1.1" : "the request line must end in HTTP/1.1";
        return false;
    }
    const size_t question = target.find('?');
    request.path = target.substr(0, question);
    request.query = question == std::string::npos ? std::string() : target.substr(question + 1);

    int hosts = 0;
    int lengths = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line[0] == ' ' || line[0] == '\t') {
            why = "a header line may not be folded onto the next";
            return false;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0 ||
            !std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon), TokenCharacter)) {
            why = "a header line must be NAME: VALUE";
            return false;
        }
        std::string value = line.substr(colon + 1);
        if (std::any_of(value.begin(), value.end(),
                        [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; })) {
            why = "a header's value may hold no control characters";
            return false;
        }
        const size_t from = value.find_first_not_of(" \t");
        const size_t to = value.find_last_not_of(" \t");
        value = from == std::string::npos ? std::string() : value.substr(from, to - from + 1);
        const std::string name = line.substr(0, colon);
        if (SameName(name, "Transfer-Encoding")) {
            status = 501;
            why = "a request body is taken only with a Content-Length, not a Transfer-Encoding";
            return false;
        }
        if (SameName(name, "Host") && ++hosts > 1) {
            why = "a request has one Host header";
            return false;
        }
        if (SameName(name, "Content-Length")) {
            if (++lengths > 1) {
                why = "a request has one Content-Length";
                return false;
            }
            if (!HttpRequest::AllDigits(value)) {
                why = "Content-Length must be a number of bytes";
                return false;
            }
            request.contentLength = std::stoull(value);
            request.hasContentLength = true;
        }
        request.headers.emplace_back(name, value);
    }
    return true;
}

std::string Head(const HttpResponse& response, bool close)
{
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + Reason(response.status) + "\r\n";
    if (!response.contentType.empty()) {
        head += "Content-Type: " + response.contentType + "\r\n";
    }
    for (const auto& header : response.headers) {
        head += header.first + ": " + header.second + "\r\n";
    }
    if (!response.stream && response.status != 204) {
        head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    }
    if (close) {
        head += "Connection: close\r\n";
    }
    return head + "\r\n";
}

std::string Refusal(int status, const std::string& why)
{
    HttpResponse response;
    response.Text(status, why);
    return Head(response, true) + response.body;
}

// All of it, waiting while the other end takes nothing for at most the stall limit.
bool SendAll(int descriptor, int stop, const std::string& text, std::chrono::milliseconds stall)
{
    for (size_t sent = 0; sent < text.size();) {
        const ssize_t put = ::send(descriptor, text.data() + sent, text.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put > 0) {
            sent += static_cast<size_t>(put);
            continue;
        }
        if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        pollfd wait[2] = {{descriptor, POLLOUT, 0}, {stop, POLLIN, 0}};
        if (::poll(wait, 2, static_cast<int>(stall.count())) <= 0 || wait[1].revents != 0) {
            return false;
        }
    }
    return true;
}

int Milliseconds(Time::duration duration)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count() + 1;
    return static_cast<int>(std::clamp<long long>(ms, 0, 60000));
}

}  // namespace

bool HttpRequest::HasHeader(const std::string& name) const
{
    return std::any_of(headers.begin(), headers.end(), [&](const auto& header) { return SameName(header.first, name); });
}

std::string HttpRequest::Header(const std::string& name) const
{
    for (const auto& header : headers) {
        if (SameName(header.first, name)) {
            return header.second;
        }
    }
    return std::string();
}

bool HttpRequest::AllDigits(const std::string& text)
{
    return !text.empty() && text.size() <= 19 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

bool HttpRequest::HasParam(const std::string& name) const
{
    for (size_t start = 0; start <= query.size();) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) {
            end = query.size();
        }
        const std::string part = query.substr(start, end - start);
        if (!part.empty() && Decoded(part.substr(0, part.find('='))) == name) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

std::string HttpRequest::Param(const std::string& name) const
{
    for (size_t start = 0; start <= query.size();) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) {
            end = query.size();
        }
        const std::string part = query.substr(start, end - start);
        const size_t equals = part.find('=');
        if (!part.empty() && Decoded(part.substr(0, equals)) == name) {
            return equals == std::string::npos ? std::string() : Decoded(part.substr(equals + 1));
        }
        start = end + 1;
    }
    return std::string();
}

void HttpResponse::Text(int code, const std::string& text)
{
    status = code;
    contentType = "text/plain; charset=utf-8";
    body = text + "\n";
}

struct HttpServer::Connection {
    // Counted among the open connections unless refused over the cap (no count).
    Connection(int descriptor, std::atomic<int>* count) : fd(descriptor), open(count)
    {
        if (open) {
            ++*open;
        }
    }
    ~Connection()
    {
        ::close(fd);
        if (open) {
            --*open;
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int fd;
    std::atomic<int>* open;
    std::string in;  // read and not used yet: the header arriving, or what came after it
    std::string out;  // the rest of an answer the other end has not taken yet
    bool keep = false;  // kept open for another request once the answer is out
    Time::time_point deadline;
    bool closing = false;  // answered and shut for writing: read away until it closes
};

struct HttpServer::Job {
    std::unique_ptr<Connection> connection;
    HttpRequest request;
};

struct HttpServer::Stream {
    std::unique_ptr<Connection> connection;
    std::function<bool(std::string&)> next;
    std::string out;
    size_t sent = 0;
    Time::time_point progress;  // when the other end last took something, or it had nothing to take
    bool ended = false;
};

HttpServer::HttpServer(HttpHandler handler, const HttpLimits& limits) : handler_(std::move(handler)), limits_(limits) {}

HttpServer::~HttpServer() { Stop(); }

int HttpServer::Start(const char* address)
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener_ < 0) {
        return -1;
    }
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = 0;
    socklen_t length = sizeof where;
    if (::inet_pton(AF_INET, address, &where.sin_addr) != 1 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(listener_, 128) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&where), &length) != 0 ||
        ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0 || ::pipe2(stop_, O_CLOEXEC | O_NONBLOCK) != 0) {
        Stop();
        return -1;
    }
    stopping_ = false;
    loop_ = std::thread([this] { Loop(); });
    for (int i = 0; i < limits_.workers; ++i) {
        workers_.emplace_back([this] { Work(); });
    }
    streamer_ = std::thread([this] { ServeStreams(); });
    return ntohs(where.sin_port);
}

void HttpServer::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    if (stop_[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = ::write(stop_[1], &byte, 1);
    }
    jobReady_.notify_all();
    streamReady_.notify_all();
    if (loop_.joinable()) {
        loop_.join();
    }
    for (std::thread& worker : workers_) {
        worker.join();
    }
    workers_.clear();
    if (streamer_.joinable()) {
        streamer_.join();
    }
    jobs_.clear();
    returned_.clear();
    newStreams_.clear();
    for (int* descriptor : {&listener_, &wake_[0], &wake_[1], &stop_[0], &stop_[1]}) {
        if (*descriptor >= 0) {
            ::close(*descriptor);
            *descriptor = -1;
        }
    }
}

void HttpServer::Loop()
{
    std::vector<std::unique_ptr<Connection>> reading;  // their request's header arriving
    std::vector<std::unique_ptr<Connection>> sending;  // the rest of an answer going out
    std::vector<std::unique_ptr<Connection>> closing;  // answered and shut for writing
    Time::time_point acceptPaused{};
    const auto toClose = [&closing](std::unique_ptr<Connection> connection, std::chrono::milliseconds linger) {
        ::shutdown(connection->fd, SHUT_WR);
        connection->closing = true;
        connection->deadline = Time::now() + linger;
        closing.push_back(std::move(connection));
    };
    // A connection ready for a request: taken at once when its header is already there.
    const auto ready = [&](std::unique_ptr<Connection> connection) {
        connection->deadline = Time::now() + limits_.headerDeadline;
        if (!TakeRequest(connection)) {
            reading.push_back(std::move(connection));
        } else if (connection) {
            closing.push_back(std::move(connection));
        }
    };
    std::vector<pollfd> polls;
    for (;;) {
        const Time::time_point now = Time::now();
        const bool accepting = now >= acceptPaused;
        Time::time_point next = accepting ? Time::time_point::max() : acceptPaused;
        polls.assign({{stop_[0], POLLIN, 0}, {wake_[0], POLLIN, 0}, {accepting ? listener_ : -1, POLLIN, 0}});
        for (const auto* list : {&reading, &sending, &closing}) {
            for (const auto& connection : *list) {
                polls.push_back({connection->fd, static_cast<short>(list == &sending ? POLLOUT : POLLIN), 0});
                next = std::min(next, connection->deadline);
            }
        }
        const int timeout = next == Time::time_point::max() ? -1 : Milliseconds(next - now);
        if (::poll(polls.data(), polls.size(), timeout) < 0 && errno != EINTR) {
            break;
        }
        if (polls[0].revents != 0) {
            break;
        }
        // What came of each connection watched, by its place in the polls.
        size_t at = 3;
        std::vector<std::unique_ptr<Connection>> stillReading;
        for (auto& connection : reading) {
            const short events = polls[at++].revents;
            if (events != 0) {
                char buffer[8192];
                const ssize_t got = ::recv(connection->fd, buffer, sizeof buffer, 0);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    continue;  // closed by the other end
                }
                if (got > 0) {
                    connection->in.append(buffer, static_cast<size_t>(got));
                    if (TakeRequest(connection)) {
                        if (connection) {
                            closing.push_back(std::move(connection));
                        }
                        continue;
                    }
                }
            }
            if (Time::now() >= connection->deadline) {
                if (connection->in.empty()) {
                    continue;  // idle: closed without a word
                }
                const std::string refusal =
                    Refusal(408, "the request's header did not arrive whole within " +
                                     std::to_string(limits_.headerDeadline.count()) + " ms");
                [[maybe_unused]] const ssize_t put = ::send(connection->fd, refusal.data(), refusal.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                toClose(std::move(connection), kLinger);
                continue;
            }
            stillReading.push_back(std::move(connection));
        }
        // An answer goes on while the other end takes some of it within the stall limit.
        std::vector<std::unique_ptr<Connection>> stillSending;
        std::vector<std::unique_ptr<Connection>> sent;
        for (auto& connection : sending) {
            if (polls[at++].revents != 0) {
                const ssize_t put = ::send(connection->fd, connection->out.data(), connection->out.size(),
                                           MSG_NOSIGNAL | MSG_DONTWAIT);
                if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    continue;
                }
                if (put > 0) {
                    connection->out.erase(0, static_cast<size_t>(put));
                    connection->deadline = Time::now() + limits_.sendStall;
                }
            }
            if (connection->out.empty()) {
                sent.push_back(std::move(connection));
            } else if (Time::now() < connection->deadline) {
                stillSending.push_back(std::move(connection));
            }
        }
        const size_t closingWatched = polls.size() - at;
        std::vector<std::unique_ptr<Connection>> stillClosing;
        for (size_t i = 0; i < closing.size(); ++i) {
            auto& connection = closing[i];
            if (i < closingWatched && polls[at + i].revents != 0) {
                char buffer[8192];
                const ssize_t got = ::recv(connection->fd, buffer, sizeof buffer, 0);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    continue;
                }
            }
            if (Time::now() < connection->deadline) {
                stillClosing.push_back(std::move(connection));
            }
        }
        reading.swap(stillReading);
        sending.swap(stillSending);
        closing.swap(stillClosing);
        const auto answered = [&](std::unique_ptr<Connection> connection) {
            if (!connection->out.empty()) {
                connection->deadline = Time::now() + limits_.sendStall;
                sending.push_back(std::move(connection));
            } else if (connection->keep) {
                ready(std::move(connection));
            } else {
                toClose(std::move(connection), kLinger);
            }
        };
        for (auto& connection : sent) {
            answered(std::move(connection));
        }

        if (polls[1].revents != 0) {
            char drain[256];
            while (::read(wake_[0], drain, sizeof drain) > 0) {
            }
            std::vector<std::unique_ptr<Connection>> back;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                back.swap(returned_);
            }
            for (auto& connection : back) {
                answered(std::move(connection));
            }
        }
        if (polls[2].revents != 0) {
            for (;;) {
                const int descriptor = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (descriptor < 0) {
                    if (errno == EINTR || errno == ECONNABORTED) {
                        continue;
                    }
                    if (errno != EAGAIN && errno != EWOULDBLOCK) {
                        // Out of descriptors: the waiting connections wait in the backlog a moment.
                        acceptPaused = Time::now() + std::chrono::milliseconds(100);
                    }
                    break;
                }
                const int yes = 1;
                ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
                if (open_.load() >= limits_.connections) {
                    const std::string refusal =
                        Refusal(503, "too many connections are open to this server (" +
                                         std::to_string(limits_.connections) + "); close some and try again");
                    [[maybe_unused]] const ssize_t put = ::send(descriptor, refusal.data(), refusal.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                    auto refused = std::make_unique<Connection>(descriptor, nullptr);
                    if (closing.size() < kLargestRefusedLingering) {
                        toClose(std::move(refused), kRefusedLinger);
                    }
                    continue;
                }
                ready(std::make_unique<Connection>(descriptor, &open_));
            }
        }
    }
}

bool HttpServer::TakeRequest(std::unique_ptr<Connection>& connection)
{
    std::string& in = connection->in;
    // Empty lines before a request line are passed over.
    in.erase(0, std::min(in.size(), in.find_first_not_of("\r\n")));
    const size_t end = HeaderEnd(in);
    int status = 431;
    std::string why = "the request's line and header are longer than " + std::to_string(limits_.largestHeader) + " bytes";
    if (end == std::string::npos && in.size() <= limits_.largestHeader) {
        return false;
    }
    auto job = std::make_unique<Job>();
    if (end != std::string::npos && end <= limits_.largestHeader && Parse(in.substr(0, end), job->request, status, why)) {
        in.erase(0, end);
        job->connection = std::move(connection);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        jobReady_.notify_one();
        return true;
    }
    const std::string refusal = Refusal(status, why);
    [[maybe_unused]] const ssize_t put = ::send(connection->fd, refusal.data(), refusal.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(connection->fd, SHUT_WR);
    connection->closing = true;
    connection->deadline = Time::now() + kLinger;
    return true;
}

void HttpServer::GiveBack(std::unique_ptr<Connection> connection)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        returned_.push_back(std::move(connection));
    }
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(wake_[1], &byte, 1);
}

void HttpServer::Work()
{
    for (;;) {
        std::unique_ptr<Job> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            jobReady_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        Serve(*job);
    }
}

void HttpServer::Serve(Job& job)
{
    Connection& connection = *job.connection;
    const HttpRequest& request = job.request;
    uint64_t left = request.contentLength;
    bool asked = false;
    const HttpBodyReader body = [&](const std::function<bool(const char*, size_t)>& sink, std::string& why) {
        const uint64_t length = request.contentLength;
        const auto arrived = [&] { return std::to_string(length - left) + " of " + std::to_string(length) + " bytes"; };
        if (!asked && left > 0 && connection.in.empty() && SameName(request.Header("Expect"), "100-continue") &&
            !SendAll(connection.fd, stop_[0], "HTTP/1.1 100 Continue\r\n\r\n", limits_.sendStall)) {
            why = "the connection closed";
            return false;
        }
        asked = true;
        if (left > 0 && !connection.in.empty()) {
            const size_t part = static_cast<size_t>(std::min<uint64_t>(left, connection.in.size()));
            const bool taken = sink(connection.in.data(), part);
            connection.in.erase(0, part);
            left -= part;
            if (!taken) {
                why = "the body could not be taken";
                return false;
            }
        }
        // At least the minimum in each window.
        std::vector<char> buffer(64 * 1024);
        Time::time_point windowStart = Time::now();
        uint64_t inWindow = 0;
        while (left > 0) {
            const Time::time_point now = Time::now();
            if (now >= windowStart + limits_.bodyWindow) {
                if (inWindow < limits_.bodyMinimum) {
                    why = "it stalled: less than " + std::to_string(limits_.bodyMinimum) + " bytes came in " +
                          std::to_string(limits_.bodyWindow.count()) + " ms, after " + arrived();
                    return false;
                }
                windowStart = now;
                inWindow = 0;
            }
            pollfd wait[2] = {{connection.fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            const int ready = ::poll(wait, 2, Milliseconds(windowStart + limits_.bodyWindow - now));
            if (wait[1].revents != 0) {
                why = "the server stops";
                return false;
            }
            if (ready <= 0) {
                continue;
            }
            const ssize_t got = ::recv(connection.fd, buffer.data(),
                                       static_cast<size_t>(std::min<uint64_t>(left, buffer.size())), 0);
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                continue;
            }
            if (got <= 0) {
                why = "the connection closed after " + arrived();
                return false;
            }
            left -= static_cast<uint64_t>(got);
            inWindow += static_cast<uint64_t>(got);
            if (!sink(buffer.data(), static_cast<size_t>(got))) {
                why = "the body could not be taken";
                return false;
            }
        }
        return true;
    };
    HttpResponse response;
    handler_(request, body, response);

    const bool head = request.method == "HEAD";
    // Kept open for the next request only when this one was read to its end.
    const std::string connectionHeader = request.Header("Connection");
    const bool keep = !request.http10 && !SameName(connectionHeader, "close") && left == 0 && !stopping_ &&
                      !response.stream;
    if (response.stream && !head) {
        auto stream = std::make_unique<Stream>();
        stream->out = Head(response, true);
        stream->next = std::move(response.stream);
        stream->progress = Time::now();
        stream->connection = std::move(job.connection);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            newStreams_.push_back(std::move(stream));
        }
        streamReady_.notify_one();
        return;
    }
    // What the other end does not take at once goes out from the loop: a worker never waits
    // for a peer that reads nothing.
    connection.out = Head(response, !keep) + (head ? std::string() : response.body);
    connection.keep = keep;
    const ssize_t put = ::send(connection.fd, connection.out.data(), connection.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        return;  // the other end is gone: closed
    }
    connection.out.erase(0, put > 0 ? static_cast<size_t>(put) : 0);
    GiveBack(std::move(job.connection));
}

void HttpServer::ServeStreams()
{
    std::vector<std::unique_ptr<Stream>> streams;
    std::vector<pollfd> polls;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (streams.empty()) {
                streamReady_.wait(lock, [this] { return stopping_ || !newStreams_.empty(); });
            }
            if (stopping_) {
                return;
            }
            for (auto& stream : newStreams_) {
                streams.push_back(std::move(stream));
            }
            newStreams_.clear();
        }
        const Time::time_point now = Time::now();
        polls.clear();
        for (auto& stream : streams) {
            if (stream->sent == stream->out.size()) {
                stream->out.clear();
                stream->sent = 0;
                stream->progress = now;
            }
            if (!stream->ended && stream->out.size() - stream->sent <= limits_.largestStreamBacklog) {
                stream->ended = !stream->next(stream->out);
            }
            const bool pending = stream->sent < stream->out.size();
            polls.push_back({stream->connection->fd, static_cast<short>(POLLIN | (pending ? POLLOUT : 0)), 0});
        }
        ::poll(polls.data(), polls.size(), 0);
        std::vector<std::unique_ptr<Stream>> kept;
        for (size_t i = 0; i < streams.size(); ++i) {
            Stream& stream = *streams[i];
            const short events = polls[i].revents;
            bool gone = (events & (POLLERR | POLLHUP | POLLNVAL)) != 0;
            if (!gone && (events & POLLIN) != 0) {
                // Nothing is asked on a stream; what comes is dropped, an end ends it.
                char buffer[1024];
                const ssize_t got = ::recv(stream.connection->fd, buffer, sizeof buffer, 0);
                gone = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
            }
            if (!gone && stream.sent < stream.out.size()) {
                const ssize_t put = ::send(stream.connection->fd, stream.out.data() + stream.sent,
                                           stream.out.size() - stream.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (put > 0) {
                    stream.sent += static_cast<size_t>(put);
                    stream.progress = now;
                } else if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    gone = true;
                }
            }
            const bool pending = stream.sent < stream.out.size();
            // Given up when it takes nothing for long, or so much waits that it is not read.
            gone = gone || (pending && now - stream.progress > limits_.sendStall) ||
                   stream.out.size() - stream.sent > limits_.largestStreamBacklog || (stream.ended && !pending);
            if (!gone) {
                kept.push_back(std::move(streams[i]));
            }
        }
        streams.swap(kept);
        if (!streams.empty()) {
            if (streamWait_) {
                streamWait_(kStreamRound);
            } else {
                std::this_thread::sleep_for(kStreamRound);
            }
        }
    }
}

}  // namespace Live
