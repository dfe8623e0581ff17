// Canvas text: fonts from memory, text width, placement by alignment, round-off and
// offsets, kerning, characters the font lacks, outline and grey glyphs.

#include "CanvasTestSupport.h"

#include <functional>
#include <vector>

namespace CanvasTests {

namespace {
const double kPi = 3.14159265358979323846;
const Canvas::Color kNothing(0, 0, 0, 0);

void SetDejaVu(Canvas& canvas, double height, Canvas::FontCacheType type = Canvas::VectorFontCache, double angle = 0.0)
{
    const std::vector<unsigned char>& font = CanvasTests::DejaVuSans();
    canvas.SetFont("Font", height, false, false, type, angle, font.data(), font.size());
}

// Draws with a fresh canvas over a clear 300 x 120 buffer, white text, no line.
struct TextScene {
    PixelBuffer buffer{300, 120};
    Canvas canvas;

    explicit TextScene(Canvas::FontCacheType type = Canvas::VectorFontCache, double height = 40, double angle = 0.0)
    {
        buffer.AttachTo(canvas);
        SetDejaVu(canvas, height, type, angle);
        canvas.NoLine();
    }
    InkBox Ink() const { return FindInk(buffer, kNothing); }
};

std::vector<unsigned char> Draw(const std::function<void(TextScene&)>& draw,
                                Canvas::FontCacheType type = Canvas::VectorFontCache)
{
    TextScene scene(type);
    draw(scene);
    return scene.buffer.Bytes();
}
}  // namespace

TEST(CanvasTextTest, FontFromMemoryAndTextWidth)
{
    TextScene s;
    EXPECT_EQ(s.canvas.GetFontHeight(), 40.0);
    const double a = s.canvas.TextWidth("A");
    const double v = s.canvas.TextWidth("V");
    EXPECT_GT(a, 20.0);
    EXPECT_LT(a, 35.0);
    EXPECT_DOUBLE_EQ(s.canvas.TextWidth("AV"), a + v);  // no kerning in the width
    EXPECT_EQ(s.canvas.TextWidth(""), 0.0);
    EXPECT_DOUBLE_EQ(s.canvas.TextWidth("H H"), 2 * s.canvas.TextWidth("H") + s.canvas.TextWidth(" "));

    // Grey glyphs measure screen pixels; the width comes back in world units.
    Canvas raster;
    PixelBuffer buffer(10, 10);
    buffer.AttachTo(raster);
    raster.Scale(2.0, 2.0);
    SetDejaVu(raster, 20, Canvas::RasterFontCache);
    EXPECT_NEAR(raster.TextWidth("AV"), (a + v) / 2, 1.0);
}

TEST(CanvasTextTest, HintsSettingReachesTheNextFont)
{
    TextScene s;
    EXPECT_EQ(s.canvas.TextWidth("H"), 30.0);  // hinted advances are whole pixels
    s.canvas.SetTextHints(false);
    EXPECT_EQ(s.canvas.TextWidth("H"), 30.0);  // until the font is selected again
    SetDejaVu(s.canvas, 40);
    EXPECT_NE(s.canvas.TextWidth("H"), 30.0);
    EXPECT_NEAR(s.canvas.TextWidth("H"), 30.0, 0.5);
}

TEST(CanvasTextTest, CharactersWithoutGlyphAddNoWidthAndDrawNothing)
{
    TextScene s;
    EXPECT_EQ(s.canvas.TextWidth("\x01"), 0.0);
    // Bytes of 0x80 and above are passed on sign-extended and match no character.
    EXPECT_EQ(s.canvas.TextWidth("\xE9\x80\xFF"), 0.0);
    EXPECT_DOUBLE_EQ(s.canvas.TextWidth("A\x01V\xE9"), s.canvas.TextWidth("AV"));
    s.canvas.DrawText(20, 40, "\x01\xE9");
    EXPECT_TRUE(s.Ink().empty);

    const auto withGaps = Draw([](TextScene& t) { t.canvas.DrawText(20, 40, "A\x01V\xE9"); });
    const auto plain = Draw([](TextScene& t) { t.canvas.DrawText(20, 40, "AV"); });
    EXPECT_EQ(withGaps, plain);
}

TEST(CanvasTextTest, KerningMovesLaterCharactersOnly)
{
    // "AV" is kerned: V sits closer to A than at A's advance.
    TextScene kerned;
    kerned.canvas.DrawText(20, 40, "AV");
    TextScene separate;
    separate.canvas.DrawText(20, 40, "A");
    separate.canvas.DrawText(20 + separate.canvas.TextWidth("A"), 40, "V");
    EXPECT_LE(kerned.Ink().x2, separate.Ink().x2 - 2);
    EXPECT_EQ(kerned.Ink().x1, separate.Ink().x1);

    // The first character of a text is not kerned against the glyph drawn before it.
    const auto afterA = Draw([](TextScene& t) {
        t.canvas.DrawText(200, 110, "A");
        t.canvas.DrawText(20, 40, "V");
    });
    const auto alone = Draw([](TextScene& t) {
        t.canvas.DrawText(20, 40, "V");
        t.canvas.DrawText(200, 110, "A");
    });
    EXPECT_EQ(afterA, alone);
}

TEST(CanvasTextTest, AlignmentPlacesTheText)
{
    auto ink = [](Canvas::TextAlignment x, Canvas::TextAlignment y, bool flip) {
        TextScene s;
        s.canvas.SetFlipText(flip);
        s.canvas.SetTextAlignment(x, y);
        s.canvas.DrawText(100, 60, "HH");
        return s.Ink();
    };
    TextScene probe;
    const int width = static_cast<int>(probe.canvas.TextWidth("HH"));  // 60, whole pixels

    const InkBox base = ink(Canvas::AlignLeft, Canvas::AlignBottom, false);
    ASSERT_FALSE(base.empty);
    const int height = base.y2 - base.y1 + 1;  // the letter H: its ascent
    EXPECT_EQ(base.y1, 60);                    // outlines grow upwards from the baseline, rows downwards

    const InkBox right = ink(Canvas::AlignRight, Canvas::AlignBottom, false);
    EXPECT_EQ(right.x1, base.x1 - width);
    EXPECT_EQ(right.y1, base.y1);
    const InkBox centre = ink(Canvas::AlignCenter, Canvas::AlignBottom, false);
    EXPECT_EQ(centre.x1, base.x1 - width / 2);

    const InkBox top = ink(Canvas::AlignLeft, Canvas::AlignTop, false);
    EXPECT_EQ(top.y1, base.y1 - height);
    EXPECT_EQ(top.x1, base.x1);
    const InkBox middle = ink(Canvas::AlignLeft, Canvas::AlignCenter, false);
    EXPECT_NEAR(middle.y1, base.y1 - height / 2.0, 1.0);

    // With the y flip the glyphs turn over and the vertical offset changes sign.
    const InkBox flipped = ink(Canvas::AlignLeft, Canvas::AlignBottom, true);
    EXPECT_EQ(flipped.y2, 59);
    const InkBox flippedTop = ink(Canvas::AlignLeft, Canvas::AlignTop, true);
    EXPECT_EQ(flippedTop.y2, flipped.y2 + height);
}

TEST(CanvasTextTest, RoundOffTruncatesTowardZeroBeforeTheOffset)
{
    auto at = [](double x, double y, bool roundOff, double ddx, double ddy) {
        return Draw([=](TextScene& t) {
            t.canvas.Translate(150, 60);
            t.canvas.DrawText(x, y, "H", roundOff, ddx, ddy);
        });
    };
    EXPECT_EQ(at(10.7, -3.4, true, 0, 0), at(10, -3, false, 0, 0));
    EXPECT_EQ(at(-10.7, 3.9, true, 0, 0), at(-10, 3, false, 0, 0));
    EXPECT_NE(at(-10.7, 3.9, true, 0, 0), at(-11, 3, false, 0, 0));
    EXPECT_EQ(at(10.7, -3.4, true, 0.5, 0.25), at(10.5, -2.75, false, 0, 0));
    EXPECT_EQ(at(10.5, -2.75, false, 0, 0), at(10, -3, false, 0.5, 0.25));
}

TEST(CanvasTextTest, TextAngleTurnsOutlinesAboutTheAnchorOnly)
{
    TextScene level;
    level.canvas.DrawText(150, 60, "HHH");
    TextScene turned(Canvas::VectorFontCache, 40, kPi / 2);
    turned.canvas.DrawText(150, 60, "HHH");
    const InkBox flat = level.Ink();
    const InkBox upright = turned.Ink();
    EXPECT_GT(flat.x2 - flat.x1, flat.y2 - flat.y1);
    EXPECT_LT(upright.x2 - upright.x1, upright.y2 - upright.y1);
    EXPECT_LE(upright.x2, 150);  // the baseline turned from +x to +y about (150, 60)
    EXPECT_GE(upright.y1, 60);

    // Grey glyphs are drawn unrotated.
    TextScene grey(Canvas::RasterFontCache, 40, 0.0);
    grey.canvas.DrawText(150, 60, "HHH");
    TextScene greyTurned(Canvas::RasterFontCache, 40, kPi / 2);
    greyTurned.canvas.DrawText(150, 60, "HHH");
    EXPECT_EQ(grey.buffer.Bytes(), greyTurned.buffer.Bytes());
}

TEST(CanvasTextTest, GreyGlyphsStartAtTheMappedPointAndIgnoreMasterAlpha)
{
    const auto shifted = Draw(
        [](TextScene& t) {
            t.canvas.Translate(100, 20);
            t.canvas.DrawText(10, 40, "Hi");
        },
        Canvas::RasterFontCache);
    const auto direct = Draw([](TextScene& t) { t.canvas.DrawText(110, 60, "Hi"); }, Canvas::RasterFontCache);
    EXPECT_EQ(shifted, direct);

    TextScene grey(Canvas::RasterFontCache);
    grey.canvas.SetMasterAlpha(0.0);
    grey.canvas.DrawText(20, 60, "H");
    EXPECT_FALSE(grey.Ink().empty);

    TextScene outline;
    outline.canvas.SetMasterAlpha(0.0);
    outline.canvas.DrawText(20, 60, "H");
    EXPECT_TRUE(outline.Ink().empty);
}

TEST(CanvasTextTest, OutlineTextLeavesTheLastGlyphAsThePath)
{
    TextScene s;
    s.canvas.DrawText(100, 60, "IH");
    const double start = 100 + s.canvas.TextWidth("I");
    ASSERT_GT(s.canvas.PathVertexCount(), 4u);
    double x = 0.0;
    double y = 0.0;
    EXPECT_EQ(s.canvas.PathVertex(0, x, y), 1u);
    for (unsigned i = 0; i < s.canvas.PathVertexCount(); ++i) {
        const unsigned cmd = s.canvas.PathVertex(i, x, y);
        if (cmd >= 1 && cmd <= 4) {
            EXPECT_GE(x, start);
            EXPECT_LE(x, start + s.canvas.TextWidth("H"));
        }
    }
}

TEST(CanvasTextTest, UnreadableOrMissingFontDrawsNothing)
{
    const char garbage[64] = {1, 2, 3, 4};
    TextScene s;
    s.canvas.SetFont("Broken", 40, false, false, Canvas::VectorFontCache, 0.0, garbage, sizeof garbage);
    EXPECT_EQ(s.canvas.TextWidth("H"), 0.0);
    s.canvas.DrawText(20, 60, "H");
    s.canvas.SetFont("Font", 40, false, false, Canvas::VectorFontCache, 0.0, nullptr, 0);
    EXPECT_EQ(s.canvas.TextWidth("H"), 0.0);
    s.canvas.DrawText(20, 60, "H");
    EXPECT_TRUE(s.Ink().empty);

    // Selecting the good font again works.
    SetDejaVu(s.canvas, 40);
    s.canvas.DrawText(20, 60, "H");
    EXPECT_FALSE(s.Ink().empty);

    Canvas noFont;
    EXPECT_EQ(noFont.TextWidth("H"), 0.0);
}

}  // namespace CanvasTests
