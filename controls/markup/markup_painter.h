#pragma once

// The window side of the markup engine: text metrics and pictures over Qt (fonts by pixel
// size, pictures from files, Qt resources and the program's image list), and a drawing
// context over QPainter. Main thread.

#include "controls/markup/markup_drawing.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>

namespace vexlo {

// Pictures of the program's image list, by id, at a size in pixels (0: the list's own
// size). A null image when the list has no such picture.
using MarkupImageListProvider = std::function<QImage(int id, int size)>;
// Replaces the image list the pages take their pictures from; null goes back to the
// built-in one, which knows the presence and person pictures by their theme icon names.
void SetMarkupImageListProvider(MarkupImageListProvider provider);
QImage GetMarkupImageListPicture(int id, int size);

class MarkupQtPicture final : public MarkupPicture
{
public:
    explicit MarkupQtPicture(QImage image) : m_image(std::move(image)) {}
    MarkupSize GetSize() const override { return {m_image.width(), m_image.height()}; }
    const QImage& GetImage() const { return m_image; }

private:
    QImage m_image;
};

class MarkupQtResources final : public MarkupResources
{
public:
    // The one instance the markup windows share (its picture cache with them).
    static MarkupQtResources& Shared();

    FontMetrics GetFontMetrics(const MarkupFont& font) override;
    int GetTextWidth(const MarkupFont& font, std::string_view text) override;
    std::shared_ptr<const MarkupPicture> LoadPicture(std::string_view source,
                                                     int wantedSize) override;

    static QFont ToQFont(const MarkupFont& font);

private:
    // Decoded picture files by path, kept while the file's time stamp and size stay.
    struct CachedFile
    {
        qint64 modified = 0;
        qint64 size = 0;
        std::shared_ptr<const MarkupQtPicture> picture;
    };
    std::shared_ptr<const MarkupPicture> LoadFile(const QString& path);
    const QFontMetrics& Metrics(const MarkupFont& font);

    std::map<std::string, CachedFile> m_files;
    std::map<std::tuple<std::string, int, bool, bool>, QFontMetrics> m_metrics;
    QFont m_applicationFont; // the one m_metrics were measured in
};

class MarkupPainter final : public MarkupDrawingContext
{
public:
    explicit MarkupPainter(QPainter& painter) : m_painter(painter) {}

    void FillRectangle(const MarkupRect& rect, const MarkupBrush& brush, int cornerRadius) override;
    void DrawFrame(const MarkupRect& rect, const MarkupBrush& brush, const MarkupThickness& widths,
                   int cornerRadius) override;
    void DrawText(int x, int baseline, std::string_view text, const MarkupFont& font,
                  MarkupColor color, bool underline) override;
    void DrawPicture(const MarkupPicture& picture, const MarkupRect& rect) override;
    void DrawPolygon(const std::vector<MarkupPoint>& points, const MarkupBrush& fill,
                     const MarkupBrush& stroke, int strokeWidth) override;
    void DrawEllipse(const MarkupRect& rect, const MarkupBrush& fill, const MarkupBrush& stroke,
                     int strokeWidth) override;
    void DrawButtonFace(const MarkupRect& rect, bool hot, bool pressed) override;
    void DrawToggleGlyph(const MarkupRect& rect, MarkupToggleKind kind, bool checked, bool hot,
                         bool pressed) override;
    void PushClip(const MarkupRect& rect) override;
    void PopClip() override;

    static QColor ToQColor(MarkupColor color);
    static QBrush ToQBrush(const MarkupBrush& brush, const QRectF& box);

private:
    QPainter& m_painter;
};

} // namespace vexlo
