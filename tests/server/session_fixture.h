#pragma once

// Recording fakes for server-link tests: a handler that notes every event of a session, a
// tick source that only moves when the test says so, and a capture of the program log.

#include "core/program_log.h"
#include "server/handler.h"
#include "server/session.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vexlo::test {

inline constexpr auto kGuard = std::chrono::seconds(20);

// Notes every event with the thread it arrived on; the answers are set by the test.
class RecordingHandler : public Handler
{
public:
    bool OnConnected() override
    {
        Note("connected");
        return connectedAnswer;
    }
    bool OnTunnelReady() override
    {
        // What the server plug-in does when the tunnel is up: TLS on the same connection,
        // then the link counts as connected.
        if (!GetSession()->StartTls()) {
            Note("tls-failed");
            return false;
        }
        Note("tunnel-ready");
        return OnConnected();
    }
    void OnConnectFailed() override { Note("connect-failed"); }
    void OnDisconnected(int error) override
    {
        {
            std::lock_guard lock(m_mutex);
            lastError = error;
            disconnectThread = std::this_thread::get_id();
        }
        Note("disconnected");
    }
    bool OnData(const char* bytes, std::size_t length) override
    {
        {
            std::lock_guard lock(m_mutex);
            received.append(bytes, length);
            largestChunk = std::max(largestChunk, length);
        }
        Note("data");
        return dataAnswer;
    }
    bool OnSent(const char* bytes, std::size_t length) override
    {
        {
            std::lock_guard lock(m_mutex);
            sent.append(bytes, length);
        }
        m_cond.notify_all();
        return true;
    }
    void OnTimeout() override { Note("timeout"); }

    int Count(const std::string& event)
    {
        std::lock_guard lock(m_mutex);
        int n = 0;
        for (const std::string& e : events)
            n += e == event;
        return n;
    }
    // Waits until the event has been seen `times` times in all.
    bool WaitFor(const std::string& event, int times = 1)
    {
        std::unique_lock lock(m_mutex);
        return m_cond.wait_for(lock, kGuard, [&] {
            int n = 0;
            for (const std::string& e : events)
                n += e == event;
            return n >= times;
        });
    }
    bool WaitReceived(const std::string& text)
    {
        std::unique_lock lock(m_mutex);
        return m_cond.wait_for(lock, kGuard,
                               [&] { return received.find(text) != std::string::npos; });
    }
    bool WaitSentBytes(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_cond.wait_for(lock, kGuard, [&] { return sent.size() >= count; });
    }
    std::vector<std::string> Events()
    {
        std::lock_guard lock(m_mutex);
        return events;
    }
    std::string Received()
    {
        std::lock_guard lock(m_mutex);
        return received;
    }
    int LastError()
    {
        std::lock_guard lock(m_mutex);
        return lastError;
    }
    std::thread::id DisconnectThread()
    {
        std::lock_guard lock(m_mutex);
        return disconnectThread;
    }
    std::string Sent()
    {
        std::lock_guard lock(m_mutex);
        return sent;
    }

    std::atomic<bool> connectedAnswer{true};
    std::atomic<bool> dataAnswer{true};
    // Guarded by m_mutex.
    std::vector<std::string> events;
    std::string received;
    std::string sent;
    std::size_t largestChunk = 0;
    int lastError = -1;
    std::thread::id disconnectThread;

protected:
    void Note(const std::string& event)
    {
        {
            std::lock_guard lock(m_mutex);
            events.push_back(event);
        }
        m_cond.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_cond;
};

// A millisecond tick that moves only when the test advances it, and counts how often the
// session read it, so a test can let the session go round its loop without moving time.
class FakeClock final
{
public:
    Session::TickSource Source()
    {
        return [this] {
            m_reads.fetch_add(1);
            return m_now.load();
        };
    }
    // The session reads this clock from now on, and is woken whenever it moves: its thread
    // blocks for up to Session::kMaxIdleWaitMs between looks at the clock.
    void Attach(Session& session)
    {
        session.SetTickSource(Source());
        std::lock_guard lock(m_mutex);
        m_sessions.push_back(&session);
    }
    void Advance(std::uint32_t ms)
    {
        m_now.fetch_add(ms);
        std::lock_guard lock(m_mutex);
        for (Session* session : m_sessions)
            session->Wake();
    }
    // Waits until the session has read the clock `count` more times.
    bool WaitReads(std::uint64_t count)
    {
        const std::uint64_t target = m_reads.load() + count;
        const auto deadline = std::chrono::steady_clock::now() + kGuard;
        while (m_reads.load() < target) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    std::atomic<std::uint32_t> m_now{1000};
    std::atomic<std::uint64_t> m_reads{0};
    std::mutex m_mutex;
    std::vector<Session*> m_sessions; // guarded by m_mutex
};

// Lines of the session's log callback and of the program log, for the lifetime of the
// object.
class LogCapture final
{
public:
    LogCapture()
    {
        GetProgramLog().SetViewSink([this](const std::string& line, std::uint32_t) {
            std::lock_guard lock(m_mutex);
            m_programLines.push_back(line);
        });
    }
    ~LogCapture() { GetProgramLog().SetViewSink(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    void Attach(Session& session) { session.SetLogCallback(&LogCapture::Callback, this); }

    // Session lines as "<level>:<text>".
    std::vector<std::string> SessionLines()
    {
        std::lock_guard lock(m_mutex);
        return m_sessionLines;
    }
    bool SessionLogContains(const std::string& text)
    {
        for (const std::string& line : SessionLines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    bool ProgramLogContains(const std::string& text)
    {
        std::lock_guard lock(m_mutex);
        for (const std::string& line : m_programLines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::string ProgramLog()
    {
        std::lock_guard lock(m_mutex);
        std::string all;
        for (const std::string& line : m_programLines)
            all += line;
        return all;
    }

private:
    static void Callback(const std::string& text, int level, void* user)
    {
        auto* self = static_cast<LogCapture*>(user);
        std::lock_guard lock(self->m_mutex);
        self->m_sessionLines.push_back(std::to_string(level) + ":" + text);
    }

    std::mutex m_mutex;
    std::vector<std::string> m_sessionLines;
    std::vector<std::string> m_programLines;
};

} // namespace vexlo::test
