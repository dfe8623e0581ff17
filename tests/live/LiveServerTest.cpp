// The live page's server against a fake panel program in place of the bootloader: the token on
// every request, both loopbacks and nothing else (a start refused where another program has
// either), no file of the host served, touches and key presses into the drivers' nodes, a posted
// frame to a subscribed page, the saved input script playing the same records again, the state
// line taken from the screen each frame names, and power-ons at once starting one boot; and that
// no connection blocks it (idle, trickling, over the cap and reopened, reading nothing, an event
// stream that never reads, slow and stalled uploads) and a malformed request is refused with its
// reason.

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
#include <stb/stb_image.h>

#include <algorithm>
#include <atomic>
#include <cctype>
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

// The fixture's server starts with this value, so every path the tests mean to be served begins
// with "/" + kToken + "/". EveryRequestNeedsTheToken builds its near misses from it: the same
// length with a different last character, its first 31 characters, and the whole token behind an
// extra "x".
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

// An HTTP answer as received: its status (-1 when it is none), header and body.
struct Answer {
    // Stays -1 when the text does not begin with "HTTP/1.1 ", for example when the server closed
    // without answering and Receive returned only its "(no end within N ms)" note.
    int status = -1;
    // A name sent twice keeps only its last value, because each header line overwrites the map
    // entry.
    std::map<std::string, std::string> headers;  // names in lower case
    // Everything after the blank line that ends the header, including any "(no end within N ms)"
    // note that Receive appended when its deadline passed.
    std::string body;
};

