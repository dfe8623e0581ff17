// The live page's server against a fake panel program in place of the bootloader: the token on
// every request, 127.0.0.1 only, no file of the host served, touches and key presses into the
// drivers' nodes, a posted frame to a subscribed page, and the saved input script playing the
// same records again.

#include "platform/Clock.h"
#include "platform/Programs.h"
#include "platform/simulation/InputDevices.h"
#include "platform/simulation/InputScript.h"
#include "tests/live/FakePanelPattern.h"
#include "tests/support/DeviceTest.h"
#include "tests/support/Eventually.h"
#include "tools/live/LiveServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>
#include <stb/stb_image.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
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
