#pragma once

// How the server passes operator-to-operator relays between signed-in connections:
//   "VAZO0001P^<login>^<nested>"  goes to the connection signed in with that login, its
//                                  second field replaced by the sender's login;
//   "VAZO0002P^<group>^<nested>"  goes to every other signed-in connection as it came;
//   "VAZO0003P^<nested>"           goes to every other open connection as it came.
// A user relay to a login that is not signed in is dropped, as the server does. A status
// change "VAZO0009C^$^<status>^<text>" reaches every other signed-in connection as the
// sender's "VAZO0009R" with that status and text.
//
// It is test tooling and never part of the program.

#include <string>
#include <string_view>

namespace vexlo::testserver {

class TestServer;

void InstallOperatorRelays(TestServer& server);

// The line a user relay becomes for its receiver: the target replaced by the sender's
// login; empty for a line that is no user relay.
std::string ForwardedUserRelay(std::string_view line, std::string_view senderLogin);

} // namespace vexlo::testserver
