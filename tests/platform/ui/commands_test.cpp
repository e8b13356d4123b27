#include "platform/ui/commands.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

namespace vexlo::platform::ui {
namespace {

class CommandRouterTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { vexlo::test::EnsureQApplication(); }

    // Runs a real event loop (one that waits when idle) until `done` holds.
    CommandRouter m_router;
};

TEST_F(CommandRouterTest, StateFollowsHandlerAndRuleAsTheTableSays)
{
    bool ready = false;
    m_router.SetHandler(1, [] {});
    m_router.SetHandler(2, [] {});
    m_router.SetUpdateRule(2, [&](CmdUI& ui) { ui.Enable(ready); });
    m_router.SetUpdateRule(3, [](CmdUI& ui) { ui.Enable(true); }); // a rule without handler
    m_router.SetUpdateRule(4, [](CmdUI& ui) { ui.SetCheck(2); });  // ticks, leaves enabling
    m_router.SetRangeUpdateRule(100, 200, [](CmdUI& ui) { ui.Enable(true); });
    m_router.SetUpdateRule(150, [](CmdUI& ui) { ui.Enable(false); }); // an id wins over a range

    struct Row
    {
        int id;
        bool enabled;
        std::optional<int> check;
    };
    const Row rows[] = {
        {1, true, std::nullopt},   // handler, no rule
        {2, false, std::nullopt},  // rule says no
        {3, true, std::nullopt},   // rule says yes without handler
        {4, false, 2},             // no handler: disabled; the rule's check stays
        {5, false, std::nullopt},  // nothing at all
        {100, true, std::nullopt}, // range, first id
        {200, true, std::nullopt}, // range, last id
        {150, false, std::nullopt},
        {201, false, std::nullopt},
    };
    for (const Row& row : rows) {
        const CommandState state = m_router.QueryState(row.id);
        EXPECT_EQ(state.enabled, row.enabled) << "command " << row.id;
        EXPECT_EQ(state.check, row.check) << "command " << row.id;
    }
    ready = true;
    EXPECT_TRUE(m_router.QueryState(2).enabled);
}

TEST_F(CommandRouterTest, InvokeRunsOnlyEnabledCommandsWhileExecuteRunsAlways)
{
    int runs = 0;
    bool enabled = false;
    m_router.SetHandler(7, [&] { ++runs; });
    m_router.SetUpdateRule(7, [&](CmdUI& ui) { ui.Enable(enabled); });
    EXPECT_FALSE(m_router.Invoke(7));
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(m_router.Execute(7)); // as a WM_COMMAND: no rule asked
    EXPECT_EQ(runs, 1);
    enabled = true;
    EXPECT_TRUE(m_router.Invoke(7));
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(m_router.Execute(8)) << "no handler";
}

TEST_F(CommandRouterTest, RangeHandlerReceivesTheIdAndAHandlerMayReplaceItself)
{
    std::vector<int> seen;
    m_router.SetRangeHandler(39800, 39979, [&](int id) { seen.push_back(id); });
    EXPECT_TRUE(m_router.Execute(39805));
    EXPECT_FALSE(m_router.Execute(39980));
    EXPECT_EQ(seen, std::vector<int>{39805});

    int second = 0;
    m_router.SetHandler(9, [&] {
        // The running handler is replaced and freed while it runs: the router ran a copy.
        m_router.SetHandler(9, [&] { ++second; });
    });
    EXPECT_TRUE(m_router.Execute(9));
    EXPECT_TRUE(m_router.Execute(9));
    EXPECT_EQ(second, 1);
}

// "Exit" closes the window whose router runs it: the router is gone when the handler
// returns, for a single command and for a range alike.
TEST_F(CommandRouterTest, AHandlerMayEndItsOwnRouter)
{
    for (const bool range : {false, true}) {
        SCOPED_TRACE(range ? "range" : "single");
        auto* router = new CommandRouter;
        bool ran = false;
        const auto end = [&] {
            ran = true;
            delete router;
        };
        if (range)
            router->SetRangeHandler(100, 110, [end](int) { end(); });
        else
            router->SetHandler(100, end);
        EXPECT_TRUE(router->Execute(100));
        EXPECT_TRUE(ran);
    }
}

TEST_F(CommandRouterTest, ActionsTakeStateTextAndCheckOnEveryUpdatePass)
{
    bool on = false;
    int runs = 0;
    m_router.SetHandler(32817, [&] { ++runs; });
    m_router.SetUpdateRule(32817, [&](CmdUI& ui) {
        ui.SetCheck(on ? 1 : 0);
        if (on)
            ui.SetText(QStringLiteral("Stays on top"));
    });
    QAction* action = m_router.GetAction(32817);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(m_router.GetAction(32817), action) << "one action per command";
    EXPECT_TRUE(action->isEnabled());
    EXPECT_FALSE(action->isChecked());
    const QString plain = action->text();

    on = true;
    m_router.UpdateCommandUI();
    EXPECT_TRUE(action->isChecked());
    EXPECT_EQ(action->text(), QStringLiteral("Stays on top"));
    on = false;
    m_router.UpdateCommandUI();
    EXPECT_EQ(action->text(), plain) << "without a rule's text the command's own text returns";

    action->trigger();
    EXPECT_EQ(runs, 1);
}

// A command the string table has no text for keeps the caption its view gave it.
TEST_F(CommandRouterTest, AnActionsOwnTextOutlivesTheUpdatePasses)
{
    constexpr int kNoTextCommand = 61999;
    m_router.SetHandler(kNoTextCommand, [] {});
    m_router.SetActionText(kNoTextCommand, QStringLiteral("Previous contact"));
    m_router.UpdateCommandUI();
    EXPECT_EQ(m_router.GetAction(kNoTextCommand)->text(), QStringLiteral("Previous contact"));
}

TEST_F(CommandRouterTest, TriggeringADisabledCommandsActionDoesNotRunIt)
{
    int runs = 0;
    bool enabled = true;
    m_router.SetHandler(11, [&] { ++runs; });
    m_router.SetUpdateRule(11, [&](CmdUI& ui) { ui.Enable(enabled); });
    QAction* action = m_router.GetAction(11);
    // The state changed after the last update pass; the click still asks the rule.
    enabled = false;
    emit action->triggered(false);
    EXPECT_EQ(runs, 0);
}

TEST_F(CommandRouterTest, IdleUpdatesFollowTheStateWithoutAnExplicitPass)
{
    bool ready = false;
    m_router.SetUpdateRule(21, [&](CmdUI& ui) { ui.Enable(ready); });
    QAction* action = m_router.GetAction(21);
    EXPECT_FALSE(action->isEnabled());
    int passes = 0;
    QObject::connect(&m_router, &CommandRouter::updateCommandUI, [&] { ++passes; });

    // Something happens in the event loop that changes what the rule tests.
    QTimer::singleShot(0, [&] { ready = true; });
    EXPECT_TRUE(vexlo::test::RunQtUntil([&] { return action->isEnabled(); }));

    // With nothing happening the idle updates stop (no endless polling).
    const int settled = passes;
    QEventLoop quiet;
    QTimer::singleShot(800, &quiet, &QEventLoop::quit);
    quiet.exec();
    EXPECT_LE(passes - settled, 2);
}

// The computer's clock is set back or forward between two passes (a time sync after a wake
// from sleep, a manual fix): what the loop then handles still reaches the actions at once,
// not an hour later.
TEST_F(CommandRouterTest, IdleUpdatesKeepFollowingTheStateAcrossAClockJump)
{
    constexpr qint64 kHourMs = 60 * 60 * 1000;
    for (const qint64 jump : {-kHourMs, kHourMs}) {
        CommandRouter router;
        qint64 now = 1'700'000'000'000;
        router.SetClock([&] { return now; });
        bool ready = false;
        router.SetUpdateRule(23, [&](CmdUI& ui) { ui.Enable(ready); });
        QAction* action = router.GetAction(23);
        router.UpdateCommandUI();
        ASSERT_FALSE(action->isEnabled());

        now += jump;
        QTimer::singleShot(0, &router, [&] { ready = true; });
        EXPECT_TRUE(vexlo::test::RunQtUntil([&] { return action->isEnabled(); }))
            << "clock moved by " << jump << " ms";
    }
}

TEST_F(CommandRouterTest, IdleUpdatesCanBeTurnedOff)
{
    bool ready = false;
    m_router.SetIdleUpdates(false);
    m_router.SetUpdateRule(22, [&](CmdUI& ui) { ui.Enable(ready); });
    QAction* action = m_router.GetAction(22);
    ready = true;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 300)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(action->isEnabled());
    m_router.UpdateCommandUI();
    EXPECT_TRUE(action->isEnabled());
}

} // namespace
} // namespace vexlo::platform::ui
