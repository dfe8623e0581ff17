// Canvas images: premultiplying, mapping an image through the transform with each filter
// and resample setting, and copying or blending it at a point.

#include "tests/canvas/CanvasTestSupport.h"

#include <string>
#include <vector>

namespace CanvasTests {

namespace {
// Tests the canvas's image drawing against pixel buffers. Each test attaches a fresh Canvas to a
// PixelBuffer, sets a filter, resample mode, master alpha, blend mode, clip box or transform, then
// draws with TransformImage, TransformImagePath, CopyImage or BlendImage and reads pixels back
// with At, Bytes or FindInk. PatternImage supplies a source in which a shifted or mirrored copy is
// easy to spot. ShowsImageAt checks a whole buffer against that image placed at an offset. The
// tests expect pixels no drawing reached to read as kNothing.
const Canvas::Color kNothing(0, 0, 0, 0);
const Canvas::Color kWhite(255, 255, 255, 255);
const Canvas::Color kBlack(0, 0, 0, 255);

// An opaque image whose every pixel differs from its neighbours.
PixelBuffer PatternImage(unsigned width, unsigned height, bool bottomUp = false)
{
    // Channels are linear in x and y. For example, pixel (1, 2) gets r = 13 + 14 = 27, g = 5 + 58
    // = 63 and b = 255 - 11 - 2 = 242, with alpha always 255.
    PixelBuffer image(width, height, bottomUp);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            image.Set(x, y, Canvas::Color(x * 13 + y * 7, x * 5 + y * 29, 255 - x * 11 - y, 255));
        }
    }
    return image;
}

// Every pixel of the image at (dx, dy) in the buffer, and nothing outside it.
::testing::AssertionResult ShowsImageAt(const PixelBuffer& buffer, const PixelBuffer& image, int dx, int dy,
                                        bool mirrored = false)
{
    for (unsigned y = 0; y < buffer.Height(); ++y) {
        for (unsigned x = 0; x < buffer.Width(); ++x) {
            // The offsets are taken as signed ints, so a buffer pixel left of or above the image
            // gives a negative ix or iy instead of wrapping round as unsigned.
            const int ix = static_cast<int>(x) - dx;
            const int iy = static_cast<int>(y) - dy;
            const bool inside = ix >= 0 && iy >= 0 && ix < static_cast<int>(image.Width()) &&
                                iy < static_cast<int>(image.Height());
            // When mirrored, column ix reads the image from its right edge. With width 16, ix 0
            // compares with image column 15, while rows keep their order.
            const Canvas::Color expected = inside ? image.At(mirrored ? image.Width() - 1 - ix : ix, iy) : kNothing;
            // The check stops at the first mismatch and reports only that pixel with both colours.
            if (buffer.At(x, y) != expected) {
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is " << CanvasTests::Describe(buffer.At(x, y))
                       << ", expected " << CanvasTests::Describe(expected);
            }
        }
    }
    return ::testing::AssertionSuccess();
}
}  // namespace

