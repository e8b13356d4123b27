// The close sequence and the sign-out asked for while a dialog, a message box or a menu runs
// its own loop.

#include "core/chat_database.h"
#include "core/main_frame_interface.h"
#include "core/message_box.h"
#include "platform/win/message.h"
#include "preferences/ui/preferences_control.h"
#include "preferences/ui/preferences_dlg.h"
#include "server/session_context.h"
#include "shell/ui/main_frame.h"
#include "tests/shell/ui/main_frame_fixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPoint>
#include <QTimer>

#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace vexlo::test {
namespace {

enum class Loop { Dialog, MessageBox, Menu };
enum class Action { Exit, SignOut };

const char* Name(Loop loop)
{
    switch (loop) {
    case Loop::Dialog:
        return "Dialog";
    case Loop::MessageBox:
        return "MessageBox";
    case Loop::Menu:
        break;
    }
    return "Menu";
}

void PrintTo(Loop loop, std::ostream* out)
{
    *out << Name(loop);
}

void PrintTo(Action action, std::ostream* out)
{
    *out << (action == Action::Exit ? "Exit" : "SignOut");
}

class ActionInsideALoopTest : public MainFrameTest,
                              public ::testing::WithParamInterface<std::tuple<Loop, Action>>
{
};

// An exit (a termination signal's, the tray's, a restart's) or the tray's sign-out arrives
// inside the loop: the code that opened the loop, a window's or a plug-in's, goes on when it
// returns, so the close or sign-out that frees those windows, empties the stores and closes
// the plug-ins' libraries must wait until it has returned.
TEST_P(ActionInsideALoopTest, TheLoopEndsFirstAndTheActionRunsAfterItReturned)
{
    const auto [loop, action] = GetParam();
    CMainFrame& frame = MakeFrame();
    SetMainFrameInterface(&frame);
    SessionContext& session = GetSessionContext();
    session.signedIn = true;
    session.signedOut = false;
    const auto done = [&] {
        return action == Action::Exit ? frame.IsClosing() : session.signedOut;
    };
    std::optional<bool> doneInside;
    bool stillOpen = false;
    const auto insideTheLoop = [&](QWidget* loopWindow) {
        if (action == Action::Exit) {
            // What the program's message pump does in any loop: the posted exits are run, a
            // second one (the tray's after a signal's) in the same turn.
            platform::PostMessage(frame.GetSafeHwnd(), platform::WM_CLOSE, 0, 0);
            platform::PostMessage(frame.GetSafeHwnd(), platform::WM_CLOSE, 0, 0);
            platform::PumpMessages();
        } else {
            frame.RunTrayCommand(kSignOutCommandId);
        }
        doneInside = done();
        stillOpen = loopWindow->isVisible();
        // Left open, the test ends the loop itself.
        if (stillOpen)
            loopWindow->close();
    };
    switch (loop) {
    case Loop::Dialog: {
        QDialog dialog(&frame);
        QTimer::singleShot(0, &dialog, [&] { insideTheLoop(&dialog); });
        dialog.exec();
        break;
    }
    case Loop::MessageBox: {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Question"), QStringLiteral("Go on?"),
                        QMessageBox::Yes | QMessageBox::No, &frame);
        QTimer::singleShot(0, &box, [&] { insideTheLoop(&box); });
        EXPECT_NE(box.exec(), QMessageBox::Yes);
        break;
    }
    case Loop::Menu: {
        QMenu menu(&frame);
        menu.addAction(QStringLiteral("Item"));
        QTimer::singleShot(0, &menu, [&] { insideTheLoop(&menu); });
        EXPECT_EQ(menu.exec(QPoint(20, 20)), nullptr);
        break;
    }
    }
    ASSERT_TRUE(doneInside.has_value()) << "the loop did not run";
    EXPECT_FALSE(*doneInside) << "it ran inside the loop";
    EXPECT_FALSE(stillOpen) << "the loop's window stayed open";
    EXPECT_FALSE(done());
    // Now it runs, from the event loop; the close also ends the message loop.
    for (int turn = 0; turn < 100 && !done(); ++turn)
        QCoreApplication::processEvents();
    EXPECT_TRUE(done());
    EXPECT_EQ(platform::PumpMessages(), action != Action::Exit);
    if (action == Action::SignOut) {
        ASSERT_NE(m_login, nullptr);
        EXPECT_TRUE(m_login->shown);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Loops, ActionInsideALoopTest,
    ::testing::Combine(::testing::Values(Loop::Dialog, Loop::MessageBox, Loop::Menu),
                       ::testing::Values(Action::Exit, Action::SignOut)),
    [](const ::testing::TestParamInfo<std::tuple<Loop, Action>>& info) {
        return std::string(std::get<1>(info.param) == Action::Exit ? "Exit" : "SignOut") +
               "Inside" + Name(std::get<0>(info.param));
    });

// The tray's sign-out chosen again while the sign-out asks whether to keep the preferences'
// changes: the question is asked once, and the operator's answer counts.
TEST_F(MainFrameTest, ASecondSignOutDuringTheSignOutsQuestionLeavesTheAnswerToTheOperator)
{
    class Answers final : public MessageBoxPresenter
    {
    public:
        explicit Answers(CMainFrame& frame) : m_frame(frame) {}
        int Show(const MessageBoxRequest& request) override
        {
            texts.push_back(request.text);
            if (texts.size() == 1)
                m_frame.RunTrayCommand(kSignOutCommandId);
            return IDYES;
        }
        std::vector<std::string> texts;

    private:
        CMainFrame& m_frame;
    };

    CMainFrame& frame = MakeFrame();
    SessionContext& session = GetSessionContext();
    session.settings.SetIntSetting("SoundEnabled", 1, true);
    session.signedIn = true;
    session.signedOut = false;
    session.sessionReady = true;
    // A signed-in session has its archive open (a sign-out closes it): the saved preferences
    // store their notification settings there.
    ASSERT_TRUE(ReopenChatsDatabase());
    frame.GetRouter().UpdateCommandUI();
    ASSERT_TRUE(frame.GetRouter().Invoke(kCmdPreferences));
    PreferencesDlg* window = GetOpenPreferencesDlg();
    ASSERT_NE(window, nullptr);
    window->FindControl(755)->SetCheck(0); // "Enable sounds"
    Answers answers(frame);
    SetMessageBoxPresenter(&answers);
    frame.GetRouter().Execute(kSignOutCommandId);
    SetMessageBoxPresenter(nullptr);
    EXPECT_EQ(answers.texts,
              std::vector<std::string>{"Preferences will be closed. Do you want to save changes?"});
    EXPECT_EQ(GetOpenPreferencesDlg(), nullptr);
    EXPECT_EQ(session.settings.GetStringSetting("SoundEnabled"), "0");
    EXPECT_TRUE(session.signedOut);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
} // namespace vexlo::test
