/*
 * Exercises the chat manager and its windows from the outside: wire lines go in through Feed or
 * direct calls, and the tests read what the recording views, recording frames, stores, log and
 * message boxes hold afterwards. Tests of incoming lines run without a link, while those that
 * check what goes out first call SignInToServer and then read the lines the test server received.
 * Settings, contacts, visitors and the clock m_now are shared state that a test sets before the
 * line it feeds, because the handlers read them while the line is handled. Table-driven tests
 * describe a situation and its outcome in one row, so a new case is mostly a new row.
 */
#include "tests/conversations/chat_fixture.h"

#include "conversations/chat_notices.h"
#include "core/chat_database.h"
#include "core/product_info.h"
#include "core/program_log.h"
#include "core/protocol_services.h"
#include "core/settings/notification_settings.h"
#include "core/texts.h"
#include "server/commands.h"
#include "server/zentravo_plugin.h"
#include "tests/support/hostile_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// Base of the fixtures here. It adds the operator's login and the helpers for tests with a server
// link; Feed, ViewOf, FrameOf, AddVisitor, m_now, m_answers and m_server are inherited. Tests that
// don't call SignInToServer work without a session, which some of them rely on.
class ChatManagerTest : public ChatFixture
{
protected:
    void SetUp() override
    {
        ChatFixture::SetUp();
        UseProfile(kOwnLogin);
    }

    // Signs in against a test server that answers only the login, with the chat fixture's
    // contacts back in place (the sign-in empties the store).
    void SignInToServer()
    {
        // Since nothing but the login is answered, tests after a sign-in can check which commands
        // went out, but can't count on a reply to them.
        StartServer([](testserver::TestServer& server) { server.Always(testserver::LoginRule()); });
        UseProfile(kOwnLogin);
        // ASSERT_TRUE compiles only in a function that returns void, so this helper hands no
        // result back. On a failed sign-in it returns here, and the contacts, the message box
        // presenter and the rights below are not set.
        ASSERT_TRUE(SignIn());
        platform::PumpMessages();
        // Has to come after the sign-in: contacts loaded earlier would be emptied with the store,
        // and chats with c2 would then find no contact.
        LoadContacts();
        // From here on message boxes are answered by m_answers: it collects their texts in
        // m_answers.texts and replies with m_answers.answer, so a test can count the boxes and
        // choose Yes or No.
        SetMessageBoxPresenter(&m_answers);
        // The sign-in starts with no rights; the account's come with the profile.
        GetRightsManager().SetRight("APPLICATION_OBJ_PRIVATE_CHAT", "1");
        // Without these rights a send ends in a message box instead of a wire line. A test that
        // wants that refusal clears them again after the sign-in.
        GetRightsManager().SetRight("APPLICATION_OBJ_BUSINESS_CHAT", "1");
    }

    // The commands the server received with these codes, in order, as wire lines.
    std::vector<std::string> Received(std::initializer_list<std::string> codes) const
    {
        std::vector<std::string> lines;
        // The order of arrival is kept even when several codes are asked for together, so callers
        // can compare one list to check the sequence of different commands.
        for (const std::string& line : m_server->GetReceivedLines()) {
            // The code is the part before the first '^': "VAZO0045C^1024" gives "VAZO0045C". For a
            // line without '^' find returns npos, and substr then yields the whole line, so a bare
            // command is matched too.
            const std::string code = line.substr(0, line.find('^'));
            if (std::find(codes.begin(), codes.end(), code) != codes.end())
                lines.push_back(line);
        }
        return lines;
    }
    // Lines reach the server some time after the send, so tests wait before they read. The
    // condition is "at least count": one line too many passes here, which is why callers compare
    // the result of Received afterwards where the exact number matters.
    bool WaitForLines(std::initializer_list<std::string> codes, std::size_t count)
    {
        return WaitUntil([&] { return Received(codes).size() >= count; });
    }
};

// --- where a chat line goes --------------------------------------------------------------

struct RoutingCase
{
    // Becomes the last part of the test's name, so it must be unique in its table and made of
    // letters, digits or underscores, as GoogleTest demands.
    const char* name;
    const char* before; // a line fed first; null: none
    const char* line;
    const char* window;    // conversation key of the window that shows it; null: none
    const char* moderated; // group of the moderated chat that takes it; null: none
    // In these tables 1 is a line by someone else and 2 a whisper. A moderated row leaves 0 and an
    // empty author here, because the test returns before it compares them.
    int style;             // style of the shown line
    const char* author;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the case type. Without it a failing row would be printed as raw bytes.
void PrintTo(const RoutingCase& c, std::ostream* os)
{
    *os << c.name << ": " << c.line;
}

// Joins the fixture with GoogleTest's parameter interface, which is what provides GetParam. The
// class needs no members of its own; it exists so that the table below is tied to these tests and
// no others.
class ChatRoutingTest : public ChatManagerTest, public ::testing::WithParamInterface<RoutingCase>
{
};

// Feeds one line and then looks for it in the one place the row names: as a waiting question in a
// moderated room, or as the last line of the window with the expected key.
TEST_P(ChatRoutingTest, LineReachesItsConversation)
{
    const RoutingCase& c = GetParam();
    AddVisitor("v1", "Anna");
    ChatInfoRegistry& rooms = ChatInfoRegistry::Instance();
    // The room must be open before the line arrives. The group number is what leads a line into
    // it, so opening it later would leave the visitor's line to the ordinary windows.
    if (c.moderated)
        rooms.OpenModeratedChat(c.moderated, "1");
    // The whisper row needs this: Anna's first line opens the window of group 1024, into which
    // Bob's whisper is then sorted.
    if (c.before)
        Feed(c.before);
    Feed(c.line);
    ChatManager& chats = ChatManager::Instance();
    // A moderated room takes the line in place of a chat window, so there is no view to inspect
    // and the test ends in this branch.
    if (c.moderated) {
        const ModeratedChat* room = rooms.Find(c.moderated)->window;
        ASSERT_EQ(room->GetQuestions().size(), 1u) << "a visitor's line waits as a question";
        EXPECT_EQ(room->GetQuestions()[0].group, c.moderated);
        EXPECT_TRUE(chats.GetAllChats().empty()) << "no chat window for a moderated chat";
        return;
    }
    ChatDlg* dlg = chats.FindChat(c.window);
    ASSERT_NE(dlg, nullptr);
    // Guards against a second window. In the whisper row, for example, Bob's line must land in
    // Anna's chat without also opening one under "c2".
    EXPECT_EQ(chats.GetAllChats().size(), 1u);
    const RecordingView* view = ViewOf(dlg);
    ASSERT_NE(view, nullptr);
    ASSERT_FALSE(view->lines.empty());
    // The last line is taken rather than the first, since other lines may stand before it: in the
    // whisper row Anna's "Hi" is already in the view.
    const ShownLine& shown = view->lines.back();
    EXPECT_EQ(shown.style, c.style);
    EXPECT_EQ(shown.author, c.author);
    EXPECT_EQ(shown.text, "Hello there");
    EXPECT_GE(dlg->GetTabIndex(), 0) << "the window gets its tab";
}

// The fields of VAZO0006R used here are sender, text, name and group, and "$" stands for an empty
// field. The last two are flags: the first marks a line of the group's chat, the second a whisper.
// With group 1030 but flag 0, Bob's line therefore goes to his own window "c2", while "1^1" with
// group 1024 is a whisper inside Anna's chat.
INSTANTIATE_TEST_SUITE_P(
    Lines, ChatRoutingTest,
    ::testing::Values(RoutingCase{"VisitorInHerGroup", nullptr,
                                  "VAZO0006R^v1^Hello there^Anna^1024^$^1001^1^0", "v1", nullptr, 1,
                                  "Anna"},
                      RoutingCase{"ModeratedGroup", nullptr,
                                  "VAZO0006R^v1^Hello there^Anna^1023^$^1001^1^0", nullptr, "1023",
                                  0, ""},
                      RoutingCase{"ColleagueDirect", nullptr,
                                  "VAZO0006R^bob@example.com^Hello there^Bob^$^$^1001^0^0", "c2",
                                  nullptr, 1, "Bob"},
                      RoutingCase{"ColleagueInAGroupNotMarkedAsGroupChat", nullptr,
                                  "VAZO0006R^bob@example.com^Hello there^Bob^1030^$^1001^0^0", "c2",
                                  nullptr, 1, "Bob"},
                      RoutingCase{"WhisperInAVisitorChat", "VAZO0006R^v1^Hi^Anna^1024^$^1001^1^0",
                                  "VAZO0006R^bob@example.com^Hello there^Bob^1024^$^1001^1^1", "v1",
                                  nullptr, 2, "Bob whispers"}),
    [](const ::testing::TestParamInfo<RoutingCase>& info) { return info.param.name; });

// The same sender and group are fed twice and differ in the whisper flag alone, so the change in
// the member list can come from nothing else.
TEST_F(ChatManagerTest, WhisperLeavesTheMembersAndColleagueLineAddsTheColleague)
{
    AddVisitor("v1", "Anna");
    Feed("VAZO0006R^v1^Hi^Anna^1024^$^1001^1^0");
    ChatDlg* dlg = ChatManager::Instance().FindChat("v1");
    ASSERT_NE(dlg, nullptr);
    Feed("VAZO0006R^bob@example.com^Psst^Bob^1024^$^1001^1^1");
    EXPECT_TRUE(dlg->GetMembers().empty()) << "a whisper adds no member";
    EXPECT_FALSE(dlg->IsConference());
    Feed("VAZO0006R^bob@example.com^Hello Anna^Bob^1024^$^1001^1^0");
    EXPECT_EQ(dlg->GetMembers(), std::vector<std::string>{"c2"});
    EXPECT_TRUE(dlg->IsConference()) << "the visitor and a colleague make a conference";
    // The number counts people, not entries of GetMembers: one visitor plus one member gives 2.
    EXPECT_EQ(dlg->GetTabCaption(), "Conference (2)");
}

// Covers the lookup by group number. Bob's line doesn't name the visitor, so her chat has to be
// recognised from the group alone.
TEST_F(ChatManagerTest, VisitorNoLongerKnownIsFoundThroughHerGroup)
{
    AddVisitor("v1", "Anna");
    Feed("VAZO0006R^v1^Hi^Anna^1024^$^1001^1^0");
    // Takes away the visitor's record but leaves her window and its group 1024 in place. Bob's
    // line must reach that window by the number; a lookup that went through the visitor record
    // would fail here.
    VisitorsManager::Instance().Clear();
    Feed("VAZO0006R^bob@example.com^Still here?^Bob^1024^$^1001^1^0");
    ChatDlg* dlg = ChatManager::Instance().FindChat("v1");
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(ViewOf(dlg)->lines.back().text, "Still here?");
    EXPECT_EQ(ChatManager::Instance().GetAllChats().size(), 1u);
}

// A visitor who gave no name (the server sends her line's name empty) still speaks: her lines
// show under the word her tab carries.
TEST_F(ChatManagerTest, ALineOfAVisitorWithoutANameIsShownUnderTheTabsWord)
{
    AddVisitor("v1", "");
    Feed("VAZO0006R^v1^Hello there^$^1024^$^1001^1^0");
    Feed("VAZO0006R^v1^Anybody?^$^1024^$^1001^1^0");
    ChatDlg* dlg = ChatManager::Instance().FindChat("v1");
    ASSERT_NE(dlg, nullptr);
    const RecordingView* view = ViewOf(dlg);
    ASSERT_NE(view, nullptr);
    std::vector<std::string> shown;
    for (const ShownLine& line : view->lines) {
        // Lines in other styles, such as notices, are left out. Author and text are joined with ":
        // ", so a line shown without a header appears in the list with nothing before the colon.
        if (line.style == 1)
            shown.push_back(line.author + ": " + line.text);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"Visitor: Hello there", ": Anybody?"}))
        << "the second line of the same author has no header";
    EXPECT_EQ(dlg->GetTabCaption(), "Visitor");
}

// --- refusals -----------------------------------------------------------------------------

