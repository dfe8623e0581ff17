// The simulated Bluetooth module behind "/dev/ser1": its firmware's multiplexing and text modes,
// the loader's BCSP link and DFU requests, the kept firmware file and the injectable faults,
// driven through the port calls the installer makes. The host side here is the tests' own small
// BCSP and DFU client on the tests' BCSP framing (support/BcspWire.h), written apart from the
// module's code.

#include "tests/support/BcspWire.h"
#include "tests/support/DeviceTest.h"
#include "tests/support/DfuBody.h"

#include "platform/Clock.h"
#include "platform/Devices.h"
#include "platform/Programs.h"
#include "platform/SerialDevice.h"
#include "platform/Shell.h"
#include "platform/simulation/FirmwareTargets.h"

#include <fcntl.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using BluetoothTest::FramedPacket;
using BluetoothTest::LinkFrame;
using BluetoothTest::WirePacket;
using Platform::BluetoothModule;
using Platform::Clock;
using Bytes = std::vector<uint8_t>;
using Milliseconds = std::chrono::milliseconds;
using TestSupport::DfuBody;

// Copies every char, NULs included; kReset passes its length, 10, so that the NUL after
// "\r\nRESET\r\n" (9 chars) is kept.
Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

const Bytes kSync{0xDA, 0xDC, 0xED, 0xED};
const Bytes kSyncResponse{0xAC, 0xAF, 0xEF, 0xEE};
const Bytes kConfig{0xAD, 0xEF, 0xAC, 0xED};
const Bytes kConfigResponse{0xDE, 0xAD, 0xD0, 0xD0};

// The frame ends with a zero byte after the command text; the banner test changes that byte to
// 0x01 and the module then ignores the frame.
const Bytes kMuxExit = [] {
    Bytes frame{0xBF, 0xFF, 0x00, 0x11};
    const std::string command = "SET CONTROL MUX 0";
    frame.insert(frame.end(), command.begin(), command.end());
    frame.push_back(0x00);
    return frame;
}();
const Bytes kReset = ToBytes(std::string("\r\nRESET\r\n", 10));
const Bytes kBoot = ToBytes("\r\nBOOT 1\r\n");

// A USB setup packet: type and request bytes, then wValue, wIndex and wLength, each little-endian.
// The arguments put the length before the index. For kDetach, 2000 = 0x07D0 becomes 0xD0 0x07.
Bytes DfuSetup(uint8_t type, uint8_t request, uint16_t value, uint16_t length, uint16_t index = 0)
{
    return {type,
            request,
            static_cast<uint8_t>(value & 0xFF),
            static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(index & 0xFF),
            static_cast<uint8_t>(index >> 8),
            static_cast<uint8_t>(length & 0xFF),
            static_cast<uint8_t>(length >> 8)};
}

// The data stage follows the 8 setup bytes in the same payload.
Bytes WithData(Bytes request, const Bytes& data)
{
    request.insert(request.end(), data.begin(), data.end());
    return request;
}

const Bytes kGetFunctional = DfuSetup(0xC1, 9, 0, 6);
const Bytes kGetStatus = DfuSetup(0xA1, 3, 0, 6);
const Bytes kGetState = DfuSetup(0xA1, 5, 0, 1);
const Bytes kClearStatus = DfuSetup(0x21, 4, 0, 0);
const Bytes kDetach = DfuSetup(0xA1, 0, 2000, 0);
const Bytes kResetRequest = DfuSetup(0x21, 7, 0, 0);

// The block number goes in wValue and the data's size in wLength; empty data makes the zero-length
// download that the tests send as the manifest.
Bytes Download(uint16_t block, const Bytes& data)
{
    return WithData(DfuSetup(0x21, 1, block, static_cast<uint16_t>(data.size())), data);
}

struct DfuReply {
    uint16_t status;
    Bytes data;
};

// Parsed from a 6-byte status: byte 0, a 24-bit poll time-out in milliseconds, then the state.
struct DfuStatus {
    uint8_t status;
    uint32_t poll;
    uint8_t state;
};

// NULs become spaces, so the banner can be searched and printed as one piece of text.
std::string Printable(std::string text)
{
    for (char& c : text) {
        if (c == '\0') {
            c = ' ';
        }
    }
    return text;
}

class BluetoothModuleTest : public TestSupport::DeviceTest {
protected:
    // Each step starts a new link from sequence 0, and the module is installed before its serial
    // driver starts, since /dev/ser1 exists only while that driver runs.
    void SetUp() override
    {
        DeviceTest::SetUp();
        unframer_ = BluetoothTest::Unframer();
        frames_.clear();
        bad_ = 0;
        sequence_ = 0;
        expected_ = 0;
        resends_ = 0;
        module_ = Platform::InstallBluetoothModule();
        ASSERT_EQ(0, Platform::System("devc-serscif -b115200 -I4096 -O4096 scifb1"));
        OpenPort();
    }

    // fd_ goes back to -1, so the case loops, which call TearDown and SetUp themselves, never
    // close a descriptor twice.
    void TearDown() override
    {
        if (fd_ >= 0) {
            Platform::Close(fd_);
            fd_ = -1;
        }
        DeviceTest::TearDown();
    }

