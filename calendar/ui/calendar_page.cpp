#include "calendar/ui/calendar_page.h"

#include "calendar/event_info.h"
#include "calendar/ui/calendar_windows.h"
#include "calendar/ui/date_picker_combo.h"
#include "calendar/ui/event_properties_dlg.h"
#include "controls/owned_dialog.h"
#include "core/chosen_file.h"
#include "core/durable_file.h"
#include "core/message_box.h"
#include "core/program_folders.h"
#include "core/program_log.h"
#include "core/session_services.h"
#include "platform/ui/menu_view.h"
#include "preferences/private_fields.h"
#include "contacts/rizerod_store.h"
#include "contacts/ui/rizerod_dlg.h"
#include "contacts/ui/rizerod_pages.h"
#include "core/rights.h"
#include "core/settings/preferences.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/ui/calendar_view.h"
#include "platform/ui/commands.h"
#include "platform/ui/plain_text.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vexlo {

namespace {

CalendarPage* g_mainPage = nullptr;

// The event a menu was opened over as the calendar holds it now: a colleague's change may have
// arrived while the menu was open, and an edit of the copy taken before would overwrite it.
// None when the event was deleted meanwhile, or the occurrence chosen is no longer one of its
// series (a deleted occurrence, a series that stopped recurring).
std::optional<cal::Occurrence> HeldNow(const cal::MemoryDataProvider& provider,
                                       const cal::Occurrence& shown)
{
    const cal::CalEvent& event = *shown.event;
    if (event.recurrenceState != cal::kRecurrenceOccurrence &&
        event.recurrenceState != cal::kRecurrenceException) {
        cal::CalEventPtr held = provider.GetEvent(event.eventId);
        if (!held)
            return std::nullopt;
        return cal::Occurrence{held, held};
    }
    cal::CalEventPtr master = shown.master ? provider.GetEvent(shown.master->eventId) : nullptr;
    if (!master)
        master = cal::FindStoredEvent(provider, event);
    if (!master || master->recurrenceState != cal::kRecurrenceMaster || !master->pattern)
        return std::nullopt;
    const cal::CalTime original = event.recurrenceState == cal::kRecurrenceException
                                      ? event.exceptionStartOrig
                                      : event.startTime;
    for (const cal::CalEventPtr& exception : master->pattern->exceptions) {
        if (exception->exceptionStartOrig != original)
            continue;
        if (exception->exceptionDeleted)
            return std::nullopt;
        return cal::Occurrence{exception, master};
    }
    for (const cal::Occurrence& occurrence : cal::ExpandEvent(master, original, original + 1)) {
        if (occurrence.event->recurrenceState == cal::kRecurrenceOccurrence &&
            occurrence.event->startTime == original)
            return occurrence;
    }
    return std::nullopt;
}

// "The event could not be changed: you are not connected to the server. ..."
constexpr std::uint32_t kEventNotChangedTextId = 61641;
// "Your dismissed and snoozed reminders could not be read from %1. ..."
constexpr std::uint32_t kRemindersNotReadTextId = 61682;
// Dismissals and snoozes of a few years take far less.
constexpr std::uintmax_t kMaxRemindersFileBytes = 16u << 20;
// "The event could not be deleted: you are not connected to the server. ..."
constexpr std::uint32_t kEventNotDeletedTextId = 61642;
// "The event could not be added: you are not connected to the server. ..."
constexpr std::uint32_t kEventNotAddedTextId = 61514;
// "%1 of the events of this calendar could not be read ...; they were last changed by %2. ..."
constexpr std::uint32_t kEventsNotReadByTextId = 61623;
// "%1 of the events of this calendar could not be read and are not shown. ..."
constexpr std::uint32_t kEventsNotReadTextId = 61625;
// "%1 of the repeating events of this calendar are not shown: their end date lies before ..."
constexpr std::uint32_t kSeriesEndBeforeStartTextId = 61630;
// The buttons of the question whether to delete one occurrence or the whole series.
constexpr std::uint32_t kDeleteOccurrenceTextId = 61713; // "Delete this occurrence"
constexpr std::uint32_t kDeleteSeriesTextId = 61715;     // "Delete the series"
// The caption and the text of that question.
constexpr std::uint32_t kDeleteRecurringCaptionId = 61548; // "Delete Recurring item"
// "\"%1\" is a recurring appointment. Do you want to delete only this occurrence or the series?"
constexpr std::uint32_t kDeleteRecurringQuestionId = 61610;
// Who changed the unreadable events: a few names say whom to ask, the count says the rest.
constexpr std::size_t kMaxUnreadableNames = 5;

// The context menus (a language file may register its own under the same ids).
constexpr const char* kDayViewMenu = R"(
MENUITEM "&New Task", 34394
MENUITEM "Show &Reminder", 34504
MENUITEM "&Date Picker", 34418
MENUITEM SEPARATOR
MENUITEM "&Calendar Settings", 34702
MENUITEM SEPARATOR
MENUITEM "&Day", 34414
MENUITEM "Wo&rk week", 34415
MENUITEM "&Week", 34416
MENUITEM "&Month", 34417
MENUITEM SEPARATOR
MENUITEM "6&0 Minutes", 34395
MENUITEM "&30 Minutes", 34396
MENUITEM "&15 Minutes", 34397
MENUITEM "10 &Minutes", 34398
MENUITEM "&5 Minutes", 34400
)";
constexpr const char* kOtherViewMenu = R"(
MENUITEM "&New Task", 34394
MENUITEM "Go to This &Day", 34407
)";
constexpr const char* kEventMenu = R"(
MENUITEM "Delete event", 34404
MENUITEM "Properties", 34405
)";

