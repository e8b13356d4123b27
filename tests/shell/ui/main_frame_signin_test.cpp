// The main frame's side of signing in and out: the tray menu and its commands, the command
// lines a second start hands over, sign-out, and what a ready session finishes.

#include "conversations/chat_manager.h"
#include "shell/ui/main_frame.h"

#include "administration/rights_manager.h"
#include "administration/ui/roles_dlg.h"
#include "administration/ui/users_dlg.h"
#include "calendar/ui/calendar_windows.h"
#include "contacts/import_rizerods.h"
#include "contacts/rizerod_dialogs.h"
#include "contacts/rizerod_store.h"
#include "contacts/ui/general_page.h"
#include "contacts/ui/import_rizerods_dlg.h"
#include "contacts/ui/profile_dlg.h"
#include "contacts/ui/rizerod_dlg.h"
#include "contacts/ui/search_rizerods_dlg.h"
#include "conversations/chat_info_registry.h"
#include "conversations/conversation_log.h"
#include "conversations/ui/history_dlg.h"
#include "core/main_frame_messages.h"
#include "core/message_box.h"
#include "core/program_log.h"
#include "core/session_frame.h"
#include "core/settings/operator_store.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/ui/addin_manager_dlg.h"
#include "platform/ipc/local_channel.h"
#include "platform/text/text.h"
#include "platform/win/message.h"
#include "preferences/ui/preferences_control.h"
#include "preferences/ui/preferences_dlg.h"
#include "server/session_context.h"
#include "shell/idle_monitor.h"
#include "shell/instance_checker.h"
#include "shell/ui/info_popup.h"
#include "shell/ui/notification_popups.h"
#include "shell/ui/tip_window.h"
#include "shell/ui/welcome_dlg.h"
#include "telephony/phone_manager.h"
#include "telephony/ui/phone_dlg.h"
#include "tests/shell/ui/main_frame_fixture.h"
#include "tests/support/open_modal_box.h"
#include "tests/support/qt_app.h"
#include "tests/support/sipp_peer.h"
#include "visitors/ui/client_info_dlg.h"
#include "visitors/ui/visitor_windows.h"
#include "visitors/visitor.h"
#include "visitors/visitors_manager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vexlo::test {
namespace {

// Only there so that a broken build fails instead of hanging; nothing should come close.
constexpr int kHangGuardMs = 20000;

using platform::MENU_ITEM_NONE;
using platform::MF_BYCOMMAND;
using platform::MF_DEFAULT;
using platform::MF_GRAYED;

// Message boxes: the texts shown, each answered with `answer`.
class BoxAnswers final : public MessageBoxPresenter
{
public:
    int Show(const MessageBoxRequest& request) override
    {
        texts.push_back(request.text);
        return answer;
    }
    int answer = IDOK;
    std::vector<std::string> texts;
};

// The two ways Anna's session ends: her sign-out, or Ben signing in on the kept link.
struct SessionEnd
{
    const char* name;
    std::function<void(CMainFrame&)> end;
};

std::vector<SessionEnd> SessionEnds()
{
    return {
        {"sign-out", [](CMainFrame& frame) { frame.GetRouter().Execute(kSignOutCommandId); }},
        {"another login",
         [](CMainFrame& frame) {
             GetOperatorStore().SetCurrent("ben@example.com");
             frame.EndOtherOperatorsSession();
         }},
    };
}

class SignInFrameTest : public MainFrameTest
{
protected:
    // Anna (Ben is also known) in a full main window whose session is ready.
    CMainFrame& MakeAnnasReadyFrame()
    {
        OperatorStore& profiles = GetOperatorStore();
        for (const char* login : {"anna@example.com", "ben@example.com"}) {
            if (!profiles.Find(login))
                profiles.Add(new Operator(login));
        }
        profiles.SetCurrent("anna@example.com");
        CMainFrame& frame = MakeFrame();
        SessionContext& session = GetSessionContext();
        session.settings.SetIntSetting("LiteMode", 0, true);
        session.signedOut = true;
        frame.OnSessionReady();
        session.signedIn = true;
        session.signedOut = false;
        session.sessionReady = true;
        return frame;
    }

    void SetUp() override
    {
        MainFrameTest::SetUp();
        SetMessageBoxPresenter(&m_boxes);
        GetProgramLog().SetViewSink([this](const std::string& line, std::uint32_t) {
            std::lock_guard lock(m_logMutex);
            m_log.push_back(line);
        });
    }

    void TearDown() override
    {
        GetProgramLog().SetViewSink(nullptr);
        SetMessageBoxPresenter(nullptr);
        OperatorStore& store = GetOperatorStore();
        AssignOperatorRef(nullptr, store);
        for (const std::string& id : store.GetIds())
            store.Remove(id);
        store.SetDefaultId({});
        GetRizerodStore().Clear();
        MainFrameTest::TearDown();
    }

    // A current profile without a stored password: signing in with it asks for one.
    Operator* UseProfileWithoutPassword()
    {
        OperatorStore& store = GetOperatorStore();
        store.Add(new Operator("anna@example.com"));
        store.SetCurrent("anna@example.com");
        return store.GetCurrent();
    }

    int CountLog(const std::string& text)
    {
        std::lock_guard lock(m_logMutex);
        int count = 0;
        for (const std::string& line : m_log)
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

    BoxAnswers m_boxes;
    std::mutex m_logMutex;
    std::vector<std::string> m_log;
};

// A window that edits or shows the records of one session: how it opens over the frame and
// whether it is still there (its pointer kept, or any such window on screen).
struct SessionWindow
{
    const char* name;
    std::function<void(CMainFrame&)> open;
    std::function<bool()> present;
};

template <class T> bool AnyShown()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<T*>(window) && window->isVisible())
            return true;
    }
    return false;
}

