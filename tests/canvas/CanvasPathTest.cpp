// Canvas path commands and DrawPath: the entries each command adds, relative points, smooth
// curves, arcs, and what each drawing mode paints.

#include "tests/canvas/CanvasTestSupport.h"

#include <cmath>
#include <functional>
#include <vector>

namespace CanvasTests {

namespace {
// Tests the path that Canvas commands build and how DrawPath paints it. Entries reads the path
// back through PathVertexCount and PathVertex as command and point triples, and ExpectEntries
// compares them with a small tolerance. PathCase tables run each command sequence on a fresh
// Canvas. Further tests check that arcs and ellipses become cubic curves, and check each
// DrawPathFlag mode and fill rule. Line cap and join cases are judged by ExpectCoverage with alpha
// thresholds.
const unsigned kMove = 1;
const unsigned kLine = 2;
const unsigned kCurve3 = 3;
const unsigned kCurve4 = 4;
// This is the command value PathVertex returns for a close entry, whose point reads as (0, 0) in
// the cases below.
const unsigned kClose = 79;

struct Entry {
    unsigned cmd;
    double x;
    double y;
};

struct PathCase {
    const char* name;
    std::function<void(Canvas&)> build;
    std::vector<Entry> expected;
};

std::vector<Entry> Entries(const Canvas& canvas)
{
    std::vector<Entry> entries;
    for (unsigned i = 0; i < canvas.PathVertexCount(); ++i) {
        // The command comes from the return value, and x and y through the out parameters.
        Entry e{};
        e.cmd = canvas.PathVertex(i, e.x, e.y);
        entries.push_back(e);
    }
    return entries;
}

void ExpectEntries(const Canvas& canvas, const std::vector<Entry>& expected, const char* name)
{
    const std::vector<Entry> actual = Entries(canvas);
    // The size is asserted first, so the loop below never indexes past the actual entries.
    ASSERT_EQ(actual.size(), expected.size()) << name;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].cmd, expected[i].cmd) << name << ", entry " << i;
        EXPECT_NEAR(actual[i].x, expected[i].x, 1e-9) << name << ", entry " << i;
        EXPECT_NEAR(actual[i].y, expected[i].y, 1e-9) << name << ", entry " << i;
    }
}
}  // namespace

