#pragma once

// The spell checker plug-in ("SpellChecker"): it checks the chat inputs while the operator
// types, underlines misspelt words, corrects listed slips at once when asked to, extends
// the input's context menu with suggestions and its "Spelling" sub-menu, keeps the user
// dictionary, and describes its "Spelling" page to the preferences window.

#include "plugins/spell/registry.h"
#include "plugins/spell/spell_engine.h"
#include "sdk/cplugin.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vexlo::spell {

// The settings key, shared with the engine's own values ("MainLexFiles", "UserLexFiles").
inline constexpr const char16_t* kSettingsKey = u"Software\\ZENTRAVO\\ZENTRAVO Operator\\Spelling";
// The lowest host version the plug-in works with (5.5.3.34).
inline constexpr std::uint32_t kLowestHostVersion = 0x05050322;

// Menu commands.
inline constexpr std::uint32_t kFirstSuggestionCommand = 701;
inline constexpr std::uint32_t kLastSuggestionCommand = 720;
inline constexpr std::uint32_t kNoSuggestionsCommand = 801;
inline constexpr std::uint32_t kAddWordCommand = 802;
inline constexpr std::uint32_t kIgnoreAllCommand = 803;
inline constexpr std::uint32_t kOptionsCommand = 804;
inline constexpr std::uint32_t kDictionariesCommand = 805;
inline constexpr std::uint32_t kCheckSpellingCommand = 806;

// The engine option of a stored value name; 0 for a name that is none.
std::uint32_t OptionBitFromName(const std::u16string& name);

class SpellChecker final : public sdk::CPlugin
{
public:
    SpellChecker();
    ~SpellChecker() override;

    int OnCommand(const char16_t* name, std::uintptr_t value, std::uintptr_t data) override;
    const PluginInfo* GetPluginInfo() override;
    int OnLoad() override;
    int OnUnload() override;
    void OnHostApi(const PluginHostApi* api) override;

    // Checking and marking.
    void CheckText(PluginWindow edit);
    void OnKeyUp(std::uint32_t key, PluginWindow edit);
    void OnLButtonUp(PluginWindow edit);
    void UpdateBoundaryFlag(PluginWindow edit);
    void RefreshMarks(PluginWindow edit);
    // RefreshMarks on every input still open that the plug-in has worked on, `first` first:
    // checking is one switch for all of them.
    void RefreshOpenInputs(PluginWindow first);
    void ReplaceSelection(const std::u16string& replacement, PluginWindow edit);

    // The context menu.
    void AddSpellingMenu(PluginWindow edit, PluginPopupMenu* menu);
    // The suggestions for the word at the caret, put in the menu; false when there is no
    // flagged word there.
    bool AddSuggestions(PluginWindow edit, PluginPopupMenu* menu);
    void OnSpellingCommand(std::uint32_t context, PluginWindow edit, std::uint32_t command);
    void ShowDictionaries();

    // Lexicons.
    void OpenLexicons(bool createIgnoreAll);
    void CloseLexicons(bool closeIgnoreAll);
    std::vector<std::u16string> FindLanguages();
    std::u16string GetCurrentLanguage();
    void SetLanguage(const std::u16string& language);
    std::string GetMainDictionaryFolder() const;
    std::string GetUserDictionaryFolder() const;
    // The same folder's path, made or not; empty without a home folder.
    std::string UserDictionaryFolderPath() const;

    // Settings and the preferences page.
    void LoadSettings();
    void SaveSettings();
    std::uint32_t GetOptionValue(const std::u16string& name) const;
    void SetOptionValue(std::uint32_t value, const std::u16string& name);
    void AddPreferencesPage();
    void PushPreferenceValues();
    void ReadPreferenceValues();
    void ToggleEnabled(PluginWindow edit);
    std::u16string GetSuggestionDepthText() const;
    void SetSuggestionDepthText(const std::u16string& text);

    std::u16string LoadText(std::uint32_t id) const;
    void LogLine(const std::u16string& line);

    bool IsEnabled() const { return m_enabled != 0; }
    bool IsAutoCorrect() const { return m_autoCorrect != 0; }
    std::uint32_t GetSuggestionDepth() const { return m_suggestionDepth; }
    std::uint32_t GetHostLanguage() const { return m_hostLanguage; }
    bool HasUserDictionary() const { return m_userDictionary >= 0; }
    SpellEngine& Engine() { return m_engine; }
    CRegistry& Registry() { return m_registry; }

private:
    struct Suggestions
    {
        std::uint32_t context = 0;
        std::vector<std::u16string> words;
        // The word they were made for, as it stood selected when the menu opened.
        std::u16string word;
    };

    std::intptr_t Send(PluginWindow edit, std::uint32_t message, std::uintptr_t wParam,
                       std::intptr_t lParam) const;
    std::u16string ReadText(PluginWindow edit) const;
    std::pair<std::int32_t, std::int32_t> ReadSelection(PluginWindow edit) const;
    void AddSelectionToLexicon(PluginWindow edit, int lexicon);
    // Whether the input's selection holds exactly `word` (false for an empty word).
    bool HoldsSelected(PluginWindow edit, const std::u16string& word) const;
    // A menu command whose word is no longer selected: logged, the marks renewed and the
    // operator told `toldText`.
    void RefuseAfterChange(PluginWindow edit, const std::u16string& logLine,
                           std::uint32_t toldText);
    // The reported word that holds the caret: its list of menu texts; false for none.
    bool SuggestAtCaret(PluginWindow edit, std::vector<std::u16string>& words);
    std::u16string ReadStoredText(const std::u16string& name);
    std::uint32_t LanguageValue() const;
    void TellLexiconProblems();
    // Remembers an input the host handed over, forgetting those closed since.
    void NoteInput(PluginWindow edit);

    PluginInfo m_info{};
    std::uint32_t m_hostLanguage = 0;
    SpellEngine m_engine;
    std::vector<int> m_mainLexicons;
    std::vector<int> m_userLexicons;
    int m_userDictionary = -1;
    int m_ignoreAllLexicon = -1;
    std::uint32_t m_checkOnNextKey = 0;
    std::uint32_t m_textChanged = 0;
    std::uint32_t m_enabled = 1;
    std::uint32_t m_suggestionDepth = 50;
    std::string m_languageCode;
    std::uint32_t m_autoCorrect = 0;
    CRegistry m_registry;
    Suggestions m_suggestions;
    // What the last opening of the lexicons could not open, as told to the operator (no
    // dictionary, so nothing is checked; a dictionary of theirs unreadable; nowhere to add
    // words); empty when all opened. Told once, at the next check, until it changes.
    std::u16string m_lexiconProblems;
    bool m_lexiconProblemsTold = false;
    // The inputs events came from: only these can hold marks. The host never hands out a
    // closed input's handle again, so a handle that is still a window is still that input.
    std::vector<PluginWindow> m_inputs;
    std::uint32_t m_nextContext = 1;
    int m_checkDepth = 0;
};

// The dictionaries dialog, run modally.
void RunDictionariesDialog(SpellChecker& checker);

} // namespace vexlo::spell