struct RefusalCase
{
    const char* name;
    const char* setting;    // "OnlyFriendsChat" value
    // A query-style string kept on the contact c1, the operator's own entry. The chatAnyone value
    // in it decides whether strangers on an outside network may write; null leaves the property
    // unset.
    const char* chatAnyone; // own "settings_ICQ"; null: none
    const char* userId;
    const char* protocol;
    // Besides giving c2 the state "banned", this makes the test name c2 as the known sender. In
    // the other rows the sender field stays empty and the contact has to be found from the user
    // id.
    bool banned; // the sender is c2 and banned
    bool shown;
    // Null for a line that is let through; the log is then not looked at.
    const char* logged;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChatRefusalTest : public ChatManagerTest, public ::testing::WithParamInterface<RefusalCase>
{
};

// Hands a Chat straight to HandleIncomingMessage instead of feeding a wire line, so that senders
// on other networks can be tried and the return value, true for a shown line, can be checked.
TEST_P(ChatRefusalTest, FiltersDecideBeforeAnyWindow)
{
    const RefusalCase& c = GetParam();
    GetSessionContext().settings.SetAt("OnlyFriendsChat", c.setting);
    RizerodStore& store = GetRizerodStore();
    if (c.chatAnyone)
        store.MergeRizerodProps("c1", Values({{"settings_ICQ", c.chatAnyone}}));
    if (c.banned)
        store.MergeRizerodProps("c2", Values({{"state", "banned"}}));
    // Taken after the row's properties are merged and before the message, so a difference later
    // could come from the message alone.
    const std::size_t before = store.GetRizerodCount();
    // Has to exist before the message is handled, as the refusal is logged during that call.
    LogCapture log;
    Chat chat;
    chat.userId = c.userId;
    chat.from = c.banned ? "c2" : "";
    chat.name = "Stranger";
    chat.text = "Hi";
    chat.protocol = c.protocol;
    chat.time = m_now;
    EXPECT_EQ(ChatManager::Instance().HandleIncomingMessage(chat), c.shown);
    // Holds in both directions: a refused line leaves no window behind, and a passed one opens a
    // window.
    EXPECT_EQ(!ChatManager::Instance().GetAllChats().empty(), c.shown);
    if (c.logged) {
        EXPECT_TRUE(log.ProgramLogContains(c.logged)) << log.ProgramLog();
    }
    if (c.banned) {
        EXPECT_EQ(static_cast<std::size_t>(store.GetRizerodCount()), before)
            << "no contact is made for a banned sender";
        // The ban is decided before a contact is created or looked up, so the checks on a
        // temporary contact below don't apply to this row.
        return;
    }
    const std::string key =
        std::string(c.protocol) == "ZENTRAVO" ? c.userId : std::string(c.protocol) + ":" + c.userId;
    // Checked for refused and passed strangers alike: the temporary contact is made in either
    // case, and being refused just keeps the line out of a window.
    EXPECT_EQ(store.GetRizerodProperty(key, "type"), "temporary");
    EXPECT_EQ(store.GetRizerodProperty(key, c.protocol), c.userId);
    if (!c.shown) {
        const ConversationLog::Entry* entry =
            ConversationLog::Instance().FindEntry(ConversationLog::Kind::Rizerod, key);
        ASSERT_NE(entry, nullptr) << "a refused line is still in the conversation log";
        EXPECT_EQ(entry->message, "Hi");
    }
}

// The own network follows OnlyFriendsChat. For ICQ that setting is "0" in all rows and doesn't
// help: a stranger is refused unless chatAnyone is 1, also when it is not set at all. The two
// chatAnyone rows put the value first and last in the string, so it must be found by its name and
// not by its place.
INSTANTIATE_TEST_SUITE_P(
    Senders, ChatRefusalTest,
    ::testing::Values(RefusalCase{"Banned", "0", nullptr, "bob@example.com", "ZENTRAVO", true,
                                  false, "Message rejected due to banned contact."},
                      RefusalCase{"StrangerWithFriendsOnly", "1", nullptr, "eve@example.com",
                                  "ZENTRAVO", false, false,
                                  "Message rejected due to chat with ZENTRAVO friends only."},
                      RefusalCase{"StrangerWithoutFriendsOnly", "0", nullptr, "eve@example.com",
                                  "ZENTRAVO", false, true, nullptr},
                      RefusalCase{"OutsideWithoutSetting", "0", nullptr, "12345", "ICQ", false,
                                  false, "Message rejected due to chat with ICQ friends only."},
                      RefusalCase{"OutsideWithChatAnyoneOff", "0", "chatAnyone=0&x=1", "12345",
                                  "ICQ", false, false,
                                  "Message rejected due to chat with ICQ friends only."},
                      RefusalCase{"OutsideWithChatAnyoneOn", "0", "x=1&chatAnyone=1", "12345",
                                  "ICQ", false, true, nullptr}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// Two ways past the friends-only setting: being a listed contact, and already being a member of an
// open chat.
TEST_F(ChatManagerTest, FriendsOnlyPassesAListedColleagueAndAStrangerAlreadyInTheChat)
{
    GetSessionContext().settings.SetAt("OnlyFriendsChat", "1");
    Feed("VAZO0006R^bob@example.com^Hi^Bob^$^$^1001^0^0");
    EXPECT_NE(ChatManager::Instance().FindChat("c2"), nullptr);

    // A stranger taking part in a chat (added as a member) is no longer refused.
    Feed("VAZO0006R^eve@example.com^Hi^Eve^$^$^1001^0^0");
    // The first line of eve is refused, which proves that the setting is in force before the
    // membership changes the outcome.
    EXPECT_EQ(ChatManager::Instance().FindChat("eve@example.com"), nullptr);
    // She is added to Bob's chat, yet her next line opens a window under her own key. Membership
    // lifts the refusal; it does not decide where the line goes.
    ChatManager::Instance().FindChat("c2")->AddMember("eve@example.com", false, false, false);
    Feed("VAZO0006R^eve@example.com^Hi again^Eve^$^$^1001^0^0");
    EXPECT_NE(ChatManager::Instance().FindChat("eve@example.com"), nullptr);
}

// --- offline messages ---------------------------------------------------------------------

TEST_F(ChatManagerTest, OfflineMessagesWaitForTheEndOfSignInInArrivalOrder)
{
    ChatManager& chats = ChatManager::Instance();
    // The second field holds time, name and text separated by dashes, so a dash inside the text is
    // sent as "&#45;" and turned back for display. A piece with fewer than three parts, such as
    // the third line with no text, is dropped instead of being queued.
    Feed("VAZO0012R^bob@example.com^20260314090000-Bob-First note");
    // The time can't be read, but the note has its three parts, so it is kept and given the time
    // of arrival.
    Feed("VAZO0012R^bob@example.com^bad time-Bob-Second &#45; with a dash");
    Feed("VAZO0012R^bob@example.com^20260314090000-Bob");
    EXPECT_TRUE(chats.GetAllChats().empty()) << "nothing shows before the session is ready";
    EXPECT_EQ(chats.GetQueuedChats().size(), 2u) << "two pieces are dropped";

    // Replaying opens the windows, empties the queue and ends the waiting, which is why the note
    // fed at the end of this test shows directly.
    chats.ReplayQueuedChats();
    ChatDlg* dlg = chats.FindChat("c2");
    ASSERT_NE(dlg, nullptr);
    const RecordingView* view = ViewOf(dlg);
    ASSERT_EQ(view->Texts(), (std::vector<std::string>{"First note", "Second - with a dash"}));
    // Notes from the queue look like history: style 2 and no scrolling to them.
    EXPECT_EQ(view->lines[0].style, 2);
    EXPECT_FALSE(view->lines[0].scroll);
    // The first stamp carries the date. The next line falls on the same day, so its stamp is just
    // hour and minute.
    EXPECT_EQ(view->lines[0].stamp, "2026.03.14 09:00");
    EXPECT_EQ(view->lines[1].stamp, "10:15") << "an unreadable time is the time of arrival";
    EXPECT_TRUE(chats.GetQueuedChats().empty());

    // After the end of the sign-in a note shows at once.
    Feed("VAZO0012R^bob@example.com^20260314101600-Bob-Third");
    EXPECT_EQ(view->lines.back().text, "Third");
}

// The order matters here: the note comes in while the store is empty, the contact appears next,
// and the replay runs last. The sender has to be matched with the contacts as they are at the
// replay, or Bob would get a second chat under his login.
TEST_F(ChatManagerTest, NoteThatArrivedBeforeTheContactsWereLoadedGoesToTheSendersChat)
{
    GetRizerodStore().Clear();
    Feed("VAZO0012R^bob@example.com^20260314090000-Bob Colleague-Are you there?");
    // The login in the "ZENTRAVO" property is what connects the waiting note with the contact id
    // c2; the names "Bob" and "Bob Colleague" differ on purpose of the data and must not matter.
    GetRizerodStore().StoreNewRizerod(
        "c2", Values({{"name", "Bob"}, {"ZENTRAVO", "bob@example.com"}}), true);
    ChatManager::Instance().ReplayQueuedChats();
    EXPECT_NE(ChatManager::Instance().FindChat("c2"), nullptr);
    EXPECT_FALSE(GetRizerodStore().HasRizerod("bob@example.com")) << "no temporary double";
}

TEST_F(ChatManagerTest, ANewSignInDropsNotesStillWaiting)
{
    ChatManager& chats = ChatManager::Instance();
    Feed("VAZO0012R^bob@example.com^20260314090000-Bob-Old");
    // State 2 empties the queue and makes the manager not ready again, so notes that arrive from
    // now on wait for the next replay.
    chats.OnProtocolState(2);
    EXPECT_TRUE(chats.GetQueuedChats().empty());
    EXPECT_FALSE(chats.IsReady());
    // With the queue emptied this opens no window; it shows that the old note is really gone and
    // not merely hidden from GetQueuedChats.
    chats.ReplayQueuedChats();
    EXPECT_TRUE(chats.GetAllChats().empty());
}

// --- joins, leaves, captions ---------------------------------------------------------------

TEST_F(ChatManagerTest, TakenVisitorGetsHerWindowWithJoinLineAndPreChatTable)
{
    ResourceRef<Visitor> anna = AddVisitor("v1", "Anna");
    // The first string holds the visitor's answers and the second the labels of the fields, joined
    // by the same keys and percent-encoded. "order" has a value but no label.
    anna->SetPreChatItems("name=Anna%20Berg&order=4711", "name=Your%20name");
    VisitorsManager::Instance().SetVisitorState(kVisitorQueued, "v1");
    // The last argument asks for the join line; the typing tests pass false and get the same chat
    // without it.
    ChatManager::Instance().OpenVisitorGroupChat("v1", "1024", {"v1"}, {}, true);
    ChatDlg* dlg = ChatManager::Instance().FindChat("v1");
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->GetGroupId(), "1024");
    EXPECT_EQ(anna->GetState(), kVisitorChatting);
    RecordingView* view = ViewOf(dlg);
    // U+2068 and U+2069 are Unicode's first strong isolate and its closing mark. They are part of
    // the expected text because names are wrapped in them inside notices.
    EXPECT_EQ(view->Texts(), std::vector<std::string>{"\u2068Anna\u2069 has joined the chat."});
    EXPECT_EQ(view->detailsShown, std::vector<std::string>{"v1"});
    // A window can exist with its lines and details while its tab index is negative, meaning it
    // has no tab yet. OpenVisitorChat then gives a tab to this same dialog instead of making
    // another.
    EXPECT_LT(dlg->GetTabIndex(), 0) << "the window waits hidden until the operator opens it";

    ChatManager::Instance().OpenVisitorChat("v1");
    EXPECT_GE(dlg->GetTabIndex(), 0);
    EXPECT_TRUE(FrameOf(dlg)->visible);

    // VAZO0016R names the group first and then who leaves. As the visitor herself goes, the chat
    // ends: the input is disabled, the chat is no longer active and the group number is emptied.
    Feed("VAZO0016R^1024^v1^$^0");
    EXPECT_EQ(view->lines.back().text, "\u2068Anna\u2069 has left the chat.");
    EXPECT_FALSE(view->inputEnabled);
    EXPECT_FALSE(dlg->IsActive());
    EXPECT_EQ(dlg->GetGroupId(), "");
}

// --- what chat lines tell of their visitors ------------------------------------------------

struct QueuedLineCase
{
    const char* name;
    // A mark waiting on the visitor: her next chat line adds one to chats.
    bool countNextChat;
    // An invitation without an answer yet. A line from the visitor counts it both as sent and as
    // accepted, so both counters go from 0 to 1.
    bool invitationPending;
    int chats;
    int invitations;
    int acceptedInvitations;
};

void PrintTo(const QueuedLineCase& c, std::ostream* os)
{
    *os << c.name;
}

class QueuedLineTest : public ChatManagerTest, public ::testing::WithParamInterface<QueuedLineCase>
{
};

// The counters of the new visitor start at 0, so the numbers in a row are exactly what this one
// line added.
TEST_P(QueuedLineTest, AQueuedVisitorsLineCountsWhatWaitedForIt)
{
    const QueuedLineCase& c = GetParam();
    ResourceRef<Visitor> anna = AddVisitor("v1", "Anna");
    anna->countNextChat = c.countNextChat;
    anna->invitationPending = c.invitationPending;
    // The name in the line, "Anna K", replaces the nick "Anna" the visitor was created with, and
    // the line moves her to the chatting state.
    Feed("VAZO0010R^v1^Hello^Anna K^12^$^other-account");
    EXPECT_EQ(anna->GetProperty("nick"), "Anna K");
    EXPECT_EQ(anna->chats, c.chats);
    EXPECT_EQ(anna->invitations, c.invitations);
    EXPECT_EQ(anna->acceptedInvitations, c.acceptedInvitations);
    // Both marks must be used up by the line. If one stayed set, the next line of the same chat
    // would be counted again.
    EXPECT_FALSE(anna->countNextChat);
    // Checked in the rows where it was never set too, so a line must not raise the mark either.
    EXPECT_FALSE(anna->invitationPending);
    EXPECT_EQ(anna->GetState(), kVisitorChatting);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QueuedLineTest,
    ::testing::Values(QueuedLineCase{"NothingWaits", false, false, 0, 0, 0},
                      QueuedLineCase{"TheNextChatCounts", true, false, 1, 0, 0},
                      QueuedLineCase{"APendingInvitationWasAccepted", false, true, 0, 1, 1},
                      QueuedLineCase{"Both", true, true, 1, 1, 1}),
    [](const ::testing::TestParamInfo<QueuedLineCase>& info) { return info.param.name; });

struct GroupJoinCase
{
    // Rows use designated initialisers and name just what differs from the defaults, which
    // describe a plain join by v1 that changes nothing. Designators must follow the order of
    // declaration, so a new field belongs where the rows can name it in sequence.
    const char* name;
    const char* joining = "v1";
    const char* invited = "0"; // field 17
    // The invitation mark before the join. It lets a row show that the operator's own join without
    // an invitation takes an old mark away.
    bool invitedByMeBefore = false;
    const char* variables = "$";     // field 6
    const char* authorization = "$"; // field 7
    const char* vipCode = "$";       // field 9
    bool vipBefore = false;
    // The visitor of the group afterwards.
    bool invitedByMe = false;
    // Set when the operator himself joins, whether the mark is put on or taken off; joins by the
    // visitor or a colleague leave it alone.
    bool invitationChanged = false;
    // The default equals the variables the test gives the visitor beforehand, so a row that
    // doesn't mention it expects them unchanged.
    const char* variablesAfter = "a=1";
    const char* authorizationAfter = "";
    bool authorizationNotice = false;
    bool vip = false;
};

void PrintTo(const GroupJoinCase& c, std::ostream* os)
{
    *os << c.name;
}

class GroupJoinTest : public ChatManagerTest, public ::testing::WithParamInterface<GroupJoinCase>
{
};

// A moderated chat's group, so that only the visitor's record follows the line.
TEST_P(GroupJoinTest, AJoinTellsTheVisitorOfTheGroup)
{
    const GroupJoinCase& c = GetParam();
    ResourceRef<Visitor> anna = AddVisitor("v1", "Anna");
    anna->SetCustomVariables("a=1");
    anna->invitedByMe = c.invitedByMeBefore;
    anna->vip = c.vipBefore;
    // Counted from the joining login as field 1, the invitation flag is field 17 and the visitors
    // of the group stand in field 15, here v1. Field 15 is how a join by the operator or a
    // colleague still finds Anna's record.
    Feed(std::string("VAZO0002R^") + c.joining + "^Anna B^0^12^$^" + c.variables + "^" +
         c.authorization + "^1001^" + c.vipCode + "^$^$^$^1^$^v1^$^" + c.invited + "^$");
    EXPECT_EQ(anna->invitedByMe, c.invitedByMe);
    EXPECT_EQ(anna->invitationChanged, c.invitationChanged);
    // Name, variables, authorization and VIP code describe the one who joins, so they may be taken
    // over when that is the visitor herself. When someone else joins, her nick must stay "Anna"
    // although the line says "Anna B".
    const bool visitorJoined = std::string(c.joining) == "v1";
    EXPECT_EQ(anna->groupJoined, visitorJoined);
    EXPECT_EQ(anna->GetProperty("nick"), visitorJoined ? "Anna B" : "Anna");
    EXPECT_EQ(anna->GetCustomVariablesRaw(), c.variablesAfter);
    EXPECT_EQ(anna->authorization, c.authorizationAfter);
    EXPECT_EQ(anna->authorizationNotice, c.authorizationNotice);
    EXPECT_EQ(anna->vip, c.vip);
}

// VIP code 3 sets the mark, 2 clears it and 1 leaves it as it was, each shown by one of the first
// three rows. "IJoinOnMyInvitation" sends new variables, an authorization and code 3 as well, yet
// expects none of them on the visitor, because they arrive with the operator's join.
INSTANTIATE_TEST_SUITE_P(Cases, GroupJoinTest,
                         ::testing::Values(GroupJoinCase{.name = "TheVisitorJoinsWithNewDetails",
                                                         .variables = "b=2",
                                                         .authorization = "1",
                                                         .vipCode = "3",
                                                         .variablesAfter = "b=2",
                                                         .authorizationAfter = "1",
                                                         .authorizationNotice = true,
                                                         .vip = true},
                                           GroupJoinCase{.name = "TheVisitorJoinsWithoutDetails",
                                                         .vipCode = "2",
                                                         .vipBefore = true},
                                           GroupJoinCase{.name = "AnotherVipCodeKeepsTheMark",
                                                         .variables = "a=1",
                                                         .vipCode = "1",
                                                         .vipBefore = true,
                                                         .vip = true},
                                           GroupJoinCase{.name = "IJoinOnMyInvitation",
                                                         .joining = "me@example.com",
                                                         .invited = "1",
                                                         .variables = "b=2",
                                                         .authorization = "1",
                                                         .vipCode = "3",
                                                         .invitedByMe = true,
                                                         .invitationChanged = true},
                                           // The server may spell the login with capitals.
                                           GroupJoinCase{.name = "IJoinUnderMyLoginInCapitals",
                                                         .joining = "Me@Example.COM",
                                                         .invited = "1",
                                                         .invitedByMe = true,
                                                         .invitationChanged = true},
                                           GroupJoinCase{.name = "IJoinWithoutInvitation",
                                                         .joining = "me@example.com",
                                                         .invitedByMeBefore = true,
                                                         .invitationChanged = true},
                                           GroupJoinCase{.name = "AColleagueJoinsOnAnInvitation",
                                                         .joining = "bob@example.com",
                                                         .invited = "1"}),
                         [](const ::testing::TestParamInfo<GroupJoinCase>& info) {
                             return info.param.name;
                         });

// A visitor's chat group that I join after supervising it tells me I am now in the chat.
TEST_F(ChatManagerTest, MyJoinOfAVisitorGroupIsToldInItsWindow)
{
    struct Case
    {
        const char* joining;
        // True for the operator's own join: the notice appears and monitoringChanged is cleared.
        // For a colleague both stay as they were.
        bool told;
    };
    const Case cases[] = {
        {"me@example.com", true},
        // The server may spell the login with capitals.
        {"ME@Example.com", true},
        {"bob@example.com", false},
    };
    ResourceRef<Visitor> anna = AddVisitor("v1", "Anna");
    ChatManager& chats = ChatManager::Instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.joining);
        // Set again in each pass, since a pass in which the operator joins clears it.
        anna->monitoringChanged = true;
        Feed(std::string("VAZO0002R^") + c.joining + "^Me^0^1024^$^$^$^1001^$^$^$^$^1^$^v1^$^0^$");
        ChatDlg* dlg = chats.FindChat("v1");
        ASSERT_NE(dlg, nullptr);
        RecordingView* view = ViewOf(dlg);
        ASSERT_NE(view, nullptr);
        // Compared by resource id so the test follows the program's text, and searched for in the
        // whole view because other lines may stand beside it.
        const std::string joined = LoadResString(35349);
        const bool told = std::any_of(view->lines.begin(), view->lines.end(),
                                      [&](const ShownLine& line) { return line.text == joined; });
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(anna->monitoringChanged, !c.told);
        // The window is the same in the three passes. Without emptying it, the notice of an
        // earlier pass would still be found in the colleague's pass, where it must be missing.
        view->lines.clear();
    }
}

