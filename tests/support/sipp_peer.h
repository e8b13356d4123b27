#pragma once

// A sipp process on loopback running one of the SIP scenarios of testserver/scenarios/sip/,
// on a free UDP port, with every SIP message it sends and receives kept in a file. Killed
// on destruction when still running.

#include <string>
#include <sys/types.h>
#include <vector>

namespace vexlo::test {

class SippPeer final
{
public:
    // scenario: a file name in testserver/scenarios/sip/; keys: "-key" pairs for the
    // scenario's [name] fields; calls: how many calls it serves (or, as a caller, places)
    // before it ends; extra: further arguments, e.g. a caller's "-s" user and target address.
    SippPeer(const std::string& scenario,
             const std::vector<std::pair<std::string, std::string>>& keys = {}, int calls = 1,
             const std::vector<std::string>& extra = {});
    ~SippPeer();
    SippPeer(const SippPeer&) = delete;
    SippPeer& operator=(const SippPeer&) = delete;

    int port() const { return m_port; }
    // "127.0.0.1:<port>"
    std::string address() const;
    // The messages it logged so far.
    std::string Messages() const;
    // The exit code, or -1 when it has not ended within timeoutMs.
    int Wait(int timeoutMs);

private:
    // Starts sipp on a free port and waits until the port is its own; false when sipp ended
    // first (the port was taken meanwhile).
    bool Start(const std::string& scenario,
               const std::vector<std::pair<std::string, std::string>>& keys, int calls,
               const std::vector<std::string>& extra);

    pid_t m_pid = -1;
    int m_exitCode = -1; // once it has ended
    int m_port = 0;
    std::string m_logFile;
};

// A UDP port on loopback that was free a moment ago.
int FreeUdpPort();

} // namespace vexlo::test
