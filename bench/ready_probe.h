#pragma once

// Starts the program, waits until it has published its main window for later starts (the
// last start-up step before its event loop runs) and asks it to end with SIGTERM, which its
// running event loop turns into the orderly close. Shared by startup_probe (a process of its
// own, for hyperfine) and interleaved_runs (which starts the program itself, so that the
// figure holds no second process's start).

#include "platform/ipc/local_channel.h"
#include "shell/instance_checker.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace vexlo::bench {

// True when the program got that far and ended cleanly.
inline bool RunUntilReady(char* const* argv, const posix_spawn_file_actions_t* actions,
                          char* const* environment)
{
    const std::string channel = std::string(kInstanceCheckerName) + "_CInstanceChecker_MMF";
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], actions, nullptr, argv, environment) != 0) {
        std::perror("posix_spawn");
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool ready = false;
    while (!ready && std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            std::fputs("the program ended before it was ready\n", stderr);
            return false;
        }
        ready = platform::IsChannelListening(channel);
        if (!ready)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::kill(pid, ready ? SIGTERM : SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return ready && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A runner's command: its words, separated by blanks (no quoting). A first word
// "--until-ready" makes it a program started and ended by RunUntilReady; others end by
// themselves.
struct CommandLine
{
    bool untilReady = false;
    std::vector<std::string> words;
};

inline CommandLine ParseCommandLine(const std::string& text)
{
    CommandLine command;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        if (command.words.empty() && !command.untilReady && word == "--until-ready")
            command.untilReady = true;
        else
            command.words.push_back(word);
    }
    return command;
}

// Spawn actions that send a started program's output and errors to /dev/null, for the
// runners, whose figures are not to hold a terminal's writing.
class QuietOutput final
{
public:
    QuietOutput()
    {
        posix_spawn_file_actions_init(&m_actions);
        posix_spawn_file_actions_addopen(&m_actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&m_actions, 2, "/dev/null", O_WRONLY, 0);
    }
    ~QuietOutput() { posix_spawn_file_actions_destroy(&m_actions); }
    QuietOutput(const QuietOutput&) = delete;
    QuietOutput& operator=(const QuietOutput&) = delete;

    const posix_spawn_file_actions_t* Get() const { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

// Runs the command once; true when it ended cleanly (and, with "--until-ready", got ready).
inline bool RunCommandLine(CommandLine& command, const posix_spawn_file_actions_t* actions,
                           char* const* environment)
{
    std::vector<char*> argv;
    for (std::string& word : command.words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    if (command.untilReady)
        return RunUntilReady(argv.data(), actions, environment);
    pid_t pid = 0;
    int status = -1;
    return posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), environment) == 0 &&
           ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace vexlo::bench
