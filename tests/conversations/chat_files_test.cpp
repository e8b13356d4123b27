// Files offered from a chat window go to its colleague through the server link.

#include "conversations/chat_commands.h"
#include "conversations/chat_dlg.h"
#include "conversations/chat_files.h"
#include "conversations/chat_manager.h"
#include "server/transfer_handler.h"
#include "tests/conversations/chat_fixture.h"
#include "testserver/file_proxy.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// Offers files on disk from chat windows to contacts and checks the lines the test server
// received. SetUp signs in, grants the send right and writes one readable file; a test then opens
// a chat and has files dropped or chosen. Offers travel through the server link while messages are
// pumped, so a test waits for them before it compares. Offers() and Announcements() pick the two
// kinds of line out of the same received list. TearDown clears the sender, the chooser and the
// running transfers, which would otherwise reach into the next test.
class ChatFilesTest : public ChatFixture
{
protected:
    void SetUp() override
    {
        ChatFixture::SetUp();
        StartServer([this](testserver::TestServer& server) {
            server.Always(testserver::LoginRule());
            m_proxy.Install(server);
        });
        UseProfile(kOwnLogin);
        ASSERT_TRUE(SignIn());
        platform::PumpMessages();
        // ChatFixture::SetUp loaded the contacts before the sign-in. This second call adds only
        // what the store lacks by now and makes c1 the own contact again.
        LoadContacts();
        GetSessionContext().loginInfo.fileProxy = m_server->GetAddress("localhost");
        GetRightsManager().SetRight("APPLICATION_OBJ_SEND_FILE", "1");
        m_file = m_dir.path() / "order 4711.pdf";
        // The unnamed stream is destroyed at the end of the statement, so the file is flushed and
        // closed before a test offers it.
        std::ofstream(m_file) << "the order";
    }

    void TearDown() override
    {
        // Sender, chooser and transfers belong to the process, not to the fixture. A chooser left
        // behind would keep references to the local strings of a finished test.
        SetChatFileSender(nullptr);
        GetTransferFileDialogs().chooseFileToSend = nullptr;
        OperatorTransfers::Instance().StopAll();
        platform::PumpMessages();
        ChatFixture::TearDown();
    }

    // Bob's chat is opened by an incoming message, as in use, and then looked up by his contact
    // id. The result is null if the message opened no chat, so the tests assert it before they go
    // on.
    ChatDlg* OpenBobsChat()
    {
        Feed("VAZO0006R^bob@example.com^hi^Bob^1030^$^1001^0^0");
        return ChatManager::Instance().FindChat("c2");
    }

    // The offers the server received, as "<recipient> <file name>".
    std::vector<std::string> Offers() const
    {
        std::vector<std::string> offers;
        for (const std::string& line : m_server->GetReceivedLines()) {
            const Fields fields = DecodeLine(line);
            // The size check has to come first, because fields 1 and 2 are read after it.
            if (fields.size() > 2 && fields[0] == "VAZO0001P" &&
                fields[2].rfind("ZTOP0010C", 0) == 0) {
                const std::string& nested = fields[2];
                // The command code takes indexes 0 to 8, so a search from 10 skips a separator
                // that starts at 9. In "ZTOP0010C&#45;A&#45;B&#45;f.pdf&#45;9" the inner search
                // stops after A and the outer one after B; the name runs from there to the last
                // separator, giving "f.pdf".
                const std::size_t name = nested.find("&#45;", nested.find("&#45;", 10) + 5);
                offers.push_back(fields[1] + " " +
                                 nested.substr(name + 5, nested.rfind("&#45;") - name - 5));
            }
        }
        return offers;
    }

    // Replaces nothing but the contact's ZENTRAVO entry in the store; the command tests need it
    // before they expect the send command to be enabled.
    static void SetOnline(const std::string& id)
    {
        Uin uin;
        uin.network = "ZENTRAVO";
        uin.status = 5;
        GetRizerodStore().SetRizerodUin(id, "ZENTRAVO", uin);
    }

    // The lines the chat window sent to the server that announce a file.
    std::vector<std::string> Announcements() const
    {
        // Matches the raw line, undecoded. The text is checked as well as the code, so an ordinary
        // chat line with the same code is not counted.
        std::vector<std::string> lines;
        for (const std::string& line : m_server->GetReceivedLines())
            if (line.rfind("VAZO0010C", 0) == 0 && line.find("sent file '") != std::string::npos)
                lines.push_back(line);
        return lines;
    }

    testserver::FileProxy m_proxy;
    std::filesystem::path m_file;
};

