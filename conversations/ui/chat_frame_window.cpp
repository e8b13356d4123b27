#include "conversations/ui/chat_frame_window.h"

#include "calendar/ui/calendar_page.h"
#include "administration/rights_manager.h"

#include "conversations/chat_commands.h"
#include "conversations/chat_dlg.h"
#include "conversations/chat_manager.h"
#include "conversations/ui/chat_command_host.h"
#include "conversations/ui/chat_dlg_window.h"
#include "conversations/ui/chat_pane.h"
#include "conversations/ui/html_chat_dlg.h"
#include "core/forbidden_menu_items.h"
#include "core/host_window.h"
#include "core/product_info.h"
#include "core/program_log.h"
#include "core/protocol_services.h"
#include "core/texts.h"
#include "core/ui/plugin_menus.h"
#include "core/url_opener.h"
#include "platform/registry/registry.h"
#include "platform/ui/commands.h"
#include "platform/ui/icons.h"
#include "platform/ui/menu_view.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/screen_place.h"
#include "platform/win/message.h"
#include "server/session_context.h"

#include <QApplication>
#include <QBackingStore>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace vexlo {

namespace {

const QColor kUnreadColor(0xC0, 0x30, 0x30);

constexpr const char* kPlacementKey = "ChatWindow";
constexpr const char* kPlacementValue = "Placement";
constexpr std::uint32_t kSupportAddressId = 34214;

// The chat frame's menu bar, registered as its resource unless a language put its own there.
constexpr const char* kChatMenuResource = R"(
POPUP "&Chat"
BEGIN
    MENUITEM "&Save..", 32840
    MENUITEM "&Print...", 34511
    MENUITEM SEPARATOR
    MENUITEM "&Add People...", 32872
    MENUITEM "Se&nd Message", 32838
    MENUITEM "Send Document", 32919
    MENUITEM "Send E-mail", 32896
    MENUITEM "Chatroom link", 34913
    MENUITEM "&New Task...", 34394
    MENUITEM SEPARATOR
    MENUITEM "&View Profile...", 32826
    MENUITEM "Chat &Transcript...", 32827
    MENUITEM "&Find Message", 57636
    MENUITEM SEPARATOR
    MENUITEM "&Business chat", 35103
    MENUITEM "P&rivate chat", 34186
    MENUITEM SEPARATOR
    MENUITEM "C&lose Window", 32839
END
POPUP "&Edit"
BEGIN
    MENUITEM "&Copy", 57634
    MENUITEM "Select &All", 57642
    MENUITEM SEPARATOR
    MENUITEM "C&lear Chat Window", 57632
END
POPUP "&View"
BEGIN
    MENUITEM "&All chat windows in one frame", 35141
    MENUITEM "&Identity Panel", 35020
    MENUITEM "&Status Bar", 59393
    MENUITEM SEPARATOR
    MENUITEM "Sh&ow Timestamp", 32845
    MENUITEM "&Use Large Font", 35441
END
POPUP "&Status"
BEGIN
    MENUITEM "Available", 34224
    MENUITEM "Free for Chat", 34221
    MENUITEM "Free for Call", 34222
    MENUITEM "Away", 32780
    MENUITEM "Invisible", 34233
    MENUITEM "Offline", 34523
    MENUITEM SEPARATOR
    MENUITEM "Set Status Description...", 34230
    MENUITEM "Edit Your Profile...", 34515
    MENUITEM "Change Password...", 34516
    MENUITEM "Privacy...", 34517
    MENUITEM "P&references...", 32841
END
POPUP "&Tools"
BEGIN
    MENUITEM "&Enable Sounds", 32858
    MENUITEM "&Automatically send message on enter", 32837
END
POPUP "&Help"
BEGIN
    MENUITEM "&Contents", 32820
    MENUITEM "&Welcome screen", 35075
    MENUITEM "&Tip of the day...", 32964
    MENUITEM "C&heck for Update", 32786
    MENUITEM "&Report a Problem", 34213
    MENUITEM "&Diagnostics...", 32887
    MENUITEM SEPARATOR
    MENUITEM "&About...", 57664
END
)";

