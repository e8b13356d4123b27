#include "shell/restart.h"

#include "core/program_folders.h"
#include "core/program_log.h"
#include "platform/ipc/named_lock.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <sys/types.h>

extern char** environ;

namespace vexlo {

namespace {

std::mutex g_restartMutex; // guards g_restartLock
// The process's one handle to the restart lock while it holds it.
std::unique_ptr<platform::NamedLock> g_restartLock;

bool SpawnDetached(const std::string& program, const std::vector<std::string>& args)
{
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& arg : argv)
        cargv.push_back(arg.data());
    cargv.push_back(nullptr);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, program.c_str(), nullptr, nullptr, cargv.data(), environ);
    if (error != 0) {
        LogColor(kLogRed, "Failed to start %s (%s)", program.c_str(), std::strerror(error));
        return false;
    }
    return true;
}

} // namespace

int StartRestartProcess(std::uint32_t waitTimeoutMs)
{
    // An unknown folder would make the name relative: some other program of the working
    // folder's would be started in our place.
    const std::string program = PathBesideProgram(GetExeFileName());
    if (program.empty()) {
        LogColor(kLogRed, "Failed to start the program again: its path is unknown");
        return 0;
    }
    return StartRestartProcess(program, {}, waitTimeoutMs);
}

int StartRestartProcess(const std::string& program, const std::vector<std::string>& args,
                        std::uint32_t waitTimeoutMs)
{
    std::lock_guard guard(g_restartMutex);
    // This process's restart is under way: its successor was started and waits for this
    // process to end. A second request asks for the same, so it is no failure; the caller
    // closes, which that successor needs.
    if (g_restartLock)
        return 1;
    auto lock = std::make_unique<platform::NamedLock>(kRestartLockName);
    if (!lock->TryLock()) {
        // Another restart is under way: wait for it to pass, start nothing.
        if (lock->Lock(waitTimeoutMs))
            lock->Unlock();
        else
            LogColor(kLogRed, "A restart under way did not end within %u ms.",
                     static_cast<unsigned>(waitTimeoutMs));
        return 0;
    }
    std::vector<std::string> arguments = args;
    arguments.push_back("--Restart");
    if (!SpawnDetached(program, arguments))
        return 0;
    g_restartLock = std::move(lock);
    return 1;
}

bool WaitForRestartingInstance(std::uint32_t timeoutMs)
{
    platform::NamedLock lock(kRestartLockName);
    if (!lock.Lock(timeoutMs)) {
        LogColor(kLogRed, "The restarting instance did not end within %u ms; starting anyway.",
                 static_cast<unsigned>(timeoutMs));
        return false;
    }
    lock.Unlock();
    return true;
}

void ReleaseRestartMutex()
{
    std::lock_guard guard(g_restartMutex);
    g_restartLock.reset();
}

} // namespace vexlo
