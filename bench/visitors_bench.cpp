// The live visitor lists under load: 10,000 visitors in the full and the compact list, the
// server's visitor lines run through their handlers as they would arrive. Measured: one
// change (a page change, both lists' rows refreshed), one paced repopulation of both lists
// after changes, one pass over the full list's time cells, and the longest main-thread step
// while 100 changes a second arrive and the lists' one-second ticks run (simulated time:
// every step is run back to back and timed on its own). Offscreen.

#include "administration/rights_manager.h"
#include "controls/report_control.h"
#include "server/message.h"
#include "server/session_context.h"
#include "server/visitor_handlers.h"
#include "shell/ui/window_ports.h"
#include "visitors/ui/visitors_dlg.h"
#include "visitors/visitors_manager.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace vexlo;

constexpr int kVisitors = 10000;

struct Lists
{
    std::unique_ptr<FullVisitorsPage> full;
    std::unique_ptr<LiteVisitorsPage> lite;
};

MessageHandler& Handler(const char* name)
{
    static std::map<std::string, std::unique_ptr<MessageHandler>> handlers;
    auto& handler = handlers[name];
    if (!handler)
        handler = CreateVisitorHandler(name);
    return *handler;
}

void Feed(const char* handler, Fields fields)
{
    Handler(handler).Handle(fields, nullptr);
}

Fields VisitorRecordFields(int i)
{
    const std::string id = "v" + std::to_string(i);
    Fields fields = {"VAZO0007R",
                     id,
                     i % 7 == 0 ? "VAZO1006S" : "VAZO1001S",
                     "host-" + std::to_string(i % 500) + ".example.net",
                     "https://shop.example.com/p/" + std::to_string(i),
                     "https://www.google.com/search?q=item+" + std::to_string(i),
                     "Mozilla/5.0 Firefox/120.0",
                     "20261130093000",
                     "20261212090000",
                     i % 7 == 0 ? "bob@example.com" : "$",
                     "$",
                     "Visitor " + std::to_string(i),
                     "1",
                     std::to_string(i % 5),
                     std::to_string(i % 9),
                     "1",
                     "2",
                     "$",
                     std::to_string(i % 30),
                     "$",
                     "$",
                     "a=1&b=2",
                     "192.0.2." + std::to_string(i % 250),
                     "Page " + std::to_string(i),
                     "$",
                     "52.5;13.4;DE;germany;berlin;berlin;10115;Europe/Berlin;isp;dsl;example.net",
                     "$",
                     "$",
                     "$"};
    return fields;
}

Lists& TheLists()
{
    static Lists* lists = [] {
        GetRightsManager().SetRight("APPLICATION_OBJ_SHOW_ALL_VISITORS", "1");
        GetSessionContext().communicatorMode = false;
        GetSessionContext().settings.SetAt("MaxOfflineWebClients", "100");
        auto* made = new Lists;
        made->full = std::make_unique<FullVisitorsPage>();
        made->lite = std::make_unique<LiteVisitorsPage>();
        made->full->resize(1200, 800);
        made->lite->resize(300, 800);
        made->full->show();
        made->lite->show();
        VisitorsManager::Instance().SetLinkUp(true);
        Feed("OnlineVisitorsCount", {"VAZO0071R", std::to_string(kVisitors)});
        for (int i = 0; i < kVisitors; ++i)
            Feed("NewCustomerHandler", VisitorRecordFields(i));
        made->full->RepopulateVisitors();
        made->lite->RepopulateVisitors();
        return made;
    }();
    return *lists;
}

// One change as the server sends it: mostly page changes, some state changes.
void OneChange(int n)
{
    const std::string id = "v" + std::to_string((n * 7919) % kVisitors);
    switch (n % 4) {
    case 0:
    case 1:
        Feed("CustomerChangedPageHandler",
             {"VAZO1010S", id, "https://shop.example.com/q/" + std::to_string(n), "$", "$", "$",
              "$"});
        break;
    case 2:
        Feed("CustomerLoggingHandler", {"VAZO1005S", id});
        break;
    default:
        Feed("CustomerInvitedHandler", {"VAZO1003S", id, "bob@example.com", "$"});
        break;
    }
}

