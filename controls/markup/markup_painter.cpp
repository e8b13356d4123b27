/*
 * Measures and draws markup pages with Qt. The resources half turns a markup font into a QFont
 * with cached metrics, and a source string into a picture taken from a file, a Qt resource or the
 * image list. The painter half turns markup brushes, shapes, text and pictures into QPainter
 * calls, and leaves buttons and toggles to the application's style. Measuring and drawing build
 * their fonts with the same function, so text takes the width that layout reserved for it. File
 * pictures and metrics are cached, and a cache that reaches its limit is emptied whole.
 */
#include "controls/markup/markup_painter.h"

#include "platform/ui/icons.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QIcon>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace vexlo {

namespace {

// The longest side a picture file is kept at.
constexpr int kMaxFilePictureSide = 2048;

// The one slot for the provider, handed out by reference so that the setter can assign to it. It
// is created on first use, so a call made during static initialization also finds it ready. It
// starts out empty, which selects the built-in pictures.
MarkupImageListProvider& Provider()
{
    static MarkupImageListProvider provider;
    return provider;
}

// Until the program's image list is loaded, the pictures the shared pages show for
// presence and persons come from the icon theme.
QImage BuiltInImageListPicture(int id, int size)
{
    struct Entry
    {
        int id;
        const char* iconName;
    };
    static constexpr Entry kEntries[] = {
        {34224, "user-online"}, {32780, "user-away"},      {34221, "user-available"},
        {34222, "call-start"},  {34233, "user-invisible"}, {34523, "user-offline"},
        {35260, "user-busy"},   {35027, "user-identity"},
    };
    // The first matching id settles the answer: if the theme lacks that icon the result is a null
    // image, and the lookup by id further down is not tried. Without a requested size these come
    // out at 16 pixels, the others at 32.
    for (const Entry& entry : kEntries) {
        if (entry.id != id)
            continue;
        const QIcon icon = QIcon::fromTheme(QString::fromLatin1(entry.iconName));
        if (icon.isNull())
            return {};
        const int side = size > 0 ? size : 16;
        return icon.pixmap(side, side).toImage();
    }
    // Any other picture of the program's image list, drawn by the icon theme.
    const QIcon icon = platform::ui::LoadIconById(id);
    if (icon.isNull())
        return {};
    const int side = size > 0 ? size : 32;
    return icon.pixmap(side, side).toImage();
}

// The mask colour of resource bitmaps shows as transparent.
QImage WithGreenMask(QImage image)
{
    // One 32-bit value per pixel is what the QRgb cast below relies on. A null image stays null
    // and has no rows, so the loops do nothing.
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Alpha is left out of the comparison, so pure green is cleared whatever its opacity.
            // Zero is fully transparent black.
            if ((line[x] & 0xFFFFFF) == 0x00FF00)
                line[x] = 0;
        }
    }
    return image;
}

// A positive decimal number and nothing else; 0 otherwise.
int PictureId(std::string_view text)
{
    // Nine digits are the most that fit whatever they are: 999999999 is below the int limit, while
    // ten digits could overflow. A plain "0" gives the same result as a refused text, and callers
    // accept only ids above 0.
    if (text.empty() || text.size() > 9)
        return 0;
    int id = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        id = id * 10 + (c - '0');
    }
    return id;
}

// Turns a null image into a null pointer, so whoever receives a picture has only the pointer to
// test.
std::shared_ptr<const MarkupPicture> Wrap(QImage image)
{
    if (image.isNull())
        return nullptr;
    return std::make_shared<MarkupQtPicture>(std::move(image));
}

// Pages name their fonts by family, most often one of another desktop's. One that is not
// installed is drawn in the program's font, like the window's other text, instead of having
// the font system rank every installed face for the nearest one (the largest part of
// measuring the first page). Asked on the interface thread only; pages are outside text,
// so the answers kept are bounded.
bool IsFamilyInstalled(const std::string& family)
{
    static std::map<std::string, bool> answers;
    auto it = answers.find(family);
    if (it == answers.end()) {
        // Clearing invalidates the iterator, which is harmless because the emplace below assigns
        // it anew.
        if (answers.size() >= 64)
            answers.clear();
        it =
            answers.emplace(family, QFontDatabase::hasFamily(QString::fromStdString(family))).first;
    }
    return it->second;
}

} // namespace