platform::Menu LoadContextMenu(platform::UINT id, const char* resource)
{
    if (auto menu = platform::LoadMenu(id))
        return *menu;
    std::string error;
    auto menu = platform::ParseMenuResource(resource, &error);
    if (!menu) {
        LogColor(kLogRed, "Menu %u: %s", id, error.c_str());
        return {};
    }
    platform::MenuResources::Instance().Register(id, *menu);
    return *menu;
}

// The time-scale item checked for a day view's interval.
int TimeScaleItem(int minutes)
{
    if (minutes >= 60)
        return 34395;
    if (minutes >= 30)
        return 34396;
    if (minutes >= 15)
        return 34397;
    if (minutes >= 10)
        return 34398;
    if (minutes >= 6)
        return 34399;
    if (minutes == 5)
        return 34400;
    return 0;
}

int DefaultOccurrenceOrSeries(QWidget* parent, const std::string& subject)
{
    // On the heap and watched: the page may be a contact's calendar tab, whose window closes
    // while the question is open (a sign-out) and takes the question with it.
    const QPointer<QMessageBox> box = new QMessageBox(parent);
    platform::ui::SetPlainWindowTitle(
        box, QString::fromStdString(LoadResString(kDeleteRecurringCaptionId)));
    box->setTextFormat(Qt::PlainText);
    // The subject in its own direction island: an override in it cannot turn the question.
    box->setText(
        QString::fromStdString(FormatResString(kDeleteRecurringQuestionId, IsolateText(subject))));
    QPushButton* occurrence = box->addButton(
        QString::fromStdString(LoadResString(kDeleteOccurrenceTextId)), QMessageBox::AcceptRole);
    QPushButton* series = box->addButton(QString::fromStdString(LoadResString(kDeleteSeriesTextId)),
                                         QMessageBox::AcceptRole);
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(occurrence);
    box->exec();
    if (!box)
        return 0;
    const QAbstractButton* clicked = box->clickedButton();
    delete box.data();
    return clicked == occurrence ? 1 : clicked == series ? 2 : 0;
}

QString Text(std::uint32_t id)
{
    return QString::fromStdString(LoadResString(id));
}

// The contact window's "Calendar" tab: the contact's calendar.
class RizerodCalendarTab final : public RizerodPage
{
public:
    explicit RizerodCalendarTab(QWidget* parent) : m_page(new CalendarPage(parent))
    {
        m_page->CreateCalendarControl();
    }
    QWidget* GetWidget() override { return m_page; }
    void Initialize(RizerodDlg&, const Rizerod& contact) override
    {
        m_page->SetOwner(contact.GetId());
    }
    void SetRizerod(const Rizerod& contact) override { m_page->SetOwner(contact.GetId()); }
    void Fill(const Rizerod& contact) override { m_page->SetOwner(contact.GetId()); }
    bool HandleCommand(int id) override { return m_page->HandleCommand(id); }
    void UpdateCommand(platform::ui::CmdUI& ui) override { m_page->UpdateCommand(ui); }

private:
    CalendarPage* m_page; // owned by its parent
};

// The calendar's tool-tip markup as rich text: its elements become HTML ones. Every text an
// operator typed was escaped, so each tag here is the markup's own.
QString MarkupToHtml(const std::string& markup)
{
    QString html = QString::fromStdString(markup);
    html.replace(QRegularExpression(QStringLiteral("<StackPanel[^>]*>|</StackPanel>")), QString());
    html.replace(QRegularExpression(QStringLiteral("<TextBlock[^>]*FontWeight='bold'[^>]*>")),
                 QStringLiteral("<div style='font-weight:bold'>"));
    html.replace(QRegularExpression(QStringLiteral("<TextBlock[^>]*FontStyle='italic'[^>]*>")),
                 QStringLiteral("<div style='font-style:italic'>"));
    html.replace(QRegularExpression(QStringLiteral("<TextBlock[^>]*>")), QStringLiteral("<div>"));
    html.replace(QStringLiteral("</TextBlock>"), QStringLiteral("</div>"));
    html.replace(QStringLiteral("<Bold>"), QStringLiteral("<b>"));
    html.replace(QStringLiteral("</Bold>"), QStringLiteral("</b>"));
    // A subject's or body's lines: a line end alone is only a blank in rich text.
    html.replace(QStringLiteral("<LineBreak/>"), QStringLiteral("<br>"));
    return html;
}

} // namespace

