#pragma once

// The accounts an operator's program signs on with, as an administrator edits them for a
// colleague: the values of the colleague's private contact properties "account_<key>",
// "settings_<key>", "sip", "settings_sip", "rss", "settings_rss" and "protocol_accounts",
// read and written here in the forms the colleague's program reads at sign-in.
//
// Passwords are enciphered under the colleague's own-network id (MakeCipherIdentityFor), so
// that the colleague's program, whose profile carries that id, deciphers them. The fields
// are joined with ";" and nothing escapes one: a field holding ";" would come back split
// differently, so the writers refuse such fields (HasFieldSeparator) and the windows say why.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexlo {

// The mask a password edit shows for a stored password.
inline constexpr std::string_view kPasswordMask = "*************";

// One outside network's account ("account_<key>" and "settings_<key>").
struct ProtocolAccountFields
{
    std::string login;
    std::string password; // plain
    bool enabled = false;
    bool signOn = false;
    bool mayChange = false;
    bool mayChatWithAnyone = false;
};

// The phone's SIP account ("sip" and "settings_sip").
struct SipAccountFields
{
    bool enabled = false;
    std::string domain;
    std::string proxy;
    std::string number;   // the SIP login
    std::string password; // plain
    bool mayChange = false;
};

// The value of key in "key=value&key=value" settings text; empty when absent.
std::string GetSettingsValue(std::string_view settings, std::string_view key);
// A settings flag is on exactly when its value is "1".
bool GetSettingsFlag(std::string_view settings, std::string_view key);

// Reads "flags;login;password" (the last field takes the rest). False, fields untouched,
// unless there are exactly three; an odd flags number signs on; flags above 1 carry the
// password itself, otherwise it is deciphered for the operator and the login.
bool ReadProtocolAccount(std::string_view text, std::string_view operatorId,
                         ProtocolAccountFields& account);
// "modify=..&chatAnyone=.." into the two flags.
void ReadProtocolSettings(std::string_view text, ProtocolAccountFields& account);
// "1"/"0" for sign-on, the login, the enciphered password.
std::string WriteProtocolAccount(const ProtocolAccountFields& account, std::string_view operatorId);
std::string WriteProtocolSettings(const ProtocolAccountFields& account);

// Reads "enabled;domain;proxy;number;password". False, fields untouched, unless there are
// exactly five.
bool ReadSipAccount(std::string_view text, std::string_view operatorId, SipAccountFields& sip);
void ReadSipSettings(std::string_view text, SipAccountFields& sip);
std::string WriteSipAccount(const SipAccountFields& sip, std::string_view operatorId);
// "modify=1&" or "modify=0&": the colleague's program reads it with the trailing "&".
std::string WriteSipSettings(const SipAccountFields& sip);

// The keys of "key,name;key,name": the enabled networks (each key as it was before
// EscapeProtocolListField).
std::vector<std::string> ReadEnabledProtocols(std::string_view text);
// "key,name;" for every (key, name), joined; both through EscapeProtocolListField, so a
// network name holding ";" or "," reads back whole.
std::string WriteProtocolAccounts(const std::vector<std::pair<std::string, std::string>>& enabled);

// The text holds the separator the stored forms join their fields with.
bool HasFieldSeparator(std::string_view text);

} // namespace vexlo
