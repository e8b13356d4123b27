// Lines per second through the server link's received-text path (line cutting, UTF-8
// check, field splitting and unescaping, the table's match, the queue and the main thread's
// run of every job with its padding), next to a bare memchr line split of the same bytes
// in the same run. The ratio of the two is printed at the end.

#include "core/service_registry.h"
#include "platform/win/message.h"
#include "server/message_handlers.h"
#include "server/zentravo_protocol.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vexlo;

constexpr int kLines = 20000;
constexpr std::size_t kChunk = 16384; // what one socket read hands over at most

// A mix of what a busy server sends: visitor records and state changes, chat lines with
// escapes, presence, relays, stored-procedure rows, keep-alives.
std::string MakeTraffic()
{
    const char* templates[] = {
        "VAZO0007R^v%d^VAZO1001S^host%d.example.net^https://shop.example.com/p&#45;%d?a=1&amp;b=2"
        "^https://www.google.com/search?q=item^Mozilla/5.0 (X11; Linux x86_64)^$^20240611120000"
        "^$^$^Visitor %d^1^0^1^0^0^1024^3^$^$^lang=en^203.0.113.%d^$^sales^52.52;13.40;DE;Germany;"
        "Berlin;Berlin;10115;Europe/Berlin;Example ISP;broadband;example.net^$^$^$\r\n",
        "VAZO0006R^v%d^Hello, I have a question about order %d &lt;urgent&gt;<BR>Thanks^Visitor"
        "^1024^$^1001^1^0\r\n",
        "VAZO1005S^v%d\r\n",
        "VAZO1010S^v%d^https://shop.example.com/cart&#45;%d^$\r\n",
        "VAZO0009R^op%d@example.com^%d^Away from desk^$\r\n",
        "VAZO0002P^1024^ZTOP0003S&#45;op%d@example.com&#45;1\r\n",
        "VAZO0085R^%d^%d^display_name^Operator number&#45;one^$\r\n",
        "VAZO_PING\r\n",
    };
    std::string traffic;
    char line[1024];
    for (int i = 0; i < kLines; ++i) {
        const char* format = templates[i % (sizeof templates / sizeof *templates)];
        std::snprintf(line, sizeof line, format, i, i, i, i, i);
        traffic += line;
    }
    return traffic;
}

const std::string& Traffic()
{
    static const std::string traffic = MakeTraffic();
    return traffic;
}

class CountingHandler final : public MessageHandler
{
public:
    explicit CountingHandler(std::size_t* count) : m_count(count) {}
    int Handle(Fields& fields, ZentravoProtocol*) override
    {
        *m_count += fields.size();
        return 1;
    }

private:
    std::size_t* m_count;
};

void ProtocolPath(benchmark::State& state)
{
    std::size_t fieldsSeen = 0;
    MessageHandlers table([&](const ServerMessageRow&, MessageHandlers&) {
        return std::make_unique<CountingHandler>(&fieldsSeen);
    });
    ZentravoProtocol protocol(nullptr, &table);
    const std::string& traffic = Traffic();
    for (auto _ : state) {
        for (std::size_t pos = 0; pos < traffic.size(); pos += kChunk) {
            const std::size_t length = std::min(kChunk, traffic.size() - pos);
            protocol.OnData(traffic.data() + pos, length);
            // The main thread wakes once for everything queued meanwhile.
            platform::PumpMessages();
        }
    }
    benchmark::DoNotOptimize(fieldsSeen);
    state.SetItemsProcessed(state.iterations() * kLines);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(traffic.size()));
}
BENCHMARK(ProtocolPath)->Unit(benchmark::kMillisecond);

void MemchrSplit(benchmark::State& state)
{
    const std::string& traffic = Traffic();
    for (auto _ : state) {
        std::size_t lines = 0;
        const char* p = traffic.data();
        const char* end = p + traffic.size();
        while (const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
            benchmark::DoNotOptimize(p);
            ++lines;
            p = static_cast<const char*>(lf) + 1;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(traffic.size()));
}
BENCHMARK(MemchrSplit)->Unit(benchmark::kMillisecond);

// The console output, and the lines per second of each benchmark for the ratio.
class RatioReporter final : public benchmark::ConsoleReporter
{
public:
    explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& reports) override
    {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports) {
            const auto it = run.counters.find("items_per_second");
            if (it == run.counters.end())
                continue;
            // With repetitions the median counts; otherwise the single run.
            if (run.aggregate_name == "median")
                medians[run.run_name.function_name] = it->second.value;
            else if (run.aggregate_name.empty())
                singles[run.run_name.function_name] = it->second.value;
        }
    }
    double LinesPerSecond(const std::string& name) const
    {
        if (const auto it = medians.find(name); it != medians.end())
            return it->second;
        const auto it = singles.find(name);
        return it == singles.end() ? 0 : it->second;
    }
    std::map<std::string, double> medians;
    std::map<std::string, double> singles;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ServiceRegistryInit();
    RegisterServerMessageService();
    std::printf("%d lines, %zu bytes, fed in chunks of %zu bytes\n", kLines, Traffic().size(),
                kChunk);

    // Colours only on a terminal, so that the figures can be copied from a file.
    RatioReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                 : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    ServiceRegistryShutdown();

    const double protocol = reporter.LinesPerSecond("ProtocolPath");
    const double memchr = reporter.LinesPerSecond("MemchrSplit");
    if (protocol > 0 && memchr > 0) {
        std::printf("protocol path: %.0f lines/s; bare memchr split: %.0f lines/s; "
                    "memchr is %.1f times faster\n",
                    protocol, memchr, memchr / protocol);
    }
    return 0;
}