TEST_F(ChatManagerTest, AGroupJoinMakesAndRegistersItsUnknownVisitors)
{
    // Field 15 lists two visitors separated by a semicolon, neither of them known. With the
    // operator joining and field 17 set to 1, both new records must carry the invitation mark.
    Feed("VAZO0002R^me@example.com^Me^0^12^$^$^$^1001^$^$^$^$^1^$^v7;v8^$^1^$");
    for (const char* id : {"v7", "v8"}) {
        const ResourceRef<Visitor> visitor = VisitorsManager::Instance().FindVisitor(id, false);
        ASSERT_TRUE(visitor) << id;
        EXPECT_TRUE(visitor->invitedByMe) << id;
    }
}

// A colleague who joins the chat group after its visitor left the site lists that visitor
// again: it stays a left visitor, kept in the offline list, and goes when the list is full.
TEST_F(ChatManagerTest, AJoinAfterTheVisitorLeftKeepsItAmongTheLeftVisitors)
{
    Preferences& settings = GetSessionContext().settings;
    const std::string keptLimit = settings.GetStringSetting("MaxOfflineWebClients");
    // Runs the restoring lambda when the test ends, also when an ASSERT leaves it early: a
    // shared_ptr with its own deleter calls it even for a null pointer. The old limit is read
    // first, before the setting is changed.
    const std::shared_ptr<void> restore(
        nullptr, [&](void*) { settings.SetAt("MaxOfflineWebClients", keptLimit); });
    // With room for one left visitor, the second departure has to push out the first, which makes
    // the offline list's order visible.
    settings.SetAt("MaxOfflineWebClients", "1");
    VisitorsManager& visitors = VisitorsManager::Instance();
    AddVisitor("v1", "Anna");
    AddVisitor("v2", "Ben");
    Feed("VAZO1009S^v1");
    ASSERT_EQ(visitors.GetOfflineIds(), std::vector<std::string>{"v1"});
    // Bob's join names v1 in field 15 again. Her record has to be reused as it is: still in the
    // left state, and listed once in the offline list.
    Feed("VAZO0002R^bob@example.com^Bob^0^1024^$^$^$^1001^$^$^$^$^1^$^v1^$^0^$");
    const ResourceRef<Visitor> left = visitors.FindVisitor("v1", false);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->GetState(), kVisitorLeft);
    EXPECT_EQ(visitors.GetOfflineIds(), std::vector<std::string>{"v1"});
    // Ben's departure makes two left visitors against a limit of 1, so v1 goes. Had Bob's join
    // taken her off the offline list, she would not be found for removal and would still be known
    // here.
    Feed("VAZO1009S^v2");
    EXPECT_FALSE(visitors.HasVisitor("v1")) << "the oldest left visitor goes";
    EXPECT_EQ(visitors.GetOfflineIds(), std::vector<std::string>{"v2"});
}

struct CaptionCase
{
    const char* name;
    // Chooses the kind of chat together with conference below: a visitor chat, otherwise a
    // conference, otherwise a chat with the first member.
    bool visitor;
    int state;
    bool clientId;
    // In a chat with one colleague this must hold at least that contact, as the first entry opens
    // the window.
    std::vector<std::string> members;
    bool conference;
    int presence; // Bob's server status number
    const char* caption;
    const char* frameTitle;
};

