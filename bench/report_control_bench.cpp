// The grid every list of the program stands on: ReportControl::Repopulate of 10,000 records
// of 27 text columns, grouped by one column and sorted by another (collated), without and
// with a filter text, and ReportControl::SelectByKeys of 100 keys over the same rows. The
// report is shown (offscreen), so the view's own layout of the rows is measured too. And one
// paint of rows whose cells hold texts of a megabyte.

#include "controls/report_control.h"
#include "controls/report_paint_manager.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include <memory>
#include <random>

namespace {

using vexlo::RecordItemText;
using vexlo::ReportColumn;
using vexlo::ReportControl;
using vexlo::ReportRecord;

constexpr int kRecords = 10000;
constexpr int kColumns = 27;
constexpr int kGroups = 40;

// One report for every benchmark: built once, as a list is built once and refilled often.
ReportControl& Report()
{
    static ReportControl* report = [] {
        auto* made = new ReportControl;
        made->SetPaintManager(std::make_unique<vexlo::ReportPaintManager>());
        for (int c = 0; c < kColumns; ++c)
            made->AddColumn(new ReportColumn(c, QStringLiteral("Column %1").arg(c), 90));
        std::mt19937 random(19);
        const QStringList words = {"Anna", "bob", "Émile", "zoë",   "Ørjan", "carl",
                                   "Dora", "eve", "Ölaf",  "frank", "Gina",  "hugo"};
        for (int r = 0; r < kRecords; ++r) {
            auto* record = made->AddRecord(new ReportRecord);
            // Column 0: the key; 1: a name to sort by; 2: the group; the rest: mixed texts.
            record->AddItem(new RecordItemText(QStringLiteral("key%1").arg(r)));
            record->AddItem(new RecordItemText(words[static_cast<int>(random() % words.size())] +
                                               QString::number(random() % 1000)));
            record->AddItem(new RecordItemText(QStringLiteral("group %1").arg(random() % kGroups)));
            for (int c = 3; c < kColumns; ++c)
                record->AddItem(new RecordItemText(QStringLiteral("%1 %2")
                                                       .arg(words[(r + c) % words.size()])
                                                       .arg(random() % 100000)));
        }
        made->AddGroupColumn(made->GetColumn(2));
        made->SetSortColumn(made->GetColumn(1), true);
        made->resize(1200, 800);
        made->show();
        ReportControl::Repopulate(made);
        return made;
    }();
    return *report;
}

void Repopulate(benchmark::State& state)
{
    ReportControl& report = Report();
    report.SetFilterText({});
    for (auto _ : state)
        ReportControl::Repopulate(&report);
    state.counters["rows"] = report.GetRowCount();
}
BENCHMARK(Repopulate)->Unit(benchmark::kMillisecond);

void RepopulateFiltered(benchmark::State& state)
{
    ReportControl& report = Report();
    // About one record in a hundred: "zoë1" is only in the name column ("zoë" then 1..).
    report.SetFilterText(QStringLiteral("zoë1"));
    for (auto _ : state)
        ReportControl::Repopulate(&report);
    state.counters["rows"] = report.GetRowCount();
    report.SetFilterText({});
}
BENCHMARK(RepopulateFiltered)->Unit(benchmark::kMillisecond);

void SelectByKeys(benchmark::State& state)
{
    ReportControl& report = Report();
    report.SetFilterText({});
    report.SetMultipleSelection(true);
    QStringList keys;
    for (int i = 0; i < 100; ++i)
        keys << QStringLiteral("key%1").arg(i * 97);
    for (auto _ : state)
        ReportControl::SelectByKeys(&report, keys);
    state.counters["selected"] = static_cast<double>(report.GetSelectedRows().size());
}
BENCHMARK(SelectByKeys)->Unit(benchmark::kMillisecond);

// One paint of a list whose 20 rows each show a page title of 1 MB (a visitor chooses the
// title of the page they are on): a cell lays out only what it can show.
void PaintHugeCells(benchmark::State& state)
{
    ReportControl report;
    report.SetPaintManager(std::make_unique<vexlo::ReportPaintManager>());
    report.AddColumn(new ReportColumn(0, QStringLiteral("Title"), 300));
    report.AddColumn(new ReportColumn(1, QStringLiteral("Page"), 300));
    const QString title = QStringLiteral("Cheap flights to everywhere ").repeated(1024 * 1024 / 28);
    for (int r = 0; r < 20; ++r) {
        auto* record = report.AddRecord(new ReportRecord);
        record->AddItem(new RecordItemText(title));
        record->AddItem(new RecordItemText(QString(1024 * 1024, u'W')));
    }
    report.resize(800, 600);
    report.show();
    ReportControl::Repopulate(&report);
    QImage image(report.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        report.render(&image);
}
BENCHMARK(PaintHugeCells)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
