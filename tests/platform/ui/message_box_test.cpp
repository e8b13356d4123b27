#include "platform/ui/message_box.h"

#include "core/message_box.h"
#include "core/service_registry.h"
#include "platform/ui/message_pump.h"
#include "platform/win/message.h"
#include "tests/support/cut_texts.h"
#include "tests/support/temp_home.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QSize>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace vexlo;

namespace {

// The product name in a box's title reads the settings, which live in the process-wide
// registry under the XDG config folder: keep this test program's away from the user's.
[[maybe_unused]] const bool g_xdgHome = vexlo::test::UseXdgHomeForWholeRun();

// What the box looked like when it was answered.
struct Seen
{
    QString title;
    QString heading;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool onGuiThread = false;
    bool everyLabelPlain = true;
    const void* parent = nullptr; // compared only, never followed
    std::vector<std::string> cut; // captions and labels shown cut off
    QSize size;
};

class TaskMessageBoxTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { vexlo::test::EnsureQApplication(); }

    void SetUp() override { SetMessageBoxPresenter(&m_presenter); }
    void TearDown() override { SetMessageBoxPresenter(nullptr); }

    // Asks for the box on a worker thread, answers it Yes once shown, and gives back what the
    // worker got (-1 when nothing came back within 30 s).
    int ShowFromAWorkerAnsweredYes(const MessageBoxRequest& request)
    {
        std::atomic<int> result{-1};
        std::thread worker([&] { result = m_presenter.Show(request); });
        AnswerWhen([] { return true; }, QMessageBox::Yes);
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (result != -1)
                loop.quit();
        });
        poll.start(5);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        worker.join();
        return result;
    }

    // Once `ready` holds and a message box is modal, records it and presses `button`
    // (or Escape when `button` is NoButton). Gives up after a guard time against hangs.
    void AnswerWhen(std::function<bool()> ready, QMessageBox::StandardButton button)
    {
        auto* timer = new QTimer;
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        QObject::connect(timer, &QTimer::timeout, [this, timer, clock, ready, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !ready()) {
                if (clock->elapsed() > 20000) {
                    if (box)
                        box->reject();
                    timer->deleteLater();
                }
                return;
            }
            m_seen.title = box->windowTitle();
            m_seen.heading = box->text();
            m_seen.text = box->informativeText();
            m_seen.icon = box->icon();
            m_seen.buttons = box->standardButtons();
            m_seen.onGuiThread = QThread::currentThread() == qApp->thread();
            m_seen.parent = box->parentWidget();
            m_seen.cut = test::CutTexts(*box);
            m_seen.size = box->size();
            m_seen.everyLabelPlain = true;
            for (QLabel* label : box->findChildren<QLabel*>())
                if (!label->text().isEmpty() && label->textFormat() != Qt::PlainText)
                    m_seen.everyLabelPlain = false;
            if (button == QMessageBox::NoButton) {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(box, &escape);
            } else
                box->button(button)->click();
            timer->stop();
            timer->deleteLater();
        });
        timer->start(10);
    }

    static MessageBoxRequest Request(int buttons, bool error = false)
    {
        MessageBoxRequest request;
        request.buttons = buttons;
        request.title = "Vexlo Pro";
        request.heading = "Information";
        request.text = "Sign out now?";
        request.error = error;
        return request;
    }

    platform::ui::TaskMessageBox m_presenter;
    Seen m_seen;
};

} // namespace

