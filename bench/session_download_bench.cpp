// A 100 MB download over loopback through a session, as a file transfer will make it: the
// peer writes as fast as it can, the session's thread reads and hands every chunk to its
// handler. Plain TCP and TLS (the test run's own CA, trusted through SSL_CERT_FILE).

#include "server/handler.h"
#include "server/session.h"
#include "tests/support/temp_home.h"
#include "tests/support/tls_fixture.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace vexlo;

constexpr std::size_t kDownloadBytes = 100 * 1024 * 1024;
constexpr std::size_t kPeerChunk = 1024 * 1024;

// Counts the bytes that arrive; the benchmark waits for a total.
class CountingHandler final : public Handler
{
public:
    bool OnConnected() override
    {
        Notify([&] { m_connected = true; });
        return true;
    }
    bool OnData(const char*, std::size_t length) override
    {
        Notify([&] { m_bytes += length; });
        return true;
    }
    bool WaitConnected()
    {
        return Wait([&] { return m_connected; });
    }
    bool WaitBytes(std::uint64_t total)
    {
        return Wait([&] { return m_bytes >= total; });
    }

private:
    template <typename Change> void Notify(Change change)
    {
        {
            std::lock_guard lock(m_mutex);
            change();
        }
        m_cond.notify_all();
    }
    template <typename Done> bool Wait(Done done)
    {
        std::unique_lock lock(m_mutex);
        return m_cond.wait_for(lock, std::chrono::minutes(10), done);
    }

    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_connected = false;  // guarded by m_mutex
    std::uint64_t m_bytes = 0; // guarded by m_mutex
};

void Download(benchmark::State& state, bool tls)
{
    test::TempDir dir;
    test::TestCa ca(dir.path());
    test::ScopedTrustStore trust(ca.caFile());
    auto server = tls ? std::make_unique<test::LoopbackServer>(ca.Issue({"localhost"}))
                      : std::make_unique<test::LoopbackServer>();
    CountingHandler handler;
    Session session;
    session.SetHandler(&handler, false);
    session.SetInactivityLimit(0);
    session.Connect(server->address("localhost"), tls);
    auto peer = tls ? server->Accept() : server->AcceptPlain();
    if (!peer || !handler.WaitConnected()) {
        state.SkipWithError("no connection");
        return;
    }
    const std::string chunk(kPeerChunk, 'x');
    std::uint64_t total = 0;
    for (auto _ : state) {
        std::thread writer([&] {
            for (std::size_t sent = 0; sent < kDownloadBytes; sent += chunk.size())
                if (!peer->Send(chunk, 60000))
                    return;
        });
        total += kDownloadBytes;
        const bool arrived = handler.WaitBytes(total);
        writer.join();
        if (!arrived) {
            state.SkipWithError("the download did not arrive");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
    session.Disconnect(true);
}

void BM_DownloadPlain(benchmark::State& state)
{
    Download(state, false);
}
void BM_DownloadTls(benchmark::State& state)
{
    Download(state, true);
}

BENCHMARK(BM_DownloadPlain)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DownloadTls)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
