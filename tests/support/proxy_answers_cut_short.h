#pragma once

// For the tests of a link through an HTTP proxy: what a proxy may have sent of its answer to
// CONNECT before it closed the connection, each short of a whole answer.

#include <string>
#include <vector>

namespace vexlo::test {

struct ProxyAnswerCutShort
{
    const char* name;
    std::string sent; // what the proxy sends before it closes
};

inline const std::vector<ProxyAnswerCutShort>& ProxyAnswersCutShort()
{
    static const std::vector<ProxyAnswerCutShort> answers = {
        {"closed before any byte", ""},
        {"closed mid status line", "HTTP/1.1 20"},
        {"closed mid header", "HTTP/1.1 200 Connection established\r\nProxy-Agent: ti"},
        {"header never ended", "HTTP/1.1 200 Connection established\r\nProxy-Agent: x\r\n"},
    };
    return answers;
}

} // namespace vexlo::test