TEST(CanvasPathTest, CommandsAddTheirEntries)
{
    // Worked cases: a smooth quadric after the curve through (5, 10) to (10, 0) reflects the
    // control point to (15, -10). After a line, the smooth control point is the last point itself.
    // A relative move or vertical line after a close starts from (0, 0), the close entry's point.
    // Smooth curves on an empty path or after a close add nothing.
    const PathCase cases[] = {
        {"move and line",
         [](Canvas& c) {
             c.MoveTo(1, 2);
             c.LineTo(3, 4);
         },
         {{kMove, 1, 2}, {kLine, 3, 4}}},
        {"relative line",
         [](Canvas& c) {
             c.MoveTo(1, 2);
             c.LineRel(3, 4);
         },
         {{kMove, 1, 2}, {kLine, 4, 6}}},
        {"relative on an empty path is absolute", [](Canvas& c) { c.LineRel(3, 4); }, {{kLine, 3, 4}}},
        {"relative move after a close is absolute",
         [](Canvas& c) {
             c.MoveTo(1, 2);
             c.LineTo(5, 2);
             c.ClosePolygon();
             c.MoveRel(5, 5);
         },
         {{kMove, 1, 2}, {kLine, 5, 2}, {kClose, 0, 0}, {kMove, 5, 5}}},
        {"horizontal and vertical lines",
         [](Canvas& c) {
             c.MoveTo(1, 2);
             c.HorLineTo(7);
             c.VerLineTo(9);
             c.HorLineRel(3);
             c.VerLineRel(-4);
         },
         {{kMove, 1, 2}, {kLine, 7, 2}, {kLine, 7, 9}, {kLine, 10, 9}, {kLine, 10, 5}}},
        {"horizontal line on an empty path", [](Canvas& c) { c.HorLineTo(7); }, {{kLine, 7, 0}}},
        {"vertical line after a close takes x of the close",
         [](Canvas& c) {
             c.MoveTo(3, 3);
             c.LineTo(4, 4);
             c.ClosePolygon();
             c.VerLineTo(8);
         },
         {{kMove, 3, 3}, {kLine, 4, 4}, {kClose, 0, 0}, {kLine, 0, 8}}},
        {"quadric",
         [](Canvas& c) {
             c.MoveTo(0, 0);
             c.QuadricCurveTo(5, 10, 10, 0);
         },
         {{kMove, 0, 0}, {kCurve3, 5, 10}, {kCurve3, 10, 0}}},
        {"relative quadric",
         [](Canvas& c) {
             c.MoveTo(10, 10);
             c.QuadricCurveRel(1, 1, 2, 2);
         },
         {{kMove, 10, 10}, {kCurve3, 11, 11}, {kCurve3, 12, 12}}},
        {"smooth quadric reflects the control point",
         [](Canvas& c) {
             c.MoveTo(0, 0);
             c.QuadricCurveTo(5, 10, 10, 0);
             c.QuadricCurveTo(20, 0);
         },
         {{kMove, 0, 0}, {kCurve3, 5, 10}, {kCurve3, 10, 0}, {kCurve3, 15, -10}, {kCurve3, 20, 0}}},
        {"smooth relative quadric",
         [](Canvas& c) {
             c.MoveTo(0, 0);
             c.QuadricCurveTo(5, 10, 10, 0);
             c.QuadricCurveRel(10, 0);
         },
         {{kMove, 0, 0}, {kCurve3, 5, 10}, {kCurve3, 10, 0}, {kCurve3, 15, -10}, {kCurve3, 20, 0}}},
        {"smooth quadric after a line uses the last point",
         [](Canvas& c) {
             c.MoveTo(0, 0);
             c.LineTo(10, 0);
             c.QuadricCurveTo(20, 5);
         },
         {{kMove, 0, 0}, {kLine, 10, 0}, {kCurve3, 10, 0}, {kCurve3, 20, 5}}},
        {"smooth curves need a vertex",
         [](Canvas& c) {
             c.QuadricCurveTo(20, 5);
             c.CubicCurveTo(1, 1, 2, 2);
             c.MoveTo(1, 1);
             c.LineTo(2, 1);
             c.ClosePolygon();
             c.QuadricCurveTo(20, 5);
         },
         {{kMove, 1, 1}, {kLine, 2, 1}, {kClose, 0, 0}}},
        {"cubic",
         [](Canvas& c) {
             c.MoveTo(0, 0);
             c.CubicCurveTo(1, 2, 3, 4, 5, 6);
         },
         {{kMove, 0, 0}, {kCurve4, 1, 2}, {kCurve4, 3, 4}, {kCurve4, 5, 6}}},
        {"relative cubic from one point",
         [](Canvas& c) {
             c.MoveTo(10, 10);
             c.CubicCurveRel(1, 1, 2, 2, 3, 3);
         },
         {{kMove, 10, 10}, {kCurve4, 11, 11}, {kCurve4, 12, 12}, {kCurve4, 13, 13}}},
        {"smooth cubic",
         [](Canvas& c) {
             c.MoveTo(0, 0);
             c.CubicCurveTo(0, 10, 10, 10, 10, 0);
             // The first control point reflects (10, 10) about the end point (10, 0), giving (10,
             // -10).
             c.CubicCurveTo(20, -10, 20, 0);
         },
         {{kMove, 0, 0},
          {kCurve4, 0, 10},
          {kCurve4, 10, 10},
          {kCurve4, 10, 0},
          {kCurve4, 10, -10},
          {kCurve4, 20, -10},
          {kCurve4, 20, 0}}},
        {"smooth relative cubic after a line",
         [](Canvas& c) {
             c.MoveTo(0, 0);
             c.LineTo(10, 0);
             // After a line, the first control point is the line's end, (10, 0). The relative
             // points add to it: (15, 5) and (20, 0).
             c.CubicCurveRel(5, 5, 10, 0);
         },
         {{kMove, 0, 0}, {kLine, 10, 0}, {kCurve4, 10, 0}, {kCurve4, 15, 5}, {kCurve4, 20, 0}}},
        {"close only after a vertex",
         [](Canvas& c) {
             c.ClosePolygon();
             c.MoveTo(1, 1);
             c.ClosePolygon();
             c.ClosePolygon();
         },
         {{kMove, 1, 1}, {kClose, 0, 0}}},
        {"add line", [](Canvas& c) { c.AddLine(1, 2, 3, 4); }, {{kMove, 1, 2}, {kLine, 3, 4}}},
        {"arc on an empty path moves to its end",
         [](Canvas& c) { c.ArcTo(5, 5, 0, false, true, 10, 0); },
         {{kMove, 10, 0}}},
        {"arc with no radius is a line",
         [](Canvas& c) {
             c.MoveTo(0, 0);
             c.ArcTo(0, 5, 0, false, true, 10, 0);
         },
         {{kMove, 0, 0}, {kLine, 10, 0}}},
        {"arc to its own start adds nothing",
         [](Canvas& c) {
             c.MoveTo(3, 4);
             c.ArcTo(5, 5, 0, false, true, 3, 4);
         },
         {{kMove, 3, 4}}},
        {"reset",
         [](Canvas& c) {
             c.MoveTo(1, 1);
             c.ResetPath();
         },
         {}},
    };
    for (const PathCase& test : cases) {
        Canvas canvas;
        test.build(canvas);
        ExpectEntries(canvas, test.expected, test.name);
    }
}

