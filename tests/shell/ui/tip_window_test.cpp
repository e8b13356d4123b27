// The tip of the day: which tip a new window shows first, "Next Tip" through the end of the
// list, what "Close" and Escape store, and when the start-up call shows nothing.

#include "shell/ui/tip_window.h"

#include "core/texts.h"
#include "server/session_context.h"
#include "shell/tip_holder.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPushButton>

namespace vexlo {
namespace {

// Drives the one process-wide TipHolder through its real window and checks both what is on screen
// and what has reached the stored settings. Each test starts from stored flag 1, index 0 and
// communicator mode off, then opens the window with Show, whose first argument tells the menu
// command (true) from the start-up call (false). Window and Click act on whatever window the
// holder has at that moment, so Show must come first. Stored reads a value back past the in-memory
// map.
class TipWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Static, so it is built on the first call and lasts until the process ends; TipIndexTest
        // inherits this function and its suite runs it again against the same home.
        static test::ScopedXdgHome home;
        test::EnsureQApplication();
    }

    void SetUp() override
    {
        GetSessionContext().SetCommunicatorMode(false);
        Store(1, 0);
    }

    void TearDown() override
    {
        // The holder keeps a closed window hidden, so without this the next test would get this
        // test's window instead of a new one.
        TipHolder::Instance().Destroy();
        GetSessionContext().SetCommunicatorMode(false);
        Store(1, 0);
    }

    static void Store(int atStartup, int index)
    {
        Preferences& settings = GetSessionContext().settings;
        settings.SetIntSetting("TipAtStartUp", atStartup, true);
        settings.SetIntSetting("TipIndex", index, true);
    }

    // What the registry holds for the key (the map's value is put back after).
    static std::string Stored(const std::string& key)
    {
        Preferences& settings = GetSessionContext().settings;
        const std::string kept = settings.GetStringSetting(key);
        // A marker in the map: should the load bring nothing in, the caller sees "unread" and
        // fails, rather than passing on the value left in memory.
        settings.SetAt(key, "unread");
        settings.LoadSettingFromRegistry(key);
        const std::string stored = settings.GetStringSetting(key);
        settings.SetAt(key, kept);
        return stored;
    }

    static TipWindow& Window()
    {
        TipWindow* window = TipHolder::Instance().GetWindow();
        EXPECT_NE(window, nullptr);
        return *window;
    }

    static void Click(int id)
    {
        auto* button = qobject_cast<QPushButton*>(Window().GetDlgItem(id));
        // A failed ASSERT leaves only this function; the calling test goes on.
        ASSERT_NE(button, nullptr);
        button->click();
    }
};

TEST_F(TipWindowTest, FirstShownIsTheSecondTipAndCloseStoresTwo)
{
    TipHolder::Instance().Show(true, nullptr);
    TipWindow& window = Window();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.GetTipText(), LoadResString(34830));
    EXPECT_FALSE(window.GetTipText().empty());
    EXPECT_TRUE(window.GetShowAtStartupBox()->isChecked());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tip of the Day"));

    Click(TipWindow::kCloseId);
    EXPECT_FALSE(window.isVisible());
    // The list starts at 34829 as place 0, so the tip shown, 34830, is place 1, and closing stores
    // the place after it.
    EXPECT_EQ(Stored("TipIndex"), "2");
    EXPECT_EQ(Stored("TipAtStartUp"), "1");
}

struct IndexCase
{
    const char* name;
    int stored;
    bool communicator;
    std::uint32_t first;  // string id shown first
    std::uint32_t second; // after "Next Tip"
};

// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const IndexCase& c, std::ostream* os)
{
    *os << c.name;
}

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class TipIndexTest : public TipWindowTest, public ::testing::WithParamInterface<IndexCase>
{
};

TEST_P(TipIndexTest, ShowsTheTipsInTurn)
{
    const IndexCase& c = GetParam();
    GetSessionContext().SetCommunicatorMode(c.communicator);
    // Mode and index are set before Show, since the first tip follows from both.
    Store(1, c.stored);
    TipHolder::Instance().Show(true, nullptr);
    EXPECT_EQ(Window().GetTipText(), LoadResString(c.first));
    Click(TipWindow::kNextTipId);
    EXPECT_EQ(Window().GetTipText(), LoadResString(c.second));
}

