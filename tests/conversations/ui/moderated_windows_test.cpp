#include "contacts/rizerod_store.h"
#include "conversations/chat_info_registry.h"
#include "conversations/chat_manager.h"
#include "conversations/support_ruzaru.h"
#include "administration/rights_manager.h"
#include "conversations/ui/chat_pane.h"
#include "conversations/ui/moderated_chat_wnd.h"
#include "conversations/ui/support_control.h"
#include "core/line_escape.h"
#include "core/message_box.h"
#include "core/plugin_manager.h"
#include "core/settings/operator_store.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/url_opener.h"
#include "platform/registry/registry.h"
#include "tests/support/failing_writes.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/open_modal_box.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_home.h"
#include "tests/testserver/sign_in_fixture.h"
#include "server/commands.h"
#include "visitors/ui/visitor_action_dlgs.h"
#include "visitors/visitors_manager.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QKeyEvent>

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

#include <QHeaderView>

#include <QAction>
#include <QMenu>
#include <QApplication>

#include <functional>
#include <QClipboard>
#include <QKeyEvent>
#include <QDate>
#include <QFileDialog>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QLocale>
#include <QLabel>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolButton>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace vexlo;

namespace {

class ModeratedWindowsTest : public test::SignInFixture
{
protected:
    // The moderated chats list shown (or raised) as the menu shows it; null when none opened.
    static ModeratedChatsDlg* ShowList()
    {
        ChatInfoRegistry::Instance().ShowModeratedChats(nullptr);
        return dynamic_cast<ModeratedChatsDlg*>(ChatInfoRegistry::Instance().GetList());
    }
    void SetUp() override
    {
        test::EnsureQApplication();
        SignInFixture::SetUp();
        UseProfile("me@example.com");
        m_main = std::make_unique<QWidget>();
        InstallModeratedChatWindows(m_main.get());
        VisitorsManager::Instance().Clear();
    }
    void TearDown() override
    {
        ChatInfoRegistry::Instance().Clear();
        InstallModeratedChatWindows(nullptr);
        m_main.reset();
        QApplication::processEvents();
        VisitorsManager::Instance().Clear();
        SignInFixture::TearDown();
    }

    // A question goes on to the room only over the link.
    void SignInToServer()
    {
        StartServer([](testserver::TestServer& server) { server.Always(testserver::LoginRule()); });
        UseProfile("me@example.com");
        ASSERT_TRUE(SignIn());
    }

    static std::unique_ptr<ChatInfo> Info(const std::string& id, const std::string& title)
    {
        auto info = std::make_unique<ChatInfo>();
        info->texts[1] = id;
        info->texts[3] = "20260314100000";
        info->texts[4] = "$";
        info->texts[5] = title;
        return info;
    }
    // Signed in, visitor Anna ("v1") on the site and the moderated room "12" ("Sales") open
    // and shown; null when the room did not open.
    ModeratedChatWnd* OpenSalesRoomWithAnna()
    {
        SignInToServer();
        if (HasFatalFailure())
            return nullptr;
        AddVisitor("v1", "Anna", false);
        ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
        registry.AddChatInfo(Info("12", "Sales"));
        registry.OpenModeratedChat("12", "1");
        ModeratedChatWnd* room = WindowOf("12");
        if (room)
            room->show();
        return room;
    }
    // A line of visitor Anna ("v1") in the room "12", as the server hands it on.
    static Chat AnnasQuestion(const char* text)
    {
        Chat chat;
        chat.group = "12";
        chat.time = 0;
        chat.from = "v1";
        chat.name = "Anna";
        chat.text = text;
        return chat;
    }
    // The texts of the questions waiting, in the list's order.
    static std::vector<std::string> Waiting(ModeratedListControl* questions)
    {
        std::vector<std::string> texts;
        for (const ModeratedQuestion& question : questions->GetRoom().GetQuestions())
            texts.push_back(question.text);
        return texts;
    }
    // Empties the room's conversation when `clearShown`, then its questions, then lets Anna
    // ask `texts` anew and the list show them.
    static void StartOver(ModeratedChatWnd* room, std::initializer_list<const char*> texts,
                          bool clearShown)
    {
        if (clearShown)
            room->GetAction(ModeratedChatWnd::kCmdClear)->trigger();
        ModeratedListControl* questions = room->GetQuestions();
        while (!questions->GetRoom().GetQuestions().empty())
            questions->RemoveQuestion(0);
        for (const char* text : texts)
            ASSERT_TRUE(ChatInfoRegistry::Instance().ShowModeratedMessage(AnnasQuestion(text)));
        QApplication::processEvents();
        ASSERT_EQ(questions->GetReport().GetTopRows().size(), texts.size());
    }
    // The middle of the cell of the list's first row in `column`, where the mouse acts.
    static void FirstRowCell(ReportControl& report, int column, QPoint* at)
    {
        const QRect cell = report.GetCellRect(report.GetTopRows()[0], report.FindColumn(column));
        ASSERT_TRUE(cell.isValid());
        *at = cell.center();
    }
    // Three questions wait anew in an empty room; `at` is where the mouse acts on the first.
    static void StartGesture(ModeratedChatWnd* room, int column, QPoint* at)
    {
        StartOver(room, {"First?", "Second?", "Third?"}, true);
        if (!::testing::Test::HasFatalFailure())
            FirstRowCell(room->GetQuestions()->GetReport(), column, at);
    }
    static void SendMouse(ReportControl& report, QEvent::Type type, const QPoint& at)
    {
        QMouseEvent event(type, at, report.viewport()->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(report.viewport(), &event);
    }
    static ModeratedChatWnd* WindowOf(const std::string& id)
    {
        const ChatInfo* info = ChatInfoRegistry::Instance().Find(id);
        return info && info->window ? dynamic_cast<ModeratedChatWnd*>(info->window->GetView())
                                    : nullptr;
    }
    static void AddVisitor(const std::string& id, const std::string& nick, bool vip)
    {
        VisitorsManager& visitors = VisitorsManager::Instance();
        ResourceRef<Visitor> visitor = visitors.FindVisitor(id, true);
        visitor->SetProperty(nick, "nick");
        visitor->vip = vip;
        visitors.AddVisitor(visitor.Get());
    }

    std::unique_ptr<QWidget> m_main;
};

TEST_F(ModeratedWindowsTest, ListShowsItsJoinButtonWithTheFirstRow)
{
    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    auto* dlg = ShowList();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(dlg->GetReport()->isHidden()) << "the report shows, empty";
    EXPECT_TRUE(dlg->GetJoinButton()->isHidden());
    EXPECT_FALSE(dlg->JoinChat()) << "nothing selected, nothing sent";

    registry.AddChatInfo(Info("12", "Sales"));
    EXPECT_FALSE(dlg->GetJoinButton()->isHidden());
    ASSERT_EQ(dlg->GetReport()->GetReport().GetRowCount(), 1);
    const ReportRecord* row = dlg->GetReport()->GetReport().GetRow(0)->GetRecord();
    EXPECT_EQ(row->GetItem(0)->GetCaption(), QStringLiteral("Sales"));
    EXPECT_EQ(row->GetItem(1)->GetCaption(), QStringLiteral("Moderated"));
    EXPECT_EQ(row->GetItem(5)->GetCaption(), QStringLiteral("2026-03-14 10:00:00"));
    EXPECT_EQ(row->GetItem(6)->GetCaption(), QString());
    EXPECT_EQ(row->GetItem(7)->GetCaption(), QStringLiteral("12"));

    dlg->SelectChat("12");
    registry.RequestModeratedChats();
    EXPECT_TRUE(dlg->GetSelectedChat().empty()) << "the rows went, and the choice with them";

    registry.OpenModeratedChat("12", "1");
    EXPECT_EQ(registry.GetList(), nullptr) << "a successful join closes the list";
    QApplication::processEvents();
}

// Enter on a room's row joins it once, as a double click does: the list's default button
// does not take the same key and ask to join a second time.
TEST_F(ModeratedWindowsTest, EnterOnARoomJoinsItOnce)
{
    SignInToServer();
    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    auto* dlg = ShowList();
    ASSERT_NE(dlg, nullptr);
    registry.AddChatInfo(Info("12", "Sales"));
    registry.AddChatInfo(Info("14", "Support"));
    ReportControl& report = dlg->GetReport()->GetReport();
    ASSERT_EQ(report.GetRowCount(), 2);
    report.SetFocusedRow(report.GetRow(1), true);
    // The list's own request is in before the count is taken.
    ASSERT_TRUE(SendServerCommand(CmdSaveChat("list-mark")));
    ASSERT_TRUE(
        m_server->WaitForCommand(testserver::Pattern("VAZO0045C^list-mark"), test::kServerGuard));
    const std::size_t before = m_server->GetReceivedLines().size();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&report, &enter);
    ASSERT_TRUE(SendServerCommand(CmdSaveChat("flush-mark")));
    ASSERT_TRUE(
        m_server->WaitForCommand(testserver::Pattern("VAZO0045C^flush-mark"), test::kServerGuard));
    const std::vector<std::string> lines = m_server->GetReceivedLines();
    EXPECT_EQ(
        std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()),
        (std::vector<std::string>{"VAZO0065C^14", "VAZO0045C^flush&#45;mark"}));
}

// A second press before the server answered the join (a double click after a double click,
// Join pressed twice, Enter twice) asks for nothing more: the server would answer it as a room
// already moderated, and the operator who just joined would be told he may not. The second
// press says the join still waits, so a join the server never answers does not leave the
// button dead without a word. A refused join may be asked again, and another room's join goes
// out meanwhile.
TEST_F(ModeratedWindowsTest, ARoomIsAskedForOnceUntilTheServerAnswers)
{
    SignInToServer();
    struct Boxes final : MessageBoxPresenter
    {
        int Show(const MessageBoxRequest& request) override
        {
            texts.push_back(request.text);
            return IDOK;
        }
        std::vector<std::string> texts;
    } boxes;
    SetMessageBoxPresenter(&boxes);
    const struct
    {
        const char* name;
        std::function<void(ModeratedChatsDlg&)> press;
    } actions[] = {
        {"double click",
         [](ModeratedChatsDlg& dlg) {
             ReportControl& report = dlg.GetReport()->GetReport();
             static_cast<AbstractRecord*>(report.GetRow(1)->GetRecord())
                 ->OnDoubleClick(nullptr, dlg.GetReport());
         }},
        {"Join", [](ModeratedChatsDlg& dlg) { dlg.GetJoinButton()->click(); }},
        {"Enter",
         [](ModeratedChatsDlg& dlg) {
             QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
             QApplication::sendEvent(&dlg.GetReport()->GetReport(), &enter);
         }},
    };
    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    int mark = 0;
    // The join lines the server received since the last call.
    std::size_t seen = 0;
    const auto joinsSince = [&] {
        const std::string flush = "flush-" + std::to_string(++mark);
        EXPECT_TRUE(SendServerCommand(CmdSaveChat(flush)));
        EXPECT_TRUE(m_server->WaitForCommand(testserver::Pattern("VAZO0045C^" + flush),
                                             test::kServerGuard));
        const std::vector<std::string> lines = m_server->GetReceivedLines();
        std::vector<std::string> joins;
        for (std::size_t i = seen; i < lines.size(); ++i)
            if (lines[i].rfind("VAZO0065C", 0) == 0)
                joins.push_back(lines[i]);
        seen = lines.size();
        return joins;
    };
    joinsSince();
    for (const auto& action : actions) {
        SCOPED_TRACE(action.name);
        auto* dlg = ShowList();
        ASSERT_NE(dlg, nullptr);
        registry.AddChatInfo(Info("12", "Sales"));
        registry.AddChatInfo(Info("14", "Support"));
        ReportControl& report = dlg->GetReport()->GetReport();
        ASSERT_EQ(report.GetRowCount(), 2);
        report.SetFocusedRow(report.GetRow(1), true);
        dlg->SelectChat("14");
        boxes.texts.clear();
        action.press(*dlg);
        EXPECT_EQ(boxes.texts, std::vector<std::string>{}) << "the first press is sent";
        action.press(*dlg);
        EXPECT_EQ(joinsSince(), std::vector<std::string>{"VAZO0065C^14"});
        EXPECT_EQ(boxes.texts, std::vector<std::string>{LoadResString(61741)});

        boxes.texts.clear();
        registry.OpenModeratedChat("14", "0");
        EXPECT_EQ(boxes.texts, std::vector<std::string>{LoadResString(34282)});
        ASSERT_EQ(registry.GetList(), dlg) << "a refused join leaves the list open";
        action.press(*dlg);
        dlg->SelectChat("12");
        dlg->JoinChat();
        EXPECT_EQ(joinsSince(), (std::vector<std::string>{"VAZO0065C^14", "VAZO0065C^12"}));

        registry.OpenModeratedChat("14", "1");
        EXPECT_EQ(registry.GetList(), nullptr);
        QApplication::processEvents();
    }
    SetMessageBoxPresenter(&m_boxes);
}

// The server names the refused room as the join named it: whatever the room's id holds, the
// refusal finds the join it answers, and the room's Join asks again.
TEST_F(ModeratedWindowsTest, ARefusedJoinOfAnyRoomIdMayBeAskedAgain)
{
    SignInToServer();
    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    for (const test::HostileText& hostile : test::HostileTexts()) {
        if (!hostile.validUtf8 || hostile.text.empty())
            continue;
        SCOPED_TRACE(hostile.name);
        // The id as the server's list line brings it (a line end arrives as CR LF).
        std::string id = hostile.text;
        EscapeField(id);
        UnescapeWideField(id);
        auto* dlg = ShowList();
        ASSERT_NE(dlg, nullptr);
        registry.AddChatInfo(Info(id, "Support"));
        for (const int time : {1, 2}) {
            const std::size_t shown = m_boxes.Texts().size();
            dlg->SelectChat(id);
            ASSERT_TRUE(dlg->JoinChat());
            const auto join =
                m_server->WaitForCommand(testserver::Pattern("VAZO0065C^*"), test::kServerGuard);
            ASSERT_TRUE(join) << "join " << time << " was not sent";
            EXPECT_EQ(join->fields.size() > 1 ? join->fields[1] : std::string(), id);
            m_server->Push("VAZO0100R^VAZO0065C^" + join->line.substr(join->line.find('^') + 1) +
                           "^0");
            ASSERT_TRUE(WaitUntil([&] { return m_boxes.Texts().size() > shown; }));
        }
        dlg->Destroy();
        QApplication::processEvents();
    }
}

