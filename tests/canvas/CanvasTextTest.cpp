// Canvas text: fonts from memory, text width, placement by alignment, round-off and
// offsets, kerning, characters the font lacks, outline and grey glyphs.

#include "tests/canvas/CanvasTestSupport.h"

#include "bootloader/ui/canvas/TextCharacters.h"

#include <functional>
#include <initializer_list>
#include <string>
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

TEST(CanvasTextTest, CharactersTheFontLacksShowAsTheMissingCharacterBox)
{
    // A control code and hiragana: the font has neither, and each takes the font's box for a
    // missing character, the same box for every such character.
    TextScene s;
    const double box = s.canvas.TextWidth("\x01");
    EXPECT_GT(box, 10.0);
    EXPECT_DOUBLE_EQ(s.canvas.TextWidth("\xE3\x81\x82"), box);  // U+3042
    EXPECT_DOUBLE_EQ(s.canvas.TextWidth("A\x01V"), s.canvas.TextWidth("AV") + box);
    s.canvas.DrawText(20, 40, "\x01");
    EXPECT_FALSE(s.Ink().empty);

    const auto a = Draw([](TextScene& t) { t.canvas.DrawText(20, 40, "\xE3\x81\x82"); });
    const auto i = Draw([](TextScene& t) { t.canvas.DrawText(20, 40, "\xE3\x81\x84"); });  // U+3044
    const auto control = Draw([](TextScene& t) { t.canvas.DrawText(20, 40, "\x02"); });
    EXPECT_EQ(a, i);
    EXPECT_EQ(a, control);

    // The box stands in the character's place: what follows it moves on by the box.
    const auto withBox = Draw([](TextScene& t) { t.canvas.DrawText(20, 40, "A\x01V"); });
    const auto plain = Draw([box](TextScene& t) {
        t.canvas.DrawText(20, 40, "A");
        t.canvas.DrawText(20 + t.canvas.TextWidth("A"), 40, "\x01");
        t.canvas.DrawText(20 + t.canvas.TextWidth("A") + box, 40, "V");
    });
    EXPECT_EQ(withBox, plain);
}

// A name, whether it is UTF-8, the characters it is read as, and how many of them the font
// lacks.
struct NameCase {
    const char* what;
    std::string name;
    bool utf8;
    std::vector<char32_t> codes;
    int missing;
};

std::vector<char32_t> Codes(const std::string& ascii) { return std::vector<char32_t>(ascii.begin(), ascii.end()); }