RizerodDlg* ContactWindowOf(const std::string& id)
{
    return dynamic_cast<RizerodDlg*>(GetRizerodStore().FindRizerodDlg(id));
}

const std::vector<SessionWindow>& SessionWindows()
{
    static const std::vector<SessionWindow> windows = {
        {"own profile", [](CMainFrame& frame) { OpenOwnProfileDlg(&frame); },
         [] { return GetOpenProfileDlg() != nullptr || AnyShown<ProfileDlg>(); }},
        {"users", [](CMainFrame& frame) { ShowUsersDlg(&frame, false); },
         [] { return GetUsersWindow() != nullptr || AnyShown<UsersDlg>(); }},
        {"roles", [](CMainFrame& frame) { ShowRolesDlg(&frame, false); },
         [] { return GetRightsManager().GetRolesDlg() != nullptr || AnyShown<RolesDlg>(); }},
        {"contact",
         [](CMainFrame& frame) {
             GetRizerodStore().OpenRizerodDlg("c2", &frame, kRizerodGeneralPage);
         },
         [] { return ContactWindowOf("c2") != nullptr || AnyShown<RizerodDlg>(); }},
        {"contact import", [](CMainFrame& frame) { OpenImportRizerodsDlg({}, {}, &frame); },
         [] { return FindImportRizerodsDlg() != nullptr || AnyShown<ImportRizerodsDlg>(); }},
        // A report that came before the session ended lists the names and ids the ended
        // operator imported.
        {"contact import report",
         [](CMainFrame& frame) {
             auto* report = new ImportReportDlg(&frame, "Vexlo");
             report->AddItem("Bob", "bob@example.com", true, {});
             report->show();
         },
         [] { return AnyShown<ImportReportDlg>(); }},
        // Its people were found in the ended operator's directory: the next one would add
        // them to another account's list, or write to them.
        {"contact search", [](CMainFrame& frame) { ShowSearchRizerodsDialog(&frame); },
         [] { return GetSearchRizerodsDlg() != nullptr || AnyShown<SearchRizerodsDlg>(); }},
        {"contact history", [](CMainFrame& frame) { ShowRizerodHistory("c2", &frame); },
         [] { return AnyShown<CHistoryDlg>(); }},
        {"visitor details",
         [](CMainFrame& frame) {
             VisitorsManager& visitors = VisitorsManager::Instance();
             visitors.AddVisitor(new Visitor("v1"));
             visitors.ShowVisitorDetails("v1", &frame);
         },
         [] { return FindVisitorDetailsWindow("v1") != nullptr || AnyShown<ClientInfoDlg>(); }},
        {"reminders", [](CMainFrame& frame) { ShowRemindersDialog(&frame, nullptr); },
         [] { return GetRemindersDialog() && GetRemindersDialog()->isVisible(); }},
        // Its pages were built for the operator who signed out: an administrator's account
        // manager opens the users window for whoever comes next.
        {"welcome", [](CMainFrame& frame) { frame.ShowWelcomeWindow(); },
         [] { return AnyShown<WelcomeDlg>(); }},
        // Opened with the rights of the operator who signs out: the next one would install,
        // ban or enable plug-ins and networks through it.
        {"add-ons manager",
         [](CMainFrame& frame) {
             GetRightsManager().SetRight("APPLICATION_OBJ_PLUGIN_MANAGER", "1");
             GetRightsManager().SetRight("APPLICATION_OBJ_PROTOCOLS_MANAGER", "1");
             ShowAddinManager(&frame, 0);
         },
         [] { return GetSettings().GetAddinManager() != nullptr || AnyShown<AddinManagerDlg>(); }},
        // The phone window stays; the numbers the operator called or was called from go.
        {"phone history",
         [](CMainFrame& frame) { GetPhoneDlg(&frame)->ShowNumber("+48 22 555 01", "Bob"); },
         [] {
             const PhoneDlg* phone = FindPhoneDlg();
             return phone && (phone->GetNumberBox()->count() > 0 ||
                              !phone->GetNumberBox()->currentText().isEmpty() ||
                              !phone->GetNumberMap().empty());
         }},
    };
    return windows;
}

// A signed-in session of anna@example.com (own contact c1, colleague c2) with every session
// window open and a recent conversation with c2.
class SessionWindowsTest : public SignInFrameTest
{
protected:
    void TearDown() override
    {
        CloseAll();
        ConversationLog::Instance().Clear();
        ChatInfoRegistry::Instance().Clear();
        GetRizerodStore().ClearDictionary();
        SignInFrameTest::TearDown();
    }

    static void CloseAll()
    {
        CloseOwnProfileDlg();
        CloseUsersDlg();
        CloseRolesDlg();
        CloseRizerodWindows(false);
        CloseImportRizerodsDlgs();
        CloseImportReports();
        CloseSearchRizerodsDlg();
        CloseVisitorWindows();
        CloseHistoryWindows();
        DestroyRemindersDialog();
        delete FindPhoneDlg();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        VisitorsManager::Instance().Clear();
    }

    // A session whose contact window of Bob has changes not yet saved; the boxes shown from
    // here on are answered with `answer`. False when the window did not open.
    bool StartWithAChangedContact(CMainFrame& frame, int answer)
    {
        StartSession(frame);
        Grant({"APPLICATION_OBJ_EDIT_SHARED_RIZERODS"});
        RizerodDlg* contact = ContactWindowOf("c2");
        if (!contact)
            return false;
        contact->GetGeneralPage().SetModified(true);
        m_boxes.texts.clear();
        m_boxes.answer = answer;
        return true;
    }

