#pragma once
// PNG files of the simulated display's frames: 8-bit R, G, B, A, not interlaced, each row
// filtered against the one above it and compressed with zlib's fastest setting (frames are large
// flat areas, which this keeps both quick and small).

#include <cstdint>
#include <string>

namespace Platform {

// The PNG file of width x height pixels, R, G, B, A bytes, rows stride bytes apart, top row
// first; empty when the size is not that of a picture.
std::string EncodePng(int width, int height, const uint8_t* rgba, size_t stride);

}  // namespace Platform