// Status commands and the status each one sets.
struct StatusCommand
{
    int command;
    int status;
};
constexpr StatusCommand kStatusCommands[] = {
    {34224, kStatusOnline}, {34221, kStatusFreeForChat}, {34222, kStatusFreeForCall},
    {32780, kStatusAway},   {34233, kStatusInvisible},
};

// Commands the main window carries out for the frame.
constexpr int kMainWindowCommands[] = {34523, 32820, 35075, 32964, 32786, 32887, 57664};

// The operator's own account, carried out by the main window's windows: the frame's command
// and the main window's command it stands for.
struct AccountCommand
{
    int command;
    int mainCommand;
};
constexpr AccountCommand kAccountCommands[] = {
    {34230, 34230}, // status description
    {34515, 34515}, // own profile
    {34516, 34516}, // password
    {34517, 34517}, // preferences at the privacy page
    {32841, 32783}, // preferences
};
constexpr int kCmdEditProfile = 34515;

// Settings the frame's menu toggles, each stored at once.
struct SettingToggle
{
    int command;
    const char* key;
};
constexpr SettingToggle kToggles[] = {
    {32845, "ChatWindowShowTimestamp"},
    {35441, "UseChatLargeFont"},
    {32858, "SoundEnabled"},
    {32837, "Autoenter"},
};

enum : int {
    kCmdSend = 32838,
    kCmdCloseTab = 32847,
    kCmdNextTab = 34359,
    kCmdRecall = 34494,
    kCmdPrint = 34511,
    kCmdFindMessage = 57636,
    kCmdFindBox = 32962,
    kCmdCloseWindow = 32839,
    kCmdStack = 35141,
    kCmdStatusBar = 59393,
    kCmdClearChat = 57632,
    kCmdIdentityPanel = 35020,
    kCmdReportProblem = 34213,
    kCmdSupport1 = 32892,
    kCmdSupport2 = 32846,
};

platform::Menu LoadChatMenu()
{
    if (auto menu = platform::LoadMenu(ChatFrameWindow::kMenuId))
        return *menu;
    std::string error;
    auto menu = platform::ParseMenuResource(kChatMenuResource, &error);
    if (!menu) {
        LogColor(kLogRed, "Menu %u: %s", ChatFrameWindow::kMenuId, error.c_str());
        return {};
    }
    platform::MenuResources::Instance().Register(ChatFrameWindow::kMenuId, *menu);
    return *menu;
}

Preferences& Settings()
{
    return GetSessionContext().settings;
}

void PutLe32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t GetLe32(const std::uint8_t* at)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(at[i]) << (8 * i);
    return value;
}

// The frame made most recently; a new one opens lower right of it.
QPointer<ChatFrameWindow>& LastFrame()
{
    static QPointer<ChatFrameWindow> frame;
    return frame;
}

} // namespace

std::array<std::uint8_t, WindowPlacement::kSize> WindowPlacement::Encode() const
{
    std::array<std::uint8_t, kSize> bytes{};
    const std::uint32_t values[11] = {static_cast<std::uint32_t>(kSize),
                                      flags,
                                      showCmd,
                                      0xFFFFFFFFu,
                                      0xFFFFFFFFu,
                                      0xFFFFFFFFu,
                                      0xFFFFFFFFu,
                                      static_cast<std::uint32_t>(left),
                                      static_cast<std::uint32_t>(top),
                                      static_cast<std::uint32_t>(right),
                                      static_cast<std::uint32_t>(bottom)};
    for (int i = 0; i < 11; ++i)
        PutLe32(bytes.data() + 4 * i, values[i]);
    return bytes;
}

