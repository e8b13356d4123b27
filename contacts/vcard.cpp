#include "contacts/vcard.h"

#include "core/line_escape.h"

#include <algorithm>
#include <cstddef>

namespace vexlo {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// "\" before every ";" and "\" of the value.
std::string EscapeValue(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        if (c == ';' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

std::string ToUpperAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool EqualsNoCase(std::string_view text, std::string_view upper)
{
    return ToUpperAscii(text) == upper;
}

// Walks a value: "\;" and "\\" give ";" and "\", any other "\" stays; a ";" without "\"
// before it is handed to separator (with the text gathered so far) instead of being kept.
template <typename Separator> std::string DecodeValue(std::string_view value, Separator separator)
{
    std::string current;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\\' && i + 1 < value.size() && (value[i + 1] == ';' || value[i + 1] == '\\')) {
            current += value[++i];
        } else if (c == ';') {
            separator(current);
        } else {
            current += c;
        }
    }
    return current;
}

// The non-empty components of a value, decoded.
std::vector<std::string> SplitComponents(std::string_view value)
{
    std::vector<std::string> components;
    std::string last = DecodeValue(value, [&components](std::string& current) {
        if (!current.empty())
            components.push_back(std::move(current));
        current.clear();
    });
    if (!last.empty())
        components.push_back(std::move(last));
    return components;
}

// The whole value decoded, each separating ";" kept as it is.
std::string DecodeWhole(std::string_view value)
{
    return DecodeValue(value, [](std::string& current) { current += ';'; });
}

// The non-empty pieces of a name part, in upper case.
std::vector<std::string> SplitNamePart(std::string_view namePart)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= namePart.size()) {
        std::size_t end = namePart.find(';', start);
        if (end == std::string_view::npos)
            end = namePart.size();
        if (end > start)
            pieces.push_back(ToUpperAscii(namePart.substr(start, end - start)));
        start = end + 1;
    }
    return pieces;
}

bool HasParameter(const std::vector<std::string>& pieces, std::string_view parameter)
{
    return std::find(pieces.begin() + 1, pieces.end(), parameter) != pieces.end();
}

} // namespace

std::string BuildVCardText(const VCardValueReader& value, std::string_view id)
{
    const std::string firstName = value("first_name");
    const std::string lastName = value("last_name");
    const std::string name = value("name");
    std::string address = value("address");
    std::string notes = value("notes");
    EscapeField(address);
    EscapeField(notes);

    std::string card = "BEGIN:VCARD\r\nVERSION:2.1\r\n";
    const auto line = [&card](std::string_view prefix, std::string_view text) {
        if (text.empty())
            return;
        card += prefix;
        card += EscapeValue(text);
        card += kLineEnd;
    };
    if (!firstName.empty() || !lastName.empty()) {
        card += "N:" + EscapeValue(lastName) + ";" + EscapeValue(firstName);
        card += kLineEnd;
    } else {
        line("N:", name);
    }
    line("FN:", name);
    line("NICKNAME:", value("nick"));
    line("EMAIL;PREF;INTERNET:", value("email"));
    line("TEL;WORK;VOICE:", value("workphone"));
    line("TEL;CELL;VOICE:", value("mobile"));
    line("TEL;HOME;VOICE:", value("homephone"));
    line("TITLE:", value("job"));
    line("URL;WORK:", value("website"));
    line("ORG:", value("company"));
    line("ADR;WORK:", address);
    line("UID:", id);
    line("IMPP:zentravo:", value("ZENTRAVO"));
    line("IMPP:vexlo:", value("VEXLO"));
    line("IMPP:icq:", value("ICQ"));
    line("IMPP:msn:", value("MSN"));
    line("IMPP:skype:", value("Skype"));
    line("NOTE:", notes);
    card += "END:VCARD\r\n";
    return card;
}

std::optional<std::vector<std::pair<std::string, std::string>>>
ParseVCardText(std::string_view text)
{
    // A byte-order mark of a UTF-8 file made elsewhere is not part of the first line.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);

    std::vector<std::pair<std::string, std::string>> values;
    bool inCard = false;
    bool seenBegin = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        while (!line.empty() && line.front() == ':')
            line.remove_prefix(1);
        const std::size_t colon = line.find(':');
        const std::string_view namePart = line.substr(0, colon);
        const std::string_view value =
            colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);

        if (!inCard) {
            if (EqualsNoCase(namePart, "BEGIN") && EqualsNoCase(value, "VCARD")) {
                inCard = true;
                seenBegin = true;
            }
            continue;
        }
        if (EqualsNoCase(namePart, "END") && EqualsNoCase(value, "VCARD"))
            break;

        const std::vector<std::string> pieces = SplitNamePart(namePart);
        if (pieces.empty())
            continue;
        const std::string& property = pieces.front();
        const auto store = [&values](const char* name, std::string text) {
            values.emplace_back(name, std::move(text));
        };
        const auto first = [&value]() {
            std::vector<std::string> components = SplitComponents(value);
            return components.empty() ? std::string() : std::move(components.front());
        };

        if (property == "N") {
            std::vector<std::string> components = SplitComponents(value);
            store("last_name", components.empty() ? std::string() : components[0]);
            store("first_name", components.size() > 1 ? components[1] : std::string());
        } else if (property == "FN") {
            store("name", first());
        } else if (property == "NICKNAME") {
            store("nick", first());
        } else if (property == "TITLE") {
            store("job", first());
        } else if (property == "ORG") {
            store("company", first());
        } else if (property == "EMAIL") {
            if (HasParameter(pieces, "PREF") && HasParameter(pieces, "INTERNET"))
                store("email", first());
        } else if (property == "URL") {
            if (HasParameter(pieces, "WORK"))
                store("website", first());
        } else if (property == "TEL") {
            if (!HasParameter(pieces, "VOICE"))
                continue;
            if (HasParameter(pieces, "WORK"))
                store("workphone", first());
            else if (HasParameter(pieces, "HOME"))
                store("homephone", first());
            else if (HasParameter(pieces, "CELL"))
                store("mobile", first());
        } else if (property == "ADR") {
            std::string address = DecodeValue(value, [](std::string& current) { current += ' '; });
            UnescapeField(address);
            store("address", std::move(address));
        } else if (property == "IMPP") {
            const std::size_t schemeEnd = value.find(':');
            if (schemeEnd == std::string_view::npos)
                continue;
            const std::string scheme = ToUpperAscii(value.substr(0, schemeEnd));
            std::string rest = DecodeWhole(value.substr(schemeEnd + 1));
            if (scheme == "ZENTRAVO")
                store("ZENTRAVO", std::move(rest));
            else if (scheme == "VEXLO")
                store("VEXLO", std::move(rest));
            else if (scheme == "ICQ")
                store("ICQ", std::move(rest));
            else if (scheme == "MSN")
                store("MSN", std::move(rest));
            else if (scheme == "SKYPE")
                store("Skype", std::move(rest));
        } else if (property == "NOTE") {
            std::string notes = DecodeWhole(value);
            UnescapeField(notes);
            store("notes", std::move(notes));
        }
    }
    if (!seenBegin)
        return std::nullopt;
    return values;
}

} // namespace vexlo
