#include "contacts/rizerod_menus.h"
#include "contacts/rizerod_store.h"
#include "controls/markup/markup_element.h"
#include "controls/markup_static.h"
#include "conversations/chat_commands.h"
#include "conversations/chat_dlg.h"
#include "conversations/chat_manager.h"
#include "conversations/chat_window_registry.h"
#include "conversations/ui/chat_cards.h"
#include "conversations/ui/chat_dlg_window.h"
#include "conversations/ui/chat_frame_window.h"
#include "conversations/ui/chat_link_dlg.h"
#include "conversations/ui/chat_pane.h"
#include "conversations/ui/html_chat_dlg.h"
#include "core/message_box.h"
#include "core/plugin.h"
#include "core/protocol_services.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/url_opener.h"
#include "platform/registry/registry.h"
#include "platform/ui/commands.h"
#include "platform/ui/plain_text.h"
#include "tests/controls/markup_test_support.h"
#include "tests/support/cut_texts.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/open_modal_box.h"
#include "tests/support/qt_app.h"
#include "tests/support/recorded_boxes.h"
#include "tests/support/temp_home.h"
#include "tests/testserver/sign_in_fixture.h"
#include "visitors/visitors_manager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace vexlo;

namespace {

// The frame on its own, offscreen, with the program's settings and rights.
class ChatFrameWindowTest : public test::SignInFixture
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        SignInFixture::SetUp();
        GetSessionContext().communicatorMode = false;
        Settings().SetAt("ChatWindowStack", "1");
        Registry().DeleteKey("ChatWindow");
        // The card's state is stored whenever a test switches it: each test starts with the
        // program's default, the card expanded.
        Settings().SetIntSetting("ShowChatProfile", 1, true);
        ChatFrameWindow::ForgetLastFrame();
        VisitorsManager::Instance().Clear();
        ChatFrameWindow::Install();
    }
    void TearDown() override
    {
        ChatManager::Instance().CloseAllChatWindows();
        for (ChatFrameWindow* frame : m_frames)
            delete frame;
        QApplication::processEvents();
        SetChatFrameFactory(nullptr);
        ChatFrameWindow::ForgetLastFrame();
        VisitorsManager::Instance().Clear();
        GetRightsManager().ClearRights();
        GetSessionContext().sessionReady = false;
        Settings().SetIntSetting("ShowChatProfile", 1, true);
        SignInFixture::TearDown();
    }

    static Preferences& Settings() { return GetSessionContext().settings; }
    static platform::Registry& Registry() { return Settings().GetRegistry(); }

    ChatFrameWindow* NewFrame(bool shared = false)
    {
        m_frames.push_back(new ChatFrameWindow(shared));
        return m_frames.back();
    }

    static void StorePlacement(const std::vector<std::uint8_t>& bytes)
    {
        Registry().SetBinary("ChatWindow", "Placement", bytes);
    }
    static std::vector<std::uint8_t> PlacementBytes(int left, int top, int right, int bottom)
    {
        WindowPlacement placement;
        placement.left = left;
        placement.top = top;
        placement.right = right;
        placement.bottom = bottom;
        const auto bytes = placement.Encode();
        return {bytes.begin(), bytes.end()};
    }

    // Visitors' chats with one line each, the first one opened in the shared frame.
    std::vector<ChatDlg*> OpenVisitorChats(const std::vector<std::string>& ids)
    {
        std::vector<ChatDlg*> chats;
        int group = 2000;
        for (const std::string& id : ids) {
            ResourceRef<Visitor> visitor = VisitorsManager::Instance().FindVisitor(id, true);
            visitor->SetProperty(id, "nick");
            VisitorsManager::Instance().AddVisitor(visitor.Get());
            SendLine(id, std::to_string(group++));
            chats.push_back(ChatManager::Instance().FindChat(id));
        }
        return chats;
    }
    // A visitor's "Hello" in the chat group, under the name given (the id when none).
    static void SendLine(const std::string& id, const std::string& group,
                         const std::optional<std::string>& name = std::nullopt)
    {
        Chat line;
        line.protocol = "ZENTRAVO";
        line.text = "Hello";
        line.from = id;
        line.userId = id;
        line.name = name.value_or(id);
        line.group = group;
        ASSERT_TRUE(ChatManager::Instance().HandleVisitorMessage(line));
    }

    std::vector<ChatFrameWindow*> m_frames;
};

TEST_F(ChatFrameWindowTest, PlacementRoundTripsAs44Bytes)
{
    const auto bytes = PlacementBytes(10, 20, 410, 320);
    ASSERT_EQ(bytes.size(), 44u);
    // Length, flags, show state, then the minimised and maximised points and the rectangle.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 12),
              (std::vector<std::uint8_t>{44, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 28, bytes.end()),
              (std::vector<std::uint8_t>{10, 0, 0, 0, 20, 0, 0, 0, 154, 1, 0, 0, 64, 1, 0, 0}));
    const std::optional<WindowPlacement> back = WindowPlacement::Decode(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->left, 10);
    EXPECT_EQ(back->top, 20);
    EXPECT_EQ(back->right, 410);
    EXPECT_EQ(back->bottom, 320);
}

struct StoredPlacementCase
{
    const char* name;
    std::vector<std::uint8_t> stored;
    bool applied;
};

TEST_F(ChatFrameWindowTest, OnlyA44BytePlacementIsApplied)
{
    std::vector<std::uint8_t> longer = PlacementBytes(30, 40, 330, 340);
    longer.resize(60, 0x7F);
    std::vector<std::uint8_t> shorter = PlacementBytes(30, 40, 330, 340);
    shorter.resize(43);
    const StoredPlacementCase cases[] = {
        {"44 bytes", PlacementBytes(30, 40, 330, 340), true},
        {"60 bytes", longer, false},
        {"43 bytes", shorter, false},
        {"empty", {}, false},
    };
    for (const StoredPlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        ChatFrameWindow::ForgetLastFrame();
        StorePlacement(c.stored);
        ChatFrameWindow* frame = NewFrame();
        if (c.applied) {
            EXPECT_EQ(frame->pos(), QPoint(30, 40));
            EXPECT_EQ(frame->size(), QSize(300, 300));
        } else {
            EXPECT_EQ(frame->size(),
                      QSize(ChatFrameWindow::kDefaultWidth, ChatFrameWindow::kDefaultHeight));
        }
    }
}

// A stored rectangle whose edges are damaged (the right edge before the left one, so far apart
// that their distance does not fit a number) is no placement: the frame keeps its own size. One
// stored on a larger display shrinks to the screen. Either way the frame opens on the screen.
TEST_F(ChatFrameWindowTest, ADamagedOrOversizedPlacementOpensTheFrameOnTheScreen)
{
    constexpr int kMin = std::numeric_limits<int>::min();
    constexpr int kMax = std::numeric_limits<int>::max();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize defaultSize(ChatFrameWindow::kDefaultWidth, ChatFrameWindow::kDefaultHeight);
    const StoredPlacementCase cases[] = {
        {"edges crossed far apart", PlacementBytes(2147483000, 10, -2147483000, 300), false},
        {"edges at the ends of the numbers", PlacementBytes(kMin, kMin, kMax, kMax), false},
        {"at the end of the numbers", PlacementBytes(kMax - 300, kMax - 300, kMax, kMax), true},
        {"at the start of the numbers", PlacementBytes(kMin, kMin, kMin + 300, kMin + 300), true},
        {"larger than the screen",
         PlacementBytes(area.left(), area.top(), area.right() + 90000, area.bottom() + 70000),
         true},
    };
    for (const StoredPlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        ChatFrameWindow::ForgetLastFrame();
        StorePlacement(c.stored);
        ChatFrameWindow* frame = NewFrame();
        const QRect placed(frame->pos(), frame->size());
        EXPECT_TRUE(area.contains(placed))
            << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
        if (!c.applied) {
            EXPECT_EQ(frame->size(), defaultSize);
        }
    }
}