std::optional<WindowPlacement> WindowPlacement::Decode(const std::vector<std::uint8_t>& bytes)
{
    // A value of any other length is not a placement this program wrote: reading it could
    // run past its end or take foreign bytes for a rectangle.
    if (bytes.size() != kSize)
        return std::nullopt;
    WindowPlacement placement;
    placement.flags = GetLe32(bytes.data() + 4);
    placement.showCmd = GetLe32(bytes.data() + 8);
    placement.left = static_cast<std::int32_t>(GetLe32(bytes.data() + 28));
    placement.top = static_cast<std::int32_t>(GetLe32(bytes.data() + 32));
    placement.right = static_cast<std::int32_t>(GetLe32(bytes.data() + 36));
    placement.bottom = static_cast<std::int32_t>(GetLe32(bytes.data() + 40));
    return placement;
}

bool RuzaruWindowOnVirtualScreen(QWidget* window)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!window || !screen)
        return false;
    const QRect desktop = screen->virtualGeometry();
    const QRect rect(window->pos(), window->size());
    if (desktop.contains(rect))
        return false;
    const QWidget* owner = window->parentWidget();
    const QRect around = owner ? QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size())
                               : screen->availableGeometry();
    window->move(around.center() - QPoint(rect.width() / 2, rect.height() / 2));
    return true;
}

FrameTabControl::FrameTabControl(ChatFrameWindow* frame) : QTabWidget(frame), m_frame(frame)
{
    setTabsClosable(true);
    setDocumentMode(true);
    connect(this, &QTabWidget::tabCloseRequested, m_frame, &ChatFrameWindow::CloseTab);
}

void FrameTabControl::tabInserted(int index)
{
    QTabWidget::tabInserted(index);
    m_frame->Renumber();
}

void FrameTabControl::tabRemoved(int index)
{
    QTabWidget::tabRemoved(index);
    m_frame->Renumber();
}