void PrintTo(const CaptionCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChatCaptionTest : public ChatManagerTest, public ::testing::WithParamInterface<CaptionCase>
{
};

TEST_P(ChatCaptionTest, CaptionAndTitleFollowTheKindOfChat)
{
    const CaptionCase& c = GetParam();
    // Every window needs its own frame here: a shared frame is titled after the program and would
    // hide the titles being compared.
    GetSessionContext().settings.SetAt("ChatWindowStack", "0");
    GetSessionContext().settings.SetAt("ChatWindowClientId", c.clientId ? "1" : "0");
    Uin uin;
    uin.status = c.presence;
    // Number 6 is the offline status, and the separate flag has to agree with it.
    uin.offline = c.presence == 6;
    GetRizerodStore().SetRizerodUin("c2", "ZENTRAVO", uin);
    ChatDlg* dlg = nullptr;
    if (c.visitor) {
        AddVisitor("v7", "Kim");
        dlg = ChatManager::Instance().OpenVisitorChat("v7", false);
        dlg->BindVisitor("v7", false, false);
        // Set after opening and binding, so the row's state is the last one applied before the
        // caption is read.
        VisitorsManager::Instance().SetVisitorState(c.state, "v7");
    } else if (c.conference) {
        dlg = ChatManager::Instance().OpenConferenceChat("2048", false);
    } else {
        // The same contact is added again as a member by the loop below. The caption must stay
        // "Bob": a contact that is both partner and member is one person, not a conference of two.
        dlg = ChatManager::Instance().OpenRizerodChat(c.members.front(), "ZENTRAVO", false);
    }
    ASSERT_NE(dlg, nullptr);
    for (const std::string& member : c.members)
        dlg->AddMember(member, false, false, false);
    EXPECT_EQ(dlg->GetTabCaption(), c.caption);
    EXPECT_EQ(dlg->GetFrameTitle(), c.frameTitle);
}

// With a visitor and Bob, or with two members and no visitor, the count is 2 and the title lists
// the names. For one colleague the title shows the status when he is away (7) or offline (6),
// while 5, 10 and 11 add nothing. Names and status are isolated separately, and a plain caption
// without additions has no isolates.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ChatCaptionTest,
    ::testing::Values(CaptionCase{"VisitorChatting",
                                  true,
                                  kVisitorChatting,
                                  false,
                                  {},
                                  false,
                                  5,
                                  "Kim",
                                  "\u2068Kim\u2069 - Chat window"},
                      CaptionCase{"VisitorClosed",
                                  true,
                                  kVisitorClosed,
                                  false,
                                  {},
                                  false,
                                  5,
                                  "\u2068Kim\u2069 (Closed)",
                                  "\u2068Kim\u2069 (Closed) - Chat window"},
                      CaptionCase{"VisitorWithId",
                                  true,
                                  kVisitorChatting,
                                  true,
                                  {},
                                  false,
                                  5,
                                  "\u2068Kim\u2069 v7",
                                  "\u2068Kim\u2069 v7 - Chat window"},
                      CaptionCase{"VisitorAndColleague",
                                  true,
                                  kVisitorChatting,
                                  false,
                                  {"c2"},
                                  false,
                                  5,
                                  "Conference (2)",
                                  "\u2068Kim\u2069, \u2068Bob\u2069 - Conference"},
                      CaptionCase{"Conference",
                                  false,
                                  0,
                                  false,
                                  {"c2", "eve"},
                                  true,
                                  5,
                                  "Conference (2)",
                                  "\u2068Bob\u2069, \u2068eve\u2069 - Conference"},
                      CaptionCase{"ColleagueOnline",
                                  false,
                                  0,
                                  false,
                                  {"c2"},
                                  false,
                                  5,
                                  "Bob",
                                  "\u2068Bob\u2069 - Chat window"},
                      CaptionCase{"ColleagueFreeForChat",
                                  false,
                                  0,
                                  false,
                                  {"c2"},
                                  false,
                                  10,
                                  "Bob",
                                  "\u2068Bob\u2069 - Chat window"},
                      CaptionCase{"ColleagueFreeForCall",
                                  false,
                                  0,
                                  false,
                                  {"c2"},
                                  false,
                                  11,
                                  "Bob",
                                  "\u2068Bob\u2069 - Chat window"},
                      CaptionCase{"ColleagueAway",
                                  false,
                                  0,
                                  false,
                                  {"c2"},
                                  false,
                                  7,
                                  "Bob",
                                  "\u2068Bob\u2069(\u2068away\u2069) - Chat window"},
                      CaptionCase{"ColleagueOffline",
                                  false,
                                  0,
                                  false,
                                  {"c2"},
                                  false,
                                  6,
                                  "Bob",
                                  "\u2068Bob\u2069(\u2068offline\u2069) - Chat window"}),
    [](const ::testing::TestParamInfo<CaptionCase>& info) { return info.param.name; });

// Whether a direction embedding, override or isolate that the text opens before `at` is
// still open there (a paragraph break ends them all), so that it rules what is written at
// `at`.
bool DirectionOpenAt(const std::string& text, std::size_t at)
{
    std::vector<char> open; // 'e' for an embedding or override, 'i' for an isolate
    for (std::size_t i = 0; i < at && i < text.size(); ++i) {
        // U+2029 is the paragraph separator, three bytes in UTF-8. As a paragraph break ends
        // embeddings and isolates alike, the whole stack is dropped.
        if (text[i] == '\n' || text[i] == '\r' || text.compare(i, 3, "\u2029") == 0) {
            open.clear();
            continue;
        }
        // U+202A to U+202E are the bytes E2 80 AA to E2 80 AE. The index still moves on by one
        // byte after a match, which does no harm: the remaining two bytes of a mark can't start
        // another one.
        if (text.compare(i, 2, "\xE2\x80") == 0 && i + 2 < text.size()) {
            // The cast is needed where char is signed: the byte 0xAA would otherwise be negative
            // and the range test below would fail.
            const auto mark = static_cast<unsigned char>(text[i + 2]);
            // 0xAC, U+202C, lies in the middle of the range but closes instead of opening, so it
            // is left out. It closes just the innermost entry, and that must be an embedding: from
            // inside an isolate it can't end something opened outside.
            if (mark >= 0xAA && mark <= 0xAE && mark != 0xAC)
                open.push_back('e');
            else if (mark == 0xAC && !open.empty() && open.back() == 'e')
                open.pop_back();
        } else if (text.compare(i, 2, "\xE2\x81") == 0 && i + 2 < text.size()) {
            const auto mark = static_cast<unsigned char>(text[i + 2]);
            // U+2066 to U+2068 open an isolate and U+2069 closes it; one without an open isolate
            // is ignored.
            if (mark >= 0xA6 && mark <= 0xA8) {
                open.push_back('i');
            } else if (mark == 0xA9 && std::find(open.begin(), open.end(), 'i') != open.end()) {
                // Closing an isolate also ends the embeddings still open within it. For U+2068,
                // U+202E, a name, U+2069 the stack grows to 'i', 'e' and is then emptied, so the
                // text after it is free. The search above guarantees an 'i', without which this
                // loop would run past the beginning.
                while (open.back() != 'i')
                    open.pop_back();
                open.pop_back();
            }
        }
    }
    return !open.empty();
}

// The conversations list names a conference without a title by its members, one after the
// other in one line: a member's name cannot turn the names after it around, and still shows.
TEST_F(ChatManagerTest, AConferenceListedByItsMembersKeepsEachNameToItself)
{
    for (const HostileText& row : HostileTexts()) {
        SCOPED_TRACE(HostileTextName(row));
        const std::string group = "3000";
        // Made anew for each hostile name and deleted at the end of the pass, so one name can't
        // leak into the next row's listing.
        GetRizerodStore().StoreNewRizerod(
            "c3", Values({{"name", row.text}, {"ZENTRAVO", "eve@example.com"}}), true);
        const std::string shownName = GetRizerodStore().GetDisplayName("c3");
        // The hostile name comes first and Bob second: the test is about what follows the name, so
        // something has to follow it.
        ChatManager::Instance().OnConference("", group, "", {"c3", "c2"}, "", "");
        const Conversation* entry =
            ConversationLog::Instance().FindEntry(ConversationLog::Kind::Conference, group);
        ASSERT_NE(entry, nullptr);
        // For a conference without a title this entry's protocol member is where the list of names
        // is found.
        const std::string& listed = entry->protocol;
        // The program's separator before the next name: nothing of the first name reaches it.
        const std::size_t separator = listed.rfind(", ");
        ASSERT_NE(separator, std::string::npos) << listed;
        EXPECT_FALSE(DirectionOpenAt(listed, separator));
        // The isolates are taken out first, leaving the names as the store displays them; this
        // shows that nothing of the hostile name was cut away to protect the rest.
        EXPECT_EQ(WithoutIsolates(listed), shownName + ", Bob");
        ChatManager::Instance().CloseAllChatWindows();
        GetRizerodStore().DeleteRizerod("c3");
    }
}

// A name inside a notice sits in its own direction island: a right-to-left override in a
// visitor's nick or a colleague's name cannot reverse the program's words around it.
TEST_F(ChatManagerTest, NoticesKeepTheirWordsInOrderAroundAnOverridingName)
{
    std::string evil;
    // One particular row of the shared table is needed, found by its name. The check below stops
    // the test if that row is renamed, since an empty name would make the comparisons meaningless.
    for (const HostileText& row : HostileTexts())
        if (std::string_view(row.name) == "RightToLeftOverride")
            evil = row.text;
    ASSERT_FALSE(evil.empty());
    // The same wrapped form serves for the visitor and for the colleague, as both carry the
    // overriding name.
    const std::string name = "\u2068" + evil + "\u2069";
    GetRizerodStore().StoreNewRizerod(
        "c3", Values({{"name", evil}, {"ZENTRAVO", "eve@example.com"}}), true);
    AddVisitor("v1", evil);
    ChatDlg* dlg = ChatManager::Instance().OpenVisitorChat("v1", false);
    ASSERT_NE(dlg, nullptr);
    struct Notice
    {
        const char* what;
        std::function<void()> cause;
        std::string shown;
    };
    // These run in order against one dialog and build on each other: the colleague has to join
    // before leaving, and the visitor before her departure. Moving an entry changes the state the
    // later ones meet. The expected text is put together by hand around the wrapped name, so a
    // notice that inserted the bare name would differ.
    const Notice notices[] = {
        {"the visitor joins", [&] { dlg->BindVisitor("v1", true, false); },
         name + " has joined the chat."},
        {"a colleague joins", [&] { dlg->AddMember("c3", true, false, false); },
         name + " has joined the chat."},
        {"a colleague leaves", [&] { dlg->RemoveMember("c3", true); },
         name + " has left the chat."},
        {"a transfer is refused", [&] { dlg->OnTransferAnswer("c3", false, false); },
         "Operator " + name + " refused visitor transfer."},
        {"a colleague makes the chat private", [&] { dlg->OnPrivateChatChanged(true, "c3"); },
         "Private chat mode enabled by " + name +
             ". Chat history will not be saved on the server."},
        {"the visitor leaves", [&] { dlg->OnVisitorLeft(false); }, name + " has left the chat."},
        {"a transfer is accepted", [&] { dlg->OnTransferAnswer("c3", true, false); },
         "Visitor " + name + " has been transfered to " + name + "."},
    };
    for (const Notice& notice : notices) {
        SCOPED_TRACE(notice.what);
        const std::size_t before = ViewOf(dlg)->lines.size();
        notice.cause();
        // Exactly one new line per event; otherwise the last line might not be the notice under
        // test.
        ASSERT_EQ(ViewOf(dlg)->lines.size(), before + 1);
        EXPECT_EQ(ViewOf(dlg)->lines.back().text, notice.shown);
    }
}

TEST_F(ChatManagerTest, SharedFrameIsTitledAfterTheProgram)
{
    // Nothing turns stacking off here, so the window goes into the shared frame, whose title can't
    // belong to one partner.
    ChatDlg* dlg = ChatManager::Instance().OpenRizerodChat("c2", "ZENTRAVO");
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(FrameOf(dlg)->IsShared());
    EXPECT_EQ(dlg->GetFrameTitle(), GetProductName() + " - Chat window");
}