    void StartSession(CMainFrame& frame)
    {
        OperatorStore& profiles = GetOperatorStore();
        for (const char* login : {"anna@example.com", "ben@example.com"}) {
            if (!profiles.Find(login))
                profiles.Add(new Operator(login));
        }
        profiles.SetCurrent("anna@example.com");
        SessionContext& session = GetSessionContext();
        session.settings.SetIntSetting("LiteMode", 0, true);
        RizerodStore& contacts = GetRizerodStore();
        contacts.Clear();
        contacts.ClearDictionary();
        contacts.AddDictionaryRow("1", "name", "text", "$");
        contacts.AddDictionaryRow("4", "ZENTRAVO", "im", "$");
        contacts.StoreNewRizerod("c1", {{"1", "Anna"}, {"4", "anna@example.com"}}, true);
        contacts.StoreNewRizerod("c2", {{"1", "Bob"}, {"4", "bob@example.com"}}, true);
        contacts.SetMyId("c1");
        session.signedOut = true;
        frame.OnSessionReady();
        session.signedIn = true;
        session.signedOut = false;
        session.sessionReady = true;
        for (const SessionWindow& window : SessionWindows()) {
            window.open(frame);
            ASSERT_TRUE(window.present()) << window.name;
        }
        ConversationLog::Instance().AddChat("c2", "ZENTRAVO", 100, "for Anna only");
        ASSERT_NE(ConversationLog::Instance().Find("c2"), nullptr);
        // A moderated room the operator joined.
        auto room = std::make_unique<ChatInfo>();
        room->texts[1] = "12";
        room->texts[5] = "Sales";
        ChatInfoRegistry::Instance().AddChatInfo(std::move(room));
        ChatInfoRegistry::Instance().OpenModeratedChat("12", "1");
        ASSERT_NE(ChatInfoRegistry::Instance().Find("12"), nullptr);
    }
};

// After a sign-out, nothing the operator had open may act on the next operator's session: a
// profile window's Update would store the typed values as the next operator's own contact,
// a contact window's save would add the contact to the next operator's list, the users
// window's Properties would store empty account fields (they are not loaded again), the
// role editor would store its rights into the next account. Nor may the next operator find
// the visitors, the transcripts (the local archive among them), the recent conversations and
// the phone's recent numbers of the one who signed out, nor the welcome window and the
// add-ons manager made for them.
TEST_F(SessionWindowsTest, SignOutClosesTheWindowsAndConversationsOfTheEndedSession)
{
    CMainFrame& frame = MakeFrame();
    StartSession(frame);
    frame.GetRouter().Execute(kSignOutCommandId);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const SessionWindow& window : SessionWindows())
        EXPECT_FALSE(window.present()) << window.name;
    EXPECT_TRUE(ConversationLog::Instance().GetEntries().empty());
    EXPECT_EQ(ChatInfoRegistry::Instance().Find("12"), nullptr) << "nor its moderated rooms";
    EXPECT_TRUE(m_boxes.texts.empty()) << "nothing was changed, nothing is asked";
}

// A contact window with changes asks before the link goes, as the close box does; either
// answer leaves no window behind (a save that cannot go out is dropped with the session).
TEST_F(SessionWindowsTest, SignOutAsksAboutAChangedContactFirst)
{
    for (const int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer);
        CMainFrame& frame = MakeFrame();
        ASSERT_TRUE(StartWithAChangedContact(frame, answer));
        frame.GetRouter().Execute(kSignOutCommandId);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(m_boxes.texts.empty());
        EXPECT_EQ(m_boxes.texts.front(), LoadResString(34719));
        EXPECT_FALSE(ContactWindowOf("c2"));
        EXPECT_FALSE(AnyShown<RizerodDlg>());
        CloseAll();
        m_frame.reset();
    }
}

// The program's exit asks about a changed contact window as the sign-out does, while the link
// can still take what it saves: an exit would otherwise drop the changes without a word.
TEST_F(SessionWindowsTest, ExitAsksAboutAChangedContactFirst)
{
    CMainFrame& frame = MakeFrame();
    ASSERT_TRUE(StartWithAChangedContact(frame, IDNO));
    frame.OnClose();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(m_boxes.texts.empty());
    EXPECT_EQ(m_boxes.texts.front(), LoadResString(34719));
    EXPECT_FALSE(ContactWindowOf("c2"));
}

// Signing in again from the login dialog while offline, without signing out: the same login
// keeps its session (windows, contacts, conversations); another login ends it first, as a
// sign-out would, before its link is used.
TEST_F(SessionWindowsTest, AnotherLoginsLinkEndsTheKeptSessionTheSameLoginKeepsIt)
{
    const struct
    {
        const char* login;
        bool ends;
    } rows[] = {{"anna@example.com", false}, {"ben@example.com", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.login);
        CMainFrame& frame = MakeFrame();
        StartSession(frame);
        SessionContext& session = GetSessionContext();
        // Offline: the link ends, the session's records stay.
        frame.OnProtocolEvent(4);
        session.signedIn = false;
        session.sessionReady = false;
        GetOperatorStore().SetCurrent(row.login);
        frame.OnProtocolEvent(2);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(session.signedOut, row.ends);
        EXPECT_EQ(GetRizerodStore().FindRizerod("c2") == nullptr, row.ends);
        EXPECT_EQ(GetRizerodStore().GetMyId().empty(), row.ends);
        for (const SessionWindow& window : SessionWindows())
            EXPECT_EQ(window.present(), !row.ends) << window.name;
        EXPECT_EQ(ConversationLog::Instance().GetEntries().empty(), row.ends);
        EXPECT_EQ(ChatInfoRegistry::Instance().Find("12") == nullptr, row.ends);
        EXPECT_EQ(m_view->webPanelRemovals, row.ends ? 1 : 0);
        CloseAll();
        ConversationLog::Instance().Clear();
        m_frame.reset();
    }
}

