#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Boot {

// The user interface's drawing surface: a stateful layer over AGG and its FreeType font
// engine that draws into a caller-owned buffer of 32-bit pixels whose bytes lie in memory
// as blue, green, red, alpha. The canvas never allocates or frees that buffer.
//
// One thread uses a canvas; nothing in it is locked. Before the first Attach nothing may
// be drawn (drawing then writes no pixel).
class Canvas {
public:
    // Red, green, blue and alpha bytes (alpha 0 transparent, 255 opaque). The constructor
    // from four unsigned numbers keeps the low 8 bits of each.
    struct Color {
        std::uint8_t r = 0;
        std::uint8_t g = 0;
        std::uint8_t b = 0;
        std::uint8_t a = 255;

        Color() = default;
        Color(unsigned red, unsigned green, unsigned blue, unsigned alpha = 255)
            : r(static_cast<std::uint8_t>(red & 0xFFu)),
              g(static_cast<std::uint8_t>(green & 0xFFu)),
              b(static_cast<std::uint8_t>(blue & 0xFFu)),
              a(static_cast<std::uint8_t>(alpha & 0xFFu))
        {
        }

        bool operator==(const Color& other) const
        {
            return r == other.r && g == other.g && b == other.b && a == other.a;
        }
        bool operator!=(const Color& other) const { return !(*this == other); }
    };

    // A view of a caller-owned pixel buffer in the canvas's pixel format. A negative stride
    // puts row 0 at buffer - stride * (height - 1), so rows run backwards in memory.
    class Image {
    public:
        Image() = default;
        Image(unsigned char* buffer, unsigned width, unsigned height, int stride);

        void Attach(unsigned char* buffer, unsigned width, unsigned height, int stride);

        unsigned char* Buffer() const { return buffer_; }
        unsigned char* FirstRow() const { return firstRow_; }
        unsigned Width() const { return width_; }
        unsigned Height() const { return height_; }
        int Stride() const { return stride_; }
        unsigned char* Row(unsigned y) const;

        // Colour bytes scaled by alpha: (c * a + 255) / 256; alpha 0 clears them.
        void Premultiply();
        // The reverse: c * 255 / a, limited to 255; alpha 0 clears the colour bytes.
        void Demultiply();

    private:
        unsigned char* buffer_ = nullptr;
        unsigned char* firstRow_ = nullptr;
        unsigned width_ = 0;
        unsigned height_ = 0;
        int stride_ = 0;
    };

    // Affine matrix (sx, shy, shx, sy, tx, ty): (x, y) maps to
    // (sx*x + shx*y + tx, shy*x + sy*y + ty).
    struct Transformations {
        double affineMatrix[6] = {1.0, 0.0, 0.0, 1.0, 0.0, 0.0};
    };

    struct RectD {
        double x1 = 0.0;
        double y1 = 0.0;
        double x2 = 0.0;
        double y2 = 0.0;
    };

    enum BlendMode : int {
        BlendClear = 0,
        BlendSource = 1,
        BlendDestination = 2,
        BlendSourceOver = 3,
        BlendDestinationOver = 4,
        BlendSourceIn = 5,
        BlendDestinationIn = 6,
        BlendSourceOut = 7,
        BlendDestinationOut = 8,
        BlendSourceAtop = 9,
        BlendDestinationAtop = 10,
        BlendXor = 11,
        BlendPlus = 12,
        BlendMinus = 13,
        BlendMultiply = 14,
        BlendScreen = 15,
        BlendOverlay = 16,
        BlendDarken = 17,
        BlendLighten = 18,
        BlendColorDodge = 19,
        BlendColorBurn = 20,
        BlendHardLight = 21,
        BlendSoftLight = 22,
        BlendDifference = 23,
        BlendExclusion = 24,
        BlendContrast = 25,
        BlendInvert = 26,
        BlendInvertRgb = 27,
        BlendAlpha = 28  // plain alpha blending
    };