CalendarPage::CalendarPage(QWidget* parent)
    : QWidget(parent),
      m_reminders(std::make_unique<cal::RemindersManager>([] { return ReminderClock()(); },
                                                          [] { return ReminderInstantClock()(); }))
{
    GetCalendarEventStore().RegisterPage(this);
    m_reminders->onStateChanged = [this] {
        ForgetRemindersNotDue(m_reminders->GetActiveReminders());
        SaveRemindersState();
        ShareRemindersState();
    };
    m_reminderTimer.setInterval(15000);
    connect(&m_reminderTimer, &QTimer::timeout, this, &CalendarPage::CheckReminders);
}

CalendarPage::~CalendarPage()
{
    // The reminders window goes with the page it is bound to; another page closing (a
    // contact's window) leaves the operator's reminders open.
    if (CRemindersDialog* reminders = GetRemindersDialog();
        reminders && reminders->GetPage() == this)
        DestroyRemindersDialog();
    GetCalendarEventStore().UnregisterPage(this);
    if (m_view)
        m_view->SetDataProvider(nullptr);
    if (g_mainPage == this)
        g_mainPage = nullptr;
}

void CalendarPage::keyPressEvent(QKeyEvent* event)
{
    // Enter and Escape that the calendar left end here: passed on, they would close the
    // window the page sits in (a contact's window) or press its default button.
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CalendarPage::CreateCalendarControl(const std::string& owner)
{
    if (m_view)
        return;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new platform::ui::CalendarView(this);
    m_view->setObjectName(QStringLiteral("calendarControl"));
    layout->addWidget(m_view);
    // The caption bar's view buttons act as the view commands.
    m_view->onViewButton = [this](int type) {
        switch (type) {
        case platform::ui::CalendarView::kDayView:
            OnViewDay();
            break;
        case platform::ui::CalendarView::kWeekView:
            OnViewWeek();
            break;
        case platform::ui::CalendarView::kMonthView:
            OnViewMonth();
            break;
        default:
            OnViewWorkWeek();
            break;
        }
    };
    m_view->toolTipFor = [this](const cal::Occurrence& occurrence) {
        const auto* event = dynamic_cast<const CalendarEvent*>(occurrence.event.get());
        if (!event)
            return QString();
        return MarkupToHtml(BuildEventToolTipMarkup(*event, m_owner, GetRizerodStore().GetMyId()));
    };
    m_view->onInput = [this](int code, const QPoint& point, int key) {
        return OnCalendarInput(code, point, key);
    };
    m_view->onBeforeEdit = [this](int operation, const std::vector<cal::Occurrence>& events) {
        return OnBeforeEditOperation(operation, events);
    };
    m_view->askOccurrenceOrSeries = [this](const cal::Occurrence& occurrence) {
        return DefaultOccurrenceOrSeries(this, occurrence.event->subject);
    };
    m_datePicker = new DatePicker(this);
    m_datePicker->Bind(m_view);
    m_timeScale = m_view->GetScaleInterval();
    OnViewWorkWeek();
    OnLanguageChanged();
    if (!owner.empty())
        SetOwner(owner);
    ApplySettings();
}

bool CalendarPage::SetOwner(const std::string& owner)
{
    if (owner.empty())
        return false;
    if (m_view)
        m_view->SetDataProvider(nullptr);
    m_owner = owner;
    m_provider = std::make_unique<CalendarDataProvider>(owner);
    m_toldUnreadable.clear();
    m_toldEndingBeforeStart.clear();
    m_provider->onUnreadable = [this] { ScheduleUnreadableNotice(); };
    if (!m_provider->Open())
        m_provider.reset();
    if (m_view)
        m_view->SetDataProvider(m_provider.get());
    m_reminders->SetDataProvider(m_provider.get());
    m_shownReminders.clear();
    if (ShowsOwnCalendar()) {
        // Another page of the own calendar (the own contact's window beside the main view)
        // holds the latest dismissals and snoozes, also one whose write failed.
        if (const CalendarPage* other = OtherOwnPage()) {
            m_reminders->LoadState(other->m_reminders->SaveState());
            m_remindersFileUnread = other->m_remindersFileUnread;
        } else {
            const std::string path = RemindersStatePath();
            std::string text;
            const ChosenFileRead read = ReadChosenFile(path, kMaxRemindersFileBytes, text);
            std::error_code error;
            const bool none =
                read == ChosenFileRead::kCannotOpen &&
                !std::filesystem::exists(std::filesystem::symlink_status(path, error));
            m_remindersFileUnread = read != ChosenFileRead::kRead && !none;
            m_reminders->LoadState(m_remindersFileUnread ? std::string() : text);
            if (m_remindersFileUnread) {
                LogColor(kLogRed, "Reminders: cannot read %s", path.c_str());
                ShowMessageBox(FormatResString(kRemindersNotReadTextId, IsolateText(path)), MB_OK,
                               this, kInformationHeadingId, true);
            }
        }
        m_reminderTimer.start();
    } else {
        m_reminders->LoadState({});
        m_reminderTimer.stop();
    }
    RizerodStore& rizerods = GetRizerodStore();
    if (owner == rizerods.GetMyId() && rizerods.GetMyProperty("new_calendar").empty())
        ImportLocalCalendar(GetCalendarEventStore());
    else if (rizerods.FindRizerod(owner))
        GetCalendarEventStore().RequestEvents(owner);
    Reload(false);
    return true;
}

void CalendarPage::Reload(bool redraw)
{
    if (m_provider) {
        m_provider->Close();
        m_provider->Open();
    }
    if (m_view) {
        m_view->SetCaption(QString::fromStdString(GetRizerodStore().GetDisplayName(m_owner)));
        if (redraw)
            m_view->Populate();
        m_view->update();
    }
}

void CalendarPage::ScheduleUnreadableNotice()
{
    // Not in the middle of the store's rebuild of every page: the box's loop could close a
    // page (a contact's window at a sign-out) that the rebuild goes on to.
    if (m_unreadableNoticeDue)
        return;
    m_unreadableNoticeDue = true;
    QTimer::singleShot(0, this, [this] { TellUnreadable(); });
}

void CalendarPage::TellUnreadable()
{
    m_unreadableNoticeDue = false;
    if (!m_provider)
        return;
    const auto freshIn = [](const std::map<std::uint32_t, std::string>& events,
                            std::set<std::uint32_t>& told) {
        bool fresh = false;
        for (const auto& [id, modifiedBy] : events)
            fresh = told.insert(id).second || fresh;
        return fresh;
    };
    const std::map<std::uint32_t, std::string>& unreadable = m_provider->GetUnreadable();
    const std::map<std::uint32_t, std::string>& endingBeforeStart =
        m_provider->GetEndingBeforeStart();
    const bool freshUnreadable = freshIn(unreadable, m_toldUnreadable);
    const bool freshEndingBeforeStart = freshIn(endingBeforeStart, m_toldEndingBeforeStart);
    std::string seriesText;
    if (freshEndingBeforeStart) {
        const std::string count = std::to_string(endingBeforeStart.size());
        LogColor(kLogRed, "Calendar: %s series of %s end before they start", count.c_str(),
                 m_owner.c_str());
        seriesText = FormatResString(kSeriesEndBeforeStartTextId, count);
    }
    if (!freshUnreadable) {
        if (!seriesText.empty())
            ShowMessageBox(seriesText, MB_OK, this, kInformationHeadingId, true);
        return;
    }
    const RizerodStore& rizerods = GetRizerodStore();
    std::vector<std::string> names;
    bool more = false;
    for (const auto& [id, modifiedBy] : unreadable) {
        // An empty id would read as the operator's own name.
        if (modifiedBy.empty())
            continue;
        std::string name = IsolateText(TextOnOneLine(rizerods.GetDisplayName(modifiedBy)));
        if (name.empty() || std::find(names.begin(), names.end(), name) != names.end())
            continue;
        if (names.size() == kMaxUnreadableNames) {
            more = true;
            break;
        }
        names.push_back(std::move(name));
    }
    const std::string count = std::to_string(unreadable.size());
    std::string text;
    if (names.empty()) {
        text = FormatResString(kEventsNotReadTextId, count);
    } else {
        std::string list;
        for (const std::string& name : names)
            list += (list.empty() ? "" : ", ") + name;
        if (more)
            list += ", \xE2\x80\xA6";
        text = FormatResString2(kEventsNotReadByTextId, count, list);
    }
    LogColor(kLogRed, "Calendar: %s event(s) of %s could not be read", count.c_str(),
             m_owner.c_str());
    // One box for what came in together.
    if (!seriesText.empty())
        text += "\n\n" + seriesText;
    ShowMessageBox(text, MB_OK, this, kInformationHeadingId, true);
}

void CalendarPage::ApplySettings()
{
    if (!m_view)
        return;
    const Preferences& settings = GetSettings();
    m_view->SetWorkWeekMask(settings.GetIntSetting("WorkWeek"));
    m_view->SetRemindersOn(settings.GetBoolSetting("Reminder"));
    m_reminders->SetEnabled(settings.GetBoolSetting("Reminder"));
    m_view->SetFirstDayOfWeek(settings.GetIntSetting("FirstDay"));
    SetView(settings.GetIntSetting("DayView"));
    SetTimeScale(settings.GetIntSetting("TimeScale"));
    const int start = settings.GetIntSetting("DayStart");
    const int end = settings.GetIntSetting("DayEnd");
    m_view->SetWorkDayStart(start / 60 * 60 + start % 60);
    m_view->SetWorkDayEnd(end / 60 * 60 + end % 60);
    m_view->Populate();
    SetReadOnly(m_readOnly);
    m_view->SetAddNewText(Text(35062));
}

bool CalendarPage::ShowsOwnCalendar() const
{
    return !m_owner.empty() && m_owner == GetRizerodStore().GetMyId();
}

void CalendarPage::SetView(int viewType)
{
    if (ShowsOwnCalendar())
        GetSettings().SetIntSetting("DayView", viewType, true);
    if (m_view)
        m_view->SetActiveView(viewType);
}

void CalendarPage::OnViewDay()
{
    if (!m_view || m_view->GetActiveView() == platform::ui::CalendarView::kDayView)
        return;
    SetView(platform::ui::CalendarView::kDayView);
    ApplyTimeScale();
}

void CalendarPage::OnViewWorkWeek()
{
    if (!m_view || m_view->GetActiveView() == platform::ui::CalendarView::kWorkWeekView)
        return;
    SetView(platform::ui::CalendarView::kWorkWeekView);
    ApplyTimeScale();
}

void CalendarPage::OnViewWeek()
{
    if (!m_view || m_view->GetActiveView() == platform::ui::CalendarView::kWeekView)
        return;
    SetView(platform::ui::CalendarView::kWeekView);
}

void CalendarPage::OnViewMonth()
{
    if (!m_view || m_view->GetActiveView() == platform::ui::CalendarView::kMonthView)
        return;
    SetView(platform::ui::CalendarView::kMonthView);
}

void CalendarPage::SetTimeScale(int minutes)
{
    if (ShowsOwnCalendar()) {
        GetSettings().SetAt("TimeScale", std::to_string(minutes));
        GetSettings().WriteSettingToRegistry("TimeScale");
    }
    m_timeScale = minutes;
    ApplyTimeScale();
}

void CalendarPage::ApplyTimeScale()
{
    if (m_view)
        m_view->SetScaleInterval(m_timeScale);
}

void CalendarPage::UpdateTimeScaleCommand(platform::ui::CmdUI& ui, int minutes) const
{
    // The time scale belongs to the views with a time of day: the day, work-week and week
    // views (the month view has none).
    const bool dayView = m_view && m_view->IsDayView();
    ui.Enable(dayView);
    ui.SetCheck(dayView && m_view->GetScaleInterval() == minutes ? 1 : 0);
}

void CalendarPage::SetReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    ApplyEditOptions();
}

