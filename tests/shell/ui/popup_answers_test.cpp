// The operator's answers in the popups reach the asking operator through the server.

#include "contacts/rizerod_store.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "server/commands.h"
#include "server/passon_handlers.h"
#include "server/session_context.h"
#include "server/transfer_handler.h"
#include "shell/ui/info_popup.h"
#include "shell/ui/notification_popups.h"
#include "visitors/visitors_manager.h"
#include "tests/support/qt_app.h"
#include "tests/testserver/sign_in_fixture.h"
#include "testserver/file_proxy.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPointer>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace vexlo;

namespace {

struct AnswerCase
{
    const char* name;
    std::function<std::unique_ptr<PopupHandler>()> handler;
    int button;
    std::string line;
};

void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.name << " (button " << c.button << ")";
}

class PopupAnswersFixture : public test::SignInFixture
{
protected:
    void SignInWithBob(const std::function<void(testserver::TestServer&)>& configure = {})
    {
        StartServer([&](testserver::TestServer& server) {
            server.Always(testserver::LoginRule());
            if (configure)
                configure(server);
        });
        UseProfile();
        ASSERT_TRUE(SignIn());
        RizerodStore& rizerods = GetRizerodStore();
        rizerods.SetMyId("c1");
        rizerods.AddDictionaryRow("name", "name", "text", "$");
        rizerods.AddDictionaryRow("ZENTRAVO", "ZENTRAVO", "im", "$");
        rizerods.InsertRizerod("c2", {{"name", "Bob"}, {"ZENTRAVO", "bob@example.com"}}, true);
    }

    void TearDown() override
    {
        // A receive still running (a test that stopped early) would go on into the next test.
        OperatorTransfers::Instance().StopAll();
        platform::PumpMessages();
        test::SignInFixture::TearDown();
    }

    // The service's file proxy for the tests that install it. A member rather than a test's
    // own: the server's connection threads call it until the server stops (a connection the
    // program closed reports its end a little later), and the tear-down stops the server
    // before the proxy goes.
    testserver::FileProxy m_proxy;
};

class PopupAnswersTest : public PopupAnswersFixture,
                         public ::testing::WithParamInterface<AnswerCase>
{
};

TEST_P(PopupAnswersTest, TheAnswerGoesToTheAskingOperator)
{
    const AnswerCase& c = GetParam();
    SignInWithBob();
    c.handler()->OnResult(c.button);
    const auto received =
        m_server->WaitForCommand(testserver::Pattern("VAZO0001P"), test::kServerGuard);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->line, c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PopupAnswersTest,
    ::testing::Values(
        AnswerCase{"VisitorTransferAccepted",
                   [] { return std::make_unique<TransferQuestion>("c2", "v1", true); }, 6,
                   "VAZO0001P^bob@example.com^ZTOP0022C&#45;c1&#45;v1&#45;1&#45;1"},
        AnswerCase{"CallTransferDeclinedByTheCloseButton",
                   [] { return std::make_unique<TransferQuestion>("c2", "call 7", false); }, 0,
                   "VAZO0001P^bob@example.com^ZTOP0022C&#45;c1&#45;call 7&#45;0&#45;0"},
        AnswerCase{"FileOfferDeclined",
                   [] {
                       return std::make_unique<IncomingFileQuestion>("UUID1", "a.txt",
                                                                     "bob@example.com", 12);
                   },
                   7, "VAZO0001P^bob@example.com^ZTOP0011C&#45;a.txt&#45;0&#45;UUID1"}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

// The visitor left the site, or another operator has the chat, when the operator answers
// (the question came after that): a "yes" would leave the operator waiting for a chat that
// cannot come, and the operator learns why. The answer goes as given; a visitor still on
// chat with the colleague is taken as asked.
TEST_F(PopupAnswersTest, AYesThatCanBringNoChatIsToldToTheOperator)
{
    const struct
    {
        const char* name;
        bool left;
        const char* chatOperator; // whose chat the list shows the visitor on
        int button;
        std::string line;
        std::vector<std::string> told;
    } cases[] = {
        {"still chatting, yes",
         false,
         "bob@example.com",
         kPopupButtonYes,
         "VAZO0001P^bob@example.com^ZTOP0022C&#45;c1&#45;v31&#45;1&#45;1",
         {}},
        {"left, yes",
         true,
         "bob@example.com",
         kPopupButtonYes,
         "VAZO0001P^bob@example.com^ZTOP0022C&#45;c1&#45;v31&#45;1&#45;1",
         {LoadResString(61762)}},
        {"left, no",
         true,
         "bob@example.com",
         7,
         "VAZO0001P^bob@example.com^ZTOP0022C&#45;c1&#45;v31&#45;1&#45;0",
         {}},
        {"another operator's chat, yes",
         false,
         "carol@example.com",
         kPopupButtonYes,
         "VAZO0001P^bob@example.com^ZTOP0022C&#45;c1&#45;v31&#45;1&#45;1",
         {LoadResString(61774)}},
        {"another operator's chat, no",
         false,
         "carol@example.com",
         7,
         "VAZO0001P^bob@example.com^ZTOP0022C&#45;c1&#45;v31&#45;1&#45;0",
         {}},
    };
    SignInWithBob();
    VisitorsManager& visitors = VisitorsManager::Instance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResourceRef<Visitor> visitor = visitors.FindVisitor("v31", true);
        visitors.AddVisitor(visitor.Get());
        visitor->SetChatOperator(c.chatOperator);
        visitors.SetVisitorState(kVisitorBusy, "v31");
        if (c.left) {
            ASSERT_TRUE(visitors.RemoveVisitor("v31"));
        }
        const std::size_t before = m_boxes.Texts().size();
        TransferQuestion("c2", "v31", true).OnResult(c.button);
        const auto received =
            m_server->WaitForCommand(testserver::Pattern("VAZO0001P"), test::kServerGuard);
        ASSERT_TRUE(received);
        EXPECT_EQ(received->line, c.line);
        const std::vector<std::string> texts = m_boxes.Texts();
        EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(before),
                                           texts.end()),
                  c.told);
    }
}

