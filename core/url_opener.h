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

// Removes all blanks and opens the address when MakeOpenableUrl accepts it; a refused
// address is logged ("Refused to open address: %s"). True when it was handed on.
bool OpenUrl(std::string_view address);

// Opens "mailto:" + address.
bool OpenMailTo(std::string_view address);

} // namespace vexlo
