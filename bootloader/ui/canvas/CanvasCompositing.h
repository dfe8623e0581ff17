#pragma once

// Compositing blenders of the canvas. The canvas numbers its 28 compositing operations as
// listed in Canvas::BlendMode; AGG 2.6 dropped four of them from its table and renumbered
// the rest, so the operations are picked here by name. Minus survives in AGG as an unlisted
// operation; contrast, invert and invert-rgb are written here. No value indexes AGG's table.

#include <agg_basics.h>
#include <agg_color_rgba.h>
#include <agg_pixfmt_rgba.h>

namespace Boot {

namespace CanvasCompositing {
typedef agg::rgba8 ColorType;
typedef agg::order_bgra Order;
typedef ColorType::value_type ValueType;

// Scales a premultiplied source by a coverage value, rounding as the 8-bit blenders do.
inline unsigned ScaleByCover(unsigned v, unsigned cover) { return (v * cover + 255u) >> 8; }

// Contrast: Dca' = (Dca - Da/2) * (2 Sca - Sa + 1) + Da/2, limited to 0 .. Da; Da' = Da
inline void BlendContrast(ValueType* p, unsigned sr, unsigned sg, unsigned sb, unsigned sa, unsigned cover)
{
    if (cover < 255u) {
        sr = ScaleByCover(sr, cover);
        sg = ScaleByCover(sg, cover);
        sb = ScaleByCover(sb, cover);
        sa = ScaleByCover(sa, cover);
    }
    const int da = p[Order::A];
    const int d2a = da >> 1;
    const int s2a = static_cast<int>(sa >> 1);
    const unsigned src[3] = {sr, sg, sb};
    const int index[3] = {Order::R, Order::G, Order::B};
    for (int i = 0; i < 3; ++i) {
        const int d = p[index[i]];
        const int factor = (static_cast<int>(src[i]) - s2a) * 2 + 255;
        int v = (((d - d2a) * factor) >> 8) + d2a;
        if (v < 0) {
            v = 0;
        }
        if (v > da) {
            v = da;
        }
        p[index[i]] = static_cast<ValueType>(v);
    }
}

// Dca' = (Da - Dca) * Sa + Dca * (1 - Sa); Da' = Sa + Da - Sa * Da
inline void BlendInvert(ValueType* p, unsigned sa, unsigned cover)
{
    sa = ScaleByCover(sa, cover);
    if (sa == 0) {
        return;
    }
    const unsigned da = p[Order::A];
    const unsigned s1a = 255u - sa;
    const int index[3] = {Order::R, Order::G, Order::B};
    for (int i = 0; i < 3; ++i) {
        const unsigned d = p[index[i]];
        const unsigned inverted = da > d ? da - d : 0u;
        const unsigned v = ((inverted * sa + 255u) >> 8) + ((d * s1a + 255u) >> 8);
        p[index[i]] = static_cast<ValueType>(v > 255u ? 255u : v);
    }
    p[Order::A] = static_cast<ValueType>(sa + da - ((sa * da + 255u) >> 8));
}

// Dca' = (Da - Dca) * Sca + Dca * (1 - Sa); Da' = Sa + Da - Sa * Da
inline void BlendInvertRgb(ValueType* p, unsigned sr, unsigned sg, unsigned sb, unsigned sa, unsigned cover)
{
    if (cover < 255u) {
        sr = ScaleByCover(sr, cover);
        sg = ScaleByCover(sg, cover);
        sb = ScaleByCover(sb, cover);
        sa = ScaleByCover(sa, cover);
    }
    if (sa == 0) {
        return;
    }
    const unsigned da = p[Order::A];
    const unsigned s1a = 255u - sa;
    const unsigned src[3] = {sr, sg, sb};
    const int index[3] = {Order::R, Order::G, Order::B};
    for (int i = 0; i < 3; ++i) {
        const unsigned d = p[index[i]];
        const unsigned inverted = da > d ? da - d : 0u;
        const unsigned v = ((inverted * src[i] + 255u) >> 8) + ((d * s1a + 255u) >> 8);
        p[index[i]] = static_cast<ValueType>(v > 255u ? 255u : v);
    }
    p[Order::A] = static_cast<ValueType>(sa + da - ((sa * da + 255u) >> 8));
}

// Applies operation op (0 to 27, Canvas::BlendMode numbering) to one premultiplied
// destination pixel with a premultiplied source colour. Other values blend source-over.
inline void BlendPremultiplied(unsigned op, ValueType* p, ValueType r, ValueType g, ValueType b, ValueType a,
                               agg::cover_type cover)
{
    using namespace agg;
    switch (op) {
    case 0:
        comp_op_rgba_clear<ColorType, Order>::blend_pix(p, r, g, b, a, cover);
        break;
    case 1:
        comp_op_rgba_src<ColorType, Order>::blend_pix(p, r, g, b, a, cover);
        break;
    case 2:
        comp_op_rgba_dst<ColorType, Order>::blend_pix(p, r, g, b, a, cover);
        break;
    case 4:
        comp_op_rgba_dst_over<ColorType, Order>::blend_pix(p, r, g, b, a, cover);
        break;
    case 5:
        comp_op_rgba_src_in<ColorType, Order>::blend_pix(p, r, g, b, a, cover);
        break;
    case 6:
        comp_op_rgba_dst_in<ColorType, Order>::blend_pix(p, r, g, b, a, cover);
        break;
    case 7:
        comp_op_rgba_src_out<ColorType, Order>::blend_pix(p, r, g, b, a, cover);
        break;
    case 8:
        comp_op_rgba_dst_out<ColorType, Order>::blend_pix(p, r, g, b, a, cover);
        break;
    case 9:
        comp_op_rgba_src_atop<ColorType, Order>::blend_pix(p, r, g, b, a, cover);
        break;
    case 10:
        comp_op_rgba_dst_atop<ColorType, Order>::blend_pix(p, r, g, b, a, cover);
        break;
    case 11:
        comp_op_rgba_xor<ColorType, Order>::blend_pix(p, r, g, b, a, cover);
        break;
    case 12:
        comp_op_rgba_plus<ColorType, Order>::blend_pix(p, r, g, b, a, cover);
        break;
    case 13:
        comp_op_rgba_minus<ColorType, Order>::blend_pix(p, r, g, b, a, cover);
        break;
    case 14:
        comp_op_rgba_multiply<ColorType, Order>::blend_pix(p, r, g, b, a, cover);
        break;
    case 15:
        comp_op_rgba_screen<ColorType, Order>::blend_pix(p, r, g, b, a, cover);
        break;
    case 16:
        comp_op_rgba_overlay<ColorType, Order>::blend_pix(p, r, g, b, a, cover);
        break;
    case 17:
        comp_op_rgba_darken<ColorType, Order>::blend_pix(p, r, g, b, a, cover);
        break;
    case 18:
        comp_op_rgba_lighten<ColorType, Order>::blend_pix(p, r, g, b, a, cover);
        break;
    case 19:
        comp_op_rgba_color_dodge<ColorType, Order>::blend_pix(p, r, g, b, a, cover);
        break;
    case 20:
        comp_op_rgba_color_burn<ColorType, Order>::blend_pix(p, r, g, b, a, cover);
        break;
    case 21:
        comp_op_rgba_hard_light<ColorType, Order>::blend_pix(p, r, g, b, a, cover);
        break;
    case 22:
        comp_op_rgba_soft_light<ColorType, Order>::blend_pix(p, r, g, b, a, cover);
        break;
    case 23:
        comp_op_rgba_difference<ColorType, Order>::blend_pix(p, r, g, b, a, cover);
        break;
    case 24:
        comp_op_rgba_exclusion<ColorType, Order>::blend_pix(p, r, g, b, a, cover);
        break;
    case 25:
        BlendContrast(p, r, g, b, a, cover);
        break;
    case 26:
        BlendInvert(p, a, cover);
        break;
    case 27:
        BlendInvertRgb(p, r, g, b, a, cover);
        break;
    case 3:
    default:
        comp_op_rgba_src_over<ColorType, Order>::blend_pix(p, r, g, b, a, cover);
        break;
    }
}

// Blender for agg::pixfmt_custom_blend_rgba. With SourcePremultiplied false the source
// colour is plain and is premultiplied first (fills, strokes, glyphs); with true it is
// taken as premultiplied (images).
template <bool SourcePremultiplied>
struct Blender {
    typedef CanvasCompositing::ColorType color_type;
    typedef CanvasCompositing::Order order_type;
    typedef CanvasCompositing::ValueType value_type;
    typedef color_type::calc_type calc_type;
    typedef color_type::long_type long_type;

    static void blend_pix(unsigned op, value_type* p, value_type r, value_type g, value_type b, value_type a,
                          agg::cover_type cover)
    {
        if (!SourcePremultiplied) {
            r = color_type::multiply(r, a);
            g = color_type::multiply(g, a);
            b = color_type::multiply(b, a);
        }
        BlendPremultiplied(op, p, r, g, b, a, cover);
    }
};
}  // namespace CanvasCompositing

}  // namespace Boot