// A sign-out after the link went for good (no end of the link is reported any more): the
// questions the ended session asked close unanswered, as when a sign-out closes the link; a
// notice that belongs to no session stays.
TEST_F(SignInFrameTest, SignOutWithTheLinkDownClosesTheSessionsQuestionsUnanswered)
{
    CMainFrame& frame = MakeFrame();
    SessionContext& session = GetSessionContext();
    session.settings.SetIntSetting("LiteMode", 0, true);
    session.signedOut = true;
    frame.OnSessionReady();
    session.signedOut = false;
    frame.OnProtocolEvent(6);
    struct Counting final : PopupHandler
    {
        explicit Counting(int* answers) : answers(answers) {}
        void OnResult(int) override { ++*answers; }
        void OnClosed() override { ++*answers; }
        int* answers;
    };
    int questionAnswers = 0;
    int noticeAnswers = 0;
    auto question = std::make_unique<Counting>(&questionAnswers);
    question->SetEndsWithSession(true);
    question->SetButtonSet(kPopupButtonsYesNo);
    auto notice = std::make_unique<Counting>(&noticeAnswers);
    notice->SetButtonSet(kPopupButtonsOk);
    InfoPopup* asked = ShowInfoPopupWindow(std::move(question), "report.pdf", "Incoming file");
    InfoPopup* told = ShowInfoPopupWindow(std::move(notice), "3 requests", "Callbacks");
    ASSERT_TRUE(asked && told);

    frame.GetRouter().Execute(kSignOutCommandId);
    EXPECT_FALSE(asked->IsOpen());
    EXPECT_TRUE(told->IsOpen());
    asked->OnItemClicked(kPopupButtonYes);
    ASSERT_TRUE(RunQtUntil([asked] { return !InfoPopup::IsAlive(asked); }));
    EXPECT_EQ(questionAnswers, 0);
    told->Close();
    ASSERT_TRUE(RunQtUntil([told] { return !InfoPopup::IsAlive(told); }));
    EXPECT_EQ(noticeAnswers, 1);
}

// Anna was away by the idle monitor (from free for chat) when her session ended, by her
// sign-out or by Ben signing in on the kept link. Ben signs in away, as he chose: his first
// input leaves him away instead of making him free for chat with Anna's status.
TEST_F(SignInFrameTest, TheIdleMonitorsAwayEndsWithTheSession)
{
    for (const SessionEnd& row : SessionEnds()) {
        SCOPED_TRACE(row.name);
        CMainFrame& frame = MakeAnnasReadyFrame();

        std::uint64_t now = 1'000'000, lastInput = now;
        std::vector<int> set;
        IdleMonitor& monitor = GetIdleMonitor();
        monitor.SetClock([&] { return now; });
        monitor.SetLastInputSource([&] { return lastInput; });
        monitor.SetStatusSetter([&](int status) { set.push_back(status); });
        monitor.Update(true, 60, true, kStatusFreeForChat);
        now += 60'000;
        monitor.OnTimer();
        ASSERT_EQ(set, std::vector<int>{kStatusAway});

        row.end(frame);
        monitor.Update(true, 60, true, kStatusAway);
        lastInput = now;
        monitor.OnTimer();
        EXPECT_EQ(set, std::vector<int>{kStatusAway});

        FreeIdleMonitor();
        m_frame.reset();
        ResetSession();
    }
}

// Anna's phone asked the gateway for her own SIP account; two answers came and the third,
// her password, was still on its way when her session ended (her sign-out, or Ben signing
// in on the kept link). It must not sign Anna's number on: her calls would ring at Ben's
// desk, or at a desk nobody is signed in at.
TEST_F(SignInFrameTest, ThePhonesOwnAccountAnsweredAfterTheSessionEndedStaysOff)
{
    for (const SessionEnd& row : SessionEnds()) {
        SCOPED_TRACE(row.name);
        test::SippPeer registrar(
            "registrar.xml",
            {{"reg_user", "anna-vexlo"}, {"reg_password", "secret"}, {"realm", "vexlo.test"}});
        CMainFrame& frame = MakeAnnasReadyFrame();
        PhoneManager& phone = GetPhoneManager();
        SipAccount asked;
        asked.login = "anna-vexlo";
        phone.SetInternalAccount(asked);
        const auto answer = [&frame](const char* name, const std::string& value) {
            auto record = std::make_unique<ImPropertyRecord>();
            record->networkId = ProtocolIdFromKey("VEXLO");
            record->found = true;
            record->name = name;
            record->value = value;
            ASSERT_TRUE(PostRecord(frame.GetSafeHwnd(), WM_IM_PROPERTY, 0, std::move(record)));
            platform::PumpMessages();
        };
        answer("VEXLO_SIP_PROXY", registrar.address());
        answer("VEXLO_SIP_DOMAIN", "vexlo.test");
        ASSERT_FALSE(phone.IsInternalRegistered());

        row.end(frame);
        answer("VEXLO_SIP_PASSWORD", "secret");
        EXPECT_FALSE(phone.IsInternalRegistered());
        EXPECT_EQ(phone.GetInternalAccount().accountId, -1);
        EXPECT_EQ(phone.GetInternalAccount().login, "");

        phone.LogoutAccounts(0);
        m_frame.reset();
        ResetSession();
    }
}

