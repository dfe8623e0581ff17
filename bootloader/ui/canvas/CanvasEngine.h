#pragma once

// The AGG machinery behind a Canvas: rendering buffer, pixel formats, renderers,
// rasteriser, paint generators, path chains and the font engine. Only the canvas's own
// sources include this header.

#include "bootloader/ui/canvas/Canvas.h"
#include "bootloader/ui/canvas/CanvasCompositing.h"

#include <agg_basics.h>
#include <agg_color_rgba.h>
#include <agg_conv_curve.h>
#include <agg_conv_stroke.h>
#include <agg_conv_transform.h>
#include <agg_font_cache_manager.h>
#include <agg_font_freetype.h>
#include <agg_image_filters.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>
#include <agg_span_allocator.h>
#include <agg_span_gradient.h>
#include <agg_span_interpolator_linear.h>
#include <agg_trans_affine.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Boot {

// 256 colours that a gradient span generator looks up.
struct CanvasGradientTable {
    agg::rgba8 entries[256];

    static unsigned size() { return 256; }
    const agg::rgba8& operator[](unsigned i) const { return entries[i < 256 ? i : 255]; }
};

struct Canvas::Engine {
    typedef agg::rgba8 ColorType;
    typedef agg::pixfmt_bgra32 PixFmt;
    typedef agg::pixfmt_custom_blend_rgba<CanvasCompositing::Blender<false>, agg::rendering_buffer> PixFmtComp;
    typedef agg::pixfmt_bgra32_pre PixFmtPre;
    typedef agg::pixfmt_custom_blend_rgba<CanvasCompositing::Blender<true>, agg::rendering_buffer> PixFmtCompPre;
    typedef agg::renderer_base<PixFmt> RendererBase;
    typedef agg::renderer_base<PixFmtComp> RendererBaseComp;
    typedef agg::renderer_base<PixFmtPre> RendererBasePre;
    typedef agg::renderer_base<PixFmtCompPre> RendererBaseCompPre;
    typedef agg::renderer_scanline_aa_solid<RendererBase> RendererSolid;
    typedef agg::renderer_scanline_aa_solid<RendererBaseComp> RendererSolidComp;
    typedef agg::span_allocator<ColorType> SpanAllocator;
    typedef agg::span_interpolator_linear<> Interpolator;
    typedef agg::conv_curve<agg::path_storage> ConvCurve;
    typedef agg::conv_stroke<ConvCurve> ConvStroke;
    typedef agg::conv_transform<ConvCurve> PathTransform;
    typedef agg::conv_transform<ConvStroke> StrokeTransform;
    typedef agg::font_engine_freetype_int32 FontEngine;
    typedef agg::font_cache_manager<FontEngine> FontCacheManager;

    // The gradient half of a paint: table, matrix (screen to gradient space) and an
    // interpolator over the matrix. A gradient whose matrix could not be inverted draws
    // nothing.
    struct GradientPaint {
        CanvasGradientTable table;
        agg::trans_affine matrix;
        Interpolator interpolator{matrix};
        bool usable = true;
    };

    Engine();

    agg::rendering_buffer renderingBuffer;
    PixFmt pixFormat{renderingBuffer};
    PixFmtComp pixFormatComp{renderingBuffer, BlendSourceOver};
    PixFmtPre pixFormatPre{renderingBuffer};
    PixFmtCompPre pixFormatCompPre{renderingBuffer, BlendSourceOver};
    RendererBase renBase{pixFormat};
    RendererBaseComp renBaseComp{pixFormatComp};
    RendererBasePre renBasePre{pixFormatPre};
    RendererBaseCompPre renBaseCompPre{pixFormatCompPre};
    RendererSolid renSolid{renBase};
    RendererSolidComp renSolidComp{renBaseComp};
    SpanAllocator allocator;

    agg::scanline_u8 scanline;
    agg::rasterizer_scanline_aa<> rasterizer;

    GradientPaint fillGradient;
    GradientPaint lineGradient;
    agg::gradient_x linearGradientFunction;
    agg::gradient_circle radialGradientFunction;

    agg::image_filter_lut imageFilterLut;

    agg::path_storage path;
    agg::trans_affine transform;
    ConvCurve convCurve{path};
    ConvStroke convStroke{convCurve};
    PathTransform pathTransform{convCurve, transform};
    StrokeTransform strokeTransform{convStroke, transform};

    // The cache manager keeps the glyphs of each font setting (face, size, hinting, flip, ...)
    // apart, in a pool of kFontSettings; AGG's pool cannot take one more (its drop of the oldest
    // copies overlapping memory), so the canvas makes the manager afresh before a setting beyond
    // that many arrives (see CanvasText.cpp).
    static constexpr unsigned kFontSettings = 32;
    FontEngine fontEngine{32};
    std::unique_ptr<FontCacheManager> fontCacheManager = std::make_unique<FontCacheManager>(fontEngine, kFontSettings);
    std::set<std::string> fontSettings;  // the signatures the manager has seen

    // Glyphs of characters above U+FFFF. The cache manager files a glyph under the low 16 bits
    // of its code, where such a character would take the place of another; they are kept here
    // instead, for the one font setting (the engine's signature) they were made with.
    struct WideGlyph {
        agg::glyph_cache glyph;
        std::vector<agg::int8u> data;
    };
    std::map<char32_t, WideGlyph> wideGlyphs;
    std::string wideGlyphsSignature;
};

namespace CanvasDetail {
inline agg::rgba8 ToAgg(const Canvas::Color& c) { return agg::rgba8(c.r, c.g, c.b, c.a); }

// Inverts m in place; false, with m unchanged, when it cannot be inverted (a singular or
// non-finite matrix would otherwise fill it with infinities).
inline bool Invert(agg::trans_affine& m)
{
    const double det = m.determinant();
    if (!std::isfinite(det) || det == 0.0 || !std::isfinite(1.0 / det)) {
        return false;
    }
    agg::trans_affine inverse = m;
    inverse.invert();
    const double values[6] = {inverse.sx, inverse.shy, inverse.shx, inverse.sy, inverse.tx, inverse.ty};
    for (double v : values) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    m = inverse;
    return true;
}

inline bool IsFinite(const agg::trans_affine& m)
{
    return std::isfinite(m.sx) && std::isfinite(m.shy) && std::isfinite(m.shx) && std::isfinite(m.sy) &&
           std::isfinite(m.tx) && std::isfinite(m.ty);
}

// Truncates toward zero into the int range (NaN gives 0).
inline int TruncateToInt(double v)
{
    if (!(v == v)) {
        return 0;
    }
    if (v >= 2147483647.0) {
        return 2147483647;
    }
    if (v <= -2147483648.0) {
        return -2147483647 - 1;
    }
    return static_cast<int>(v);
}

// Appends every entry of a vertex source to the path; an end of figure is stored at (0, 0).
template <class VertexSource>
void AppendPath(agg::path_storage& path, VertexSource& source)
{
    source.rewind(0);
    for (;;) {
        double x = 0.0;
        double y = 0.0;
        const unsigned cmd = source.vertex(&x, &y);
        if (agg::is_stop(cmd)) {
            break;
        }
        if (agg::is_vertex(cmd)) {
            path.vertices().add_vertex(x, y, cmd);
        } else {
            path.vertices().add_vertex(0.0, 0.0, cmd);
        }
    }
}
}  // namespace CanvasDetail

}  // namespace Boot