TEST_F(ChatFilesTest, ADropOnAColleaguesChatOffersEachFile)
{
    ChatDlg* bob = OpenBobsChat();
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(FileRecipientsOf(*bob), std::vector<std::string>{"c2"});
    const std::string missing = (m_dir.path() / "gone.txt").string();

    // The result counts the files that could be offered: one of the two here.
    EXPECT_EQ(OfferFilesToChat(*bob, {m_file.string(), missing}), 1);
    ASSERT_TRUE(WaitUntil([&] { return !Offers().empty(); }));
    EXPECT_EQ(Offers(), std::vector<std::string>{"bob@example.com order 4711.pdf"});
    // The file that could not be sent is named.
    EXPECT_EQ(m_answers.texts,
              (std::vector<std::string>{"Unable to open the file. Make sure it is not used by "
                                        "other programs.",
                                        "Failed to send the document \u2068gone.txt\u2069."}));
    EXPECT_EQ(OperatorTransfers::Instance().Count(), 1u);
}

TEST_F(ChatFilesTest, NothingIsOfferedWithoutRightOrRecipient)
{
    ChatDlg* bob = OpenBobsChat();
    ASSERT_NE(bob, nullptr);
    // A dialog without members has no recipients, which ends the call with 0 and without a message
    // box. A missing right, below, is reported instead.
    ChatDlg nobody;
    EXPECT_TRUE(FileRecipientsOf(nobody).empty());
    EXPECT_EQ(OfferFilesToChat(nobody, {m_file.string()}), 0);
    EXPECT_TRUE(m_answers.texts.empty());

    GetRightsManager().SetRight("APPLICATION_OBJ_SEND_FILE", "0");
    EXPECT_EQ(OfferFilesToChat(*bob, {m_file.string()}), 0);
    EXPECT_FALSE(SendDocumentFromChat(*bob));
    // One text for each of the two refused calls.
    EXPECT_EQ(m_answers.texts,
              (std::vector<std::string>{
                  "You don't have sufficient permision to perform this operation.",
                  "You don't have sufficient permision to perform this operation."}));
    // The condition is never true, so messages are pumped for the whole time limit. An offer sent
    // by mistake gets the chance to arrive before the lists are checked.
    platform::PumpMessagesUntil([] { return false; }, 100);
    EXPECT_TRUE(Offers().empty());
    EXPECT_EQ(OperatorTransfers::Instance().Count(), 0u);
}

TEST_F(ChatFilesTest, SendDocumentOffersTheChosenFile)
{
    ChatDlg* bob = OpenBobsChat();
    ASSERT_NE(bob, nullptr);
    TransferFileDialogs& dialogs = GetTransferFileDialogs();
    const std::string chosen = m_file.string();
    // The chooser refers to the local string, so it may be called only while this test runs.
    dialogs.chooseFileToSend = [&] { return chosen; };
    EXPECT_TRUE(SendDocumentFromChat(*bob));
    // Cancelled: nothing more.
    dialogs.chooseFileToSend = [] { return std::string(); };
    // An empty path means that the operator cancelled, and the call then returns false.
    EXPECT_FALSE(SendDocumentFromChat(*bob));
    dialogs.chooseFileToSend = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return !Offers().empty(); }));
    // WaitUntil stops at the first offer; the extra time would reveal a second one from the
    // cancelled call.
    platform::PumpMessagesUntil([] { return false; }, 100);
    EXPECT_EQ(Offers(), std::vector<std::string>{"bob@example.com order 4711.pdf"});
}

TEST_F(ChatFilesTest, ChatWindowCommandsOfferFilesOnceTheSenderIsInstalled)
{
    ChatDlg* bob = OpenBobsChat();
    ASSERT_NE(bob, nullptr);
    // Set before the first check, so that installing the sender is the only change between
    // disabled and enabled.
    SetOnline("c2");
    EXPECT_FALSE(GetChatCommandState(bob, kChatCmdSendDocument).enabled) << "no sender yet";
    InstallChatFileSender();
    ASSERT_TRUE(GetChatCommandState(bob, kChatCmdSendDocument).enabled);

    // Cancelled choice: no offer, no announcement.
    GetTransferFileDialogs().chooseFileToSend = [] { return std::string(); };
    // True although the choice is cancelled: the result does not tell whether a file was sent,
    // unlike that of SendDocumentFromChat.
    EXPECT_TRUE(RunChatCommand(*bob, kChatCmdSendDocument));
    const std::string chosen = m_file.string();
    GetTransferFileDialogs().chooseFileToSend = [&] { return chosen; };
    EXPECT_TRUE(RunChatCommand(*bob, kChatCmdSendDocument));
    // Offer and announcement are separate lines, so both are awaited before either is examined.
    ASSERT_TRUE(WaitUntil([&] { return Offers().size() == 1 && Announcements().size() == 1; }));
    EXPECT_EQ(Offers(), std::vector<std::string>{"bob@example.com order 4711.pdf"});
    // The chat names the file, not the folder it came from.
    EXPECT_NE(Announcements()[0].find("sent file 'order 4711.pdf'"), std::string::npos);
    EXPECT_EQ(Announcements()[0].find(m_dir.path().string()), std::string::npos);

    // A drop on the card offers the file too; one that cannot be read is named.
    bob->OnDropFile(m_file.string());
    bob->OnDropFile((m_dir.path() / "gone.txt").string());
    ASSERT_TRUE(WaitUntil([&] { return Offers().size() == 2 && Announcements().size() == 2; }));
    platform::PumpMessagesUntil([] { return false; }, 100);
    EXPECT_EQ(Offers().size(), 2u) << "nothing offered for the missing file";
    EXPECT_EQ(Announcements().size(), 2u);
    // Stops the test here if there are no texts, as back() on an empty vector is undefined.
    ASSERT_FALSE(m_answers.texts.empty());
    EXPECT_EQ(m_answers.texts.back(), "Failed to send the document \u2068gone.txt\u2069.");
    EXPECT_EQ(OperatorTransfers::Instance().Count(), 2u);
}

