#pragma once
// The pattern the fake panel posts: every pixel differs from its neighbours, so a frame turned,
// shifted or torn on its way shows.

#include <cstdint>

namespace TestSupport {

// 0xRRGGBBAA of the pixel at (x, y), y from the top row.
inline uint32_t FakePanelPixel(int x, int y)
{
    const uint32_t r = static_cast<uint32_t>(x * 7 + y) & 0xFF;
    const uint32_t g = static_cast<uint32_t>(y * 5 + (x >> 3)) & 0xFF;
    const uint32_t b = static_cast<uint32_t>((x ^ y) * 3) & 0xFF;
    return (r << 24) | (g << 16) | (b << 8) | 0xFF;
}

}  // namespace TestSupport
