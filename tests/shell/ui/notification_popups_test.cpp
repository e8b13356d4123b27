#include "shell/ui/notification_popups.h"

#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "conversations/chat_dlg.h"
#include "conversations/chat_manager.h"
#include "core/settings/notification_settings.h"
#include "core/settings/preferences.h"
#include "core/texts.h"
#include "server/session_context.h"
#include "shell/ui/info_popup.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/open_modal_box.h"
#include "tests/support/qt_app.h"
#include "tests/support/recorded_boxes.h"
#include "tests/support/recording_sound_output.h"
#include "visitors/ui/visitor_action_dlgs.h"
#include "visitors/visitors_manager.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QWindow>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <typeinfo>
#include <vector>

using namespace vexlo;

namespace {

using Played = test::RecordingSoundOutput::Played;

// The session's notification setting of an event, to change.
EventNotifyInfo& Setting(const char* name)
{
    return GetSessionContext().settings.GetNotifications()[name];
}

// The popups and sounds of the session's notification settings, with a visitor "Anna" (v1)
// and a colleague "Bob Colleague" (c2, login bob@example.com) in the stores.
class NotificationPopupsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        Preferences& settings = GetSessionContext().settings;
        m_savedNotifications = settings.GetNotifications();
        m_savedSounds = settings.GetStringSetting("SoundEnabled");
        settings.SetAt("SoundEnabled", "1");
        SetDefaultNotifications(settings);
        // Sound files the cases can tell apart.
        for (auto& [name, info] : settings.GetNotifications())
            info.soundPath = "/snd/" + name + ".wav";
        GetRightsManager().ClearRights();
        GetRightsManager().SetRight("APPLICATION_OBJ_SEND_FILE", "1");
        auto* anna = new Visitor("v1");
        anna->SetProperty("Anna", "nick");
        VisitorsManager::Instance().AddVisitor(anna);
        GetRizerodStore().AddDictionaryRow("name", "name", "text", "$");
        GetRizerodStore().AddDictionaryRow("ZENTRAVO", "ZENTRAVO", "im", "$");
        GetRizerodStore().InsertRizerod(
            "c2", {{"name", "Bob Colleague"}, {"ZENTRAVO", "bob@example.com"}}, true);
    }
    void TearDown() override
    {
        for (InfoPopup* popup : InfoPopup::GetPopups())
            delete popup;
        Preferences& settings = GetSessionContext().settings;
        settings.GetNotifications() = m_savedNotifications;
        settings.SetAt("SoundEnabled", m_savedSounds);
        GetRightsManager().ClearRights();
        VisitorsManager::Instance().Clear();
        GetRizerodStore().Clear();
    }

    InfoPopups m_presenter;
    test::RecordingSoundOutput m_sounds;
    Preferences::Notifications m_savedNotifications;
    std::string m_savedSounds;
};

struct EventCase
{
    const char* name;
    std::function<void()> setup;
    std::function<InfoPopup*()> raise;
    bool shown;
    const std::type_info* handler = nullptr;
    int buttonSet = 0;
    int icon = 0;
    QString title{};
    QString text{}; // plain text; empty for markup
    std::vector<Played> soundNow{};
    int timeShown = 0;
};

void PrintTo(const EventCase& c, std::ostream* os)
{
    *os << c.name;
}

class NotificationEventTest : public NotificationPopupsTest,
                              public ::testing::WithParamInterface<EventCase>
{
};

