// The main frame's status and application commands, the accelerator table that reaches
// them from the keyboard, what a second start's hand-over brings forward, and what the frame
// does on a desktop without a notification area.

#include "shell/ui/main_frame.h"

#include "conversations/chat_manager.h"
#include "core/program_log.h"
#include "platform/ui/tray.h"
#include "server/session_context.h"
#include "shell/ui/ribbon_layout.h"
#include "shell/ui/tip_window.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

#include <utility>

namespace vexlo {

namespace {

SystemTrayProbe& TrayProbe()
{
    static SystemTrayProbe probe;
    return probe;
}

ForegroundFunction& Foreground()
{
    static ForegroundFunction function;
    return function;
}

// Commands whose window or action comes with a later part of the program: disabled until
// then, so that no enabled command does nothing.
constexpr int kCommandsComingLater[] = {
    32783, // Preferences
    34517, // Privacy
    35454, // Auto-invite Settings
    35213, // News
    35179, // Customer Support
    57664, // About
    32786, // Check for Update
    34230, // Set Status Description
    34531, // Add User
    34613, // Users
    34614, // Departments
    35405, // Web Form Manager
    34012, // Edit form
    32962, // Search Rizerods
};

// Help: the tip of the day, whatever "Show tips at startup" says.
constexpr int kCmdTipOfTheDay = 32964;

// The chat commands of the accelerator table: the chat frames take them.
constexpr int kChatCommands[] = {kCmdSendMessage, kCmdCloseWindow, kCmdCloseTab, kCmdNextContact};

} // namespace

// --- the desktop's notification area ---------------------------------------------------------

void SetSystemTrayProbe(SystemTrayProbe probe)
{
    TrayProbe() = std::move(probe);
}

bool IsSystemTrayAvailable()
{
    if (const SystemTrayProbe& probe = TrayProbe())
        return probe();
    return platform::ui::TrayIcon::IsAvailable();
}

// --- bringing a window to the foreground -----------------------------------------------------

void SetForegroundFunction(ForegroundFunction function)
{
    Foreground() = std::move(function);
}

void BringWindowToForeground(QWidget* window)
{
    if (!window)
        return;
    if (const ForegroundFunction& function = Foreground()) {
        function(window);
        return;
    }
    window->raise();
    window->activateWindow();
}

void CMainFrame::BringForwardForHandOver()
{
    // The window the operator works in: the compact window in compact mode, else the frame.
    QWidget* window = this;
    if (GetSessionContext().settings.GetBoolSetting("LiteMode") && m_compact &&
        m_compact->IsVisible())
        window = m_compact->GetWidget();
    // Its last active popup: an open modal dialog, else the login dialog.
    QWidget* popup = QApplication::activeModalWidget();
    if (!popup && m_loginDialog && m_loginDialog->GetWidget()->isVisible())
        popup = m_loginDialog->GetWidget();
    if (window->isMinimized())
        window->showNormal();
    BringWindowToForeground(popup ? popup : window);
}

// --- the log window --------------------------------------------------------------------------

void ShowLogWindow()
{
    GetProgramLog().ShowWindow();
}

// --- the accelerator table -------------------------------------------------------------------

int TranslateAccelerator(int key, Qt::KeyboardModifiers modifiers)
{
    // The keypad's Enter counts as Enter.
    modifiers &= ~Qt::KeypadModifier;
    const bool ctrl = modifiers == Qt::ControlModifier;
    const bool alt = modifiers == Qt::AltModifier;
    switch (key) {
    case Qt::Key_L:
        return ctrl ? kCompactModeCommandId : 0;
    case Qt::Key_U:
        return ctrl ? kCmdCheckForUpdate : 0;
    case Qt::Key_S:
        return alt ? kCmdSendMessage : 0;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return ctrl ? kCmdSendMessage : 0;
    case Qt::Key_Q:
        return ctrl ? kCmdCloseWindow : 0;
    case Qt::Key_F4:
    case Qt::Key_W:
        return ctrl ? kCmdCloseTab : 0;
    case Qt::Key_Tab:
        return ctrl ? kCmdNextContact : 0;
    default:
        return 0;
    }
}

// Keys pressed in any window of the program reach the frame's commands, each under its own
// rule, as the main accelerator table would send them. The login dialog and modal dialogs
// keep their keys.
class CMainFrame::AcceleratorFilter final : public QObject
{
public:
    explicit AcceleratorFilter(CMainFrame& frame) : QObject(&frame), m_frame(frame) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const int command = TranslateAccelerator(key->key(), key->modifiers());
        if (!command || QApplication::activeModalWidget())
            return false;
        const QWidget* window = static_cast<QWidget*>(watched)->window();
        if (LoginDialog* login = m_frame.GetLoginDialog(); login && login->GetWidget() == window)
            return false;
        // A command that is disabled now leaves the key to the window it was typed in.
        return m_frame.GetRouter().Invoke(command);
    }

private:
    CMainFrame& m_frame;
};

// --- the commands ----------------------------------------------------------------------------

void CMainFrame::RegisterFrameCommands()
{
    using platform::ui::CmdUI;
    platform::ui::CommandRouter& router = *m_router;

    for (int id : kCommandsComingLater)
        router.SetUpdateRule(id, [](CmdUI& ui) { ui.Enable(false); });

    // The status commands: enabled unless the status is the current one while signed in.
    const std::pair<int, int> statuses[] = {
        {kCmdAvailable, kStatusOnline},        {kCmdFreeForChat, kStatusFreeForChat},
        {kCmdFreeForCall, kStatusFreeForCall}, {kCmdAway, kStatusAway},
        {kCmdInvisible, kStatusInvisible},
    };
    for (const auto& [id, status] : statuses) {
        router.SetHandler(id, [this, status = status] { OnStatusCommand(status); });
        router.SetUpdateRule(id, [status = status](CmdUI& ui) {
            const SessionContext& session = GetSessionContext();
            ui.Enable(!(session.signedIn && session.status == status));
        });
    }
    router.SetHandler(kCmdOffline, [] { DisconnectAll(); });

    router.SetHandler(kCmdDiagnostics, [] { ShowLogWindow(); });
    router.SetHandler(kCmdTipOfTheDay, [this] { TipHolder::Instance().Show(true, this); });
    router.SetHandler(kCmdControlPanel, [] { GetSessionContext().OpenWebPanel(); });
    router.SetUpdateRule(kCmdControlPanel,
                         [](CmdUI& ui) { ui.Enable(GetSessionContext().signedIn); });

    for (int id : kChatCommands)
        router.SetHandler(id, [id] { ChatManager::Instance().ForwardCommand(id); });

    m_acceleratorFilter = new AcceleratorFilter(*this);
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(m_acceleratorFilter);
}

void CMainFrame::OnStatusCommand(int status)
{
    SessionContext& session = GetSessionContext();
    if (!session.signedIn) {
        if (session.signedOut)
            ShowLoginDialog(this);
        else
            session.SignIn(true, false);
    }
    if (status == kStatusAway && session.status == kStatusAway)
        return;
    // While not signed in this is the status the sign-in logs in with.
    session.SetStatus(status);
}

} // namespace vexlo
