#include "tools/live/LiveServer.h"

#include "tools/live/LivePage.h"
#include "tools/live/UsbStick.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

bool IntParam(const HttpRequest& request, const char* name, long low, long high, long& value)
{
    if (!request.HasParam(name)) {
        return false;
    }
    const std::string text = request.Param(name);
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && value >= low && value <= high;
}

void Answer(HttpResponse& response, bool done, const std::string& error)
{
    response.Text(done ? 200 : 409, done ? std::string("ok") : error);
}

// Counts the event streams open, so that no more than the largest number are served.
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

LiveServer::LiveServer(LiveDevice& device, LiveEvents& events, FrameStore& frames, const HttpLimits& limits)
    : device_(device), events_(events), frames_(frames), limits_(limits)
{
    MakeRoutes();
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
    return "http://" + std::string(kLoopback) + ":" + std::to_string(port_.load()) + "/" + token_ + "/";
}

bool LiveServer::Start(const std::string& token)
{
    token_ = token.empty() ? MakeToken() : token;
    if (token_.empty()) {
        return false;
    }
    server_ = std::make_unique<HttpServer>(
        [this](const HttpRequest& request, const HttpBodyReader& body, HttpResponse& response) {
            Handle(request, body, response);
        },
        limits_);
    // The stream thread waits for the next event published, whichever stream it is for.
    streamProbe_ = events_.RecentStart();
    server_->SetStreamWait([this](std::chrono::milliseconds most) { events_.From(streamProbe_, most); });
    port_ = server_->Start(kLoopback);
    if (port_ < 0) {
        server_.reset();
        return false;
    }
    return true;
}

void LiveServer::Stop()
{
    if (!server_) {
        return;
    }
    events_.Close();
    server_->Stop();
    server_.reset();
}

void LiveServer::Handle(const HttpRequest& request, const HttpBodyReader& body, HttpResponse& response)
{
    const std::string port = std::to_string(port_.load());
    const std::string prefix = "/" + token_ + "/";
    // Nothing is answered for a name other than this machine's loopback (a page of another
    // site that got its name pointed here), nothing without the token (a request whose path
    // does not start with it gets no further than here), and nothing that changes the device
    // is taken from a page of another origin.
    const std::string host = request.Header("Host");
    if (host != "127.0.0.1:" + port && host != "localhost:" + port) {
        response.Text(421, "misdirected: this server answers only for 127.0.0.1:" + port);
        return;
    }
    if (request.path == "/favicon.ico") {
        response.status = 204;
        return;
    }
    if (request.path.size() < prefix.size() || !SameText(request.path.substr(0, prefix.size()), prefix)) {
        response.Text(403, "forbidden: this address needs the token the live program printed");
        return;
    }
    const bool reading = request.method == "GET" || request.method == "HEAD";
    if (!reading && request.HasHeader("Origin")) {
        const std::string origin = request.Header("Origin");
        if (origin != "http://127.0.0.1:" + port && origin != "http://localhost:" + port) {
            response.Text(403, "forbidden: requests that change the device come only from its page");
            return;
        }
    }
    response.SetHeader("Cache-Control", "no-store");
    response.SetHeader("X-Content-Type-Options", "nosniff");
    // Each route is its path after the token exactly.
    const std::string name = request.path.substr(prefix.size());
    bool named = false;
    for (const Route& route : routes_) {
        if (route.name == name) {
            named = true;
            if (route.method == request.method || (route.method == "GET" && request.method == "HEAD")) {
                route.serve(request, body, response);
                return;
            }
        }
    }
    if (named) {
        response.Text(405, "this address takes no " + request.method);
        return;
    }
    response.Text(404, "nothing here");
}

