/*
 * Draws a calendar as day, week or month from a data provider and lets the user select, create,
 * rename, drag, resize and delete events. Painting asks the provider for the shown range each time
 * and records every drawn box with its occurrence in m_placed, which hit tests and tool tips
 * search. A hit test first repeats the painting off screen, so the boxes match the present state.
 * A left press arms m_drag, moves change its delta, and the release stores the result. Selected
 * events are kept as keys, not pointers, and looked up again when needed.
 */
#include "platform/ui/calendar_view.h"

#include "platform/ui/plain_text.h"

#include <QDate>
#include <QDateTime>
#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <limits>
#include <map>

namespace vexlo::platform::ui {

namespace {

// These pixel sizes are shared by painting, hit testing and the placing of the in-place editor, so
// what is drawn and what reacts to the mouse move together when one changes. The ruler width is
// that of one time scale; a second scale doubles the space.
constexpr int kRulerWidth = 52;
constexpr int kRowHeight = 20;
constexpr int kAllDayRow = 20;
constexpr int kHeaderHeight = 20;
constexpr int kButtonWidth = 86;
const QColor kSelectionColor(173, 201, 239);

cal::CalTime Today()
{
    const QDate today = QDate::currentDate();
    return cal::MakeTime(today.year(), today.month(), today.day());
}

// The format is a Qt date pattern, and day and month names follow the application's default
// locale.
QString DayText(cal::CalTime day, const char* format)
{
    const cal::CivilDate date = cal::CivilFromDays(cal::DayOf(day));
    return QLocale().toString(QDate(date.year, date.month, date.day), QString::fromLatin1(format));
}

// A 24-hour clock with no zero before the hour: 32700 seconds give 32700 / 3600 = 9 and 545 % 60 =
// 5, so "9:05".
QString TimeText(cal::CalTime t)
{
    const cal::CalTime tod = cal::TimeOfDay(t);
    return QStringLiteral("%1:%2").arg(tod / 3600).arg(tod / 60 % 60, 2, 10, QLatin1Char('0'));
}

// Length counts as well as the flag: 22:00 to 22:00 the next day goes into the all-day band, while
// 22:00 to 06:00 stays a timed event and is drawn in both days' columns.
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
    // The bound is the last index of the table above and has to follow it. Unknown labels look
    // like label 0, white.
    if (labelId < 0 || labelId > 10)
        return kColors[0];
    return kColors[labelId];
}

CalendarView::CalendarView(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Tells Qt not to clear the background before painting, which obliges paintEvent to fill the
    // whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_selected = Today();
    // Indexes 0 to 2 are the three view buttons. 4 and 5 are the two captions of the week toggle,
    // of which PaintCaption draws the one naming the view it would switch to.
    m_buttonTexts[0] = QStringLiteral("Day");
    m_buttonTexts[1] = QStringLiteral("Week");
    m_buttonTexts[2] = QStringLiteral("Month");
    m_buttonTexts[4] = QStringLiteral("Show work week");
    m_buttonTexts[5] = QStringLiteral("Show full week");
}

CalendarView::~CalendarView()
{
    // The listener captures this view, so it has to be removed before the view is gone; a later
    // change would otherwise call into a destroyed widget.
    if (m_provider)
        m_provider->SetChangeListener(nullptr);
}

void CalendarView::SetDataProvider(cal::MemoryDataProvider* provider)
{
    // Detached before the switch, so that changes in the previous provider no longer repaint this
    // view.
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
    // Seven bits, one for each weekday. An empty mask is allowed: GetShownDays then hides no day,
    // but no cell is painted as working time.
    m_workWeekMask = mask & 0x7F;
    update();
}

void CalendarView::SetFirstDayOfWeek(int day)
{
    // 1 is Sunday and 7 is Saturday; anything else falls back to Monday.
    m_firstDay = day >= 1 && day <= 7 ? day : 2;
    update();
}

void CalendarView::SetWorkDayStart(int minutes)
{
    // Minutes after midnight. The start is not compared with the end: when the end is not later,
    // no row counts as working time.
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
    // The lower bound also keeps the row length above zero, which the layout code divides by.
    m_scale = std::clamp(minutes, 5, 60);
    update();
}

void CalendarView::SetSelectedDay(cal::CalTime day)
{
    const cal::CalTime before = m_selected;
    m_selected = cal::StartOfDay(day);
    // Reported only when the day really changes, so a handler that sets the same day again does
    // not loop. The callback runs after m_selected holds the new day.
    if (m_selected != before && onSelectedDayChanged)
        onSelectedDayChanged(m_selected);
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
    // Steps back to the first day of the week; adding 7 keeps the remainder from going negative.
    // With Monday first (first = 1), a Sunday gives (0 - 1 + 7) % 7 = 6 and goes back six days, a
    // Monday gives 0.
    auto weekStart = [first](std::int64_t d) { return d - (cal::DayOfWeek(d) - first + 7) % 7; };
    switch (m_view) {
    case kDayView:
        return day * cal::kSecondsPerDay;
    case kWorkWeekView:
    case kWeekView:
        return weekStart(day) * cal::kSecondsPerDay;
    // The month grid opens with the week that contains the 1st. If that is a Wednesday and weeks
    // start on Monday, the first two cells belong to the month before.
    default: {
        const cal::CivilDate date = cal::CivilFromDays(day);
        return weekStart(cal::DaysFromCivil(date.year, date.month, 1)) * cal::kSecondsPerDay;
    }
    }
}

cal::CalTime CalendarView::GetRangeEnd() const
{
    // The end is exclusive. Six weeks hold any month, since at most 6 leading days plus 31 make
    // 37, so the grid does not change its height from month to month.
    const int days = m_view == kDayView ? 1 : m_view == kMonthView ? 42 : 7;
    return GetRangeStart() + days * cal::kSecondsPerDay;
}

std::vector<cal::CalTime> CalendarView::GetShownDays() const
{
    std::vector<cal::CalTime> days;
    for (cal::CalTime day = GetRangeStart(); day < GetRangeEnd(); day += cal::kSecondsPerDay) {
        // Days are dropped here only, while the range itself stays a full week. Column numbers
        // therefore index this list and are not offsets from the range start.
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
    // Covers the whole range, including weekdays that the work week view hides; the painters leave
    // out what has no column.
    return m_provider->RetrieveEvents(GetRangeStart(), GetRangeEnd());
}

void CalendarView::MoveRange(int steps)
{
    if (m_view == kMonthView) {
        const cal::CivilDate date = cal::CivilFromDays(cal::DayOf(m_selected));
        // Months are counted from zero across years, so the year carries by itself: January 2024
        // less one is 24287, which divides into 2023 with remainder 11, December.
        int month = date.year * 12 + date.month - 1 + steps;
        // Landing on the 1st avoids dates the new month may not have, such as the 31st.
        m_selected = cal::MakeTime(month / 12, month % 12 + 1, 1);
    } else {
        const int days = m_view == kDayView ? 1 : 7;
        m_selected += std::int64_t{steps} * days * cal::kSecondsPerDay;
    }
    // Unlike SetSelectedDay, this reports without comparing, so a step count of 0 is reported too.
    if (onSelectedDayChanged)
        onSelectedDayChanged(m_selected);
    update();
}

void CalendarView::Populate()
{
    // No events are cached between paints, so a repaint is all it takes to read the provider
    // again.
    update();
}

int CalendarView::CaptionHeight() const
{
    // Follows the widget's font. The body starts at this height, and mouse and tool tip handling
    // use it to tell caption from body.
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
    // The painters only append to this list, so it has to be emptied first or old boxes would
    // still answer to clicks.
    m_placed.clear();
    PaintCaption(painter);
    if (m_view == kMonthView)
        PaintMonth(painter);
    else
        PaintDayViews(painter);
}

// The positions computed here are worked out again in mousePressEvent from the same numbers;
// moving a button means changing both.
void CalendarView::PaintCaption(QPainter& painter)
{
    const QRect bar(0, 0, width(), CaptionHeight());
    painter.fillRect(bar, QColor(214, 227, 242));
    painter.setPen(QColor(101, 147, 207));
    painter.drawLine(bar.bottomLeft(), bar.bottomRight());
    // The two week views share the middle button.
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
    // One second before the exclusive end lies in the last day of the range, so a week from Monday
    // shows the following Sunday and not the Monday after.
    if (m_view != kDayView)
        range += QStringLiteral(" - ") + DayText(GetRangeEnd() - 1, "d MMMM yyyy");
    painter.drawText(QRect(x + 48, 3, width() - x - 52, bar.height() - 6),
                     Qt::AlignVCenter | Qt::AlignLeft, range);
    painter.drawText(QRect(x + 48, 3, width() - x - 56, bar.height() - 6),
                     Qt::AlignVCenter | Qt::AlignRight, m_caption);
}

// Paints from back to front: day headers, time cells, the all-day band, then timed events. Column
// width, band height and first row are derived again in GetDayGeometry, and both must give the
// same values, or clicks would land on other cells than the ones drawn.
void CalendarView::PaintDayViews(QPainter& painter)
{
    const QRect body = BodyRect();
    const std::vector<cal::CalTime> days = GetShownDays();
    if (days.empty())
        return;
    const std::vector<cal::Occurrence> shown = ShownForPaint();
    // At least one pixel, because HitTest divides by the column width.
    const int columnWidth =
        std::max(1, (body.width() - RulerWidth()) / static_cast<int>(days.size()));
    // The all-day band: events of a day or more, one row each (at most three rows).
    std::vector<const cal::Occurrence*> allDay;
    for (const cal::Occurrence& o : shown) {
        if (IsAllDayLike(*o.event))
            allDay.push_back(&o);
    }
    // One row is kept even without all-day events, so there is a place to select a whole day.
    // Events beyond the third are counted but not drawn.
    const int bandRows = std::clamp(static_cast<int>(allDay.size()), 1, 3);
    const int top = body.top() + kHeaderHeight + bandRows * kAllDayRow + 2;
    painter.setPen(Qt::black);
    for (std::size_t i = 0; i < days.size(); ++i) {
        const QRect header(RulerWidth() + static_cast<int>(i) * columnWidth, body.top(),
                           columnWidth, kHeaderHeight);
        painter.fillRect(header.adjusted(0, 0, -1, 0), QColor(227, 239, 255));
        painter.drawText(header, Qt::AlignCenter, DayText(days[i], "ddd d"));
    }
    // The time scale from the first row that shows the start of the work day.
    const int rowsPerDay = 24 * 60 / m_scale;
    // The added row is the one that may be cut off at the bottom edge.
    const int visibleRows = std::max(1, (body.bottom() - top) / kRowHeight + 1);
    // Starts one row before the work day, unless the day would then end above the bottom. With
    // 30-minute rows and work from 8:00 that is row 16 - 1 = 15, 7:30; with 40 of 48 rows visible
    // the limit is 8, so it starts at 4:00.
    const int firstRow =
        std::clamp(m_workStart / m_scale - 1, 0, std::max(0, rowsPerDay - visibleRows));
    for (int row = 0; row < visibleRows && firstRow + row < rowsPerDay; ++row) {
        const int minutes = (firstRow + row) * m_scale;
        const int y = top + row * kRowHeight;
        const bool work = minutes >= m_workStart && minutes < m_workEnd;
        for (std::size_t i = 0; i < days.size(); ++i) {
            const int weekday = cal::DayOfWeek(cal::DayOf(days[i]));
            const bool workDay = (m_workWeekMask & cal::kWeekdayBit[weekday]) != 0;
            const QRect cell(RulerWidth() + static_cast<int>(i) * columnWidth, y, columnWidth,
                             kRowHeight);
            const cal::CalTime cellTime = days[i] + minutes * 60;
            // An all-day selection is left out here because the band shows it.
            const bool selected = m_selection && !m_selection->allDay &&
                                  cellTime >= m_selection->begin && cellTime < m_selection->end;
            // Selection wins over the work colour, which needs both a time within working hours
            // and a weekday in the mask.
            painter.fillRect(cell, selected          ? kSelectionColor
                                   : work && workDay ? QColor(255, 255, 255)
                                                     : QColor(255, 244, 188));
            painter.setPen(QColor(234, 208, 152));
            painter.drawLine(cell.topLeft(), cell.topRight());
        }
        painter.setPen(Qt::black);
        if (minutes % 60 == 0) {
            painter.drawText(QRect(RulerWidth() - kRulerWidth, y, kRulerWidth - 4, kRowHeight),
                             Qt::AlignRight | Qt::AlignTop,
                             QStringLiteral("%1:00").arg(minutes / 60));
            if (m_scale2Visible) {
                // The other zone may be on the previous or next day, so the minutes are wrapped
                // into 0 to 1439: row 1:00 with a shift of -120 gives -60, then 1380, shown as
                // 23:00.
                const int other = ((minutes + SecondScaleShiftMinutes()) % 1440 + 1440) % 1440;
                painter.drawText(QRect(0, y, kRulerWidth - 4, kRowHeight),
                                 Qt::AlignRight | Qt::AlignTop,
                                 QStringLiteral("%1:%2")
                                     .arg(other / 60)
                                     .arg(other % 60, 2, 10, QLatin1Char('0')));
            }
        }
    }
    painter.setPen(Qt::black);
    if (!m_scaleLabel.isEmpty())
        painter.drawText(
            QRect(RulerWidth() - kRulerWidth, body.top(), kRulerWidth - 2, kHeaderHeight),
            Qt::AlignCenter, m_scaleLabel);
    if (m_scale2Visible && !m_scale2Label.isEmpty())
        painter.drawText(QRect(0, body.top(), kRulerWidth - 2, kHeaderHeight), Qt::AlignCenter,
                         m_scale2Label);
    // All-day band: its cells first (selected days shaded).
    const int bandTop = body.top() + kHeaderHeight;
    // Shaded before the events are drawn, so their boxes stay on top.
    if (m_selection && m_selection->allDay) {
        for (std::size_t i = 0; i < days.size(); ++i) {
            if (days[i] >= m_selection->begin && days[i] < m_selection->end)
                painter.fillRect(QRect(RulerWidth() + static_cast<int>(i) * columnWidth, bandTop,
                                       columnWidth, bandRows * kAllDayRow),
                                 kSelectionColor);
        }
    }
    for (int row = 0; row < static_cast<int>(allDay.size()) && row < 3; ++row) {
        const cal::CalEvent& event = *allDay[row]->event;
        const std::int64_t first = std::max(cal::DayOf(event.startTime), cal::DayOf(days.front()));
        // The end is exclusive, hence the second taken off: Monday 0:00 to Wednesday 0:00 covers
        // Monday and Tuesday.
        const std::int64_t last = std::min(cal::DayOf(event.endTime - 1), cal::DayOf(days.back()));
        // The box runs from the first matching column to the last. A weekday hidden by the work
        // week has no column, so the bar simply closes over it.
        int left = -1, right = -1;
        for (std::size_t i = 0; i < days.size(); ++i) {
            const std::int64_t d = cal::DayOf(days[i]);
            if (d >= first && d <= last) {
                if (left < 0)
                    left = RulerWidth() + static_cast<int>(i) * columnWidth;
                right = RulerWidth() + static_cast<int>(i + 1) * columnWidth;
            }
        }
        // The event touches hidden days only. Its row in the band stays empty, because the band
        // height was worked out before this is known.
        if (left < 0)
            continue;
        const QRect box(left + 2, bandTop + row * kAllDayRow + 1, right - left - 4, kAllDayRow - 2);
        painter.fillRect(box, CalendarLabelColor(event.labelId));
        painter.setPen(IsSelected(*allDay[row]) ? QPen(QColor(21, 66, 139), 2)
                                                : QPen(QColor(101, 147, 207)));
        painter.drawRect(box);
        painter.setPen(Qt::black);
        // One line: a subject's line break shows as a blank, not as a second clipped line.
        painter.drawText(box.adjusted(4, 0, -2, 0),
                         Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                         QString::fromStdString(event.subject));
        // Painting is what makes an event clickable: a box that is not recorded here is not found
        // by EventAt.
        m_placed.emplace_back(box, *allDay[row]);
    }
    // Timed events, side by side where they overlap.
    painter.setClipRect(
        QRect(RulerWidth(), top, body.width() - RulerWidth(), body.bottom() - top + 1));
    // Each day is laid out by itself, so an event running past midnight gets a box in both
    // columns, possibly in different lanes.
    for (std::size_t i = 0; i < days.size(); ++i) {
        const cal::CalTime dayStart = days[i];
        std::vector<const cal::Occurrence*> timed;
        for (const cal::Occurrence& o : shown) {
            const cal::CalEvent& e = *o.event;
            // An event ending exactly at midnight does not reach into the new day. One without
            // duration would fail that test on its own day, so it is admitted by its start.
            if (!IsAllDayLike(e) && e.startTime < dayStart + cal::kSecondsPerDay &&
                (e.endTime > dayStart || (e.endTime == e.startTime && e.startTime >= dayStart)))
                timed.push_back(&o);
        }
        std::vector<cal::CalTime> laneEnds;
        std::vector<int> lanes;
        for (const cal::Occurrence* o : timed) {
            std::size_t lane = 0;
            // Takes the first lane that is free at the event's start. With 9:00-10:00, 9:30-11:00
            // and 10:00-10:30 the third goes back into lane 0, because an end equal to the start
            // is no overlap.
            while (lane < laneEnds.size() && laneEnds[lane] > o->event->startTime)
                ++lane;
            if (lane == laneEnds.size())
                laneEnds.push_back(0);
            // An event without duration holds its lane for a minute, so two at the same moment
            // stand side by side instead of covering each other.
            laneEnds[lane] = std::max(o->event->endTime, o->event->startTime + 60);
            lanes.push_back(static_cast<int>(lane));
        }
        // The count is for the whole day: one overlap narrows all timed events in that column.
        const int laneCount = std::max<int>(1, static_cast<int>(laneEnds.size()));
        for (std::size_t k = 0; k < timed.size(); ++k) {
            const cal::CalEvent& e = *timed[k]->event;
            // Clipped to this day, so the part before midnight does not draw above the column's
            // first row.
            const double startMin =
                static_cast<double>(std::max(e.startTime, dayStart) - dayStart) / 60.0;
            const double endMin =
                static_cast<double>(std::min(e.endTime, dayStart + cal::kSecondsPerDay) -
                                    dayStart) /
                60.0;
            // Rows may be fractional: 9:15 is minute 555, and with 30-minute rows from row 15 that
            // is 18.5 - 15 = 3.5 rows, 70 pixels below the top.
            const int y1 = top + static_cast<int>((startMin / m_scale - firstRow) * kRowHeight);
            const int y2 = top + static_cast<int>((endMin / m_scale - firstRow) * kRowHeight);
            // The 8 pixels left over keep a strip of the column free of boxes, where a press still
            // reaches the time cell underneath.
            const int laneWidth = (columnWidth - 8) / laneCount;
            // Short events get at least 18 pixels of height, so their subject can be read and both
            // resize edges fit.
            const QRect box(RulerWidth() + static_cast<int>(i) * columnWidth + 6 +
                                lanes[k] * laneWidth,
                            y1, laneWidth - 2, std::max(y2 - y1, kRowHeight - 2));
            painter.fillRect(box, CalendarLabelColor(e.labelId));
            painter.setPen(IsSelected(*timed[k]) ? QPen(QColor(21, 66, 139), 2)
                                                 : QPen(QColor(101, 147, 207)));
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
    const std::vector<cal::Occurrence> shown = ShownForPaint();
    const cal::CalTime start = GetRangeStart();
    const cal::CivilDate selected = cal::CivilFromDays(cal::DayOf(m_selected));
    // The division drops a remainder, leaving a narrow strip at the right and below the grid;
    // HitTest counts that strip to the last column or row.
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
        // For an event without duration at midnight, end minus one second falls on the day before;
        // the maximum keeps it on its own day.
        const std::int64_t last = std::max(first, cal::DayOf(o.event->endTime - 1));
        // Restricted to the 42 cells, so a very long event costs no more than one entry per cell.
        for (std::int64_t d = std::max(first, cal::DayOf(start));
             d <= last && d < cal::DayOf(start) + 42; ++d)
            byDay[d].push_back(&o);
    }
    for (int i = 0; i < 42; ++i) {
        const cal::CalTime day = start + i * cal::kSecondsPerDay;
        const cal::CivilDate date = cal::CivilFromDays(cal::DayOf(day));
        const QRect cell((i % 7) * cellWidth, body.top() + kHeaderHeight + (i / 7) * cellHeight,
                         cellWidth, cellHeight);
        // A cell is judged by its midnight, so a selection of a few daytime hours carried over
        // from a day view shades nothing here.
        const bool cellSelected =
            m_selection && day >= m_selection->begin && day < m_selection->end;
        // Days outside the selected day's month are tinted.
        painter.fillRect(cell, cellSelected                   ? kSelectionColor
                               : date.month == selected.month ? QColor(255, 255, 255)
                                                              : QColor(230, 237, 247));
        painter.setPen(QColor(141, 174, 217));
        painter.drawRect(cell.adjusted(0, 0, -1, -1));
        painter.setPen(Qt::black);
        painter.drawText(cell.adjusted(4, 1, -4, 0), Qt::AlignTop | Qt::AlignRight,
                         QString::number(date.day));
        int y = cell.top() + lineHeight;
        for (const cal::Occurrence* o : byDay[cal::DayOf(day)]) {
            // Events that no longer fit are neither drawn nor recorded, so the mouse cannot reach
            // them in this view.
            if (y + lineHeight > cell.bottom())
                break;
            const cal::CalEvent& e = *o->event;
            const QRect line(cell.left() + 3, y, cell.width() - 6, lineHeight - 1);
            QString text = QString::fromStdString(e.subject);
            // Events shown as all-day carry no start time, as on the other days they cover it
            // would mislead.
            if (!IsAllDayLike(e))
                text = TimeText(e.startTime) + QLatin1Char(' ') + text;
            painter.fillRect(line, CalendarLabelColor(e.labelId));
            if (IsSelected(*o)) {
                painter.setPen(QPen(QColor(21, 66, 139), 2));
                painter.drawRect(line);
                painter.setPen(Qt::black);
            }
            painter.drawText(line.adjusted(2, 0, -2, 0),
                             Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
            m_placed.emplace_back(line, *o);
            y += lineHeight;
        }
    }
}

// Searches from the last drawn to the first, since later boxes lie on top. The pointer refers into
// m_placed and is void after the next paint or Layout, which is why HitTest returns a copy.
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
    // Done before the hit test, so a click elsewhere keeps the typed subject and the test already
    // sees the stored event.
    EndInPlaceEdit(true);
    if (p.y() >= CaptionHeight()) {
        setFocus(Qt::MouseFocusReason);
        // Other buttons just take the focus here; the selection for a context menu is made in
        // contextMenuEvent.
        if (event->button() != Qt::LeftButton)
            return QWidget::mousePressEvent(event);
        const HitResult hit = HitTest(p);
        if (hit.event) {
            // Has to be asked before SelectEvent, which would make it true for any event.
            const bool wasSelected = IsSelected(*hit.event);
            SelectEvent(*hit.event);
            // A press on an event already selected starts renaming instead of dragging, except at
            // its edges, which still resize. Nothing is dragged from there even if the editor is
            // refused.
            if (wasSelected && m_options.subjectByMouseClick &&
                !(hit.flags & (kHitResizeBegin | kHitResizeEnd))) {
                EditSubject(*hit.event);
                return;
            }
            // The drag is only armed. It becomes active in mouseMoveEvent once the pointer has
            // moved far enough and the edit is allowed; until then a release is a plain click.
            Drag drag;
            drag.occurrence = *hit.event;
            drag.operation = (hit.flags & kHitResizeBegin) ? kEditResizeBegin
                             : (hit.flags & kHitResizeEnd) ? kEditResizeEnd
                                                           : kEditDragMove;
            drag.pressPoint = p;
            drag.pressTime = hit.time;
            drag.dayCells = (hit.flags & kHitDayCell) != 0;
            m_drag = drag;
            return;
        }
        if (hit.flags & (kHitDayCell | kHitTimeCell)) {
            const bool allDay = (hit.flags & kHitDayCell) != 0;
            const cal::CalTime length = allDay ? cal::kSecondsPerDay : m_scale * 60;
            // Shift widens the selection to include the pressed cell and does not shrink it:
            // 9:00-9:30 and a press on 11:00 give 9:00-11:30. Day and time cells do not mix; a
            // press of the other kind starts a new selection.
            if ((event->modifiers() & Qt::ShiftModifier) && m_selection &&
                m_selection->allDay == allDay)
                SetSelection({std::min(m_selection->begin, hit.time),
                              std::max(m_selection->end, hit.time + length), allDay});
            else
                SetSelection({hit.time, hit.time + length, allDay});
        }
        return;
    }
    const int button = (p.x() - 4) / kButtonWidth;
    int x = 4 + 3 * kButtonWidth;
    int type = -1;
    // The middle button leads to the work week even from the full week; the toggle beside it,
    // shown in the two week views only, switches between them.
    if (p.x() >= 4 && button < 3)
        type = button == 0 ? kDayView : button == 2 ? kMonthView : kWorkWeekView;
    else if ((m_view == kWorkWeekView || m_view == kWeekView) && p.x() < x + kButtonWidth + 34)
        type = m_view == kWorkWeekView ? kWeekView : kWorkWeekView;
    if (type >= 0) {
        // A handler takes the place of the switch, so it has to call SetActiveView itself if the
        // view is to change.
        if (onViewButton)
            onViewButton(type);
        else
            SetActiveView(type);
        return;
    }
    // The arrows stand further right when the toggle is drawn, as in PaintCaption.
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
        // Uses the boxes of the latest layout without making a new one.
        const cal::Occurrence* o = EventAt(help->pos());
        // An empty answer from the callback means no text of its own, and the time, subject and
        // place are shown instead.
        const QString custom = o && toolTipFor ? toolTipFor(*o) : QString();
        if (!custom.isEmpty()) {
            // rich text: the page's own markup, each value escaped where it is placed
            QToolTip::showText(help->globalPos(), custom, this);
        } else if (o) {
            const cal::CalEvent& e = *o->event;
            QString text = TimeText(e.startTime) + QStringLiteral(" - ") + TimeText(e.endTime) +
                           QLatin1Char(' ') + QString::fromStdString(e.subject);
            if (!e.location.empty())
                text +=
                    QStringLiteral(" (") + QString::fromStdString(e.location) + QLatin1Char(')');
            QToolTip::showText(help->globalPos(), PlainToolTip(text), this);
        } else if (help->pos().y() > CaptionHeight() && !m_addNewText.isEmpty()) {
            QToolTip::showText(help->globalPos(), PlainToolTip(m_addNewText), this);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QWidget::event(event);
}

} // namespace vexlo::platform::ui

namespace vexlo::platform::ui {

namespace {

// Pixels a press must move before it becomes a drag.
constexpr int kDragThreshold = 4;
// How near to an edge a press resizes.
constexpr int kEdgeGrip = 4;

// Identifies an occurrence across reloads: the series' id, or the event's own id without one, plus
// its start. An exception uses exceptionStartOrig, so shifting it in time does not change its key.
// Any other event gets a new key when its start moves, so callers that move one must refresh the
// selection.
std::pair<std::uint32_t, cal::CalTime> KeyOf(const cal::Occurrence& occurrence)
{
    return {occurrence.master ? occurrence.master->eventId : occurrence.event->eventId,
            occurrence.event->recurrenceState == cal::kRecurrenceException
                ? occurrence.event->exceptionStartOrig
                : occurrence.event->startTime};
}

} // namespace

int CalendarView::RulerWidth() const
{
    return m_scale2Visible ? 2 * kRulerWidth : kRulerWidth;
}

int CalendarView::SecondScaleShiftMinutes() const
{
    if (!m_scale2Zone.isValid())
        return 0;
    const QDateTime now = QDateTime::currentDateTime();
    // Both offsets are taken at the present moment and applied to all shown days, even if one zone
    // changes its clock in between. A zone at +9 hours seen from +1 gives (32400 - 3600) / 60 =
    // 480.
    return (m_scale2Zone.offsetFromUtc(now) - now.offsetFromUtc()) / 60;
}

void CalendarView::SetSecondScale(bool visible, const QString& label, const QTimeZone& zone)
{
    m_scale2Visible = visible;
    m_scale2Label = label;
    m_scale2Zone = zone;
    update();
}

// Puts the dragged copy in place of its event in this list alone, so the drag shows while the
// provider still holds the old times. The match uses the key from before the drag, because the
// copy may already have another start.
std::vector<cal::Occurrence> CalendarView::ShownForPaint() const
{
    std::vector<cal::Occurrence> shown = GetShownEvents();
    if (const std::optional<cal::Occurrence> dragged = DraggedEvent()) {
        const auto key = KeyOf(m_drag->occurrence);
        for (cal::Occurrence& o : shown) {
            if (KeyOf(o) == key)
                o.event = dragged->event;
        }
    }
    return shown;
}

// Repeats the layout arithmetic of PaintDayViews without painting. It counts the band from the
// events as dragged, since resizing one to a full day moves it into the band and pushes the time
// rows down. With no days the defaults are returned, and callers check for that.
CalendarView::DayGeometry CalendarView::GetDayGeometry() const
{
    DayGeometry g;
    const QRect body = BodyRect();
    g.days = GetShownDays();
    if (g.days.empty())
        return g;
    int allDay = 0;
    for (const cal::Occurrence& o : ShownForPaint())
        allDay += IsAllDayLike(*o.event) ? 1 : 0;
    const int bandRows = std::clamp(allDay, 1, 3);
    g.columnWidth = std::max(1, (body.width() - RulerWidth()) / static_cast<int>(g.days.size()));
    g.bandTop = body.top() + kHeaderHeight;
    g.top = g.bandTop + bandRows * kAllDayRow + 2;
    const int rowsPerDay = 24 * 60 / m_scale;
    const int visibleRows = std::max(1, (body.bottom() - g.top) / kRowHeight + 1);
    g.firstRow = std::clamp(m_workStart / m_scale - 1, 0, std::max(0, rowsPerDay - visibleRows));
    return g;
}

// Runs the painter on a throwaway image just to refill m_placed, so positions are right before the
// first paint or while a repaint is still pending. Each call costs a full paint. Without a size it
// leaves the old boxes alone.
void CalendarView::Layout() const
{
    if (width() <= 0 || height() <= 0)
        return;
    QImage image(size(), QImage::Format_ARGB32);
    QPainter painter(&image);
    auto* self = const_cast<CalendarView*>(this);
    self->m_placed.clear();
    if (m_view == kMonthView)
        self->PaintMonth(painter);
    else
        self->PaintDayViews(painter);
}

// Reports the event under the point and also the cell behind it, because a drag measures its
// distance in cells. A point in the caption, the ruler or the weekday header yields no cell.
CalendarView::HitResult CalendarView::HitTest(const QPoint& point) const
{
    HitResult hit;
    const QRect body = BodyRect();
    if (!body.contains(point))
        return hit;
    Layout();
    if (const cal::Occurrence* o = EventAt(point)) {
        hit.flags |= kHitEvent;
        hit.event = *o;
        if (m_view != kMonthView && !IsAllDayLike(*o->event)) {
            for (const auto& [rect, placed] : m_placed) {
                // Compared by address, which works because the pointer from EventAt refers into
                // this same list.
                if (&placed != o)
                    continue;
                // The top four pixels move the start and the bottom four the end. All-day bars and
                // month lines have no such edges, so they can only be moved.
                if (point.y() - rect.top() < kEdgeGrip)
                    hit.flags |= kHitResizeBegin;
                else if (rect.bottom() - point.y() < kEdgeGrip)
                    hit.flags |= kHitResizeEnd;
            }
        }
    }
    if (m_view == kMonthView) {
        const int cellWidth = std::max(1, body.width() / 7);
        const int cellHeight = std::max(1, (body.height() - kHeaderHeight) / 6);
        const int y = point.y() - body.top() - kHeaderHeight;
        if (y < 0)
            return hit;
        // The limits catch the strip the rounded cell size leaves at the right and bottom.
        const int column = std::min(6, point.x() / cellWidth);
        const int row = std::min(5, y / cellHeight);
        hit.flags |= kHitDayCell;
        // Cells count row by row: row 2, column 3 is 17 days after the range start.
        hit.time = GetRangeStart() + (row * 7 + column) * cal::kSecondsPerDay;
        return hit;
    }
    const DayGeometry g = GetDayGeometry();
    if (g.days.empty() || point.x() < RulerWidth())
        return hit;
    const std::size_t column = std::min(
        g.days.size() - 1, static_cast<std::size_t>((point.x() - RulerWidth()) / g.columnWidth));
    if (point.y() >= g.bandTop && point.y() < g.top) {
        hit.flags |= kHitDayCell;
        hit.time = g.days[column];
    } else if (point.y() >= g.top) {
        // With 30-minute rows from row 15, a point 70 pixels below the top is in row 18, 9:00. The
        // time is the start of the row, not the exact minute, and rows past midnight give none.
        const int row = g.firstRow + (point.y() - g.top) / kRowHeight;
        if (row < 24 * 60 / m_scale) {
            hit.flags |= kHitTimeCell;
            hit.time = g.days[column] + cal::CalTime{row} * m_scale * 60;
        }
    }
    return hit;
}

// The start must be the one KeyOf gives, not always the shown start. For an event with several
// boxes the first drawn is returned, and an empty rectangle if none is shown.
QRect CalendarView::EventRect(std::uint32_t eventId, cal::CalTime start) const
{
    Layout();
    for (const auto& [rect, placed] : m_placed) {
        if (KeyOf(placed) == std::pair{eventId, start})
            return rect;
    }
    return {};
}

// Selected cells and selected events exclude each other: setting one clears the other here and in
// SelectEvent, and keyPressEvent relies on it to decide between editing and creating.
void CalendarView::SetSelection(const Selection& selection)
{
    m_selection = selection;
    m_selectedEvents.clear();
    update();
}

void CalendarView::ClearSelection()
{
    m_selection.reset();
    m_selectedEvents.clear();
    update();
}

void CalendarView::SelectEvent(const cal::Occurrence& occurrence)
{
    m_selection.reset();
    m_selectedEvents = {KeyOf(occurrence)};
    update();
}

bool CalendarView::IsSelected(const cal::Occurrence& occurrence) const
{
    return std::find(m_selectedEvents.begin(), m_selectedEvents.end(), KeyOf(occurrence)) !=
           m_selectedEvents.end();
}

// Matches the stored keys against what the provider returns now, so events deleted since, or
// outside the shown range, drop out without the key list being tidied.
std::vector<cal::Occurrence> CalendarView::GetSelectedEvents() const
{
    std::vector<cal::Occurrence> selected;
    if (m_selectedEvents.empty())
        return selected;
    for (const cal::Occurrence& o : GetShownEvents()) {
        if (IsSelected(o))
            selected.push_back(o);
    }
    return selected;
}

bool CalendarView::IsEditing() const
{
    // A press that has not become a drag yet does not count, so keys still work then.
    return m_editor != nullptr || (m_drag && m_drag->active);
}

bool CalendarView::AskEdit(int operation, const std::vector<cal::Occurrence>& events) const
{
    // Without a callback every edit is allowed.
    return !onBeforeEdit || onBeforeEdit(operation, events);
}

bool CalendarView::DeleteEvents(const std::vector<cal::Occurrence>& events)
{
    if (!m_provider || events.empty() || !AskEdit(kEditDelete, events))
        return false;
    // Every question is asked before anything is deleted: the view may go while one is open
    // (its window closed), and nothing is deleted or held for it then.
    const QPointer<CalendarView> self(this);
    // The pointers refer into the caller's vector, which has to live through the whole call.
    std::vector<std::pair<const cal::Occurrence*, bool>> chosen; // and whether the series
    for (const cal::Occurrence& o : events) {
        const int state = o.event->recurrenceState;
        bool series = true;
        // Only a member of a series raises the question; other events are deleted as they are. An
        // answer of 0 skips this event, 1 takes the occurrence and 2 the series. Without a
        // callback it is the occurrence.
        if (state == cal::kRecurrenceOccurrence || state == cal::kRecurrenceException) {
            const int answer = askOccurrenceOrSeries ? askOccurrenceOrSeries(o) : 1;
            if (!self)
                return false;
            if (answer == 0)
                continue;
            series = answer == 2;
        }
        chosen.emplace_back(&o, series);
    }
    // Checked again, since the provider may have been taken away while a question was open.
    if (!m_provider)
        return false;
    // One deletion to the operator, however many events it takes.
    m_provider->BeginEdits();
    bool any = false;
    // The deletion stands before "|| any" on purpose: the other way round, the first success would
    // skip all further deletions.
    for (const auto& [o, series] : chosen)
        any = cal::DeleteShownEvent(*m_provider, *o, series) || any;
    if (m_provider)
        m_provider->EndEdits();
    m_selectedEvents.clear();
    update();
    return any;
}

void CalendarView::OpenEditor(const QRect& rect, const QString& text)
{
    // Drops an editor still open, with its text. Callers have already set m_editTarget for the new
    // one, which works because discarding does not read it.
    EndInPlaceEdit(false);
    m_editor = new QLineEdit(this);
    m_editor->setObjectName(QStringLiteral("inPlaceEditor"));
    // A long subject is edited whole, never cut at the edit's default limit.
    m_editor->setMaxLength(std::numeric_limits<int>::max());
    // At least 60 pixels wide and one row high, however narrow the event's box is.
    m_editor->setGeometry(
        rect.adjusted(1, 1, -1, 0).united(QRect(rect.topLeft(), QSize(60, kRowHeight))));
    m_editor->setText(text);
    m_editor->show();
    m_editor->setFocus();
    // Lets eventFilter see Enter and Escape before the editor does.
    m_editor->installEventFilter(this);
}

bool CalendarView::EditSubject(const cal::Occurrence& occurrence)
{
    if (!m_provider || !AskEdit(kEditSubject, {occurrence}))
        return false;
    // EventRect lays the view out afresh, so the editor sits where the event is now. An event that
    // is not drawn has no box and cannot be renamed in place.
    QRect rect = EventRect(KeyOf(occurrence).first, KeyOf(occurrence).second);
    if (rect.isEmpty())
        return false;
    m_editTarget = {occurrence, {}};
    OpenEditor(rect, QString::fromStdString(occurrence.event->subject));
    return true;
}

bool CalendarView::BeginInPlaceCreate(const QString& text)
{
    if (!m_provider || !m_selection || !m_options.createEvent || !AskEdit(kEditCreate, {}))
        return false;
    // The editor over the first selected cell.
    QRect rect(QPoint(RulerWidth(), BodyRect().top()), QSize(120, kRowHeight));
    // If the selection lies outside the shown days, the loops below find no cell and the editor
    // stays at the default place at the top of the body.
    const cal::CalTime begin = m_selection->begin;
    if (m_view == kMonthView) {
        const QRect body = BodyRect();
        const int cellWidth = std::max(1, body.width() / 7);
        const int cellHeight = std::max(1, (body.height() - kHeaderHeight) / 6);
        const std::int64_t index = cal::DayOf(begin) - cal::DayOf(GetRangeStart());
        if (index >= 0 && index < 42)
            rect = QRect(static_cast<int>(index % 7) * cellWidth,
                         body.top() + kHeaderHeight + static_cast<int>(index / 7) * cellHeight,
                         cellWidth, kRowHeight);
    } else {
        const DayGeometry g = GetDayGeometry();
        for (std::size_t i = 0; i < g.days.size(); ++i) {
            if (cal::DayOf(g.days[i]) != cal::DayOf(begin))
                continue;
            const int x = RulerWidth() + static_cast<int>(i) * g.columnWidth;
            // Counted from the first visible row: 9:00 with 30-minute rows from row 15 gives 18 -
            // 15 = 3.
            const int row = static_cast<int>(cal::TimeOfDay(begin) / 60 / m_scale) - g.firstRow;
            rect = m_selection->allDay
                       ? QRect(x, g.bandTop, g.columnWidth, kAllDayRow)
                       : QRect(x, g.top + row * kRowHeight, g.columnWidth, kRowHeight);
        }
    }
    // Keeps its own copy of the selection, so the new event gets these times even if the selection
    // changes while the subject is typed.
    m_editTarget = {std::nullopt, *m_selection};
    OpenEditor(rect, text);
    return true;
}

void CalendarView::EndInPlaceEdit(bool commit)
{
    if (!m_editor)
        return;
    QLineEdit* editor = m_editor;
    // Cleared before the editor is touched, so a nested call finds nothing to end and the text is
    // not stored twice.
    m_editor = nullptr;
    const std::string text = editor->text().toStdString();
    editor->hide();
    // Deleted later because this may run inside the editor's own key event, through eventFilter.
    editor->deleteLater();
    if (!commit || !m_provider)
        return;
    if (m_editTarget.occurrence) {
        const cal::Occurrence& o = *m_editTarget.occurrence;
        // The subject goes onto the event as it stands now: a colleague's change that arrived
        // while it was typed (a move, another body) stays, and an event deleted meanwhile is
        // not stored again. An occurrence's series is looked up anew when it is stored.
        cal::CalEventPtr current = o.event;
        if (o.event->recurrenceState != cal::kRecurrenceOccurrence &&
            o.event->recurrenceState != cal::kRecurrenceException) {
            current = m_provider->GetEvent(o.event->eventId);
            if (!current) {
                update();
                return;
            }
        }
        // Unchanged text stores nothing, so opening and closing the editor leaves no edit behind.
        if (current->subject == text)
            return;
        // Works on a clone, so the provider's object does not change before the edit is stored.
        cal::CalEventPtr copy = current->Clone();
        copy->subject = text;
        cal::StoreEditedEvent(*m_provider, copy, o.event->startTime, o.event->endTime);
    } else if (!text.empty()) {
        // Reached only with text: an empty subject creates no event.
        cal::CalEventPtr event = m_provider->CreateNewEvent(0);
        event->subject = text;
        event->startTime = m_editTarget.cells.begin;
        event->endTime = m_editTarget.cells.end;
        event->allDay = m_editTarget.cells.allDay;
        if (!event->allDay)
            event->busyStatus = 2;
        m_provider->AddEvent(event);
    }
    update();
}

// Gives the event as it would be if the button were released now, used both for showing the drag
// and for storing it. The stored event is cloned, not touched. Nothing is returned while the drag
// is inactive or back at its starting point.
std::optional<cal::Occurrence> CalendarView::DraggedEvent() const
{
    if (!m_drag || !m_drag->active || m_drag->delta == 0)
        return std::nullopt;
    cal::Occurrence moved = m_drag->occurrence;
    moved.event = m_drag->occurrence.event->Clone();
    cal::CalEvent& e = *moved.event;
    switch (m_drag->operation) {
    case kEditResizeBegin:
        // The start stops one row before the end: for 9:00-10:00 with 30-minute rows, pulling the
        // top down two hours gives 9:30, not 11:00. The end is held after the start in the same
        // way below.
        e.startTime = std::min(e.startTime + m_drag->delta, e.endTime - m_scale * 60);
        break;
    case kEditResizeEnd:
        e.endTime = std::max(e.endTime + m_drag->delta, e.startTime + m_scale * 60);
        break;
    default:
        e.startTime += m_drag->delta;
        e.endTime += m_drag->delta;
        break;
    }
    return moved;
}

void CalendarView::ApplyDrag()
{
    const std::optional<cal::Occurrence> moved = DraggedEvent();
    const Drag drag = *m_drag;
    // The drag ends before the event is stored, because repaints and lookups set off by the change
    // would otherwise still lay the dragged copy over the new times. The result and the drag are
    // copied first for that reason.
    m_drag.reset();
    if (!moved || !m_provider) {
        update();
        return;
    }
    cal::StoreEditedEvent(*m_provider, moved->event, drag.occurrence.event->startTime,
                          drag.occurrence.event->endTime);
    // A changed start means a changed key, so the selection is set again to stay on the event.
    m_selectedEvents = {KeyOf(*moved)};
    if (drag.operation != kEditDragMove && m_options.subjectAfterResize) {
        // Looks the event up anew, so the editor works on what the provider now holds and not on
        // the dragged copy.
        for (const cal::Occurrence& o : GetShownEvents()) {
            if (KeyOf(o) == KeyOf(*moved)) {
                EditSubject(o);
                break;
            }
        }
    }
    update();
}

bool CalendarView::eventFilter(QObject* watched, QEvent* event)
{
    // Escape in the in-place editor drops what was typed; Enter keeps it. Either key ends
    // there: passed on, Enter would reach the view as a key of its own and open the event
    // just named, or the window's default button.
    if (watched == m_editor && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
            EndInPlaceEdit(key != Qt::Key_Escape);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CalendarView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_drag || !(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    const QPoint p = event->position().toPoint();
    if (!m_drag->active) {
        // A refusal lasts until the button is released, so the question is not repeated at every
        // move. The distance adds both directions: 3 pixels across and 1 down are enough.
        if (m_drag->refused || (p - m_drag->pressPoint).manhattanLength() < kDragThreshold)
            return;
        if (!AskEdit(m_drag->operation, {m_drag->occurrence})) {
            m_drag->refused = true;
            return;
        }
        m_drag->active = true;
    }
    const HitResult hit = HitTest(p);
    // Outside the cells the last delta stays, so leaving the grid does not throw the event back.
    if (!(hit.flags & (kHitDayCell | kHitTimeCell)))
        return;
    // The distance between two cells, not the pointer's time: an event at 10:10 pressed in the
    // 10:00 row and moved to the 11:30 row lands at 11:40 and keeps its odd minutes.
    cal::CalTime delta = hit.time - m_drag->pressTime;
    // If either end is a day cell only whole days count, so the time of day survives: from Monday
    // 10:00 into Wednesday's band is two days.
    if (m_drag->dayCells || (hit.flags & kHitDayCell))
        delta = (cal::DayOf(hit.time) - cal::DayOf(m_drag->pressTime)) * cal::kSecondsPerDay;
    if (delta != m_drag->delta) {
        m_drag->delta = delta;
        update();
    }
}

void CalendarView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_drag && event->button() == Qt::LeftButton) {
        // An active drag is stored, even one that came back to its start, which ApplyDrag then
        // drops. An inactive one was a click, already handled by the press.
        if (m_drag->active)
            ApplyDrag();
        else
            m_drag.reset();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void CalendarView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt delivers the second press of a double click here and not to mousePressEvent, so any drag
    // still armed is dropped before the handler runs.
    m_drag.reset();
    const QPoint p = event->position().toPoint();
    if (p.y() < CaptionHeight())
        return;
    if (onInput)
        onInput(kInputDoubleClick, p, 0);
}

void CalendarView::contextMenuEvent(QContextMenuEvent* event)
{
    if (event->pos().y() < CaptionHeight())
        return;
    // The menu acts on what lies under the point: select it first.
    const HitResult hit = HitTest(event->pos());
    // An event or range that is already selected stays as it is, so the menu applies to the whole
    // selection and not to the one cell under the pointer.
    if (hit.event && !IsSelected(*hit.event))
        SelectEvent(*hit.event);
    else if (!hit.event && (hit.flags & (kHitDayCell | kHitTimeCell)) &&
             !(m_selection && hit.time >= m_selection->begin && hit.time < m_selection->end))
        SetSelection({hit.time,
                      hit.time + ((hit.flags & kHitDayCell) ? cal::kSecondsPerDay : m_scale * 60),
                      (hit.flags & kHitDayCell) != 0});
    if (onInput)
        onInput(kInputContextMenu, event->pos(), 0);
}

void CalendarView::keyPressEvent(QKeyEvent* event)
{
    // The handler sees each key first, and returning true keeps it from everything below.
    if (onInput && onInput(kInputKeyDown, QPoint(), event->key()))
        return;
    if (IsEditing())
        return QWidget::keyPressEvent(event);
    const std::vector<cal::Occurrence> selected = GetSelectedEvents();
    switch (event->key()) {
    case Qt::Key_Delete:
        // Harmless without a selection: DeleteEvents returns at once for an empty list.
        DeleteEvents(selected);
        return;
    case Qt::Key_F2:
        if (m_options.subjectByF2 && !selected.empty())
            EditSubject(selected.front());
        return;
    case Qt::Key_Tab:
        if (m_options.subjectByTab && !selected.empty()) {
            EditSubject(selected.front());
            return;
        }
        break;
    default:
        break;
    }
    const QString text = event->text();
    // Typing on selected cells starts a new event with that character as its first letter. Ctrl
    // and Alt combinations are left out because they are commands, not text.
    if (selected.empty() && m_selection && !text.isEmpty() && text.at(0).isPrint() &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        // If creation is refused, the key goes on to the base class as unused.
        if (BeginInPlaceCreate(text))
            return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace vexlo::platform::ui
