// uipictures: draws the pictures of the bootloader's screens with our own canvas and writes
// them as PNG files (8-bit RGBA), one per picture id, at the sizes the screens place them by.
//
//   uipictures FONT OUTPUT_FOLDER      (uipictures --help says more)
//
// The PNGs are committed in bootloader/ui/images/ and embedded in the program by the build;
// run this tool again only to change a picture. Their colours are stored premultiplied by alpha
// (fully transparent pixels are black), which is how the canvas blends pictures.

#include "bootloader/ui/PictureIds.h"
#include "bootloader/ui/canvas/Canvas.h"

#include <stb_image_write.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const double kPi = 3.14159265358979323846;

std::vector<unsigned char> fontBytes;

using Boot::Canvas;
using Color = Canvas::Color;

// One picture being drawn: a B, G, R, A buffer, rows from the top, with the canvas attached.
// Coordinates run x rightwards and y downwards from the top-left corner.
struct Picture {
    int width;
    int height;
    std::vector<unsigned char> pixels;
    Canvas canvas;

    // The buffer starts transparent black: drawing onto it leaves colours premultiplied by
    // their coverage.
    Picture(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h * 4)
    {
        canvas.Attach(pixels.data(), static_cast<unsigned>(w), static_cast<unsigned>(h), w * 4);
        canvas.ClearAll(Color(0, 0, 0, 0));
        canvas.SetBlendMode(Canvas::BlendAlpha);
        canvas.NoLine();
        canvas.SetLineCap(Canvas::CapRound);
        canvas.SetLineJoin(Canvas::JoinRound);
    }

    bool Save(const std::string& path) const
    {
        std::vector<unsigned char> rgba(pixels.size());
        for (size_t i = 0; i < pixels.size(); i += 4) {
            rgba[i + 0] = pixels[i + 2];
            rgba[i + 1] = pixels[i + 1];
            rgba[i + 2] = pixels[i + 0];
            rgba[i + 3] = pixels[i + 3];
        }
        return stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4) != 0;
    }

    // A vertical gradient from top to bottom over the rectangle.
    void VerticalFill(double y1, double y2, Color top, Color bottom)
    {
        canvas.FillLinearGradient(0, y1, 0, y2, top, bottom, 1.0);
    }

    void FillRounded(double x1, double y1, double x2, double y2, double r, Color top, Color bottom)
    {
        canvas.ResetPath();
        canvas.NoLine();
        VerticalFill(y1, y2, top, bottom);
        canvas.RoundedRect(x1, y1, x2, y2, r);
    }

    void StrokeRounded(double x1, double y1, double x2, double y2, double r, Color color, double width)
    {
        canvas.ResetPath();
        canvas.NoFill();
        canvas.SetLineColor(color);
        canvas.SetLineWidth(width);
        canvas.RoundedRect(x1, y1, x2, y2, r);
        canvas.NoLine();
    }

    // A polygon with softly rounded corners: filled and outlined in its own colour.
    void FillRoundedPolygon(const std::vector<double>& xy, Color color, double rounding)
    {
        canvas.ResetPath();
        canvas.SetFillColor(color);
        canvas.SetLineColor(color);
        canvas.SetLineWidth(rounding);
        canvas.Polygon(xy.data(), static_cast<int>(xy.size() / 2));
        canvas.NoLine();
    }

    void Stroke(const std::vector<double>& xy, Color color, double width)
    {
        canvas.ResetPath();
        canvas.NoFill();
        canvas.SetLineColor(color);
        canvas.SetLineWidth(width);
        canvas.MoveTo(xy[0], xy[1]);
        for (size_t i = 2; i + 1 < xy.size(); i += 2) {
            canvas.LineTo(xy[i], xy[i + 1]);
        }
        canvas.DrawPath(Canvas::StrokeOnly);
        canvas.NoLine();
    }

    void Disc(double cx, double cy, double r, Color color)
    {
        canvas.ResetPath();
        canvas.NoLine();
        canvas.SetFillColor(color);
        canvas.Ellipse(cx, cy, r, r);
    }

    void Text(double cx, double cy, double height, const char* text, Color color)
    {
        canvas.SetFont("Font", height, false, false, Canvas::VectorFontCache, 0.0, fontBytes.data(),
                       fontBytes.size());
        canvas.SetFlipText(true);
        canvas.SetTextAlignment(Canvas::AlignCenter, Canvas::AlignCenter);
        canvas.NoLine();
        canvas.SetFillColor(color);
        canvas.DrawText(cx, cy, text);
    }
};

