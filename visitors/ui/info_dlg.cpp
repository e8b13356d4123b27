/*
 * Shows one visitor in two tabs, a report and a map, and keeps the report current from a timer.
 * Only the visitor's id is held: ShowVisitor, OnTick and OnTabChanged look the visitor up in the
 * store again, and one that is not found leaves the report as it stands. The report is filled at
 * once, while the map waits until its tab is selected. The tabs exist only after OnInitDialog, so
 * code that addresses them by number checks the tab count first.
 */
#include "visitors/ui/info_dlg.h"

#include "conversations/ui/web_browser_dlg.h"
#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "server/session_context.h"
#include "visitors/ui/report_dlg.h"
#include "visitors/visitor_map_page.h"
#include "visitors/visitors_manager.h"

#include <QTabBar>
#include <QVBoxLayout>
#include <QTimerEvent>

namespace vexlo {

namespace {

constexpr std::uint32_t kDetailsTabText = 33229;
constexpr std::uint32_t kMapTabText = 35388;

QString Text(std::uint32_t id)
{
    return QString::fromStdString(LoadResString(id));
}

} // namespace

// Themes 1 and 3 share a style, and an unknown value gets the defaults of InfoTabStyle. Only theme
// 4 and the default reach appearance 9, from which SetStyle turns document mode on.
InfoTabStyle TabStyleForTheme(int theme)
{
    switch (theme) {
    case 0:
        return {0, 1};
    case 1:
    case 3:
        return {3, 8};
    case 2:
        return {2, 4};
    case 4:
        return {9, 16};
    default:
        return {10, 32};
    }
}

InfoTab::InfoTab(InfoDlg* owner) : QTabWidget(owner), m_owner(owner)
{
    platform::ui::SetDlgCtrlID(this, InfoDlg::kTabId);
}

void InfoTab::SetStyle(const InfoTabStyle& style)
{
    m_style = style;
    // The flat appearances of the newer themes draw the tabs without a frame round the page.
    setDocumentMode(style.appearance >= 9);
}

InfoDlg::InfoDlg(QWidget* parent) : Dialog(IDD, parent)
{
    // A child window, embedded in its host.
    setWindowFlags(Qt::Widget);
    m_tab = new InfoTab(this);
    m_report = new ReportDlg(m_tab);
    // An empty host serves as the map's tab page, so the tab can exist before WriteMap creates the
    // browser in it.
    m_mapHost = new QWidget(m_tab);
    auto* mapLayout = new QVBoxLayout(m_mapHost);
    mapLayout->setContentsMargins(0, 0, 0, 0);
    connect(m_tab, &QTabWidget::currentChanged, this, &InfoDlg::OnTabChanged);
}

InfoDlg::~InfoDlg() = default;

bool InfoDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    m_timer.start(kTimerPeriodMs, this);
    m_tab->SetStyle(TabStyleForTheme(GetSessionContext().settings.GetIntSetting("Theme")));
    // The tab area shares the background of every dialog.
    QPalette palette = m_tab->palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(kBackgroundColor));
    m_tab->setPalette(palette);
    m_report->OnInitDialog();
    // Adding the first tab makes it current and would emit currentChanged; the blocker keeps
    // OnTabChanged out until both tabs carry their data. There, 1 marks the page that needs a map.
    const QSignalBlocker blocker(m_tab);
    m_tab->addTab(m_report, Text(kDetailsTabText));
    m_tab->tabBar()->setTabData(kDetailsTab, 0);
    m_tab->addTab(m_mapHost, Text(kMapTabText));
    m_tab->tabBar()->setTabData(kMapTab, 1);
    m_tab->setCurrentIndex(kDetailsTab);
    m_tab->setGeometry(rect());
    return true;
}

void InfoDlg::ShowVisitor(const std::string& id)
{
    if (id == m_visitorId)
        return;
    m_visitorId = id;
    ResourceRef<Visitor> visitor = VisitorsManager::Instance().FindVisitor(id, false);
    // The report keeps its earlier rows here. If the store finds this id later, OnTick's update
    // sees rows built for another visitor and builds them anew.
    if (!visitor)
        return;
    m_report->FillReport(visitor.Get(), false);
    if (m_tab->count() <= 1)
        return;
    if (!visitor->GetProperty("country").empty()) {
        m_tab->setTabVisible(kMapTab, true);
        if (m_tab->currentIndex() == kMapTab)
            ShowMap(*visitor);
    } else {
        // The details tab is selected before the map tab is hidden, so that Qt does not have to
        // pick a new current tab itself.
        if (m_tab->currentIndex() == kMapTab)
            m_tab->setCurrentIndex(kDetailsTab);
        m_tab->setTabVisible(kMapTab, false);
    }
}

void InfoDlg::OnTabChanged(int index)
{
    if (index < 0 || m_tab->tabBar()->tabData(index).toInt() != 1)
        return;
    if (ResourceRef<Visitor> visitor = VisitorsManager::Instance().FindVisitor(m_visitorId, false))
        ShowMap(*visitor);
}

void InfoDlg::ShowMap(Visitor& visitor)
{
    // Only the last mapped id is remembered: showing maps for A, B and A again writes three pages,
    // while switching tabs on A alone writes one.
    if (visitor.GetId() == m_mapVisitorId)
        return;
    m_mapVisitorId = visitor.GetId();
    if (visitor.GetProperty("country").empty()) {
        WriteMap({});
        return;
    }
    WriteMap(BuildVisitorMapPage(visitor));
}

void InfoDlg::WriteMap(const std::string& page)
{
    ++m_mapWrites;
    m_mapPage = page;
    if (!m_map) {
        m_map = new WebBrowserDlg(m_mapHost);
        m_mapHost->layout()->addWidget(m_map);
    }
    m_map->SetText(page);
    // A new document each time: it shows also when the browser has shown nothing yet.
    m_map->ShowHtml(page);
}

bool InfoDlg::IsMapTabVisible() const
{
    return m_tab->count() > kMapTab && m_tab->isTabVisible(kMapTab);
}

void InfoDlg::ReloadTexts()
{
    m_report->Reload();
    if (m_tab->count() > kMapTab) {
        m_tab->setTabText(kDetailsTab, Text(kDetailsTabText));
        m_tab->setTabText(kMapTab, Text(kMapTabText));
    }
}

void InfoDlg::Forget()
{
    // With the id cleared, OnTick does nothing and ShowVisitor accepts the same id again. The
    // report keeps its labelled rows, with empty values.
    m_visitorId.clear();
    m_report->FillReport(nullptr, false);
}

void InfoDlg::OnTick()
{
    if (m_visitorId.empty())
        return;
    if (ResourceRef<Visitor> visitor = VisitorsManager::Instance().FindVisitor(m_visitorId, false))
        m_report->FillReport(visitor.Get(), true);
}

void InfoDlg::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_timer.timerId())
        OnTick();
    else
        Dialog::timerEvent(event);
}

void InfoDlg::resizeEvent(QResizeEvent* event)
{
    Dialog::resizeEvent(event);
    if (m_tab)
        m_tab->setGeometry(rect());
}

} // namespace vexlo
