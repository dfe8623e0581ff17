// Names of packages found on the stick as the screens draw them: the file list of the selection
// screen and the confirmation screen, in every layout, and the canvas's text path itself at the
// sizes and with the glyph caches a name could be drawn with.
//
// Input: a byte choosing the layout (the layout table's entries in order), a byte choosing the
// screen (bit 7: the confirmation screen, else the selection screen) and the selected name, a byte of canvas settings (bit 0 grey glyphs rather than outlines, bits 1-5 a
// first font size, bits 6-7 how many sizes follow it: 1, 13, 25 or 37, the last more than the
// glyph cache keeps apart), then the names, separated by zero bytes (at most 16). What must hold:
// every text the screens draw is UTF-8 (a name that is not is read byte by byte, and a shortened
// name is cut between characters); drawing never reaches outside the canvas's buffer.

#include "fuzz/support/FuzzChecks.h"
#include "fuzz/support/ScratchDevice.h"

#include "bootloader/ui/ConfirmUIState.h"
#include "bootloader/ui/InteractiveUIState.h"
#include "bootloader/ui/UIAssets.h"
#include "bootloader/ui/UIManager.h"
#include "bootloader/ui/canvas/Canvas.h"
#include "bootloader/ui/canvas/TextCharacters.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Made once and kept to the end of the process (its reader threads' registry goes before the
// static objects of this file would).
Boot::UIManager* ui = nullptr;

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool IsUtf8(const std::string& text)
{
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        uint32_t code = length == 1 ? c : c & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = code << 6 | (next & 0x3F);
        }
        static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

void CheckDrawnTexts()
{
    for (const Boot::UIManager::DrawnText& drawn : ui->LastFrameTexts()) {
        if (!IsUtf8(drawn.text)) {
            Fuzz::Finding("a screen drew a text that is not UTF-8");
        }
        for (const Boot::UIManager::DrawnLine& line : drawn.lines) {
            if (!IsUtf8(line.text)) {
                Fuzz::Finding("a screen drew a line that is not UTF-8");
            }
        }
    }
}

// The name drawn on a canvas of its own at a run of sizes, with a guard band around the buffer
// that must stay untouched.
void DrawOnCanvas(const std::string& name, bool grey, int firstSize, int sizes)
{
    constexpr unsigned kWidth = 320;
    constexpr unsigned kHeight = 96;
    constexpr size_t kGuard = 4096;
    const size_t stride = kWidth * 4;
    std::vector<unsigned char> memory(kGuard + stride * kHeight + kGuard, 0xA5);
    Boot::Canvas canvas;
    canvas.Attach(memory.data() + kGuard, kWidth, kHeight, static_cast<int>(stride));
    canvas.NoLine();
    canvas.SetFillColor(255, 255, 255, 255);
    const Boot::EmbeddedFile font = Boot::UIAssets::Font();
    const Boot::Canvas::FontCacheType type = grey ? Boot::Canvas::RasterFontCache : Boot::Canvas::VectorFontCache;
    const std::string text = Boot::TextAsUtf8(name);
    for (int step = 0; step < sizes; ++step) {
        const double height = 1 + (firstSize + 3 * step) % 120;
        canvas.SetFont("Font", height, false, false, type, 0.0, font.data, font.size);
        canvas.SetTextAlignment(step % 3 == 0   ? Boot::Canvas::AlignLeft
                                : step % 3 == 1 ? Boot::Canvas::AlignCenter
                                                : Boot::Canvas::AlignRight,
                                Boot::Canvas::AlignCenter);
        canvas.DrawText(kWidth / 2.0, kHeight / 2.0, text.c_str());
    }
    for (size_t i = 0; i < kGuard; ++i) {
        if (memory[i] != 0xA5 || memory[memory.size() - 1 - i] != 0xA5) {
            Fuzz::Finding("drawing a name wrote outside the canvas's buffer");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::ScratchDevice::Start("stick_names");
    setenv("DEVICEFAMILY", "M2", 1);
    Fuzz::ScratchDevice::ResetDevice();
    ui = new Boot::UIManager(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) {
        return 0;
    }
    const std::map<int32_t, Boot::UIManager::Layout>& layouts = Boot::UIManager::LayoutTable();
    auto layout = layouts.begin();
    std::advance(layout, data[0] % layouts.size());
    const uint8_t selected = data[1] & 0x7F;
    const uint8_t settings = data[2];

    std::vector<Boot::FileEntry> files;
    const std::string names(reinterpret_cast<const char*>(data + 3), size - 3);
    size_t start = 0;
    while (files.size() < 16) {
        const size_t end = names.find('\0', start);
        const std::string name = names.substr(start, end == std::string::npos ? std::string::npos : end - start);
        files.push_back({name, "/mnt/stick/" + name});
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }

    ui->SelectLayout(layout->first);
    ui->Files() = files;
    ui->SetSelectedIndex(static_cast<int>(selected % files.size()));
    const int width = ui->LogicalWidth();
    const int height = ui->LogicalHeight();
    if (data[1] & 0x80) {
        Boot::ConfirmUIState confirm(ui, width, height);
        confirm.Render();
    } else {
        Boot::InteractiveUIState list(ui, width, height);
        list.Render();
    }
    CheckDrawnTexts();
    DrawOnCanvas(files[static_cast<size_t>(selected % files.size())].name, (settings & 1) != 0, (settings >> 1) & 31,
                 1 + 12 * (settings >> 6));
    return 0;
}