// A join on its way when the link ends is never answered: once signed in again the room's
// Join asks for it again, instead of doing nothing without a word until the list is reopened.
TEST_F(ModeratedWindowsTest, AJoinLeftUnansweredByALinkDropMayBeAskedAgain)
{
    SignInToServer();
    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    auto* dlg = ShowList();
    ASSERT_NE(dlg, nullptr);
    registry.AddChatInfo(Info("14", "Support"));
    dlg->SelectChat("14");
    ASSERT_TRUE(dlg->JoinChat());
    ASSERT_TRUE(m_server->WaitForCommand(testserver::Pattern("VAZO0065C^14"), test::kServerGuard));

    m_server->Drop(m_server->FindSignedIn("me@example.com"));
    ASSERT_TRUE(WaitForEvent(3));
    // The link's states as the main window passes them on; the link comes back by itself.
    ChatManager::Instance().OnProtocolState(3);
    ASSERT_TRUE(WaitForEvent(5, 2));
    ChatManager::Instance().OnProtocolState(5);
    ASSERT_EQ(registry.GetList(), dlg) << "the list stays open over the link's loss";

    dlg->GetJoinButton()->click();
    ASSERT_TRUE(SendServerCommand(CmdSaveChat("rejoin-mark")));
    ASSERT_TRUE(m_server->WaitForCommand(testserver::Pattern("VAZO0045C^rejoin&#45;mark"),
                                         test::kServerGuard));
    const std::vector<std::string> lines = m_server->GetReceivedLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("VAZO0065C^14")), 2);
}

// Two quick requests of the list (or a server that repeats itself) describe a chat twice
// while the list is open: the chat keeps one row, with the newer texts, in its place. The
// chat ids come from the server.
TEST_F(ModeratedWindowsTest, AChatDescribedAgainKeepsItsOneRow)
{
    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    auto* dlg = ShowList();
    ASSERT_NE(dlg, nullptr);
    std::vector<std::string> ids = {"12", "2000"};
    for (const test::HostileText& row : test::HostileTexts())
        ids.push_back(row.text);
    for (const std::string& id : ids)
        registry.AddChatInfo(Info(id, "First"));
    for (const std::string& id : ids)
        registry.AddChatInfo(Info(id, "Second"));
    ReportControl& report = dlg->GetReport()->GetReport();
    ReportRecords& records = report.GetRecords();
    ASSERT_EQ(records.GetCount(), static_cast<int>(ids.size()));
    for (int i = 0; i < records.GetCount(); ++i) {
        const auto* record = static_cast<const AbstractRecord*>(records.GetAt(i));
        EXPECT_EQ(record->GetId(), ids[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(record->GetItem(0)->GetCaption(), QStringLiteral("Second")) << i;
    }
    EXPECT_EQ(report.GetRowCount(), static_cast<int>(ids.size()));
}

// The operator chose a row, and the chat is described again before Join is pressed: the
// row stays chosen, on screen as for the button.
TEST_F(ModeratedWindowsTest, AChatDescribedAgainStaysSelected)
{
    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    auto* dlg = ShowList();
    ASSERT_NE(dlg, nullptr);
    registry.AddChatInfo(Info("12", "Sales"));
    registry.AddChatInfo(Info("14", "Support"));
    ReportControl& report = dlg->GetReport()->GetReport();
    ASSERT_EQ(report.GetRowCount(), 2);
    report.SelectRow(report.GetRow(1), true);
    dlg->SelectChat("14");

    registry.AddChatInfo(Info("14", "Support desk"));
    ASSERT_EQ(report.GetRowCount(), 2);
    const std::vector<ReportRow*> selected = report.GetSelectedRows();
    ASSERT_EQ(selected.size(), 1u);
    const auto* record = static_cast<const AbstractRecord*>(selected[0]->GetRecord());
    EXPECT_EQ(record->GetId(), "14");
    EXPECT_EQ(record->GetItem(0)->GetCaption(), QStringLiteral("Support desk"));
    EXPECT_EQ(dlg->GetSelectedChat(), "14");
}

// A room opens in the middle of the main window's screen at its own size; on a screen not
// much larger than that (or smaller), its title bar went above the screen's top, where the
// operator could not take hold of it. It opens wholly on the screen, the main window
// wherever it was.
TEST_F(ModeratedWindowsTest, ARoomOpensWhollyOnTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const struct
    {
        const char* name;
        QRect main;
    } cases[] = {
        {"MainWindowOnTheScreen", QRect(area.left() + 20, area.top() + 20, 400, 300)},
        {"MainWindowFarOutside", QRect(area.right() + 9000, area.bottom() + 7000, 400, 300)},
        {"MainWindowLargerThanTheScreen",
         QRect(area.left(), area.top(), area.width() * 3, area.height() * 2)},
    };
    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_main->setGeometry(c.main);
        registry.AddChatInfo(Info("12", "Sales"));
        registry.OpenModeratedChat("12", "1");
        ModeratedChatWnd* room = WindowOf("12");
        ASSERT_NE(room, nullptr);
        room->show();
        QApplication::processEvents();
        const QRect frame = room->frameGeometry();
        EXPECT_TRUE(area.contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        ChatInfoRegistry::Instance().Clear();
        QApplication::processEvents();
    }
}

// A joined room's window shows its participants; the list opened again describes the room
// anew. The participants stay: a language refresh shows them again, and a leave removes its
// row.
TEST_F(ModeratedWindowsTest, AJoinedRoomsParticipantsOutliveItsNextDescription)
{
    AddVisitor("v2", "Tom", false);
    AddVisitor("v3", "Ida", false);
    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    registry.AddChatInfo(Info("12", "Sales"));
    registry.OpenModeratedChat("12", "1");
    ModeratedChatWnd* room = WindowOf("12");
    ASSERT_NE(room, nullptr);
    ASSERT_TRUE(registry.AddMember("12", "v2"));
    ASSERT_TRUE(registry.AddMember("12", "v3"));
    registry.ShowModeratedChats(nullptr);
    registry.AddChatInfo(Info("12", "Sales desk"));
    ASSERT_EQ(WindowOf("12"), room);
    ModeratedVisitorsControl* participants = room->GetVisitors();

    registry.RefreshWindows();
    EXPECT_TRUE(participants->HasParticipant("v2"));
    EXPECT_TRUE(participants->HasParticipant("v3"));
    EXPECT_TRUE(registry.RemoveMember("12", "v2"));
    EXPECT_FALSE(participants->HasParticipant("v2"));
    EXPECT_TRUE(participants->HasParticipant("v3"));
    EXPECT_EQ(participants->GetReport().GetRecords().GetCount(), 1);
}

TEST_F(ModeratedWindowsTest, TheMenusCheckMarksSurviveALanguageRefresh)
{
    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    registry.OpenModeratedChat("12", "1");
    ModeratedChatWnd* room = WindowOf("12");
    ASSERT_NE(room, nullptr);
    for (const int command : {ModeratedChatWnd::kCmdAutoenter, ModeratedChatWnd::kCmdAlwaysOnTop,
                              ModeratedChatWnd::kCmdSounds, ModeratedChatWnd::kCmdTimestamp}) {
        SCOPED_TRACE(command);
        room->GetAction(command)->trigger();
        const bool shown = room->GetAction(command)->isChecked();
        registry.RefreshWindows();
        EXPECT_EQ(room->GetAction(command)->isChecked(), shown);
        // The mark still says what the next choice turns off or on.
        room->GetAction(command)->trigger();
        EXPECT_EQ(room->GetAction(command)->isChecked(), !shown);
    }
    EXPECT_FALSE(room->windowFlags() & Qt::WindowStaysOnTopHint);
}

struct RoomForwardCase
{
    int command;     // the room window's
    int mainCommand; // what the main window receives
};

// Preferences, the themes and the help items are carried out by the main window.
TEST_F(ModeratedWindowsTest, TheRoomsProgramItemsAreCarriedOutByTheMainWindow)
{
    ChatInfoRegistry::Instance().OpenModeratedChat("12", "1");
    ModeratedChatWnd* room = WindowOf("12");
    ASSERT_NE(room, nullptr);
    const RoomForwardCase cases[] = {
        {32841, 32783}, {32979, 32979}, {32983, 32983}, {32786, 32786},
        {32964, 32964}, {34213, 34213}, {32820, 32820}, {32887, 32887},
    };
    for (const RoomForwardCase& c : cases) {
        SCOPED_TRACE(c.command);
        QAction* action = room->GetAction(c.command);
        ASSERT_NE(action, nullptr);
        m_mainWindowCommands.clear();
        action->trigger();
        EXPECT_TRUE(WaitUntil([this] { return !m_mainWindowCommands.empty(); }));
        EXPECT_EQ(m_mainWindowCommands,
                  std::vector<platform::WPARAM>{static_cast<platform::WPARAM>(c.mainCommand)});
    }

    // The theme in use is checked.
    GetSessionContext().settings.SetIntSetting("Theme", 2, false);
    room->UpdateMenuStates();
    for (int id = 32979; id <= 32983; ++id)
        EXPECT_EQ(room->GetAction(id)->isChecked(), id == 32981) << id;

    // The add-ons manager needs one of its two rights.
    QAction* addOns = room->GetAction(32941);
    ASSERT_NE(addOns, nullptr);
    for (const char* right :
         {"", "APPLICATION_OBJ_PLUGIN_MANAGER", "APPLICATION_OBJ_PROTOCOLS_MANAGER"}) {
        SCOPED_TRACE(right);
        GetRightsManager().ClearRights();
        if (*right)
            GetRightsManager().SetRight(right, "1");
        room->UpdateMenuStates();
        EXPECT_EQ(addOns->isEnabled(), *right != '\0');
        m_mainWindowCommands.clear();
        addOns->setEnabled(true); // a stale menu is refused all the same
        addOns->trigger();
        if (*right) {
            EXPECT_TRUE(WaitUntil([this] { return !m_mainWindowCommands.empty(); }));
            EXPECT_EQ(m_mainWindowCommands, std::vector<platform::WPARAM>{32941});
        }
    }
    QApplication::processEvents();
    GetRightsManager().ClearRights();
    m_mainWindowCommands.clear();
    addOns->setEnabled(true);
    addOns->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(m_mainWindowCommands.empty());
}

// The edit items act on the input while it is the pane worked in, else on the conversation.
TEST_F(ModeratedWindowsTest, TheEditItemsActOnThePaneWorkedIn)
{
    ChatInfoRegistry::Instance().OpenModeratedChat("12", "1");
    ModeratedChatWnd* room = WindowOf("12");
    ASSERT_NE(room, nullptr);
    for (int id : {57643, 57636, 57635, 57634, 57637, 57642})
        ASSERT_NE(room->GetAction(id), nullptr) << id;
    room->GetConversation()->setPlainText(QStringLiteral("said before"));
    RichEdit* input = room->GetInput();
    input->setPlainText(QStringLiteral("typed"));
    // The focus as a click gives it: to the widget that takes it, not to its pane.
    room->show();
    room->activateWindow();
    const auto focusIn = [](QWidget* widget) {
        widget->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), widget);
    };

    // In the conversation: Select All and Copy take its text; Cut and Paste are not offered.
    focusIn(room->GetConversation());
    EXPECT_FALSE(room->IsInputActive());
    room->UpdateMenuStates();
    EXPECT_FALSE(room->GetAction(57635)->isEnabled());
    EXPECT_FALSE(room->GetAction(57637)->isEnabled());
    room->GetAction(57642)->trigger();
    room->GetAction(57634)->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), room->GetConversation()->toPlainText());
    room->GetAction(57637)->trigger();
    EXPECT_EQ(input->toPlainText(), QStringLiteral("typed"));

    // In the input: Select All, Cut, Paste twice and Undo work there.
    focusIn(input);
    EXPECT_TRUE(room->IsInputActive());
    room->UpdateMenuStates();
    EXPECT_TRUE(room->GetAction(57635)->isEnabled());
    EXPECT_TRUE(room->GetAction(57637)->isEnabled());
    room->GetAction(57642)->trigger();
    room->GetAction(57635)->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("typed"));
    EXPECT_TRUE(input->toPlainText().isEmpty());
    room->GetAction(57637)->trigger();
    room->GetAction(57637)->trigger();
    EXPECT_EQ(input->toPlainText(), QStringLiteral("typedtyped"));
    room->GetAction(57643)->trigger();
    EXPECT_EQ(input->toPlainText(), QStringLiteral("typed"));
    EXPECT_EQ(room->GetConversation()->toPlainText(), QStringLiteral("said before"));

    // Either list of the room leaves the input; the input pane's buttons keep it.
    const struct
    {
        const char* name;
        QWidget* widget;
        bool input;
    } panes[] = {
        {"participants", &room->GetVisitors()->GetReport(), false},
        {"questions", &room->GetQuestions()->GetReport(), false},
        {"Send", room->GetSendButton(), true},
    };
    for (const auto& pane : panes) {
        SCOPED_TRACE(pane.name);
        focusIn(pane.input ? room->GetConversation() : static_cast<QWidget*>(input));
        focusIn(pane.widget);
        EXPECT_EQ(room->IsInputActive(), pane.input);
    }

    // Find Message searches the conversation.
    room->GetAction(57636)->trigger();
    auto* view = qobject_cast<RichEdit*>(room->GetConversation());
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->GetFindDialog(), nullptr);
    EXPECT_TRUE(view->GetFindDialog()->isVisible());
    view->GetFindDialog()->close();
}

struct ChatTimeCase
{
    const char* text;
    const char* shown;
};

TEST(ModeratedChatsDlgTest, ChatTimes)
{
    const ChatTimeCase cases[] = {{"20260314101112", "2026-03-14 10:11:12"},
                                  {"$", ""},
                                  {"20261399000000", ""},
                                  {"2026", "2026"},
                                  {"", ""}};
    for (const ChatTimeCase& c : cases)
        EXPECT_EQ(ModeratedChatsDlg::FormatChatTime(c.text).toStdString(), c.shown) << c.text;
}