// The colleague's question waits while the visitor's chat changes under it. Once no answer
// can hand the chat over (the visitor left, the chat closed, another operator took it, the
// colleague handed it here anyway), the question closes unanswered: a "yes" there would leave
// the operator waiting for a chat that cannot come, and could take the visitor's next chat
// with the colleague, which nobody asked about. The operator is told why, unless the chat
// came here. While the colleague still has the chat the question stays.
TEST_F(PopupAnswersTest, AQuestionEndsWithTheChatItAsksAbout)
{
    test::EnsureQApplication();
    SignInWithBob();
    InfoPopups presenter;
    const int link = m_server->FindSignedIn("op@example.com");
    const auto onChatWith = [](const std::string& id, const std::string& chatOperator) {
        return "VAZO1006S^" + id + "^Anna^" + chatOperator + "^$^$^g9^en^0";
    };
    const struct
    {
        const char* name;
        // Whose chat the list shows the visitor on when the question comes.
        const char* firstChatOperator;
        std::function<std::string(const std::string& id)> notice;
        bool stays;
        std::uint32_t toldId; // the notice in place of the question; 0 for none
    } cases[] = {
        {"the visitor left", "bob@example.com",
         [](const std::string& id) { return "VAZO1009S^" + id; }, false, 61771},
        {"the visitor left, the colleague's chat never seen", "carol@example.com",
         [](const std::string& id) { return "VAZO1009S^" + id; }, false, 61771},
        {"the chat closed", "bob@example.com",
         [](const std::string& id) { return "VAZO1007S^" + id; }, false, 61772},
        {"another operator took the chat", "bob@example.com",
         [&](const std::string& id) { return onChatWith(id, "carol@example.com"); }, false, 61773},
        {"the colleague handed the chat here", "bob@example.com",
         [&](const std::string& id) { return onChatWith(id, "OP@example.com"); }, false, 0},
        {"the colleague still chats", "bob@example.com",
         [&](const std::string& id) { return onChatWith(id, "BOB@example.com"); }, true, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "v5" + std::to_string(++n);
        m_server->Push(onChatWith(id, c.firstChatOperator), link);
        m_server->Push(CmdTransferQuestion("bob@example.com", "c2", id, true).GetText(), link);
        const auto question = [&]() -> InfoPopup* {
            for (InfoPopup* popup : InfoPopup::GetPopups()) {
                const auto* asked = dynamic_cast<const TransferQuestion*>(popup->GetHandler());
                if (asked && asked->IsAbout(id))
                    return popup;
            }
            return nullptr;
        };
        ASSERT_TRUE(WaitUntil([&] { return question() && question()->IsOpen(); }));
        const QPointer<InfoPopup> asked(question());
        const std::vector<InfoPopup*> before = InfoPopup::GetPopups();
        m_server->Push(c.notice(id), link);
        // A file offer after the notice: once it is asked, the notice was handled.
        m_server->Push(
            CmdSendFileQuestion("bob@example.com", "F" + id, "bob@example.com", "next.txt", 10)
                .GetText(),
            link);
        ASSERT_TRUE(WaitUntil([&] {
            for (const InfoPopup* popup : InfoPopup::GetPopups()) {
                const auto* offer = dynamic_cast<const IncomingFileQuestion*>(popup->GetHandler());
                if (offer && offer->GetTransferId() == "F" + id)
                    return true;
            }
            return false;
        }));
        ASSERT_TRUE(asked);
        EXPECT_EQ(asked->IsOpen(), c.stays);
        std::vector<std::string> told;
        for (const InfoPopup* popup : InfoPopup::GetPopups())
            if (std::find(before.begin(), before.end(), popup) == before.end() &&
                popup->GetTitleText().toStdString() == LoadResString(35482))
                told.push_back(popup->GetTitleText().toStdString() + ": " +
                               popup->GetBodyText().toStdString());
        EXPECT_EQ(told, c.toldId == 0 ? std::vector<std::string>{}
                                      : std::vector<std::string>{
                                            LoadResString(35482) + ": " +
                                            FormatResString2(c.toldId, IsolateText("Bob"),
                                                             IsolateText("Anna"))});
        // The question's button, as far as it can still be pressed, sends what it says.
        asked->OnItemClicked(kPopupButtonYes);
        const std::string yes =
            CmdTransferAnswer("bob@example.com", "c1", id, true, true).GetText();
        // Lines reach the server in order: once this one is there, an answer sent before is.
        Command marker;
        marker.AddField("VAZO9999T");
        marker.AddField(id);
        ASSERT_TRUE(SendServerCommand(marker));
        ASSERT_TRUE(
            m_server->WaitForCommand(testserver::Pattern("VAZO9999T^" + id), test::kServerGuard));
        const std::vector<std::string> lines = m_server->GetReceivedLines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) {
                                    return line.find("ZTOP0022C&#45;c1&#45;" + id + "&#45;") !=
                                           std::string::npos;
                                }),
                  c.stays ? 1 : 0);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), yes), c.stays ? 1 : 0);
        for (InfoPopup* popup : InfoPopup::GetPopups())
            delete popup;
    }
}

