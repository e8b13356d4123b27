#include "platform/ui/plain_text.h"

#include "platform/menu/menu.h"

#include <QFontMetrics>
#include <QLabel>
#include <QSize>
#include <QStringList>
#include <QTextLayout>
#include <QWidget>

#include <algorithm>

namespace vexlo::platform::ui {

QLabel* NewPlainLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* NewPlainLabel(const QString& text, QWidget* parent)
{
    QLabel* label = NewPlainLabel(parent);
    label->setText(text);
    return label;
}

QString PlainToolTip(const QString& text)
{
    if (text.isEmpty())
        return {};
    // "<qt>" makes Qt take the tip as rich text whatever it holds; the escaped text inside
    // is then only characters.
    QString escaped = text.toHtmlEscaped();
    escaped.replace(QChar(u'\0'), QChar(0xFFFD));
    return QStringLiteral("<qt><p style='white-space:pre-wrap'>") + escaped +
           QStringLiteral("</p></qt>");
}

void SetPlainToolTip(QWidget* widget, const QString& text)
{
    if (widget)
        widget->setToolTip(PlainToolTip(text));
}

QString PlainCaption(const QString& text)
{
    return QString::fromStdString(LiteralMenuText(text.toStdString()));
}

QString ElideWrapped(const QString& text, const QFont& font, const QSize& box)
{
    const QFontMetrics metrics(font);
    const int width = std::max(1, box.width());
    // No more characters show than the lines have pixels: a huge text is not laid out whole.
    const qsizetype cap = qsizetype(box.height() / std::max(1, metrics.lineSpacing()) + 1) * width;
    const bool cut = text.size() > cap;
    QString laid = text.left(cap);
    if (cut && laid.back().isHighSurrogate())
        laid.chop(1);
    laid.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    laid.replace(u'\r', QChar::LineSeparator).replace(u'\n', QChar::LineSeparator);

    // Laid out as a label draws it: a line's height is that of the tallest font it uses (a
    // fallback font for a direction mark is taller than the label's own), the font's leading
    // between lines. The first line shows however low the box.
    QTextLayout layout(laid, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<int> starts;
    qsizetype lineCount = 0;
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        height += metrics.leading();
        line.setPosition(QPointF(0, height));
        height += line.height();
        starts.append(line.textStart());
        if (height > box.height() && lineCount > 0)
            break;
        ++lineCount;
    }
    layout.endLayout();
    if (starts.size() <= lineCount && !cut)
        return text;

    const auto lineText = [&](qsizetype from, qsizetype to) {
        QString part = laid.mid(from, to - from);
        part.replace(QChar::LineSeparator, u' ');
        return part.trimmed();
    };
    const qsizetype shown = lineCount;
    starts.append(laid.size());
    QStringList lines;
    for (qsizetype i = 0; i < shown; ++i)
        lines.append(lineText(starts[i], starts[i + 1]));
    // The last line shown says that more follows, shortened to make room for it.
    lines.last() = metrics.elidedText(lines.last() + QChar(0x2026), Qt::ElideRight, width);
    return lines.join(u'\n');
}

QString ElideLine(const QString& text, const QFontMetrics& metrics, int width)
{
    width = std::max(0, width);
    // A glyph that shows is a pixel wide at least; the room for marks and joiners that take
    // none is generous.
    const qsizetype cap = qsizetype(width) * 4 + 16;
    if (text.size() <= cap)
        return metrics.elidedText(text, Qt::ElideRight, width);
    QString laid = text.left(cap);
    if (laid.back().isHighSurrogate())
        laid.chop(1);
    return metrics.elidedText(laid + QChar(0x2026), Qt::ElideRight, width);
}

QString IsolateDirection(const QString& text)
{
    if (text.isEmpty())
        return text;
    // The text's own isolates are balanced inside this one: a closing mark of its own would
    // end this isolate early, and an opening one left open would take this one's closing
    // mark; either way an override in the text would reach the words around it.
    // A paragraph break (a line break where a document or word-wrapped label shows it) ends
    // every isolate and override: an override after it would run on past the closing mark,
    // which then matches nothing, over the words that follow. So each paragraph of the text
    // is isolated on its own, closed before the break and opened again after it.
    QString out;
    out.reserve(text.size() + 2);
    int open = 0;
    bool isolating = false;
    const auto close = [&] {
        for (; open > 0; --open)
            out += QChar(0x2069);
        if (isolating)
            out += QChar(0x2069);
        isolating = false;
    };
    for (const QChar c : text) {
        if (c.direction() == QChar::DirB) {
            close();
            out += c;
            continue;
        }
        if (!isolating) {
            out += QChar(0x2068);
            isolating = true;
        }
        if (c.unicode() == 0x2069) {
            if (open > 0) {
                --open;
                out += c;
            }
            continue;
        }
        if (c.unicode() >= 0x2066 && c.unicode() <= 0x2068)
            ++open;
        out += c;
    }
    close();
    return out;
}

void SetPlainWindowTitle(QWidget* widget, const QString& title)
{
    if (!widget)
        return;
    // A title is one line: a name holding line breaks would break the title bar's text (or
    // show only its first line), so each break (CR LF as one) shows as a blank.
    QString marked;
    marked.reserve(title.size());
    for (qsizetype i = 0; i < title.size(); ++i) {
        const char16_t c = title[i].unicode();
        const bool lineBreak = c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85 ||
                               c == 0x2028 || c == 0x2029;
        if (!lineBreak) {
            marked += title[i];
            continue;
        }
        if (c == u'\r' && i + 1 < title.size() && title[i + 1] == u'\n')
            ++i;
        marked += u' ';
    }
    marked.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    widget->setWindowTitle(marked);
}

QString PlainWindowTitle(const QWidget* widget)
{
    if (!widget)
        return {};
    QString title = widget->windowTitle();
    title.replace(QStringLiteral("[*][*]"), QStringLiteral("[*]"));
    return title;
}

} // namespace vexlo::platform::ui
