#include "shell/ui/main_frame_parts.h"

namespace vexlo {

namespace {

MainViewFactory g_viewFactory;
CompactWindowFactory g_compactFactory;
LoginDialogFactory g_loginFactory;
RizerodStoreNotices* g_rizerodNotices = nullptr;

} // namespace

void SetMainViewFactory(MainViewFactory factory)
{
    g_viewFactory = std::move(factory);
}

void SetCompactWindowFactory(CompactWindowFactory factory)
{
    g_compactFactory = std::move(factory);
}

void SetLoginDialogFactory(LoginDialogFactory factory)
{
    g_loginFactory = std::move(factory);
}

void SetRizerodStoreNotices(RizerodStoreNotices* notices)
{
    g_rizerodNotices = notices;
}

const MainViewFactory& GetMainViewFactory()
{
    return g_viewFactory;
}

const CompactWindowFactory& GetCompactWindowFactory()
{
    return g_compactFactory;
}

const LoginDialogFactory& GetLoginDialogFactory()
{
    return g_loginFactory;
}

RizerodStoreNotices* GetRizerodStoreNotices()
{
    return g_rizerodNotices;
}

// --- the compact window, made when needed -------------------------------------------------------

DeferredCompactWindow::DeferredCompactWindow(Factory factory,
                                             std::function<void(CompactWindow&)> made)
    : m_factory(std::move(factory)), m_made(std::move(made))
{
}

DeferredCompactWindow::~DeferredCompactWindow() = default;

CompactWindow* DeferredCompactWindow::Get()
{
    if (m_window || m_making || !m_factory)
        return m_window.get();
    m_making = true;
    m_window = m_factory();
    m_factory = nullptr;
    if (CompactWindow* window = m_window.get()) {
        // The frame's palette first: the window's own theme comes on top of it.
        if (m_made)
            m_made(*window);
        // In the order the frame tells a window that exists from the start.
        if (m_statusPanes)
            window->InitStatusPanes();
        if (m_title)
            window->SetTitle(*m_title);
        if (m_theme)
            window->SetTheme(m_theme->first, m_theme->second);
        if (m_firstTab)
            window->ShowFirstTab(*m_firstTab);
        if (m_connectionCode)
            window->OnConnectionState(*m_connectionCode);
        if (m_sslPane)
            window->ShowSslPane(*m_sslPane);
        if (m_status)
            window->UpdateStatus(*m_status);
        if (m_selectVisitors)
            window->SelectVisitorsTab();
        window->Show(false);
    }
    m_making = false;
    return m_window.get();
}

QWidget* DeferredCompactWindow::GetWidget()
{
    CompactWindow* window = Get();
    return window ? window->GetWidget() : nullptr;
}

void DeferredCompactWindow::Show(bool show)
{
    // Hiding a window that was never made has nothing to hide.
    if (CompactWindow* window = show ? Get() : Find())
        window->Show(show);
}

bool DeferredCompactWindow::IsVisible() const
{
    return m_window && m_window->IsVisible();
}

void DeferredCompactWindow::BringToForeground()
{
    if (CompactWindow* window = Get())
        window->BringToForeground();
}

void DeferredCompactWindow::UpdateStatus(int status)
{
    m_status = status;
    if (m_window)
        m_window->UpdateStatus(status);
}

void DeferredCompactWindow::OnConnectionState(int code)
{
    m_connectionCode = code;
    // A sign-in has begun: what the window lists is about to arrive over the link. A window
    // made here takes the code with the rest of what it was told.
    const bool made = m_window != nullptr;
    if (CompactWindow* window = Get(); window && made)
        window->OnConnectionState(code);
}

void DeferredCompactWindow::ShowSslPane(bool show)
{
    m_sslPane = show;
    if (m_window)
        m_window->ShowSslPane(show);
}

void DeferredCompactWindow::InitStatusPanes()
{
    m_statusPanes = true;
    if (m_window)
        m_window->InitStatusPanes();
}

void DeferredCompactWindow::SetTitle(const QString& title)
{
    m_title = title;
    if (m_window)
        m_window->SetTitle(title);
}

void DeferredCompactWindow::ShowFirstTab(bool show)
{
    m_firstTab = show;
    if (m_window)
        m_window->ShowFirstTab(show);
}

void DeferredCompactWindow::SelectVisitorsTab()
{
    if (m_window)
        m_window->SelectVisitorsTab();
    else
        m_selectVisitors = true;
}

void DeferredCompactWindow::ApplyPanels()
{
    // A window made later builds its panels from the state of then.
    if (m_window)
        m_window->ApplyPanels();
}

void DeferredCompactWindow::OnLanguageChanged()
{
    if (m_window)
        m_window->OnLanguageChanged();
}

void DeferredCompactWindow::SetTheme(int theme, int colorScheme)
{
    m_theme = std::pair{theme, colorScheme};
    if (m_window)
        m_window->SetTheme(theme, colorScheme);
}

void DeferredCompactWindow::SaveRibbonState()
{
    // A window never made changed nothing: the stored state stays.
    if (m_window)
        m_window->SaveRibbonState();
}

} // namespace vexlo
