// Canvas text: font selection, text width and drawing glyphs as outlines or grey coverage.

#include "bootloader/ui/canvas/Canvas.h"

#include "bootloader/ui/canvas/CanvasRender.h"

#include <cmath>

namespace Boot {

namespace {
// Each byte of a text is one character code; bytes of 0x80 and above are passed on
// sign-extended, as AGG's character codes were, and so match no character of the font.
unsigned CharacterCode(char c) { return static_cast<unsigned>(static_cast<int>(static_cast<signed char>(c))); }

// The cached glyph of a character, or null when the font has none: the engine would
// otherwise hand out the font's fallback box (glyph index 0).
const agg::glyph_cache* FetchGlyph(Canvas::Engine& e, char c)
{
    const agg::glyph_cache* glyph = e.fontCacheManager.glyph(CharacterCode(c));
    if (glyph == nullptr || glyph->glyph_index == 0) {
        return nullptr;
    }
    return glyph;
}
}  // namespace

void Canvas::SetFont(const char* fontName, double height, bool bold, bool italic, FontCacheType cacheType, double angle,
                     const void* fontImage, std::size_t fontImageSize)
{
    (void)bold;  // the face is used as the font image holds it
    (void)italic;
    Engine& e = *engine_;
    textAngle_ = angle;
    fontHeight_ = height;
    fontCacheType_ = cacheType;

    // Faces come from memory only: without an image the engine would open a file of that
    // name instead.
    fontLoaded_ = false;
    if (fontImage != nullptr && fontImageSize > 0 && fontImageSize <= static_cast<std::size_t>(0x7FFFFFFF)) {
        const agg::glyph_rendering rendering = cacheType == VectorFontCache ? agg::glyph_ren_outline
                                                                            : agg::glyph_ren_agg_gray8;
        fontLoaded_ = e.fontEngine.load_font(fontName != nullptr ? fontName : "", 0, rendering,
                                             static_cast<const char*>(fontImage), static_cast<long>(fontImageSize));
    }
    e.fontEngine.hinting(textHints_);
    e.fontEngine.height(cacheType == VectorFontCache ? height : WorldToScreen(height));
}

void Canvas::SetTextAlignment(TextAlignment alignX, TextAlignment alignY)
{
    textAlignX_ = alignX;
    textAlignY_ = alignY;
}

void Canvas::SetFlipText(bool flip) { engine_->fontEngine.flip_y(flip); }

double Canvas::TextWidth(const char* str)
{
    if (!HasFont() || str == nullptr) {
        return 0.0;
    }
    double width = 0.0;
    for (const char* p = str; *p != '\0'; ++p) {
        const agg::glyph_cache* glyph = FetchGlyph(*engine_, *p);
        if (glyph != nullptr) {
            width += glyph->advance_x;
        }
    }
    return fontCacheType_ == VectorFontCache ? width : ScreenToWorld(width);
}

void Canvas::DrawText(double x, double y, const char* str, bool roundOff, double ddx, double ddy)
{
    if (!HasFont() || str == nullptr) {
        return;
    }
    Engine& e = *engine_;

    double dx = 0.0;
    if (textAlignX_ == AlignRight) {
        dx = -TextWidth(str);
    } else if (textAlignX_ == AlignCenter) {
        dx = -0.5 * TextWidth(str);
    }

    double ascent = fontHeight_;
    if (const agg::glyph_cache* capital = FetchGlyph(e, 'H')) {
        ascent = capital->bounds.y2 - capital->bounds.y1;
    }
    if (fontCacheType_ != VectorFontCache) {
        ascent = ScreenToWorld(ascent);
    }

    double dy = 0.0;
    if (textAlignY_ == AlignTop) {
        dy = -ascent;
    } else if (textAlignY_ == AlignCenter) {
        dy = -0.5 * ascent;
    }
    if (e.fontEngine.flip_y()) {
        dy = -dy;
    }

    double startX = x + dx;
    double startY = y + dy;
    if (roundOff) {
        startX = std::trunc(startX);
        startY = std::trunc(startY);
    }
    startX += ddx;
    startY += ddy;

    // Outlines turn about the anchor; grey glyphs are drawn unrotated.
    agg::trans_affine glyphMatrix;
    glyphMatrix *= agg::trans_affine_translation(-x, -y);
    glyphMatrix *= agg::trans_affine_rotation(textAngle_);
    glyphMatrix *= agg::trans_affine_translation(x, y);

    if (fontCacheType_ != VectorFontCache) {
        WorldToScreen(startX, startY);
    }

    unsigned previousIndex = 0;
    for (const char* p = str; *p != '\0'; ++p) {
        const agg::glyph_cache* glyph = FetchGlyph(e, *p);
        if (glyph == nullptr) {
            continue;
        }
        if (p != str && previousIndex != 0) {
            e.fontEngine.add_kerning(previousIndex, glyph->glyph_index, &startX, &startY);
        }
        e.fontCacheManager.init_embedded_adaptors(glyph, startX, startY);
        if (glyph->data_type == agg::glyph_data_outline) {
            e.path.remove_all();
            agg::conv_transform<Engine::FontCacheManager::path_adaptor_type> outline(e.fontCacheManager.path_adaptor(),
                                                                                     glyphMatrix);
            CanvasDetail::AppendPath(e.path, outline);
            DrawPath(FillAndStroke);
        } else if (glyph->data_type == agg::glyph_data_gray8) {
            Render(e.fontCacheManager.gray8_adaptor(), e.fontCacheManager.gray8_scanline(), true);
        }
        startX += glyph->advance_x;
        startY += glyph->advance_y;
        previousIndex = glyph->glyph_index;
    }
}

}  // namespace Boot
