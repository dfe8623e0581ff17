// Canvas construction, attaching a buffer, clip box, clearing and the rendering settings
// (blend mode, master alpha and gamma, image filter).

#include "bootloader/ui/canvas/Canvas.h"

#include "bootloader/ui/canvas/CanvasEngine.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace Boot {

using CanvasDetail::ToAgg;
using CanvasDetail::TruncateToInt;

// Builds the bilinear table up front, the same filter that Attach selects.
Canvas::Engine::Engine() { imageFilterLut.calculate(agg::image_filter_bilinear(), true); }

Canvas::Canvas() : engine_(new Engine)
{
    // Defaults before any buffer is attached; Attach sets the same colours again.
    fill_.color = Color(255, 255, 255, 255);
    line_.color = Color(0, 0, 0, 255);
    engine_->convStroke.line_cap(agg::round_cap);
    engine_->convStroke.line_join(agg::round_join);
}

Canvas::~Canvas() = default;

void Canvas::Attach(unsigned char* buffer, unsigned width, unsigned height, int stride)
{
    Engine& e = *engine_;
    // The buffer is taken as given, with its rows stride bytes apart, and every renderer base is
    // clipped to it in inclusive pixel bounds. For example, width 800 gives x from 0 to 799.
    e.renderingBuffer.attach(buffer, width, height, stride);
    const int x2 = static_cast<int>(width) - 1;
    const int y2 = static_cast<int>(height) - 1;
    e.renBase.clip_box(0, 0, x2, y2);
    e.renBaseComp.clip_box(0, 0, x2, y2);
    e.renBasePre.clip_box(0, 0, x2, y2);
    e.renBaseCompPre.clip_box(0, 0, x2, y2);

    // Every Attach resets all drawing settings, so whatever was set before is lost and drawing
    // starts from the same state each time.
    ResetTransformations();
    SetLineWidth(1.0);
    SetLineColor(0, 0, 0, 255);
    SetFillColor(255, 255, 255, 255);
    SetTextAlignment(AlignLeft, AlignBottom);
    SetClipBox(0.0, 0.0, width, height);
    SetLineCap(CapRound);
    SetLineJoin(JoinRound);
    SetFlipText(false);
    SetImageFilter(Bilinear);
    SetImageResample(NoResample);
    // Both values are set directly so that the rasteriser's coverage table is rebuilt only once.
    masterAlpha_ = 1.0;
    antiAliasGamma_ = 1.0;
    UpdateRasterizerGamma();
    // The compositing pixel formats keep their operation.
    blendMode_ = BlendAlpha;
    // A newly attached buffer starts with nothing recorded as drawn.
    ResetDrawnArea();
}

// Widens the box by one pixel on each side and clamps it to the buffer. For example, x from 10 to
// 20 in an 800-wide buffer records 9 to 21. The INT_MIN and INT_MAX checks keep the widening from
// overflowing when a caller asks for the whole buffer.
void Canvas::NoteDrawn(int x1, int y1, int x2, int y2)
{
    const agg::rendering_buffer& buffer = engine_->renderingBuffer;
    // One pixel more on every side: anti-aliased edges may reach past the cells' bounds.
    x1 = std::max(x1 > INT_MIN ? x1 - 1 : x1, 0);
    y1 = std::max(y1 > INT_MIN ? y1 - 1 : y1, 0);
    x2 = std::min(x2 < INT_MAX ? x2 + 1 : x2, static_cast<int>(buffer.width()) - 1);
    y2 = std::min(y2 < INT_MAX ? y2 + 1 : y2, static_cast<int>(buffer.height()) - 1);
    // A box lying wholly outside the buffer ends up inverted after clamping and adds nothing.
    if (x2 < x1 || y2 < y1) {
        return;
    }
    drawn_.Join(PixelBox{x1, y1, x2, y2});
}

void Canvas::Attach(const Image& image) { Attach(image.Buffer(), image.Width(), image.Height(), image.Stride()); }

void Canvas::SetClipBox(double x1, double y1, double x2, double y2)
{
    Engine& e = *engine_;
    clipBox_.x1 = x1;
    clipBox_.y1 = y1;
    clipBox_.x2 = x2;
    clipBox_.y2 = y2;
    const int ix1 = TruncateToInt(x1);
    const int iy1 = TruncateToInt(y1);
    const int ix2 = TruncateToInt(x2);
    const int iy2 = TruncateToInt(y2);
    e.renBase.clip_box(ix1, iy1, ix2, iy2);
    e.renBaseComp.clip_box(ix1, iy1, ix2, iy2);
    e.renBasePre.clip_box(ix1, iy1, ix2, iy2);
    e.renBaseCompPre.clip_box(ix1, iy1, ix2, iy2);
    e.rasterizer.clip_box(x1, y1, x2, y2);
}