// The operator answered "yes" and reads why no chat will come, and meanwhile the visitor
// leaves the site. The question was answered: no notice may claim that it was withdrawn
// before the operator answered, and the answer that went stays the only one.
TEST_F(PopupAnswersTest, AQuestionBeingAnsweredIsNotWithdrawnUnderTheAnswer)
{
    test::EnsureQApplication();
    SignInWithBob();
    InfoPopups presenter;
    VisitorsManager& visitors = VisitorsManager::Instance();
    ResourceRef<Visitor> visitor = visitors.FindVisitor("v71", true);
    visitor->SetProperty("Anna", "nick");
    visitors.AddVisitor(visitor.Get());
    visitor->SetChatOperator("carol@example.com");
    visitors.SetVisitorState(kVisitorBusy, "v71");
    const QPointer<InfoPopup> asked(ShowTransferQuestion("c2", "v71", true));
    ASSERT_TRUE(asked);
    ASSERT_TRUE(asked->IsOpen());
    const std::vector<InfoPopup*> before = InfoPopup::GetPopups();
    m_boxes.whileOpen = [&] { visitors.RemoveVisitor("v71"); };
    asked->OnItemClicked(kPopupButtonYes);
    m_boxes.whileOpen = nullptr;
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{LoadResString(61774)});
    std::vector<std::string> shown;
    for (const InfoPopup* popup : InfoPopup::GetPopups())
        if (std::find(before.begin(), before.end(), popup) == before.end())
            shown.push_back(popup->GetBodyText().toStdString());
    EXPECT_EQ(shown, std::vector<std::string>{});
    const auto received =
        m_server->WaitForCommand(testserver::Pattern("VAZO0001P"), test::kServerGuard);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->line, "VAZO0001P^bob@example.com^ZTOP0022C&#45;c1&#45;v71&#45;1&#45;1");
    for (InfoPopup* popup : InfoPopup::GetPopups())
        delete popup;
}

TEST_F(PopupAnswersTest, AnAnswerWhileTheLinkIsDownIsDropped)
{
    SignInWithBob();
    DisconnectServer();
    ASSERT_TRUE(WaitForEvent(4));
    ASSERT_TRUE(m_server->WaitForClosed(1, test::kServerGuard));
    TransferQuestion("c2", "v1", true).OnResult(6);
    IncomingFileQuestion("UUID1", "a.txt", "bob@example.com", 12).OnResult(6);
    platform::PumpMessages();
    for (const std::string& line : m_server->GetReceivedLines())
        EXPECT_NE(line.rfind("VAZO0001P", 0), 0u) << line;
}