// Splits a received answer into status, header map and body. The status is read with atoi straight
// after "HTTP/1.1 ", which stops at the space: "HTTP/1.1 403 Forbidden" gives 403. Without a blank
// line ending the header only the status is filled in, and headers and body stay empty.
Answer Parsed(const std::string& text)
{
    Answer answer;
    if (text.compare(0, 9, "HTTP/1.1 ") != 0) {
        return answer;
    }
    answer.status = std::atoi(text.c_str() + 9);
    // The first CRLF CRLF marks the end of the header. Header lines are only read before it, and
    // the body starts four bytes after it.
    const size_t end = text.find("\r\n\r\n");
    if (end == std::string::npos) {
        return answer;
    }
    // Starts just past the status line's CRLF. Each pass takes one line up to the next CRLF. The
    // last header line ends exactly at end, so line becomes end + 2 and the loop stops.
    for (size_t line = text.find("\r\n") + 2; line < end;) {
        const size_t next = text.find("\r\n", line);
        const std::string header = text.substr(line, next - line);
        // A line without a colon keeps the whole line as its name and gets an empty value.
        const size_t colon = header.find(':');
        std::string name = header.substr(0, colon);
        for (char& c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        // Names are lower-cased above, so lookups such as "content-type" work whatever case the
        // server sends. The value starts at the first non-space after the colon: "Content-Type:
        // image/png" is stored as "image/png".
        answer.headers[name] = colon == std::string::npos ? std::string() : header.substr(header.find_first_not_of(' ', colon + 1));
        line = next + 2;
    }
    // The body may be empty, for example for the 204 answer to the page's icon.
    answer.body = text.substr(end + 4);
    return answer;
}

// Fixture for every test in this file. Each test gets its own device root, a LiveDevice whose
// bootloader is the fake panel program, and a server started with kToken at a free port. events_
// and frames_ are given to both device and server, so a test can read directly what the device
// publishes and what the server serves.
class LiveServerTest : public TestSupport::DeviceTest {
protected:
    // The HTTP server's limits for the fixture's server.
    virtual Live::HttpLimits Limits() const { return Live::HttpLimits(); }

    void SetUp() override
    {
        // Runs before anything here uses Root(), Host() or MakeFolder from the base fixture.
        DeviceTest::SetUp();
        // The fake panel's device root is the test's.
        root_ = std::make_unique<TestSupport::ScopedEnvironment>("DEVICE_ROOT", Root().c_str());
        // The stick and .host folders exist before the device starts. The stick tests write
        // packages and install logs under /mnt/stick, the fake panel writes .host/fake-panel, and
        // uploads pass through .host/uploads.
        MakeFolder("/mnt/stick");
        MakeFolder("/.host");
        Live::LiveSettings settings;
        // FAKE_PANEL comes from the build and names the fake panel program, which is also given to
        // the live program as "--bootloader" further down.
        settings.bootloader = FAKE_PANEL;
        // TouchesAndKeysReachTheDriversNodes depends on this display type's button layout: button
        // 3 is key 1024 and button 6 has no key.
        settings.displayType = 1;
        // The device is built before the server, because the server is given *device_ and keeps
        // using it. TearDown releases them in the opposite order.
        device_ = std::make_unique<Live::LiveDevice>(settings, events_, frames_);
        // Limits() is virtual and is called here in SetUp, after construction, so
        // LiveServerLimitsTest's shorter limits take effect.
        server_ = std::make_unique<Live::LiveServer>(*device_, events_, frames_, Limits());
        // When the server cannot start, the ASSERT ends the test here, before any request is sent.
        ASSERT_TRUE(server_->Start(kToken));
        prefix_ = std::string("/") + kToken + "/";
    }
    void TearDown() override
    {
        // The server goes first, so no request can reach a device that is already gone.
        server_.reset();
        device_.reset();
        // DEVICE_ROOT was set in SetUp through root_, so the environment ends here, after the
        // device and its programs are gone.
        root_.reset();
        DeviceTest::TearDown();
    }

    // A request on a connection of its own, as a browser sends it; the answer.
    Answer Request(const std::string& method, const std::string& path, const std::string& body = std::string())
    {
        // Always sends a Host line that names the server's own loopback and port, plus a
        // Content-Length (0 when there is no body). Connection: close makes Receive end when the
        // server closes, not at its 10 s deadline.
        return Parsed(Exchange(method + " " + path + " HTTP/1.1\r\n" + HostLine() + "Content-Length: " +
                               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body));
    }
    Answer Get(const std::string& path) { return Request("GET", path); }
    // Only the status is returned. Tests that also need the body call Request directly.
    int Post(const std::string& path, const std::string& body = std::string()) { return Request("POST", path, body).status; }

    // Powers the fake device on; the drivers' nodes appear as start-up would make them.
    void PowerOn()
    {
        // The power-on goes through the page's own route, so it passes the token, Host and Origin
        // checks like any request from the page.
        ASSERT_EQ(Post(prefix_ + "power?on=1"), 200);
        // The fake panel program makes no driver nodes. The test makes the touch node and installs
        // the input devices itself, so Drain has something to read.
        Platform::CreateNode(InputDevices::kTouchNode);
        InputDevices::Install();
    }

    // Everything the node holds now.
    std::vector<uint8_t> Drain(const char* node)
    {
        // One descriptor per node is opened the first time and kept in reader_. Each later Drain
        // therefore returns only what arrived since the previous one.
        if (reader_.count(node) == 0) {
            reader_[node] = ::open(Host(node).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
        std::vector<uint8_t> bytes;
        uint8_t buffer[4096];
        // Because the descriptor is non-blocking, read returns -1 once the node is empty instead
        // of waiting. The loop ends at the first read that returns 0 or less, so Drain never
        // blocks.
        for (ssize_t got; (got = ::read(reader_[node], buffer, sizeof buffer)) > 0;) {
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
        return bytes;
    }
    // Reads the bytes as native 32-bit integers. A tail shorter than four bytes is dropped. One
    // key press writes four bytes and so counts as one word, which is why the tests count presses
    // with Words(...).size().
    std::vector<int32_t> Words(const std::vector<uint8_t>& bytes)
    {
        std::vector<int32_t> words(bytes.size() / 4);
        // words.size() * 4 never exceeds bytes.size(), so the copy stays inside both buffers.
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
        // A failed connect is only an EXPECT, so the descriptor is still returned and the test
        // goes on, with the failure recorded.
        EXPECT_EQ(::connect(descriptor, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
        return descriptor;
    }
    void Send(int descriptor, const std::string& text)
    {
        // MSG_NOSIGNAL: if the server has already closed the connection, the send fails with an
        // error instead of raising SIGPIPE in the test process. The whole text must go out in one
        // call.
        EXPECT_EQ(::send(descriptor, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
    }
    // What the server sends until it closes the connection or the deadline passes (then with
    // "(no end within N ms)" at the end).
    std::string Receive(int descriptor, std::chrono::milliseconds deadline)
    {
        std::string text;
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            // The time left is worked out again on every pass, so the total wait is bounded by
            // deadline, not each read on its own.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            pollfd wait{descriptor, POLLIN, 0};
            // Running out of time, or poll reporting nothing, returns what came so far plus the
            // note. Tests look for "(no end" to tell a connection the server kept open from one it
            // closed.
            if (left <= 0 || ::poll(&wait, 1, static_cast<int>(left)) <= 0) {
                return text + "(no end within " + std::to_string(deadline.count()) + " ms)";
            }
            char buffer[4096];
            const ssize_t got = ::recv(descriptor, buffer, sizeof buffer, 0);
            // 0 is the server's orderly close, and an error ends it the same way. In both cases
            // the text has no note, so "" means the server closed without sending anything.
            if (got <= 0) {
                return text;
            }
            text.append(buffer, static_cast<size_t>(got));
        }
    }
    // What the server sends until the text is among it (or it closes, or the deadline passes).
    std::string ReceiveUntil(int descriptor, const std::string& text, std::chrono::milliseconds deadline)
    {
        // Unlike Receive, this adds no note when time runs out. The caller checks whether the text
        // it waited for is in the result.
        std::string received;
        const auto end = std::chrono::steady_clock::now() + deadline;
        // The search runs over everything received so far, so a marker split across two reads is
        // still found.
        while (received.find(text) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            pollfd wait{descriptor, POLLIN, 0};
            char buffer[4096];
            ssize_t got = 0;
            if (left <= 0 || ::poll(&wait, 1, static_cast<int>(left)) <= 0 ||
                (got = ::recv(descriptor, buffer, sizeof buffer, 0)) <= 0) {
                break;
            }
            received.append(buffer, static_cast<size_t>(got));
        }
        return received;
    }
    // One whole request on a connection of its own; the server's answer.
    std::string Exchange(const std::string& request)
    {
        // A fresh connection for every exchange, closed afterwards, so no request shares a
        // connection with another.
        const int descriptor = Connect();
        Send(descriptor, request);
        std::string answer = Receive(descriptor, std::chrono::seconds(10));
        ::close(descriptor);
        return answer;
    }
    // The numeric loopback and the server's port: one of the Host forms that
    // OnlyTheLoopbackNamesOfThisPortAreServed expects to be served.
    std::string HostLine() const { return "Host: 127.0.0.1:" + std::to_string(server_->Port()) + "\r\n"; }
    std::string OriginLine() const { return "Origin: http://127.0.0.1:" + std::to_string(server_->Port()) + "\r\n"; }

    // The fake panel's process id and the "SigBlk"/"SigIgn" words it started with, once it wrote them.
    struct PanelState {
        pid_t pid = -1;
        unsigned long long blocked = ~0ull;
        unsigned long long ignored = ~0ull;
    };
    // Waits until the file holds "SigIgn:", the last line the fake panel writes. The fake panel
    // writes to ".new" and renames, so the file is never read half written. sscanf then depends on
    // the order Pid, SigBlk, SigIgn, with both masks in hex. If the file never appears, the fields
    // keep their defaults: pid -1 and masks of all ones, which never pass the checks for 0.
    PanelState Panel()
    {
        PanelState state;
        std::string text;
        // Eventually's result is ignored here. A panel that never writes the file shows up in the
        // caller's checks on pid instead.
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
        // The device must report itself off before the state event is looked for.
        EXPECT_TRUE(Eventually([this] { return !device_->IsOn(); })) << "the device never went off";
        std::string detail;
        // Every try reads all events again from the first (cursor 0) and keeps the detail of the
        // last "state" event. The wait ends once that detail mentions "powered off".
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
    // Shared with the device and the server. OffDetail, LiveStateTest and
    // EventStreamsThatNeverReadAreCut read what was published; the stream test also publishes into
    // it.
    Live::LiveEvents events_;
    // The frames the device posted. Tests wait for Latest().number > 0 before they need a frame to
    // serve.
    Live::FrameStore frames_;
    std::unique_ptr<Live::LiveDevice> device_;
    std::unique_ptr<Live::LiveServer> server_;
    std::string prefix_;
    // Node path to the open non-blocking descriptor that Drain reads.
    std::map<std::string, int> reader_;
};

// Ten routes, five read and five change, each with four wrong starts: "/", the token with its last
// character changed, the token cut to 31 characters, and the token behind an extra "x". All 40
// requests must be answered 403. Afterwards the device must show none of them and the same routes
// must work with the real prefix.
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
        // "/x" + kToken + "/" holds the whole token but not at the start of the path, so a token
        // found anywhere in the path is not enough.
        for (const std::string& start : {std::string("/"), wrong, shortened, std::string("/x") + kToken + "/"}) {
            const std::string path = start + c.path;
            int status = -1;
            if (c.post) {
                // Every post carries the body "data", so a stick upload that got through would
                // have had bytes to write.
                status = Post(path, "data");
            } else {
                status = Get(path).status;
            }
            EXPECT_EQ(status, 403) << path;
        }
    }
    // Nothing refused reached the device.
    EXPECT_TRUE(Drain(InputDevices::kTouchNode).empty());
    // Each refused request is checked by its effect: no key or touch records, no a.ov1 on the
    // stick, the stick not taken out, and the device not switched off.
    EXPECT_TRUE(Drain(InputDevices::kKeyNode).empty());
    EXPECT_FALSE(Exists("/mnt/stick/a.ov1"));
    EXPECT_TRUE(Exists("/mnt/stick"));
    EXPECT_TRUE(device_->IsOn());
    // With it, the same requests are answered.
    const Answer page = Get(prefix_);
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<canvas id=\"panel\""), std::string::npos);
    EXPECT_EQ(Post(prefix_ + "button?n=2"), 200);
    // Button 2 gives exactly one press on the key node.
    EXPECT_EQ(Words(Drain(InputDevices::kKeyNode)).size(), 1u);  // two 16-bit masks
}

// A socket listening on the loopback address of the family at the port (0: a free one); its
// port, or -1 (errno set).
int Squat(int family, int port, int& descriptor)
{
    // The descriptor is handed back through the reference even when a later step fails, so the
    // caller can close it.
    descriptor = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage where{};
    socklen_t length = 0;
    if (family == AF_INET6) {
        auto* six = reinterpret_cast<sockaddr_in6*>(&where);
        six->sin6_family = AF_INET6;
        six->sin6_port = htons(static_cast<uint16_t>(port));
        six->sin6_addr = in6addr_loopback;
        length = sizeof *six;
        // Keeps the ::1 socket to IPv6 alone, so squatting there says nothing about 127.0.0.1.
        const int yes = 1;
        ::setsockopt(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
    } else {
        auto* four = reinterpret_cast<sockaddr_in*>(&where);
        four->sin_family = AF_INET;
        four->sin_port = htons(static_cast<uint16_t>(port));
        four->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof *four;
    }
    // The first step that fails returns -1 and leaves errno as that call set it; callers print it
    // with strerror.
    if (descriptor < 0 || ::bind(descriptor, reinterpret_cast<sockaddr*>(&where), length) != 0 ||
        ::listen(descriptor, 4) != 0 || ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&where), &length) != 0) {
        return -1;
    }
    // The port is read back with getsockname, so asking for port 0 returns the free port the
    // kernel chose.
    return ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&where)->sin6_port
                                    : reinterpret_cast<sockaddr_in*>(&where)->sin_port);
}

// Whether ::1 can be bound on this host at all. Tests that need IPv6 skip without it.
bool HasIpv6Loopback()
{
    int descriptor = -1;
    // Any port above 0 means the bind on ::1 worked. The descriptor is closed either way.
    const bool has = Squat(AF_INET6, 0, descriptor) > 0;
    ::close(descriptor);
    return has;
}

TEST_F(LiveServerTest, ListensOnBothLoopbacksOnly)
{
    // Tries a plain IPv4 connection at the server's port and closes it at once.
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
    // The address the server reports holds the numeric loopback, its port and the token as the
    // first path segment.
    EXPECT_EQ(server_->Address(), "http://127.0.0.1:" + std::to_string(server_->Port()) + "/" + kToken + "/");
    // The IPv6 part of the test needs ::1, so hosts without it stop here as skipped rather than
    // failed.
    if (!HasIpv6Loopback()) {
        GTEST_SKIP() << "this host has no IPv6 loopback (::1), where a page opened as localhost would go first";
    }
    // ::1 is served at the same port, as a browser reaches a page opened as localhost.
    const int six = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 where{};
    where.sin6_family = AF_INET6;
    where.sin6_port = htons(static_cast<uint16_t>(server_->Port()));
    where.sin6_addr = in6addr_loopback;
    ASSERT_EQ(::connect(six, reinterpret_cast<sockaddr*>(&where), sizeof where), 0) << std::strerror(errno);
    // Host names localhost, one of the accepted forms, so a 200 shows the IPv6 listener runs the
    // same checks and routes.
    Send(six, "GET " + prefix_ + "setup HTTP/1.1\r\nHost: localhost:" + std::to_string(server_->Port()) +
                  "\r\nConnection: close\r\n\r\n");
    const Answer setup = Parsed(Receive(six, std::chrono::seconds(10)));
    ::close(six);
    EXPECT_EQ(setup.status, 200) << setup.body;
    EXPECT_NE(setup.body.find("\"width\""), std::string::npos) << setup.body;
}

TEST_F(LiveServerTest, AStartRefusesAPortAnotherProgramHasOnEitherLoopback)
{
    if (!HasIpv6Loopback()) {
        GTEST_SKIP() << "this host has no IPv6 loopback (::1): no program can squat there";
    }
    struct Case {
        int family;
        const char* named;  // in the reason
    };
    for (const Case& c : {Case{AF_INET6, "[::1]:"}, Case{AF_INET, "127.0.0.1:"}}) {
        int squatter = -1;
        const int port = Squat(c.family, 0, squatter);
        ASSERT_GT(port, 0) << std::strerror(errno);
        // A second server on the same device and event stores, with default limits, asked for the
        // squatter's port.
        Live::LiveServer second(*device_, events_, frames_);
        EXPECT_FALSE(second.Start(kToken, port)) << c.named << " was taken, and yet the server started";
        EXPECT_NE(second.Failure().find(c.named + std::to_string(port)), std::string::npos) << second.Failure();
        // Nothing of it stays listening on the other address.
        int other = -1;
        // After the failed start, the other family must be free at the same port, so the server
        // released whatever it had already bound before giving up.
        EXPECT_EQ(Squat(c.family == AF_INET ? AF_INET6 : AF_INET, port, other), port) << std::strerror(errno);
        ::close(other);
        ::close(squatter);
    }
    // A free port is one free on both: a squatter on ::1 at the port 127.0.0.1 would give makes
    // the server take another.
    Live::LiveServer third(*device_, events_, frames_);
    // Without a port, the server picks one itself. The check below shows it picks a port where it
    // can hold both loopbacks.
    ASSERT_TRUE(third.Start(kToken)) << third.Failure();
    int squatter = -1;
    // Binding ::1 at the server's port must fail, because the server already holds it.
    EXPECT_LT(Squat(AF_INET6, third.Port(), squatter), 0) << "the server does not hold ::1 at its port";
    ::close(squatter);
}

TEST_F(LiveServerTest, ServesNoFileOfTheHost)
{
    // Two files in the device root carry a marker word, so any of them served shows up in a body.
    WriteFile("/.host/secret.txt", "device-root-secret\n");
    WriteFile("/mnt/stick/install.log", "stick-secret\n");
    // Traversals, plain and percent-encoded, absolute paths, names of source files, paths into the
    // device root, and traversals behind real routes.
    const std::vector<std::string> paths = {
        "../../../../../../etc/passwd", "%2e%2e/%2e%2e/%2e%2e/%2e%2e/etc/passwd", "..%2f..%2f..%2fetc%2fpasswd",
        "etc/passwd", "/etc/passwd", "page.html", "LiveServer.cpp", ".host/secret.txt", "mnt/stick/install.log",
        "frame.png/../../../etc/passwd", "setup/../../etc/passwd"};
    // Each path must get an answer (status above 0) that is not 200 and contains neither the
    // marker nor the text that starts /etc/passwd.
    for (const std::string& path : paths) {
        const Answer result = Get(prefix_ + path);
        EXPECT_GT(result.status, 0) << path;
        EXPECT_NE(result.status, 200) << path;
        EXPECT_EQ(result.body.find("root:"), std::string::npos) << path;
        EXPECT_EQ(result.body.find("secret"), std::string::npos) << path;
    }
}

TEST_F(LiveServerTest, TouchesAndKeysReachTheDriversNodes)
{
    PowerOn();
    // Shown pixels, top row first, become touches on the panel with y up from its bottom edge.
    EXPECT_EQ(Post(prefix_ + "touch?code=1&x=10&y=20"), 200);
    EXPECT_EQ(Post(prefix_ + "touch?code=4&x=12&y=20"), 200);
    EXPECT_EQ(Post(prefix_ + "touch?code=32&x=799&y=479"), 200);
    // Three touches of seven words each: 21 words.
    const std::vector<int32_t> expected = {1, 10, 459, 0, 0, 0, 0, 4, 12, 459, 0, 0, 0, 0, 32, 799, 0, 0, 0, 0, 0};
    EXPECT_EQ(Words(Drain(InputDevices::kTouchNode)), expected);
    // Layout button 3 of display type 1 is the front key 1024; a button with no key is refused.
    EXPECT_EQ(Post(prefix_ + "button?n=3"), 200);
    std::vector<uint8_t> keys = Drain(InputDevices::kKeyNode);
    // A key press is two 16-bit masks: the key pressed, then 0 released.
    ASSERT_EQ(keys.size(), 4u);
    uint16_t masks[2];
    std::memcpy(masks, keys.data(), 4);
    EXPECT_EQ(masks[0], 1024);
    EXPECT_EQ(masks[1], 0);
    // Button numbers run from 1 to 5, so 6 is refused as a bad request.
    EXPECT_EQ(Post(prefix_ + "button?n=6"), 400);
    // A touch of code 2 is refused with 409 while the device is on.
    EXPECT_EQ(Post(prefix_ + "touch?code=2&x=1&y=1"), 409);
    // Off, the device takes nothing.
    EXPECT_EQ(Post(prefix_ + "power?on=0"), 200);
    // The switch-off takes time, so the test waits until the device reports it before checking
    // that input is refused.
    ASSERT_TRUE(Eventually([this] { return !device_->IsOn(); }));
    EXPECT_EQ(Post(prefix_ + "button?n=3"), 409);
    EXPECT_TRUE(Drain(InputDevices::kKeyNode).empty());
}

TEST_F(LiveServerTest, APostedFrameReachesASubscribedPage)
{
    // Wall-clock milliseconds since the epoch, as a double: the clock the frame event's "postedAt"
    // is compared with.
    const auto wallMs = [] {
        return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    // Taken before the power-on, so any post by this boot must have a time at or after it, with 1
    // ms slack for rounding.
    const double before = wallMs();
    PowerOn();
    const int listener = Connect();
    // No Connection: close: an event stream stays open, and ReceiveUntil stops at the first frame
    // event.
    Send(listener, "GET " + prefix_ + "events HTTP/1.1\r\n" + HostLine() + "\r\n");
    const std::string received = ReceiveUntil(listener, "event: frame\n", std::chrono::seconds(10));
    ::close(listener);
    // The first frame of the boot, first post, 800 by 480, with postedAt as the next field.
    const std::string start = "event: frame\ndata: {\"frame\":1,\"post\":1,\"width\":800,\"height\":480,\"postedAt\":";
    const size_t at = received.find(start);
    ASSERT_NE(at, std::string::npos) << received;
    // The post's wall-clock time (the page's clock), in milliseconds: between the power-on and now.
    const double posted = std::strtod(received.c_str() + at + start.size(), nullptr);
    EXPECT_GE(posted, before - 1.0) << received;
    EXPECT_LE(posted, wallMs() + 1.0) << received;
    // The served frame is decoded to RGBA and compared pixel by pixel with FakePanelPixel. The
    // fake panel wrote B, G, R, A into its buffer, so every pixel matching shows that the server
    // put the channels back in order and kept rows top first.
    const Answer png = Get(prefix_ + "frame.png");
    ASSERT_EQ(png.status, 200);
    EXPECT_EQ(png.headers.at("content-type"), "image/png");
    int width = 0, height = 0, channels = 0;
    // The last argument asks stb for 4 channels whatever the PNG holds, so each pixel is four
    // bytes R, G, B, A.
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.body.data()),
                                            static_cast<int>(png.body.size()), &width, &height, &channels, 4);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(width, 800);
    ASSERT_EQ(height, 480);
    // Counts every mismatch instead of stopping at the first, so one failure reports how much of
    // the frame is wrong.
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const stbi_uc* p = pixels + (static_cast<size_t>(y) * width + x) * 4;
            // Packs the decoded bytes into 0xRRGGBBAA, the same form FakePanelPixel returns.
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
    // Device time is moved by hand, so the script's waits come out as exact whole milliseconds:
    // 1500, 700 and 40.
    Platform::Clock::Advance(std::chrono::milliseconds(1500));
    EXPECT_EQ(Post(prefix_ + "button?n=2"), 200);
    Platform::Clock::Advance(std::chrono::milliseconds(700));
    EXPECT_EQ(Post(prefix_ + "touch?code=1&x=100&y=200"), 200);
    Platform::Clock::Advance(std::chrono::milliseconds(40));
    EXPECT_EQ(Post(prefix_ + "touch?code=4&x=110&y=205"), 200);
    EXPECT_EQ(Post(prefix_ + "touch?code=32&x=110&y=205"), 200);
    const std::vector<uint8_t> touches = Drain(InputDevices::kTouchNode);
    const std::vector<uint8_t> keys = Drain(InputDevices::kKeyNode);

    const Answer script = Get(prefix_ + "script");
    ASSERT_EQ(script.status, 200);
    // Button 2 is recorded as key 0x2000. The touches at y = 200 and y = 205 appear as 279 and
    // 274, the same bottom-up y that reached the touch node.
    EXPECT_NE(script.body.find("wait 1500\nkey 0x2000\nwait 700\npress 100 279\nwait 40\nmove 110 274\n"
                                "release 110 274\n"),
              std::string::npos)
        << script.body;
    // The device is switched off before the replay, so the only writes to the nodes afterwards are
    // the script's.
    EXPECT_EQ(Post(prefix_ + "power?on=0"), 200);
    ASSERT_TRUE(Eventually([this] { return !device_->IsOn(); }));

    // Played again into the same nodes, the script gives the same records, none before its time.
    std::string error;
    // Device time when playback begins. firstKeyAt is measured from here.
    const Platform::Clock::Nanoseconds start = Platform::Clock::Monotonic();
    // After Parse, the loop below gets records only as device time is moved forward, until Stop.
    ASSERT_TRUE(Platform::InputScript::Parse(script.body, error)) << error;
    std::vector<uint8_t> replayedTouches;
    std::vector<uint8_t> replayedKeys;
    Platform::Clock::Nanoseconds firstKeyAt{0};
    // Steps of 10 ms device time, at most 1000 of them (10 s), until as many touch bytes have come
    // as the original touches.
    for (int step = 0; step < 1000 && replayedTouches.size() < touches.size(); ++step) {
        Platform::Clock::Advance(std::chrono::milliseconds(10));
        std::vector<uint8_t> key = Drain(InputDevices::kKeyNode);
        // Only the first non-empty key drain sets firstKeyAt. With 10 ms steps it is the first
        // step at or after the key's time, so it must not be under 1500 ms.
        if (!key.empty() && replayedKeys.empty()) {
            firstKeyAt = Platform::Clock::Monotonic() - start;
        }
        replayedKeys.insert(replayedKeys.end(), key.begin(), key.end());
        std::vector<uint8_t> touch = Drain(InputDevices::kTouchNode);
        replayedTouches.insert(replayedTouches.end(), touch.begin(), touch.end());
    }
    // Ends the playback before the assertions, so nothing keeps writing into the nodes.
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
    // Only the status, for raw answers and receive buffers that need no parsing; -1 for anything
    // else.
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
                                     {"", 400},                            {"127.0.0.1:" + port + ".example", 421},
                                     {"LocalHost:" + port, 200}};
    for (const Case& c : cases) {
        const std::string host = c.host.empty() ? std::string() : "Host: " + c.host + "\r\n";
        EXPECT_EQ(StatusOf(Exchange("GET " + prefix_ + "setup HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n")),
                  c.status)
            << c.host;
        // The press carries Content-Length 0 and no Origin, so only the Host line decides its
        // status.
        EXPECT_EQ(StatusOf(Exchange("POST " + prefix_ + "button?n=2 HTTP/1.1\r\n" + host +
                                    "Content-Length: 0\r\nConnection: close\r\n\r\n")),
                  c.status)
            << c.host;
    }
    // Only the three accepted presses reached the key driver.
    EXPECT_EQ(Words(Drain(InputDevices::kKeyNode)).size(), 3u);
}