void Canvas::ClearAll(Color color)
{
    engine_->renBase.clear(ToAgg(color));
    // The clear fills every pixel whatever the clip box is, so the whole buffer is recorded as
    // drawn.
    NoteDrawn(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
}

void Canvas::ClearAll(unsigned r, unsigned g, unsigned b, unsigned a) { ClearAll(Color(r, g, b, a)); }

void Canvas::ClearClipBox(Color color)
{
    Engine::RendererBase& ren = engine_->renBase;
    // Overwrites the current clip box without blending, and records just that box.
    ren.copy_bar(ren.xmin(), ren.ymin(), ren.xmax(), ren.ymax(), ToAgg(color));
    NoteDrawn(ren.xmin(), ren.ymin(), ren.xmax(), ren.ymax());
}

void Canvas::ClearClipBox(unsigned r, unsigned g, unsigned b, unsigned a) { ClearClipBox(Color(r, g, b, a)); }

bool Canvas::InBox(double worldX, double worldY) const
{
    // Converts local copies of the coordinates, then tests them against the renderer's clip box
    // rather than the whole buffer.
    WorldToScreen(worldX, worldY);
    return engine_->renBase.inbox(TruncateToInt(worldX), TruncateToInt(worldY));
}

// Only modes from BlendClear to BlendInvertRgb count as compositing.
bool Canvas::UsesCompositing() const { return blendMode_ >= BlendClear && blendMode_ <= BlendInvertRgb; }

void Canvas::SetBlendMode(BlendMode m)
{
    blendMode_ = m;
    // Only the compositing operations reach the compositing pixel formats; any value other
    // than 0 to 27 renders with plain alpha blending.
    if (UsesCompositing()) {
        // Both the plain and the premultiplied compositing formats get the same operation.
        engine_->pixFormatComp.comp_op(static_cast<unsigned>(m));
        engine_->pixFormatCompPre.comp_op(static_cast<unsigned>(m));
    }
}

void Canvas::SetImageBlendColor(unsigned r, unsigned g, unsigned b, unsigned a)
{
    imageBlendColor_ = Color(r, g, b, a);
}

void Canvas::SetMasterAlpha(double a)
{
    masterAlpha_ = a;
    UpdateRasterizerGamma();
}

void Canvas::SetAntiAliasGamma(double g)
{
    antiAliasGamma_ = g;
    UpdateRasterizerGamma();
}

namespace {
// Coverage c / 255 raised to the gamma, times the master alpha, limited to 0 .. 1; the
// rasteriser turns it into table entry round(v * 255).
struct CoverageFunction {
    double gamma;
    double alpha;

    // With gamma 2 and alpha 1, coverage 128 gives (128/255)^2 ≈ 0.252, which is entry 64.
    double operator()(double x) const
    {
        const double v = std::pow(x, gamma) * alpha;
        // The negated test also catches NaN, for example from a negative coverage or alpha, and
        // turns it into 0.
        if (!(v > 0.0)) {
            return 0.0;
        }
        return v > 1.0 ? 1.0 : v;
    }
};
}  // namespace

void Canvas::UpdateRasterizerGamma() { engine_->rasterizer.gamma(CoverageFunction{antiAliasGamma_, masterAlpha_}); }

void Canvas::SetImageFilter(ImageFilter f)
{
    // The value is recorded even when it has no table below.
    imageFilter_ = f;
    agg::image_filter_lut& lut = engine_->imageFilterLut;
    switch (f) {
    case Bilinear:
        lut.calculate(agg::image_filter_bilinear(), true);
        break;
    case Hanning:
        lut.calculate(agg::image_filter_hanning(), true);
        break;
    case Hermite:
        lut.calculate(agg::image_filter_hermite(), true);
        break;
    case Quadric:
        lut.calculate(agg::image_filter_quadric(), true);
        break;
    case Bicubic:
        lut.calculate(agg::image_filter_bicubic(), true);
        break;
    case CatmullRom:
        lut.calculate(agg::image_filter_catrom(), true);
        break;
    case Spline16:
        lut.calculate(agg::image_filter_spline16(), true);
        break;
    case Spline36:
        lut.calculate(agg::image_filter_spline36(), true);
        break;
    case Blackman:
        lut.calculate(agg::image_filter_blackman(6.0), true);
        break;
    default:
        break;  // no filter: the table stays as it was
    }
}

}  // namespace Boot