// A closed frame stays hidden at its place until a chat opens it again, perhaps after the
// display it was on was unplugged or the resolution went down: it opens on the screen.
TEST_F(ChatFrameWindowTest, AHiddenFrameShownAgainAfterTheDisplayChangedOpensOnTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const struct
    {
        const char* name;
        QRect left;
    } cases[] = {
        {"on a display to the right that is gone",
         QRect(area.right() + 900, area.top() + 50, 300, 200)},
        {"larger than the screen now", QRect(area.topLeft(), area.size() + QSize(400, 300))},
        {"partly above the screen's top", QRect(area.left() + 20, area.top() - 100, 300, 200)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChatFrameWindow* frame = NewFrame();
        frame->setGeometry(c.left);
        frame->SetMayShow(true);
        frame->ShowAndActivate();
        QApplication::processEvents();
        const QRect placed = frame->frameGeometry();
        EXPECT_TRUE(frame->isVisible());
        EXPECT_TRUE(area.contains(placed))
            << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
        frame->hide();
    }
}

// A frame already open stays where the operator keeps it, partly beyond the screen's edge
// included, when a chat is shown in it: it does not jump away under the operator's hand.
TEST_F(ChatFrameWindowTest, AnOpenFrameStaysWhereItIsWhenAChatIsShownInIt)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const struct
    {
        const char* name;
        QRect kept;
    } cases[] = {
        {"partly beyond the screen's right edge",
         QRect(area.right() - 150, area.top() + 50, 300, 200)},
        {"partly below the screen's bottom", QRect(area.left() + 40, area.bottom() - 80, 300, 200)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChatFrameWindow* frame = NewFrame();
        frame->SetMayShow(true);
        frame->ShowAndActivate();
        QApplication::processEvents();
        frame->move(c.kept.topLeft());
        frame->resize(c.kept.size() - (frame->frameGeometry().size() - frame->size()));
        QApplication::processEvents();
        const QRect before = frame->frameGeometry();
        ASSERT_FALSE(area.contains(before));
        frame->ShowAndActivate();
        QApplication::processEvents();
        EXPECT_EQ(frame->frameGeometry(), before);
        frame->hide();
    }
}

TEST_F(ChatFrameWindowTest, SecondFrameCascadesUnlessTheFirstIsMaximised)
{
    StorePlacement(PlacementBytes(50, 60, 350, 360));
    ChatFrameWindow* first = NewFrame();
    ChatFrameWindow* second = NewFrame();
    EXPECT_EQ(second->pos(), first->pos() + QPoint(20, 20));

    second->setWindowState(Qt::WindowMaximized);
    ChatFrameWindow* third = NewFrame();
    EXPECT_EQ(third->pos(), QPoint(50, 60)) << "the stored placement, not a cascade";
}

TEST_F(ChatFrameWindowTest, AFrameOffTheVirtualScreenIsCentred)
{
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    StorePlacement(PlacementBytes(desktop.right() + 500, desktop.bottom() + 500,
                                  desktop.right() + 700, desktop.bottom() + 650));
    ChatFrameWindow* frame = NewFrame();
    EXPECT_EQ(frame->size(), QSize(200, 150));
    EXPECT_TRUE(desktop.contains(QRect(frame->pos(), frame->size())))
        << frame->pos().x() << "," << frame->pos().y();
}

TEST_F(ChatFrameWindowTest, ClosingStoresThePlacementForTheNextFrame)
{
    ChatFrameWindow* frame = NewFrame();
    frame->move(40, 30);
    frame->resize(320, 280);
    frame->close();
    const std::optional<WindowPlacement> stored =
        WindowPlacement::Decode(Registry().GetBinary("ChatWindow", "Placement"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->showCmd, 1u);
    EXPECT_EQ(
        QRect(QPoint(stored->left, stored->top), QPoint(stored->right - 1, stored->bottom - 1)),
        QRect(40, 30, 320, 280));
    ChatFrameWindow::ForgetLastFrame();
    EXPECT_EQ(NewFrame()->pos(), QPoint(40, 30));
}

struct ToggleCase
{
    int command;
    const char* key;
};

TEST_F(ChatFrameWindowTest, TogglesAreStoredAtOnce)
{
    const ToggleCase cases[] = {
        {32845, "ChatWindowShowTimestamp"},
        {35441, "UseChatLargeFont"},
        {32858, "SoundEnabled"},
        {32837, "Autoenter"},
    };
    ChatFrameWindow* frame = NewFrame();
    platform::ui::CommandRouter& router = frame->GetRouter();
    for (const ToggleCase& c : cases) {
        SCOPED_TRACE(c.key);
        Settings().SetIntSetting(c.key, 0, true);
        ASSERT_TRUE(router.Invoke(c.command));
        EXPECT_TRUE(Settings().GetBoolSetting(c.key));
        EXPECT_EQ(Registry().GetString("Settings", c.key), "1");
        EXPECT_EQ(router.QueryState(c.command).check, 1);
        ASSERT_TRUE(router.Invoke(c.command));
        EXPECT_EQ(Registry().GetString("Settings", c.key), "0");
        EXPECT_EQ(router.QueryState(c.command).check, 0);
    }
}

// "Report a Problem" (and the support items) open the program's support page: when the
// desktop does not take it, a box names the page and says why.
TEST_F(ChatFrameWindowTest, ASupportPageThatCannotBeOpenedIsTold)
{
    std::vector<std::string> opened;
    const UrlOpener previous = SetUrlOpener([&](const std::string& address) {
        opened.push_back(address);
        return false;
    });
    ChatFrameWindow* frame = NewFrame();
    const std::string page = "https://www.vexlopro.example/report-a-problem/";
    for (const int command : {34213, 32892, 32846}) {
        SCOPED_TRACE(command);
        opened.clear();
        const std::size_t boxes = m_boxes.Texts().size();
        ASSERT_TRUE(frame->GetRouter().Invoke(command));
        EXPECT_EQ(opened, std::vector<std::string>{page});
        const std::vector<std::string> texts = m_boxes.Texts();
        ASSERT_EQ(texts.size(), boxes + 1);
        EXPECT_EQ(texts.back(), FormatResString2(61521, FormatResString(61011, IsolateText(page)),
                                                 LoadResString(61525)));
    }
    SetUrlOpener(previous);
}

TEST_F(ChatFrameWindowTest, StatusItemsAreDisabledForTheStatusSignedInWith)
{
    const std::pair<int, int> items[] = {
        {34224, kStatusOnline}, {34221, kStatusFreeForChat}, {34222, kStatusFreeForCall},
        {32780, kStatusAway},   {34233, kStatusInvisible},
    };
    ChatFrameWindow* frame = NewFrame();
    SessionContext& session = GetSessionContext();
    session.sessionReady = true;
    for (const auto& [current, status] : items) {
        session.status = status;
        for (const auto& [command, other] : items) {
            SCOPED_TRACE(testing::Message() << "status " << status << ", command " << command);
            EXPECT_EQ(frame->GetRouter().QueryState(command).enabled, command != current);
        }
    }
}

TEST_F(ChatFrameWindowTest, CommandsOfLaterWindowsStayDisabled)
{
    ChatFrameWindow* frame = NewFrame();
    // Transcript, conference, files, mail, task, profile, history, private mode, copy,
    // identity panel, printing and finding without a chat.
    for (int command : {32840, 32872, 32919, 32896, 34394, 32826, 32827, 35103, 34186, 57634, 57642,
                        35020, 57636, 34511}) {
        SCOPED_TRACE(command);
        EXPECT_FALSE(frame->GetRouter().QueryState(command).enabled);
    }
    EXPECT_TRUE(frame->GetRouter().QueryState(32887).enabled) << "Diagnostics";
    EXPECT_TRUE(frame->GetRouter().QueryState(32839).enabled) << "Close Window";
}

// The chat's commands carry no check mark, so no empty box shows beside them; the two chat
// modes are the ones with a mark.
TEST_F(ChatFrameWindowTest, OnlyTheChatModesCarryACheckMark)
{
    ChatFrameWindow* frame = NewFrame();
    for (int command :
         {kChatCmdSave, kChatCmdAddPeople, kChatCmdSendDocument, kChatCmdSendEmail,
          kChatCmdViewProfile, kChatCmdTranscript, kChatCmdLink, kChatCmdCopy, kChatCmdSelectAll}) {
        SCOPED_TRACE(command);
        EXPECT_FALSE(frame->GetRouter().QueryState(command).check.has_value());
    }
    for (int command : {kChatCmdPrivateChat, kChatCmdBusinessChat}) {
        SCOPED_TRACE(command);
        EXPECT_TRUE(frame->GetRouter().QueryState(command).check.has_value());
    }
}

struct ForwardCase
{
    int command;     // the frame's
    int mainCommand; // what the main window receives
};

TEST_F(ChatFrameWindowTest, StatusAndAccountItemsAreCarriedOutByTheMainWindow)
{
    GetSessionContext().sessionReady = true;
    GetSessionContext().status = kStatusAway;
    const ForwardCase cases[] = {
        {34224, 34224}, {34221, 34221}, {34222, 34222}, {34233, 34233}, {34523, 34523},
        {34230, 34230}, {34516, 34516}, {34517, 34517}, {32841, 32783},
    };
    ChatFrameWindow* frame = NewFrame();
    for (const ForwardCase& c : cases) {
        SCOPED_TRACE(c.command);
        m_mainWindowCommands.clear();
        ASSERT_TRUE(frame->GetRouter().Invoke(c.command));
        EXPECT_TRUE(WaitUntil([this] { return !m_mainWindowCommands.empty(); }));
        EXPECT_EQ(m_mainWindowCommands,
                  std::vector<platform::WPARAM>{static_cast<platform::WPARAM>(c.mainCommand)});
    }
    EXPECT_FALSE(frame->GetRouter().QueryState(32780).enabled) << "already away";

    // The own profile needs the sign-in and the right.
    GetSessionContext().signedIn = true;
    EXPECT_FALSE(frame->GetRouter().QueryState(34515).enabled);
    GetRightsManager().SetRight("OPERATORS_EDIT_MY_PROFILE", "1");
    EXPECT_TRUE(frame->GetRouter().QueryState(34515).enabled);
    GetSessionContext().signedIn = false;
    EXPECT_FALSE(frame->GetRouter().QueryState(34515).enabled);
}

struct RightCase
{
    const char* right; // granted or not
    int command;
};

TEST_F(ChatFrameWindowTest, TheMenuBarIsPrunedByRights)
{
    const RightCase cases[] = {
        {"APPLICATION_OBJ_CREATE_CONFERENCE", 32872},
        {"APPLICATION_OBJ_PRIVATE_CHAT", 35103},
        {"APPLICATION_OBJ_CALLBACK", 34221},
    };
    for (const RightCase& c : cases) {
        SCOPED_TRACE(c.right);
        platform::UINT position = 0;
        GetRightsManager().ClearRights();
        ChatFrameWindow* without = NewFrame();
        EXPECT_EQ(
            without->GetMenu().FindMenuItem(static_cast<platform::UINT>(c.command), &position),
            nullptr);
        GetRightsManager().SetRight(c.right, "1");
        without->LoadMenuBar();
        EXPECT_NE(
            without->GetMenu().FindMenuItem(static_cast<platform::UINT>(c.command), &position),
            nullptr);
    }
}

TEST_F(ChatFrameWindowTest, ReloadingTheMenuBarKeepsOneMenuPerPopup)
{
    // Every open frame takes its menu bar again at each language change.
    ChatFrameWindow* frame = NewFrame();
    const auto menusLeft = [frame] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return frame->menuBar()->findChildren<QMenu*>().size();
    };
    frame->LoadMenuBar();
    const qsizetype once = menusLeft();
    EXPECT_GT(once, 0);
    for (int reload = 0; reload < 5; ++reload)
        frame->LoadMenuBar();
    EXPECT_EQ(menusLeft(), once);
}

TEST_F(ChatFrameWindowTest, TheFrameShowsItsWholeTextsAtTheDesktopFontAndALargerOne)
{
    const std::vector<ChatDlg*> chats = OpenVisitorChats({"v1", "v2"});
    auto* frame = dynamic_cast<ChatFrameWindow*>(chats[0]->GetFrame());
    ASSERT_NE(frame, nullptr);
    frame->show();
    for (const int pointSize : {0, 14}) {
        std::optional<test::LargerFont> font;
        if (pointSize != 0)
            font.emplace(pointSize);
        QApplication::processEvents();
        for (const std::string& cut : test::CutTexts(*frame))
            ADD_FAILURE() << pointSize << " pt: " << cut;
        EXPECT_TRUE(test::FitsSmallScreen(*frame)) << pointSize;
    }
}

TEST_F(ChatFrameWindowTest, UnreadTabsBlinkUntilSelected)
{
    const std::vector<ChatDlg*> chats = OpenVisitorChats({"v1", "v2", "v3"});
    for (const char* id : {"v3", "v2", "v1"})
        ChatManager::Instance().OpenVisitorChat(id);
    auto* frame = dynamic_cast<ChatFrameWindow*>(chats[0]->GetFrame());
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->m_unreadTabs, 0);
    frame->StopFlashing();

    // Three lines in two background tabs.
    SendLine("v2", "2001");
    SendLine("v3", "2002");
    SendLine("v2", "2001");
    EXPECT_EQ(frame->m_unreadTabs, 2);
    EXPECT_TRUE(frame->IsTimerRunning(ChatFrame::kBlinkTimer));
    EXPECT_TRUE(frame->IsTimerRunning(ChatFrame::kFlashTimer)) << "the frame is not in front";

    frame->SelectTab(chats[1]->GetTabIndex());
    EXPECT_EQ(frame->m_unreadTabs, 1);
    EXPECT_TRUE(frame->IsTimerRunning(ChatFrame::kBlinkTimer));
    frame->SelectTab(chats[2]->GetTabIndex());
    EXPECT_EQ(frame->m_unreadTabs, 0);
    EXPECT_FALSE(frame->IsTimerRunning(ChatFrame::kBlinkTimer));

    // ShowAndActivate ends the flash.
    frame->SetMayShow(true);
    frame->ShowAndActivate();
    EXPECT_FALSE(frame->IsTimerRunning(ChatFrame::kFlashTimer));
    EXPECT_FALSE(frame->m_activateAfterFlash);
}

