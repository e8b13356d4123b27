// The users window over an account of 2,000 operators: the private fields of every operator
// applied as their "getPrivateProps" results arrive (five fields of 2,000 rows), the first
// fill of the window's list, and a refill (as after a block or a stored account). The
// window is shown offscreen, so the view's layout counts.

#include "administration/ui/users_dlg.h"
#include "contacts/rizerod_store.h"
#include "preferences/private_fields.h"
#include "server/session_context.h"
#include "shell/ui/window_ports.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <string>
#include <vector>

namespace {

using namespace vexlo;

constexpr int kOperators = 2000;
const char* const kRoles[] = {"administrator", "supervisor", "normal", "Night shift"};
const char* const kPrivateKeys[] = {"20", "21", "22", "23", "24"};

void LoadAccount()
{
    RizerodStore& store = GetRizerodStore();
    // Keys 20 to 24 are the ones in kPrivateKeys, and the property rows below use 1 to 6.
    const std::pair<const char*, const char*> entries[] = {
        {"1", "name"}, {"2", "ZENTRAVO"},      {"3", "licence"},
        {"4", "acl"},  {"5", "active"},        {"6", "department"},
        {"20", "sip"}, {"21", "settings_sip"}, {"22", "protocol_accounts"},
        {"23", "rss"}, {"24", "settings_rss"}};
    for (const auto& [key, name] : entries)
        store.AddDictionaryRow(key, name, "text", "$");
    // The remainders spread the values evenly: 500 operators for each role, 1,000 for each
    // department, and "0" under key 5 for every tenth, 200 in all. Operator 7, for example, gets
    // "Night shift", "1" and "Sales".
    for (int i = 0; i < kOperators; ++i) {
        const std::string id = "c" + std::to_string(i);
        store.ApplyPropertyRow(id, "1", "Operator " + std::to_string(i), true, false);
        store.ApplyPropertyRow(id, "2", "op" + std::to_string(i) + "@example.com", true, false);
        store.ApplyPropertyRow(id, "3", "1001", true, false);
        store.ApplyPropertyRow(id, "4", kRoles[i % 4], true, false);
        store.ApplyPropertyRow(id, "5", i % 10 ? "1" : "0", true, false);
        store.ApplyPropertyRow(id, "6", i % 2 ? "Sales" : "Support", true, false);
    }
    // The session's own operator is the first one made, whose role is kRoles[0], "administrator";
    // the account number matches the value every operator has under key 3.
    store.SetMyId("c0");
    GetSessionContext().loginInfo.accountNumber = "1001";
}

// Builds one result as a flat, row-by-row list of 6,000 cells: row i takes cells 3i to 3i + 2,
// holding the operator's id, the key and the value. The number 200 + i makes each operator's value
// different.
Dataset FieldResult(const char* key)
{
    Dataset dataset;
    dataset.columns = 3;
    dataset.rows = kOperators;
    for (int i = 0; i < kOperators; ++i) {
        dataset.cells.push_back("c" + std::to_string(i));
        dataset.cells.push_back(key);
        dataset.cells.push_back("1;sip.example.com;proxy.example.com;" + std::to_string(200 + i) +
                                ";c2VjcmV0cGFzc3dvcmQ=");
    }
    return dataset;
}

UsersDlg& Window()
{
    // Made on first use and kept by plain pointer, so no static destructor deletes a widget after
    // main's QApplication has gone. The account is loaded before the window is constructed, and
    // events are processed here to keep the first showing out of the timed loops.
    static UsersDlg* window = [] {
        LoadAccount();
        auto* created = new UsersDlg;
        created->resize(900, 700);
        created->show();
        QApplication::processEvents();
        return created;
    }();
    return *window;
}

void ApplyPrivateFields(benchmark::State& state)
{
    // Called for its effect alone: the account must be loaded and the window open before results
    // are applied.
    Window();
    // Built ahead of the loop, so that composing 10,000 rows of strings isn't timed.
    std::vector<Dataset> results;
    for (const char* key : kPrivateKeys)
        results.push_back(FieldResult(key));
    for (auto _ : state) {
        for (Dataset& result : results) {
            PrivatePropsHandler handler(false);
            handler.OnResult("1", result);
        }
    }
}
BENCHMARK(ApplyPrivateFields)->Unit(benchmark::kMillisecond);

void FillList(benchmark::State& state)
{
    UsersDlg& window = Window();
    for (auto _ : state) {
        window.FillList();
        // Inside the timing on purpose: layout and painting that the fill leaves to the event loop
        // count too.
        QApplication::processEvents();
    }
}
BENCHMARK(FillList)->Unit(benchmark::kMillisecond);

void RefillKeepingASelection(benchmark::State& state)
{
    UsersDlg& window = Window();
    // Selected once, before timing. The window is shared, so the selection outlasts this
    // benchmark; FillList is registered earlier and runs without it.
    window.SelectUsers({"c1000"});
    for (auto _ : state) {
        window.FillList();
        QApplication::processEvents();
    }
}
BENCHMARK(RefillKeepingASelection)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Has to precede the QApplication, which picks its platform plugin while being constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Comes before the benchmarks run, as the first of them creates the window.
    vexlo::InstallWindowPorts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
