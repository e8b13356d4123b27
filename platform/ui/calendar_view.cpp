#include "platform/ui/calendar_view.h"

#include <QDate>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <map>

namespace vexlo::platform::ui {

namespace {

constexpr int kRulerWidth = 52;
constexpr int kRowHeight = 20;
constexpr int kAllDayRow = 20;
constexpr int kHeaderHeight = 20;
constexpr int kButtonWidth = 86;

cal::CalTime Today()
{
    const QDate today = QDate::currentDate();
    return cal::MakeTime(today.year(), today.month(), today.day());
}

QString DayText(cal::CalTime day, const char* format)
{
    const cal::CivilDate date = cal::CivilFromDays(cal::DayOf(day));
    return QLocale().toString(QDate(date.year, date.month, date.day), QString::fromLatin1(format));
}

QString TimeText(cal::CalTime t)
{
    const cal::CalTime tod = cal::TimeOfDay(t);
    return QStringLiteral("%1:%2").arg(tod / 3600).arg(tod / 60 % 60, 2, 10, QLatin1Char('0'));
}

bool IsAllDayLike(const cal::CalEvent& event)
{
    return event.allDay || event.endTime - event.startTime >= cal::kSecondsPerDay;
}

} // namespace

QColor CalendarLabelColor(int labelId)
{
    static const QColor kColors[] = {
        QColor(255, 255, 255), QColor(255, 148, 132), QColor(132, 156, 231), QColor(165, 222, 99),
        QColor(231, 231, 214), QColor(255, 198, 82),  QColor(132, 206, 206), QColor(214, 206, 132),
        QColor(198, 165, 247), QColor(165, 206, 198), QColor(255, 231, 115),
    };
    if (labelId < 0 || labelId > 10)
        return kColors[0];
    return kColors[labelId];
}

CalendarView::CalendarView(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_selected = Today();
    m_buttonTexts[0] = QStringLiteral("Day");
    m_buttonTexts[1] = QStringLiteral("Week");
    m_buttonTexts[2] = QStringLiteral("Month");
    m_buttonTexts[4] = QStringLiteral("Show work week");
    m_buttonTexts[5] = QStringLiteral("Show full week");
}

CalendarView::~CalendarView()
{
    if (m_provider)
        m_provider->SetChangeListener(nullptr);
}

void CalendarView::SetDataProvider(cal::MemoryDataProvider* provider)
{
    if (m_provider)
        m_provider->SetChangeListener(nullptr);
    m_provider = provider;
    if (m_provider)
        m_provider->SetChangeListener([this] { update(); });
    update();
}

void CalendarView::SetActiveView(int type)
{
    m_view = std::clamp(type, 0, 3);
    update();
}

void CalendarView::SetWorkWeekMask(int mask)
{
    m_workWeekMask = mask & 0x7F;
    update();
}

void CalendarView::SetFirstDayOfWeek(int day)
{
    m_firstDay = day >= 1 && day <= 7 ? day : 2;
    update();
}

void CalendarView::SetWorkDayStart(int minutes)
{
    m_workStart = std::clamp(minutes, 0, 24 * 60);
    update();
}

void CalendarView::SetWorkDayEnd(int minutes)
{
    m_workEnd = std::clamp(minutes, 0, 24 * 60);
    update();
}

void CalendarView::SetScaleInterval(int minutes)
{
    m_scale = std::clamp(minutes, 5, 60);
    update();
}

void CalendarView::SetSelectedDay(cal::CalTime day)
{
    m_selected = cal::StartOfDay(day);
    update();
}

void CalendarView::SetViewButtonText(int button, const QString& text)
{
    if (button >= 0 && button < 6)
        m_buttonTexts[button] = text;
    update();
}

void CalendarView::SetCaption(const QString& caption)
{
    m_caption = caption;
    update();
}

cal::CalTime CalendarView::GetRangeStart() const
{
    const std::int64_t day = cal::DayOf(m_selected);
    const int first = m_firstDay - 1; // 0 Sunday
    auto weekStart = [first](std::int64_t d) { return d - (cal::DayOfWeek(d) - first + 7) % 7; };
    switch (m_view) {
    case kDayView:
        return day * cal::kSecondsPerDay;
    case kWorkWeekView:
    case kWeekView:
        return weekStart(day) * cal::kSecondsPerDay;
    default: {
        const cal::CivilDate date = cal::CivilFromDays(day);
        return weekStart(cal::DaysFromCivil(date.year, date.month, 1)) * cal::kSecondsPerDay;
    }
    }
}

cal::CalTime CalendarView::GetRangeEnd() const
{
    const int days = m_view == kDayView ? 1 : m_view == kMonthView ? 42 : 7;
    return GetRangeStart() + days * cal::kSecondsPerDay;
}

std::vector<cal::CalTime> CalendarView::GetShownDays() const
{
    std::vector<cal::CalTime> days;
    for (cal::CalTime day = GetRangeStart(); day < GetRangeEnd(); day += cal::kSecondsPerDay) {
        if (m_view == kWorkWeekView && m_workWeekMask != 0 &&
            !(m_workWeekMask & cal::kWeekdayBit[cal::DayOfWeek(cal::DayOf(day))]))
            continue;
        days.push_back(day);
    }
    return days;
}

std::vector<cal::Occurrence> CalendarView::GetShownEvents() const
{
    if (!m_provider)
        return {};
    return m_provider->RetrieveEvents(GetRangeStart(), GetRangeEnd());
}

void CalendarView::MoveRange(int steps)
{
    if (m_view == kMonthView) {
        const cal::CivilDate date = cal::CivilFromDays(cal::DayOf(m_selected));
        int month = date.year * 12 + date.month - 1 + steps;
        m_selected = cal::MakeTime(month / 12, month % 12 + 1, 1);
    } else {
        const int days = m_view == kDayView ? 1 : 7;
        m_selected += std::int64_t{steps} * days * cal::kSecondsPerDay;
    }
    update();
}

void CalendarView::Populate()
{
    update();
}

int CalendarView::CaptionHeight() const
{
    return fontMetrics().height() + 12;
}

QRect CalendarView::BodyRect() const
{
    return rect().adjusted(0, CaptionHeight(), 0, 0);
}

void CalendarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    m_placed.clear();
    PaintCaption(painter);
    if (m_view == kMonthView)
        PaintMonth(painter);
    else
        PaintDayViews(painter);
}

