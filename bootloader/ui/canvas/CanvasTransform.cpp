// Canvas transforms: world to screen and back, and the matrices appended to the transform.

#include "bootloader/ui/canvas/Canvas.h"

#include "bootloader/ui/canvas/CanvasEngine.h"

#include <agg_trans_viewport.h>

#include <cmath>

namespace Boot {

namespace {
const double kLengthFactor = 0.7071068;  // 1 / sqrt(2): the diagonal of a unit square

// Measures how long a length s becomes under m. It maps (0,0) and (s,s), takes the distance
// between them and divides out the diagonal's √2, so translation cancels and rotation keeps the
// length. For example, a scaling by 2 maps (s,s) to (2s,2s), a distance of 2s√2, giving 2s.
double MappedDiagonal(const agg::trans_affine& m, double s)
{
    double x1 = 0.0;
    double y1 = 0.0;
    double x2 = s;
    double y2 = s;
    m.transform(&x1, &y1);
    m.transform(&x2, &y2);
    const double dx = x2 - x1;
    const double dy = y2 - y1;
    return std::sqrt(dx * dx + dy * dy) * kLengthFactor;
}
}  // namespace

void Canvas::WorldToScreen(double& x, double& y) const { engine_->transform.transform(&x, &y); }

double Canvas::WorldToScreen(double scalar) const { return MappedDiagonal(engine_->transform, scalar); }

// When Invert reports the transform singular, x and y are left as given.
void Canvas::ScreenToWorld(double& x, double& y) const
{
    agg::trans_affine inverse = engine_->transform;
    if (CanvasDetail::Invert(inverse)) {
        inverse.transform(&x, &y);
    }
}

// A singular transform has no world size for a screen length, so the result is 0.
double Canvas::ScreenToWorld(double scalar) const
{
    agg::trans_affine inverse = engine_->transform;
    if (!CanvasDetail::Invert(inverse)) {
        return 0.0;
    }
    return MappedDiagonal(inverse, scalar);
}

// Snaps to the centre of the screen pixel the point falls in: a screen x of 3.7 becomes 3.5, and
// the point then goes back to world units.
void Canvas::AlignPoint(double& x, double& y) const
{
    WorldToScreen(x, y);
    x = std::floor(x) + 0.5;
    y = std::floor(y) + 0.5;
    ScreenToWorld(x, y);
}

// The scale is twice the screen size of one world unit: under a scaling by 3 it is 6, so curves
// and strokes are split finer as the view zooms in.
void Canvas::UpdateApproximationScale()
{
    const double scale = WorldToScreen(1.0) * 2.0;
    engine_->convCurve.approximation_scale(scale);
    engine_->convStroke.approximation_scale(scale);
}

Canvas::Transformations Canvas::GetTransformations() const
{
    Transformations tr;
    engine_->transform.store_to(tr.affineMatrix);
    return tr;
}

void Canvas::SetTransformations(const Transformations& tr)
{
    engine_->transform.load_from(tr.affineMatrix);
    UpdateApproximationScale();
}

void Canvas::ResetTransformations() { engine_->transform.reset(); }

void Canvas::Affine(const Transformations& tr)
{
    // The operator *= appends the matrix as a step applied after the current transform, so later
    // calls act on what earlier ones produced.
    engine_->transform *= agg::trans_affine(tr.affineMatrix);
    UpdateApproximationScale();
}

void Canvas::Affine(double sx, double shy, double shx, double sy, double tx, double ty)
{
    engine_->transform *= agg::trans_affine(sx, shy, shx, sy, tx, ty);
    UpdateApproximationScale();
}

// Rotation and translation leave the length MappedDiagonal measures unchanged, so the
// approximation scale stays as it was.
void Canvas::Rotate(double angle) { engine_->transform *= agg::trans_affine_rotation(angle); }

void Canvas::Skew(double sx, double sy)
{
    // The angles become shear factors: x gains tan(sx)·y and y gains tan(sy)·x, so an sx of π/4
    // shifts each point right by its y.
    engine_->transform *= agg::trans_affine(1.0, std::tan(sy), std::tan(sx), 1.0, 0.0, 0.0);
}

void Canvas::Translate(double x, double y) { engine_->transform *= agg::trans_affine_translation(x, y); }

void Canvas::Scale(double sx, double sy)
{
    engine_->transform *= agg::trans_affine_scaling(sx, sy);
    UpdateApproximationScale();
}

void Canvas::Parallelogram(double x1, double y1, double x2, double y2, const double* para)
{
    // para holds the parallelogram's three corners as six doubles, and the rectangle from x1,y1 to
    // x2,y2 maps onto them.
    agg::trans_affine m(x1, y1, x2, y2, para);
    if (!CanvasDetail::IsFinite(m)) {
        // A rectangle of no width or height has no map onto the parallelogram: everything
        // collapses to one point and nothing is drawn.
        m = agg::trans_affine(0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
    }
    engine_->transform *= m;
    UpdateApproximationScale();
}

void Canvas::Viewport(double worldX1, double worldY1, double worldX2, double worldY2, double screenX1, double screenY1,
                      double screenX2, double screenY2, ViewportOption opt)
{
    struct Alignment {
        double x;
        double y;
    };
    // These fractions place the fitted world box in the screen box's spare room: 0 at the low
    // edge, 0.5 centred, 1 at the high edge. A 100×50 world meeting a 200×200 screen scales by 2
    // to 200×100, and a y of 0.5 leaves 50 pixels above and below.
    static const Alignment kAlignments[10] = {
        {0.5, 0.5}, {0.0, 0.0}, {0.5, 0.0}, {1.0, 0.0}, {0.0, 0.5},
        {0.5, 0.5}, {1.0, 0.5}, {0.0, 1.0}, {0.5, 1.0}, {1.0, 1.0},
    };
    agg::trans_viewport vp;
    if (opt >= XMinYMin && opt <= XMaxYMax) {
        vp.preserve_aspect_ratio(kAlignments[opt].x, kAlignments[opt].y, agg::aspect_ratio_meet);
    } else {
        vp.preserve_aspect_ratio(0.5, 0.5, agg::aspect_ratio_stretch);
    }
    vp.world_viewport(worldX1, worldY1, worldX2, worldY2);
    vp.device_viewport(screenX1, screenY1, screenX2, screenY2);
    engine_->transform *= vp.to_affine();
    UpdateApproximationScale();
}

}  // namespace Boot
