#pragma once
// The device's end of the live view (tools/live): when the device is booted by the live program,
// DEVICE_LIVE_FD names a stream socket it inherited, and every frame the display posts goes down
// it as a message of its own:
//
//   "LVF3", then the post number, width and height (32-bit, little-endian), the wall-clock time
//   of the post in microseconds since 1970 (64-bit, little-endian), the length of the window's
//   name (32-bit, little-endian), then the name's bytes (the window's ID string at the post, at
//   most kLongestName of them), then width x height R, G, B, A bytes, top row first
//
// The name is what the program set as its window's ID string, as any program on the compositor
// may: the viewer tells from it which screen is shown.
//
// The post's time is the host's wall clock, not device time (which may run faster): it is there
// so that the viewer can tell how long a frame took from its post to the person's screen.
//
// The frames are handed over on a thread of the link's own, so a post never waits for the
// other end: when that end is behind, a newer frame replaces the one not yet sent. Input comes
// the other way through the touch and key nodes, as from any other person (InputDevices.h).
// Without DEVICE_LIVE_FD nothing is started.

#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

class LiveLink {
public:
    static constexpr uint32_t kFrameMagic = 0x3346564C;  // "LVF3" as it lies in the stream
    static constexpr size_t kHeaderBytes = 28;
    // A longer ID string is sent cut to this many bytes.
    static constexpr uint32_t kLongestName = 256;
    // Frames larger than this are not sent (no panel of the device comes near it).
    static constexpr uint32_t kLargestSide = 4096;

    // Starts the link when DEVICE_LIVE_FD is set; true when it runs.
    static bool InstallFromEnvironment();
    // Starts the link on the descriptor (tests).
    static void Start(int descriptor);
    // Waits until every frame posted so far is sent or replaced, then stops the link.
    static void Stop();

    // One message's header, and the reading of one (false when the bytes are no frame header).
    struct Header {
        uint32_t number = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        uint64_t postedMicros = 0;  // wall clock, microseconds since 1970
        uint32_t nameLength = 0;    // the bytes of the window's name after the header
    };
    static std::string FrameHeader(const Header& header);
    static bool ParseFrameHeader(const uint8_t* bytes, Header& header);
};

}  // namespace Platform