TEST(CanvasImageTest, PremultiplyAndDemultiply)
{
    // Each case fills one column of the buffer, so all five cases are converted by the same
    // Premultiply and Demultiply calls.
    struct Case {
        Canvas::Color plain;
        Canvas::Color premultiplied;
        Canvas::Color demultiplied;  // of the premultiplied pixel
    };
    // Premultiplied channels are the plain value scaled by alpha: 200 at alpha 128 becomes 100.
    // Demultiplying does not give the input back: 100 at alpha 128 returns 199, and green 1 at
    // alpha 1 returns 255.
    const Case cases[] = {
        {{200, 100, 50, 255}, {200, 100, 50, 255}, {200, 100, 50, 255}},
        {{200, 100, 50, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {{200, 100, 50, 128}, {100, 50, 25, 128}, {199, 99, 49, 128}},
        {{255, 1, 0, 1}, {1, 1, 0, 1}, {255, 255, 0, 1}},
        {{255, 255, 255, 254}, {254, 254, 254, 254}, {255, 255, 255, 254}},
    };
    // Both row orders must give the same results, since pixels are only reached through At and
    // Set.
    for (bool bottomUp : {false, true}) {
        PixelBuffer buffer(5, 3, bottomUp);
        for (unsigned i = 0; i < 5; ++i) {
            for (unsigned y = 0; y < 3; ++y) {
                buffer.Set(i, y, cases[i].plain);
            }
        }
        // The checks read the buffer, not the image, after Premultiply. So the image works on the
        // buffer's own pixels in place.
        Canvas::Image image = buffer.AsImage();
        image.Premultiply();
        for (unsigned i = 0; i < 5; ++i) {
            for (unsigned y = 0; y < 3; ++y) {
                EXPECT_EQ(buffer.At(i, y), cases[i].premultiplied) << "case " << i;
            }
        }
        image.Demultiply();
        for (unsigned i = 0; i < 5; ++i) {
            // Only the last row is checked after Demultiply.
            EXPECT_EQ(buffer.At(i, 2), cases[i].demultiplied) << "case " << i;
        }
    }
}

TEST(CanvasImageTest, OpaqueImageAtNativeSizeIsReproducedExactly)
{
    // Always the top-down reference. Sources of both row orders must reproduce it, so a bottom-up
    // buffer must not be drawn flipped.
    PixelBuffer image = PatternImage(16, 12);
    for (Canvas::ImageFilter filter : {Canvas::NoFilter, Canvas::Bilinear}) {
        for (bool bottomUp : {false, true}) {
            PixelBuffer source = PatternImage(16, 12, bottomUp);
            PixelBuffer buffer(40, 30);
            Canvas canvas;
            buffer.AttachTo(canvas);
            canvas.SetImageFilter(filter);
            // The corners (10, 7) and (26, 19) span exactly 16 x 12 pixels, so each destination
            // pixel centre lands on one source pixel centre.
            canvas.TransformImage(source.AsImage(), 10, 7, 26, 19);
            EXPECT_TRUE(ShowsImageAt(buffer, image, 10, 7)) << "filter " << filter;
        }
    }

    // The 2 x 2 kernels of AGG 2.6 truncate their sums: within one level.
    for (Canvas::ImageFilter filter : {Canvas::Hanning, Canvas::Hermite}) {
        PixelBuffer buffer(40, 30);
        Canvas canvas;
        buffer.AttachTo(canvas);
        canvas.SetImageFilter(filter);
        canvas.TransformImage(image.AsImage(), 10, 7, 26, 19);
        for (unsigned y = 0; y < 12; ++y) {
            for (unsigned x = 0; x < 16; ++x) {
                // ASSERT stops at the first bad pixel of a filter, rather than reporting up to 192
                // of them.
                ASSERT_TRUE(ColorNear(buffer.At(x + 10, y + 7), image.At(x, y)))
                    << "filter " << filter << " at (" << x << ", " << y << ")";
            }
        }
        // The pixels just left of the image and just right of its last column must stay empty, so
        // these kernels do not bleed past the destination rectangle.
        EXPECT_EQ(buffer.At(9, 7), kNothing);
        EXPECT_EQ(buffer.At(26, 18), kNothing);
    }
}

TEST(CanvasImageTest, PicturesStandUprightInTheUpwardFrame)
{
    // As the screens draw a picture: bottom-left corner at (x, y), destination corners
    // (x, y + height) and (x + width, y) in the frame with y upwards.
    PixelBuffer image = PatternImage(16, 12);
    PixelBuffer buffer(40, 30);
    Canvas canvas;
    buffer.AttachTo(canvas);
    // The two calls leave a transform that maps upward y to 30 - y. The corner at y = 3 + 12 = 15
    // lands on buffer row 15, and y = 3 lands on row 27, so the image fills rows 15 to 26 without
    // being flipped.
    canvas.ResetTransformations();
    canvas.Scale(1.0, -1.0);
    canvas.Translate(0.0, 30.0);
    canvas.TransformImage(image.AsImage(), 5, 3 + 12, 5 + 16, 3);
    EXPECT_TRUE(ShowsImageAt(buffer, image, 5, 30 - 3 - 12));
}

TEST(CanvasImageTest, ParallelogramAndSourceRectangleForms)
{
    PixelBuffer image = PatternImage(16, 12);
    {
        // Mirrored: the first corner takes the image's (0, 0).
        PixelBuffer buffer(40, 30);
        Canvas canvas;
        buffer.AttachTo(canvas);
        // The three points are where the image's top-left, top-right and bottom-right corners go.
        // The top edge runs from x 26 to x 10, so columns come out mirrored, and (10, 19) gives
        // the 12-row height.
        const double para[6] = {26, 7, 10, 7, 10, 19};
        canvas.TransformImage(image.AsImage(), para);
        EXPECT_TRUE(ShowsImageAt(buffer, image, 10, 7, true));
        // The path is replaced by the destination outline of five entries, as in the next test.
        EXPECT_EQ(canvas.PathVertexCount(), 5u);
    }
    {
        // A source rectangle of 4 x 3 pixels at native size.
        PixelBuffer buffer(40, 30);
        Canvas canvas;
        buffer.AttachTo(canvas);
        // The source rectangle (2, 3)-(6, 6) excludes its right column and bottom row: 4 x 3
        // pixels mapped onto (20, 20)-(24, 23). So buffer (23, 22) shows image (5, 5), and column
        // 24 stays empty.
        canvas.TransformImage(image.AsImage(), 2, 3, 6, 6, 20, 20, 24, 23);
        EXPECT_EQ(buffer.At(20, 20), image.At(2, 3));
        EXPECT_EQ(buffer.At(23, 22), image.At(5, 5));
        EXPECT_EQ(buffer.At(24, 22), kNothing);
        const double para[6] = {0, 0, 4, 0, 4, 3};
        // Draws into the same buffer. Source (8, 1)-(12, 4) goes onto a 4 x 3 parallelogram at the
        // origin, so buffer (3, 2) shows image (11, 3).
        canvas.TransformImage(image.AsImage(), 8, 1, 12, 4, para);
        EXPECT_EQ(buffer.At(0, 0), image.At(8, 1));
        EXPECT_EQ(buffer.At(3, 2), image.At(11, 3));
    }
}

TEST(CanvasImageTest, TransformImageReplacesThePathAndTransformImagePathUsesIt)
{
    PixelBuffer image = PatternImage(16, 12);
    PixelBuffer buffer(40, 30);
    Canvas canvas;
    buffer.AttachTo(canvas);
    // This ellipse must be discarded: afterwards the path holds only the destination rectangle.
    canvas.AddEllipse(5, 5, 3, 3, Canvas::CCW);
    canvas.TransformImage(image.AsImage(), 10, 7, 26, 19);
    ASSERT_EQ(canvas.PathVertexCount(), 5u);
    // The corners are in drawing order, starting from the first destination point and going round
    // clockwise on screen.
    const double corners[4][2] = {{10, 7}, {26, 7}, {26, 19}, {10, 19}};
    for (unsigned i = 0; i < 4; ++i) {
        double x = 0.0;
        double y = 0.0;
        canvas.PathVertex(i, x, y);
        EXPECT_EQ(x, corners[i][0]);
        EXPECT_EQ(y, corners[i][1]);
    }

    PixelBuffer empty(40, 30);
    // The same canvas is attached to a new buffer. Its image settings stay in place, and it now
    // draws only into this buffer.
    empty.AttachTo(canvas);
    canvas.ResetPath();
    canvas.TransformImagePath(image.AsImage(), 10, 7, 26, 19);
    // With an empty path, TransformImagePath paints nothing.
    EXPECT_TRUE(FindInk(empty, kNothing).empty);

    // Only the path's own figure is painted.
    PixelBuffer circle(40, 30);
    circle.AttachTo(canvas);
    canvas.ResetPath();
    canvas.AddEllipse(18, 13, 4, 4, Canvas::CCW);
    canvas.TransformImagePath(image.AsImage(), 10, 7, 26, 19);
    // The destination origin is (10, 7), so buffer (18, 13) shows image (18 - 10, 13 - 7) = (8,
    // 6). Pixel (10, 7) lies inside the image rectangle but outside the circle.
    EXPECT_EQ(circle.At(18, 13), image.At(8, 6));
    EXPECT_EQ(circle.At(10, 7), kNothing);
    // The ellipse's 14 entries remain, so TransformImagePath uses the path without replacing it.
    EXPECT_EQ(canvas.PathVertexCount(), 14u);
}

TEST(CanvasImageTest, FiltersWeighNeighbouringPixels)
{
    // A black-to-white step between image columns 3 and 4, drawn shifted right by a quarter
    // pixel: the centre of pixel 4 samples the image at x = 4.25, a quarter pixel left of
    // the centre of the first white column. The values follow each filter's kernel.
    struct Case {
        Canvas::ImageFilter filter;
        int level;
    };
    // The expected red level of buffer pixel (4, 4) for each filter. NoFilter takes the nearest
    // source pixel, the white column 4. The other filters mix in black column 3 by their own
    // weights.
    const Case cases[] = {
        {Canvas::NoFilter, 255}, {Canvas::Bilinear, 191}, {Canvas::Hanning, 218},    {Canvas::Hermite, 215},
        {Canvas::Quadric, 183},  {Canvas::Bicubic, 174},  {Canvas::CatmullRom, 203}, {Canvas::Spline16, 199},
        {Canvas::Spline36, 200}, {Canvas::Blackman, 200},
    };
    PixelBuffer image(8, 8);
    for (unsigned y = 0; y < 8; ++y) {
        for (unsigned x = 0; x < 8; ++x) {
            image.Set(x, y, x < 4 ? kBlack : kWhite);
        }
    }
    for (const Case& test : cases) {
        PixelBuffer buffer(12, 8);
        Canvas canvas;
        buffer.AttachTo(canvas);
        canvas.SetImageFilter(test.filter);
        EXPECT_EQ(canvas.GetImageFilter(), test.filter);
        // The destination is offset by 0.25 in x only, keeping the native width of 8.
        canvas.TransformImage(image.AsImage(), 0.25, 0, 8.25, 8);
        EXPECT_NEAR(buffer.At(4, 4).r, test.level, 2) << "filter " << test.filter;
        // Alpha must stay opaque, whatever the weights do to the colour.
        EXPECT_NEAR(buffer.At(4, 4).a, 255, 1) << "filter " << test.filter;
    }

    // Any other number keeps the table of the filter before it.
    PixelBuffer buffer(12, 8);
    Canvas canvas;
    buffer.AttachTo(canvas);
    canvas.SetImageFilter(Canvas::Hermite);
    canvas.SetImageFilter(static_cast<Canvas::ImageFilter>(12));
    canvas.TransformImage(image.AsImage(), 0.25, 0, 8.25, 8);
    // 215 is Hermite's level from the table above, so filter 12 drew with Hermite's weights.
    EXPECT_NEAR(buffer.At(4, 4).r, 215, 2);
}

TEST(CanvasImageTest, ResampleSettingChoosesResamplingWhenShrunk)
{
    // Stripes two pixels wide: plain bilinear sampling at half size hits pure stripes,
    // resampling averages them.
    PixelBuffer image(32, 32);
    for (unsigned y = 0; y < 32; ++y) {
        for (unsigned x = 0; x < 32; ++x) {
            image.Set(x, y, (x / 2) % 2 == 0 ? kBlack : kWhite);
        }
    }
    // Each call draws into a fresh canvas and returns the raw bytes, so whole outputs are compared
    // rather than single pixels.
    auto draw = [&](Canvas::ImageResample resample, double scale) {
        PixelBuffer buffer(32, 32);
        Canvas canvas;
        buffer.AttachTo(canvas);
        canvas.SetImageResample(resample);
        EXPECT_EQ(canvas.GetImageResample(), resample);
        // At scale 0.5 the 32 x 32 image goes onto 16 x 16 pixels, so each destination pixel
        // covers one black and one white stripe column.
        canvas.TransformImage(image.AsImage(), 0, 0, 32 * scale, 32 * scale);
        return buffer.Bytes();
    };
    const auto halfNever = draw(Canvas::NoResample, 0.5);
    const auto halfAlways = draw(Canvas::ResampleAlways, 0.5);
    const auto halfShrunk = draw(Canvas::ResampleOnZoomOut, 0.5);
    EXPECT_NE(halfNever, halfAlways);
    // At half size, ResampleOnZoomOut resamples exactly as ResampleAlways does.
    EXPECT_EQ(halfShrunk, halfAlways);

    const auto nearNever = draw(Canvas::NoResample, 0.9);
    const auto nearAlways = draw(Canvas::ResampleAlways, 0.9);
    const auto nearShrunk = draw(Canvas::ResampleOnZoomOut, 0.9);
    EXPECT_NE(nearNever, nearAlways);
    // At 0.9, ResampleOnZoomOut gives the NoResample output, so this shrink does not switch it to
    // resampling.
    EXPECT_EQ(nearShrunk, nearNever);
}

TEST(CanvasImageTest, TransformedImagesAreTakenAsPremultipliedAndScaledByMasterAlpha)
{
    PixelBuffer image(4, 4);
    image.Fill(Canvas::Color(100, 0, 0, 128));  // premultiplied half-transparent red
    PixelBuffer buffer(4, 4);
    Canvas canvas;
    buffer.AttachTo(canvas);
    canvas.ClearAll(kWhite);
    canvas.TransformImage(image.AsImage(), 0, 0, 4, 4);
    // d * (1 - a) + s: 255 * 127 / 255 + 100
    EXPECT_TRUE(ColorNear(buffer.At(1, 1), Canvas::Color(227, 127, 127, 255)));

    // The same canvas is reused, so earlier settings carry over. Only master alpha is changed
    // here.
    canvas.ClearAll(kBlack);
    canvas.SetMasterAlpha(0.5);
    PixelBuffer opaque(4, 4);
    opaque.Fill(kWhite);
    canvas.TransformImage(opaque.AsImage(), 0, 0, 4, 4);
    // Master alpha 0.5 scales the opaque white source to half before blending over black, giving
    // about 128 in each channel.
    EXPECT_TRUE(ColorNear(buffer.At(1, 1), Canvas::Color(128, 128, 128, 255)));

    // Compositing blend modes apply too.
    canvas.SetMasterAlpha(1.0);
    canvas.ClearAll(kWhite);
    canvas.SetBlendMode(Canvas::BlendSource);
    canvas.TransformImage(image.AsImage(), 0, 0, 4, 4);
    // BlendSource stores the source pixel itself, half-transparent alpha included, instead of
    // blending it over white.
    EXPECT_EQ(buffer.At(1, 1), Canvas::Color(100, 0, 0, 128));
}

TEST(CanvasImageTest, SingularTransformDrawsNoImage)
{
    PixelBuffer image = PatternImage(4, 4);
    PixelBuffer buffer(10, 10);
    Canvas canvas;
    buffer.AttachTo(canvas);
    // Scale(1, 0) collapses y, which makes the transform singular.
    canvas.Scale(1.0, 0.0);
    canvas.TransformImage(image.AsImage(), 0, 0, 10, 10);
    canvas.ResetTransformations();
    canvas.TransformImage(image.AsImage(), 0, 0, 0, 0, 0, 0, 10, 10);  // empty source
    canvas.TransformImage(Canvas::Image(), 0, 0, 10, 10);              // no pixels
    // None of the three calls touches the buffer.
    EXPECT_TRUE(FindInk(buffer, kNothing).empty);
}

TEST(CanvasImageTest, CopyImageIsClippedToTheClipBoxAndTheImage)
{
    PixelBuffer image = PatternImage(10, 10);
    struct Case {
        const char* name;
        int x1, y1, x2, y2;  // source rectangle, or all -1 for the whole image
        double dstX, dstY;
        int expectX1, expectY1, expectX2, expectY2;  // written pixels
        int imageX, imageY;                          // image pixel at (expectX1, expectY1)
    };
    const Case cases[] = {
        {"whole image", -1, -1, -1, -1, 20, 15, 20, 15, 29, 24, 0, 0},
        {"source rectangle includes its last row and column", 0, 0, 9, 9, 3, 4, 3, 4, 12, 13, 0, 0},
        {"source rectangle at the point", 2, 3, 4, 5, 30, 20, 30, 20, 32, 22, 2, 3},
        {"source rectangle beyond the image", 5, 5, 20, 20, 0, 0, 0, 0, 4, 4, 5, 5},
        {"source rectangle before the image", -3, 0, 2, 0, 10, 10, 13, 10, 15, 10, 0, 0},
        {"clip box", -1, -1, -1, -1, 30, 22, 30, 22, 34, 24, 0, 0},
        {"truncated toward zero", -1, -1, -1, -1, -2.7, 3.9, 0, 3, 7, 12, 2, 0},
    };
    for (const Case& test : cases) {
        PixelBuffer buffer(40, 30);
        Canvas canvas;
        buffer.AttachTo(canvas);
        // Only the case named "clip box" sets a clip box. Its fractional edges 34.5 and 24.9 still
        // let pixels 34 and 24 be written.
        if (std::string(test.name) == "clip box") {
            canvas.SetClipBox(0, 0, 34.5, 24.9);
        }
        canvas.SetMasterAlpha(0.25);  // not applied to copies
        // The all -1 marker picks the overload that copies the whole image at a point.
        if (test.x1 == -1 && test.x2 == -1) {
            canvas.CopyImage(image.AsImage(), test.dstX, test.dstY);
        } else {
            canvas.CopyImage(image.AsImage(), test.x1, test.y1, test.x2, test.y2, test.dstX, test.dstY);
        }
        // The ink box is inclusive. For example, the whole 10 x 10 image at (20, 15) covers 20 to
        // 29 and 15 to 24.
        const CanvasTests::InkBox ink = FindInk(buffer, kNothing);
        ASSERT_FALSE(ink.empty) << test.name;
        EXPECT_EQ(ink.x1, test.expectX1) << test.name;
        EXPECT_EQ(ink.y1, test.expectY1) << test.name;
        EXPECT_EQ(ink.x2, test.expectX2) << test.name;
        EXPECT_EQ(ink.y2, test.expectY2) << test.name;
        // Worked cases: x1 of -3 clips to image column 0 and shifts the destination by 3, to 13. A
        // destination of -2.7 truncates to -2, so buffer column 0 shows image column 2 and the
        // copy ends at -2 + 9 = 7.
        EXPECT_EQ(buffer.At(test.expectX1, test.expectY1), image.At(test.imageX, test.imageY)) << test.name;
    }
}

TEST(CanvasImageTest, CopyImageKeepsItsSizeUnderScalingAndWritesPixelsUnchanged)
{
    PixelBuffer image(10, 10);
    image.Fill(Canvas::Color(10, 20, 30, 40));
    PixelBuffer buffer(40, 40);
    Canvas canvas;
    buffer.AttachTo(canvas);
    canvas.ClearAll(kWhite);
    canvas.Scale(2.0, 2.0);
    // Scale 2 moves the point (5, 6) to (10, 12), but the copy stays 10 x 10 pixels: 10 to 19 and
    // 12 to 21.
    canvas.CopyImage(image.AsImage(), 5, 6);
    const CanvasTests::InkBox ink = FindInk(buffer, kWhite);
    EXPECT_EQ(ink.x1, 10);
    EXPECT_EQ(ink.y1, 12);
    EXPECT_EQ(ink.x2, 19);
    EXPECT_EQ(ink.y2, 21);
    // The half-transparent pixel replaces white unchanged, with no blending.
    EXPECT_EQ(buffer.At(15, 15), Canvas::Color(10, 20, 30, 40));
}

TEST(CanvasImageTest, BlendImageBlendsPremultipliedPixelsWithItsAlpha)
{
    PixelBuffer image(10, 10);
    image.Fill(Canvas::Color(100, 0, 0, 128));
    struct Case {
        unsigned alpha;
        Canvas::Color expected;
    };
    const Case cases[] = {
        {255, {227, 127, 127, 255}},  // 100 + 255 * 127 / 255
        {128, {241, 191, 191, 255}},  // source scaled to (50, 0, 0, 64) first
        {0, {255, 255, 255, 255}},
    };
    for (const Case& test : cases) {
        PixelBuffer buffer(30, 30);
        Canvas canvas;
        buffer.AttachTo(canvas);
        canvas.ClearAll(kWhite);
        // The clip box ends at x 14. The source rectangle (2, 1)-(8, 9), including its last row,
        // gives 9 rows placed at y 20 to 28.
        canvas.SetClipBox(0, 0, 14, 30);
        canvas.BlendImage(image.AsImage(), 2, 1, 8, 9, 10, 20, test.alpha);
        EXPECT_TRUE(ColorNear(buffer.At(10, 20), test.expected)) << "alpha " << test.alpha;
        EXPECT_TRUE(ColorNear(buffer.At(14, 28), test.expected)) << "alpha " << test.alpha;
        // Clipped at x = 14 by the clip box and at y = 28 by the source rectangle's last row.
        EXPECT_EQ(buffer.At(15, 20), kWhite);
        EXPECT_EQ(buffer.At(10, 29), kWhite);
        // Column 9 lies just left of the destination point (10, 20).
        EXPECT_EQ(buffer.At(9, 20), kWhite);
    }

    // Compositing modes go through the compositing premultiplied renderer.
    PixelBuffer buffer(20, 20);
    Canvas canvas;
    buffer.AttachTo(canvas);
    canvas.ClearAll(kWhite);
    canvas.SetBlendMode(Canvas::BlendSource);
    // This overload blends the whole image at (0, 0). BlendSource writes its pixels as they are,
    // and (10, 10) lies past the 10 x 10 image.
    canvas.BlendImage(image.AsImage(), 0, 0);
    EXPECT_EQ(buffer.At(5, 5), Canvas::Color(100, 0, 0, 128));
    EXPECT_EQ(buffer.At(10, 10), kWhite);
}

}  // namespace CanvasTests
