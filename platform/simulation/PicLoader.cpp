/*
 * Simulates the loader of a PIC chip on the SPI bus. Exchange checks the GPIO pins and the frame,
 * then either answers a poll of the current request or hands the frame to TakeRequest. TakeRequest
 * does the erase, write, verify or query at once and stores its two answer bytes with a ready
 * time. Answer later turns that stored request into a reply, which is busy until the ready time
 * and spends injected faults one answer at a time. Write hooks on the two GPIO registers call
 * PinsChanged, where a reset release restarts the loader state. One chip mutex guards the chip's
 * state; a separate static wiring record, cleared at every simulation reset, holds the hooks and
 * the installed chip.
 */
#include "platform/simulation/PicLoader.h"

#include "platform/Clock.h"
#include "platform/PhysicalMemory.h"
#include "platform/SimulationReset.h"
#include "platform/simulation/HostFile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace Platform {

namespace {

constexpr uint8_t kFrameMark = 0xAA;
constexpr uint8_t kQueryData = 0xB0;
constexpr size_t kPollLength = 5;
constexpr size_t kEraseLength = 5;
constexpr size_t kQueryLength = 5;
// The write frame is 6 header bytes (code, mark, address high and low, two fixed bytes), then the
// 256-byte block, then 2 CRC bytes: 264 in all.
constexpr size_t kWriteLength = 6 + PicLoader::kBlockSize + 2;
constexpr size_t kVerifyLength = 12;
// The last query code equals kPoll, so a 0x08 frame that is not a poll of the current request can
// still be taken as a query.
constexpr uint8_t kQueryCodes[] = {0x04, 0x02, 0x12, PicLoader::kPoll};

// CRC-16/MODBUS: reflected polynomial 0xA001, no final XOR; continued from the start value.
uint16_t Crc16(const uint8_t* data, size_t length, uint16_t crc = 0xFFFF)
{
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
        }
    }
    return crc;
}

// Byte 1 is the frame mark and the last two bytes are the CRC of the others, high byte first.
bool FrameIntact(const uint8_t* frame, size_t length)
{
    // Fewer than 4 bytes cannot hold a code, the mark and a CRC, so such frames are refused before
    // any CRC is computed.
    if (length < 4 || frame[1] != kFrameMark) {
        return false;
    }
    const uint16_t crc = Crc16(frame, length - 2);
    return frame[length - 2] == (crc >> 8) && frame[length - 1] == (crc & 0xFF);
}

bool IsQuery(uint8_t code)
{
    return std::find(std::begin(kQueryCodes), std::end(kQueryCodes), code) != std::end(kQueryCodes);
}

// The chip that is wired to the GPIO pins and the hooks that wire it. Unwired when the
// simulation is reset: the hooks would go with the registers anyway, and a chip of an earlier
// test must not stay the installed one.
struct Wiring {
    std::mutex mutex;
    // Held weakly so the wiring alone never keeps a chip alive; Installed() returns null once the
    // last owner releases it.
    std::weak_ptr<PicLoader> pic;
    // The ids returned by AddWriteHook, needed to remove the hooks again.
    std::vector<int> hooks;
};

Wiring& TheWiring()
{
    // A function-local static is built on first use, so the reset callback registered during
    // static initialization can reach it whatever the order of initialization.
    static Wiring wiring;
    return wiring;
}

// The wiring's lock is held.
void Unwire(Wiring& wiring)
{
    for (int hook : wiring.hooks) {
        PhysicalMemory::RemoveWriteHook(hook);
    }
    wiring.hooks.clear();
    wiring.pic.reset();
}

// Registered during static initialization; the comma expression yields true only so that the call
// can sit in a constant's initializer.
[[maybe_unused]] const bool unwiresAtReset = (AtResetSimulation([] {
                                                  Wiring& wiring = TheWiring();
                                                  std::lock_guard<std::mutex> lock(wiring.mutex);
                                                  Unwire(wiring);
                                              }),
                                              true);

}  // namespace

