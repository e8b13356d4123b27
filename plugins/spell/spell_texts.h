#pragma once

// The plug-in's own texts in English, Polish and Czech, chosen by the host's language id.

#include <cstdint>
#include <string>

namespace vexlo::spell {

inline constexpr std::uint32_t kLanguagePolishId = 1045;
inline constexpr std::uint32_t kLanguageCzechId = 1029;

// What the operator is told of lexicons that could not be opened: no dictionary ("%1" the
// language), a dictionary of theirs unreadable ("%1" its file), no user dictionary to add
// words to ("%1" its path).
inline constexpr std::uint32_t kNoDictionaryText = 61660;
inline constexpr std::uint32_t kUnreadableLexiconText = 61662;
inline constexpr std::uint32_t kNoUserDictionaryText = 61671;
// A suggestion chosen after the input changed under the menu: its word is no longer there.
inline constexpr std::uint32_t kTextChangedText = 61621;
// "Add Word" and "Ignore All" chosen after the input changed under the menu.
inline constexpr std::uint32_t kNotAddedText = 61489;
inline constexpr std::uint32_t kNotIgnoredText = 61501;
// The dictionaries dialog without a folder for the operator's dictionaries ("%1" its path).
inline constexpr std::uint32_t kNoDictionaryFolderText = 61622;

// The text of an id (801 to 834, and the ids above) in the language; English for any other
// language, empty for an unknown id.
std::u16string LoadText(std::uint32_t id, std::uint32_t hostLanguage);

} // namespace vexlo::spell
