// The message view of a chat window: appending one message to a view that already holds
// 5,000, timed from HtmlChatDlg::AddMessage until the page's document holds the new block
// (a script queued behind the write finds it as the page's last block), with and without
// scrolling to the end. The view runs in the real browser module, offscreen.

#include "controls/web_browser.h"
#include "conversations/ui/html_chat_dlg.h"
#include "conversations/ui/web_browser_dlg.h"
#include "platform/ui/webengine_setup.h"
#include "shell/ui/window_ports.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kHeld = 5000;

QWebEnginePage* PageOf(vexlo::HtmlChatDlg& view)
{
    return qobject_cast<QWebEngineView*>(view.GetBrowserDlg()->GetBrowser()->GetWidget())->page();
}

// Runs the event loop until the page's last block shows the marker; false after 30 s.
bool WaitForLastBlock(QWebEnginePage* page, const QString& marker)
{
    bool found = false;
    QElapsedTimer guard;
    guard.start();
    while (!found && guard.elapsed() < 30000) {
        bool answered = false;
        // The body's last element, or the last block of the last bunch of blocks.
        page->runJavaScript(QStringLiteral("(function(){var d=document.body&&document.body."
                                           "lastElementChild;if(d&&d.className=='bunch')"
                                           "d=d.lastElementChild;return d?d.innerText:'';})()"),
                            [&](const QVariant& text) {
                                found = text.toString().contains(marker);
                                answered = true;
                            });
        while (!answered && guard.elapsed() < 30000)
            QApplication::processEvents(QEventLoop::AllEvents);
    }
    return found;
}

vexlo::HtmlChatDlg& View()
{
    static vexlo::HtmlChatDlg* view = [] {
        auto* made = new vexlo::HtmlChatDlg(nullptr, false);
        made->resize(600, 500);
        made->show();
        if (!made->GetBrowserDlg()->GetBrowser()) {
            std::fprintf(stderr, "no browser: %s\n", qPrintable(vexlo::GetWebBrowserError()));
            std::exit(1);
        }
        for (int i = 0; i < kHeld; ++i)
            made->AddMessage(QStringLiteral("10:%1").arg(i % 60), i % 3, true, false,
                             i % 2 ? QStringLiteral("Anna") : QStringLiteral("Bob"),
                             QStringLiteral("Message %1 with a link www.example.org/%1 :)").arg(i));
        if (!WaitForLastBlock(PageOf(*made), QStringLiteral("Message %1 ").arg(kHeld - 1))) {
            std::fprintf(stderr, "the page never showed the held messages\n");
            std::exit(1);
        }
        return made;
    }();
    return *view;
}

void AppendToFullView(benchmark::State& state)
{
    vexlo::HtmlChatDlg& view = View();
    QWebEnginePage* page = PageOf(view);
    int next = kHeld;
    for (auto _ : state) {
        const QString marker = QStringLiteral("appended %1 ").arg(next++);
        const auto start = std::chrono::steady_clock::now();
        view.AddMessage(QStringLiteral("11:00"), 1, state.range(0) != 0, false,
                        QStringLiteral("Anna"), marker + QStringLiteral("and :-) a smile"));
        if (!WaitForLastBlock(page, marker)) {
            state.SkipWithError("the page did not show the message");
            break;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["held"] = next;
}
BENCHMARK(AppendToFullView)
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

// The same query on the same page with nothing appended: the part of the figure above that
// is the round trip to the page's process, not the view.
void QueryOnly(benchmark::State& state)
{
    vexlo::HtmlChatDlg& view = View();
    QWebEnginePage* page = PageOf(view);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!WaitForLastBlock(page, QStringLiteral("appended"))) {
            state.SkipWithError("the page lost its last block");
            break;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(QueryOnly)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    vexlo::platform::ui::AddChromiumFlag("--no-sandbox");
    vexlo::platform::ui::PrepareWebEngine();
    QApplication app(argc, argv);
    // The subsystems behind the chat window, as the program installs them.
    vexlo::InstallWindowPorts();
    vexlo::SetWebBrowserModulePath(VEXLO_BROWSER_MODULE);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
