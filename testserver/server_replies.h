#pragma once

// Ready-made server replies for the sign-in, the session's failures, stored procedures and
// operator presence, as rules and lines for the TestServer (and the scenario keyword
// "proc"). The fields are given as the program reads them (unescaped); the lines come out
// in wire form.
//
//     server.Always(LoginRule());                                  // any login is accepted
//     server.Always(ProcRule("getLicenceProperties", {{{"support_url", "https://..."}}}));
//     server.Always(NotifyRule(0));                                // everybody is online
//     server.Push(StatusChangeLine("anna@example.com", 1, "At lunch"));
//     server.Push(FailureLine("VAZO5003F"));                       // signed in elsewhere

#include "testserver/test_server.h"

#include <string>
#include <string_view>
#include <vector>

namespace vexlo::testserver {

// The login reply "VAZO0001R". Texts may hold the reply placeholders ("{1}" the command's
// first field, the login; "{now}" the server's time).
struct LoginReply
{
    std::string account = "1001";
    std::string lowestProgramVersion = "5.0.0.0";
    int accountType = 1;
    std::string serverTime = "{now}";
    // The parameter list (entries 1 to 10; 0 and 7 are not read by the program).
    std::string systemServer = "localhost:443";
    std::string panelServer = "https://panel.example.com";
    std::string videoUrl = "$";
    std::string reportRelay = "$";
    std::string reportMailAddress = "$";
    std::string messengerProxy = "$";
    std::string updateAddress = "$";
    std::string betaUpdateAddress = "$";
    std::string fileProxy = "localhost:443";
    std::string serverVersion = "6.0.0";
    std::string customUrl = "$";
    // Field 13: the login as the server knows it.
    std::string login = "{1}";
    // Field 14: skills joined by ",".
    std::string skills = "$";

    // The line in wire form, placeholders left for the reply.
    std::string Line() const;
};

// Answers every login with the reply.
Rule LoginRule(const LoginReply& reply = {});
// Answers every login with a failure code ("VAZO5001F" wrong password, "VAZO5003F" signed
// in elsewhere, ...).
Rule LoginFailureRule(std::string_view failureCode);
// A failure pushed at any time: the code alone.
std::string FailureLine(std::string_view failureCode);

// A stored procedure's result table. The header names the columns of the first row unless
// columns is set (a row of another length then does not fit: a malformed result).
struct ProcTable
{
    std::vector<std::vector<std::string>> rows;
    int columns = -1;
    int returnValue = 0;

    int GetColumns() const;
};

// The header "VAZO0084R" (request id, rows, columns, return value) and one "VAZO0085R" per
// row (request id, cells).
std::vector<Send> ProcResultLines(const std::string& requestId, const ProcTable& table);
// Answers every call of the procedure ("VAZO0084C", id, name, ...) with the table.
Rule ProcRule(std::string_view procedure, ProcTable table);

// "VAZO0046R": the presence of a subscribed operator (buddy, server status 0 to 5, account,
// "host;address").
std::string NotifyLine(std::string_view buddy, int status, std::string_view account = "1001",
                       std::string_view hostAndAddress = "localhost;127.0.0.1");
// Answers every status subscription ("VAZO0046C") with that status.
Rule NotifyRule(int status, std::string_view account = "1001",
                std::string_view hostAndAddress = "localhost;127.0.0.1");
// "VAZO0009R": an operator's status changed (text empty: none).
std::string StatusChangeLine(std::string_view buddy, int status, std::string_view text = {});
// "VAZO0014R": an operator signed in.
std::string OperatorSignedInLine(std::string_view buddy, int status, std::string_view account = "$",
                                 std::string_view text = {}, std::string_view version = "6.0.0.2");
// "VAZO0005R": an operator signed out.
std::string OperatorSignedOutLine(std::string_view buddy);

} // namespace vexlo::testserver
