#include "conversations/ui/chat_frame_window.h"

#include "conversations/chat_dlg.h"
#include "conversations/ui/chat_dlg_window.h"
#include "core/product_info.h"
#include "platform/ui/icons.h"
#include "server/session_context.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

namespace vexlo {

namespace {

const QColor kUnreadColor(0xC0, 0x30, 0x30);

} // namespace

ChatFrameWindow::ChatFrameWindow(bool shared) : QMainWindow(nullptr), ChatFrame(shared)
{
    setObjectName(QStringLiteral("chatFrame"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_tabs = new QTabWidget(this);
    m_tabs->setTabsClosable(true);
    m_tabs->setDocumentMode(true);
    setCentralWidget(m_tabs);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("statusPane"));
    statusBar()->addWidget(m_status, 1);
    connect(m_tabs, &QTabWidget::tabCloseRequested, this, &ChatFrameWindow::CloseTab);
    connect(m_tabs, &QTabWidget::currentChanged, this, &ChatFrameWindow::OnCurrentChanged);
    resize(560, 520);
    setWindowTitle(QString::fromStdString(GetProductName()));
}

ChatFrameWindow::~ChatFrameWindow()
{
    // The chat windows stay with the chat manager; only their windows go with the frame.
    for (const auto& [dlg, window] : m_windows)
        dlg->DetachFromFrame();
}

void ChatFrameWindow::Install()
{
    SetChatFrameFactory([](bool shared) -> ChatFrame* { return new ChatFrameWindow(shared); });
}

ChatDlg* ChatFrameWindow::GetTabChat(int index) const
{
    return index >= 0 && index < static_cast<int>(m_tabChats.size()) ? m_tabChats[index] : nullptr;
}

ChatDlgWindow* ChatFrameWindow::GetChatWindow(ChatDlg* dlg) const
{
    const auto it = m_windows.find(dlg);
    return it == m_windows.end() ? nullptr : it->second;
}

void ChatFrameWindow::AttachChatWindow(ChatDlg* dlg)
{
    if (!dlg || m_windows.count(dlg) > 0)
        return;
    auto* window = dynamic_cast<ChatDlgWindow*>(dlg->GetView());
    if (window) {
        window->setParent(this);
    } else {
        window = new ChatDlgWindow(dlg, this);
    }
    window->hide();
    m_windows[dlg] = window;
}

void ChatFrameWindow::DetachChatWindow(ChatDlg* dlg)
{
    ChatDlgWindow* window = GetChatWindow(dlg);
    if (!window)
        return;
    if (dlg->GetTabIndex() >= 0)
        RemoveTab(dlg);
    window->hide();
    window->setParent(nullptr);
    m_windows.erase(dlg);
    m_images.erase(dlg);
}

void ChatFrameWindow::DestroyChatWindow(ChatDlg* dlg)
{
    ChatDlgWindow* window = GetChatWindow(dlg);
    if (!window)
        return;
    if (std::find(m_tabChats.begin(), m_tabChats.end(), dlg) != m_tabChats.end())
        RemoveTab(dlg);
    m_windows.erase(dlg);
    m_images.erase(dlg);
    delete window;
}

int ChatFrameWindow::AddTab(ChatDlg* dlg)
{
    ChatDlgWindow* window = GetChatWindow(dlg);
    if (!window)
        return -1;
    if (dlg->GetTabIndex() >= 0 && GetTabChat(dlg->GetTabIndex()) == dlg)
        return dlg->GetTabIndex();
    m_tabChats.push_back(dlg);
    // The new tab's index is known before Qt announces it as current.
    dlg->SetTabIndex(static_cast<int>(m_tabChats.size()) - 1);
    const int index = m_tabs->addTab(window, QString::fromStdString(dlg->GetTabCaption()));
    Renumber();
    return index;
}

void ChatFrameWindow::RemoveTab(ChatDlg* dlg)
{
    const auto it = std::find(m_tabChats.begin(), m_tabChats.end(), dlg);
    if (it == m_tabChats.end()) {
        dlg->SetTabIndex(-1);
        return;
    }
    const int index = static_cast<int>(it - m_tabChats.begin());
    m_tabChats.erase(it);
    dlg->SetTabIndex(-1);
    if (dlg->GetUnreadMark()) {
        m_unreadTabs = std::max(0, m_unreadTabs - 1);
        if (m_unreadTabs == 0)
            KillTimer(kBlinkTimer);
    }
    if (ChatDlgWindow* window = GetChatWindow(dlg)) {
        m_tabs->removeTab(index);
        window->setParent(this);
        window->hide();
    }
    Renumber();
}

void ChatFrameWindow::RemoveAllTabs()
{
    while (!m_tabChats.empty())
        RemoveTab(m_tabChats.back());
}

void ChatFrameWindow::Renumber()
{
    for (std::size_t i = 0; i < m_tabChats.size(); ++i)
        m_tabChats[i]->SetTabIndex(static_cast<int>(i));
}

void ChatFrameWindow::SelectTab(int index)
{
    if (index >= 0 && index < m_tabs->count()) {
        m_tabs->setCurrentIndex(index);
        OnCurrentChanged(index);
    }
}

int ChatFrameWindow::GetCurrentTab() const
{
    return m_tabs->currentIndex();
}

int ChatFrameWindow::GetTabCount() const
{
    return static_cast<int>(m_tabChats.size());
}

void ChatFrameWindow::SetTabCaption(int index, const std::string& caption)
{
    if (index >= 0 && index < m_tabs->count())
        m_tabs->setTabText(index, QString::fromStdString(caption));
}

int ChatFrameWindow::GetTabImage(int index) const
{
    const auto it = m_images.find(GetTabChat(index));
    return it == m_images.end() ? -1 : it->second;
}

void ChatFrameWindow::SetTabImage(int index, int image)
{
    ChatDlg* dlg = GetTabChat(index);
    if (!dlg)
        return;
    m_images[dlg] = image;
    m_tabs->setTabIcon(index, platform::ui::LoadIconById(image));
}

void ChatFrameWindow::SetTitle(const std::string& title)
{
    setWindowTitle(QString::fromStdString(title));
}

void ChatFrameWindow::ShowAndActivate()
{
    if (!GetMayShow())
        return;
    show();
    raise();
    activateWindow();
}

void ChatFrameWindow::Hide()
{
    hide();
}

bool ChatFrameWindow::IsVisible() const
{
    return isVisible();
}

void ChatFrameWindow::Destroy()
{
    hide();
    // The chat windows' windows go now, while their chat windows still exist.
    for (const auto& [dlg, window] : m_windows) {
        dlg->DetachFromFrame();
        delete window;
    }
    m_windows.clear();
    m_tabChats.clear();
    deleteLater();
}

bool ChatFrameWindow::StartTimer(int id, int periodMs)
{
    QTimer*& timer = m_timers[id];
    if (!timer) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, id] {
            if (id == kFlashTimer) {
                // One flash of the taskbar entry per burst of lines.
                KillTimer(kFlashTimer);
                QApplication::alert(this);
                m_activateAfterFlash = false;
            } else if (id == kBlinkTimer) {
                m_blinkOn = !m_blinkOn;
                for (int i = 0; i < m_tabs->count(); ++i)
                    UpdateTabLook(i);
            }
        });
    }
    if (timer->isActive())
        return false;
    timer->start(periodMs);
    return true;
}