void CalendarPage::ApplyEditOptions()
{
    if (!m_view)
        return;
    platform::ui::CalendarView::EditOptions& options = m_view->GetEditOptions();
    if (m_readOnly) {
        options.createEvent = false;
        options.subjectByF2 = false;
        options.subjectByTab = false;
    }
    // A subject is never edited in place by a click or after a resize.
    options.subjectByMouseClick = false;
    options.subjectAfterResize = false;
}

bool CalendarPage::CanEditEvent(const cal::CalEvent* event) const
{
    if (m_readOnly)
        return false;
    RizerodStore& rizerods = GetRizerodStore();
    const std::string& myId = rizerods.GetMyId();
    if (!event)
        return m_owner == myId || HasRight("APPLICATION_OBJ_CALENDAR_OTHER_USERS");
    const auto* program = dynamic_cast<const CalendarEvent*>(event);
    if (!program)
        return false;
    const int type = program->targetType;
    const std::string target = program->GetTarget();
    if (type == TargetUser && target == myId)
        return true;
    if (type == TargetAllUsers)
        return HasRight("APPLICATION_OBJ_CALENDAR_MY_GROUPS");
    if ((type == TargetCompany && target == rizerods.GetMyProperty("company")) ||
        (type == TargetDepartment && target == rizerods.GetMyProperty("department")) ||
        (type == TargetGroup && target == rizerods.GetMyProperty("group")))
        return HasRight("APPLICATION_OBJ_CALENDAR_MY_GROUPS");
    if (program->GetOwner() != myId)
        return false;
    return HasRight(type == TargetUser ? "APPLICATION_OBJ_CALENDAR_OTHER_USERS"
                                       : "APPLICATION_OBJ_CALENDAR_OTHER_GROUPS");
}

