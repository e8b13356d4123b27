#pragma once

// A Kerberos realm of the test's own on loopback: MIT's KDC (Debian "krb5-kdc") with a fresh
// database, an operator principal and a service principal with its keytab, and the
// operator's ticket in a credential cache of its own. KRB5_CONFIG, KRB5_KDC_PROFILE and
// KRB5CCNAME point at the realm's files for the object's lifetime (the code under test and
// children started meanwhile use them), then are restored.

#include "tests/support/temp_home.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace vexlo::test {

class KerberosRealm final
{
public:
    static constexpr const char* kRealm = "VEXLO.TEST";
    static constexpr const char* kOperator = "operator@VEXLO.TEST";
    // The service principal whose key is in serviceKeytab().
    static constexpr const char* kService = "host/localhost@VEXLO.TEST";

    // Makes the realm, starts the KDC and, with login, takes the operator's ticket.
    explicit KerberosRealm(bool login = true);
    ~KerberosRealm();
    KerberosRealm(const KerberosRealm&) = delete;
    KerberosRealm& operator=(const KerberosRealm&) = delete;

    // True when the Kerberos programs are installed.
    static bool Available();
    // True when the KDC runs (and, with login, the operator holds a ticket).
    bool started() const { return m_started; }
    const std::string& serviceKeytab() const { return m_serviceKeytab; }
    std::string folder() const { return m_dir.str(); }
    // Adds a principal with a random key; with a keytab, writes its key there.
    bool AddPrincipal(const std::string& name, const std::string& keytab = {});
    // The KDC's log and the setup programs' output, for failure messages.
    std::string log() const;

private:
    bool Make(bool login);
    bool Run(const std::vector<std::string>& argv);

    TempDir m_dir;
    pid_t m_kdc = -1;
    int m_port = 0;
    std::string m_address; // the KDC's own loopback address
    bool m_started = false;
    std::string m_serviceKeytab;
    struct Saved
    {
        std::string name;
        bool set;
        std::string value;
    };
    std::vector<Saved> m_saved;
};

// A program run in the background with its output in a file; killed on destruction.
class BackgroundProgram final
{
public:
    BackgroundProgram(const std::vector<std::string>& argv, const std::string& outputFile);
    ~BackgroundProgram();
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    bool running() const;
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

// True when something accepts TCP connections on the loopback port (127.0.0.1, or another
// loopback address given as text).
bool AcceptsOnLoopback(int port, const char* address = "127.0.0.1");

} // namespace vexlo::test
