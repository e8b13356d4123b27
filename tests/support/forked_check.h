#pragma once

// For checks that might wait for ever or read without end when the code under test is at
// fault (a pipe opened for reading, a device read whole): the check runs in a forked child
// that an alarm ends, so a fault fails the test instead of holding the suite.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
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

// What can stand under a file's name and is no file, each made at a given name, with the
// seconds a read of it in a child may take before the alarm ends it.
struct NoFile
{
    const char* name;
    void (*make)(const std::string& name);
    unsigned seconds;
};

inline const NoFile kNoFiles[] = {
    // Opening a pipe without a writer waits for one.
    {"a pipe", [](const std::string& name) { ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); }, 10},
    // Reads without end: the memory fills in moments.
    {"a device linked by name",
     [](const std::string& name) { std::filesystem::create_symlink("/dev/zero", name); }, 2},
    {"a folder", [](const std::string& name) { std::filesystem::create_directory(name); }, 10},
};

} // namespace vexlo::test
