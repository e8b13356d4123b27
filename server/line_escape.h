#pragma once

// The field escaping of the server line protocol: a field may not hold the characters that
// separate fields ("^"), list items ("-") or lines, so they travel as entities.

#include <string>

namespace vexlo {

// In this order: "&" to "&amp;", "^" to "&#94;", "-" to "&#45;", "<" to "&lt;", ">" to
// "&gt;", then CR LF to "<BR>" and a remaining LF to "<BR>"; a lone CR stays.
void EscapeField(std::string& text);

// In this order: "&lt;" to "<", "&gt;" to ">", "%5E;" to "^", "<BR>" to CR LF, "&#94;" to
// "^", "&#45;" to "-", and last "&amp;" to "&".
void UnescapeField(std::string& text);

} // namespace vexlo