// All 64 KiB start as 0xFF, the erased state, until KeepFlash loads a file.
PicLoader::PicLoader() : flash_(kFlashSize, 0xFF)
{
    using std::chrono::milliseconds;
    // Well below the host's poll delays (erase 500 ms, the others 10 or 20 ms).
    processingTimes_[kErase] = milliseconds(400);
    processingTimes_[kWrite] = milliseconds(5);
    processingTimes_[kVerify] = milliseconds(5);
    // Each of the four query codes, the poll code among them, answers after 2 ms.
    for (uint8_t code : kQueryCodes) {
        processingTimes_[code] = milliseconds(2);
    }
    queryValues_[0x04] = 0x0102;  // loader version 1.2
    // With this value the query 0x02 answers the data bytes 0x24, 0x00.
    queryValues_[0x02] = static_cast<uint16_t>(kApplicationStart);
    queryValues_[0x12] = static_cast<uint16_t>(kBlockSize);
    queryValues_[kPoll] = 0x0000;  // status: no error
}

bool PicLoader::KeepFlash(const std::string& hostPath, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The path is set before the file is checked, so even a rejected file is the one that later
    // changes overwrite.
    flashFile_ = hostPath;
    // An error while checking for the file counts as a missing file.
    std::error_code ignored;
    if (!std::filesystem::exists(hostPath, ignored)) {
        return true;
    }
    std::ifstream file(hostPath, std::ios::binary);
    std::vector<uint8_t> bytes;
    if (file) {
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    // A failed open leaves failbit set without eof and ends here; a complete read sets eof and
    // passes.
    if (!file.good() && !file.eof()) {
        error = hostPath + ": cannot be read";
        return false;
    }
    if (bytes.size() != kFlashSize) {
        error = hostPath + ": " + std::to_string(bytes.size()) + " bytes, not " + std::to_string(kFlashSize);
        return false;
    }
    flash_ = std::move(bytes);
    return true;
}

void PicLoader::ConnectPins(const std::shared_ptr<PicLoader>& pic)
{
    Wiring& wiring = TheWiring();
    std::lock_guard<std::mutex> lock(wiring.mutex);
    // The old hooks go first, so a null pic leaves nothing wired at all.
    Unwire(wiring);
    if (!pic) {
        return;
    }
    // The reset state at wiring time is recorded so that a later release of a reset already held
    // counts as a pulse.
    const bool held = ReadPins().heldInReset;
    {
        std::lock_guard<std::mutex> chipLock(pic->mutex_);
        pic->resetHeld_ = held;
    }
    std::weak_ptr<PicLoader> weak = pic;
    // The written value is ignored because either register can change a pin, so PinsChanged
    // rereads both. The weak pointer makes the hook do nothing once the chip is gone.
    auto hook = [weak](uint32_t) {
        if (auto chip = weak.lock()) {
            chip->PinsChanged();
        }
    };
    wiring.hooks.push_back(PhysicalMemory::AddWriteHook(kGpioOutput, hook));
    wiring.hooks.push_back(PhysicalMemory::AddWriteHook(kGpioDirection, hook));
    wiring.pic = pic;
}

std::shared_ptr<PicLoader> PicLoader::Installed()
{
    Wiring& wiring = TheWiring();
    std::lock_guard<std::mutex> lock(wiring.mutex);
    return wiring.pic.lock();
}

PicLoader::Pins PicLoader::ReadPins()
{
    const uint32_t outputs = PhysicalMemory::GetWord(kGpioDirection);
    const uint32_t levels = PhysicalMemory::GetWord(kGpioOutput);
    // A pin reads low only when it is driven and its output bit is 0. Example: direction
    // 0x00040001 with output 0 gives selected and held in reset; direction 0 gives neither, since
    // both pins float high.
    return {(outputs & kChipSelectBit) != 0 && (levels & kChipSelectBit) == 0,
            (outputs & kResetBit) != 0 && (levels & kResetBit) == 0};
}

void PicLoader::PinsChanged()
{
    const bool held = ReadPins().heldInReset;
    std::lock_guard<std::mutex> lock(mutex_);
    // Only a change from held to released restarts the loader; writes that leave the pin as it
    // was, or that press reset, only update the recorded state.
    if (resetHeld_ && !held) {
        RestartLoader();
    }
    resetHeld_ = held;
}

void PicLoader::RestartLoader()
{
    inLoader_ = true;
    // A fresh Current is inactive, so no poll matches until a request is taken after the restart.
    current_ = Current();
    runningCrc_ = 0xFFFF;
    byteCount_ = 0;
    ++resets_;
}

void PicLoader::Exchange(uint32_t, const SpiConfig& config, const uint8_t* send, uint8_t* receive, size_t length)
{
    const Pins pins = ReadPins();
    // Returns without writing to receive.
    if (!pins.selected || pins.heldInReset || length == 0) {
        return;
    }
    // Read before the lock: reading the clock may run scheduled actions.
    const std::chrono::nanoseconds now = Clock::Monotonic();
    std::lock_guard<std::mutex> lock(mutex_);
    // Before the first reset pulse, frames are dropped without being counted as ignored.
    if (!inLoader_) {
        return;
    }
    if (config.mode != kMode || config.clockRate > kMaxClock || !FrameIntact(send, length)) {
        ++framesIgnored_;
        return;
    }
    // Byte 1 of an intact frame is always 0xAA, so byte 2 decides. After a write to 0x2400, 08 AA
    // 24 polls it, while 08 AA B0 is taken as the query 0x08; after an erase (31 AA B0), the same
    // 08 AA B0 polls the erase.
    if (send[0] == kPoll && length == kPollLength && current_.active && send[1] == current_.byte1 &&
        send[2] == current_.byte2) {
        Answer(receive, now);
        return;
    }
    if (!TakeRequest(send, length, now)) {
        ++framesIgnored_;
    }
}

bool PicLoader::TakeRequest(const uint8_t* frame, size_t length, std::chrono::nanoseconds now)
{
    const uint8_t code = frame[0];
    // Replaces the current request whether or not its answer was polled. Ready time is arrival
    // plus the code's processing time: an erase arriving at 1.0 s is ready at 1.4 s with the
    // default 400 ms.
    auto take = [&](uint8_t first, uint8_t second) {
        current_.active = true;
        current_.code = code;
        current_.byte1 = frame[1];
        current_.byte2 = frame[2];
        current_.data[0] = first;
        current_.data[1] = second;
        current_.readyAt = now + processingTimes_[code];
    };
    if (code == kErase) {
        if (length != kEraseLength || frame[2] != kQueryData) {
            return false;
        }
        // The erase is done now; only its answer waits.
        Erase();
        take('O', 'K');
        return true;
    }
    if (code == kWrite) {
        if (length != kWriteLength || frame[4] != 0x01 || frame[5] != 0x00) {
            return false;
        }
        // The address comes from bytes 2 and 3, so 0x24 0x00 gives 0x2400; the data starts at byte
        // 6.
        const bool written = WriteBlock(static_cast<uint32_t>(frame[2] << 8 | frame[3]), frame + 6);
        // A refused block is still a request taken, and it is answered with "!!".
        take(written ? 'O' : '!', written ? 'K' : '!');
        return true;
    }
    if (code == kVerify) {
        if (length != kVerifyLength) {
            return false;
        }
        // Bytes 2 to 5 are not looked at; the CRC comes from bytes 6 and 7 and the count from
        // bytes 8 and 9, high byte first.
        VerifyRequest verify{static_cast<uint16_t>(frame[6] << 8 | frame[7]),
                             static_cast<uint16_t>(frame[8] << 8 | frame[9]), false};
        verify.accepted = !refuseVerifies_ && verify.crc == runningCrc_ && verify.count == byteCount_;
        // Recorded whether accepted or not.
        verifies_.push_back(verify);
        take(verify.accepted ? '>' : '!', verify.accepted ? '>' : '!');
        return true;
    }
    if (IsQuery(code)) {
        if (length != kQueryLength || frame[2] != kQueryData) {
            return false;
        }
        // With the defaults, the query 0x12 answers 256 as the data bytes 0x01, 0x00.
        const uint16_t value = queryValues_[code];
        take(static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF));
        return true;
    }
    return false;
}