// Replaces the earlier provider; an empty function brings the built-in pictures back. An element
// that already holds a picture keeps it until it is measured again.
void SetMarkupImageListProvider(MarkupImageListProvider provider)
{
    Provider() = std::move(provider);
}

QImage GetMarkupImageListPicture(int id, int size)
{
    // A provider that is set has the last word: a null image from it is returned as it is, without
    // trying the built-in pictures.
    if (Provider())
        return Provider()(id, size);
    return BuiltInImageListPicture(id, size);
}

// The one instance shared by its callers, so that they also share the cached metrics and files.
MarkupQtResources& MarkupQtResources::Shared()
{
    static MarkupQtResources resources;
    return resources;
}

QFont MarkupQtResources::ToQFont(const MarkupFont& font)
{
    // Starting from the application's font supplies the family when the page names none or one
    // that is not installed.
    QFont f = QApplication::font();
    if (!font.family.empty() && IsFamilyInstalled(font.family))
        f.setFamily(QString::fromStdString(font.family));
    // Qt accepts only pixel sizes above zero, so a size of 0 or less from a page becomes 1.
    f.setPixelSize(std::clamp(font.size, 1, 1000));
    f.setBold(font.bold);
    f.setItalic(font.italic);
    return f;
}

// The reference points into the cache. A later call for another font may empty the cache, so use
// the result before asking again and do not keep it.
const QFontMetrics& MarkupQtResources::Metrics(const MarkupFont& font)
{
    // Pages draw in the application's font: when the desktop changes it, the widths measured
    // in the old one would cut the new one's text.
    if (const QFont application = QApplication::font(); application != m_applicationFont) {
        m_metrics.clear();
        m_applicationFont = application;
    }
    const auto key = std::make_tuple(font.family, font.size, font.bold, font.italic);
    auto it = m_metrics.find(key);
    if (it == m_metrics.end()) {
        if (m_metrics.size() >= 64)
            m_metrics.clear();
        it = m_metrics.emplace(key, QFontMetrics(ToQFont(font))).first;
    }
    return it->second;
}

MarkupResources::FontMetrics MarkupQtResources::GetFontMetrics(const MarkupFont& font)
{
    const QFontMetrics& metrics = Metrics(font);
    // Plain numbers are copied out here, so the caller holds nothing that a cleared cache could
    // take away.
    return {metrics.ascent(), metrics.descent()};
}