TEST_F(TaskMessageBoxTest, ButtonSetsShowTheirButtonsAndAnswerThePressedOne)
{
    using SB = QMessageBox::StandardButton;
    const struct
    {
        int set;
        QMessageBox::StandardButtons shown;
        SB press;
        int result;
    } cases[] = {
        {MB_OK, SB::Ok, SB::Ok, IDOK},
        {MB_OKCANCEL, SB::Ok | SB::Cancel, SB::Ok, IDOK},
        {MB_OKCANCEL, SB::Ok | SB::Cancel, SB::Cancel, IDCANCEL},
        {MB_YESNO, SB::Yes | SB::No, SB::Yes, IDYES},
        {MB_YESNO, SB::Yes | SB::No, SB::No, IDNO},
        {MB_YESNOCANCEL, SB::Yes | SB::No | SB::Cancel, SB::Cancel, IDCANCEL},
        {MB_YESNOCANCEL, SB::Yes | SB::No | SB::Cancel, SB::No, IDNO},
        {99, SB::Ok, SB::Ok, IDOK}, // any other set: the box's default OK
    };
    for (const auto& c : cases) {
        AnswerWhen([] { return true; }, c.press);
        EXPECT_EQ(m_presenter.Show(Request(c.set)), c.result) << "set " << c.set;
        EXPECT_EQ(m_seen.buttons, c.shown) << "set " << c.set;
    }
}

// A colleague's file name or a server's words in a box stay characters: no picture is
// loaded from a path, no link opens.
TEST_F(TaskMessageBoxTest, TextsFromOutsideAreShownAsPlainText)
{
    const QString nick = QStringLiteral("<img src=\"/dev/zero\"><a href='file:///'>x</a>");
    MessageBoxRequest request = Request(MB_OK);
    request.heading = nick.toStdString();
    request.text = "Operator refused to receive the document: " + nick.toStdString() + ".";
    AnswerWhen([] { return true; }, QMessageBox::Ok);
    EXPECT_EQ(m_presenter.Show(request), IDOK);
    EXPECT_TRUE(m_seen.everyLabelPlain);
    EXPECT_EQ(m_seen.heading, nick);
}

// Server words, file paths and error lists can be long: at a larger font the box still fits
// a small screen and shows its buttons and texts whole.
TEST_F(TaskMessageBoxTest, LongTextsAtALargerFontFitASmallScreen)
{
    const test::LargerFont font(14);
    const std::string sentence =
        "The document could not be sent because the operator's connection to the server was "
        "closed while the transfer was still running; try again when the operator is back.";
    std::string lines;
    for (int i = 0; i < 6; ++i)
        lines += sentence + "\n";
    const std::string path = "/home/operator/" + std::string(20, 'x') + "/" + std::string(40, 'y') +
                             "/" + std::string(60, 'z') + ".txt";
    const std::pair<const char*, std::string> texts[] = {
        {"sentence", sentence},
        {"several lines", lines},
        {"path without spaces", "Cannot open " + path},
    };
    for (const auto& [name, text] : texts) {
        MessageBoxRequest request = Request(MB_YESNOCANCEL);
        request.heading = sentence;
        request.text = text;
        AnswerWhen([] { return true; }, QMessageBox::Cancel);
        EXPECT_EQ(m_presenter.Show(request), IDCANCEL) << name;
        for (const std::string& cut : m_seen.cut)
            ADD_FAILURE() << name << ": " << cut;
        EXPECT_LE(m_seen.size.width(), test::kSmallScreenWidth) << name;
        EXPECT_LE(m_seen.size.height(), test::kSmallScreenHeight) << name;
    }
}

// The window a box belongs to can be closed while the box is open (a sign-in started from
// elsewhere closes the preferences window): the box goes with it and counts as no answer.
TEST_F(TaskMessageBoxTest, ABoxWhoseWindowIsClosedUnderItAnswersNothing)
{
    QPointer<QWidget> owner = new QWidget;
    owner->show();
    QTimer::singleShot(0, [&owner] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        EXPECT_NE(box, nullptr);
        delete owner.data();
    });
    MessageBoxRequest request = Request(MB_YESNO);
    request.parent = owner.data();
    EXPECT_EQ(m_presenter.Show(request), 0);
    EXPECT_TRUE(owner.isNull());
}

TEST_F(TaskMessageBoxTest, EscapeAnswersCancelOrNo)
{
    AnswerWhen([] { return true; }, QMessageBox::NoButton);
    EXPECT_EQ(m_presenter.Show(Request(MB_YESNOCANCEL)), IDCANCEL);
    AnswerWhen([] { return true; }, QMessageBox::NoButton);
    EXPECT_EQ(m_presenter.Show(Request(MB_YESNO)), IDNO);
    AnswerWhen([] { return true; }, QMessageBox::NoButton);
    EXPECT_EQ(m_presenter.Show(Request(MB_OKCANCEL)), IDCANCEL);
    AnswerWhen([] { return true; }, QMessageBox::NoButton);
    EXPECT_EQ(m_presenter.Show(Request(MB_OK)), IDOK);
}