    enum LineCap : int { CapButt = 0, CapSquare = 1, CapRound = 2 };

    enum LineJoin : int { JoinMiter = 0, JoinMiterRevert = 1, JoinRound = 2, JoinBevel = 3, JoinMiterRound = 4 };

    // Horizontal: left, right, centre; vertical: bottom, top, centre.
    enum TextAlignment : int { AlignLeft = 0, AlignRight = 1, AlignCenter = 2, AlignBottom = 0, AlignTop = 1 };

    enum FontCacheType : int {
        RasterFontCache = 0,  // 8-bit grey coverage glyphs in screen pixels
        VectorFontCache = 1   // glyph outlines in world units
    };

    enum ImageFilter : int {
        NoFilter = 0,
        Bilinear = 1,
        Hanning = 2,
        Hermite = 3,
        Quadric = 4,
        Bicubic = 5,
        CatmullRom = 6,
        Spline16 = 7,
        Spline36 = 8,
        Blackman = 9  // radius 6
    };

    enum ImageResample : int { NoResample = 0, ResampleAlways = 1, ResampleOnZoomOut = 2 };

    enum GradientKind : int { Solid = 0, Linear = 1, Radial = 2 };

    enum ViewportOption : int {
        Anisotropic = 0,
        XMinYMin = 1,
        XMidYMin = 2,
        XMaxYMin = 3,
        XMinYMid = 4,
        XMidYMid = 5,
        XMaxYMid = 6,
        XMinYMax = 7,
        XMidYMax = 8,
        XMaxYMax = 9
    };

    enum DrawPathFlag : int { FillOnly = 0, StrokeOnly = 1, FillAndStroke = 2, FillWithLineColor = 3 };

    enum Direction : int { CW = 0, CCW = 1 };

    Canvas();
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // Buffer, clip and clear ------------------------------------------------------------
    void Attach(unsigned char* buffer, unsigned width, unsigned height, int stride);
    void Attach(const Image& image);

    void SetClipBox(double x1, double y1, double x2, double y2);
    RectD GetClipBox() const { return clipBox_; }
    void ClearAll(Color color);
    void ClearAll(unsigned r, unsigned g, unsigned b, unsigned a = 255);
    void ClearClipBox(Color color);
    void ClearClipBox(unsigned r, unsigned g, unsigned b, unsigned a = 255);
    bool InBox(double worldX, double worldY) const;

    // Buffer pixels (columns x1 to x2, rows y1 to y2 of the attached buffer, both ends included).
    struct PixelBox {
        int x1 = 0;
        int y1 = 0;
        int x2 = -1;
        int y2 = -1;
        bool Empty() const { return x2 < x1 || y2 < y1; }
        // Grows the box to hold the other one too (an empty box adds nothing).
        void Join(const PixelBox& other)
        {
            if (other.Empty()) {
                return;
            }
            if (Empty()) {
                *this = other;
                return;
            }
            x1 = std::min(x1, other.x1);
            y1 = std::min(y1, other.y1);
            x2 = std::max(x2, other.x2);
            y2 = std::max(y2, other.y2);
        }
    };
    // A box holding every pixel that drawing has written since the last ResetDrawnArea (or
    // Attach), within the buffer; empty when nothing was drawn. It may hold a few more.
    PixelBox DrawnArea() const { return drawn_; }
    void ResetDrawnArea() { drawn_ = PixelBox(); }

    // Transforms (world to screen). An appended matrix acts after the current transform.
    void WorldToScreen(double& x, double& y) const;
    double WorldToScreen(double scalar) const;
    // Under a transform that cannot be inverted the point stays as it is and a length
    // becomes 0.
    void ScreenToWorld(double& x, double& y) const;
    double ScreenToWorld(double scalar) const;
    void AlignPoint(double& x, double& y) const;