std::vector<char32_t> Join(std::initializer_list<std::vector<char32_t>> parts)
{
    std::vector<char32_t> joined;
    for (const auto& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

std::string EncodeUtf8(char32_t code)
{
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

// The pixels of a text drawn at 24 pixels on a 60 x 40 buffer.
std::vector<unsigned char> DrawSmall(const std::string& text)
{
    PixelBuffer buffer(60, 40);
    Canvas canvas;
    buffer.AttachTo(canvas);
    SetDejaVu(canvas, 24);
    canvas.NoLine();
    canvas.DrawText(10, 10, text.c_str());
    return buffer.Bytes();
}

TEST(CanvasTextTest, NamesAreReadAsUtf8WhereTheyAreUtf8AndOtherwiseByteByByte)
{
    const NameCase cases[] = {
        {"German", "Gr\xC3\xB6\xC3\x9F" "eres_Update.ov1", true, Join({Codes("Gr"), {0xF6, 0xDF}, Codes("eres_Update.ov1")}), 0},
        {"capital umlaut first", "\xC3\x84rger.ov1", true, Join({{0xC4}, Codes("rger.ov1")}), 0},
        {"Latin-1 bytes", "Gr\xF6\xDF" "e_\xC4rger.ov1", false,
         Join({Codes("Gr"), {0xF6, 0xDF}, Codes("e_"), {0xC4}, Codes("rger.ov1")}), 0},
        {"Latin-1 top of the range", "\xA9\xA0\xB5\xFF.ov1", false, Join({{0xA9, 0xA0, 0xB5, 0xFF}, Codes(".ov1")}), 0},
        {"Japanese", "\xE6\x9B\xB4\xE6\x96\xB0\xE3\x83\x91\xE3\x83\x83\xE3\x82\xB1.ov1", true,
         Join({{0x66F4, 0x65B0, 0x30D1, 0x30C3, 0x30B1}, Codes(".ov1")}), 5},
        {"mixed", "Caf\xC3\xA9_\xCE\xA9_\xE6\x9B\xB4_\xF0\x9F\x98\x80.ov1", true,
         Join({Codes("Caf"), {0xE9}, Codes("_"), {0x3A9}, Codes("_"), {0x66F4}, Codes("_"), {0x1F600}, Codes(".ov1")}), 1},
        // Not UTF-8, so every byte is one character, those of a well-formed sequence too.
        {"truncated sequence", "Caf\xC3.ov1\xC3\xA9", false, Join({Codes("Caf"), {0xC3}, Codes(".ov1"), {0xC3, 0xA9}}), 0},
        {"stray continuation byte", "\x80" "abc", false, Join({{0x80}, Codes("abc")}), 1},
        {"overlong slash", "a\xC0\xAF" "b", false, Join({Codes("a"), {0xC0, 0xAF}, Codes("b")}), 0},
        {"three-byte overlong slash", "\xE0\x80\xAF", false, {0xE0, 0x80, 0xAF}, 1},
        {"surrogate", "\xED\xA0\x80x", false, Join({{0xED, 0xA0, 0x80}, Codes("x")}), 1},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false, {0xF4, 0x90, 0x80, 0x80}, 3},
        {"lead byte F5", "\xF5\x80\x80\x80", false, {0xF5, 0x80, 0x80, 0x80}, 3},
        {"four-byte character cut short", "x\xF0\x9F\x98", false, Join({Codes("x"), {0xF0, 0x9F, 0x98}}), 2},
        {"highest code", "\xF4\x8F\xBF\xBF", true, {0x10FFFF}, 1},
    };
    const std::vector<unsigned char> missingBox = DrawSmall("\x01");
    Canvas canvas;
    PixelBuffer probe(10, 10);
    probe.AttachTo(canvas);
    SetDejaVu(canvas, 24);
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Boot::IsUtf8(c.name.data(), c.name.size()), c.utf8);
        const std::vector<Boot::TextCharacter> characters = Boot::TextCharacters(c.name);
        std::vector<char32_t> codes;
        size_t next = 0;
        for (const Boot::TextCharacter& character : characters) {
            codes.push_back(character.code);
            EXPECT_EQ(character.offset, next);  // the characters cover the text, in order
            next += character.length;
        }
        EXPECT_EQ(next, c.name.size());
        EXPECT_EQ(codes, c.codes);
        // The UTF-8 form holds the same characters.
        const std::string utf8 = Boot::TextAsUtf8(c.name);
        EXPECT_TRUE(Boot::IsUtf8(utf8.data(), utf8.size()));
        EXPECT_EQ(utf8 == c.name, c.utf8);
        std::vector<char32_t> again;
        for (const Boot::TextCharacter& character : Boot::TextCharacters(utf8)) {
            again.push_back(character.code);
        }
        EXPECT_EQ(again, c.codes);

        // Every character takes room of its own and shows, as itself or as the box for a
        // missing character; the text measures the sum of its characters.
        double sum = 0.0;
        int missing = 0;
        for (char32_t code : c.codes) {
            const std::string one = EncodeUtf8(code);
            const double width = canvas.TextWidth(one.c_str());
            EXPECT_GT(width, 0.0) << "U+" << std::hex << static_cast<unsigned>(code);
            sum += width;
            const std::vector<unsigned char> pixels = DrawSmall(one);
            if (code != 0xA0) {  // the no-break space takes room and shows nothing
                EXPECT_NE(pixels, std::vector<unsigned char>(pixels.size(), 0)) << "U+" << std::hex
                                                                                 << static_cast<unsigned>(code);
            }
            missing += pixels == missingBox ? 1 : 0;
        }
        EXPECT_DOUBLE_EQ(canvas.TextWidth(c.name.c_str()), sum);
        EXPECT_DOUBLE_EQ(canvas.TextWidth(utf8.c_str()), sum);
        EXPECT_EQ(missing, c.missing);

        // Drawing agrees with measuring: set right-aligned, the ink ends at the anchor (less
        // the last glyph's right side bearing) and starts one text width before it (less
        // kerning and the first glyph's left side bearing).
        PixelBuffer buffer(700, 60);
        Canvas drawn;
        buffer.AttachTo(drawn);
        SetDejaVu(drawn, 24);
        drawn.NoLine();
        drawn.SetTextAlignment(Canvas::AlignRight, Canvas::AlignBottom);
        drawn.DrawText(650, 20, c.name.c_str());
        const InkBox ink = FindInk(buffer, kNothing);
        ASSERT_FALSE(ink.empty);
        EXPECT_LE(ink.x2, 651);
        EXPECT_GE(ink.x2, 645);
        EXPECT_NEAR(ink.x1, 650 - sum, 6.0);
    }
}