TEST_F(ModeratedWindowsTest, PublicRoomHasNoQuestionsAndCannotBeStopped)
{
    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    registry.OpenModeratedChat("2000", "1");
    registry.OpenModeratedChat("12", "1");
    ModeratedChatWnd* lobby = WindowOf("2000");
    ModeratedChatWnd* room = WindowOf("12");
    ASSERT_NE(lobby, nullptr);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(lobby->GetQuestions(), nullptr);
    EXPECT_FALSE(lobby->GetAction(ModeratedChatWnd::kCmdStopChat)->isEnabled());
    EXPECT_NE(room->GetQuestions(), nullptr);
    EXPECT_TRUE(room->GetAction(ModeratedChatWnd::kCmdStopChat)->isEnabled());
    EXPECT_EQ(room->windowTitle(), QStringLiteral("Moderated chat"));
}

// The switch beside Send is captioned and shows the state it sets, as the menu's
// "Autoenter" does.
TEST_F(ModeratedWindowsTest, TheAutoenterSwitchBesideSendShowsItsCaptionAndState)
{
    ChatInfoRegistry::Instance().OpenModeratedChat("12", "1");
    ModeratedChatWnd* room = WindowOf("12");
    ASSERT_NE(room, nullptr);
    auto* toggle = room->findChild<QToolButton*>(QStringLiteral("AutoenterButton"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(), QStringLiteral("Autoenter"));
    QAction* menu = room->GetAction(ModeratedChatWnd::kCmdAutoenter);
    const bool before = menu->isChecked();
    EXPECT_EQ(toggle->isChecked(), before);
    toggle->click();
    EXPECT_EQ(menu->isChecked(), !before);
    EXPECT_EQ(toggle->isChecked(), !before);
    menu->trigger();
    EXPECT_EQ(toggle->isChecked(), before);
}

// A switch of the room's menu is in the settings file as soon as it is flipped: a program
// killed later in the day (no close, so no saving of all settings) starts again with what
// the operator chose, not with what the file held before.
TEST_F(ModeratedWindowsTest, ARoomSwitchIsInTheSettingsFileAtOnce)
{
    ChatInfoRegistry::Instance().OpenModeratedChat("12", "1");
    ModeratedChatWnd* room = WindowOf("12");
    ASSERT_NE(room, nullptr);
    const struct
    {
        int command;
        const char* key;
    } switches[] = {
        {ModeratedChatWnd::kCmdAutoenter, "Autoenter"},
        {ModeratedChatWnd::kCmdSounds, "ChatWindowSounds"},
        {ModeratedChatWnd::kCmdTimestamp, "ChatWindowShowTimestamp"},
    };
    Preferences& settings = GetSessionContext().settings;
    for (const auto& s : switches) {
        SCOPED_TRACE(s.key);
        QAction* action = room->GetAction(s.command);
        ASSERT_NE(action, nullptr);
        // Both ways: a file that happened to hold the first value already proves nothing.
        for (int flip = 0; flip < 2; ++flip) {
            action->trigger();
            const std::string chosen = action->isChecked() ? "1" : "0";
            EXPECT_EQ(settings.GetStringSetting(s.key), chosen);
            // What the next start reads: the file itself, by a registry of its own.
            const platform::Registry file(settings.GetRegistry().FilePath());
            EXPECT_EQ(file.GetString("Settings", s.key, "<none>"), chosen);
        }
    }
}

TEST_F(ModeratedWindowsTest, VipLineInRedQuestionsListedParticipantsKnownOnly)
{
    SignInToServer();
    AddVisitor("v1", "Anna", false);
    AddVisitor("v2", "Tom", true);
    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    registry.AddChatInfo(Info("12", "Sales"));
    registry.OpenModeratedChat("12", "1");
    ModeratedChatWnd* room = WindowOf("12");
    ASSERT_NE(room, nullptr);
    EXPECT_TRUE(registry.AddMember("12", "v2"));
    EXPECT_FALSE(room->GetVisitors()->AddParticipant("stranger")) << "nobody knows it: no row";
    EXPECT_EQ(room->GetVisitors()->GetReport().GetRecords().GetCount(), 1);

    Chat chat;
    chat.group = "12";
    chat.time = 0;
    chat.from = "v1";
    chat.name = "Anna";
    chat.text = "Question?";
    ASSERT_TRUE(registry.ShowModeratedMessage(chat));
    chat.from = "v2";
    chat.name = "Tom";
    chat.text = "VIP words";
    ASSERT_TRUE(registry.ShowModeratedMessage(chat));
    EXPECT_EQ(room->GetQuestions()->GetReport().GetRecords().GetCount(), 1);
    const QTextDocument* doc = room->GetConversation()->document();
    const QTextBlock head = doc->findBlock(0);
    EXPECT_TRUE(head.text().endsWith(QStringLiteral("Tom:"))) << head.text().toStdString();
    EXPECT_EQ(head.begin().fragment().charFormat().foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(head.next().text(), QStringLiteral("VIP words"));

    ModeratedListControl* questions = room->GetQuestions();
    auto* question = static_cast<AbstractRecord*>(questions->GetReport().GetRecords().GetAt(0));
    ReportItemNotify notify;
    notify.column = questions->GetReport().GetColumn(2);
    question->OnClick(&notify, questions);
    EXPECT_EQ(questions->GetReport().GetRecords().GetCount(), 1) << "a click on the name only";
    notify.column = questions->GetReport().GetColumn(0);
    question->OnClick(&notify, questions);
    EXPECT_EQ(questions->GetReport().GetRecords().GetCount(), 0) << "the tick accepts";
    EXPECT_EQ(doc->findBlock(0).next().next().text().endsWith(QStringLiteral("Anna:")), true)
        << "the accepted question shows after the VIP's line";

    chat.from = "v1";
    chat.name = "Anna";
    chat.text = "Another one";
    ASSERT_TRUE(registry.ShowModeratedMessage(chat));
    room->GetQuestions()->RemoveQuestion(0);
    EXPECT_EQ(room->GetQuestions()->GetReport().GetRecords().GetCount(), 0);
    EXPECT_FALSE(room->GetConversation()->toPlainText().contains(QStringLiteral("Another one")))
        << "a removed question is dropped";
}

// The view of a room that talks without end shows the lines the room keeps: the oldest leave
// whole, a line of several paragraphs with all of them.
TEST_F(ModeratedWindowsTest, TheViewDropsTheLinesTheRoomNoLongerKeeps)
{
    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    registry.AddChatInfo(Info("2000", "Lobby"));
    registry.OpenModeratedChat("2000", "1");
    ModeratedChatWnd* window = WindowOf("2000");
    ASSERT_NE(window, nullptr);
    ModeratedChat* room = window->GetRoom();
    ASSERT_TRUE(room->AddLine(0, "Anna", "first\nof two", true, false));
    for (std::size_t i = 1; i < kMaxRoomLines + 2; ++i)
        ASSERT_TRUE(room->AddLine(0, "Anna", "line " + std::to_string(i), true, false));
    const QTextDocument* doc = window->GetConversation()->document();
    EXPECT_EQ(doc->blockCount(), static_cast<int>(2 * kMaxRoomLines + 1));
    const QTextBlock head = doc->firstBlock();
    EXPECT_TRUE(head.text().endsWith(QStringLiteral("Anna:"))) << head.text().toStdString();
    EXPECT_EQ(head.next().text(), QStringLiteral("line 2"));
    EXPECT_FALSE(window->GetConversation()->toPlainText().contains(QStringLiteral("of two")));
    EXPECT_TRUE(window->GetConversation()->toPlainText().endsWith(
        QString::fromStdString("line " + std::to_string(kMaxRoomLines + 1) + "\n")));
}

// A visitor's name is the visitor's own text: whatever it holds, its line in the room's view
// is one paragraph of its characters (a line break shown as a blank), never a second line
// that reads as somebody else's; Save Chat writes it on its one line too.
TEST_F(ModeratedWindowsTest, AVisitorsNameShowsOnItsOneLineWhateverItHolds)
{
    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    registry.AddChatInfo(Info("2000", "Lobby"));
    registry.OpenModeratedChat("2000", "1");
    ModeratedChatWnd* window = WindowOf("2000");
    ASSERT_NE(window, nullptr);
    ModeratedChat* room = window->GetRoom();
    std::vector<test::HostileText> rows = test::HostileTexts();
    rows.push_back({"LineAndParagraphSeparators",
                    "one\xE2\x80\xA8two\xE2\x80\xA9"
                    "three",
                    true, false});
    for (const test::HostileText& row : rows) {
        SCOPED_TRACE(row.name);
        window->GetAction(ModeratedChatWnd::kCmdClear)->trigger();
        ASSERT_TRUE(room->AddLine(-1, row.text, "body", true, false));
        QString shown = QString::fromStdString(row.text);
        shown.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        for (const QChar lineBreak : {QChar(u'\r'), QChar(u'\n'), QChar(QChar::LineSeparator),
                                      QChar(QChar::ParagraphSeparator)})
            shown.replace(lineBreak, u' ');
        const QTextDocument* doc = window->GetConversation()->document();
        EXPECT_EQ(doc->blockCount(), 3) << "the name's, the text's and the empty last";
        EXPECT_EQ(doc->firstBlock().text(), shown + QStringLiteral(":"));
        EXPECT_EQ(doc->firstBlock().next().text(), QStringLiteral("body"));
        const std::string saved = room->GetTranscript();
        EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 2) << saved.substr(0, 80);
        EXPECT_EQ(std::count(saved.begin(), saved.end(), '\r'), 2) << saved.substr(0, 80);
    }
}

// A question accepted while the link is down reaches nobody: it stays in the list for another
// try, is not shown as passed on, and a box says it was not sent.
TEST_F(ModeratedWindowsTest, AQuestionAcceptedWithoutTheLinkStaysAndIsNotShown)
{
    AddVisitor("v1", "Anna", false);
    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    registry.AddChatInfo(Info("12", "Sales"));
    registry.OpenModeratedChat("12", "1");
    ModeratedChatWnd* room = WindowOf("12");
    ASSERT_NE(room, nullptr);
    Chat chat;
    chat.group = "12";
    chat.time = 0;
    chat.from = "v1";
    chat.name = "Anna";
    chat.text = "Question?";
    ASSERT_TRUE(registry.ShowModeratedMessage(chat));
    ModeratedListControl* questions = room->GetQuestions();
    ASSERT_EQ(questions->GetReport().GetRecords().GetCount(), 1);
    auto* question = static_cast<AbstractRecord*>(questions->GetReport().GetRecords().GetAt(0));
    ReportItemNotify notify;
    notify.column = questions->GetReport().GetColumn(0);
    question->OnClick(&notify, questions);
    EXPECT_EQ(questions->GetRoom().GetQuestions().size(), 1u);
    EXPECT_EQ(questions->GetReport().GetRecords().GetCount(), 1);
    EXPECT_FALSE(room->GetConversation()->toPlainText().contains(QStringLiteral("Question?")));
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{LoadResString(513)});
}

// Joining a chat and ending a room go out over the link: without it, each says so in a box
// instead of nothing happening (the room would run on), and the end's reason is not asked for
// nothing.
TEST_F(ModeratedWindowsTest, JoinAndStopWithoutTheLinkSaySo)
{
    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    auto* dlg = ShowList();
    ASSERT_NE(dlg, nullptr);
    registry.AddChatInfo(Info("12", "Sales"));
    dlg->SelectChat("12");
    EXPECT_FALSE(dlg->JoinChat());
    ASSERT_EQ(m_boxes.Texts(), std::vector<std::string>{LoadResString(61509)});

    registry.OpenModeratedChat("12", "1");
    ModeratedChatWnd* room = WindowOf("12");
    ASSERT_NE(room, nullptr);
    QAction* stop = room->GetAction(ModeratedChatWnd::kCmdStopChat);
    ASSERT_TRUE(stop && stop->isEnabled());
    bool asked = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&asked] {
        if (auto* reason = qobject_cast<ModeratedDropDlg*>(QApplication::activeModalWidget())) {
            asked = true;
            reason->EndDialog(1);
        }
    });
    watch.start(5);
    stop->trigger();
    watch.stop();
    EXPECT_FALSE(asked);
    EXPECT_EQ(m_boxes.Texts(),
              (std::vector<std::string>{LoadResString(61509), LoadResString(61510)}));
    EXPECT_TRUE(room->GetRoom()->IsActive());
}

// The questions' menu waits for the moderator while server lines go on: when the questions
// move meanwhile (one answered elsewhere), the command goes to the question the menu was
// opened on; when that one is gone, to none.
TEST_F(ModeratedWindowsTest, AQuestionsMenuActsOnItsQuestionWhenTheListMovesMeanwhile)
{
    SignInToServer();
    AddVisitor("v1", "Anna", false);
    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    registry.AddChatInfo(Info("12", "Sales"));
    registry.OpenModeratedChat("12", "1");
    ModeratedChatWnd* room = WindowOf("12");
    ASSERT_NE(room, nullptr);
    ModeratedListControl* questions = room->GetQuestions();
    const auto ask = [&registry](const char* text) {
        ASSERT_TRUE(registry.ShowModeratedMessage(AnnasQuestion(text)));
    };
    const auto waiting = [&questions] { return Waiting(questions); };
    // Chooses the item of that text after `meanwhile` has run.
    const auto choose = [](const char* item, std::function<void()> meanwhile) {
        SetListMenuTracker([item, meanwhile](QMenu& menu, const QPoint&) {
            meanwhile();
            for (QAction* action : menu.actions()) {
                if (action->text().toStdString() == item)
                    return action->data().toInt();
            }
            return 0;
        });
    };
    const auto openMenuOn = [&questions](int row) {
        ReportItemNotify notify;
        static_cast<AbstractRecord*>(questions->GetReport().GetRecords().GetAt(row))
            ->OnContextMenu(&notify, questions);
        SetListMenuTracker({});
    };

    ask("First?");
    ask("Second?");
    ask("Third?");
    choose("Accept", [&questions] { questions->RemoveQuestion(0); });
    openMenuOn(1);
    EXPECT_EQ(waiting(), std::vector<std::string>{"Third?"});
    EXPECT_TRUE(room->GetConversation()->toPlainText().contains(QStringLiteral("Second?")));

    ask("Fourth?");
    choose("Remove", [&questions] { questions->AcceptQuestion(0); });
    openMenuOn(0);
    EXPECT_EQ(waiting(), std::vector<std::string>{"Fourth?"}) << "the question went meanwhile";
}