TEST(CanvasPathTest, ArcsAreCubicCurves)
{
    // A half circle of radius 5 from (0, 0) to (10, 0): cubic runs ending on the end point,
    // every point on the circle around (5, 0) or a control point near it.
    Canvas canvas;
    canvas.MoveTo(0, 0);
    canvas.ArcTo(5, 5, 0, false, true, 10, 0);
    std::vector<Entry> entries = Entries(canvas);
    ASSERT_GE(entries.size(), 4u);
    // Each cubic run adds three entries after the starting move.
    EXPECT_EQ((entries.size() - 1) % 3, 0u);
    for (std::size_t i = 1; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].cmd, kCurve4);
    }
    EXPECT_NEAR(entries.back().x, 10.0, 1e-9);
    EXPECT_NEAR(entries.back().y, 0.0, 1e-9);

    // Radii too small to reach the end point are scaled up: the arc still ends there.
    canvas.ResetPath();
    canvas.MoveTo(0, 0);
    // Radii of 2 cannot span the 10-unit chord, so they are scaled up to 5. Every third entry, a
    // curve end point, must then lie 5 from the centre (5, 0).
    canvas.ArcRel(2, 2, 0, false, false, 10, 0);
    entries = Entries(canvas);
    ASSERT_GE(entries.size(), 4u);
    EXPECT_EQ(entries[1].cmd, kCurve4);
    EXPECT_NEAR(entries.back().x, 10.0, 1e-9);
    for (std::size_t i = 3; i < entries.size(); i += 3) {
        EXPECT_NEAR(std::hypot(entries[i].x - 5.0, entries[i].y), 5.0, 1e-9);
    }
}

TEST(CanvasPathTest, AddEllipseIsFourCubicCurvesThenClose)
{
    for (Canvas::Direction dir : {Canvas::CCW, Canvas::CW}) {
        Canvas canvas;
        // The ellipse starts at its rightmost point, 10 + 4 = 14. Four curves of three entries,
        // plus the move and the close, make 14 entries.
        canvas.AddEllipse(10, 20, 4, 2, dir);
        const std::vector<Entry> entries = Entries(canvas);
        ASSERT_EQ(entries.size(), 14u);
        EXPECT_EQ(entries[0].cmd, kMove);
        EXPECT_NEAR(entries[0].x, 14.0, 1e-9);
        EXPECT_NEAR(entries[0].y, 20.0, 1e-9);
        for (std::size_t i = 1; i < 13; ++i) {
            EXPECT_EQ(entries[i].cmd, kCurve4);
        }
        EXPECT_EQ(entries[13].cmd, kClose);
        // The first curve ends at the top (counter-clockwise, +y) or bottom (clockwise).
        EXPECT_NEAR(entries[3].x, 10.0, 1e-9);
        EXPECT_NEAR(entries[3].y, dir == Canvas::CCW ? 22.0 : 18.0, 1e-9);
    }
}

