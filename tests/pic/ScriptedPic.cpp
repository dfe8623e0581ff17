/*
 * Plays the PIC's side of the simulated SPI bus. The constructor samples the chip-select bit and
 * hooks writes to the GPIO output word, so that each logged exchange knows which select period it
 * ran in. Exchange logs every frame, treats a 5-byte 0x08 frame as a poll only while a request
 * waits, and otherwise makes the frame the new waiting request. A poll is answered from the queue
 * first, then from the per-code answer and data maps, and a matching reply ends the wait. One
 * mutex guards all state, which the hook, Exchange and the test's setters share.
 */
#include "tests/pic/ScriptedPic.h"

#include "tests/support/PicHex.h"

#include "bootloader/install/PicFlasher.h"
#include "platform/Clock.h"
#include "platform/PhysicalMemory.h"

#include <algorithm>

namespace PicTests {

namespace {

// The select is active low: the chip is selected when kPicChipSelectBit is clear.
bool ChipSelected(uint32_t output) { return (output & Boot::kPicChipSelectBit) == 0; }

}  // namespace

ScriptedPic::ScriptedPic()
{
    // The current level is read first, so a later write counts as an edge only when it really
    // takes the select from high to low.
    selected_ = ChipSelected(Platform::PhysicalMemory::GetWord(Boot::kPicGpioOutput));
    hook_ = Platform::PhysicalMemory::AddWriteHook(Boot::kPicGpioOutput, [this](uint32_t value) {
        std::lock_guard<std::mutex> lock(mutex_);
        const bool selected = ChipSelected(value);
        // Only falling edges count: further writes while the select stays low leave selections_
        // unchanged.
        if (selected && !selected_) {
            ++selections_;
        }
        selected_ = selected;
    });
    // By default the verification answers with the accepted pair, so Program passes unless a test
    // sets other data.
    data_[Boot::kPicVerifyCode] = {Boot::kPicVerifyAccepted, Boot::kPicVerifyAccepted};
}

ScriptedPic::~ScriptedPic() { Platform::PhysicalMemory::RemoveWriteHook(hook_); }

void ScriptedPic::SetAnswer(uint8_t code, Answer answer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[code] = answer;
}

void ScriptedPic::SetReplyData(uint8_t code, uint8_t high, uint8_t low)
{
    std::lock_guard<std::mutex> lock(mutex_);
    data_[code] = {high, low};
}

void ScriptedPic::QueueReply(std::vector<uint8_t> reply)
{
    std::lock_guard<std::mutex> lock(mutex_);
    queued_.push_back(std::move(reply));
}

std::vector<uint8_t> ScriptedPic::Reply(uint8_t code, uint8_t high, uint8_t low)
{
    std::vector<uint8_t> reply{code, high, low};
    const uint16_t crc = TestSupport::ModbusCrc(reply);
    // The CRC covers the three bytes and is appended high byte first.
    reply.push_back(static_cast<uint8_t>(crc >> 8));
    reply.push_back(static_cast<uint8_t>(crc & 0xFF));
    return reply;
}

std::vector<ScriptedPic::Seen> ScriptedPic::Exchanges() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

std::vector<std::vector<uint8_t>> ScriptedPic::Requests() const
{
    std::vector<std::vector<uint8_t>> requests;
    for (const Seen& seen : Exchanges()) {
        if (!seen.poll) {
            requests.push_back(seen.sent);
        }
    }
    return requests;
}

std::vector<std::vector<uint8_t>> ScriptedPic::Requests(uint8_t code) const
{
    std::vector<std::vector<uint8_t>> requests = Requests();
    // Empty frames are dropped before frame[0] is read.
    requests.erase(
        std::remove_if(requests.begin(), requests.end(),
                       [code](const std::vector<uint8_t>& frame) { return frame.empty() || frame[0] != code; }),
        requests.end());
    return requests;
}

void ScriptedPic::Exchange(uint32_t, const Platform::SpiConfig&, const uint8_t* send, uint8_t* receive, size_t length)
{
    const bool selected = ChipSelected(Platform::PhysicalMemory::GetWord(Boot::kPicGpioOutput));
    std::lock_guard<std::mutex> lock(mutex_);
    // Without a waiting request, a 5-byte 0x08 frame counts as a request of its own.
    const bool poll = waiting_ && length == Boot::kPicPollLength && send[0] == Boot::kPicPollCode;
    seen_.push_back(
        {poll, std::vector<uint8_t>(send, send + length), Platform::Clock::Monotonic(), selected, selections_});
    if (!poll) {
        // An empty frame leaves no request waiting and clears the code.
        waiting_ = length > 0;
        code_ = length > 0 ? send[0] : 0;
        return;
    }
    std::vector<uint8_t> reply;
    // Queued replies take priority over the answer maps and ignore the request's code.
    if (!queued_.empty()) {
        reply = queued_.front();
        queued_.pop_front();
    } else {
        const auto answer = answers_.find(code_);
        const auto data = data_.find(code_);
        // A code without set data replies 0x00 0x00; a code without a set answer is confirmed.
        const std::pair<uint8_t, uint8_t> bytes = data == data_.end() ? std::make_pair<uint8_t, uint8_t>(0, 0)
                                                                      : data->second;
        reply = Reply(code_, bytes.first, bytes.second);
        switch (answer == answers_.end() ? Answer::Confirm : answer->second) {
        case Answer::Confirm:
            break;
        case Answer::WrongCode:
            // Flips bit 6 of the code, turning 0x04 into 0x44, with a CRC that matches it, so only
            // the code check fails.
            reply = Reply(static_cast<uint8_t>(code_ ^ 0x40), bytes.first, bytes.second);
            break;
        case Answer::BadCrc:
            // Flips the lowest bit of the CRC's low byte.
            reply[4] ^= 0x01;
            break;
        case Answer::Silent:
            reply.clear();
            break;
        }
    }
    // A reply whose size differs from the frame's, such as the empty one of Silent, leaves receive
    // unwritten.
    if (reply.size() == length) {
        std::copy(reply.begin(), reply.end(), receive);
    }
    // A confirmed request waits no more; the next 0x08 frame is a request of its own.
    if (reply.size() == length && reply[0] == code_ &&
        TestSupport::ModbusCrc({reply.begin(), reply.begin() + 3}) == (reply[3] << 8 | reply[4])) {
        waiting_ = false;
    }
}

}  // namespace PicTests