TEST_F(LiveServerTest, RequestsThatChangeTheDeviceComeOnlyFromItsOwnPage)
{
    PowerOn();
    const std::string port = std::to_string(server_->Port());
    struct Case {
        std::string origin;
        int status;
    };
    // Five cases are accepted: no Origin, the two loopback origins, the upper-case form, and two
    // Origin lines that both name this page. This gives the five key words counted below.
    const std::vector<Case> cases = {{"", 200},
                                     {"http://127.0.0.1:" + port, 200},
                                     {"http://localhost:" + port, 200},
                                     {"http://127.0.0.1:" + std::to_string(server_->Port() + 1), 403},
                                     {"http://attacker.example", 403},
                                     {"null", 403},
                                     {"https://127.0.0.1:" + port, 403},
                                     {"HTTP://LOCALHOST:" + port, 200},
                                     // With two, each is checked.
                                     {"http://127.0.0.1:" + port + "\r\nOrigin: http://attacker.example", 403},
                                     {"http://127.0.0.1:" + port + "\r\nOrigin: http://localhost:" + port, 200}};
    for (const Case& c : cases) {
        const std::string origin = c.origin.empty() ? std::string() : "Origin: " + c.origin + "\r\n";
        // As a no-cors form post of another page sends it.
        EXPECT_EQ(StatusOf(Exchange("POST " + prefix_ + "button?n=2 HTTP/1.1\r\n" + HostLine() + origin +
                                    "Content-Type: text/plain\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")),
                  c.status)
            << c.origin;
    }
    // Five accepted presses, one word each.
    EXPECT_EQ(Words(Drain(InputDevices::kKeyNode)).size(), 5u);
    // A change refused for its Origin leaves the device on, checked right after.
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
        const char* reason;  // in the answer's body
    };
    const std::string close = "Connection: close\r\n\r\n";
    const std::string post = "POST " + prefix_;
    const std::string stick = post + "stick?name=a.ov1 HTTP/1.1\r\n" + HostLine();
    // Each case is a raw request, the status expected, and text the answer's body must hold.
    const std::vector<Case> cases = {
        {"a route's dot is a dot", "GET " + prefix_ + "frameXpng HTTP/1.1\r\n" + HostLine() + close, 404, "nothing here"},
        {"a route is its whole path", "GET " + prefix_ + "frame.png/x HTTP/1.1\r\n" + HostLine() + close, 404, "nothing here"},
        {"a route's start is no route", "GET " + prefix_ + "setupx HTTP/1.1\r\n" + HostLine() + close, 404, "nothing here"},
        {"a route of another method", "GET " + prefix_ + "button?n=2 HTTP/1.1\r\n" + HostLine() + close, 405, "no GET"},
        {"a number with trailing characters", post + "button?n=3x HTTP/1.1\r\n" + HostLine() + "Content-Length: 0\r\n" + close, 400, "a button is 1 to 5"},
        {"a coordinate with trailing characters", post + "touch?code=1&x=5x&y=5 HTTP/1.1\r\n" + HostLine() + "Content-Length: 0\r\n" + close, 400, "a touch needs"},
        {"power with trailing characters", post + "power?on=0x HTTP/1.1\r\n" + HostLine() + "Content-Length: 0\r\n" + close, 400, "power needs"},
        {"a length that is no number", stick + "Content-Length: abc\r\n" + close, 400, "Content-Length must be a number of bytes"},
        {"a negative length", stick + "Content-Length: -5\r\n" + close, 400, "Content-Length must be a number of bytes"},
        {"two lengths", stick + "Content-Length: 1\r\nContent-Length: 1\r\n" + close + "a", 400, "one Content-Length"},
        {"a package without a body", stick + close, 400, "needs its bytes"},
        {"a package of no bytes", stick + "Content-Length: 0\r\n" + close, 400, "needs its bytes"},
        {"a package larger than a stick takes", stick + "Content-Length: 2147483648\r\n" + close, 413, "at most 1 GiB"},
        {"a body in chunks", stick + "Transfer-Encoding: chunked\r\n" + close + "1\r\na\r\n0\r\n\r\n", 501, "Content-Length"},
        {"two Host headers", "GET " + prefix_ + "setup HTTP/1.1\r\n" + HostLine() + HostLine() + close, 400, "one Host header"},
        {"two Host headers of other cases", "GET " + prefix_ + "setup HTTP/1.1\r\n" + HostLine() + "host: localhost:" + std::to_string(server_->Port()) + "\r\n" + close, 400, "one Host header"},
        {"no Host header", "GET " + prefix_ + "setup HTTP/1.1\r\n" + close, 400, "Host header"},
        {"a folded header line", "GET " + prefix_ + "setup HTTP/1.1\r\n" + HostLine() + "X-A: 1\r\n 2\r\n" + close, 400, "folded"},
        {"a header line without a name", "GET " + prefix_ + "setup HTTP/1.1\r\n" + HostLine() + ": 1\r\n" + close, 400, "NAME: VALUE"},
        {"a request line of four parts", "GET " + prefix_ + "setup x HTTP/1.1\r\n" + HostLine() + close, 400, "request line"},
        {"another HTTP", "GET " + prefix_ + "setup HTTP/2.0\r\n" + HostLine() + close, 505, "HTTP/1.1"},
        {"a header too long", "GET " + prefix_ + "setup HTTP/1.1\r\n" + HostLine() + "X-Long: " + std::string(20000, 'l') + "\r\n" + close, 431, "longer than"},
        {"the page's icon", "GET /favicon.ico HTTP/1.1\r\n" + HostLine() + close, 204, ""},
    };
    // Each case runs on its own connection, so one malformed request cannot affect how the next is
    // read.
    for (const Case& c : cases) {
        const Answer answer = Parsed(Exchange(c.request));
        EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body;
        // The favicon case has an empty reason, which find always finds at 0, so only its 204
        // status is checked.
        EXPECT_NE(answer.body.find(c.reason), std::string::npos) << c.what << ": " << answer.body;
    }
    // None of the refused requests reached the device: no input, no package on the stick, and the
    // device still on.
    EXPECT_TRUE(Drain(InputDevices::kKeyNode).empty());
    EXPECT_TRUE(Drain(InputDevices::kTouchNode).empty());
    EXPECT_FALSE(Exists("/mnt/stick/a.ov1"));
    EXPECT_TRUE(device_->IsOn());
}