TEST_F(ChatManagerTest, PrivateColleagueChatFromTheServerSwitchesTheWindow)
{
    // Field 3 is the private flag, field 4 the group and field 16 the colleague. Field 13 is 0
    // here and 1 in the joins of a visitor's group, so this opens a chat under the contact c2.
    Feed("VAZO0002R^bob@example.com^Bob^1^1025^$^$^$^1001^$^$^$^$^0^$^$^bob@example.com^$^$^$");
    ChatDlg* dlg = ChatManager::Instance().FindChat("c2");
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->GetGroupId(), "1025");
    EXPECT_TRUE(dlg->IsPrivate());
    EXPECT_EQ(ViewOf(dlg)->lines.back().text,
              "Private chat mode enabled by \u2068Bob\u2069. Chat history will not be saved on the "
              "server.");

    // Lines of a private chat are kept locally, one entry per line.
    Feed("VAZO0006R^bob@example.com^Psst - a secret^Bob^1025^$^1001^0^0");
    Feed("VAZO0006R^bob@example.com^And more^Bob^1025^$^1001^0^0");
    std::vector<DBChatInfo> found;
    ASSERT_TRUE(SearchChatTranscripts(GetChatsDatabase(), "%", "c2", 0, found));
    // Two lines were fed but one row is expected: the chat keeps the row it started and adds to
    // its text.
    ASSERT_EQ(found.size(), 1u);
    // In the stored talk dashes separate time, name and text, so a dash typed by Bob has to be
    // kept as "&#45;". Left as it is, it would be read back as a separator.
    EXPECT_NE(found[0].talk.find("-Bob-Psst &#45; a secret-"), std::string::npos) << found[0].talk;
    EXPECT_NE(found[0].talk.find("-Bob-And more-"), std::string::npos);
    // Contact ids with a semicolon after each, the operator's own c1 included.
    EXPECT_EQ(found[0].members, "c1;c2;");
}

// What the chat window shows when the private chat archive cannot be written.
constexpr const char* kNotArchivedNotice =
    "This private chat could not be saved to the chat history on this computer; lines of it "
    "may be missing there. The program log tells why.";

// Lines of the program log that hold a text, counted while the object lives.
class LogCounter final
{
public:
    explicit LogCounter(std::string text) : m_text(std::move(text))
    {
        // The sink captures this object's address, which is why the class can't be copied and has
        // to remove the sink when it ends.
        GetProgramLog().SetViewSink([this](const std::string& line, std::uint32_t) {
            // Counts lines and not occurrences: a line that holds the text twice still adds 1.
            count += line.find(m_text) != std::string::npos ? 1 : 0;
        });
        count = 0; // a new sink is handed the lines kept so far
    }
    // Takes the sink away before the object is gone, as the log would otherwise call into freed
    // memory. It sets no sink rather than bringing back an earlier one, so two counters must not
    // overlap.
    ~LogCounter() { GetProgramLog().SetViewSink(nullptr); }
    LogCounter(const LogCounter&) = delete;
    LogCounter& operator=(const LogCounter&) = delete;

    int count = 0;

private:
    std::string m_text;
};

// With the archive failing (here the database could not be opened at sign-in), every lost
// line is logged with the database's reason, and the operator reads once in the chat that
// the private chat is not kept; nothing is said while private chats are not to be saved.
TEST_F(ChatManagerTest, AFailingPrivateArchiveIsToldOnceInTheChat)
{
    struct Case
    {
        const char* saved; // "PrivateChatsSave"
        int notices;
        int logLines;
    };
    // With saving off nothing is attempted, so there is neither notice nor log line. With saving
    // on, two lines give two log lines but a single notice.
    for (const Case c : {Case{"0", 0, 0}, Case{"1", 1, 2}}) {
        SCOPED_TRACE(c.saved);
        GetSessionContext().settings.SetAt("PrivateChatsSave", c.saved);
        // Opened and then closed, so both passes start from the same state whatever ran before,
        // and the writes that follow find no open database.
        ASSERT_TRUE(ReopenChatsDatabase());
        CloseChatsDatabase();
        Feed("VAZO0002R^bob@example.com^Bob^1^1025^$^$^$^1001^$^$^$^$^0^$^$^bob@example.com^$^$^$");
        ChatDlg* dlg = ChatManager::Instance().FindChat("c2");
        ASSERT_NE(dlg, nullptr);
        ASSERT_TRUE(dlg->IsPrivate());
        // Created after the chat became private, so its count covers the two lines below and
        // nothing logged earlier.
        LogCounter log("Database not open");
        const auto notices = [&] {
            const std::vector<std::string> texts = ViewOf(dlg)->Texts();
            return std::count(texts.begin(), texts.end(), kNotArchivedNotice);
        };
        Feed("VAZO0006R^bob@example.com^First^Bob^1025^$^1001^0^0");
        EXPECT_EQ(notices(), c.notices);
        // One of the two lines has been fed so far: 2 / 2 is 1 with saving on, and 0 / 2 stays 0
        // with it off.
        EXPECT_EQ(log.count, c.logLines / 2);
        Feed("VAZO0006R^bob@example.com^Second^Bob^1025^$^1001^0^0");
        EXPECT_EQ(notices(), c.notices) << "told once";
        EXPECT_EQ(log.count, c.logLines);
        // The lines themselves are shown as ever.
        const std::vector<std::string> texts = ViewOf(dlg)->Texts();
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "First"), 1);
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "Second"), 1);
        // The notice is given once per window, so the next pass needs a new one. The dialog and
        // view pointers of this pass must not be used after this call.
        ChatManager::Instance().CloseAllChatWindows();
    }
}

// Clearing the private history while a chat is open: the chat's next line starts a new row
// instead of going on under its old row id, which SQLite gives to the next chat archived.
TEST_F(ChatManagerTest, ClearingThePrivateHistoryStartsANewRowForAnOpenChat)
{
    // Open whatever an earlier test of this program left closed.
    ASSERT_TRUE(ReopenChatsDatabase());
    Feed("VAZO0002R^bob@example.com^Bob^1^1025^$^$^$^1001^$^$^$^$^0^$^$^bob@example.com^$^$^$");
    ChatDlg* dlg = ChatManager::Instance().FindChat("c2");
    ASSERT_NE(dlg, nullptr);
    Feed("VAZO0006R^bob@example.com^Before^Bob^1025^$^1001^0^0");
    // A row id other than 0 means that the chat has been archived; 0 stands for a chat without a
    // row.
    const std::int64_t oldRow = dlg->GetTranscriptRow();
    ASSERT_NE(oldRow, 0);

    ChatsDatabase& database = GetChatsDatabase();
    ASSERT_TRUE(DeleteChatTranscripts(database));
    std::string otherTalk;
    // Goes in as 0 to ask for a new row and comes back with its id; otherTalk likewise returns the
    // stored text, which is compared later.
    std::int64_t otherRow = 0;
    ASSERT_TRUE(SaveChatTranscript(database, "Carol", "Another chat", "c1;c3;", otherTalk, otherRow,
                                   m_now));
    // A precondition, not the result under test. If the database gave out another id, the checks
    // below would pass even when the open chat went on writing under its old one.
    ASSERT_EQ(otherRow, oldRow) << "the case that matters: the old id is taken again";

    // Must notice that its row is gone. Writing on under the old id would put Bob's line into
    // Carol's chat.
    Feed("VAZO0006R^bob@example.com^After^Bob^1025^$^1001^0^0");
    EXPECT_NE(dlg->GetTranscriptRow(), 0);
    EXPECT_NE(dlg->GetTranscriptRow(), otherRow);
    std::vector<DBChatInfo> found;
    // The third argument selects by member: c3 belongs to the other chat alone and c2 to Bob's, so
    // the two rows can be read separately.
    ASSERT_TRUE(SearchChatTranscripts(database, "%", "c3", 0, found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].talk, otherTalk) << "the other chat is untouched";
    // The vector is used a second time and one entry is expected again, so the search has to
    // replace the former result rather than add to it.
    ASSERT_TRUE(SearchChatTranscripts(database, "%", "c2", 0, found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].chatId, std::to_string(dlg->GetTranscriptRow()));
    EXPECT_EQ(found[0].talk, dlg->GetTranscriptText());
    EXPECT_NE(found[0].talk.find("-Bob-After-"), std::string::npos) << found[0].talk;
    EXPECT_EQ(found[0].talk.find("Before"), std::string::npos) << "the cleared line stays cleared";
}

TEST_F(ChatManagerTest, NewUnknownColleagueInAGroupBecomesATemporaryContact)
{
    // Nobody in the store has this login, so a contact is made with the login as its key. Name and
    // licence come from fields 2 and 8, and field 3 is 0, so the chat is not private.
    Feed("VAZO0002R^zoe@example.com^Zoe^0^1030^$^$^$^2002^$^$^$^$^0^$^$^zoe@example.com^$^$^$");
    const RizerodStore& store = GetRizerodStore();
    EXPECT_EQ(store.GetRizerodProperty("zoe@example.com", "type"), "temporary");
    EXPECT_EQ(store.GetRizerodProperty("zoe@example.com", "name"), "Zoe");
    EXPECT_EQ(store.GetRizerodProperty("zoe@example.com", "licence"), "2002");
    ChatDlg* dlg = ChatManager::Instance().FindChat("zoe@example.com");
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->GetGroupId(), "1030");
    EXPECT_FALSE(dlg->IsPrivate());
}

TEST_F(ChatManagerTest, DisconnectEmptiesEveryGroupAndTheNextLineSetsItAgain)
{
    AddVisitor("v1", "Anna");
    Feed("VAZO0006R^v1^Hi^Anna^1024^$^1001^1^0");
    Feed("VAZO0006R^bob@example.com^Hi^Bob^1030^$^1001^0^0");
    ChatManager& chats = ChatManager::Instance();
    // State 4 is the loss of the connection. The windows stay open, but group numbers belong to
    // the session that ended, so they are emptied.
    chats.OnProtocolState(4);
    for (ChatDlg* dlg : chats.GetAllChats())
        EXPECT_EQ(dlg->GetGroupId(), "");
    // Arrives with 1031 where Bob's chat had 1030, which shows that the number is taken from the
    // new line and not remembered.
    Feed("VAZO0006R^bob@example.com^Back^Bob^1031^$^1001^0^0");
    EXPECT_EQ(chats.FindChat("c2")->GetGroupId(), "1031");
}

// Watches the frames themselves: Live counts the recording frames that exist, so a frame left over
// after regrouping would show up in the number.
TEST_F(ChatManagerTest, StackingOffGivesEveryWindowItsOwnFrameAndOnGathersThem)
{
    GetSessionContext().settings.SetAt("ChatWindowStack", "0");
    ChatManager& chats = ChatManager::Instance();
    ChatDlg* bob = chats.OpenRizerodChat("c2", "ZENTRAVO");
    ChatDlg* conference = chats.OpenConferenceChat("2048");
    ASSERT_TRUE(bob && conference);
    EXPECT_NE(bob->GetFrame(), conference->GetFrame());
    EXPECT_FALSE(bob->GetFrame()->IsShared());
    EXPECT_EQ(RecordingFrame::Live(), 2);

    // Changes windows that are already open: both move into one shared frame as two tabs, and the
    // count of live frames goes from 2 to 1.
    chats.StackChatWindows(true);
    EXPECT_EQ(bob->GetFrame(), conference->GetFrame());
    EXPECT_TRUE(bob->GetFrame()->IsShared());
    EXPECT_EQ(RecordingFrame::Live(), 1) << "the own frames are gone";
    EXPECT_EQ(bob->GetFrame()->GetTabCount(), 2);
}

TEST_F(ChatManagerTest, SignOutDestroysOwnFramesSoANewLineOpensOneWindow)
{
    GetSessionContext().settings.SetAt("ChatWindowStack", "0");
    Feed("VAZO0006R^bob@example.com^Hi^Bob^$^$^1001^0^0");
    EXPECT_EQ(RecordingFrame::Live(), 1);
    // With stacking off the frame belongs to one chat and has to go with it. If it stayed, the
    // next line would bring the count to 2 instead of 1.
    ChatManager::Instance().CloseAllChatWindows();
    EXPECT_EQ(RecordingFrame::Live(), 0) << "no window of the last session stays on screen";
    EXPECT_TRUE(ChatManager::Instance().GetAllChats().empty());
    Feed("VAZO0006R^bob@example.com^Hi again^Bob^$^$^1001^0^0");
    EXPECT_EQ(RecordingFrame::Live(), 1);
}

