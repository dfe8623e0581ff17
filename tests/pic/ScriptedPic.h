#pragma once
// A PIC loader as the flasher's tests script it, on the simulated SPI bus. A frame is a request
// unless it is a poll (5 bytes, code 0x08) while a request waits for its answer. A poll is
// answered with the next queued reply, or else as the request's code says: by default with the
// code, the code's reply data (0x00 0x00; ">>" for the verification) and a good CRC. Every
// exchange is kept with the virtual time it ran at and the chip select as it stood.

#include "platform/simulation/SpiPeripheral.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace PicTests {

class ScriptedPic : public Platform::SpiPeripheral {
public:
    enum class Answer {
        Confirm,    // the request's code, its data and a good CRC
        WrongCode,  // another code in byte 0
        BadCrc,     // a CRC that does not match
        Silent,     // nothing driven: every byte 0xFF
    };

    struct Seen {
        bool poll;
        std::vector<uint8_t> sent;
        std::chrono::nanoseconds at;
        bool selected;  // chip select (port 0 bit 18) low during the exchange
        int selection;  // number of the chip select's falling edge it ran in (from 1)
    };

    // Watches the chip-select output from now on.
    ScriptedPic();
    ~ScriptedPic() override;

    void SetAnswer(uint8_t code, Answer answer);
    void SetReplyData(uint8_t code, uint8_t high, uint8_t low);
    // The next polls get these 5 bytes, in order, whatever the request.
    void QueueReply(std::vector<uint8_t> reply);

    // A reply with a good CRC.
    static std::vector<uint8_t> Reply(uint8_t code, uint8_t high, uint8_t low);

    std::vector<Seen> Exchanges() const;
    // The request frames (polls left out), in order; those with the code alone.
    std::vector<std::vector<uint8_t>> Requests() const;
    std::vector<std::vector<uint8_t>> Requests(uint8_t code) const;

    void Exchange(uint32_t device, const Platform::SpiConfig& config, const uint8_t* send, uint8_t* receive,
                  size_t length) override;

private:
    mutable std::mutex mutex_;
    int hook_;
    bool selected_ = false;
    int selections_ = 0;
    bool waiting_ = false;  // a request waits for its answer
    uint8_t code_ = 0;
    std::map<uint8_t, Answer> answers_;
    std::map<uint8_t, std::pair<uint8_t, uint8_t>> data_;
    std::deque<std::vector<uint8_t>> queued_;
    std::vector<Seen> seen_;
};

}  // namespace PicTests
