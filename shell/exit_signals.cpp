#include "shell/exit_signals.h"

#include "core/host_services.h"
#include "core/host_window.h"
#include "core/program_log.h"
#include "platform/win/message.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vexlo {

namespace {

constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
// The byte the watcher's owner writes to end the thread (signal numbers are never 0).
constexpr unsigned char kStopByte = 0;

// The self-pipe: the handler writes the signal number, the watcher thread reads it.
int g_pipe[2] = {-1, -1};
struct sigaction g_previous[kSignals.size()];

void OnSignal(int signal)
{
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

ExitSignalWatcher::ExitSignalWatcher()
{
    if (::pipe2(g_pipe, O_CLOEXEC) != 0) {
        LogColor(kLogRed, "Cannot watch for exit signals (%s)", std::strerror(errno));
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        struct sigaction action = {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        // The handler is taken back after the first signal, so a second one ends the
        // process even while the close sequence is under way.
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        sigaction(kSignals[i], &action, &g_previous[i]);
    }
    m_thread = std::thread([this] { Run(); });
}

ExitSignalWatcher::~ExitSignalWatcher()
{
    if (!m_thread.joinable())
        return;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        sigaction(kSignals[i], &g_previous[i], nullptr);
    const unsigned char stop = kStopByte;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &stop, 1);
    m_thread.join();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void ExitSignalWatcher::Run()
{
    for (;;) {
        unsigned char byte = 0;
        const ssize_t n = ::read(g_pipe[0], &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != 1 || byte == kStopByte)
            return;
        Log("Signal %d (%s): closing the program.", byte, strsignal(byte));
        const platform::HWND window = GetMainWindow();
        if (!window || !platform::PostMessage(window, platform::WM_COMMAND, kExitCommandId, 0))
            platform::PostThreadMessage(platform::GetMainThreadId(), platform::WM_QUIT, 0, 0);
    }
}

} // namespace vexlo
