#pragma once

// Opening web and mail addresses in the desktop's programs. Addresses often come from
// visitors (links in chat text, visitor details), so only http, https and mailto are ever
// handed on; everything else is refused and logged.

#include <functional>
#include <string>
#include <string_view>

namespace vexlo {

// Hands a checked address to the desktop; true when it was handed on. The default runs
// "xdg-open <address>" (no shell); the window side installs one over QDesktopServices.
using UrlOpener = std::function<bool(const std::string& address)>;

// Replaces the opener (an empty function restores the default) and returns the previous
// one. Any thread.
UrlOpener SetUrlOpener(UrlOpener opener);

// The address to open, or empty when it must not be opened: blanks are removed, an
// address that starts with "www." gets "http://" in front, and only http://, https:// and
// mailto: addresses (scheme in any case) are accepted.
std::string MakeOpenableUrl(std::string_view address);

// The address as a log line may show it: the values of its query and fragment parameters
// that sign in, authorize or sign (a ticket, a password, a session key, a token, an API key,
// a signature; the name read with its "%XX" escapes decoded) and the password of a
// "user:password@" part (also one holding "/", "?" or "#" unescaped) are replaced with "***".
// Log files travel (support requests, bug reports); the address the operator is shown stays
// whole.
std::string AddressForLog(std::string_view address);

// Removes all blanks and opens the address when MakeOpenableUrl accepts it; a refused
// address is logged ("Refused to open address: %s"). True when it was handed on.
bool OpenUrl(std::string_view address);
// The same; on failure reason (when given) says why, in the operator's words.
bool OpenUrl(std::string_view address, std::string* reason);

// Opens the address, or shows the operator the program's error box naming the address and
// why it could not be opened (on parent, a QWidget; null: the active window). Every command
// the operator gives to open something goes through here, so none fails silently.
bool OpenUrlOrShowError(std::string_view address, void* parent = nullptr);

// The error box of a failed open: what (a file, an address, a window) and why.
void ShowOpenFailure(const std::string& what, const std::string& reason, void* parent = nullptr);

// Opens "mailto:" + address.
bool OpenMailTo(std::string_view address);

} // namespace vexlo
