// Canvas transforms: the order of appended matrices, inverses, lengths, aligned points,
// viewports and the curve approximation that follows the scale.

#include "tests/canvas/CanvasTestSupport.h"

#include <cmath>
#include <functional>

namespace CanvasTests {

namespace {
const double kPi = 3.14159265358979323846;

struct Point {
    double x;
    double y;
};

// x and y are taken by value and WorldToScreen rewrites them in place, so the caller's coordinates
// stay as they were and the mapped pair comes back as a Point.
Point Map(const Canvas& canvas, double x, double y)
{
    canvas.WorldToScreen(x, y);
    return Point{x, y};
}

// build runs on a fresh canvas; world is the point fed in and screen its expected image under the
// built transform.
struct OrderCase {
    const char* name;
    std::function<void(Canvas&)> build;
    Point world;
    Point screen;
};
}  // namespace

// Each later call acts on points after the earlier ones: with Translate(10, 0) then Scale(2, 2),
// world (1, 1) becomes (11, 1) and then (22, 2), while the reverse order gives (2, 2) and then
// (12, 2).
TEST(CanvasTransformTest, AppendedMatricesActAfterTheCurrentTransform)
{
    const OrderCase cases[] = {
        {"translate then scale",
         [](Canvas& c) {
             c.Translate(10, 0);
             c.Scale(2, 2);
         },
         {1, 1},
         {22, 2}},
        {"scale then translate",
         [](Canvas& c) {
             c.Scale(2, 2);
             c.Translate(10, 0);
         },
         {1, 1},
         {12, 2}},
        {"translate then rotate",
         [](Canvas& c) {
             // World (1, 0) moves to (11, 0), and the quarter turn sends (x, y) to (-y, x), giving
             // (0, 11).
             c.Translate(10, 0);
             c.Rotate(kPi / 2);
         },
         {1, 0},
         {0, 11}},
        {"skew", [](Canvas& c) { c.Skew(kPi / 4, 0.0); }, {0, 1}, {1, 1}},
        {"skew y", [](Canvas& c) { c.Skew(0.0, kPi / 4); }, {2, 0}, {2, 2}},
        {"affine after scale",
         [](Canvas& c) {
             c.Scale(2, 2);
             c.Affine(1, 0, 0, 1, 5, 7);
         },
         {1, 1},
         {7, 9}},
        {"affine from transformations",
         [](Canvas& c) {
             Canvas::Transformations tr;
             // The six entries act as x' = m0 x + m2 y + m4 and y' = m1 x + m3 y + m5, so this
             // matrix sends the translated point (4, 0) to (0, 4).
             const double m[6] = {0, 1, -1, 0, 0, 0};  // quarter turn
             for (int i = 0; i < 6; ++i) {
                 tr.affineMatrix[i] = m[i];
             }
             c.Translate(3, 0);
             c.Affine(tr);
         },
         {1, 0},
         {0, 4}},
        {"parallelogram",
         [](Canvas& c) {
             const double para[6] = {0, 0, 20, 0, 20, 30};
             // The source rectangle's corner (10, 10) is expected at the last pair of para, (20,
             // 30).
             c.Parallelogram(0, 0, 10, 10, para);
         },
         {10, 10},
         {20, 30}},
        {"the UI's upward frame",
         [](Canvas& c) {
             c.ResetTransformations();
             c.Scale(1.0, -1.0);
             // The flip runs first, so world y grows upward and world y 0 lands on screen row 480.
             c.Translate(0.0, 480.0);
         },
         {5, 0},
         {5, 480}},
    };
    // Each case gets its own canvas, so no transform carries into the next; the round trip through
    // ScreenToWorld also checks that every built transform inverts to within 1e-9.
    for (const OrderCase& test : cases) {
        Canvas canvas;
        test.build(canvas);
        const Point p = Map(canvas, test.world.x, test.world.y);
        EXPECT_NEAR(p.x, test.screen.x, 1e-9) << test.name;
        EXPECT_NEAR(p.y, test.screen.y, 1e-9) << test.name;

        double x = p.x;
        double y = p.y;
        canvas.ScreenToWorld(x, y);
        EXPECT_NEAR(x, test.world.x, 1e-9) << test.name;
        EXPECT_NEAR(y, test.world.y, 1e-9) << test.name;
    }
}

TEST(CanvasTransformTest, SetTransformationsReplacesAndGetReturnsIt)
{
    Canvas canvas;
    canvas.Translate(100, 100);
    Canvas::Transformations tr;
    const double m[6] = {2, 0, 0, 3, 4, 5};
    for (int i = 0; i < 6; ++i) {
        tr.affineMatrix[i] = m[i];
    }
    // SetTransformations discards the earlier Translate(100, 100): (1, 1) maps to (2 + 4, 3 + 5) =
    // (6, 8), not (106, 108).
    canvas.SetTransformations(tr);
    const Point p = Map(canvas, 1, 1);
    EXPECT_DOUBLE_EQ(p.x, 6.0);
    EXPECT_DOUBLE_EQ(p.y, 8.0);
    const Canvas::Transformations back = canvas.GetTransformations();
    for (int i = 0; i < 6; ++i) {
        EXPECT_DOUBLE_EQ(back.affineMatrix[i], m[i]);
    }
}

TEST(CanvasTransformTest, LengthsAndAlignedPoints)
{
    Canvas canvas;
    EXPECT_NEAR(canvas.WorldToScreen(1.0), 1.0, 1e-7);
    EXPECT_NEAR(canvas.ScreenToWorld(1.0), 1.0, 1e-7);
    double x = 3.2;
    double y = 4.9;
    // Each coordinate moves to the centre of the screen pixel it lies in, floor plus one half: 3.2
    // to 3.5 and 4.9 to 4.5.
    canvas.AlignPoint(x, y);
    EXPECT_DOUBLE_EQ(x, 3.5);
    EXPECT_DOUBLE_EQ(y, 4.5);

    canvas.Scale(4.0, 4.0);
    EXPECT_NEAR(canvas.WorldToScreen(1.0), 4.0, 1e-6);
    EXPECT_NEAR(canvas.ScreenToWorld(8.0), 2.0, 1e-6);
    x = 3.2;
    y = 4.9;
    canvas.AlignPoint(x, y);  // screen (12.8, 19.6) -> (12.5, 19.5)
    // Aligned in screen space, then mapped back by dividing by 4: 12.5 / 4 = 3.125 and 19.5 / 4 =
    // 4.875.
    EXPECT_DOUBLE_EQ(x, 3.125);
    EXPECT_DOUBLE_EQ(y, 4.875);

    // Rotation keeps lengths; a flip too.
    canvas.ResetTransformations();
    canvas.Rotate(0.3);
    canvas.Scale(1.0, -1.0);
    EXPECT_NEAR(canvas.WorldToScreen(10.0), 10.0, 1e-5);
}

TEST(CanvasTransformTest, SingularTransformHasNoInverse)
{
    Canvas canvas;
    // A zero scale collapses every point onto one, so the transform has no inverse.
    canvas.Scale(0.0, 0.0);
    double x = 7.0;
    double y = 8.0;
    canvas.ScreenToWorld(x, y);
    // With no inverse, ScreenToWorld leaves the point as it was.
    EXPECT_EQ(x, 7.0);
    EXPECT_EQ(y, 8.0);
    // Length conversions give 0 both ways under this singular transform.
    EXPECT_EQ(canvas.ScreenToWorld(5.0), 0.0);
    EXPECT_EQ(canvas.WorldToScreen(5.0), 0.0);
}

TEST(CanvasTransformTest, DegenerateParallelogramMapDrawsNothing)
{
    PixelBuffer buffer(20, 20);
    Canvas canvas;
    buffer.AttachTo(canvas);
    const double para[6] = {0, 0, 20, 0, 20, 20};
    // The source rectangle has x1 equal to x2, so no affine map follows from it; the whole-buffer
    // Rectangle drawn next must still leave the buffer without ink.
    canvas.Parallelogram(5, 5, 5, 10, para);  // a rectangle of no width
    canvas.Rectangle(0, 0, 20, 20);
    EXPECT_TRUE(CanvasTests::FindInk(buffer, Canvas::Color(0, 0, 0, 0)).empty);
}

namespace {
// screenX2 and screenY2 set the far corner of a screen rectangle that starts at (0, 0).
struct ViewportCase {
    Canvas::ViewportOption option;
    double screenX2;
    double screenY2;
    Point low;   // image of world (0, 0)
    Point high;  // image of world (10, 10)
};
}  // namespace

TEST(CanvasTransformTest, ViewportOptionsPlaceTheWorldInTheScreenRectangle)
{
    // World (0, 0)-(10, 10) onto a screen rectangle twice as wide as high, or twice as high
    // as wide: the uniform options use the smaller scale and align the rest.
    const ViewportCase cases[] = {
        {Canvas::Anisotropic, 100, 50, {0, 0}, {100, 50}},
        {Canvas::XMinYMin, 100, 50, {0, 0}, {50, 50}},
        {Canvas::XMidYMin, 100, 50, {25, 0}, {75, 50}},
        {Canvas::XMaxYMin, 100, 50, {50, 0}, {100, 50}},
        {Canvas::XMinYMid, 50, 100, {0, 25}, {50, 75}},
        {Canvas::XMidYMid, 100, 50, {25, 0}, {75, 50}},
        {Canvas::XMaxYMid, 100, 50, {50, 0}, {100, 50}},
        {Canvas::XMinYMax, 50, 100, {0, 50}, {50, 100}},
        {Canvas::XMidYMax, 50, 100, {0, 50}, {50, 100}},
        {Canvas::XMaxYMax, 100, 50, {50, 0}, {100, 50}},
        {Canvas::XMidYMid, 50, 100, {0, 25}, {50, 75}},
        {static_cast<Canvas::ViewportOption>(42), 100, 50, {0, 0}, {100, 50}},
    };
    // On 100 by 50, Anisotropic scales x by 10 and y by 5; the uniform options take 5 on both, and
    // Min, Mid and Max put the 50 spare pixels' offset at 0, 25 and 50. The unknown value 42
    // behaves like Anisotropic, and on an axis with no spare room the alignment has no effect.
    for (const ViewportCase& test : cases) {
        Canvas canvas;
        canvas.Viewport(0, 0, 10, 10, 0, 0, test.screenX2, test.screenY2, test.option);
        const Point low = Map(canvas, 0, 0);
        const Point high = Map(canvas, 10, 10);
        EXPECT_NEAR(low.x, test.low.x, 1e-9) << "option " << test.option;
        EXPECT_NEAR(low.y, test.low.y, 1e-9) << "option " << test.option;
        EXPECT_NEAR(high.x, test.high.x, 1e-9) << "option " << test.option;
        EXPECT_NEAR(high.y, test.high.y, 1e-9) << "option " << test.option;
    }

    // Appended after the current transform.
    Canvas canvas;
    canvas.Translate(1, 1);
    // The viewport acts after the translation: world (0, 0) moves to (1, 1), and the tenfold scale
    // puts it at (10, 10).
    canvas.Viewport(0, 0, 10, 10, 0, 0, 100, 100, Canvas::XMidYMid);
    const Point p = Map(canvas, 0, 0);
    EXPECT_NEAR(p.x, 10.0, 1e-9);
    EXPECT_NEAR(p.y, 10.0, 1e-9);
}

TEST(CanvasTransformTest, CurveApproximationFollowsScalingCallsOnly)
{
    // Curves are flattened with the approximation scale of the last scaling call: 1 on a new
    // canvas, 2 after Scale(1, 1), 8 after Scale(4, 4). ResetTransformations, rotations and
    // translations leave it as it is.
    auto draw = [](const std::function<void(Canvas&)>& setup) {
        // Every drawing gets a new buffer and canvas, so only setup differs; with no outline, only
        // the filled ellipse's edge pixels show how finely the curve was flattened.
        PixelBuffer buffer(64, 64);
        Canvas canvas;
        buffer.AttachTo(canvas);
        setup(canvas);
        canvas.NoLine();
        canvas.Ellipse(32, 32, 28, 28);
        return buffer.Bytes();
    };
    const auto fresh = draw([](Canvas&) {});
    const auto unit = draw([](Canvas& c) { c.Scale(1, 1); });
    const auto scaledThenReset = draw([](Canvas& c) {
        c.Scale(4, 4);
        c.ResetTransformations();
    });
    const auto scaledBack = draw([](Canvas& c) {
        c.Scale(4, 4);
        c.Scale(0.25, 0.25);
    });
    const auto turnedAndMoved = draw([](Canvas& c) {
        c.Scale(1, 1);
        c.Rotate(0.0);
        c.Translate(0, 0);
        c.Skew(0.0, 0.0);
    });
    // Scale(1, 1) leaves the matrix at identity yet changes the pixels, so the difference can only
    // come from the approximation scale.
    EXPECT_NE(fresh, unit);
    EXPECT_NE(unit, scaledThenReset);
    // Scale(4, 4) followed by Scale(0.25, 0.25) gives the same pixels as a single Scale(1, 1).
    EXPECT_EQ(unit, scaledBack);
    // The skew by zero also leaves the approximation scale alone.
    EXPECT_EQ(unit, turnedAndMoved);
}

TEST(CanvasTransformTest, DrawingFollowsTheTransform)
{
    // The UI's frame: y upwards from the bottom edge.
    PixelBuffer buffer(20, 20);
    Canvas canvas;
    buffer.AttachTo(canvas);
    canvas.ResetTransformations();
    canvas.Scale(1.0, -1.0);
    // The flip comes first and then the move by the buffer height, so world y 0 is the bottom
    // edge.
    canvas.Translate(0.0, 20.0);
    canvas.NoLine();
    canvas.SetFillColor(255, 0, 0, 255);
    canvas.Rectangle(0, 0, 5, 2);
    const CanvasTests::InkBox ink = CanvasTests::FindInk(buffer, Canvas::Color(0, 0, 0, 0));
    ASSERT_FALSE(ink.empty);
    EXPECT_EQ(ink.x1, 0);
    // Ink bounds are inclusive pixel indices: world x from 0 to 5 fills columns 0 through 4.
    EXPECT_EQ(ink.x2, 4);
    // World y from 0 to 2 maps to screen y from 20 down to 18, which covers rows 18 and 19.
    EXPECT_EQ(ink.y1, 18);
    EXPECT_EQ(ink.y2, 19);
}

}  // namespace CanvasTests