TEST_F(TaskMessageBoxTest, TitleHeadingTextAndIconComeFromTheRequest)
{
    AnswerWhen([] { return true; }, QMessageBox::Ok);
    m_presenter.Show(Request(MB_OK, true));
    EXPECT_EQ(m_seen.title, "Vexlo Pro");
    EXPECT_EQ(m_seen.heading, "Information");
    EXPECT_EQ(m_seen.text, "Sign out now?");
    EXPECT_EQ(m_seen.icon, QMessageBox::Critical);

    AnswerWhen([] { return true; }, QMessageBox::Ok);
    ShowTaskMessageBox(nullptr, MB_OK, "Saved.", "Done", false);
    EXPECT_EQ(m_seen.heading, "Done");
    EXPECT_EQ(m_seen.text, "Saved.");
    EXPECT_EQ(m_seen.icon, QMessageBox::Information);
    EXPECT_FALSE(m_seen.title.isEmpty()); // the product name
}

TEST_F(TaskMessageBoxTest, BoxAskedForOnAWorkerIsShownOnTheGuiThread)
{
    EXPECT_EQ(ShowFromAWorkerAnsweredYes(Request(MB_YESNO)), IDYES);
    EXPECT_TRUE(m_seen.onGuiThread);
}

// A worker asks for a box on a window that the operator closes before the GUI thread gets to
// the request (a download reporting to the dialog that started it): the box is still shown,
// on the main window, and never on the window that is gone.
TEST_F(TaskMessageBoxTest, ABoxAskedForOnAWorkerOutlivesItsWindowClosedMeanwhile)
{
    auto* owner = new QWidget;
    owner->show();
    const void* ownerAddress = owner;
    // Posted before the worker's request, so the window is gone when the request is run.
    QMetaObject::invokeMethod(
        qApp, [owner] { delete owner; }, Qt::QueuedConnection);
    MessageBoxRequest request = Request(MB_YESNO);
    request.parent = owner;
    EXPECT_EQ(ShowFromAWorkerAnsweredYes(request), IDYES);
    EXPECT_TRUE(m_seen.onGuiThread);
    EXPECT_NE(m_seen.parent, ownerAddress);
}

TEST_F(TaskMessageBoxTest, ModalBoxInAServerMessageHandlerLetsTheConnectionThreadQueue)
{
    // The program's main loop: Qt pumps the message queue, the bus is set up on it.
    platform::ui::MessagePump pump;
    ASSERT_EQ(ServiceRegistryInit(), 1);

    int ids[2] = {1, 2};
    std::vector<int> ran;
    std::atomic<bool> connectionQueued{false};
    bool queuedWhileBoxWasOpen = false;
    std::thread connection;
    RegisterService(
        u"System/HandleMessage",
        [&](platform::WPARAM, platform::LPARAM job, platform::LPARAM) -> platform::LRESULT {
            const int id = *reinterpret_cast<int*>(job);
            ran.push_back(id);
            if (id == 1) {
                connection = std::thread([&] {
                    QueueServerMessage(reinterpret_cast<ServerMessageJob*>(&ids[1]));
                    connectionQueued = true;
                });
                AnswerWhen([&] { return connectionQueued.load(); }, QMessageBox::Ok);
                ShowMessageBox("A visitor left.", MB_OK, nullptr);
                queuedWhileBoxWasOpen = connectionQueued;
            }
            return 1;
        });

    QueueServerMessage(reinterpret_cast<ServerMessageJob*>(&ids[0]));
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (ran.size() == 2)
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    if (connection.joinable())
        connection.join();

    EXPECT_TRUE(queuedWhileBoxWasOpen);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    ServiceRegistryShutdown();
}