// While the link is down the popups of a session that goes on stay up (the link comes back
// by itself): an answer given then reaches nobody, and the colleague would wait for it. The
// operator hears so; an offered file is not taken in, as its sender never learns to send it.
TEST_F(PopupAnswersTest, AnAnswerThatCannotGoTellsTheOperator)
{
    const struct
    {
        const char* name;
        std::function<std::unique_ptr<PopupHandler>()> handler;
        int button;
        std::uint32_t told;
    } cases[] = {
        {"transfer accepted", [] { return std::make_unique<TransferQuestion>("c2", "v1", true); },
         kPopupButtonYes, 61542},
        {"call transfer declined",
         [] { return std::make_unique<TransferQuestion>("c2", "call 7", false); }, 7, 61542},
        {"file declined",
         [] {
             return std::make_unique<IncomingFileQuestion>("UUID1", "a.txt", "bob@example.com", 12);
         },
         7, 61542},
        {"file accepted",
         [] {
             return std::make_unique<IncomingFileQuestion>("UUID1", "a.txt", "bob@example.com", 12);
         },
         kPopupButtonYes, 61543},
    };
    SignInWithBob();
    int saveAsked = 0;
    GetTransferFileDialogs().chooseSaveTarget = [&saveAsked](const std::string&) {
        ++saveAsked;
        return std::string();
    };
    DisconnectServer();
    ASSERT_TRUE(WaitForEvent(4));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = m_boxes.Texts().size();
        c.handler()->OnResult(c.button);
        const std::vector<std::string> texts = m_boxes.Texts();
        ASSERT_EQ(texts.size(), before + 1);
        EXPECT_EQ(texts.back(), LoadResString(c.told));
    }
    EXPECT_EQ(saveAsked, 0);
    EXPECT_EQ(OperatorTransfers::Instance().Find("UUID1", true), nullptr);
    GetTransferFileDialogs().chooseSaveTarget = nullptr;
}

// The acceptance of a file cannot go (the link went right after the receive started): the
// receive ends rather than waiting for a file its sender never learns to send, and the
// operator hears why.
TEST_F(PopupAnswersTest, AnAcceptanceThatCannotGoEndsItsReceive)
{
    SignInWithBob([&](testserver::TestServer& server) { m_proxy.Install(server); });
    GetSessionContext().loginInfo.fileProxy = m_server->GetAddress("localhost");
    const std::filesystem::path target = m_dir.path() / "saved.txt";
    SetFileAcceptor([&](const std::string& id, const std::string&, std::int64_t size) {
        const bool started = GetSessionContext().AcceptFile(id, target.string(), size);
        DisconnectServer();
        WaitForEvent(4);
        return started;
    });
    const std::size_t before = m_boxes.Texts().size();
    IncomingFileQuestion("UUID1", "a.txt", "bob@example.com", 12).OnResult(kPopupButtonYes);
    SetFileAcceptor(nullptr);
    const std::vector<std::string> texts = m_boxes.Texts();
    ASSERT_EQ(texts.size(), before + 1);
    EXPECT_EQ(texts.back(), LoadResString(61543));
    EXPECT_TRUE(WaitUntil([] { return OperatorTransfers::Instance().Count() == 0; }));
    EXPECT_FALSE(std::filesystem::exists(target));
}

// A colleague repeats an offer under the id of one the operator accepted, and the second
// acceptance cannot go (the link went right after it): the receive of the first file goes
// on. No second receive starts under that id, so stopping the one that could not go cannot
// end the first instead; the operator hears why the second file does not come.
TEST_F(PopupAnswersTest, ARepeatedOfferNeverEndsTheReceiveOfTheFirst)
{
    SignInWithBob([&](testserver::TestServer& server) { m_proxy.Install(server); });
    GetSessionContext().loginInfo.fileProxy = m_server->GetAddress("localhost");
    const std::string id = "UUID7";
    // The first file comes half-way and the colleague's end hangs: its receive runs.
    m_proxy.OfferAndStall(id, "half");
    int windows = 0;
    SetTransferWindowFactory([&windows](const std::shared_ptr<TransferHandler>&) {
        ++windows;
        return platform::HWND{};
    });
    int accepted = 0;
    bool dropLink = false;
    SetFileAcceptor([&](const std::string& offered, const std::string&, std::int64_t size) {
        const std::filesystem::path target =
            m_dir.path() / ("saved" + std::to_string(++accepted) + ".txt");
        const bool started = GetSessionContext().AcceptFile(offered, target.string(), size);
        if (dropLink) {
            DisconnectServer();
            WaitForEvent(4);
        }
        return started;
    });
    IncomingFileQuestion(id, "a.txt", "bob@example.com", 10).OnResult(kPopupButtonYes);
    const std::shared_ptr<TransferHandler> first = OperatorTransfers::Instance().Find(id, true);
    ASSERT_TRUE(first);
    ASSERT_TRUE(WaitUntil([&] { return first->GetBytesDone() == 4; }));

    dropLink = true;
    const std::size_t before = m_boxes.Texts().size();
    IncomingFileQuestion(id, "b.txt", "bob@example.com", 10).OnResult(kPopupButtonYes);
    SetFileAcceptor(nullptr);
    SetTransferWindowFactory(nullptr);
    EXPECT_EQ(accepted, 2);
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(OperatorTransfers::Instance().Count(), 1u);
    EXPECT_EQ(OperatorTransfers::Instance().Find(id, true), first);
    EXPECT_FALSE(first->HasEnded());
    const std::vector<std::string> texts = m_boxes.Texts();
    ASSERT_GE(texts.size(), before + 1);
    EXPECT_EQ(texts[before], FormatResString(61584, IsolateText("saved2.txt")));
}