void CalendarPage::OnLanguageChanged()
{
    // The reminders window is made again in the new language by the page it is bound to
    // only: a page being made (a contact's calendar tab) must not take it over.
    if (CRemindersDialog* reminders = GetRemindersDialog();
        reminders && reminders->GetPage() == this) {
        const bool visible = reminders->isVisible();
        DestroyRemindersDialog();
        if (visible)
            ShowRemindersDialog(this, this);
    }
    if (!m_view)
        return;
    m_view->SetAddNewText(Text(35062));
    m_view->SetViewButtonText(0, Text(9086));
    m_view->SetViewButtonText(1, Text(9087));
    m_view->SetViewButtonText(2, Text(9088));
    m_view->SetViewButtonText(4, Text(35338));
    m_view->SetViewButtonText(5, Text(35339));
    m_view->update();
}

bool CalendarPage::HandleCommand(int id)
{
    switch (id) {
    case kCmdCalendarDay:
        OnViewDay();
        return true;
    case kCmdCalendarWorkWeek:
        OnViewWorkWeek();
        return true;
    case kCmdCalendarWeek:
        OnViewWeek();
        return true;
    case kCmdCalendarMonth:
        OnViewMonth();
        return true;
    case kCmdCalendarNewTask:
        NewEvent(this);
        return true;
    case kCmdCalendarDatePicker:
        ShowDatePicker();
        return true;
    case kCmdCalendarReminder:
        ShowRemindersDialog(this, this);
        return true;
    case kCmdCalendarTimeZone:
        ShowTimeZoneDialog();
        return true;
    default:
        break;
    }
    for (const auto& [command, minutes] : kCalendarTimeScales) {
        if (command == id) {
            if (m_view && m_view->IsDayView())
                SetTimeScale(minutes);
            return true;
        }
    }
    return false;
}

