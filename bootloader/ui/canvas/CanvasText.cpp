// Canvas text: font selection, text width and drawing glyphs as outlines or grey coverage.

#include "bootloader/ui/canvas/Canvas.h"

#include "bootloader/ui/canvas/CanvasRender.h"
#include "bootloader/ui/canvas/TextCharacters.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Boot {

namespace {
// Characters above U+FFFF kept apart from the cache manager's glyphs; a text's worth of them
// at a time is plenty, so the store starts afresh when it grows beyond this.
constexpr std::size_t kMostWideGlyphs = 256;

const agg::glyph_cache* FetchWideGlyph(Canvas::Engine& e, char32_t code)
{
    const char* current = e.fontEngine.font_signature();
    const std::string signature = current != nullptr ? current : "";
    if (signature != e.wideGlyphsSignature || e.wideGlyphs.size() >= kMostWideGlyphs) {
        e.wideGlyphs.clear();
        e.wideGlyphsSignature = signature;
    }
    auto found = e.wideGlyphs.find(code);
    if (found != e.wideGlyphs.end()) {
        return &found->second.glyph;
    }
    if (!e.fontEngine.prepare_glyph(code)) {
        return nullptr;
    }
    Canvas::Engine::WideGlyph& wide = e.wideGlyphs[code];
    wide.data.resize(e.fontEngine.data_size());
    e.fontEngine.write_glyph_to(wide.data.data());
    wide.glyph.glyph_index = e.fontEngine.glyph_index();
    wide.glyph.data = wide.data.data();
    wide.glyph.data_size = e.fontEngine.data_size();
    wide.glyph.data_type = e.fontEngine.data_type();
    wide.glyph.bounds = e.fontEngine.bounds();
    wide.glyph.advance_x = e.fontEngine.advance_x();
    wide.glyph.advance_y = e.fontEngine.advance_y();
    return &wide.glyph;
}

// The glyph a character is drawn with, or null when no font is there to give one. A character
// the font lacks gets the font's glyph index 0, its box for missing characters, so that it
// shows and takes its room instead of vanishing.
const agg::glyph_cache* FetchGlyph(Canvas::Engine& e, char32_t code)
{
    if (code > 0xFFFF) {
        return FetchWideGlyph(e, code);
    }
    // A font setting the manager has not seen takes a place of its pool: with the pool full, the
    // manager starts afresh (the glyphs of the settings before are made again when used).
    const char* current = e.fontEngine.font_signature();
    const std::string signature = current != nullptr ? current : "";
    if (e.fontSettings.count(signature) == 0) {
        if (e.fontSettings.size() >= Canvas::Engine::kFontSettings) {
            e.fontCacheManager = std::make_unique<Canvas::Engine::FontCacheManager>(e.fontEngine,
                                                                                     Canvas::Engine::kFontSettings);
            e.fontSettings.clear();
        }
        e.fontSettings.insert(signature);
    }
    return e.fontCacheManager->glyph(static_cast<unsigned>(code));
}

// Whether a raster glyph covers no pixel (a space): its bounds are then empty, made of the
// extreme integers, and placing it would overflow them.
bool IsEmptyRaster(const agg::glyph_cache& glyph)
{
    return glyph.bounds.x1 >= glyph.bounds.x2 || glyph.bounds.y1 >= glyph.bounds.y2;
}

std::vector<TextCharacter> Characters(const char* str) { return TextCharacters(str, std::strlen(str)); }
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
    for (const TextCharacter& character : Characters(str)) {
        const agg::glyph_cache* glyph = FetchGlyph(*engine_, character.code);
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
    const agg::glyph_cache* capital = FetchGlyph(e, U'H');
    if (capital != nullptr && capital->glyph_index != 0) {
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
    for (const TextCharacter& character : Characters(str)) {
        const agg::glyph_cache* glyph = FetchGlyph(e, character.code);
        if (glyph == nullptr) {
            continue;
        }
        // Kerning pairs a glyph with the one before it; the missing-character box takes none.
        if (previousIndex != 0 && glyph->glyph_index != 0) {
            e.fontEngine.add_kerning(previousIndex, glyph->glyph_index, &startX, &startY);
        }
        if (glyph->data_type == agg::glyph_data_outline) {
            e.fontCacheManager->init_embedded_adaptors(glyph, startX, startY);
            e.path.remove_all();
            agg::conv_transform<Engine::FontCacheManager::path_adaptor_type> outline(e.fontCacheManager->path_adaptor(),
                                                                                     glyphMatrix);
            CanvasDetail::AppendPath(e.path, outline);
            DrawPath(FillAndStroke);
        } else if (glyph->data_type == agg::glyph_data_gray8 && !IsEmptyRaster(*glyph)) {
            e.fontCacheManager->init_embedded_adaptors(glyph, startX, startY);
            Render(e.fontCacheManager->gray8_adaptor(), e.fontCacheManager->gray8_scanline(), true);
        }
        startX += glyph->advance_x;
        startY += glyph->advance_y;
        previousIndex = glyph->glyph_index;
    }
}

}  // namespace Boot
