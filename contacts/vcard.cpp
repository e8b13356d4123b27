#include "contacts/vcard.h"

#include "core/line_escape.h"
#include "platform/text/text.h"

#include <algorithm>
#include <cstddef>

namespace vexlo {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// What the operator is told of the lines not read: at most this many names, each cut to
// this many bytes; "…" stands for the rest.
constexpr std::size_t kMostSkippedNames = 20;
constexpr std::size_t kLongestSkippedName = 60;
constexpr std::string_view kMoreSkipped = "\u2026";

// "\" before every ";" and "\" of the value; a line break (CR LF or LF) as "\n" and a
// lone CR as "\r", so that no value can end its line and start a property of its own.
std::string EscapeValue(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\r') {
            if (i + 1 < value.size() && value[i + 1] == '\n') {
                out += "\\n";
                ++i;
            } else {
                out += "\\r";
            }
            continue;
        }
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (c == ';' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// The entities of the field escaping, which end in a ";" that separates nothing.
constexpr std::string_view kFieldEntities[] = {"&amp;", "&lt;", "&gt;", "&#94;", "&#45;", "&#13;"};

std::size_t FieldEntityAt(std::string_view value, std::size_t at)
{
    for (const std::string_view entity : kFieldEntities) {
        if (value.substr(at, entity.size()) == entity)
            return entity.size();
    }
    return 0;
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
// "\n" (or "\N") is a line break and "\r" a lone CR. With keepEntities, a field escaping
// entity is copied whole, so that its ";" separates nothing.
template <typename Separator>
std::string DecodeValue(std::string_view value, Separator separator, bool keepEntities = false)
{
    std::string current;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        const char next = i + 1 < value.size() ? value[i + 1] : '\0';
        if (c == '\\' && (next == ';' || next == '\\')) {
            current += value[++i];
        } else if (c == '\\' && (next == 'n' || next == 'N')) {
            current += "\r\n";
            ++i;
        } else if (c == '\\' && next == 'r') {
            current += '\r';
            ++i;
        } else if (const std::size_t entity =
                       keepEntities && c == '&' ? FieldEntityAt(value, i) : 0) {
            current.append(value.substr(i, entity));
            i += entity - 1;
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

// Every component of a value by its place, empty ones kept, decoded: "N" tells its parts by
// where they stand ("N:;Anna" is a first name alone, not a last name).
std::vector<std::string> SplitPlaces(std::string_view value)
{
    std::vector<std::string> components;
    std::string last = DecodeValue(value, [&components](std::string& current) {
        components.push_back(std::move(current));
        current.clear();
    });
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
        if (end > start) {
            std::string piece = ToUpperAscii(namePart.substr(start, end - start));
            // vCard 3.0 and 4.0 name parameters "TYPE=WORK,VOICE" and "PREF=1": each type
            // counts as the bare parameter of 2.1.
            const std::size_t equals = piece.find('=');
            if (!pieces.empty() && equals != std::string::npos) {
                const std::string key = piece.substr(0, equals);
                std::string types = piece.substr(equals + 1);
                types.erase(std::remove(types.begin(), types.end(), '"'), types.end());
                if (key == "TYPE") {
                    std::size_t from = 0;
                    while (from <= types.size()) {
                        std::size_t comma = types.find(',', from);
                        if (comma == std::string::npos)
                            comma = types.size();
                        if (comma > from)
                            pieces.push_back(types.substr(from, comma - from));
                        from = comma + 1;
                    }
                } else if (key == "PREF") {
                    pieces.push_back("PREF");
                } else {
                    pieces.push_back(std::move(piece));
                }
            } else {
                pieces.push_back(std::move(piece));
            }
        }
        start = end + 1;
    }
    return pieces;
}

// The lines of a card text, folded lines joined: a line that starts with a blank or a tab
// continues the one before it (vCard 3.0 and 4.0 fold long lines so). Lines end with CR LF,
// LF or a lone CR (cards saved by older Mac programs): no value holds a bare CR, the writer
// escapes it.
std::vector<std::string> UnfoldedLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n')
            ++start;
        if (!lines.empty() && !line.empty() && (line.front() == ' ' || line.front() == '\t'))
            lines.back().append(line.substr(1));
        else
            lines.emplace_back(line);
    }
    return lines;
}

bool HasParameter(const std::vector<std::string>& pieces, std::string_view parameter)
{
    return std::find(pieces.begin() + 1, pieces.end(), parameter) != pieces.end();
}

// Whether the line's value is encoded (quoted-printable or base64, as cards of other
// programs write non-ASCII names and multi-line notes): such a value read as it is would
// store "Jos=E9" for "José", so it is not read but named to the operator.
bool IsEncodedValue(const std::vector<std::string>& pieces)
{
    return std::any_of(pieces.begin() + 1, pieces.end(), [](const std::string& piece) {
        if (piece == "QUOTED-PRINTABLE" || piece == "BASE64")
            return true;
        return piece.starts_with("ENCODING=") && piece != "ENCODING=7BIT" &&
               piece != "ENCODING=8BIT";
    });
}

// The properties the reader takes values from.
bool IsReadProperty(std::string_view property)
{
    for (const std::string_view read :
         {"N", "FN", "NICKNAME", "TITLE", "ORG", "EMAIL", "URL", "TEL", "ADR", "IMPP", "NOTE"}) {
        if (property == read)
            return true;
    }
    return false;
}

} // namespace

std::string BuildVCardText(const VCardValueReader& value, std::string_view id)
{
    const std::string firstName = value("first_name");
    const std::string lastName = value("last_name");
    const std::string name = value("name");
    std::string address = value("address");
    std::string notes = value("notes");
    // Read back with UnescapeField, which still takes the old "%5E;" for "^": a literal one
    // must be written so that it comes back as typed.
    EscapeStoredField(address);
    EscapeStoredField(notes);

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
    // A value that is no UTF-8 (sent so by another program) would make the reader take the
    // whole file for Windows-1252 and garble every other value's letters: its bad bytes are
    // written as U+FFFD instead.
    return platform::MakeValidUtf8(card);
}

std::optional<std::vector<std::pair<std::string, std::string>>>
ParseVCardText(std::string_view text, std::vector<std::string>* skipped)
{
    // A byte-order mark of a UTF-8 file made elsewhere is not part of the first line.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);

    std::vector<std::pair<std::string, std::string>> values;
    bool inCard = false;
    bool seenBegin = false;
    // Cards of vCard 3.0 and 4.0 mark types only where they differ from the default.
    bool laterVersion = false;
    bool emailRead = false;
    const auto skip = [skipped](std::string property) {
        if (!skipped || (!skipped->empty() && skipped->back() == kMoreSkipped))
            return;
        // A name is told by its start: a line name can run over the whole file.
        if (property.size() > kLongestSkippedName)
            property = std::string(platform::CutUtf8(property, kLongestSkippedName)) +
                       std::string(kMoreSkipped);
        if (std::find(skipped->begin(), skipped->end(), property) != skipped->end())
            return;
        // A card made to hold a million line names must neither stall the search for
        // repeats nor fill the operator's box: a few are named, "…" says there were more.
        skipped->push_back(skipped->size() < kMostSkippedNames ? std::move(property)
                                                               : std::string(kMoreSkipped));
    };
    const std::vector<std::string> lines = UnfoldedLines(text);
    // A quoted-printable value whose line ends with "=" goes on over the next lines: they are
    // part of that value, not lines of their own.
    bool inEncodedValue = false;
    for (const std::string& whole : lines) {
        if (inEncodedValue) {
            inEncodedValue = !whole.empty() && whole.back() == '=';
            continue;
        }
        std::string_view line = whole;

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
        if (IsReadProperty(property) && IsEncodedValue(pieces)) {
            skip(property);
            // Base64 ends with "=" as padding: only quoted-printable goes on.
            const bool quotedPrintable = HasParameter(pieces, "QUOTED-PRINTABLE") ||
                                         HasParameter(pieces, "ENCODING=QUOTED-PRINTABLE");
            inEncodedValue = quotedPrintable && !value.empty() && value.back() == '=';
            continue;
        }
        const auto store = [&values](const char* name, std::string text) {
            values.emplace_back(name, std::move(text));
        };
        const auto first = [&value]() {
            std::vector<std::string> components = SplitComponents(value);
            return components.empty() ? std::string() : std::move(components.front());
        };

        if (property == "N") {
            std::vector<std::string> components = SplitPlaces(value);
            store("last_name", std::move(components[0]));
            store("first_name", components.size() > 1 ? std::move(components[1]) : std::string());
        } else if (property == "FN") {
            store("name", first());
        } else if (property == "NICKNAME") {
            store("nick", first());
        } else if (property == "TITLE") {
            store("job", first());
        } else if (property == "ORG") {
            store("company", first());
        } else if (property == "VERSION") {
            laterVersion = value.substr(0, 1) >= "3";
        } else if (property == "EMAIL") {
            if (HasParameter(pieces, "PREF") && HasParameter(pieces, "INTERNET")) {
                store("email", first());
                emailRead = true;
            } else if (laterVersion && (!emailRead || HasParameter(pieces, "PREF"))) {
                store("email", first());
                emailRead = true;
            } else {
                skip(whole.substr(0, whole.find(':')));
            }
        } else if (property == "URL") {
            if (HasParameter(pieces, "WORK") || laterVersion)
                store("website", first());
            else
                skip(whole.substr(0, whole.find(':')));
        } else if (property == "TEL") {
            const bool otherKind = HasParameter(pieces, "FAX") || HasParameter(pieces, "PAGER") ||
                                   HasParameter(pieces, "MODEM") ||
                                   HasParameter(pieces, "TEXTPHONE");
            // A later card's number is a voice number unless it says otherwise; a 4.0 card may
            // write it as a "tel:" address.
            const bool voice = HasParameter(pieces, "VOICE") || (laterVersion && !otherKind);
            std::string number = first();
            if (laterVersion && EqualsNoCase(std::string_view(number).substr(0, 4), "TEL:"))
                number.erase(0, 4);
            if (voice && HasParameter(pieces, "WORK"))
                store("workphone", std::move(number));
            else if (voice && HasParameter(pieces, "HOME"))
                store("homephone", std::move(number));
            else if (voice && (HasParameter(pieces, "CELL") || laterVersion))
                store("mobile", std::move(number));
            else
                skip(whole.substr(0, whole.find(':')));
        } else if (property == "ADR") {
            std::string address = DecodeValue(
                value, [](std::string& current) { current += ' '; }, true);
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
            else
                skip(whole.substr(0, whole.find(':')));
        } else if (property == "NOTE") {
            std::string notes = DecodeWhole(value);
            UnescapeField(notes);
            store("notes", std::move(notes));
        } else if (property != "UID" && property != "PRODID" && property != "REV" &&
                   property != "BEGIN" && property != "END" && !value.empty()) {
            skip(property);
        }
    }
    if (!seenBegin)
        return std::nullopt;
    return values;
}

} // namespace vexlo