void LiveServer::MakeRoutes()
{
    routes_.push_back({"GET", "", [](const HttpRequest&, const HttpBodyReader&, HttpResponse& response) {
        response.SetHeader("Content-Security-Policy",
                           "default-src 'self'; img-src 'self' blob: data:; style-src 'self' 'unsafe-inline'; "
                           "script-src 'self' 'unsafe-inline'");
        response.contentType = "text/html; charset=utf-8";
        response.body = kLivePage;
    }});

    routes_.push_back({"GET", "setup", [this](const HttpRequest&, const HttpBodyReader&, HttpResponse& response) {
        response.contentType = "application/json";
        response.body = device_.SetupJson();
    }});

    routes_.push_back({"GET", "events", [this](const HttpRequest& request, const HttpBodyReader&, HttpResponse& response) {
        auto slot = std::make_shared<StreamSlot>(openStreams_);
        if (!slot->Taken()) {
            response.Text(503, "too many event streams are open; close a page of this device");
            return;
        }
        // A stream that comes back goes on after the last event it received; a new one starts
        // with the newest part of the history.
        // (The page's own reopening says after=ID, -1 for none; a browser's retry Last-Event-ID.)
        uint64_t cursor = events_.RecentStart();
        const std::string after = request.Param("after");
        const std::string last = request.Header("Last-Event-ID");
        if (HttpRequest::AllDigits(after)) {
            cursor = std::stoull(after) + 1;
        } else if (HttpRequest::AllDigits(last)) {
            cursor = std::stoull(last) + 1;
        }
        // Served by the server's stream thread, not a request worker; a comment line after a
        // second without events shows the page the device is there.
        response.contentType = "text/event-stream";
        auto said = std::chrono::steady_clock::now();
        response.stream = [this, slot, cursor, said](std::string& more) mutable {
            if (events_.Closed()) {
                return false;
            }
            const auto now = std::chrono::steady_clock::now();
            for (const LiveEvent& event : events_.From(cursor, std::chrono::milliseconds(0))) {
                more += LiveEvents::Wire(event);
                said = now;
            }
            if (now - said >= std::chrono::seconds(1)) {
                more += ": the device is there\n\n";
                said = now;
            }
            return true;
        };
    }});

    routes_.push_back({"GET", "frame.png", [this](const HttpRequest&, const HttpBodyReader&, HttpResponse& response) {
        StoredFrame frame = frames_.Latest();
        if (frame.number == 0) {
            response.Text(404, "no frame yet");
            return;
        }
        response.SetHeader("X-Frame-Number", std::to_string(frame.number));
        response.contentType = "image/png";
        response.body = std::move(frame.png);
    }});

    routes_.push_back({"POST", "touch", [this](const HttpRequest& request, const HttpBodyReader&, HttpResponse& response) {
        long code = 0, x = 0, y = 0;
        if (!IntParam(request, "code", 1, 32, code) || !IntParam(request, "x", -100000, 100000, x) ||
            !IntParam(request, "y", -100000, 100000, y)) {
            response.Text(400, "a touch needs code (1, 4 or 32), x and y");
            return;
        }
        std::string error;
        bool done = device_.Touch(static_cast<int32_t>(code), static_cast<int>(x), static_cast<int>(y), error);
        Answer(response, done, error);
    }});

    routes_.push_back({"POST", "button", [this](const HttpRequest& request, const HttpBodyReader&, HttpResponse& response) {
        long button = 0;
        if (!IntParam(request, "n", 1, 5, button)) {
            response.Text(400, "a button is 1 to 5");
            return;
        }
        std::string error;
        bool done = device_.PressButton(static_cast<int>(button), error);
        Answer(response, done, error);
    }});

    routes_.push_back({"POST", "keypad", [this](const HttpRequest& request, const HttpBodyReader&, HttpResponse& response) {
        std::string error;
        Answer(response, device_.TypeOnKeypad(request.Param("key"), error), error);
    }});

    // The package goes to a file as it arrives (never whole in memory), outside the stick.
    routes_.push_back({"POST", "stick", [this](const HttpRequest& request, const HttpBodyReader& body, HttpResponse& response) {
        if (request.contentLength == 0) {
            response.Text(400, "a package needs its bytes as the request's body, with its Content-Length");
            return;
        }
        if (request.contentLength > kLargestPackage) {
            response.Text(413, "a package on the stick can be at most 1 GiB");
            return;
        }
        const std::string uploaded = UsbStick::UploadPath();
        std::ofstream out(uploaded, std::ios::binary | std::ios::trunc);
        std::string why;
        const bool read = body(
            [&](const char* data, size_t length) {
                out.write(data, static_cast<std::streamsize>(length));
                return static_cast<bool>(out);
            },
            why);
        out.close();
        if (!read || !out) {
            std::error_code ignored;
            std::filesystem::remove(uploaded, ignored);
            response.Text(400, "the package did not arrive whole: " + (read ? std::string("it could not be written") : why));
            return;
        }
        std::string error;
        bool done = device_.PlacePackage(request.Param("name"), uploaded, error);
        Answer(response, done, error);
    }});

    routes_.push_back({"POST", "stick/out", [this](const HttpRequest&, const HttpBodyReader&, HttpResponse& response) {
        std::string error;
        bool done = device_.TakeOutStick(error);
        Answer(response, done, error);
    }});

    routes_.push_back({"POST", "power", [this](const HttpRequest& request, const HttpBodyReader&, HttpResponse& response) {
        long on = 0;
        if (!IntParam(request, "on", 0, 1, on)) {
            response.Text(400, "power needs on=1 or on=0");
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
    }});

    routes_.push_back({"GET", "script", [this](const HttpRequest&, const HttpBodyReader&, HttpResponse& response) {
        response.SetHeader("Content-Disposition", "attachment; filename=\"person-live.txt\"");
        response.contentType = "text/plain; charset=utf-8";
        response.body = device_.Script();
    }});
}

}  // namespace Live