// ---- Colours shared by the pictures ---------------------------------------------------------

const Color kWhite(246, 246, 246);
const Color kTileTop(66, 69, 76);
const Color kTileBottom(38, 40, 45);
const Color kTileBorder(104, 108, 118);
const Color kGreenTop(88, 196, 100);
const Color kGreenBottom(30, 138, 58);
const Color kGreenBorder(140, 222, 148);
const Color kOrangeTop(255, 176, 58);
const Color kOrangeBottom(228, 112, 0);
const Color kOrangeBorder(255, 206, 130);
const Color kRed(232, 62, 52);

// A button tile: a rounded square with a light rim. The screens place buttons by a 60-pixel
// icon, so the tile keeps to the picture's lower-left 60 x 60 pixels (a button at the screen's
// right edge then shows whole).
void Tile(Picture& p, Color top, Color bottom, Color border)
{
    p.FillRounded(2, 6, 58, 62, 11, top, bottom);
    p.StrokeRounded(2, 6, 58, 62, 11, border, 2);
}

// The tile's middle.
constexpr double kCx = 30;
constexpr double kCy = 34;

void PlayTriangle(Picture& p)
{
    p.FillRoundedPolygon({kCx - 8, kCy - 15, kCx - 8, kCy + 15, kCx + 16, kCy}, kWhite, 4);
}

// ---- The pictures ---------------------------------------------------------------------------

void Background(Picture& p)
{
    p.canvas.ClearAll(Color(17, 17, 17, 255));
}

void GreenPlay(Picture& p)
{
    Tile(p, kGreenTop, kGreenBottom, kGreenBorder);
    PlayTriangle(p);
}

void OrangePlay(Picture& p)
{
    Tile(p, kOrangeTop, kOrangeBottom, kOrangeBorder);
    PlayTriangle(p);
}

void RedCross(Picture& p)
{
    Tile(p, kTileTop, kTileBottom, kTileBorder);
    p.Stroke({kCx - 11, kCy - 11, kCx + 11, kCy + 11}, kRed, 7);
    p.Stroke({kCx + 11, kCy - 11, kCx - 11, kCy + 11}, kRed, 7);
}

void UpArrow(Picture& p)
{
    Tile(p, kTileTop, kTileBottom, kTileBorder);
    p.Stroke({kCx, kCy + 15, kCx, kCy - 14}, kWhite, 7);
    p.Stroke({kCx - 14, kCy - 1, kCx, kCy - 15, kCx + 14, kCy - 1}, kWhite, 7);
}

void DownArrow(Picture& p)
{
    Tile(p, kTileTop, kTileBottom, kTileBorder);
    p.Stroke({kCx, kCy - 15, kCx, kCy + 14}, kWhite, 7);
    p.Stroke({kCx - 14, kCy + 1, kCx, kCy + 15, kCx + 14, kCy + 1}, kWhite, 7);
}

