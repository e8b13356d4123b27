#include "shell/ui/zentravo_view.h"

#include "administration/text_variables.h"
#include "calendar/ui/calendar_page.h"
#include "contacts/rizerod_store.h"
#include "contacts/ui/full_list_control.h"
#include "controls/web_browser.h"
#include "conversations/ui/support_control.h"
#include "conversations/ui/web_browser_dlg.h"
#include "core/line_escape.h"
#include "core/message_box.h"
#include "core/program_log.h"
#include "core/texts.h"
#include "platform/ui/commands.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/plain_text.h"
#include "server/session_context.h"
#include "shell/ui/main_frame.h"
#include "telephony/ui/callback_control.h"
#include "visitors/ui/full_visitors_page.h"
#include "visitors/ui/visitors_dlg.h"

#include <QEvent>
#include <QMouseEvent>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace vexlo {

namespace {

WebFormEditor& Editor()
{
    static WebFormEditor editor;
    return editor;
}

// The browser commands of the web panels.
constexpr int kWebBackCommand = 34023;
constexpr int kWebForwardCommand = 34024;
constexpr int kWebStopCommand = 34025;
constexpr int kWebRefreshCommand = 34026;
constexpr int kWebHomeCommand = 34027;

// The web forms window's heading.
constexpr std::uint32_t kWebFormHeadingId = 35406;
// "The web form could not be deleted: you are not connected to the server. ..."
constexpr std::uint32_t kPanelNotDeletedTextId = 61637;
// "The web form could not be stored: you are not connected to the server. ..."
constexpr std::uint32_t kPanelNotStoredTextId = 61644;
// "No new web form can be added: one of your stored web forms carries the highest number ..."
constexpr std::uint32_t kPanelIdsUsedUpTextId = 61546;

// The own contact's properties that hold web panels are named so, followed by the id.
constexpr std::string_view kPanelPrefix = "panel";

// The highest id the own contact holds a panel under, by its property's name or by the id
// inside, and at least `lastId`. A reconnection reads the own contact again without loading
// the panels anew, so it may hold panels the view does not show (stored meanwhile from
// another console of the same operator): a new panel above them all overwrites none of them.
// A record without a name is a removed panel (or nothing a panel can be read from): its id
// may be used again, as at every sign-in.
int HighestStoredPanelId(int lastId)
{
    RizerodStore& store = GetRizerodStore();
    std::vector<std::string> names;
    if (!store.GetPanelPropertyNames(names))
        return lastId;
    int highest = lastId;
    for (const std::string& name : names) {
        const std::optional<StoredWebPanel> panel = ParseWebPanel(store.GetMyProperty(name));
        if (!panel)
            continue;
        highest = std::max(highest, panel->id);
        const std::string_view digits = std::string_view(name).substr(kPanelPrefix.size());
        int id = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
        if (error == std::errc() && end == digits.data() + digits.size())
            highest = std::max(highest, id);
    }
    return highest;
}

} // namespace

void SetWebFormEditor(WebFormEditor editor)
{
    Editor() = std::move(editor);
}

// --- the tab strip --------------------------------------------------------------------------

FullTabControl::FullTabControl(QWidget* parent) : QTabWidget(parent)
{
    platform::ui::SetDlgCtrlID(this, kControlId);
    setDocumentMode(true);
    tabBar()->installEventFilter(this);
    // The bar announces a click before it changes the selection.
    connect(tabBar(), &QTabBar::tabBarClicked, this, [this](int index) {
        if (index >= 0)
            emit tabClicking(GetTabKey(index));
    });
}

int FullTabControl::AddTab(QWidget* page, const QString& caption, int key)
{
    const int index = addTab(page, QString());
    SetCaption(index, caption);
    tabBar()->setTabData(index, key);
    return index;
}

void FullTabControl::SetCaption(int index, const QString& caption)
{
    setTabText(index, platform::ui::PlainCaption(caption));
}

QString FullTabControl::GetCaption(int index) const
{
    QString text = tabText(index);
    return text.replace(QLatin1String("&&"), QLatin1String("&"));
}

int FullTabControl::FindTab(int key) const
{
    for (int index = 0; index < count(); ++index) {
        if (GetTabKey(index) == key)
            return index;
    }
    return -1;
}

int FullTabControl::GetTabKey(int index) const
{
    return tabBar()->tabData(index).toInt();
}

bool FullTabControl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == tabBar()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
                return true;
            break;
        default:
            break;
        }
    }
    return QTabWidget::eventFilter(watched, event);
}

