#pragma once

// The calendar view: a caption bar (view buttons, the shown dates, arrows to move) over one
// of four views of the events of a provider: day, work week and week (a time scale with the
// work hours shaded, an all-day band, one column per day) or month (six weeks of days).
// Events are boxes in their label's colour. Only the shown range is read from the provider
// (recurring events expand over it alone).
//
// Editing: a click selects a cell (shift widens the selection) or an event; an event is
// dragged to another time or day, or resized by its top or bottom edge in the day views;
// typing on a selected cell creates an event with that subject in place, F2 (or Tab) edits
// a selected event's subject, Delete deletes the selected events. Each edit first asks the
// owner (onBeforeEdit), which may refuse it, and always hands the provider a copy of the
// event. A context-menu request, a double click and every key go to the owner first
// (onInput). Main thread.

#include "platform/calendar/cal_event.h"

#include <QTimeZone>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLineEdit;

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

    // What lies under a point (HitTest's flags).
    enum HitFlags {
        kHitDayCell = 1,  // a day of the month view or of the all-day band
        kHitTimeCell = 2, // a time cell of the day views
        kHitEvent = 4,
        kHitResizeBegin = 8, // the top edge of an event of the day views
        kHitResizeEnd = 16,  // its bottom edge
    };
    struct HitResult
    {
        int flags = 0;
        cal::CalTime time = 0; // the cell's start (a day at midnight for day cells)
        std::optional<cal::Occurrence> event;
    };

    // The input the view hands its owner first: a context-menu request (point), a double
    // click (point) and a key (its Qt key code).
    enum InputCode {
        kInputContextMenu = 10632,
        kInputDoubleClick = 10634,
        kInputKeyDown = 10637,
    };
    // The edits the owner may refuse.
    enum EditOperation {
        kEditDragMove = 1,
        kEditResizeBegin = 2,
        kEditResizeEnd = 3,
        kEditDelete = 4,
        kEditSubject = 5,
        kEditCreate = 6, // no event yet: a new event typed in place
    };

    // The selected cells: [begin, end), all-day for day cells.
    struct Selection
    {
        cal::CalTime begin = 0;
        cal::CalTime end = 0;
        bool allDay = false;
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

    // The point's cell and event (laid out as the view is painted now).
    HitResult HitTest(const QPoint& point) const;
    // The rectangle of the shown event whose stored id and start are these; empty when it is
    // not shown.
    QRect EventRect(std::uint32_t eventId, cal::CalTime start) const;

    std::optional<Selection> GetSelection() const { return m_selection; }
    void SetSelection(const Selection& selection);
    void ClearSelection();
    std::vector<cal::Occurrence> GetSelectedEvents() const;
    void SelectEvent(const cal::Occurrence& occurrence);
    // A drag, a resize or an in-place editor is under way.
    bool IsEditing() const;
    // Closes an in-place editor, keeping (commit) or dropping its text.
    void EndInPlaceEdit(bool commit);
    QLineEdit* GetInPlaceEditor() const { return m_editor; }

    // Deletes the shown events (after onBeforeEdit; an occurrence asks askOccurrenceOrSeries).
    bool DeleteEvents(const std::vector<cal::Occurrence>& events);
    // Starts editing the subject of a shown event in place.
    bool EditSubject(const cal::Occurrence& occurrence);
    // Starts a new event in place on the selected cells with the text typed so far.
    bool BeginInPlaceCreate(const QString& text);

    // In-place editing options (the page switches them by its read-only state).
    struct EditOptions
    {
        bool createEvent = true;
        bool subjectByF2 = true;
        bool subjectByTab = true;
        bool subjectByMouseClick = true;
        bool subjectAfterResize = true;
    };
    EditOptions& GetEditOptions() { return m_options; }

    // The additional time scale of the day views: a second ruler in another zone.
    void SetScaleLabel(const QString& label)
    {
        m_scaleLabel = label;
        update();
    }
    const QString& GetScaleLabel() const { return m_scaleLabel; }
    void SetSecondScale(bool visible, const QString& label, const QTimeZone& zone);
    bool IsSecondScaleVisible() const { return m_scale2Visible; }
    const QString& GetSecondScaleLabel() const { return m_scale2Label; }
    const QTimeZone& GetSecondScaleZone() const { return m_scale2Zone; }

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
    // Input for the owner first (InputCode; the point, or the key in key); true when the
    // owner dealt with it.
    std::function<bool(int code, const QPoint& point, int key)> onInput;
    // Asked before an edit; false refuses it.
    std::function<bool(int operation, const std::vector<cal::Occurrence>& events)> onBeforeEdit;
    // Deleting one occurrence of a series: 0 cancels, 1 that occurrence, 2 the series.
    std::function<int(const cal::Occurrence&)> askOccurrenceOrSeries;
    // The shown day changed (the date picker follows).
    std::function<void(cal::CalTime)> onSelectedDayChanged;

    QSize sizeHint() const override { return {640, 480}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int CaptionHeight() const;
    QRect BodyRect() const;
    void PaintCaption(class QPainter& painter);
    void PaintDayViews(class QPainter& painter);
    void PaintMonth(class QPainter& painter);
    const cal::Occurrence* EventAt(const QPoint& point) const;
    std::vector<cal::Occurrence> ShownForPaint() const;
    int SecondScaleShiftMinutes() const;
    struct DayGeometry
    {
        std::vector<cal::CalTime> days;
        int columnWidth = 1;
        int bandTop = 0;
        int top = 0; // the first time row
        int firstRow = 0;
    };
    DayGeometry GetDayGeometry() const;
    // Lays the events out as a paint would (for hit tests before the first paint).
    void Layout() const;
    int RulerWidth() const;
    bool AskEdit(int operation, const std::vector<cal::Occurrence>& events) const;
    void OpenEditor(const QRect& rect, const QString& text);
    void CommitEditor();
    void ApplyDrag();
    bool IsSelected(const cal::Occurrence& occurrence) const;
    // The drag's event with the times it would get now.
    std::optional<cal::Occurrence> DraggedEvent() const;

    struct Drag
    {
        cal::Occurrence occurrence;
        int operation = kEditDragMove;
        QPoint pressPoint;
        cal::CalTime pressTime = 0;
        cal::CalTime delta = 0;
        bool dayCells = false;
        bool active = false;
        bool refused = false;
    };
    // What the in-place editor edits: an event's subject, or a new event.
    struct EditTarget
    {
        std::optional<cal::Occurrence> occurrence;
        Selection cells;
    };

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
    // Where the last paint put each event (for tool tips and hit tests).
    mutable std::vector<std::pair<QRect, cal::Occurrence>> m_placed;
    std::optional<Selection> m_selection;
    // Selected events by stored id and start.
    std::vector<std::pair<std::uint32_t, cal::CalTime>> m_selectedEvents;
    std::optional<Drag> m_drag;
    QLineEdit* m_editor = nullptr;
    EditTarget m_editTarget;
    EditOptions m_options;
    QString m_scaleLabel;
    bool m_scale2Visible = false;
    QString m_scale2Label;
    QTimeZone m_scale2Zone;
};

// The colour of a label (LabelID 1 to 10); white for none.
QColor CalendarLabelColor(int labelId);

} // namespace vexlo::platform::ui