// A visitor who writes again after each close of the tab: the tab comes and goes all day,
// and after the first round no round leaves an object behind in the frame.
TEST_F(ChatFrameWindowTest, ATabClosedAndBroughtBackAgainAndAgainLeavesNothingBehind)
{
    const std::vector<ChatDlg*> chats = OpenVisitorChats({"v1", "v2"});
    auto* frame = dynamic_cast<ChatFrameWindow*>(chats[0]->GetFrame());
    ASSERT_NE(frame, nullptr);
    const auto round = [&] {
        SendLine("v2", "2001");
        ASSERT_GE(chats[1]->GetTabIndex(), 0);
        frame->CloseTab(chats[1]->GetTabIndex());
        ASSERT_LT(chats[1]->GetTabIndex(), 0);
    };
    const auto objectsLeft = [frame] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return frame->findChildren<QObject*>().size();
    };
    ASSERT_NO_FATAL_FAILURE(round());
    const qsizetype afterOne = objectsLeft();
    for (int later = 0; later < 5; ++later)
        ASSERT_NO_FATAL_FAILURE(round());
    EXPECT_EQ(objectsLeft(), afterOne);
}

// Session after session of visitor chats, each ended by the sign-out: once the first sessions
// have made what stays, a session leaves no widget or open file behind.
TEST_F(ChatFrameWindowTest, ADayOfSessionsWithVisitorChatsLeavesNothingBehindPerSession)
{
    ChatManager& chats = ChatManager::Instance();
    const std::vector<test::HostileText>& nicks = test::HostileTexts();
    std::size_t nick = 0;
    int group = 3000;
    const auto session = [&] {
        std::vector<std::string> groups;
        for (const char* id : {"v1", "v2", "v3"}) {
            ResourceRef<Visitor> visitor = VisitorsManager::Instance().FindVisitor(id, true);
            const std::string& name = nicks[nick++ % nicks.size()].text;
            visitor->SetProperty(name, "nick");
            VisitorsManager::Instance().AddVisitor(visitor.Get());
            groups.push_back(std::to_string(group++));
            SendLine(id, groups.back(), name);
        }
        ASSERT_EQ(chats.GetAllChats().size(), 3u);
        // The sign-out's steps for the chats and the visitors.
        chats.CloseAllChatWindows();
        VisitorsManager::Instance().Clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    const auto leftovers = [] {
        std::size_t files = 0;
        std::error_code error;
        for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
             !error && it != std::filesystem::directory_iterator(); it.increment(error))
            ++files;
        return std::pair{static_cast<std::size_t>(QApplication::allWidgets().size()), files};
    };
    for (int warmUp = 0; warmUp < 2; ++warmUp)
        ASSERT_NO_FATAL_FAILURE(session());
    const auto afterWarmUp = leftovers();
    for (int later = 0; later < 3; ++later)
        ASSERT_NO_FATAL_FAILURE(session());
    const auto now = leftovers();
    EXPECT_LE(now.first, afterWarmUp.first) << "widgets";
    EXPECT_LE(now.second, afterWarmUp.second) << "open files";
}