    Transformations GetTransformations() const;
    void SetTransformations(const Transformations& tr);
    void ResetTransformations();
    void Affine(const Transformations& tr);
    void Affine(double sx, double shy, double shx, double sy, double tx, double ty);
    void Rotate(double angle);
    void Skew(double sx, double sy);
    void Translate(double x, double y);
    void Scale(double sx, double sy);
    void Parallelogram(double x1, double y1, double x2, double y2, const double* para);
    void Viewport(double worldX1, double worldY1, double worldX2, double worldY2, double screenX1, double screenY1,
                  double screenX2, double screenY2, ViewportOption opt);

    // Paint and line attributes ---------------------------------------------------------
    void SetFillColor(Color c);
    void SetFillColor(unsigned r, unsigned g, unsigned b, unsigned a = 255);
    void NoFill();
    Color GetFillColor() const { return fill_.color; }
    void SetLineColor(Color c);
    void SetLineColor(unsigned r, unsigned g, unsigned b, unsigned a = 255);
    void NoLine();
    Color GetLineColor() const { return line_.color; }

    void FillLinearGradient(double x1, double y1, double x2, double y2, Color c1, Color c2, double profile = 1.0);
    void LineLinearGradient(double x1, double y1, double x2, double y2, Color c1, Color c2, double profile = 1.0);
    void FillRadialGradient(double x, double y, double r, Color c1, Color c2, double profile = 1.0);
    void LineRadialGradient(double x, double y, double r, Color c1, Color c2, double profile = 1.0);
    void FillRadialGradient(double x, double y, double r, Color c1, Color c2, Color c3);
    void LineRadialGradient(double x, double y, double r, Color c1, Color c2, Color c3);
    void FillRadialGradient(double x, double y, double r);
    void LineRadialGradient(double x, double y, double r);

    void SetLineWidth(double w);
    double GetLineWidth() const { return lineWidth_; }
    void SetFillEvenOdd(bool evenOddFlag);
    bool GetFillEvenOdd() const { return evenOddFlag_; }
    void SetLineCap(LineCap cap);
    LineCap GetLineCap() const { return lineCap_; }
    void SetLineJoin(LineJoin join);
    LineJoin GetLineJoin() const { return lineJoin_; }

    void SetBlendMode(BlendMode m);
    BlendMode GetBlendMode() const { return blendMode_; }
    void SetImageBlendMode(BlendMode m) { imageBlendMode_ = m; }
    BlendMode GetImageBlendMode() const { return imageBlendMode_; }
    void SetImageBlendColor(Color c) { imageBlendColor_ = c; }
    void SetImageBlendColor(unsigned r, unsigned g, unsigned b, unsigned a = 255);
    Color GetImageBlendColor() const { return imageBlendColor_; }

    void SetMasterAlpha(double a);
    double GetMasterAlpha() const { return masterAlpha_; }
    void SetAntiAliasGamma(double g);
    double GetAntiAliasGamma() const { return antiAliasGamma_; }

    void SetImageFilter(ImageFilter f);
    ImageFilter GetImageFilter() const { return imageFilter_; }
    void SetImageResample(ImageResample f) { imageResample_ = f; }
    ImageResample GetImageResample() const { return imageResample_; }

    // Text --------------------------------------------------------------------------------
    // Loads face 0 of a TrueType font image in memory. The engine keeps faces by name, so
    // a name it already holds reuses that face; the image must stay valid as long as the
    // canvas may draw with it. Without an image no face is selected.
    void SetFont(const char* fontName, double height, bool bold = false, bool italic = false,
                 FontCacheType cacheType = RasterFontCache, double angle = 0.0, const void* fontImage = nullptr,
                 std::size_t fontImageSize = 0);
    double GetFontHeight() const { return fontHeight_; }
    void SetTextAlignment(TextAlignment alignX, TextAlignment alignY);
    void SetTextHints(bool hints) { textHints_ = hints; }
    bool GetTextHints() const { return textHints_; }
    void SetFlipText(bool flip);
    double TextWidth(const char* str);
    void DrawText(double x, double y, const char* str, bool roundOff = false, double ddx = 0.0, double ddy = 0.0);

