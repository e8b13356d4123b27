// The conversations list of a long day: 2,000 visitor chats and 500 contact chats in the log,
// the list shown offscreen. A visitor's chat that ends takes its row out, and the list is
// filled again from the log with the unread marks kept (`RefillView`); a new visitor's chat
// adds its row.

#include "contacts/rizerod_store.h"
#include "conversations/conversation_log.h"
#include "conversations/ui/conversations_dlg.h"
#include "shell/ui/window_ports.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <ctime>
#include <memory>
#include <string>

namespace {

using namespace vexlo;

constexpr int kVisitorChats = 2000;
constexpr int kRizerodChats = 500;

struct Fixture
{
    ConversationLog log;
    std::unique_ptr<ConversationsDlg> list;
    std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));

    Fixture()
    {
        RizerodStore& store = GetRizerodStore();
        store.AddDictionaryRow("1", "name", "text", "$");
        store.AddDictionaryRow("2", "ZENTRAVO", "im", "$");
        list = std::make_unique<ConversationsDlg>();
        list->OnInitDialog();
        list->resize(400, 800);
        list->show();
        log.SetView(list.get());
        for (int i = 0; i < kRizerodChats; ++i) {
            const std::string id = "c" + std::to_string(i);
            store.StoreNewRizerod(id, {{"1", "Contact " + std::to_string(i)}}, true);
            log.AddChat(id, "ZENTRAVO", now - 100000 + i, "a line of the chat");
        }
        for (int i = 0; i < kVisitorChats; ++i)
            log.AddVisitorChat("v" + std::to_string(i), "Visitor " + std::to_string(i),
                               now - 50000 + i, "hello, a question about my order");
        // Every tenth is unread, as a busy day leaves some.
        for (int i = 0; i < kVisitorChats; i += 10)
            log.AddVisitorChat("v" + std::to_string(i), "Visitor " + std::to_string(i),
                               now - 40000 + i, "still there?");
    }
};

Fixture& TheLog()
{
    static Fixture* fixture = new Fixture;
    return *fixture;
}

void VisitorChatEnds(benchmark::State& state)
{
    Fixture& fixture = TheLog();
    int n = 0;
    for (auto _ : state) {
        const std::string id = "ended" + std::to_string(n++);
        fixture.log.AddVisitorChat(id, "Leaving", fixture.now, "bye");
        fixture.log.RemoveVisitorEntry(id);
    }
}

void NewVisitorChat(benchmark::State& state)
{
    Fixture& fixture = TheLog();
    int n = 0;
    for (auto _ : state) {
        const std::string id = "new" + std::to_string(n++);
        fixture.log.AddVisitorChat(id, "Arriving", fixture.now, "hi");
        state.PauseTiming();
        fixture.log.RemoveVisitorEntry(id);
        state.ResumeTiming();
    }
}

BENCHMARK(VisitorChatEnds)->Unit(benchmark::kMillisecond);
BENCHMARK(NewVisitorChat)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallWindowPorts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
