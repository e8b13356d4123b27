#pragma once

// For checks that might wait for ever or read without end when the code under test is at
// fault (a pipe opened for reading, a device read whole): the check runs in a forked child
// that an alarm ends, so a fault fails the test instead of holding the suite.

#include <cerrno>
#include <functional>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vexlo::test {

// The child's exit code (0: the check held, 1: it did not), or minus the signal that ended
// it (-SIGALRM: the alarm after `seconds`).
inline int RunInChild(unsigned seconds, const std::function<bool()>& check)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(seconds);
        ::_exit(check() ? 0 : 1);
    }
    if (pid < 0)
        return -1000;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1001;
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

} // namespace vexlo::test