// A colleague's offer shown twice (the offer came again) while the file of the first runs in:
// whether the operator takes or declines the second, no "no" goes to the colleague under that
// id, since their end would end the send of the file coming in.
TEST_F(PopupAnswersTest, TheSecondShowingOfAnOfferBeingReceivedSendsNoRefusal)
{
    SignInWithBob([&](testserver::TestServer& server) { m_proxy.Install(server); });
    GetSessionContext().loginInfo.fileProxy = m_server->GetAddress("localhost");
    const std::string id = "UUID8";
    m_proxy.OfferAndStall(id, "half");
    SetTransferWindowFactory(
        [](const std::shared_ptr<TransferHandler>&) { return platform::HWND{}; });
    int accepted = 0;
    SetFileAcceptor([&](const std::string& offered, const std::string&, std::int64_t size) {
        const std::filesystem::path target =
            m_dir.path() / ("saved" + std::to_string(++accepted) + ".txt");
        return GetSessionContext().AcceptFile(offered, target.string(), size);
    });
    IncomingFileQuestion(id, "a.txt", "bob@example.com", 10).OnResult(kPopupButtonYes);
    const std::shared_ptr<TransferHandler> first = OperatorTransfers::Instance().Find(id, true);
    ASSERT_TRUE(first);
    ASSERT_TRUE(WaitUntil([&] { return first->GetBytesDone() == 4; }));

    struct Case
    {
        const char* name;
        int button;
        std::size_t boxes; // the box that says why a file taken does not come
    };
    for (const Case& c : {Case{"Taken", kPopupButtonYes, 1}, Case{"Declined", 7, 0}}) {
        SCOPED_TRACE(c.name);
        const std::size_t before = m_boxes.Texts().size();
        IncomingFileQuestion(id, "a.txt", "bob@example.com", 10).OnResult(c.button);
        EXPECT_EQ(m_boxes.Texts().size(), before + c.boxes);
    }
    SetFileAcceptor(nullptr);
    SetTransferWindowFactory(nullptr);
    // A line sent now arrives after any answer would have.
    Command marker;
    marker.AddField("VAZO9999T");
    ASSERT_TRUE(SendServerCommand(marker));
    ASSERT_TRUE(m_server->WaitForCommand(testserver::Pattern("VAZO9999T"), test::kServerGuard));
    const std::string refusal = CmdSendFileAnswer("bob@example.com", "a.txt", id, 0).GetText();
    for (const std::string& line : m_server->GetReceivedLines())
        EXPECT_NE(line, refusal);
    EXPECT_EQ(OperatorTransfers::Instance().Find(id, true), first);
    EXPECT_FALSE(first->HasEnded());
}

