// Canvas shapes: each replaces the current path by its own figure and draws it.

#include "bootloader/ui/canvas/Canvas.h"

#include "bootloader/ui/canvas/CanvasEngine.h"

#include <agg_bezier_arc.h>
#include <agg_rounded_rect.h>

#include <cmath>
#include <utility>

namespace Boot {

namespace {
// The corner radii of a rounded rectangle, corners 1 to 4 counter-clockwise from
// (x1, y1): 1 bottom left, 2 bottom right, 3 top right, 4 top left.
struct CornerRadii {
    // Horizontal radii per corner, with the vertical radii in ry and the same order.
    double rx[4];
    double ry[4];
};

// When the radii of the two corners of a side add up to more than the side's length, all
// radii shrink by one factor, the smallest ratio of side length to radius sum.
void FitRadii(CornerRadii& radii, double width, double height)
{
    // A side whose radii sum to 0 gives infinity, or NaN when the side is also 0, and neither
    // lowers k. For example, width 10 with bottom radii 4 and 8 gives 10 / 12, and every radius is
    // scaled by that factor.
    const double ratios[4] = {
        width / (radii.rx[0] + radii.rx[1]),   // bottom side
        width / (radii.rx[2] + radii.rx[3]),   // top side
        height / (radii.ry[0] + radii.ry[3]),  // left side
        height / (radii.ry[1] + radii.ry[2]),  // right side
    };
    double k = 1.0;
    for (double t : ratios) {
        if (t < k) {
            k = t;
        }
    }
    if (k < 1.0) {
        for (int i = 0; i < 4; ++i) {
            radii.rx[i] *= k;
            radii.ry[i] *= k;
        }
    }
}

void AddRoundedRect(agg::path_storage& path, double x1, double y1, double x2, double y2, CornerRadii radii,
                    double approximationScale)
{
    // The corners are put in order first, so the side lengths given to FitRadii are never
    // negative.
    if (x1 > x2) {
        std::swap(x1, x2);
    }
    if (y1 > y2) {
        std::swap(y1, y2);
    }
    FitRadii(radii, x2 - x1, y2 - y1);
    // Starts with zero radii, and the next line sets each corner on its own.
    agg::rounded_rect rect(x1, y1, x2, y2, 0.0);
    rect.radius(radii.rx[0], radii.ry[0], radii.rx[1], radii.ry[1], radii.rx[2], radii.ry[2], radii.rx[3], radii.ry[3]);
    // A larger scale gives more points on the corner curves.
    rect.approximation_scale(approximationScale);
    CanvasDetail::AppendPath(path, rect);
}
}  // namespace

void Canvas::Line(double x1, double y1, double x2, double y2)
{
    // Each shape discards the current path, so any path under construction is lost.
    engine_->path.remove_all();
    AddLine(x1, y1, x2, y2);
    DrawPath(StrokeOnly);
}

void Canvas::Triangle(double x1, double y1, double x2, double y2, double x3, double y3)
{
    agg::path_storage& path = engine_->path;
    path.remove_all();
    path.move_to(x1, y1);
    path.line_to(x2, y2);
    path.line_to(x3, y3);
    path.close_polygon();
    DrawPath(FillAndStroke);
}

void Canvas::AddRectanglePath(double x1, double y1, double x2, double y2)
{
    agg::path_storage& path = engine_->path;
    path.move_to(x1, y1);
    path.line_to(x2, y1);
    path.line_to(x2, y2);
    path.line_to(x1, y2);
    path.close_polygon();
}

void Canvas::Rectangle(double x1, double y1, double x2, double y2)
{
    engine_->path.remove_all();
    AddRectanglePath(x1, y1, x2, y2);
    DrawPath(FillAndStroke);
}

void Canvas::RoundedRect(double x1, double y1, double x2, double y2, double r)
{
    engine_->path.remove_all();
    const CornerRadii radii{{r, r, r, r}, {r, r, r, r}};
    // The curve precision follows the world-to-screen scale, so corners stay smooth when zoomed
    // in. The two-radius form uses a fixed scale of 1.
    AddRoundedRect(engine_->path, x1, y1, x2, y2, radii, WorldToScreen(1.0) * 2.0);
    DrawPath(FillAndStroke);
}

void Canvas::RoundedRect(double x1, double y1, double x2, double y2, double rx, double ry)
{
    engine_->path.remove_all();
    const CornerRadii radii{{rx, rx, rx, rx}, {ry, ry, ry, ry}};
    AddRoundedRect(engine_->path, x1, y1, x2, y2, radii, 1.0);
    DrawPath(FillAndStroke);
}

void Canvas::RoundedRect(double x1, double y1, double x2, double y2, double rxBottom, double ryBottom, double rxTop,
                         double ryTop)
{
    engine_->path.remove_all();
    // Corners 1 and 2 lie on the y1 side and take the bottom radii, while corners 3 and 4 take the
    // top ones.
    const CornerRadii radii{{rxBottom, rxBottom, rxTop, rxTop}, {ryBottom, ryBottom, ryTop, ryTop}};
    AddRoundedRect(engine_->path, x1, y1, x2, y2, radii, WorldToScreen(1.0) * 2.0);
    DrawPath(FillAndStroke);
}

void Canvas::Ellipse(double cx, double cy, double rx, double ry)
{
    engine_->path.remove_all();
    agg::bezier_arc arc(cx, cy, rx, ry, 0.0, 2.0 * agg::pi);
    CanvasDetail::AppendPath(engine_->path, arc);
    engine_->path.close_polygon();
    DrawPath(FillAndStroke);
}

// The arc is left open and only stroked, from start through sweep, in radians.
void Canvas::Arc(double cx, double cy, double rx, double ry, double start, double sweep)
{
    engine_->path.remove_all();
    agg::bezier_arc arc(cx, cy, rx, ry, start, sweep);
    CanvasDetail::AppendPath(engine_->path, arc);
    DrawPath(StrokeOnly);
}

// The outline alternates outer points at r2 and inner points at r1, each pi / numRays apart. For
// example, 5 rays give 10 vertices at 36-degree steps. numRays of 0 or below builds no points.
void Canvas::Star(double cx, double cy, double r1, double r2, double startAngle, int numRays)
{
    agg::path_storage& path = engine_->path;
    path.remove_all();
    const double da = numRays > 0 ? agg::pi / numRays : 0.0;
    double a = startAngle;
    for (int i = 0; i < numRays; ++i) {
        const double x = cx + std::cos(a) * r2;
        const double y = cy + std::sin(a) * r2;
        if (i == 0) {
            path.move_to(x, y);
        } else {
            path.line_to(x, y);
        }
        a += da;
        path.line_to(cx + std::cos(a) * r1, cy + std::sin(a) * r1);
        a += da;
    }
    ClosePolygon();
    DrawPath(FillAndStroke);
}

void Canvas::Curve(double x1, double y1, double x2, double y2, double x3, double y3)
{
    agg::path_storage& path = engine_->path;
    path.remove_all();
    path.move_to(x1, y1);
    path.curve3(x2, y2, x3, y3);
    DrawPath(StrokeOnly);
}

void Canvas::Curve(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4)
{
    agg::path_storage& path = engine_->path;
    path.remove_all();
    path.move_to(x1, y1);
    path.curve4(x2, y2, x3, y3, x4, y4);
    DrawPath(StrokeOnly);
}

namespace {
// The points as a move-to and line-tos, then an end of figure with the close flag (also
// after no point at all: a figure with no points, which draws nothing).
void AddClosedPoints(agg::path_storage& path, const double* xy, int numPoints)
{
    path.remove_all();
    // Reads 2 * numPoints doubles. A null xy adds no points.
    for (int i = 0; i < numPoints && xy != nullptr; ++i) {
        if (i == 0) {
            path.move_to(xy[0], xy[1]);
        } else {
            path.line_to(xy[2 * i], xy[2 * i + 1]);
        }
    }
    // The closing command is added directly, so even an empty figure ends with it.
    path.vertices().add_vertex(0.0, 0.0, agg::path_cmd_end_poly | agg::path_flags_close);
}
}  // namespace

void Canvas::Polygon(const double* xy, int numPoints)
{
    AddClosedPoints(engine_->path, xy, numPoints);
    ClosePolygon();
    DrawPath(FillAndStroke);
}

void Canvas::Polyline(const double* xy, int numPoints)
{
    AddClosedPoints(engine_->path, xy, numPoints);
    // Strokes the figure exactly as AddClosedPoints built it.
    DrawPath(StrokeOnly);
}

}  // namespace Boot
