#pragma once

// The languages of the user interface: the built-in English texts and the translations in
// the program's "Translations" folder (the file format is in docs/languages.md). The
// manager lists them, switches the program's texts and menus to one, sets the C runtime's
// locale, stores the choice in the setting "Language" and announces it with the host event
// "LanguageChanged". Main thread.

#include "platform/menu/menu.h"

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

    // No more entries than this are listed (the language commands' range).
    static constexpr std::size_t kMaxLanguages = 178;
    // The command of the first listed language; the others follow.
    static constexpr int kFirstLanguageCommand = 39800;

    CLanguageManager() = default;
    CLanguageManager(const CLanguageManager&) = delete;
    CLanguageManager& operator=(const CLanguageManager&) = delete;

    // Rebuilds the list: "English" and every readable "*.xml" of the "Translations" folder
    // that names its language, sorted by name (case-sensitive).
    void EnumLanguages();
    // The same over another folder (ending in '/').
    void EnumLanguagesIn(const std::string& folder);
    // Switches to the first listed language of that LANGID that loads; stores it in
    // "Language" (written through when asked) and fires "LanguageChanged". False when it is
    // the current language already, the list is empty or none of that LANGID loads.
    bool SetLanguage(std::uint16_t langId, bool writeThrough);
    // Why the last SetLanguage switched nothing although another language was asked for:
    // each file of that LANGID with what was wrong in it, or that no file of it is listed.
    // Empty after a switch and after asking for the current language.
    const std::string& GetSwitchFailure() const { return m_switchFailure; }
    // True when the language's texts and menus were installed; an empty path installs the
    // built-in ones. A file that fails leaves the current language in place.
    bool LoadLanguageFile(const std::string& path, std::uint16_t langId);
    // The short code of the current language; "en" when it is in no entry.
    std::string GetShortName() const;
    // Appends one item per listed language to a pop-up: id 39800 + the index, the
    // language's name, the current one ticked (at most kMaxLanguages + 1 items).
    void FillLanguageMenu(platform::Menu& menu) const;
    // The same items inserted right after the language control of a bar: item i at the
    // control's position + 1 + i (a position of -1 puts them first).
    void FillLanguageControl(platform::Menu& bar, int controlPosition) const;
    std::uint16_t GetCurrentLanguage() const { return m_current; }
    const std::vector<Entry>& GetLanguages() const { return m_languages; }

private:
    std::uint16_t m_current = 0;
    std::vector<Entry> m_languages;
    // The menu ids the loaded language put its own menus in place of.
    std::vector<unsigned> m_replacedMenus;
    // What the last failed LoadLanguageFile found wrong, and why the last switch failed.
    std::string m_loadFailure;
    std::string m_switchFailure;
};

CLanguageManager& GetLanguageManager();

// The C runtime locale a LANGID asks for: Polish for 1045, Czech for 1029, else English.
// Numbers keep the "C" form whatever the language, so that files and wire texts written
// with printf stay readable. False when the locale is not installed (English is set then).
bool SetRuntimeLocale(std::uint16_t langId);

} // namespace vexlo
