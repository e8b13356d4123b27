#pragma once

// Texts by string id. A loaded language puts its texts in place of the built-in string
// table (app/resources/strings.tsv, compiled into the program); an id that the language
// does not have falls back to the built-in text, and an id that neither has is empty.
// All functions may be called on any thread.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

// The texts of a loaded language. The language manager implements it over its file.
class LanguageTexts
{
public:
    virtual ~LanguageTexts() = default;
    // The language's text of an id; nothing when the language lacks it.
    virtual std::optional<std::string> FindText(std::uint32_t id) const = 0;
};

// Makes a language's texts win over the built-in table; null goes back to the built-in
// texts alone.
void SetLanguageTexts(std::shared_ptr<const LanguageTexts> texts);

// The text of a string id; empty when unknown.
std::string LoadResString(std::uint32_t id);
// The compiled-in text of an id, whatever language is loaded (names that must not change
// with the language, as the files a text names).
std::string LoadBuiltInResString(std::uint32_t id);
// The text of an id with "%1" replaced by the argument (see FormatInserts).
std::string FormatResString(std::uint32_t id, std::string_view arg1);
// The same with "%1" and "%2".
std::string FormatResString2(std::uint32_t id, std::string_view arg1, std::string_view arg2);

// String-insert formatting: "%" followed by a digit 1 to 9 or a capital letter is an insert
// ("%1" the first argument, "%9" the ninth, "%A" the tenth, ...); an insert beyond the
// arguments given becomes "?". Any other "%" stays as it is.
std::string FormatInserts(std::string_view text, std::span<const std::string_view> args);

// The display text of a call or callback state name (exact, case-sensitive); "Unknown"
// for a name that is not a state.
std::string GetStateDisplayText(std::string_view state);

// The string table format: one "id<TAB>text" per line; the text knows the escapes \t, \n
// and \\. Empty lines and lines starting with '#' are skipped. A malformed line, a bad
// escape or an id given twice is reported in `errors` ("line N: what is wrong") and the
// line is left out (the first text of an id given twice is kept).
std::map<std::uint32_t, std::string> ParseStringTable(std::string_view text,
                                                      std::vector<std::string>* errors);

// The compiled-in table text (app/resources/strings.tsv).
std::string_view GetBuiltInStringTable();

} // namespace vexlo