// --- stamps and headers ----------------------------------------------------------------------

struct StampStep
{
    const char* what;
    const char* sender; // null: a system line
    // Added to 10:15 on the step's day, so 1 stands for 10:16.
    std::int64_t minutesFromStart;
    int dayOffset;
    // 0 is an ordinary line, 2 an offline note and 3 a whisper; system lines don't use it.
    int kind;
    // Empty when the line falls in the same minute as the one before it, with the date in front
    // when it is the first of its day.
    const char* stamp;
    const char* author;
};

TEST_F(ChatManagerTest, StampsAndHeadersGroupLinesByAuthorMinuteAndDay)
{
    ChatDlg* dlg = ChatManager::Instance().OpenRizerodChat("c2", "ZENTRAVO");
    ASSERT_NE(dlg, nullptr);
    // Each step is judged against the one before. A new minute brings a stamp but no header for
    // the same author; another author brings both; a system line breaks the run, so "Me" gets a
    // header again. The whisper has its own header, and the offline note after it, from the same
    // author in the same minute, gets neither stamp nor header.
    const StampStep steps[] = {
        {"first line", "c2", 0, 0, 0, "2026.03.14 10:15", "Bob"},
        {"same author, same minute", "c2", 0, 0, 0, "", ""},
        {"same author, next minute", "c2", 1, 0, 0, "10:16", ""},
        {"another author", "c1", 1, 0, 0, "10:16", "Me"},
        {"a system line", nullptr, 1, 0, 0, "10:16", ""},
        {"after a system line", "c1", 1, 0, 0, "10:16", "Me"},
        {"next day", "c1", 0, 1, 0, "2026.03.15 10:15", ""},
        {"whisper", "c2", 0, 1, 3, "10:15", "Bob whispers"},
        {"offline note", "c2", 0, 1, 2, "", ""},
    };
    const RecordingView* view = ViewOf(dlg);
    for (const StampStep& step : steps) {
        SCOPED_TRACE(step.what);
        const std::int64_t time =
            LocalTime(2026, 3, 14 + step.dayOffset, 10, 15, 0) + step.minutesFromStart * 60;
        // AppendMessage is given the time, but AddSystemLine takes none and reads the clock, so
        // the clock has to move along with the steps.
        m_now = time;
        if (!step.sender) {
            dlg->AddSystemLine("notice");
        } else {
            const std::string name = std::string(step.sender) == "c1" ? "Me" : "Bob";
            // The fifth argument says that the line came from someone else. For c1 it is false,
            // which gives the operator's own style checked at the end.
            dlg->AppendMessage(time, step.sender, name, "text", std::string(step.sender) != "c1",
                               step.kind);
        }
        EXPECT_EQ(view->lines.back().stamp, step.stamp);
        EXPECT_EQ(view->lines.back().author, step.author);
    }
    // Each step adds one line, so the index is the position in the table: 3 is the step "another
    // author" and 7 the whisper. A step inserted before them moves both numbers.
    EXPECT_EQ(view->lines[3].style, 0) << "the operator's own line";
    EXPECT_EQ(view->lines[7].style, 2) << "a whisper";
}

TEST_F(ChatManagerTest, WithoutTimeStampsNoLineHasAStamp)
{
    // Set before the window opens, then tried on an ordinary line and a system line, because the
    // two get their time in different ways.
    GetSessionContext().settings.SetAt("ChatWindowShowTimestamp", "0");
    ChatDlg* dlg = ChatManager::Instance().OpenRizerodChat("c2", "ZENTRAVO");
    dlg->AppendMessage(m_now, "c2", "Bob", "text", true, 0);
    dlg->AddSystemLine("notice");
    for (const ShownLine& line : ViewOf(dlg)->lines)
        EXPECT_EQ(line.stamp, "");
}

// --- transcripts ------------------------------------------------------------------------------

struct TranscriptCase
{
    const char* name;
    // Time, name and text, repeated and joined with dashes; dashes within a name or text are
    // written as "&#45;".
    const char* transcript;
    // The headers that are shown, not one name per line: a line that continues the same author's
    // run adds none.
    std::vector<std::string> names;
    std::vector<std::string> texts;
};

void PrintTo(const TranscriptCase& c, std::ostream* os)
{
    *os << c.name << ": " << c.transcript;
}

class TranscriptTest : public ChatManagerTest, public ::testing::WithParamInterface<TranscriptCase>
{
};

TEST_P(TranscriptTest, TriplesShowAsHistoryLines)
{
    const TranscriptCase& c = GetParam();
    AddVisitor("v1", "Anna");
    ChatDlg* dlg = ChatManager::Instance().OpenVisitorChat("v1");
    ASSERT_NE(dlg, nullptr);
    RecordingView* view = ViewOf(dlg);
    // Drops whatever opening the window wrote, so the loop below sees transcript lines alone.
    view->lines.clear();
    dlg->ShowTranscript(c.transcript);
    std::vector<std::string> names;
    std::vector<std::string> texts;
    for (const ShownLine& line : view->lines) {
        EXPECT_EQ(line.style, 2);
        EXPECT_FALSE(line.scroll);
        EXPECT_FALSE(line.inFront) << "a visitor's transcript goes straight to the page";
        if (!line.author.empty())
            names.push_back(line.author);
        texts.push_back(line.text);
    }
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(texts, c.texts);
    EXPECT_GE(dlg->GetTabIndex(), 0);
}

// Several dashes in a row separate like one, so empty parts can't shift the fields. A transcript
// cut after a time or a name loses that last incomplete triple and keeps those before it. The same
// author twice in one minute gives two texts but one header.
INSTANTIATE_TEST_SUITE_P(
    Texts, TranscriptTest,
    ::testing::Values(
        TranscriptCase{"Complete",
                       "20260314090000-Anna-Hello-20260314090100-Bob-Hi Anna",
                       {"Anna", "Bob"},
                       {"Hello", "Hi Anna"}},
        TranscriptCase{"DashInsideNames",
                       "20260314090000-Anna&#45;Maria-a &#45; b",
                       {"Anna-Maria"},
                       {"a - b"}},
        TranscriptCase{
            "RunsOfDashesAreOneSeparator", "20260314090000--Anna---Hello-", {"Anna"}, {"Hello"}},
        TranscriptCase{
            "CutAfterATime", "20260314090000-Anna-Hello-20260314090100", {"Anna"}, {"Hello"}},
        TranscriptCase{
            "CutAfterAName", "20260314090000-Anna-Hello-20260314090100-Bob", {"Anna"}, {"Hello"}},
        TranscriptCase{"SameAuthorTwice",
                       "20260314090000-Anna-One-20260314090000-Anna-Two",
                       {"Anna"},
                       {"One", "Two"}}),
    [](const ::testing::TestParamInfo<TranscriptCase>& info) { return info.param.name; });

TEST_F(ChatManagerTest, CutTranscriptStillRestoresGroupingAndTakesTheFirstTime)
{
    ChatDlg* dlg = ChatManager::Instance().OpenRizerodChat("c2", "ZENTRAVO");
    // A live line first: it sets the author and minute that must still be in force after the
    // history has been shown.
    dlg->AppendMessage(m_now, "c2", "Bob", "live", true, 0);
    RecordingView* view = ViewOf(dlg);
    // One complete triple and a cut one. "older" from 09:00 is shown and becomes the first message
    // time, while the 10:00 piece has no text and is dropped; the cut must not skip the work done
    // at the end.
    dlg->ShowTranscript("20260314090000-Bob-older-20260314100000-Bob");
    EXPECT_EQ(view->lines.back().text, "older");
    EXPECT_TRUE(view->lines.back().inFront) << "a colleague's history waits for the render";
    EXPECT_EQ(view->transcriptRenders, 1);
    EXPECT_EQ(dlg->GetFirstMessageTime(), LocalTime(2026, 3, 14, 9, 0, 0));
    // The grouping of the live lines is back: the same author in the same minute gets no
    // header.
    dlg->AppendMessage(m_now, "c2", "Bob", "live again", true, 0);
    EXPECT_EQ(view->lines.back().author, "");
}

// A history line whose time does not read (out of range, damaged) shows without a stamp, not
// as one of 1970, and does not become the chat's first time: the next history asked for
// would otherwise repeat every line shown already.
TEST_F(ChatManagerTest, AHistoryLineWithAnUnreadableTimeHasNoStampAndIsNotTheFirstTime)
{
    // Month 13 with day 40, a number out of range throughout, hour 25, a letter among the digits,
    // and a year before 1900.
    const char* const unreadable[] = {"20261340090000", "99999999999999", "20260314250000",
                                      "2026031409000x", "18991231235959"};
    int n = 0;
    for (const char* stamp : unreadable) {
        SCOPED_TRACE(stamp);
        // A new contact for each stamp, c10 to c14, because the first message time is kept per
        // chat and would carry over from the pass before.
        const std::string contact = "c" + std::to_string(10 + n++);
        GetRizerodStore().StoreNewRizerod(
            contact, Values({{"name", "Dan"}, {"ZENTRAVO", contact + "@example.com"}}), true);
        ChatDlg* dlg = ChatManager::Instance().OpenRizerodChat(contact, "ZENTRAVO");
        ASSERT_NE(dlg, nullptr);
        RecordingView* view = ViewOf(dlg);
        view->lines.clear();
        // The damaged line comes first, so a wrong time would be taken as the chat's first. Both
        // texts must show, but the first time has to be 09:00, from the second line.
        dlg->ShowTranscript(std::string(stamp) + "-Dan-no time-20260314090000-Dan-at nine-");
        ASSERT_EQ(view->Texts(), (std::vector<std::string>{"no time", "at nine"}));
        EXPECT_EQ(view->lines[0].stamp, "");
        EXPECT_EQ(view->lines[1].stamp, "2026.03.14 09:00");
        EXPECT_EQ(dlg->GetFirstMessageTime(), LocalTime(2026, 3, 14, 9, 0, 0));
    }
}

TEST_F(ChatManagerTest, ColleagueTranscriptShowsOnlyLinesOlderThanTheFirstLiveLine)
{
    // The live line takes the time of the clock, 10:15. The old line from 09:00 lies before it and
    // is shown; the one from 10:30 lies after it and is left out.
    Feed("VAZO0006R^bob@example.com^live^Bob^1030^$^1001^0^0");
    ChatDlg* dlg = ChatManager::Instance().FindChat("c2");
    RecordingView* view = ViewOf(dlg);
    view->lines.clear();
    dlg->ShowTranscript("20260314090000-Bob-old-20260314103000-Bob-newer than live");
    EXPECT_EQ(view->Texts(), std::vector<std::string>{"old"});
}

// --- typing ------------------------------------------------------------------------------

TEST_F(ChatManagerTest, TypingNoticesFollowTheClock)
{
    SignInToServer();
    AddVisitor("v1", "Anna");
    // The chat needs its group number, as the typing notices are addressed to the group.
    ChatManager::Instance().OpenVisitorGroupChat("v1", "1024", {"v1"}, {}, false);
    ChatDlg* dlg = ChatManager::Instance().FindChat("v1");
    ASSERT_NE(dlg, nullptr);
    // The payload is itself separated by dashes, written as "&#45;" inside the wire field; its
    // last part is 1 for typing and 0 for stopped.
    const std::string on = "VAZO0002P^1024^ZTOP0003S&#45;me@example.com&#45;1";
    const std::string off = "VAZO0002P^1024^ZTOP0003S&#45;me@example.com&#45;0";

    // A key every second for 12 seconds: one notice, then another after 11 ticks.
    for (int second = 0; second < 12; ++second) {
        dlg->OnLocalTyping();
        dlg->OnTimer(ChatDlg::kTypingTimer);
    }
    ASSERT_TRUE(WaitForLines({"VAZO0002P"}, 2));
    // Compared in full because the wait before it accepts more than two lines: a notice for every
    // key would show up here.
    EXPECT_EQ(Received({"VAZO0002P"}), (std::vector<std::string>{on, on}));
    // The fourth quiet second stops it (the last tick above was the first).
    for (int second = 0; second < 2; ++second)
        dlg->OnTimer(ChatDlg::kTypingTimer);
    // Three quiet ticks so far, the last of the loop above and these two, and the notice still
    // stands.
    EXPECT_TRUE(dlg->IsTypingSent());
    dlg->OnTimer(ChatDlg::kTypingTimer);
    EXPECT_FALSE(dlg->IsTypingSent());
    ASSERT_TRUE(WaitForLines({"VAZO0002P"}, 3));
    EXPECT_EQ(Received({"VAZO0002P"}).back(), off);
    // Other timers are no typing clock.
    dlg->OnLocalTyping();
    for (int second = 0; second < 10; ++second)
        dlg->OnTimer(ChatFrame::kBlinkTimer);
    EXPECT_TRUE(dlg->IsTypingSent());
}

