// The live page's server against a fake panel program in place of the bootloader: the token on
// every request, 127.0.0.1 only, no file of the host served, touches and key presses into the
// drivers' nodes, a posted frame to a subscribed page, the saved input script playing the same
// records again, and the state line taken from the screen each frame names.

#include "platform/Clock.h"
#include "platform/DeviceFiles.h"
#include "platform/Programs.h"
#include "platform/simulation/InputDevices.h"
#include "platform/simulation/InputScript.h"
#include "tests/live/FakePanelPattern.h"
#include "tests/support/DeviceTest.h"
#include "tests/support/Eventually.h"
#include "tools/live/LiveServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Platform::InputDevices;
using TestSupport::Eventually;

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

class LiveServerTest : public TestSupport::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // The fake panel's device root is the test's.
        root_ = std::make_unique<TestSupport::ScopedEnvironment>("DEVICE_ROOT", Root().c_str());
        MakeFolder("/mnt/stick");
        MakeFolder("/.host");
        Live::LiveSettings settings;
        settings.bootloader = FAKE_PANEL;
        settings.displayType = 1;
        device_ = std::make_unique<Live::LiveDevice>(settings, events_, frames_);
        server_ = std::make_unique<Live::LiveServer>(*device_, events_, frames_);
        ASSERT_TRUE(server_->Start(kToken));
        client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->Port());
        prefix_ = std::string("/") + kToken + "/";
    }
    void TearDown() override
    {
        client_.reset();
        server_.reset();
        device_.reset();
        root_.reset();
        DeviceTest::TearDown();
    }

    int Post(const std::string& path, const std::string& body = std::string())
    {
        auto result = client_->Post(path.c_str(), body, "application/octet-stream");
        return result ? result->status : -1;
    }

    // Powers the fake device on; the drivers' nodes appear as start-up would make them.
    void PowerOn()
    {
        ASSERT_EQ(Post(prefix_ + "power?on=1"), 200);
        Platform::CreateNode(InputDevices::kTouchNode);
        InputDevices::Install();
    }

    // Everything the node holds now.
    std::vector<uint8_t> Drain(const char* node)
    {
        if (reader_.count(node) == 0) {
            reader_[node] = ::open(Host(node).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
        std::vector<uint8_t> bytes;
        uint8_t buffer[4096];
        for (ssize_t got; (got = ::read(reader_[node], buffer, sizeof buffer)) > 0;) {
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
        return bytes;
    }
    std::vector<int32_t> Words(const std::vector<uint8_t>& bytes)
    {
        std::vector<int32_t> words(bytes.size() / 4);
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
        return words;
    }

    // A connection of its own to the server, for requests the client library would not send.
    int Connect()
    {
        const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(static_cast<uint16_t>(server_->Port()));
        ::inet_pton(AF_INET, "127.0.0.1", &where.sin_addr);
        EXPECT_EQ(::connect(descriptor, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
        return descriptor;
    }
    void Send(int descriptor, const std::string& text)
    {
        EXPECT_EQ(::send(descriptor, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
    }
    // What the server sends until it closes the connection or the deadline passes (then with
    // "(no end within N ms)" at the end).
    std::string Receive(int descriptor, std::chrono::milliseconds deadline)
    {
        std::string text;
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            pollfd wait{descriptor, POLLIN, 0};
            if (left <= 0 || ::poll(&wait, 1, static_cast<int>(left)) <= 0) {
                return text + "(no end within " + std::to_string(deadline.count()) + " ms)";
            }
            char buffer[4096];
            const ssize_t got = ::recv(descriptor, buffer, sizeof buffer, 0);
            if (got <= 0) {
                return text;
            }
            text.append(buffer, static_cast<size_t>(got));
        }
    }
    // One whole request on a connection of its own; the server's answer.
    std::string Exchange(const std::string& request)
    {
        const int descriptor = Connect();
        Send(descriptor, request);
        std::string answer = Receive(descriptor, std::chrono::seconds(10));
        ::close(descriptor);
        return answer;
    }
    std::string HostLine() const { return "Host: 127.0.0.1:" + std::to_string(server_->Port()) + "\r\n"; }
    std::string OriginLine() const { return "Origin: http://127.0.0.1:" + std::to_string(server_->Port()) + "\r\n"; }

    // The fake panel's process id and the "SigBlk"/"SigIgn" words it started with, once it wrote them.
    struct PanelState {
        pid_t pid = -1;
        unsigned long long blocked = ~0ull;
        unsigned long long ignored = ~0ull;
    };
    PanelState Panel()
    {
        PanelState state;
        std::string text;
        Eventually([&] {
            text = Exists("/.host/fake-panel") ? ReadFile("/.host/fake-panel") : std::string();
            return text.find("SigIgn:") != std::string::npos;
        });
        std::sscanf(text.c_str(), "Pid: %d\nSigBlk: %llx\nSigIgn: %llx", &state.pid, &state.blocked, &state.ignored);
        return state;
    }
    // The detail of the newest state event, once the device is off.
    std::string OffDetail()
    {
        EXPECT_TRUE(Eventually([this] { return !device_->IsOn(); })) << "the device never went off";
        std::string detail;
        Eventually([&] {
            uint64_t cursor = 0;
            for (const Live::LiveEvent& event : events_.From(cursor, std::chrono::milliseconds(0))) {
                if (event.name == "state") {
                    detail = event.data;
                }
            }
            return detail.find("powered off") != std::string::npos;
        });
        return detail;
    }

    std::unique_ptr<TestSupport::ScopedEnvironment> root_;
    Live::LiveEvents events_;
    Live::FrameStore frames_;
    std::unique_ptr<Live::LiveDevice> device_;
    std::unique_ptr<Live::LiveServer> server_;
    std::unique_ptr<httplib::Client> client_;
    std::string prefix_;
    std::map<std::string, int> reader_;
};

TEST_F(LiveServerTest, EveryRequestNeedsTheToken)
{
    PowerOn();
    const std::string wrong = "/0123456789abcdef0123456789abcdee/";
    const std::string shortened = std::string("/") + std::string(kToken).substr(0, 31) + "/";
    struct Case {
        bool post;
        std::string path;
    };
    const std::vector<Case> cases = {{false, ""},          {false, "setup"},         {false, "events"},
                                     {false, "frame.png"}, {false, "script"},        {true, "touch?code=1&x=5&y=5"},
                                     {true, "button?n=2"}, {true, "stick?name=a.ov1"}, {true, "stick/out"},
                                     {true, "power?on=0"}};
    for (const Case& c : cases) {
        for (const std::string& start : {std::string("/"), wrong, shortened, std::string("/x") + kToken + "/"}) {
            const std::string path = start + c.path;
            int status = -1;
            if (c.post) {
                status = Post(path, "data");
            } else {
                auto result = client_->Get(path.c_str());
                status = result ? result->status : -1;
            }
            EXPECT_EQ(status, 403) << path;
        }
    }
    // Nothing refused reached the device.
    EXPECT_TRUE(Drain(InputDevices::kTouchNode).empty());
    EXPECT_TRUE(Drain(InputDevices::kKeyNode).empty());
    EXPECT_FALSE(Exists("/mnt/stick/a.ov1"));
    EXPECT_TRUE(Exists("/mnt/stick"));
    EXPECT_TRUE(device_->IsOn());
    // With it, the same requests are answered.
    auto page = client_->Get(prefix_.c_str());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<canvas id=\"panel\""), std::string::npos);
    EXPECT_EQ(Post(prefix_ + "button?n=2"), 200);
    EXPECT_EQ(Words(Drain(InputDevices::kKeyNode)).size(), 1u);  // two 16-bit masks
}

TEST_F(LiveServerTest, ListensOnlyOn127001)
{
    auto connects = [this](const char* address) {
        int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(static_cast<uint16_t>(server_->Port()));
        ::inet_pton(AF_INET, address, &where.sin_addr);
        const bool connected = ::connect(descriptor, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
        ::close(descriptor);
        return connected;
    };
    EXPECT_TRUE(connects("127.0.0.1"));
    // Another loopback address reaches every socket bound to all addresses, but not this one.
    EXPECT_FALSE(connects("127.0.0.2"));
    EXPECT_EQ(server_->Address(), "http://127.0.0.1:" + std::to_string(server_->Port()) + "/" + kToken + "/");
}

TEST_F(LiveServerTest, ServesNoFileOfTheHost)
{
    WriteFile("/.host/secret.txt", "device-root-secret\n");
    WriteFile("/mnt/stick/install.log", "stick-secret\n");
    const std::vector<std::string> paths = {
        "../../../../../../etc/passwd", "%2e%2e/%2e%2e/%2e%2e/%2e%2e/etc/passwd", "..%2f..%2f..%2fetc%2fpasswd",
        "etc/passwd", "/etc/passwd", "page.html", "LiveServer.cpp", ".host/secret.txt", "mnt/stick/install.log",
        "frame.png/../../../etc/passwd", "setup/../../etc/passwd"};
    for (const std::string& path : paths) {
        auto result = client_->Get((prefix_ + path).c_str());
        ASSERT_TRUE(result) << path;
        EXPECT_NE(result->status, 200) << path;
        EXPECT_EQ(result->body.find("root:"), std::string::npos) << path;
        EXPECT_EQ(result->body.find("secret"), std::string::npos) << path;
    }
}

TEST_F(LiveServerTest, TouchesAndKeysReachTheDriversNodes)
{
    PowerOn();
    // Shown pixels, top row first, become touches on the panel with y up from its bottom edge.
    EXPECT_EQ(Post(prefix_ + "touch?code=1&x=10&y=20"), 200);
    EXPECT_EQ(Post(prefix_ + "touch?code=4&x=12&y=20"), 200);
    EXPECT_EQ(Post(prefix_ + "touch?code=32&x=799&y=479"), 200);
    const std::vector<int32_t> expected = {1, 10, 459, 0, 0, 0, 0, 4, 12, 459, 0, 0, 0, 0, 32, 799, 0, 0, 0, 0, 0};
    EXPECT_EQ(Words(Drain(InputDevices::kTouchNode)), expected);
    // Layout button 3 of display type 1 is the front key 1024; a button with no key is refused.
    EXPECT_EQ(Post(prefix_ + "button?n=3"), 200);
    std::vector<uint8_t> keys = Drain(InputDevices::kKeyNode);
    ASSERT_EQ(keys.size(), 4u);
    uint16_t masks[2];
    std::memcpy(masks, keys.data(), 4);
    EXPECT_EQ(masks[0], 1024);
    EXPECT_EQ(masks[1], 0);
    EXPECT_EQ(Post(prefix_ + "button?n=6"), 400);
    EXPECT_EQ(Post(prefix_ + "touch?code=2&x=1&y=1"), 409);
    // Off, the device takes nothing.
    EXPECT_EQ(Post(prefix_ + "power?on=0"), 200);
    ASSERT_TRUE(Eventually([this] { return !device_->IsOn(); }));
    EXPECT_EQ(Post(prefix_ + "button?n=3"), 409);
    EXPECT_TRUE(Drain(InputDevices::kKeyNode).empty());
}

TEST_F(LiveServerTest, APostedFrameReachesASubscribedPage)
{
    const auto wallMs = [] {
        return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    const double before = wallMs();
    PowerOn();
    std::string received;
    httplib::Client listener("127.0.0.1", server_->Port());
    listener.set_read_timeout(10, 0);
    auto result = listener.Get((prefix_ + "events").c_str(), [&](const char* data, size_t length) {
        received.append(data, length);
        return received.find("event: frame\n") == std::string::npos;
    });
    const std::string start = "event: frame\ndata: {\"frame\":1,\"post\":1,\"width\":800,\"height\":480,\"postedAt\":";
    const size_t at = received.find(start);
    ASSERT_NE(at, std::string::npos) << received;
    // The post's wall-clock time (the page's clock), in milliseconds: between the power-on and now.
    const double posted = std::strtod(received.c_str() + at + start.size(), nullptr);
    EXPECT_GE(posted, before - 1.0) << received;
    EXPECT_LE(posted, wallMs() + 1.0) << received;
    auto png = client_->Get((prefix_ + "frame.png").c_str());
    ASSERT_TRUE(png);
    ASSERT_EQ(png->status, 200);
    EXPECT_EQ(png->get_header_value("Content-Type"), "image/png");
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png->body.data()),
                                            static_cast<int>(png->body.size()), &width, &height, &channels, 4);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(width, 800);
    ASSERT_EQ(height, 480);
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const stbi_uc* p = pixels + (static_cast<size_t>(y) * width + x) * 4;
            const uint32_t got = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
            wrong += got != TestSupport::FakePanelPixel(x, y);
        }
    }
    stbi_image_free(pixels);
    EXPECT_EQ(wrong, 0);
}

TEST_F(LiveServerTest, TheSavedScriptPlaysTheSameRecords)
{
    PowerOn();
    Platform::Clock::Advance(std::chrono::milliseconds(1500));
    EXPECT_EQ(Post(prefix_ + "button?n=2"), 200);
    Platform::Clock::Advance(std::chrono::milliseconds(700));
    EXPECT_EQ(Post(prefix_ + "touch?code=1&x=100&y=200"), 200);
    Platform::Clock::Advance(std::chrono::milliseconds(40));
    EXPECT_EQ(Post(prefix_ + "touch?code=4&x=110&y=205"), 200);
    EXPECT_EQ(Post(prefix_ + "touch?code=32&x=110&y=205"), 200);
    const std::vector<uint8_t> touches = Drain(InputDevices::kTouchNode);
    const std::vector<uint8_t> keys = Drain(InputDevices::kKeyNode);

    auto script = client_->Get((prefix_ + "script").c_str());
    ASSERT_TRUE(script);
    EXPECT_NE(script->body.find("wait 1500\nkey 0x2000\nwait 700\npress 100 279\nwait 40\nmove 110 274\n"
                                "release 110 274\n"),
              std::string::npos)
        << script->body;
    EXPECT_EQ(Post(prefix_ + "power?on=0"), 200);
    ASSERT_TRUE(Eventually([this] { return !device_->IsOn(); }));

    // Played again into the same nodes, the script gives the same records, none before its time.
    std::string error;
    const Platform::Clock::Nanoseconds start = Platform::Clock::Monotonic();
    ASSERT_TRUE(Platform::InputScript::Parse(script->body, error)) << error;
    std::vector<uint8_t> replayedTouches;
    std::vector<uint8_t> replayedKeys;
    Platform::Clock::Nanoseconds firstKeyAt{0};
    for (int step = 0; step < 1000 && replayedTouches.size() < touches.size(); ++step) {
        Platform::Clock::Advance(std::chrono::milliseconds(10));
        std::vector<uint8_t> key = Drain(InputDevices::kKeyNode);
        if (!key.empty() && replayedKeys.empty()) {
            firstKeyAt = Platform::Clock::Monotonic() - start;
        }
        replayedKeys.insert(replayedKeys.end(), key.begin(), key.end());
        std::vector<uint8_t> touch = Drain(InputDevices::kTouchNode);
        replayedTouches.insert(replayedTouches.end(), touch.begin(), touch.end());
    }
    Platform::InputScript::Stop();
    EXPECT_EQ(replayedKeys, keys);
    EXPECT_EQ(replayedTouches, touches);
    EXPECT_GE(firstKeyAt, std::chrono::milliseconds(1500));
}

}  // namespace