void CalendarView::PaintCaption(QPainter& painter)
{
    const QRect bar(0, 0, width(), CaptionHeight());
    painter.fillRect(bar, QColor(214, 227, 242));
    painter.setPen(QColor(101, 147, 207));
    painter.drawLine(bar.bottomLeft(), bar.bottomRight());
    const int activeButton = m_view == kDayView ? 0 : m_view == kMonthView ? 2 : 1;
    for (int i = 0; i < 3; ++i) {
        const QRect button(4 + i * kButtonWidth, 3, kButtonWidth - 4, bar.height() - 6);
        if (i == activeButton)
            painter.fillRect(button, QColor(255, 227, 145));
        painter.setPen(Qt::black);
        painter.drawText(button, Qt::AlignCenter, m_buttonTexts[i]);
    }
    int x = 4 + 3 * kButtonWidth;
    if (m_view == kWorkWeekView || m_view == kWeekView) {
        const QRect toggle(x, 3, kButtonWidth + 30, bar.height() - 6);
        painter.drawText(toggle, Qt::AlignCenter, m_buttonTexts[m_view == kWorkWeekView ? 5 : 4]);
        x += kButtonWidth + 34;
    }
    painter.drawText(QRect(x, 3, 20, bar.height() - 6), Qt::AlignCenter, QStringLiteral("<"));
    painter.drawText(QRect(x + 22, 3, 20, bar.height() - 6), Qt::AlignCenter, QStringLiteral(">"));
    QString range = DayText(GetRangeStart(), "d MMMM yyyy");
    if (m_view != kDayView)
        range += QStringLiteral(" - ") + DayText(GetRangeEnd() - 1, "d MMMM yyyy");
    painter.drawText(QRect(x + 48, 3, width() - x - 52, bar.height() - 6),
                     Qt::AlignVCenter | Qt::AlignLeft, range);
    painter.drawText(QRect(x + 48, 3, width() - x - 56, bar.height() - 6),
                     Qt::AlignVCenter | Qt::AlignRight, m_caption);
}

