/*
 * Passes commands between connections by standing rules that run when a command arrives. User
 * relays and status changes are rebuilt with the sender's login, which is looked up from the
 * connection, while group and account relays are pushed on unchanged. The rules keep no state of
 * their own: who is open or signed in is asked of the server for each command.
 */
#include "testserver/relay_backend.h"

#include "core/line_escape.h"
#include "testserver/server_replies.h"
#include "testserver/test_server.h"

#include <cstdlib>

namespace vexlo::testserver {

std::string ForwardedUserRelay(std::string_view line, std::string_view senderLogin)
{
    constexpr std::string_view code = "VAZO0001P^";
    // substr stops at the end of a short line, so a line shorter than the prefix just fails the
    // comparison.
    if (line.substr(0, code.size()) != code)
        return {};
    const std::size_t end = line.find('^', code.size());
    if (end == std::string_view::npos)
        return {};
    std::string forwarded(code);
    AppendEscapedField(forwarded, senderLogin);
    // The tail starts at the separator itself and is copied without escaping again, as it is
    // already in wire form. From sender "ann", "VAZO0001P^bob^x" becomes "VAZO0001P^ann^x".
    forwarded.append(line.substr(end));
    return forwarded;
}

void InstallOperatorRelays(TestServer& server)
{
    server.Always(When("VAZO0001P").Then([](TestServer& testServer, const Received& command) {
        if (command.fields.size() < 3)
            return;
        const int target = testServer.FindSignedIn(command.fields[1]);
        const std::string sender = testServer.GetLogin(command.connection);
        // Connections are numbered from 1, so 0 means nobody is signed in with the target login. A
        // sender without a login is dropped too, as the receiver could not be told whom the line
        // is from.
        if (target == 0 || sender.empty())
            return;
        const std::string line = ForwardedUserRelay(command.line, sender);
        if (!line.empty())
            testServer.Push(line, target);
    }));
    // Builds the handler for both broadcast rules. The flag is captured by value because the
    // handler runs long after this call has returned.
    const auto toOthers = [](bool signedInOnly) {
        return [signedInOnly](TestServer& testServer, const Received& command) {
            for (int connection = 1; connection <= testServer.GetConnectionCount(); ++connection) {
                if (connection == command.connection || !testServer.IsOpen(connection))
                    continue;
                if (signedInOnly && testServer.GetLogin(connection).empty())
                    continue;
                testServer.Push(command.line, connection);
            }
        };
    };
    server.Always(When("VAZO0002P").Then(toOthers(true)));
    server.Always(When("VAZO0003P").Then(toOthers(false)));
    // A status change, with its text, reaches the other signed-in operators as the server's
    // status notice of the sender.
    server.Always(When("VAZO0009C").Then([](TestServer& testServer, const Received& command) {
        const std::string sender = testServer.GetLogin(command.connection);
        if (sender.empty() || command.fields.size() < 3)
            return;
        // "$" stands for a field without value, so it and a missing field both give an empty text.
        const std::string text =
            command.fields.size() > 3 && command.fields[3] != "$" ? command.fields[3] : "";
        // atoi gives 0 for a status that is not a number, so such a command is still passed on.
        const std::string line =
            StatusChangeLine(sender, std::atoi(command.fields[2].c_str()), text);
        for (int connection = 1; connection <= testServer.GetConnectionCount(); ++connection) {
            if (connection != command.connection && testServer.IsOpen(connection) &&
                !testServer.GetLogin(connection).empty())
                testServer.Push(line, connection);
        }
    }));
}

} // namespace vexlo::testserver
