#include "tools/live/LiveServer.h"

#include "tools/live/LivePage.h"
#include "tools/live/UsbStick.h"

#include <algorithm>
#include <cctype>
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

std::string Lower(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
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

bool LiveServer::Start(const std::string& token, int port)
{
    token_ = token.empty() ? MakeToken() : token;
    if (token_.empty()) {
        failure_ = "no token: the host's random source gave nothing";
        return false;
    }
    server_ = std::make_unique<HttpServer>(
        [this](const HttpRequest& request, HttpResponse& response) { Handle(request, response); }, limits_,
        [this](const HttpRequest& request, std::string& file, HttpResponse& refusal) {
            return TakesBody(request, file, refusal);
        });
    // The stream thread waits for the next event published, whichever stream it is for.
    streamProbe_ = events_.RecentStart();
    server_->SetStreamWait([this](std::chrono::milliseconds most) { events_.From(streamProbe_, most); });
    port_ = server_->Start(port, failure_);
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

const LiveServer::Route* LiveServer::Admit(const HttpRequest& request, HttpResponse& response) const
{
    const std::string port = std::to_string(port_.load());
    const std::string prefix = "/" + token_ + "/";
    // Nothing is answered for a name other than this machine's loopback (a page of another
    // site that got its name pointed here), nothing without the token (a request whose path
    // does not start with it gets no further than here), and nothing that changes the device
    // is taken from a page of another origin. Names are compared without regard to case.
    const std::string host = Lower(request.Header("Host"));
    if (host != "127.0.0.1:" + port && host != "localhost:" + port) {
        response.Text(421, "misdirected: this server answers only for 127.0.0.1:" + port);
        return nullptr;
    }
    if (request.path == "/favicon.ico") {
        response.status = 204;
        return nullptr;
    }
    if (request.path.size() < prefix.size() || !SameText(request.path.substr(0, prefix.size()), prefix)) {
        response.Text(403, "forbidden: this address needs the token the live program printed");
        return nullptr;
    }
    const bool reading = request.method == "GET" || request.method == "HEAD";
    for (const std::string& sent : reading ? std::vector<std::string>() : request.Headers("Origin")) {
        const std::string origin = Lower(sent);
        if (origin != "http://127.0.0.1:" + port && origin != "http://localhost:" + port) {
            response.Text(403, "forbidden: requests that change the device come only from its page");
            return nullptr;
        }
    }
    // Each route is its path after the token exactly.
    const std::string name = request.path.substr(prefix.size());
    bool named = false;
    for (const Route& route : routes_) {
        if (route.name == name) {
            named = true;
            if (route.method == request.method || (route.method == "GET" && request.method == "HEAD")) {
                return &route;
            }
        }
    }
    if (named) {
        response.Text(405, "this address takes no " + request.method);
        return nullptr;
    }
    response.Text(404, "nothing here");
    return nullptr;
}

bool LiveServer::TakesBody(const HttpRequest& request, std::string& file, HttpResponse& refusal) const
{
    const Route* route = Admit(request, refusal);
    if (route == nullptr) {
        return false;
    }
    if (route->name != "stick") {
        return true;  // a small body, in memory (and of no use to the route)
    }
    // A package goes to a file as it arrives (never whole in memory), outside the stick.
    if (request.contentLength > kLargestPackage) {
        refusal.Text(413, "a package on the stick can be at most 1 GiB");
        return false;
    }
    if (!UsbStick::AcceptableName(request.Param("name"))) {
        refusal.Text(409, "the device lists only packages named \"*.ov1\" (a plain file name)");
        return false;
    }
    file = UsbStick::UploadPath();
    return true;
}

void LiveServer::Handle(const HttpRequest& request, HttpResponse& response)
{
    const Route* route = Admit(request, response);
    if (route == nullptr) {
        return;
    }
    response.SetHeader("Cache-Control", "no-store");
    response.SetHeader("X-Content-Type-Options", "nosniff");
    route->serve(request, response);
}

void LiveServer::MakeRoutes()
{
    routes_.push_back({"GET", "", [](const HttpRequest&, HttpResponse& response) {
        response.SetHeader("Content-Security-Policy",
                           "default-src 'self'; img-src 'self' blob: data:; style-src 'self' 'unsafe-inline'; "
                           "script-src 'self' 'unsafe-inline'");
        response.contentType = "text/html; charset=utf-8";
        response.body = kLivePage;
    }});

    routes_.push_back({"GET", "setup", [this](const HttpRequest&, HttpResponse& response) {
        response.contentType = "application/json";
        response.body = device_.SetupJson();
    }});

    routes_.push_back({"GET", "events", [this](const HttpRequest& request, HttpResponse& response) {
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
        // second without events shows the page the device is there. The events go out as the
        // page takes them, a batch at a time; one that leaves more than the largest lag of the
        // events published since it opened untaken (the history it started with aside) for
        // longer than a burst takes to read is cut.
        response.contentType = "text/event-stream";
        auto said = std::chrono::steady_clock::now();
        const uint64_t opened = events_.Next();
        const uint64_t history = opened > cursor ? opened - cursor : 0;
        uint64_t handed = 0;
        std::chrono::steady_clock::time_point behind{};  // since when it is behind, or none
        response.stream = [this, slot, cursor, said, opened, history, handed, behind](
                              size_t waiting, std::vector<std::string>& more) mutable {
            if (events_.Closed()) {
                return false;
            }
            const auto now = std::chrono::steady_clock::now();
            const uint64_t taken = handed - std::min<uint64_t>(handed, waiting);
            const uint64_t freshTaken = taken > history ? taken - history : 0;
            if (events_.Next() - opened <= freshTaken + kLargestStreamLag) {
                behind = {};
            } else if (behind == std::chrono::steady_clock::time_point{}) {
                behind = now;
            } else if (now - behind > kLongestBehind) {
                return false;
            }
            // More is handed only once little waits, as much at once as a page takes at once.
            constexpr size_t kLow = 256;
            constexpr size_t kBatch = 2048;
            if (waiting < kLow) {
                for (const LiveEvent& event : events_.From(cursor, std::chrono::milliseconds(0), kBatch)) {
                    more.push_back(LiveEvents::Wire(event));
                    ++handed;
                    said = now;
                }
            }
            if (waiting == 0 && more.empty() && now - said >= std::chrono::seconds(1)) {
                more.push_back(": the device is there\n\n");
                ++handed;
                said = now;
            }
            return true;
        };
    }});

    routes_.push_back({"GET", "frame.png", [this](const HttpRequest&, HttpResponse& response) {
        StoredFrame frame = frames_.Latest();
        if (frame.number == 0) {
            response.Text(404, "no frame yet");
            return;
        }
        response.SetHeader("X-Frame-Number", std::to_string(frame.number));
        response.contentType = "image/png";
        response.body = std::move(frame.png);
    }});

    routes_.push_back({"POST", "touch", [this](const HttpRequest& request, HttpResponse& response) {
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

    routes_.push_back({"POST", "button", [this](const HttpRequest& request, HttpResponse& response) {
        long button = 0;
        if (!IntParam(request, "n", 1, 5, button)) {
            response.Text(400, "a button is 1 to 5");
            return;
        }
        std::string error;
        bool done = device_.PressButton(static_cast<int>(button), error);
        Answer(response, done, error);
    }});

    routes_.push_back({"POST", "keypad", [this](const HttpRequest& request, HttpResponse& response) {
        std::string error;
        Answer(response, device_.TypeOnKeypad(request.Param("key"), error), error);
    }});

    // The package arrived whole in its file (TakesBody) before this runs.
    routes_.push_back({"POST", "stick", [this](const HttpRequest& request, HttpResponse& response) {
        if (request.contentLength == 0) {
            response.Text(400, "a package needs its bytes as the request's body, with its Content-Length");
            return;
        }
        std::string error;
        const bool done = request.bodyFile.empty() ? device_.PutPackage(request.Param("name"), request.body, error)
                                                   : device_.PlacePackage(request.Param("name"), request.bodyFile, error);
        Answer(response, done, error);
    }});

    routes_.push_back({"POST", "stick/out", [this](const HttpRequest&, HttpResponse& response) {
        std::string error;
        bool done = device_.TakeOutStick(error);
        Answer(response, done, error);
    }});

    routes_.push_back({"POST", "power", [this](const HttpRequest& request, HttpResponse& response) {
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

    routes_.push_back({"GET", "script", [this](const HttpRequest&, HttpResponse& response) {
        response.SetHeader("Content-Disposition", "attachment; filename=\"person-live.txt\"");
        response.contentType = "text/plain; charset=utf-8";
        response.body = device_.Script();
    }});
}

}  // namespace Live
