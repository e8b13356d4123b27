#include "shell/web_panel.h"

#include "core/line_escape.h"
#include "core/text_helpers.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <sstream>
#include <string_view>

namespace vexlo {

namespace {

// Every lone LF becomes CR LF; CR LF pairs stay as they are.
std::string LoneLineFeedsToCrLf(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

// A character reference to a surrogate or to a number above U+10FFFF (a panel stored by
// another tool) reads as three or four bytes that are no UTF-8: no line carrying them may go to
// the server. Written back as a reference, they read as the same bytes again.
std::string BadReferencesAsReferences(const std::string& xml)
{
    std::string out;
    out.reserve(xml.size());
    const auto reference = [&](unsigned unit) {
        char hex[16] = {};
        const char* end = std::to_chars(hex, hex + sizeof hex, unit, 16).ptr;
        out += "&#x";
        out.append(hex, static_cast<std::size_t>(end - hex));
        out += ';';
    };
    for (std::size_t i = 0; i < xml.size(); ++i) {
        const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(xml[at]); };
        const auto follows = [&](std::size_t at) {
            return at < xml.size() && (byte(at) & 0xC0) == 0x80;
        };
        if (byte(i) == 0xED && follows(i + 1) && follows(i + 2) && byte(i + 1) >= 0xA0) {
            reference(0xD000u | ((byte(i + 1) & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu));
            i += 2;
            continue;
        }
        // The reader writes four bytes for any number from U+10000 on, its lead byte keeping
        // only the low bits above the 18 that follow: valid UTF-8 (U+10000 to U+10FFFF) stays.
        if (byte(i) >= 0xF0 && follows(i + 1) && follows(i + 2) && follows(i + 3)) {
            const unsigned lead = byte(i);
            const unsigned next = byte(i + 1);
            const bool valid = (lead == 0xF0 && next >= 0x90) || (lead >= 0xF1 && lead <= 0xF3) ||
                               (lead == 0xF4 && next < 0x90);
            if (!valid) {
                unsigned unit = ((lead & 0x0Fu) << 18) | ((next & 0x3Fu) << 12) |
                                ((byte(i + 2) & 0x3Fu) << 6) | (byte(i + 3) & 0x3Fu);
                // Below U+10000 the reader would write three bytes: a bit above those the lead
                // byte keeps brings the same four.
                if (unit < 0x10000u)
                    unit |= 0x400000u;
                reference(unit);
                i += 3;
                continue;
            }
        }
        out += xml[i];
    }
    return out;
}

std::string ChildText(const pugi::xml_node& node, const char* name)
{
    return node.child(name).text().as_string();
}

} // namespace

std::optional<StoredWebPanel> ParseWebPanel(const std::string& value)
{
    // The XML is read as it is stored; only the body is a server field inside it. (Unescaping
    // the whole value first would turn an "&amp;" of the name into a bare "&" and the body's
    // line breaks into "<BR>" elements.)
    pugi::xml_document document;
    // A name of blanks alone is still a name: without parse_ws_pcdata_single the reader would
    // drop it, and a panel the operator named so would be gone at the next sign-in.
    if (!document.load_buffer(value.data(), value.size(),
                              pugi::parse_default | pugi::parse_ws_pcdata_single,
                              pugi::encoding_utf8))
        return std::nullopt;
    const pugi::xml_node panel = document.child("panel");
    if (!panel)
        return std::nullopt;
    StoredWebPanel stored;
    const std::string id = ChildText(panel, "id");
    stored.name = ChildText(panel, "name");
    if (id.empty() || stored.name.empty())
        return std::nullopt;
    const char* end = id.data() + id.size();
    auto [next, error] = std::from_chars(id.data(), end, stored.id);
    if (error != std::errc() || next != end)
        return std::nullopt;
    stored.url = ChildText(panel, "url");
    // An address of blanks is no address: the panel shows its body.
    if (stored.url.find_first_not_of(" \t\r\n") == std::string::npos)
        stored.url.clear();
    std::string body = ChildText(panel, "body");
    UnescapeField(body);
    stored.body = LoneLineFeedsToCrLf(body);
    return stored;
}

std::string FormatWebPanel(int id, const std::string& name, const std::string& body)
{
    pugi::xml_document document;
    pugi::xml_node panel = document.append_child("panel");
    panel.append_child("id").text().set(std::to_string(id).c_str());
    panel.append_child("name").text().set(name.c_str());
    panel.append_child("html").text().set("1");
    // Read back with UnescapeField, which still takes the old "%5E;" for "^": a literal one (a
    // page address in the body may hold it) must be written so that it comes back as typed.
    std::string escaped = body;
    EscapeStoredField(escaped);
    panel.append_child("body").text().set(escaped.c_str());
    std::ostringstream out;
    document.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return BadReferencesAsReferences(out.str());
}

std::string BuildRedirectPage(std::string url)
{
    // The address is stored as someone typed it: blanks around it are no part of it, and a
    // scheme in capitals is still the scheme (with "http://" put in front of it, the panel
    // would open no page at all).
    const std::size_t first = url.find_first_not_of(" \t\r\n");
    url = first == std::string::npos
              ? std::string()
              : url.substr(first, url.find_last_not_of(" \t\r\n") - first + 1);
    if (!StartsWithIgnoringAsciiCase(url, "http://") &&
        !StartsWithIgnoringAsciiCase(url, "https://"))
        url = "http://" + url;
    // The address goes into a script's string: what would end the string or the script is
    // percent-encoded, which leaves the address the same for the browser.
    std::string safe;
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\' || c == '<' || c == '>' || c == '\'' || byte < 0x20 ||
            byte == 0x7F) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            safe += '%';
            safe += kHex[byte >> 4];
            safe += kHex[byte & 0xF];
        } else {
            safe += c;
        }
    }
    return "<html><script>document.location = \"" + safe + "\"</script></html>";
}

} // namespace vexlo
