#include "conversations/chat_dlg.h"
#include "conversations/chat_manager.h"
#include "contacts/rizerod_store.h"
#include "core/line_escape.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "server/commands.h"
#include "server/message_handlers.h"
#include "server/passon_handlers.h"
#include "server/session.h"
#include "server/transfer_handler.h"
#include "server/transfer_questions.h"
#include "server/zentravo_plugin.h"
#include "server/zentravo_protocol.h"
#include "testserver/relay_backend.h"
#include "testserver/server_replies.h"
#include "tests/conversations/chat_fixture.h"
#include "tests/server/session_fixture.h"
#include "tests/support/hostile_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace vexlo;
using namespace vexlo::test;

namespace {

constexpr const char* kBob = "bob@example.com";

// A colleague's program: a raw client on its own connection to the test server.
struct Colleague
{
    Colleague() { session.SetHandler(&handler, false); }
    ~Colleague() { session.Disconnect(true); }

    bool SignIn(testserver::TestServer& server, const std::string& login)
    {
        session.Connect(server.GetAddress("localhost"), true);
        if (!handler.WaitFor("connected"))
            return false;
        Send("VAZO0001C^" + login + "^secret");
        return handler.WaitReceived("VAZO0001R");
    }
    void Send(const std::string& line) { session.SendText(line + "\n"); }
    void Send(const Command& command) { Send(command.GetText()); }

    RecordingHandler handler;
    Session session;
};

class RelayedCommandsTest : public ChatFixture
{
protected:
    void SetUp() override
    {
        ChatFixture::SetUp();
        StartServer([](testserver::TestServer& server) {
            server.Always(testserver::LoginRule());
            server.Always(testserver::ProcRule("getRizerod", {{{"c2", "1", "Robert"}}}));
            testserver::InstallOperatorRelays(server);
        });
        UseProfile(kOwnLogin);
        ASSERT_TRUE(SignIn());
        platform::PumpMessages();
        LoadContacts();
        SetMessageBoxPresenter(&m_answers);
    }

    void TearDown() override
    {
        GetRelayHooks().transferQuestion = nullptr;
        TransferQuestions::Instance().Clear();
        OperatorTransfers::Instance().StopAll();
        ChatFixture::TearDown();
    }

    // A file this operator offers, waiting for the colleague's answer under the id; the only
    // one.
    void OfferWaiting(const std::string& transferId)
    {
        OperatorTransfers::Instance().StopAll();
        const std::filesystem::path file = m_home.root() / "offered.txt";
        std::ofstream(file) << "offered";
        auto offer = std::make_shared<TransferHandler>();
        ASSERT_TRUE(offer->Open(false, file.string(), transferId, 7));
        OperatorTransfers::Instance().Add(offer);
    }

    // Runs a relay as the program's link hands it over (wire line, without its end).
    void FeedRelay(const std::string& line)
    {
        Fields fields = DecodeLine(line);
        if (!m_table)
            m_table = std::make_unique<MessageHandlers>();
        const Message* entry = m_table->FindByCode(fields[0]);
        ASSERT_NE(entry, nullptr) << line;
        entry->Dispatch(fields, &m_protocol);
    }
    void FeedRelay(const Command& command) { FeedRelay(command.GetText()); }

    // Bob's chat, opened by a line he said in group 1030.
    RecordingView* OpenBobsChat()
    {
        Feed("VAZO0006R^bob@example.com^hi^Bob^1030^$^1001^0^0");
        return ViewOf(ChatManager::Instance().FindChat("c2"));
    }

    ZentravoProtocol m_protocol;
};

} // namespace

TEST_F(RelayedCommandsTest, ColleagueTypingOnItsOwnConnectionShowsInTheChatBar)
{
    RecordingView* view = OpenBobsChat();
    ASSERT_NE(view, nullptr);
    Colleague bob;
    ASSERT_TRUE(bob.SignIn(*m_server, kBob));
    bob.Send(CmdIsTyping("1030", kBob, true));
    ASSERT_TRUE(WaitUntil([&] { return view->bar.typing; }));
    EXPECT_EQ(view->bar.typingName, "Bob");
    bob.Send(CmdIsTyping("1030", kBob, false));
    EXPECT_TRUE(WaitUntil([&] { return !view->bar.typing; }));
}

