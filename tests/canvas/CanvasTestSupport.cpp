/*
 * Implements the pixel buffer that backs a canvas in these tests, along with helpers the canvas
 * tests share. The buffer keeps B, G, R, A bytes in one zero-filled vector, with rows stored
 * top-down or bottom-up. At, Set and Fill all go through PixelAddress, which maps a screen row to
 * a memory row, so tests read pixels by screen position whatever the stride. FindInk bounds the
 * pixels that differ from a background colour, ColorNear compares colours within a per-channel
 * tolerance and reports both through Describe, and DejaVuSans loads a font file once for the text
 * tests.
 */
#include "tests/canvas/CanvasTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace CanvasTests {
// A bottom-up buffer gets a negative stride of the same size. The byte count is widened to size_t
// before multiplying, and every byte starts at 0, so a fresh buffer is transparent black.
PixelBuffer::PixelBuffer(unsigned width, unsigned height, bool bottomUp)
    : width_(width),
      height_(height),
      stride_(bottomUp ? -static_cast<int>(width * 4) : static_cast<int>(width * 4)),
      memory_(static_cast<std::size_t>(width) * height * 4, 0)
{
}

unsigned char* PixelBuffer::PixelAddress(unsigned x, unsigned y)
{
    // With a negative stride, screen row y is memory row height - 1 - y; with height 6, row 0 is
    // memory row 5. x and y are expected to lie within the buffer.
    const unsigned row = stride_ >= 0 ? y : height_ - 1 - y;
    return memory_.data() + (static_cast<std::size_t>(row) * width_ + x) * 4;
}

Canvas::Color PixelBuffer::At(unsigned x, unsigned y) const
{
    // The const_cast only reuses the address computation; the pixel is read, never written.
    const unsigned char* p = const_cast<PixelBuffer*>(this)->PixelAddress(x, y);
    return Canvas::Color(p[2], p[1], p[0], p[3]);
}

void PixelBuffer::Set(unsigned x, unsigned y, Canvas::Color c)
{
    unsigned char* p = PixelAddress(x, y);
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
    p[3] = c.a;
}

void PixelBuffer::Fill(Canvas::Color c)
{
    for (unsigned y = 0; y < height_; ++y) {
        for (unsigned x = 0; x < width_; ++x) {
            Set(x, y, c);
        }
    }
}

InkBox FindInk(const PixelBuffer& buffer, Canvas::Color background)
{
    InkBox box;
    for (unsigned y = 0; y < buffer.Height(); ++y) {
        for (unsigned x = 0; x < buffer.Width(); ++x) {
            if (buffer.At(x, y) == background) {
                continue;
            }
            const int ix = static_cast<int>(x);
            const int iy = static_cast<int>(y);
            // The first differing pixel starts the box and later ones only widen it; if every
            // pixel matches the background, empty stays true.
            if (box.empty) {
                box = InkBox{false, ix, iy, ix, iy};
                continue;
            }
            box.x1 = std::min(box.x1, ix);
            box.y1 = std::min(box.y1, iy);
            box.x2 = std::max(box.x2, ix);
            box.y2 = std::max(box.y2, iy);
        }
    }
    return box;
}

std::string Describe(const Canvas::Color& c)
{
    std::ostringstream out;
    out << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
    return out.str();
}

::testing::AssertionResult ColorNear(const Canvas::Color& actual, const Canvas::Color& expected, int tolerance)
{
    // Differences are taken as int so a channel below the expected value gives a negative number
    // rather than wrapping. A difference equal to the tolerance passes.
    const int diffs[4] = {int(actual.r) - int(expected.r), int(actual.g) - int(expected.g),
                          int(actual.b) - int(expected.b), int(actual.a) - int(expected.a)};
    for (int d : diffs) {
        if (std::abs(d) > tolerance) {
            return ::testing::AssertionFailure()
                   << Describe(actual) << " is not within " << tolerance << " of " << Describe(expected);
        }
    }
    return ::testing::AssertionSuccess();
}

const std::vector<unsigned char>& DejaVuSans()
{
    // As a function-local static this is read on the first call only; if the file cannot be
    // opened, the vector is empty.
    static const std::vector<unsigned char> font = [] {
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return font;
}
}  // namespace CanvasTests
