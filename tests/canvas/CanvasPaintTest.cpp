// Canvas paint: gradient tables and geometry, solid colours, master alpha and gamma.

#include "tests/canvas/CanvasTestSupport.h"

#include <functional>

namespace CanvasTests {

namespace {
// Tests how the canvas paints fills and lines. Strip fills a 256-pixel-wide rectangle so that each
// column reads back one gradient table entry. The table-driven cases set linear or radial
// gradients, transforms and solid colours before filling it. Other tests draw a gradient set under
// a singular transform, scale full and half-covered pixels by master alpha and anti-alias gamma,
// and check ClearAll against master alpha and what reattaching a buffer does to it.
const Canvas::Color kC1(0, 200, 255, 255);
const Canvas::Color kC2(255, 0, 0, 255);
const Canvas::Color kC3(10, 20, 30, 255);
const Canvas::Color kMid(127, 100, 127, 255);  // half way: 255 + floor(-127.5) = 127

// A 256 x 2 buffer whose pixel x shows entry x of a gradient running from world x = 0 to
// x = 256 (pixel centres land in the middle of each entry).
struct Strip {
    // Two rows high, so row 1 is fully covered and unaffected by any edge of the filled rectangle.
    PixelBuffer buffer{256, 2};
    Canvas canvas;
    // Attaching in the constructor means each case's draw callback draws straight into this
    // buffer.
    Strip() { buffer.AttachTo(canvas); }