// Anna, free for chat, leaves her desk; the link goes down before the idle time has passed
// (each way a link ends). No away is set while no status can reach the server; once the link
// is back and she is still away from her desk the monitor sets away, and her return brings
// free for chat back.
TEST_F(SignInFrameTest, TheIdleMonitorSetsNoAwayWithoutTheLink)
{
    for (const int down : {1, 3, 4, 6}) {
        SCOPED_TRACE(down);
        CMainFrame& frame = MakeFrame();
        SessionContext& session = GetSessionContext();
        session.settings.SetIntSetting("LiteMode", 0, true);
        session.settings.SetIntSetting("IdleTracker", 1, true);
        session.settings.SetIntSetting("IdleTrackerTime", 60, true);
        session.signedOut = true;
        frame.OnSessionReady();
        session.signedIn = true;
        session.signedOut = false;
        session.sessionReady = true;
        session.status = kStatusFreeForChat;

        std::uint64_t now = 1'000'000, lastInput = now;
        std::vector<int> set;
        IdleMonitor& monitor = GetIdleMonitor();
        monitor.SetClock([&] { return now; });
        monitor.SetLastInputSource([&] { return lastInput; });
        monitor.SetStatusSetter([&](int status) { set.push_back(status); });
        monitor.Update();
        now += 30'000;
        monitor.OnTimer();

        session.signedIn = false;
        session.sessionReady = false;
        frame.OnProtocolEvent(down);
        now += 600'000;
        monitor.OnTimer();
        EXPECT_TRUE(set.empty());

        session.signedIn = true;
        frame.OnProtocolEvent(5);
        monitor.OnTimer();
        EXPECT_EQ(set, std::vector<int>{kStatusAway});
        monitor.Update(true, 60, true, kStatusAway);
        lastInput = now;
        monitor.OnTimer();
        EXPECT_EQ(set, (std::vector<int>{kStatusAway, kStatusFreeForChat}));

        FreeIdleMonitor();
        m_frame.reset();
        ResetSession();
    }
}

TEST_F(SignInFrameTest, TrayMenuFollowsTheSignInAndTheCurrentStatus)
{
    CMainFrame& frame = MakeFrame();
    SessionContext& session = GetSessionContext();
    // "Free for Chat" and "Free for Call" come with the callbacks of the contact centre.
    Grant({"APPLICATION_OBJ_CALLBACK"});
    session.communicatorMode = false;
    const struct
    {
        int status;
        platform::UINT disabled;
    } rows[] = {{7, 32780}, {10, 34221}, {11, 34222}, {5, 34224}, {12, 34233}};
    for (const auto& row : rows) {
        session.signedIn = true;
        session.signedOut = false;
        session.status = row.status;
        const platform::Menu menu = frame.BuildTrayMenu();
        for (platform::UINT id : {32780u, 34221u, 34222u, 34224u, 34233u}) {
            const platform::UINT state = menu.GetMenuState(id, MF_BYCOMMAND);
            ASSERT_NE(state, MENU_ITEM_NONE) << id;
            EXPECT_EQ((state & MF_GRAYED) != 0, id == row.disabled) << "status " << row.status;
        }
        EXPECT_EQ(menu.GetMenuState(kSignInCommandId, MF_BYCOMMAND), MENU_ITEM_NONE);
        EXPECT_NE(menu.GetMenuState(kSignOutCommandId, MF_BYCOMMAND), MENU_ITEM_NONE);
        EXPECT_NE(menu.GetMenuState(kShowCommandId, MF_BYCOMMAND) & MF_DEFAULT, 0u);
        // Its window comes later: offered disabled. Diagnostics opens the log window.
        EXPECT_NE(menu.GetMenuState(kCmdStatusDescription, MF_BYCOMMAND) & MF_GRAYED, 0u);
        EXPECT_EQ(menu.GetMenuState(kCmdDiagnostics, MF_BYCOMMAND) & MF_GRAYED, 0u);
    }

    session.signedIn = false;
    session.signedOut = true;
    session.status = kStatusFreeForChat;
    const platform::Menu signedOut = frame.BuildTrayMenu();
    EXPECT_NE(signedOut.GetMenuState(kSignInCommandId, MF_BYCOMMAND), MENU_ITEM_NONE);
    EXPECT_EQ(signedOut.GetMenuState(kSignOutCommandId, MF_BYCOMMAND), MENU_ITEM_NONE);
    EXPECT_EQ(signedOut.GetMenuState(34221, MF_BYCOMMAND) & MF_GRAYED, 0u);
}

TEST_F(SignInFrameTest, TrayStatusCommandsWhileSignedOutSignInFirst)
{
    CMainFrame& frame = MakeFrame();
    SessionContext& session = GetSessionContext();
    Operator* profile = UseProfileWithoutPassword();
    session.status = kStatusInvisible;

    // "Available" signs in and takes the status, so the login carries it rather than the
    // stored one: the profile keeps no password, so the login dialog asks.
    profile->m_status = kStatusAway;
    frame.RunTrayCommand(34224);
    ASSERT_NE(m_login, nullptr);
    EXPECT_EQ(session.status, kStatusOnline);
    EXPECT_EQ(profile->m_status, kStatusOnline);

    // "Away" signs in and then takes the status, which the login will carry.
    frame.RunTrayCommand(32780);
    EXPECT_EQ(session.status, kStatusAway);
    EXPECT_EQ(profile->m_status, kStatusAway);
    EXPECT_GE(m_login->raised, 1); // the open dialog came forward, no second one

    // "Offline" without a link does nothing.
    frame.RunTrayCommand(34523);
    EXPECT_EQ(session.status, kStatusAway);
}