// --- pages made when needed -----------------------------------------------------------------

DeferredPage::DeferredPage(Create create, std::function<void(QWidget& page)> made, QWidget* parent)
    : QWidget(parent), m_create(create), m_made(std::move(made))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

QWidget* DeferredPage::Make()
{
    if (m_page || !m_create)
        return m_page;
    const Create create = std::exchange(m_create, nullptr);
    m_page = create(this);
    if (!m_page)
        return nullptr;
    layout()->addWidget(m_page);
    // Made while its holder shows (or before): it shows with the holder.
    m_page->show();
    if (m_made)
        m_made(*m_page);
    return m_page;
}

void DeferredPage::showEvent(QShowEvent* event)
{
    Make();
    QWidget::showEvent(event);
}

// --- the view -------------------------------------------------------------------------------

CZENTRAVOView::CZENTRAVOView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("main_view"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tabs = new FullTabControl(this);
    layout->addWidget(m_tabs);
    connect(m_tabs, &FullTabControl::tabClicking, this, [this](int key) {
        if (m_tabClickHandler)
            m_tabClickHandler(key);
    });

    struct BuiltIn
    {
        int key;
        QWidget* (*create)(QWidget* parent);
    };
    static constexpr BuiltIn kPages[] = {
        {kViewTabVisitors, &CreateFullVisitorsPage},    {kViewTabRizerods, &CreateFullListControl},
        {kViewTabCalendar, &CreateCalendarPage},        {kViewTabCallbacks, &CreateCallbackControl},
        {kViewTabSupportRuzaru, &CreateSupportControl},
    };
    for (const BuiltIn& page : kPages) {
        auto* deferred = new DeferredPage(
            page.create,
            [this](QWidget& made) {
                if (m_pageMadeHandler)
                    m_pageMadeHandler(made);
            },
            m_tabs);
        m_tabs->AddTab(deferred,
                       QString::fromStdString(LoadResString(static_cast<unsigned>(page.key))),
                       page.key);
    }
    UpdateTabVisibility();
    m_tabs->setCurrentIndex(1);
}

CZENTRAVOView::~CZENTRAVOView() = default;

void CZENTRAVOView::SetTabClickHandler(std::function<void(int key)> handler)
{
    m_tabClickHandler = std::move(handler);
}

void CZENTRAVOView::ShowTab(int key, bool show, bool select)
{
    if (show)
        ShowTab(key, select);
    else
        HideTab(key);
}

bool CZENTRAVOView::IsTabVisible(int key) const
{
    const int index = m_tabs->FindTab(key);
    return index >= 0 && m_tabs->isTabVisible(index);
}

void CZENTRAVOView::SelectVisitor(const std::string& id)
{
    if (auto* list = qobject_cast<VisitorsDlg*>(GetPageList(kViewTabVisitors)))
        list->SelectVisitor(id);
}

QWidget* CZENTRAVOView::GetPage(int key) const
{
    const int index = m_tabs->FindTab(key);
    QWidget* page = index >= 0 ? m_tabs->widget(index) : nullptr;
    if (auto* deferred = dynamic_cast<DeferredPage*>(page))
        return deferred->Find();
    return page;
}

AbstractList* CZENTRAVOView::GetPageList(int key)
{
    // A page not made yet holds no list: its commands stay disabled until it is made.
    return qobject_cast<AbstractList*>(GetPage(key));
}

void CZENTRAVOView::SaveListLayouts()
{
    // The columns of the main lists as the operator left them. A page whose tab was never
    // opened has no columns yet: saving it would put a layout of none over the stored one.
    for (const int key :
         {kViewTabVisitors, kViewTabRizerods, kViewTabCallbacks, kViewTabSupportRuzaru}) {
        AbstractList* list = GetPageList(key);
        if (list && list->GetReport().GetColumnCount() > 0)
            list->SaveLayout();
    }
}

void CZENTRAVOView::MakePages()
{
    for (int index = 0; index < m_tabs->count(); ++index) {
        if (auto* deferred = dynamic_cast<DeferredPage*>(m_tabs->widget(index)))
            deferred->Make();
    }
}

void CZENTRAVOView::SetPageMadeHandler(std::function<void(QWidget& page)> handler)
{
    m_pageMadeHandler = std::move(handler);
}

void CZENTRAVOView::SetTabCaption(int key, const QString& text)
{
    if (const int index = m_tabs->FindTab(key); index >= 0)
        m_tabs->SetCaption(index, text);
}