TEST_F(ChatManagerTest, VisitorTypingShowsUntilStoppedOrSixteenQuietSeconds)
{
    AddVisitor("v1", "Anna");
    ChatManager::Instance().OpenVisitorGroupChat("v1", "1024", {"v1"}, {}, false);
    ChatDlg* dlg = ChatManager::Instance().FindChat("v1");
    RecordingView* view = ViewOf(dlg);
    // The notice is matched by visitor and group together; the name in the bar comes from the
    // visitor's record.
    ChatManager::Instance().OnTyping("v1", "1024", ChatDlg::kTypingOn);
    EXPECT_TRUE(view->bar.typing);
    EXPECT_EQ(view->bar.typingName, "Anna");
    ChatManager::Instance().OnTyping("v1", "1024", ChatDlg::kTypingOff);
    EXPECT_FALSE(view->bar.typing);

    // The group doesn't match the one of Anna's window, so the bar must stay off although the
    // visitor is the right one.
    ChatManager::Instance().OnTyping("v1", "9999", ChatDlg::kTypingOn);
    EXPECT_FALSE(view->bar.typing) << "another group's notice";
    ChatManager::Instance().OnTyping("v1", "1024", ChatDlg::kTypingOn);
    // Nothing is typed in between: after 15 ticks the mark is still shown, and the 16th takes it
    // away. This covers a visitor whose "stopped" notice doesn't come.
    for (int second = 0; second < 15; ++second)
        dlg->OnTimer(ChatDlg::kTypingTimer);
    EXPECT_TRUE(view->bar.typing);
    dlg->OnTimer(ChatDlg::kTypingTimer);
    EXPECT_FALSE(view->bar.typing);
}

// --- sending, closing, archive talks ----------------------------------------------------------

// With the server link gone a send says that the operator is not connected, in a chat with
// a colleague (whose rights went with the session) and with a visitor alike; the rights text
// stays for an operator who is connected but lacks the right.
TEST_F(ChatManagerTest, ASendWithoutTheLinkSaysNotConnectedAndWithoutTheRightSaysSo)
{
    SignInToServer();
    AddVisitor("v1", "Anna");
    ChatDlg* bob = ChatManager::Instance().OpenRizerodChat("c2", "ZENTRAVO");
    ChatDlg* anna = ChatManager::Instance().OpenVisitorChat("v1");
    ASSERT_NE(bob, nullptr);
    ASSERT_NE(anna, nullptr);
    const std::string notConnected = LoadResString(513);
    const std::string noRight = LoadResString(33211);

    // Done while the link is still up, so the box can be about the rights alone. They stay cleared
    // for the rest of the test.
    GetRightsManager().ClearRights();
    ViewOf(bob)->input = "Hello";
    bob->OnSend();
    ASSERT_EQ(m_answers.texts.size(), 1u);
    EXPECT_EQ(m_answers.texts[0], noRight);

    m_server->Stop();
    // The client learns of the stopped server some time later, so the test waits for its link to
    // report it; a plug-in that is gone counts as not connected too.
    ASSERT_TRUE(WaitUntil([] {
        const ZentravoPlugin* link = GetZentravoPlugin();
        return !link || !link->IsConnected();
    }));
    // The rights are still missing here, yet the text has to be the one about the connection, so
    // the link is looked at before the rights.
    for (ChatDlg* dlg : {bob, anna}) {
        m_answers.texts.clear();
        ViewOf(dlg)->input = "Are you there?";
        const std::size_t shown = ViewOf(dlg)->lines.size();
        dlg->OnSend();
        ASSERT_EQ(m_answers.texts.size(), 1u);
        EXPECT_EQ(m_answers.texts[0], notConnected);
        // A send that fails must leave the operator's text in the input and add no line that looks
        // as if it had been said.
        EXPECT_EQ(ViewOf(dlg)->input, "Are you there?");
        EXPECT_EQ(ViewOf(dlg)->lines.size(), shown);
    }
}

// A contact whose only address is on a network whose plug-in is not loaded: no network
// carries the line, so the send keeps the text and says why instead of doing nothing.
TEST_F(ChatManagerTest, ASendThatNoLoadedNetworkCarriesSaysSo)
{
    SignInToServer();
    GetRizerodStore().StoreNewRizerod("c9", Values({{"name", "Carl"}, {"ICQ", "12345"}}), true);
    // States what the test depends on. With an ICQ plug-in loaded the line would have a carrier
    // and no message box would appear.
    ASSERT_EQ(FindProtocolPlugin(u"ICQ"), nullptr) << "the network's plug-in is not loaded";
    ChatDlg* carl = ChatManager::Instance().OpenRizerodChat("c9", "MetaRizerod");
    ASSERT_NE(carl, nullptr);
    m_answers.texts.clear();
    ViewOf(carl)->input = "Hello Carl";
    const std::size_t shown = ViewOf(carl)->lines.size();
    carl->OnSend();
    ASSERT_EQ(m_answers.texts.size(), 1u);
    EXPECT_EQ(m_answers.texts[0], LoadResString(61451));
    EXPECT_EQ(ViewOf(carl)->input, "Hello Carl");
    EXPECT_EQ(ViewOf(carl)->lines.size(), shown);
}

// A line sent from elsewhere (a plug-in, the chat link window) goes out and shows, but the
// draft the operator is typing stays in the input; the operator's own send still takes it.
TEST_F(ChatManagerTest, ALineSentFromElsewhereLeavesTheOperatorsDraft)
{
    SignInToServer();
    AddVisitor("v1", "Anna");
    ChatDlg* bob = ChatManager::Instance().OpenRizerodChat("c2", "ZENTRAVO");
    ChatDlg* anna = ChatManager::Instance().OpenVisitorChat("v1");
    ASSERT_NE(bob, nullptr);
    ASSERT_NE(anna, nullptr);
    for (ChatDlg* dlg : {bob, anna}) {
        RecordingView* view = ViewOf(dlg);
        view->input = "Half of my answer";
        // SendText takes its text as an argument, unlike OnSend, which reads the input. The draft
        // may be emptied by the second alone.
        ASSERT_TRUE(dlg->SendText("Chat link: http://example.com/open_chat.cgi"));
        EXPECT_EQ(view->lines.back().text, "Chat link: http://example.com/open_chat.cgi");
        EXPECT_EQ(view->input, "Half of my answer") << "the draft is kept";
        dlg->OnSend();
        // OnSend takes the draft as it was, so the line from elsewhere has neither replaced nor
        // shortened it.
        EXPECT_EQ(view->lines.back().text, "Half of my answer");
        EXPECT_EQ(view->input, "") << "the operator's own send takes the input";
    }
    EXPECT_TRUE(m_answers.texts.empty());
}