// What a handed-over command line does; "RemoteCall" is logged for the payload by
// OnCopyData (below), RunRemoteCommand acts.
TEST_F(SignInFrameTest, HandedOverCommandsCallOpenChatsOrAskToInstall)
{
    CMainFrame& frame = MakeFrame();
    Props bob;
    bob["ZENTRAVO"] = "bob@example.com";
    GetRizerodStore().AddDictionaryRow("ZENTRAVO", "ZENTRAVO", "im", "$");
    GetRizerodStore().StoreNewRizerod("c2", bob, true);
    const struct
    {
        const char* command;
        const char* right; // granted when not null
        int answer;
        const char* logged;               // null: nothing logged
        const char* box;                  // null: no box
        const char* chat = nullptr;       // the conversation whose chat window opens
        const char* laterBox = nullptr;   // a box the started download shows afterwards
        const char* notPlaced = nullptr;  // the number of a call that is told not placed
        const char* notANumber = nullptr; // a number never called as it is no phone number
    } rows[] = {
        // No phone line is set up here: a call is asked for and not placed, which is told.
        {"/call 0123", nullptr, IDOK, "MakeCall: 0123", nullptr, nullptr, nullptr, "0123"},
        {"/call:0123", nullptr, IDOK, "MakeCall: 0123", nullptr, nullptr, nullptr, "0123"},
        {"/tel 555 123", nullptr, IDOK, "MakeCall: 555 123", nullptr, nullptr, nullptr, "555 123"},
        {"/sip sip:carol@example.com", nullptr, IDOK, "MakeCall: sip:carol@example.com", nullptr,
         nullptr, nullptr, "sip:carol@example.com"},
        {"/vexlopro 0123", nullptr, IDOK, "MakeCall: 0123", nullptr, nullptr, nullptr, "0123"},
        // A telephone link's number is whatever the page's writer put there: one that is no
        // phone number would call a SIP address of their choosing.
        {"/call anna@evil.example", nullptr, IDOK, nullptr, nullptr, nullptr, nullptr, nullptr,
         "anna@evil.example"},
        {"/tel sip:anna@evil.example", nullptr, IDOK, nullptr, nullptr, nullptr, nullptr, nullptr,
         "sip:anna@evil.example"},
        {"/call 0123;maddr=evil.example", nullptr, IDOK, nullptr, nullptr, nullptr, nullptr,
         nullptr, "0123;maddr=evil.example"},
        {"/vexlopro carol@evil.example", nullptr, IDOK, nullptr, nullptr, nullptr, nullptr, nullptr,
         "carol@evil.example"},
        {"/vexlopro bob@example.com", nullptr, IDOK, nullptr, nullptr, "c2"},
        {"/vexlopro https://plugins.example.com/p.zip", nullptr, IDOK, nullptr,
         "You don't have sufficient permision to perform this operation."},
        // The download starts; nothing answers on that port, so it tells the operator.
        {"/vexlopro https://127.0.0.1:1/p.xml", "APPLICATION_OBJ_PLUGIN_MANAGER", IDYES,
         "Get plugin from https://127.0.0.1:1/p.xml",
         "You have asked to install following item:\n\u2068https://127.0.0.1:1/p.xml\u2069\n\nDo "
         "you want to continue?",
         nullptr, "Failed to download plugin file."},
        {"/vexlopro https://plugins.example.com/p.zip", "APPLICATION_OBJ_PLUGIN_MANAGER", IDNO,
         nullptr,
         "You have asked to install following item:\n\u2068https://plugins.example.com/p.zip\u2069"
         "\n\nDo you want to continue?"},
        {"make a call", nullptr, IDOK, nullptr, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.command);
        GetRightsManager().ClearRights();
        if (row.right)
            Grant({row.right});
        m_boxes.texts.clear();
        m_boxes.answer = row.answer;
        {
            std::lock_guard lock(m_logMutex);
            m_log.clear();
        }
        ChatManager::Instance().CloseAllChatWindows();
        frame.RunRemoteCommand(row.command);
        EXPECT_EQ(ChatManager::Instance().GetAllChats().size(), row.chat ? 1u : 0u);
        if (row.chat) {
            EXPECT_NE(ChatManager::Instance().FindChat(row.chat), nullptr);
        }
        if (row.logged) {
            EXPECT_EQ(CountLog(row.logged), 1);
        }
        EXPECT_EQ(CountLog("MakeCall") + CountLog("Get plugin"), row.logged ? 1 : 0);
        std::vector<std::string> boxes;
        if (row.box)
            boxes.push_back(row.box);
        if (row.notPlaced)
            boxes.push_back(FormatResString(61420, IsolateText(row.notPlaced)));
        if (row.notANumber)
            boxes.push_back(FormatResString(61708, IsolateText(row.notANumber)));
        if (row.laterBox) {
            boxes.push_back(row.laterBox);
            EXPECT_TRUE(
                platform::PumpMessagesUntil([&] { return m_boxes.texts.size() >= 2; }, 20000));
        }
        EXPECT_EQ(m_boxes.texts, boxes);
    }
}

TEST_F(SignInFrameTest, CopiedCommandLineIsLoggedAndRun)
{
    CMainFrame& frame = MakeFrame();
    std::u16string text = platform::Utf8ToUtf16("/call 0123");
    text.push_back(u'\0');
    platform::COPYDATASTRUCT data{};
    data.cbData = static_cast<platform::DWORD>(text.size() * sizeof(char16_t));
    data.lpData = text.data();
    EXPECT_EQ(platform::SendMessage(frame.GetSafeHwnd(), platform::WM_COPYDATA, 0,
                                    reinterpret_cast<platform::LPARAM>(&data)),
              1);
    EXPECT_EQ(CountLog("RemoteCall: /call 0123"), 1);
    // The sender has its answer before the command runs, from the event loop.
    EXPECT_EQ(CountLog("MakeCall: 0123"), 0);
    EXPECT_TRUE(platform::PumpMessagesUntil(
        [&] {
            QApplication::processEvents();
            return CountLog("MakeCall: 0123") > 0;
        },
        kHangGuardMs));
    EXPECT_EQ(CountLog("MakeCall: 0123"), 1);
    // Without a payload nothing is logged, and the sender still hears 1.
    data.lpData = nullptr;
    EXPECT_EQ(platform::SendMessage(frame.GetSafeHwnd(), platform::WM_COPYDATA, 0,
                                    reinterpret_cast<platform::LPARAM>(&data)),
              1);
    EXPECT_EQ(CountLog("RemoteCall"), 1);
}