TEST_F(RelayedCommandsTest, TypingValuesAndLayouts)
{
    struct Case
    {
        const char* name;
        std::string line;
        bool typing;
    };
    const Case cases[] = {
        {"typing", "VAZO0002P^1030^ZTOP0003S&#45;bob@example.com&#45;1", true},
        {"stopped", "VAZO0002P^1030^ZTOP0003S&#45;bob@example.com&#45;0", false},
        {"other flag means stopped", "VAZO0002P^1030^ZTOP0003S&#45;bob@example.com&#45;2", false},
        {"five values use the fourth and fifth",
         "VAZO0002P^1030^ZTOP0003S&#45;x&#45;1&#45;y&#45;bob@example.com&#45;1", true},
        {"five values stopped",
         "VAZO0002P^1030^ZTOP0003S&#45;bob@example.com&#45;1&#45;y&#45;bob@example.com&#45;0",
         false},
        {"another group", "VAZO0002P^9999^ZTOP0003S&#45;bob@example.com&#45;1", false},
        {"unknown person", "VAZO0002P^1030^ZTOP0003S&#45;eve@example.com&#45;1", false},
        {"missing flag", "VAZO0002P^1030^ZTOP0003S&#45;bob@example.com", false},
    };
    RecordingView* view = OpenBobsChat();
    ASSERT_NE(view, nullptr);
    for (const Case& c : cases) {
        FeedRelay("VAZO0002P^1030^ZTOP0003S&#45;bob@example.com&#45;0");
        ASSERT_FALSE(view->bar.typing);
        FeedRelay(c.line);
        EXPECT_EQ(view->bar.typing, c.typing) << c.name;
    }
}

TEST_F(RelayedCommandsTest, PluginCommandForAMissingPluginGoesBackToTheSender)
{
    Colleague bob;
    ASSERT_TRUE(bob.SignIn(*m_server, kBob));
    bob.Send(CmdPluginCommand(0, kOwnLogin, kBob, "NoSuchPlugin", 7, "b", "a"));
    // The relay is handled on the main thread, which pumps while Bob waits for the answer.
    const std::string answer = "VAZO0001P^me@example.com^ZTOP0016C&#45;me@example.com"
                               "&#45;NoSuchPlugin&#45;7&#45;2\n";
    EXPECT_TRUE(WaitUntil([&] { return bob.handler.Received().find(answer) != std::string::npos; }))
        << bob.handler.Received();
}

TEST_F(RelayedCommandsTest, SharedContactChangeOfAColleagueIsFetchedAndApplied)
{
    Colleague bob;
    ASSERT_TRUE(bob.SignIn(*m_server, kBob));
    ASSERT_EQ(GetRizerodStore().GetRizerodProperty("c2", "name"), "Bob");
    bob.Send(CmdObjectNotify("c2", "c2", "rizerod", "update", ""));
    ASSERT_TRUE(
        WaitUntil([] { return GetRizerodStore().GetRizerodProperty("c2", "name") == "Robert"; }));
    EXPECT_TRUE(m_server->WaitForCommand(testserver::Pattern("VAZO0084C").Field(2, "getRizerod"),
                                         kServerGuard));
}

TEST_F(RelayedCommandsTest, ObjectNoticesReachTheirStores)
{
    FeedRelay(CmdObjectNotify("c9", "c2", "rizerod", "delete", ""));
    EXPECT_EQ(GetRizerodStore().GetRizerodProperty("c2", "type"), "temporary");

    FeedRelay(CmdObjectNotify("c9", "", "property", "update", ""));
    EXPECT_TRUE(m_server->WaitForCommand(
        testserver::Pattern("VAZO0084C").Field(2, "getRizerodDictionary"), kServerGuard));

    std::vector<std::string> calendar;
    GetRelayHooks().calendarUpdated = [&](const std::string& id) { calendar.push_back("u" + id); };
    GetRelayHooks().calendarDeleted = [&](int id) { calendar.push_back("d" + std::to_string(id)); };
    FeedRelay(CmdObjectNotify("c9", "", "calendar", "update", "42"));
    FeedRelay(CmdObjectNotify("c9", "", "calendar", "update", ""));
    FeedRelay(CmdObjectNotify("c9", "e1", "calendar", "update", "43"));
    FeedRelay(CmdObjectNotify("c9", "", "calendar", "delete", "44"));
    GetRelayHooks().calendarUpdated = nullptr;
    GetRelayHooks().calendarDeleted = nullptr;
    EXPECT_EQ(calendar, (std::vector<std::string>{"u42", "d44"}));
}

