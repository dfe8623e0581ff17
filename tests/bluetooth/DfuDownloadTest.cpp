// DFU over the BCSP link against a scripted loader: entering DFU mode, the download's blocks,
// busy polling, the manifest and every failure a loader can cause.

#include "tests/bluetooth/LinkTest.h"
#include "tests/bluetooth/ScriptedDfuLoader.h"

#include "bootloader/install/DfuDownload.h"
#include "tests/support/LogLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace BluetoothTest {
namespace {

// Every byte value, so that escapes occur in the blocks.
Bytes Body(size_t length)
{
    Bytes body(length);
    for (size_t i = 0; i < length; ++i) {
        // i * 7 + 3 steps through all 256 byte values in any 256 consecutive indexes because 7 is
        // odd, so a long body holds every value that the link must escape. For example, index 36
        // gives 255 and index 37 wraps to 6.
        body[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    return body;
}

using Requests = std::vector<uint8_t>;
using Tamper = std::function<void(const DfuCall&, int, DfuAnswer&)>;

// The answer to the nth request of one kind changed.
Tamper On(uint8_t request, int nth, std::function<void(DfuAnswer&)> change)
{
    // n is the per-kind count the loader passes. A negative nth matches every call of that
    // request, as the "no functional descriptor" case uses to drop all of them.
    return [=](const DfuCall& call, int n, DfuAnswer& answer) {
        if (call.request == request && (nth < 0 || n == nth)) {
            change(answer);
        }
    };
}

// Each test starts with the BCSP link already up and a scripted loader answering on the peer side.
// Table-driven tests rebuild both for every case.
class DfuTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        LinkUp();
        // The loader is bound to the current peer, so it must be made again after every FreshPeer.
        loader_ = std::make_unique<ScriptedDfuLoader>(*peer_);
    }

    int Download(const Bytes& body)
    {
        TestSupport::StdoutCapture capture;
        // An empty vector's data() may or may not be null, so an empty body is passed as nullptr.
        // The length check then sees the same arguments every time.
        const int result = Boot::DfuDownload(body.empty() ? nullptr : body.data(), body.size());
        output_ = capture.Text();
        return result;
    }

    int EnterMode()
    {
        // Standard output is captured for the call alone; output_ holds only what this one call
        // printed.
        TestSupport::StdoutCapture capture;
        const int result = Boot::DfuEnterMode();
        output_ = capture.Text();
        return result;
    }

    std::unique_ptr<ScriptedDfuLoader> loader_;
    std::string output_;
};

TEST_F(DfuTest, DownloadSendsBlocksOfTheTransferSizeThatFit)
{
    struct Case {
        const char* name;
        uint16_t transferSize;
        size_t bodyLength;
        int result;
        std::vector<uint16_t> blocks;  // lengths of the DNLOADs, the manifest's 0 last
    };
    // A block is the smaller of the transfer size and 3439 bytes. With 65535 and a 5000-byte body,
    // that gives 3439, then 5000 - 3439 = 1561, then the empty manifest. A transfer size of 0
    // fails with -4 before any DNLOAD.
    const Case cases[] = {
        {"transfer size 0", 0, 100, -4, {}},
        {"2 x transfer size + 1", 100, 201, 0, {100, 100, 1, 0}},
        {"transfer size that fills a packet", 3439, 3439 * 2 + 1, 0, {3439, 3439, 1, 0}},
        {"transfer size one over a packet", 3440, 3440, 0, {3439, 1, 0}},
        {"largest transfer size", 65535, 5000, 0, {3439, 1561, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new peer, link and loader per case, so a transfer size or an answer count from one
        // case never reaches the next.
        FreshPeer();
        LinkUp();
        loader_ = std::make_unique<ScriptedDfuLoader>(*peer_);
        loader_->transferSize = c.transferSize;
        const Bytes body = Body(c.bodyLength);
        EXPECT_EQ(c.result, Download(body));
        const uint64_t returned = NowMs();
        const auto downloads = loader_->CallsOf(Boot::kDfuDownloadRequest);
        ASSERT_EQ(c.blocks.size(), downloads.size());
        // Every download starts with this request prefix. Each DNLOAD then adds a status (3) and
        // the DNLOAD (1), and a success ends with one more status and the reset (7).
        Requests expected = {5, 9, 9, 9};
        for (size_t i = 0; i < downloads.size(); ++i) {
            // A DNLOAD's value is its block number counting from 0, and the manifest's empty block
            // takes the next number.
            EXPECT_EQ(i, downloads[i].value);
            EXPECT_EQ(c.blocks[i], downloads[i].length);
            expected.insert(expected.end(), {3, 1});
        }
        // A failed download stops its requests early, so only the DNLOAD count is compared.
        if (c.result != 0) {
            continue;
        }
        expected.insert(expected.end(), {3, 7});
        EXPECT_EQ(expected, loader_->Requests());
        EXPECT_EQ(body, loader_->image);
        EXPECT_TRUE(loader_->manifested);
        EXPECT_EQ(1, loader_->resets);
        EXPECT_NE(std::string::npos, output_.find("Sending manifest.\nFlashing, please wait...\nFlashing, done.\n"
                                                  "Reseting device...\nReseting, done.\n"));
        // The module is given 5 s to start its new firmware.
        const auto resets = loader_->CallsOf(Boot::kDfuResetRequest);
        ASSERT_EQ(1u, resets.size());
        // The time is measured from the reset request the loader saw to the return of Download,
        // allowing 30 ms beyond the 5 s wait.
        const uint64_t sinceReset = returned - resets.back().atMs;
        EXPECT_GE(sinceReset, 5000u);
        EXPECT_LE(sinceReset, 5030u);
    }
}

TEST_F(DfuTest, BusyLoaderIsWaitedFor)
{
    // 250 bytes in blocks of 100 give blocks of 100, 100 and 50 plus the manifest. One busy status
    // follows each data block.
    loader_->transferSize = 100;
    loader_->pollTimeout = 40;
    loader_->busyPollsAfterBlock = 1;
    const Bytes body = Body(250);
    EXPECT_EQ(0, Download(body));
    EXPECT_EQ(body, loader_->image);
    EXPECT_EQ(3u, TestSupport::Occurrences(output_, "Busy, sleeping 40 ms.\n"));
    // Each busy status is followed, 40 ms later or more, by the one that finds the loader idle.
    const auto statuses = loader_->CallsOf(Boot::kDfuGetStatusRequest);
    // The status calls run idle (0), busy (1), idle (2), busy (3), idle (4), busy (5), idle (6),
    // and then the status after the manifest (7). This makes 8 calls with busy ones at 1, 3 and 5.
    ASSERT_EQ(8u, statuses.size());
    for (size_t busy : {1, 3, 5}) {
        EXPECT_GE(statuses[busy + 1].atMs - statuses[busy].atMs, 40u) << busy;
    }
}

// The waits of "Busy, sleeping N ms." lines, in order.
std::vector<int> BusyWaits(const std::string& output)
{
    std::vector<int> waits;
    const std::string line = "Busy, sleeping ";
    // Searching again from at + 1 moves past the current match, so each line is counted once.
    for (size_t at = output.find(line); at != std::string::npos; at = output.find(line, at + 1)) {
        // std::stoi reads the leading digits and stops at " ms.".
        waits.push_back(std::stoi(output.substr(at + line.size())));
    }
    return waits;
}

TEST_F(DfuTest, ABusyWaitLastsThePollTimeOutKeptBeforeIt)
{
    // Four blocks and the manifest. A status that finds the loader idle gives the poll time-out
    // for the next pass; a busy one is waited out for the time-out kept so far, and after the
    // wait that same time-out is kept, whatever the busy status or the one after it report.
    struct Status {
        uint8_t state;
        uint32_t pollTimeout;
    };
    // 350 bytes in blocks of 100 make four blocks and the manifest. Each entry is the status the
    // loader gives at that position, and the ninth status is left as the loader makes it.
    const std::vector<Status> statuses = {
        {2, 40},           // before block 0
        {4, 70}, {2, 90},  // before block 1: 40 ms
        {4, 71}, {2, 91},  // before block 2: 40 ms again
        {2, 0x010019},     // before block 3: all three bytes of the time-out count
        {4, 60}, {2, 80},  // before the manifest: 65561 ms
    };
    loader_->transferSize = 100;
    loader_->tamper = [&statuses](const DfuCall& call, int nth, DfuAnswer& answer) {
        // Statuses past the scripted list, here only the one after the manifest, are left
        // unchanged.
        if (call.request != Boot::kDfuGetStatusRequest || nth >= static_cast<int>(statuses.size())) {
            return;
        }
        const Status& status = statuses[static_cast<size_t>(nth)];
        // The GETSTATUS reply carries the status in byte 0, the poll time-out least significant
        // byte first in bytes 1 to 3, and the state in byte 4.
        answer.data[1] = static_cast<uint8_t>(status.pollTimeout);
        answer.data[2] = static_cast<uint8_t>(status.pollTimeout >> 8);
        answer.data[3] = static_cast<uint8_t>(status.pollTimeout >> 16);
        answer.data[4] = status.state;
    };
    const Bytes body = Body(350);
    EXPECT_EQ(0, Download(body));
    EXPECT_EQ(body, loader_->image);
    EXPECT_EQ(std::vector<int>({40, 40, 65561}), BusyWaits(output_));
    const auto calls = loader_->CallsOf(Boot::kDfuGetStatusRequest);
    // Nine calls for eight scripted statuses; the extra one comes after the manifest.
    ASSERT_EQ(statuses.size() + 1, calls.size());
    // Each pair is the index of a busy status and the wait expected before the next status.
    const std::pair<size_t, uint64_t> waits[] = {{1, 40}, {3, 40}, {6, 65561}};
    for (const auto& wait : waits) {
        const uint64_t gap = calls[wait.first + 1].atMs - calls[wait.first].atMs;
        EXPECT_GE(gap, wait.second) << wait.first;
        // A busy wait may overrun its time-out by at most 20 ms.
        EXPECT_LE(gap, wait.second + 20) << wait.first;
    }
}

TEST_F(DfuTest, TheStatusAfterTheManifestIsWaitedForUpTo40Seconds)
{
    // A 39.9 s reply must still count as an answer, and a missing one must end the download only
    // after the full 40 s.
    struct Case {
        const char* name;
        bool answered;
        uint64_t delayMs;
        int result;
    };
    // One block: the third status is the one after the manifest.
    const Case cases[] = {
        {"answered after 39.9 s", true, 39900, 0},
        {"never answered", false, 0, -9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshPeer();
        LinkUp();
        loader_ = std::make_unique<ScriptedDfuLoader>(*peer_);
        loader_->tamper = On(Boot::kDfuGetStatusRequest, 2, [c](DfuAnswer& a) {
            a.send = c.answered;
            a.delayMs = c.delayMs;
        });
        const Bytes body = Body(300);
        EXPECT_EQ(c.result, Download(body));
        const uint64_t returned = NowMs();
        const auto statuses = loader_->CallsOf(Boot::kDfuGetStatusRequest);
        // With one block, statuses 0 and 1 come before block 0 and the manifest; status 2 is the
        // one after the manifest.
        ASSERT_EQ(3u, statuses.size());
        if (c.answered) {
            EXPECT_EQ(1, loader_->resets);
            EXPECT_NE(std::string::npos, output_.find("Flashing, done.\n")) << output_;
        } else {
            // The wait is measured from the unanswered status request to the return of Download,
            // with 20 ms of slack.
            const uint64_t waited = returned - statuses[2].atMs;
            EXPECT_GE(waited, 40000u);
            EXPECT_LE(waited, 40020u);
            EXPECT_EQ(0, loader_->resets);
        }
    }
}

TEST_F(DfuTest, DownloadWithoutAnswersFindsNoIdleLoader)
{
    // Every request of every kind goes unanswered.
    loader_->tamper = [](const DfuCall&, int, DfuAnswer& answer) { answer.send = false; };
    const uint64_t before = NowMs();
    EXPECT_EQ(-3, Download(Body(10)));
    EXPECT_GE(NowMs() - before, 15000u);
    // The state goes unanswered, a clear status is tried, and the state is read again. After that
    // the download gives up with -3 before any status or DNLOAD.
    EXPECT_EQ(Requests({5, 4, 5}), loader_->Requests());
    EXPECT_EQ(3u, TestSupport::Occurrences(output_, "ERROR: No response.\n"));
    EXPECT_NE(std::string::npos, output_.find("ERROR: invalid state -1.\n"));
}

TEST_F(DfuTest, DownloadFailuresHaveTheirResults)
{
    // Results by stage: -1 length, -3 starting state, -4 attributes, -5 first status, -6 and -7
    // the status and state after a busy wait, -8 a block or the manifest, -9 and -10 the status
    // and state after the manifest.
    struct Case {
        const char* name;
        std::function<void(ScriptedDfuLoader&)> setup;
        size_t bodyLength;
        int result;
        // An empty line is found in any output, so the "status of 5 bytes" case checks only its
        // result.
        std::string line;
    };
    // Turns a Tamper into a setup step, so table entries can state just the altered answer.
    auto tamper = [](Tamper t) { return [t](ScriptedDfuLoader& loader) { loader.tamper = t; }; };
    // With one busy status after the block, status 1 is the busy one and status 2 the one read
    // after its wait. This lets nth 2 reach the post-wait checks instead of the post-manifest
    // ones.
    auto busyThen = [](Tamper t) {
        return [t](ScriptedDfuLoader& loader) {
            loader.busyPollsAfterBlock = 1;
            loader.tamper = t;
        };
    };
    // With one block: status 0 before block 0, 1 (busy) and 2 (after the busy wait) before the
    // manifest, or 1 before the manifest and 2 after it without busy waits.
    const Case cases[] = {
        {"dfuERROR cleared first", [](ScriptedDfuLoader& l) { l.state = 10; }, 300, 0, "clearing status\n"},
        {"empty body", [](ScriptedDfuLoader&) {}, 0, -1, "ERROR: Invalid dfu file length 0.\n"},
        {"not idle at the start", [](ScriptedDfuLoader& l) { l.state = 0; }, 300, -3, "ERROR: invalid state 0.\n"},
        {"dfuERROR that stays", [](ScriptedDfuLoader& l) { l.state = l.stateAfterClear = 10; }, 300, -3,
         "ERROR: invalid state 10.\n"},
        {"no download attribute", [](ScriptedDfuLoader& l) { l.attributes = 0; }, 300, -4, "ERROR: attribute error.\n"},
        {"no functional descriptor", tamper(On(9, -1, [](DfuAnswer& a) { a.send = false; })), 300, -4,
         "ERROR: No response.\ntry again\nERROR: attribute error.\n"},
        {"status reports an error", tamper(On(3, 0, [](DfuAnswer& a) { a.data[0] = 1; })), 300, -5,
         "ERROR: invalid status 1, state 2.\n"},
        {"status request refused", tamper(On(3, 0, [](DfuAnswer& a) { a.status = 0x0F; })), 300, -5,
         "ERROR: dfu command status = 0x0f\n"},
        {"status reply claims more than it carries", tamper(On(3, 0, [](DfuAnswer& a) { a.claimedLength = 7; })), 300,
         -5, "ERROR: No response.\n"},
        {"status reply shorter than its header", tamper(On(3, 0, [](DfuAnswer& a) { a.cutTo = 3; })), 300, -5,
         "ERROR: No response.\n"},
        {"status of 5 bytes", tamper(On(3, 0, [](DfuAnswer& a) { a.data.pop_back(); })), 300, -5, ""},
        {"status after the busy wait reports an error", busyThen(On(3, 2, [](DfuAnswer& a) { a.data[0] = 2; })), 300,
         -6, "ERROR: invalid status 2.\n"},
        {"status after the busy wait missing", busyThen(On(3, 2, [](DfuAnswer& a) { a.send = false; })), 300, -6,
         "ERROR: No response.\n"},
        {"state after the busy wait not idle", busyThen(On(3, 2, [](DfuAnswer& a) { a.data[4] = 5; })), 300, -7,
         "ERROR: invalid state 5.\n"},
        // A block is given 1000 ms for its answer.
        {"block answered after 0.97 s", tamper(On(1, 0, [](DfuAnswer& a) { a.delayMs = 970; })), 300, 0,
         "Sending manifest.\n"},
        {"block answered after 1.03 s", tamper(On(1, 0, [](DfuAnswer& a) { a.delayMs = 1030; })), 300, -8,
         "ERROR: No response.\nERROR: Unable to download block number 0.\n"},
        {"block refused", tamper(On(1, 0, [](DfuAnswer& a) { a.status = 3; })), 300, -8,
         "ERROR: dfu command status = 0x03\nERROR: Unable to download block number 0.\n"},
        {"block answered with data", tamper(On(1, 0, [](DfuAnswer& a) { a.data = {1}; })), 300, -8,
         "ERROR: Unable to download block number 0.\n"},
        {"manifest refused", tamper(On(1, 1, [](DfuAnswer& a) { a.status = 1; })), 300, -8,
         "Sending manifest.\nERROR: dfu command status = 0x01\nERROR: Unable to download block number 1.\n"},
        {"status after the manifest reports an error", tamper(On(3, 2, [](DfuAnswer& a) { a.data[0] = 3; })), 300, -9,
         "Flashing, please wait...\nERROR: invalid status 3.\n"},
        {"status after the manifest missing", tamper(On(3, 2, [](DfuAnswer& a) { a.send = false; })), 300, -9,
         "Flashing, please wait...\nERROR: No response.\n"},
        {"state after the manifest not idle", tamper(On(3, 2, [](DfuAnswer& a) { a.data[4] = 7; })), 300, -10,
         "Flashing, please wait...\nERROR: invalid state 7.\n"},
    };
    // Fresh peer, link and loader per case, so a state, attribute or tamper from the previous case
    // is gone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshPeer();
        LinkUp();
        loader_ = std::make_unique<ScriptedDfuLoader>(*peer_);
        c.setup(*loader_);
        EXPECT_EQ(c.result, Download(Body(c.bodyLength)));
        EXPECT_NE(std::string::npos, output_.find(c.line)) << output_;
    }
}

TEST_F(DfuTest, EnterModeDetachesAndResets)
{
    struct Case {
        const char* name;
        std::function<void(ScriptedDfuLoader&)> setup;
        int result;
        Requests requests;
        std::string line;
    };
    // State 0 is what the loader reports as APP_IDLE. Tamper cases start from it so that they
    // reach the detach.
    auto appIdleWith = [](Tamper t) {
        return [t](ScriptedDfuLoader& loader) {
            loader.state = 0;
            loader.tamper = t;
        };
    };
    // The sequence is functional descriptor (9), state (5), detach (0), state again, then reset
    // (7). A refused detach or reset still returns 0.
    const Case cases[] = {
        {"application idle",
         appIdleWith(nullptr),
         0,
         {9, 5, 0, 5, 7},
         "dfu_detach_timeout = 5000\ngetting state\nDFU state = APP_IDLE, sending DFU_DETACH\nDFU_DETACH OK\n"
         "dfustate=0\nDFU_RESET OK\n"},
        {"dfuERROR cleared first",
         [](ScriptedDfuLoader& l) {
             // dfuERROR clears to application idle, adding a clear status (4) and a second state
             // read before the detach.
             l.state = 10;
             l.stateAfterClear = 0;
         },
         0,
         {9, 5, 4, 5, 0, 5, 7},
         "clearing status\nDFU state = APP_IDLE"},
        {"failed detach still resets",
         appIdleWith(On(0, 0, [](DfuAnswer& a) { a.status = 1; })),
         0,
         {9, 5, 0, 5, 7},
         "ERROR: dfu command status = 0x01\nunsuccessful\ndfustate=0\nDFU_RESET OK\n"},
        {"reset refused",
         appIdleWith(On(7, 0, [](DfuAnswer& a) { a.data = {0}; })),
         0,
         {9, 5, 0, 5, 7},
         "could not reset\n"},
        {"already in the loader", [](ScriptedDfuLoader& l) { l.state = 2; }, -1, {9, 5}, "getting state\n"},
        {"dfuERROR that stays",
         [](ScriptedDfuLoader& l) { l.state = l.stateAfterClear = 10; },
         -1,
         {9, 5, 4, 5},
         "clearing status\n"},
        {"state unanswered",
         appIdleWith(On(5, 0, [](DfuAnswer& a) { a.send = false; })),
         -2,
         {9, 5},
         "ERROR: No response.\nERROR: invalid state -1.\n"},
        {"state of two bytes",
         appIdleWith(On(5, 0,
                        [](DfuAnswer& a) {
                            // A state reply of two bytes is not accepted as a state. As with no
                            // reply, it is reported as -1 and ends with -2.
                            a.data = {0, 0};
                        })),
         -2,
         {9, 5},
         "ERROR: invalid state -1.\n"},
        {"no download capability",
         [](ScriptedDfuLoader& l) { l.attributes = 0x0002; },
         -4,
         {9},
         "ERROR: device reports DFU cannot download!\n"},
        {"functional descriptor unanswered",
         appIdleWith(On(9, 0, [](DfuAnswer& a) { a.send = false; })),
         -4,
         {9},
         "ERROR: device reports DFU cannot download!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshPeer();
        LinkUp();
        loader_ = std::make_unique<ScriptedDfuLoader>(*peer_);
        c.setup(*loader_);
        EXPECT_EQ(c.result, EnterMode());
        EXPECT_EQ(c.requests, loader_->Requests());
        // Both lines come first on every path, including the ones that fail after the first
        // request.
        EXPECT_EQ(0u, output_.find("Putting device in DFU mode...\nsending dfu_getfunct\n"));
        EXPECT_NE(std::string::npos, output_.find(c.line)) << output_;
        if (c.result == 0) {
            // The detach carries the time-out the loader's functional descriptor gave, which is
            // 5000 by default as the first case prints.
            EXPECT_EQ(loader_->detachTimeout, loader_->CallsOf(Boot::kDfuDetachRequest).at(0).value);
            // The state is read again 100 ms after the detach was answered (within 10 ms of it).
            const auto& calls = loader_->calls;
            // The first detach is located, and the call right after it must be the state read.
            const auto detach = std::find_if(calls.begin(), calls.end(), [](const DfuCall& call) {
                return call.request == Boot::kDfuDetachRequest;
            });
            ASSERT_TRUE(detach != calls.end() && detach + 1 != calls.end());
            EXPECT_EQ(Boot::kDfuGetStateRequest, (detach + 1)->request);
            // A gap of 100 ms is the pause after the detach's answer; up to 20 ms more is allowed
            // for the answer and the request.
            const uint64_t gap = (detach + 1)->atMs - detach->atMs;
            EXPECT_GE(gap, 100u);
            EXPECT_LE(gap, 120u);
        }
    }
}

}  // namespace
}  // namespace BluetoothTest
