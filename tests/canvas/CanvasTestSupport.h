#pragma once

#include "bootloader/ui/canvas/Canvas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace CanvasTests {
using Boot::Canvas;

// A B, G, R, A pixel buffer for a canvas, rows top-down (positive stride) or bottom-up
// (negative stride: row 0 is the last row in memory).
class PixelBuffer {
public:
    PixelBuffer(unsigned width, unsigned height, bool bottomUp = false);

    unsigned Width() const { return width_; }
    unsigned Height() const { return height_; }
    int Stride() const { return stride_; }
    // The address a canvas or image is given (the start of the memory block).
    unsigned char* Memory() { return memory_.data(); }
    const std::vector<unsigned char>& Bytes() const { return memory_; }

    unsigned char* PixelAddress(unsigned x, unsigned y);
    Canvas::Color At(unsigned x, unsigned y) const;
    void Set(unsigned x, unsigned y, Canvas::Color c);
    void Fill(Canvas::Color c);

    void AttachTo(Canvas& canvas) { canvas.Attach(Memory(), width_, height_, stride_); }
    Canvas::Image AsImage() { return Canvas::Image(Memory(), width_, height_, stride_); }

private:
    unsigned width_;
    unsigned height_;
    int stride_;
    std::vector<unsigned char> memory_;
};

// The smallest rectangle holding every pixel that differs from the background colour.
struct InkBox {
    bool empty = true;
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
};
InkBox FindInk(const PixelBuffer& buffer, Canvas::Color background);

// Every channel within tolerance levels of the expected colour.
::testing::AssertionResult ColorNear(const Canvas::Color& actual, const Canvas::Color& expected, int tolerance = 1);

std::string Describe(const Canvas::Color& c);

// DejaVu Sans, read once into memory.
const std::vector<unsigned char>& DejaVuSans();
}  // namespace CanvasTests