TEST_F(RelayedCommandsTest, FileAnswersShowTheirMessage)
{
    struct Case
    {
        int code;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {0, {"Operator refused to receive the document: \u2068a-b.txt\u2069."}},
        {1, {}},
        {2,
         {"Failed to send the document \u2068a-b.txt\u2069.\r\nUser doesn't have you in contacts "
          "list."}},
    };
    for (const Case& c : cases) {
        m_answers.texts.clear();
        OfferWaiting("t1");
        FeedRelay(CmdSendFileAnswer(kBob, "a-b.txt", "t1", c.code));
        EXPECT_EQ(m_answers.texts, c.texts) << c.code;
    }
}

// The program sends ids above 2147483647 as negative numbers; a wider number is no event's id
// and, cut to 32 bits, would delete another event.
TEST_F(RelayedCommandsTest, CalendarDeleteNoticesNameOnlyIdsThatFit)
{
    struct Case
    {
        const char* value;
        std::vector<std::string> deleted;
    };
    const Case cases[] = {
        {"5", {"d5"}},
        {"2147483647", {"d2147483647"}},
        {"-1", {"d-1"}},
        {"-2147483648", {"d-2147483648"}},
        {"4294967295", {"d-1"}},
        {"4294967296", {}},
        {"4294967301", {}},
        {"-2147483649", {}},
        {"-4294967291", {}},
        {"99999999999999999999999", {}},
        {"abc", {}},
    };
    std::vector<std::string> deleted;
    GetRelayHooks().calendarDeleted = [&](int id) { deleted.push_back("d" + std::to_string(id)); };
    for (const Case& c : cases) {
        deleted.clear();
        FeedRelay(CmdObjectNotify("c9", "", "calendar", "delete", c.value));
        EXPECT_EQ(deleted, c.deleted) << c.value;
    }
    GetRelayHooks().calendarDeleted = nullptr;
}

// An answer code wider than 32 bits is no known answer: cut down it could read as an acceptance
// and leave the operator waiting for a transfer the colleague never took.
TEST_F(RelayedCommandsTest, FileAnswerCodesThatDoNotFitAreNoAcceptance)
{
    const std::string unknown =
        "Failed to send the document \u2068a-b.txt\u2069.\r\nUnidentified error";
    struct Case
    {
        const char* code;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"1", {}},
        {"2147483647", {unknown}},
        {"4294967297", {unknown}},
        {"4294967296", {unknown}},
        {"99999999999999999999999", {unknown}},
        {"x", {"Operator refused to receive the document: \u2068a-b.txt\u2069."}},
    };
    const std::string line = CmdSendFileAnswer(kBob, "a-b.txt", "t1", 77).GetText();
    const std::size_t at = line.find("&#45;77&#45;");
    ASSERT_NE(at, std::string::npos) << line;
    for (const Case& c : cases) {
        m_answers.texts.clear();
        OfferWaiting("t1");
        std::string relay = line;
        relay.replace(at + 5, 2, c.code);
        FeedRelay(relay);
        EXPECT_EQ(m_answers.texts, c.texts) << c.code;
    }
}

TEST_F(RelayedCommandsTest, TransferQuestionsAndRefusalsReachTheOperator)
{
    std::vector<std::string> questions;
    GetRelayHooks().transferQuestion = [&](const std::string& sender, const std::string& subject,
                                           bool visitor) {
        questions.push_back(sender + " " + subject + (visitor ? " visitor" : " call"));
    };
    Colleague bob;
    ASSERT_TRUE(bob.SignIn(*m_server, kBob));
    bob.Send(CmdTransferQuestion(kOwnLogin, "c2", "v7", true));
    ASSERT_TRUE(WaitUntil([&] { return !questions.empty(); }));
    EXPECT_EQ(questions, std::vector<std::string>{"c2 v7 visitor"});

    m_frame.popups.clear();
    TransferQuestions::Instance().Asked("v7", "c2", kBob);
    TransferQuestions::Instance().Asked(kCallTransferQuestion, "c2", kBob);
    FeedRelay(CmdTransferAnswer(kBob, "c2", "v7", true, false));
    FeedRelay(CmdTransferAnswer(kBob, "c2", "call-1", false, false));
    // A refusal nobody was asked for is no answer.
    FeedRelay(CmdTransferAnswer(kBob, "c2", "call-2", false, false));
    EXPECT_EQ(m_frame.popups,
              (std::vector<std::string>{
                  "Chat transfer request: Operator \u2068Bob\u2069 refused visitor transfer.",
                  "Call transfer request: Operator \u2068Bob\u2069 refused call transfer."}));
}

