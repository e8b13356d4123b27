#include "calendar/ui/calendar_page.h"

#include "calendar/event_info.h"
#include "contacts/rizerod_store.h"
#include "contacts/ui/rizerod_dlg.h"
#include "contacts/ui/rizerod_pages.h"
#include "core/rights.h"
#include "core/settings/preferences.h"
#include "core/texts.h"
#include "platform/ui/calendar_view.h"
#include "platform/ui/commands.h"

#include <QRegularExpression>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <cmath>

namespace vexlo {

namespace {

CalendarPage* g_mainPage = nullptr;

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
    return html;
}

} // namespace

CalendarPage::CalendarPage(QWidget* parent) : QWidget(parent)
{
    GetCalendarEventStore().RegisterPage(this);
}

CalendarPage::~CalendarPage()
{
    GetCalendarEventStore().UnregisterPage(this);
    if (m_view)
        m_view->SetDataProvider(nullptr);
    if (g_mainPage == this)
        g_mainPage = nullptr;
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
    if (!m_provider->Open())
        m_provider.reset();
    if (m_view)
        m_view->SetDataProvider(m_provider.get());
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

void CalendarPage::ApplySettings()
{
    if (!m_view)
        return;
    const Preferences& settings = GetSettings();
    m_view->SetWorkWeekMask(settings.GetIntSetting("WorkWeek"));
    m_view->SetRemindersOn(settings.GetBoolSetting("Reminder"));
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
    // New tasks and the date picker come with the event windows; Outlook is not on this
    // system.
    if (id == kCmdCalendarNewTask || id == 34418 || id == kCmdCalendarOutlook) {
        ui.Enable(false);
        return true;
    }
    return false;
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