// A message box that stays open until `release` holds, as one the operator has not answered
// yet (longer than a second start waits for its answer); the events and messages of the
// main thread run meanwhile, as in a box's own loop.
class BoxOpenUntil final : public MessageBoxPresenter
{
public:
    explicit BoxOpenUntil(std::function<bool()> release) : m_release(std::move(release)) {}
    int Show(const MessageBoxRequest& request) override
    {
        texts.push_back(request.text);
        released = platform::PumpMessagesUntil(
            [this] {
                QApplication::processEvents();
                return m_release();
            },
            kHandOverTimeoutMs + kHangGuardMs);
        return IDOK;
    }
    std::vector<std::string> texts;
    bool released = false;

private:
    std::function<bool()> m_release;
};

// A handed-over command that waits on the operator (here a box about the call) for longer
// than the second start waits for its answer: the command was taken and runs, and the
// second start must hear so, not that the running instance failed to take it. The box is
// answered only once the second start has its answer.
TEST_F(SignInFrameTest, ACommandHandedOverByASecondStartThatWaitsOnTheOperatorIsTaken)
{
    CMainFrame& frame = MakeFrame();
    CInstanceChecker secondStart(kInstanceCheckerName);
    platform::LocalChannelServer published;
    ASSERT_TRUE(published.Listen(secondStart.GetMappingName(), frame.GetSafeHwnd()));
    std::atomic<bool> answered{false};
    BoxOpenUntil box([&] { return answered.load(); });
    SetMessageBoxPresenter(&box);
    bool taken = false;
    std::thread second([&] {
        taken = secondStart.ActivatePreviousInstance("/call 0123");
        answered = true;
    });
    EXPECT_TRUE(platform::PumpMessagesUntil(
        [&] {
            QApplication::processEvents();
            return answered.load() && !box.texts.empty();
        },
        kHandOverTimeoutMs + kHangGuardMs));
    second.join();
    EXPECT_TRUE(taken);
    EXPECT_TRUE(box.released);
    EXPECT_EQ(box.texts, std::vector<std::string>{FormatResString(61420, IsolateText("0123"))});
    EXPECT_EQ(CountLog("MakeCall: 0123"), 1);
    SetMessageBoxPresenter(&m_boxes);
    published.Close();
}

// How the exit has begun when a second start's command line arrives: the Exit command (its
// close only posted), a close that waits for an open box to end, the close itself.
enum class ExitBegun { ExitChosen, CloseWaitsForABox, Closed };

class HandOverAfterTheExitTest : public SignInFrameTest,
                                 public ::testing::WithParamInterface<ExitBegun>
{
};