// An "accepted" moves the operator's call to the colleague: as for a visitor, it counts only
// as the answer to the call question this program asked, from the contact asked, on that
// contact's own login, once, within the time limit; a refusal closes the question.
TEST_F(RelayedCommandsTest, OnlyTheAnswerToAnAskedQuestionMovesTheCall)
{
    struct Case
    {
        const char* name;
        bool ask;
        const char* answeringContact;
        const char* relaySender;
        bool refusedFirst;
        bool answerTwice;
        std::int64_t secondsLater;
        int transfers;
        // The operator signed out (and the next one in) before the answer came.
        bool sessionEndsFirst = false;
    };
    const Case cases[] = {
        {"Unasked", false, "c2", kBob, false, false, 0, 0},
        {"WrongSender", true, "c2", "eve@example.com", false, false, 0, 0},
        {"WrongContact", true, "c9", kBob, false, false, 0, 0},
        {"AfterARefusal", true, "c2", kBob, true, false, 0, 0},
        {"SecondAnswer", true, "c2", kBob, false, true, 0, 1},
        {"AfterTheTimeLimit", true, "c2", kBob, false, false, kTransferQuestionLimitSeconds + 1, 0},
        {"AskedAndAccepted", true, "c2", kBob, false, false, 5, 1},
        {"AfterTheSessionEnded", true, "c2", kBob, false, false, 5, 0, true},
    };
    int transfers = 0;
    GetRelayHooks().transferCall = [&transfers] { ++transfers; };
    std::int64_t now = 1000;
    TransferQuestions::Instance().SetClock([&now] { return now; });
    for (const Case& c : cases) {
        transfers = 0;
        // The answer names the call as the colleague was asked about it.
        const std::string subject = std::string("Visitor ") + c.name;
        TransferQuestions::Instance().Clear();
        if (c.ask)
            TransferQuestions::Instance().Asked(kCallTransferQuestion, "c2", kBob);
        if (c.sessionEndsFirst)
            ChatManager::Instance().CloseAllChatWindows();
        now += c.secondsLater;
        if (c.refusedFirst)
            FeedRelay(CmdTransferAnswer(c.relaySender, c.answeringContact, subject, false, false));
        const std::string answer =
            CmdTransferAnswer(c.relaySender, c.answeringContact, subject, false, true).GetText();
        FeedRelay(answer);
        if (c.answerTwice)
            FeedRelay(answer);
        EXPECT_EQ(transfers, c.transfers) << c.name;
    }
    TransferQuestions::Instance().SetClock(nullptr);
    GetRelayHooks().transferCall = {};
}

TEST_F(RelayedCommandsTest, AcceptedVisitorTransferHandsTheVisitorOver)
{
    AddVisitor("v7", "Anna");
    TransferQuestions::Instance().Asked("v7", "c2", kBob);
    FeedRelay(CmdTransferAnswer(kBob, "c2", "v7", true, true));
    EXPECT_TRUE(m_server->WaitForCommand(testserver::Pattern("VAZO0011C"), kServerGuard));
    // An unknown visitor fails the handler and sends nothing.
    TransferQuestions::Instance().Asked("v8", "c2", kBob);
    Fields fields = DecodeLine("VAZO0001P^bob@example.com^ZTOP0022C&#45;c2&#45;v8&#45;1&#45;1");
    PassonHandler table;
    EXPECT_EQ(table.Dispatch(fields, &m_protocol), 0);
}

// The colleague said yes while the link went down: the hand-over never went out, and the
// operator, whose chat it still is, is told so.
TEST_F(RelayedCommandsTest, AnAcceptedTransferThatCannotBeSentIsTold)
{
    AddVisitor("v7", "Anna");
    TransferQuestions::Instance().Asked("v7", "c2", kBob);
    m_server->Stop();
    ASSERT_TRUE(WaitUntil([] {
        const ZentravoPlugin* link = GetZentravoPlugin();
        return !link || !link->IsConnected();
    }));
    m_frame.popups.clear();
    FeedRelay(CmdTransferAnswer(kBob, "c2", "v7", true, true));
    EXPECT_EQ(m_frame.popups,
              std::vector<std::string>{"Chat transfer request: Operator \u2068Bob\u2069 accepted "
                                       "the visitor, but the chat was not handed over: you are "
                                       "not connected to the server. The chat stays with you."});
}