    void OpenPort()
    {
        fd_ = Platform::Open("/dev/ser1", O_RDWR | O_NONBLOCK);
        ASSERT_GE(fd_, 0);
        SetLine(B115200, 0);
    }

    // Speed and parity bits (PARENB, PARODD) of the port, as the installer sets them.
    void SetLine(speed_t speed, tcflag_t parity)
    {
        termios settings;
        ASSERT_EQ(0, Platform::Tcgetattr(fd_, &settings));
        cfsetispeed(&settings, speed);
        cfsetospeed(&settings, speed);
        // Only PARENB and PARODD are cleared and replaced; the other control bits stay as the port
        // had them.
        settings.c_cflag = (settings.c_cflag & ~static_cast<tcflag_t>(PARENB | PARODD)) | parity;
        ASSERT_EQ(0, Platform::Tcsetattr(fd_, TCSANOW, &settings));
    }

    void Send(const Bytes& bytes)
    {
        // The port is non-blocking, so the whole buffer must be taken in one write.
        ASSERT_EQ(static_cast<ssize_t>(bytes.size()), Platform::Write(fd_, bytes.data(), bytes.size()));
    }

    // Reads until the non-blocking port has nothing more, so Take never waits and returns only
    // what has already arrived.
    Bytes Take()
    {
        Bytes bytes;
        uint8_t buffer[4096];
        ssize_t got;
        while ((got = Platform::Read(fd_, buffer, sizeof buffer)) > 0) {
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
        return bytes;
    }

    std::string TakeText()
    {
        const Bytes bytes = Take();
        return std::string(bytes.begin(), bytes.end());
    }

    static void Wait(Milliseconds time) { Clock::Sleep(time); }
    static Milliseconds Now() { return std::chrono::duration_cast<Milliseconds>(Clock::Monotonic()); }

    // The packets the module sent since the last call that pass every check; the others are
    // counted in bad_, and every frame is kept as it came (delimiters included) in frames_.
    std::vector<WirePacket> Packets() { return Unframe(Take()); }
    // The unframer keeps a partial frame between calls, so a frame split over two Takes is still
    // parsed once it is complete.
    std::vector<WirePacket> Unframe(const Bytes& bytes)
    {
        unframer_.Feed(bytes.data(), bytes.size());
        for (const Bytes& frame : unframer_.TakeFrames()) {
            frames_.push_back(frame);
        }
        std::vector<WirePacket> packets;
        for (const Bytes& raw : unframer_.Take()) {
            WirePacket packet = BluetoothTest::ParsePacket(raw);
            if (packet.valid) {
                packets.push_back(packet);
            } else {
                ++bad_;
            }
        }
        return packets;
    }

    // The module's answer to a firmware reset, from the mux exit on.
    std::string BannerAfterReset()
    {
        Send(kMuxExit);
        Send(kReset);
        // 600 ms is more than the boot time, after which the banner test finds the full answer.
        Wait(600ms);
        return TakeText();
    }

    // BOOT is sent at the port's current line; only then does the port switch to even parity, the
    // only parity the loader talks at.
    void EnterLoader()
    {
        Send(kMuxExit);
        Send(kBoot);
        SetLine(B115200, PARENB);
    }

    // The host's link establishment: a sync every 8th pass of 20 ms until the module is heard,
    // a sync answered with a sync and a sync response, the rest with the next message.
    bool LinkUp()
    {
        // A new link restarts both sequence numbers at 0, on the host as on the module.
        sequence_ = 0;
        expected_ = 0;
        bool heard = false;
        // 200 passes of 20 ms give up to 4 s; until the module is heard, a sync goes out at passes
        // 0, 8, 16 and so on, one every 160 ms.
        for (int pass = 0; pass < 200; ++pass) {
            if (!heard && pass % 8 == 0) {
                Send(LinkFrame(kSync));
            }
            for (const WirePacket& packet : Packets()) {
                // Link messages are unreliable channel-1 packets; anything else is ignored here.
                if (packet.channel != 1 || packet.reliable) {
                    continue;
                }
                if (packet.payload == kSync) {
                    Send(LinkFrame(kSync));
                    Send(LinkFrame(kSyncResponse));
                    heard = true;
                } else if (packet.payload == kSyncResponse) {
                    Send(LinkFrame(kConfig));
                    heard = true;
                } else if (packet.payload == kConfig) {
                    Send(LinkFrame(kConfigResponse));
                } else if (packet.payload == kConfigResponse) {
                    // Heard a config response: the handshake is complete on the host's side.
                    return true;
                }
            }
            Wait(20ms);
        }
        return false;
    }

    // One reliable channel-12 request, resent every 250 ms until acknowledged; every reliable
    // packet of the module is acknowledged. The module's reply payload, or none in time.
    std::optional<Bytes> Request(const Bytes& payload, Milliseconds timeout = 5000ms)
    {
        const uint8_t sequence = sequence_;
        // Sequence numbers run modulo 8.
        sequence_ = static_cast<uint8_t>((sequence_ + 1) & 7);
        Send(FramedPacket(sequence, expected_, 12, payload));
        const Milliseconds start = Now();
        Milliseconds sentAt = start;
        bool acknowledged = false;
        std::optional<Bytes> reply;
        while (Now() - start < timeout) {
            Wait(10ms);
            for (const WirePacket& packet : Packets()) {
                // An ack field names the next sequence expected, so sequence + 1 modulo 8
                // acknowledges this request: sequence 7 is acknowledged by 0, since (0 - 7) & 7 =
                // 1.
                if (((packet.ack - sequence) & 7) == 1) {
                    acknowledged = true;
                }
                if (!packet.reliable) {
                    continue;
                }
                // Only the packet in order advances expected_ and may give the reply; a resent
                // copy is acknowledged again so the module stops resending it.
                if (packet.sequence == expected_) {
                    expected_ = static_cast<uint8_t>((expected_ + 1) & 7);
                    if (packet.channel == 12 && !reply) {
                        reply = packet.payload;
                    }
                }
                // A bare acknowledgement: channel 0, empty payload, unreliable, carrying
                // expected_.
                Send(FramedPacket(0, expected_, 0, {}, false, false));
            }
            if (reply) {
                return reply;
            }
            // Resent 250 ms after the last send, for as long as no acknowledgement has come;
            // resends_ counts these resends.
            if (!acknowledged && Now() - sentAt >= 250ms) {
                Send(FramedPacket(sequence, expected_, 12, payload));
                sentAt = Now();
                ++resends_;
            }
        }
        // Reached only at the time-out, so the result is empty.
        return reply;
    }

    std::optional<DfuReply> Dfu(const Bytes& request, Milliseconds timeout = 5000ms)
    {
        std::optional<Bytes> reply = Request(request, timeout);
        // A reply shorter than the 4-byte header counts as no reply.
        if (!reply || reply->size() < 4) {
            return std::nullopt;
        }
        const Bytes& r = *reply;
        // Header: a 16-bit status, then the data's length, both little-endian; a state reply has
        // length 1 and so 5 bytes in all.
        const size_t length = static_cast<size_t>(r[2] | r[3] << 8);
        EXPECT_EQ(r.size(), 4 + length) << "reply length field";
        return DfuReply{static_cast<uint16_t>(r[0] | r[1] << 8), Bytes(r.begin() + 4, r.end())};
    }

    // The status of an accepted request (-1 when there was no reply).
    int Accepted(const Bytes& request)
    {
        std::optional<DfuReply> reply = Dfu(request);
        return reply ? reply->status : -1;
    }

    int State()
    {
        std::optional<DfuReply> reply = Dfu(kGetState);
        // -1 for no reply, a nonzero status or anything but one data byte.
        return reply && reply->status == 0 && reply->data.size() == 1 ? reply->data[0] : -1;
    }

    std::optional<DfuStatus> Status(Milliseconds timeout = 5000ms)
    {
        std::optional<DfuReply> reply = Dfu(kGetStatus, timeout);
        if (!reply || reply->status != 0 || reply->data.size() != 6) {
            return std::nullopt;
        }
        const Bytes& d = reply->data;
        // Bytes 1 to 3 are little-endian: 0x14 0x00 0x00 gives a poll time-out of 20 ms. Byte 5 is
        // not used.
        return DfuStatus{d[0], static_cast<uint32_t>(d[1] | d[2] << 8 | d[3] << 16), d[4]};
    }

    // From power-up to the loader in DFU mode with its link up again, as the installer goes.
    void EnterDfuMode()
    {
        EnterLoader();
        ASSERT_TRUE(LinkUp());
        ASSERT_EQ(0, Accepted(kDetach));
        ASSERT_EQ(0, Accepted(kResetRequest));
        // The reset request restarts the loader and brings its link down; the host waits 200 ms
        // before linking again.
        Wait(200ms);
        ASSERT_TRUE(LinkUp());
        ASSERT_EQ(2, State());
    }

    // The blocks of the body as the host sends them (a status before each, a wait for a busy
    // one), then the manifest; the status after the manifest (none when it did not come).
    std::optional<DfuStatus> DownloadBody(const Bytes& body, size_t blockSize)
    {
        // Blocks are numbered from 0 and the manifest takes the next number: 1400 bytes in
        // 1023-byte blocks give block 0 (1023 bytes), block 1 (377 bytes), then manifest 2.
        uint16_t block = 0;
        uint32_t poll = 0;
        for (size_t at = 0; at < body.size(); at += blockSize, ++block) {
            std::optional<DfuStatus> status = Status();
            if (!status) {
                ADD_FAILURE() << "no status before block " << block;
                return std::nullopt;
            }
            // State 4 is the busy state left by the previous block. The wait uses the poll
            // time-out of the last idle status, and a second busy status fails the download.
            if (status->state == 4) {
                Wait(Milliseconds(poll));
                status = Status();
                if (!status || status->state != 2) {
                    ADD_FAILURE() << "still busy after the poll time-out, block " << block;
                    return std::nullopt;
                }
            } else {
                EXPECT_EQ(2, status->state) << "block " << block;
                poll = status->poll;
            }
            const size_t count = std::min(blockSize, body.size() - at);
            const Bytes data(body.begin() + static_cast<std::ptrdiff_t>(at),
                             body.begin() + static_cast<std::ptrdiff_t>(at + count));
            if (Accepted(Download(block, data)) != 0) {
                ADD_FAILURE() << "block " << block << " refused";
                return std::nullopt;
            }
        }
        // The busy state of the last block is waited out the same way before the manifest goes.
        std::optional<DfuStatus> status = Status();
        if (status && status->state == 4) {
            Wait(Milliseconds(poll));
            status = Status();
        }
        if (Accepted(Download(block, {})) != 0) {
            ADD_FAILURE() << "manifest refused";
            return std::nullopt;
        }
        // 40 s covers the flash write that follows the manifest.
        return Status(40000ms);
    }

    std::shared_ptr<BluetoothModule> module_;
    int fd_ = -1;
    BluetoothTest::Unframer unframer_;
    std::vector<Bytes> frames_;
    int bad_ = 0;
    // Host-side BCSP numbers: the next sequence to send and the next sequence expected from the
    // module.
    uint8_t sequence_ = 0;
    uint8_t expected_ = 0;
    int resends_ = 0;
};

TEST_F(BluetoothModuleTest, FirmwareAnswersAResetWithItsBannerAfterTheBootTime)
{
    // A preparation before the reset, the mux exit and reset frames to send, and whether a banner
    // must come.
    struct Case {
        const char* name;
        std::function<void()> prepare;
        Bytes exit;
        Bytes reset;
        bool answers;
    };
    const Case cases[] = {
        {"reset with its NUL", {}, kMuxExit, kReset, true},
        {"reset without the NUL", {}, kMuxExit, ToBytes("\r\nRESET\r\n"), true},
        {"still multiplexing", {}, {}, kReset, false},
        {"a mux frame with a wrong end byte",
         {},
         [] {
             Bytes frame = kMuxExit;
             frame.back() = 0x01;
             return frame;
         }(),
         kReset,
         false},
        {"muted: no module", [this] { module_->SetMute(true); }, kMuxExit, kReset, false},
        {"port at even parity", [this] { SetLine(B115200, PARENB); }, kMuxExit, kReset, false},
        {"port at 9600 baud", [this] { SetLine(B9600, 0); }, kMuxExit, kReset, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh module and port for each case; SetUp installs the module again and reopens the
        // port.
        TearDown();
        SetUp();
        module_->SetBuild(4711);
        if (c.prepare) {
            c.prepare();
        }
        Send(c.exit);
        Send(c.reset);
        // Silent at 400 ms, the banner by 500 ms: the boot time ends between them.
        Wait(400ms);
        EXPECT_EQ("", TakeText()) << "before the boot time is over";
        Wait(100ms);
        const std::string banner = TakeText();
        if (!c.answers) {
            EXPECT_EQ("", banner);
            continue;
        }
        // NULs come before the build: a host reading the banner as a C string misses it.
        ASSERT_NE(std::string::npos, banner.find('\0'));
        EXPECT_LT(banner.find('\0'), banner.find("build "));
        EXPECT_NE(std::string::npos, Printable(banner).find(" build 4711\r\n"));
        EXPECT_NE(std::string::npos, banner.find("READY.\r\n"));
        // After the banner the firmware stays in text mode.
        EXPECT_EQ(BluetoothModule::Mode::Text, module_->CurrentMode());
    }
}

TEST_F(BluetoothModuleTest, LoaderTalksBcspOnlyAtEvenParity)
{
    struct Case {
        const char* name;
        tcflag_t parity;
        bool talks;
    };
    const Case cases[] = {
        {"parity off", 0, false},
        {"odd parity", PARENB | PARODD, false},
        {"even parity", PARENB, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Send(kMuxExit);
        Send(kBoot);
        SetLine(B115200, c.parity);
        // The loader is given 400 ms to start before the host's sync.
        Wait(400ms);
        Send(LinkFrame(kSync));
        Wait(20ms);
        const Bytes heard = Take();
        EXPECT_EQ(BluetoothModule::Mode::Loader, module_->CurrentMode());
        if (!c.talks) {
            EXPECT_TRUE(heard.empty());
            // At the wrong parity the module is still in the loader, but its link never leaves Shy
            // and nothing reaches the host.
            EXPECT_EQ(Platform::BcspPeer::LinkState::Shy, module_->LinkState());
            continue;
        }
        // Its own syncs since the loader started, then the answer to ours.
        std::vector<WirePacket> packets = Unframe(heard);
        ASSERT_GE(packets.size(), 2u);
        EXPECT_EQ(kSync, packets.front().payload);
        EXPECT_EQ(kSyncResponse, packets.back().payload);
        EXPECT_EQ(0, bad_);
    }
}

TEST_F(BluetoothModuleTest, LinkEstablishmentWithTheStoredFrames)
{
    const Bytes stored[] = {
        {0xC0, 0x40, 0x41, 0x00, 0x7E, 0xDA, 0xDC, 0xED, 0xED, 0xA9, 0x7A, 0xC0},
        {0xC0, 0x40, 0x41, 0x00, 0x7E, 0xAC, 0xAF, 0xEF, 0xEE, 0xBB, 0x84, 0xC0},
        {0xC0, 0x40, 0x41, 0x00, 0x7E, 0xAD, 0xEF, 0xAC, 0xED, 0xA1, 0xA6, 0xC0},
        {0xC0, 0x40, 0x41, 0x00, 0x7E, 0xDE, 0xAD, 0xD0, 0xD0, 0x83, 0x58, 0xC0},
    };
    // The tests' framing gives the stored frames: what follows compares the module with it.
    ASSERT_EQ(stored[0], LinkFrame(kSync));
    ASSERT_EQ(stored[1], LinkFrame(kSyncResponse));
    ASSERT_EQ(stored[2], LinkFrame(kConfig));
    ASSERT_EQ(stored[3], LinkFrame(kConfigResponse));

    EnterLoader();
    // 600 ms after the loader's start covers the syncs at 0, 250 and 500 ms, so frames_ holds
    // three identical frames.
    Wait(BluetoothModule::kLoaderStartTime + 600ms);
    // Shy: a sync at the start and every 250 ms.
    Packets();
    EXPECT_EQ((std::vector<Bytes>{stored[0], stored[0], stored[0]}), frames_);
    frames_.clear();

    Send(stored[0]);
    Wait(10ms);
    Packets();
    EXPECT_EQ(std::vector<Bytes>{stored[1]}, frames_) << "a sync is answered with a sync response";
    frames_.clear();

    Send(stored[1]);
    Wait(10ms);
    Packets();
    EXPECT_EQ(std::vector<Bytes>{stored[2]}, frames_) << "a sync response makes it send its configuration";
    EXPECT_EQ(Platform::BcspPeer::LinkState::Curious, module_->LinkState());
    frames_.clear();

    // Curious: the configuration again every 250 ms until it is answered; ours is answered too.
    Wait(300ms);
    Send(stored[2]);
    Wait(10ms);
    Packets();
    EXPECT_EQ((std::vector<Bytes>{stored[2], stored[3]}), frames_);
    frames_.clear();

    Send(stored[3]);
    // A second is several 250 ms periods; once the link is Garrulous, none of them brings a link
    // message.
    Wait(1000ms);
    Packets();
    EXPECT_EQ(Platform::BcspPeer::LinkState::Garrulous, module_->LinkState());
    EXPECT_TRUE(frames_.empty()) << "no link messages once the link stands";
    EXPECT_EQ(0, State()) << "the loader starts in appIDLE";
}

TEST_F(BluetoothModuleTest, AFullDownloadLeavesTheImageAsTheNewFirmware)
{
    EnterLoader();
    ASSERT_TRUE(LinkUp());
    std::optional<DfuReply> functional = Dfu(kGetFunctional);
    ASSERT_TRUE(functional);
    EXPECT_EQ(0, functional->status);
    // Bytes 2-3 and 4-5 are little-endian: 0x07D0 is 2000 ms and 0x03FF is 1023 bytes, the block
    // size used below.
    EXPECT_EQ((Bytes{0x01, 0x00, 0xD0, 0x07, 0xFF, 0x03}), functional->data) << "can download, 2000 ms, 1023 bytes";
    EXPECT_EQ(0, State());

    ASSERT_EQ(0, Accepted(kDetach));
    EXPECT_EQ(1, State()) << "appDETACH";
    ASSERT_EQ(0, Accepted(kResetRequest));
    EXPECT_EQ(Platform::BcspPeer::LinkState::Down, module_->LinkState()) << "the loader restarts";
    Wait(200ms);
    ASSERT_TRUE(LinkUp());
    EXPECT_EQ(2, State()) << "dfuIDLE";

    // Three blocks (the last of one byte): busy after each until the poll time-out is over.
    const Bytes body = DfuBody("Bluetooth module firmware 4.2.0 build 4321", 2 * 1023 + 1);
    uint16_t block = 0;
    for (size_t at = 0; at < body.size(); at += 1023, ++block) {
        SCOPED_TRACE(block);
        std::optional<DfuStatus> before = Status();
        ASSERT_TRUE(before);
        // 2047 bytes give blocks of 1023, 1023 and 1. Block 0 finds dfuIDLE; each later block
        // finds the previous one still busy.
        if (block == 0) {
            EXPECT_EQ(2, before->state);
        } else {
            EXPECT_EQ(4, before->state) << "dfuDNBUSY";
            Wait(Milliseconds(before->poll));
            before = Status();
            ASSERT_TRUE(before);
            EXPECT_EQ(2, before->state) << "idle again after the poll time-out";
        }
        EXPECT_EQ(0, before->status);
        EXPECT_EQ(20u, before->poll);
        const size_t count = std::min<size_t>(1023, body.size() - at);
        ASSERT_EQ(0, Accepted(Download(block, Bytes(body.begin() + static_cast<std::ptrdiff_t>(at),
                                                    body.begin() + static_cast<std::ptrdiff_t>(at + count)))));
    }
    EXPECT_EQ(3, module_->BlocksReceived());
    // The last block's busy state is waited out before the manifest, which takes block number 3.
    ASSERT_TRUE(Status());
    Wait(20ms);
    ASSERT_TRUE(Status());

    ASSERT_EQ(0, Accepted(Download(3, {}))) << "the manifest";
    const Milliseconds start = Now();
    std::optional<DfuStatus> flashed = Status(40000ms);
    ASSERT_TRUE(flashed);
    // At least 1500 ms: the status answer waits for the flash write to end.
    EXPECT_GE(Now() - start, 1500ms) << "answered once the flash is written";
    EXPECT_EQ(0, flashed->status);
    EXPECT_EQ(2, flashed->state);
    EXPECT_EQ(body, ToBytes(ReadFile(BluetoothModule::kFirmwareFile)));

    ASSERT_EQ(0, Accepted(kResetRequest));
    EXPECT_EQ(BluetoothModule::Mode::Multiplexing, module_->CurrentMode()) << "the new firmware runs";
    // The new firmware runs without parity, so the port goes back to none for the banner.
    SetLine(B115200, 0);
    EXPECT_NE(std::string::npos, BannerAfterReset().find("build 4321"));

    // The next boot of the device finds the new firmware.
    Platform::Close(fd_);
    // Installing the module again stands for the next boot: it must take its build and image from
    // the kept firmware file.
    module_ = Platform::InstallBluetoothModule();
    ASSERT_EQ(0, Platform::System("devc-serscif -b115200 -I4096 -O4096 scifb1"));
    OpenPort();
    EXPECT_EQ(4321u, module_->Build());
    EXPECT_EQ(body, module_->Firmware());
    EXPECT_NE(std::string::npos, BannerAfterReset().find("build 4321"));
}

TEST_F(BluetoothModuleTest, ImagesAreCheckedAfterTheManifest)
{
    struct Case {
        const char* name;
        Bytes body;
        uint8_t status;
        uint8_t state;
        unsigned build;
    };
    // A 600-byte body with a 16-byte suffix appended; the module must refuse it.
    Bytes withSuffix = DfuBody("build 17", 600);
    const Bytes suffix{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x00, 0x01, 'U', 'F', 'D', 16, 0, 0, 0, 0};
    withSuffix.insert(withSuffix.end(), suffix.begin(), suffix.end());
    // A refused image ends in state 10 with status 0x02 and keeps the factory build. An accepted
    // image without a number in its info gets the factory build + 1.
    const Case cases[] = {
        {"tag CSR-dfu1, build in its info", DfuBody("fw build 17 test", 700, "CSR-dfu1"), 0, 2, 17},
        {"no build in its info: the next build", DfuBody("no number here", 700), 0, 2,
         BluetoothModule::kFactoryBuild + 1},
        {"neither tag", DfuBody("build 17", 700, "CSR-dfu3"), 0x02, 10, BluetoothModule::kFactoryBuild},
        {"the whole file with its suffix", withSuffix, 0x02, 10, BluetoothModule::kFactoryBuild},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        EnterDfuMode();
        std::optional<DfuStatus> flashed = DownloadBody(c.body, 1023);
        ASSERT_TRUE(flashed);
        EXPECT_EQ(c.status, flashed->status);
        EXPECT_EQ(c.state, flashed->state);
        EXPECT_EQ(c.build, module_->Build());
        // The firmware file is written exactly when the image is accepted.
        EXPECT_EQ(c.status == 0, Exists(BluetoothModule::kFirmwareFile));
    }
}

TEST_F(BluetoothModuleTest, TheKeptFirmwareGivesTheBuildAtInstall)
{
    struct Case {
        const char* name;
        std::string file;
        unsigned build;
    };
    const Bytes image = DfuBody("Bluetooth module firmware build 950", 300);
    const Bytes plain = DfuBody("Bluetooth module firmware", 300);
    // Builds are read when the module is installed; a file that is no image keeps the factory
    // build.
    const Case cases[] = {
        {"build in its info", std::string(image.begin(), image.end()), 950},
        {"no build in its info", std::string(plain.begin(), plain.end()), BluetoothModule::kFactoryBuild + 1},
        {"no image: ignored", "not firmware at all", BluetoothModule::kFactoryBuild},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(BluetoothModule::kFirmwareFile, c.file);
        module_ = Platform::InstallBluetoothModule();
        EXPECT_EQ(c.build, module_->Build());
        // Installing reads the file but never rewrites it, whatever it holds.
        EXPECT_EQ(c.file, ReadFile(BluetoothModule::kFirmwareFile)) << "the file is left as it was";
    }
}

TEST_F(BluetoothModuleTest, RequestsWithAWrongLayoutOrInTheWrongStateAreRefused)
{
    struct Case {
        const char* name;
        Bytes request;
    };
    // In appIDLE, where a refusal changes nothing.
    const Case inApplication[] = {
        {"status with wLength 5", DfuSetup(0xA1, 3, 0, 5)},
        {"state with a data byte other than a zero placeholder", WithData(kGetState, {0x55})},
        {"wIndex not 0", DfuSetup(0xA1, 5, 0, 1, 1)},
        {"detach as a request to the module", DfuSetup(0x21, 0, 2000, 0)},
        {"reset with wValue", DfuSetup(0x21, 7, 1, 0)},
        {"functional descriptor with wLength 9", DfuSetup(0xC1, 9, 0, 9)},
        {"data shorter than wLength", WithData(DfuSetup(0x21, 1, 0, 4), {1, 2})},
        {"an unknown request", DfuSetup(0xA1, 2, 0, 16)},
        {"too short for a setup", {0x21, 7, 0}},
        {"download in appIDLE", Download(0, Bytes(16, 0x5A))},
    };
    // In appIDLE each refusal must give a nonzero status and leave the state at 0.
    EnterLoader();
    ASSERT_TRUE(LinkUp());
    for (const Case& c : inApplication) {
        SCOPED_TRACE(c.name);
        const int status = Accepted(c.request);
        EXPECT_GT(status, 0);
        EXPECT_EQ(0, State());
    }

    // In DFU mode a refusal stalls the loader: dfuERROR until the status is cleared.
    ASSERT_EQ(0, Accepted(kDetach));
    ASSERT_EQ(0, Accepted(kResetRequest));
    Wait(200ms);
    ASSERT_TRUE(LinkUp());
    // A transfer size of 64 makes the 65-byte block one byte too large.
    module_->SetTransferSize(64);
    const Case inDfu[] = {
        {"first block not numbered 0", Download(1, Bytes(16, 1))},
        {"block above the transfer size", Download(0, Bytes(65, 1))},
        {"manifest before any block", Download(0, {})},
        {"detach in dfuIDLE", kDetach},
        {"status with wValue", DfuSetup(0xA1, 3, 1, 6)},
    };
    for (const Case& c : inDfu) {
        SCOPED_TRACE(c.name);
        EXPECT_GT(Accepted(c.request), 0);
        std::optional<DfuStatus> status = Status();
        ASSERT_TRUE(status);
        EXPECT_EQ(10, status->state);
        EXPECT_EQ(0x0F, status->status) << "errSTALLEDPKT";
        // Clearing the status returns to dfuIDLE, so the next case starts from the same state.
        ASSERT_EQ(0, Accepted(kClearStatus));
        EXPECT_EQ(2, State());
    }

    // Blocks out of order break off the download.
    ASSERT_EQ(0, Accepted(Download(0, Bytes(64, 2))));
    ASSERT_TRUE(Status());
    Wait(20ms);
    ASSERT_TRUE(Status());
    // Block 1 is skipped after block 0, so the download breaks off in dfuERROR.
    EXPECT_GT(Accepted(Download(2, Bytes(64, 2))), 0);
    EXPECT_EQ(10, State());
}

TEST_F(BluetoothModuleTest, ADetachWithoutAResetFallsBack)
{
    module_->SetDetachTimeout(300);
    EnterLoader();
    ASSERT_TRUE(LinkUp());
    ASSERT_EQ(0, Accepted(kDetach));
    EXPECT_EQ(1, State());
    // The 300 ms count only after the detach was answered; with no reset by then, the loader is
    // back in appIDLE.
    Wait(300ms);
    EXPECT_EQ(0, State()) << "back in appIDLE after the detach time-out";
}

TEST_F(BluetoothModuleTest, LostAndSpoiltFramesAreResent)
{
    // The frame to lose or spoil, the bad frames each side must count, and which sides must
    // resend.
    struct Case {
        const char* name;
        std::function<void(BluetoothModule&)> inject;
        int badAtModule;
        int badAtHost;
        bool hostResends;
        bool moduleResends;
    };
    const Case cases[] = {
        {"request lost", [](BluetoothModule& m) { m.LoseHostFrames(1); }, 0, 0, true, false},
        {"request spoilt", [](BluetoothModule& m) { m.CorruptHostFrames(1); }, 1, 0, true, false},
        {"reply lost", [](BluetoothModule& m) { m.LoseModuleFrames(1); }, 0, 0, false, true},
        // The host's resend comes before the second resend of the reply, which it must not
        // take for an acknowledgement.
        {"reply and its resend lost", [](BluetoothModule& m) { m.LoseModuleFrames(2); }, 0, 0, true, true},
        {"reply spoilt", [](BluetoothModule& m) { m.CorruptModuleFrames(1); }, 0, 1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        EnterLoader();
        ASSERT_TRUE(LinkUp());
        ASSERT_EQ(0, State());
        c.inject(*module_);
        const Milliseconds start = Now();
        EXPECT_EQ(0, State()) << "answered in the end";
        // A lost or spoilt frame is made up only by a resend, so no case can be answered before
        // 250 ms have passed.
        EXPECT_GE(Now() - start, 250ms) << "only after a resend";
        EXPECT_EQ(c.badAtModule, module_->BadFrames());
        EXPECT_EQ(c.badAtHost, bad_);
        // The host's resend count is checked only for the cases that need a host resend.
        if (c.hostResends) {
            EXPECT_EQ(1, resends_);
        }
        EXPECT_EQ(c.moduleResends, module_->Resends() > 0);
        // The link carries on in step.
        EXPECT_EQ(0, State());
    }
}

TEST_F(BluetoothModuleTest, InjectedDfuFaults)
{
    module_->SetTransferSize(256);
    // The next request with bRequest 5, the state request, fails once with status 0x0055.
    module_->FailRequest(5, 0x0055);
    EnterLoader();
    ASSERT_TRUE(LinkUp());

    std::optional<DfuReply> failed = Dfu(kGetState);
    ASSERT_TRUE(failed);
    EXPECT_EQ(0x0055, failed->status) << "the chosen request fails once";
    EXPECT_TRUE(failed->data.empty());
    EXPECT_EQ(0, State());

    std::optional<DfuReply> functional = Dfu(kGetFunctional);
    ASSERT_TRUE(functional);
    // The last two bytes, 0x00 0x01, are 256 little-endian, the transfer size just set.
    EXPECT_EQ((Bytes{0x01, 0x00, 0xD0, 0x07, 0x00, 0x01}), functional->data) << "transfer size 256";

    ASSERT_EQ(0, Accepted(kDetach));
    ASSERT_EQ(0, Accepted(kResetRequest));
    Wait(200ms);
    ASSERT_TRUE(LinkUp());

    // A slow flash: still busy when the reported poll time-out is over, and the manifest's
    // status later than the host waits for it.
    module_->SetBlockWriteTime(200ms);
    module_->SetFlashTime(45000ms);
    ASSERT_TRUE(Status());
    ASSERT_EQ(0, Accepted(Download(0, DfuBody("build 5", 256))));
    std::optional<DfuStatus> busy = Status();
    ASSERT_TRUE(busy);
    EXPECT_EQ(4, busy->state);
    Wait(Milliseconds(busy->poll));
    busy = Status();
    ASSERT_TRUE(busy);
    EXPECT_EQ(4, busy->state) << "still busy";
    Wait(200ms);
    std::optional<DfuStatus> idle = Status();
    ASSERT_TRUE(idle);
    EXPECT_EQ(2, idle->state);
    ASSERT_EQ(0, Accepted(Download(1, {})));
    // No status within 40 s, and no firmware file: the flash write has not finished.
    EXPECT_FALSE(Status(40000ms)) << "no status within 40 s";
    EXPECT_FALSE(Exists(BluetoothModule::kFirmwareFile));
}

TEST_F(BluetoothModuleTest, AHostThatStartsItsLinkAgainFindsTheModuleInStep)
{
    EnterLoader();
    ASSERT_TRUE(LinkUp());
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(0, State());
    }
    // A second LinkUp restarts the host's numbers at 0; the module must count one restart and
    // restart its own numbers, so the next request needs no resend.
    ASSERT_TRUE(LinkUp());
    EXPECT_EQ(1, module_->LinkRestarts());
    EXPECT_EQ(0, State()) << "sequence numbers from 0 again on both sides";
    EXPECT_EQ(0, resends_);
}

TEST_F(BluetoothModuleTest, PortNodesStandOnlyWhileTheirDriverRuns)
{
    struct Case {
        const char* name;
        const char* port;
        const char* driver;
        bool serUsbAppears;
        bool serAppears;
    };
    const Case cases[] = {
        {"SoC port, USB driver", "/dev/ser1", "devc-serusb", false, false},
        {"SoC port, its driver", "/dev/ser1", "devc-serscif -b115200 -I4096 -O4096 scifb1", false, true},
        {"USB adapter, its driver", "/dev/serusb1", "devc-serusb", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        // Only the device is set up, so the module sits on the case's port and no driver has run
        // yet.
        DeviceTest::SetUp();
        module_ = Platform::InstallBluetoothModule(c.port);
        // errno is cleared first, so the ENOENT seen afterwards comes from this Open.
        errno = 0;
        EXPECT_LT(Platform::Open(c.port, O_RDWR), 0);
        EXPECT_EQ(ENOENT, errno);
        ASSERT_EQ(0, Platform::System(c.driver));
        EXPECT_EQ(c.serUsbAppears, Exists("/dev/serusb1"));
        EXPECT_EQ(c.serAppears, Exists("/dev/ser1"));
        if (c.serUsbAppears || c.serAppears) {
            fd_ = Platform::Open(c.port, O_RDWR | O_NONBLOCK);
            ASSERT_GE(fd_, 0);
            SetLine(B115200, 0);
            // 1234 is the build of a freshly installed module.
            EXPECT_NE(std::string::npos, BannerAfterReset().find("build 1234"));
        }
    }
}

TEST_F(BluetoothModuleTest, TheSimulatedDeviceCarriesTheModuleOnSer1)
{
    TearDown();
    DeviceTest::SetUp();
    Platform::InstallFirmwareTargets();
    EXPECT_TRUE(std::dynamic_pointer_cast<BluetoothModule>(Platform::DeviceRegistry::Find("/dev/ser1")));
    // The module is registered for /dev/ser1, but the node appears only once the serial driver
    // runs.
    EXPECT_FALSE(Exists("/dev/ser1"));
    ASSERT_EQ(0, Platform::System("devc-serscif -b115200 -I4096 -O4096 scifb1"));
    EXPECT_EQ(0, Platform::System("waitfor /dev/ser1"));
}

}  // namespace
