#include "tools/live/LiveServer.h"

#include "tools/live/LivePage.h"
#include "tools/live/UsbStick.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace Live {

namespace {

constexpr const char* kLoopback = "127.0.0.1";

bool SameText(const std::string& a, const std::string& b)
{
    // Every character compared, whatever the first difference.
    unsigned difference = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
    }
    return difference == 0;
}

bool IntParam(const httplib::Request& request, const char* name, long low, long high, long& value)
{
    if (!request.has_param(name)) {
        return false;
    }
    const std::string text = request.get_param_value(name);
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && value >= low && value <= high;
}

void Answer(httplib::Response& response, bool done, const std::string& error)
{
    response.status = done ? 200 : 409;
    response.set_content(done ? std::string("ok\n") : error + "\n", "text/plain; charset=utf-8");
}

void Refuse(httplib::Response& response, int status, const std::string& why)
{
    response.status = status;
    response.set_content(why + "\n", "text/plain; charset=utf-8");
}

bool AllDigits(const std::string& text)
{
    return !text.empty() && text.size() <= 19 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// A route's path as a regular expression that matches that text and nothing else.
std::string Literal(const std::string& path)
{
    std::string out;
    for (char c : path) {
        if (std::strchr(".^$|()[]{}*+?\\", c)) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

// Counts the event streams open, so that they never take every worker.
class StreamSlot {
public:
    explicit StreamSlot(std::atomic<int>& open) : open_(open) { taken_ = ++open_ <= LiveServer::kLargestStreams; }
    ~StreamSlot() { --open_; }
    StreamSlot(const StreamSlot&) = delete;
    StreamSlot& operator=(const StreamSlot&) = delete;
    bool Taken() const { return taken_; }

private:
    std::atomic<int>& open_;
    bool taken_ = false;
};

}  // namespace

LiveServer::LiveServer(LiveDevice& device, LiveEvents& events, FrameStore& frames)
    : device_(device), events_(events), frames_(frames)
{
}

LiveServer::~LiveServer() { Stop(); }

std::string LiveServer::MakeToken()
{
    unsigned char bytes[16] = {};
    std::ifstream random("/dev/urandom", std::ios::binary);
    random.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    if (random.gcount() != static_cast<std::streamsize>(sizeof bytes)) {
        return std::string();
    }
    std::string token;
    for (unsigned char byte : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        token += hex;
    }
    return token;
}

std::string LiveServer::Address() const
{
    return "http://" + std::string(kLoopback) + ":" + std::to_string(port_) + "/" + token_ + "/";
}

bool LiveServer::Start(const std::string& token)
{
    token_ = token.empty() ? MakeToken() : token;
    if (token_.empty()) {
        return false;
    }
    server_ = std::make_unique<httplib::Server>();
    // The event streams hold a thread each while a page is open: they have threads of their
    // own beside the request workers, and no more streams than that are taken.
    server_->new_task_queue = [] { return new httplib::ThreadPool(kRequestWorkers + kLargestStreams); };
    server_->set_payload_max_length(kLargestPackage);
    // A connection that sends nothing for this long is closed, mid-request or between two.
    server_->set_read_timeout(std::chrono::seconds(5));
    server_->set_keep_alive_timeout(2);
    // Small writes (an event, a response's header before its body) go out at once rather than
    // waiting for the page's acknowledgement of the one before.
    server_->set_tcp_nodelay(true);
    port_ = server_->bind_to_any_port(kLoopback);
    if (port_ < 0) {
        return false;
    }
    // The routes check the Host header against the port.
    Route();
    // The socket listens from the bind on: a request made before the thread runs waits for it.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Until the thread runs, a stop would not reach it.
    while (!server_->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void LiveServer::Stop()
{
    if (!server_) {
        return;
    }
    events_.Close();
    server_->stop();
    if (thread_.joinable()) {
        thread_.join();
    }
    server_.reset();
}

void LiveServer::Route()
{
    httplib::Server& server = *server_;
    const std::string path = "/" + token_ + "/";
    // Each route matches its own path and no other.
    const auto route = [&path](const std::string& name) { return Literal(path + name); };
    const std::string port = std::to_string(port_);

    // Nothing is answered without the token: a request whose path does not start with it gets
    // no further than here. Nor is anything answered for a name other than this machine's
    // loopback (a page of another site that got its name pointed here), and nothing that
    // changes the device is taken from a page of another origin.
    server.set_pre_routing_handler([path, port](const httplib::Request& request, httplib::Response& response) {
        const std::string host = request.get_header_value("Host");
        if (host != "127.0.0.1:" + port && host != "localhost:" + port) {
            Refuse(response, 421, "misdirected: this server answers only for 127.0.0.1:" + port);
            return httplib::Server::HandlerResponse::Handled;
        }
        if (request.path == "/favicon.ico") {
            response.status = 204;
            return httplib::Server::HandlerResponse::Handled;
        }
        if (request.path.size() < path.size() || !SameText(request.path.substr(0, path.size()), path)) {
            Refuse(response, 403, "forbidden: this address needs the token the live program printed");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (request.method != "GET" && request.method != "HEAD" && request.has_header("Origin")) {
            const std::string origin = request.get_header_value("Origin");
            if (origin != "http://127.0.0.1:" + port && origin != "http://localhost:" + port) {
                Refuse(response, 403, "forbidden: requests that change the device come only from its page");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        if (request.has_header("Content-Length") && !AllDigits(request.get_header_value("Content-Length"))) {
            Refuse(response, 400, "Content-Length must be a number of bytes");
            return httplib::Server::HandlerResponse::Handled;
        }
        response.set_header("Cache-Control", "no-store");
        response.set_header("X-Content-Type-Options", "nosniff");
        return httplib::Server::HandlerResponse::Unhandled;
    });

    server.Get(route(""), [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Content-Security-Policy",
                            "default-src 'self'; img-src 'self' blob: data:; style-src 'self' 'unsafe-inline'; "
                            "script-src 'self' 'unsafe-inline'");
        response.set_content(kLivePage, "text/html; charset=utf-8");
    });

    server.Get(route("setup"), [this](const httplib::Request&, httplib::Response& response) {
        response.set_content(device_.SetupJson(), "application/json");
    });

    server.Get(route("events"), [this](const httplib::Request& request, httplib::Response& response) {
        auto slot = std::make_shared<StreamSlot>(openStreams_);
        if (!slot->Taken()) {
            Refuse(response, 503, "too many event streams are open; close a page of this device");
            return;
        }
        // A stream that comes back goes on after the last event it received; a new one starts
        // with the newest part of the history.
        // (The page's own reopening says after=ID, -1 for none; a browser's retry Last-Event-ID.)
        uint64_t cursor = events_.RecentStart();
        const std::string after = request.get_param_value("after");
        const std::string last = request.get_header_value("Last-Event-ID");
        if (AllDigits(after)) {
            cursor = std::stoull(after) + 1;
        } else if (AllDigits(last)) {
            cursor = std::stoull(last) + 1;
        }
        response.set_chunked_content_provider(
            "text/event-stream", [this, slot, cursor](size_t, httplib::DataSink& sink) mutable {
                std::vector<LiveEvent> events = events_.From(cursor, std::chrono::milliseconds(1000));
                if (events_.Closed()) {
                    sink.done();
                    return false;
                }
                std::string out;
                for (const LiveEvent& event : events) {
                    out += LiveEvents::Wire(event);
                }
                if (out.empty()) {
                    out = ": the device is there\n\n";
                }
                return sink.write(out.data(), out.size());
            });
    });

    server.Get(route("frame.png"), [this](const httplib::Request&, httplib::Response& response) {
        StoredFrame frame = frames_.Latest();
        if (frame.number == 0) {
            Refuse(response, 404, "no frame yet");
            return;
        }
        response.set_header("X-Frame-Number", std::to_string(frame.number));
        response.set_content(std::move(frame.png), "image/png");
    });

    server.Post(route("touch"), [this](const httplib::Request& request, httplib::Response& response) {
        long code = 0, x = 0, y = 0;
        if (!IntParam(request, "code", 1, 32, code) || !IntParam(request, "x", -100000, 100000, x) ||
            !IntParam(request, "y", -100000, 100000, y)) {
            Refuse(response, 400, "a touch needs code (1, 4 or 32), x and y");
            return;
        }
        std::string error;
        bool done = device_.Touch(static_cast<int32_t>(code), static_cast<int>(x), static_cast<int>(y), error);
        Answer(response, done, error);
    });

    server.Post(route("button"), [this](const httplib::Request& request, httplib::Response& response) {
        long button = 0;
        if (!IntParam(request, "n", 1, 5, button)) {
            Refuse(response, 400, "a button is 1 to 5");
            return;
        }
        std::string error;
        bool done = device_.PressButton(static_cast<int>(button), error);
        Answer(response, done, error);
    });

    server.Post(route("keypad"), [this](const httplib::Request& request, httplib::Response& response) {
        std::string error;
        Answer(response, device_.TypeOnKeypad(request.get_param_value("key"), error), error);
    });

    // The package goes to a file as it arrives (never whole in memory), outside the stick.
    server.Post(route("stick"), [this](const httplib::Request& request, httplib::Response& response,
                                         const httplib::ContentReader& content) {
        const std::string name = request.get_param_value("name");
        if (!request.has_header("Content-Length") || request.get_header_value("Content-Length") == "0") {
            Refuse(response, 400, "a package needs its bytes as the request's body, with its Content-Length");
            return;
        }
        const std::string uploaded = UsbStick::UploadPath();
        std::ofstream out(uploaded, std::ios::binary | std::ios::trunc);
        uint64_t received = 0;
        const bool read = content([&](const char* data, size_t length) {
            out.write(data, static_cast<std::streamsize>(length));
            received += length;
            return static_cast<bool>(out);
        });
        out.close();
        std::error_code ignored;
        if (!read || !out || received != std::stoull(request.get_header_value("Content-Length"))) {
            std::filesystem::remove(uploaded, ignored);
            Refuse(response, 400, "the package did not arrive whole");
            return;
        }
        std::string error;
        bool done = device_.PlacePackage(name, uploaded, error);
        Answer(response, done, error);
    });

    server.Post(route("stick/out"), [this](const httplib::Request&, httplib::Response& response) {
        std::string error;
        bool done = device_.TakeOutStick(error);
        Answer(response, done, error);
    });

    server.Post(route("power"), [this](const httplib::Request& request, httplib::Response& response) {
        long on = 0;
        if (!IntParam(request, "on", 0, 1, on)) {
            Refuse(response, 400, "power needs on=1 or on=0");
            return;
        }
        std::string error;
        bool done = true;
        if (on) {
            done = device_.PowerOn(error);
        } else {
            device_.PowerOff();
        }
        Answer(response, done, error);
    });

    server.Get(route("script"), [this](const httplib::Request&, httplib::Response& response) {
        response.set_header("Content-Disposition", "attachment; filename=\"person-live.txt\"");
        response.set_content(device_.Script(), "text/plain; charset=utf-8");
    });
}

}  // namespace Live