namespace {

// The status code of an HTTP answer, -1 when it is none.
int StatusOf(const std::string& answer)
{
    return answer.compare(0, 9, "HTTP/1.1 ") == 0 ? std::atoi(answer.c_str() + 9) : -1;
}

TEST_F(LiveServerTest, OnlyTheLoopbackNamesOfThisPortAreServed)
{
    PowerOn();
    const std::string port = std::to_string(server_->Port());
    struct Case {
        std::string host;
        int status;
    };
    const std::vector<Case> cases = {{"127.0.0.1:" + port, 200},          {"localhost:" + port, 200},
                                     {"rebound.example:" + port, 421},     {"127.0.0.1:" + std::to_string(server_->Port() + 1), 421},
                                     {"127.0.0.1", 421},                   {"localhost", 421},
                                     {"", 421},                            {"127.0.0.1:" + port + ".example", 421}};
    for (const Case& c : cases) {
        const std::string host = c.host.empty() ? std::string() : "Host: " + c.host + "\r\n";
        EXPECT_EQ(StatusOf(Exchange("GET " + prefix_ + "setup HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n")),
                  c.status)
            << c.host;
        EXPECT_EQ(StatusOf(Exchange("POST " + prefix_ + "button?n=2 HTTP/1.1\r\n" + host +
                                    "Content-Length: 0\r\nConnection: close\r\n\r\n")),
                  c.status)
            << c.host;
    }
    // Only the two accepted presses reached the key driver.
    EXPECT_EQ(Words(Drain(InputDevices::kKeyNode)).size(), 2u);
}

TEST_F(LiveServerTest, RequestsThatChangeTheDeviceComeOnlyFromItsOwnPage)
{
    PowerOn();
    const std::string port = std::to_string(server_->Port());
    struct Case {
        std::string origin;
        int status;
    };
    const std::vector<Case> cases = {{"", 200},
                                     {"http://127.0.0.1:" + port, 200},
                                     {"http://localhost:" + port, 200},
                                     {"http://127.0.0.1:" + std::to_string(server_->Port() + 1), 403},
                                     {"http://attacker.example", 403},
                                     {"null", 403},
                                     {"https://127.0.0.1:" + port, 403}};
    for (const Case& c : cases) {
        const std::string origin = c.origin.empty() ? std::string() : "Origin: " + c.origin + "\r\n";
        // As a no-cors form post of another page sends it.
        EXPECT_EQ(StatusOf(Exchange("POST " + prefix_ + "button?n=2 HTTP/1.1\r\n" + HostLine() + origin +
                                    "Content-Type: text/plain\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")),
                  c.status)
            << c.origin;
    }
    EXPECT_EQ(Words(Drain(InputDevices::kKeyNode)).size(), 3u);
    EXPECT_EQ(StatusOf(Exchange("POST " + prefix_ + "power?on=0 HTTP/1.1\r\n" + HostLine() +
                                "Origin: http://attacker.example\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")),
              403);
    EXPECT_TRUE(device_->IsOn());
    // Reading is not changing: the page of another origin still needs the token to read anything.
    EXPECT_EQ(StatusOf(Exchange("GET " + prefix_ + "setup HTTP/1.1\r\n" + HostLine() +
                                "Origin: http://attacker.example\r\nConnection: close\r\n\r\n")),
              200);
}

TEST_F(LiveServerTest, MalformedRequestsAreRefusedWithTheirReason)
{
    PowerOn();
    // A frame is there to serve, so that a route that took a dot for any character would serve it.
    ASSERT_TRUE(Eventually([this] { return frames_.Latest().number > 0; }));
    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    const std::string close = "Connection: close\r\n\r\n";
    const std::vector<Case> cases = {
        {"a route's dot is a dot", "GET " + prefix_ + "frameXpng HTTP/1.1\r\n" + HostLine() + close, 404},
        {"a number with trailing characters", "POST " + prefix_ + "button?n=3x HTTP/1.1\r\n" + HostLine() + "Content-Length: 0\r\n" + close, 400},
        {"a coordinate with trailing characters", "POST " + prefix_ + "touch?code=1&x=5x&y=5 HTTP/1.1\r\n" + HostLine() + "Content-Length: 0\r\n" + close, 400},
        {"power with trailing characters", "POST " + prefix_ + "power?on=0x HTTP/1.1\r\n" + HostLine() + "Content-Length: 0\r\n" + close, 400},
        {"a length that is no number", "POST " + prefix_ + "stick?name=a.ov1 HTTP/1.1\r\n" + HostLine() + "Content-Length: abc\r\n" + close, 400},
        {"a negative length", "POST " + prefix_ + "stick?name=a.ov1 HTTP/1.1\r\n" + HostLine() + "Content-Length: -5\r\n" + close, 400},
        {"a package without a body", "POST " + prefix_ + "stick?name=a.ov1 HTTP/1.1\r\n" + HostLine() + close, 400},
        {"a package of no bytes", "POST " + prefix_ + "stick?name=a.ov1 HTTP/1.1\r\n" + HostLine() + "Content-Length: 0\r\n" + close, 400},
        {"the page's icon", "GET /favicon.ico HTTP/1.1\r\n" + HostLine() + close, 204},
    };
    for (const Case& c : cases) {
        const std::string answer = Exchange(c.request);
        EXPECT_EQ(StatusOf(answer), c.status) << c.what << ": " << answer;
        if (c.status == 400) {
            // The reason is in the body, not an empty answer.
            const size_t body = answer.find("\r\n\r\n");
            ASSERT_NE(body, std::string::npos) << c.what;
            EXPECT_GT(answer.size(), body + 8) << c.what << ": " << answer;
        }
    }
    EXPECT_TRUE(Drain(InputDevices::kKeyNode).empty());
    EXPECT_TRUE(Drain(InputDevices::kTouchNode).empty());
    EXPECT_FALSE(Exists("/mnt/stick/a.ov1"));
    EXPECT_TRUE(device_->IsOn());
}

TEST_F(LiveServerTest, AnUploadIsNeverListedOnTheStickUntilItIsWhole)
{
    const std::string package(3 << 20, 'k');
    const int descriptor = Connect();
    Send(descriptor, "POST " + prefix_ + "stick?name=big.ov1 HTTP/1.1\r\n" + HostLine() + OriginLine() +
                         "Content-Length: " + std::to_string(package.size()) + "\r\nConnection: close\r\n\r\n");
    // Most of it sent: it is written as it arrives, outside the stick.
    const size_t most = package.size() - 1000;
    Send(descriptor, package.substr(0, most));
    std::vector<std::string> onStick;
    const bool arriving = Eventually([&] {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Host("/.host/uploads"), ignored)) {
            // (What the server has not written out yet stays in its buffers.)
            if (entry.is_regular_file(ignored) && entry.file_size(ignored) >= package.size() / 2) {
                return true;
            }
        }
        return false;
    });
    for (const auto& entry : std::filesystem::directory_iterator(Host("/mnt/stick"))) {
        onStick.push_back(entry.path().filename().string());
    }
    EXPECT_TRUE(arriving) << "the upload's first bytes never reached a file of .host/uploads/";
    EXPECT_TRUE(onStick.empty()) << "the stick lists " << onStick.front() << " before the upload is whole";
    Send(descriptor, package.substr(most));
    const std::string answer = Receive(descriptor, std::chrono::seconds(10));
    ::close(descriptor);
    EXPECT_EQ(StatusOf(answer), 200) << answer;
    EXPECT_EQ(ReadFile("/mnt/stick/big.ov1"), package);
    EXPECT_TRUE(std::filesystem::is_empty(Host("/.host/uploads")));

    // Cut short: nothing on the stick, nothing left behind.
    const int cut = Connect();
    Send(cut, "POST " + prefix_ + "stick?name=cut.ov1 HTTP/1.1\r\n" + HostLine() + "Content-Length: 5000\r\n\r\n");
    Send(cut, std::string(100, 'c'));
    ::shutdown(cut, SHUT_WR);
    Receive(cut, std::chrono::seconds(10));
    ::close(cut);
    ASSERT_TRUE(Eventually([&] { return std::filesystem::is_empty(Host("/.host/uploads")); }));
    EXPECT_FALSE(Exists("/mnt/stick/cut.ov1"));
}