int CZENTRAVOView::ShowTab(int key, bool select)
{
    const int index = m_tabs->FindTab(key);
    if (index < 0)
        return m_tabs->count();
    m_tabs->setTabVisible(index, true);
    if (select)
        m_tabs->setCurrentIndex(index);
    return index;
}

void CZENTRAVOView::HideTab(int key)
{
    if (const int index = m_tabs->FindTab(key); index >= 0)
        m_tabs->setTabVisible(index, false);
}

void CZENTRAVOView::UpdateTabCaptions()
{
    for (const int key : {kViewTabUsers, kViewTabVisitors, kViewTabCalendar, kViewTabCallbacks,
                          kViewTabSupportRuzaru})
        SetTabCaption(key, QString::fromStdString(LoadResString(static_cast<unsigned>(key))));
    // Lists whose caption carries a live count put it back in the new language.
    for (const int key : {kViewTabUsers, kViewTabVisitors, kViewTabCallbacks}) {
        if (AbstractList* list = GetPageList(key))
            list->UpdateCaption();
    }
}

void CZENTRAVOView::SetTabTheme(int tabTheme)
{
    m_tabTheme = tabTheme;
    // Classic raised tabs for the oldest look; flat, page-wide tabs for the others.
    m_tabs->setDocumentMode(tabTheme != 0);
    m_tabs->update();
}

void CZENTRAVOView::UpdateTabVisibility()
{
    HideTab(kViewTabSupportRuzaru);
    if (GetSessionContext().communicatorMode) {
        HideTab(kViewTabVisitors);
        HideTab(kViewTabCallbacks);
        return;
    }
    ShowTab(kViewTabVisitors, false);
    if (AreCallbacksOffered())
        ShowTab(kViewTabCallbacks, false);
    else
        HideTab(kViewTabCallbacks);
}

// --- web panels -----------------------------------------------------------------------------

WebBrowserDlg* CZENTRAVOView::FindWebPanel(int id) const
{
    auto it = m_panels.find(id);
    return it == m_panels.end() ? nullptr : it->second;
}

void CZENTRAVOView::WritePanel(WebBrowserDlg& page)
{
    // Variables are expanded at every write, so the page shows their values of now; the
    // values are escaped, since a visitor chooses his own nick and custom variables.
    page.ShowHtml(ExpandTextVariables(page.GetText(), nullptr, TextEncoding::Html));
}

bool CZENTRAVOView::CreateWebPanelPage(int id, const std::string& name, const std::string& body)
{
    if (name.empty() || body.empty())
        return false;
    if (const int index = m_tabs->FindTab(id); index >= 0) {
        WebBrowserDlg* page = FindWebPanel(id);
        if (!page)
            return false;
        page->SetText(body);
        m_tabs->SetCaption(index, QString::fromStdString(name));
        m_panelNames[id] = name;
        WritePanel(*page);
        return true;
    }
    auto* page = new WebBrowserDlg(m_tabs);
    m_tabs->AddTab(page, QString::fromStdString(name), id);
    page->SetText(body);
    WritePanel(*page);
    m_panels[id] = page;
    m_panelNames[id] = name;
    if (id > m_lastPanelId) {
        m_lastPanelId = id;
        Log("Set last id %d", id);
    }
    return true;
}

void CZENTRAVOView::LoadWebPanels()
{
    RizerodStore& store = GetRizerodStore();
    std::vector<std::string> names;
    if (!store.GetPanelPropertyNames(names))
        return;
    for (const std::string& name : names) {
        const std::string value = store.GetMyProperty(name);
        if (value.empty())
            continue;
        const std::optional<StoredWebPanel> panel = ParseWebPanel(value);
        if (!panel)
            continue;
        const bool shown =
            !panel->url.empty()
                ? CreateWebPanelPage(panel->id, panel->name, BuildRedirectPage(panel->url))
                : CreateWebPanelPage(panel->id, panel->name, panel->body);
        if (!shown)
            continue;
        std::vector<std::string>& records = m_panelRecords[panel->id];
        if (std::find(records.begin(), records.end(), name) == records.end())
            records.push_back(name);
    }
}

std::vector<std::string> CZENTRAVOView::PanelRecordNames(int id) const
{
    if (const auto it = m_panelRecords.find(id); it != m_panelRecords.end() && !it->second.empty())
        return it->second;
    return {std::string(kPanelPrefix) + std::to_string(id)};
}

