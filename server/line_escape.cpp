/*
 * Rewrites a field in place by successive whole-string replacements, each working on the result of
 * the one before.
 */
#include "server/line_escape.h"

#include <string_view>

namespace vexlo {
namespace {

void ReplaceAll(std::string& text, std::string_view from, std::string_view to)
{
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Skips the inserted text, or "&" to "&amp;" would match its own output without end.
        pos += to.size();
    }
}

} // namespace

void EscapeField(std::string& text)
{
    ReplaceAll(text, "&", "&amp;");
    ReplaceAll(text, "^", "&#94;");
    ReplaceAll(text, "-", "&#45;");
    ReplaceAll(text, "<", "&lt;");
    ReplaceAll(text, ">", "&gt;");
    // After "<" and ">", so that the inserted tags stay intact.
    ReplaceAll(text, "\r\n", "<BR>");
    ReplaceAll(text, "\n", "<BR>");
}

void UnescapeField(std::string& text)
{
    ReplaceAll(text, "&lt;", "<");
    ReplaceAll(text, "&gt;", ">");
    ReplaceAll(text, "%5E;", "^");
    ReplaceAll(text, "<BR>", "\r\n");
    ReplaceAll(text, "&#94;", "^");
    ReplaceAll(text, "&#45;", "-");
    // Last, so that "&amp;#94;" ends as the text "&#94;" and not as "^".
    ReplaceAll(text, "&amp;", "&");
}

} // namespace vexlo