namespace {
const Canvas::Color kBackground(0, 0, 255, 255);
const Canvas::Color kFill(255, 0, 0, 255);
const Canvas::Color kLineColor(0, 255, 0, 255);

struct ModeCase {
    const char* name;
    // The mode is an int, so the unknown value 4 can be cast to DrawPathFlag.
    int mode;
    std::function<void(Canvas&)> setup;
    Canvas::Color inside;  // pixel (20, 20), inside the square
    Canvas::Color edge;    // pixel (9, 20), under the line only
};
}  // namespace

TEST(CanvasPathTest, DrawPathModes)
{
    auto none = [](Canvas&) {};
    const ModeCase cases[] = {
        {"fill only", Canvas::FillOnly, none, kFill, kBackground},
        {"line only", Canvas::StrokeOnly, none, kBackground, kLineColor},
        {"fill and stroke", Canvas::FillAndStroke, none, kFill, kLineColor},
        {"fill with the line colour", Canvas::FillWithLineColor, none, kLineColor, kBackground},
        {"fill only without fill", Canvas::FillOnly, [](Canvas& c) { c.NoFill(); }, kBackground, kBackground},
        {"line only without line", Canvas::StrokeOnly, [](Canvas& c) { c.NoLine(); }, kBackground, kBackground},
        {"line only with width 0", Canvas::StrokeOnly, [](Canvas& c) { c.SetLineWidth(0); }, kBackground, kBackground},
        {"fill with the line colour without line", Canvas::FillWithLineColor, [](Canvas& c) { c.NoLine(); },
         kBackground, kBackground},
        {"unknown mode", 4, none, kBackground, kBackground},
    };
    for (const ModeCase& test : cases) {
        PixelBuffer buffer(40, 40);
        buffer.Fill(kBackground);
        Canvas canvas;
        buffer.AttachTo(canvas);
        canvas.SetFillColor(kFill);
        canvas.SetLineColor(kLineColor);
        // The 4-wide line is centred on the square's edge x = 10, so it covers x 8 to 12 and
        // reaches pixel 9, outside the fill.
        canvas.SetLineWidth(4);
        test.setup(canvas);
        canvas.ResetPath();
        canvas.MoveTo(10, 10);
        canvas.LineTo(30, 10);
        canvas.LineTo(30, 30);
        canvas.LineTo(10, 30);
        canvas.ClosePolygon();
        // FillWithLineColor paints the interior in the line colour and leaves the outline
        // unstroked. An unknown mode, or a missing fill, line or width, paints nothing at the
        // tested pixels.
        canvas.DrawPath(static_cast<Canvas::DrawPathFlag>(test.mode));
        EXPECT_EQ(buffer.At(20, 20), test.inside) << test.name;
        EXPECT_EQ(buffer.At(9, 20), test.edge) << test.name;
    }
}

