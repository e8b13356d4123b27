#pragma once

// A real HTTP proxy for tunnel tests: tinyproxy (Debian package "tinyproxy") run in the
// foreground on a loopback port of its own, with its own configuration file.

#include "tests/support/temp_home.h"

#include <string>
#include <sys/types.h>

namespace vexlo::test {

class Tinyproxy final
{
public:
    // With a user, the proxy asks for Basic credentials (user and password).
    explicit Tinyproxy(const std::string& user = {}, const std::string& password = {});
    // Stops the proxy.
    ~Tinyproxy();
    Tinyproxy(const Tinyproxy&) = delete;
    Tinyproxy& operator=(const Tinyproxy&) = delete;

    static bool Available();
    // True when the proxy runs and accepts connections.
    bool started() const { return m_started; }
    int port() const { return m_port; }
    // The proxy's own log, for failure messages.
    std::string log() const;

private:
    bool Launch(int port, const std::string& user, const std::string& password);
    void Stop();

    TempDir m_dir;
    pid_t m_pid = -1;
    int m_port = 0;
    bool m_started = false;
};

} // namespace vexlo::test
