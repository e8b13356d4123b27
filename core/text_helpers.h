#pragma once

// Free text helpers that every subsystem uses: status texts, identifiers, escaping for the
// markup and its links, splitting and key=value lists, colours as HTML text, links found in
// chat text, e-mail syntax, what a visitor's referrer and browser say, and the time-zone
// table. Texts are UTF-8; positions and lengths are in bytes unless a comment says
// otherwise. None of them keeps state.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

// Status texts.

// The text of an operator status code, from the string table: 7 "Away", 10 "Free for
// chat", 11 "Free for call", 12 "Invisible", 0 to 4 and 6 "Offline", any other "Online".
std::string GetStatusText(int status);
// Fixed English words for a protocol status code, for the program log.
std::string GetProtocolStatusName(int status);
// "Neutral", "Negativ", "Verified", "Button", "Verified + Button" for "0" to "4";
// "Unknown" for any other text.
std::string GetVerificationStatusText(std::string_view value);
// The main view's tab colour and tab appearance styles for a value of the setting "Theme".
int ThemeToTabColor(int theme);
int ThemeToTabAppearance(int theme);

// Identifiers and encodings.

using Uuid = std::array<std::uint8_t, 16>;
// A new random UUID as 32 upper-case hex digits without dashes; the UUID itself is handed
// back through uuid when given. Empty when no random bytes could be had.
std::string CreateUuidString(Uuid* uuid = nullptr);
// The UTF-8 bytes of a UTF-16 text (a lone surrogate becomes U+FFFD).
std::string ToUtf8(std::u16string_view text);

// For text inside the markup: & < > ' " { become "&amp;", "&lt;", "&gt;", "&apos;",
// "&quot;", "&#123;" (safe inside an apostrophe-quoted attribute too, and never the start of
// a template placeholder), NUL U+FFFD (the markup reader would stop there), and line ends
// ("\r\n" or "\n") "<LineBreak/>".
std::string EscapeMarkup(std::string_view text);
// A text from outside between FIRST STRONG ISOLATE (U+2068) and POP DIRECTIONAL ISOLATE
// (U+2069), as UTF-8: a right-to-left override in a name cannot reverse the program's words
// beside it. The text's own isolate marks are balanced inside (a closing one without its
// opening one is left out, one left open is closed). Each paragraph of a text of several
// (parted by a line break or another paragraph separator) is isolated on its own. Empty stays
// empty.
std::string IsolateText(std::string_view text);
// A text from outside on one line, for a name shown as the head of a line: each line break
// ("\r\n", "\r", "\n", U+2028, U+2029) a blank, so it cannot show as a line of somebody
// else's. Every other character stays.
std::string TextOnOneLine(std::string_view text);
// For HTML pages (element content or a quoted attribute): & < > " ' as character
// references.
std::string EscapeHtmlText(std::string_view text);
// The reverse of EscapeMarkup, in one pass: an escaped "&lt;" comes back as "&lt;", an
// escaped "<LineBreak/>" as "<LineBreak/>".
std::string UnescapeMarkup(std::string_view text);
// For texts put into the markup's link commands: "%", "\n", "\t" and the characters
// $ & + , / : ; = ? @ blank " ' < > # { } | \ ^ ~ [ ] ` become "%XX"; "\r" is dropped.
std::string PercentEncodeText(std::string_view text);
// The reverse of PercentEncodeText; a dropped "\r" is not restored.
std::string PercentDecodeText(std::string_view text);
// The payload of a hyperlink's Tag (what follows "link:", "VisitorMenu:"): percent-decoding,
// then unescaping markup, turn it back into the text, whatever it holds ("&amp;", "%26",
// "<LineBreak/>", line ends, any byte). A NUL, which the markup cannot carry, goes as "%00".
std::string EscapeTagPayload(std::string_view text);
// The text EscapeTagPayload made the payload from, NULs included.
std::string ReadTagPayload(std::string_view payload);
// A readable list "key=value, key=value" of a query text "key=value&key=value"; each value
// is decoded with UrlDecode; a pair without key is skipped; a value ends at the next "=".
std::string FormatQueryText(std::string_view text);
// "#rrggbb" (lower case) of a colour with red in the lowest byte, then green, then blue.
std::string ColorToHtml(std::uint32_t colour);
// The colour of a text "#rrggbb" (either case) of exactly 7 characters; 0 otherwise.
std::uint32_t HtmlToColor(std::string_view text);
// Every character upper-cased when it is the first or follows a blank, "'" or "-", and
// lower-cased otherwise (Unicode case mapping).
std::string CapitalizeWords(std::string_view text);
// The decimal number at the start of a text as strtod reads it in the "C" locale, whatever
// the operator's locale: an optional sign, digits and "." with digits (no exponent); the
// rest of the text is left. 0 when no number starts the text, HUGE_VAL with its sign when
// the number is beyond a double.
double ReadLeadingDecimal(std::string_view text);
// True when every character is a digit 0 to 9 (also for an empty text).
bool IsDigitString(std::string_view text);