// The mouse passes on the question it is on and no other: after the tick of a double click
// (or the double click on a name) has passed the first question on, the second one stands
// under the mouse, and the rest of the gesture leaves it waiting, unread by the room.
TEST_F(ModeratedWindowsTest, OneMouseGesturePassesOnOneQuestion)
{
    ModeratedChatWnd* room = OpenSalesRoomWithAnna();
    ASSERT_NE(room, nullptr);
    ModeratedListControl* questions = room->GetQuestions();
    ReportControl& report = questions->GetReport();

    struct Gesture
    {
        const char* name;
        int column;
        std::vector<QEvent::Type> events;
    };
    const QEvent::Type press = QEvent::MouseButtonPress;
    const QEvent::Type release = QEvent::MouseButtonRelease;
    const QEvent::Type twice = QEvent::MouseButtonDblClick;
    const Gesture gestures[] = {
        {"TickDoubleClicked", 0, {press, release, twice, release}},
        {"NameDoubleClicked", 2, {press, release, twice, release}},
        {"TickClicked", 0, {press, release}},
    };
    for (const Gesture& gesture : gestures) {
        SCOPED_TRACE(gesture.name);
        QPoint at;
        StartGesture(room, gesture.column, &at);
        if (HasFatalFailure())
            return;
        for (const QEvent::Type type : gesture.events)
            SendMouse(report, type, at);
        EXPECT_EQ(Waiting(questions), (std::vector<std::string>{"Second?", "Third?"}));
        const QString shown = room->GetConversation()->toPlainText();
        EXPECT_TRUE(shown.contains(QStringLiteral("First?"))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("Second?"))) << shown.toStdString();
    }
}

// Server lines go on during a gesture: a new question fills the list again, or another
// moderator's answer takes a question away. The click passes on the question it was pressed
// on while that one is still under the mouse, and no other.
TEST_F(ModeratedWindowsTest, AGesturePassesOnItsQuestionWhileTheListIsFilledAgain)
{
    ModeratedChatWnd* room = OpenSalesRoomWithAnna();
    ASSERT_NE(room, nullptr);
    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    ModeratedListControl* questions = room->GetQuestions();
    ReportControl& report = questions->GetReport();
    const auto ask = [&registry](const char* text) {
        return registry.ShowModeratedMessage(AnnasQuestion(text));
    };

    enum Step {
        kPress,
        kRelease,
        kTwice,
        kNewQuestion,
        kFirstAnsweredElsewhere,
    };
    struct Gesture
    {
        const char* name;
        int column;
        std::vector<Step> steps;
        std::vector<std::string> waiting;
        const char* passedOn;
    };
    const Gesture gestures[] = {
        {"TickClickedAsAQuestionCame",
         0,
         {kPress, kNewQuestion, kRelease},
         {"Second?", "Third?", "Late?"},
         "First?"},
        {"NameDoubleClickedAsAQuestionCame",
         2,
         {kPress, kRelease, kNewQuestion, kTwice, kRelease},
         {"Second?", "Third?", "Late?"},
         "First?"},
        {"TickDoubleClickedAsAQuestionCame",
         0,
         {kPress, kRelease, kNewQuestion, kTwice, kRelease},
         {"Second?", "Third?", "Late?"},
         "First?"},
        {"TickClickedAsItsQuestionWasAnswered",
         0,
         {kPress, kFirstAnsweredElsewhere, kRelease},
         {"Second?", "Third?"},
         nullptr},
    };
    for (const Gesture& gesture : gestures) {
        SCOPED_TRACE(gesture.name);
        QPoint at;
        StartGesture(room, gesture.column, &at);
        if (HasFatalFailure())
            return;
        for (const Step step : gesture.steps) {
            if (step == kNewQuestion) {
                ASSERT_TRUE(ask("Late?"));
                continue;
            }
            if (step == kFirstAnsweredElsewhere) {
                questions->RemoveQuestion(0);
                continue;
            }
            SendMouse(report,
                      step == kPress     ? QEvent::MouseButtonPress
                      : step == kRelease ? QEvent::MouseButtonRelease
                                         : QEvent::MouseButtonDblClick,
                      at);
        }
        EXPECT_EQ(Waiting(questions), gesture.waiting);
        const QString shown = room->GetConversation()->toPlainText();
        if (gesture.passedOn) {
            EXPECT_TRUE(shown.contains(QString::fromUtf8(gesture.passedOn))) << shown.toStdString();
        }
        EXPECT_FALSE(shown.contains(QStringLiteral("Second?"))) << shown.toStdString();
    }
}

// The moderator picks a question with the keyboard while the list is filled again (a new
// question comes, another moderator answers one): the pick stays on that question wherever
// it moved, and Enter passes that one on, never the question now in its place.
TEST_F(ModeratedWindowsTest, TheQuestionPickedStaysPickedWhileTheListIsFilledAgain)
{
    ModeratedChatWnd* room = OpenSalesRoomWithAnna();
    ASSERT_NE(room, nullptr);
    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    ModeratedListControl* questions = room->GetQuestions();
    ReportControl& report = questions->GetReport();
    const auto ask = [&registry](const char* text) {
        return registry.ShowModeratedMessage(AnnasQuestion(text));
    };
    const auto textOf = [&questions](const ReportRow* row) {
        const std::vector<ModeratedQuestion>& waiting = questions->GetRoom().GetQuestions();
        ReportRecords& records = questions->GetReport().GetRecords();
        for (int i = 0; row && i < records.GetCount(); ++i) {
            if (records.GetAt(i) == row->GetRecord() &&
                static_cast<std::size_t>(i) < waiting.size())
                return waiting[static_cast<std::size_t>(i)].text;
        }
        return std::string();
    };

    struct Case
    {
        const char* name;
        std::function<void()> meanwhile;
        const char* picked; // what stays picked, nothing when the picked question went
        std::vector<std::string> waiting;
    };
    const Case cases[] = {
        {"AQuestionCame",
         [&] { ASSERT_TRUE(ask("Late?")); },
         "Second?",
         {"First?", "Third?", "Late?"}},
        {"TheOneAboveWasAnswered", [&] { questions->RemoveQuestion(0); }, "Second?", {"Third?"}},
        {"ThePickedOneWasAnswered",
         [&] { questions->RemoveQuestion(1); },
         nullptr,
         {"First?", "Third?"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartOver(room, {"First?", "Second?", "Third?"}, true);
        if (HasFatalFailure())
            return;
        report.SetFocusedRow(report.GetTopRows()[1]);
        ASSERT_EQ(textOf(report.GetFocusedRow()), "Second?");

        c.meanwhile();
        QApplication::processEvents();
        const std::vector<ReportRow*> selected = report.GetSelectedRows();
        if (c.picked) {
            EXPECT_EQ(textOf(report.GetFocusedRow()), c.picked);
            EXPECT_EQ(selected.size(), 1u);
            if (!selected.empty()) {
                EXPECT_EQ(textOf(selected[0]), c.picked);
            }
        } else {
            EXPECT_EQ(report.GetFocusedRow(), nullptr);
            EXPECT_TRUE(selected.empty());
        }

        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(&report, &enter);
        EXPECT_EQ(Waiting(questions), c.waiting);
    }
}

// A language change makes the rows of both lists anew in the new words: the questions and
// the participants the moderator picked stay picked, the focus stays on its row, and each
// list stays where it was scrolled.
TEST_F(ModeratedWindowsTest, ALanguageChangeKeepsThePicksAndTheScrollOfBothLists)
{
    ModeratedChatWnd* room = OpenSalesRoomWithAnna();
    ASSERT_NE(room, nullptr);
    room->resize(600, 300);
    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    // The room keeps twenty questions waiting.
    for (int i = 0; i < 20; ++i) {
        const std::string id = "p" + std::to_string(i);
        AddVisitor(id, "Guest " + std::to_string(i), false);
        ASSERT_TRUE(registry.AddMember("12", id));
        const std::string text = "Question " + std::to_string(i) + "?";
        ASSERT_TRUE(registry.ShowModeratedMessage(AnnasQuestion(text.c_str())));
    }
    QApplication::processEvents();
    ModeratedListControl* questions = room->GetQuestions();
    ModeratedVisitorsControl* participants = room->GetVisitors();
    // What a row shows: the question's text, the participant's id.
    const auto shows = [](const ReportRow* row) {
        const ReportRecord* record = row ? row->GetRecord() : nullptr;
        if (record && record->GetItemPreview())
            return record->GetItemPreview()->GetCaption().toStdString();
        if (const auto* participant = dynamic_cast<const AbstractRecord*>(record))
            return participant->GetId();
        return std::string();
    };
    struct Case
    {
        const char* name;
        AbstractList* list;
    };
    const Case cases[] = {{"questions", questions}, {"participants", participants}};
    struct Place
    {
        std::string focused;
        std::vector<std::string> picked;
        std::string firstShown;
    };
    const auto placeOf = [&shows](ReportControl& report) {
        Place place{shows(report.GetFocusedRow()), {}, {}};
        for (const ReportRow* row : report.GetSelectedRows())
            place.picked.push_back(shows(row));
        std::sort(place.picked.begin(), place.picked.end());
        place.firstShown = shows(report.GetRow(report.GetTopRowIndex()));
        return place;
    };
    std::vector<Place> before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReportControl& report = c.list->GetReport();
        ASSERT_GE(report.GetRowCount(), 20);
        report.SetFocusedRow(report.GetRows()[12]);
        report.SelectRow(report.GetRows()[10], true);
        ASSERT_GT(report.verticalScrollBar()->maximum(), 6);
        report.SetTopRowIndex(6);
        before.push_back(placeOf(report));
        ASSERT_EQ(before.back().picked.size(), 2u);
        ASSERT_FALSE(before.back().firstShown.empty());
    }

    registry.RefreshWindows();

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const Place after = placeOf(cases[i].list->GetReport());
        EXPECT_EQ(after.focused, before[i].focused);
        EXPECT_EQ(after.picked, before[i].picked);
        EXPECT_EQ(after.firstShown, before[i].firstShown);
    }
}

// The questions are made anew at each one that comes or goes: when one above the rows in
// view is answered, the question the moderator was reading stays first in view; at the very
// top the list stays at the top.
TEST_F(ModeratedWindowsTest, AnAnswerAboveLeavesTheQuestionReadInView)
{
    ModeratedChatWnd* room = OpenSalesRoomWithAnna();
    ASSERT_NE(room, nullptr);
    room->resize(600, 300);
    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    ModeratedListControl* questions = room->GetQuestions();
    ReportControl& report = questions->GetReport();
    const auto firstShown = [&report]() {
        const ReportRow* row = report.GetRow(report.GetTopRowIndex());
        const ReportRecord* record = row ? row->GetRecord() : nullptr;
        return record && record->GetItemPreview()
                   ? record->GetItemPreview()->GetCaption().toStdString()
                   : std::string();
    };
    struct Case
    {
        const char* name;
        int top;
        std::size_t answered;
        const char* shown; // first in view after the answer
    };
    const Case cases[] = {
        {"scrolled down", 6, 1, "Question 6?"},
        {"at the top", 0, 0, "Question 1?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        while (!questions->GetRoom().GetQuestions().empty())
            questions->RemoveQuestion(0);
        for (int i = 0; i < 20; ++i) {
            const std::string text = "Question " + std::to_string(i) + "?";
            ASSERT_TRUE(registry.ShowModeratedMessage(AnnasQuestion(text.c_str())));
        }
        QApplication::processEvents();
        ASSERT_GT(report.verticalScrollBar()->maximum(), c.top);
        report.SetTopRowIndex(c.top);
        ASSERT_EQ(firstShown(), "Question " + std::to_string(c.top) + "?");

        questions->RemoveQuestion(static_cast<int>(c.answered));
        QApplication::processEvents();
        EXPECT_EQ(firstShown(), c.shown);
    }
}

// A visitor may send the same line twice in one second: the two questions are alike in all
// they hold. The one the moderator picked stays the only one picked when the list is filled
// again, and the focus stays on its row, not on its twin.
TEST_F(ModeratedWindowsTest, OfTwoLikeQuestionsOnlyThePickedOneStaysPicked)
{
    ModeratedChatWnd* room = OpenSalesRoomWithAnna();
    ASSERT_NE(room, nullptr);
    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    ModeratedListControl* questions = room->GetQuestions();
    ReportControl& report = questions->GetReport();
    const auto ask = [&registry](const char* text) {
        return registry.ShowModeratedMessage(AnnasQuestion(text));
    };
    for (const std::size_t pick : {std::size_t{0}, std::size_t{1}}) {
        SCOPED_TRACE(pick);
        StartOver(room, {"Same?", "Same?", "Other?"}, false);
        if (HasFatalFailure())
            return;
        report.SetFocusedRow(report.GetTopRows()[pick]);

        ASSERT_TRUE(ask("Late?"));
        QApplication::processEvents();
        ASSERT_EQ(report.GetTopRows().size(), 4u);
        EXPECT_EQ(report.GetFocusedRow(), report.GetTopRows()[pick]);
        const std::vector<ReportRow*> selected = report.GetSelectedRows();
        EXPECT_EQ(selected.size(), 1u);
        if (!selected.empty()) {
            EXPECT_EQ(selected[0], report.GetTopRows()[pick]);
        }
    }
}

// "Save Chat" into a folder that refuses the file (read-only, or a full disk) says so once
// and leaves an older file of that name as it was; the save dialog is answered as the
// operator would, including its question about replacing the file.
class ModeratedSaveFailureTest : public ModeratedWindowsTest,
                                 public ::testing::WithParamInterface<test::WriteFailure>
{
};

TEST_P(ModeratedSaveFailureTest, SaveChatShowsTheFailureAndKeepsTheOlderFile)
{
    // A VIP's line goes straight into the conversation.
    AddVisitor("v1", "Anna", true);
    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    registry.AddChatInfo(Info("12", "Sales"));
    registry.OpenModeratedChat("12", "1");
    ModeratedChatWnd* room = WindowOf("12");
    ASSERT_NE(room, nullptr);
    Chat chat;
    chat.group = "12";
    chat.time = 0;
    chat.from = "v1";
    chat.name = "Anna";
    chat.text = "Hello";
    ASSERT_TRUE(registry.ShowModeratedMessage(chat));
    ASSERT_FALSE(room->GetConversation()->toPlainText().isEmpty());

    const test::TempDir folder;
    const std::string path = folder.str() + "/chat.txt";
    std::ofstream(path, std::ios::binary) << "older chat";
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            box->button(QMessageBox::Yes)->click();
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            dialog->selectFile(QString::fromStdString(path));
            // Outside this tick: the replace question the dialog's own checks ask runs a loop
            // of its own, in which this timer must answer again.
            QTimer::singleShot(0, dialog, [dialog] { static_cast<QDialog*>(dialog)->accept(); });
        }
    });
    const std::size_t boxes = m_boxes.Texts().size();
    {
        test::FailingWrites failing(GetParam(), folder.str());
        if (!failing.Applies())
            GTEST_SKIP() << "writes into a read-only folder succeed for this user";
        answer.start();
        room->GetAction(ModeratedChatWnd::kCmdSaveChat)->trigger();
        answer.stop();
    }
    const std::vector<std::string> texts = m_boxes.Texts();
    ASSERT_EQ(texts.size(), boxes + 1);
    EXPECT_EQ(texts.back(), FormatResString(61346, IsolateText(path)));
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "older chat");
}