bool CalendarPage::UpdateCommand(platform::ui::CmdUI& ui) const
{
    const int id = ui.GetId();
    const int views[] = {kCmdCalendarDay, kCmdCalendarWorkWeek, kCmdCalendarWeek,
                         kCmdCalendarMonth};
    for (int i = 0; i < 4; ++i) {
        if (views[i] == id) {
            ui.Enable(m_view != nullptr);
            ui.SetCheck(m_view && m_view->GetActiveView() == i ? 1 : 0);
            return true;
        }
    }
    for (const auto& [command, minutes] : kCalendarTimeScales) {
        if (command == id) {
            UpdateTimeScaleCommand(ui, minutes);
            return true;
        }
    }
    if (id == kCmdCalendarNewTask) {
        ui.Enable(m_view && m_provider && CanEditEvent(nullptr));
        return true;
    }
    if (id == kCmdCalendarDatePicker || id == kCmdCalendarReminder) {
        ui.Enable(m_view != nullptr);
        return true;
    }
    if (id == kCmdCalendarTimeZone) {
        ui.Enable(m_view && m_view->GetActiveView() != platform::ui::CalendarView::kMonthView);
        return true;
    }
    // Outlook is not on this system.
    if (id == kCmdCalendarOutlook) {
        ui.Enable(false);
        return true;
    }
    return false;
}

CalendarPage::MenuTracker& CalendarPage::ContextMenuTracker()
{
    static MenuTracker tracker = [](const platform::Menu& menu, const QPoint& at) {
        return static_cast<int>(platform::ui::TrackPopupMenu(menu, at, nullptr));
    };
    return tracker;
}

std::function<cal::CalTime()>& CalendarPage::ReminderClock()
{
    static std::function<cal::CalTime()> clock = [] { return CalendarNow(); };
    return clock;
}

std::function<std::int64_t()>& CalendarPage::ReminderInstantClock()
{
    static std::function<std::int64_t()> clock = [] {
        return static_cast<std::int64_t>(QDateTime::currentSecsSinceEpoch());
    };
    return clock;
}

int CalendarPage::TrackMenu(platform::Menu menu, const QPoint& point)
{
    m_lastMenu = menu;
    return ContextMenuTracker()(menu, m_view->mapToGlobal(point));
}

void CalendarPage::NewEvent(QWidget* parent)
{
    if (!m_view || !m_provider || !CanEditEvent(nullptr))
        return;
    // The parent may be a chat window (a task made from a chat), which may close while the
    // dialog is open (a sign-out) and takes the dialog with it.
    OwnedDialog dialog(new CEventPropertiesDlg(m_view, true, parent ? parent : this));
    CEventPropertiesDlg::Runner()(*dialog);
}

void CalendarPage::EditEvent(const cal::Occurrence& occurrence)
{
    if (!m_view || !m_provider)
        return;
    // The window edits the toolkit's copy, never the shown event.
    cal::CalEventPtr copy = occurrence.event->Clone();
    if (!CanEditEvent(copy.get()))
        return;
    // The page may go while the window is open (a contact's calendar, whose window closes at
    // a sign-out) and takes the window with it: it then ends as cancelled.
    OwnedDialog dialog(new CEventPropertiesDlg(m_view, false, this, copy));
    CEventPropertiesDlg::Runner()(*dialog);
}

void CalendarPage::RunCommand(int command)
{
    switch (command) {
    case kCmdCalendarSettings:
        ShowPreferencesDlg(this, kCalendarSettingsPage, {});
        break;
    case kCmdCalendarOutlook:
        break;
    default:
        HandleCommand(command);
        break;
    }
}