TEST_F(LiveServerTest, AnIdleConnectionIsClosedAndEventStreamsLeaveWorkersForRequests)
{
    // A request that stops halfway through its header is closed at the read deadline.
    const int idle = Connect();
    Send(idle, "GET " + prefix_ + "setup HTTP/1.1\r\n" + HostLine());
    const auto start = std::chrono::steady_clock::now();
    const std::string answer = Receive(idle, std::chrono::seconds(20));
    ::close(idle);
    EXPECT_EQ(answer.find("(no end"), std::string::npos) << answer;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));

    // Every event stream the server takes open at once, and one more: that one is refused
    // with its reason, and a page still loads at once.
    std::vector<int> streams;
    for (int i = 0; i <= Live::LiveServer::kLargestStreams; ++i) {
        streams.push_back(Connect());
        Send(streams.back(), "GET " + prefix_ + "events HTTP/1.1\r\n" + HostLine() + "\r\n");
    }
    int refused = 0;
    for (int descriptor : streams) {
        pollfd wait{descriptor, POLLIN, 0};
        ASSERT_EQ(::poll(&wait, 1, 10000), 1) << "an event stream got no answer in 10 s";
        char buffer[512] = {};
        const ssize_t got = ::recv(descriptor, buffer, sizeof buffer - 1, 0);
        refused += got > 0 && StatusOf(buffer) == 503;
    }
    EXPECT_EQ(refused, 1);
    const auto loading = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(StatusOf(Exchange("GET " + prefix_ + "setup HTTP/1.1\r\n" + HostLine() + "Connection: close\r\n\r\n")), 200);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - loading, std::chrono::seconds(5));
    for (int descriptor : streams) {
        ::close(descriptor);
    }
}

}  // namespace

