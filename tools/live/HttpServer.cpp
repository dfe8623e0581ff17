#include "tools/live/HttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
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
// A stream's socket holds no more than this untaken, so that what the other end does not read
// waits here, counted in events.
constexpr int kStreamSendBuffer = 64 * 1024;
// How many bytes of a body are read at once.
constexpr size_t kBodyPiece = 64 * 1024;

// The reason phrase for the status line; a status not listed here goes out as 'Unknown'.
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
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
    }
}

// Case-insensitive comparison used for header names and for tokens such as 'close' and
// '100-continue'; strings of different length never match.
bool SameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// The characters a header name may hold; Parse requires every character before the colon to be
// one, so 'Host :' with a space before the colon fails.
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
            // Two hex digits become one byte and i skips them, so 'a%2Bb' gives 'a+b' while 'a+b'
            // gives 'a b'. The check needs both digits to exist, so a trailing '%4' stays literal.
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
    // Takes whichever blank line comes first, CRLF or bare LF, so mixed line ends are accepted.
    // For 'A\r\n\r\nB' the '\n\r\n' is at 2, so the end is 5, the index of 'B'.
    const size_t crlf = in.find("\n\r\n");
    const size_t lf = in.find("\n\n");
    if (crlf == std::string::npos && lf == std::string::npos) {
        return std::string::npos;
    }
    return crlf < lf ? crlf + 3 : lf + 2;
}

}  // namespace

// Splits the header into lines, drops empty ones and trailing '\r', then checks the request line
// and each header line. status stays 400 unless a check sets 505 or 501, and why holds the text
// sent back. Refused are a missing or repeated Host, a repeated Content-Length, any
// Transfer-Encoding, folded lines and control characters in values.
bool HttpRequest::Parse(const std::string& text, HttpRequest& request, int& status, std::string& why)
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
    // Exactly two spaces are allowed: without a first space space2 stays npos, and a third space
    // anywhere fails too, so 'GET  / HTTP/1.1' with a doubled space is refused.
    const size_t space2 = space1 == std::string::npos ? space1 : first.find(' ', space1 + 1);
    if (space2 == std::string::npos || first.find(' ', space2 + 1) != std::string::npos) {
        why = "the request line must be METHOD TARGET HTTP/1.1";
        return false;
    }
    request.method = first.substr(0, space1);
    const std::string target = first.substr(space1 + 1, space2 - space1 - 1);
    const std::string version = first.substr(space2 + 1);
    // One to 20 uppercase ASCII letters; which methods get an answer is left to the handler.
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
    // HTTP/1.0 is accepted; http10 makes Serve close the connection after its answer.
    if (version == "HTTP/1.0") {
        request.http10 = true;
    } else if (version != "HTTP/1.1") {
        // Any other eight-character 'HTTP/x.y' gets 505 and everything else 400: 'HTTP/2.0' gives
        // 505, while 'HTTP/1.10', nine characters long, gives 400.
        const bool http = version.size() == 8 && version.compare(0, 5, "HTTP/") == 0;
        status = http ? 505 : 400;
        why = http ? "this server speaks HTTP/1.1" : "the request line must end in HTTP/1.1";
        return false;
    }
    // Split at the first '?'; the path is kept as sent, and only Param and HasParam decode the
    // query.
    const size_t question = target.find('?');
    request.path = target.substr(0, question);
    request.query = question == std::string::npos ? std::string() : target.substr(question + 1);

    int hosts = 0;
    int lengths = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // Empty lines were dropped above, so line[0] exists; a leading space or tab is an obsolete
        // folded line, refused.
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
        // Tab is the only control character a value may hold; DEL is refused too.
        if (std::any_of(value.begin(), value.end(),
                        [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; })) {
            why = "a header's value may hold no control characters";
            return false;
        }
        // Surrounding spaces and tabs are trimmed; a value of only blanks becomes empty.
        const size_t from = value.find_first_not_of(" \t");
        const size_t to = value.find_last_not_of(" \t");
        value = from == std::string::npos ? std::string() : value.substr(from, to - from + 1);
        const std::string name = line.substr(0, colon);
        // Loop reads a body only by Content-Length, so any Transfer-Encoding, whatever its value,
        // is refused with 501.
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
            // AllDigits allows at most 19 digits, so stoull cannot overflow: 9999999999999999999
            // is below 2^64.
            request.contentLength = std::stoull(value);
            request.hasContentLength = true;
        }
        // Names keep the case they were sent in; lookups compare them with SameName.
        request.headers.emplace_back(name, value);
    }
    // Even an HTTP/1.0 request needs a Host header here.
    if (hosts == 0) {
        why = "a request needs its Host header";
        return false;
    }
    return true;
}