    // Path commands -----------------------------------------------------------------------
    void ResetPath();
    void MoveTo(double x, double y);
    void MoveRel(double dx, double dy);
    void LineTo(double x, double y);
    void LineRel(double dx, double dy);
    void HorLineTo(double x);
    void HorLineRel(double dx);
    void VerLineTo(double y);
    void VerLineRel(double dy);
    void ArcTo(double rx, double ry, double angle, bool largeArcFlag, bool sweepFlag, double x, double y);
    void ArcRel(double rx, double ry, double angle, bool largeArcFlag, bool sweepFlag, double dx, double dy);
    void QuadricCurveTo(double xCtrl, double yCtrl, double xTo, double yTo);
    void QuadricCurveRel(double dxCtrl, double dyCtrl, double dxTo, double dyTo);
    void QuadricCurveTo(double xTo, double yTo);
    void QuadricCurveRel(double dxTo, double dyTo);
    void CubicCurveTo(double xCtrl1, double yCtrl1, double xCtrl2, double yCtrl2, double xTo, double yTo);
    void CubicCurveRel(double dxCtrl1, double dyCtrl1, double dxCtrl2, double dyCtrl2, double dxTo, double dyTo);
    void CubicCurveTo(double xCtrl2, double yCtrl2, double xTo, double yTo);
    void CubicCurveRel(double dxCtrl2, double dyCtrl2, double dxTo, double dyTo);
    void AddLine(double x1, double y1, double x2, double y2);
    void AddEllipse(double cx, double cy, double rx, double ry, Direction dir);
    void ClosePolygon();

    // The entries of the current path: their number, and the command and point of one
    // (1 move-to, 2 line-to, 3 and 4 curve points, 79 closed end of figure).
    unsigned PathVertexCount() const;
    unsigned PathVertex(unsigned index, double& x, double& y) const;

    // Drawing -------------------------------------------------------------------------------
    void DrawPath(DrawPathFlag flag = FillAndStroke);
    void Line(double x1, double y1, double x2, double y2);
    void Triangle(double x1, double y1, double x2, double y2, double x3, double y3);
    void Rectangle(double x1, double y1, double x2, double y2);
    void RoundedRect(double x1, double y1, double x2, double y2, double r);
    void RoundedRect(double x1, double y1, double x2, double y2, double rx, double ry);
    void RoundedRect(double x1, double y1, double x2, double y2, double rxBottom, double ryBottom, double rxTop,
                     double ryTop);
    void Ellipse(double cx, double cy, double rx, double ry);
    void Arc(double cx, double cy, double rx, double ry, double start, double sweep);
    void Star(double cx, double cy, double r1, double r2, double startAngle, int numRays);
    void Curve(double x1, double y1, double x2, double y2, double x3, double y3);
    void Curve(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4);
    void Polygon(const double* xy, int numPoints);
    void Polyline(const double* xy, int numPoints);

    // Images --------------------------------------------------------------------------------
    void TransformImage(const Image& img, double dstX1, double dstY1, double dstX2, double dstY2);
    void TransformImage(const Image& img, int imgX1, int imgY1, int imgX2, int imgY2, double dstX1, double dstY1,
                        double dstX2, double dstY2);
    void TransformImage(const Image& img, const double* parallelogram);
    void TransformImage(const Image& img, int imgX1, int imgY1, int imgX2, int imgY2, const double* parallelogram);
    void TransformImagePath(const Image& img, double dstX1, double dstY1, double dstX2, double dstY2);
    void TransformImagePath(const Image& img, int imgX1, int imgY1, int imgX2, int imgY2, double dstX1, double dstY1,
                            double dstX2, double dstY2);
    void TransformImagePath(const Image& img, const double* parallelogram);
    void TransformImagePath(const Image& img, int imgX1, int imgY1, int imgX2, int imgY2, const double* parallelogram);
    void BlendImage(const Image& img, double dstX, double dstY, unsigned alpha = 255);
    void BlendImage(const Image& img, int imgX1, int imgY1, int imgX2, int imgY2, double dstX, double dstY,
                    unsigned alpha = 255);
    void CopyImage(const Image& img, double dstX, double dstY);
    void CopyImage(const Image& img, int imgX1, int imgY1, int imgX2, int imgY2, double dstX, double dstY);