// An "accepted" hands a running chat over: it counts only as the answer to the question this
// program asked, from the contact asked, on that contact's own login, once, while the chat
// runs and within the time limit.
TEST_F(RelayedCommandsTest, OnlyTheAnswerToAnAskedQuestionHandsTheVisitorOver)
{
    struct Case
    {
        const char* name;
        bool ask;
        const char* answeringContact;
        const char* relaySender;
        bool answerTwice;
        bool chatEndsFirst;
        std::int64_t secondsLater;
        int transfersSent;
        // The operator signed out, and the visitor chats with the next session.
        bool sessionEndsFirst = false;
        // A server notice that ends this operator's chat while the question waits; the
        // visitor then starts another chat with this operator, which nobody asked about.
        const char* noticeFirst = nullptr;
    };
    const Case cases[] = {
        {"Unasked", false, "c2", kBob, false, false, 0, 0},
        {"WrongSender", true, "c2", "eve@example.com", false, false, 0, 0},
        {"WrongContact", true, "c9", kBob, false, false, 0, 0},
        {"SecondAnswer", true, "c2", kBob, true, false, 0, 1},
        {"AfterTheChatClosed", true, "c2", kBob, false, true, 0, 0},
        {"AfterTheTimeLimit", true, "c2", kBob, false, false, kTransferQuestionLimitSeconds + 1, 0},
        {"AskedAndAccepted", true, "c2", kBob, false, false, 5, 1},
        {"AfterTheSessionEnded", true, "c2", kBob, false, false, 5, 0, true},
        {"AfterTheVisitorClosedTheChat", true, "c2", kBob, false, false, 5, 0, false,
         "VAZO1007S^%s"},
        {"AfterAColleagueTookTheChat", true, "c2", kBob, false, false, 5, 0, false,
         "VAZO1006S^%s^Anna^carol@example.com^$^$^g9^en^0"},
    };
    std::int64_t now = 1000;
    TransferQuestions::Instance().SetClock([&now] { return now; });
    int visitor = 20;
    for (const Case& c : cases) {
        const std::string id = "v" + std::to_string(visitor++);
        AddVisitor(id, "Anna");
        if (c.ask)
            TransferQuestions::Instance().Asked(id, "c2", kBob);
        if (c.chatEndsFirst)
            ChatManager::Instance().OnClientLeft(id, false);
        if (c.sessionEndsFirst) {
            ChatManager::Instance().CloseAllChatWindows();
            AddVisitor(id, "Anna");
        }
        if (c.noticeFirst) {
            std::string notice = c.noticeFirst;
            notice.replace(notice.find("%s"), 2, id);
            Feed(notice);
            ASSERT_NE(VisitorsManager::Instance().FindVisitor(id, false)->GetState(),
                      kVisitorChatting)
                << c.name;
            AddVisitor(id, "Anna");
        }
        now += c.secondsLater;
        const std::string answer =
            CmdTransferAnswer(c.relaySender, c.answeringContact, id, true, true).GetText();
        FeedRelay(answer);
        if (c.answerTwice)
            FeedRelay(answer);
        // A line after the answers: when it arrives, any transfer would have arrived first.
        Command marker;
        marker.AddField("VAZO9999T");
        marker.AddField(id);
        ASSERT_TRUE(SendServerCommand(marker));
        ASSERT_TRUE(m_server->WaitForCommand(testserver::Pattern("VAZO9999T^" + id), kServerGuard));
        const std::string transfer = "VAZO0011C^$^bob@example.com^" + id;
        int sent = 0;
        for (const std::string& line : m_server->GetReceivedLines())
            sent += line.rfind(transfer, 0) == 0 ? 1 : 0;
        EXPECT_EQ(sent, c.transfersSent) << c.name;
    }
    TransferQuestions::Instance().SetClock(nullptr);
}

