#pragma once

// Tests that need a second process (a lock holder to kill, a running instance to hand
// over to) start their own test binary again in a named role.

#include <string>
#include <sys/types.h>
#include <vector>

namespace vexlo::test {

using ChildRoleFn = int (*)(const std::vector<std::string>& args);

struct ChildRoleRegistrar
{
    ChildRoleRegistrar(const char* name, ChildRoleFn fn);
};

// Defines a role: VEXLO_CHILD_ROLE(HoldLock) { ...; return exitCode; } with `args` in scope.
#define VEXLO_CHILD_ROLE(name)                                                                 \
    static int name##ChildRole(const std::vector<std::string>& args);                          \
    static ::vexlo::test::ChildRoleRegistrar name##ChildRoleRegistrar(#name, name##ChildRole); \
    static int name##ChildRole([[maybe_unused]] const std::vector<std::string>& args)

// A child process running the current test binary in a role. Killed on destruction when
// it is still running.
class ChildProcess final
{
public:
    ChildProcess(const std::string& role, const std::vector<std::string>& args = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    void Kill();
    // The exit code, or -1 when it did not end within timeoutMs (or died by a signal).
    int Wait(int timeoutMs);

private:
    pid_t m_pid = -1;
};

// Runs a role when the binary was started as a child; returns true and sets exitCode then.
bool RunChildRoleIfRequested(int argc, char** argv, int* exitCode);

} // namespace vexlo::test
