/*
 * Runs a tinyproxy process for the lifetime of one object. The constructor makes up to three
 * attempts, each on a newly chosen port: it writes the configuration into the object's temporary
 * folder, spawns the program and polls the port until a connection succeeds or the process ends.
 * The destructor ends and reaps the child before the folder member is removed, so the proxy never
 * outlives its files.
 */
#include "tests/support/tinyproxy.h"

#include "tests/support/tls_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace vexlo::test {

namespace {

constexpr const char* kProgram = "/usr/bin/tinyproxy";

bool Accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

} // namespace

bool Tinyproxy::Available()
{
    return ::access(kProgram, X_OK) == 0;
}

Tinyproxy::Tinyproxy(const std::string& user, const std::string& password)
{
    // Without the program the object stays unstarted, rather than throwing.
    if (!Available())
        return;
    // The port is free when chosen but may be taken before the proxy binds it (tests run in
    // parallel): try a few.
    for (int attempt = 0; attempt < 3 && !m_started; ++attempt)
        m_started = Launch(UnusedLoopbackPort(), user, password);
}

bool Tinyproxy::Launch(int port, const std::string& user, const std::string& password)
{
    m_port = port;
    const std::string config = m_dir.str() + "/tinyproxy.conf";
    const std::string logFile = m_dir.str() + "/tinyproxy.log";
    {
        // The enclosing block closes the stream, so the whole configuration is in the file before
        // the proxy reads it.
        std::ofstream out(config);
        out << "Port " << m_port << "\n"
            << "Listen 127.0.0.1\n"
            << "Timeout 60\n"
            << "MaxClients 16\n"
            << "Allow 127.0.0.1\n"
            << "LogLevel Info\n"
            << "LogFile \"" << logFile << "\"\n"
            << "PidFile \"" << m_dir.str() << "/tinyproxy.pid\"\n";
        if (!user.empty())
            out << "BasicAuth " << user << " " << password << "\n";
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = m_dir.str() + "/tinyproxy.out";
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Has to follow the open above: stderr becomes a copy of the stdout that already leads to the
    // file.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    char* argv[] = {const_cast<char*>(kProgram), const_cast<char*>("-d"), const_cast<char*>("-c"),
                    const_cast<char*>(config.c_str()), nullptr};
    const int rc = posix_spawn(&m_pid, kProgram, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // The pid is not valid after a failed spawn; -1 keeps Stop() from signalling it.
        m_pid = -1;
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status;
        // A child that could not bind its port ends by itself and is reaped here. Its pid may then
        // be reused, so it is forgotten.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        if (Accepts(m_port))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Stop();
    return false;
}

void Tinyproxy::Stop()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status;
    // waitpid gives 0 while the child still runs. After five seconds SIGKILL, which a process
    // cannot ignore, lets the blocking wait finish.
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_pid = -1;
}

Tinyproxy::~Tinyproxy()
{
    Stop();
}

std::string Tinyproxy::log() const
{
    std::string text;
    for (const char* name : {"/tinyproxy.out", "/tinyproxy.log"}) {
        // A file that is not there adds nothing to the text.
        std::ifstream in(m_dir.str() + name);
        text.append(std::istreambuf_iterator<char>(in), {});
    }
    return text;
}

} // namespace vexlo::test
