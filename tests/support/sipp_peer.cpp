#include "tests/support/sipp_peer.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

namespace {

// The inodes of the UDP sockets bound to a port, on any address.
std::vector<std::string> UdpSocketsOnPort(int port)
{
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    std::vector<std::string> inodes;
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line); // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
              timeout >> inode))
            continue;
        if (local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0)
            inodes.push_back(inode);
    }
    return inodes;
}

// True once the process holds a UDP socket bound to the port: only then does a request sent
// there reach it (before, loopback answers "port unreachable" and the request is lost).
bool HoldsUdpPort(pid_t pid, int port)
{
    const std::vector<std::string> inodes = UdpSocketsOnPort(port);
    if (inodes.empty())
        return false;
    const std::filesystem::path folder = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code unreadable;
        const std::string target = std::filesystem::read_symlink(entry.path(), unreadable);
        for (const std::string& inode : inodes)
            if (target == "socket:[" + inode + "]")
                return true;
    }
    return false;
}

} // namespace

SippPeer::SippPeer(const std::string& scenario,
                   const std::vector<std::pair<std::string, std::string>>& keys, int calls,
                   const std::vector<std::string>& extra)
{
    char pattern[] = "/tmp/vexlo-sipp-XXXXXX";
    const int fd = mkstemp(pattern);
    close(fd);
    m_logFile = pattern;
    // A port found free may be taken by another program before sipp binds it (tests run side
    // by side); sipp then ends at once, and starts again on other ports.
    for (int attempt = 0; attempt < 10 && !Start(scenario, keys, calls, extra); ++attempt) {
    }
}

bool SippPeer::Start(const std::string& scenario,
                     const std::vector<std::pair<std::string, std::string>>& keys, int calls,
                     const std::vector<std::string>& extra)
{
    m_port = FreeUdpPort();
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
    if (m_pid <= 0)
        return true; // no sipp to start: trying again would not help
    // sipp binds its port a moment after it starts, later still on a loaded machine: the
    // peer is ready once the port is its own. A caller's scenario may already be done by
    // then, which is as good.
    for (;;) {
        if (HoldsUdpPort(m_pid, m_port))
            return true;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            // sipp's own code for "a socket could not be bound" (-2).
            return m_exitCode != 254;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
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
        return m_exitCode;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return m_exitCode;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace vexlo::test