    // The path is reset first, so earlier path entries do not add to the filled shape, which
    // covers the whole strip.
    void FillRectangle(Canvas::DrawPathFlag flag)
    {
        canvas.ResetPath();
        canvas.MoveTo(0, 0);
        canvas.LineTo(256, 0);
        canvas.LineTo(256, 2);
        canvas.LineTo(0, 2);
        canvas.ClosePolygon();
        canvas.DrawPath(flag);
    }
    Canvas::Color Entry(unsigned i) const { return buffer.At(i, 1); }
};

struct EntryCase {
    unsigned index;
    Canvas::Color expected;
};

// Each case sets up paint through draw, then lists the column indices and the colours they must
// show.
struct TableCase {
    const char* name;
    std::function<void(Strip&)> draw;
    std::vector<EntryCase> entries;
};
}  // namespace

TEST(CanvasPaintTest, GradientTableEntries)
{
    // Worked cases: profile 0 switches colour between entries 128 and 129. A radial of radius 256
    // centred on the left edge reaches kC2 in the middle. The scaled radial keeps the same screen
    // geometry after ResetTransformations, so gradient geometry is fixed when it is set. The moved
    // radial, centred at x 100, reaches kC2 at 100 + 127 = 227. Translate(50, 0) puts the linear
    // ramp on screen x 50 to 150.
    const TableCase cases[] = {
        {"fill, profile 1",
         [](Strip& s) {
             s.canvas.FillLinearGradient(0, 0, 256, 0, kC1, kC2, 1.0);
             s.canvas.NoLine();
             s.FillRectangle(Canvas::FillOnly);
         },
         {{0, kC1}, {1, kC1}, {2, {0, 199, 254, 255}}, {128, kMid}, {254, {254, 0, 0, 255}}, {255, kC2}}},
        {"fill, profile 0",
         [](Strip& s) {
             s.canvas.FillLinearGradient(0, 0, 256, 0, kC1, kC2, 0.0);
             s.FillRectangle(Canvas::FillOnly);
         },
         {{0, kC1}, {128, kC1}, {129, kC2}, {255, kC2}}},
        {"line, profile 1, filled with the line paint",
         [](Strip& s) {
             s.canvas.LineLinearGradient(0, 0, 256, 0, kC1, kC2, 1.0);
             s.FillRectangle(Canvas::FillWithLineColor);
         },
         {{0, kC1}, {1, {0, 199, 254, 255}}, {128, kMid}, {255, {254, 0, 0, 255}}}},
        {"line, profile 0.5",
         [](Strip& s) {
             s.canvas.LineLinearGradient(0, 0, 256, 0, kC1, kC2, 0.5);
             s.FillRectangle(Canvas::FillWithLineColor);
         },
         {{63, kC1}, {64, kC1}, {128, kMid}, {192, kC2}}},
        {"fill, profile out of range stays inside the table",
         [](Strip& s) {
             s.canvas.FillLinearGradient(0, 0, 256, 0, kC1, kC2, 3.0);
             s.FillRectangle(Canvas::FillOnly);
         },
         {{0, {84, 133, 170, 255}}, {128, kMid}}},
        {"three-colour radial from the left edge",
         [](Strip& s) {
             s.canvas.FillRadialGradient(0, 1, 256, kC1, kC2, kC3);
             s.FillRectangle(Canvas::FillOnly);
         },
         {{0, kC1}, {127, kC2}, {128, kC2}, {255, kC3}}},
        {"radial centre and radius in screen units",
         [](Strip& s) {
             s.canvas.Scale(2.0, 2.0);
             s.canvas.FillRadialGradient(0, 0.5, 128, kC1, kC2, kC3);
             s.canvas.ResetTransformations();
             s.FillRectangle(Canvas::FillOnly);
         },
         {{0, kC1}, {127, kC2}, {255, kC3}}},
        {"radial moved, colours kept",
         [](Strip& s) {
             s.canvas.FillRadialGradient(0, 1, 256, kC1, kC2, kC3);
             s.canvas.FillRadialGradient(100, 1, 256);
             s.FillRectangle(Canvas::FillOnly);
         },
         {{100, kC1}, {99, kC1}, {227, kC2}}},
        {"linear follows the transform",
         [](Strip& s) {
             s.canvas.Translate(50, 0);
             s.canvas.FillLinearGradient(0, 0, 100, 0, kC1, kC2, 1.0);
             s.canvas.ResetTransformations();
             s.FillRectangle(Canvas::FillOnly);
         },
         {{49, kC1}, {100, {128, 99, 126, 255}}, {150, kC2}, {200, kC2}}},
        {"linear in the reverse direction",
         [](Strip& s) {
             s.canvas.FillLinearGradient(256, 1, 0, 1, kC1, kC2, 1.0);
             s.FillRectangle(Canvas::FillOnly);
         },
         {{255, kC1}, {0, kC2}, {127, kMid}}},
        {"solid colour after a gradient",
         [](Strip& s) {
             s.canvas.FillLinearGradient(0, 0, 256, 0, kC1, kC2, 1.0);
             s.canvas.SetFillColor(kC3);
             s.FillRectangle(Canvas::FillOnly);
         },
         {{0, kC3}, {255, kC3}}},
    };
    for (const TableCase& test : cases) {
        Strip strip;
        test.draw(strip);
        for (const EntryCase& entry : test.entries) {
            // Colours are compared through Describe, so a failure prints both colours readably.
            EXPECT_EQ(CanvasTests::Describe(strip.Entry(entry.index)), CanvasTests::Describe(entry.expected))
                << test.name << ", entry " << entry.index;
        }
    }
}

TEST(CanvasPaintTest, GradientUnderASingularTransformDrawsNothing)
{
    PixelBuffer buffer(20, 20);
    Canvas canvas;
    buffer.AttachTo(canvas);
    // Scale(0, 1) collapses x, making the transform singular when the gradient is set.
    canvas.Scale(0.0, 1.0);
    canvas.FillLinearGradient(0, 0, 10, 0, kC1, kC2, 1.0);
    canvas.ResetTransformations();
    canvas.NoLine();
    canvas.Rectangle(0, 0, 20, 20);
    // The rectangle is drawn after the transform is reset, yet it paints nothing, so the gradient
    // set under the singular transform stays empty.
    EXPECT_TRUE(CanvasTests::FindInk(buffer, Canvas::Color(0, 0, 0, 0)).empty);
}

namespace {
struct CoverageCase {
    double alpha;
    double gamma;
    int fullPixel;  // red level of a fully covered pixel, white over black
    int halfPixel;  // and of a pixel covered by half
};
}  // namespace

TEST(CanvasPaintTest, MasterAlphaAndGammaShapeTheCoverage)
{
    // Worked cases: alpha 0.5 halves both levels, and 255 x 0.5 x 0.5 gives about 64 for the half
    // pixel. Gamma 2 squares half coverage to a quarter, 64. Gamma 0.5 takes its square root,
    // 0.707, which gives 181. Alpha 3 lifts even the half pixel to 255, so the level saturates.
    // Alpha 0 paints nothing.
    const CoverageCase cases[] = {
        {1.0, 1.0, 255, 128}, {0.5, 1.0, 128, 64}, {1.0, 2.0, 255, 64},  {0.5, 2.0, 128, 32},
        {1.0, 0.5, 255, 181}, {0.0, 1.0, 0, 0},    {3.0, 1.0, 255, 255},
    };
    for (const CoverageCase& test : cases) {
        PixelBuffer buffer(4, 2);
        Canvas canvas;
        buffer.AttachTo(canvas);
        // On opaque black, the red level read back shows directly how much of the white fill
        // reached the pixel.
        canvas.ClearAll(0, 0, 0, 255);
        canvas.SetMasterAlpha(test.alpha);
        canvas.SetAntiAliasGamma(test.gamma);
        EXPECT_EQ(canvas.GetMasterAlpha(), test.alpha);
        EXPECT_EQ(canvas.GetAntiAliasGamma(), test.gamma);
        canvas.NoLine();
        canvas.Rectangle(0, 0, 1, 1);    // pixel (0, 0)
        // Covers x 2 to 2.5, half of pixel (2, 0), which puts the half-coverage value through
        // alpha and gamma.
        canvas.Rectangle(2, 0, 2.5, 1);  // half of pixel (2, 0)
        EXPECT_NEAR(buffer.At(0, 0).r, test.fullPixel, 1) << "alpha " << test.alpha << ", gamma " << test.gamma;
        EXPECT_NEAR(buffer.At(2, 0).r, test.halfPixel, 1) << "alpha " << test.alpha << ", gamma " << test.gamma;
    }
}

TEST(CanvasPaintTest, MasterAlphaLeavesClearsAloneAndAttachRestoresIt)
{
    PixelBuffer buffer(4, 4);
    Canvas canvas;
    buffer.AttachTo(canvas);
    canvas.SetMasterAlpha(0.5);
    canvas.ClearAll(200, 100, 50, 255);
    // ClearAll writes its colour unchanged despite the 0.5 master alpha.
    EXPECT_EQ(buffer.At(1, 1), Canvas::Color(200, 100, 50, 255));

    buffer.AttachTo(canvas);
    canvas.ClearAll(0, 0, 0, 255);
    canvas.NoLine();
    canvas.Rectangle(0, 0, 4, 4);
    // Full white after attaching again shows that master alpha is back to 1.
    EXPECT_EQ(buffer.At(1, 1), Canvas::Color(255, 255, 255, 255));
}

}  // namespace CanvasTests
