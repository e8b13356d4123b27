#include "core/line_escape.h"

namespace vexlo {
namespace {

bool StartsWith(std::string_view text, std::size_t pos, std::string_view prefix)
{
    return text.size() - pos >= prefix.size() && text.compare(pos, prefix.size(), prefix) == 0;
}

// The position of the first character that may start an escape (or, for escaping, that must
// be escaped), or the size. A plain loop: find_first_of asks memchr about every character.
template <typename IsStop>
std::size_t FindStop(std::string_view text, std::size_t pos, IsStop isStop)
{
    while (pos < text.size() && !isStop(text[pos]))
        ++pos;
    return pos;
}

bool StartsEscape(char c)
{
    return c == '&' || c == '<';
}

bool StartsEscapeOrOldCaret(char c)
{
    return c == '&' || c == '<' || c == '%';
}

bool NeedsEscape(char c)
{
    return c == '&' || c == '^' || c == '-' || c == '<' || c == '>' || c == '\r' || c == '\n' ||
           c == '\0';
}

// Appends text with every escape decoded once. Runs of plain characters are copied in one
// piece, so a field without escapes costs one scan.
void AppendUnescaped(std::string& out, std::string_view text, bool oldCaretForm)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t stop = oldCaretForm ? FindStop(text, pos, StartsEscapeOrOldCaret)
                                              : FindStop(text, pos, StartsEscape);
        if (stop == text.size()) {
            out.append(text, pos);
            return;
        }
        out.append(text, pos, stop - pos);
        pos = stop;
        if (text[pos] == '&') {
            if (StartsWith(text, pos, "&amp;")) {
                out += '&';
                pos += 5;
            } else if (StartsWith(text, pos, "&lt;")) {
                out += '<';
                pos += 4;
            } else if (StartsWith(text, pos, "&gt;")) {
                out += '>';
                pos += 4;
            } else if (StartsWith(text, pos, "&#94;")) {
                out += '^';
                pos += 5;
            } else if (StartsWith(text, pos, "&#45;")) {
                out += '-';
                pos += 5;
            } else if (StartsWith(text, pos, "&#13;")) {
                out += '\r';
                pos += 5;
            } else if (oldCaretForm && StartsWith(text, pos, "&#37;")) {
                // Written by EscapeStoredField in place of the "%" of a literal "%5E;".
                out += '%';
                pos += 5;
            } else {
                out += '&';
                ++pos;
            }
        } else if (text[pos] == '<') {
            if (StartsWith(text, pos, "<BR>")) {
                out += "\r\n";
                pos += 4;
            } else {
                out += '<';
                ++pos;
            }
        } else if (StartsWith(text, pos, "%5E;")) {
            out += '^';
            pos += 4;
        } else {
            out += text[pos];
            ++pos;
        }
    }
}

} // namespace

void AppendEscapedField(std::string& out, std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t stop = FindStop(text, pos, NeedsEscape);
        if (stop == text.size()) {
            out.append(text, pos);
            return;
        }
        out.append(text, pos, stop - pos);
        switch (text[stop]) {
        case '&':
            out += "&amp;";
            break;
        case '^':
            out += "&#94;";
            break;
        case '-':
            out += "&#45;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '\n':
            out += "<BR>";
            break;
        case '\r':
            if (stop + 1 < text.size() && text[stop + 1] == '\n') {
                out += "<BR>";
                pos = stop + 2;
                continue;
            }
            // A lone CR would end the line for a reader that splits at CR LF.
            out += "&#13;";
            break;
        case '\0':
            // A reader that takes the line as a C string would end the command there, and no
            // text needs one, so it is left out.
            break;
        }
        pos = stop + 1;
    }
}

void EscapeField(std::string& text)
{
    if (FindStop(text, 0, NeedsEscape) == text.size())
        return;
    std::string escaped;
    escaped.reserve(text.size() + text.size() / 4 + 8);
    AppendEscapedField(escaped, text);
    text.swap(escaped);
}

void EscapeStoredField(std::string& text)
{
    EscapeField(text);
    // Every escape begins with "&" or "<", so a "%5E;" here is four characters the text held.
    for (std::size_t at = text.find("%5E;"); at != std::string::npos;
         at = text.find("%5E;", at + 5))
        text.replace(at, 1, "&#37;");
}

void AppendUnescapedWideField(std::string& out, std::string_view text)
{
    AppendUnescaped(out, text, false);
}

void UnescapeField(std::string& text)
{
    if (FindStop(text, 0, StartsEscapeOrOldCaret) == text.size())
        return;
    std::string plain;
    plain.reserve(text.size());
    AppendUnescaped(plain, text, true);
    text.swap(plain);
}

void UnescapeWideField(std::string& text)
{
    if (FindStop(text, 0, StartsEscape) == text.size())
        return;
    std::string plain;
    plain.reserve(text.size());
    AppendUnescaped(plain, text, false);
    text.swap(plain);
}

} // namespace vexlo
