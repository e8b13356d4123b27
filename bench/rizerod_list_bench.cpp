// The contact list with 5,000 contacts: the sign-in's load of the rows and the first fill of
// the full list, one presence change through "SetBuddyStatus" with the list shown (a change
// that moves nothing, and one that moves the row to the offline end), and a batch of 500
// through "SetMultiBuddyStatus". The list is shown offscreen, so the view's layout counts.

#include "contacts/rizerod_store.h"
#include "contacts/ui/full_list_control.h"
#include "core/host_services.h"
#include "core/protocol_services.h"
#include "core/service_registry.h"
#include "sdk/plugin_abi.h"
#include "server/session_context.h"
#include "shell/ui/window_ports.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <string>
#include <vector>

namespace {

using namespace vexlo;

constexpr int kContacts = 5000;
const char* const kGroups[] = {"Sales", "Support", "Billing", "Partners", "Press", ""};

std::string Address(int i)
{
    return "op" + std::to_string(i) + "@example.com";
}

void LoadRows()
{
    RizerodStore& store = GetRizerodStore();
    for (int i = 0; i < kContacts; ++i) {
        const std::string id = "c" + std::to_string(i);
        store.ApplyPropertyRow(id, "1", "Contact " + std::to_string(i), true, false);
        store.ApplyPropertyRow(id, "2", Address(i), true, false);
        store.ApplyPropertyRow(id, "3", Address(i), true, false);
        store.ApplyPropertyRow(id, "4", kGroups[i % 6], true, false);
    }
}

FullListControl& List()
{
    static FullListControl* list = [] {
        RegisterHostServices();
        RegisterProtocolServices();
        Preferences& settings = GetSessionContext().settings;
        settings.SetIntSetting("RizerodsShowGroups", 1, false);
        settings.SetIntSetting("RizerodsGroupBy", 1, false);
        settings.SetIntSetting("RizerodsShowOffline", 1, false);
        RizerodStore& store = GetRizerodStore();
        store.AddDictionaryRow("1", "name", "text", "$");
        store.AddDictionaryRow("2", "ZENTRAVO", "im", "$");
        store.AddDictionaryRow("3", "email", "mail", "$");
        store.AddDictionaryRow("4", "group", "group", "$");
        LoadRows();
        auto* made = new FullListControl;
        made->resize(1200, 800);
        made->show();
        made->OnInitDialog();
        return made;
    }();
    return *list;
}

BuddyStatusRecord Report(const std::u16string& address, int status)
{
    BuddyStatusRecord record{};
    record.size = sizeof(record);
    record.network = u"ZENTRAVO";
    record.address = address.c_str();
    record.status = status;
    record.value = status == 5 ? 2 : status == 7 ? 1 : 0;
    return record;
}

std::u16string Utf16(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

void SignInLoadAndFirstFill(benchmark::State& state)
{
    FullListControl& list = List();
    for (auto _ : state) {
        LoadRows();
        list.FillList();
    }
}

// Online and away: the row keeps its place, only its pictures change.
void PresenceChangeInPlace(benchmark::State& state)
{
    List();
    const std::u16string address = Utf16(Address(42));
    int status = 5;
    for (auto _ : state) {
        status = status == 5 ? 7 : 5;
        BuddyStatusRecord record = Report(address, status);
        InvokeService("SetBuddyStatus", 0, reinterpret_cast<platform::LPARAM>(&record), 0);
    }
}

// Online and offline: the row moves, the list is populated again.
void PresenceChangeThatMoves(benchmark::State& state)
{
    List();
    const std::u16string address = Utf16(Address(43));
    int status = 5;
    for (auto _ : state) {
        status = status == 5 ? 6 : 5;
        BuddyStatusRecord record = Report(address, status);
        InvokeService("SetBuddyStatus", 0, reinterpret_cast<platform::LPARAM>(&record), 0);
    }
}

void BatchOf500(benchmark::State& state)
{
    List();
    std::vector<std::u16string> addresses;
    for (int i = 0; i < 500; ++i)
        addresses.push_back(Utf16(Address(i * 10)));
    std::vector<BuddyStatusRecord> records(500);
    std::vector<const BuddyStatusRecord*> pointers;
    for (auto& record : records)
        pointers.push_back(&record);
    int status = 5;
    for (auto _ : state) {
        status = status == 5 ? 6 : 5;
        for (int i = 0; i < 500; ++i)
            records[static_cast<std::size_t>(i)] =
                Report(addresses[static_cast<std::size_t>(i)], status);
        InvokeService("SetMultiBuddyStatus", 500,
                      reinterpret_cast<platform::LPARAM>(pointers.data()), 0);
    }
}

BENCHMARK(SignInLoadAndFirstFill)->Unit(benchmark::kMillisecond);
BENCHMARK(PresenceChangeInPlace)->Unit(benchmark::kMicrosecond);
BENCHMARK(PresenceChangeThatMoves)->Unit(benchmark::kMillisecond);
BENCHMARK(BatchOf500)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The subsystems behind the host services and the lists, as the program installs them.
    InstallWindowPorts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
