#pragma once

// The calendar view: a caption bar (view buttons, the shown dates, arrows to move) over one
// of four views of the events of a provider: day, work week and week (a time scale with the
// work hours shaded, an all-day band, one column per day) or month (six weeks of days).
// Events are boxes in their label's colour. Only the shown range is read from the provider
// (recurring events expand over it alone). Main thread.

#include "platform/calendar/cal_event.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace vexlo::platform::ui {

class CalendarView final : public QWidget
{
    Q_OBJECT

public:
    enum ViewType {
        kDayView = 0,
        kWorkWeekView = 1,
        kWeekView = 2,
        kMonthView = 3,
    };

    explicit CalendarView(QWidget* parent = nullptr);
    ~CalendarView() override;

    // The provider whose events are shown (not owned; null shows none).
    void SetDataProvider(cal::MemoryDataProvider* provider);
    cal::MemoryDataProvider* GetDataProvider() const { return m_provider; }

    void SetActiveView(int type);
    int GetActiveView() const { return m_view; }
    bool IsDayView() const { return m_view != kMonthView; }

    // One bit per day, Sunday the lowest (62: Monday to Friday).
    void SetWorkWeekMask(int mask);
    int GetWorkWeekMask() const { return m_workWeekMask; }
    // 1 Sunday .. 7 Saturday.
    void SetFirstDayOfWeek(int day);
    int GetFirstDayOfWeek() const { return m_firstDay; }
    void SetRemindersOn(bool on) { m_reminders = on; }
    bool GetRemindersOn() const { return m_reminders; }
    // Minutes after midnight.
    void SetWorkDayStart(int minutes);
    void SetWorkDayEnd(int minutes);
    int GetWorkDayStart() const { return m_workStart; }
    int GetWorkDayEnd() const { return m_workEnd; }
    // The day views' time scale in minutes (5 to 60).
    void SetScaleInterval(int minutes);
    int GetScaleInterval() const { return m_scale; }

    // The day shown first (the day views) or a day of the month shown.
    void SetSelectedDay(cal::CalTime day);
    cal::CalTime GetSelectedDay() const { return m_selected; }
    // The first and the end of the shown days.
    cal::CalTime GetRangeStart() const;
    cal::CalTime GetRangeEnd() const;
    // The days shown (the day views' columns; the month view's 42 days).
    std::vector<cal::CalTime> GetShownDays() const;
    // What the view shows now, by start.
    std::vector<cal::Occurrence> GetShownEvents() const;

    // Moves the shown range back or forward by its own length.
    void MoveRange(int steps);
    // Reads the provider again and repaints.
    void Populate();

    void SetViewButtonText(int button, const QString& text);
    void SetAddNewText(const QString& text) { m_addNewText = text; }
    const QString& GetAddNewText() const { return m_addNewText; }
    // The display name of the shown calendar, in the caption bar.
    void SetCaption(const QString& caption);

    // The tool tip of an event, as rich text (its texts escaped by the owner); empty or unset:
    // the event's times and subject as plain text.
    std::function<QString(const cal::Occurrence&)> toolTipFor;
    // A view button of the caption bar was clicked (the view type).
    std::function<void(int)> onViewButton;

    QSize sizeHint() const override { return {640, 480}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    int CaptionHeight() const;
    QRect BodyRect() const;
    void PaintCaption(class QPainter& painter);
    void PaintDayViews(class QPainter& painter);
    void PaintMonth(class QPainter& painter);
    const cal::Occurrence* EventAt(const QPoint& point) const;

    cal::MemoryDataProvider* m_provider = nullptr;
    int m_view = kWorkWeekView;
    int m_workWeekMask = 62;
    int m_firstDay = 2;
    bool m_reminders = true;
    int m_workStart = 9 * 60;
    int m_workEnd = 16 * 60;
    int m_scale = 30;
    cal::CalTime m_selected = 0;
    QString m_addNewText;
    QString m_caption;
    QString m_buttonTexts[6];
    // Where the last paint put each event (for tool tips).
    std::vector<std::pair<QRect, cal::Occurrence>> m_placed;
};

// The colour of a label (LabelID 1 to 10); white for none.
QColor CalendarLabelColor(int labelId);

} // namespace vexlo::platform::ui