    // The AGG machinery behind the canvas, complete only inside the canvas's own sources.
    struct Engine;

private:
    // The colour, gradient kind and gradient distances of the fill or the line paint; the
    // gradient table and matrix live in the engine.
    struct Paint {
        Color color;
        GradientKind kind = Solid;
        double d1 = 0.0;
        double d2 = 100.0;
    };

    bool UsesCompositing() const;
    void UpdateApproximationScale();
    void UpdateRasterizerGamma();
    void SetLinearGradient(bool fillPaint, double x1, double y1, double x2, double y2, Color c1, Color c2,
                           double profile);
    void SetRadialGradient(bool fillPaint, double x, double y, double r);
    void AddRectanglePath(double x1, double y1, double x2, double y2);
    void AddParallelogramPath(const double* parallelogram);
    // pathIsFootprint: the current path is the parallelogram itself (TransformImage), so an image
    // that lands unscaled on whole pixels can be copied pixel for pixel.
    void RenderImage(const Image& img, int x1, int y1, int x2, int y2, const double* parallelogram,
                     bool pathIsFootprint = false);
    void BlendOrCopyImage(const Image& img, int imgX1, int imgY1, int imgX2, int imgY2, double dstX, double dstY,
                          bool blend, unsigned alpha);
    // Copies or blends (with coverage cover, 0 to 255) the image pixels from (imgX1, imgY1) to
    // (imgX2, imgY2), both included, moved by (dx, dy), and notes where they land as drawn. The
    // shift lies within 2^30 of zero, the rectangle starts no lower than -2^30 and ends inside
    // the image.
    void PutImagePixels(const Image& img, int imgX1, int imgY1, int imgX2, int imgY2, long long dx, long long dy,
                        bool blend, unsigned cover);
    bool HasFont() const { return fontLoaded_; }
    // Adds the pixels from (x1, y1) to (x2, y2), both included, to the drawn area.
    void NoteDrawn(int x1, int y1, int x2, int y2);

    // Renders scanlines from a source (the rasteriser or a grey glyph) with the fill paint
    // or the line paint, through the plain or the compositing renderer by the blend mode.
    template <class ScanlineSource, class Scanline>
    void Render(ScanlineSource& source, Scanline& scanline, bool fillPaint);

    std::unique_ptr<Engine> engine_;

    PixelBox drawn_;
    RectD clipBox_;
    BlendMode blendMode_ = BlendAlpha;
    BlendMode imageBlendMode_ = BlendDestination;
    Color imageBlendColor_{0, 0, 0, 255};
    double masterAlpha_ = 1.0;
    double antiAliasGamma_ = 1.0;
    Paint fill_;
    Paint line_;
    LineCap lineCap_ = CapRound;
    LineJoin lineJoin_ = JoinRound;
    double textAngle_ = 0.0;
    TextAlignment textAlignX_ = AlignLeft;
    TextAlignment textAlignY_ = AlignBottom;
    bool textHints_ = true;
    double fontHeight_ = 0.0;
    FontCacheType fontCacheType_ = RasterFontCache;
    bool fontLoaded_ = false;
    ImageFilter imageFilter_ = Bilinear;
    ImageResample imageResample_ = NoResample;
    double lineWidth_ = 1.0;
    bool evenOddFlag_ = false;
};

}  // namespace Boot
