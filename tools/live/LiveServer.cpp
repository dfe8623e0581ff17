#include "tools/live/LiveServer.h"

#include "tools/live/LivePage.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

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
    // The event streams hold a thread each while a page is open.
    server_->new_task_queue = [] { return new httplib::ThreadPool(16); };
    server_->set_payload_max_length(kLargestPackage);
    // Small writes (an event, a response's header before its body) go out at once rather than
    // waiting for the page's acknowledgement of the one before.
    server_->set_tcp_nodelay(true);
    Route();
    port_ = server_->bind_to_any_port(kLoopback);
    if (port_ < 0) {
        return false;
    }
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
    const std::string prefix = "/" + token_ + "/";

    // Nothing is answered without the token: a request whose path does not start with it gets
    // no further than here.
    server.set_pre_routing_handler([prefix](const httplib::Request& request, httplib::Response& response) {
        if (request.path.size() < prefix.size() || !SameText(request.path.substr(0, prefix.size()), prefix)) {
            Refuse(response, 403, "forbidden: this address needs the token the live program printed");
            return httplib::Server::HandlerResponse::Handled;
        }
        response.set_header("Cache-Control", "no-store");
        response.set_header("X-Content-Type-Options", "nosniff");
        return httplib::Server::HandlerResponse::Unhandled;
    });

    server.Get(prefix, [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Content-Security-Policy",
                            "default-src 'self'; img-src 'self' blob: data:; style-src 'self' 'unsafe-inline'; "
                            "script-src 'self' 'unsafe-inline'");
        response.set_content(kLivePage, "text/html; charset=utf-8");
    });

    server.Get(prefix + "setup", [this](const httplib::Request&, httplib::Response& response) {
        response.set_content(device_.SetupJson(), "application/json");
    });

    server.Get(prefix + "events", [this](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider(
            "text/event-stream", [this, cursor = size_t(0)](size_t, httplib::DataSink& sink) mutable {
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

    server.Get(prefix + "frame.png", [this](const httplib::Request&, httplib::Response& response) {
        StoredFrame frame = frames_.Latest();
        if (frame.number == 0) {
            Refuse(response, 404, "no frame yet");
            return;
        }
        response.set_header("X-Frame-Number", std::to_string(frame.number));
        response.set_content(std::move(frame.png), "image/png");
    });

    server.Post(prefix + "touch", [this](const httplib::Request& request, httplib::Response& response) {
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

    server.Post(prefix + "button", [this](const httplib::Request& request, httplib::Response& response) {
        long button = 0;
        if (!IntParam(request, "n", 1, 5, button)) {
            Refuse(response, 400, "a button is 1 to 5");
            return;
        }
        std::string error;
        bool done = device_.PressButton(static_cast<int>(button), error);
        Answer(response, done, error);
    });

    server.Post(prefix + "stick", [this](const httplib::Request& request, httplib::Response& response) {
        std::string error;
        bool done = device_.PutPackage(request.get_param_value("name"), request.body, error);
        Answer(response, done, error);
    });

    server.Post(prefix + "stick/out", [this](const httplib::Request&, httplib::Response& response) {
        std::string error;
        bool done = device_.TakeOutStick(error);
        Answer(response, done, error);
    });

    server.Post(prefix + "power", [this](const httplib::Request& request, httplib::Response& response) {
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

    server.Get(prefix + "script", [this](const httplib::Request&, httplib::Response& response) {
        response.set_header("Content-Disposition", "attachment; filename=\"person-live.txt\"");
        response.set_content(device_.Script(), "text/plain; charset=utf-8");
    });
}

}  // namespace Live