// A second's changes before a timed refill, kept out of its time: n counts the changes made.
void HundredChangesUntimed(benchmark::State& state, int& n)
{
    state.PauseTiming();
    for (int i = 0; i < 100; ++i)
        OneChange(n++);
    state.ResumeTiming();
}

void BM_VisitorChange(benchmark::State& state)
{
    Lists& lists = TheLists();
    int n = 0;
    for (auto _ : state)
        OneChange(n++);
    lists.full->RepopulateVisitors();
    lists.lite->RepopulateVisitors();
}
BENCHMARK(BM_VisitorChange)->Unit(benchmark::kMicrosecond);
// The same with a fixed count of changes, so that the refills measured after it carry the
// same page rows in builds whose changes take different times.
BENCHMARK(BM_VisitorChange)
    ->Name("BM_VisitorChange/fixed")
    ->Iterations(50000)
    ->Unit(benchmark::kMicrosecond);

// Argument 1: with the lists grouped by state ("Show Groups"), as the operator sees them.
void BM_Repopulation(benchmark::State& state)
{
    Lists& lists = TheLists();
    const bool groups = state.range(0) != 0;
    VisitorsManager::Instance().ShowGroups(groups);
    int n = 0;
    for (auto _ : state) {
        HundredChangesUntimed(state, n);
        lists.full->RepopulateVisitors();
        lists.lite->RepopulateVisitors();
    }
    VisitorsManager::Instance().ShowGroups(false);
}
BENCHMARK(BM_Repopulation)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The full list's refill with a filter typed into its search box: the filter reads the
// texts of a row's shown cells until one holds the word. Argument 0: a word most rows
// hold (they stay); 1: a word no row holds (every cell of every row is read).
void BM_FilteredRepopulation(benchmark::State& state)
{
    Lists& lists = TheLists();
    ReportControl& report = lists.full->GetReport();
    report.SetFilterText(state.range(0) == 0 ? QStringLiteral("example")
                                             : QStringLiteral("no-such-word"));
    int n = 0;
    for (auto _ : state) {
        HundredChangesUntimed(state, n);
        lists.full->RepopulateVisitors();
    }
    report.SetFilterText(QString());
    ReportControl::Repopulate(&report);
}
BENCHMARK(BM_FilteredRepopulation)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TimeCellPass(benchmark::State& state)
{
    Lists& lists = TheLists();
    for (auto _ : state) {
        for (const auto& record : lists.full->GetReport().GetRecords()) {
            if (auto* row = dynamic_cast<VisitorRecord*>(record.get()))
                row->RefreshTimes();
        }
        lists.full->GetReport().viewport()->update();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_TimeCellPass)->Unit(benchmark::kMillisecond);

// Ten simulated seconds: 100 changes a second, each second both lists' ticks (which
// repopulate when their period is due, and on the full list every fifth second refresh the
// time cells) and the paint. The counters: longest_step_ms, the longest step with both
// ticks and the paint taken as one; longest_event_ms, the longest of the events the program
// runs one by one (a change, one list's timer tick, the paint that follows).
void BM_LongestStall(benchmark::State& state)
{
    Lists& lists = TheLists();
    using Clock = std::chrono::steady_clock;
    int n = 0;
    for (auto _ : state) {
        double longest = 0;
        double longestEvent = 0;
        const auto timed = [&longest, &longestEvent](auto&& step) {
            const auto start = Clock::now();
            step();
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            longest = std::max(longest, ms);
            longestEvent = std::max(longestEvent, ms);
        };
        const auto event = [&longestEvent](auto&& step) {
            const auto start = Clock::now();
            step();
            longestEvent =
                std::max(longestEvent,
                         std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        };
        for (int second = 0; second < 10; ++second) {
            for (int i = 0; i < 100; ++i)
                timed([&] { OneChange(n++); });
            const auto start = Clock::now();
            event([&] { lists.full->OnTick(); });
            event([&] { lists.lite->OnTick(); });
            event([&] { QApplication::processEvents(); });
            longest = std::max(
                longest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        state.counters["longest_step_ms"] = longest;
        state.counters["longest_event_ms"] = longestEvent;
    }
}
BENCHMARK(BM_LongestStall)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The subsystems behind the handlers and the lists, as the program installs them.
    InstallWindowPorts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
