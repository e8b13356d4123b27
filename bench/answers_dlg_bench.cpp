// The canned responses' manager with a mesg.xml of 5,000 responses in 200 groups: the
// document read into the window's tree, one keystroke in the filter, and Save (the tree
// written back into the local file). The window is shown offscreen, so the view's layout
// counts.

#include "administration/ui/answers_dlg.h"
#include "core/xml_serializer.h"
#include "shell/ui/window_ports.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeWidget>

#include <cstdlib>
#include <string>

namespace {

using namespace vexlo;

constexpr int kGroups = 200;
constexpr int kPerGroup = 25;

std::string Document()
{
    std::string items;
    for (int g = 0; g < kGroups; ++g) {
        items += "<node type=\"0\"><title><![CDATA[Group " + std::to_string(g) + "]]></title>";
        for (int r = 0; r < kPerGroup; ++r) {
            const std::string n = std::to_string(g * kPerGroup + r);
            items += "<node type=\"4\"><title><![CDATA[Response " + n +
                     "]]></title><content><![CDATA[Hello {!Visitor_Nick}, about order " + n +
                     " &#45; we will write to you soon.]]></content></node>";
        }
        items += "</node>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root version=\"3\">" + items + "</root>\n";
}

AnswersDlg& Window()
{
    static AnswersDlg* dlg = [] {
        auto* window = new AnswersDlg;
        window->resize(900, 600);
        window->show();
        QApplication::processEvents();
        return window;
    }();
    return *dlg;
}

void LoadIntoWindow(benchmark::State& state)
{
    const std::string text = Document();
    AnswersDlg& dlg = Window();
    for (auto _ : state) {
        dlg.GetSerializer().Parse(text);
        QApplication::processEvents();
    }
    state.counters["rows"] = dlg.GetTree()->topLevelItemCount();
}

void FilterKeystroke(benchmark::State& state)
{
    AnswersDlg& dlg = Window();
    dlg.GetSerializer().Parse(Document());
    bool flip = false;
    for (auto _ : state) {
        // "order 4" then "order 42": one more letter typed, and back.
        dlg.SetFilterText(flip ? "order 4" : "order 42");
        QApplication::processEvents();
        flip = !flip;
    }
    dlg.SetFilterText("");
}

void Save(benchmark::State& state)
{
    AnswersDlg& dlg = Window();
    dlg.GetSerializer().Parse(Document());
    for (auto _ : state) {
        if (!dlg.GetSerializer().Save())
            state.SkipWithError("the local file could not be written");
    }
}

BENCHMARK(LoadIntoWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(FilterKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(Save)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The local file goes into a folder of its own, not the operator's.
    const std::string home = "/tmp/vexlo-answers-bench";
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    QApplication app(argc, argv);
    InstallWindowPorts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