TEST(CanvasTextTest, CharactersAboveUFFFFKeepGlyphsOfTheirOwn)
{
    // The glyph cache files glyphs under the low 16 bits of their code: U+10300 (an Old Italic
    // letter) would meet the combining grave accent U+0300, which takes no room, and U+1F600 (a
    // face) the private-use U+F600, which the font lacks.
    const std::string oldItalic = "\xF0\x90\x8C\x80";
    const std::string face = "\xF0\x9F\x98\x80";
    TextScene fresh;
    const double oldItalicWidth = fresh.canvas.TextWidth(oldItalic.c_str());
    const double faceWidth = fresh.canvas.TextWidth(face.c_str());
    EXPECT_GT(oldItalicWidth, 10.0);

    TextScene s;
    EXPECT_EQ(s.canvas.TextWidth("\xCC\x80"), 0.0);
    const double box = s.canvas.TextWidth("\xEF\x98\x80");
    EXPECT_DOUBLE_EQ(s.canvas.TextWidth(oldItalic.c_str()), oldItalicWidth);
    EXPECT_DOUBLE_EQ(s.canvas.TextWidth(face.c_str()), faceWidth);
    // And the other way round: the BMP characters keep theirs.
    EXPECT_EQ(s.canvas.TextWidth("\xCC\x80"), 0.0);
    EXPECT_DOUBLE_EQ(s.canvas.TextWidth("\xEF\x98\x80"), box);

    const auto faceAlone = Draw([&](TextScene& t) { t.canvas.DrawText(20, 40, face.c_str()); });
    const auto faceAfterBox = Draw([&](TextScene& t) {
        t.canvas.TextWidth("\xEF\x98\x80");
        t.canvas.DrawText(20, 40, face.c_str());
    });
    const auto boxAlone = Draw([&](TextScene& t) { t.canvas.DrawText(20, 40, "\xEF\x98\x80"); });
    EXPECT_EQ(faceAlone, faceAfterBox);
    EXPECT_NE(faceAlone, boxAlone);

    // Kept for the font setting they were made with: at another height they are made anew.
    s.canvas.SetFont("Font", 20, false, false, Canvas::VectorFontCache, 0.0, CanvasTests::DejaVuSans().data(),
                     CanvasTests::DejaVuSans().size());
    EXPECT_NEAR(s.canvas.TextWidth(oldItalic.c_str()), oldItalicWidth / 2, 1.0);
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

namespace CanvasTests {

// A space's grey glyph covers nothing: it is not placed (its empty bounds are extreme integers,
// which placing would overflow) and takes only its room.
TEST(CanvasTextTest, GreySpacesDrawNothingAndTakeTheirRoom)
{
    TextScene spaces(Canvas::RasterFontCache);
    spaces.canvas.DrawText(20, 60, "   ");
    EXPECT_TRUE(spaces.Ink().empty);
    EXPECT_GT(spaces.canvas.TextWidth("   "), 0.0);

    const double room = TextScene(Canvas::RasterFontCache).canvas.TextWidth("  ");
    const auto spaced = Draw([](TextScene& t) { t.canvas.DrawText(20, 60, "  |"); }, Canvas::RasterFontCache);
    const auto placed = Draw([room](TextScene& t) { t.canvas.DrawText(20 + room, 60, "|"); }, Canvas::RasterFontCache);
    EXPECT_EQ(spaced, placed);
}

// Every size is a font setting of its own in the glyph cache, which holds 32: a canvas that
// draws in more sizes than that starts its cache afresh and measures and draws each size as a
// fresh canvas does.
TEST(CanvasTextTest, MoreFontSizesThanTheCacheHoldsDrawAsOnAFreshCanvas)
{
    for (Canvas::FontCacheType type : {Canvas::RasterFontCache, Canvas::VectorFontCache}) {
        SCOPED_TRACE(type == Canvas::RasterFontCache ? "grey glyphs" : "outlines");
        TextScene many(type);
        for (int round = 0; round < 2; ++round) {
            for (int height = 8; height < 8 + 70; ++height) {
                SetDejaVu(many.canvas, height, type);
                TextScene fresh(type, height);
                ASSERT_DOUBLE_EQ(fresh.canvas.TextWidth("Hg"), many.canvas.TextWidth("Hg")) << "height " << height;
                many.buffer.Fill(kNothing);
                many.canvas.DrawText(20, 90, "Hg");
                fresh.canvas.DrawText(20, 90, "Hg");
                ASSERT_EQ(fresh.buffer.Bytes(), many.buffer.Bytes()) << "height " << height;
            }
        }
    }
}

}  // namespace CanvasTests