// A USB stick, a green arrow towards the device, and the device's outline.
void StickToDevice(Picture& p)
{
    // The stick: a body with a cap line, and the metal plug with its two windows.
    p.FillRounded(10, 27, 104, 63, 9, Color(84, 132, 204), Color(44, 84, 150));
    p.StrokeRounded(10, 27, 104, 63, 9, Color(140, 178, 236), 2);
    p.Stroke({30, 31, 30, 59}, Color(140, 178, 236), 2);
    p.FillRounded(104, 33, 134, 57, 2, Color(214, 218, 224), Color(160, 165, 172));
    p.canvas.SetFillColor(Color(70, 74, 80));
    p.canvas.Rectangle(114, 39, 121, 43);
    p.canvas.Rectangle(114, 47, 121, 51);
    // The arrow.
    p.FillRoundedPolygon({150, 38, 190, 38, 190, 24, 216, 45, 190, 66, 190, 52, 150, 52}, Color(70, 200, 90), 3);
    // The device: a frame with its screen and a button below the screen.
    p.StrokeRounded(234, 5, 342, 84, 9, kWhite, 3);
    p.FillRounded(244, 14, 332, 68, 3, Color(40, 64, 96), Color(22, 36, 56));
    p.StrokeRounded(244, 14, 332, 68, 3, Color(150, 156, 166), 1.5);
    p.Disc(288, 76.5, 3.5, kWhite);
}

// The frame around the progress bar: a download sign at the left end and a black bar area
// (the bar itself is drawn by the loading screen, from x 72 to 405, 20 pixels high, 22 pixels
// above the bottom edge).
void ProgressFrame(Picture& p)
{
    p.FillRounded(1.5, 1.5, 433.5, 63.5, 12, Color(58, 61, 68), Color(32, 34, 38));
    p.StrokeRounded(1.5, 1.5, 433.5, 63.5, 12, kTileBorder, 2);
    // Download sign: an arrow into a tray, on a blue disc.
    p.Disc(36, 32.5, 23, Color(40, 128, 214));
    p.Stroke({36, 18, 36, 37}, kWhite, 5);
    p.Stroke({28, 30, 36, 38, 44, 30}, kWhite, 5);
    p.Stroke({25, 40, 25, 45, 47, 45, 47, 40}, kWhite, 3.5);
    // The bar area.
    p.canvas.ResetPath();
    p.canvas.SetFillColor(Color(0, 0, 0));
    p.canvas.SetLineColor(Color(86, 90, 98));
    p.canvas.SetLineWidth(1);
    p.canvas.Rectangle(69.5, 19.5, 407.5, 45.5);
    p.canvas.NoLine();
}

// An orange folder with a red speech bubble at its upper right; the result screen writes the
// status number into the bubble (centred 87 pixels from the left, 16 from the top).
void FolderWithBubble(Picture& p)
{
    // Back of the folder with its tab, then the front.
    p.FillRounded(4, 18, 44, 34, 5, Color(214, 128, 20), Color(196, 110, 10));
    p.FillRounded(4, 26, 96, 82, 6, Color(214, 128, 20), Color(186, 100, 6));
    p.FillRounded(4, 34, 96, 82, 6, kOrangeTop, kOrangeBottom);
    p.StrokeRounded(4, 34, 96, 82, 6, kOrangeBorder, 1.5);
    // The bubble and its tail.
    p.FillRoundedPolygon({64, 28, 60, 44, 80, 30}, Color(206, 40, 34), 2);
    p.FillRounded(51, 1.5, 122.5, 33, 15, Color(238, 72, 60), Color(200, 36, 30));
    p.StrokeRounded(51, 1.5, 122.5, 33, 15, Color(255, 150, 140), 1.5);
}

const Color kFolderSign(96, 48, 0);

void FolderExclamation(Picture& p)
{
    FolderWithBubble(p);
    p.Stroke({46, 45, 46, 63}, kFolderSign, 7);
    p.Disc(46, 73, 4, kFolderSign);
}

void FolderPadlock(Picture& p)
{
    FolderWithBubble(p);
    p.canvas.ResetPath();
    p.canvas.NoFill();
    p.canvas.SetLineColor(kFolderSign);
    p.canvas.SetLineWidth(4);
    p.canvas.Arc(46, 55, 8, 8, kPi, kPi);
    p.canvas.NoLine();
    p.Stroke({38, 55, 38, 60}, kFolderSign, 4);
    p.Stroke({54, 55, 54, 60}, kFolderSign, 4);
    p.FillRounded(33, 59, 59, 77, 3, kFolderSign, kFolderSign);
    p.Disc(46, 67, 2.5, kOrangeTop);
}