// A tab closed with unread lines and brought back by the chat's next line blinks again, and
// selecting it later takes nothing of another unread tab's blink.
TEST_F(ChatFrameWindowTest, ATabClosedUnreadBlinksForItsNextLine)
{
    const std::vector<ChatDlg*> chats = OpenVisitorChats({"v1", "v2", "v3"});
    for (const char* id : {"v3", "v2", "v1"})
        ChatManager::Instance().OpenVisitorChat(id);
    auto* frame = dynamic_cast<ChatFrameWindow*>(chats[0]->GetFrame());
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->m_unreadTabs, 0);

    SendLine("v2", "2001");
    ASSERT_EQ(frame->m_unreadTabs, 1);
    frame->CloseTab(chats[1]->GetTabIndex());
    EXPECT_EQ(frame->m_unreadTabs, 0);
    EXPECT_FALSE(frame->IsTimerRunning(ChatFrame::kBlinkTimer));

    // The next line brings the tab back, unread.
    SendLine("v2", "2001");
    ASSERT_GE(chats[1]->GetTabIndex(), 0);
    EXPECT_EQ(frame->m_unreadTabs, 1);
    EXPECT_TRUE(frame->IsTimerRunning(ChatFrame::kBlinkTimer));
    SendLine("v3", "2002");
    EXPECT_EQ(frame->m_unreadTabs, 2);

    // Read: the other tab still blinks.
    frame->SelectTab(chats[1]->GetTabIndex());
    EXPECT_EQ(frame->m_unreadTabs, 1);
    EXPECT_TRUE(frame->IsTimerRunning(ChatFrame::kBlinkTimer));
    frame->SelectTab(chats[2]->GetTabIndex());
    EXPECT_EQ(frame->m_unreadTabs, 0);
    EXPECT_FALSE(frame->IsTimerRunning(ChatFrame::kBlinkTimer));
}

TEST_F(ChatFrameWindowTest, AKeyPressInTheFrameStopsTheFlash)
{
    const std::vector<ChatDlg*> chats = OpenVisitorChats({"v1"});
    ChatManager::Instance().OpenVisitorChat("v1");
    auto* frame = dynamic_cast<ChatFrameWindow*>(chats[0]->GetFrame());
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->StartTimer(ChatFrame::kFlashTimer, ChatFrame::kTimerPeriodMs));
    frame->m_activateAfterFlash = true;
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(frame->GetTabs()->currentWidget(), &key);
    EXPECT_FALSE(frame->IsTimerRunning(ChatFrame::kFlashTimer));
    EXPECT_FALSE(frame->m_activateAfterFlash);
}

TEST_F(ChatFrameWindowTest, StackingSwitchMakesThreeFramesThenOne)
{
    const std::vector<ChatDlg*> chats = OpenVisitorChats({"v1", "v2", "v3"});
    for (const char* id : {"v1", "v2", "v3"})
        ChatManager::Instance().OpenVisitorChat(id);
    auto* shared = dynamic_cast<ChatFrameWindow*>(chats[0]->GetFrame());
    ASSERT_NE(shared, nullptr);
    ASSERT_EQ(shared->GetTabCount(), 3);

    ASSERT_TRUE(shared->GetRouter().Invoke(35141));
    EXPECT_EQ(Registry().GetString("Settings", "ChatWindowStack"), "0");
    std::vector<ChatFrame*> frames;
    for (ChatDlg* dlg : chats) {
        ChatFrame* own = dlg->GetFrame();
        ASSERT_NE(own, nullptr);
        EXPECT_FALSE(own->IsShared());
        EXPECT_EQ(own->GetTabCount(), 1);
        EXPECT_TRUE(own->IsVisible());
        EXPECT_EQ(std::count(frames.begin(), frames.end(), own), 0);
        frames.push_back(own);
    }
    EXPECT_EQ(shared->GetTabCount(), 0);

    ASSERT_TRUE(dynamic_cast<ChatFrameWindow*>(frames[0])->GetRouter().Invoke(35141));
    EXPECT_EQ(Registry().GetString("Settings", "ChatWindowStack"), "1");
    for (ChatDlg* dlg : chats)
        EXPECT_EQ(dlg->GetFrame(), shared);
    EXPECT_EQ(shared->GetTabCount(), 3);
}

TEST_F(ChatFrameWindowTest, SslPaneShowsForChatsOnTheOwnNetwork)
{
    const std::vector<ChatDlg*> chats = OpenVisitorChats({"v1"});
    ChatManager::Instance().OpenVisitorChat("v1");
    auto* frame = dynamic_cast<ChatFrameWindow*>(chats[0]->GetFrame());
    ASSERT_NE(frame, nullptr);
    QLabel* pane = frame->GetStatusPane();
    EXPECT_EQ(pane->toolTip(), platform::ui::PlainToolTip(QStringLiteral("SSL connection")));
    EXPECT_FALSE(pane->isHidden()) << "a visitor's chat runs on the own network";
    EXPECT_FALSE(pane->pixmap().isNull());

    GetRizerodStore().StoreNewRizerod("ci1", {{"name", "Ivan"}, {"ICQ", "555"}}, true);
    ChatDlg* outside = ChatManager::Instance().OpenRizerodChat("ci1", "ICQ");
    ASSERT_EQ(outside->GetFrame(), frame);
    EXPECT_TRUE(pane->isHidden());
    frame->SelectTab(chats[0]->GetTabIndex());
    EXPECT_FALSE(pane->isHidden());

    EXPECT_EQ(frame->statusBar()->currentMessage(), QStringLiteral(" "));
    chats[0]->EnableInput(false);
    EXPECT_TRUE(frame->statusBar()->currentMessage().isEmpty()) << "the input is off";
    EXPECT_FALSE(pane->pixmap().isNull()) << "the picture stays for the other chats";
}

