#pragma once

// What Qt shows of a tool tip: it lays the tip out as rich text once the text looks like
// markup, so a tip that carries outside text must read back as exactly that text.

#include <QChar>
#include <QString>
#include <QTextDocument>

namespace vexlo::test {

struct ShownToolTip
{
    QString text;    // the characters the tip shows
    bool hasPicture; // whether the layout holds an image
};

inline ShownToolTip ShowToolTip(const QString& tip)
{
    QTextDocument shown;
    if (Qt::mightBeRichText(tip))
        shown.setHtml(tip);
    else
        shown.setPlainText(tip);
    return {shown.toPlainText(), shown.toHtml().contains(QStringLiteral("<img"))};
}

// What a tip for `text` should show: the text itself, a NUL coming out as the replacement
// character, as any text layout shows it.
inline QString AsShown(QString text)
{
    text.replace(QChar(u'\0'), QChar(0xFFFD));
    return text;
}

} // namespace vexlo::test