// A port written alone: decimal digits only, 1 to 65535; 0 for anything else (a sign, a
// blank, trailing text, a number out of range, nothing).
int ReadPort(std::string_view text);
// The port at the start of a text: its leading digits, 0 when there are none or they are
// beyond 65535 (never cut down into another port).
int ReadLeadingPort(std::string_view text);
// Every character lower-cased (Unicode case mapping, one character for one), so that texts
// that differ in letter case alone become equal; bytes that are no valid UTF-8 stay as they
// are.
std::string LowerCaseText(std::string_view text);
// The text in its composed form (a letter and its combining accent as one character, as
// some keyboards and peers send it apart), for comparisons that must not tell the two forms
// apart; never for storing, which keeps a text as it came. The form is known to the window
// layer, which installs it (SetTextComposer); until then the text comes back as it is.
std::string ComposedText(std::string_view text);
using TextComposer = std::string (*)(std::string_view text);
void SetTextComposer(TextComposer composer);
// Orders two UTF-8 texts as the lists do: letter case ignored (every script), the texts'
// own order deciding only between texts that differ in case alone. <0, 0 or >0.
int CompareTextNoCase(std::string_view left, std::string_view right);
// Whether two texts are equal with the case of ASCII letters ignored (logins, keys).
bool EqualsIgnoringAsciiCase(std::string_view left, std::string_view right);
// Whether the text starts with the prefix, the case of ASCII letters ignored.
bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix);
// The text with A to Z lower-cased and every other byte as it is, in every locale (the C
// library's tolower follows the operator's: in a Turkish one 'I' stays 'I').
std::string LowerAsciiText(std::string_view text);

// Splitting.

// Splits text at any of the separator characters into fields (replacing the array's
// content): a separator where a field would start gives an empty field, a separator at the
// very end gives none. With maxCount above 0, the rest of the text from the position where
// the array holds maxCount - 1 fields becomes the last field. Returns the number of fields;
// 0 when the separators are empty.
int SplitString(std::string_view text, std::vector<std::string>& fields,
                std::string_view separators, int maxCount = 0);
// Splits text at the separators (empty pieces skipped) and stores each "key=value" piece
// (the value is everything after the first "=") under its key; pieces without a key are
// skipped. The map is emptied first.
void ParseKeyValueList(std::string_view text, std::map<std::string, std::string>& values,
                       std::string_view separators);

// Links.

// Every link in a chat text: from the start, the earliest of "http://", "https://" and
// "www." (case-sensitive, also inside a word) as ExtractLinkAt gives it, then on after it.
void FindLinks(std::string_view text, std::vector<std::string>& links);
// The text from a byte position up to the first blank, CR, LF or tab, without the trailing
// characters . , ( ) < > [ ] ; : ' " ? ! -
std::string ExtractLinkAt(std::string_view text, std::size_t position);

// Visitors.

// What a visitor's referrer address says about the search that brought the visitor:
// searchWords is emptied; for an address of a known search engine it becomes the raw
// (still encoded) value of the engine's query key, and iconId and engineName are set.
// An unknown engine leaves iconId and engineName unchanged.
void ParseSearchReferrer(std::string_view referrer, int& iconId, std::string& searchWords,
                         std::string& engineName);
// The icon of the browser that a user agent text names (MSIE, Firefox, Opera, Chrome,
// Safari, in this order); iconId stays unchanged when none matches.
void DetectBrowserIcon(std::string_view userAgent, int& iconId);
// E-mail syntax: printable ASCII only; a local part of non-special characters or quoted
// parts, without leading, trailing or doubled dots; a domain with at least one dot, no
// dot at its start and no two dots in a row.
bool IsValidEmailAddress(std::string_view address);

// Files.

// The file-name part of a path (after the last '/').
std::string GetFileNamePart(std::string_view path);

// Lookup table.

inline constexpr int kTimeZoneCount = 88;
// The name of row 0 to 87 of the time-zone table that the profile window offers; for any
// other index (also -1, no selection) the text of string 35316, "Europe/London".
std::string GetTimeZoneName(int index);

} // namespace vexlo
