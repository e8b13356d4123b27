#pragma once

// The server's sign-on service for the Windows-domain sign-in: a TCP listener on loopback
// that accepts the client's Kerberos security context with the service's keytab (GSSAPI of
// MIT krb5), unwraps the sealed UUID, answers with its signature and remembers the UUID as
// verified. The test server then accepts the login "LDAP_ID" only with a verified UUID, each
// once (DomainLoginRule).
//
//     SignOnService signOn({.keytab = realm.serviceKeytab()});
//     signOn.Start();
//     server.Always(DomainCredentialsRule(signOn, "host/localhost"));
//     server.Always(DomainLoginRule(signOn));
//
// It is test tooling and never part of the program.

#include "testserver/server_replies.h"

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vexlo::testserver {

class SignOnService final
{
public:
    struct Options
    {
        // The service's keys (a keytab file).
        std::string keytab;
        std::string host = "127.0.0.1";
        // 0: a free port.
        int port = 0;
        // A broken service: signs this text instead of the one it received.
        std::optional<std::string> signInstead = std::nullopt;
    };

    explicit SignOnService(Options options);
    // Stops the service.
    ~SignOnService();
    SignOnService(const SignOnService&) = delete;
    SignOnService& operator=(const SignOnService&) = delete;

    // Listens; false (with GetError) when it cannot.
    bool Start();
    // Closes the listener and every connection; waits for their threads. Idempotent.
    void Stop();
    int GetPort() const { return m_port; }
    const std::string& GetError() const { return m_error; }

    // True, once, for a UUID that a client proved and that the service signed.
    bool TakeVerified(const std::string& uuid);
    // Every UUID verified so far, in order (taken ones included).
    std::vector<std::string> GetVerified() const;
    // The client principals whose contexts the service accepted, in order.
    std::vector<std::string> GetClients() const;

private:
    void AcceptLoop();
    void Serve(int socket);

    Options m_options;
    std::string m_error;
    int m_port = 0;
    int m_listener = -1;
    std::thread m_acceptThread;

    mutable std::mutex m_mutex; // guards everything below
    bool m_stopping = false;
    std::vector<int> m_sockets;
    std::vector<std::thread> m_threads;
    std::vector<std::string> m_verified;
    std::set<std::string> m_taken;
    std::vector<std::string> m_clients;
};

// Answers "VAZO1001C" with "VAZO1001R" naming the service's port and the principal name.
Rule DomainCredentialsRule(const SignOnService& service, const std::string& principal);
// Answers a login "LDAP_ID" with the reply when its password is a UUID the service verified
// (each once), else with "VAZO5001F".
Rule DomainLoginRule(SignOnService& service, const LoginReply& reply = {});

} // namespace vexlo::testserver