// A file offer or a transfer question names who asks, and the operator's trust and answer go
// to that name: it counts only when the server relayed it from that colleague's own login.
TEST_F(RelayedCommandsTest, AQuestionInAnotherColleaguesNameIsIgnored)
{
    struct Case
    {
        const char* name;
        std::string line;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"OwnOffer",
         CmdSendFileQuestion(kBob, "T1", kBob, "a.txt", 5).GetText(),
         {"file bob@example.com T1"}},
        {"OwnOfferLoginInAnotherCase",
         CmdSendFileQuestion("Bob@Example.COM", "T2", kBob, "a.txt", 5).GetText(),
         {"file bob@example.com T2"}},
        {"OfferInBobsName",
         CmdSendFileQuestion("eve@example.com", "T3", kBob, "a.txt", 5).GetText(),
         {}},
        {"OfferNamingNobody", CmdSendFileQuestion(kBob, "T4", "", "a.txt", 5).GetText(), {}},
        {"OfferToTheWholeGroup",
         "VAZO0002P^1030^ZTOP0010C&#45;bob@example.com&#45;T5&#45;a.txt&#45;5",
         {}},
        {"OwnQuestion", CmdTransferQuestion(kBob, "c2", "v7", true).GetText(), {"question c2 v7"}},
        {"QuestionInBobsName",
         CmdTransferQuestion("eve@example.com", "c2", "v7", true).GetText(),
         {}},
        {"QuestionOfAnUnknownContact", CmdTransferQuestion(kBob, "c404", "v7", true).GetText(), {}},
    };
    std::vector<std::string> shown;
    GetRelayHooks().incomingFile = [&shown](const std::string& sender, const std::string&,
                                            std::int64_t, const std::string& transferId) {
        shown.push_back("file " + sender + " " + transferId);
    };
    GetRelayHooks().transferQuestion = [&shown](const std::string& sender,
                                                const std::string& subject, bool) {
        shown.push_back("question " + sender + " " + subject);
    };
    for (const Case& c : cases) {
        shown.clear();
        FeedRelay(c.line);
        EXPECT_EQ(shown, c.shown) << c.name;
    }
    GetRelayHooks().incomingFile = nullptr;
}

// The size in a colleague's offer is the file's size, 2 GiB and more included. An offer whose
// size cannot be read is no file to accept: it is refused to the colleague at once (their end
// stops waiting) and the operator hears why.
TEST_F(RelayedCommandsTest, AFileOfferWithoutAReadableSizeIsRefused)
{
    const struct
    {
        const char* name;
        std::string size;
        std::int64_t shown; // -1: not shown, refused
    } cases[] = {
        {"Small", "5", 5},
        {"EmptyFile", "0", 0},
        {"Large", "8589934592", 8589934592},
        {"Negative", "-5", -1},
        {"TooLarge", "99999999999999999999", -1},
        {"TrailingText", "5x", -1},
        {"LeadingBlank", " 5", -1},
        {"Missing", "", -1},
    };
    std::vector<std::int64_t> shown;
    GetRelayHooks().incomingFile = [&shown](const std::string&, const std::string&,
                                            std::int64_t size,
                                            const std::string&) { shown.push_back(size); };
    const auto offer = [](const std::string& id, const std::string& fileName,
                          const std::string& size) {
        Command nested;
        nested.AddField("ZTOP0010C");
        nested.AddField(kBob);
        nested.AddField(id);
        nested.AddField(fileName);
        nested.AddField(size);
        Command relay;
        relay.AddField("VAZO0001P");
        relay.AddField(kBob);
        relay.AddCommand(nested);
        return relay.GetText();
    };
    // The refusals sent for that offer, once a later line shows that all before it arrived.
    const auto refusalsSent = [this](const std::string& id, const std::string& fileName) {
        Command marker;
        marker.AddField("VAZO9999T");
        marker.AddField(id);
        EXPECT_TRUE(SendServerCommand(marker));
        EXPECT_TRUE(m_server->WaitForCommand(testserver::Pattern("VAZO9999T^" + id), kServerGuard));
        const std::string refusal = CmdSendFileAnswer(kBob, fileName, id, 0).GetText();
        int sent = 0;
        for (const std::string& line : m_server->GetReceivedLines())
            sent += line == refusal ? 1 : 0;
        return sent;
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "F" + std::to_string(n++);
        shown.clear();
        m_answers.texts.clear();
        FeedRelay(offer(id, "a.txt", c.size));
        const bool refused = c.shown < 0;
        EXPECT_EQ(shown,
                  refused ? std::vector<std::int64_t>{} : std::vector<std::int64_t>{c.shown});
        EXPECT_EQ(refusalsSent(id, "a.txt"), refused ? 1 : 0);
        EXPECT_EQ(m_answers.texts, refused ? std::vector<std::string>{FormatResString2(
                                                 61609, IsolateText(kBob), IsolateText("a.txt"))}
                                           : std::vector<std::string>{});
    }
    // The colleague's file name is told as its characters, the name the offer's popup gets.
    std::string received;
    GetRelayHooks().incomingFile = [&received](const std::string&, const std::string& fileName,
                                               std::int64_t,
                                               const std::string&) { received = fileName; };
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        received.clear();
        FeedRelay(offer("F" + std::to_string(n++), row.text, "1"));
        m_answers.texts.clear();
        FeedRelay(offer("F" + std::to_string(n++), row.text, "-1"));
        EXPECT_EQ(m_answers.texts, std::vector<std::string>{FormatResString2(
                                       61609, IsolateText(kBob), IsolateText(received))});
    }
    GetRelayHooks().incomingFile = nullptr;
}