// Another colleague offers a file under the id of the one coming in from Bob: it is no repeat
// of Bob's offer, and Carol's end waits for an answer. She hears "no", whether her offer
// arrives now or was shown before and the operator declines or takes it; Bob's file goes on.
TEST_F(PopupAnswersTest, AnotherColleaguesOfferUnderAnIdBeingReceivedHearsNo)
{
    SignInWithBob([&](testserver::TestServer& server) { m_proxy.Install(server); });
    GetSessionContext().loginInfo.fileProxy = m_server->GetAddress("localhost");
    const std::string id = "UUID9";
    m_proxy.OfferAndStall(id, "half");
    SetTransferWindowFactory(
        [](const std::shared_ptr<TransferHandler>&) { return platform::HWND{}; });
    int accepted = 0;
    SetFileAcceptor([&](const std::string& offered, const std::string&, std::int64_t size) {
        const std::filesystem::path target =
            m_dir.path() / ("saved" + std::to_string(++accepted) + ".txt");
        return GetSessionContext().AcceptFile(offered, target.string(), size);
    });
    IncomingFileQuestion(id, "a.txt", "bob@example.com", 10).OnResult(kPopupButtonYes);
    const std::shared_ptr<TransferHandler> first = OperatorTransfers::Instance().Find(id, true);
    ASSERT_TRUE(first);
    ASSERT_TRUE(WaitUntil([&] { return first->GetBytesDone() == 4; }));

    std::vector<std::string> shown;
    GetRelayHooks().incomingFile = [&shown](const std::string&, const std::string&, std::int64_t,
                                            const std::string& transferId) {
        shown.push_back(transferId);
    };
    const std::string carol = "carol@example.com";
    const int link = m_server->FindSignedIn("op@example.com");
    const struct
    {
        const char* name;
        std::function<void(const std::string& fileName)> offer;
    } cases[] = {
        {"arrives now",
         [&](const std::string& fileName) {
             m_server->Push(CmdSendFileQuestion(carol, id, carol, fileName, 10).GetText(), link);
         }},
        {"shown before, declined",
         [&](const std::string& fileName) {
             IncomingFileQuestion(id, fileName, carol, 10).OnResult(7);
         }},
        {"shown before, taken",
         [&](const std::string& fileName) {
             IncomingFileQuestion(id, fileName, carol, 10).OnResult(kPopupButtonYes);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string fileName = std::string("c-") + c.name + ".txt";
        c.offer(fileName);
        const std::string refusal = CmdSendFileAnswer(carol, fileName, id, 0).GetText();
        EXPECT_TRUE(WaitUntil([&] {
            const std::vector<std::string> lines = m_server->GetReceivedLines();
            return std::find(lines.begin(), lines.end(), refusal) != lines.end();
        }));
    }
    GetRelayHooks().incomingFile = nullptr;
    SetFileAcceptor(nullptr);
    SetTransferWindowFactory(nullptr);
    EXPECT_TRUE(shown.empty());
    // No second receive began, and Bob's goes on alone under its id.
    EXPECT_EQ(accepted, 2);
    EXPECT_EQ(OperatorTransfers::Instance().Count(), 1u);
    EXPECT_EQ(OperatorTransfers::Instance().Find(id, true), first);
    EXPECT_FALSE(first->HasEnded());
}

// Colleagues' questions stay open until the operator answers them: a flood of them opens only
// so many windows. Each one past the bound is answered "no" to its sender at once, one notice
// tells the operator however many follow, and an answered question makes room again.
TEST_F(PopupAnswersTest, AFloodOfQuestionsOpensOnlySoManyAndTheRestHearNo)
{
    test::EnsureQApplication();
    SignInWithBob();
    InfoPopups presenter;
    std::vector<InfoPopup*> waiting;
    for (std::size_t i = 0; i < kMaxWaitingColleagueQuestions; ++i) {
        const std::string n = std::to_string(i);
        waiting.push_back(i % 2 == 1
                              ? ShowTransferQuestion("c2", "v" + n, true)
                              : ShowIncomingFilePopup("bob@example.com", "a.txt", 12, "T" + n));
        ASSERT_NE(waiting.back(), nullptr) << i;
        EXPECT_TRUE(waiting.back()->IsOpen()) << i;
    }
    const struct
    {
        const char* name;
        std::function<InfoPopup*()> ask;
        std::string answer; // what its sender hears at once
    } past[] = {
        {"visitor transfer", [] { return ShowTransferQuestion("c2", "v100", true); },
         "VAZO0001P^bob@example.com^ZTOP0022C&#45;c1&#45;v100&#45;1&#45;0"},
        {"call transfer", [] { return ShowTransferQuestion("c2", "call 7", false); },
         "VAZO0001P^bob@example.com^ZTOP0022C&#45;c1&#45;call 7&#45;0&#45;0"},
        {"file offer", [] { return ShowIncomingFilePopup("bob@example.com", "b.txt", 12, "T100"); },
         "VAZO0001P^bob@example.com^ZTOP0011C&#45;b.txt&#45;0&#45;T100"},
    };
    std::vector<std::string> expected;
    for (const auto& c : past) {
        EXPECT_EQ(c.ask(), nullptr) << c.name;
        expected.push_back(c.answer);
    }
    const auto answers = [&] {
        std::vector<std::string> lines;
        for (const std::string& line : m_server->GetReceivedLines())
            if (line.rfind("VAZO0001P", 0) == 0)
                lines.push_back(line);
        return lines;
    };
    ASSERT_TRUE(test::RunQtUntil([&] { return answers().size() >= expected.size(); }));
    EXPECT_EQ(answers(), expected);
    std::vector<std::string> notices;
    for (const InfoPopup* popup : InfoPopup::GetPopups())
        if (popup->IsOpen() && popup->GetTitleText().toStdString() == LoadResString(61576))
            notices.push_back(popup->GetBodyText().toStdString());
    EXPECT_EQ(notices, std::vector<std::string>{
                           FormatResString(61575, std::to_string(kMaxWaitingColleagueQuestions))});
    // The operator answers one: the next question opens.
    waiting[1]->OnItemClicked(kPopupButtonYes);
    EXPECT_NE(ShowTransferQuestion("c2", "v200", true), nullptr);
    for (InfoPopup* popup : InfoPopup::GetPopups())
        delete popup;
}

// A colleague's question that comes again while it is open (a file offer, a visitor or a call
// to take over) is the same question: the operator is asked once, and the colleague hears no
// "no" for the repeat, not even when the most questions wait already (the open question would
// then take a "yes" for something its asker has ended). The one answer given is the one heard.
TEST_F(PopupAnswersTest, AQuestionRepeatedWhileItIsOpenIsAskedOnce)
{
    test::EnsureQApplication();
    SignInWithBob();
    InfoPopups presenter;
    const std::string bob = "bob@example.com";
    const int link = m_server->FindSignedIn("op@example.com");
    struct Question
    {
        std::string name;
        std::string line;                            // as the server relays it from Bob
        std::string no;                              // the refusal Bob's end reads
        std::function<bool(const PopupHandler*)> is; // whether a popup asks it
    };
    const auto fileOffer = [&](const std::string& id) {
        const std::string fileName = id + ".txt";
        return Question{
            "file offer " + id, CmdSendFileQuestion(bob, id, bob, fileName, 10).GetText(),
            CmdSendFileAnswer(bob, fileName, id, 0).GetText(), [id](const PopupHandler* handler) {
                const auto* q = dynamic_cast<const IncomingFileQuestion*>(handler);
                return q && q->GetTransferId() == id;
            }};
    };
    const auto transfer = [&](const std::string& subject, bool visitor) {
        return Question{(visitor ? "visitor " : "call ") + subject,
                        CmdTransferQuestion(bob, "c2", subject, visitor).GetText(),
                        CmdTransferAnswer(bob, "c1", subject, visitor, false).GetText(),
                        [subject, visitor](const PopupHandler* handler) {
                            const auto* q = dynamic_cast<const TransferQuestion*>(handler);
                            return q && q->Asks("c2", subject, visitor);
                        }};
    };
    const auto openQuestions = [](const Question& q) {
        std::size_t open = 0;
        for (const InfoPopup* popup : InfoPopup::GetPopups())
            if (popup->IsOpen() && q.is(popup->GetHandler()))
                ++open;
        return open;
    };
    const auto refusals = [&](const Question& q) {
        const std::vector<std::string> lines = m_server->GetReceivedLines();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), q.no));
    };
    // Lines reach the server in order: once this one is there, any answer sent before is.
    int markers = 0;
    const auto sentSoFar = [&] {
        Command marker;
        marker.AddField("VAZO9999T");
        marker.AddField(std::to_string(++markers));
        ASSERT_TRUE(SendServerCommand(marker));
        ASSERT_TRUE(m_server->WaitForCommand(
            testserver::Pattern("VAZO9999T^" + std::to_string(markers)), test::kServerGuard));
    };
    int n = 0;
    for (const bool mostWaiting : {false, true}) {
        for (const auto& make : std::vector<std::function<Question()>>{
                 [&] { return fileOffer("R" + std::to_string(n)); },
                 [&] { return transfer("v" + std::to_string(n), true); },
                 [&] { return transfer("call-" + std::to_string(n), false); }}) {
            ++n;
            const Question q = make();
            SCOPED_TRACE(q.name + (mostWaiting ? " with the most questions waiting" : ""));
            m_server->Push(q.line, link);
            ASSERT_TRUE(WaitUntil([&] { return openQuestions(q) == 1; }));
            if (mostWaiting) {
                for (std::size_t i = 1; i < kMaxWaitingColleagueQuestions; ++i)
                    ASSERT_NE(ShowIncomingFilePopup(bob, "other.txt", 12,
                                                    "other-" + std::to_string(n) + "-" +
                                                        std::to_string(i)),
                              nullptr);
            }
            m_server->Push(q.line, link);
            // A question after the repeat: once it was handled, so was the repeat.
            const Question next = fileOffer("next" + std::to_string(n));
            m_server->Push(next.line, link);
            ASSERT_TRUE(WaitUntil([&] { return openQuestions(next) == 1 || refusals(next) == 1; }));
            EXPECT_EQ(openQuestions(q), 1u) << "the repeat was asked again";
            sentSoFar();
            EXPECT_EQ(refusals(q), 0u) << "the repeat was answered while the question is open";

            for (InfoPopup* popup : InfoPopup::GetPopups())
                if (popup->IsOpen() && q.is(popup->GetHandler()))
                    popup->OnItemClicked(7);
            sentSoFar();
            EXPECT_EQ(refusals(q), 1u);
            for (InfoPopup* popup : InfoPopup::GetPopups())
                delete popup;
        }
    }
}