void FolderQuestion(Picture& p)
{
    FolderWithBubble(p);
    p.Text(47, 58, 34, "?", kFolderSign);
}

void Tick(Picture& p)
{
    p.canvas.ResetPath();
    p.canvas.SetLineColor(Color(150, 226, 156));
    p.canvas.SetLineWidth(2);
    p.canvas.FillLinearGradient(0, 2, 0, 78, kGreenTop, kGreenBottom, 1.0);
    p.canvas.Ellipse(40, 40, 37.5, 37.5);
    p.canvas.NoLine();
    p.Stroke({22, 41, 35, 54, 59, 27}, kWhite, 8);
}

// The password keypad: digits 1 to 9 in three rows, then 0 and a wide green ENTER key. The key
// rectangles match the loading screen's key table (43 x 43 pixels, Enter 111 wide).
void Keypad(Picture& p)
{
    p.FillRounded(0.5, 0.5, 170.5, 204.5, 11, Color(52, 55, 61), Color(30, 32, 36));
    p.StrokeRounded(0.5, 0.5, 170.5, 204.5, 11, kTileBorder, 1);
    const int columns[3] = {7, 63, 120};
    const int rows[4] = {7, 55, 104, 152};
    auto key = [&](int x, int y, int w, const char* label, bool enter) {
        if (enter) {
            p.FillRounded(x + 0.5, y + 0.5, x + w - 0.5, y + 42.5, 7, kGreenTop, kGreenBottom);
            p.StrokeRounded(x + 0.5, y + 0.5, x + w - 0.5, y + 42.5, 7, kGreenBorder, 1);
            p.Text(x + w / 2.0, y + 21.5, 17, label, kWhite);
        } else {
            p.FillRounded(x + 0.5, y + 0.5, x + w - 0.5, y + 42.5, 7, Color(92, 97, 106), Color(62, 65, 72));
            p.StrokeRounded(x + 0.5, y + 0.5, x + w - 0.5, y + 42.5, 7, Color(130, 136, 146), 1);
            p.Text(x + w / 2.0, y + 21.5, 24, label, kWhite);
        }
    };
    const char* digits[9] = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            key(columns[column], rows[row], 43, digits[row * 3 + column], false);
        }
    }
    key(columns[0], rows[3], 43, "0", false);
    key(53, rows[3], 111, "ENTER", true);
}

// Colour bars: seven full bars, a row of their complements, and a grey ramp at the bottom.
void ColourBars(Picture& p)
{
    const Color bars[7] = {Color(192, 192, 192), Color(192, 192, 0), Color(0, 192, 192), Color(0, 192, 0),
                           Color(192, 0, 192),   Color(192, 0, 0),   Color(0, 0, 192)};
    const Color lower[7] = {Color(0, 0, 192), Color(17, 17, 17), Color(192, 0, 192), Color(17, 17, 17),
                            Color(0, 192, 192), Color(17, 17, 17), Color(192, 192, 192)};
    p.canvas.ClearAll(Color(17, 17, 17, 255));
    for (int i = 0; i < 7; ++i) {
        double x1 = 800.0 * i / 7.0;
        double x2 = 800.0 * (i + 1) / 7.0;
        p.canvas.SetFillColor(bars[i]);
        p.canvas.Rectangle(x1, 0, x2, 320);
        p.canvas.SetFillColor(lower[i]);
        p.canvas.Rectangle(x1, 320, x2, 360);
    }
    for (int i = 0; i < 16; ++i) {
        unsigned level = static_cast<unsigned>(i * 255 / 15);
        p.canvas.SetFillColor(Color(level, level, level));
        p.canvas.Rectangle(800.0 * i / 16.0, 360, 800.0 * (i + 1) / 16.0, 480);
    }
}

