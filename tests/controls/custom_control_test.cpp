/*
 * Exercises a toolbar control that passes presses on to a plug-in, judged by the lines the plug-in
 * writes to the log. The fixture loads the test plug-in before it builds the window, toolbar and
 * control; a test then binds an owner and a command, calls OnClick itself and looks at a
 * LogCapture opened beforehand. With a pop-up attached, OnClick returns after the menu has closed,
 * so the keys that answer it must be queued before the call. The icon test at the end needs
 * neither plug-in nor window.
 */
#include "controls/custom_control.h"

#include "tests/core/plugins/plugin_test_support.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QToolBar>

#include <functional>
#include <string>

using namespace vexlo;

namespace {

// The test plug-in's report of a press (tests/core/plugins/good_plugin.cpp).
std::string PressLine(int value, int x, int y, const std::string& parameter)
{
    // The record size comes from this build's own sizeof, so the line matches when the plug-in
    // reports the same size; with another record layout the expected line would not be found.
    return "TestGood:press " + std::to_string(value) + " size " +
           std::to_string(sizeof(ButtonPressRecord)) + " at " + std::to_string(x) + "," +
           std::to_string(y) + " parameter " + parameter + " 0 0";
}

class CustomControlTest : public test::PluginHostFixture
{
protected:
    static void SetUpTestSuite() { test::EnsureQApplication(); }

    void SetUp() override
    {
        PluginHostFixture::SetUp();
        ASSERT_NE(LoadTestPlugin("good_plugin"), nullptr);
        m_bar = new QToolBar(&m_window);
        m_window.addToolBar(m_bar);
        // The control is a child of the bar and the bar a child of m_window, so Qt deletes both
        // with the window; the raw pointers own nothing.
        m_control = new CustomControl(m_bar);
        m_control->setText(QStringLiteral("Plug-in"));
        m_bar->addAction(m_control);
        m_window.resize(400, 200);
        m_window.show();
    }

    // Answers the pop-up that the press opens: `keys` go to it once it shows.
    void AnswerPopup(std::vector<int> keys)
    {
        // A zero timer fires in the event loop that runs while the menu is open, so this must be
        // queued before OnClick. The keys are captured by copy because AnswerPopup has returned by
        // then.
        QTimer::singleShot(0, [keys] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (int key : keys) {
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
                QApplication::sendEvent(menu, &press);
            }
        });
    }

    QMainWindow m_window;
    QToolBar* m_bar = nullptr;
    CustomControl* m_control = nullptr;
};

TEST_F(CustomControlTest, PressSendsTheRecordSizedByThisBuild)
{
    test::LogCapture log;
    m_control->SetPluginItem(nullptr, u"TestGood", u"Press", 7);
    m_control->SetParameter(u"shop=1");
    m_control->OnClick(false, QPoint(12, 5));
    EXPECT_EQ(log.Count(PressLine(0, 12, 5, "shop=1")), 1);
    // The 7 is what GetValue hands back, while the reported press carries 0 because no pop-up
    // entry was chosen.
    EXPECT_EQ(m_control->GetValue(), 7u);
}

TEST_F(CustomControlTest, NothingIsSentWithoutOwnerOrCommandOrWhenDisabled)
{
    test::LogCapture log;
    m_control->OnClick(false, QPoint(1, 1)); // neither
    m_control->SetPluginItem(nullptr, u"TestGood", u"", 0);
    m_control->OnClick(false, QPoint(1, 1)); // no command
    m_control->SetPluginItem(nullptr, u"", u"Press", 0);
    // Disabling is what stops this press: the owner from the earlier call and the command from the
    // last one are both in place by now.
    m_control->setEnabled(false);
    m_control->OnClick(false, QPoint(1, 1));
    EXPECT_TRUE(log.Lines().empty());
    // What was set stays: a later call with empty parts keeps owner and command.
    EXPECT_EQ(m_control->GetOwner(), u"TestGood");
    EXPECT_EQ(m_control->GetCommand(), u"Press");
}

TEST_F(CustomControlTest, PopupChoiceIsSentWithItsIdAndNoChoiceSendsNothing)
{
    test::LogCapture log;
    m_control->SetPluginItem(nullptr, u"TestGood", u"Press", 0);
    platform::Menu popup;
    popup.AppendMenu(platform::MF_STRING, 4001, "First");
    popup.AppendMenu(platform::MF_STRING, 4002, "Second");
    m_control->SetPopupMenu(popup);

    AnswerPopup({Qt::Key_Escape});
    m_control->OnClick(false, QPoint(3, 4));
    EXPECT_TRUE(log.Lines().empty());

    // The first Down highlights 4001, the second 4002, and Return picks it.
    AnswerPopup({Qt::Key_Down, Qt::Key_Down, Qt::Key_Return});
    m_control->OnClick(false, QPoint(3, 4));
    EXPECT_EQ(log.Count(PressLine(4002, 3, 4, "")), 1);
}

// The plug-in's buttons may be made again while the pop-up is open (the old button and its
// widget go): the menu stays open and the operator's choice still reaches the plug-in.
TEST_F(CustomControlTest, ButtonFreedWhileItsPopupIsOpenStillSendsTheChoice)
{
    test::LogCapture log;
    m_control->SetPluginItem(nullptr, u"TestGood", u"Press", 0);
    m_control->SetParameter(u"row=2");
    platform::Menu popup;
    popup.AppendMenu(platform::MF_STRING, 4001, "First");
    popup.AppendMenu(platform::MF_STRING, 4002, "Second");
    m_control->SetPopupMenu(popup);

    CustomControl* pressed = m_control;
    bool menuStayed = false;
    QTimer::singleShot(0, [this, &menuStayed] {
        // QPointer turns null if deleting the control also destroys the menu, which is how
        // menuStayed tells the two outcomes apart.
        const QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        delete m_control;
        // The deleted control has left its parent's child list, so the window does not delete it a
        // second time.
        m_control = nullptr;
        menuStayed = !menu.isNull();
        if (!menu)
            return;
        for (int key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(menu, &press);
        }
    });
    pressed->OnClick(false, QPoint(3, 4));
    EXPECT_TRUE(menuStayed);
    EXPECT_EQ(log.Count(PressLine(4002, 3, 4, "row=2")), 1);
}

TEST(CustomControlIconTest, PluginIconBecomesASixteenPixelIcon)
{
    test::EnsureQApplication();
    QPixmap picture(48, 48);
    picture.fill(Qt::red);
    const QIcon original(picture);
    CustomControl control;
    // Owner and command are empty here: the icon is taken even when there is no plug-in to press.
    control.SetPluginItem(&original, u"", u"", 0);
    ASSERT_FALSE(control.GetCustomIcon().IsNull());
    EXPECT_EQ(control.GetCustomIcon().GetIcon().availableSizes().value(0), QSize(16, 16));
    EXPECT_FALSE(control.icon().isNull());
}

} // namespace