namespace {

bool ProcessGone(pid_t pid)
{
    // Gone, or a zombie its new parent has not reaped yet.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "State:") == 0) {
            return line.find('Z') != std::string::npos;
        }
    }
    return true;
}

TEST_F(LiveServerTest, TheDeviceStartsWithNoSignalBlockedOrIgnoredAndOnlyTheLiveCutIsAPowerCut)
{
    // As device-live runs: its interrupts blocked, SIGPIPE ignored.
    sigset_t stops, old;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stops, &old);
    auto oldPipe = ::signal(SIGPIPE, SIG_IGN);
    // Started from this thread, which has the mask.
    std::string error;
    ASSERT_TRUE(device_->PowerOn(error)) << error;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::signal(SIGPIPE, oldPipe);
    const PanelState panel = Panel();
    ASSERT_GT(panel.pid, 0);
    EXPECT_EQ(panel.blocked, 0u) << "the device started with signals blocked";
    EXPECT_EQ(panel.ignored, 0u) << "the device started with signals ignored";

    // Killed from outside, it was no power cut.
    ASSERT_EQ(::kill(panel.pid, SIGKILL), 0);
    std::string detail = OffDetail();
    EXPECT_EQ(detail.find("the power was cut"), std::string::npos) << detail;
    EXPECT_NE(detail.find("from outside"), std::string::npos) << detail;

    // The page's own power off is.
    std::remove(Host("/.host/fake-panel").c_str());
    PowerOn();
    ASSERT_GT(Panel().pid, 0);
    EXPECT_EQ(Post(prefix_ + "power?on=0"), 200);
    detail = OffDetail();
    EXPECT_NE(detail.find("the power was cut"), std::string::npos) << detail;
}