int CZENTRAVOView::SaveWebPanel(int id, const std::string& name, const std::string& body)
{
    // Every record the panel was read from takes the change: one left as it was would show
    // the old panel again, or a removed one, at the next sign-in.
    const std::string value = FormatWebPanel(id, name, body);
    int result = 1;
    for (const std::string& record : PanelRecordNames(id)) {
        if (GetRizerodStore().SetMyProperty(record, value) == 0)
            result = 0;
    }
    return result;
}

bool CZENTRAVOView::StoreWebPanel(int id, const std::string& name, const std::string& body)
{
    // Without the link the own contact would change here only: the panel would be gone, or
    // back, at the next sign-in.
    if (!GetSessionContext().sessionReady)
        return false;
    if (SaveWebPanel(id, name, body) != 0)
        return true;
    // Nothing goes out for a value the server holds already.
    const std::string value = FormatWebPanel(id, name, body);
    const std::vector<std::string> records = PanelRecordNames(id);
    return std::all_of(records.begin(), records.end(), [&](const std::string& record) {
        return GetRizerodStore().GetMyProperty(record) == value;
    });
}

void CZENTRAVOView::TellPanelNotStoredWhileSignedOut()
{
    // Signed out, the operator learns why the form went nowhere; once someone else has signed
    // in, the form is nothing of theirs to be told about.
    if (!GetSessionContext().sessionReady)
        ShowMessageBoxById(kPanelNotStoredTextId, MB_OK, this, kWebFormHeadingId, true);
}

bool CZENTRAVOView::HasNextPanelId(int highest)
{
    if (highest < std::numeric_limits<int>::max())
        return true;
    Log("Web panels: the last id %d leaves none for a new panel.", highest);
    ShowMessageBoxById(kPanelIdsUsedUpTextId, MB_OK, this, kWebFormHeadingId, true);
    return false;
}

bool CZENTRAVOView::AddWebPanel()
{
    if (!Editor())
        return false;
    // Ids grow from the highest one stored and are never used twice within a sign-in, so a
    // stored panel with the largest id leaves none for a new panel: the operator learns so
    // before filling in a form that could go nowhere.
    if (!HasNextPanelId(m_lastPanelId))
        return false;
    const unsigned removals = m_panelsRemoved;
    const std::optional<WebForm> form = Editor()(this, WebForm{});
    if (!form || form->name.empty())
        return false;
    // The session ended while the form was open: the form was meant for its operator, not for
    // whoever signed in since.
    if (m_panelsRemoved != removals) {
        TellPanelNotStoredWhileSignedOut();
        return false;
    }
    // The panels were read again while the form was open (a reconnection), and the own
    // contact may hold panels the view does not show: the new one goes above them all.
    const int highest = HighestStoredPanelId(m_lastPanelId);
    if (!HasNextPanelId(highest))
        return false;
    const int previousLastId = m_lastPanelId;
    const int id = highest + 1;
    if (!CreateWebPanelPage(id, form->name, form->text))
        return false;
    // The link dropped while the form window was open: the tab goes again.
    if (!StoreWebPanel(id, form->name, form->text)) {
        WebBrowserDlg* page = FindWebPanel(id);
        if (const int index = m_tabs->FindTab(id); index >= 0)
            m_tabs->removeTab(index);
        m_panels.erase(id);
        m_panelNames.erase(id);
        delete page;
        m_lastPanelId = previousLastId;
        ShowMessageBoxById(kPanelNotStoredTextId, MB_OK, this, kWebFormHeadingId, true);
        return false;
    }
    m_tabs->setCurrentIndex(m_tabs->count() - 1);
    if (m_tabClickHandler)
        m_tabClickHandler(id);
    return true;
}

bool CZENTRAVOView::EditWebPanel(int id)
{
    WebBrowserDlg* page = FindWebPanel(id);
    int index = m_tabs->FindTab(id);
    if (!page || index < 0 || !Editor())
        return false;
    const unsigned removals = m_panelsRemoved;
    const std::optional<WebForm> form = Editor()(this, WebForm{m_panelNames[id], page->GetText()});
    if (!form || form->name.empty())
        return false;
    // A sign-out while the form was open took the page away, and another operator's sign-in
    // may have brought a panel of the same id: the form belongs to neither.
    page = FindWebPanel(id);
    index = m_tabs->FindTab(id);
    if (m_panelsRemoved != removals || !page || index < 0) {
        TellPanelNotStoredWhileSignedOut();
        return false;
    }
    // The link dropped while the form window was open: the panel stays as the server has it.
    if (!StoreWebPanel(id, form->name, form->text)) {
        ShowMessageBoxById(kPanelNotStoredTextId, MB_OK, this, kWebFormHeadingId, true);
        return false;
    }
    page->SetText(form->text);
    m_tabs->SetCaption(index, QString::fromStdString(form->name));
    m_panelNames[id] = form->name;
    WritePanel(*page);
    return true;
}