void CalendarView::PaintDayViews(QPainter& painter)
{
    const QRect body = BodyRect();
    const std::vector<cal::CalTime> days = GetShownDays();
    if (days.empty())
        return;
    const std::vector<cal::Occurrence> shown = GetShownEvents();
    const int columnWidth =
        std::max(1, (body.width() - kRulerWidth) / static_cast<int>(days.size()));
    // The all-day band: events of a day or more, one row each (at most three rows).
    std::vector<const cal::Occurrence*> allDay;
    for (const cal::Occurrence& o : shown) {
        if (IsAllDayLike(*o.event))
            allDay.push_back(&o);
    }
    const int bandRows = std::clamp(static_cast<int>(allDay.size()), 1, 3);
    const int top = body.top() + kHeaderHeight + bandRows * kAllDayRow + 2;
    painter.setPen(Qt::black);
    for (std::size_t i = 0; i < days.size(); ++i) {
        const QRect header(kRulerWidth + static_cast<int>(i) * columnWidth, body.top(), columnWidth,
                           kHeaderHeight);
        painter.fillRect(header.adjusted(0, 0, -1, 0), QColor(227, 239, 255));
        painter.drawText(header, Qt::AlignCenter, DayText(days[i], "ddd d"));
    }
    // The time scale from the first row that shows the start of the work day.
    const int rowsPerDay = 24 * 60 / m_scale;
    const int visibleRows = std::max(1, (body.bottom() - top) / kRowHeight + 1);
    const int firstRow =
        std::clamp(m_workStart / m_scale - 1, 0, std::max(0, rowsPerDay - visibleRows));
    for (int row = 0; row < visibleRows && firstRow + row < rowsPerDay; ++row) {
        const int minutes = (firstRow + row) * m_scale;
        const int y = top + row * kRowHeight;
        const bool work = minutes >= m_workStart && minutes < m_workEnd;
        for (std::size_t i = 0; i < days.size(); ++i) {
            const int weekday = cal::DayOfWeek(cal::DayOf(days[i]));
            const bool workDay = (m_workWeekMask & cal::kWeekdayBit[weekday]) != 0;
            const QRect cell(kRulerWidth + static_cast<int>(i) * columnWidth, y, columnWidth,
                             kRowHeight);
            painter.fillRect(cell, work && workDay ? QColor(255, 255, 255) : QColor(255, 244, 188));
            painter.setPen(QColor(234, 208, 152));
            painter.drawLine(cell.topLeft(), cell.topRight());
        }
        painter.setPen(Qt::black);
        if (minutes % 60 == 0)
            painter.drawText(QRect(0, y, kRulerWidth - 4, kRowHeight),
                             Qt::AlignRight | Qt::AlignTop,
                             QStringLiteral("%1:00").arg(minutes / 60));
    }
    // All-day band.
    const int bandTop = body.top() + kHeaderHeight;
    for (int row = 0; row < static_cast<int>(allDay.size()) && row < 3; ++row) {
        const cal::CalEvent& event = *allDay[row]->event;
        const std::int64_t first = std::max(cal::DayOf(event.startTime), cal::DayOf(days.front()));
        const std::int64_t last = std::min(cal::DayOf(event.endTime - 1), cal::DayOf(days.back()));
        int left = -1, right = -1;
        for (std::size_t i = 0; i < days.size(); ++i) {
            const std::int64_t d = cal::DayOf(days[i]);
            if (d >= first && d <= last) {
                if (left < 0)
                    left = kRulerWidth + static_cast<int>(i) * columnWidth;
                right = kRulerWidth + static_cast<int>(i + 1) * columnWidth;
            }
        }
        if (left < 0)
            continue;
        const QRect box(left + 2, bandTop + row * kAllDayRow + 1, right - left - 4, kAllDayRow - 2);
        painter.fillRect(box, CalendarLabelColor(event.labelId));
        painter.setPen(QColor(101, 147, 207));
        painter.drawRect(box);
        painter.setPen(Qt::black);
        painter.drawText(box.adjusted(4, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft,
                         QString::fromStdString(event.subject));
        m_placed.emplace_back(box, *allDay[row]);
    }
    // Timed events, side by side where they overlap.
    painter.setClipRect(
        QRect(kRulerWidth, top, body.width() - kRulerWidth, body.bottom() - top + 1));
    for (std::size_t i = 0; i < days.size(); ++i) {
        const cal::CalTime dayStart = days[i];
        std::vector<const cal::Occurrence*> timed;
        for (const cal::Occurrence& o : shown) {
            const cal::CalEvent& e = *o.event;
            if (!IsAllDayLike(e) && e.startTime < dayStart + cal::kSecondsPerDay &&
                (e.endTime > dayStart || (e.endTime == e.startTime && e.startTime >= dayStart)))
                timed.push_back(&o);
        }
        std::vector<cal::CalTime> laneEnds;
        std::vector<int> lanes;
        for (const cal::Occurrence* o : timed) {
            std::size_t lane = 0;
            while (lane < laneEnds.size() && laneEnds[lane] > o->event->startTime)
                ++lane;
            if (lane == laneEnds.size())
                laneEnds.push_back(0);
            laneEnds[lane] = std::max(o->event->endTime, o->event->startTime + 60);
            lanes.push_back(static_cast<int>(lane));
        }
        const int laneCount = std::max<int>(1, static_cast<int>(laneEnds.size()));
        for (std::size_t k = 0; k < timed.size(); ++k) {
            const cal::CalEvent& e = *timed[k]->event;
            const double startMin =
                static_cast<double>(std::max(e.startTime, dayStart) - dayStart) / 60.0;
            const double endMin =
                static_cast<double>(std::min(e.endTime, dayStart + cal::kSecondsPerDay) -
                                    dayStart) /
                60.0;
            const int y1 = top + static_cast<int>((startMin / m_scale - firstRow) * kRowHeight);
            const int y2 = top + static_cast<int>((endMin / m_scale - firstRow) * kRowHeight);
            const int laneWidth = (columnWidth - 8) / laneCount;
            const QRect box(kRulerWidth + static_cast<int>(i) * columnWidth + 6 +
                                lanes[k] * laneWidth,
                            y1, laneWidth - 2, std::max(y2 - y1, kRowHeight - 2));
            painter.fillRect(box, CalendarLabelColor(e.labelId));
            painter.setPen(QColor(101, 147, 207));
            painter.drawRect(box);
            painter.setPen(Qt::black);
            painter.drawText(box.adjusted(4, 2, -2, -2),
                             Qt::AlignTop | Qt::AlignLeft | Qt::TextWordWrap,
                             QString::fromStdString(e.subject));
            m_placed.emplace_back(box, *timed[k]);
        }
    }
}

void CalendarView::PaintMonth(QPainter& painter)
{
    const QRect body = BodyRect();
    const std::vector<cal::Occurrence> shown = GetShownEvents();
    const cal::CalTime start = GetRangeStart();
    const cal::CivilDate selected = cal::CivilFromDays(cal::DayOf(m_selected));
    const int cellWidth = std::max(1, body.width() / 7);
    const int cellHeight = std::max(1, (body.height() - kHeaderHeight) / 6);
    const int lineHeight = fontMetrics().height() + 2;
    painter.setPen(Qt::black);
    for (int c = 0; c < 7; ++c) {
        const QRect header(c * cellWidth, body.top(), cellWidth, kHeaderHeight);
        painter.fillRect(header.adjusted(0, 0, -1, 0), QColor(227, 239, 255));
        painter.drawText(header, Qt::AlignCenter, DayText(start + c * cal::kSecondsPerDay, "dddd"));
    }
    // Events by day (an event of several days shows on each).
    std::map<std::int64_t, std::vector<const cal::Occurrence*>> byDay;
    for (const cal::Occurrence& o : shown) {
        const std::int64_t first = cal::DayOf(o.event->startTime);
        const std::int64_t last = std::max(first, cal::DayOf(o.event->endTime - 1));
        for (std::int64_t d = std::max(first, cal::DayOf(start));
             d <= last && d < cal::DayOf(start) + 42; ++d)
            byDay[d].push_back(&o);
    }
    for (int i = 0; i < 42; ++i) {
        const cal::CalTime day = start + i * cal::kSecondsPerDay;
        const cal::CivilDate date = cal::CivilFromDays(cal::DayOf(day));
        const QRect cell((i % 7) * cellWidth, body.top() + kHeaderHeight + (i / 7) * cellHeight,
                         cellWidth, cellHeight);
        painter.fillRect(cell, date.month == selected.month ? QColor(255, 255, 255)
                                                            : QColor(230, 237, 247));
        painter.setPen(QColor(141, 174, 217));
        painter.drawRect(cell.adjusted(0, 0, -1, -1));
        painter.setPen(Qt::black);
        painter.drawText(cell.adjusted(4, 1, -4, 0), Qt::AlignTop | Qt::AlignRight,
                         QString::number(date.day));
        int y = cell.top() + lineHeight;
        for (const cal::Occurrence* o : byDay[cal::DayOf(day)]) {
            if (y + lineHeight > cell.bottom())
                break;
            const cal::CalEvent& e = *o->event;
            const QRect line(cell.left() + 3, y, cell.width() - 6, lineHeight - 1);
            QString text = QString::fromStdString(e.subject);
            if (!IsAllDayLike(e))
                text = TimeText(e.startTime) + QLatin1Char(' ') + text;
            painter.fillRect(line, CalendarLabelColor(e.labelId));
            painter.drawText(line.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
            m_placed.emplace_back(line, *o);
            y += lineHeight;
        }
    }
}

const cal::Occurrence* CalendarView::EventAt(const QPoint& point) const
{
    for (auto it = m_placed.rbegin(); it != m_placed.rend(); ++it) {
        if (it->first.contains(point))
            return &it->second;
    }
    return nullptr;
}

void CalendarView::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    if (p.y() >= CaptionHeight())
        return QWidget::mousePressEvent(event);
    const int button = (p.x() - 4) / kButtonWidth;
    int x = 4 + 3 * kButtonWidth;
    int type = -1;
    if (p.x() >= 4 && button < 3)
        type = button == 0 ? kDayView : button == 2 ? kMonthView : kWorkWeekView;
    else if ((m_view == kWorkWeekView || m_view == kWeekView) && p.x() < x + kButtonWidth + 34)
        type = m_view == kWorkWeekView ? kWeekView : kWorkWeekView;
    if (type >= 0) {
        if (onViewButton)
            onViewButton(type);
        else
            SetActiveView(type);
        return;
    }
    if (m_view == kWorkWeekView || m_view == kWeekView)
        x += kButtonWidth + 34;
    if (p.x() >= x && p.x() < x + 21)
        MoveRange(-1);
    else if (p.x() >= x + 22 && p.x() < x + 43)
        MoveRange(1);
}

bool CalendarView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const cal::Occurrence* o = EventAt(help->pos());
        const QString custom = o && toolTipFor ? toolTipFor(*o) : QString();
        if (!custom.isEmpty()) {
            QToolTip::showText(help->globalPos(), custom, this);
        } else if (o) {
            const cal::CalEvent& e = *o->event;
            QString text = TimeText(e.startTime) + QStringLiteral(" - ") + TimeText(e.endTime) +
                           QLatin1Char(' ') + QString::fromStdString(e.subject);
            if (!e.location.empty())
                text +=
                    QStringLiteral(" (") + QString::fromStdString(e.location) + QLatin1Char(')');
            QToolTip::showText(help->globalPos(), text.toHtmlEscaped(), this);
        } else if (help->pos().y() > CaptionHeight() && !m_addNewText.isEmpty()) {
            QToolTip::showText(help->globalPos(), m_addNewText.toHtmlEscaped(), this);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QWidget::event(event);
}

} // namespace vexlo::platform::ui