TEST_P(NotificationEventTest, ShowsTheEventsPopupAndPlaysItsSound)
{
    const EventCase& c = GetParam();
    if (c.setup)
        c.setup();
    InfoPopup* popup = c.raise();
    EXPECT_EQ(m_sounds.Files(), c.soundNow);
    if (!c.shown) {
        EXPECT_EQ(popup, nullptr);
        EXPECT_TRUE(InfoPopup::GetPopups().empty());
        return;
    }
    ASSERT_NE(popup, nullptr);
    PopupHandler* handler = popup->GetHandler();
    EXPECT_EQ(typeid(*handler), *c.handler);
    EXPECT_EQ(handler->GetButtonSet(), c.buttonSet);
    EXPECT_EQ(handler->GetIcon(), c.icon);
    EXPECT_EQ(handler->GetTimeShown(), c.timeShown);
    EXPECT_EQ(popup->GetTitleText(), c.title);
    EXPECT_EQ(popup->IsBodyMarkup(), c.text.isEmpty());
    if (!c.text.isEmpty()) {
        EXPECT_EQ(popup->GetBodyText(), c.text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Events, NotificationEventTest,
    ::testing::Values(
        EventCase{"NewVisitorIsOffByDefault", {}, [] { return ShowNewVisitorPopup("v1"); }, false},
        EventCase{"NewVisitor",
                  [] { Setting("NewWebClient").enabled = true; },
                  [] { return ShowNewVisitorPopup("v1"); },
                  true,
                  &typeid(NewCustomerPopupHandler),
                  7,
                  1061,
                  "New visitor",
                  "",
                  {{"/snd/NewWebClient.wav", false, false}},
                  8000},
        // The seconds come from the settings window or the chat database, any number: a
        // product past what a timer holds must not wrap round to a popup that goes at once.
        EventCase{"NewVisitorShownLongerThanATimerHolds",
                  [] {
                      Setting("NewWebClient").enabled = true;
                      Setting("NewWebClient").hideTimer = 4294968;
                  },
                  [] { return ShowNewVisitorPopup("v1"); },
                  true,
                  &typeid(NewCustomerPopupHandler),
                  7,
                  1061,
                  "New visitor",
                  "",
                  {{"/snd/NewWebClient.wav", false, false}},
                  2147483000},
        EventCase{"NewVisitorWithANegativeTimeStays",
                  [] {
                      Setting("NewWebClient").enabled = true;
                      Setting("NewWebClient").hideTimer = -3;
                  },
                  [] { return ShowNewVisitorPopup("v1"); },
                  true,
                  &typeid(NewCustomerPopupHandler),
                  7,
                  1061,
                  "New visitor",
                  "",
                  {{"/snd/NewWebClient.wav", false, false}},
                  0},
        EventCase{"LoggingVisitorWithoutPopupOnlySounds",
                  {},
                  [] { return ShowLoggingVisitorPopup("v1"); },
                  false,
                  nullptr,
                  0,
                  0,
                  "",
                  "",
                  {{"/snd/LoggingWebClient.wav", false, false}}},
        EventCase{"QueuedVisitorWithTheRightToPick",
                  [] { GetRightsManager().SetRight("APPLICATION_OBJ_CHAT_SELECTION", "1"); },
                  [] { return ShowQueuedVisitorPopup("v1"); },
                  true,
                  &typeid(QueuePopupHandler),
                  8,
                  1061,
                  "New visitor in the queue",
                  "",
                  {{"/snd/QueuedVisitor.wav", false, false}},
                  5000},
        EventCase{"QueuedVisitorWithoutTheRight",
                  {},
                  [] { return ShowQueuedVisitorPopup("v1"); },
                  true,
                  &typeid(NewCustomerPopupHandler),
                  7,
                  1061,
                  "New visitor in the queue",
                  "",
                  {{"/snd/QueuedVisitor.wav", false, false}},
                  5000},
        EventCase{"IncomingChat",
                  [] { Setting("IncomingChat").showPopup = true; },
                  [] { return ShowIncomingChatPopup("v1"); },
                  true,
                  &typeid(IncomingChatPopupHandler),
                  9,
                  1061,
                  "Incoming chat",
                  "",
                  {{"/snd/IncomingChat.wav", false, false}},
                  5000},
        EventCase{"IncomingChatDisabled", [] { Setting("IncomingChat").enabled = false; },
                  [] { return ShowIncomingChatPopup("v1"); }, false},
        EventCase{"CallbackRequests",
                  {},
                  [] { return ShowNewCallbackPopup("cb1", 3); },
                  true,
                  &typeid(NewCallbackHandler),
                  7,
                  2026,
                  "Callback request",
                  "You have 3 new callback requests.",
                  {{"/snd/NewCallback.wav", false, false}},
                  6000},
        EventCase{"VisitorTransferEvenWhenDisabled",
                  [] { Setting("VisitorTransfer").enabled = false; },
                  [] { return ShowTransferQuestion("c2", "v1", true); },
                  true,
                  &typeid(TransferQuestion),
                  4,
                  6,
                  "Chat transfer request",
                  "Operator \u2068Bob Colleague\u2069 wants to transfer visitor \u2068Anna\u2069 "
                  "to you. Do you agree?",
                  {{"/snd/VisitorTransfer.wav", false, false}}},
        EventCase{"CallTransfer",
                  {},
                  [] { return ShowTransferQuestion("c2", "+48 22 555 01 01", false); },
                  true,
                  &typeid(TransferQuestion),
                  4,
                  6,
                  "Call transfer request",
                  "Operator \u2068Bob Colleague\u2069 wants to transfer call from \u2068+48 22 555 "
                  "01 01\u2069 to you. Do "
                  "you agree?",
                  {{"/snd/CallTransfer.wav", false, false}}},
        EventCase{"TransferWithoutAskingOperator",
                  {},
                  [] { return ShowTransferQuestion("", "v1", true); },
                  false},
        EventCase{"IncomingCallRingsInALoop",
                  {},
                  [] { return ShowIncomingCallPopup(7, "sip:anna@example.net"); },
                  true,
                  &typeid(IncomingCallHandler),
                  4,
                  2026,
                  "Incoming call",
                  "Call from \u2068sip:anna@example.net\u2069. Do you want to answer it?",
                  {{"/snd/IncomingCall.wav", true, false}}},
        EventCase{"IncomingCallRepeatedByThePopup",
                  [] { Setting("IncomingCall").repeatTimer = 3; },
                  [] { return ShowIncomingCallPopup(7, "sip:anna@example.net"); },
                  true,
                  &typeid(IncomingCallHandler),
                  4,
                  2026,
                  "Incoming call",
                  "Call from \u2068sip:anna@example.net\u2069. Do you want to answer it?",
                  {{"/snd/IncomingCall.wav", false, false}}},
        EventCase{"FileOfferNamesTheColleague",
                  {},
                  [] { return ShowIncomingFilePopup("BOB@example.com", "report.pdf", 1024, "t9"); },
                  true,
                  &typeid(IncomingFileQuestion),
                  4,
                  2043,
                  "Incoming file transfer",
                  "Operator \u2068Bob Colleague\u2069 sends you the file \u2068report.pdf\u2069. "
                  "Do you want to receive it?",
                  {{"/snd/FileTransfer.wav", false, false}}},
        EventCase{"FileOfferWithoutTransferId",
                  {},
                  [] { return ShowIncomingFilePopup("bob@example.com", "report.pdf", 1024, ""); },
                  false}),
    [](const ::testing::TestParamInfo<EventCase>& info) { return std::string(info.param.name); });

TEST_F(NotificationPopupsTest, TheSessionsQuestionsGoUnansweredWhenItEnds)
{
    Setting("NewWebClient").enabled = true;
    InfoPopup* file = ShowIncomingFilePopup("bob@example.com", "report.pdf", 1024, "t9");
    InfoPopup* transfer = ShowTransferQuestion("c2", "v1", true);
    InfoPopup* visitor = ShowNewVisitorPopup("v1");
    ASSERT_NE(file, nullptr);
    ASSERT_NE(transfer, nullptr);
    ASSERT_NE(visitor, nullptr);
    bool fileClosedSignal = false;
    QObject::connect(file, &InfoPopup::closed, [&fileClosedSignal] { fileClosedSignal = true; });
    InfoPopup::DiscardSessionPopups();
    EXPECT_FALSE(file->IsOpen());
    EXPECT_FALSE(transfer->IsOpen());
    EXPECT_TRUE(visitor->IsOpen()); // not a question of the session
    // A click that still reaches the closing popup answers nothing.
    file->OnItemClicked(kPopupButtonFirst);
    ASSERT_TRUE(test::RunQtUntil([&] { return fileClosedSignal; }));
    EXPECT_TRUE(InfoPopup::IsAlive(visitor));
    EXPECT_TRUE(visitor->IsOpen());
}

TEST_F(NotificationPopupsTest, ARepeatingQueuedPopupPlaysTheSoundItselfAndAgain)
{
    GetRightsManager().SetRight("APPLICATION_OBJ_CHAT_SELECTION", "1");
    Setting("QueuedVisitor").repeatTimer = 1;
    InfoPopup* popup = ShowQueuedVisitorPopup("v1");
    ASSERT_NE(popup, nullptr);
    // Played once, by the popup: the event function leaves the sound to it.
    EXPECT_EQ(m_sounds.FileNames(), std::vector<std::string>{"/snd/QueuedVisitor.wav"});
    EXPECT_EQ(popup->GetHandler()->GetSound(), "/snd/QueuedVisitor.wav");
    EXPECT_EQ(popup->GetHandler()->GetRepeat(), 1);
    ASSERT_TRUE(test::RunQtUntil([&] { return m_sounds.Files().size() >= 2; }));
}

TEST_F(NotificationPopupsTest, AClosedVisitorPopupIsForgottenByTheVisitor)
{
    Setting("NewWebClient").enabled = true;
    ResourceRef<Visitor> anna = VisitorsManager::Instance().FindVisitor("v1", false);
    InfoPopup* first = ShowNewVisitorPopup("v1");
    anna->SetPopup(first);
    // A later popup of the same visitor closes the earlier one.
    InfoPopup* second = ShowNewVisitorPopup("v1");
    anna->SetPopup(second);
    ASSERT_TRUE(test::RunQtUntil([&] { return !InfoPopup::IsAlive(first); }));
    EXPECT_EQ(anna->GetPopup(), second);
    // "Close" does nothing but close it.
    second->GetButton(2)->click();
    ASSERT_TRUE(test::RunQtUntil([&] { return anna->GetPopup() == nullptr; }));
}

// A visitor who leaves the site takes the popup about them along, also while the record
// stays on the offline list: its "Show" or "Accept" would act on someone who is gone.
TEST_F(NotificationPopupsTest, AVisitorWhoLeavesTakesTheirPopupAlong)
{
    Preferences& settings = GetSessionContext().settings;
    const std::string savedOffline = settings.GetStringSetting("MaxOfflineWebClients");
    GetRightsManager().SetRight("APPLICATION_OBJ_CHAT_SELECTION", "1");
    Setting("NewWebClient").enabled = true;
    Setting("LoggingWebClient").showPopup = true;
    const struct
    {
        const char* name;
        const char* offlineLimit;
        InfoPopup* (*show)(const std::string&);
    } cases[] = {
        {"new visitor", "10", &ShowNewVisitorPopup},
        {"logging in", "10", &ShowLoggingVisitorPopup},
        {"queued", "10", &ShowQueuedVisitorPopup},
        {"queued, dropped at once", "0", &ShowQueuedVisitorPopup},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings.SetAt("MaxOfflineWebClients", c.offlineLimit);
        auto* visitor = new Visitor("v2");
        VisitorsManager::Instance().AddVisitor(visitor);
        // The store and this test hold the record: it lives on when the store lets it go.
        const ResourceRef<Visitor> held = VisitorsManager::Instance().FindVisitor("v2", false);
        ASSERT_TRUE(held);
        InfoPopup* popup = c.show("v2");
        ASSERT_NE(popup, nullptr);
        held->SetPopup(popup);
        ASSERT_TRUE(popup->IsOpen());
        ASSERT_TRUE(VisitorsManager::Instance().RemoveVisitor("v2"));
        // Its buttons take no click while it fades.
        EXPECT_FALSE(popup->IsOpen());
        EXPECT_EQ(held->GetPopup(), nullptr);
    }
    settings.SetAt("MaxOfflineWebClients", savedOffline);
}

// "Accept" in the queue popup takes only a visitor who still waits in the queue; for one who
// left it, or the site, the operator hears why nothing happened.
TEST_F(NotificationPopupsTest, AcceptTellsWhenTheVisitorNoLongerWaits)
{
    GetRightsManager().SetRight("APPLICATION_OBJ_CHAT_SELECTION", "1");
    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    const struct
    {
        const char* name;
        const char* visitorId;
        int state; // 0: left as the store has it
        std::uint32_t told;
    } cases[] = {
        // This session has no server link: the request would reach nobody.
        {"queued", "v1", kVisitorQueued, kVisitorActionNotSentTextId},
        {"back to browsing", "v1", kVisitorBrowsing, 61692},
        {"taken by a colleague", "v1", kVisitorBusy, 61692},
        {"left the site", "v1", kVisitorLeft, 61692},
        {"no longer known", "v9", 0, 61692},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.shown.clear();
        InfoPopup* popup = ShowQueuedVisitorPopup(c.visitorId);
        ASSERT_NE(popup, nullptr);
        if (c.state != 0) {
            ASSERT_TRUE(VisitorsManager::Instance().SetVisitorState(c.state, c.visitorId));
        }
        popup->OnItemClicked(kPopupButtonFirst);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, LoadResString(c.told));
        EXPECT_FALSE(popup->IsOpen());
    }
    SetMessageBoxPresenter(nullptr);
}

// The "Incoming chat" popup stays while its chat ends: "Open" then shows the ended chat as
// it is. It does not take the chat up again, whose lines would show as said to a visitor
// nobody hears, nor mark the visitor as on chat with this operator.
TEST_F(NotificationPopupsTest, OpenAfterTheChatEndedShowsTheEndedChatAsItIs)
{
    Setting("IncomingChat").showPopup = true;
    VisitorsManager& visitors = VisitorsManager::Instance();
    ChatManager& chats = ChatManager::Instance();
    const struct
    {
        const char* name;
        std::function<void()> end;
        bool ended;
    } cases[] = {
        {"the chat goes on", [] {}, false},
        {"the chat closed",
         [&] {
             chats.OnClientLeft("v1", false);
             visitors.SetVisitorState(kVisitorClosed, "v1");
         },
         true},
        // The visitor's state still says chatting: the leave line came before the state, or
        // the visitor chats on with the colleague the chat was handed to.
        {"the visitor left the chat", [&] { chats.OnClientLeft("v1", false); }, true},
        {"the chat was handed to a colleague",
         [&] { chats.OnTransferAnswer("v1", "c9", true, false); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChatDlg* chat = chats.OpenVisitorChat("v1");
        ASSERT_NE(chat, nullptr);
        visitors.SetVisitorState(kVisitorChatting, "v1");
        InfoPopup* popup = ShowIncomingChatPopup("v1");
        ASSERT_NE(popup, nullptr);
        c.end();
        ASSERT_EQ(chat->IsActive(), !c.ended);
        const int stateBefore = visitors.FindVisitor("v1", false)->GetState();

        popup->OnItemClicked(kPopupButtonFirst);
        EXPECT_EQ(chats.FindChat("v1"), chat);
        EXPECT_EQ(chat->IsActive(), !c.ended) << "an ended chat is not taken up again";
        EXPECT_EQ(visitors.FindVisitor("v1", false)->GetState(), stateBefore)
            << "the visitor is not marked as on chat with this operator";
        chats.CloseAllChatWindows();
        visitors.SetVisitorState(kVisitorBrowsing, "v1");
    }
}

// Whether Qt holds a window's input back for a modal window: the last of its blocked and
// unblocked events.
class BlockedState final : public QObject
{
public:
    explicit BlockedState(QWidget& window) { window.installEventFilter(this); }
    bool Blocked() const { return m_blocked; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::WindowBlocked)
            m_blocked = true;
        else if (event->type() == QEvent::WindowUnblocked)
            m_blocked = false;
        return false;
    }

private:
    bool m_blocked = false;
};

// A call, a visitor in the queue or a colleague's question is answered in its popup also
// while the operator has a modal window open (the preferences, a question of another
// window), before and after the popup came; the modal window keeps the focus.
TEST_F(NotificationPopupsTest, APopupTakesItsAnswerWhileAModalWindowIsOpen)
{
    for (const bool modalFirst : {true, false}) {
        SCOPED_TRACE(modalFirst ? "the modal window first" : "the popup first");
        std::optional<test::OpenModalBox> box;
        if (modalFirst)
            box.emplace();
        InfoPopup* popup = ShowIncomingCallPopup(7, "sip:anna@example.net");
        ASSERT_NE(popup, nullptr);
        BlockedState state(*popup);
        ASSERT_TRUE(test::RunQtUntil([&] { return popup->isVisible(); }));
        if (!modalFirst)
            box.emplace();
        QApplication::processEvents();
        EXPECT_FALSE(state.Blocked());
        // Qt's rule for a window that a modal window leaves its input to (the popup that was
        // shown first got its blocked event before the test could listen).
        ASSERT_NE(popup->windowHandle(), nullptr);
        EXPECT_TRUE(box->Box().windowHandle()->isAncestorOf(popup->windowHandle(),
                                                            QWindow::IncludeTransients));
        EXPECT_TRUE(box->StillInFront());
        box.reset();
        delete popup;
    }
}

TEST_F(NotificationPopupsTest, ClosingTheCallPopupStopsTheRinging)
{
    InfoPopup* popup = ShowIncomingCallPopup(7, "sip:anna@example.net");
    ASSERT_NE(popup, nullptr);
    const int stops = m_sounds.Stops();
    popup->GetButton(0)->click();
    ASSERT_TRUE(test::RunQtUntil([&] { return m_sounds.Stops() > stops; }));
}

// A flood of events (visitors arriving, callback requests) would open one popup each, and
// with no time shown they stay for good: only so many are open at once. The oldest popup
// whose subject stays in a list (the visitor, the callback request) gives way to a newer one;
// a question or a notice never gives way, and a visitor popup that finds only those open is
// not shown (the visitor is in the visitors list). Kinds: v visitor, c callback request,
// q transfer question, f file offer, n notice. Results: o open, - gave way, x not shown.
TEST_F(NotificationPopupsTest, OnlySoManyPopupsAreOpenAndTheListedOnesGiveWay)
{
    Setting("NewWebClient").enabled = true;
    Setting("NewWebClient").hideTimer = 0;
    const struct
    {
        const char* name;
        const char* kinds;
        const char* results;
    } cases[] = {
        {"a flood of visitors", "vvvvvvvvvv", "-----ooooo"},
        {"callback requests and visitors", "cvcvcvc", "--ooooo"},
        {"questions and notices stay", "vfvqvnv", "-o-oooo"},
        {"only questions open", "qqfnqvq", "oooooxo"},
    };
    ASSERT_EQ(InfoPopup::kMaxOpen, 5u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<InfoPopup*> shown;
        for (const char* kind = c.kinds; *kind; ++kind) {
            const std::string n = std::to_string(shown.size());
            switch (*kind) {
            case 'v':
                shown.push_back(ShowNewVisitorPopup("v1"));
                break;
            case 'c':
                shown.push_back(ShowNewCallbackPopup("cb" + n, 1));
                break;
            case 'q':
                // A visitor of its own: the same question again is the open one.
                shown.push_back(ShowTransferQuestion("c2", "v" + n, true));
                break;
            case 'f':
                shown.push_back(ShowIncomingFilePopup("bob@example.com", "a.txt", 1, "t" + n));
                break;
            default:
                shown.push_back(ShowInfoPopup(std::make_unique<PopupHandler>(), "n", "Notice"));
                break;
            }
        }
        std::string results;
        for (InfoPopup* popup : shown)
            results += !popup ? 'x' : popup->IsOpen() ? 'o' : '-';
        EXPECT_EQ(results, c.results);
        for (InfoPopup* popup : InfoPopup::GetPopups())
            delete popup;
    }
}

// A colleague's question asked again while it is open is the open window; anything that
// differs in what the answer goes to (the offer's id, its sender, the transfer's asker,
// subject or kind) is a question of its own and gets a window of its own. The sender's login
// is told apart as the server tells it (letter case aside); an offer's id is its sender's
// alone, so the same id from them names the one offer whatever file it names now.
TEST_F(NotificationPopupsTest, OnlyTheSameQuestionAgainIsTheOpenOne)
{
    GetRizerodStore().InsertRizerod(
        "c3", {{"name", "Carol Colleague"}, {"ZENTRAVO", "carol@example.com"}}, true);
    const auto offer = [](std::string sender, std::string fileName, std::string id) {
        return [=] { return ShowIncomingFilePopup(sender, fileName, 10, id); };
    };
    const auto transfer = [](std::string asking, std::string subject, bool visitor) {
        return [=] { return ShowTransferQuestion(asking, subject, visitor); };
    };
    const struct
    {
        const char* name;
        std::function<InfoPopup*()> first;
        std::function<InfoPopup*()> second;
        bool same;
    } cases[] = {
        {"the same offer", offer("bob@example.com", "a.txt", "t1"),
         offer("bob@example.com", "a.txt", "t1"), true},
        {"the sender in other letter case", offer("bob@example.com", "a.txt", "t1"),
         offer("BOB@Example.COM", "a.txt", "t1"), true},
        {"another file under the id", offer("bob@example.com", "a.txt", "t1"),
         offer("bob@example.com", "b.txt", "t1"), true},
        {"the file under another id", offer("bob@example.com", "a.txt", "t1"),
         offer("bob@example.com", "a.txt", "t2"), false},
        {"the id in other letter case", offer("bob@example.com", "a.txt", "t1"),
         offer("bob@example.com", "a.txt", "T1"), false},
        {"another colleague under the id", offer("bob@example.com", "a.txt", "t1"),
         offer("carol@example.com", "a.txt", "t1"), false},
        {"the same transfer", transfer("c2", "v1", true), transfer("c2", "v1", true), true},
        {"another visitor", transfer("c2", "v1", true), transfer("c2", "v2", true), false},
        {"a call of the visitor's text", transfer("c2", "v1", true), transfer("c2", "v1", false),
         false},
        {"another colleague asks", transfer("c2", "v1", true), transfer("c3", "v1", true), false},
        {"an offer and a transfer alike", offer("bob@example.com", "v1", "v1"),
         transfer("c2", "v1", true), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InfoPopup* first = c.first();
        ASSERT_NE(first, nullptr);
        InfoPopup* second = c.second();
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second == first, c.same);
        EXPECT_TRUE(first->IsOpen());
        EXPECT_EQ(InfoPopup::GetPopups().size(), c.same ? 1u : 2u);
        for (InfoPopup* popup : InfoPopup::GetPopups())
            delete popup;
    }
    // Ids and subjects as a colleague's program may send them: the same one again is the open
    // question, and one that only begins alike (cut at a zero byte or a line break it holds)
    // is another.
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        for (const bool isOffer : {true, false}) {
            const auto ask = [&](const std::string& text) {
                return isOffer ? ShowIncomingFilePopup("bob@example.com", "a.txt", 10, text)
                               : ShowTransferQuestion("c2", text, false);
            };
            InfoPopup* first = ask(row.text);
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(ask(row.text), first);
            const std::string start =
                row.text.substr(0, row.text.find_first_of(std::string("\0\r\n", 3)));
            if (!start.empty() && start != row.text) {
                EXPECT_NE(ask(start), first);
            }
            EXPECT_NE(ask(row.text + "2"), first);
            for (InfoPopup* popup : InfoPopup::GetPopups())
                delete popup;
        }
    }
}

// The callback list empties when the session ends: a popup about its requests goes with it,
// as the visitor popups go with the visitors. Its "Show" would look for a request that is
// gone, over the login dialog, and switch the next operator out of the compact window.
TEST_F(NotificationPopupsTest, ACallbackPopupGoesWhenTheSessionEnds)
{
    InfoPopup* callback = ShowNewCallbackPopup("cb1", 2);
    InfoPopup* notice = ShowInfoPopup(std::make_unique<PopupHandler>(), "n", "Notice");
    ASSERT_NE(callback, nullptr);
    ASSERT_NE(notice, nullptr);
    InfoPopup::DiscardSessionPopups();
    EXPECT_FALSE(callback->IsOpen());
    EXPECT_TRUE(callback->IsDiscarded());
    EXPECT_TRUE(notice->IsOpen());
}

// The visitor whose popup gave way keeps no popup that is gone, and stays in the list.
TEST_F(NotificationPopupsTest, AVisitorWhosePopupGaveWayForgetsIt)
{
    Setting("NewWebClient").enabled = true;
    ResourceRef<Visitor> anna = VisitorsManager::Instance().FindVisitor("v1", false);
    InfoPopup* first = ShowNewVisitorPopup("v1");
    anna->SetPopup(first);
    std::vector<InfoPopup*> later;
    for (std::size_t i = 0; i < InfoPopup::kMaxOpen; ++i)
        later.push_back(ShowNewVisitorPopup("v1"));
    EXPECT_FALSE(first->IsOpen());
    for (InfoPopup* popup : later)
        EXPECT_TRUE(popup && popup->IsOpen());
    ASSERT_TRUE(test::RunQtUntil([&] { return anna->GetPopup() == nullptr; }));
    EXPECT_TRUE(VisitorsManager::Instance().FindVisitor("v1", false));
}

TEST_F(NotificationPopupsTest, TheDialSoundFollowsItsEvent)
{
    PlayDialSound();
    EXPECT_EQ(m_sounds.FileNames(), std::vector<std::string>{"/snd/Dial.wav"});
    Setting("Dial").enabled = false;
    PlayDialSound();
    EXPECT_EQ(m_sounds.Files().size(), 1u);
}

} // namespace