// Offers without a readable size may come one after another while the operator reads the box
// about the first: each is refused to its colleague, and the operator gets one box, not a
// stack of them; once it is closed, the next such offer is told again.
TEST_F(RelayedCommandsTest, UnreadableFileOffersDoNotStackBoxes)
{
    const auto offer = [](const std::string& id) {
        Command nested;
        nested.AddField("ZTOP0010C");
        nested.AddField(kBob);
        nested.AddField(id);
        nested.AddField("a.txt");
        nested.AddField("x");
        Command relay;
        relay.AddField("VAZO0001P");
        relay.AddField(kBob);
        relay.AddCommand(nested);
        return relay.GetText();
    };
    // The link delivers while the box waits for the operator.
    class Reentering final : public MessageBoxPresenter
    {
    public:
        int Show(const MessageBoxRequest& request) override
        {
            texts.push_back(request.text);
            const auto feed = std::move(whileOpen);
            whileOpen = nullptr;
            if (feed)
                feed();
            return IDOK;
        }
        std::function<void()> whileOpen;
        std::vector<std::string> texts;
    } boxes;
    SetMessageBoxPresenter(&boxes);
    boxes.whileOpen = [&] {
        FeedRelay(offer("U2"));
        FeedRelay(offer("U3"));
    };
    FeedRelay(offer("U1"));
    const std::string told = FormatResString2(61609, IsolateText(kBob), IsolateText("a.txt"));
    EXPECT_EQ(boxes.texts, std::vector<std::string>{told});
    FeedRelay(offer("U4"));
    EXPECT_EQ(boxes.texts, (std::vector<std::string>{told, told}));
    SetMessageBoxPresenter(&m_answers);

    Command marker;
    marker.AddField("VAZO9999T");
    marker.AddField("U");
    ASSERT_TRUE(SendServerCommand(marker));
    ASSERT_TRUE(m_server->WaitForCommand(testserver::Pattern("VAZO9999T^U"), kServerGuard));
    const std::vector<std::string> lines = m_server->GetReceivedLines();
    for (const char* id : {"U1", "U2", "U3", "U4"}) {
        SCOPED_TRACE(id);
        const std::string refusal = CmdSendFileAnswer(kBob, "a.txt", id, 0).GetText();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), refusal), 1);
    }
}

// The number of a plug-in command names it to the plug-in and in the failure sent back; one
// wider than 32 bits is no command's number, never one cut down to another command's.
TEST_F(RelayedCommandsTest, APluginCommandNumberThatDoesNotFitGetsNoAnswer)
{
    struct Case
    {
        const char* number;
        const char* answered; // the number in the failure sent back, or none
    };
    const Case cases[] = {
        {"5", "5"},
        {"2147483647", "2147483647"},
        {"2147483648", nullptr},
        {"4294967303", nullptr},
        {"9999999999", nullptr},
        {"99999999999999999999999", nullptr},
        {"x", "0"},
    };
    const std::string line =
        CmdPluginCommand(0, kBob, kBob, "NoSuchPlugin", 77, "b", "a").GetText();
    const std::size_t at = line.find("&#45;77&#45;");
    ASSERT_NE(at, std::string::npos) << line;
    const std::string answer =
        "VAZO0001P^bob@example.com^ZTOP0016C&#45;me@example.com&#45;NoSuchPlugin&#45;";
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        std::string relay = line;
        relay.replace(at + 5, 2, c.number);
        FeedRelay(relay);
        if (c.answered)
            expected.push_back(answer + c.answered + "&#45;2");
    }
    // The link keeps its order: answers to the commands above reach the server before this one.
    FeedRelay(CmdPluginCommand(0, kBob, kBob, "NoSuchPlugin", 8, "b", "a"));
    expected.push_back(answer + "8&#45;2");
    std::vector<std::string> answers;
    ASSERT_TRUE(WaitUntil([&] {
        answers.clear();
        for (const std::string& received : m_server->GetReceivedLines())
            if (received.find("ZTOP0016C") != std::string::npos)
                answers.push_back(received);
        return !answers.empty() && answers.back() == answer + "8&#45;2";
    }));
    EXPECT_EQ(answers, expected);
}

