#pragma once

// The operator's domain identity for the Windows-domain sign-in ("UseLDAP"): the name the
// login dialog shows and the principal name that becomes the login profile's id. Domain
// accounts on Linux (sssd, winbind) are named "user@domain" and hold a Kerberos ticket; a
// local account without a ticket has no principal name.

#include <string>

namespace vexlo {

// The signed-on user's full name (the account's name field), else the account name; empty
// when the account cannot be looked up.
std::string GetWindowsDisplayName();
// The signed-on user's principal name in lower case: the client principal of the default
// Kerberos credential cache when it holds one, else the account name when it is of the form
// "user@domain"; empty otherwise.
std::string GetWindowsPrincipalName();

} // namespace vexlo
