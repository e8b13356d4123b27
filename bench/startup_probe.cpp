// Starts the program, waits until it has published its main window for later starts (the
// last step before its event loop runs) and asks it to end with SIGTERM, which its running
// event loop turns into the orderly close. Exit code 0 when the program got that far and
// ended cleanly. Used by bench/startup.sh under hyperfine.
//
//   startup_probe <VexloPro> [arguments...]

#include "platform/ipc/local_channel.h"
#include "shell/instance_checker.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: startup_probe <VexloPro> [arguments...]\n", stderr);
        return 2;
    }
    const std::string channel = std::string(vexlo::kInstanceCheckerName) + "_CInstanceChecker_MMF";
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[1], nullptr, nullptr, argv + 1, environ) != 0) {
        std::perror("posix_spawn");
        return 2;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool ready = false;
    while (!ready && std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            std::fputs("startup_probe: the program ended before it was ready\n", stderr);
            return 1;
        }
        ready = vexlo::platform::IsChannelListening(channel);
        if (!ready)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::kill(pid, ready ? SIGTERM : SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return ready && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