INSTANTIATE_TEST_SUITE_P(Failures, ModeratedSaveFailureTest,
                         ::testing::Values(test::WriteFailure::ReadOnlyFolder,
                                           test::WriteFailure::FullDisk),
                         [](const ::testing::TestParamInfo<test::WriteFailure>& info) {
                             return std::string(test::WriteFailureName(info.param));
                         });

// The room ends (a sign-out, the server closing it) while "Save Chat" asks where: the dialog
// goes with the window and ends as cancelled, and nothing is written or said.
TEST_F(ModeratedWindowsTest, ASaveDialogWhoseWindowClosesEndsAsCancelled)
{
    AddVisitor("v1", "Anna", true);
    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    registry.AddChatInfo(Info("12", "Sales"));
    registry.OpenModeratedChat("12", "1");
    const QPointer<ModeratedChatWnd> room = WindowOf("12");
    ASSERT_FALSE(room.isNull());
    Chat chat;
    chat.group = "12";
    chat.from = "v1";
    chat.name = "Anna";
    chat.text = "Hello";
    ASSERT_TRUE(registry.ShowModeratedMessage(chat));
    const test::TempDir folder;
    bool asked = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        asked = true;
        watch.stop();
        dialog->selectFile(QString::fromStdString(folder.str() + "/chat.txt"));
        ChatInfoRegistry::Instance().Clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    const std::size_t boxes = m_boxes.Texts().size();
    watch.start(5);
    room->GetAction(ModeratedChatWnd::kCmdSaveChat)->trigger();
    watch.stop();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(room.isNull()) << "the window went with its room";
    EXPECT_EQ(m_boxes.Texts().size(), boxes);
    EXPECT_TRUE(std::filesystem::is_empty(folder.str()));
}

TEST_F(ModeratedWindowsTest, ParticipantMenuOffersRightsOnlyForVisitors)
{
    AddVisitor("v2", "Tom", true);
    AddVisitor("v3", "Ida", false);
    RizerodStore& contacts = GetRizerodStore();
    contacts.AddDictionaryRow("1", "name", "text", "$");
    contacts.AddDictionaryRow("3", "ZENTRAVO", "im", "$");
    contacts.StoreNewRizerod("c2", {{"1", "Bob"}, {"3", "bob@example.com"}}, true);
    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    registry.AddChatInfo(Info("12", "Sales"));
    registry.OpenModeratedChat("12", "1");
    ModeratedChatWnd* room = WindowOf("12");
    ASSERT_NE(room, nullptr);
    ASSERT_TRUE(registry.AddMember("12", "v2"));
    ASSERT_TRUE(registry.AddMember("12", "v3"));
    ASSERT_TRUE(registry.AddMember("12", "bob@example.com"));
    ReportRecords& rows = room->GetVisitors()->GetReport().GetRecords();
    ASSERT_EQ(rows.GetCount(), 3);
    struct Case
    {
        int row;
        const char* firstItem;
        bool enabled;
    };
    const Case cases[] = {
        {0, "Remove VIP rights", true}, {1, "Set As VIP", true}, {2, "Set As VIP", false}};
    for (const Case& c : cases) {
        QStringList texts;
        std::vector<bool> enabled;
        SetListMenuTracker([&](QMenu& menu, const QPoint&) {
            for (QAction* action : menu.actions()) {
                texts << action->text();
                enabled.push_back(action->isEnabled());
            }
            return 0;
        });
        ReportItemNotify notify;
        static_cast<AbstractRecord*>(rows.GetAt(c.row))
            ->OnContextMenu(&notify, room->GetVisitors());
        SetListMenuTracker({});
        ASSERT_EQ(texts.size(), 3) << c.row;
        EXPECT_EQ(texts[0].toStdString(), c.firstItem);
        EXPECT_EQ(texts[1].toStdString(), "Kick Visitor");
        EXPECT_EQ(texts[2].toStdString(), "Ban Visitor");
        EXPECT_EQ(enabled, std::vector<bool>(3, c.enabled)) << "row " << c.row;
    }
    contacts.Clear();
    contacts.ClearDictionary();
}

// A command of the participants' menu that cannot act says why, over the participants, instead
// of doing nothing: a kick or ban of a visitor not on a chat, any command once the visitor is
// out of the room (server lines go on while the menu is open), "Set As VIP" without the link
// (the flag changes only when the server reports the member again).
struct ParticipantCommandCase
{
    const char* name;
    int command; // 34292 "Set As VIP", 34300 "Kick Visitor", 34301 "Ban Visitor"
    int state;   // the visitor's
    bool leavesTheRoomMeanwhile;
    bool linkUp;
    std::uint32_t told; // the box's text; 0 for none
    const char* sent;   // the line the server gets; "" for none
};

void PrintTo(const ParticipantCommandCase& c, std::ostream* os)
{
    *os << c.name;
}

class ParticipantCommandTest : public ModeratedWindowsTest,
                               public ::testing::WithParamInterface<ParticipantCommandCase>
{
};

TEST_P(ParticipantCommandTest, SaysWhyWhenItCannotAct)
{
    const ParticipantCommandCase& c = GetParam();
    if (c.linkUp)
        SignInToServer();
    AddVisitor("v3", "Ida", false);
    VisitorsManager::Instance().FindVisitor("v3", false)->StoreState(c.state);
    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    registry.AddChatInfo(Info("12", "Sales"));
    registry.OpenModeratedChat("12", "1");
    ModeratedChatWnd* room = WindowOf("12");
    ASSERT_NE(room, nullptr);
    ASSERT_TRUE(registry.AddMember("12", "v3"));
    ReportRecords& rows = room->GetVisitors()->GetReport().GetRecords();
    ASSERT_EQ(rows.GetCount(), 1);
    const std::size_t before = m_server ? m_server->GetReceivedLines().size() : 0;

    // A kick or ban window that opens is cancelled: it would be asked for nothing.
    bool windowOpened = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&windowOpened] {
        if (auto* dlg = qobject_cast<KickVisitorDlg*>(QApplication::activeModalWidget())) {
            windowOpened = true;
            dlg->reject();
        }
    });
    watch.start(5);
    SetListMenuTracker([&](QMenu&, const QPoint&) {
        if (c.leavesTheRoomMeanwhile)
            ChatInfoRegistry::Instance().RemoveMember("12", "v3");
        return c.command;
    });
    ReportItemNotify notify;
    static_cast<AbstractRecord*>(rows.GetAt(0))->OnContextMenu(&notify, room->GetVisitors());
    SetListMenuTracker({});
    watch.stop();

    EXPECT_FALSE(windowOpened);
    const std::vector<std::string> texts = m_boxes.Texts();
    if (c.told) {
        EXPECT_EQ(texts, std::vector<std::string>{LoadResString(c.told)});
    } else {
        EXPECT_TRUE(texts.empty());
    }
    if (m_server) {
        ASSERT_TRUE(SendServerCommand(CmdSaveChat("flush-mark")));
        ASSERT_TRUE(m_server->WaitForCommand(testserver::Pattern("VAZO0045C^flush-mark"),
                                             test::kServerGuard));
        std::vector<std::string> rights;
        const std::vector<std::string> lines = m_server->GetReceivedLines();
        for (std::size_t i = before; i < lines.size(); ++i)
            if (lines[i].rfind("VAZO0060C", 0) == 0 || lines[i].rfind("VAZO0001P", 0) == 0)
                rights.push_back(lines[i]);
        EXPECT_EQ(rights, *c.sent ? std::vector<std::string>{c.sent} : std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ParticipantCommandTest,
    ::testing::Values(ParticipantCommandCase{"KickOfAVisitorNotOnAChat", 34300, kVisitorBrowsing,
                                             false, true, kKickNotOnChatTextId, ""},
                      ParticipantCommandCase{"BanOfAVisitorNotOnAChat", 34301, kVisitorBrowsing,
                                             false, false, kKickNotOnChatTextId, ""},
                      ParticipantCommandCase{"KickAfterLeavingTheRoom", 34300, kVisitorChatting,
                                             true, true, 61507, ""},
                      ParticipantCommandCase{"VipAfterLeavingTheRoom", 34292, kVisitorChatting,
                                             true, true, 61507, ""},
                      ParticipantCommandCase{"VipWithTheLinkDown", 34292, kVisitorChatting, false,
                                             false, kVisitorActionNotSentTextId, ""},
                      ParticipantCommandCase{"VipSent", 34292, kVisitorBrowsing, false, true, 0,
                                             "VAZO0060C^v3^1"}),
    [](const ::testing::TestParamInfo<ParticipantCommandCase>& info) {
        return std::string(info.param.name);
    });

// The rooms go at sign-out, their windows with them, also while a participant's menu is open:
// the command chosen then acts on nothing.
TEST_F(ModeratedWindowsTest, AParticipantsCommandChosenAfterTheRoomWentDoesNothing)
{
    AddVisitor("v3", "Ida", false);
    VisitorsManager::Instance().FindVisitor("v3", false)->StoreState(kVisitorChatting);
    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    for (const int command : {34292, 34300, 34301}) {
        SCOPED_TRACE(command);
        registry.AddChatInfo(Info("12", "Sales"));
        registry.OpenModeratedChat("12", "1");
        ModeratedChatWnd* room = WindowOf("12");
        ASSERT_NE(room, nullptr);
        ASSERT_TRUE(registry.AddMember("12", "v3"));
        const QPointer<ModeratedVisitorsControl> participants = room->GetVisitors();
        SetListMenuTracker([command](QMenu&, const QPoint&) {
            ChatInfoRegistry::Instance().Clear();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return command;
        });
        ReportItemNotify notify;
        static_cast<AbstractRecord*>(participants->GetReport().GetRecords().GetAt(0))
            ->OnContextMenu(&notify, participants);
        SetListMenuTracker({});
        EXPECT_TRUE(participants.isNull()) << "the window went with its room";
        EXPECT_TRUE(m_boxes.Texts().empty());
    }
}

// The rooms go at sign-out, their windows with them, also while the window asks for the
// end's reason or a participant's kick reason: the dialog goes with its window, ends as
// cancelled, and nothing is sent or told.
TEST_F(ModeratedWindowsTest, AReasonAskedWhenTheRoomGoesEndsAsCancelled)
{
    SignInToServer();
    AddVisitor("v3", "Ida", false);
    VisitorsManager::Instance().FindVisitor("v3", false)->StoreState(kVisitorChatting);
    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    const std::size_t before = m_server->GetReceivedLines().size();
    for (const bool kick : {false, true}) {
        SCOPED_TRACE(kick ? "kick reason" : "end reason");
        registry.AddChatInfo(Info("12", "Sales"));
        registry.OpenModeratedChat("12", "1");
        const QPointer<ModeratedChatWnd> room = WindowOf("12");
        ASSERT_FALSE(room.isNull());
        ASSERT_TRUE(registry.AddMember("12", "v3"));
        // The sign-out, once the reason is asked.
        bool asked = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget* open = QApplication::activeModalWidget();
            if (!qobject_cast<ModeratedDropDlg*>(open) && !qobject_cast<KickVisitorDlg*>(open))
                return;
            asked = true;
            watch.stop();
            ChatInfoRegistry::Instance().Clear();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        });
        watch.start(5);
        if (kick) {
            const QPointer<ModeratedVisitorsControl> participants = room->GetVisitors();
            SetListMenuTracker([](QMenu&, const QPoint&) { return 34300; });
            ReportItemNotify notify;
            static_cast<AbstractRecord*>(participants->GetReport().GetRecords().GetAt(0))
                ->OnContextMenu(&notify, participants);
            SetListMenuTracker({});
        } else {
            QAction* stop = room->GetAction(ModeratedChatWnd::kCmdStopChat);
            ASSERT_TRUE(stop && stop->isEnabled());
            stop->trigger();
        }
        watch.stop();
        EXPECT_TRUE(asked);
        EXPECT_TRUE(room.isNull()) << "the window went with its room";
        EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{});
    }
    ASSERT_TRUE(SendServerCommand(CmdSaveChat("flush-mark")));
    ASSERT_TRUE(
        m_server->WaitForCommand(testserver::Pattern("VAZO0045C^flush-mark"), test::kServerGuard));
    const std::vector<std::string> lines = m_server->GetReceivedLines();
    // Neither the room's end (VAZO0067C) nor a kick (VAZO0001P) went out.
    for (std::size_t i = before; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].rfind("VAZO0067C", 0) != 0 && lines[i].rfind("VAZO0001P", 0) != 0)
            << lines[i];
}

