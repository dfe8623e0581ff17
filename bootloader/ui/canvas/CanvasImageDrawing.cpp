// Drawing a Canvas::Image: mapped through the transform with the image filter, or copied
// and blended pixel for pixel at a point.

#include "bootloader/ui/canvas/Canvas.h"

#include "bootloader/ui/canvas/CanvasEngine.h"

#include <agg_image_accessors.h>
#include <agg_span_image_filter_rgba.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace Boot {

namespace {
typedef agg::pixfmt_bgra32_pre ImagePixFmt;
typedef agg::image_accessor_clone<ImagePixFmt> ImageSource;
typedef Canvas::Engine::Interpolator Interpolator;

// An image smaller than this factor of its own size (the inverse matrix scaling x or y by
// more) counts as shrunk for the resample setting "on zoom out".
const double kShrinkThreshold = 1.125;

bool HasPixels(const Canvas::Image& img) { return img.Buffer() != nullptr && img.Width() > 0 && img.Height() > 0; }

// Whether the image-to-screen matrix moves the image by whole pixels and nothing else.
bool IsWholePixelShift(const agg::trans_affine& m)
{
    return m.sx == 1.0 && m.sy == 1.0 && m.shx == 0.0 && m.shy == 0.0 && m.tx == std::floor(m.tx) &&
           m.ty == std::floor(m.ty) && std::fabs(m.tx) < 0x3FFFFFFF && std::fabs(m.ty) < 0x3FFFFFFF;
}

template <class SpanGenerator>
void RenderSpans(Canvas::Engine& e, bool compositing, SpanGenerator& generator)
{
    // (The caller notes the rasteriser's bounds as drawn.)
    if (compositing) {
        agg::renderer_scanline_aa<Canvas::Engine::RendererBaseCompPre, Canvas::Engine::SpanAllocator, SpanGenerator>
            renderer(e.renBaseCompPre, e.allocator, generator);
        agg::render_scanlines(e.rasterizer, e.scanline, renderer);
    } else {
        agg::renderer_scanline_aa<Canvas::Engine::RendererBasePre, Canvas::Engine::SpanAllocator, SpanGenerator>
            renderer(e.renBasePre, e.allocator, generator);
        agg::render_scanlines(e.rasterizer, e.scanline, renderer);
    }
}
}  // namespace

void Canvas::RenderImage(const Image& img, int x1, int y1, int x2, int y2, const double* parallelogram,
                         bool pathIsFootprint)
{
    if (!HasPixels(img)) {
        return;
    }
    Engine& e = *engine_;

    // Source rectangle onto the parallelogram, then the transform; inverted, it maps screen
    // pixels to image coordinates. A map that cannot be inverted draws nothing.
    agg::trans_affine mtx(x1, y1, x2, y2, parallelogram);
    if (!CanvasDetail::IsFinite(mtx)) {
        return;
    }
    mtx *= e.transform;

    // A source rectangle inside the image that lands unscaled on whole pixels: every covered
    // pixel is fully covered and its filtered colour is exactly the image pixel under it, so
    // blending the image pixels themselves gives the same frame, far more cheaply. That holds
    // with the plain premultiplied renderer, a coverage table that keeps every value, a clip box
    // that is the whole buffer and a filter that samples at pixel centres (none or bilinear,
    // never resampled).
    const RectD& clip = clipBox_;
    const agg::rendering_buffer& target = e.renderingBuffer;
    if (pathIsFootprint && IsWholePixelShift(mtx) && !UsesCompositing() && masterAlpha_ == 1.0 &&
        antiAliasGamma_ == 1.0 && (imageFilter_ == NoFilter || imageFilter_ == Bilinear) &&
        imageResample_ != ResampleAlways && clip.x1 <= 0.0 && clip.y1 <= 0.0 &&
        clip.x2 >= static_cast<double>(target.width()) && clip.y2 >= static_cast<double>(target.height()) &&
        x1 >= 0 && y1 >= 0 && x1 < x2 && y1 < y2 && static_cast<unsigned>(x2) <= img.Width() &&
        static_cast<unsigned>(y2) <= img.Height()) {
        e.rasterizer.reset();
        PutImagePixels(img, x1, y1, x2 - 1, y2 - 1, static_cast<long long>(mtx.tx), static_cast<long long>(mtx.ty),
                       true, agg::cover_full);
        return;
    }

    if (!CanvasDetail::Invert(mtx)) {
        return;
    }

    e.rasterizer.reset();
    e.rasterizer.add_path(e.pathTransform);

    agg::rendering_buffer imageBuffer(img.Buffer(), img.Width(), img.Height(), img.Stride());
    ImagePixFmt imagePixels(imageBuffer);
    ImageSource source(imagePixels);
    Interpolator interpolator(mtx);
    const bool compositing = UsesCompositing();
    NoteDrawn(e.rasterizer.min_x(), e.rasterizer.min_y(), e.rasterizer.max_x(), e.rasterizer.max_y());

    if (imageFilter_ == NoFilter) {
        agg::span_image_filter_rgba_nn<ImageSource, Interpolator> generator(source, interpolator);
        RenderSpans(e, compositing, generator);
        return;
    }

    bool resample = imageResample_ == ResampleAlways;
    if (imageResample_ == ResampleOnZoomOut) {
        double sx = 0.0;
        double sy = 0.0;
        mtx.scaling_abs(&sx, &sy);
        resample = sx > kShrinkThreshold || sy > kShrinkThreshold;
    }

    if (resample) {
        agg::span_image_resample_rgba_affine<ImageSource> generator(source, interpolator, e.imageFilterLut);
        generator.scale_limit(200);
        generator.blur(1.0);
        RenderSpans(e, compositing, generator);
    } else if (imageFilter_ == Bilinear) {
        agg::span_image_filter_rgba_bilinear<ImageSource, Interpolator> generator(source, interpolator);
        RenderSpans(e, compositing, generator);
    } else if (e.imageFilterLut.diameter() == 2) {
        agg::span_image_filter_rgba_2x2<ImageSource, Interpolator> generator(source, interpolator, e.imageFilterLut);
        RenderSpans(e, compositing, generator);
    } else {
        agg::span_image_filter_rgba<ImageSource, Interpolator> generator(source, interpolator, e.imageFilterLut);
        RenderSpans(e, compositing, generator);
    }
}