int MarkupQtResources::GetTextWidth(const MarkupFont& font, std::string_view text)
{
    const QFontMetrics& metrics = Metrics(font);
    // The advance is the distance to where the next text starts, so the widths of neighbouring
    // pieces can be added up. The length is passed along because a string_view need not end in a
    // null character.
    return metrics.horizontalAdvance(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

// Returns the cached picture while the file's modification time and size are both unchanged, so a
// file overwritten at the same path is read again. A path that is no regular file, or cannot be
// decoded, gives null.
std::shared_ptr<const MarkupPicture> MarkupQtResources::LoadFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return nullptr;
    const std::string key = path.toStdString();
    const qint64 modified = info.lastModified().toMSecsSinceEpoch();
    auto it = m_files.find(key);
    if (it != m_files.end() && it->second.modified == modified && it->second.size == info.size())
        return it->second.picture;
    QImageReader reader(path);
    // Applies the orientation stored in the file, so a photo taken sideways appears upright. The
    // declared size below is the one before turning, but the limit is the same for both sides and
    // holds either way.
    reader.setAutoTransform(true);
    // Picture files come from outside (a contact's picture, the account's logo) and may
    // declare any size: a page shows none wider than a screen, and a larger one would be kept
    // whole in the cache (up to the reader's allocation limit each) and scaled down again at
    // every paint.
    if (const QSize declared = reader.size();
        declared.width() > kMaxFilePictureSide || declared.height() > kMaxFilePictureSide)
        reader.setScaledSize(
            declared.scaled(kMaxFilePictureSide, kMaxFilePictureSide, Qt::KeepAspectRatio)
                .expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull()) {
        // Drops the picture of the file's earlier content, which would otherwise stay in the
        // cache.
        m_files.erase(key);
        return nullptr;
    }
    // Pictures that elements still hold survive this, because ownership is shared.
    if (m_files.size() >= 64)
        m_files.clear();
    auto picture = std::make_shared<const MarkupQtPicture>(std::move(image));
    m_files[key] = {modified, info.size(), picture};
    return picture;
}

// Picks the loader by prefix; text with neither prefix has to be a bare picture id. wantedSize
// does not affect files, which come at their own size up to the limit. Null means that nothing
// could be loaded.
std::shared_ptr<const MarkupPicture> MarkupQtResources::LoadPicture(std::string_view source,
                                                                    int wantedSize)
{
    if (source.starts_with("file://")) {
        source.remove_prefix(7);
        return LoadFile(QString::fromUtf8(source.data(), static_cast<qsizetype>(source.size())));
    }
    if (source.starts_with("res://")) {
        source.remove_prefix(6);
        if (source.starts_with("#")) {
            const int id = PictureId(source.substr(1));
            return id > 0 ? Wrap(WithGreenMask(GetMarkupImageListPicture(id, wantedSize)))
                          : nullptr;
        }
        if (source.empty())
            return nullptr;
        const QString name =
            QStringLiteral(":/") + QString::fromUtf8(source.data(), qsizetype(source.size()));
        QImage image(name);
        if (image.isNull())
            return nullptr;
        // The width is made to match, larger or smaller, and the height follows: 32x16 with 64
        // wanted becomes 64x32. A wanted size of 0 keeps the bitmap's own size.
        if (wantedSize > 0 && image.width() > 0 && image.width() != wantedSize)
            image = image.scaledToWidth(wantedSize, Qt::SmoothTransformation);
        return Wrap(WithGreenMask(std::move(image)));
    }
    const int id = PictureId(source);
    return id > 0 ? Wrap(GetMarkupImageListPicture(id, wantedSize)) : nullptr;
}

// Painter.

QColor MarkupPainter::ToQColor(MarkupColor color)
{
    return QColor(color.Red(), color.Green(), color.Blue(), color.Alpha());
}

QBrush MarkupPainter::ToQBrush(const MarkupBrush& brush, const QRectF& box)
{
    switch (brush.kind) {
    case MarkupBrush::Kind::None:
        return Qt::NoBrush;
    case MarkupBrush::Kind::Solid:
        return QBrush(ToQColor(brush.color));
    case MarkupBrush::Kind::LinearGradient:
        break;
    }
    // Start and end are fractions of the box, while Qt wants painter coordinates: with left 10 and
    // width 200, the fractions 0 and 1 become 10 and 210.
    QLinearGradient gradient(
        box.left() + brush.startX * box.width(), box.top() + brush.startY * box.height(),
        box.left() + brush.endX * box.width(), box.top() + brush.endY * box.height());
    // Stops in page order; two at one offset make a sharp edge, so the later one is moved
    // a hair further.
    std::vector<MarkupGradientStop> stops = brush.stops;
    // The sort must be stable, since the order of two stops at one offset decides which colour
    // lies on which side of the edge.
    std::stable_sort(stops.begin(), stops.end(),
                     [](const auto& a, const auto& b) { return a.offset < b.offset; });
    QGradientStops qstops;
    double last = -1;
    for (const MarkupGradientStop& stop : stops) {
        // Keeps the offsets strictly rising, because Qt replaces a stop whose position is taken.
        // Stops at 0, 0.5, 0.5 and 1 become 0, 0.5, 0.500001 and 1. A second stop at 1 cannot move
        // further, so it is skipped below.
        double offset = std::max(stop.offset, last + 1e-6);
        if (offset > 1)
            offset = 1;
        if (offset <= last)
            continue;
        qstops.append({offset, ToQColor(stop.color)});
        last = offset;
    }
    gradient.setStops(qstops);
    return QBrush(gradient);
}

void MarkupPainter::FillRectangle(const MarkupRect& rect, const MarkupBrush& brush,
                                  int cornerRadius)
{
    if (brush.IsEmpty() || rect.IsEmpty())
        return;
    const QRectF box(rect.x, rect.y, rect.width, rect.height);
    // Saving and restoring keeps the pen, brush and render hint from reaching later drawing, and
    // leaves a clip set by PushClip in place.
    m_painter.save();
    m_painter.setPen(Qt::NoPen);
    m_painter.setBrush(ToQBrush(brush, box));
    if (cornerRadius > 0) {
        // Smoothing is turned on only for round corners; straight edges on whole pixels do not
        // need it.
        m_painter.setRenderHint(QPainter::Antialiasing);
        m_painter.drawRoundedRect(box, cornerRadius, cornerRadius);
    } else {
        m_painter.drawRect(box);
    }
    m_painter.restore();
}

void MarkupPainter::DrawFrame(const MarkupRect& rect, const MarkupBrush& brush,
                              const MarkupThickness& widths, int cornerRadius)
{
    if (brush.IsEmpty() || rect.IsEmpty())
        return;
    const QRectF box(rect.x, rect.y, rect.width, rect.height);
    // Made once from the whole box, so a gradient runs on across all four sides instead of
    // starting again on each.
    const QBrush qbrush = ToQBrush(brush, box);
    m_painter.save();
    if (widths.left == widths.top && widths.left == widths.right && widths.left == widths.bottom) {
        const double w = widths.left;
        m_painter.setRenderHint(QPainter::Antialiasing, cornerRadius > 0);
        m_painter.setPen(QPen(qbrush, w));
        m_painter.setBrush(Qt::NoBrush);
        // A pen paints half its width on either side of the path, so the path moves inward by
        // half. For a box from 0 to 100 and a width of 4 it runs from 2 to 98, and the frame stays
        // within the box.
        const QRectF inner = box.adjusted(w / 2, w / 2, -w / 2, -w / 2);
        if (cornerRadius > 0)
            m_painter.drawRoundedRect(inner, cornerRadius, cornerRadius);
        else
            m_painter.drawRect(inner);
    } else {
        // One pen has one width, so uneven sides are filled as four bars, and a side of width 0
        // adds nothing. The corner radius applies only to even widths.
        m_painter.fillRect(QRectF(box.left(), box.top(), widths.left, box.height()), qbrush);
        m_painter.fillRect(
            QRectF(box.right() - widths.right, box.top(), widths.right, box.height()), qbrush);
        m_painter.fillRect(QRectF(box.left(), box.top(), box.width(), widths.top), qbrush);
        m_painter.fillRect(
            QRectF(box.left(), box.bottom() - widths.bottom, box.width(), widths.bottom), qbrush);
    }
    m_painter.restore();
}

void MarkupPainter::DrawText(int x, int baseline, std::string_view text, const MarkupFont& font,
                             MarkupColor color, bool underline)
{
    QFont qfont = MarkupQtResources::ToQFont(font);
    qfont.setUnderline(underline);
    m_painter.save();
    m_painter.setFont(qfont);
    m_painter.setPen(ToQColor(color));
    // With a point, Qt takes y as the baseline and not the top of the text, which matches the
    // baseline passed in.
    m_painter.drawText(QPointF(x, baseline),
                       QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    m_painter.restore();
}

void MarkupPainter::DrawPicture(const MarkupPicture& picture, const MarkupRect& rect)
{
    // Only pictures that wrap a QImage can be drawn here; another kind of MarkupPicture is skipped
    // silently.
    const auto* qt = dynamic_cast<const MarkupQtPicture*>(&picture);
    if (!qt || rect.IsEmpty())
        return;
    m_painter.save();
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Stretches the image to the rectangle without regard to its proportions; those were settled
    // in MarkupImage::ScaleToSpace.
    m_painter.drawImage(QRectF(rect.x, rect.y, rect.width, rect.height), qt->GetImage());
    m_painter.restore();
}

void MarkupPainter::DrawPolygon(const std::vector<MarkupPoint>& points, const MarkupBrush& fill,
                                const MarkupBrush& stroke, int strokeWidth)
{
    QPolygonF polygon;
    for (const MarkupPoint& p : points)
        polygon << QPointF(p.x, p.y);
    m_painter.save();
    m_painter.setRenderHint(QPainter::Antialiasing);
    // Gradients span the box around the points. A fill of kind None becomes "no brush", which
    // leaves the inside unpainted.
    m_painter.setBrush(ToQBrush(fill, polygon.boundingRect()));
    if (stroke.IsEmpty())
        m_painter.setPen(Qt::NoPen);
    else
        m_painter.setPen(QPen(ToQBrush(stroke, polygon.boundingRect()), strokeWidth));
    m_painter.drawPolygon(polygon);
    m_painter.restore();
}

void MarkupPainter::DrawEllipse(const MarkupRect& rect, const MarkupBrush& fill,
                                const MarkupBrush& stroke, int strokeWidth)
{
    QRectF box(rect.x, rect.y, rect.width, rect.height);
    m_painter.save();
    m_painter.setRenderHint(QPainter::Antialiasing);
    m_painter.setBrush(ToQBrush(fill, box));
    if (stroke.IsEmpty()) {
        m_painter.setPen(Qt::NoPen);
    } else {
        const double w = strokeWidth;
        m_painter.setPen(QPen(ToQBrush(stroke, box), w));
        // Moves the outline inward so that the stroke ends at the rectangle: with a width of 20
        // and a stroke of 4 the path runs from 2 to 18. Both brushes are made before this, so
        // their gradients span the full rectangle.
        box.adjust(w / 2, w / 2, -w / 2, -w / 2);
    }
    m_painter.drawEllipse(box);
    m_painter.restore();
}

void MarkupPainter::DrawButtonFace(const MarkupRect& rect, bool hot, bool pressed)
{
    QStyleOptionButton option;
    option.rect = QRect(rect.x, rect.y, rect.width, rect.height);
    option.state = QStyle::State_Enabled | (pressed ? QStyle::State_Sunken : QStyle::State_Raised);
    if (hot)
        option.state |= QStyle::State_MouseOver;
    // Draws the button's surface alone, without text or icon, so the content has to be painted
    // after it.
    QApplication::style()->drawControl(QStyle::CE_PushButtonBevel, &option, &m_painter);
}

void MarkupPainter::DrawToggleGlyph(const MarkupRect& rect, MarkupToggleKind kind, bool checked,
                                    bool hot, bool pressed)
{
    QStyleOptionButton option;
    option.rect = QRect(rect.x, rect.y, rect.width, rect.height);
    // The checked state is separate from hot and pressed, which are added below, so a checked box
    // can also look pressed.
    option.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
    if (hot)
        option.state |= QStyle::State_MouseOver;
    if (pressed)
        option.state |= QStyle::State_Sunken;
    QApplication::style()->drawPrimitive(kind == MarkupToggleKind::CheckBox
                                             ? QStyle::PE_IndicatorCheckBox
                                             : QStyle::PE_IndicatorRadioButton,
                                         &option, &m_painter);
}

// Needs one matching PopClip, in reverse order when nested. The drawing methods restore what they
// save, so calls in between do not upset the pairing.
void MarkupPainter::PushClip(const MarkupRect& rect)
{
    m_painter.save();
    // Intersecting keeps an inner clip inside the outer one: 50 to 150 within 0 to 100 leaves 50
    // to 100.
    m_painter.setClipRect(QRect(rect.x, rect.y, rect.width, rect.height), Qt::IntersectClip);
}

void MarkupPainter::PopClip()
{
    // Brings back the clip that was in force before the matching PushClip, together with the rest
    // of the painter's state.
    m_painter.restore();
}

} // namespace vexlo