TEST_F(LiveServerTest, AnUploadIsNeverListedOnTheStickUntilItIsWhole)
{
    // 3 << 20 bytes is 3 MiB: large enough that the server writes part of it to a file before it
    // has all of it.
    const std::string package(3 << 20, 'k');
    // A raw connection, so the body can be sent in two parts with a check in between.
    const int descriptor = Connect();
    Send(descriptor, "POST " + prefix_ + "stick?name=big.ov1 HTTP/1.1\r\n" + HostLine() + OriginLine() +
                         "Content-Length: " + std::to_string(package.size()) + "\r\nConnection: close\r\n\r\n");
    // Most of it sent: it is written as it arrives, outside the stick.
    const size_t most = package.size() - 1000;
    // All but the last 1000 bytes, so the upload cannot be whole yet.
    Send(descriptor, package.substr(0, most));
    std::vector<std::string> onStick;
    // Waits for a file in .host/uploads holding at least half the package, which shows the body is
    // written as it arrives.
    const bool arriving = Eventually([&] {
        std::error_code ignored;
        // The error_code overloads let the search go on without throwing while .host/uploads does
        // not exist yet.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Host("/.host/uploads"), ignored)) {
            // (What the server has not written out yet stays in its buffers.)
            if (entry.is_regular_file(ignored) && entry.file_size(ignored) >= package.size() / 2) {
                return true;
            }
        }
        return false;
    });
    // The stick is listed after the wait, while the upload is still unfinished, whatever the wait
    // found.
    for (const auto& entry : std::filesystem::directory_iterator(Host("/mnt/stick"))) {
        onStick.push_back(entry.path().filename().string());
    }
    EXPECT_TRUE(arriving) << "the upload's first bytes never reached a file of .host/uploads/";
    // gtest streams the message only when the check fails, so front() is read only when the list
    // has an entry.
    EXPECT_TRUE(onStick.empty()) << "the stick lists " << onStick.front() << " before the upload is whole";
    // The last 1000 bytes complete the body, and only then may the package appear on the stick.
    Send(descriptor, package.substr(most));
    const std::string answer = Receive(descriptor, std::chrono::seconds(10));
    ::close(descriptor);
    EXPECT_EQ(StatusOf(answer), 200) << answer;
    EXPECT_EQ(ReadFile("/mnt/stick/big.ov1"), package);
    // Once the package is on the stick, nothing of it stays in .host/uploads.
    EXPECT_TRUE(std::filesystem::is_empty(Host("/.host/uploads")));

    // Cut short: nothing on the stick, nothing left behind.
    const int cut = Connect();
    // Promises 5000 bytes and sends 100, then shuts down the sending side, so the server reads an
    // early end.
    Send(cut, "POST " + prefix_ + "stick?name=cut.ov1 HTTP/1.1\r\n" + HostLine() + "Content-Length: 5000\r\n\r\n");
    Send(cut, std::string(100, 'c'));
    ::shutdown(cut, SHUT_WR);
    // The answer is not checked. Receive is only used to wait until the server ends the
    // connection.
    Receive(cut, std::chrono::seconds(10));
    ::close(cut);
    // The part already written must be removed, within Eventually's wait.
    ASSERT_TRUE(Eventually([&] { return std::filesystem::is_empty(Host("/.host/uploads")); }));
    EXPECT_FALSE(Exists("/mnt/stick/cut.ov1"));
}

TEST_F(LiveServerTest, AQueryIsPercentDecoded)
{
    // As the page sends a file's name: encodeURIComponent.
    EXPECT_EQ(Post(prefix_ + "stick?name=caf%C3%A9%20%2B%26+1.ov1&name=other.ov1", "p"), 200);
    // "%2B" decodes to "+", while a bare "+" decodes to a space. "%C3%A9" is the two-byte UTF-8
    // sequence written as "\xC3\xA9".
    EXPECT_EQ(ReadFile("/mnt/stick/caf\xC3\xA9 +& 1.ov1"), "p");
    // Of two name parameters, the first is used.
    EXPECT_FALSE(Exists("/mnt/stick/other.ov1"));
}

TEST_F(LiveServerTest, AnIdleConnectionIsClosedAndEventStreamsLeaveWorkersForRequests)
{
    // A request that stops halfway through its header is closed at the read deadline.
    const int idle = Connect();
    // The Host line ends without the blank line, so the header is never complete.
    Send(idle, "GET " + prefix_ + "setup HTTP/1.1\r\n" + HostLine());
    const auto start = std::chrono::steady_clock::now();
    // Receive waits up to 20 s. The checks below require the server to close well before that.
    const std::string answer = Receive(idle, std::chrono::seconds(20));
    ::close(idle);
    // No note means the server closed the connection itself, before the deadline.
    EXPECT_EQ(answer.find("(no end"), std::string::npos) << answer;
    // Under 15 s, which a close at the default header deadline meets.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));

    // Every event stream the server takes open at once, and one more: that one is refused
    // with its reason, and a page still loads at once.
    std::vector<int> streams;
    // Counting from 0 to kLargestStreams inclusive opens one stream more than the server takes.
    for (int i = 0; i <= Live::LiveServer::kLargestStreams; ++i) {
        streams.push_back(Connect());
        Send(streams.back(), "GET " + prefix_ + "events HTTP/1.1\r\n" + HostLine() + "\r\n");
    }
    // Exactly one stream must get a 503; the rest get their 200 and stay open.
    int refused = 0;
    for (int descriptor : streams) {
        pollfd wait{descriptor, POLLIN, 0};
        // Every stream, taken or refused, must get something within 10 s.
        ASSERT_EQ(::poll(&wait, 1, 10000), 1) << "an event stream got no answer in 10 s";
        char buffer[512] = {};
        const ssize_t got = ::recv(descriptor, buffer, sizeof buffer - 1, 0);
        // The buffer is zeroed and read one byte short of its size, so it always ends with a NUL
        // for StatusOf.
        refused += got > 0 && StatusOf(buffer) == 503;
    }
    EXPECT_EQ(refused, 1);
    const auto loading = std::chrono::steady_clock::now();
    // Twenty page loads in under 5 s while every stream slot is held.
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

// True when the process has no status file or its State line shows a zombie, meaning it ran to its
// end but was not reaped yet.
bool ProcessGone(pid_t pid)
{
    // Gone, or a zombie its new parent has not reaped yet.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The State line holds a letter such as "S (sleeping)". Only a zombie's line contains a
        // 'Z'.
        if (line.compare(0, 6, "State:") == 0) {
            return line.find('Z') != std::string::npos;
        }
    }
    // No State line, as when the status file is gone, counts as gone.
    return true;
}

