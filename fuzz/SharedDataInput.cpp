/*
 * Splits and joins the length-prefixed parts of an input, reads and writes the little-endian words
 * and byte-counted texts of a script, frees a configuration image's string lock, and reads a
 * listener's events up to a marker. JoinParts undoes SplitParts at the same count for parts of up
 * to 0xFFFF bytes, and each writer yields exactly the bytes its ByteReader method consumes, low
 * byte first. Freeing a lock follows the image's references from its root to the culture runtime
 * record's mutex.
 */
#include "fuzz/SharedDataInput.h"

#include "CoreSystem/NMClient.h"
#include "CoreSystem/SharedData/BinaryClient.h"
#include "CoreSystem/SharedData/ConfCultureRootClass.h"
#include "CoreSystem/SharedData/ConfCultureRuntimeData.h"
#include "CoreSystem/SharedData/ConfigurationRoot.h"
#include "platform/SharedLock.h"

#include "fuzz/support/FuzzChecks.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstring>

namespace Fuzz {

std::vector<std::string> SplitParts(const uint8_t* data, size_t size, size_t count)
{
    std::vector<std::string> parts;
    size_t position = 0;
    // Runs count - 1 times, so a count of 0 or 1 gives a single part holding the whole input.
    for (size_t i = 0; i + 1 < count; ++i) {
        size_t length = 0;
        // With fewer than two bytes left the prefix is cut off: the length stays 0 and position
        // jumps to the end, so this and every later part are empty.
        if (position + 2 <= size) {
            length = static_cast<size_t>(data[position]) | static_cast<size_t>(data[position + 1]) << 8;
            position += 2;
        } else {
            position = size;
        }
        // A prefix naming more than remains takes just the rest, e.g. bytes 05 00 'a' 'b' at count
        // 2 give "ab" and an empty last part.
        length = std::min(length, size - position);
        parts.emplace_back(reinterpret_cast<const char*>(data) + position, length);
        position += length;
    }
    parts.emplace_back(reinterpret_cast<const char*>(data) + position, size - position);
    return parts;
}

std::string JoinParts(const std::vector<std::string>& parts)
{
    std::string joined;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i + 1 < parts.size()) {
            // A part over 0xFFFF bytes is cut to 0xFFFF so its prefix still matches what follows;
            // the unprefixed last part is taken whole.
            joined += Word16(static_cast<uint16_t>(std::min<size_t>(parts[i].size(), 0xFFFF)));
            joined += parts[i].substr(0, 0xFFFF);
        } else {
            joined += parts[i];
        }
    }
    return joined;
}

// An exhausted reader yields 0 and does not advance.
uint8_t ByteReader::U8() { return Empty() ? 0 : static_cast<uint8_t>(bytes_[position_++]); }

uint16_t ByteReader::U16()
{
    const uint16_t low = U8();
    return static_cast<uint16_t>(low | U8() << 8);
}

uint32_t ByteReader::U32()
{
    const uint32_t low = U16();
    return low | static_cast<uint32_t>(U16()) << 16;
}

double ByteReader::Double()
{
    const uint64_t low = U32();
    const uint64_t bits = low | static_cast<uint64_t>(U32()) << 32;
    double value;
    // memcpy carries the 64 bits over unchanged, so any pattern, NaNs included, can be read.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string ByteReader::Text()
{
    // The length byte is capped at what remains after it, e.g. bytes 03 'a' read as "a".
    const size_t length = std::min<size_t>(U8(), Empty() ? 0 : bytes_.size() - position_);
    std::string text = bytes_.substr(std::min(position_, bytes_.size()), length);
    position_ += length;
    return text;
}

std::string Word16(uint16_t value) { return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)}; }

std::string Word32(uint32_t value)
{
    return Word16(static_cast<uint16_t>(value & 0xFFFF)) + Word16(static_cast<uint16_t>(value >> 16));
}

std::string DoubleBytes(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return Word32(static_cast<uint32_t>(bits)) + Word32(static_cast<uint32_t>(bits >> 32));
}

std::string TextBytes(const std::string& text)
{
    // Cut to 255 so the length fits the one byte Text reads.
    const std::string cut = text.substr(0, 255);
    return std::string(1, static_cast<char>(cut.size())) + cut;
}

void FreeStringLock(std::vector<uint8_t>& image)
{
    const uint32_t size = static_cast<uint32_t>(std::min<size_t>(image.size(), UINT32_MAX));
    conf::ConfigurationRoot root;
    // An image whose root does not bind is left untouched.
    if (!root.bind(image.data(), size)) {
        return;
    }
    conf::ConfCultureRootClass culture(image.data(), size, nullptr);
    culture.setRecord(culture.resolve(root.cultureRoot()));
    conf::ConfCultureRuntimeData runtime(image.data(), size, nullptr);
    runtime.setRecord(runtime.resolve(culture.runtimeData()));
    // Only a runtime record that yields a mutex has it reset.
    if (Platform::SharedMutex* lock = runtime.mutex()) {
        Platform::SharedMutexInit(*lock);
    }
}

void FreeMappedStringLock()
{
    if (BINARY::stringMutex != nullptr) {
        Platform::SharedMutexInit(*BINARY::stringMutex);
    }
}

void CheckEventsBeforeMarker(NM::NMClient& sender, int channel, NM::NMClient& listener,
                             const std::function<void(const uint8_t* event, int length)>& check)
{
    const uint32_t marker[2] = {0xFFFFFFFFu, 0xFFFFFFFEu};
    // A failed send is reported, and the wait below then runs to its deadline.
    if (sender.sendMsg(channel, marker, sizeof marker) != static_cast<int>(sizeof marker)) {
        Finding("cannot send the event marker");
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
        uint8_t event[64];
        int from = -1;
        const int length = listener.recvMsg(&from, event, sizeof event);
        if (length < 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(20));
            continue;
        }
        // Only an 8-byte message equal to the marker ends the wait; anything else, marker-sized or
        // not, goes to check.
        if (length == static_cast<int>(sizeof marker) && std::memcmp(event, marker, sizeof marker) == 0) {
            return;
        }
        check(event, length);
    }
}

}  // namespace Fuzz