void ChatFrameWindow::KillTimer(int id)
{
    const auto it = m_timers.find(id);
    if (it != m_timers.end() && it->second)
        it->second->stop();
    if (id == kBlinkTimer) {
        m_blinkOn = false;
        for (int i = 0; i < m_tabs->count(); ++i)
            UpdateTabLook(i);
    }
}

bool ChatFrameWindow::IsTimerRunning(int id) const
{
    const auto it = m_timers.find(id);
    return it != m_timers.end() && it->second && it->second->isActive();
}

void ChatFrameWindow::UpdateTabLook(int index)
{
    const ChatDlg* dlg = GetTabChat(index);
    const bool mark = dlg && dlg->GetUnreadMark() && m_blinkOn;
    m_tabs->tabBar()->setTabTextColor(index, mark ? kUnreadColor : QColor());
}

bool ChatFrameWindow::ShowsTimeStamps() const
{
    return GetSessionContext().settings.GetBoolSetting("ChatWindowShowTimestamp");
}

void ChatFrameWindow::ShowStatusPane(bool show)
{
    m_status->setVisible(show);
}

void ChatFrameWindow::ClearStatusPane()
{
    m_status->clear();
}

void ChatFrameWindow::OnCurrentChanged(int index)
{
    if (ChatDlg* dlg = GetTabChat(index)) {
        dlg->OnTabSelected();
        UpdateTabLook(index);
    }
}

void ChatFrameWindow::CloseTab(int index)
{
    ChatDlg* dlg = GetTabChat(index);
    if (!dlg)
        return;
    dlg->CloseTab();
    if (m_tabChats.empty()) {
        SetMayShow(false);
        hide();
    }
}

void ChatFrameWindow::closeEvent(QCloseEvent* event)
{
    // Closing only hides the frame; every tab's talk ends, the tabs stay.
    event->ignore();
    hide();
    SetMayShow(false);
    const std::vector<ChatDlg*> chats = m_tabChats;
    for (ChatDlg* dlg : chats)
        dlg->OnFrameClosed();
}

} // namespace vexlo