// A reply half typed when the chat ends under it (the visitor leaves or goes to a colleague,
// the last member leaves) is not sent and takes no more typing, but stays in the input, where
// the operator can still select it and copy it; Enter there sends nothing and says nothing.
TEST_F(ChatFrameWindowTest, AReplyHalfTypedWhenTheChatEndsCanStillBeCopied)
{
    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    struct Unset
    {
        ~Unset() { SetMessageBoxPresenter(nullptr); }
    } unset;
    GetRizerodStore().StoreNewRizerod("c1", {{"name", "Bob"}}, true);
    struct Case
    {
        const char* name;
        std::function<ChatDlg*()> open;
        std::function<void(ChatDlg&)> end;
    };
    const auto visitorChat = [this]() -> ChatDlg* {
        ChatDlg* dlg = OpenVisitorChats({"v1"}).front();
        ChatManager::Instance().OpenVisitorChat("v1");
        return dlg;
    };
    const Case cases[] = {
        {"visitor left", visitorChat,
         [](ChatDlg&) { ChatManager::Instance().OnClientLeft("v1", false); }},
        {"visitor inactive", visitorChat,
         [](ChatDlg&) { ChatManager::Instance().OnClientLeft("v1", true); }},
        {"visitor transferred", visitorChat,
         [](ChatDlg&) { ChatManager::Instance().OnTransferAnswer("v1", "Sales", true, true); }},
        {"last member left",
         [] { return ChatManager::Instance().OpenRizerodChat("c1", "ZENTRAVO"); },
         [](ChatDlg& dlg) { dlg.RemoveMember("c1", true); }},
    };
    const QString draft = QStringLiteral("Your order left the warehouse on Mon");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChatDlg* dlg = c.open();
        ASSERT_NE(dlg, nullptr);
        auto* frame = dynamic_cast<ChatFrameWindow*>(dlg->GetFrame());
        ASSERT_NE(frame, nullptr);
        ChatPane* pane = frame->GetChatWindow(dlg)->GetInputPane();
        RichEdit* input = pane->GetInput();
        input->setPlainText(draft);
        c.end(*dlg);
        const auto press = [input](Qt::Key key, Qt::KeyboardModifiers modifiers,
                                   const QString& text) {
            QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
            QApplication::sendEvent(input, &event);
        };

        press(Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        // Enter sends nothing whether or not it is the key that sends.
        for (const char* autoenter : {"1", "0"}) {
            Settings().SetAt("Autoenter", autoenter);
            press(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        }
        EXPECT_EQ(input->toPlainText(), draft) << "nothing typed in, nothing sent";
        EXPECT_FALSE(pane->GetSendButton()->isEnabled());
        EXPECT_TRUE(boxes.shown.empty());

        QApplication::clipboard()->setText(QStringLiteral("before"));
        press(Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"));
        EXPECT_EQ(input->toPlainText(), draft) << "nothing pasted in";
        press(Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
        press(Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"));
        EXPECT_EQ(QApplication::clipboard()->text(), draft);
        EXPECT_EQ(input->palette().color(QPalette::Active, QPalette::Text),
                  input->palette().color(QPalette::Disabled, QPalette::Text))
            << "it still looks ended";

        // The chat starting again takes typing as before, after the draft.
        if (dlg->GetRizerodId().empty())
            dlg->AddMember("c1", false, true, false);
        else
            dlg->BindVisitor("v1", false, false);
        input->moveCursor(QTextCursor::End);
        press(Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        EXPECT_EQ(input->toPlainText(), draft + QStringLiteral("x"));
        EXPECT_TRUE(pane->GetSendButton()->isEnabled());
        input->clear();
        ChatManager::Instance().CloseAllChatWindows();
        VisitorsManager::Instance().Clear();
        boxes.shown.clear();
    }
}

TEST_F(ChatFrameWindowTest, TabsShowTheStatusOfTheContactAndTheKindOfChat)
{
    ASSERT_NE(LoadServerPlugin(), nullptr);
    NewFrame();
    ProtocolPlugin* own = FindProtocolPlugin(u"ZENTRAVO");
    ASSERT_NE(own, nullptr);
    const int first = own->GetFirstImage();
    ASSERT_GE(first, 3) << "after the two flags and the conference picture";

    // The own network's offsets: 0 offline, 1 away, 2 available, 3 free for chat, 4 free
    // for call.
    GetRizerodStore().StoreNewRizerod("c1", {{"name", "Bob"}}, true);
    Uin uin;
    uin.network = "ZENTRAVO";
    uin.status = 7;
    uin.value2 = 1;
    GetRizerodStore().FindRizerod("c1")->SetUin("ZENTRAVO", uin);
    EXPECT_EQ(GetRizerodStatusImage("c1", "ZENTRAVO"), first + 1);

    const struct
    {
        int image;
        const char* icon;
    } cases[] = {
        {first, "user-offline"}, {first + 1, "user-away"}, {first + 2, "user-online"},
        {2, "system-users"},     {35158, "im-user"},       {35352, "view-visible"},
        {32872, "system-users"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChatFrameWindow::TabIcon(c.image).name(), QString::fromLatin1(c.icon)) << c.image;
    EXPECT_TRUE(ChatFrameWindow::TabIcon(0).isNull()) << "no flags on this platform";
}

TEST_F(ChatFrameWindowTest, FindMessageOpensTheFindBoxOfTheChatInFront)
{
    const std::vector<ChatDlg*> chats = OpenVisitorChats({"v1", "v2"});
    ChatManager::Instance().OpenVisitorChat("v2");
    auto* frame = dynamic_cast<ChatFrameWindow*>(chats[1]->GetFrame());
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->GetRouter().QueryState(34511).enabled) << "Print";
    ASSERT_TRUE(frame->GetRouter().Invoke(57636));
    HtmlChatDlg* front = frame->GetChatWindow(chats[1])->GetMessageView();
    ASSERT_NE(front->GetFindDialog(), nullptr);
    EXPECT_TRUE(front->GetFindDialog()->isVisible());
    EXPECT_EQ(frame->GetChatWindow(chats[0])->GetMessageView()->GetFindDialog(), nullptr);
    // Made once: the same box comes up again.
    QDialog* box = front->GetFindDialog();
    ASSERT_TRUE(frame->GetRouter().Invoke(57636));
    EXPECT_EQ(front->GetFindDialog(), box);
}

TEST_F(ChatFrameWindowTest, CloseWindowHidesWithoutClosingTabs)
{
    const std::vector<ChatDlg*> chats = OpenVisitorChats({"v1"});
    ChatManager::Instance().OpenVisitorChat("v1");
    auto* frame = dynamic_cast<ChatFrameWindow*>(chats[0]->GetFrame());
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->isVisible());
    ASSERT_TRUE(frame->GetRouter().Invoke(32839));
    EXPECT_FALSE(frame->isVisible());
    EXPECT_FALSE(frame->GetMayShow());
    EXPECT_EQ(frame->GetTabCount(), 1);
    EXPECT_EQ(chats[0]->GetTabIndex(), 0);
}

TEST_F(ChatFrameWindowTest, RegistryKeysAreNeverGivenOutTwice)
{
    std::vector<ChatDlg*> chats = OpenVisitorChats({"v1", "v2"});
    const std::uint32_t first = chats[0]->GetRegistryKey();
    const std::uint32_t second = chats[1]->GetRegistryKey();
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(GetChatWindowRegistry().Find(first), chats[0]);
    auto* frame = dynamic_cast<ChatFrameWindow*>(chats[1]->GetFrame());
    ASSERT_NE(frame, nullptr);
    frame->CloseTab(chats[1]->GetTabIndex());
    EXPECT_EQ(GetChatWindowRegistry().Find(second), chats[1])
        << "a closed tab keeps its window and key";

    // The newest window goes; the next one gets a key of its own.
    ChatManager::Instance().CloseAllChatWindows();
    EXPECT_EQ(GetChatWindowRegistry().Find(second), nullptr);
    chats = OpenVisitorChats({"v3"});
    EXPECT_EQ(chats[0]->GetRegistryKey(), second + 1);
}

TEST_F(ChatFrameWindowTest, AWindowMadeInABackgroundTabShowsItsCardWhenSelected)
{
    OpenVisitorChats({"v1"});
    ChatManager::Instance().OpenVisitorChat("v1");
    const std::vector<ChatDlg*> later = OpenVisitorChats({"v2"});
    auto* frame = dynamic_cast<ChatFrameWindow*>(later[0]->GetFrame());
    ASSERT_NE(frame, nullptr);
    if (later[0]->GetTabIndex() < 0)
        frame->AddTab(later[0]);
    frame->SelectTab(later[0]->GetTabIndex());
    ChatDlgWindow* window = frame->GetChatWindow(later[0]);
    ASSERT_NE(window, nullptr);
    EXPECT_NE(window->GetProfile()->GetRoot(), nullptr) << "the visitor's card";
    EXPECT_EQ(window->GetProfile()->height(), ChatProfile::kExpandedHeight);
}

// A chat this operator only supervises is the colleague's to end or hand over: the chat
// window's card and bar offer neither Stop Chat nor Transfer while the visitor's monitoring
// flag is set, and both come back once the operator's join notice clears it.
TEST_F(ChatFrameWindowTest, ASupervisedChatsCardOffersNeitherStopNorTransfer)
{
    GetRightsManager().SetRight("APPLICATION_OBJ_KICK_VISITOR", "1");
    const std::vector<ChatDlg*> chats = OpenVisitorChats({"v1"});
    ChatManager::Instance().OpenVisitorChat("v1");
    ChatDlg* dlg = chats[0];
    auto* frame = dynamic_cast<ChatFrameWindow*>(dlg->GetFrame());
    ASSERT_NE(frame, nullptr);
    ChatDlgWindow* window = frame->GetChatWindow(dlg);
    ASSERT_NE(window, nullptr);
    const ResourceRef<Visitor> visitor = VisitorsManager::Instance().FindVisitor("v1", false);
    ASSERT_TRUE(visitor);
    // What the join notice does: the store sets or clears the flag, the chat is told.
    const auto joinNotice = [&](bool supervised) {
        visitor->monitoring = supervised;
        visitor->monitoringChanged = true;
        dlg->OnOperatorJoined();
    };
    const struct
    {
        const char* name;
        bool supervised;
    } steps[] = {{"own chat", false}, {"supervised", true}, {"taken over", false}};
    for (const auto& step : steps) {
        if (step.supervised != visitor->monitoring)
            joinNotice(step.supervised);
        ASSERT_EQ(dlg->IsSupervised(), step.supervised);
        for (const bool expanded : {true, false}) {
            SCOPED_TRACE(std::string(step.name) + (expanded ? ", card" : ", bar"));
            if (dlg->IsProfileExpanded() != expanded)
                dlg->ToggleProfile();
            MarkupStatic* card = window->GetProfile();
            ASSERT_NE(card->GetRoot(), nullptr);
            EXPECT_TRUE(card->GetMarkupContext().GetErrors().empty())
                << test::Joined(card->GetMarkupContext().GetErrors());
            for (const char* tag : {"StopChat", "Transfer"}) {
                EXPECT_EQ(card->GetRoot()->FindByTag(tag) != nullptr, !step.supervised) << tag;
            }
            EXPECT_NE(card->GetRoot()->FindByTag("History"), nullptr);
        }
    }
}

struct ProfileCase
{
    const char* name;
    const char* protocol; // of a contact chat; empty for a conference with a visitor
    bool expanded;
};

TEST_F(ChatFrameWindowTest, ProfileCardFollowsTheKindOfChatAndTheNetwork)
{
    GetRightsManager().SetRight("APPLICATION_OBJ_CREATE_CONFERENCE", "1");
    GetRightsManager().SetRight("APPLICATION_OBJ_SEND_FILE", "1");
    const Props bob{{"name", "Bob Profile"}, {"ICQ", "12345"}};
    GetRizerodStore().StoreNewRizerod("cp1", bob, true);
    ResourceRef<Visitor> anna = VisitorsManager::Instance().FindVisitor("vp1", true);
    anna->SetProperty("Anna", "nick");
    VisitorsManager::Instance().AddVisitor(anna.Get());
    const ProfileCase cases[] = {
        {"own network", "ZENTRAVO", true},       {"own network, bar", "ZENTRAVO", false},
        {"outside network", "ICQ", true},        {"outside network, bar", "ICQ", false},
        {"conference with a visitor", "", true}, {"conference with a visitor, bar", "", false},
    };
    for (const ProfileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string protocol = c.protocol;
        ChatDlg* dlg = protocol.empty()
                           ? ChatManager::Instance().OpenConferenceChat("2090", false)
                           : ChatManager::Instance().OpenRizerodChat("cp1", protocol, false);
        ASSERT_NE(dlg, nullptr);
        std::string expected;
        if (protocol.empty()) {
            dlg->AddMember("cp1", false, false, false);
            dlg->BindVisitor("vp1", false, false);
            ASSERT_TRUE(dlg->IsConference());
            expected = c.expanded ? BuildConferenceCardMarkup("vp1", dlg->GetMembers())
                                  : BuildConferenceHeaderMarkup(dlg->GetMembers(), "vp1");
            EXPECT_NE(expected.find(c.expanded ? "VisitorMenu:vp1" : "Anna"), std::string::npos);
        } else {
            dlg->SetProtocolName(protocol);
            // Inviting and sending files are for the own network alone, whatever the rights.
            const bool own = protocol == "ZENTRAVO";
            expected = c.expanded ? BuildRizerodCardMarkup("cp1", false, own, own)
                                  : BuildRizerodButtonsMarkup("cp1", false, own, own);
            EXPECT_EQ(expected.find("Tag='Send'") != std::string::npos, own);
        }
        dlg->SetProfileExpanded(c.expanded);
        EXPECT_EQ(ChatProfile::BuildMarkup(*dlg), expected);
        ChatManager::Instance().CloseAllChatWindows();
    }
}

TEST_F(ChatFrameWindowTest, IdentityPanelTogglesTheCardAndStoresIt)
{
    Settings().SetIntSetting("ShowChatProfile", 1, true);
    const std::vector<ChatDlg*> chats = OpenVisitorChats({"v1"});
    ChatManager::Instance().OpenVisitorChat("v1");
    auto* frame = dynamic_cast<ChatFrameWindow*>(chats[0]->GetFrame());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetRouter().QueryState(35020).check, 1);
    ASSERT_TRUE(frame->GetRouter().Invoke(35020));
    EXPECT_FALSE(chats[0]->IsProfileExpanded());
    EXPECT_EQ(Registry().GetString("Settings", "ShowChatProfile"), "0");
    ChatDlgWindow* window = frame->GetChatWindow(chats[0]);
    EXPECT_EQ(window->GetProfile()->height(), ChatProfile::kCollapsedHeight);
    // A double click on the card switches it back the same way.
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window->GetProfile(), &click);
    EXPECT_TRUE(chats[0]->IsProfileExpanded());
    EXPECT_EQ(Registry().GetString("Settings", "ShowChatProfile"), "1");
    ASSERT_TRUE(frame->GetRouter().Invoke(35020));
    EXPECT_EQ(frame->GetRouter().QueryState(35020).check, 0);
    ASSERT_TRUE(frame->GetRouter().Invoke(35020));
    EXPECT_EQ(Registry().GetString("Settings", "ShowChatProfile"), "1");
}

// A member's link on a conference card opens the menu of that very visitor or contact,
// whatever its id holds: the chat window gets the Tag the markup engine read from the card.
TEST_F(ChatFrameWindowTest, CardMemberLinksOpenTheMenuOfTheMemberShown)
{
    std::vector<std::pair<std::string, std::string>> cases = {
        {"NonAscii", "za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87"},
        {"PercentEscapes", "%C3%A9%0A%0D%25%00%2"},
        {"EscapedMarkup", "a&amp;b&lt;LineBreak/&gt;<LineBreak/>&#123;"},
        {"Controls", "\x01\x1F\x7F"},
        {"AddressCharacters", "a b+c/d?e=f#g"},
        {"PercentNextToNul", "%" + std::string(1, '\0') + "00%"},
    };
    for (const test::HostileText& row : test::HostileTexts())
        cases.emplace_back(row.name, row.text);
    static std::vector<std::string> visitorMenus;
    const VisitorWindows saved = GetVisitorWindows();
    VisitorWindows windows = saved;
    windows.trackMenu = [](const platform::Menu&, QWidget*, int, int) -> unsigned {
        return kVisitorMenuViewProfile;
    };
    windows.showVisitorDetails = [](const std::string& id, QWidget*) {
        visitorMenus.push_back(id);
    };
    SetVisitorWindows(windows);
    std::vector<std::string> contactMenus;
    SetRizerodMenuPresenter([&](const platform::Menu&, void*, int, int, const std::string& id) {
        contactMenus.push_back(id);
        return 0u;
    });
    ChatDlg* dlg = OpenVisitorChats({"v1"}).front();
    ASSERT_NE(dlg, nullptr);
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        // A contact and a visitor of one id would both show as the contact.
        const std::string contactId = "c" + text;
        ResourceRef<Visitor> visitor = VisitorsManager::Instance().FindVisitor(text, true);
        visitor->SetProperty("Anna", "nick");
        VisitorsManager::Instance().AddVisitor(visitor.Get());
        GetRizerodStore().StoreNewRizerod(contactId, Props{{"name", "Bob"}}, true);

        MarkupStatic card;
        card.SetMarkup(BuildConferenceCardMarkup(text, {contactId}));
        ASSERT_NE(card.GetRoot(), nullptr);
        visitorMenus.clear();
        contactMenus.clear();
        for (MarkupElement* link : test::FindAllByType(card.GetRoot(), "Hyperlink")) {
            if (link->HasTag() && (link->GetTag().starts_with("VisitorMenu:") ||
                                   link->GetTag().starts_with("RizerodMenu:"))) {
                EXPECT_TRUE(dlg->OnMarkupClick(false, link->GetTag()));
            }
        }
        // Compared whole, shown cut: a row is 100,000 characters long.
        EXPECT_TRUE(visitorMenus == std::vector<std::string>{text})
            << (visitorMenus.empty() ? "no menu" : visitorMenus[0].substr(0, 200));
        EXPECT_TRUE(contactMenus == std::vector<std::string>{contactId})
            << (contactMenus.empty() ? "no menu" : contactMenus[0].substr(0, 200));
        VisitorsManager::Instance().RemoveVisitor(text);
    }
    SetRizerodMenuPresenter(nullptr);
    SetVisitorWindows(saved);
}

// A chat window's pop-up menus (the message view's, the card's) stay open while the window
// closes under them (a sign-out closes every chat window): the menu goes with the window and
// nothing is chosen.
TEST_F(ChatFrameWindowTest, AMenuOfAChatWindowThatClosesChoosesNothing)
{
    struct Case
    {
        const char* name;
        std::function<int(ChatDlg&, ChatDlgWindow&)> open;
    };
    const Case cases[] = {
        {"the message view's menu",
         [](ChatDlg&, ChatDlgWindow& window) {
             window.ShowViewContextMenu(window.mapToGlobal(QPoint(10, 10)));
             return 0;
         }},
        {"a card's menu",
         [](ChatDlg& dlg, ChatDlgWindow&) {
             ChatMenu menu;
             menu.items.push_back({kChatCmdPrivateChat, "Private"});
             return GetChatCommandHost()->TrackMenu(dlg, menu);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ChatDlg*> chats = OpenVisitorChats({"v1"});
        ASSERT_NE(chats[0], nullptr);
        ChatManager::Instance().OpenVisitorChat("v1");
        auto* frame = dynamic_cast<ChatFrameWindow*>(chats[0]->GetFrame());
        ASSERT_NE(frame, nullptr);
        QPointer<ChatDlgWindow> window = frame->GetChatWindow(chats[0]);
        ASSERT_FALSE(window.isNull());
        bool seen = false;
        // Once the menu is open, the chat windows close.
        QTimer::singleShot(0, [&seen] {
            seen = QApplication::activePopupWidget() != nullptr;
            ChatManager::Instance().CloseAllChatWindows();
        });
        EXPECT_EQ(c.open(*chats[0], *window), 0);
        EXPECT_TRUE(seen);
        EXPECT_TRUE(window.isNull());
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        QApplication::processEvents();
    }
}

// Another operator's sign-in ends the session while a box of a chat is open (the question
// of a conference's tab, a send that failed): the chat windows and their frame close under
// the box, whose own loop deletes what went. What asked then ends there.
TEST_F(ChatFrameWindowTest, AChatClosedUnderItsOwnBoxIsNotUsed)
{
    class ClosingBox final : public MessageBoxPresenter
    {
    public:
        int Show(const MessageBoxRequest& request) override
        {
            texts.push_back(request.text);
            if (std::exchange(closeChats, false)) {
                ChatManager::Instance().CloseAllChatWindows();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
            return IDNO;
        }
        bool closeChats = false;
        std::vector<std::string> texts;
    } box;
    SetMessageBoxPresenter(&box);
    struct Unset
    {
        ~Unset() { SetMessageBoxPresenter(nullptr); }
    } unset;
    struct Case
    {
        const char* name;
        std::function<ChatDlg*()> open;
        std::function<void(ChatDlg&, ChatFrameWindow&)> act;
        std::string told;
    };
    const Case cases[] = {
        {"closing a conference's tab",
         [] { return ChatManager::Instance().OpenConferenceChat("3400", true); },
         [](ChatDlg& dlg, ChatFrameWindow& frame) { frame.CloseTab(dlg.GetTabIndex()); },
         "Do you want to leave this conference?"},
        {"sending without the link",
         [this] {
             ChatDlg* dlg = OpenVisitorChats({"v1"})[0];
             ChatManager::Instance().OpenVisitorChat("v1");
             return dlg;
         },
         [](ChatDlg& dlg, ChatFrameWindow& frame) {
             frame.GetChatWindow(&dlg)
                 ->GetInputPane()
                 ->findChild<QPushButton*>(QStringLiteral("sendButton"))
                 ->click();
         },
         LoadResString(513)},
        {"pasting the chat link without the link",
         [this] {
             ChatDlg* dlg = OpenVisitorChats({"v1"})[0];
             ChatManager::Instance().OpenVisitorChat("v1");
             return dlg;
         },
         [](ChatDlg& dlg, ChatFrameWindow&) {
             // The link window is the chat window's own and goes with it.
             ChatManager::Instance().OnChatSessionResult(dlg.GetGroupId(), "123");
             ChatLinkDlg* link = ChatLinkDlg::FindFor(&dlg);
             ASSERT_NE(link, nullptr);
             const QPointer<ChatLinkDlg> watched(link);
             link->OnPaste();
             EXPECT_TRUE(watched.isNull());
         },
         LoadResString(513)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChatDlg* dlg = c.open();
        ASSERT_NE(dlg, nullptr);
        const QPointer<ChatFrameWindow> frame = dynamic_cast<ChatFrameWindow*>(dlg->GetFrame());
        ASSERT_FALSE(frame.isNull());
        const QPointer<ChatPane> pane = frame->GetChatWindow(dlg)->GetInputPane();
        ASSERT_FALSE(pane.isNull());
        box.texts.clear();
        box.closeChats = true;
        c.act(*dlg, *frame);
        EXPECT_TRUE(frame.isNull());
        EXPECT_TRUE(pane.isNull());
        EXPECT_EQ(box.texts, std::vector<std::string>{c.told});
    }
}

// The server brings a chat forward (an accepted chat, a line in a hidden frame) while the
// operator answers a modal box: the box stays in front with the focus, the frame behind it.
TEST_F(ChatFrameWindowTest, AChatBroughtForwardLeavesAnOpenModalBoxInFront)
{
    const std::vector<ChatDlg*> chats = OpenVisitorChats({"v1"});
    ChatManager::Instance().OpenVisitorChat("v1");
    auto* frame = dynamic_cast<ChatFrameWindow*>(chats[0]->GetFrame());
    ASSERT_NE(frame, nullptr);
    frame->Hide();
    test::OpenModalBox box;
    ASSERT_TRUE(box.Active());

    ChatManager::Instance().ActivateChat("v1");
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(box.StillInFront()) << test::OpenModalBox::ActiveWindowName().toStdString();
}

// The operator asks for a chat's link and answers a modal box meanwhile; the link window
// opens on the server's answer behind the box, which keeps the focus, also when the answer
// comes again for a link window that is open already.
TEST_F(ChatFrameWindowTest, TheChatLinkLeavesAnOpenModalBoxInFront)
{
    UseProfile("op@example.com")->SetServerAddress("chat.example.com:443");
    const std::vector<ChatDlg*> chats = OpenVisitorChats({"v1"});
    ASSERT_NE(chats[0], nullptr);
    for (const char* answer : {"first answer", "answer for the open window"}) {
        SCOPED_TRACE(answer);
        test::OpenModalBox box;
        ASSERT_TRUE(box.Active());
        ChatManager::Instance().OnChatSessionResult("2000", "123");
        ChatLinkDlg* link = ChatLinkDlg::FindFor(chats[0]);
        ASSERT_NE(link, nullptr);
        EXPECT_TRUE(link->isVisible());
        EXPECT_TRUE(box.StillInFront()) << test::OpenModalBox::ActiveWindowName().toStdString();
    }
    delete ChatLinkDlg::FindFor(chats[0]);
}

// "Save" names the page ".html" when the operator typed no suffix. The file of that whole
// name is the one the save dialog asks about before it is replaced: a name that is free is
// written, and "No" to the question keeps the older file of that name as it was.
TEST_F(ChatFrameWindowTest, SaveAsksBeforeReplacingTheFileItsAddedSuffixNames)
{
    const std::vector<ChatDlg*> chats = OpenVisitorChats({"v1"});
    ASSERT_NE(chats[0], nullptr);
    const test::TempDir folder;
    const auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    struct Case
    {
        const char* name;
        bool taken; // a file of the name with the suffix is there before
    };
    for (const Case& c : {Case{"free", false}, Case{"taken", true}}) {
        SCOPED_TRACE(c.name);
        const std::string typed = folder.str() + "/" + c.name;
        const std::string file = typed + ".html";
        if (c.taken)
            std::ofstream(file, std::ios::binary) << "older chat";
        int questions = 0;
        bool chosen = false;
        QTimer answer;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                ++questions;
                box->button(QMessageBox::No)->click();
            } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                if (chosen) {
                    // Back after "No" to the replace question: the operator gives up. (The
                    // name's acceptance may still be on its way.)
                    if (questions > 0)
                        dialog->reject();
                    return;
                }
                chosen = true;
                // Typed into the name box as the operator would: a selection made by a change
                // of folder may be put back while the dialog reads the new folder.
                auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                ASSERT_NE(name, nullptr);
                name->setText(QString::fromStdString(typed));
                // Outside this tick: the dialog's replace question runs a loop of its own, in
                // which this timer must answer again.
                QTimer::singleShot(0, dialog,
                                   [dialog] { static_cast<QDialog*>(dialog)->accept(); });
            }
        });
        answer.start();
        ASSERT_TRUE(RunChatCommand(*chats[0], kChatCmdSave));
        answer.stop();
        if (c.taken) {
            EXPECT_EQ(questions, 1);
            EXPECT_EQ(read(file), "older chat");
        } else {
            EXPECT_EQ(questions, 0);
            EXPECT_NE(read(file).find("<html"), std::string::npos);
        }
        EXPECT_FALSE(std::filesystem::exists(typed));
    }
}

// A busy operator moves through many tabs by keyboard: the next-tab key reaches every tab in
// order and wraps from the last to the first, and each tab it selects takes the typing.
TEST_F(ChatFrameWindowTest, TheNextTabKeyReachesEveryTabAndWraps)
{
    std::vector<std::string> ids;
    for (int i = 0; i < 30; ++i)
        ids.push_back("v" + std::to_string(i));
    const std::vector<ChatDlg*> chats = OpenVisitorChats(ids);
    for (const std::string& id : ids)
        ChatManager::Instance().OpenVisitorChat(id);
    auto* frame = dynamic_cast<ChatFrameWindow*>(chats[0]->GetFrame());
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->GetTabCount(), 30);
    frame->activateWindow();
    frame->SelectTab(0);
    QApplication::processEvents();
    for (int step = 1; step <= 31; ++step) {
        ASSERT_TRUE(frame->HandleForwardedCommand(34359)) << step;
        ChatDlg* shown = frame->GetCurrentChatWindow();
        ASSERT_EQ(shown, chats[static_cast<std::size_t>(step % 30)]) << step;
        EXPECT_EQ(QApplication::focusWidget(),
                  frame->GetChatWindow(shown)->GetInputPane()->GetInput())
            << step;
    }
}