TEST_F(ChatFilesTest, ConferenceFileGoesToEveryOtherMemberNotToTheOperator)
{
    InstallChatFileSender();
    ChatDlg* conference = ChatManager::Instance().OpenConferenceChat("2000", false);
    ASSERT_NE(conference, nullptr);
    conference->AddMember(GetRizerodStore().GetMyId(), false, false, false);
    conference->AddMember("c2", false, false, false);
    SetOnline("c2");
    const std::string chosen = m_file.string();
    GetTransferFileDialogs().chooseFileToSend = [&] { return chosen; };
    ASSERT_TRUE(GetChatCommandState(conference, kChatCmdSendDocument).enabled);
    EXPECT_TRUE(RunChatCommand(*conference, kChatCmdSendDocument));
    ASSERT_TRUE(WaitUntil([&] { return !Offers().empty() && !Announcements().empty(); }));
    platform::PumpMessagesUntil([] { return false; }, 100);
    EXPECT_EQ(Offers(), std::vector<std::string>{"bob@example.com order 4711.pdf"});
    EXPECT_EQ(OperatorTransfers::Instance().Count(), 1u);
}

TEST_F(ChatFilesTest, AColleagueWhoLeavesWhileTheFileIsChosenIsNotToldOfIt)
{
    // Longer than a string keeps in place: the id lives on the heap.
    const std::string carol = "colleague-carol-0042";
    GetRizerodStore().StoreNewRizerod(
        carol, Values({{"name", "Carol"}, {"ZENTRAVO", "carol@example.com"}}), true);
    Feed("VAZO0006R^carol@example.com^hi^Carol^1030^$^1001^0^0");
    ChatDlg* chat = ChatManager::Instance().FindChat(carol);
    ASSERT_NE(chat, nullptr);
    // Shows that the chat holds its own member entry for the id, which the chooser below removes.
    ASSERT_EQ(chat->GetMembers(), std::vector<std::string>{carol});
    SetOnline(carol);
    InstallChatFileSender();
    const std::string chosen = m_file.string();
    // The chooser runs inside RunChatCommand, so the member leaves while the command is under way.
    // A reference into the member list kept across the choice would then point at a destroyed
    // string.
    GetTransferFileDialogs().chooseFileToSend = [&] {
        ChatManager::Instance().OnMemberLeft("carol@example.com", {});
        return chosen;
    };
    EXPECT_TRUE(RunChatCommand(*chat, kChatCmdSendDocument));
    EXPECT_TRUE(chat->GetMembers().empty());
    // Still a contact: the file she was offered goes to her, but the chat she left hears
    // nothing.
    ASSERT_TRUE(WaitUntil([&] { return !Offers().empty(); }));
    platform::PumpMessagesUntil([] { return false; }, 100);
    EXPECT_EQ(Offers(), std::vector<std::string>{"carol@example.com order 4711.pdf"});
    // Checked only after the offer has arrived and further messages were pumped, so that a late
    // announcement would be seen.
    EXPECT_TRUE(Announcements().empty());
}

// Another operator's sign-in ends the session while the operator chooses the file: the chat
// windows go with it, and the gone chat is neither used nor told of the file.
TEST_F(ChatFilesTest, AChatClosedWhileTheFileIsChosenIsNotUsed)
{
    ChatDlg* bob = OpenBobsChat();
    ASSERT_NE(bob, nullptr);
    SetOnline("c2");
    InstallChatFileSender();
    const std::string chosen = m_file.string();
    // The chat goes away while its own command is still running. From here on the test asks the
    // manager and does not touch bob again.
    GetTransferFileDialogs().chooseFileToSend = [&] {
        ChatManager::Instance().CloseAllChatWindows();
        return chosen;
    };
    EXPECT_TRUE(RunChatCommand(*bob, kChatCmdSendDocument));
    EXPECT_TRUE(ChatManager::Instance().GetAllChats().empty());
    ASSERT_TRUE(WaitUntil([&] { return !Offers().empty(); }));
    platform::PumpMessagesUntil([] { return false; }, 100);
    EXPECT_TRUE(Announcements().empty());
}

} // namespace
