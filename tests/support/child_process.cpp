/*
 * Starts the running binary again with a switch, a role name and arguments, and in that child
 * turns them back into a call of the registered function. Registrars fill the role table during
 * static initialization, so the lookup has to come after it, from main. On the parent's side m_pid
 * is positive only while a child is still to be reaped.
 */
#include "tests/support/child_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vexlo::test {

namespace {
constexpr const char* kRoleSwitch = "--vexlo-child-role";

std::map<std::string, ChildRoleFn>& Roles()
{
    // Built on first use, so registrars in other source files can run in any order.
    static std::map<std::string, ChildRoleFn> roles;
    return roles;
}
} // namespace

ChildRoleRegistrar::ChildRoleRegistrar(const char* name, ChildRoleFn fn)
{
    Roles()[name] = fn;
}

ChildProcess::ChildProcess(const std::string& role, const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"/proc/self/exe", kRoleSwitch, role};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    // Pointers are taken only once argv is complete, as growing it could move the strings.
    for (auto& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    if (posix_spawn(&m_pid, "/proc/self/exe", nullptr, nullptr, cargv.data(), environ) != 0)
        throw std::runtime_error("posix_spawn failed");
}

ChildProcess::~ChildProcess()
{
    Kill();
}

void ChildProcess::Kill()
{
    // kill() with 0 or -1 would signal a whole group or every process it may reach.
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

// A timeout leaves the child running and m_pid set, so Wait or Kill can follow; 0 polls once.
int ChildProcess::Wait(int timeoutMs)
{
    if (m_pid <= 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            // A reaped pid may be reused by the system, so a later Kill must not signal it.
            m_pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool RunChildRoleIfRequested(int argc, char** argv, int* exitCode)
{
    // With the switch, "HoldLock" and "a", argc is 4 and the role gets just "a".
    if (argc < 3 || std::strcmp(argv[1], kRoleSwitch) != 0)
        return false;
    auto it = Roles().find(argv[2]);
    if (it == Roles().end()) {
        *exitCode = 127;
        // An unknown role still counts as handled, and the parent's Wait gives 127.
        return true;
    }
    *exitCode = it->second(std::vector<std::string>(argv + 3, argv + argc));
    return true;
}

} // namespace vexlo::test