// Closing a tab brings the tab before it forward (the first tab's close, the one after it),
// with the typing in that chat's input, so that the close key can go on closing; a line
// waiting unread in the tab after it stays unread unless that tab is the one brought forward.
TEST_F(ChatFrameWindowTest, ClosingATabBringsTheOneBeforeItForwardWithTheTyping)
{
    const struct
    {
        const char* name;
        int closed;
        int shownAfter; // index of the chat shown afterwards in the opened list
    } table[] = {
        {"middle", 2, 1},
        {"last", 4, 3},
        {"first", 0, 1},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        const std::vector<std::string> ids = {"v0", "v1", "v2", "v3", "v4"};
        // The other chats came in behind it and were never in front.
        const std::vector<ChatDlg*> chats = OpenVisitorChats(ids);
        ChatManager::Instance().OpenVisitorChat(ids[static_cast<std::size_t>(row.closed)]);
        auto* frame = dynamic_cast<ChatFrameWindow*>(chats[0]->GetFrame());
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(frame->GetTabCount(), 5);
        frame->activateWindow();
        frame->SelectTab(row.closed);
        QApplication::processEvents();
        // An unread line in the tab after the closed one, when there is one.
        const auto next = static_cast<std::size_t>(row.closed + 1);
        ChatDlg* after = next < chats.size() ? chats[next] : nullptr;
        if (after)
            SendLine(ids[next], std::to_string(2000 + next));

        // The close key, as the main window forwards it from the chat's input.
        ASSERT_TRUE(frame->HandleForwardedCommand(32847));
        EXPECT_LT(chats[static_cast<std::size_t>(row.closed)]->GetTabIndex(), 0);
        ChatDlg* shown = chats[static_cast<std::size_t>(row.shownAfter)];
        EXPECT_EQ(frame->GetCurrentChatWindow(), shown);
        EXPECT_EQ(QApplication::focusWidget(),
                  frame->GetChatWindow(shown)->GetInputPane()->GetInput());
        // The line after it stays unread unless its tab is the one now in front.
        if (after) {
            EXPECT_EQ(after->GetUnreadMark(), after != shown);
        }
        EXPECT_EQ(frame->m_unreadTabs,
                  std::count_if(chats.begin(), chats.end(), [](const ChatDlg* dlg) {
                      return dlg->GetTabIndex() >= 0 && dlg->GetUnreadMark();
                  }));
        // And again: the key still reaches the frame.
        EXPECT_TRUE(frame->HandleForwardedCommand(32847));
        EXPECT_EQ(frame->GetTabCount(), 3);
        ChatManager::Instance().CloseAllChatWindows();
        VisitorsManager::Instance().Clear();
    }
}