// A plug-in command relayed to this operator alone names its sender: the plug-in takes it as
// that colleague's, and a failure goes back to them. Another colleague cannot use that name.
TEST_F(RelayedCommandsTest, APluginCommandInAnotherColleaguesNameGetsNoAnswer)
{
    FeedRelay(CmdPluginCommand(0, "eve@example.com", kBob, "NoSuchPlugin", 7, "b", "a"));
    // Bob's own command is answered; the link keeps its order, so an answer to the forged one
    // would have reached the server first.
    FeedRelay(CmdPluginCommand(0, kBob, kBob, "NoSuchPlugin", 8, "b", "a"));
    ASSERT_TRUE(WaitUntil([&] {
        const std::vector<std::string> lines = m_server->GetReceivedLines();
        return std::find(lines.begin(), lines.end(),
                         "VAZO0001P^bob@example.com^ZTOP0016C&#45;me@example.com"
                         "&#45;NoSuchPlugin&#45;8&#45;2") != lines.end();
    }));
    for (const std::string& line : m_server->GetReceivedLines())
        EXPECT_EQ(line.find("NoSuchPlugin&#45;7"), std::string::npos) << line;
}

// An answer to a conference invitation names the invited colleague: an acceptance attaches
// that login to the conference, a refusal is shown in that colleague's name. It counts only
// when the server relayed it to this operator from that colleague's own login.
TEST_F(RelayedCommandsTest, AnInvitationAnswerCountsOnlyFromTheInvitedColleague)
{
    ASSERT_NE(ChatManager::Instance().OpenConferenceChat("3600", false), nullptr);
    // The nested answer: accepted or not, the group and the invited login (escaped twice, as
    // the receiver unescapes it once more).
    const auto answer = [](const std::string& relay, const std::string& answerCode,
                           const std::string& invited) {
        Command nested;
        nested.AddField("ZTOP0001R");
        nested.AddField(answerCode);
        nested.AddField("3600");
        std::string twice = invited;
        EscapeField(twice);
        nested.AddField(twice);
        Command line;
        line.AddField(relay == "account" ? "VAZO0003P"
                      : relay == "group" ? "VAZO0002P"
                                         : "VAZO0001P");
        if (relay != "account")
            line.AddField(relay == "group" ? "3600" : relay);
        line.AddCommand(nested);
        std::string text = line.GetText();
        // The account layout has no second field: the forger shifts the values by one so that
        // they land where a user relay has them.
        if (relay == "account")
            text.insert(text.find("ZTOP0001R") + 9, "-x");
        return text;
    };
    const std::string attachBob = "VAZO0015C^3600^bob@example.com^$^0";
    const std::string bobRefused = "Operator \u2068Bob\u2069 refused to join the conference !";
    struct Case
    {
        std::string name;
        std::string line;
        std::vector<std::string> attached;
        std::vector<std::string> shown;
    };
    std::vector<Case> cases = {
        {"OwnAcceptance", answer(kBob, "1", kBob), {attachBob}, {}},
        {"OwnAcceptanceInAnotherCase", answer(kBob, "1", "Bob@Example.COM"), {attachBob}, {}},
        {"OwnRefusal", answer(kBob, "0", kBob), {}, {bobRefused}},
        {"AcceptanceInAnotherColleaguesName", answer(kBob, "1", "carol@example.com"), {}, {}},
        {"RefusalInAnotherColleaguesName", answer(kBob, "0", "carol@example.com"), {}, {}},
        {"AcceptanceForSeveral", answer(kBob, "1", "bob@example.com;eve@example.com"), {}, {}},
        {"AcceptanceToTheWholeGroup", answer("group", "1", kBob), {}, {}},
        {"AcceptanceToTheWholeAccount", answer("account", "1", kBob), {}, {}},
    };
    for (const HostileText& row : HostileTexts())
        cases.push_back({std::string("Hostile") + row.name, answer(kBob, "1", row.text), {}, {}});
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        m_answers.texts.clear();
        FeedRelay(c.line);
        EXPECT_EQ(m_answers.texts, c.shown) << c.name;
        expected.insert(expected.end(), c.attached.begin(), c.attached.end());
    }
    // The link keeps its order: once Bob's last acceptance reached the server, so did every
    // attachment the answers above asked for.
    const std::string last = "VAZO0015C^3600^bob@example.com^$^0";
    FeedRelay(answer(kBob, "1", kBob));
    expected.push_back(last);
    std::vector<std::string> attached;
    ASSERT_TRUE(WaitUntil([&] {
        attached.clear();
        for (const std::string& line : m_server->GetReceivedLines())
            if (line.rfind("VAZO0015C", 0) == 0)
                attached.push_back(line);
        return attached.size() >= expected.size() && attached.back() == last;
    }));
    EXPECT_EQ(attached, expected);
}
