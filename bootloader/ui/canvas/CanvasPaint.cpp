// Canvas paint: solid colours, gradient tables and geometry, and the line attributes.

#include "bootloader/ui/canvas/Canvas.h"

#include "bootloader/ui/canvas/CanvasEngine.h"

#include <cmath>

namespace Boot {

namespace {
// Floor division by 256 of a possibly negative product.
int FloorDiv256(int v) { return v >= 0 ? v / 256 : -((-v + 255) / 256); }

// Adds the floored share of the difference to from and keeps the low byte. For example, from 200
// and to 100 with w 128 gives delta -12800, floor -50, result 150. With w 256 the result is
// exactly to.
std::uint8_t Channel(std::uint8_t from, std::uint8_t to, unsigned w)
{
    const int delta = (static_cast<int>(to) - static_cast<int>(from)) * static_cast<int>(w);
    return static_cast<std::uint8_t>((static_cast<int>(from) + FloorDiv256(delta)) & 0xFF);
}

// c1 moved toward c2 by t: each channel c1 + ((c2 - c1) * w) / 256, w = t * 256 rounded.
agg::rgba8 Between(const Canvas::Color& c1, const Canvas::Color& c2, double t)
{
    // t from 0 to 1 gives w from 0 to 256. For example, t 0.5 gives 128.
    const unsigned w = static_cast<unsigned>(t * 256.0 + 0.5);
    return agg::rgba8(Channel(c1.r, c2.r, w), Channel(c1.g, c2.g, w), Channel(c1.b, c2.b, w), Channel(c1.a, c2.a, w));
}

// c1 below the ramp, c2 above it; the ramp of 2k entries is centred on entry 128, k being
// profile * halfWidth truncated. A ramp reaching past the table is cut at its ends.
void BuildTwoColorTable(CanvasGradientTable& table, const Canvas::Color& c1, const Canvas::Color& c2, double profile,
                        int halfWidth)
{
    double scaled = profile * halfWidth;
    // A NaN compares unequal to itself, so it becomes 0. The clamps below keep the cast to int in
    // range.
    if (!(scaled == scaled)) {
        scaled = 0.0;
    }
    if (scaled > 1.0e6) {
        scaled = 1.0e6;
    }
    if (scaled < -1.0e6) {
        scaled = -1.0e6;
    }
    const int k = static_cast<int>(scaled);
    // For example, profile 0.5 with half width 127 gives k 63, start 65 and end 191. A k of zero
    // or below leaves a one-entry ramp, whose only entry is c1, so the table steps straight from
    // c1 to c2.
    const int start = 128 - k;
    int end = 128 + k;
    if (end <= start) {
        end = start + 1;
    }
    for (int i = 0; i < 256; ++i) {
        if (i < start) {
            table.entries[i] = CanvasDetail::ToAgg(c1);
        } else if (i >= end) {
            table.entries[i] = CanvasDetail::ToAgg(c2);
        } else {
            // The ramp's first entry is c1 itself, and the last step stops one short of c2.
            table.entries[i] = Between(c1, c2, double(i - start) / double(end - start));
        }
    }
}

void BuildThreeColorTable(CanvasGradientTable& table, const Canvas::Color& c1, const Canvas::Color& c2,
                          const Canvas::Color& c3)
{
    // Entries 127 and 128 are both c2, since each half runs its full span over 127 steps.
    for (int i = 0; i < 128; ++i) {
        table.entries[i] = Between(c1, c2, double(i) / 127.0);
    }
    for (int i = 128; i < 256; ++i) {
        table.entries[i] = Between(c2, c3, double(i - 128) / 127.0);
    }
}

// At profile 1 the fill ramp spans entries 1 to 254, while the line ramp (k 128) covers the whole
// table from 0 to 255.
const int kFillHalfWidth = 127;
const int kLineHalfWidth = 128;
// DrawPath skips a paint whose alpha is 0, so gradient paint carries this opaque colour to stay
// drawable.
const Canvas::Color kGradientPaintColor(0, 0, 0, 255);
}  // namespace

void Canvas::SetFillColor(Color c)
{
    fill_.color = c;
    fill_.kind = Solid;
}

void Canvas::SetFillColor(unsigned r, unsigned g, unsigned b, unsigned a) { SetFillColor(Color(r, g, b, a)); }

// A colour with alpha 0 makes DrawPath leave out the fill.
void Canvas::NoFill() { SetFillColor(Color(0, 0, 0, 0)); }

void Canvas::SetLineColor(Color c)
{
    line_.color = c;
    line_.kind = Solid;
}

void Canvas::SetLineColor(unsigned r, unsigned g, unsigned b, unsigned a) { SetLineColor(Color(r, g, b, a)); }

void Canvas::NoLine() { SetLineColor(Color(0, 0, 0, 0)); }

// The gradient matrix rotates x onto the line's direction, moves the origin to (x1, y1) and then
// applies the canvas transform. Once inverted, it maps screen pixels to distance along the line.
void Canvas::SetLinearGradient(bool fillPaint, double x1, double y1, double x2, double y2, Color c1, Color c2,
                               double profile)
{
    Paint& paint = fillPaint ? fill_ : line_;
    Engine::GradientPaint& grad = fillPaint ? engine_->fillGradient : engine_->lineGradient;
    BuildTwoColorTable(grad.table, c1, c2, profile, fillPaint ? kFillHalfWidth : kLineHalfWidth);

    const double dx = x2 - x1;
    const double dy = y2 - y1;
    grad.matrix.reset();
    grad.matrix *= agg::trans_affine_rotation(std::atan2(dy, dx));
    grad.matrix *= agg::trans_affine_translation(x1, y1);
    grad.matrix *= engine_->transform;
    // A matrix that cannot be inverted marks the gradient unusable, and RenderPaint then draws
    // nothing with it.
    grad.usable = CanvasDetail::Invert(grad.matrix);

    paint.kind = Linear;
    paint.color = kGradientPaintColor;
    paint.d1 = 0.0;
    // The ramp spans 0 to the line's length. For example, (0, 0) to (3, 4) gives d2 5.
    paint.d2 = std::sqrt(dx * dx + dy * dy);
}

// Works in screen space: the radius and centre are converted first, so the matrix holds only a
// translation. The paint's kind, colour and table stay as they are.
void Canvas::SetRadialGradient(bool fillPaint, double x, double y, double r)
{
    Paint& paint = fillPaint ? fill_ : line_;
    Engine::GradientPaint& grad = fillPaint ? engine_->fillGradient : engine_->lineGradient;
    // The radius is converted before the centre, because WorldToScreen(x, y) overwrites x and y in
    // place.
    paint.d2 = WorldToScreen(r);
    WorldToScreen(x, y);
    grad.matrix.reset();
    grad.matrix *= agg::trans_affine_translation(x, y);
    grad.usable = CanvasDetail::Invert(grad.matrix);
    paint.d1 = 0.0;
}

void Canvas::FillLinearGradient(double x1, double y1, double x2, double y2, Color c1, Color c2, double profile)
{
    SetLinearGradient(true, x1, y1, x2, y2, c1, c2, profile);
}

void Canvas::LineLinearGradient(double x1, double y1, double x2, double y2, Color c1, Color c2, double profile)
{
    SetLinearGradient(false, x1, y1, x2, y2, c1, c2, profile);
}

void Canvas::FillRadialGradient(double x, double y, double r, Color c1, Color c2, double profile)
{
    BuildTwoColorTable(engine_->fillGradient.table, c1, c2, profile, kFillHalfWidth);
    SetRadialGradient(true, x, y, r);
    fill_.kind = Radial;
    fill_.color = kGradientPaintColor;
}

void Canvas::LineRadialGradient(double x, double y, double r, Color c1, Color c2, double profile)
{
    BuildTwoColorTable(engine_->lineGradient.table, c1, c2, profile, kLineHalfWidth);
    SetRadialGradient(false, x, y, r);
    line_.kind = Radial;
    line_.color = kGradientPaintColor;
}

void Canvas::FillRadialGradient(double x, double y, double r, Color c1, Color c2, Color c3)
{
    BuildThreeColorTable(engine_->fillGradient.table, c1, c2, c3);
    SetRadialGradient(true, x, y, r);
    fill_.kind = Radial;
    fill_.color = kGradientPaintColor;
}

void Canvas::LineRadialGradient(double x, double y, double r, Color c1, Color c2, Color c3)
{
    BuildThreeColorTable(engine_->lineGradient.table, c1, c2, c3);
    SetRadialGradient(false, x, y, r);
    line_.kind = Radial;
    line_.color = kGradientPaintColor;
}

// Moves only the centre and radius, reusing the table, kind and colour already set.
void Canvas::FillRadialGradient(double x, double y, double r) { SetRadialGradient(true, x, y, r); }

void Canvas::LineRadialGradient(double x, double y, double r) { SetRadialGradient(false, x, y, r); }

void Canvas::SetLineWidth(double w)
{
    lineWidth_ = w;
    // The stroke converter takes the width at once, ready for the next stroke.
    engine_->convStroke.width(w);
}

void Canvas::SetFillEvenOdd(bool evenOddFlag)
{
    evenOddFlag_ = evenOddFlag;
    // The rule lives on the rasteriser, so it applies to every later fill and stroke.
    engine_->rasterizer.filling_rule(evenOddFlag ? agg::fill_even_odd : agg::fill_non_zero);
}

void Canvas::SetLineCap(LineCap cap)
{
    lineCap_ = cap;
    // A value outside this range is stored in lineCap_ but leaves the stroker's cap unchanged.
    if (cap >= CapButt && cap <= CapRound) {
        engine_->convStroke.line_cap(static_cast<agg::line_cap_e>(cap));
    }
}

void Canvas::SetLineJoin(LineJoin join)
{
    lineJoin_ = join;
    // Likewise, an out-of-range join is recorded but not passed to the stroker.
    if (join >= JoinMiter && join <= JoinMiterRound) {
        engine_->convStroke.line_join(static_cast<agg::line_join_e>(join));
    }
}

}  // namespace Boot
