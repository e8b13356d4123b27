// The log window holding a full run's lines (kMaxLogViewLines): showing it, which fills its
// view from the lines it keeps, and a batch of new lines while it is shown. Offscreen, so
// the view's layout of what it paints counts.

#include "shell/ui/log_frame.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <string>

namespace {

using namespace vexlo;

// A window of its own log, holding kMaxLogViewLines lines like those of a sign-in.
CLogFrame& FullWindow(ProgramLog& log)
{
    log.SetWindowFactory(CreateLogFrame);
    log.CreateWindow();
    auto& frame = *static_cast<CLogFrame*>(log.GetWindow());
    frame.resize(800, 600);
    for (int i = 0; i < kMaxLogViewLines; ++i)
        log.Write("Protocol connection status StatusSignedOn (instance " + std::to_string(i) + ")",
                  i % 10 ? kLogBlack : kLogRed);
    return frame;
}

void ShowFullWindow(benchmark::State& state)
{
    ProgramLog log;
    CLogFrame& frame = FullWindow(log);
    for (auto _ : state) {
        log.ShowWindow();
        QApplication::processEvents();
        state.PauseTiming();
        frame.close();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    log.DestroyWindow();
}

void BatchIntoShownFullWindow(benchmark::State& state)
{
    constexpr int kBatch = 50;
    ProgramLog log;
    FullWindow(log);
    log.ShowWindow();
    QApplication::processEvents();
    int n = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            log.Write("Stored procedure getLicenceProperties (request " + std::to_string(n++) +
                          ") failed: the connection ended",
                      kLogRed);
        QApplication::processEvents();
    }
    state.counters["lines"] = kBatch;
    log.DestroyWindow();
}

BENCHMARK(ShowFullWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BatchIntoShownFullWindow)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