void Canvas::AddParallelogramPath(const double* parallelogram)
{
    const double* p = parallelogram;
    agg::path_storage& path = engine_->path;
    path.move_to(p[0], p[1]);
    path.line_to(p[2], p[3]);
    path.line_to(p[4], p[5]);
    path.line_to(p[0] + p[4] - p[2], p[1] + p[5] - p[3]);
    path.close_polygon();
}

void Canvas::TransformImage(const Image& img, double dstX1, double dstY1, double dstX2, double dstY2)
{
    TransformImage(img, 0, 0, static_cast<int>(img.Width()), static_cast<int>(img.Height()), dstX1, dstY1, dstX2,
                   dstY2);
}

void Canvas::TransformImage(const Image& img, int imgX1, int imgY1, int imgX2, int imgY2, double dstX1, double dstY1,
                            double dstX2, double dstY2)
{
    engine_->path.remove_all();
    AddRectanglePath(dstX1, dstY1, dstX2, dstY2);
    const double parallelogram[6] = {dstX1, dstY1, dstX2, dstY1, dstX2, dstY2};
    RenderImage(img, imgX1, imgY1, imgX2, imgY2, parallelogram, true);
}

void Canvas::TransformImage(const Image& img, const double* parallelogram)
{
    TransformImage(img, 0, 0, static_cast<int>(img.Width()), static_cast<int>(img.Height()), parallelogram);
}

void Canvas::TransformImage(const Image& img, int imgX1, int imgY1, int imgX2, int imgY2, const double* parallelogram)
{
    engine_->path.remove_all();
    AddParallelogramPath(parallelogram);
    RenderImage(img, imgX1, imgY1, imgX2, imgY2, parallelogram, true);
}

void Canvas::TransformImagePath(const Image& img, double dstX1, double dstY1, double dstX2, double dstY2)
{
    TransformImagePath(img, 0, 0, static_cast<int>(img.Width()), static_cast<int>(img.Height()), dstX1, dstY1, dstX2,
                       dstY2);
}

void Canvas::TransformImagePath(const Image& img, int imgX1, int imgY1, int imgX2, int imgY2, double dstX1,
                                double dstY1, double dstX2, double dstY2)
{
    const double parallelogram[6] = {dstX1, dstY1, dstX2, dstY1, dstX2, dstY2};
    RenderImage(img, imgX1, imgY1, imgX2, imgY2, parallelogram);
}

void Canvas::TransformImagePath(const Image& img, const double* parallelogram)
{
    TransformImagePath(img, 0, 0, static_cast<int>(img.Width()), static_cast<int>(img.Height()), parallelogram);
}