void PicLoader::Answer(uint8_t* receive, std::chrono::nanoseconds now)
{
    // The reply is busy unless the answer is ready: code 0x00 and zero data, still with a valid
    // CRC.
    uint8_t reply[kPollLength] = {kBusyCode, 0, 0, 0, 0};
    bool badCrc = false;
    if (now >= current_.readyAt) {
        reply[0] = current_.code;
        reply[1] = current_.data[0];
        reply[2] = current_.data[1];
        std::optional<ReplyFault> fault;
        for (ReplyFault kind : {ReplyFault::Silence, ReplyFault::WrongEcho, ReplyFault::BadCrc}) {
            // Only a ready answer spends a fault; busy replies leave the counts as they are.
            if (faults_[kind] > 0) {
                --faults_[kind];
                fault = kind;
                break;
            }
        }
        if (fault == ReplyFault::Silence) {
            // Receive is left as it was.
            return;
        }
        if (fault == ReplyFault::WrongEcho) {
            // An erase answer is relabeled as a write and any other as an erase; the CRC below is
            // computed over the changed bytes, so it still fits.
            reply[0] = current_.code == kErase ? kWrite : kErase;
        }
        badCrc = fault == ReplyFault::BadCrc;
    }
    uint16_t crc = Crc16(reply, 3);
    if (badCrc) {
        // Inverting all 16 bits makes sure the sent CRC differs from the true one.
        crc ^= 0xFFFF;
    }
    reply[3] = static_cast<uint8_t>(crc >> 8);
    reply[4] = static_cast<uint8_t>(crc & 0xFF);
    // Exchange only calls this for a 5-byte poll, so the receive buffer takes exactly these bytes.
    std::memcpy(receive, reply, sizeof reply);
}