// A click on a background tab puts the typing into that chat's input, not into whatever
// part of its window comes first.
TEST_F(ChatFrameWindowTest, AClickedTabTakesTheTyping)
{
    const std::vector<ChatDlg*> chats = OpenVisitorChats({"v1", "v2", "v3"});
    ChatManager::Instance().OpenVisitorChat("v1");
    auto* frame = dynamic_cast<ChatFrameWindow*>(chats[0]->GetFrame());
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->GetTabCount(), 3);
    frame->activateWindow();
    frame->SelectTab(chats[0]->GetTabIndex());
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(),
              frame->GetChatWindow(chats[0])->GetInputPane()->GetInput());

    QTabBar* bar = frame->GetTabs()->tabBar();
    const QPoint at = bar->tabRect(chats[2]->GetTabIndex()).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, bar->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, bar->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &release);
    QApplication::processEvents();
    EXPECT_EQ(frame->GetCurrentChatWindow(), chats[2]);
    EXPECT_FALSE(chats[2]->GetUnreadMark());
    EXPECT_EQ(QApplication::focusWidget(),
              frame->GetChatWindow(chats[2])->GetInputPane()->GetInput());
}

// A half-typed reply goes with its chat when the chats leave the one frame for frames of
// their own and come back.
TEST_F(ChatFrameWindowTest, AReplyHalfTypedMovesWithItsChatBetweenFrames)
{
    const std::vector<ChatDlg*> chats = OpenVisitorChats({"v1", "v2"});
    for (const char* id : {"v1", "v2"})
        ChatManager::Instance().OpenVisitorChat(id);
    auto* shared = dynamic_cast<ChatFrameWindow*>(chats[0]->GetFrame());
    ASSERT_NE(shared, nullptr);
    const auto input = [](ChatDlg* dlg) {
        auto* frame = dynamic_cast<ChatFrameWindow*>(dlg->GetFrame());
        return frame ? frame->GetChatWindow(dlg)->GetInputPane()->GetInput() : nullptr;
    };
    input(chats[0])->setPlainText(QStringLiteral("first draft"));
    input(chats[1])->setPlainText(QStringLiteral("second draft"));
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(
            dynamic_cast<ChatFrameWindow*>(chats[0]->GetFrame())->GetRouter().Invoke(35141));
        ASSERT_NE(input(chats[0]), nullptr);
        ASSERT_NE(input(chats[1]), nullptr);
        EXPECT_EQ(input(chats[0])->toPlainText(), QStringLiteral("first draft")) << round;
        EXPECT_EQ(input(chats[1])->toPlainText(), QStringLiteral("second draft")) << round;
    }
}

