#pragma once

#include <string>
#include <string_view>

namespace vexlo {

// The identity text a stored password is encrypted under: a fixed two-letter prefix, the
// current login profile's id (empty when none is current) and the suffix naming what the
// password belongs to, in that order. The password encryption keys itself with the first
// 24 bytes of it.
std::string MakeCipherIdentity(std::string_view suffix);
// The same identity for another operator's program: a profile's id is the login the server
// named at sign-in, the operator's own-network id, so an administrator enciphers a
// colleague's password under that id and the colleague's program reads it back.
std::string MakeCipherIdentityFor(std::string_view operatorId, std::string_view suffix);

} // namespace vexlo
