// What every screen draws with: the embedded pictures, full-screen fills, the background and
// version footer under every screen, the text settings, texts set in lines that fit the window,
// and the progress bar.

#include "bootloader/ui/UIState.h"

#include "CoreSystem/HardwareManager.h"
#include "bootloader/ui/PictureIds.h"
#include "bootloader/ui/UIAssets.h"
#include "bootloader/ui/UIManager.h"
#include "bootloader/ui/canvas/TextCharacters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace Boot {

namespace {

// The bootloader's version as the footer shows it (the numbers start-up puts into
// APPLICATION_VERSION).
constexpr int kVersionMajor = 4;
constexpr int kVersionMinor = 747;
constexpr int kVersionPatch = 0;

// Centred texts keep this far from the window's left and right edges.
constexpr double kEdgeMargin = 10.0;
// File names keep this far clear of the buttons' icons (pictures of 64 x 64) in their row.
constexpr double kIconExtent = 64.0;
constexpr double kIconGap = 6.0;
// Wrapped lines stand this many font heights apart.
constexpr double kLineSpacing = 1.2;

// The words of a text, split at its spaces.
std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > start) {
            words.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return words;
}

bool IsWideDisplay(int displayType)
{
    return displayType == 10 || displayType == 11 || displayType == 17;
}

struct Fill {
    unsigned red, green, blue;
    bool gradient;
};

// Ids PictureId::kFirstFill to PictureId::kLastFill.
constexpr Fill kFills[PictureId::kLastFill - PictureId::kFirstFill + 1] = {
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
    if (id >= PictureId::kFirstFill && id <= PictureId::kLastFill) {
        const Fill& fill = kFills[id - PictureId::kFirstFill];
        FillScreen(fill.red, fill.green, fill.blue, fill.gradient);
        return;
    }
    const Canvas::Image* picture = manager_->Pictures().Get(id);
    if (!picture) {
        return;
    }
    const Canvas::Image& image = *picture;
    const int width = static_cast<int>(image.Width());
    const int height = static_cast<int>(image.Height());
    Canvas& canvas = manager_->GetCanvas();
    canvas.SetBlendMode(Canvas::BlendAlpha);
    if (id == PictureId::kBackground && IsWideDisplay(manager_->DisplayType())) {
        // The 1280-wide screens stretch the background over the whole screen.
        canvas.TransformImage(image, x, y + height_, x + width_, y);
    } else {
        // Top edge first: the picture stands upright in the frame whose y grows upwards.
        canvas.TransformImage(image, x, y + height, x + width, y);
    }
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
    DrawImage(PictureId::kBackground, 0, 0);
    Canvas& canvas = manager_->GetCanvas();
    SetEmbeddedFont(canvas, 15);
    canvas.SetTextAlignment(Canvas::AlignLeft, Canvas::AlignCenter);
    textCentred_ = false;
    canvas.SetFillColor(255, 255, 255, 255);
    canvas.NoLine();

    const std::vector<std::string>& lines = FooterLines();
    const double rows[4] = {175, 155, 135, 115};
    for (size_t i = 0; i < lines.size(); ++i) {
        canvas.NoLine();
        DrawText(95, rows[i], lines[i]);
    }
}

const std::vector<std::string>& UIState::FooterLines() const
{
    if (footer_.empty()) {
        footer_ = ReadFooterLines();
    }
    return footer_;
}

std::vector<std::string> UIState::ReadFooterLines()
{
    std::vector<std::string> lines;
    char line[96];
    std::snprintf(line, sizeof line, "Bootloader Version: %d.%d.%d", kVersionMajor, kVersionMinor, kVersionPatch);
    lines.push_back(line);
    const char* bootstrap = std::getenv("BOOTSTRAP_VERSION");
    lines.push_back(std::string("Bootstrap Version: ") + (bootstrap ? bootstrap : "0.0.0"));
    std::snprintf(line, sizeof line, "Part Number: %u",
                  static_cast<unsigned>(CoreSystem::Hardware::Manager::GetPartNumber()));
    lines.push_back(line);
    std::snprintf(line, sizeof line, "Serial Number: %u",
                  static_cast<unsigned>(CoreSystem::Hardware::Manager::GetSerialNumber()));
    lines.push_back(line);
    return lines;
}

void UIState::TextSettings(double height)
{
    Canvas& canvas = manager_->GetCanvas();
    SetEmbeddedFont(canvas, height);
    canvas.SetTextAlignment(Canvas::AlignCenter, Canvas::AlignCenter);
    textCentred_ = true;
    canvas.SetFillColor(255, 255, 255, 255);
    canvas.NoLine();
}