TEST_F(LiveServerTest, TheDeviceStartsWithNoSignalBlockedOrIgnoredAndOnlyTheLiveCutIsAPowerCut)
{
    // As device-live runs: its interrupts blocked, SIGPIPE ignored.
    sigset_t stops, old;
    // Blocks the interrupt signals in this thread and ignores SIGPIPE. A child started from here
    // inherits both unless the device clears them when it starts the panel.
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stops, &old);
    // The old handler is kept so SIGPIPE can be restored right after the power-on.
    auto oldPipe = ::signal(SIGPIPE, SIG_IGN);
    // Started from this thread, which has the mask.
    std::string error;
    // PowerOn is called directly, not through the server, so the panel is started from this
    // thread, which has the mask. A request would be handled by one of the server's threads
    // instead.
    ASSERT_TRUE(device_->PowerOn(error)) << error;
    // Restored as soon as the device is started. Only the start had to happen under the mask.
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::signal(SIGPIPE, oldPipe);
    // The fake panel reported its own masks from /proc/self/status, and both must be 0.
    const PanelState panel = Panel();
    ASSERT_GT(panel.pid, 0);
    EXPECT_EQ(panel.blocked, 0u) << "the device started with signals blocked";
    EXPECT_EQ(panel.ignored, 0u) << "the device started with signals ignored";

    // Killed from outside, it was no power cut.
    ASSERT_EQ(::kill(panel.pid, SIGKILL), 0);
    // A SIGKILL from outside ends the device. The state detail must call it an end from outside,
    // not a power cut.
    std::string detail = OffDetail();
    EXPECT_EQ(detail.find("the power was cut"), std::string::npos) << detail;
    EXPECT_NE(detail.find("from outside"), std::string::npos) << detail;

    // The page's own power off is.
    std::remove(Host("/.host/fake-panel").c_str());
    // The fake-panel file was removed just before, so Panel() waits for the new process's report
    // and not the old one.
    PowerOn();
    ASSERT_GT(Panel().pid, 0);
    EXPECT_EQ(Post(prefix_ + "power?on=0"), 200);
    detail = OffDetail();
    // Switching off through the page is the one end reported as a power cut.
    EXPECT_NE(detail.find("the power was cut"), std::string::npos) << detail;
}

