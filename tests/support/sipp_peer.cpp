#include "tests/support/sipp_peer.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vexlo::test {

#ifndef VEXLO_SIP_SCENARIOS
#define VEXLO_SIP_SCENARIOS "testserver/scenarios/sip/"
#endif

int FreeUdpPort()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

SippPeer::SippPeer(const std::string& scenario,
                   const std::vector<std::pair<std::string, std::string>>& keys, int calls,
                   const std::vector<std::string>& extra)
    : m_port(FreeUdpPort())
{
    char pattern[] = "/tmp/vexlo-sipp-XXXXXX";
    const int fd = mkstemp(pattern);
    close(fd);
    m_logFile = pattern;
    std::vector<std::string> args = {"sipp",
                                     "-sf",
                                     std::string(VEXLO_SIP_SCENARIOS) + scenario,
                                     "-i",
                                     "127.0.0.1",
                                     "-mi",
                                     "127.0.0.1",
                                     "-mp",
                                     std::to_string(FreeUdpPort()),
                                     "-p",
                                     std::to_string(m_port),
                                     "-m",
                                     std::to_string(calls),
                                     "-nostdin",
                                     "-trace_msg",
                                     "-message_file",
                                     m_logFile,
                                     "-timeout",
                                     "60s"};
    for (const auto& [name, value] : keys) {
        args.push_back("-key");
        args.push_back(name);
        args.push_back(value);
    }
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&m_pid, "sipp", &actions, nullptr, argv.data(), environ) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // sipp binds its port a moment after it starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

SippPeer::~SippPeer()
{
    if (m_pid > 0 && Wait(0) == -1) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (!getenv("VEXLO_KEEP_SIPP_LOG"))
        unlink(m_logFile.c_str());
}

std::string SippPeer::address() const
{
    return "127.0.0.1:" + std::to_string(m_port);
}

std::string SippPeer::Messages() const
{
    std::ifstream file(m_logFile);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

int SippPeer::Wait(int timeoutMs)
{
    if (m_pid <= 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace vexlo::test
