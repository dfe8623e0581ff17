// Canvas state: construction defaults, what Attach resets and keeps, the clip box,
// clearing and buffers with negative strides.

#include "tests/canvas/CanvasTestSupport.h"

namespace CanvasTests {

namespace {
const Canvas::Color kBlue(0, 0, 255, 255);
const Canvas::Color kWhite(255, 255, 255, 255);
const Canvas::Color kRed(255, 0, 0, 255);

// Compares all six affine elements with the identity {1, 0, 0, 1, 0, 0} one at a time, so a
// failure names the element.
void ExpectIdentity(const Canvas& canvas)
{
    const Canvas::Transformations tr = canvas.GetTransformations();
    const double identity[6] = {1, 0, 0, 1, 0, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_DOUBLE_EQ(tr.affineMatrix[i], identity[i]) << "element " << i;
    }
}
}  // namespace

TEST(CanvasStateTest, ConstructionDefaults)
{
    Canvas canvas;
    EXPECT_EQ(canvas.GetBlendMode(), Canvas::BlendAlpha);
    EXPECT_EQ(canvas.GetImageBlendMode(), Canvas::BlendDestination);
    EXPECT_EQ(canvas.GetImageBlendColor(), Canvas::Color(0, 0, 0, 255));
    EXPECT_EQ(canvas.GetMasterAlpha(), 1.0);
    EXPECT_EQ(canvas.GetAntiAliasGamma(), 1.0);
    // With no buffer attached yet, the clip box is all zero.
    const Canvas::RectD clip = canvas.GetClipBox();
    EXPECT_EQ(clip.x1, 0.0);
    EXPECT_EQ(clip.y1, 0.0);
    EXPECT_EQ(clip.x2, 0.0);
    EXPECT_EQ(clip.y2, 0.0);
    EXPECT_EQ(canvas.GetFillColor(), kWhite);
    EXPECT_EQ(canvas.GetLineColor(), Canvas::Color(0, 0, 0, 255));
    EXPECT_EQ(canvas.GetLineWidth(), 1.0);
    EXPECT_FALSE(canvas.GetFillEvenOdd());
    EXPECT_EQ(canvas.GetLineCap(), Canvas::CapRound);
    EXPECT_EQ(canvas.GetLineJoin(), Canvas::JoinRound);
    EXPECT_EQ(canvas.GetFontHeight(), 0.0);
    EXPECT_TRUE(canvas.GetTextHints());
    EXPECT_EQ(canvas.GetImageFilter(), Canvas::Bilinear);
    EXPECT_EQ(canvas.GetImageResample(), Canvas::NoResample);
    ExpectIdentity(canvas);
    EXPECT_EQ(canvas.PathVertexCount(), 0u);
}

TEST(CanvasStateTest, AttachResetsDrawingStateAndKeepsTheRest)
{
    PixelBuffer buffer(40, 30);
    Canvas canvas;
    // The first attach gives the canvas a buffer, and every setting below is then changed before
    // attaching again.
    buffer.AttachTo(canvas);

    canvas.Scale(2.0, 3.0);
    canvas.SetLineWidth(7.0);
    canvas.SetLineColor(1, 2, 3, 4);
    canvas.SetFillColor(5, 6, 7, 8);
    canvas.SetClipBox(1, 2, 3, 4);
    canvas.SetLineCap(Canvas::CapButt);
    canvas.SetLineJoin(Canvas::JoinBevel);
    canvas.SetImageFilter(Canvas::Spline36);
    canvas.SetImageResample(Canvas::ResampleAlways);
    canvas.SetMasterAlpha(0.25);
    canvas.SetAntiAliasGamma(2.0);
    canvas.SetBlendMode(Canvas::BlendXor);
    canvas.SetFillEvenOdd(true);
    canvas.SetTextHints(false);
    canvas.SetImageBlendMode(Canvas::BlendScreen);
    canvas.SetImageBlendColor(9, 10, 11, 12);
    canvas.MoveTo(1, 1);
    canvas.LineTo(2, 2);

    // The second attach is what is tested: transform, line and fill, clip box, caps, joins, image
    // filter, resampling, master alpha, gamma and blend mode must return to their defaults.
    buffer.AttachTo(canvas);

    ExpectIdentity(canvas);
    EXPECT_EQ(canvas.GetLineWidth(), 1.0);
    EXPECT_EQ(canvas.GetLineColor(), Canvas::Color(0, 0, 0, 255));
    EXPECT_EQ(canvas.GetFillColor(), kWhite);
    const Canvas::RectD clip = canvas.GetClipBox();
    EXPECT_EQ(clip.x1, 0.0);
    EXPECT_EQ(clip.y1, 0.0);
    // The clip box now spans the whole 40 x 30 buffer.
    EXPECT_EQ(clip.x2, 40.0);
    EXPECT_EQ(clip.y2, 30.0);
    EXPECT_EQ(canvas.GetLineCap(), Canvas::CapRound);
    EXPECT_EQ(canvas.GetLineJoin(), Canvas::JoinRound);
    EXPECT_EQ(canvas.GetImageFilter(), Canvas::Bilinear);
    EXPECT_EQ(canvas.GetImageResample(), Canvas::NoResample);
    EXPECT_EQ(canvas.GetMasterAlpha(), 1.0);
    EXPECT_EQ(canvas.GetAntiAliasGamma(), 1.0);
    EXPECT_EQ(canvas.GetBlendMode(), Canvas::BlendAlpha);

    // Kept as they were.
    EXPECT_TRUE(canvas.GetFillEvenOdd());
    EXPECT_FALSE(canvas.GetTextHints());
    EXPECT_EQ(canvas.GetImageBlendMode(), Canvas::BlendScreen);
    EXPECT_EQ(canvas.GetImageBlendColor(), Canvas::Color(9, 10, 11, 12));
    // Both vertices from MoveTo and LineTo survive the attach.
    EXPECT_EQ(canvas.PathVertexCount(), 2u);
}

TEST(CanvasStateTest, ShapeAfterAttachIsFilledWhiteAndStrokedBlackWithRoundJoins)
{
    PixelBuffer buffer(40, 40);
    buffer.Fill(kBlue);
    Canvas canvas;
    buffer.AttachTo(canvas);
    // Uses the default white fill and 1-unit black line over a blue background.
    canvas.Rectangle(10, 10, 30, 30);

    EXPECT_EQ(buffer.At(20, 20), kWhite);
    EXPECT_EQ(buffer.At(5, 5), kBlue);
    // The 1-unit line is centred on the edge x = 10: half of pixel 10 over the white fill,
    // half of pixel 9 over the blue background.
    EXPECT_TRUE(ColorNear(buffer.At(10, 20), Canvas::Color(128, 128, 128, 255), 2));
    EXPECT_TRUE(ColorNear(buffer.At(9, 20), Canvas::Color(0, 0, 128, 255), 2));
    // Outside the corner a round join covers a quarter disc of radius 0.5 (about 0.196 of
    // pixel (9, 9)); a miter join would cover a quarter of it.
    const Canvas::Color corner = buffer.At(9, 9);
    // A coverage of 0.196 black over blue 255 leaves about 255 * 0.804 = 205; a miter's 0.25 would
    // leave about 191, below this range.
    EXPECT_GE(corner.b, 200);
    EXPECT_LE(corner.b, 210);
}

TEST(CanvasStateTest, ClipBoxLimitsDrawingAndClearClipBox)
{
    PixelBuffer buffer(40, 40);
    buffer.Fill(kBlue);
    Canvas canvas;
    buffer.AttachTo(canvas);
    canvas.SetClipBox(10.5, 10, 20, 20.7);
    const Canvas::RectD clip = canvas.GetClipBox();
    // Fractional bounds are stored exactly as given.
    EXPECT_EQ(clip.x1, 10.5);
    EXPECT_EQ(clip.y2, 20.7);

    canvas.NoLine();
    canvas.SetFillColor(kRed);
    canvas.Rectangle(0, 0, 40, 40);
    // The fill stops at the clip rectangle; the rasteriser clips in fractions of a pixel.
    EXPECT_EQ(buffer.At(15, 15), kRed);
    EXPECT_EQ(buffer.At(9, 15), kBlue);
    EXPECT_EQ(buffer.At(15, 21), kBlue);
    // x1 = 10.5 fills half of pixel 10, giving red 128 over blue 128.
    EXPECT_TRUE(ColorNear(buffer.At(10, 15), Canvas::Color(128, 0, 128, 255), 2));
    // y2 = 20.7 fills 0.7 of row 20: red 0.7 * 255 = 178.5 and blue 0.3 * 255 = 76.5, which round
    // to 179 and 77.
    EXPECT_TRUE(ColorNear(buffer.At(15, 20), Canvas::Color(179, 0, 77, 255), 2));
    // x2 = 20 ends the fill exactly where pixel 20 starts.
    EXPECT_EQ(buffer.At(20, 15), kBlue);

    // The renderers clip to whole pixels (10, 10) .. (20, 20), bounds included.
    canvas.ClearClipBox(Canvas::Color(0, 255, 0, 128));
    // The colour, alpha 128 included, is written as it is rather than blended over blue.
    EXPECT_EQ(buffer.At(10, 10), Canvas::Color(0, 255, 0, 128));
    EXPECT_EQ(buffer.At(20, 20), Canvas::Color(0, 255, 0, 128));
    EXPECT_EQ(buffer.At(21, 20), kBlue);
    EXPECT_EQ(buffer.At(9, 10), kBlue);

    EXPECT_TRUE(canvas.InBox(10, 10));
    // InBox uses the whole-pixel box too, so 20.9 is inside and 9.9 outside.
    EXPECT_TRUE(canvas.InBox(20.9, 20.9));
    EXPECT_FALSE(canvas.InBox(9.9, 15));
    EXPECT_FALSE(canvas.InBox(15, 21));

    // Clearing everything ignores the clip box and does not blend.
    canvas.ClearAll(1, 2, 3, 4);
    EXPECT_EQ(buffer.At(0, 0), Canvas::Color(1, 2, 3, 4));
    EXPECT_EQ(buffer.At(39, 39), Canvas::Color(1, 2, 3, 4));
}

TEST(CanvasStateTest, ClipBoxOutsideTheBufferDrawsNothing)
{
    PixelBuffer buffer(20, 20);
    buffer.Fill(kBlue);
    Canvas canvas;
    buffer.AttachTo(canvas);
    // A clip box wholly beyond the 20 x 20 buffer leaves no pixel to draw.
    canvas.SetClipBox(30, 30, 50, 50);
    canvas.Rectangle(-10, -10, 60, 60);
    canvas.ClearClipBox(kRed);
    // Every pixel is still blue, so neither the rectangle nor ClearClipBox wrote anything.
    EXPECT_TRUE(CanvasTests::FindInk(buffer, kBlue).empty);
    // InBox is false both inside the requested box and inside the buffer.
    EXPECT_FALSE(canvas.InBox(35, 35));
    EXPECT_FALSE(canvas.InBox(5, 5));
}

TEST(CanvasStateTest, ClipBoxLargerThanTheBufferIsLimitedToIt)
{
    PixelBuffer buffer(20, 20);
    Canvas canvas;
    buffer.AttachTo(canvas);
    // The box is cut to the buffer, columns and rows 0 to 19.
    canvas.SetClipBox(-100, -100, 100, 100);
    canvas.ClearClipBox(kRed);
    canvas.NoLine();
    // ClearClipBox painted the whole buffer red, and the default white fill now covers all of it.
    canvas.Rectangle(-50, -50, 50, 50);
    EXPECT_EQ(buffer.At(0, 0), kWhite);
    EXPECT_EQ(buffer.At(19, 19), kWhite);
    // x = 20 is one past the last column.
    EXPECT_FALSE(canvas.InBox(20, 5));
}

TEST(CanvasStateTest, NegativeStridePutsRowZeroLastInMemory)
{
    // Bottom-up with a stride of -32, so screen row 0 is the last 32 bytes of memory.
    PixelBuffer buffer(8, 6, true);
    const Canvas::Image image = buffer.AsImage();
    // Row 0 is at memory offset 5 * 8 * 4 = 160, and row 5 is the start of the block.
    EXPECT_EQ(image.FirstRow(), buffer.Memory() + 5 * 8 * 4);
    EXPECT_EQ(image.Row(5), buffer.Memory());
    Canvas canvas;
    canvas.Attach(image);
    canvas.ClearAll(kBlue);
    canvas.NoLine();
    canvas.SetFillColor(kRed);
    canvas.Rectangle(0, 0, 8, 1);  // screen row 0

    const std::vector<unsigned char>& bytes = buffer.Bytes();
    const std::size_t lastRow = 5 * 8 * 4;
    // Bytes run B, G, R, A, so a red pixel has 0 at offset 160 and 255 at offset 162.
    EXPECT_EQ(bytes[lastRow + 0], 0);    // blue byte of a red pixel
    EXPECT_EQ(bytes[lastRow + 2], 255);  // red byte
    // Offset 0 holds screen row 5, which is still blue.
    EXPECT_EQ(bytes[0], 255);            // first row in memory: still blue
    EXPECT_EQ(bytes[2], 0);
    EXPECT_EQ(buffer.At(3, 0), kRed);
    EXPECT_EQ(buffer.At(3, 1), kBlue);
    EXPECT_EQ(buffer.At(3, 5), kBlue);
}

TEST(CanvasStateTest, DrawingBeforeAttachWritesNothing)
{
    Canvas canvas;
    // With no buffer attached these calls have no pixels to write, and InBox stays false because
    // the clip box is still all zero.
    canvas.ClearAll(kRed);
    canvas.Rectangle(0, 0, 10, 10);
    canvas.ClearClipBox(kRed);
    EXPECT_FALSE(canvas.InBox(0, 0));
}

}  // namespace CanvasTests