// A chat that ended takes no more lines, also from elsewhere than its disabled input (the
// chat link window, a plug-in): nothing goes out to the visitor who left or to the group
// the chat was handed over from, nothing shows as said, and the operator is told why.
TEST_F(ChatManagerTest, AnEndedChatSendsNothingAndSaysSo)
{
    SignInToServer();
    ChatManager& chats = ChatManager::Instance();
    AddVisitor("v1", "Anna");
    AddVisitor("v2", "Ben");
    struct Case
    {
        const char* name;
        // The three ways a chat ends are different calls, but each must leave an inactive chat,
        // which the loop checks before it tries to send.
        std::function<ChatDlg*()> end; // opens a chat and ends it
    };
    const Case cases[] = {
        {"the visitor left",
         [&] {
             ChatDlg* dlg = chats.OpenVisitorChat("v1");
             dlg->OnVisitorLeft(false);
             return dlg;
         }},
        {"the chat was handed over",
         [&] {
             ChatDlg* dlg = chats.OpenVisitorChat("v2");
             // A group number is set so that there would be an address for the line. The chat must
             // refuse because it ended, not for want of a group.
             dlg->SetGroupId("1024");
             dlg->OnTransferAnswer("c1", true, false);
             return dlg;
         }},
        {"the last member went",
         [&] {
             ChatDlg* dlg = chats.OpenRizerodChat("c2", "ZENTRAVO");
             // In a chat with one colleague his departure leaves nobody to write to, and that ends
             // the chat.
             dlg->RemoveMember("c2", true);
             return dlg;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChatDlg* dlg = c.end();
        ASSERT_NE(dlg, nullptr);
        ASSERT_FALSE(dlg->IsActive());
        // Counted after the chat has ended, since ending it may add a notice of its own.
        const std::size_t shown = ViewOf(dlg)->lines.size();
        m_answers.texts.clear();
        EXPECT_FALSE(dlg->SendText("Chat link: http://example.com/open_chat.cgi"));
        EXPECT_EQ(ViewOf(dlg)->lines.size(), shown) << "nothing shows as said";
        // The list is compared as a whole, so one box is expected per attempt and not several.
        EXPECT_EQ(m_answers.texts, std::vector<std::string>{LoadResString(61595)});
    }
    EXPECT_EQ(ConversationLog::Instance().FindEntry(ConversationLog::Kind::Visitor, "v1"), nullptr)
        << "the visitor who left does not come back to the conversation list";
    // A mark after the sends: whatever they put on the link arrived before it.
    ASSERT_TRUE(SendServerCommand(CmdGetConferences()));
    ASSERT_TRUE(WaitForLines({"VAZO0087C"}, 1));
    EXPECT_TRUE(Received({"VAZO0010C", "VAZO0012C"}).empty());
}

TEST_F(ChatManagerTest, SendingAndClosingAVisitorChat)
{
    SignInToServer();
    AddVisitor("v1", "Anna");
    ChatDlg* dlg = ChatManager::Instance().OpenVisitorChat("v1");
    RecordingView* view = ViewOf(dlg);
    // Trailing blanks and the line break are cut off before sending, as the expected wire line
    // shows.
    view->input = "Before the group  \r\n";
    dlg->OnSend();
    ASSERT_TRUE(WaitForLines({"VAZO0012C"}, 1));
    // Without a group the line is addressed to the visitor's id with VAZO0012C. Once the group is
    // set, the next one goes to the group with VAZO0010C and leaves the first field empty.
    EXPECT_EQ(Received({"VAZO0012C"}).front(), "VAZO0012C^v1^Before the group^0");
    EXPECT_EQ(view->input, "");
    EXPECT_EQ(view->lines.back().author, "Me Operator");
    EXPECT_EQ(view->lines.back().style, 0);

    dlg->SetGroupId("1024");
    view->input = "In the group";
    dlg->OnSend();
    ASSERT_TRUE(WaitForLines({"VAZO0010C"}, 1));
    EXPECT_EQ(Received({"VAZO0010C"}).front(), "VAZO0010C^$^1024^In the group^0");
    // Puts the last sent text back into the input; it doesn't send it again.
    EXPECT_TRUE(dlg->RecallLastMessage());
    EXPECT_EQ(view->input, "In the group");

    // Too long: nothing is sent or shown, the text stays, and the operator reads why (not
    // that he would be offline). 5000 characters still go, counted as characters.
    view->input = std::string(5001, 'x');
    const std::size_t shown = view->lines.size();
    m_answers.texts.clear();
    dlg->OnSend();
    EXPECT_EQ(view->lines.size(), shown);
    EXPECT_EQ(view->input.size(), 5001u);
    ASSERT_EQ(m_answers.texts.size(), 1u);
    EXPECT_NE(m_answers.texts[0].find("too long"), std::string::npos) << m_answers.texts[0];
    std::string longest;
    // Makes 5000 characters in 10000 bytes. A limit counted in bytes would refuse this text.
    for (int i = 0; i < 5000; ++i)
        longest += "\xC3\xA9"; // two bytes, one character
    view->input = longest;
    m_answers.texts.clear();
    dlg->OnSend();
    EXPECT_TRUE(m_answers.texts.empty());
    EXPECT_EQ(view->lines.size(), shown + 1);

    // Leaves a typing notice open, so that closing has something to withdraw.
    dlg->OnLocalTyping();
    dlg->CloseTab();
    ASSERT_TRUE(WaitForLines({"VAZO0045C"}, 1));
    // Closing sends "stopped typing" before the end of the chat. VAZO0034C is asked for as well so
    // that its absence is checked: this chat opened no archive talk, so there is none to close.
    EXPECT_EQ(Received({"VAZO0002P", "VAZO0045C", "VAZO0034C"}),
              (std::vector<std::string>{"VAZO0002P^1024^ZTOP0003S&#45;me@example.com&#45;1",
                                        "VAZO0002P^1024^ZTOP0003S&#45;me@example.com&#45;0",
                                        "VAZO0045C^1024"}));
    EXPECT_EQ(dlg->GetTabIndex(), -1);
    EXPECT_EQ(ChatManager::Instance().FindChat("v1"), dlg) << "a closed chat is kept";
}

TEST_F(ChatManagerTest, ArchiveTalkOpensOnceAndClosesWithPrivateMode)
{
    SignInToServer();
    GetRizerodStore().MergeRizerodProps("c2", Values({{"ICQ", "12345"}, {"host", "h2"}}));
    GetRizerodStore().MergeRizerodProps("c1", Values({{"host", "h1"}}));
    ChatDlg* dlg = ChatManager::Instance().OpenRizerodChat("c2", "ICQ");
    ASSERT_EQ(dlg->GetProtocol(), "ICQ");
    // Talk ids come from this counter of the operator: the first talk gets the next number and a
    // second one the number after it.
    const std::int32_t counter = GetOperatorStore().GetCurrent()->m_talkCounter;

    // The first line of a talk creates it and later ones are added to it, so two calls give one
    // VAZO0032C and one VAZO0033C. Lines of the own network return false and send nothing.
    EXPECT_TRUE(dlg->ArchiveToServer("c2", "ICQ", "Hi - there"));
    EXPECT_EQ(dlg->GetTalkId(), counter + 1);
    EXPECT_TRUE(dlg->ArchiveToServer("c1", "ICQ", "Hello"));
    EXPECT_FALSE(dlg->ArchiveToServer("c1", "ZENTRAVO", "Own network lines are not archived"));
    // Closes the open talk with VAZO0034C and sets the id to 0, so the next archived line has to
    // open a talk of its own.
    dlg->EnablePrivateChat();
    EXPECT_EQ(dlg->GetTalkId(), 0);
    // Creates a talk marked as private, in which the text is replaced by "Private chat"; "Secret"
    // must not appear in the command. The lines after it are not sent.
    EXPECT_TRUE(dlg->ArchiveToServer("c2", "ICQ", "Secret")) << "a new talk";
    EXPECT_FALSE(dlg->ArchiveToServer("c2", "ICQ", "More")) << "nothing more while private";
    // Four commands are due: create, add, close and the second create. The list is then indexed,
    // so its size is asserted first.
    ASSERT_TRUE(WaitForLines({"VAZO0032C", "VAZO0033C", "VAZO0034C"}, 4));
    const std::string id = std::to_string(counter + 1);
    const std::string next = std::to_string(counter + 2);
    const std::vector<std::string> lines = Received({"VAZO0032C", "VAZO0033C", "VAZO0034C"});
    ASSERT_EQ(lines.size(), 4u);
    // rfind with position 0 tests for a prefix. The dash is encoded twice: "-" becomes "&#45;",
    // whose "&" then becomes "&amp;", giving "&amp;#45;".
    EXPECT_EQ(lines[0].rfind("VAZO0032C^" + id + "^Bob^Hi &amp;#45; there^20260314101500^", 0), 0u)
        << lines[0];
    // The two sides of the talk with address and host, here the operator with h1 and Bob with his
    // ICQ number and h2. The closing 0 means not private.
    EXPECT_NE(lines[0].find("^me@example.com;^h1;^Bob;^ICQ:12345;^h2;^ICQ^0"), std::string::npos)
        << lines[0];
    EXPECT_EQ(lines[1], "VAZO0033C^" + id + "^Me Operator^Hello");
    EXPECT_EQ(lines[2], "VAZO0034C^" + id);
    EXPECT_EQ(lines[3].rfind("VAZO0032C^" + next + "^Bob^Private chat^", 0), 0u) << lines[3];
    // The last field of the second create is 1, the private mark, where the first talk had 0.
    EXPECT_EQ(lines[3].substr(lines[3].size() - 2), "^1");
}

TEST_F(ChatManagerTest, ArchiveTalkThatCouldNotBeOpenedIsNotContinued)
{
    // Not signed in: the create cannot be sent.
    GetRizerodStore().MergeRizerodProps("c2", Values({{"ICQ", "12345"}}));
    ChatDlg* dlg = ChatManager::Instance().OpenRizerodChat("c2", "ICQ");
    // The id may stay in the dialog after a successful create alone. Were it kept now, the next
    // line would be added to a talk the server doesn't know.
    EXPECT_FALSE(dlg->ArchiveToServer("c2", "ICQ", "Hi"));
    EXPECT_EQ(dlg->GetTalkId(), 0) << "the next line tries to open a talk again";
}

TEST_F(ChatManagerTest, ConferenceTabAsksBeforeLeaving)
{
    SignInToServer();
    ChatDlg* dlg = ChatManager::Instance().OpenConferenceChat("2048");
    dlg->AddMember("c2", false, false, false);
    // Answering No keeps the members, but the end of the chat has already been sent by then; it is
    // the first VAZO0045C^2048 in the list below.
    m_answers.answer = IDNO;
    dlg->CloseTab();
    EXPECT_EQ(dlg->GetMembers(), std::vector<std::string>{"c2"});
    m_answers.answer = IDYES;
    // Brings the tab of the same conference back after the first attempt, so that dlg can be
    // closed a second time.
    ChatManager::Instance().OpenConferenceChat("2048");
    // The typing notice is withdrawn and the talk ended before the question.
    dlg->OnLocalTyping();
    dlg->CloseTab();
    EXPECT_TRUE(dlg->GetMembers().empty());
    ASSERT_TRUE(WaitForLines({"VAZO0016C"}, 1));
    // Two closings in one list: the first, answered No, left a single VAZO0045C. The second sent
    // typing on, typing off and VAZO0045C, and then VAZO0016C with the operator's login, which is
    // the actual leaving.
    EXPECT_EQ(Received({"VAZO0002P", "VAZO0045C", "VAZO0016C"}),
              (std::vector<std::string>{"VAZO0045C^2048",
                                        "VAZO0002P^2048^ZTOP0003S&#45;me@example.com&#45;1",
                                        "VAZO0002P^2048^ZTOP0003S&#45;me@example.com&#45;0",
                                        "VAZO0045C^2048", "VAZO0016C^2048^me@example.com"}));
}

// --- what an incoming line announces ------------------------------------------------------

// The chat manager with the incoming-message sounds heard: every file the chat window asks
// to play is kept. The notification settings are the program's defaults at the start and
// come back after each test.
class MessageNoticeTest : public ChatManagerTest
{
protected:
    void SetUp() override
    {
        ChatManagerTest::SetUp();
        // Copied before the defaults are written over them; the other way round the defaults would
        // be what TearDown brings back.
        m_savedNotifications = GetSessionContext().settings.GetNotifications();
        SetDefaultNotifications(GetSessionContext().settings);
        // The second callback gets the sound file for a line. An empty name means that there is
        // nothing to play, so it isn't counted as a sound.
        SetChatNotices({}, [this](const std::string& file) {
            if (!file.empty())
                m_sounds.push_back(file);
        });
    }
    void TearDown() override
    {
        // The sound callback captures this fixture, so it has to be removed before the object goes
        // away.
        SetChatNotices({}, {});
        GetSessionContext().settings.GetNotifications() = m_savedNotifications;
        ChatManagerTest::TearDown();
    }

    // Returns the live setting by reference: a test that writes to it changes what the next line
    // finds.
    static EventNotifyInfo& Message()
    {
        return GetSessionContext().settings.GetNotifications()["IncomingMessage"];
    }

    // A line of Bob's; his chat window, or null.
    ChatDlg* LineFromBob(const std::string& text)
    {
        // The text is put into the wire line as it is, so it must not contain '^', which would
        // shift the fields after it.
        Feed("VAZO0006R^bob@example.com^" + text + "^Bob^$^$^1001^0^0");
        return ChatManager::Instance().FindChat("c2");
    }

    std::vector<std::string> m_sounds;
    Preferences::Notifications m_savedNotifications;
};

struct MessageNoticeCase
{
    const char* name;
    // When set, the two flags below are not applied, and the row describes what a new installation
    // does.
    bool defaults; // the program's defaults; otherwise the two flags below
    bool enabled;
    bool popup;
    // Counted in the view, while sounds are counted by the fixture's callback and activations by
    // the frame, so the three ways of announcing are told apart.
    std::size_t popups;
    std::size_t sounds;
    int activations; // the hidden frame brought forward
};

void PrintTo(const MessageNoticeCase& c, std::ostream* os)
{
    *os << c.name;
}

class MessageNoticeCasesTest : public MessageNoticeTest,
                               public ::testing::WithParamInterface<MessageNoticeCase>
{
};

// A colleague's line in a chat whose frame is hidden, by the "Incoming message" setting.
TEST_P(MessageNoticeCasesTest, ALineInAHiddenChatIsAnnouncedAsTheOperatorChose)
{
    const MessageNoticeCase& c = GetParam();
    // Changed before the line is fed, because the line's arrival is the moment the setting is
    // read.
    if (!c.defaults) {
        Message().enabled = c.enabled;
        Message().showPopup = c.popup;
    }
    ChatDlg* dlg = LineFromBob("Hello there");
    ASSERT_NE(dlg, nullptr);
    const RecordingView* view = ViewOf(dlg);
    const RecordingFrame* frame = FrameOf(dlg);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(view->popups.size(), c.popups);
    EXPECT_EQ(m_sounds.size(), c.sounds);
    if (!m_sounds.empty()) {
        // The file must be the one from the setting, not merely some sound.
        EXPECT_EQ(m_sounds[0], Message().soundPath);
    }
    EXPECT_EQ(frame->activations, c.activations);
    EXPECT_EQ(view->Texts().back(), "Hello there") << "the line itself is always shown";
}

// With the popup off but the notice on, the sound still plays and the hidden frame is brought
// forward once in place of the popup. Switched off as a whole, nothing happens, whatever the popup
// flag says.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageNoticeCasesTest,
    ::testing::Values(MessageNoticeCase{"Defaults", true, true, true, 1, 1, 0},
                      MessageNoticeCase{"PopupOff", false, true, false, 0, 1, 1},
                      MessageNoticeCase{"SwitchedOff", false, false, true, 0, 0, 0},
                      MessageNoticeCase{"SwitchedOffWithoutPopup", false, false, false, 0, 0, 0}),
    [](const ::testing::TestParamInfo<MessageNoticeCase>& info) { return info.param.name; });

// The setting is read for every line: switching it off and on again on the Notifications page
// acts on the next line of a chat already open, without a new sign-in.
TEST_F(MessageNoticeTest, ASwitchOfTheSettingActsOnTheNextLine)
{
    // The same window takes the three lines, so the counts add up: 1 after "One", still 1 after
    // "Two" while switched off, and 2 after "Three". The silent line must not be announced later.
    ChatDlg* dlg = LineFromBob("One");
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(m_sounds.size(), 1u);
    EXPECT_EQ(ViewOf(dlg)->popups.size(), 1u);
    Message().enabled = false;
    LineFromBob("Two");
    EXPECT_EQ(m_sounds.size(), 1u);
    EXPECT_EQ(ViewOf(dlg)->popups.size(), 1u);
    Message().enabled = true;
    LineFromBob("Three");
    EXPECT_EQ(m_sounds.size(), 2u);
    EXPECT_EQ(ViewOf(dlg)->popups.size(), 2u);
}

} // namespace
