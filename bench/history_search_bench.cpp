// The chat history's local search over a large archive: a chats.db of 100,000 archived chats
// (each with six lines), the person searched in one chat of 500. Measured: the first page
// (HistorySearch::SearchLocal at offset 0) for an empty search and for a word that only a few
// of the person's chats hold. The archive is written once into a temporary data folder.

#include "contacts/rizerod_store.h"
#include "conversations/history_search.h"
#include "core/chat_database.h"
#include "core/line_escape.h"
#include "core/time_helpers.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace vexlo;

constexpr int kChats = 100000;
constexpr int kPeople = 500;

std::string Talk(int chat, std::int64_t start)
{
    std::string talk;
    for (int line = 0; line < 6; ++line) {
        std::string text = "Line " + std::to_string(line) + " of chat " + std::to_string(chat) +
                           ": about the order - shipping & returns";
        if (chat % 5000 == 7 && line == 3)
            text += " marmalade";
        EscapeField(text);
        talk += FormatLocalTime(start + line * 20, "%Y%m%d%H%M%S") + "-" +
                (line % 2 == 0 ? "Visitor" : "Operator") + "-" + text + "-";
    }
    return talk;
}

// The temporary data folder, made with the archive and removed in main once the benchmarks
// ran. Not a static's destructor: the database's holder is itself a static made after it, so
// at exit it would already be gone when such a destructor closed the database through it.
std::filesystem::path& ArchiveFolder()
{
    static std::filesystem::path folder;
    return folder;
}

void FillArchive()
{
    static bool filled = false;
    if (filled)
        return;
    filled = true;
    const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                       ("vexlo-history-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(root);
    ArchiveFolder() = root;
    setenv("XDG_DATA_HOME", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    ChatsDatabase& database = GetChatsDatabase();
    database.Execute("create table chat(chat_id INTEGER PRIMARY KEY, creation_date timestamp, "
                     "talk text, members text);");
    database.Execute("begin;");
    const std::int64_t first = 1700000000;
    for (int chat = 0; chat < kChats; ++chat) {
        const std::int64_t start = first + static_cast<std::int64_t>(chat) * 600;
        const std::string members = "c1;c" + std::to_string(100 + chat % kPeople) + ";";
        database.Execute("insert into chat(creation_date, talk, members) values(?1, ?2, ?3);",
                         {FormatLocalTime(start, "%Y-%m-%d %H:%M:%S"), Talk(chat, start), members});
    }
    database.Execute("commit;");
}

void SearchFirstPage(benchmark::State& state, const std::string& words)
{
    FillArchive();
    HistorySearch search;
    search.SetRizerod(Rizerod("c107", {}, false));
    std::size_t found = 0;
    for (auto _ : state) {
        search.Reset();
        search.SearchLocal(words);
        found = search.GetResults().size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["chats"] = static_cast<double>(found);
}

void BM_FirstPageEmptySearch(benchmark::State& state)
{
    SearchFirstPage(state, "");
}
BENCHMARK(BM_FirstPageEmptySearch)->Unit(benchmark::kMillisecond);

void BM_FirstPageOfAWord(benchmark::State& state)
{
    SearchFirstPage(state, "marmalade");
}
BENCHMARK(BM_FirstPageOfAWord)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!ArchiveFolder().empty()) {
        CloseChatsDatabase();
        std::error_code error;
        std::filesystem::remove_all(ArchiveFolder(), error);
    }
    return 0;
}
