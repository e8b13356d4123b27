#include "controls/splitter.h"

#include "controls/page_templates.h"
#include "platform/ui/dialog_items.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

namespace vexlo {

Splitter::Splitter(QWidget* parent) : QWidget(parent) {}

Splitter::~Splitter() = default;

bool Splitter::Create(const QRect& rect, QWidget* parent, bool ownPaint)
{
    if (!parent)
        return false;
    setCursor(Qt::SizeVerCursor);
    m_position = rect.top();
    m_ownPaint = ownPaint;
    if (parent != parentWidget())
        setParent(parent);
    // Painting the whole bar itself, an own-paint bar needs no erased background first.
    setAttribute(Qt::WA_OpaquePaintEvent, ownPaint);
    setAutoFillBackground(false);
    platform::ui::SetDlgCtrlID(this, kSplitterId);
    setGeometry(rect);
    show();
    return true;
}

void Splitter::MoveTo(int top, int left, int width, int height)
{
    if (parentWidget()) {
        m_position = top;
        ClampToParent();
    }
    setGeometry(left, top, width, height);
}

void Splitter::mousePressEvent(QMouseEvent* event)
{
    // Taking the press keeps the moves coming here while the button is held, also outside
    // the bar (Qt's implicit grab, the mouse capture of the bar).
    event->accept();
}

void Splitter::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (rect().contains(point) || !(event->buttons() & Qt::LeftButton))
        return;
    // Outside the bar with the button down: the bar follows the pointer by its offset
    // from the bar's top (negative above it).
    m_position += point.y();
    if (parentWidget()) {
        ClampToParent();
        NotifyParent();
    }
}

void Splitter::paintEvent(QPaintEvent* event)
{
    if (!m_ownPaint) {
        QWidget::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), BarColour());
}

void Splitter::ClampToParent()
{
    const int height = parentWidget()->height();
    const int fifth = height / 5;
    m_position = std::min(std::max(m_position, fifth), height - fifth);
}

void Splitter::NotifyParent()
{
    QWidget* parent = parentWidget();
    QResizeEvent resize(parent->size(), parent->size());
    QApplication::sendEvent(parent, &resize);
}

QColor Splitter::BarColour()
{
    // Theme colours are Windows colour values: red in the low byte, then green, then blue.
    const std::uint32_t colour = GetThemeColor(4);
    return QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}

} // namespace vexlo