ChatFrameWindow::ChatFrameWindow(bool shared)
    : QMainWindow(nullptr), ChatFrame(shared), m_router(new platform::ui::CommandRouter(this))
{
    setObjectName(QStringLiteral("chatFrame"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowIcon(platform::ui::LoadIconById(2036));
    m_tabs = new FrameTabControl(this);
    setCentralWidget(m_tabs);
    // The tabs' status pictures count from the protocol plug-ins' first image indexes.
    BuildProtocolImageList();
    m_status = platform::ui::NewPlainLabel(this);
    m_status->setObjectName(QStringLiteral("statusPane"));
    m_status->setPixmap(platform::ui::LoadIconById(2005).pixmap(16, 16));
    m_status->setToolTip(platform::ui::PlainToolTip(QString::fromStdString(LoadResString(32787))));
    statusBar()->addWidget(m_status);
    connect(m_tabs, &QTabWidget::currentChanged, this, &ChatFrameWindow::OnCurrentChanged);
    RegisterCommands();
    LoadMenuBar();
    connect(menuBar(), &QMenuBar::triggered, this, [this](QAction* action) {
        const auto id = static_cast<int>(platform::ui::GetActionCommandId(action));
        if (id != 0)
            m_router->Invoke(id);
    });
    platform::ui::SetPlainWindowTitle(this, QString::fromStdString(GetProductName()));
    resize(kDefaultWidth, kDefaultHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(kDefaultWidth / 2, kDefaultHeight / 2));
    RestorePlacement();
    qApp->installEventFilter(this);
}

ChatFrameWindow::~ChatFrameWindow()
{
    qApp->removeEventFilter(this);
    // The chat windows stay with the chat manager; only their windows go with the frame.
    for (const auto& [dlg, window] : m_windows)
        dlg->DetachFromFrame();
}

void ChatFrameWindow::ForgetLastFrame()
{
    LastFrame() = nullptr;
}

void ChatFrameWindow::RestorePlacement()
{
    const std::vector<std::uint8_t> stored =
        Settings().GetRegistry().GetBinary(kPlacementKey, kPlacementValue);
    if (const std::optional<WindowPlacement> placement = WindowPlacement::Decode(stored)) {
        // Damaged edges can lie so far apart that their distance does not fit a number.
        const std::int64_t width = std::int64_t{placement->right} - placement->left;
        const std::int64_t height = std::int64_t{placement->bottom} - placement->top;
        constexpr std::int64_t kLargest = std::numeric_limits<int>::max();
        if (width > 0 && height > 0 && width <= kLargest && height <= kLargest) {
            move(placement->left, placement->top);
            resize(static_cast<int>(width), static_cast<int>(height));
        }
    }
    ChatFrameWindow* last = LastFrame();
    if (last && last != this &&
        !(last->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
        move(last->pos() + QPoint(kCascade, kCascade));
    LastFrame() = this;
    RuzaruWindowOnVirtualScreen(this);
    // Within the screens' bounding box is not yet on a screen: the gap beside a smaller
    // second screen is neither.
    platform::ui::KeepOnScreen(*this);
}

void ChatFrameWindow::SavePlacement()
{
    WindowPlacement placement;
    placement.showCmd = 1;
    const QRect normal = (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))
                             ? normalGeometry()
                             : QRect(pos(), size());
    placement.left = normal.left();
    placement.top = normal.top();
    placement.right = normal.left() + normal.width();
    placement.bottom = normal.top() + normal.height();
    const auto bytes = placement.Encode();
    Settings().GetRegistry().SetBinary(kPlacementKey, kPlacementValue, bytes);
}

void ChatFrameWindow::LoadMenuBar()
{
    m_menu = LoadChatMenu();
    RemoveForbiddenMenuItems(m_menu);
    QMenuBar* bar = menuBar();
    platform::ui::ClearMenuBar(bar);
    for (int position = 0; position < m_menu.GetMenuItemCount(); ++position) {
        const platform::MenuItem* item = m_menu.ItemAt(position);
        if (!item || !item->subMenu)
            continue;
        platform::ui::FillQMenu(bar->addMenu(QString::fromStdString(item->text)), *item->subMenu,
                                m_router);
    }
    statusBar()->showMessage(QString::fromStdString(LoadResString(57345)));
}

void ChatFrameWindow::RegisterCommands()
{
    using platform::ui::CmdUI;
    platform::ui::CommandRouter& router = *m_router;
    const auto post = [](int id) {
        platform::PostMessage(GetMainWindow(), platform::WM_COMMAND,
                              static_cast<platform::WPARAM>(id), 0);
    };
    for (const StatusCommand& entry : kStatusCommands) {
        router.SetHandler(entry.command, [post, id = entry.command] { post(id); });
        router.SetUpdateRule(entry.command, [status = entry.status](CmdUI& ui) {
            const SessionContext& session = GetSessionContext();
            ui.Enable(!(session.sessionReady && session.status == status));
        });
    }
    for (int id : kMainWindowCommands)
        router.SetHandler(id, [post, id] { post(id); });
    for (const AccountCommand& entry : kAccountCommands)
        router.SetHandler(entry.command, [post, id = entry.mainCommand] { post(id); });
    router.SetUpdateRule(kCmdEditProfile, [](CmdUI& ui) {
        ui.Enable(GetSessionContext().signedIn &&
                  GetRightsManager().HasRight("OPERATORS_EDIT_MY_PROFILE"));
    });
    for (const SettingToggle& toggle : kToggles) {
        router.SetHandler(toggle.command, [this, key = toggle.key] { ToggleSetting(key); });
        router.SetUpdateRule(toggle.command, [key = toggle.key](CmdUI& ui) {
            ui.SetCheck(Settings().GetBoolSetting(key) ? 1 : 0);
        });
    }
    router.SetHandler(kCmdStack, [] {
        ChatManager::Instance().StackChatWindows(!Settings().GetBoolSetting("ChatWindowStack"));
    });
    router.SetUpdateRule(kCmdStack, [](CmdUI& ui) {
        ui.SetCheck(Settings().GetBoolSetting("ChatWindowStack") ? 1 : 0);
    });
    router.SetHandler(kCmdStatusBar,
                      [this] { statusBar()->setVisible(!statusBar()->isVisible()); });
    router.SetUpdateRule(kCmdStatusBar,
                         [this](CmdUI& ui) { ui.SetCheck(statusBar()->isVisible() ? 1 : 0); });
    router.SetHandler(kCmdCloseWindow, [this] {
        SetMayShow(false);
        hide();
        ReleaseWhileClosed();
    });
    router.SetHandler(kCmdSend, [this] {
        if (ChatDlg* dlg = GetCurrentChatWindow())
            dlg->OnSend();
    });
    router.SetHandler(kCmdClearChat, [this] { ClearCurrentChat(); });
    // "New Task": an event in the own calendar, this window its window's parent.
    router.SetHandler(kChatCmdNewTask, [this] {
        CalendarPage* page = GetMainCalendarPage();
        if (GetCurrentChatWindow() && page)
            page->NewEvent(this);
    });
    router.SetUpdateRule(kChatCmdNewTask, [this](CmdUI& ui) {
        const CalendarPage* page = GetMainCalendarPage();
        ui.Enable(GetCurrentChatWindow() && page && page->GetCalendarProviderConst() &&
                  page->CanEditEvent(nullptr));
    });
    router.SetHandler(kCmdIdentityPanel, [this] {
        if (ChatDlg* dlg = GetCurrentChatWindow())
            dlg->ToggleProfile();
    });
    router.SetUpdateRule(kCmdIdentityPanel, [this](CmdUI& ui) {
        const ChatDlg* dlg = GetCurrentChatWindow();
        ui.Enable(dlg != nullptr);
        ui.SetCheck(dlg && dlg->IsProfileExpanded() ? 1 : 0);
    });
    for (int id : {kCmdReportProblem, kCmdSupport1, kCmdSupport2}) {
        router.SetHandler(id, [this] {
            std::string address = LoadResString(kSupportAddressId);
            std::erase(address, ' ');
            OpenUrlOrShowError(address, this);
        });
    }
    // Printing and finding work on the current chat's message view.
    router.SetHandler(kCmdPrint, [this] {
        if (ChatDlgWindow* window = GetChatWindow(GetCurrentChatWindow()))
            window->GetMessageView()->PrintContent();
    });
    router.SetHandler(kCmdFindMessage, [this] {
        if (ChatDlgWindow* window = GetChatWindow(GetCurrentChatWindow()))
            window->GetMessageView()->ShowFind();
    });
    // The chat window's own commands, with their enable and check rules.
    for (int id : {kChatCmdSave, kChatCmdAddPeople, kChatCmdSendDocument, kChatCmdSendEmail,
                   kChatCmdViewProfile, kChatCmdTranscript, kChatCmdPrivateChat,
                   kChatCmdBusinessChat, kChatCmdLink, kChatCmdCopy, kChatCmdSelectAll}) {
        router.SetHandler(id, [this, id] {
            if (ChatDlg* dlg = GetCurrentChatWindow())
                RunChatCommand(*dlg, id);
        });
        router.SetUpdateRule(id, [this, id](CmdUI& ui) {
            const ChatCommandState state = GetChatCommandState(GetCurrentChatWindow(), id);
            ui.Enable(state.enabled);
            // Only the two chat modes carry a mark; a check state would give the others an
            // empty box in the menu.
            if (id == kChatCmdPrivateChat || id == kChatCmdBusinessChat)
                ui.SetCheck(state.checked ? 1 : 0);
        });
    }
    // The commands on the current chat need one.
    for (int id : {kCmdSend, kCmdClearChat, kCmdPrint, kCmdFindMessage}) {
        router.SetUpdateRule(id,
                             [this](CmdUI& ui) { ui.Enable(GetCurrentChatWindow() != nullptr); });
    }
}

void ChatFrameWindow::ToggleSetting(const char* key)
{
    const bool on = !Settings().GetBoolSetting(key);
    Settings().SetIntSetting(key, on ? 1 : 0, true);
    if (std::string_view(key) == "UseChatLargeFont")
        ChatManager::Instance().ApplyChatFontToAll();
}

void ChatFrameWindow::ClearCurrentChat()
{
    ChatDlg* dlg = GetCurrentChatWindow();
    if (!dlg)
        return;
    if (ChatDlgWindow* window = GetChatWindow(dlg))
        window->GetMessageView()->Clear();
    dlg->ForgetLastLine();
}

ChatDlg* ChatFrameWindow::GetCurrentChatWindow() const
{
    return GetTabChat(m_tabs->currentIndex());
}

void ChatFrameWindow::FocusCurrentInput()
{
    if (ChatDlgWindow* window = GetChatWindow(GetCurrentChatWindow()))
        window->GetInputPane()->GetInput()->setFocus();
}

bool ChatFrameWindow::HandleForwardedCommand(int commandId)
{
    ChatDlg* dlg = GetCurrentChatWindow();
    ChatDlgWindow* window = GetChatWindow(dlg);
    if (!window)
        return false;
    const QWidget* focus = QApplication::focusWidget();
    const bool inChat = focus && (window->GetInputPane()->isAncestorOf(focus) ||
                                  focus == window->GetMessageView() ||
                                  window->GetMessageView()->isAncestorOf(focus));
    if (!inChat)
        return false;
    switch (commandId) {
    case kCmdSend:
        dlg->OnSend();
        break;
    case kCmdCloseTab:
        CloseTab(m_tabs->currentIndex());
        break;
    case kCmdFindBox:
        window->GetMessageView()->ShowFind();
        break;
    case kCmdNextTab:
        if (m_tabs->count() > 0)
            SelectTab((m_tabs->currentIndex() + 1) % m_tabs->count());
        break;
    case kCmdRecall:
        dlg->RecallLastMessage();
        break;
    default:
        break;
    }
    return true;
}

void ChatFrameWindow::Install()
{
    SetChatFrameFactory([](bool shared) -> ChatFrame* { return new ChatFrameWindow(shared); });
    InstallChatCommandHost();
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
    // A nick or a conference name: shown as it is, no access key, one line.
    const int index = m_tabs->addTab(
        window, platform::ui::PlainCaption(QString::fromStdString(dlg->GetTabCaption())));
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
        // The mark goes with the count: a mark kept without it would never blink for the
        // chat's next line, and selecting the chat later would take another tab's count.
        dlg->ClearUnreadMark();
        m_unreadTabs = std::max(0, m_unreadTabs - 1);
        if (m_unreadTabs == 0)
            KillTimer(kBlinkTimer);
    }
    // The tab the toolkit brings forward in its place is told so while the tab is removed:
    // its chat must know its new index by then, or it takes itself for a background tab.
    Renumber();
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
    if (m_tabs->count() == 0)
        return;
    const int clamped = std::clamp(index, 0, m_tabs->count() - 1);
    if (GetTabChat(index)) {
        m_tabs->setCurrentIndex(index);
        OnCurrentChanged(index);
        FocusCurrentInput();
    } else {
        m_tabs->setCurrentIndex(clamped);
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
        m_tabs->setTabText(index, platform::ui::PlainCaption(QString::fromStdString(caption)));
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
    m_tabs->setTabIcon(index, TabIcon(image));
}

QIcon ChatFrameWindow::TabIcon(int image)
{
    // The tab control's pictures: a contact's status by its index in the protocol image list
    // (made again here, so that it holds the protocol plug-ins of now), and the pictures of a
    // visitor's, a supervised and a conference chat under their command numbers, far above.
    const PluginImageList protocolImages = BuildProtocolImageList();
    if (image >= 0 && static_cast<std::size_t>(image) < protocolImages.size())
        return PluginImageIcon(protocolImages[static_cast<std::size_t>(image)]);
    return platform::ui::LoadIconById(image);
}

void ChatFrameWindow::SetTitle(const std::string& title)
{
    // The title holds visitors' nicks.
    platform::ui::SetPlainWindowTitle(this, QString::fromStdString(title));
}

void ChatFrameWindow::ShowAndActivate()
{
    StopFlashing();
    if (!GetMayShow())
        return;
    // A frame already open is where the operator keeps it: showing a chat in it does not
    // move it.
    const bool away = isHidden() || (windowState() & Qt::WindowMinimized);
    if (windowState() & Qt::WindowMinimized)
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    // A closed frame waits hidden at its place, which may since have gone with a display that
    // was unplugged or a resolution that went down.
    if (away)
        platform::ui::KeepOnScreen(*this);
    // A line that opens the frame while a modal window waits leaves that window above it.
    platform::ui::RaiseBelowModal(*this, true);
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
                OnFlashTick();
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

void ChatFrameWindow::OnFlashTick()
{
    if (isActiveWindow() && !(windowState() & Qt::WindowMinimized) && isVisible()) {
        StopFlashing();
        FocusCurrentInput();
        return;
    }
    // Flashes the task-bar entry once more; the frame was not in front.
    QApplication::alert(this, kTimerPeriodMs);
    m_flashWasActive = false;
}

void ChatFrameWindow::StopFlashing()
{
    if (IsTimerRunning(kFlashTimer)) {
        KillTimer(kFlashTimer);
        if (m_activateAfterFlash && m_flashWasActive)
            activateWindow();
    }
    m_activateAfterFlash = false;
    m_flashWasActive = false;
}

void ChatFrameWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() &&
        IsTimerRunning(kFlashTimer)) {
        StopFlashing();
        FocusCurrentInput();
    }
}

bool ChatFrameWindow::eventFilter(QObject* watched, QEvent* event)
{
    // A key pressed anywhere in the frame ends the flash a new line started.
    if (event->type() == QEvent::KeyPress && m_activateAfterFlash && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this)
        StopFlashing();
    return QMainWindow::eventFilter(watched, event);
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
    // The pane's text goes; its picture stays for the chats that still run.
    statusBar()->clearMessage();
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
    // The question of a conference's tab runs its own loop: another operator's sign-in ends
    // the session then, and its chat windows go with this frame.
    const QPointer<ChatFrameWindow> self = this;
    dlg->CloseTab();
    if (!self)
        return;
    if (m_tabChats.empty()) {
        SetMayShow(false);
        hide();
        ReleaseWhileClosed();
    }
}

void ChatFrameWindow::closeEvent(QCloseEvent* event)
{
    // Closing only hides the frame; every tab's talk ends, the tabs stay.
    event->ignore();
    SavePlacement();
    StopFlashing();
    hide();
    SetMayShow(false);
    ReleaseWhileClosed();
    const std::vector<ChatDlg*> chats = m_tabChats;
    for (ChatDlg* dlg : chats)
        dlg->OnFrameClosed();
}

void ChatFrameWindow::ReleaseWhileClosed()
{
    // A closed frame stays hidden with its chats until one of them is opened again, which
    // for most chats of the day never comes (with a frame per chat, every chat the operator
    // ends). What it would keep for nothing goes: the chats' pages, as a closed tab's does,
    // so that they do not each keep a renderer, and the frame's window-sized picture, which
    // is painted anew when the frame shows again.
    for (const auto& entry : m_windows)
        entry.second->GetMessageView()->DiscardPage();
    if (QBackingStore* store = backingStore())
        store->resize(QSize(1, 1));
}

} // namespace vexlo
