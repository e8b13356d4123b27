/*
 * Translates operator account data between structs and the flat texts that hold it: account fields
 * are joined with ";", settings are "key=value" pairs joined with "&", and the protocol list is
 * "key,name;" entries. Each account has a text for its data and another for its settings, read and
 * written separately into the same struct. Passwords are enciphered on writing under an identity
 * made from the operator id and the login or SIP number, so reading needs the same pair.
 */
#include "administration/user_accounts.h"

#include "core/password_crypto.h"
#include "core/settings/account.h"
#include "core/settings/protocol_list.h"
#include "preferences/cipher_identity.h"

namespace vexlo {

namespace {

const PasswordKeyBuffer& KeyBuffer()
{
    // Filled on the first call and shared by every later one, so the set-up in
    // InitPasswordKeyBuffer runs once.
    static const PasswordKeyBuffer buffer = [] {
        PasswordKeyBuffer b{};
        InitPasswordKeyBuffer(b);
        return b;
    }();
    return buffer;
}

// Splits at ";" into at most limit fields, the last taking the rest.
std::vector<std::string> SplitFields(std::string_view text, std::size_t limit)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Stops one field short of the limit, so the last field keeps its own ";": with limit 3,
    // "1;bob;a;b" gives "1", "bob" and "a;b". Empty text still gives one empty field.
    while (fields.size() + 1 < limit) {
        const std::size_t end = text.find(';', start);
        if (end == std::string_view::npos)
            break;
        fields.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    fields.emplace_back(text.substr(start));
    return fields;
}

std::string Encipher(std::string_view operatorId, std::string_view login, std::string_view plain)
{
    std::string result;
    EncryptPassword(MakeCipherIdentityFor(operatorId, login), KeyBuffer(), plain, result);
    return result;
}

std::string Decipher(std::string_view operatorId, std::string_view login, std::string_view stored)
{
    std::string result;
    DecryptPassword(MakeCipherIdentityFor(operatorId, login), KeyBuffer(), stored, result);
    return result;
}

const char* Flag(bool on)
{
    return on ? "1" : "0";
}

} // namespace

// The first matching key wins, and its value runs from the first "=", so "a=b=c" yields "b=c". A
// missing key and an empty value both come back empty.
std::string GetSettingsValue(std::string_view settings, std::string_view key)
{
    std::size_t start = 0;
    while (start <= settings.size()) {
        std::size_t end = settings.find('&', start);
        if (end == std::string_view::npos)
            end = settings.size();
        const std::string_view pair = settings.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        if (equals != std::string_view::npos && pair.substr(0, equals) == key)
            return std::string(pair.substr(equals + 1));
        start = end + 1;
    }
    return {};
}

bool GetSettingsFlag(std::string_view settings, std::string_view key)
{
    return GetSettingsValue(settings, key) == "1";
}

bool ReadProtocolAccount(std::string_view text, std::string_view operatorId,
                         ProtocolAccountFields& account)
{
    const std::vector<std::string> fields = SplitFields(text, 3);
    // Too few fields leave the account untouched.
    if (fields.size() != 3)
        return false;
    const int flags = ReadAccountFlags(fields[0]);
    account.signOn = (flags & 1) != 0;
    account.login = fields[1];
    // Flags above 1 mean the password field is taken as it stands: 3 signs on with the text as is,
    // 1 signs on and deciphers it.
    account.password = flags > 1 ? fields[2] : Decipher(operatorId, fields[1], fields[2]);
    return true;
}

void ReadProtocolSettings(std::string_view text, ProtocolAccountFields& account)
{
    account.mayChange = GetSettingsFlag(text, "modify");
    account.mayChatWithAnyone = GetSettingsFlag(text, "chatAnyone");
}

std::string WriteProtocolAccount(const ProtocolAccountFields& account, std::string_view operatorId)
{
    // The flag is only 0 or 1, so reading back takes the deciphering path. The login must hold no
    // ";", or the fields after it shift.
    return std::string(Flag(account.signOn)) + ";" + account.login + ";" +
           Encipher(operatorId, account.login, account.password);
}

std::string WriteProtocolSettings(const ProtocolAccountFields& account)
{
    return std::string("modify=") + Flag(account.mayChange) +
           "&chatAnyone=" + Flag(account.mayChatWithAnyone);
}

bool ReadSipAccount(std::string_view text, std::string_view operatorId, SipAccountFields& sip)
{
    // A limit of 6 exposes a surplus separator: "1;d;p;100;x;y" splits into six and is refused,
    // not folded into the password.
    const std::vector<std::string> fields = SplitFields(text, 6);
    if (fields.size() != 5)
        return false;
    sip.enabled = fields[0] == "1";
    sip.domain = fields[1];
    sip.proxy = fields[2];
    sip.number = fields[3];
    sip.password = Decipher(operatorId, fields[3], fields[4]);
    return true;
}

void ReadSipSettings(std::string_view text, SipAccountFields& sip)
{
    sip.mayChange = GetSettingsFlag(text, "modify");
}

std::string WriteSipAccount(const SipAccountFields& sip, std::string_view operatorId)
{
    return std::string(Flag(sip.enabled)) + ";" + sip.domain + ";" + sip.proxy + ";" + sip.number +
           ";" + Encipher(operatorId, sip.number, sip.password);
}

std::string WriteSipSettings(const SipAccountFields& sip)
{
    return std::string("modify=") + Flag(sip.mayChange) + "&";
}

std::vector<std::string> ReadEnabledProtocols(std::string_view text)
{
    std::vector<std::string> keys;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view entry = text.substr(start, end - start);
        const std::string_view key = entry.substr(0, entry.find(','));
        // Unescaped only after the splitting, so a separator restored here cannot cut the key. An
        // entry without a comma is all key.
        if (!key.empty())
            keys.push_back(UnescapeProtocolListField(key));
        start = end + 1;
    }
    return keys;
}

std::string WriteProtocolAccounts(const std::vector<std::pair<std::string, std::string>>& enabled)
{
    std::string text;
    for (const auto& [key, name] : enabled)
        text += EscapeProtocolListField(key) + "," + EscapeProtocolListField(name) + ";";
    return text;
}

bool HasFieldSeparator(std::string_view text)
{
    return text.find(';') != std::string_view::npos;
}

} // namespace vexlo