TEST_F(ModeratedWindowsTest, ClosingHidesAndAnEndedRoomRunsAgain)
{
    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    registry.OpenModeratedChat("12", "1");
    ModeratedChatWnd* room = WindowOf("12");
    ASSERT_NE(room, nullptr);
    EXPECT_TRUE(room->isVisible());
    room->close();
    EXPECT_FALSE(room->isVisible());
    EXPECT_EQ(WindowOf("12"), room) << "kept for the next join";
    AddVisitor("v1", "Anna", true);
    Chat chat;
    chat.group = "12";
    chat.from = "v1";
    chat.name = "Anna";
    chat.text = "Still there?";
    ASSERT_TRUE(registry.ShowModeratedMessage(chat));
    EXPECT_TRUE(room->isVisible()) << "a message of the running room shows it again";

    // The menu's Send Text and Stop Chat go with the Send button: in an ended room they
    // would do nothing.
    const auto roomActionsEnabled = [room] {
        return std::vector<bool>{room->GetAction(ModeratedChatWnd::kCmdSendText)->isEnabled(),
                                 room->GetAction(ModeratedChatWnd::kCmdStopChat)->isEnabled()};
    };
    EXPECT_EQ(roomActionsEnabled(), (std::vector<bool>{true, true}));
    registry.CloseModeratedChat("12");
    EXPECT_FALSE(room->GetInput()->IsEditable());
    EXPECT_FALSE(room->GetSendButton()->isEnabled());
    EXPECT_EQ(roomActionsEnabled(), (std::vector<bool>{false, false}));
    EXPECT_TRUE(room->isVisible()) << "the ended room stays on screen";
    room->close();
    registry.OpenModeratedChat("12", "1");
    EXPECT_EQ(WindowOf("12"), room);
    EXPECT_TRUE(room->GetInput()->IsEditable());
    EXPECT_EQ(roomActionsEnabled(), (std::vector<bool>{true, true}));
    EXPECT_FALSE(room->GetConversation()->toPlainText().isEmpty()) << "the earlier lines stay";
}

