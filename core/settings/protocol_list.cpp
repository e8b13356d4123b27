/*
 * Turns the settings' networks into one text of escaped "key,name" entries, and escapes or
 * restores single fields. Both directions ask the same helper what counts as a code, so just the
 * percent signs that would be misread get escaped and a field survives the round trip.
 */
#include "core/settings/protocol_list.h"

#include "core/settings/preferences.h"

namespace vexlo {

namespace {

// The character of an escape code at the text's start, or 0.
char ProtocolListCode(std::string_view text)
{
    // The length check keeps text[2] in range; a cut-off "%2" is plain text.
    if (text.size() < 3 || text[0] != '%')
        return 0;
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
    const char first = text[1];
    const char second = upper(text[2]);
    if (first == '2' && second == '5')
        return '%';
    if (first == '3' && second == 'B')
        return ';';
    if (first == '2' && second == 'C')
        return ',';
    return 0;
}

} // namespace

std::string EscapeProtocolListField(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // "50%" stays as it is, but "%2c" becomes "%252c", which reads back as "%2c".
        if (c == ';')
            out += "%3B";
        else if (c == ',')
            out += "%2C";
        else if (c == '%' && ProtocolListCode(text.substr(i)) != 0)
            out += "%25";
        else
            out += c;
    }
    return out;
}

std::string UnescapeProtocolListField(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (const char code = ProtocolListCode(text.substr(i))) {
            out += code;
            // With the loop's own step this passes the whole code, so its result is not read
            // again: "%252C" gives "%2C", not a comma.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string WriteProtocolAccountsList(const Preferences& settings)
{
    std::string list;
    for (const Preferences::ImProtocol& protocol : settings.GetImProtocols()) {
        if (!list.empty())
            list += ';';
        list += EscapeProtocolListField(MakeProtocolKey(protocol.id, protocol.name));
        list += ',';
        list += EscapeProtocolListField(protocol.name);
    }
    if (list.empty())
        list.push_back('-');
    return list;
}

} // namespace vexlo