TEST_F(LiveServerTest, TheDeviceEndsWithTheLiveProgramHoweverItEnds)
{
    for (int signal : {SIGKILL, SIGTERM}) {
        std::remove(Host("/.host/fake-panel").c_str());
        const pid_t live = ::fork();
        if (live == 0) {
            const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            ::dup2(quiet, 1);
            execl(DEVICE_LIVE, DEVICE_LIVE, "--bootloader", FAKE_PANEL, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(live, 0);
        const PanelState panel = Panel();
        ASSERT_GT(panel.pid, 0) << "the live program started no device";
        ASSERT_EQ(::kill(live, signal), 0);
        int status = 0;
        ::waitpid(live, &status, 0);
        EXPECT_TRUE(Eventually([&] { return ProcessGone(panel.pid); }))
            << "the device runs on after the live program ended by signal " << signal;
        if (!ProcessGone(panel.pid)) {
            ::kill(panel.pid, SIGKILL);
        }
    }
}

}  // namespace

namespace {

TEST_F(LiveServerTest, TheStickTakenOutStaysOutForWhatTheDeviceHadOpenOnIt)
{
    namespace Files = Platform::DeviceFiles;
    WriteFile("/mnt/stick/a.ov1", "package");
    const int descriptor = Files::Open("/mnt/stick/a.ov1", O_RDONLY);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(Post(prefix_ + "stick/out"), 200);
    char byte = 0;
    errno = 0;
    EXPECT_LT(Files::Read(descriptor, &byte, 1), 0);
    EXPECT_EQ(errno, EIO);
    EXPECT_FALSE(Files::Exists("/mnt/stick/a.ov1"));
    // A package put on the stick brings a stick back, with the files of the one taken out: to the
    // device another stick, on which the old descriptor is still dead.
    ASSERT_EQ(Post(prefix_ + "stick?name=b.ov1", "b"), 200);
    EXPECT_TRUE(Files::Exists("/mnt/stick/a.ov1"));
    EXPECT_EQ(ReadFile("/mnt/stick/b.ov1"), "b");
    errno = 0;
    EXPECT_LT(Files::Read(descriptor, &byte, 1), 0);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(Files::Close(descriptor), 0);
}

}  // namespace

namespace {

// The state events published so far: each one's state and detail.
struct StateEvent {
    std::string state;
    std::string detail;
};

class LiveStateTest : public LiveServerTest {
protected:
    std::vector<StateEvent> States()
    {
        std::vector<StateEvent> states;
        uint64_t cursor = 0;
        const std::regex form("\\{\"state\":\"([^\"]*)\",\"detail\":\"([^\"]*)\"");
        for (const Live::LiveEvent& event : events_.From(cursor, std::chrono::milliseconds(0))) {
            std::smatch match;
            if (event.name == "state" && std::regex_search(event.data, match, form)) {
                states.push_back({match[1], match[2]});
            }
        }
        return states;
    }
    // The install log lines published so far.
    std::vector<std::string> InstallLines()
    {
        std::vector<std::string> lines;
        uint64_t cursor = 0;
        const std::string start = "{\"log\":\"install\",\"line\":\"";
        for (const Live::LiveEvent& event : events_.From(cursor, std::chrono::milliseconds(0))) {
            if (event.name == "log" && event.data.compare(0, start.size(), start) == 0) {
                lines.push_back(event.data.substr(start.size(), event.data.size() - start.size() - 2));
            }
        }
        return lines;
    }
    bool Published(const std::string& line)
    {
        return Eventually([&] {
            const std::vector<std::string> lines = InstallLines();
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        });
    }
    // A line added to the install log on the stick, once the page was told of it.
    void AddInstallLine(const std::string& line)
    {
        std::ofstream(Host("/mnt/stick/install.log"), std::ios::app) << line << "\n";
        EXPECT_TRUE(Published(line)) << line;
    }
    StateEvent Newest()
    {
        const std::vector<StateEvent> states = States();
        return states.empty() ? StateEvent() : states.back();
    }
};

TEST_F(LiveStateTest, TheStateIsTheScreenTheDeviceShowsNotTheLogLines)
{
    struct Case {
        const char* screen;
        const char* state;
        const char* detail;
    };
    const std::vector<Case> cases = {
        {"waiting", "waiting", "for a package or a button"},
        {"files", "waiting", "for a package to be chosen"},
        {"installing", "installing", "components installed"},
        {"password 3 2", "password", "the keypad waits for the password: 2 characters entered"},
        {"result 309", "result", "Password Incorrect (status 309)"},
        {"result 1", "result", "Success (status 1)"},
    };
    int line = 0;
    for (const Case& c : cases) {
        const TestSupport::ScopedEnvironment screens("FAKE_PANEL_SCREENS", c.screen);
        PowerOn();
        EXPECT_TRUE(Eventually([&] { return Newest().state == c.state; }))
            << c.screen << ": the state is " << Newest().state;
        // What the install log says meanwhile changes no state.
        AddInstallLine("Install: Component Type: " + std::to_string(++line));
        AddInstallLine("Installation successful");
        const StateEvent newest = Newest();
        EXPECT_EQ(newest.state, c.state) << c.screen;
        EXPECT_NE(newest.detail.find(c.detail), std::string::npos) << c.screen << ": " << newest.detail;
        EXPECT_EQ(Post(prefix_ + "power?on=0"), 200);
        ASSERT_TRUE(Eventually([this] { return !device_->IsOn() && Newest().state == "powered off"; })) << c.screen;
    }
}

TEST_F(LiveStateTest, AResultThatComesWithThePowerOffIsShownAndStaysInTheDetail)
{
    const TestSupport::ScopedEnvironment screens("FAKE_PANEL_SCREENS", "installing;result 1");
    const TestSupport::ScopedEnvironment exits("FAKE_PANEL_EXIT", "1");
    PowerOn();
    ASSERT_TRUE(Eventually([this] { return !device_->IsOn() && Newest().state == "powered off"; }));
    std::vector<std::string> order;
    for (const StateEvent& state : States()) {
        order.push_back(state.state);
    }
    const std::vector<std::string> expected = {"booting", "installing", "result", "powered off"};
    EXPECT_EQ(order, expected);
    const StateEvent off = Newest();
    EXPECT_NE(off.detail.find("the device switched itself off"), std::string::npos) << off.detail;
    EXPECT_NE(off.detail.find("Success (status 1)"), std::string::npos) << off.detail;
}

TEST_F(LiveStateTest, AStickPutBackReplaysNoneOfItsInstallLog)
{
    WriteFile("/mnt/stick/install.log", "Install: Component Type: 3\nInstallation successful\n");
    const TestSupport::ScopedEnvironment screens("FAKE_PANEL_SCREENS", "files");
    PowerOn();
    ASSERT_TRUE(Eventually([this] { return Newest().state == "waiting"; }));
    ASSERT_TRUE(Published("Installation successful"));
    ASSERT_EQ(Post(prefix_ + "stick/out"), 200);
    // Long enough for the log's follower to see the stick gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(Post(prefix_ + "stick?name=b.ov1", "b"), 200);
    // A line the device adds on the stick put back comes after the ones told before, alone.
    AddInstallLine("Install package is password protected");
    const std::vector<std::string> expected = {"Install: Component Type: 3", "Installation successful",
                                               "Install package is password protected"};
    EXPECT_EQ(InstallLines(), expected);
    EXPECT_EQ(Newest().state, "waiting");
}

}  // namespace
