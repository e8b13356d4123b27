/*
 * Runs the MIT Kerberos programs as child processes to build a throwaway realm in a temporary
 * folder. The constructor first points the Kerberos environment variables at that folder, then
 * Make writes the configuration, creates the database, starts the KDC, adds the principals and may
 * fetch a ticket. The children find the realm through the inherited environment, so the variables
 * have to be set before any of them starts. The destructor stops the KDC and puts the old
 * variables back.
 */
#include "tests/support/kerberos_realm.h"

#include "tests/support/tls_fixture.h"
#include "tests/support/wait.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

extern char** environ;

namespace vexlo::test {

namespace {

// Starts argv[0], which must be a full path because PATH is not searched, and returns its pid or
// -1. The output file is opened for appending, so programs run one after another with the same
// file add to it. The caller has to reap the child.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& outputFile)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    // File actions run in the order they were added: standard error can join the output file only
    // once standard output has been opened on it.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<char*> args;
    // The pointers borrow the strings of argv, which outlive the spawn call; the list must end
    // with a null pointer.
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

void Stop(pid_t pid)
{
    // A pid of 0 or -1 would make kill signal the whole process group or every process it may
    // reach, so a program that never started is left out here.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    int status = 0;
    // Any result but 0 ends the wait: the child was reaped, or there is no such child any more. A
    // child that ignores SIGTERM past the time limit is killed and then reaped.
    if (!WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) != 0; }, 5000)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
}

constexpr const char* kPrograms[] = {"/usr/sbin/krb5kdc", "/usr/sbin/kdb5_util",
                                     "/usr/sbin/kadmin.local", "/usr/bin/kinit"};

} // namespace

bool AcceptsOnLoopback(int port, const char* host)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Takes numeric IPv4 text only; a host name such as "localhost" gives false.
    if (::inet_pton(AF_INET, host, &address.sin_addr) != 1) {
        ::close(fd);
        return false;
    }
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& argv,
                                     const std::string& outputFile)
    : m_pid(Spawn(argv, outputFile))
{
}

BackgroundProgram::~BackgroundProgram()
{
    Stop(m_pid);
}

bool BackgroundProgram::running() const
{
    int status = 0;
    // 0 means the child exists and has not exited. The call that first notices the exit reaps the
    // child and gets its pid; later calls get -1, so the answer stays false.
    return m_pid > 0 && ::waitpid(m_pid, &status, WNOHANG) == 0;
}

bool KerberosRealm::Available()
{
    for (const char* program : kPrograms)
        if (::access(program, X_OK) != 0)
            return false;
    return true;
}

