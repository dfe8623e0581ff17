// Canvas::Image: a view of a caller-owned buffer of B, G, R, A pixels.

#include "bootloader/ui/canvas/Canvas.h"

namespace Boot {

// Attach is the only place that sets the fields, so the constructor and any later re-attach give
// the same view.
Canvas::Image::Image(unsigned char* buffer, unsigned width, unsigned height, int stride)
{
    Attach(buffer, width, height, stride);
}

void Canvas::Image::Attach(unsigned char* buffer, unsigned width, unsigned height, int stride)
{
    buffer_ = buffer;
    width_ = width;
    height_ = height;
    stride_ = stride;
    firstRow_ = buffer;
    // A negative stride means row 0 sits at the highest address. For example, with height 3 and
    // stride -16, firstRow_ is buffer + 32, and Row(2) lands back on buffer.
    if (buffer != nullptr && stride < 0 && height > 0) {
        firstRow_ = buffer - static_cast<long long>(height - 1) * stride;
    }
}

// Row y begins y strides past row 0, so with a negative stride the rows step down through memory.
unsigned char* Canvas::Image::Row(unsigned y) const { return firstRow_ + static_cast<long long>(y) * stride_; }

namespace {
const int kAlpha = 3;  // byte order blue, green, red, alpha
}

void Canvas::Image::Premultiply()
{
    if (buffer_ == nullptr) {
        return;
    }
    for (unsigned y = 0; y < height_; ++y) {
        unsigned char* p = Row(y);
        for (unsigned x = 0; x < width_; ++x, p += 4) {
            const unsigned a = p[kAlpha];
            // An alpha of 255 leaves every channel as it is, in both directions.
            if (a == 255) {
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                // Rounds the product up before the divide by 256. For example, channel 200 with
                // alpha 128 gives (25600 + 255) / 256 = 100.
                p[c] = a == 0 ? 0 : static_cast<unsigned char>((p[c] * a + 255u) / 256u);
            }
        }
    }
}

void Canvas::Image::Demultiply()
{
    if (buffer_ == nullptr) {
        return;
    }
    for (unsigned y = 0; y < height_; ++y) {
        unsigned char* p = Row(y);
        for (unsigned x = 0; x < width_; ++x, p += 4) {
            const unsigned a = p[kAlpha];
            if (a == 255) {
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                if (a == 0) {
                    p[c] = 0;
                } else {
                    // Divides the channel back out by alpha. For example, 100 with alpha 128 gives
                    // 25500 / 128 = 199. A channel above its alpha would exceed 255, so the result
                    // is capped.
                    const unsigned v = p[c] * 255u / a;
                    p[c] = static_cast<unsigned char>(v > 255u ? 255u : v);
                }
            }
        }
    }
}

}  // namespace Boot
