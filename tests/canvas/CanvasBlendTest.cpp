// Canvas blend modes: one source colour composited over one destination pixel for every
// mode, against the compositing formulas on premultiplied colours.

#include "tests/canvas/CanvasTestSupport.h"

#include <algorithm>
#include <cmath>

namespace CanvasTests {

namespace {
// Premultiplied colour, channels 0 .. 1.
struct Px {
    // Each channel is already multiplied by alpha.
    double c[3];
    double a;
};

// Buffer pixels are read as already premultiplied, so each channel is only scaled to 0..1.
Px FromBuffer(const Canvas::Color& d) { return Px{{d.r / 255.0, d.g / 255.0, d.b / 255.0}, d.a / 255.0}; }

Px Premultiplied(const Canvas::Color& s)
{
    // Premultiplies in 8 bits and rounds, as a stored pixel would be. For example, red 200 at
    // alpha 192 gives 200 * 192 / 255 = 150.6, rounded to 151, then 151/255.
    auto channel = [&](int v) { return std::round(v * s.a / 255.0) / 255.0; };
    return Px{{channel(s.r), channel(s.g), channel(s.b)}, s.a / 255.0};
}

// Computes one result channel, with sc and dc premultiplied and sa and da the alphas; unknown
// modes give 0.
double Channel(int mode, double sc, double sa, double dc, double da)
{
    const double s1a = 1.0 - sa;
    const double d1a = 1.0 - da;
    switch (mode) {
    case 0:
        return 0.0;
    case 1:
        return sc;
    case 2:
        return dc;
    case 3:
        return sc + dc * s1a;
    case 4:
        return dc + sc * d1a;
    case 5:
        return sc * da;
    case 6:
        return dc * sa;
    case 7:
        return sc * d1a;
    case 8:
        return dc * s1a;
    case 9:
        return sc * da + dc * s1a;
    case 10:
        return dc * sa + sc * d1a;
    case 11:
        return sc * d1a + dc * s1a;
    case 12:
        return std::min(sc + dc, std::min(sa + da, 1.0));
    case 13:
        return std::max(dc - sc, 0.0);
    case 14:
        return sc * dc + sc * d1a + dc * s1a;
    case 15:
        return sc + dc - sc * dc;
    case 16:
        return (2 * dc <= da ? 2 * sc * dc : sa * da - 2 * (da - dc) * (sa - sc)) + sc * d1a + dc * s1a;
    case 17:
        return std::min(sc * da, dc * sa) + sc * d1a + dc * s1a;
    case 18:
        return std::max(sc * da, dc * sa) + sc * d1a + dc * s1a;
    case 19:
        // Divides by 1 - sc/sa, which stays non-zero for kSource because each premultiplied
        // channel is below its alpha (blue: 188 against 192).
        return (sc * da + dc * sa >= sa * da ? sa * da : dc * sa / (1 - sc / sa)) + sc * d1a + dc * s1a;
    case 20:
        return (sc * da + dc * sa <= sa * da ? 0.0 : sa * (sc * da + dc * sa - sa * da) / sc) + sc * d1a + dc * s1a;
    case 21:
        return (2 * sc < sa ? 2 * sc * dc : sa * da - 2 * (da - dc) * (sa - sc)) + sc * d1a + dc * s1a;
    case 22:  // soft light with a neutral source (2 Sca = Sa): Dca.Sa + ...
        return dc * sa + sc * d1a + dc * s1a;
    case 23:
        return sc + dc - 2 * std::min(sc * da, dc * sa);
    case 24:
        return sc * da + dc * sa - 2 * sc * dc + sc * d1a + dc * s1a;
    case 25:
        return std::min(std::max((dc - da / 2) * (2 * sc - sa + 1) + da / 2, 0.0), da);
    case 26:
        return (da - dc) * sa + dc * s1a;
    case 27:
        return (da - dc) * sc + dc * s1a;
    default:
        return 0.0;
    }
}

// Computes the result alpha. Modes not listed use sa + da - sa * da; for kSource over kDest that
// is 0.753 + 0.667 - 0.502 = 0.918.
double Alpha(int mode, double sa, double da)
{
    switch (mode) {
    case 0:
        return 0.0;
    case 1:
        return sa;
    case 2:
        return da;
    case 5:
    case 6:
        return sa * da;
    case 7:
        return sa * (1 - da);
    case 8:
        return da * (1 - sa);
    case 9:
        return da;
    case 10:
        return sa;
    case 11:
        return sa + da - 2 * sa * da;
    case 12:
        return std::min(sa + da, 1.0);
    case 25:
        return da;
    default:
        return sa + da - sa * da;
    }
}

Canvas::Color Expected(int mode, const Canvas::Color& source, const Canvas::Color& dest)
{
    const Px s = Premultiplied(source);
    const Px d = FromBuffer(dest);
    // Rounds back to 8 bits; for example, 0.918 * 255 = 234.
    auto level = [](double v) { return static_cast<unsigned>(std::lround(v * 255.0)); };
    return Canvas::Color(level(Channel(mode, s.c[0], s.a, d.c[0], d.a)), level(Channel(mode, s.c[1], s.a, d.c[1], d.a)),
                         level(Channel(mode, s.c[2], s.a, d.c[2], d.a)), level(Alpha(mode, s.a, d.a)));
}

// The destination has partial alpha, so both the sa and da terms of every formula matter.
const Canvas::Color kDest(40, 150, 90, 170);
const Canvas::Color kSource(200, 100, 250, 192);
// Premultiplies to 64 with alpha 128, so 2 Sca = Sa exactly and the single formula of case 22
// applies.
const Canvas::Color kNeutralSource(128, 128, 128, 128);

Canvas::Color Composite(int mode, const Canvas::Color& source)
{
    // A 3x3 rectangle over a 3x3 buffer; the centre pixel is read, away from the edges.
    PixelBuffer buffer(3, 3);
    Canvas canvas;
    buffer.AttachTo(canvas);
    canvas.ClearAll(kDest);
    canvas.SetBlendMode(static_cast<Canvas::BlendMode>(mode));
    EXPECT_EQ(canvas.GetBlendMode(), mode);
    // With no outline, only the fill reaches the pixel.
    canvas.NoLine();
    canvas.SetFillColor(source);
    canvas.Rectangle(0, 0, 3, 3);
    return buffer.At(1, 1);
}
}  // namespace

TEST(CanvasBlendTest, EveryCompositingModeByName)
{
    for (int mode = Canvas::BlendClear; mode <= Canvas::BlendInvertRgb; ++mode) {
        // Soft light uses the neutral source, since case 22 only holds for it.
        const Canvas::Color source = mode == Canvas::BlendSoftLight ? kNeutralSource : kSource;
        EXPECT_TRUE(ColorNear(Composite(mode, source), Expected(mode, source, kDest))) << "blend mode " << mode;
    }
}

TEST(CanvasBlendTest, PlainAlphaBlendingAndValuesOutsideTheTable)
{
    // Mode 28 blends the plain source colour: d + (s - d) * Sa, alpha Sa + Da - Sa * Da.
    const double sa = kSource.a / 255.0;
    // Blends the channels without premultiplying; for example, red is 40 + (200 - 40) * 0.753 =
    // 160.47, rounded to 160.
    auto lerp = [&](int d, int s) { return static_cast<unsigned>(std::lround(d + (s - d) * sa)); };
    const Canvas::Color expected(
        lerp(kDest.r, kSource.r), lerp(kDest.g, kSource.g), lerp(kDest.b, kSource.b),
        static_cast<unsigned>(std::lround((sa + kDest.a / 255.0 - sa * kDest.a / 255.0) * 255.0)));
    EXPECT_TRUE(ColorNear(Composite(Canvas::BlendAlpha, kSource), expected));
    // Other numbers never reach the compositing table: they blend like mode 28.
    EXPECT_TRUE(ColorNear(Composite(29, kSource), expected));
    EXPECT_TRUE(ColorNear(Composite(-1, kSource), expected));
    EXPECT_TRUE(ColorNear(Composite(1000, kSource), expected));
}

}  // namespace CanvasTests
