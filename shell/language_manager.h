#pragma once

// The languages of the user interface: the built-in English texts and the translations in
// the program's "Translations" folder. The manager lists them, switches the program's texts
// to one, stores the choice in the setting "Language" and announces it with the host event
// "LanguageChanged". Main thread.
//
// Least form for now: the list holds the built-in English only; reading the translation
// files comes with the languages.

#include <cstdint>
#include <string>
#include <vector>

namespace vexlo {

class CLanguageManager final
{
public:
    struct Entry
    {
        std::string name;   // display name
        std::string path;   // language file; empty for the built-in texts
        std::string langId; // decimal LANGID
        std::string shortName;
    };

    CLanguageManager() = default;
    CLanguageManager(const CLanguageManager&) = delete;
    CLanguageManager& operator=(const CLanguageManager&) = delete;

    // Rebuilds the list.
    void EnumLanguages();
    // Switches to the first listed language of that LANGID that loads; stores it in
    // "Language" (written through when asked) and fires "LanguageChanged". False when it is
    // the current language already, the list is empty or none of that LANGID loads.
    bool SetLanguage(std::uint16_t langId, bool writeThrough);
    // True when the language's texts were installed.
    bool LoadLanguageFile(const std::string& path, std::uint16_t langId);
    // The short code of the current language; "en" when it is in no entry.
    std::string GetShortName() const;
    std::uint16_t GetCurrentLanguage() const { return m_current; }
    const std::vector<Entry>& GetLanguages() const { return m_languages; }

private:
    std::uint16_t m_current = 0;
    std::vector<Entry> m_languages;
};

CLanguageManager& GetLanguageManager();

} // namespace vexlo