void UIState::DrawIcon(int id, int button)
{
    UIManager::Point position = manager_->GetButtonPosition(button, false);
    DrawImage(id, position.x, position.y);
}

void UIState::DrawStatusPicture(int status)
{
    if (status == 1) {
        DrawImage(PictureId::kTick, width_ / 2 - 36, height_ / 2 - 36);
        return;
    }
    DrawImage(PictureId::kFolderExclamation, width_ / 2 - 62, height_ / 2 - 45);
    TextSettings(28);
    char number[16];
    std::snprintf(number, sizeof number, "%d", status);
    DrawText(width_ / 2 + 25, height_ / 2 + 23, number);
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
    Canvas& canvas = manager_->GetCanvas();
    const std::vector<std::string> lines = textCentred_ ? WrapText(x, text) : std::vector<std::string>{text};
    const double spacing = LineSpacing();
    UIManager::DrawnText drawn;
    drawn.x = x;
    drawn.y = y;
    drawn.height = canvas.GetFontHeight();
    drawn.text = text;
    for (size_t i = 0; i < lines.size(); ++i) {
        UIManager::DrawnLine line;
        const double width = canvas.TextWidth(lines[i].c_str());
        line.x = x;
        line.y = y + spacing * static_cast<double>(lines.size() - 1 - i);
        line.left = textCentred_ ? x - width / 2.0 : x;
        line.right = line.left + width;
        line.text = lines[i];
        drawn.lines.push_back(line);
    }
    manager_->DrawText(drawn);
}

std::vector<std::string> UIState::WrapText(double x, const std::string& text)
{
    Canvas& canvas = manager_->GetCanvas();
    const double room = 2.0 * (std::min(x, static_cast<double>(width_) - x) - kEdgeMargin);
    if (room <= 0.0 || canvas.TextWidth(text.c_str()) <= room) {
        return {text};
    }
    std::vector<std::string> lines;
    std::string line;
    for (const std::string& word : Words(text)) {
        if (line.empty()) {
            line = word;
            continue;
        }
        const std::string longer = line + " " + word;
        if (canvas.TextWidth(longer.c_str()) <= room) {
            line = longer;
        } else {
            lines.push_back(line);
            line = word;
        }
    }
    if (!line.empty() || lines.empty()) {
        lines.push_back(line);
    }
    return lines;
}

double UIState::LineSpacing()
{
    return std::round(kLineSpacing * manager_->GetCanvas().GetFontHeight());
}

std::string UIState::FitName(double x, double y, const std::string& name)
{
    Canvas& canvas = manager_->GetCanvas();
    // The room between the window's edges and the nearest icons left and right of x whose
    // pictures reach into the name's row.
    const double reach = canvas.GetFontHeight();
    double left = kEdgeMargin;
    double right = static_cast<double>(width_) - kEdgeMargin;
    for (int button = 1; button <= 5; ++button) {
        const UIManager::Point icon = manager_->GetButtonPosition(button, false);
        if (icon.y > y + reach || icon.y + kIconExtent < y - reach) {
            continue;
        }
        if (icon.x >= x) {
            right = std::min(right, icon.x - kIconGap);
        } else if (icon.x + kIconExtent <= x) {
            left = std::max(left, icon.x + kIconExtent + kIconGap);
        }
    }
    const double room = 2.0 * std::min(x - left, right - x);
    // In UTF-8, so that the pieces of a shortened name are read as the whole name was.
    const std::string text = TextAsUtf8(name);
    if (canvas.TextWidth(text.c_str()) <= room) {
        return text;
    }
    // Cut between characters, never inside one.
    const std::vector<TextCharacter> characters = TextCharacters(text);
    const size_t count = characters.size();
    auto byteOffset = [&](size_t character) {
        return character < count ? characters[character].offset : text.size();
    };
    // The name's first and last characters, `kept` of them in all, around "...".
    auto shortened = [&](size_t kept) {
        const size_t head = (kept + 1) / 2;
        return text.substr(0, byteOffset(head)) + "..." + text.substr(byteOffset(count - (kept - head)));
    };
    // The most characters that still fit; never fewer than one at each end.
    size_t fits = std::min<size_t>(2, count);
    size_t tooMany = count;
    while (tooMany - fits > 1) {
        const size_t kept = fits + (tooMany - fits) / 2;
        if (canvas.TextWidth(shortened(kept).c_str()) <= room) {
            fits = kept;
        } else {
            tooMany = kept;
        }
    }
    return shortened(fits);
}

}  // namespace Boot