bool CalendarPage::OnCalendarInput(int code, const QPoint& point, int key)
{
    using View = platform::ui::CalendarView;
    if (!m_view)
        return false;
    if (code == View::kInputKeyDown) {
        if ((key != Qt::Key_Return && key != Qt::Key_Enter) || m_view->IsEditing())
            return false;
        const std::vector<cal::Occurrence> selected = m_view->GetSelectedEvents();
        if (!selected.empty())
            EditEvent(selected.front());
        else
            NewEvent(this);
        return true;
    }
    const View::HitResult hit = m_view->HitTest(point);
    const bool cell = (hit.flags & (View::kHitDayCell | View::kHitTimeCell)) != 0;
    if (code == View::kInputContextMenu) {
        m_lastMenu.reset();
        if (!hit.event && !cell)
            return true;
        if (hit.event) {
            cal::CalEventPtr copy = hit.event->event->Clone();
            if (!CanEditEvent(copy.get()))
                return true;
            const int command = TrackMenu(LoadContextMenu(kMenuCalendarEvent, kEventMenu), point);
            if (command == kCmdCalendarDeleteEvent) {
                // A question about a recurring event may be open while the page goes with its
                // window.
                const QPointer<CalendarPage> self(this);
                m_view->DeleteEvents({*hit.event});
                if (!self)
                    return true;
                m_view->Populate();
            } else if (command == kCmdCalendarProperties) {
                // The menu's loop runs the replies and notices that arrive while it is open.
                const std::optional<cal::Occurrence> held =
                    m_provider ? HeldNow(*m_provider, *hit.event) : std::nullopt;
                if (held)
                    EditEvent(*held);
            }
            return true;
        }
        const bool canAdd = m_provider && CanEditEvent(nullptr);
        if (m_view->IsDayView()) {
            platform::Menu menu = LoadContextMenu(kMenuCalendarDayView, kDayViewMenu);
            if (const int item = TimeScaleItem(m_view->GetScaleInterval()))
                menu.CheckMenuItem(item, platform::MF_BYCOMMAND | platform::MF_CHECKED);
            menu.CheckMenuItem(kCmdCalendarDay + m_view->GetActiveView(),
                               platform::MF_BYCOMMAND | platform::MF_CHECKED);
            const SessionServices& session = GetSessionServices();
            if (!session.IsSessionReady() && !session.IsSignedOut())
                menu.RemoveMenu(kCmdCalendarSettings, platform::MF_BYCOMMAND);
            if (!canAdd)
                menu.EnableMenuItem(kCmdCalendarNewTask,
                                    platform::MF_BYCOMMAND | platform::MF_GRAYED);
            const int command = TrackMenu(std::move(menu), point);
            if (command == kCmdCalendarNewTask)
                NewEvent(this);
            else if (command != 0)
                RunCommand(command);
            return true;
        }
        platform::Menu menu = LoadContextMenu(kMenuCalendarOtherView, kOtherViewMenu);
        if (!canAdd)
            menu.EnableMenuItem(kCmdCalendarNewTask, platform::MF_BYCOMMAND | platform::MF_GRAYED);
        const int command = TrackMenu(std::move(menu), point);
        if (command == kCmdCalendarNewTask) {
            NewEvent(this);
        } else if (command == kCmdCalendarGoToDay) {
            // The day view without storing "DayView": a look at one day.
            m_view->SetActiveView(View::kDayView);
            m_view->SetSelectedDay(hit.time);
            ApplyTimeScale();
        }
        return true;
    }
    if (code == View::kInputDoubleClick) {
        if (hit.event) {
            m_view->EndInPlaceEdit(true);
            EditEvent(*hit.event);
        } else if (cell) {
            NewEvent(this);
        }
        return true;
    }
    return false;
}

bool CalendarPage::OnBeforeEditOperation(int operation, const std::vector<cal::Occurrence>& events)
{
    using View = platform::ui::CalendarView;
    // A new event typed in place is an addition to this calendar.
    if (operation == View::kEditCreate) {
        if (!m_provider || !CanEditEvent(nullptr))
            return false;
    }
    for (const cal::Occurrence& occurrence : events) {
        if (occurrence.event && !CanEditEvent(occurrence.event.get()))
            return false;
    }
    // Without the server a moved, resized or deleted event would look done here only and be
    // back as it was at the next sign-in, and a typed one would be taken out again: the view
    // keeps the events as stored, opens no editor, and says why.
    if (!GetSessionServices().IsSessionReady()) {
        const std::uint32_t textId = operation == View::kEditCreate   ? kEventNotAddedTextId
                                     : operation == View::kEditDelete ? kEventNotDeletedTextId
                                                                      : kEventNotChangedTextId;
        ShowMessageBoxById(textId, MB_OK, this, kInformationHeadingId, true);
        return false;
    }
    return true;
}

std::string CalendarPage::RemindersStatePath()
{
    return GetProgramFolder(kLoginXmlFolder) + "reminders.txt";
}

