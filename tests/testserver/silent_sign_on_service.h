#pragma once

// A sign-on service that takes the client's token and never answers: listens on the
// loopback, takes one connection and reads what the client sends until the test hangs up.
// Polled from the test's thread, without waiting.

#include "tests/support/tls_fixture.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>

namespace vexlo::test {

class SilentSignOnService final
{
public:
    SilentSignOnService() { m_listener = ListenOnLoopback(4, m_port, SOCK_NONBLOCK); }
    ~SilentSignOnService()
    {
        HangUp();
        ::close(m_listener);
    }
    SilentSignOnService(const SilentSignOnService&) = delete;
    SilentSignOnService& operator=(const SilentSignOnService&) = delete;

    int GetPort() const { return m_port; }
    // True once the client's first bytes (its token) have arrived.
    bool TokenArrived()
    {
        Read();
        return m_received > 0;
    }
    // True once the client has ended its side of the connection (read as it stands now).
    bool ClientEnded()
    {
        Read();
        return m_ended;
    }
    // Closes the client's connection: its wait for an answer ends.
    void HangUp()
    {
        if (m_client >= 0)
            ::close(m_client);
        m_client = -1;
    }

private:
    void Read()
    {
        if (m_client < 0 && !m_ended)
            m_client = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK);
        char buffer[4096];
        ssize_t n = -1;
        while (m_client >= 0 && (n = ::recv(m_client, buffer, sizeof buffer, 0)) > 0)
            m_received += static_cast<std::size_t>(n);
        if (m_client >= 0 && n == 0)
            m_ended = true;
    }

    int m_listener = -1;
    int m_port = 0;
    int m_client = -1;
    std::size_t m_received = 0;
    bool m_ended = false;
};

} // namespace vexlo::test
