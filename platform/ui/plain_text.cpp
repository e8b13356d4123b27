#include "platform/ui/plain_text.h"

#include <QLabel>
#include <QWidget>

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

QString IsolateDirection(const QString& text)
{
    if (text.isEmpty())
        return text;
    return QChar(0x2068) + text + QChar(0x2069);
}

} // namespace vexlo::platform::ui