void CalendarPage::SaveRemindersState()
{
    if (!ShowsOwnCalendar() || m_remindersFileUnread)
        return;
    // Written beside and renamed over only once every byte is on disk: a crash or a full
    // disk never leaves half a file, nor an empty one that would bring dismissed reminders
    // back.
    const std::string path = RemindersStatePath();
    if (WriteFileDurably(path, m_reminders->SaveState())) {
        m_toldRemindersNotWritten = false;
    } else if (!m_toldRemindersNotWritten) {
        // Once until a write succeeds: the operator may dismiss many in a row.
        m_toldRemindersNotWritten = true;
        ShowFileNotWritten(path, this);
    }
}

CalendarPage* CalendarPage::OtherOwnPage() const
{
    for (CalendarPageLink* link : GetCalendarEventStore().GetPages()) {
        auto* page = dynamic_cast<CalendarPage*>(link);
        if (page && page != this && page->ShowsOwnCalendar())
            return page;
    }
    return nullptr;
}

void CalendarPage::ShareRemindersState() const
{
    if (!ShowsOwnCalendar())
        return;
    // Every page of the own calendar keeps the same state: each one writes all of it to the
    // one file, so a page that had not heard of another's dismissals would drop them there.
    const std::string state = m_reminders->SaveState();
    for (CalendarPageLink* link : GetCalendarEventStore().GetPages()) {
        auto* page = dynamic_cast<CalendarPage*>(link);
        if (page && page != this && page->ShowsOwnCalendar())
            page->m_reminders->LoadState(state);
    }
}

void CalendarPage::CheckReminders()
{
    if (!ShowsOwnCalendar() || !m_reminders->IsEnabled())
        return;
    const std::vector<cal::Reminder> due = m_reminders->GetActiveReminders();
    ForgetRemindersNotDue(due);
    bool fresh = false;
    for (const cal::Reminder& reminder : due) {
        if (std::find(m_shownReminders.begin(), m_shownReminders.end(), reminder.key) ==
            m_shownReminders.end()) {
            m_shownReminders.push_back(reminder.key);
            fresh = true;
        }
    }
    if (CRemindersDialog* window = GetRemindersDialog())
        window->Refresh();
    if (fresh)
        OnReminders();
}

void CalendarPage::ForgetRemindersNotDue(const std::vector<cal::Reminder>& due)
{
    // A snoozed reminder that stayed here would be taken for one already shown when its
    // snooze ends, and the window, closed by the snooze, would never come back for it.
    std::erase_if(m_shownReminders, [&](const std::string& key) {
        return std::none_of(due.begin(), due.end(),
                            [&](const cal::Reminder& reminder) { return reminder.key == key; });
    });
}

void CalendarPage::OnReminders()
{
    if (!ShowsOwnCalendar() || !m_reminders->IsEnabled())
        return;
    if (m_reminders->GetActiveReminders().empty())
        return;
    ShowRemindersDialog(this, this);
}

void CalendarPage::ShowDatePicker()
{
    if (!m_datePicker)
        return;
    m_datePicker->show();
    m_datePicker->raise();
    m_datePicker->activateWindow();
}

void CalendarPage::ShowTimeZoneDialog()
{
    if (!m_view)
        return;
    // The page may go while the window is open (a contact's calendar, whose window closes at
    // a sign-out) and takes the window with it: nothing is left to set then.
    OwnedDialog owned(new CTimescaleDlg(this));
    CTimescaleDlg& dialog = *owned;
    dialog.label = m_view->GetScaleLabel();
    dialog.secondLabel = m_view->GetSecondScaleLabel();
    dialog.showAdditional = m_view->IsSecondScaleVisible();
    dialog.secondZone = m_view->GetSecondScaleZone();
    const int result = TimescaleRunner()(dialog);
    if (owned.TakenAway() || result != IDOK)
        return;
    m_view->SetScaleLabel(dialog.label);
    if (dialog.showAdditional)
        m_view->SetSecondScale(true, dialog.secondLabel, dialog.secondZone);
    else
        m_view->SetSecondScale(false, m_view->GetSecondScaleLabel(), m_view->GetSecondScaleZone());
    m_view->Populate();
}

std::function<int(CTimescaleDlg&)>& CalendarPage::TimescaleRunner()
{
    static std::function<int(CTimescaleDlg&)> runner = [](CTimescaleDlg& dialog) {
        return dialog.DoModal();
    };
    return runner;
}

CalendarPage* GetMainCalendarPage()
{
    return g_mainPage;
}

QWidget* CreateCalendarPage(QWidget* parent)
{
    auto* page = new CalendarPage(parent);
    page->CreateCalendarControl();
    g_mainPage = page;
    return page;
}

void InstallRizerodCalendarPage()
{
    SetRizerodPageFactory(kRizerodCalendarPage, [](RizerodDlg&, QWidget* parent) {
        return std::make_unique<RizerodCalendarTab>(parent);
    });
}

} // namespace vexlo