TEST_F(LiveServerTest, TheDeviceEndsWithTheLiveProgramHoweverItEnds)
{
    // The live program is ended by a signal it cannot handle (SIGKILL) and by one it can
    // (SIGTERM). The device must end with it either way.
    for (int signal : {SIGKILL, SIGTERM}) {
        // Removed before each start, so Panel() reads this round's panel and not the previous
        // round's.
        std::remove(Host("/.host/fake-panel").c_str());
        // The child runs the live program with the fake panel as bootloader. If exec fails, it
        // exits with 127 and Panel() finds no device.
        const pid_t live = ::fork();
        if (live == 0) {
            // The live program's standard output goes to /dev/null, keeping the test's output
            // clean.
            const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            ::dup2(quiet, 1);
            execl(DEVICE_LIVE, DEVICE_LIVE, "--bootloader", FAKE_PANEL, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The parent carries on only when fork succeeded.
        ASSERT_GT(live, 0);
        // Once the file exists, the device and the fake panel are running under the live program.
        const PanelState panel = Panel();
        ASSERT_GT(panel.pid, 0) << "the live program started no device";
        // The signal goes to the live program only, never to the panel.
        ASSERT_EQ(::kill(live, signal), 0);
        int status = 0;
        ::waitpid(live, &status, 0);
        // The panel must go away on its own, or be left as a zombie for its new parent to reap.
        EXPECT_TRUE(Eventually([&] { return ProcessGone(panel.pid); }))
            << "the device runs on after the live program ended by signal " << signal;
        // A panel still running is killed here, so it does not outlive the test.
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
    // Opened through DeviceFiles, the way the device opens files, before the stick is taken out.
    const int descriptor = Files::Open("/mnt/stick/a.ov1", O_RDONLY);
    ASSERT_GE(descriptor, 0);
    // Taking the stick out goes through the page's own route.
    ASSERT_EQ(Post(prefix_ + "stick/out"), 200);
    char byte = 0;
    errno = 0;
    // A descriptor opened before the stick was taken out fails with EIO from then on.
    EXPECT_LT(Files::Read(descriptor, &byte, 1), 0);
    EXPECT_EQ(errno, EIO);
    EXPECT_FALSE(Files::Exists("/mnt/stick/a.ov1"));
    // A package put on the stick brings a stick back, with the files of the one taken out: to the
    // device another stick, on which the old descriptor is still dead.
    ASSERT_EQ(Post(prefix_ + "stick?name=b.ov1", "b"), 200);
    // Uploading a package brings a stick back with the earlier files on it. a.ov1 is listed again.
    EXPECT_TRUE(Files::Exists("/mnt/stick/a.ov1"));
    EXPECT_EQ(ReadFile("/mnt/stick/b.ov1"), "b");
    errno = 0;
    // The old descriptor stays dead even though the same file is listed again.
    EXPECT_LT(Files::Read(descriptor, &byte, 1), 0);
    EXPECT_EQ(errno, EIO);
    // Closing the dead descriptor still succeeds.
    EXPECT_EQ(Files::Close(descriptor), 0);
}

}  // namespace

namespace {

// The state events published so far: each one's state and detail.
struct StateEvent {
    std::string state;
    std::string detail;
};

// Adds readers for published state and install-log events to the server fixture. Each reader scans
// all events from the first, so it sees everything published up to that moment.
class LiveStateTest : public LiveServerTest {
protected:
    std::vector<StateEvent> States()
    {
        std::vector<StateEvent> states;
        uint64_t cursor = 0;
        // Takes the state and detail fields from data of the form {"state":"...","detail":"...".
        // Each field ends at its first quote character.
        const std::regex form("\\{\"state\":\"([^\"]*)\",\"detail\":\"([^\"]*)\"");
        for (const Live::LiveEvent& event : events_.From(cursor, std::chrono::milliseconds(0))) {
            std::smatch match;
            if (event.name == "state" && std::regex_search(event.data, match, form)) {
                // Events of another name, or data that does not match the pattern, are skipped.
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
        // An install line event's data is this prefix, the line, then the two characters `"}`. So
        // {"log":"install","line":"Installation successful"} gives "Installation successful".
        const std::string start = "{\"log\":\"install\",\"line\":\"";
        for (const Live::LiveEvent& event : events_.From(cursor, std::chrono::milliseconds(0))) {
            if (event.name == "log" && event.data.compare(0, start.size(), start) == 0) {
                // Only install-log events; other "log" events, such as system lines, are left out.
                lines.push_back(event.data.substr(start.size(), event.data.size() - start.size() - 2));
            }
        }
        return lines;
    }
    // Waits until some published install line equals the given line exactly.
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
        // Appended on the host side to the stick's install log, where the device's follower of
        // that log reads it.
        std::ofstream(Host("/mnt/stick/install.log"), std::ios::app) << line << "\n";
        EXPECT_TRUE(Published(line)) << line;
    }
    // An empty StateEvent when nothing has been published, so callers can compare fields without
    // checking for emptiness.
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
    // Each case names the one screen the fake panel posts, with the state and part of the detail
    // the device must derive from that name.
    const std::vector<Case> cases = {
        {"waiting", "waiting", "for a package or a button"},
        {"files", "waiting", "for a package to be chosen"},
        {"installing", "installing", "components installed"},
        {"password 3 2", "password", "the keypad waits for the password: 2 characters entered"},
        {"result 309", "result", "Password Incorrect (status 309)"},
        {"result 1", "result", "Success (status 1)"},
    };
    // Each pass appends a different component line, so every appended line is new and Published
    // waits for that one.
    int line = 0;
    for (const Case& c : cases) {
        // Set before the power-on, so the fake panel started by PowerOn finds it in its
        // environment. It ends with the loop pass.
        const TestSupport::ScopedEnvironment screens("FAKE_PANEL_SCREENS", c.screen);
        PowerOn();
        // The message calls Newest() again, so it shows the state as it is at the failure.
        EXPECT_TRUE(Eventually([&] { return Newest().state == c.state; }))
            << c.screen << ": the state is " << Newest().state;
        // What the install log says meanwhile changes no state.
        AddInstallLine("Install: Component Type: " + std::to_string(++line));
        // A success line in the install log must leave the state as the screen decided it, checked
        // right below.
        AddInstallLine("Installation successful");
        const StateEvent newest = Newest();
        EXPECT_EQ(newest.state, c.state) << c.screen;
        EXPECT_NE(newest.detail.find(c.detail), std::string::npos) << c.screen << ": " << newest.detail;
        EXPECT_EQ(Post(prefix_ + "power?on=0"), 200);
        // Waiting for "powered off" makes it the newest state before the next case starts. The
        // next case's wait can then only pass on a new event, even when two cases expect the same
        // state, as the first two do.
        ASSERT_TRUE(Eventually([this] { return !device_->IsOn() && Newest().state == "powered off"; })) << c.screen;
    }
}

TEST_F(LiveStateTest, AResultThatComesWithThePowerOffIsShownAndStaysInTheDetail)
{
    // Two posts: first a window named "installing", then one named "result 1".
    const TestSupport::ScopedEnvironment screens("FAKE_PANEL_SCREENS", "installing;result 1");
    // The fake panel switches itself off after its last post, with no request from the test.
    const TestSupport::ScopedEnvironment exits("FAKE_PANEL_EXIT", "1");
    PowerOn();
    ASSERT_TRUE(Eventually([this] { return !device_->IsOn() && Newest().state == "powered off"; }));
    std::vector<std::string> order;
    for (const StateEvent& state : States()) {
        order.push_back(state.state);
    }
    // Each screen gives one state, between the boot and the power-off.
    const std::vector<std::string> expected = {"booting", "installing", "result", "powered off"};
    EXPECT_EQ(order, expected);
    const StateEvent off = Newest();
    // The power-off detail says the device ended by itself and keeps the last result.
    EXPECT_NE(off.detail.find("the device switched itself off"), std::string::npos) << off.detail;
    EXPECT_NE(off.detail.find("Success (status 1)"), std::string::npos) << off.detail;
}

TEST_F(LiveStateTest, AStickPutBackReplaysNoneOfItsInstallLog)
{
    // The stick already has a log of two lines when the device starts, and both are published
    // once.
    WriteFile("/mnt/stick/install.log", "Install: Component Type: 3\nInstallation successful\n");
    const TestSupport::ScopedEnvironment screens("FAKE_PANEL_SCREENS", "files");
    PowerOn();
    ASSERT_TRUE(Eventually([this] { return Newest().state == "waiting"; }));
    ASSERT_TRUE(Published("Installation successful"));
    // The stick is taken out after its lines were published.
    ASSERT_EQ(Post(prefix_ + "stick/out"), 200);
    // Long enough for the log's follower to see the stick gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // An upload brings a stick back, with the same install log on it.
    ASSERT_EQ(Post(prefix_ + "stick?name=b.ov1", "b"), 200);
    // A line the device adds on the stick put back comes after the ones told before, alone.
    AddInstallLine("Install package is password protected");
    const std::vector<std::string> expected = {"Install: Component Type: 3", "Installation successful",
                                               "Install package is password protected"};
    // The two old lines appear once, before the power-off and put-back, and the new line once
    // after them. Nothing is sent again.
    EXPECT_EQ(InstallLines(), expected);
    EXPECT_EQ(Newest().state, "waiting");
}

}  // namespace

namespace {

// The server with short limits, so that its deadlines pass within a test: a request's header
// within 1.5 s (5 s by default), a body at least 4 KiB in each 0.5 s and whole within 4 s, at
// most 40 connections, and fewer request workers than event streams.
class LiveServerLimitsTest : public LiveServerTest {
protected:
    // Called from the base fixture's SetUp, so every test of this class gets these limits.
    // sendStall is set to 2 s.
    Live::HttpLimits Limits() const override
    {
        Live::HttpLimits limits;
        limits.connections = 40;
        // Four request workers, fewer than the event-stream slots, as a later test asserts.
        limits.workers = 4;
        limits.headerDeadline = std::chrono::milliseconds(1500);
        limits.bodyWindow = std::chrono::milliseconds(500);
        limits.bodyMinimum = 4096;
        // These tests set sendStall to 2 s.
        limits.sendStall = std::chrono::seconds(2);
        limits.bodyWhole = std::chrono::seconds(4);
        return limits;
    }
    // A page load, and how long it took.
    std::chrono::milliseconds TimedPageLoad(int& status)
    {
        // The page load is timed in real time, steady clock, and its status returned through the
        // reference.
        const auto start = std::chrono::steady_clock::now();
        status = Get(prefix_).status;
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    }
};

using Milliseconds = std::chrono::milliseconds;

// Milliseconds of real time since then.
long long MsSince(std::chrono::steady_clock::time_point start)
{
    // Whole milliseconds, truncated.
    return std::chrono::duration_cast<Milliseconds>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(LiveServerTest, TwoHundredIdleConnectionsDelayNoPageLoad)
{
    // Half of them send nothing, half begin a request and stop.
    std::vector<int> idle;
    // 200 raw connections with default limits. Odd ones send a request line and stop, even ones
    // send nothing.
    for (int i = 0; i < 200; ++i) {
        idle.push_back(Connect());
        // Every second connection, odd i, sends only the request line.
        if (i % 2 == 1) {
            Send(idle.back(), "GET " + prefix_ + "setup HTTP/1.1\r\n");
        }
    }
    // Five page loads, each within 2 s, while all 200 connections stay open.
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const Answer page = Get(prefix_);
        EXPECT_EQ(page.status, 200) << page.body;
        // Measured from just before the page load.
        EXPECT_LT(MsSince(start), 2000) << "page load " << i;
    }
    for (int descriptor : idle) {
        ::close(descriptor);
    }
}

TEST_F(LiveServerLimitsTest, RequestsTrickledLineByLineAreCutOffAtTheirDeadline)
{
    // 1500 ms here. Cut times are checked against it with 100 ms slack below and 1000 ms above.
    const Milliseconds deadline = Limits().headerDeadline;
    constexpr int kSlow = 16;
    // Taken before any connection opens, so every cut time counts from before its first byte.
    const auto start = std::chrono::steady_clock::now();
    std::vector<int> slow;
    for (int i = 0; i < kSlow; ++i) {
        slow.push_back(Connect());
        // Request line and Host, without the blank line, so each request stays incomplete.
        Send(slow.back(), "GET " + prefix_ + "setup HTTP/1.1\r\n" + HostLine());
    }
    std::vector<std::string> received(kSlow);
    std::vector<Milliseconds> cutAt(kSlow, Milliseconds(-1));
    // A connection counts as cut once cutAt holds a time, that is, when it is 0 or more.
    const auto cut = [&](int i) { return cutAt[i].count() >= 0; };
    // A header line from each every 400 ms (as every 3 s against the usual 5 s), and a page
    // load between: it answers at once.
    for (int round = 0; round < 10 && !std::all_of(cutAt.begin(), cutAt.end(), [](Milliseconds at) { return at.count() >= 0; });
         ++round) {
        // One header line more for each connection not yet cut, so no request is ever idle for
        // long.
        for (int i = 0; i < kSlow; ++i) {
            if (!cut(i)) {
                const std::string line = "X-Line-" + std::to_string(round) + ": more\r\n";
                ::send(slow[i], line.data(), line.size(), MSG_NOSIGNAL);
            }
        }
        int status = 0;
        // A page load each round must answer within 500 ms while the slow requests hold
        // connections.
        EXPECT_LT(TimedPageLoad(status).count(), 500) << "a page load while the slow requests trickle";
        EXPECT_EQ(status, 200);
        // About 400 ms between rounds. Ten rounds span about 4 s, past the 1.5 s deadline.
        const auto next = std::chrono::steady_clock::now() + Milliseconds(400);
        for (auto now = std::chrono::steady_clock::now(); now < next; now = std::chrono::steady_clock::now()) {
            std::vector<pollfd> waits;
            for (int i = 0; i < kSlow; ++i) {
                // A cut connection's entry gets descriptor -1, which poll skips.
                waits.push_back({cut(i) ? -1 : slow[i], POLLIN, 0});
            }
            // The remaining time is truncated to whole milliseconds, so 1 is added to keep it
            // above 0 and the loop from spinning at the end of the round.
            if (::poll(waits.data(), waits.size(),
                       static_cast<int>(std::chrono::duration_cast<Milliseconds>(next - now).count()) + 1) <= 0) {
                continue;
            }
            for (int i = 0; i < kSlow; ++i) {
                if (waits[i].revents == 0) {
                    continue;
                }
                char buffer[1024];
                // Bytes are collected as the server's answer; a read of 0 or less marks the time
                // the server closed.
                const ssize_t got = ::recv(slow[i], buffer, sizeof buffer, 0);
                if (got > 0) {
                    received[i].append(buffer, static_cast<size_t>(got));
                } else {
                    // The close time counts from start.
                    cutAt[i] = std::chrono::duration_cast<Milliseconds>(std::chrono::steady_clock::now() - start);
                }
            }
        }
    }
    for (int i = 0; i < kSlow; ++i) {
        EXPECT_TRUE(cut(i)) << "slow request " << i << " was never cut off";
        // The cut must not come more than 100 ms before the header deadline.
        EXPECT_GE(cutAt[i].count(), deadline.count() - 100) << "slow request " << i;
        EXPECT_LT(cutAt[i].count(), deadline.count() + 1000) << "slow request " << i;
        // Each slow request gets a 408 before its connection is closed.
        EXPECT_EQ(StatusOf(received[i]), 408) << received[i];
        ::close(slow[i]);
    }
}

TEST_F(LiveServerLimitsTest, WithEveryEventStreamOpenPagesKeysAndFramesAnswerAtOnce)
{
    PowerOn();
    // A posted frame must exist, or the frame.png loads below could fail for another reason.
    ASSERT_TRUE(Eventually([this] { return frames_.Latest().number > 0; }));
    // More streams than request workers.
    ASSERT_GT(Live::LiveServer::kLargestStreams, Limits().workers);
    std::vector<int> streams;
    // Every stream slot is filled, more than the four workers.
    for (int i = 0; i < Live::LiveServer::kLargestStreams; ++i) {
        streams.push_back(Connect());
        Send(streams.back(), "GET " + prefix_ + "events HTTP/1.1\r\n" + HostLine() + "\r\n");
    }
    for (int descriptor : streams) {
        // Each stream's response header must arrive with a 200, so all slots are really taken.
        const std::string start = ReceiveUntil(descriptor, "\r\n\r\n", std::chrono::seconds(5));
        EXPECT_EQ(StatusOf(start), 200) << start;
    }
    for (int round = 0; round < 3; ++round) {
        int status = 0;
        // A page load, a key press and a frame are each answered within 500 ms while every slot is
        // held.
        EXPECT_LT(TimedPageLoad(status).count(), 500) << "a page load with every stream open";
        EXPECT_EQ(status, 200);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Post(prefix_ + "button?n=2"), 200);
        EXPECT_LT(MsSince(start), 500) << "a key press with every stream open";
        start = std::chrono::steady_clock::now();
        EXPECT_EQ(Get(prefix_ + "frame.png").status, 200);
        EXPECT_LT(MsSince(start), 500) << "a frame with every stream open";
    }
    // Three rounds, one press each.
    EXPECT_EQ(Words(Drain(InputDevices::kKeyNode)).size(), 3u);
    // And the streams go on: each says within two seconds that the device is there.
    for (int descriptor : streams) {
        // Each stream must still get a complete event, ending in a blank line, within 3 s.
        EXPECT_NE(ReceiveUntil(descriptor, "\n\n", std::chrono::seconds(3)).find("\n\n"), std::string::npos);
        ::close(descriptor);
    }
}

TEST_F(LiveServerLimitsTest, PeersThatAskAndReadNothingHoldNoWorker)
{
    // More of them than workers, each asking on one connection for the page again and again and
    // reading none of it: more answers than the sockets' buffers hold.
    const std::string ask = "GET " + prefix_ + " HTTP/1.1\r\n" + HostLine() + "\r\n";
    // 1000 requests for the page in one string, sent on one connection with no reads in between.
    std::string asks;
    for (int i = 0; i < 1000; ++i) {
        asks += ask;
    }
    std::vector<int> greedy;
    // Eight such connections, twice the four workers.
    for (int i = 0; i < 2 * Limits().workers; ++i) {
        greedy.push_back(Connect());
        ::fcntl(greedy.back(), F_SETFL, O_NONBLOCK);
        // With O_NONBLOCK set, send stops accepting bytes once both sides' buffers are full, and
        // the loop breaks there.
        for (size_t sent = 0; sent < asks.size();) {
            const ssize_t put = ::send(greedy.back(), asks.data() + sent, asks.size() - sent, MSG_NOSIGNAL);
            if (put <= 0) {
                break;  // the server reads no more of it
            }
            sent += static_cast<size_t>(put);
        }
    }
    // Gives the server time to work through what it could read before the page loads are timed.
    std::this_thread::sleep_for(Milliseconds(300));
    for (int i = 0; i < 3; ++i) {
        int status = 0;
        // A page load must still answer within 500 ms.
        EXPECT_LT(TimedPageLoad(status).count(), 500) << "a page load beside peers that read nothing";
        EXPECT_EQ(status, 200);
    }
    for (int descriptor : greedy) {
        ::close(descriptor);
    }
}

TEST_F(LiveServerLimitsTest, AtTheCapTheLongestWaitingConnectionMakesRoom)
{
    // The cap full of connections that sent nothing, the first one opened first.
    std::vector<int> open;
    // 40 connections that send nothing fill the cap.
    for (int i = 0; i < Limits().connections; ++i) {
        open.push_back(Connect());
        // The first connection is opened 50 ms before the rest, so it has waited the longest.
        if (i == 0) {
            std::this_thread::sleep_for(Milliseconds(50));
        }
    }
    std::this_thread::sleep_for(Milliseconds(100));
    const std::string page = "GET " + prefix_ + " HTTP/1.1\r\n" + HostLine() + "Connection: close\r\n\r\n";
    // One connection more than the cap is still served.
    EXPECT_EQ(StatusOf(Exchange(page)), 200);
    // The one let go is the one that waited longest; the others stay.
    EXPECT_EQ(Receive(open[0], Milliseconds(1000)), "");
    // Every other connection must still be open with nothing to read.
    for (size_t i = 1; i < open.size(); ++i) {
        pollfd wait{open[i], POLLIN, 0};
        // A timeout of 0 checks without waiting. 0 means no data and no close.
        EXPECT_EQ(::poll(&wait, 1, 0), 0) << "connection " << i << " was closed";
    }
    for (int descriptor : open) {
        ::close(descriptor);
    }

    // When no connection waits for its request (every one sends the body of an upload), none is
    // let go: one more is refused with the reason.
    std::vector<int> uploading;
    // This time every connection is inside an upload body, so none is waiting for its request
    // line.
    for (int i = 0; i < Limits().connections; ++i) {
        uploading.push_back(Connect());
        // Each promises a million bytes and sends 8 KiB, more than the 4096-byte minimum for the
        // first 0.5 s window.
        Send(uploading.back(), "POST " + prefix_ + "stick?name=u" + std::to_string(i) + ".ov1 HTTP/1.1\r\n" +
                                   HostLine() + "Content-Length: 1000000\r\n\r\n" + std::string(8192, 'u'));
    }
    // 100 ms is inside the first 0.5 s body window, so none of the uploads has been cut as stalled
    // yet.
    std::this_thread::sleep_for(Milliseconds(100));
    // One more connection is refused with 503 and the reason in its body.
    const Answer refused = Parsed(Exchange(page));
    EXPECT_EQ(refused.status, 503);
    EXPECT_NE(refused.body.find("too many connections"), std::string::npos) << refused.body;
    // Closed ones make room again.
    for (int descriptor : uploading) {
        ::close(descriptor);
    }
    // Once the uploads are closed, a page loads again within 3 s.
    EXPECT_TRUE(Eventually([&] { return StatusOf(Exchange(page)) == 200; }, Milliseconds(3000)));
    // The parts of the 40 closed uploads are removed.
    EXPECT_TRUE(Eventually([&] { return std::filesystem::is_empty(Host("/.host/uploads")); }));
}

TEST_F(LiveServerLimitsTest, AStalledUploadIsCutOffAndASlowSteadyOneIsNot)
{
    const Live::HttpLimits limits = Limits();
    // 50 KiB of repeating letters a to z, so a byte out of place changes the file.
    std::string package(50 << 10, '\0');
    for (size_t i = 0; i < package.size(); ++i) {
        package[i] = static_cast<char>('a' + i % 26);
    }
    const auto upload = [&](const char* name) {
        const int descriptor = Connect();
        Send(descriptor, "POST " + prefix_ + "stick?name=" + name + " HTTP/1.1\r\n" + HostLine() + OriginLine() +
                             "Content-Length: " + std::to_string(package.size()) + "\r\nConnection: close\r\n\r\n");
        return descriptor;
    };
    // 2 KiB every 100 ms: over the minimum in every window, and longer in all than a request's
    // header may take.
    const int steady = upload("steady.ov1");
    // The clock starts after the request header, so the time covers only the body.
    const auto start = std::chrono::steady_clock::now();
    for (size_t at = 0; at < package.size(); at += 2048) {
        Send(steady, package.substr(at, 2048));
        std::this_thread::sleep_for(Milliseconds(100));
    }
    // 25 chunks, each followed by 100 ms of sleep, take over 2.5 s, past header deadline plus one
    // window (2000 ms). The upload still has to succeed, so the header deadline must not apply to
    // the body.
    ASSERT_GT(MsSince(start), (limits.headerDeadline + limits.bodyWindow).count());
    // The answer must come within 5 s of the last chunk.
    const std::string whole = Receive(steady, std::chrono::seconds(5));
    ::close(steady);
    EXPECT_EQ(StatusOf(whole), 200) << whole;
    EXPECT_EQ(ReadFile("/mnt/stick/steady.ov1"), package);

    // A part, then nothing: cut off within two windows, the part thrown away.
    const int stalled = upload("stalled.ov1");
    // 10 KiB in the first window, well over the 4096-byte minimum, then nothing.
    Send(stalled, package.substr(0, 10 << 10));
    const auto stalling = std::chrono::steady_clock::now();
    const std::string cut = Receive(stalled, std::chrono::seconds(5));
    ::close(stalled);
    // The next window gets 0 bytes, so the cut must come within two windows (1000 ms), with 1000
    // ms slack.
    EXPECT_LT(MsSince(stalling), (2 * limits.bodyWindow).count() + 1000);
    // A stalled upload gets 400, its body naming the stall, and leaves no package and no part file
    // behind.
    EXPECT_EQ(StatusOf(cut), 400) << cut;
    EXPECT_NE(cut.find("stalled"), std::string::npos) << cut;
    EXPECT_FALSE(Exists("/mnt/stick/stalled.ov1"));
    EXPECT_TRUE(std::filesystem::is_empty(Host("/.host/uploads")));
}

TEST_F(LiveServerLimitsTest, SixteenSlowUploadsLeaveKeyPressesAnswered)
{
    PowerOn();
    // More uploads than workers, each at 20 KiB/s (over the minimum) for 2 s.
    constexpr int kUploads = 16;
    // 40 KiB each, sent in twenty 2 KiB steps at one step per 100 ms: 20 KiB/s, about 2 s.
    const std::string package(40 << 10, 'u');
    std::vector<int> uploads;
    for (int i = 0; i < kUploads; ++i) {
        uploads.push_back(Connect());
        Send(uploads.back(), "POST " + prefix_ + "stick?name=slow-" + std::to_string(i) + ".ov1 HTTP/1.1\r\n" +
                                 HostLine() + OriginLine() + "Content-Length: " + std::to_string(package.size()) +
                                 "\r\nConnection: close\r\n\r\n");
    }
    // One thread feeds every upload a chunk per step, while the main thread presses keys.
    std::thread trickle([&] {
        // 40 KiB is 20 chunks of exactly 2048 bytes, so every send is in bounds.
        for (size_t at = 0; at < package.size(); at += 2048) {
            for (int descriptor : uploads) {
                ::send(descriptor, package.data() + at, 2048, MSG_NOSIGNAL);
            }
            std::this_thread::sleep_for(Milliseconds(100));
        }
    });
    long long slowest = 0;
    int presses = 0;
    // A press about every 150 ms for 1.8 s. presses counts every press sent.
    for (const auto start = std::chrono::steady_clock::now(); MsSince(start) < 1800; ++presses) {
        const auto pressed = std::chrono::steady_clock::now();
        EXPECT_EQ(Post(prefix_ + "button?n=2"), 200);
        slowest = std::max(slowest, MsSince(pressed));
        std::this_thread::sleep_for(Milliseconds(150));
    }
    trickle.join();
    // The slowest press must still answer within 1000 ms.
    EXPECT_LT(slowest, 1000) << "a key press while " << kUploads << " uploads trickle in";
    // Every press must reach the key node, one word each.
    EXPECT_EQ(Words(Drain(InputDevices::kKeyNode)).size(), static_cast<size_t>(presses));
    for (int i = 0; i < kUploads; ++i) {
        const std::string answer = Receive(uploads[i], std::chrono::seconds(5));
        ::close(uploads[i]);
        EXPECT_EQ(StatusOf(answer), 200) << answer;
        // Every upload, slow as it is, must end up whole on the stick.
        EXPECT_EQ(ReadFile("/mnt/stick/slow-" + std::to_string(i) + ".ov1"), package);
    }
}

TEST_F(LiveServerLimitsTest, AnUploadIsCutOffAtItsWholeTimeHoweverSteady)
{
    const Live::HttpLimits limits = Limits();
    // 2 KiB every 100 ms, over the minimum in every window, and more than the whole time takes.
    const std::string package(100 << 10, 'w');
    // 100 KiB at 2 KiB per 100 ms would take about 5 s, past the 4 s limit on the whole body.
    const int descriptor = Connect();
    Send(descriptor, "POST " + prefix_ + "stick?name=long.ov1 HTTP/1.1\r\n" + HostLine() +
                         "Content-Length: " + std::to_string(package.size()) + "\r\nConnection: close\r\n\r\n");
    const auto start = std::chrono::steady_clock::now();
    std::string answer;
    // The loop stops as soon as an answer arrives, so nothing more is sent once the server has cut
    // the upload.
    for (size_t at = 0; at < package.size() && answer.empty(); at += 2048) {
        ::send(descriptor, package.data() + at, 2048, MSG_NOSIGNAL);
        pollfd wait{descriptor, POLLIN, 0};
        // The 100 ms poll is also the pacing between chunks. When the server answers early,
        // Receive collects the rest within 2 s.
        if (::poll(&wait, 1, 100) == 1) {
            answer = Receive(descriptor, std::chrono::seconds(2));
        }
    }
    ::close(descriptor);
    // 408, with the body naming the whole-body limit in milliseconds.
    EXPECT_EQ(StatusOf(answer), 408) << answer;
    EXPECT_NE(answer.find("within " + std::to_string(limits.bodyWhole.count()) + " ms"), std::string::npos) << answer;
    // Cut near bodyWhole after the body began, with 100 ms slack below and 1500 ms above.
    EXPECT_GE(MsSince(start), limits.bodyWhole.count() - 100);
    EXPECT_LT(MsSince(start), limits.bodyWhole.count() + 1500);
    EXPECT_FALSE(Exists("/mnt/stick/long.ov1"));
    EXPECT_TRUE(std::filesystem::is_empty(Host("/.host/uploads")));
}

TEST_F(LiveServerTest, TwoPowerOnsAtOnceStartOneBoot)
{
    // Three rounds, switching off between them, so each round starts from an off device.
    for (int round = 0; round < 3; ++round) {
        // Six threads send the power-on together.
        constexpr int kAtOnce = 6;
        std::atomic<int> set{0};
        std::vector<Answer> answers(kAtOnce);
        std::vector<std::thread> pressers;
        for (int i = 0; i < kAtOnce; ++i) {
            pressers.emplace_back([&, i] {
                // Each thread counts itself in, then spins until all six have, so the requests
                // leave as close together as possible.
                ++set;
                while (set.load() < kAtOnce) {
                }
                answers[i] = Request("POST", prefix_ + "power?on=1");
            });
        }
        for (std::thread& presser : pressers) {
            presser.join();
        }
        // Exactly one request starts the device. Every other one gets 409, with a body saying the
        // device is on.
        int started = 0;
        for (const Answer& answer : answers) {
            if (answer.status == 200) {
                ++started;
            } else {
                EXPECT_EQ(answer.status, 409) << answer.body;
                EXPECT_NE(answer.body.find("the device is on"), std::string::npos) << answer.body;
            }
        }
        // Exactly one 200 in each round.
        EXPECT_EQ(started, 1) << "round " << round;
        EXPECT_TRUE(device_->IsOn());
        // Switched off, and the test waits for it, before the next round.
        ASSERT_EQ(Post(prefix_ + "power?on=0"), 200);
        ASSERT_TRUE(Eventually([this] { return !device_->IsOn(); }));
    }
}

TEST_F(LiveServerTest, ThreeHundredIdleConnectionsReopenedLockNoPageLoadOut)
{
    // Another process of the machine, without the token: 300 connections that send nothing, each
    // opened again as soon as the server lets it go, more than the server's cap.
    std::atomic<bool> done{false};
    // Counts reconnects. Each one follows the server closing or answering one of the held
    // connections.
    std::atomic<int> reopened{0};
    // A neighbour thread holds 300 silent connections, more than the server's cap, and opens each
    // again as soon as it turns readable.
    std::thread neighbour([&] {
        std::vector<int> held;
        // The connections send nothing: no request, no token.
        for (int i = 0; i < 300; ++i) {
            held.push_back(Connect());
        }
        while (!done) {
            std::vector<pollfd> waits;
            for (int descriptor : held) {
                waits.push_back({descriptor, POLLIN, 0});
            }
            // A poll of 20 ms, so the loop sees done soon after it is set.
            if (::poll(waits.data(), waits.size(), 20) <= 0) {
                continue;
            }
            for (size_t i = 0; i < held.size(); ++i) {
                // Any event on a held connection, a close or an answer, gets it closed and a new
                // one opened in its place.
                if (waits[i].revents != 0) {
                    ::close(held[i]);
                    held[i] = Connect();
                    ++reopened;
                }
            }
        }
        for (int descriptor : held) {
            ::close(descriptor);
        }
    });
    // The loads below start only after the neighbour has reconnected 44 times.
    ASSERT_TRUE(Eventually([&] { return reopened.load() >= 44; })) << "the neighbour never filled the cap";
    int answered = 0;
    constexpr int kLoads = 40;
    for (int i = 0; i < kLoads; ++i) {
        const Answer page = Get(prefix_);
        answered += page.status == 200;
        EXPECT_EQ(page.status, 200) << "page load " << i << ": " << page.body;
    }
    done = true;
    neighbour.join();
    // All 40 page loads must have been served.
    EXPECT_EQ(answered, kLoads);
}

TEST_F(LiveServerTest, EventStreamsThatNeverReadAreCut)
{
    // Every stream slot taken: one page that reads along, the others never read a byte.
    std::vector<int> silent;
    // All slots but one go to streams that never read.
    for (int i = 0; i < Live::LiveServer::kLargestStreams - 1; ++i) {
        silent.push_back(Connect());
        Send(silent.back(), "GET " + prefix_ + "events HTTP/1.1\r\n" + HostLine() + "\r\n");
    }
    // The one stream that reads along takes the last slot.
    const int reader = Connect();
    Send(reader, "GET " + prefix_ + "events HTTP/1.1\r\n" + HostLine() + "\r\n");
    // The reader's response header must arrive with 200 before anything else goes on.
    ASSERT_EQ(StatusOf(ReceiveUntil(reader, "\r\n\r\n", std::chrono::seconds(5))), 200);
    // Gives the server time to take every stream before another one asks.
    std::this_thread::sleep_for(Milliseconds(200));
    const std::string another = "GET " + prefix_ + "events HTTP/1.1\r\n" + HostLine() + "Connection: close\r\n\r\n";
    // A stream asked for now must be refused, which proves every slot was taken.
    ASSERT_EQ(StatusOf(Exchange(another)), 503) << "the stream slots were not all taken";

    // Events enough to fill what the sockets hold many times over, far less than the sockets'
    // time limits or the memory bound would act on.
    constexpr int kEvents = 5000;
    // Set by the reading thread when it saw the last event's id.
    std::atomic<bool> allRead{false};
    // Next() is read before publishing and is used as the first of the 5000 ids, so the last
    // event's id line is "id: " followed by Next() + 4999.
    const std::string last = "id: " + std::to_string(events_.Next() + kEvents - 1) + "\n";
    std::thread reading([&] {
        // The reader waits up to 20 s for the last id line.
        allRead = ReceiveUntil(reader, last, std::chrono::seconds(20)).find(last) != std::string::npos;
    });
    const std::string data = "{\"log\":\"system\",\"line\":\"" + std::string(150, 'e') + "\"}";
    // 5000 events, each over 150 bytes, are more than the silent sockets' buffers can hold.
    for (int i = 0; i < kEvents; ++i) {
        events_.Publish("log", data);
        // A 20 ms pause after every 500 events gives the reader time to keep up.
        if (i % 500 == 499) {
            std::this_thread::sleep_for(Milliseconds(20));
        }
    }
    reading.join();
    EXPECT_TRUE(allRead) << "the page that reads along did not get every event";
    // The silent ones were cut: their slots serve new streams again.
    std::vector<int> fresh;
    // New streams are asked for, within 3 s, until as many are served as there were silent ones,
    // which shows each silent stream's slot was freed.
    const bool freed = Eventually(
        [&] {
            const int descriptor = Connect();
            Send(descriptor, another);
            const int status = StatusOf(ReceiveUntil(descriptor, "\r\n\r\n", std::chrono::seconds(5)));
            if (status == 200) {
                fresh.push_back(descriptor);
            } else {
                ::close(descriptor);
            }
            // A stream that got 200 is kept open, so its slot stays used, and later tries need
            // further free slots.
            return fresh.size() == silent.size();
        },
        Milliseconds(3000));
    EXPECT_TRUE(freed) << fresh.size() << " of the " << silent.size() << " silent streams were cut";
    // The page that reads is not cut: it still hears the device.
    EXPECT_NE(ReceiveUntil(reader, ": the device is there", std::chrono::seconds(3)).find("the device is there"),
              std::string::npos);
    for (int descriptor : silent) {
        ::close(descriptor);
    }
    for (int descriptor : fresh) {
        ::close(descriptor);
    }
    ::close(reader);
}

TEST_F(LiveServerTest, ConnectionOptionsAreReadAsAList)
{
    struct Case {
        const char* connection;
        bool closed;
    };
    // The Connection value is a comma-separated list in any case. A "close" anywhere in it closes
    // the connection, while "closed" is not "close".
    for (const Case& c : {Case{"keep-alive, close", true}, Case{"Keep-Alive,CLOSE", true}, Case{"close", true},
                          Case{"keep-alive", false}, Case{"closed", false}}) {
        // No Content-Length and no body: a GET.
        const int descriptor = Connect();
        Send(descriptor, "GET " + prefix_ + "setup HTTP/1.1\r\n" + HostLine() + "Connection: " + c.connection +
                             "\r\n\r\n");
        const std::string answer = Receive(descriptor, Milliseconds(1000));
        ::close(descriptor);
        EXPECT_EQ(StatusOf(answer), 200) << c.connection;
        // A kept-open connection ends Receive with its "(no end" note after 1 s. A closed one ends
        // without it.
        EXPECT_EQ(answer.find("(no end") != std::string::npos, !c.closed) << c.connection;
    }
}

TEST_F(LiveServerTest, UploadNamesTheDeviceWouldNotListAreRefused)
{
    // Refused names: a name starting with a dot, no name before ".ov1", an upper-case extension, a
    // suffix after ".ov1", and encoded slash, backslash and newline.
    for (const char* name : {".x.ov1", ".ov1", "x.OV1", "x.ov1.tmp", "a%2Fb.ov1", "..%2Fb.ov1", "a%5Cb.ov1", "a%0Ab.ov1"}) {
        const Answer answer = Request("POST", prefix_ + "stick?name=" + name, "package");
        // Each is refused with 409, its body naming the pattern *.ov1.
        EXPECT_EQ(answer.status, 409) << name << ": " << answer.body;
        EXPECT_NE(answer.body.find("*.ov1"), std::string::npos) << name << ": " << answer.body;
    }
    std::vector<std::string> left;
    for (const char* folder : {"/mnt/stick", "/.host/uploads"}) {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(Host(folder), ignored)) {
            left.push_back(entry.path().string());
        }
    }
    // front() is read only when the list has an entry, because gtest streams the message only on
    // failure.
    EXPECT_TRUE(left.empty()) << left.front();
    // A plain name goes through, so the refusals above were for the names alone.
    EXPECT_EQ(Post(prefix_ + "stick?name=x.ov1", "package"), 200);
}

}  // namespace