void PicLoader::Erase()
{
    // Everything below kApplicationStart, the loader itself, is left as it is.
    std::fill(flash_.begin() + kApplicationStart, flash_.end(), 0xFF);
    runningCrc_ = 0xFFFF;
    byteCount_ = 0;
    ++erases_;
    StoreFlash();
}

bool PicLoader::WriteBlock(uint32_t address, const uint8_t* data)
{
    // Example: 0x2400 and 0xFF00 pass; 0x23FF lies below the start, and 0xFF01 would end at
    // 0x10001, past the flash.
    if (address < kApplicationStart || address + kBlockSize > kFlashSize) {
        ++writesRefused_;
        return false;
    }
    for (size_t i = 0; i < kBlockSize; ++i) {
        // Bits can only clear: 0x3C written with 0xF0 becomes 0x30.
        flash_[address + i] &= data[i];
    }
    // The CRC continues over the blocks in the order they arrive, so a verify matches only when
    // the host computed the same sequence.
    runningCrc_ = Crc16(data, kBlockSize, runningCrc_);
    // The count is held in 16 bits like the verify frame's count, so after 256 blocks it comes
    // back to 0.
    byteCount_ = static_cast<uint16_t>(byteCount_ + kBlockSize);
    blocksWritten_.push_back(static_cast<uint16_t>(address));
    StoreFlash();
    return true;
}

void PicLoader::StoreFlash() const
{
    if (flashFile_.empty()) {
        return;
    }
    // Replaced whole: whoever looks from outside finds a whole flash, the one before the change or
    // the one after.
    ReplaceHostFile(flashFile_, flash_.data(), flash_.size());
}

void PicLoader::SetProcessingTime(uint8_t code, std::chrono::milliseconds time)
{
    std::lock_guard<std::mutex> lock(mutex_);
    processingTimes_[code] = time;
}

void PicLoader::SetQueryValue(uint8_t code, uint16_t value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    queryValues_[code] = value;
}

void PicLoader::InjectFault(ReplyFault fault, int answers)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A negative count becomes 0, which turns the fault off.
    faults_[fault] = std::max(answers, 0);
}

void PicLoader::RefuseVerifies(bool refuse)
{
    std::lock_guard<std::mutex> lock(mutex_);
    refuseVerifies_ = refuse;
}

bool PicLoader::InLoader() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return inLoader_;
}

int PicLoader::ResetsSeen() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return resets_;
}

int PicLoader::Erases() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return erases_;
}

std::vector<uint16_t> PicLoader::BlocksWritten() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return blocksWritten_;
}

int PicLoader::WritesRefused() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return writesRefused_;
}

std::vector<PicLoader::VerifyRequest> PicLoader::Verifies() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return verifies_;
}

int PicLoader::FramesIgnored() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return framesIgnored_;
}

std::vector<uint8_t> PicLoader::Flash() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return flash_;
}

std::vector<uint8_t> PicLoader::FlashAt(uint32_t address, size_t length) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (address >= kFlashSize) {
        return {};
    }
    // Example: address 0xFFF0 with length 0x20 ends at 0x10000 and yields 16 bytes.
    const size_t end = std::min(kFlashSize, address + length);
    return std::vector<uint8_t>(flash_.begin() + address, flash_.begin() + static_cast<std::ptrdiff_t>(end));
}

}  // namespace Platform