void Canvas::TransformImagePath(const Image& img, int imgX1, int imgY1, int imgX2, int imgY2,
                                const double* parallelogram)
{
    RenderImage(img, imgX1, imgY1, imgX2, imgY2, parallelogram);
}

void Canvas::BlendOrCopyImage(const Image& img, int imgX1, int imgY1, int imgX2, int imgY2, double dstX, double dstY,
                              bool blend, unsigned alpha)
{
    if (!HasPixels(img)) {
        return;
    }
    WorldToScreen(dstX, dstY);

    // The source rectangle includes its x2 column and y2 row; AGG clips it to the image.
    // x2 and y2 are limited here first so that x2 + 1 cannot overflow.
    const long long lastX = static_cast<long long>(img.Width()) - 1;
    const long long lastY = static_cast<long long>(img.Height()) - 1;
    agg::rect_i rect(imgX1, imgY1, static_cast<int>(imgX2 < lastX ? imgX2 : lastX),
                     static_cast<int>(imgY2 < lastY ? imgY2 : lastY));
    const long long dx = static_cast<long long>(CanvasDetail::TruncateToInt(dstX)) - imgX1;
    const long long dy = static_cast<long long>(CanvasDetail::TruncateToInt(dstY)) - imgY1;
    const long long limit = 0x3FFFFFFF;
    if (dx > limit || dx < -limit || dy > limit || dy < -limit || rect.x1 < -limit || rect.y1 < -limit) {
        return;  // far outside any buffer
    }

    PutImagePixels(img, rect.x1, rect.y1, rect.x2, rect.y2, dx, dy, blend, alpha & 0xFFu);
}

void Canvas::PutImagePixels(const Image& img, int imgX1, int imgY1, int imgX2, int imgY2, long long dx, long long dy,
                            bool blend, unsigned cover)
{
    Engine& e = *engine_;
    agg::rect_i rect(imgX1, imgY1, imgX2, imgY2);
    if (rect.x1 <= rect.x2 && rect.y1 <= rect.y2) {
        // Both ends lie within 2^31 of zero: x1 and y1 no lower than -2^30, x2 and y2 no higher
        // than the image's last pixel, the shift within 2^30.
        NoteDrawn(static_cast<int>(std::max<long long>(rect.x1 + dx, INT_MIN)),
                  static_cast<int>(std::max<long long>(rect.y1 + dy, INT_MIN)),
                  static_cast<int>(std::min<long long>(rect.x2 + dx, INT_MAX)),
                  static_cast<int>(std::min<long long>(rect.y2 + dy, INT_MAX)));
    }
    agg::rendering_buffer imageBuffer(img.Buffer(), img.Width(), img.Height(), img.Stride());
    if (!blend) {
        e.renBase.copy_from(imageBuffer, &rect, static_cast<int>(dx), static_cast<int>(dy));
        return;
    }
    ImagePixFmt imagePixels(imageBuffer);
    if (UsesCompositing()) {
        e.renBaseCompPre.blend_from(imagePixels, &rect, static_cast<int>(dx), static_cast<int>(dy),
                                    static_cast<agg::cover_type>(cover));
    } else {
        e.renBasePre.blend_from(imagePixels, &rect, static_cast<int>(dx), static_cast<int>(dy),
                                static_cast<agg::cover_type>(cover));
    }
}

void Canvas::BlendImage(const Image& img, double dstX, double dstY, unsigned alpha)
{
    BlendOrCopyImage(img, 0, 0, static_cast<int>(img.Width()) - 1, static_cast<int>(img.Height()) - 1, dstX, dstY, true,
                     alpha);
}

void Canvas::BlendImage(const Image& img, int imgX1, int imgY1, int imgX2, int imgY2, double dstX, double dstY,
                        unsigned alpha)
{
    BlendOrCopyImage(img, imgX1, imgY1, imgX2, imgY2, dstX, dstY, true, alpha);
}

void Canvas::CopyImage(const Image& img, double dstX, double dstY)
{
    BlendOrCopyImage(img, 0, 0, static_cast<int>(img.Width()) - 1, static_cast<int>(img.Height()) - 1, dstX, dstY,
                     false, 255);
}

void Canvas::CopyImage(const Image& img, int imgX1, int imgY1, int imgX2, int imgY2, double dstX, double dstY)
{
    BlendOrCopyImage(img, imgX1, imgY1, imgX2, imgY2, dstX, dstY, false, 255);
}

}  // namespace Boot
