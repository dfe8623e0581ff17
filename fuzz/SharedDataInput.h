#pragma once
// What the shared-data and receiver targets share: their inputs are made of parts (a
// configuration image, a store's contents, a script of operations), and their scripts are read
// a few bytes at a time. The seed tool writes its seeds with the same functions.
//
// Parts: every part but the last is a 2-byte little-endian length and that many bytes (cut short
// by the end of the input); the last part is whatever follows.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace NM {
class NMClient;
}

namespace Fuzz {

std::vector<std::string> SplitParts(const uint8_t* data, size_t size, size_t count);
std::string JoinParts(const std::vector<std::string>& parts);

// Reads a script from the front; an exhausted script reads zeros and empty texts.
class ByteReader {
public:
    explicit ByteReader(const std::string& bytes) : bytes_(bytes) {}

    bool Empty() const { return position_ >= bytes_.size(); }
    uint8_t U8();
    uint16_t U16();
    uint32_t U32();
    double Double();
    // A length byte, then up to that many bytes (never more than remain).
    std::string Text();

private:
    const std::string& bytes_;
    size_t position_ = 0;
};

// The words a script writes, as a ByteReader reads them.
std::string Word16(uint16_t value);
std::string Word32(uint32_t value);
std::string DoubleBytes(double value);
std::string TextBytes(const std::string& text);

// The string lock of a mapped configuration image (the culture runtime record's mutex, found the
// way the string client finds it) set to free. The lock words of an image are another process's
// state: a lock held by a process that still runs would only make the reader wait.
void FreeStringLock(std::vector<uint8_t>& image);
// The same on the image the string client mapped, for a lock that still reads as held once the
// client found it (clearing one lock word can move another record's reference onto other words).
void FreeMappedStringLock();

// The events sent during an input, up to a marker of our own sent behind them on the channel:
// the listener's thread takes messages in order, so the marker comes after every event sent
// before it. Each message before the marker goes to check. A receive queue that overflowed drops
// the marker too: the wait for it ends after two seconds.
void CheckEventsBeforeMarker(NM::NMClient& sender, int channel, NM::NMClient& listener,
                             const std::function<void(const uint8_t* event, int length)>& check);

}  // namespace Fuzz