bool CZENTRAVOView::RemoveWebPanel(int id)
{
    WebBrowserDlg* page = FindWebPanel(id);
    if (!page)
        return false;
    // The link dropped while the removal was asked about: the panel stays, as on the server.
    if (!StoreWebPanel(id, "", "")) {
        ShowMessageBoxById(kPanelNotDeletedTextId, MB_OK, this, kWebFormHeadingId, true);
        return false;
    }
    // The tab and its browser go at once: a hidden tab kept under the key would be found
    // first when the id is used again after the next sign-in, and hide the new panel.
    if (const int index = m_tabs->FindTab(id); index >= 0)
        m_tabs->removeTab(index);
    m_panels.erase(id);
    m_panelRecords.erase(id);
    m_panelNames.erase(id);
    delete page;
    return true;
}

void CZENTRAVOView::RemoveAllWebPanels()
{
    for (auto& [id, page] : m_panels) {
        if (const int index = m_tabs->indexOf(page); index >= 0)
            m_tabs->removeTab(index);
        delete page;
    }
    m_panels.clear();
    m_panelRecords.clear();
    m_panelNames.clear();
    m_tabs->setCurrentIndex(1);
    m_lastPanelId = kFirstPanelId;
    ++m_panelsRemoved;
}

void CZENTRAVOView::GetWebPanelCaptions(std::map<int, std::string>& captions) const
{
    captions.clear();
    for (const auto& [id, page] : m_panels) {
        const auto name = m_panelNames.find(id);
        if (name != m_panelNames.end() && m_tabs->FindTab(id) >= 0)
            captions[id] = name->second;
    }
}

WebBrowserDlg* CZENTRAVOView::SelectedWebPanel() const
{
    const int index = m_tabs->currentIndex();
    return index < 0 ? nullptr : FindWebPanel(m_tabs->GetTabKey(index));
}

void CZENTRAVOView::WebBack()
{
    if (WebBrowserDlg* page = SelectedWebPanel(); page && page->GetBrowser()) {
        if (page->GetBrowser()->CanGoBack())
            page->GetBrowser()->GoBack();
    }
}

void CZENTRAVOView::WebForward()
{
    if (WebBrowserDlg* page = SelectedWebPanel(); page && page->GetBrowser()) {
        if (page->GetBrowser()->CanGoForward())
            page->GetBrowser()->GoForward();
    }
}

void CZENTRAVOView::WebStop()
{
    if (WebBrowserDlg* page = SelectedWebPanel(); page && page->GetBrowser())
        page->GetBrowser()->Stop();
}

void CZENTRAVOView::WebRefresh()
{
    if (WebBrowserDlg* page = SelectedWebPanel(); page && page->GetBrowser())
        page->GetBrowser()->Refresh();
}

void CZENTRAVOView::WebHome()
{
    WebBrowserDlg* page = SelectedWebPanel();
    if (!page)
        return;
    if (!page->GetText().empty())
        WritePanel(*page);
    else
        page->Navigate(page->GetLocation());
}

// --- installation ---------------------------------------------------------------------------

void RegisterMainView()
{
    SetMainViewFactory([](CMainFrame& frame) -> std::unique_ptr<MainView> {
        auto view = std::make_unique<CZENTRAVOView>();
        view->SetTabClickHandler([&frame](int key) { frame.SyncRibbonTab(key); });
        view->SetPageMadeHandler([&frame](QWidget& page) { frame.ApplyListAppearance(page); });
        platform::ui::CommandRouter& router = frame.GetRouter();
        CZENTRAVOView* target = view.get();
        router.SetHandler(kWebBackCommand, [target] { target->WebBack(); });
        router.SetHandler(kWebForwardCommand, [target] { target->WebForward(); });
        router.SetHandler(kWebStopCommand, [target] { target->WebStop(); });
        router.SetHandler(kWebRefreshCommand, [target] { target->WebRefresh(); });
        router.SetHandler(kWebHomeCommand, [target] { target->WebHome(); });
        return view;
    });
}

} // namespace vexlo
