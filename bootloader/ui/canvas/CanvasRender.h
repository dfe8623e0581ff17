/*
 * Draws already rasterised scanlines with either the fill paint or the line paint. Canvas::Render
 * picks the paint, its gradient state and either the compositing or the plain renderer pair, then
 * passes them to RenderPaint. RenderPaint sends gradient paints through a span generator that
 * reads the 256-entry table, and solid colour through the solid renderer. Afterwards the source's
 * bounds are added to the drawn area.
 */
#pragma once

// Canvas::Render: scanlines from the rasteriser or from a grey glyph, painted with a solid
// colour or a gradient through the plain or the compositing renderer.

#include "bootloader/ui/canvas/CanvasEngine.h"

namespace Boot {

namespace CanvasDetail {
// A linear gradient reads position as x in gradient space and a radial one as distance from the
// origin. Values d1 to d2 spread over the table.
template <class BaseRenderer, class SolidRenderer, class ScanlineSource, class Scanline>
void RenderPaint(Canvas::Engine& engine, BaseRenderer& renBase, SolidRenderer& renSolid, ScanlineSource& source,
                 Scanline& scanline, Canvas::Engine::GradientPaint& grad, Canvas::GradientKind kind,
                 const Canvas::Color& color, double d1, double d2)
{
    typedef Canvas::Engine::Interpolator Interpolator;
    if (kind == Canvas::Linear || kind == Canvas::Radial) {
        // The flag is false when the gradient matrix could not be inverted, so nothing is drawn.
        if (!grad.usable) {
            return;
        }
        if (kind == Canvas::Linear) {
            typedef agg::span_gradient<agg::rgba8, Interpolator, agg::gradient_x, CanvasGradientTable> Generator;
            Generator generator(grad.interpolator, engine.linearGradientFunction, grad.table, d1, d2);
            agg::renderer_scanline_aa<BaseRenderer, Canvas::Engine::SpanAllocator, Generator> renderer(
                renBase, engine.allocator, generator);
            agg::render_scanlines(source, scanline, renderer);
        } else {
            typedef agg::span_gradient<agg::rgba8, Interpolator, agg::gradient_circle, CanvasGradientTable> Generator;
            Generator generator(grad.interpolator, engine.radialGradientFunction, grad.table, d1, d2);
            agg::renderer_scanline_aa<BaseRenderer, Canvas::Engine::SpanAllocator, Generator> renderer(
                renBase, engine.allocator, generator);
            agg::render_scanlines(source, scanline, renderer);
        }
        return;
    }
    // Every other kind paints the stored colour through the solid renderer.
    renSolid.color(ToAgg(color));
    agg::render_scanlines(source, scanline, renSolid);
}
}  // namespace CanvasDetail

template <class ScanlineSource, class Scanline>
void Canvas::Render(ScanlineSource& source, Scanline& scanline, bool fillPaint)
{
    Engine& e = *engine_;
    const Paint& paint = fillPaint ? fill_ : line_;
    Engine::GradientPaint& grad = fillPaint ? e.fillGradient : e.lineGradient;
    // The same paint goes through one of two renderer pairs. UsesCompositing decides which.
    if (UsesCompositing()) {
        CanvasDetail::RenderPaint(e, e.renBaseComp, e.renSolidComp, source, scanline, grad, paint.kind, paint.color,
                                  paint.d1, paint.d2);
    } else {
        CanvasDetail::RenderPaint(e, e.renBase, e.renSolid, source, scanline, grad, paint.kind, paint.color, paint.d1,
                                  paint.d2);
    }
    // The source's bounds hold every pixel it covered (a stored glyph's are set as it is read).
    NoteDrawn(source.min_x(), source.min_y(), source.max_x(), source.max_y());
}

}  // namespace Boot
