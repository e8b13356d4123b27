#pragma once

// A scenario for the test server, read from a small text file: standing rules (canned
// replies to commands, any time) and a script that runs from the top for every connection
// the server accepts (so a reconnecting client signs in again).
//
//     # A comment. Blank lines are ignored.
//     keepalive 20000                   ping every connection every 20 s (a setting)
//     account-answers 1500              answers to new accounts ("VAZO0031C") wait until
//                                       none came for 1.5 s, then go out shuffled (a setting)
//     on VAZO0071C                      standing rule: every matching command, any time
//         send VAZO0071R^0              reply (indented lines belong to the rule above)
//     proc getLicenceProperties         standing rule: the stored procedure's result table
//         row support_url^https://x     one row, cells in wire form ("^" between cells)
//     expect VAZO0001C^*^*              script: wait for this command on the connection...
//         send VAZO0001R^1001^...       ...and answer it
//         send after 200 VAZO0046R^...  (after: milliseconds after the line before)
//     or VAZO0001C                      another command the "expect" above takes (the first
//         send VAZO0001R^1002^...       pattern that matches answers; the others drop)
//     send after 1500 VAZO0007R^...     script: push a server line
//     at 60000 VAZO0052R^0              script: push a line that long after the script
//                                       began, alongside the steps (which do not wait)
//     at 60000 @ann@example.com VAZO0058R^0   the same, only for connections that signed
//                                       in with that login
//     sleep 2000                        script: wait
//     ping                              script: send the keep-alive "VAZO_PING"
//     stall 60000                       script: neither read nor write for a while
//     drop                              script: reset the connection (ends the script)
//     close                             script: close the connection (ends the script)
//
//     gateway                           the instant-messaging gateway's world (test_gateway.h):
//         network 3 ICQ                 a network it offers (id, name), then its
//         links https://a https://b     links and
//         property NAME VALUE           answers of property questions
//         account 3 demo-icq secret     an account it accepts (network, login, password),
//         buddy 100201 away In a meeting    then its buddies (online, away, shown-offline,
//                                           invisible, offline; a description),
//         says after 3000 100201 Hello      texts they write after the sign-on,
//         change after 9000 100201 online   status changes pushed after the sign-on,
//         answer 100201 Thanks              the answer a buddy gives to every text,
//         import id^first^last^nick^display^mobile^email^group...   the import list,
//         found id^first^last^nick^display^mobile^email            search results
//
//     on VAZO0071C @ann@example.com     a rule (also "proc NAME @login") for the connections
//                                       that signed in with that login only: it wins over
//                                       the rules without one and over the script, whose
//                                       timed lines such a connection does not get
//
// Patterns and lines are written in wire form ("^" between fields, escapes as on the wire).
// In a pattern "*" matches any field, "text*" any field that begins with "text", and fields
// after the last one given are not looked at. In a reply, "{n}" stands for field n of the command it answers (escaped again) and
// "{now}" for the local time as "YYYYMMDDhhmmss", "{group}" for a new chat group id (2001,
// 2002, ... over the whole server process), "{port}" for the port the server listens on.
// A later "on" rule for the same command
// wins over an earlier one, so a file can start with general canned replies and refine
// them below. A "proc" block answers every call of that procedure ("VAZO0084C", id, name)
// with a header ("VAZO0084R", id, rows, columns of the first row, 0) and one "VAZO0085R" per
// row; a block without rows answers an empty table.

#include "testserver/server_replies.h"
#include "testserver/test_server.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::testserver {

class Scenario final
{
public:
    // False with "line N: <why>" in *error (when given).
    bool Parse(std::string_view text, std::string* error = nullptr);
    bool Load(const std::string& path, std::string* error = nullptr);

    // Adds the standing rules to the server and sets the script as its connection script
    // (the server runs a copy, so the scenario may go before the server). Call before
    // TestServer::Start.
    void Install(TestServer& server) const;
    // Runs the script on one connection; returns when it is done, the connection has
    // closed or the server stops, and its timed lines ("at") are sent or dropped.
    void Run(TestServer& server, int connection) const;

    // Adds the standing rules of one command code again, so that they win over the rules
    // installed after Install (the relays between operators).
    void InstallRulesFor(TestServer& server, std::string_view code) const;

    std::size_t GetRuleCount() const { return m_rules.size(); }
    // The rows of every "proc" block by procedure name (a later block of a name wins).
    const std::map<std::string, std::vector<std::vector<std::string>>>& GetProcTables() const
    {
        return m_procTables;
    }
    std::size_t GetStepCount() const { return m_steps.size(); }
    // "account-answers": 0 when the answers go out at once.
    Milliseconds GetAccountAnswerDelay() const { return m_accountAnswerDelay; }
    // The indented lines of the "gateway" section, trimmed (GatewayWorld::Parse reads them).
    const std::vector<std::string>& GetGatewayLines() const { return m_gatewayLines; }

private:
    struct Step
    {
        enum class Kind { Expect, Send, Sleep, Ping, Stall, Drop, Close, At };
        explicit Step(Kind stepKind) : kind(stepKind) {}
        Kind kind;
        Rule rule;                      // Expect
        std::vector<Rule> alternatives; // Expect: "or" patterns after the first
        Milliseconds delay{0};          // Send, Sleep, Stall, At
        std::string line;               // Send, At
        std::string login;              // At: only for the connections of that login
    };

    // Standing rules in file order; a "proc" block fills its place when the block ends.
    std::vector<Rule> m_rules;
    std::vector<Step> m_steps;
    Milliseconds m_keepAlive{0};
    Milliseconds m_accountAnswerDelay{0};
    std::vector<std::string> m_gatewayLines;
    std::map<std::string, std::vector<std::vector<std::string>>> m_procTables;
};

} // namespace vexlo::testserver
