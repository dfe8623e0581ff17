// Canvas path commands and drawing the current path.

#include "bootloader/ui/canvas/Canvas.h"

#include "bootloader/ui/canvas/CanvasRender.h"

#include <agg_bezier_arc.h>

#include <cmath>

namespace Boot {

// Shapes and TransformImage also empty the path themselves, so this is needed only before building
// a path by hand.
void Canvas::ResetPath() { engine_->path.remove_all(); }

void Canvas::MoveTo(double x, double y) { engine_->path.move_to(x, y); }

// The relative commands offset from the path's last vertex.
void Canvas::MoveRel(double dx, double dy) { engine_->path.move_rel(dx, dy); }

void Canvas::LineTo(double x, double y) { engine_->path.line_to(x, y); }

void Canvas::LineRel(double dx, double dy) { engine_->path.line_rel(dx, dy); }

void Canvas::HorLineTo(double x) { engine_->path.hline_to(x); }

void Canvas::HorLineRel(double dx) { engine_->path.hline_rel(dx); }

void Canvas::VerLineTo(double y) { engine_->path.vline_to(y); }

void Canvas::VerLineRel(double dy) { engine_->path.vline_rel(dy); }

// Takes the arc from the current point to (x, y) in endpoint form: radii, x-axis rotation, then
// the large-arc and sweep flags choose among the candidate arcs.
void Canvas::ArcTo(double rx, double ry, double angle, bool largeArcFlag, bool sweepFlag, double x, double y)
{
    engine_->path.arc_to(rx, ry, angle, largeArcFlag, sweepFlag, x, y);
}

void Canvas::ArcRel(double rx, double ry, double angle, bool largeArcFlag, bool sweepFlag, double dx, double dy)
{
    engine_->path.arc_rel(rx, ry, angle, largeArcFlag, sweepFlag, dx, dy);
}

void Canvas::QuadricCurveTo(double xCtrl, double yCtrl, double xTo, double yTo)
{
    engine_->path.curve3(xCtrl, yCtrl, xTo, yTo);
}

void Canvas::QuadricCurveRel(double dxCtrl, double dyCtrl, double dxTo, double dyTo)
{
    engine_->path.curve3_rel(dxCtrl, dyCtrl, dxTo, dyTo);
}

// With no control point given, the control is derived from the previous vertices.
void Canvas::QuadricCurveTo(double xTo, double yTo) { engine_->path.curve3(xTo, yTo); }

void Canvas::QuadricCurveRel(double dxTo, double dyTo) { engine_->path.curve3_rel(dxTo, dyTo); }

void Canvas::CubicCurveTo(double xCtrl1, double yCtrl1, double xCtrl2, double yCtrl2, double xTo, double yTo)
{
    engine_->path.curve4(xCtrl1, yCtrl1, xCtrl2, yCtrl2, xTo, yTo);
}

void Canvas::CubicCurveRel(double dxCtrl1, double dyCtrl1, double dxCtrl2, double dyCtrl2, double dxTo, double dyTo)
{
    engine_->path.curve4_rel(dxCtrl1, dyCtrl1, dxCtrl2, dyCtrl2, dxTo, dyTo);
}

// With one control point given, the first control is derived from the previous vertices.
void Canvas::CubicCurveTo(double xCtrl2, double yCtrl2, double xTo, double yTo)
{
    engine_->path.curve4(xCtrl2, yCtrl2, xTo, yTo);
}

void Canvas::CubicCurveRel(double dxCtrl2, double dyCtrl2, double dxTo, double dyTo)
{
    engine_->path.curve4_rel(dxCtrl2, dyCtrl2, dxTo, dyTo);
}

void Canvas::AddLine(double x1, double y1, double x2, double y2)
{
    engine_->path.move_to(x1, y1);
    engine_->path.line_to(x2, y2);
}

void Canvas::AddEllipse(double cx, double cy, double rx, double ry, Direction dir)
{
    // A positive sweep runs counter-clockwise and a negative one clockwise. Direction matters with
    // the non-zero fill rule when figures overlap.
    const double sweep = dir == CCW ? 2.0 * agg::pi : -2.0 * agg::pi;
    agg::bezier_arc arc(cx, cy, rx, ry, 0.0, sweep);
    CanvasDetail::AppendPath(engine_->path, arc);
    engine_->path.close_polygon();
}

void Canvas::ClosePolygon() { engine_->path.close_polygon(); }

unsigned Canvas::PathVertexCount() const { return engine_->path.total_vertices(); }

// An index past the end gives a stop command and the point (0, 0).
unsigned Canvas::PathVertex(unsigned index, double& x, double& y) const
{
    x = 0.0;
    y = 0.0;
    if (index >= engine_->path.total_vertices()) {
        return agg::path_cmd_stop;
    }
    return engine_->path.vertex(index, &x, &y);
}

// Fills go through pathTransform and strokes through strokeTransform. A paint with alpha 0 is
// skipped, and a stroke also needs a positive width.
void Canvas::DrawPath(DrawPathFlag flag)
{
    Engine& e = *engine_;
    e.rasterizer.reset();
    switch (flag) {
    case FillOnly:
        if (fill_.color.a != 0) {
            e.rasterizer.add_path(e.pathTransform);
            Render(e.rasterizer, e.scanline, true);
        }
        break;

    case StrokeOnly:
        if (line_.color.a != 0 && lineWidth_ > 0.0) {
            e.rasterizer.add_path(e.strokeTransform);
            Render(e.rasterizer, e.scanline, false);
        }
        break;

    case FillAndStroke:
        if (fill_.color.a != 0) {
            e.rasterizer.add_path(e.pathTransform);
            Render(e.rasterizer, e.scanline, true);
        }
        if (line_.color.a != 0 && lineWidth_ > 0.0) {
            // Resets the rasteriser so the fill's cells are not drawn again with the stroke.
            e.rasterizer.reset();
            e.rasterizer.add_path(e.strokeTransform);
            Render(e.rasterizer, e.scanline, false);
        }
        break;

    case FillWithLineColor:
        // Fills the path's area using the line paint rather than the fill paint.
        if (line_.color.a != 0) {
            e.rasterizer.add_path(e.pathTransform);
            Render(e.rasterizer, e.scanline, false);
        }
        break;

    default:
        break;
    }
}

}  // namespace Boot