// A reply half typed when the room ends stays in the input, which takes no more typing, no
// Enter, no paste and no undo, but lets the operator select and copy it; it is still there,
// to send, when the room runs again.
TEST_F(ModeratedWindowsTest, AReplyHalfTypedWhenTheRoomEndsCanBeCopiedAndStaysForTheNextJoin)
{
    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    registry.OpenModeratedChat("12", "1");
    ModeratedChatWnd* room = WindowOf("12");
    ASSERT_NE(room, nullptr);
    RichEdit* input = room->GetInput();
    const QString draft = QStringLiteral("The next session starts at");
    const auto press = [input](Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(input, &event);
    };
    // Its last letter typed, so that Undo would have a step to take back.
    input->setPlainText(draft.chopped(1));
    input->moveCursor(QTextCursor::End);
    press(Qt::Key_T, Qt::NoModifier, QStringLiteral("t"));
    ASSERT_EQ(input->toPlainText(), draft);
    registry.CloseModeratedChat("12");
    ASSERT_FALSE(room->GetSendButton()->isEnabled());
    QApplication::clipboard()->setText(QStringLiteral("before"));
    // Enter with the room's send switch either way (switched twice: as it was after).
    for (int round = 0; round < 2; ++round) {
        press(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        room->GetAction(ModeratedChatWnd::kCmdAutoenter)->trigger();
    }
    press(Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    press(Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"));
    room->GetAction(ModeratedChatWnd::kCmdUndo)->trigger();
    EXPECT_EQ(input->toPlainText(), draft);
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{});

    press(Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
    press(Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"));
    EXPECT_EQ(QApplication::clipboard()->text(), draft);

    room->close();
    registry.OpenModeratedChat("12", "1");
    ASSERT_EQ(WindowOf("12"), room);
    input->moveCursor(QTextCursor::End);
    press(Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    EXPECT_EQ(input->toPlainText(), draft + QStringLiteral("x"));
}

// Escape puts the room's window away as closing it does, wherever the operator's focus is in
// it: the window is kept, and a room that had ended runs again.
TEST_F(ModeratedWindowsTest, EscapePutsTheRoomAwayAsClosingDoes)
{
    struct Case
    {
        const char* name;
        QWidget* (*focus)(ModeratedChatWnd*);
    };
    const Case cases[] = {
        {"input", [](ModeratedChatWnd* room) -> QWidget* { return room->GetInput(); }},
        {"conversation",
         [](ModeratedChatWnd* room) -> QWidget* { return room->GetConversation(); }},
        {"participants",
         [](ModeratedChatWnd* room) -> QWidget* { return &room->GetVisitors()->GetReport(); }},
        {"questions",
         [](ModeratedChatWnd* room) -> QWidget* { return &room->GetQuestions()->GetReport(); }},
        {"window", [](ModeratedChatWnd* room) -> QWidget* { return room; }},
    };
    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        registry.OpenModeratedChat("12", "1");
        ModeratedChatWnd* room = WindowOf("12");
        ASSERT_NE(room, nullptr);
        ASSERT_TRUE(room->isVisible());
        registry.CloseModeratedChat("12");
        ASSERT_FALSE(room->GetInput()->IsEditable());
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(c.focus(room), &escape);
        EXPECT_FALSE(room->isVisible());
        EXPECT_EQ(WindowOf("12"), room) << "kept for the next join";
        EXPECT_TRUE(room->GetInput()->IsEditable()) << "the ended room runs again";
        EXPECT_TRUE(room->GetSendButton()->isEnabled());
    }
}

// A room may end while its window is out of sight, closed or minimized (another moderator
// stops it): the operator never saw it end, and the next join shows the room running, taking
// its lines, as after a window closed on an ended room.
TEST_F(ModeratedWindowsTest, ARoomThatEndedWhileItsWindowWasOutOfSightRunsAtTheNextJoin)
{
    struct Case
    {
        const char* name;
        const char* room;
        void (*putAway)(ModeratedChatWnd*);
    };
    const Case cases[] = {
        {"closed", "12", [](ModeratedChatWnd* window) { window->close(); }},
        {"minimized", "13", [](ModeratedChatWnd* window) { window->showMinimized(); }},
    };
    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    AddVisitor("v1", "Anna", true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        registry.OpenModeratedChat(c.room, "1");
        ModeratedChatWnd* room = WindowOf(c.room);
        ASSERT_NE(room, nullptr);
        c.putAway(room);
        registry.CloseModeratedChat(c.room);
        ASSERT_FALSE(room->GetInput()->IsEditable());

        registry.OpenModeratedChat(c.room, "1");
        EXPECT_EQ(WindowOf(c.room), room);
        EXPECT_TRUE(room->isVisible());
        EXPECT_TRUE(room->GetInput()->IsEditable());
        EXPECT_TRUE(room->GetSendButton()->isEnabled());
        EXPECT_TRUE(room->GetAction(ModeratedChatWnd::kCmdStopChat)->isEnabled());
        Chat chat;
        chat.group = c.room;
        chat.from = "v1";
        chat.name = "Anna";
        chat.text = "Hello again";
        EXPECT_TRUE(registry.ShowModeratedMessage(chat)) << "the running room takes its lines";
        EXPECT_TRUE(room->GetConversation()->toPlainText().contains(QStringLiteral("Hello again")));
    }
}

// Every line of a room brings it forward, also while the operator answers a modal box: the
// box stays in front with the focus.
TEST_F(ModeratedWindowsTest, ALineOfTheRoomLeavesAnOpenModalBoxInFront)
{
    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    registry.OpenModeratedChat("12", "1");
    ModeratedChatWnd* room = WindowOf("12");
    ASSERT_NE(room, nullptr);
    room->close();
    AddVisitor("v1", "Anna", true);
    test::OpenModalBox box;
    ASSERT_TRUE(box.Active());

    Chat chat;
    chat.group = "12";
    chat.from = "v1";
    chat.name = "Anna";
    chat.text = "Still there?";
    ASSERT_TRUE(registry.ShowModeratedMessage(chat));
    EXPECT_TRUE(room->isVisible());
    EXPECT_TRUE(box.StillInFront()) << test::OpenModalBox::ActiveWindowName().toStdString();
}

TEST_F(ModeratedWindowsTest, SupportListRowsAfterTheTick)
{
    SupportControl list;
    list.OnInitDialog();
    SupportRuzaru& support = SupportRuzaru::Instance();
    support.Clear();
    const std::pair<const char*, const char*> customers[] = {
        {"a", "2026-03-12"}, {"b", "2026-03-14"}, {"c", "2026-03-11"}};
    for (const auto& [id, created] : customers) {
        SupportRuzaru::Props props = {{"ZENTRAVO", std::string(id) + "@x.example"},
                                      {"name", std::string("Name ") + id},
                                      {"creation_date", created}};
        BuddyPresence presence;
        presence.presence = 5;
        presence.rank = 2;
        presence.offline = false;
        support.UpdateCustomers(id, props, presence);
    }
    EXPECT_EQ(list.GetReport().GetRowCount(), 0) << "rows show with the next tick";
    EXPECT_TRUE(support.OnTimerTick());
    ASSERT_EQ(list.GetReport().GetRowCount(), 3);
    EXPECT_EQ(list.GetReport().GetRow(0)->GetRecord()->GetItem(0)->GetCaption(),
              QStringLiteral("b@x.example"))
        << "the newest account first";
    EXPECT_EQ(list.GetReport().GetRow(0)->GetRecord()->GetItem(0)->GetIconIndex(), 2);
    support.Clear();
    EXPECT_EQ(list.GetReport().GetRowCount(), 0) << "the rows go with the customers";
}

// The customers' end dates are dates of the operator's locale that sort as dates; a value
// that is no date is shown as it came.
TEST_F(ModeratedWindowsTest, SupportEndDatesAreLocaleDatesSortingAsDates)
{
    SupportControl list;
    list.OnInitDialog();
    SupportRuzaru& support = SupportRuzaru::Instance();
    support.Clear();
    const std::pair<const char*, const char*> customers[] = {
        {"a", "20270611"}, {"b", "20261231"}, {"c", "soon"}};
    for (const auto& [id, end] : customers) {
        SupportRuzaru::Props props = {{"ZENTRAVO", std::string(id) + "@x.example"},
                                      {"end_date", end}};
        BuddyPresence presence;
        presence.offline = false;
        support.UpdateCustomers(id, props, presence);
    }
    EXPECT_TRUE(support.OnTimerTick());
    ASSERT_EQ(list.GetReport().GetRowCount(), 3);
    constexpr int kEndDateColumn = 10;
    std::map<std::string, const ReportRecordItem*> endOf;
    for (int row = 0; row < 3; ++row) {
        const auto* record = list.GetReport().GetRow(row)->GetRecord();
        endOf[record->GetItem(0)->GetCaption().toStdString()] = record->GetItem(kEndDateColumn);
    }
    EXPECT_EQ(endOf["a@x.example"]->GetCaption(),
              QLocale().toString(QDate(2027, 6, 11), QLocale::ShortFormat));
    EXPECT_EQ(endOf["b@x.example"]->GetCaption(),
              QLocale().toString(QDate(2026, 12, 31), QLocale::ShortFormat));
    EXPECT_EQ(endOf["c@x.example"]->GetCaption(), QStringLiteral("soon"));
    EXPECT_LT(endOf["b@x.example"]->Compare(endOf["a@x.example"]), 0);
    support.Clear();
}

// The creation dates, in either form the server writes, are dates of the operator's locale
// sorting as dates, like the end dates; a value that is no date is shown as it came.
TEST_F(ModeratedWindowsTest, SupportCreationDatesAreLocaleDatesSortingAsDates)
{
    SupportControl list;
    list.OnInitDialog();
    SupportRuzaru& support = SupportRuzaru::Instance();
    support.Clear();
    const struct
    {
        const char* id;
        const char* created;
        QString shown;
    } customers[] = {
        {"a", "2026-03-14", QLocale().toString(QDate(2026, 3, 14), QLocale::ShortFormat)},
        {"b", "20261103", QLocale().toString(QDate(2026, 11, 3), QLocale::ShortFormat)},
        {"c", "2026-02-30", QStringLiteral("2026-02-30")},
        {"d", "yesterday", QStringLiteral("yesterday")},
    };
    for (const auto& c : customers) {
        SupportRuzaru::Props props = {{"ZENTRAVO", std::string(c.id) + "@x.example"},
                                      {"creation_date", c.created}};
        BuddyPresence presence;
        presence.offline = false;
        support.UpdateCustomers(c.id, props, presence);
    }
    EXPECT_TRUE(support.OnTimerTick());
    ASSERT_EQ(list.GetReport().GetRowCount(), 4);
    constexpr int kCreationDateColumn = 8;
    std::map<std::string, const ReportRecordItem*> createdOf;
    for (int row = 0; row < 4; ++row) {
        const auto* record = list.GetReport().GetRow(row)->GetRecord();
        createdOf[record->GetItem(0)->GetCaption().toStdString()] =
            record->GetItem(kCreationDateColumn);
    }
    for (const auto& c : customers)
        EXPECT_EQ(createdOf[std::string(c.id) + "@x.example"]->GetCaption(), c.shown) << c.id;
    EXPECT_LT(createdOf["a@x.example"]->Compare(createdOf["b@x.example"]), 0);
    support.Clear();
}

// The creation times are shown as the server wrote them and sort as times of the day, which
// their texts do not ("9:05" comes before "10:15", "23:59" after "4:00"); a text that is no
// time, whatever it holds, is shown as it came and sorts before the times.
TEST_F(ModeratedWindowsTest, SupportCreationTimesSortAsTimes)
{
    std::vector<std::pair<std::string, std::string>> customers = {
        {"a", "10:15"},   {"b", "9:05"},     {"c", "23:59"},
        {"d", "4:00:30"}, {"e", "09:05:01"}, {"f", "00:00"},
    };
    const std::vector<std::string> timed = {"f", "d", "b", "e", "a", "c"};
    // Not times: out of range, cut short, with something more.
    const char* const notTimes[] = {
        "24:00", "9:5", "10:60", "10:15:", "10:15 ", "123:00", "", "-1:00"};
    int next = 0;
    for (const char* text : notTimes)
        customers.push_back({"n" + std::to_string(next++), text});
    for (const test::HostileText& row : test::HostileTexts()) {
        if (row.validUtf8)
            customers.push_back({"n" + std::to_string(next++), row.text});
    }
    SupportControl list;
    list.OnInitDialog();
    SupportRuzaru& support = SupportRuzaru::Instance();
    support.Clear();
    for (const auto& [id, created] : customers) {
        SupportRuzaru::Props props = {{"ZENTRAVO", id}, {"creation_time", created}};
        BuddyPresence presence;
        presence.offline = false;
        support.UpdateCustomers(id, props, presence);
    }
    EXPECT_TRUE(support.OnTimerTick());
    ReportControl& report = list.GetReport();
    ASSERT_EQ(report.GetRowCount(), static_cast<int>(customers.size()));
    constexpr int kCreationTimeColumn = 9;
    const auto order = [&](bool ascending) {
        report.SetSortColumn(report.FindColumn(kCreationTimeColumn), ascending);
        ReportControl::Repopulate(&report);
        std::vector<std::string> ids;
        for (int i = 0; i < report.GetRowCount(); ++i)
            ids.push_back(report.GetRow(i)->GetRecord()->GetItem(0)->GetCaption().toStdString());
        return ids;
    };
    const std::vector<std::string> up = order(true);
    ASSERT_EQ(up.size(), customers.size());
    EXPECT_EQ(std::vector<std::string>(up.end() - 6, up.end()), timed);
    const std::vector<std::string> down = order(false);
    ASSERT_EQ(down.size(), customers.size());
    EXPECT_EQ(std::vector<std::string>(down.begin(), down.begin() + 6),
              std::vector<std::string>(timed.rbegin(), timed.rend()));
    for (int i = 0; i < report.GetRowCount(); ++i) {
        const auto* record = report.GetRow(i)->GetRecord();
        const std::string id = record->GetItem(0)->GetCaption().toStdString();
        const auto customer = std::find_if(customers.begin(), customers.end(),
                                           [&](const auto& c) { return c.first == id; });
        ASSERT_NE(customer, customers.end()) << id;
        EXPECT_EQ(record->GetItem(kCreationTimeColumn)->GetCaption(),
                  QString::fromStdString(customer->second))
            << id;
    }
    support.Clear();
}

// Every header of the support centre shows its caption whole at the default font: the text,
// the header's margins and, on the sort column, its arrow fit the section. A layout saved
// narrower before does not cut them again.
TEST_F(ModeratedWindowsTest, SupportHeadersShowTheirCaptionsWhole)
{
    for (const bool narrowLayout : {false, true}) {
        SCOPED_TRACE(narrowLayout ? "after a narrow layout" : "default layout");
        SupportControl list;
        list.OnInitDialog();
        ReportControl& report = list.GetReport();
        if (narrowLayout) {
            for (int i = 0; i < report.GetColumnCount(); ++i)
                report.GetColumn(i)->SetWidth(30);
            list.SaveLayout();
            list.RebuildColumns(false);
        }
        list.resize(2400, 400);
        list.show();
        QApplication::processEvents();
        QHeaderView* header = report.header();
        const QStyle* style = header->style();
        const int margin = style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        const int arrow = style->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
        const QFontMetrics metrics(header->font());
        ASSERT_GT(report.GetColumnCount(), 10);
        for (const ReportColumn* column : report.GetVisibleColumns()) {
            const bool sorted = column == report.GetColumn(8);
            const int needed = metrics.horizontalAdvance(column->GetCaption()) + 2 * margin +
                               (sorted ? arrow + margin : 0);
            EXPECT_GE(header->sectionSize(column->GetIndex()), needed)
                << column->GetCaption().toStdString();
        }
    }
}

TEST_F(ModeratedWindowsTest, SupportLinksAndMailToSeveral)
{
    SupportControl list;
    list.OnInitDialog();
    SupportRuzaru& support = SupportRuzaru::Instance();
    support.Clear();
    const std::pair<const char*, const char*> customers[] = {
        {"a", ""}, {"b", "b@x.example"}, {"c", "c@x.example"}};
    for (const auto& [id, mail] : customers) {
        SupportRuzaru::Props props = {{"ZENTRAVO", std::string(id) + "@ops.example"},
                                      {"email", mail},
                                      {"home_url", "www.shop.example"},
                                      {"workphone", "+1 555 0101"}};
        support.UpdateCustomers(id, props, BuddyPresence());
    }
    support.OnTimerTick();
    ReportControl& report = list.GetReport();
    ASSERT_EQ(report.GetRowCount(), 3);
    std::vector<std::string> opened;
    UrlOpener old = SetUrlOpener([&](const std::string& address) {
        opened.push_back(address);
        return true;
    });
    struct Answers final : MessageBoxPresenter
    {
        int Show(const MessageBoxRequest& request) override
        {
            texts.push_back(request.text);
            return IDNO;
        }
        std::vector<std::string> texts;
    } answers;
    SetMessageBoxPresenter(&answers);
    auto* record = static_cast<AbstractRecord*>(report.GetRow(0)->GetRecord());
    for (int column : {0, 3, 5}) {
        ReportItemNotify notify;
        notify.column = report.GetColumn(column);
        notify.hyperlink = 0;
        record->OnHyperlink(&notify, &list);
    }
    EXPECT_EQ(opened, (std::vector<std::string>{"mailto:" + record->GetId() + "@ops.example",
                                                "http://www.shop.example"}));
    EXPECT_EQ(answers.texts,
              std::vector<std::string>{"Do you want to dial \u2068+1 555 0101\u2069?"})
        << "No: nothing is dialled";

    opened.clear();
    SetListMenuTracker([](QMenu&, const QPoint&) { return 32896; });
    report.SelectRow(report.GetRow(0), true);
    report.SelectRow(report.GetRow(1), true);
    report.SelectRow(report.GetRow(2), true);
    list.OnMultiSelectContextMenu(ReportItemNotify());
    ASSERT_EQ(opened.size(), 1u);
    // The opener takes the blanks out of "b@x.example; c@x.example; ".
    EXPECT_NE(opened[0].find("b@x.example;"), std::string::npos) << opened[0];
    EXPECT_NE(opened[0].find("c@x.example;"), std::string::npos) << opened[0];
    EXPECT_EQ(opened[0].size(), std::string("mailto:b@x.example;c@x.example;").size());
    opened.clear();
    report.ClearSelection();
    for (int row = 0; row < 3; ++row)
        if (static_cast<AbstractRecord*>(report.GetRow(row)->GetRecord())->GetId() == "a")
            report.SelectRow(report.GetRow(row), true);
    list.OnMultiSelectContextMenu(ReportItemNotify());
    EXPECT_TRUE(opened.empty()) << "nobody with an address: the opener refuses a bare mailto:";
    SetListMenuTracker({});
    SetUrlOpener(old);
    support.Clear();
}

// A customer's work phone is the customer's own text: one that is no phone number (a SIP
// address, URI parameters or headers, any other outside text) is never offered for dialling,
// and the operator is told why, with the text as it came. A number written with its usual
// separators is offered.
TEST_F(ModeratedWindowsTest, SupportWorkPhoneThatIsNoNumberIsNeverDialled)
{
    SupportControl list;
    list.OnInitDialog();
    SupportRuzaru& support = SupportRuzaru::Instance();
    struct Answers final : MessageBoxPresenter
    {
        int Show(const MessageBoxRequest& request) override
        {
            texts.push_back(request.text);
            return IDNO;
        }
        std::vector<std::string> texts;
    } answers;
    SetMessageBoxPresenter(&answers);
    std::vector<std::pair<std::string, std::string>> phones = {
        {"SipUri", "sip:100@evil.example"},
        {"NumberAtHost", "+1 555 0101@127.0.0.1:5070"},
        {"UriParameter", "15550101;maddr=evil.example"},
        {"UriHeaders", "15550101?Call-Info=evil"},
        {"NameAddress", "<sip:100@evil.example>"},
        {"PlusInside", "1555+0101"},
        {"NoDigit", "+ - ( )"},
    };
    for (const test::HostileText& row : test::HostileTexts())
        if (row.validUtf8)
            phones.emplace_back(row.name, row.text);
    phones.emplace_back("Number", " +1 (555) 010-1.02/3 ");
    ReportControl& report = list.GetReport();
    for (const auto& [name, phone] : phones) {
        SCOPED_TRACE(name);
        support.Clear();
        support.UpdateCustomers("c", {{"ZENTRAVO", "c@ops.example"}, {"workphone", phone}},
                                BuddyPresence());
        support.OnTimerTick();
        ASSERT_EQ(report.GetRowCount(), 1);
        auto* record = static_cast<AbstractRecord*>(report.GetRow(0)->GetRecord());
        const std::string shown = record->GetItem(5)->GetCaption().toStdString();
        answers.texts.clear();
        ReportItemNotify notify;
        notify.column = report.GetColumn(5);
        notify.hyperlink = 0;
        record->OnHyperlink(&notify, &list);
        const std::uint32_t told = name == "Number" ? 34134 : 61617;
        EXPECT_EQ(answers.texts,
                  std::vector<std::string>{FormatResString(told, IsolateText(shown))});
    }
    SetMessageBoxPresenter(&m_boxes);
    support.Clear();
}

// A customer's addresses come from the server: one the program refuses, or one the desktop
// has no program for, is told in a box naming it, never dropped without a word.
TEST_F(ModeratedWindowsTest, SupportAddressesThatCannotBeOpenedAreTold)
{
    SupportControl list;
    list.OnInitDialog();
    SupportRuzaru& support = SupportRuzaru::Instance();
    support.Clear();
    struct Answers final : MessageBoxPresenter
    {
        int Show(const MessageBoxRequest& request) override
        {
            texts.push_back(request.text);
            return IDOK;
        }
        std::vector<std::string> texts;
    } answers;
    SetMessageBoxPresenter(&answers);
    bool desktopTakes = true;
    std::vector<std::string> opened;
    UrlOpener old = SetUrlOpener([&](const std::string& address) {
        opened.push_back(address);
        return desktopTakes;
    });
    const auto told = [](const std::string& address) {
        const std::uint32_t reason = MakeOpenableUrl(address).empty() ? 61523 : 61525;
        return std::vector<std::string>{FormatResString2(
            61521, FormatResString(61011, IsolateText(address)), LoadResString(reason))};
    };
    // One customer at a time; how the operator opens the address.
    enum class Via { StatusLink, HomePageLink, MenuMail, SeveralMail };
    struct Case
    {
        const char* name;
        Via via;
        const char* homeUrl;
        const char* mail;
        bool desktopTakes;
        const char* address; // as the box names it
    };
    const Case cases[] = {
        {"HomePageOfAnotherScheme", Via::HomePageLink, "file:///etc/passwd", "", true,
         "file:///etc/passwd"},
        {"HomePageTheDesktopRefuses", Via::HomePageLink, "www.shop.example", "", false,
         "http://www.shop.example"},
        {"StatusMailTheDesktopRefuses", Via::StatusLink, "", "", false, "mailto:c@ops.example"},
        {"MenuMailTheDesktopRefuses", Via::MenuMail, "", "c@x.example", false,
         "mailto:c@x.example"},
        {"SeveralMailTheDesktopRefuses", Via::SeveralMail, "", "c@x.example", false,
         "mailto:c@x.example; "},
    };
    ReportControl& report = list.GetReport();
    const auto open = [&](Via via) {
        auto* record = static_cast<AbstractRecord*>(report.GetRow(0)->GetRecord());
        ReportItemNotify notify;
        if (via == Via::MenuMail) {
            SetListMenuTracker([](QMenu&, const QPoint&) { return 32896; });
            record->OnContextMenu(&notify, &list);
        } else if (via == Via::SeveralMail) {
            SetListMenuTracker([](QMenu&, const QPoint&) { return 32896; });
            report.SelectRow(report.GetRow(0), true);
            list.OnMultiSelectContextMenu(notify);
        } else {
            notify.column = report.GetColumn(via == Via::StatusLink ? 0 : 3);
            notify.hyperlink = 0;
            record->OnHyperlink(&notify, &list);
        }
        SetListMenuTracker({});
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support.Clear();
        support.UpdateCustomers(
            "c", {{"ZENTRAVO", "c@ops.example"}, {"email", c.mail}, {"home_url", c.homeUrl}},
            BuddyPresence());
        support.OnTimerTick();
        ASSERT_EQ(report.GetRowCount(), 1);
        desktopTakes = c.desktopTakes;
        answers.texts.clear();
        open(c.via);
        EXPECT_EQ(answers.texts, told(c.address));
    }

    // A home page as the server may send it: the box names it as the same characters.
    desktopTakes = false;
    for (const test::HostileText& row : test::HostileTexts()) {
        if (!row.validUtf8)
            continue; // the list shows such bytes replaced
        SCOPED_TRACE(row.name);
        support.Clear();
        support.UpdateCustomers("c", {{"ZENTRAVO", "c@ops.example"}, {"home_url", row.text}},
                                BuddyPresence());
        support.OnTimerTick();
        ASSERT_EQ(report.GetRowCount(), 1);
        answers.texts.clear();
        open(Via::HomePageLink);
        const std::string address =
            row.text.find("://") == std::string::npos ? "http://" + row.text : row.text;
        EXPECT_EQ(answers.texts, told(address));
    }
    SetUrlOpener(old);
    SetMessageBoxPresenter(&m_boxes);
    support.Clear();
}

// A customer's mail address and login are the customer's own text: whichever way the operator
// writes to them, the address adds no header, body or attachment (a file of the operator's)
// to the message.
TEST_F(ModeratedWindowsTest, SupportMailAddressesAddNothingToTheMessage)
{
    SupportControl list;
    list.OnInitDialog();
    SupportRuzaru& support = SupportRuzaru::Instance();
    std::vector<std::string> opened;
    UrlOpener old = SetUrlOpener([&](const std::string& address) {
        opened.push_back(address);
        return true;
    });
    enum class Via { StatusLink, MenuMail, SeveralMail };
    struct Case
    {
        const char* name;
        const char* value; // the customer's login and mail address
        const char* sent;  // the address as it reaches the mail program
    };
    const Case cases[] = {
        {"Attachment", "c@x.example?attach=/home/op/.ssh/id_rsa",
         "c@x.example%3Fattach=/home/op/.ssh/id_rsa"},
        {"HeadersAndBody", "c@x.example?cc=all@x.example&body=hi%0Athere#top",
         "c@x.example%3Fcc=all@x.example&body=hi%250Athere%23top"},
    };
    ReportControl& report = list.GetReport();
    for (const Case& c : cases) {
        for (const Via via : {Via::StatusLink, Via::MenuMail, Via::SeveralMail}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(static_cast<int>(via)));
            support.Clear();
            support.UpdateCustomers("c", {{"ZENTRAVO", c.value}, {"email", c.value}},
                                    BuddyPresence());
            support.OnTimerTick();
            ASSERT_EQ(report.GetRowCount(), 1);
            auto* record = static_cast<AbstractRecord*>(report.GetRow(0)->GetRecord());
            ReportItemNotify notify;
            SetListMenuTracker([](QMenu&, const QPoint&) { return 32896; });
            opened.clear();
            if (via == Via::StatusLink) {
                notify.column = report.GetColumn(0);
                notify.hyperlink = 0;
                record->OnHyperlink(&notify, &list);
            } else if (via == Via::MenuMail) {
                record->OnContextMenu(&notify, &list);
            } else {
                report.SelectRow(report.GetRow(0), true);
                list.OnMultiSelectContextMenu(notify);
            }
            SetListMenuTracker({});
            const std::string expected =
                std::string("mailto:") + c.sent + (via == Via::SeveralMail ? ";" : "");
            EXPECT_EQ(opened, std::vector<std::string>{expected});
        }
    }
    // Whatever the customer's address holds, the link carries no query or fragment.
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        support.Clear();
        support.UpdateCustomers("c", {{"email", "c@x.example" + row.text + "?attach=/etc/passwd"}},
                                BuddyPresence());
        support.OnTimerTick();
        ASSERT_EQ(report.GetRowCount(), 1);
        auto* record = static_cast<AbstractRecord*>(report.GetRow(0)->GetRecord());
        ReportItemNotify notify;
        SetListMenuTracker([](QMenu&, const QPoint&) { return 32896; });
        opened.clear();
        record->OnContextMenu(&notify, &list);
        SetListMenuTracker({});
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].find_first_of("?#"), std::string::npos) << opened[0];
    }
    SetUrlOpener(old);
    support.Clear();
}

