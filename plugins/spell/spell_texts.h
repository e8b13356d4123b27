#pragma once

// The plug-in's own texts in English, Polish and Czech, chosen by the host's language id.

#include <cstdint>
#include <string>

namespace vexlo::spell {

inline constexpr std::uint32_t kLanguagePolishId = 1045;
inline constexpr std::uint32_t kLanguageCzechId = 1029;

// The text of an id (801 to 834) in the language; English for any other language, empty
// for an unknown id.
std::u16string LoadText(std::uint32_t id, std::uint32_t hostLanguage);

} // namespace vexlo::spell
