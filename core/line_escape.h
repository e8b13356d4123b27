#pragma once

// The field escaping of the server line protocol: a field may not hold the characters that
// separate fields ("^"), the pieces of a nested command ("-") or lines, so they travel as
// entities: "&amp;", "&#94;", "&#45;", "&lt;", "&gt;" and "<BR>" for a line end.
//
// Unescaping decodes in one pass from left to right, so every escape is decoded exactly
// once: a text that was literally "<BR>" or "&lt;" travels escaped and comes back as it
// was typed. Entities are case-sensitive; anything that is not one of them stays as it is.

#include <string>
#include <string_view>

namespace vexlo {

// "&" to "&amp;", "^" to "&#94;", "-" to "&#45;", "<" to "&lt;", ">" to "&gt;", CR LF and a
// lone LF to "<BR>", a lone CR to "&#13;"; a NUL is left out.
void EscapeField(std::string& text);
// The same, appended to out.
void AppendEscapedField(std::string& out, std::string_view text);

// EscapeField for texts that are kept and read back with UnescapeField (the local chat
// archive, the lists' XML documents): the "%" of a literal "%5E;" is written "&#37;" as well, so
// that the text does not come back as the old caret form's "^". Every other text is kept as
// EscapeField writes it.
void EscapeStoredField(std::string& text);

// Decodes "&lt;", "&gt;", "<BR>" (to CR LF), "&#94;", "&#45;", "&#13;", "&#37;" (to "%"),
// "&amp;" and the old caret form "%5E;" (to "^"). For texts that handlers and documents take
// out of fields.
void UnescapeField(std::string& text);

// The unescaping of received fields: as UnescapeField without the old caret form.
void UnescapeWideField(std::string& text);
// The same, appended to out.
void AppendUnescapedWideField(std::string& out, std::string_view text);

} // namespace vexlo