KerberosRealm::KerberosRealm(bool login)
{
    const std::string folder = m_dir.str();
    for (const auto& [name, value] :
         {std::pair<std::string, std::string>{"KRB5_CONFIG", folder + "/krb5.conf"},
          {"KRB5_KDC_PROFILE", folder + "/kdc.conf"},
          {"KRB5CCNAME", "FILE:" + folder + "/ccache"},
          {"KRB5_KTNAME", "FILE:" + folder + "/none.keytab"},
          {"KRB5_CLIENT_KTNAME", "FILE:" + folder + "/none.keytab"}}) {
        const char* old = std::getenv(name.c_str());
        // The flag tells a variable that was unset from one set to an empty text, so the
        // destructor can unset the first and restore the second.
        m_saved.push_back({name, old != nullptr, old ? old : ""});
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    // Without the programs the environment is still switched and later restored, but started()
    // stays false.
    if (Available())
        m_started = Make(login);
}

KerberosRealm::~KerberosRealm()
{
    Stop(m_kdc);
    for (const Saved& saved : m_saved) {
        if (saved.set)
            ::setenv(saved.name.c_str(), saved.value.c_str(), 1);
        else
            ::unsetenv(saved.name.c_str());
    }
}

// Waits for the program to end; true only for a normal exit with code 0, so a program ended by a
// signal counts as failed.
bool KerberosRealm::Run(const std::vector<std::string>& argv)
{
    const pid_t pid = Spawn(argv, m_dir.str() + "/setup.log");
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

bool KerberosRealm::AddPrincipal(const std::string& name, const std::string& keytab)
{
    if (!Run({"/usr/sbin/kadmin.local", "-r", kRealm, "-q", "addprinc -randkey " + name}))
        return false;
    // ktadd gives the principal a new random key while writing it, so exporting the same principal
    // again makes an earlier keytab out of date.
    return keytab.empty() ||
           Run({"/usr/sbin/kadmin.local", "-r", kRealm, "-q", "ktadd -k " + keytab + " " + name});
}

bool KerberosRealm::Make(bool login)
{
    const std::string folder = m_dir.str();
    m_serviceKeytab = folder + "/service.keytab";
    // The KDC's UDP and TCP ports are the same number; a port taken meanwhile by a test
    // running in parallel makes the KDC exit, so a few are tried.
    // Each realm's KDC has a loopback address of its own besides: realms of tests running in
    // parallel share the realm's name, and a KDC that came to share another's port (its
    // sockets may be bound for reuse) answered with the other realm's keys.
    std::random_device random;
    // Draws of 300, 512 and 253 give 47, 0 and 254 for the last three parts. The second part is at
    // least 1, which keeps the realm off the usual 127.0.0.1.
    m_address = "127." + std::to_string(1 + random() % 254) + "." + std::to_string(random() % 256) +
                "." + std::to_string(1 + random() % 254);
    for (int attempt = 0; attempt < 3 && m_kdc < 0; ++attempt) {
        m_port = UnusedLoopbackPort();
        {
            // The inner block closes the file, and so flushes it, before a program reads it. Both
            // files are written anew on each attempt because both name the port.
            std::ofstream out(folder + "/krb5.conf");
            out << "[libdefaults]\n"
                << " default_realm = " << kRealm << "\n"
                << " dns_lookup_kdc = false\n dns_lookup_realm = false\n"
                << " dns_canonicalize_hostname = false\n rdns = false\n"
                << " udp_preference_limit = 1\n"
                << "[realms]\n " << kRealm << " = {\n  kdc = " << m_address << ":" << m_port
                << "\n }\n"
                << "[logging]\n kdc = FILE:" << folder << "/kdc.log\n";
        }
        {
            std::ofstream out(folder + "/kdc.conf");
            out << "[kdcdefaults]\n kdc_listen = " << m_address << ":" << m_port
                << "\n kdc_tcp_listen = " << m_address << ":" << m_port << "\n"
                << "[realms]\n " << kRealm << " = {\n"
                << "  database_name = " << folder << "/principal\n"
                << "  key_stash_file = " << folder << "/stash\n"
                << "  acl_file = " << folder << "/kadm5.acl\n"
                << "  max_life = 1h\n }\n";
        }
        // The database does not depend on the port, so it is created once and kept for later
        // attempts. This comes after kdc.conf, which says where it goes; -s stashes the master key
        // so that the KDC can start without asking for it.
        if (attempt == 0 &&
            !Run({"/usr/sbin/kdb5_util", "-r", kRealm, "create", "-s", "-P", "master-password"}))
            return false;
        // -n keeps the KDC in the foreground, so this pid is the KDC itself and can be watched and
        // stopped.
        const pid_t kdc = Spawn({"/usr/sbin/krb5kdc", "-n", "-r", kRealm}, folder + "/kdc.out");
        if (kdc < 0)
            return false;
        int status = 0;
        bool up = false;
        WaitFor([&] {
            // An early exit ends the wait at once with `up` still false, which leads to the next
            // attempt with a new port.
            if (::waitpid(kdc, &status, WNOHANG) == kdc)
                return true;
            up = AcceptsOnLoopback(m_port, m_address.c_str());
            return up;
        });
        if (up)
            m_kdc = kdc;
        else
            Stop(kdc);
    }
    if (m_kdc < 0)
        return false;
    // On failure here m_kdc is already set, so the destructor still stops the KDC although
    // started() is false.
    if (!AddPrincipal(kOperator, folder + "/operator.keytab") ||
        !AddPrincipal(kService, m_serviceKeytab))
        return false;
    // The key comes from the keytab, so kinit asks for no password; the ticket lands in the cache
    // that KRB5CCNAME names.
    return !login || Run({"/usr/bin/kinit", "-k", "-t", folder + "/operator.keytab", kOperator});
}

std::string KerberosRealm::log() const
{
    std::string text;
    for (const char* name : {"/setup.log", "/kdc.out", "/kdc.log"}) {
        std::ifstream in(m_dir.str() + name);
        // A file that was never made adds nothing, so this can be called after a setup that failed
        // at any step.
        text.append(std::istreambuf_iterator<char>(in), {});
    }
    return text;
}

} // namespace vexlo::test