TEST_F(ModeratedWindowsTest, SendMessageAfterTheListWasClearedInItsMenuOpensNothing)
{
    SupportControl list;
    list.OnInitDialog();
    SupportRuzaru& support = SupportRuzaru::Instance();
    support.Clear();
    // Longer than a string keeps in place: the id lives on the heap.
    const std::string id = "customer-0000000042";
    support.UpdateCustomers(id, {{"ZENTRAVO", id + "@ops.example"}, {"email", "c@x.example"}},
                            BuddyPresence());
    support.OnTimerTick();
    ReportControl& report = list.GetReport();
    ASSERT_EQ(report.GetRowCount(), 1);
    auto* record = static_cast<AbstractRecord*>(report.GetRow(0)->GetRecord());
    int shown = 0;
    // The link comes back while the menu is open: the list starts again, empty.
    SetListMenuTracker([&](QMenu& menu, const QPoint&) {
        ++shown;
        support.Clear();
        return menu.actions().front()->data().toInt(); // "Send Message"
    });
    ReportItemNotify notify;
    record->OnContextMenu(&notify, &list);
    SetListMenuTracker({});
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(report.GetRowCount(), 0);
    EXPECT_EQ(support.GetCustomer(id), nullptr);
}

// "Send Mail" chosen while the support list closed with its window under the menu (a
// sign-out): the mail is still handed on, and its failure is told on no window, not on the
// list that went.
TEST_F(ModeratedWindowsTest, SendMailChosenAsTheSupportListClosesIsToldOnNoWindow)
{
    SupportRuzaru& support = SupportRuzaru::Instance();
    support.Clear();
    support.UpdateCustomers("a", {{"ZENTRAVO", "a@ops.example"}, {"email", "c@x.example"}},
                            BuddyPresence());
    class ParentRecorder final : public MessageBoxPresenter
    {
    public:
        int Show(const MessageBoxRequest& request) override
        {
            parents.push_back(request.parent);
            return IDOK;
        }
        std::vector<void*> parents;
    } boxes;
    SetMessageBoxPresenter(&boxes);
    std::vector<std::string> opened;
    const UrlOpener old = SetUrlOpener([&](const std::string& address) {
        opened.push_back(address);
        return false;
    });
    for (const bool severalRows : {false, true}) {
        SCOPED_TRACE(severalRows ? "the menu of selected rows" : "the menu of a row");
        boxes.parents.clear();
        opened.clear();
        auto* list = new SupportControl;
        list->OnInitDialog();
        support.OnTimerTick();
        ReportControl& report = list->GetReport();
        ASSERT_EQ(report.GetRowCount(), 1);
        ReportRow* row = report.GetRow(0);
        report.SelectRow(row, true);
        SetListMenuTracker([&](QMenu& menu, const QPoint&) {
            const int sendMail = menu.actions().back()->data().toInt();
            delete list;
            return sendMail;
        });
        ReportItemNotify notify;
        if (severalRows)
            list->OnMultiSelectContextMenu(notify);
        else
            static_cast<AbstractRecord*>(row->GetRecord())->OnContextMenu(&notify, list);
        SetListMenuTracker({});
        EXPECT_EQ(opened.size(), 1u);
        EXPECT_EQ(boxes.parents, std::vector<void*>{nullptr});
    }
    SetUrlOpener(old);
    SetMessageBoxPresenter(&m_boxes);
    support.Clear();
}

// "Join" chosen in a room's menu while the list's window changed under it: the choice went
// with the rows, or the window is gone; nothing is joined either way.
struct RoomMenuCase
{
    const char* name;
    std::function<void()> whileOpen;
};

void PrintTo(const RoomMenuCase& c, std::ostream* os)
{
    *os << c.name;
}

class RoomMenuTest : public ModeratedWindowsTest, public ::testing::WithParamInterface<RoomMenuCase>
{
};

TEST_P(RoomMenuTest, JoinChosenAfterTheListChangedJoinsNothing)
{
    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    registry.ShowModeratedChats(nullptr);
    QPointer<ModeratedChatsDlg> dlg = dynamic_cast<ModeratedChatsDlg*>(registry.GetList());
    ASSERT_NE(dlg, nullptr);
    registry.AddChatInfo(Info("12", "Sales"));
    ASSERT_EQ(dlg->GetReport()->GetReport().GetRowCount(), 1);
    auto* record =
        static_cast<AbstractRecord*>(dlg->GetReport()->GetReport().GetRow(0)->GetRecord());
    int asked = 0;
    SetListMenuTracker([&](QMenu& menu, const QPoint&) {
        ++asked;
        GetParam().whileOpen();
        return menu.actions().front()->data().toInt(); // "Join"
    });
    ReportItemNotify notify;
    record->OnContextMenu(&notify, dlg ? dlg->GetReport() : nullptr);
    SetListMenuTracker({});
    EXPECT_EQ(asked, 1);
    if (dlg) {
        EXPECT_TRUE(dlg->GetSelectedChat().empty()) << "the choice went with the rows";
    }
    QApplication::processEvents();
}

INSTANTIATE_TEST_SUITE_P(
    Changes, RoomMenuTest,
    ::testing::Values(RoomMenuCase{"ListRefilled",
                                   [] { ChatInfoRegistry::Instance().RequestModeratedChats(); }},
                      RoomMenuCase{"ListClosed",
                                   [] {
                                       ChatInfoRegistry::Instance().OpenModeratedChat("12", "1");
                                       QCoreApplication::sendPostedEvents(nullptr,
                                                                          QEvent::DeferredDelete);
                                   }}),
    [](const ::testing::TestParamInfo<RoomMenuCase>& info) {
        return std::string(info.param.name);
    });

// The status bar's "SSL connection" indicator follows the server link: shown while it is
// signed in, hidden while it is down, for a room opened either way.
TEST_F(ModeratedWindowsTest, TheSslIndicatorShowsWhileTheLinkIsSignedIn)
{
    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    registry.OpenModeratedChat("12", "1");
    ModeratedChatWnd* room = WindowOf("12");
    ASSERT_NE(room, nullptr);
    QLabel* pane = room->GetSecurePane();
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->toolTip().contains(QStringLiteral("SSL connection")))
        << pane->toolTip().toStdString();
    EXPECT_TRUE(pane->text().isEmpty()) << "a picture, no text";
    EXPECT_TRUE(pane->isHidden()) << "opened while the link is down";

    // The link's states as the main window passes them on.
    const struct
    {
        int code;
        bool shown;
    } states[] = {{5, true}, {3, false}, {1, false}, {2, false}, {5, true}, {4, false}};
    for (const auto& state : states) {
        SCOPED_TRACE(state.code);
        ChatManager::Instance().OnProtocolState(state.code);
        EXPECT_EQ(!pane->isHidden(), state.shown);
    }

    SignInToServer();
    registry.OpenModeratedChat("14", "1");
    ModeratedChatWnd* signedIn = WindowOf("14");
    ASSERT_NE(signedIn, nullptr);
    EXPECT_FALSE(signedIn->GetSecurePane()->isHidden()) << "opened while signed in";
}

// "Enable checking spelling" switches the spell checker for the room's input as a chat's
// input does; its mark says what the spell checker does, and stays without one.
TEST_F(ModeratedWindowsTest, EnableCheckingSpellingSwitchesTheSpellCheckerOfTheInput)
{
    constexpr const char* kSpellingKey = "Software\\ZENTRAVO\\ZENTRAVO Operator\\Spelling";
    platform::Registry::Instance().DeleteKey(kSpellingKey);
    ChatInfoRegistry::Instance().OpenModeratedChat("12", "1");
    ModeratedChatWnd* room = WindowOf("12");
    ASSERT_NE(room, nullptr);
    QAction* spelling = room->GetAction(ModeratedChatWnd::kCmdSpelling);
    ASSERT_NE(spelling, nullptr);
    EXPECT_EQ(spelling->text(), QStringLiteral("Enable checking spelling"));
    RichEdit* input = room->GetInput();
    const auto typeAndRelease = [input](const QString& text) {
        input->setPlainText(text);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(input, &release);
    };

    room->UpdateMenuStates();
    EXPECT_FALSE(spelling->isChecked());
    spelling->trigger();
    EXPECT_FALSE(spelling->isChecked()) << "no spell checker: nothing was switched";

    ASSERT_TRUE(GetPluginManager().LoadPluginFile(VEXLO_SPELL_PLUGIN));
    room->UpdateMenuStates();
    EXPECT_TRUE(spelling->isChecked());
    typeAndRelease(QStringLiteral("teh cat"));
    EXPECT_EQ(input->GetSpellMarks(), (std::vector<std::pair<int, int>>{{0, 3}}));

    spelling->trigger();
    EXPECT_FALSE(spelling->isChecked());
    EXPECT_EQ(RichEdit::GetSpellingCheck(), 0);
    EXPECT_TRUE(input->GetSpellMarks().empty()) << "switched off, the marks go";
    typeAndRelease(QStringLiteral("teh cat"));
    EXPECT_TRUE(input->GetSpellMarks().empty());

    spelling->trigger();
    EXPECT_TRUE(spelling->isChecked());
    EXPECT_EQ(input->GetSpellMarks(), (std::vector<std::pair<int, int>>{{0, 3}}))
        << "switched on, it checks at once";
    room->UpdateMenuStates();
    EXPECT_TRUE(spelling->isChecked());

    GetPluginManager().UnloadAllPlugins();
    platform::Registry::Instance().DeleteKey(kSpellingKey);
}

struct RoomEnterCase
{
    const char* name;
    bool roomSendsOnEnter;        // the room's "Autoenter" switch
    const char* programAutoenter; // the stored setting, as another room may have left it
    Qt::KeyboardModifiers modifiers;
    bool sends;
};

// Enter sends while the room's own switch is on and Shift is not held; otherwise it breaks
// the line, whatever the stored setting says.
TEST_F(ModeratedWindowsTest, EnterInTheInputSendsOrBreaksTheLine)
{
    SignInToServer();
    ChatInfoRegistry::Instance().OpenModeratedChat("12", "1");
    ModeratedChatWnd* room = WindowOf("12");
    ASSERT_NE(room, nullptr);
    const RoomEnterCase cases[] = {
        {"Enter sends", true, "1", Qt::NoModifier, true},
        {"Shift+Enter breaks the line", true, "1", Qt::ShiftModifier, false},
        {"the room's switch off, the stored one on", false, "1", Qt::NoModifier, false},
        {"both off", false, "0", Qt::NoModifier, false},
    };
    for (const RoomEnterCase& c : cases) {
        SCOPED_TRACE(c.name);
        room->GetRoom()->SetSendOnEnter(c.roomSendsOnEnter);
        GetSessionContext().settings.SetAt("Autoenter", c.programAutoenter);
        room->GetConversation()->clear();
        RichEdit* input = room->GetInput();
        input->setPlainText(QStringLiteral("hello"));
        input->moveCursor(QTextCursor::End);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, c.modifiers, QStringLiteral("\r"));
        QApplication::sendEvent(input, &enter);
        if (c.sends) {
            EXPECT_TRUE(input->toPlainText().isEmpty());
            EXPECT_TRUE(room->GetConversation()->toPlainText().contains(QStringLiteral("hello")));
        } else {
            EXPECT_EQ(input->toPlainText(), QStringLiteral("hello\n"));
            EXPECT_TRUE(room->GetConversation()->toPlainText().isEmpty());
        }
    }
}

// A line of the room flashes the window until it is looked at: a key pressed in it, its
// activation or its closing ends the flashing.
TEST_F(ModeratedWindowsTest, ALineFlashesTheWindowUntilItIsLookedAt)
{
    AddVisitor("v2", "Tom", true);
    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    registry.OpenModeratedChat("12", "1");
    ModeratedChatWnd* room = WindowOf("12");
    ASSERT_NE(room, nullptr);
    Chat chat;
    chat.group = "12";
    chat.time = 0;
    chat.from = "v2";
    chat.name = "Tom";
    chat.text = "VIP words";
    const struct
    {
        const char* name;
        std::function<void()> lookAt;
    } ends[] = {
        {"a key in the conversation",
         [room] {
             QKeyEvent key(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
             QApplication::sendEvent(room->GetConversation(), &key);
         }},
        {"closing", [room] { room->close(); }},
        {"activation",
         [room] {
             room->activateWindow();
             QApplication::processEvents();
         }},
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.name);
        // Another window is in front when the line comes.
        QWidget other;
        other.show();
        other.activateWindow();
        QApplication::processEvents();
        ASSERT_TRUE(registry.ShowModeratedMessage(chat));
        EXPECT_TRUE(room->IsFlashing());
        // A key in another window leaves it flashing.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(&other, &key);
        EXPECT_TRUE(room->IsFlashing());
        end.lookAt();
        EXPECT_FALSE(room->IsFlashing());
    }
}

} // namespace