TEST(CanvasPathTest, FillRuleAndPathWithoutVertex)
{
    for (bool evenOdd : {false, true}) {
        PixelBuffer buffer(40, 40);
        Canvas canvas;
        buffer.AttachTo(canvas);
        canvas.NoLine();
        canvas.SetFillEvenOdd(evenOdd);
        canvas.ResetPath();
        canvas.MoveTo(0, 0);  // two squares turning the same way, one inside the other
        canvas.LineTo(40, 0);
        canvas.LineTo(40, 40);
        canvas.LineTo(0, 40);
        canvas.ClosePolygon();
        canvas.MoveTo(10, 10);
        canvas.LineTo(30, 10);
        canvas.LineTo(30, 30);
        canvas.LineTo(10, 30);
        canvas.ClosePolygon();
        canvas.DrawPath(Canvas::FillOnly);
        EXPECT_EQ(buffer.At(5, 5).a, 255) << "even-odd " << evenOdd;
        // Both squares turn the same way, so the inner one has winding 2. The nonzero rule fills
        // it, and even-odd leaves it as a hole.
        EXPECT_EQ(buffer.At(20, 20).a, evenOdd ? 0 : 255) << "even-odd " << evenOdd;
    }

    PixelBuffer buffer(10, 10);
    Canvas canvas;
    buffer.AttachTo(canvas);
    canvas.ResetPath();
    // ClosePolygon on an empty path adds no entry, so DrawPath has nothing to paint.
    canvas.ClosePolygon();
    canvas.DrawPath(Canvas::FillAndStroke);
    EXPECT_TRUE(CanvasTests::FindInk(buffer, Canvas::Color(0, 0, 0, 0)).empty);
}

namespace {
struct AttributeCase {
    const char* name;
    std::function<void(Canvas&)> set;
    std::vector<std::pair<int, int>> covered;
    std::vector<std::pair<int, int>> uncovered;
};

void ExpectCoverage(const PixelBuffer& buffer, const AttributeCase& test)
{
    for (const auto& p : test.covered) {
        // The 200 and 40 limits leave room for anti-aliased partial coverage near the edges being
        // tested.
        EXPECT_GE(buffer.At(p.first, p.second).a, 200)
            << test.name << ": (" << p.first << ", " << p.second << ") covered";
    }
    for (const auto& p : test.uncovered) {
        EXPECT_LE(buffer.At(p.first, p.second).a, 40)
            << test.name << ": (" << p.first << ", " << p.second << ") uncovered";
    }
}
}  // namespace

TEST(CanvasPathTest, LineCapsAtTheEndOfAWideLine)
{
    // A line from (20, 20) to (60, 20), 10 wide: a square or round cap reaches 5 past the end.
    const AttributeCase cases[] = {
        {"butt", [](Canvas& c) { c.SetLineCap(Canvas::CapButt); }, {{58, 20}}, {{62, 20}, {63, 24}}},
        {"square", [](Canvas& c) { c.SetLineCap(Canvas::CapSquare); }, {{62, 20}, {63, 24}}, {}},
        {"round", [](Canvas& c) { c.SetLineCap(Canvas::CapRound); }, {{62, 20}}, {{63, 24}}},
    };
    for (const AttributeCase& test : cases) {
        PixelBuffer buffer(80, 40);
        Canvas canvas;
        buffer.AttachTo(canvas);
        canvas.SetLineWidth(10);
        test.set(canvas);
        canvas.Line(20, 20, 60, 20);
        ExpectCoverage(buffer, test);
    }
}

TEST(CanvasPathTest, LineJoinsAtARightAngle)
{
    // Corner at (60, 20) of a 10-wide line (20, 20) - (60, 20) - (60, 60); outer corner at
    // (65, 15).
    const AttributeCase cases[] = {
        {"miter", [](Canvas& c) { c.SetLineJoin(Canvas::JoinMiter); }, {{64, 15}, {62, 16}}, {}},
        {"round", [](Canvas& c) { c.SetLineJoin(Canvas::JoinRound); }, {{62, 16}}, {{64, 15}}},
        {"bevel", [](Canvas& c) { c.SetLineJoin(Canvas::JoinBevel); }, {{60, 16}}, {{64, 15}, {62, 16}}},
    };
    for (const AttributeCase& test : cases) {
        PixelBuffer buffer(80, 80);
        Canvas canvas;
        buffer.AttachTo(canvas);
        canvas.SetLineWidth(10);
        // Butt caps are fixed, so the join is the only setting that differs between cases.
        canvas.SetLineCap(Canvas::CapButt);
        test.set(canvas);
        canvas.ResetPath();
        canvas.MoveTo(20, 20);
        canvas.LineTo(60, 20);
        canvas.LineTo(60, 60);
        canvas.DrawPath(Canvas::StrokeOnly);
        ExpectCoverage(buffer, test);
    }
}

}  // namespace CanvasTests
