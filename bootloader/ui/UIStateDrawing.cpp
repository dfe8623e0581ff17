// What every screen draws with: the embedded pictures, full-screen fills, the background and
// version footer under every screen, the text settings and the progress bar.

#include "bootloader/ui/UIState.h"

#include "CoreSystem/HardwareManager.h"
#include "bootloader/ui/UIAssets.h"
#include "bootloader/ui/UIManager.h"

#include <stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace Boot {

namespace {

// The bootloader's version as the footer shows it (the numbers start-up puts into
// APPLICATION_VERSION).
constexpr int kVersionMajor = 4;
constexpr int kVersionMinor = 747;
constexpr int kVersionPatch = 0;

bool IsWideDisplay(int displayType)
{
    return displayType == 10 || displayType == 11 || displayType == 17;
}

struct Fill {
    unsigned red, green, blue;
    bool gradient;
};

// Ids 14 to 22.
constexpr Fill kFills[9] = {
    {255, 0, 0, false},  {0, 255, 0, false},  {0, 0, 255, false},   {255, 255, 255, false}, {0, 0, 0, false},
    {255, 0, 0, true},   {0, 255, 0, true},   {0, 0, 255, true},    {128, 128, 128, true},
};

void SetEmbeddedFont(Canvas& canvas, double height)
{
    EmbeddedFile font = UIAssets::Font();
    canvas.SetFont("Font", height, false, false, Canvas::VectorFontCache, 0.0, font.data, font.size);
}

}  // namespace

void UIState::DrawImage(int id, int x, int y)
{
    if (id >= 14 && id <= 22) {
        const Fill& fill = kFills[id - 14];
        FillScreen(fill.red, fill.green, fill.blue, fill.gradient);
        return;
    }
    EmbeddedFile png = UIAssets::Picture(id);
    if (!png.data) {
        return;
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    unsigned char* decoded =
        stbi_load_from_memory(png.data, static_cast<int>(png.size), &width, &height, &channels, 0);
    if (!decoded) {
        return;
    }
    // The canvas takes B, G, R, A.
    std::vector<unsigned char> converted;
    unsigned char* pixels = decoded;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (channels == 4) {
        for (size_t i = 0; i < count; ++i) {
            std::swap(decoded[4 * i], decoded[4 * i + 2]);
        }
    } else if (channels == 3) {
        converted.resize(count * 4);
        for (size_t i = 0; i < count; ++i) {
            converted[4 * i + 0] = decoded[3 * i + 2];
            converted[4 * i + 1] = decoded[3 * i + 1];
            converted[4 * i + 2] = decoded[3 * i + 0];
            converted[4 * i + 3] = 255;
        }
        pixels = converted.data();
    } else {
        stbi_image_free(decoded);
        return;
    }
    Canvas& canvas = manager_->GetCanvas();
    Canvas::Image image(pixels, static_cast<unsigned>(width), static_cast<unsigned>(height), width * 4);
    canvas.SetBlendMode(Canvas::BlendAlpha);
    if (id == 0 && IsWideDisplay(manager_->DisplayType())) {
        // The 1280-wide screens stretch the background over the whole screen.
        canvas.TransformImage(image, x, y + height_, x + width_, y);
    } else {
        // Top edge first: the picture stands upright in the frame whose y grows upwards.
        canvas.TransformImage(image, x, y + height, x + width, y);
    }
    stbi_image_free(decoded);
}

void UIState::FillScreen(unsigned red, unsigned green, unsigned blue, bool gradient)
{
    Canvas& canvas = manager_->GetCanvas();
    canvas.ResetPath();
    canvas.NoLine();
    if (gradient) {
        canvas.FillLinearGradient(0, 0, width_, width_, Canvas::Color(red, green, blue, 255),
                                  Canvas::Color(255, 255, 255, 255), 1.0);
    } else {
        canvas.SetFillColor(red, green, blue, 255);
    }
    canvas.RoundedRect(0, 0, width_, width_, 5);
    canvas.DrawPath(Canvas::FillAndStroke);
}

void UIState::DrawCommon()
{
    DrawImage(0, 0, 0);
    Canvas& canvas = manager_->GetCanvas();
    SetEmbeddedFont(canvas, 15);
    canvas.SetTextAlignment(Canvas::AlignLeft, Canvas::AlignCenter);
    canvas.SetFillColor(255, 255, 255, 255);
    canvas.NoLine();

    char line[96];
    std::snprintf(line, sizeof line, "Bootloader Version: %d.%d.%d", kVersionMajor, kVersionMinor, kVersionPatch);
    canvas.NoLine();
    DrawText(95, 175, line);

    const char* bootstrap = std::getenv("BOOTSTRAP_VERSION");
    canvas.NoLine();
    DrawText(95, 155, std::string("Bootstrap Version: ") + (bootstrap ? bootstrap : "0.0.0"));

    std::snprintf(line, sizeof line, "Part Number: %u",
                  static_cast<unsigned>(CoreSystem::Hardware::Manager::GetPartNumber()));
    canvas.NoLine();
    DrawText(95, 135, line);

    std::snprintf(line, sizeof line, "Serial Number: %u",
                  static_cast<unsigned>(CoreSystem::Hardware::Manager::GetSerialNumber()));
    canvas.NoLine();
    DrawText(95, 115, line);
}

void UIState::TextSettings(double height)
{
    Canvas& canvas = manager_->GetCanvas();
    SetEmbeddedFont(canvas, height);
    canvas.SetTextAlignment(Canvas::AlignCenter, Canvas::AlignCenter);
    canvas.SetFillColor(255, 255, 255, 255);
    canvas.NoLine();
}

void UIState::DrawIcon(int id, int button)
{
    UIManager::Point position = manager_->GetButtonPosition(button, false);
    DrawImage(id, position.x, position.y);
}

void UIState::DrawProgressBar(int percent)
{
    Canvas& canvas = manager_->GetCanvas();
    const int bar = static_cast<int>(static_cast<float>(percent) * 3.33f);
    canvas.ResetPath();
    canvas.SetFillColor(255, 0, 0, 255);
    canvas.Rectangle(width_ / 2 - 145, height_ / 2 - 10, width_ / 2 - 145 + bar, height_ / 2 + 10);
    canvas.DrawPath(Canvas::FillOnly);
}

void UIState::DrawText(double x, double y, const std::string& text)
{
    manager_->DrawText(x, y, text);
}

}  // namespace Boot