// A chat's own frame is titled with the visitor's nick: whatever the nick holds, the title
// on screen is the one the chat gives, character for character. Qt takes "[*]" in a window
// title for the place of its modified mark and leaves it out.
TEST_F(ChatFrameWindowTest, AFramesTitleShowsTheVisitorsNickAsItIs)
{
    Settings().SetAt("ChatWindowStack", "0");
    std::vector<std::pair<std::string, std::string>> cases = {
        {"ModifiedMark", "a[*]b"},
        {"ModifiedMarkTwice", "[*][*] and [*]"},
    };
    for (const test::HostileText& row : test::HostileTexts())
        cases.emplace_back(row.name, row.text);
    int n = 0;
    for (const auto& [name, nick] : cases) {
        SCOPED_TRACE(name);
        const std::string id = "v" + std::to_string(n);
        ResourceRef<Visitor> visitor = VisitorsManager::Instance().FindVisitor(id, true);
        visitor->SetProperty(nick, "nick");
        VisitorsManager::Instance().AddVisitor(visitor.Get());
        SendLine(id, std::to_string(3000 + n++), nick);
        if (HasFatalFailure())
            return;
        ChatDlg* dlg = ChatManager::Instance().FindChat(id);
        ASSERT_NE(dlg, nullptr);
        ChatManager::Instance().OpenVisitorChat(id);
        auto* frame = dynamic_cast<ChatFrameWindow*>(dlg->GetFrame());
        ASSERT_NE(frame, nullptr);
        ASSERT_FALSE(frame->IsShared());
        ASSERT_NE(frame->windowHandle(), nullptr);
        // A title bar has one line: a line break in the nick shows as a blank.
        EXPECT_EQ(frame->windowHandle()->title(),
                  QString::fromStdString(test::AsOneLine(dlg->GetFrameTitle())));
        ChatManager::Instance().CloseAllChatWindows();
    }
}

// The stop button of a chat that has ended closes its tab; the frame's last tab gone, the
// frame goes too, as when the tab's own close button closes it, not left empty on screen.
TEST_F(ChatFrameWindowTest, StoppingAnEndedChatInTheLastTabHidesTheFrame)
{
    const std::vector<ChatDlg*> chats = OpenVisitorChats({"v1"});
    ChatManager::Instance().OpenVisitorChat("v1");
    auto* frame = dynamic_cast<ChatFrameWindow*>(chats[0]->GetFrame());
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->isVisible());
    chats[0]->EnableInput(false);
    chats[0]->OnStopChat();
    EXPECT_EQ(frame->GetTabCount(), 0);
    EXPECT_FALSE(frame->isVisible());
    EXPECT_FALSE(frame->GetMayShow());
}

} // namespace
