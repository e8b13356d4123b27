// Dropping onto a chat window's card: files dragged from the desktop are offered to the
// chat's colleague through the server link; dragged text never is, whatever it reads as.

#include "conversations/chat_commands.h"
#include "conversations/chat_dlg.h"
#include "conversations/chat_files.h"
#include "conversations/chat_manager.h"
#include "conversations/ui/drop_target.h"
#include "server/transfer_handler.h"
#include "tests/conversations/chat_fixture.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"
#include "testserver/file_proxy.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace vexlo;
using namespace vexlo::test;

namespace {

class ChatDropTest : public ChatFixture
{
protected:
    void SetUp() override
    {
        EnsureQApplication();
        ChatFixture::SetUp();
        StartServer([this](testserver::TestServer& server) {
            server.Always(testserver::LoginRule());
            m_proxy.Install(server);
        });
        UseProfile(kOwnLogin);
        ASSERT_TRUE(SignIn());
        platform::PumpMessages();
        LoadContacts();
        GetSessionContext().loginInfo.fileProxy = m_server->GetAddress("localhost");
        GetRightsManager().SetRight("APPLICATION_OBJ_SEND_FILE", "1");
        InstallChatFileSender();
        m_file = m_dir.path() / "order 4711.pdf";
        std::ofstream(m_file) << "the order";
        m_card = std::make_unique<QWidget>();
    }

    void TearDown() override
    {
        m_card.reset();
        SetChatFileSender(nullptr);
        OperatorTransfers::Instance().StopAll();
        platform::PumpMessages();
        ChatFixture::TearDown();
    }

    // Bob's chat, with Bob online, and its card taking drops as the chat window's does.
    ChatDlg* OpenBobsChat()
    {
        Feed("VAZO0006R^bob@example.com^hi^Bob^1030^$^1001^0^0");
        Uin uin;
        uin.network = "ZENTRAVO";
        uin.status = 5;
        GetRizerodStore().SetRizerodUin("c2", "ZENTRAVO", uin);
        ChatDlg* bob = ChatManager::Instance().FindChat("c2");
        if (bob)
            new DropTarget(MakeChatDragTarget(bob, m_card.get()), m_card.get());
        return bob;
    }

    // Drags the data onto the card and drops it, as the desktop does; whether the card
    // took the drag.
    bool DragAndDrop(const QMimeData& data)
    {
        const QPoint at(10, 10);
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(m_card.get(), &enter);
        QDragMoveEvent over(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                            Qt::NoModifier);
        QApplication::sendEvent(m_card.get(), &over);
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                        Qt::NoModifier);
        QApplication::sendEvent(m_card.get(), &drop);
        return over.isAccepted();
    }

    // The offers the server received, as "<recipient> <file name>".
    std::vector<std::string> Offers() const
    {
        std::vector<std::string> offers;
        for (const std::string& line : m_server->GetReceivedLines()) {
            const Fields fields = DecodeLine(line);
            if (fields.size() > 2 && fields[0] == "VAZO0001P" &&
                fields[2].rfind("ZTOP0010C", 0) == 0) {
                const std::string& nested = fields[2];
                const std::size_t name = nested.find("&#45;", nested.find("&#45;", 10) + 5);
                offers.push_back(fields[1] + " " +
                                 nested.substr(name + 5, nested.rfind("&#45;") - name - 5));
            }
        }
        return offers;
    }

    testserver::FileProxy m_proxy;
    std::filesystem::path m_file;
    std::unique_ptr<QWidget> m_card;
};

TEST_F(ChatDropTest, DraggedTextIsNeverSentAsAFileButDroppedFilesAre)
{
    ChatDlg* bob = OpenBobsChat();
    ASSERT_NE(bob, nullptr);
    ASSERT_TRUE(bob->CanTakeDrop());
    const QString local = QString::fromStdString(m_file.string());
    const QString address = QUrl::fromLocalFile(local).toString();

    // Text a colleague wrote, selected and dragged here: a path, a file address, a web
    // address, and every kind of hostile text.
    struct TextDrop
    {
        std::string name;
        std::vector<QUrl> urls;
        QString text;
    };
    std::vector<TextDrop> drops = {
        {"path", {}, QStringLiteral("/etc/hostname")},
        {"file address", {}, QStringLiteral("file:///etc/hostname")},
        {"path of a file that is there", {}, local},
        {"its address", {}, address},
        {"its address with blanks around", {}, QStringLiteral("  ") + address + "\n"},
        {"a link from a browser",
         {QUrl(QStringLiteral("https://example.com/x"))},
         QStringLiteral("https://example.com/x")},
    };
    for (const HostileText& row : HostileTexts())
        drops.push_back({row.name, {}, QString::fromStdString(row.text)});
    for (const TextDrop& c : drops) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        if (!c.urls.empty())
            data.setUrls(QList<QUrl>(c.urls.begin(), c.urls.end()));
        data.setText(c.text);
        EXPECT_FALSE(DragAndDrop(data)) << "the card refuses text";
    }
    EXPECT_TRUE(m_answers.texts.empty());
    EXPECT_EQ(OperatorTransfers::Instance().Count(), 0u);

    // A file from the desktop, its address beside it as text, is offered once.
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(local)});
    file.setText(address);
    EXPECT_TRUE(DragAndDrop(file));
    ASSERT_TRUE(WaitUntil([&] { return !Offers().empty(); }));
    // The server reads the link in order: an offer from any text drop would stand first.
    EXPECT_EQ(Offers(), std::vector<std::string>{"bob@example.com order 4711.pdf"});
    EXPECT_EQ(OperatorTransfers::Instance().Count(), 1u);
}

} // namespace
