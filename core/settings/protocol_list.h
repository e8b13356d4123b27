#pragma once

// The fields of the list of enabled networks that the operator's own contact keeps on the
// server ("protocol_accounts": "key,name" entries joined by ";"). A gateway names its
// networks as it likes, and a network's key holds its name: a name with ";" or "," would
// split its entry, losing the network and its account and making up others. Such a field is
// written with "%3B" and "%2C" (and a "%" that would read as one of the three codes with
// "%25"), so it reads back whole; every other name is written as it is, as colleagues'
// programs read it.

#include <string>
#include <string_view>

namespace vexlo {

class Preferences;

std::string EscapeProtocolListField(std::string_view text);
std::string UnescapeProtocolListField(std::string_view text);

// The value of "protocol_accounts" for the settings' enabled networks, in their order; "-"
// when none is enabled (an empty value would clear the property).
std::string WriteProtocolAccountsList(const Preferences& settings);

} // namespace vexlo