// A command line that arrives once the exit has begun would open or act on windows the close
// is tearing down: it is refused (answer 0, so the second start does not pass it for done)
// and nothing runs.
TEST_P(HandOverAfterTheExitTest, IsRefusedAndNotRun)
{
    CMainFrame& frame = MakeFrame();
    SetMainFrameInterface(&frame);
    Props bob;
    bob["ZENTRAVO"] = "bob@example.com";
    GetRizerodStore().AddDictionaryRow("ZENTRAVO", "ZENTRAVO", "im", "$");
    GetRizerodStore().StoreNewRizerod("c2", bob, true);
    ChatManager::Instance().CloseAllChatWindows();
    std::optional<OpenModalBox> box;
    switch (GetParam()) {
    case ExitBegun::ExitChosen:
        frame.GetRouter().Execute(kExitCommandIdMainFrame);
        break;
    case ExitBegun::CloseWaitsForABox:
        box.emplace();
        frame.OnClose();
        break;
    case ExitBegun::Closed:
        frame.OnClose();
        break;
    }
    std::u16string text = u"/vexlopro bob@example.com";
    text.push_back(u'\0');
    platform::COPYDATASTRUCT data{};
    data.cbData = static_cast<platform::DWORD>(text.size() * sizeof(char16_t));
    data.lpData = text.data();
    EXPECT_EQ(platform::SendMessage(frame.GetSafeHwnd(), platform::WM_COPYDATA, 0,
                                    reinterpret_cast<platform::LPARAM>(&data)),
              0);
    EXPECT_TRUE(ChatManager::Instance().GetAllChats().empty());
    EXPECT_EQ(CountLog("RemoteCall"), 0);
    // The close goes on to its end; the message loop ends with it.
    for (int turn = 0; turn < 100 && !frame.IsClosing(); ++turn) {
        platform::PumpMessages();
        QApplication::processEvents();
    }
    EXPECT_TRUE(frame.IsClosing());
    EXPECT_TRUE(ChatManager::Instance().GetAllChats().empty());
    box.reset();
    platform::PumpMessages();
    SetMainFrameInterface(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Exit, HandOverAfterTheExitTest,
                         ::testing::Values(ExitBegun::ExitChosen, ExitBegun::CloseWaitsForABox,
                                           ExitBegun::Closed),
                         [](const ::testing::TestParamInfo<ExitBegun>& info) {
                             switch (info.param) {
                             case ExitBegun::ExitChosen:
                                 return std::string("ExitChosen");
                             case ExitBegun::CloseWaitsForABox:
                                 return std::string("CloseWaitsForABox");
                             case ExitBegun::Closed:
                                 break;
                             }
                             return std::string("Closed");
                         });

TEST_F(SignInFrameTest, ReadySessionShowsTheFrameAndRunsThePendingCommandOnce)
{
    CMainFrame& frame = MakeFrame();
    frame.SetPendingRemoteCommand("/call 0123");
    SessionContext& session = GetSessionContext();
    session.signedOut = true;
    ASSERT_FALSE(frame.isVisible());
    frame.OnSessionReady();
    EXPECT_TRUE(frame.isVisible());
    EXPECT_EQ(m_view->webPanelLoads, 1);
    EXPECT_EQ(CountLog("MakeCall: 0123"), 1);

    // A later ready session (a reconnection, not after a sign-out) neither loads the panels
    // again nor repeats the command.
    session.signedOut = false;
    frame.OnSessionReady();
    EXPECT_EQ(m_view->webPanelLoads, 1);
    EXPECT_EQ(CountLog("MakeCall"), 1);
}

// A session becomes ready by itself, also while the operator answers a modal box: the frame
// and the welcome window or the tip of the day that follow it open behind the box, which
// keeps the focus.
TEST_F(SignInFrameTest, AReadySessionLeavesAnOpenModalBoxInFront)
{
    const struct
    {
        const char* name;
        int quickStart; // the welcome window, else the tip of the day
    } cases[] = {{"TipOfTheDay", 0}, {"WelcomeWindow", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMainFrame& frame = MakeFrame();
        SessionContext& session = GetSessionContext();
        session.settings.SetIntSetting("QuickStart", c.quickStart, true);
        session.settings.SetIntSetting("ShowVexloAccountCreator", 0, true);
        session.settings.SetIntSetting("TipAtStartUp", 1, true);
        session.signedOut = true;
        {
            OpenModalBox box;
            ASSERT_TRUE(box.Active());
            frame.OnSessionReady();
            EXPECT_TRUE(frame.isVisible());
            const QWidget* follower = c.quickStart ? static_cast<QWidget*>(frame.GetWelcomeWindow())
                                                   : TipHolder::Instance().GetWindow();
            ASSERT_NE(follower, nullptr);
            EXPECT_TRUE(follower->isVisible());
            EXPECT_TRUE(box.StillInFront()) << OpenModalBox::ActiveWindowName().toStdString();
        }
        TipHolder::Instance().Destroy();
        session.settings.SetIntSetting("QuickStart", 0, true);
        m_frame.reset();
        ResetSession();
    }
}

TEST_F(SignInFrameTest, SignOutEmptiesTheSessionAndShowsTheLoginDialog)
{
    CMainFrame& frame = MakeFrame();
    SessionContext& session = GetSessionContext();
    // The first ready session reads the stored settings again: no compact mode left there.
    session.settings.SetIntSetting("LiteMode", 0, true);
    session.signedOut = true;
    frame.OnSessionReady(); // shown
    session.signedIn = true;
    session.signedOut = false;
    session.sessionReady = true;
    session.requestedAvatars.push_back("c2");
    session.loginInfo.messengerProxyLogin = "im-proxy-user";
    session.loginInfo.messengerProxyPassword = "im-proxy-secret";
    RizerodStore& contacts = GetRizerodStore();
    contacts.StoreNewRizerod("c1", {}, true);
    contacts.SetMyId("c1");
    ASSERT_TRUE(frame.isVisible());
    ASSERT_EQ(m_login, nullptr);

    frame.GetRouter().Execute(kSignOutCommandId);
    EXPECT_TRUE(session.signedOut);
    // The networks' proxy account was the ended operator's.
    EXPECT_EQ(session.loginInfo.messengerProxyLogin, "");
    EXPECT_EQ(session.loginInfo.messengerProxyPassword, "");
    EXPECT_EQ(contacts.GetMyId(), "");
    EXPECT_EQ(contacts.FindRizerod("c1"), nullptr);
    EXPECT_TRUE(session.requestedAvatars.empty());
    EXPECT_EQ(m_view->webPanelRemovals, 1);
    EXPECT_FALSE(frame.isVisible());
    ASSERT_NE(m_login, nullptr);
    EXPECT_TRUE(m_login->shown);
    EXPECT_EQ(frame.GetLoginDialog(), m_login);
}

// Signing out with the preferences window open asks first; Yes keeps the edits, No drops
// them, and either way the window is gone.
TEST_F(SignInFrameTest, SignOutWithPreferencesOpenAsksAndSavesOnlyOnYes)
{
    const struct
    {
        int answer;
        const char* soundEnabled;
    } rows[] = {{IDYES, "0"}, {IDNO, "1"}};
    CMainFrame& frame = MakeFrame();
    SessionContext& session = GetSessionContext();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.answer);
        session.settings.SetIntSetting("SoundEnabled", 1, true);
        session.signedIn = true;
        session.signedOut = false;
        session.sessionReady = true;
        frame.GetRouter().UpdateCommandUI();
        ASSERT_TRUE(frame.GetRouter().Invoke(kCmdPreferences));
        PreferencesDlg* window = GetOpenPreferencesDlg();
        ASSERT_NE(window, nullptr);
        window->FindControl(755)->SetCheck(0); // "Enable sounds"
        m_boxes.texts.clear();
        m_boxes.answer = row.answer;
        frame.GetRouter().Execute(kSignOutCommandId);
        ASSERT_FALSE(m_boxes.texts.empty());
        EXPECT_EQ(m_boxes.texts.front(),
                  "Preferences will be closed. Do you want to save changes?");
        EXPECT_EQ(GetOpenPreferencesDlg(), nullptr);
        EXPECT_EQ(session.settings.GetStringSetting("SoundEnabled"), row.soundEnabled);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
} // namespace vexlo::test