namespace {

// Status line and header for response. Content-Length is given unless the answer streams or is
// 204; a HEAD answer gets the Length of the body it leaves out, since Serve builds its head from
// the same response. close adds 'Connection: close'.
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

// A whole plain-text answer that closes, for the places where Loop writes a refusal straight to a
// socket.
std::string Refusal(int status, const std::string& why)
{
    HttpResponse response;
    response.Text(status, why);
    return Head(response, true) + response.body;
}

// A poll timeout for a duration: whole milliseconds plus one, so a deadline 0.4 ms away waits 1 ms
// instead of 0 and poll does not return before it is due. Clamped to 0..60000, so a past deadline
// polls without waiting and the loop wakes at least once a minute.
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

// The first value under name; empty both when the header is absent and when it is empty, which
// HasHeader tells apart.
std::string HttpRequest::Header(const std::string& name) const
{
    for (const auto& header : headers) {
        if (SameName(header.first, name)) {
            return header.second;
        }
    }
    return std::string();
}

std::vector<std::string> HttpRequest::Headers(const std::string& name) const
{
    std::vector<std::string> values;
    for (const auto& header : headers) {
        if (SameName(header.first, name)) {
            values.push_back(header.second);
        }
    }
    return values;
}

// Looks through every Connection header and each comma-separated option, trimmed, for 'close' in
// any case, so 'Connection: keep-alive, Close' asks to close.
bool HttpRequest::AsksToClose() const
{
    for (const std::string& value : Headers("Connection")) {
        for (size_t start = 0; start <= value.size();) {
            size_t end = value.find(',', start);
            if (end == std::string::npos) {
                end = value.size();
            }
            std::string option = value.substr(start, end - start);
            const size_t from = option.find_first_not_of(" \t");
            const size_t to = option.find_last_not_of(" \t");
            option = from == std::string::npos ? std::string() : option.substr(from, to - from + 1);
            if (SameName(option, "close")) {
                return true;
            }
            start = end + 1;
        }
    }
    return false;
}

// No sign, blank or other character is allowed, and the 19-digit cap keeps the number within 64
// bits.
bool HttpRequest::AllDigits(const std::string& text)
{
    return !text.empty() && text.size() <= 19 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// True for 'a' in 'a', 'a=' and 'a=1'; names are compared after decoding, so 'a%20b' matches 'a
// b'.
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

// The decoded value of the first part named name, so 'x=1&x=2' gives '1'; empty both when the name
// is missing and when it has no value.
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

// A newline is added after text; headers and stream are left as they are.
void HttpResponse::Text(int code, const std::string& text)
{
    status = code;
    contentType = "text/plain; charset=utf-8";
    body = text + "\n";
}

// A whole request and the connection it came on, moved together from Loop to a worker.
struct HttpServer::Job {
    std::unique_ptr<Connection> connection;
    HttpRequest request;
};

// One accepted socket and everything Loop keeps for it while it is read, answered or closed; fd is
// the same descriptor as socket, kept for poll and send.
struct HttpServer::Connection {
    // Counted among the open connections unless refused over the cap (no count).
    Connection(int descriptor, std::atomic<int>* count) : socket(descriptor), fd(descriptor), open(count)
    {
        if (open) {
            ++*open;
        }
    }
    ~Connection()
    {
        // A body that did not arrive whole leaves no file behind.
        if (job && !job->request.bodyFile.empty()) {
            // The file is closed before it is removed; then the socket closes, and lowering the
            // open count is what makes room under the cap.
            staged.reset();
            std::remove(job->request.bodyFile.c_str());
        }
        socket.reset();
        if (open) {
            --*open;
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    CoreSystem::DescriptorHandle socket;
    int fd;
    std::atomic<int>* open;
    std::string in;  // read and not used yet: the header arriving, or what came after it
    std::string out;  // the rest of an answer the other end has not taken yet
    bool keep = false;  // kept open for another request once the answer is out
    // When Loop next acts on it by itself: the header due, the end of a body's rate window, the
    // send-stall limit or the end of its linger, by the list that holds it.
    Time::time_point deadline;
    // Since when it waits for its next request: its start, or the end of the answer before.
    Time::time_point waiting;
    bool closing = false;  // answered and shut for writing: read away until it closes
    // The request whose body arrives, what of the body is still to come, the file it goes to
    // (none: into the request), the bytes of the rate's window and when the whole is due.
    std::unique_ptr<Job> job;
    // Bytes of the body not yet moved out of in; in may already hold bytes past them, which belong
    // to the next request.
    uint64_t bodyLeft = 0;
    // Open only while a body is written to a file; TakeBody closes it after the last byte.
    CoreSystem::DescriptorHandle staged;
    Time::time_point windowStart;
    uint64_t inWindow = 0;
    Time::time_point bodyDue;
};

// A streaming answer owned by the stream thread: out holds the header and events, sent is how much
// of out went out, and next is the response's callback, asked each round for more events.
struct HttpServer::Stream {
    std::unique_ptr<Connection> connection;
    std::function<bool(size_t, std::vector<std::string>&)> next;
    std::string out;
    size_t sent = 0;
    // Where each piece of out ends (the header, then each event), those not sent whole yet.
    std::deque<size_t> ends;
    Time::time_point progress;  // when the other end last took something, or it had nothing to take
};

HttpServer::HttpServer(HttpHandler handler, const HttpLimits& limits, HttpBodyCheck bodyCheck)
    : handler_(std::move(handler)), limits_(limits), bodyCheck_(std::move(bodyCheck))
{
}

// Stop joins every thread, so none outlives the server they reach through this.
HttpServer::~HttpServer() { Stop(); }

int HttpServer::Listen(int port, std::string& why)
{
    const int yes = 1;
    listener4_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener4_) {
        why = std::string("no socket: ") + std::strerror(errno);
        return -1;
    }
    ::setsockopt(listener4_.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in where4{};
    where4.sin_family = AF_INET;
    where4.sin_port = htons(static_cast<uint16_t>(port));
    where4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof where4;
    if (::bind(listener4_.get(), reinterpret_cast<sockaddr*>(&where4), sizeof where4) != 0 ||
        ::listen(listener4_.get(), 128) != 0 ||
        ::getsockname(listener4_.get(), reinterpret_cast<sockaddr*>(&where4), &length) != 0) {
        why = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        listener4_.reset();
        return -1;
    }
    const int bound = ntohs(where4.sin_port);
    listener6_.reset(::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    // A host without IPv6 serves IPv4 alone; the empty listener6_ is left out of Loop's polls.
    if (!listener6_ && (errno == EAFNOSUPPORT || errno == EPROTONOSUPPORT)) {
        return bound;  // no IPv6 on this host: no process can listen on ::1 either
    }
    if (!listener6_) {
        why = std::string("no IPv6 socket: ") + std::strerror(errno);
        listener4_.reset();
        return -1;
    }
    ::setsockopt(listener6_.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    ::setsockopt(listener6_.get(), IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
    // V6ONLY keeps this socket to IPv6, so it does not also claim the IPv4 port the first listener
    // holds.
    sockaddr_in6 where6{};
    where6.sin6_family = AF_INET6;
    where6.sin6_port = htons(static_cast<uint16_t>(bound));
    where6.sin6_addr = in6addr_loopback;
    if (::bind(listener6_.get(), reinterpret_cast<sockaddr*>(&where6), sizeof where6) != 0) {
        const int failure = errno;
        listener6_.reset();
        if (failure == EADDRNOTAVAIL) {
            return bound;  // the host has no ::1: none can listen there
        }
        why = "cannot listen on [::1]:" + std::to_string(bound) + " beside 127.0.0.1 (" + std::strerror(failure) +
              (failure == EADDRINUSE ? "; another program listens there, and a page opened as localhost would reach it"
                                     : "") +
              ")";
        listener4_.reset();
        // errno is set back after the message and the resets, so Start can see EADDRINUSE.
        errno = failure;
        return -1;
    }
    if (::listen(listener6_.get(), 128) != 0) {
        why = std::string("cannot listen on [::1]: ") + std::strerror(errno);
        listener4_.reset();
        listener6_.reset();
        return -1;
    }
    return bound;
}

// With port 0 up to 20 attempts are made, each at a fresh kernel choice; a fixed port gets one.
// Then it makes the wake and stop pipes and starts Loop, limits_.workers workers and the stream
// thread, and returns the bound port, or -1 with why set.
int HttpServer::Start(int port, std::string& why)
{
    int bound = -1;
    // A free port is one free on both addresses: another is tried when ::1 has the one 127.0.0.1 gave.
    for (int attempt = 0; attempt < (port == 0 ? 20 : 1) && bound < 0; ++attempt) {
        bound = Listen(port, why);
        if (bound < 0 && (errno != EADDRINUSE || port != 0)) {
            break;
        }
    }
    int wake[2];
    int stop[2];
    if (bound < 0) {
        return -1;
    }
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        why = std::string("no pipe: ") + std::strerror(errno);
        // No thread runs yet, so Stop here only closes the listeners and any pipe made.
        Stop();
        return -1;
    }
    wakeRead_.reset(wake[0]);
    wakeWrite_.reset(wake[1]);
    if (::pipe2(stop, O_CLOEXEC | O_NONBLOCK) != 0) {
        why = std::string("no pipe: ") + std::strerror(errno);
        Stop();
        return -1;
    }
    stopRead_.reset(stop[0]);
    stopWrite_.reset(stop[1]);
    // Stop leaves stopping_ true, and a failed attempt here calls Stop, so it is cleared before
    // any thread starts.
    stopping_ = false;
    loop_ = std::thread([this] { Loop(); });
    for (int i = 0; i < limits_.workers; ++i) {
        workers_.emplace_back([this] { Work(); });
    }
    streamer_ = std::thread([this] { ServeStreams(); });
    return bound;
}

void HttpServer::Stop()
{
    {
        // Set under mutex_, so a worker between checking its predicate and waiting cannot miss the
        // notify below.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    if (stopWrite_) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = ::write(stopWrite_.get(), &byte, 1);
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
    // Requests taken whole and never served leave no body file behind.
    for (const auto& job : jobs_) {
        if (!job->request.bodyFile.empty()) {
            std::remove(job->request.bodyFile.c_str());
        }
    }
    jobs_.clear();
    returned_.clear();
    newStreams_.clear();
    for (CoreSystem::DescriptorHandle* descriptor :
         {&listener4_, &listener6_, &wakeRead_, &wakeWrite_, &stopRead_, &stopWrite_}) {
        descriptor->reset();
    }
}

// Ends a connection Loop still holds with an answer that closes: drops any body job and its
// partial file, sends the refusal in one send that does not wait, shuts the write side and gives
// it kLinger to drain. The caller must move it into Loop's closing list.
void HttpServer::Refuse(Connection& connection, const HttpResponse& refusal)
{
    // A body refused halfway leaves no file behind.
    if (connection.job && !connection.job->request.bodyFile.empty()) {
        connection.staged.reset();
        std::remove(connection.job->request.bodyFile.c_str());
    }
    connection.job.reset();
    const std::string text = Head(refusal, true) + refusal.body;
    [[maybe_unused]] const ssize_t put = ::send(connection.fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(connection.fd, SHUT_WR);
    connection.closing = true;
    connection.deadline = Time::now() + kLinger;
}

// The only thread that accepts and reads. Each round it rebuilds the poll list from the stop pipe,
// wake pipe, listeners and its three lists, sleeps until the earliest deadline, then passes over
// each list in poll order. A connection not moved into the next round's lists is destroyed at the
// end of its pass, which closes it.
void HttpServer::Loop()
{
    std::vector<std::unique_ptr<Connection>> reading;  // their request arriving
    std::vector<std::unique_ptr<Connection>> sending;  // the rest of an answer going out
    std::vector<std::unique_ptr<Connection>> closing;  // answered and shut for writing
    // Listeners stay out of poll until this time once accept fails for a reason other than having
    // nothing pending.
    Time::time_point acceptPaused{};
    // The peer still gets to send (a body not read, say) until linger ends, and what it sends is
    // read and thrown away, so it does not meet a reset that could wipe out the answer.
    const auto toClose = [&closing](std::unique_ptr<Connection> connection, std::chrono::milliseconds linger) {
        ::shutdown(connection->fd, SHUT_WR);
        connection->closing = true;
        connection->deadline = Time::now() + linger;
        closing.push_back(std::move(connection));
    };
    // A connection ready for a request: taken at once when it is already there.
    const auto ready = [&](std::unique_ptr<Connection> connection) {
        connection->waiting = Time::now();
        connection->deadline = connection->waiting + limits_.headerDeadline;
        // false: still waiting for more (reading), or refused in TakeBody (closing). true: queued
        // for a worker, which leaves connection null, or refused in TakeRequest, still held and so
        // moved to closing.
        if (!TakeRequest(connection)) {
            (connection->closing ? closing : reading).push_back(std::move(connection));
        } else if (connection) {
            closing.push_back(std::move(connection));
        }
    };
    std::vector<pollfd> polls;
    std::vector<char> buffer(kBodyPiece);
    for (;;) {
        const Time::time_point now = Time::now();
        const bool accepting = now >= acceptPaused;
        Time::time_point next = accepting ? Time::time_point::max() : acceptPaused;
        // Slots 0 to 3 are stop, wake, IPv4 and IPv6; poll ignores an fd of -1, which is how a
        // pause in accepting and a missing ::1 listener are left out. Connections follow from slot
        // 4 in the order reading, sending, closing, which the passes below count on.
        polls.assign({{stopRead_.get(), POLLIN, 0},
                      {wakeRead_.get(), POLLIN, 0},
                      {accepting ? listener4_.get() : -1, POLLIN, 0},
                      {accepting && listener6_ ? listener6_.get() : -1, POLLIN, 0}});
        for (const auto* list : {&reading, &sending, &closing}) {
            for (const auto& connection : *list) {
                // Reading and closing wait for input, sending for room to send.
                polls.push_back({connection->fd, static_cast<short>(list == &sending ? POLLOUT : POLLIN), 0});
                next = std::min(next, connection->deadline);
            }
        }
        const int timeout = next == Time::time_point::max() ? -1 : Milliseconds(next - now);
        if (::poll(polls.data(), polls.size(), timeout) < 0 && errno != EINTR) {
            break;
        }
        // A byte on the stop pipe ends the loop; the lists go out of scope and every connection in
        // them closes.
        if (polls[0].revents != 0) {
            break;
        }
        // What came of each connection watched, by its place in the polls.
        size_t at = 4;
        std::vector<std::unique_ptr<Connection>> stillReading;
        for (auto& connection : reading) {
            const short events = polls[at++].revents;
            if (events != 0) {
                // A body is read no further than its end; what follows is the next request.
                const size_t most = connection->job && connection->bodyLeft > connection->in.size()
                                        ? static_cast<size_t>(std::min<uint64_t>(connection->bodyLeft - connection->in.size(),
                                                                                 buffer.size()))
                                        : 8192;
                // A body is read only up to its remaining bytes, at most 64 KiB, so a request sent
                // behind it stays in the socket; otherwise 8192 at a time. With 100000 bytes left
                // and 1000 already in in, at most 65536 are read.
                const ssize_t got = ::recv(connection->fd, buffer.data(), most, 0);
                // Left out of the next round, so it is destroyed, which also removes a partial
                // body file.
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    continue;  // closed by the other end
                }
                if (got > 0) {
                    connection->in.append(buffer.data(), static_cast<size_t>(got));
                    connection->inWindow += static_cast<uint64_t>(got);
                    // true means it left this list: to a worker (null) or refused and still held,
                    // so to closing.
                    if (connection->job ? TakeBody(connection) : TakeRequest(connection)) {
                        if (connection) {
                            closing.push_back(std::move(connection));
                        }
                        continue;
                    }
                    // Refused in TakeBody while writing the body.
                    if (connection->closing) {
                        closing.push_back(std::move(connection));
                        continue;
                    }
                }
            }
            const Time::time_point at_now = Time::now();
            // A body's deadline is the end of its rate window or bodyDue, whichever comes first.
            // At it, past bodyDue gives 408; fewer than bodyMinimum bytes in the window gives 400;
            // otherwise a new window starts. With a 1000 ms window and a 1024-byte minimum, 500
            // bytes in a second refuse the upload and 5000 bytes open a new window.
            if (connection->job && at_now >= connection->deadline) {
                const uint64_t length = connection->job->request.contentLength;
                const std::string arrived =
                    std::to_string(length - connection->bodyLeft) + " of " + std::to_string(length) + " bytes";
                HttpResponse refusal;
                if (at_now >= connection->bodyDue) {
                    refusal.Text(408, "the request's body did not arrive whole within " +
                                          std::to_string(limits_.bodyWhole.count()) + " ms: " + arrived + " came");
                } else if (connection->inWindow < limits_.bodyMinimum) {
                    refusal.Text(400, "the request's body did not arrive whole: it stalled: less than " +
                                          std::to_string(limits_.bodyMinimum) + " bytes came in " +
                                          std::to_string(limits_.bodyWindow.count()) + " ms, after " + arrived);
                } else {
                    // A window never runs past bodyDue, so the 408 check meets it on time.
                    connection->windowStart = at_now;
                    connection->inWindow = 0;
                    connection->deadline = std::min(connection->bodyDue, at_now + limits_.bodyWindow);
                    stillReading.push_back(std::move(connection));
                    continue;
                }
                Refuse(*connection, refusal);
                closing.push_back(std::move(connection));
                continue;
            }
            // For a connection kept alive the header deadline runs from the end of its last
            // answer, so an idle one is dropped after headerDeadline.
            if (at_now >= connection->deadline) {
                // A connection that sent nothing gets no answer, only the close.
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
                // Any bytes taken move the deadline sendStall further on: a slow reader keeps its
                // answer going, while one that takes nothing for sendStall is dropped.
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
            // Fully sent goes on below; past its deadline with bytes left it is dropped.
            if (connection->out.empty()) {
                sent.push_back(std::move(connection));
            } else if (Time::now() < connection->deadline) {
                stillSending.push_back(std::move(connection));
            }
        }
        // The reading pass may have added connections to closing that were not in this round's
        // polls; they sit at the end, past the first closingWatched, and are only checked against
        // their deadline.
        const size_t closingWatched = polls.size() - at;
        std::vector<std::unique_ptr<Connection>> stillClosing;
        for (size_t i = 0; i < closing.size(); ++i) {
            auto& connection = closing[i];
            if (i < closingWatched && polls[at + i].revents != 0) {
                // Whatever arrives is thrown away; a close or an error from the peer ends the
                // linger at once.
                const ssize_t got = ::recv(connection->fd, buffer.data(), buffer.size(), 0);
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
        // Those that went are closed now, before the cap is counted for new ones.
        stillReading.clear();
        stillSending.clear();
        stillClosing.clear();
        // After an answer: to sending while any of it is left, back to reading when kept alive,
        // otherwise closed with a linger.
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

        // Workers push connections onto returned_ and write a byte to the wake pipe.
        if (polls[1].revents != 0) {
            char drain[256];
            // Non-blocking, so this reads until the pipe is empty; one wake can stand for several
            // connections given back.
            while (::read(wakeRead_.get(), drain, sizeof drain) > 0) {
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
        // Accepts until nothing is pending, since one readiness covers every connection in the
        // backlog.
        for (const size_t slot : {size_t(2), size_t(3)}) {
            if (polls[slot].revents == 0) {
                continue;
            }
            for (;;) {
                const int descriptor = ::accept4(polls[slot].fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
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
                    // Room is made by letting go the connection that has waited longest without
                    // a whole request: someone who holds connections open can slow others
                    // down, never keep them out.
                    // One answered and closing goes first (the oldest): it waits for nothing.
                    // Then the one waiting longest for its request, and only then an answer.
                    auto oldest = closing.end();
                    for (auto it = closing.begin(); it != closing.end(); ++it) {
                        // Only counted connections: a refused one takes no place under the cap, so
                        // erasing it would make no room. Erasing destroys the connection, which
                        // lowers open_ at once.
                        if ((*it)->open && (oldest == closing.end() || (*it)->deadline < (*oldest)->deadline)) {
                            oldest = it;
                        }
                    }
                    if (oldest != closing.end()) {
                        closing.erase(oldest);
                    } else {
                        auto longest = reading.end();
                        for (auto it = reading.begin(); it != reading.end(); ++it) {
                            // A connection with a body arriving is passed over; an idle kept-alive
                            // one counts from the end of its last answer.
                            if (!(*it)->job && (longest == reading.end() || (*it)->waiting < (*longest)->waiting)) {
                                longest = it;
                            }
                        }
                        if (longest != reading.end()) {
                            reading.erase(longest);
                        } else if (!sending.empty()) {
                            // Else the answer the other end has taken nothing of for longest
                            // (one that asks again and again and reads nothing).
                            sending.erase(std::min_element(sending.begin(), sending.end(), [](const auto& a, const auto& b) {
                                return a->deadline < b->deadline;
                            }));
                        }
                    }
                }
                // Still full when none of the three lists could give one up, as when every open
                // connection is with a worker, a stream or a body upload.
                if (open_.load() >= limits_.connections) {
                    const std::string refusal =
                        Refusal(503, "too many connections are open to this server (" +
                                         std::to_string(limits_.connections) + "); close some and try again");
                    [[maybe_unused]] const ssize_t put = ::send(descriptor, refusal.data(), refusal.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                    // Made with no count, so its lingering takes no place under the cap.
                    auto refused = std::make_unique<Connection>(descriptor, nullptr);
                    // When closing already holds 64 or more connections of any kind, it is
                    // destroyed at once, closing the socket right after the refusal was sent.
                    if (closing.size() < kLargestRefusedLingering) {
                        toClose(std::move(refused), kRefusedLinger);
                    }
                    continue;
                }
                auto connection = std::make_unique<Connection>(descriptor, &open_);
                // What it sent with its start is there at once: a whole request waits for nothing.
                const ssize_t got = ::recv(descriptor, buffer.data(), 8192, 0);
                // Closed by the peer before sending anything: dropped at once.
                if (got == 0) {
                    continue;
                }
                if (got > 0) {
                    connection->in.append(buffer.data(), static_cast<size_t>(got));
                }
                ready(std::move(connection));
            }
        }
    }
}

// Looks for a whole header in in. Returns false while more must arrive; true when the connection
// was refused (still held, closing) or handed to a worker. With a body it returns what TakeBody
// returns, so a body already whole in in goes to a worker at once.
bool HttpServer::TakeRequest(std::unique_ptr<Connection>& connection)
{
    std::string& in = connection->in;
    // Empty lines before a request line are passed over.
    in.erase(0, std::min(in.size(), in.find_first_not_of("\r\n")));
    const size_t end = HeaderEnd(in);
    int status = 431;
    std::string why = "the request's line and header are longer than " + std::to_string(limits_.largestHeader) + " bytes";
    // Waiting for more is allowed only while in fits largestHeader; a longer in without an end, or
    // an end past the limit, gets 431.
    if (end == std::string::npos && in.size() <= limits_.largestHeader) {
        return false;
    }
    auto job = std::make_unique<Job>();
    HttpResponse refusal;
    // status and why keep 431 and its text unless Parse runs and sets its own.
    if (end == std::string::npos || end > limits_.largestHeader ||
        !HttpRequest::Parse(in.substr(0, end), job->request, status, why)) {
        refusal.Text(status, why);
        Refuse(*connection, refusal);
        return true;
    }
    // What is left in in is the start of the body, or the next request.
    in.erase(0, end);
    HttpRequest& request = job->request;
    if (request.contentLength > 0) {
        // Whether and where its body goes is settled before any of it is read.
        std::string file;
        // The check may refuse through refusal, or name a file for the body; an empty file means
        // the body is kept in memory.
        const bool taken = bodyCheck_ ? bodyCheck_(request, file, refusal) : true;
        // A body kept in memory is limited to largestBodyInMemory and refused with 413 before any
        // of it is read.
        if (taken && file.empty() && request.contentLength > limits_.largestBodyInMemory) {
            refusal.Text(413, "a request's body here can be at most " + std::to_string(limits_.largestBodyInMemory) +
                                  " bytes");
        } else if (taken && !file.empty()) {
            // The file is created or truncated, readable only by its owner.
            connection->staged.reset(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
            if (!connection->staged) {
                refusal.Text(500, "cannot write the request's body: " + std::string(std::strerror(errno)));
            } else {
                request.bodyFile = file;
            }
        }
        if (!taken || refusal.status != 200) {
            Refuse(*connection, refusal);
            return true;
        }
        // 100 Continue only when no body bytes came with the header; a client that already sent
        // some needs no prompt.
        if (in.empty() && SameName(request.Header("Expect"), "100-continue")) {
            const std::string go = "HTTP/1.1 100 Continue\r\n\r\n";
            [[maybe_unused]] const ssize_t put = ::send(connection->fd, go.data(), go.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        const Time::time_point now = Time::now();
        connection->bodyLeft = request.contentLength;
        connection->windowStart = now;
        // Body bytes that came with the header count toward the first window.
        connection->inWindow = in.size();
        connection->bodyDue = now + limits_.bodyWhole;
        connection->deadline = std::min(connection->bodyDue, now + limits_.bodyWindow);
        connection->job = std::move(job);
        return TakeBody(connection);
    }
    // No body: straight to a worker, which takes the connection with it.
    job->connection = std::move(connection);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    jobReady_.notify_one();
    return true;
}

// Moves up to bodyLeft bytes out of in, into the file or the request's body; the rest stays in in.
// With bodyLeft 10 and 25 bytes in in, 10 are moved and 15 stay for the next request. Returns true
// only when the body is whole and queued; a failure refuses the connection and returns false with
// closing set.
bool HttpServer::TakeBody(std::unique_ptr<Connection>& connection)
{
    Connection& here = *connection;
    HttpRequest& request = here.job->request;
    const size_t part = static_cast<size_t>(std::min<uint64_t>(here.bodyLeft, here.in.size()));
    bool written = true;
    if (here.staged) {
        // Retries on EINTR and after short writes; a write of 0 counts as a failure.
        for (size_t done = 0; done < part && written;) {
            const ssize_t put = ::write(here.staged.get(), here.in.data() + done, part - done);
            if (put < 0 && errno == EINTR) {
                continue;
            }
            written = put > 0;
            done += put > 0 ? static_cast<size_t>(put) : 0;
        }
    } else {
        request.body.append(here.in, 0, part);
    }
    here.in.erase(0, part);
    here.bodyLeft -= part;
    if (written && here.bodyLeft == 0 && here.staged) {
        // A nonzero result from Close fails the body like a failed write.
        written = here.staged.Close() == 0;
    }
    if (!written) {
        HttpResponse refusal;
        refusal.Text(500, "cannot write the request's body: " + std::string(std::strerror(errno)));
        Refuse(here, refusal);
        return false;
    }
    // More to come: the connection stays in Loop's reading list.
    if (here.bodyLeft > 0) {
        return false;
    }
    // Whole: to a worker.
    std::unique_ptr<Job> job = std::move(here.job);
    job->connection = std::move(connection);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    jobReady_.notify_one();
    return true;
}

void HttpServer::GiveBack(std::unique_ptr<Connection> connection)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        returned_.push_back(std::move(connection));
    }
    const char byte = 0;
    // If the pipe is full the write fails, but a byte already waits in it, so Loop still wakes.
    [[maybe_unused]] const ssize_t written = ::write(wakeWrite_.get(), &byte, 1);
}

// Each worker serves one job at a time, taken under the lock and served outside it.
void HttpServer::Work()
{
    for (;;) {
        std::unique_ptr<Job> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            jobReady_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Workers leave on stopping_ even with jobs queued; Stop removes their body files and
            // drops them.
            if (stopping_) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        Serve(*job);
    }
}

// Runs the handler on a worker, then passes a stream to the stream thread, or sends the answer
// once without waiting and gives the connection back to Loop for the rest.
void HttpServer::Serve(Job& job)
{
    Connection& connection = *job.connection;
    const HttpRequest& request = job.request;
    HttpResponse response;
    handler_(request, response);
    if (!request.bodyFile.empty()) {
        std::remove(request.bodyFile.c_str());  // unless the handler moved it away
    }

    const bool head = request.method == "HEAD";
    // A stream never keeps its connection: it ends when the stream does.
    const bool keep = !request.http10 && !request.AsksToClose() && !stopping_ && !response.stream;
    // A HEAD for a stream takes the path below: only the head is sent, and the connection closes.
    if (response.stream && !head) {
        auto stream = std::make_unique<Stream>();
        // The stream's head says Connection: close and has no Content-Length, so the stream ends
        // only with the connection.
        stream->out = Head(response, true);
        // The head is the first piece counted in ends.
        stream->ends.push_back(stream->out.size());
        stream->next = std::move(response.stream);
        stream->progress = Time::now();
        stream->connection = std::move(job.connection);
        // What the other end does not read waits here, where it is counted.
        ::setsockopt(stream->connection->fd, SOL_SOCKET, SO_SNDBUF, &kStreamSendBuffer, sizeof kStreamSendBuffer);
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
    // put is -1 on EAGAIN, counted as nothing sent; Loop sends the rest.
    connection.out.erase(0, put > 0 ? static_cast<size_t>(put) : 0);
    GiveBack(std::move(job.connection));
}

// Each round takes in new streams, asks every stream for more events, polls their sockets without
// waiting, sends what each can take, and drops any that ended, failed, stalled or fell too far
// behind. Then it waits up to kStreamRound for room on a stream that moved, or sleeps that long;
// it waits for new streams only while it has none.
void HttpServer::ServeStreams()
{
    std::vector<std::unique_ptr<Stream>> streams;
    std::vector<pollfd> polls;
    std::vector<std::string> more;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The wait happens only with no streams, so running streams are asked for events every
            // round.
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
        std::vector<bool> ended(streams.size(), false);
        for (size_t i = 0; i < streams.size(); ++i) {
            Stream& stream = *streams[i];
            // out is emptied only once all of it was sent, so sent and the offsets in ends stay
            // valid while a backlog remains.
            if (stream.sent == stream.out.size()) {
                stream.out.clear();
                stream.sent = 0;
                stream.ends.clear();
                stream.progress = now;
            }
            more.clear();
            // next gets the number of pieces not yet sent whole, the head included; a false return
            // ends the stream this round.
            ended[i] = !stream.next(stream.ends.size(), more);
            for (const std::string& piece : more) {
                stream.out += piece;
                stream.ends.push_back(stream.out.size());
            }
            const bool pending = stream.sent < stream.out.size();
            polls.push_back({stream.connection->fd, static_cast<short>(POLLIN | (pending ? POLLOUT : 0)), 0});
        }
        ::poll(polls.data(), polls.size(), 0);
        std::vector<std::unique_ptr<Stream>> kept;
        // Streams whose other end takes what they send but has not taken all: the next round
        // comes as soon as one of them has room again.
        std::vector<pollfd> moving;
        for (size_t i = 0; i < streams.size(); ++i) {
            Stream& stream = *streams[i];
            const short events = polls[i].revents;
            // An error or hang-up on the socket ends it as well.
            bool gone = ended[i] || (events & (POLLERR | POLLHUP | POLLNVAL)) != 0;
            if (!gone && (events & POLLIN) != 0) {
                // Nothing is asked on a stream; what comes is dropped, an end ends it.
                char buffer[1024];
                // Nothing is asked on a stream, so input is thrown away; a close or an error ends
                // it.
                const ssize_t got = ::recv(stream.connection->fd, buffer, sizeof buffer, 0);
                gone = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
            }
            if (!gone && stream.sent < stream.out.size()) {
                const ssize_t put = ::send(stream.connection->fd, stream.out.data() + stream.sent,
                                           stream.out.size() - stream.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (put > 0) {
                    stream.sent += static_cast<size_t>(put);
                    stream.progress = now;
                    // Pieces now sent whole leave ends, so its size counts the events still
                    // waiting.
                    while (!stream.ends.empty() && stream.ends.front() <= stream.sent) {
                        stream.ends.pop_front();
                    }
                } else if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    gone = true;
                }
            }
            // progress moves whenever bytes are taken or out was found empty, so the stall counts
            // only time with bytes waiting and none taken. A stream with more than
            // largestStreamBacklog pieces unsent is dropped even while it moves.
            const bool pending = stream.sent < stream.out.size();
            // Given up when it takes nothing for long, or so many events wait that it is not read.
            gone = gone || (pending && now - stream.progress > limits_.sendStall) ||
                   stream.ends.size() > limits_.largestStreamBacklog;
            if (!gone) {
                // Only streams that sent this round are polled for room, so the next round can
                // come as soon as one of them can take more.
                if (pending && stream.progress == now) {
                    moving.push_back({stream.connection->fd, POLLOUT, 0});
                }
                kept.push_back(std::move(streams[i]));
            }
        }
        streams.swap(kept);
        if (!moving.empty()) {
            ::poll(moving.data(), moving.size(), static_cast<int>(kStreamRound.count()));
        } else if (!streams.empty()) {
            // When streamWait_ is set, it is called with the round length instead of sleeping.
            if (streamWait_) {
                streamWait_(kStreamRound);
            } else {
                std::this_thread::sleep_for(kStreamRound);
            }
        }
    }
}

}  // namespace Live
