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

// Whether plain, deciphered from the stored Base64 text under identity, is the whole stored
// password: its blocks hold plain and then nothing but the zero filling. Under another
// profile's identity the bytes are noise, and noise cut at its first control byte often
// still reads as a few letters of text; only the rest of the blocks tells it from a password.
// False for an empty plain text.
bool DecipheredWhole(std::string_view stored, std::string_view plain, std::string_view identity);

} // namespace vexlo