// The session ends while the operator chooses where to save an offered file: the save
// dialog's loop closes the session's popups and runs on past the time they are freed in.
// With the link still (or again) up, a place picked then starts no receive that would wait
// for a sender who never hears of it.
struct EndedOfferCase
{
    const char* name;
    bool linkDrops; // the server link goes first, as a sign-out does
    bool saved;     // the operator still picks a file rather than cancelling
};

void PrintTo(const EndedOfferCase& c, std::ostream* os)
{
    *os << c.name << (c.linkDrops ? " (link drops)" : "") << (c.saved ? " (saved)" : "");
}

class EndedFileOfferTest : public PopupAnswersFixture,
                           public ::testing::WithParamInterface<EndedOfferCase>
{
protected:
    void TearDown() override
    {
        OperatorTransfers::Instance().StopAll();
        platform::PumpMessages();
        GetTransferFileDialogs().chooseSaveTarget = nullptr;
        for (InfoPopup* popup : InfoPopup::GetPopups())
            delete popup;
        PopupAnswersFixture::TearDown();
    }

    // The popup's free waits one delay after its fade; the dialog outlasts both.
    static constexpr int kDialogOpenMs = InfoPopup::kFadeMs + 2 * InfoPopup::kFreeDelayMs;
};

TEST_P(EndedFileOfferTest, TheOfferOfAnEndedSessionIsNotAnswered)
{
    const EndedOfferCase& c = GetParam();
    test::EnsureQApplication();
    SignInWithBob([&](testserver::TestServer& server) { m_proxy.Install(server); });
    GetSessionContext().loginInfo.fileProxy = m_server->GetAddress("localhost");
    InfoPopups presenter;
    const std::filesystem::path target = m_dir.path() / "saved.txt";
    int asked = 0;
    GetTransferFileDialogs().chooseSaveTarget = [&](const std::string&) {
        ++asked;
        if (c.linkDrops)
            DisconnectServer();
        InfoPopup::DiscardSessionPopups();
        test::RunQtUntil([] { return false; }, kDialogOpenMs);
        return c.saved ? target.string() : std::string();
    };
    InfoPopup* shown = ShowIncomingFilePopup("bob@example.com", "a.txt", 12, "UUID1");
    ASSERT_NE(shown, nullptr);
    const QPointer<InfoPopup> popup(shown);
    popup->GetButton(kPopupButtonYes)->click();
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(popup);
    EXPECT_FALSE(popup->IsOpen());
    // The operator hears that the picked place gets no file.
    EXPECT_EQ(m_boxes.Texts(),
              c.saved ? std::vector<std::string>{FormatResString(61480, IsolateText("a.txt"))}
                      : std::vector<std::string>{});
    EXPECT_TRUE(WaitUntil([] { return OperatorTransfers::Instance().Count() == 0; }));
    EXPECT_FALSE(std::filesystem::exists(target));
    // Freed once its handler returned.
    EXPECT_TRUE(test::RunQtUntil([&] { return popup.isNull(); }));
    if (!c.linkDrops) {
        // An answer sent later arrives: one sent before it would have arrived too.
        TransferQuestion("c2", "v1", true).OnResult(kPopupButtonYes);
        ASSERT_TRUE(m_server->WaitForCommand(testserver::Pattern("VAZO0001P"), test::kServerGuard));
    }
    platform::PumpMessages();
    for (const std::string& line : m_server->GetReceivedLines())
        EXPECT_EQ(line.find("ZTOP0011C"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(
    EndedSessions, EndedFileOfferTest,
    ::testing::Values(EndedOfferCase{"CancelledAfterTheSessionsPopupsClosed", false, false},
                      EndedOfferCase{"SavedAfterTheLinkDropped", true, true},
                      EndedOfferCase{"SavedAfterTheSessionsPopupsClosed", false, true}),
    [](const ::testing::TestParamInfo<EndedOfferCase>& info) {
        return std::string(info.param.name);
    });

} // namespace