// A circular arrow around an exclamation point.
void RetryWarning(Picture& p)
{
    const Color amber(255, 190, 40);
    p.canvas.ResetPath();
    p.canvas.NoFill();
    p.canvas.SetLineColor(amber);
    p.canvas.SetLineWidth(5);
    p.canvas.Arc(31, 31, 24, 24, -kPi / 2 + 0.5, 2 * kPi - 1.0);
    p.canvas.NoLine();
    // The arrow head at the end of the arc, along the arc's direction.
    double end = -kPi / 2 + 0.5 + 2 * kPi - 1.0;
    double ex = 31 + 24 * std::cos(end);
    double ey = 31 + 24 * std::sin(end);
    double tx = -std::sin(end);
    double ty = std::cos(end);
    p.FillRoundedPolygon({ex + 9 * tx, ey + 9 * ty, ex - 3 * tx - 8 * ty, ey - 3 * ty + 8 * tx, ex - 3 * tx + 8 * ty,
                          ey - 3 * ty - 8 * tx},
                         amber, 2);
    p.Stroke({31, 19, 31, 34}, kWhite, 6);
    p.Disc(31, 43, 3.5, kWhite);
}

struct Entry {
    int id;
    int width;
    int height;
    void (*draw)(Picture&);
};

const char kUsage[] =
    "Usage: uipictures FONT OUTPUT_FOLDER\n"
    "\n"
    "Draws the pictures of the bootloader's screens with FONT (a TrueType or OpenType file, such\n"
    "as DejaVu Sans) and writes them as OUTPUT_FOLDER/picture-N.png, making the folder when it is\n"
    "missing. Exit status: 0 done, 1 a file could not be read or written, 2 wrong usage.\n";

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::ifstream font(argv[1], std::ios::binary);
    fontBytes.assign(std::istreambuf_iterator<char>(font), std::istreambuf_iterator<char>());
    if (fontBytes.empty()) {
        std::fprintf(stderr, "uipictures: cannot read the font %s\n", argv[1]);
        return 1;
    }
    {
        // The keypad's digits and the other texts need a font the canvas can load.
        Picture probe(1, 1);
        probe.canvas.SetFont("Font", 10, false, false, Canvas::VectorFontCache, 0.0, fontBytes.data(),
                             fontBytes.size());
        // Without a loaded face every text measures 0.
        if (!(probe.canvas.TextWidth("0123456789") > 0)) {
            std::fprintf(stderr, "uipictures: %s is not a font the canvas can load (TrueType or OpenType)\n", argv[1]);
            return 1;
        }
    }
    std::error_code code;
    std::filesystem::create_directories(argv[2], code);
    if (!std::filesystem::is_directory(argv[2])) {
        std::fprintf(stderr, "uipictures: cannot make the folder %s%s%s\n", argv[2], code ? ": " : "",
                     code ? code.message().c_str() : "");
        return 1;
    }
    namespace Id = Boot::PictureId;
    const Entry entries[] = {
        {Id::kBackground, 800, 800, Background},
        {Id::kGreenPlay, 64, 64, GreenPlay},
        {Id::kRedCross, 64, 64, RedCross},
        {Id::kUpArrow, 64, 64, UpArrow},
        {Id::kDownArrow, 64, 64, DownArrow},
        {Id::kOrangePlay, 64, 64, OrangePlay},
        {Id::kStickToDevice, 350, 89, StickToDevice},
        {Id::kProgressFrame, 435, 65, ProgressFrame},
        {Id::kFolderExclamation, 124, 84, FolderExclamation},
        {Id::kFolderPadlock, 124, 84, FolderPadlock},
        {Id::kFolderQuestion, 124, 84, FolderQuestion},
        {Id::kTick, 80, 80, Tick},
        {Id::kKeypad, 171, 205, Keypad},
        {Id::kColourBars, 800, 480, ColourBars},
        {Id::kRetryWarning, 62, 62, RetryWarning},
    };
    int failures = 0;
    for (const Entry& entry : entries) {
        Picture picture(entry.width, entry.height);
        entry.draw(picture);
        std::string path = std::string(argv[2]) + "/picture-" + std::to_string(entry.id) + ".png";
        if (!picture.Save(path)) {
            std::fprintf(stderr, "uipictures: cannot write %s\n", path.c_str());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