// Both lists hold twelve tips, from 34829 and from 34841, and the first shown is the one after the
// stored index: 10 gives 34829 + 11 = 34840, and the next wraps to 34829. Stored 11 wraps at once.
// Out of range, 12 and -3 show the same tips as 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, TipIndexTest,
    ::testing::Values(IndexCase{"FromTheStart", 0, false, 34830, 34831},
                      IndexCase{"WrapsAfterTheTwelfth", 10, false, 34840, 34829},
                      IndexCase{"LastStoredWrapsAtOnce", 11, false, 34829, 34830},
                      IndexCase{"IndexTooLarge", 12, false, 34830, 34831},
                      IndexCase{"IndexNegative", -3, false, 34830, 34831},
                      IndexCase{"CommunicatorList", 0, true, 34842, 34843},
                      IndexCase{"CommunicatorWraps", 10, true, 34852, 34841}),
    [](const ::testing::TestParamInfo<IndexCase>& info) { return info.param.name; });

// Escape drops the unchecked box as well: the window is kept for the rest of the run, and a
// later sign-in's start-up call shows it with the box as stored, so "Close" then stores 1.
TEST_F(TipWindowTest, EscapeStoresNothingAndALaterStartUpCallSeesTheStoredFlag)
{
    for (const bool nextTipFirst : {false, true}) {
        SCOPED_TRACE(nextTipFirst ? "unchecked, then Next Tip" : "unchecked");
        // The round before ended with "Close", which stores an index, so the start values are
        // written again.
        Store(1, 0);
        TipHolder::Instance().Show(true, nullptr);
        TipWindow& window = Window();
        window.GetShowAtStartupBox()->setChecked(false);
        if (nextTipFirst)
            Click(TipWindow::kNextTipId);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&window, &escape);
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(Stored("TipAtStartUp"), "1");
        // In the second round "Next Tip" has moved the shown tip on, yet the stored index is still
        // 0.
        EXPECT_EQ(Stored("TipIndex"), "0");

        TipHolder::Instance().Show(false, nullptr);
        EXPECT_TRUE(window.isVisible());
        EXPECT_TRUE(window.GetShowAtStartupBox()->isChecked());
        Click(TipWindow::kCloseId);
        EXPECT_EQ(Stored("TipAtStartUp"), "1");
        TipHolder::Instance().Destroy();
    }
}

TEST_F(TipWindowTest, StartUpCallShowsNothingWhenTurnedOffButTheCommandDoes)
{
    Store(0, 0);
    TipHolder::Instance().Show(false, nullptr);
    TipWindow* window = TipHolder::Instance().GetWindow();
    // The window is made even when the start-up call leaves it hidden; the command below then
    // shows this same one.
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isVisible());

    TipHolder::Instance().Show(true, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->GetShowAtStartupBox()->isChecked());
    // Turned on again and closed: the next start shows tips.
    window->GetShowAtStartupBox()->setChecked(true);
    Click(TipWindow::kCloseId);
    EXPECT_EQ(Stored("TipAtStartUp"), "1");
}

TEST_F(TipWindowTest, RecreateShowsANewWindowOnlyWhenOneWasVisible)
{
    TipHolder::Instance().Show(true, nullptr);
    TipHolder::Instance().Recreate();
    // Fetched anew, because Recreate replaces the window and a pointer taken earlier would be
    // stale.
    ASSERT_NE(TipHolder::Instance().GetWindow(), nullptr);
    EXPECT_TRUE(TipHolder::Instance().GetWindow()->isVisible());
    Click(TipWindow::kCloseId);
    // The closed window is only hidden; Recreate drops it and makes no other.
    TipHolder::Instance().Recreate();
    EXPECT_EQ(TipHolder::Instance().GetWindow(), nullptr);
}

} // namespace
} // namespace vexlo
