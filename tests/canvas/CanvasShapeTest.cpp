// Canvas shapes: the figure each leaves as the current path and what it draws.

#include "tests/canvas/CanvasTestSupport.h"

#include <cmath>
#include <vector>

namespace CanvasTests {

namespace {
// Gives the sweep of the half arc and the angles of the star's corners.
const double kPi = 3.14159265358979323846;
// Every pixel of a fresh buffer is all zero, so FindInk against this colour reports any mark at
// all.
const Canvas::Color kNothing(0, 0, 0, 0);
const Canvas::Color kRed(255, 0, 0, 255);

// Returns the command of the path's last vertex and discards its coordinates. It needs a non-empty
// path, so callers use it only after drawing a shape.
unsigned LastCommand(const Canvas& canvas)
{
    double x = 0.0;
    double y = 0.0;
    return canvas.PathVertex(canvas.PathVertexCount() - 1, x, y);
}

// Covered and Uncovered test only alpha, leaving a gap from 41 to 199 where antialiased edge
// pixels count as neither; probes therefore sit clear of edges.
bool Covered(const PixelBuffer& buffer, unsigned x, unsigned y) { return buffer.At(x, y).a >= 200; }

bool Uncovered(const PixelBuffer& buffer, unsigned x, unsigned y) { return buffer.At(x, y).a <= 40; }

// An opaque red fill with no outline, so every mark comes from the fill; untouched pixels keep
// alpha 0.
struct Scene {
    PixelBuffer buffer;
    Canvas canvas;
    explicit Scene(unsigned width = 120, unsigned height = 80) : buffer(width, height)
    {
        buffer.AttachTo(canvas);
        canvas.NoLine();
        canvas.SetFillColor(kRed);
    }
};
}  // namespace

TEST(CanvasShapeTest, RectangleCornersInOrderAndReversedCornersDrawTheSame)
{
    Scene normal;
    normal.canvas.MoveTo(1, 1);  // replaced by the shape
    normal.canvas.Rectangle(10, 20, 30, 40);
    const double expected[4][2] = {{10, 20}, {30, 20}, {30, 40}, {10, 40}};
    // Four corners plus one closing entry; the earlier MoveTo vertex is gone, or the count would
    // be 6.
    ASSERT_EQ(normal.canvas.PathVertexCount(), 5u);
    for (unsigned i = 0; i < 4; ++i) {
        double x = 0.0;
        double y = 0.0;
        EXPECT_EQ(normal.canvas.PathVertex(i, x, y), i == 0 ? 1u : 2u);
        EXPECT_EQ(x, expected[i][0]);
        EXPECT_EQ(y, expected[i][1]);
    }
    // The closing entry carries 79, the same last command that the ellipse, star and closed
    // polyline end with.
    EXPECT_EQ(LastCommand(normal.canvas), 79u);

    Scene reversed;
    reversed.canvas.Rectangle(30, 40, 10, 20);
    // Corners given in either order make the same rectangle, so the two buffers match byte for
    // byte.
    EXPECT_EQ(normal.buffer.Bytes(), reversed.buffer.Bytes());
    EXPECT_TRUE(Covered(normal.buffer, 10, 20));
    // The fill covers columns 10 to 29, so pixel 30 lies just outside the edge x = 30.
    EXPECT_TRUE(Uncovered(normal.buffer, 30, 20));
}

TEST(CanvasShapeTest, RoundedRectangles)
{
    // A radius larger than half the shorter side shrinks until the corners fit: 100 x 40
    // with radius 100 becomes radius 20, a stadium.
    {
        Scene s;
        s.canvas.RoundedRect(10, 10, 110, 50, 100);
        EXPECT_TRUE(Covered(s.buffer, 60, 10));
        EXPECT_TRUE(Covered(s.buffer, 11, 30));
        EXPECT_TRUE(Covered(s.buffer, 30, 30));
        // With radius 20 the top-left corner circle is centred at (30, 30), and pixel centre
        // (12.5, 12.5) lies about 24.7 from it, outside; (107, 47) mirrors this at centre (90,
        // 30).
        EXPECT_TRUE(Uncovered(s.buffer, 12, 12));
        EXPECT_TRUE(Uncovered(s.buffer, 107, 47));
        // 79 is 0x4F, so the mask compares exactly those bits and ignores any others set in the
        // last command.
        EXPECT_EQ(LastCommand(s.canvas) & 0x4Fu, 79u);
    }
    // Elliptical corners 40 by 10 against circular corners of 10.
    {
        Scene circular;
        circular.canvas.RoundedRect(10, 10, 110, 50, 10);
        Scene elliptical;
        elliptical.canvas.RoundedRect(10, 10, 110, 50, 40, 10);
        EXPECT_TRUE(Covered(circular.buffer, 15, 12));
        // At pixel centre (15.5, 12.5) the circle centred at (20, 20) is about 8.75 away, inside
        // radius 10. For the 40 by 10 ellipse centred at (50, 20), ((15.5-50)/40)^2 +
        // ((12.5-20)/10)^2 is about 1.31, outside.
        EXPECT_TRUE(Uncovered(elliptical.buffer, 15, 12));
        // At (45.5, 11.5) the same sum is about 0.74, inside.
        EXPECT_TRUE(Covered(elliptical.buffer, 45, 11));
    }
    // Square corners at the smaller y, round ones at the larger y.
    {
        Scene s;
        s.canvas.RoundedRect(110, 50, 10, 10, 0, 0, 15, 15);
        EXPECT_TRUE(Covered(s.buffer, 10, 10));
        EXPECT_TRUE(Covered(s.buffer, 109, 10));
        // (10.5, 49.5) lies about 20.5 from the corner centre (25, 35), outside radius 15.
        EXPECT_TRUE(Uncovered(s.buffer, 10, 49));
        EXPECT_TRUE(Uncovered(s.buffer, 109, 49));
    }
}

TEST(CanvasShapeTest, EllipseIsClosedAndArcIsNot)
{
    Scene ellipse;
    ellipse.canvas.Ellipse(60, 40, 30, 20);
    EXPECT_EQ(LastCommand(ellipse.canvas), 79u);
    EXPECT_TRUE(Covered(ellipse.buffer, 60, 40));
    EXPECT_TRUE(Covered(ellipse.buffer, 88, 40));
    // ((85.5-60)/30)^2 + ((25.5-40)/20)^2 is about 1.25, outside the ellipse.
    EXPECT_TRUE(Uncovered(ellipse.buffer, 85, 25));

    // A half arc, stroked only: its ends are not joined.
    Scene arc;
    arc.canvas.SetLineColor(kRed);
    arc.canvas.SetLineWidth(2);
    arc.canvas.SetLineCap(Canvas::CapButt);
    // With y growing downward, the sweep from 0 to pi passes angle pi/2 at (60, 70); butt caps
    // keep the stroke from running past either end.
    arc.canvas.Arc(60, 40, 30, 30, 0, kPi);
    EXPECT_EQ(LastCommand(arc.canvas), 4u);
    EXPECT_TRUE(Covered(arc.buffer, 60, 70));  // top of the arc
    // Although a red fill colour is set, the centre stays clear, and the far half at (60, 10) is
    // never drawn.
    EXPECT_TRUE(Uncovered(arc.buffer, 60, 40));
    EXPECT_TRUE(Uncovered(arc.buffer, 60, 10));
}

TEST(CanvasShapeTest, StarHasTwoCornersPerRayOuterFirst)
{
    Scene s;
    s.canvas.Star(60, 40, 10, 30, kPi / 2, 5);
    // Five rays give 10 corners plus one closing entry.
    ASSERT_EQ(s.canvas.PathVertexCount(), 11u);
    for (unsigned i = 0; i < 10; ++i) {
        double x = 0.0;
        double y = 0.0;
        EXPECT_EQ(s.canvas.PathVertex(i, x, y), i == 0 ? 1u : 2u);
        // Corners alternate between radius 30 and radius 10, each pi/5 further on; corner 0 is (60
        // + 30 cos(pi/2), 40 + 30 sin(pi/2)) = (60, 70).
        const double radius = i % 2 == 0 ? 30.0 : 10.0;
        const double angle = kPi / 2 + i * kPi / 5;
        EXPECT_NEAR(x, 60 + radius * std::cos(angle), 1e-9) << "corner " << i;
        EXPECT_NEAR(y, 40 + radius * std::sin(angle), 1e-9) << "corner " << i;
    }
    EXPECT_EQ(LastCommand(s.canvas), 79u);
    EXPECT_TRUE(Covered(s.buffer, 60, 40));
    EXPECT_TRUE(Covered(s.buffer, 60, 60));  // the first ray points along +y
    // Corners 9 and 1 lie near (65.9, 48.1) and (54.1, 48.1), so (72, 60) falls in the notch
    // beside the first ray.
    EXPECT_TRUE(Uncovered(s.buffer, 72, 60));
}

TEST(CanvasShapeTest, PolylineStrokesAClosedFigureAndPolygonFillsIt)
{
    const double points[6] = {10, 10, 100, 10, 10, 70};
    Scene line;
    line.canvas.SetLineColor(kRed);
    line.canvas.SetLineWidth(2);
    line.canvas.Polyline(points, 3);
    // Three points plus one closing entry.
    EXPECT_EQ(line.canvas.PathVertexCount(), 4u);
    EXPECT_EQ(LastCommand(line.canvas), 79u);
    EXPECT_TRUE(Covered(line.buffer, 10, 40));    // on the closing side (10,70)-(10,10)
    EXPECT_TRUE(Uncovered(line.buffer, 30, 30));  // inside: not filled

    Scene polygon;
    polygon.canvas.Polygon(points, 3);
    EXPECT_EQ(polygon.canvas.PathVertexCount(), 4u);
    // At y = 30.5 the slanted side passes x = 100 - 90 * 20.5 / 60 = 69.25, so (30, 30) is inside.
    EXPECT_TRUE(Covered(polygon.buffer, 30, 30));

    Scene empty;
    empty.canvas.SetLineColor(kRed);
    // A count of 0, even with a null array, adds nothing, so every pixel stays all zero.
    empty.canvas.Polygon(points, 0);
    empty.canvas.Polyline(nullptr, 0);
    EXPECT_TRUE(FindInk(empty.buffer, kNothing).empty);
}

TEST(CanvasShapeTest, TriangleLineAndCurves)
{
    Scene triangle;
    triangle.canvas.Triangle(10, 10, 100, 10, 10, 70);
    EXPECT_EQ(triangle.canvas.PathVertexCount(), 4u);
    EXPECT_TRUE(Covered(triangle.buffer, 30, 30));
    // At y = 60.5 the slanted side is at x = 24.25, far to the left of 90.
    EXPECT_TRUE(Uncovered(triangle.buffer, 90, 60));

    // Line and curves are stroked only, even with a fill colour set.
    Scene line;
    line.canvas.SetLineColor(kRed);
    line.canvas.SetLineWidth(2);
    line.canvas.Line(10, 40, 110, 40);
    // Only the two end points; a width-2 stroke centred on y = 40 covers rows 39 and 40 and leaves
    // row 43 clear.
    EXPECT_EQ(line.canvas.PathVertexCount(), 2u);
    EXPECT_TRUE(Covered(line.buffer, 60, 40));
    EXPECT_TRUE(Uncovered(line.buffer, 60, 43));

    Scene quadric;
    quadric.canvas.SetLineColor(kRed);
    quadric.canvas.SetLineWidth(2);
    quadric.canvas.Curve(10, 10, 60, 110, 110, 10);  // peaks at y = 60 at x = 60
    EXPECT_EQ(quadric.canvas.PathVertexCount(), 3u);
    // At t = 0.5, y = 0.25*10 + 0.5*110 + 0.25*10 = 60, and either row near the peak may receive
    // the stroke's full cover.
    EXPECT_TRUE(Covered(quadric.buffer, 60, 59) || Covered(quadric.buffer, 60, 60));
    EXPECT_TRUE(Uncovered(quadric.buffer, 60, 40));

    Scene cubic;
    cubic.canvas.SetLineColor(kRed);
    cubic.canvas.SetLineWidth(2);
    cubic.canvas.Curve(10, 10, 10, 90, 110, 90, 110, 10);  // peaks at y = 70 at x = 60
    EXPECT_EQ(cubic.canvas.PathVertexCount(), 4u);
    // At t = 0.5, y = (10 + 3*90 + 3*90 + 10) / 8 = 70 and x = (10 + 30 + 330 + 110) / 8 = 60.
    EXPECT_TRUE(Covered(cubic.buffer, 60, 69) || Covered(cubic.buffer, 60, 70));
    EXPECT_TRUE(Uncovered(cubic.buffer, 60, 40));
}

}  // namespace CanvasTests
