/*
 * Turns the host's commands into spelling checks, menu entries, lexicon changes and settings.
 * OnCommand sorts the calls; key, mouse and menu events mostly end in CheckText, which reads an
 * input, runs the engine over it and sends back marks or corrections. OnHostApi has to fill the
 * registry before OnLoad reads the settings from it. The lexicon ids that OpenLexicons collects
 * serve the checks and the menu until CloseLexicons drops them. What a context menu offered waits
 * in m_suggestions until its command comes back with the same context number.
 */
#include "plugins/spell/spell_checker.h"

#include "plugins/spell/spell_texts.h"
#include "plugins/spell/text_lexicon.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vexlo::spell {

namespace {

// The engine options in the order they are stored.
struct OptionName
{
    const char16_t* name;
    std::uint32_t bit;
    std::uint32_t control; // on the preferences page; 0 for none
};

// LoadSettings, SaveSettings and OptionBitFromName walk this table. ReportUncappedWords is handled
// apart in all three, because it has no check box on the page.
constexpr OptionName kEngineOptions[] = {
    {u"IgnoreCappedWords", kIgnoreCappedWords, 5},
    {u"IgnoreAllCapsWords", kIgnoreAllCapsWords, 6},
    {u"IgnoreMixedDigits", kIgnoreMixedDigits, 7},
    {u"IgnoreMixedCase", kIgnoreMixedCase, 8},
    {u"IgnoreDomainNames", kIgnoreDomainNames, 9},
    {u"ReportDoubledWords", kReportDoubledWords, 10},
    {u"CaseSensitive", kCaseSensitive, 11},
    {u"PhoneticSuggestions", kPhoneticSuggestions, 12},
    {u"TypographicalSuggestions", kTypographicalSuggestions, 13},
    {u"SuggestSplitWords", kSuggestSplitWords, 14},
};

// The page's check boxes and the values behind them.
struct CheckBox
{
    std::uint32_t control;
    const char16_t* name;
};

// Each name goes through GetOptionValue and SetOptionValue, so it has to be one that both know.
// The numbers must match kPageControls, and ToggleEnabled uses number 2 directly.
constexpr CheckBox kCheckBoxes[] = {
    {2, u"SpellCheckerEnabled"},       {5, u"IgnoreCappedWords"},  {6, u"IgnoreAllCapsWords"},
    {7, u"IgnoreMixedDigits"},         {8, u"IgnoreMixedCase"},    {9, u"IgnoreDomainNames"},
    {10, u"ReportDoubledWords"},       {11, u"CaseSensitive"},     {12, u"PhoneticSuggestions"},
    {13, u"TypographicalSuggestions"}, {14, u"SuggestSplitWords"}, {15, u"AutoCorrect"},
};

// The page's controls: id, type, text id (0 none), link command.
struct PageControl
{
    std::uint32_t control;
    std::uint32_t type;
    std::uint32_t text;
    const char16_t* command;
};

// AddPreferencesPage sends the rows in this order. The numbers are also what values are pushed and
// read back by, so a renumbered row needs the same change in kCheckBoxes and the constants below.
constexpr PageControl kPageControls[] = {
    {1, 0, 809, nullptr},  {2, 3, 833, nullptr},
    {3, 2, 0, nullptr},    {4, 1, 830, nullptr},
    {5, 3, 817, nullptr},  {6, 3, 818, nullptr},
    {7, 3, 819, nullptr},  {8, 3, 820, nullptr},
    {9, 3, 821, nullptr},  {10, 3, 822, nullptr},
    {11, 3, 823, nullptr}, {12, 3, 824, nullptr},
    {13, 3, 825, nullptr}, {14, 3, 826, nullptr},
    {15, 3, 827, nullptr}, {16, 2, 0, nullptr},
    {17, 1, 831, nullptr}, {18, 5, 828, nullptr},
    {19, 5, 829, nullptr}, {20, 10, 805, u"ShowDictionaries"},
};

constexpr std::uint32_t kPageId = 1;
constexpr std::uint32_t kLanguageControl = 18;
constexpr std::uint32_t kDepthControl = 19;
// The one lexicon that takes added words. OpenLexicons knows it in the stored list by this exact
// name and creates it when none of the listed files gave it.
constexpr const char16_t* kUserDictionaryFile = u"userdic.tlx";

// The languages: text id, main lexicon files, code.
struct Language
{
    std::uint32_t text;
    const char16_t* files;
    const char* code;
};

// The code equals characters 4 and 5 of the first file name, which is how OpenLexicons finds it:
// "ssceam2.clx" gives "am". SetLanguage repeats the file lists, so a change here needs the same
// change there.
constexpr Language kLanguages[] = {
    {813, u"ssceam2.clx,ssceam.tlx", "am"},
    {815, u"sscepl2.clx,sscepl.tlx", "pl"},
    {814, u"sscebr2.clx,sscebr.tlx", "br"},
};

// Splits at commas, trims blanks and drops empty items: "a.clx, ,b.tlx" gives "a.clx" and "b.tlx".
// The loop also runs with start at the very end, so an empty list or a closing comma yields one
// empty item, which is dropped.
std::vector<std::u16string> SplitList(const std::u16string& list)
{
    std::vector<std::u16string> items;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t comma = list.find(u',', start);
        if (comma == std::u16string::npos)
            comma = list.size();
        std::u16string item = list.substr(start, comma - start);
        while (!item.empty() && item.front() == u' ')
            item.erase(item.begin());
        while (!item.empty() && item.back() == u' ')
            item.pop_back();
        if (!item.empty())
            items.push_back(item);
        start = comma + 1;
    }
    return items;
}

// A lexicon file name from the stored lists: a plain name that stays in its folder.
bool IsPlainFileName(const std::u16string& name)
{
    // A slash of either kind could lead out of the folder, and an embedded NUL would end the path
    // early in a C call, so that another file than the one named would be opened.
    return !name.empty() && name != u"." && name != u".." &&
           name.find_first_of(u"/\\") == std::u16string::npos &&
           name.find(u'\0') == std::u16string::npos;
}

std::u16string ToU16(const std::string& text)
{
    // Text that is not valid UTF-8, such as a folder name in an older encoding, is read in the
    // locale's encoding instead.
    std::u16string result;
    if (!DecodeUtf8(text, result))
        return QString::fromLocal8Bit(text.c_str()).toStdU16String();
    return result;
}

// A text of the operator's with its "%1" filled in.
std::u16string Arg(const std::u16string& pattern, const std::u16string& value)
{
    return QString::fromStdU16String(pattern)
        .arg(QString::fromStdU16String(value))
        .toStdU16String();
}

std::u16string Format(const char16_t* pattern, const std::u16string& text, int number)
{
    // Both in one pass: a "%1" in the text (a file name from the settings) is not taken for
    // the hole of the number.
    return QString::fromStdU16String(pattern)
        .arg(QString::fromStdU16String(text), QString::number(number))
        .toStdU16String();
}

// Creates each missing folder along the path, open to its owner only. "/home/a/.local" tries
// "/home", "/home/a" and then the whole path; the search starts at 1 to skip the root slash. The
// path comes without a closing slash.
bool MakeFolders(const std::string& path)
{
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        // In the last round end is npos, and substr then gives the whole path.
        const std::string partial = path.substr(0, end);
        if (!partial.empty() && ::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (end == std::string::npos)
            break;
    }
    // EEXIST also comes when a plain file has the name, so only a look at the finished path tells
    // whether it is a folder.
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The operator's home as the host finds it: $HOME when it is an absolute path, else the
// account's home folder. A start without HOME (a service, "env -i") keeps its other data
// there, and the user dictionary belongs beside it. Empty when there is none.
std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    // getpwuid_r puts the strings of the entry into this buffer, so the folder is copied into the
    // returned string before the buffer goes. An entry too large for it makes the call fail, and
    // the result is empty.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

// A widget needs an application object, so without one the refusal stays silent.
void WarnHostTooOld()
{
    // No owner and no waiting: the host goes on without the plug-in.
    if (!QApplication::instance())
        return;
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("SpellChecker Plugin"),
                                QStringLiteral("Unable to load SpellChecker plugin. It requires "
                                               "ver. 5.5.3.34 or later."),
                                QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    box->setObjectName(QStringLiteral("SpellCheckerVersionWarning"));
    // With no owner to delete the box, closing it has to.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->show();
    box->raise();
    box->activateWindow();
}

} // namespace

// Compares with regard to case and gives 0 for an unknown name, which callers must test before
// they use the bit. GetMainDictionaryFolder also takes this function's address to find the
// library, so it has to stay defined in this library.
std::uint32_t OptionBitFromName(const std::u16string& name)
{
    for (const OptionName& option : kEngineOptions) {
        if (name == option.name)
            return option.bit;
    }
    return name == u"ReportUncappedWords" ? kReportUncappedWords : 0;
}

SpellChecker::SpellChecker()
{
    m_info = PluginInfo{sizeof(PluginInfo),
                        u"SpellChecker",
                        u"Spelling-Checker Plugin",
                        0x05050005,
                        u"Hunspell",
                        u"The Hunspell developers",
                        u"Hunspell: (c) László Németh and others, MPL 1.1/GPL 2.0/LGPL 2.1",
                        2};
}

SpellChecker::~SpellChecker() = default;

// The result of Open is not needed: without a store the entries live in the cache alone,
// SettingsStored reads 0 and LoadSettings keeps the defaults.
void SpellChecker::OnHostApi(const PluginHostApi* api)
{
    // The settings live in the program's store, which the host hands over here.
    m_registry.Open(api, kSettingsKey, CRegistry::kCreate);
}

// The host gets a pointer to a member, which stays valid as long as the plug-in object. Null
// stands for a host below the lowest version.
const PluginInfo* SpellChecker::GetPluginInfo()
{
    if (GetHostVersion() < kLowestHostVersion) {
        WarnHostTooOld();
        return nullptr;
    }
    return &m_info;
}

std::u16string SpellChecker::LoadText(std::uint32_t id) const
{
    // The qualifier picks the free function of the namespace; the bare name would find this
    // member.
    return spell::LoadText(id, m_hostLanguage);
}

void SpellChecker::LogLine(const std::u16string& line)
{
    CallHost(u"PluginLog", reinterpret_cast<std::uintptr_t>(m_info.name),
             reinterpret_cast<std::uintptr_t>(line.c_str()));
}

// Sets every state back before reading anything, then builds up in a fixed order: host language,
// settings, lexicons, page.
int SpellChecker::OnLoad()
{
    // A library the loader kept since an earlier unload starts as a new one.
    m_engine.ResetOptions();
    m_checkOnNextKey = 0;
    m_textChanged = 0;
    m_enabled = 1;
    m_suggestionDepth = 50;
    m_autoCorrect = 0;
    m_lexiconProblems.clear();
    m_lexiconProblemsTold = false;
    PluginText language{nullptr};
    CallHost(u"GetSettingsProperty", reinterpret_cast<std::uintptr_t>(u"Language"),
             reinterpret_cast<std::uintptr_t>(&language));
    const std::string digits = language.text ? EncodeUtf8(language.text) : std::string();
    plugin_text_free(&language);
    // A missing answer or one without digits gives language 0. The host's text was freed above,
    // after its copy was made.
    m_hostLanguage = static_cast<std::uint32_t>(std::strtoul(digits.c_str(), nullptr, 10));
    // The order counts. OpenLexicons stores the default file list on a first run, and the page
    // then shows the language taken from that list and the values that LoadSettings set. All the
    // texts need m_hostLanguage, so it comes before them.
    LoadSettings();
    OpenLexicons(true);
    AddPreferencesPage();
    return 0;
}

int SpellChecker::OnUnload()
{
    // True closes the ignore-all lexicon too, which the other callers keep; OnLoad makes a new
    // one. Settings are not saved here, since they are written when they change.
    CloseLexicons(true);
    m_suggestions = Suggestions{};
    m_inputs.clear();
    return 0;
}

// The answer is 0 when an input or menu command was carried out and 1 for an unknown name, a
// missing window or a record of the wrong size. ShowDictionaries, LanguageChanged and
// PreferencesChanged do their work and still answer 1.
int SpellChecker::OnCommand(const char16_t* name, std::uintptr_t value, std::uintptr_t data)
{
    if (!name)
        return 1;
    const std::u16string command = name;
    // What data means depends on the command: a window for the key, mouse and switch commands, a
    // record for others. So edit may be used only in the branches that expect a window.
    const auto edit = reinterpret_cast<PluginWindow>(data);
    if (command == u"ExpandMenu") {
        auto* record = reinterpret_cast<SpellExpandMenuRecord*>(data);
        if (!record || record->size != sizeof(SpellExpandMenuRecord))
            return 1;
        NoteInput(record->control);
        // Both steps insert at the top of the menu, so the spelling submenu goes in first and the
        // suggestions end up above it.
        AddSpellingMenu(record->control, record->menu);
        record->context = 0;
        // Cleared even when no suggestions are wanted, so a command of an earlier menu finds no
        // words. Context 0 stands for a menu without suggestions.
        m_suggestions = Suggestions{};
        if (record->suggestions && AddSuggestions(record->control, record->menu))
            record->context = m_suggestions.context;
        return 0;
    }
    if (command == u"SpellingSellection") {
        const auto* record = reinterpret_cast<const SpellSelectionRecord*>(data);
        if (!record || record->size != sizeof(SpellSelectionRecord))
            return 1;
        NoteInput(record->control);
        OnSpellingCommand(record->context, record->control, record->command);
        return 0;
    }
    if (command == u"OnLButtonUp") {
        if (!edit)
            return 1;
        NoteInput(edit);
        OnLButtonUp(edit);
        return 0;
    }
    if (command == u"OnKeyUp") {
        if (!edit)
            return 1;
        NoteInput(edit);
        OnKeyUp(static_cast<std::uint32_t>(value), edit);
        return 0;
    }
    if (command == u"ChangeSpellCheckEnable") {
        if (!edit)
            return 1;
        NoteInput(edit);
        ToggleEnabled(edit);
        return 0;
    }
    if (command == u"OnUpdateSpelling") {
        auto* state = reinterpret_cast<PluginCommandState*>(data);
        if (!state || state->size != sizeof(PluginCommandState))
            return 1;
        state->check = m_enabled ? 1 : 0;
        return 0;
    }
    if (command == u"ShowDictionaries") {
        ShowDictionaries();
        return 1;
    }
    if (command == u"LanguageChanged") {
        // The page is added again so that its titles and labels come in the new language.
        m_hostLanguage = static_cast<std::uint32_t>(value);
        AddPreferencesPage();
        return 1;
    }
    if (command == u"PreferencesChanged") {
        // Taken before ReadPreferenceValues overwrites m_enabled, since only a real switch needs
        // the open inputs redone.
        const bool wasEnabled = m_enabled != 0;
        ReadPreferenceValues();
        // Switched in the preferences window: the open inputs follow as with the input's own
        // switch, their marks gone or back at once rather than at the next key.
        if ((m_enabled != 0) != wasEnabled)
            RefreshOpenInputs(nullptr);
        // Sends back what was really taken: an unknown depth text has become 50, and an empty
        // language has left the old files in place.
        PushPreferenceValues();
        return 1;
    }
    return 1;
}

// --- the input -----------------------------------------------------------------------------

std::intptr_t SpellChecker::Send(PluginWindow edit, std::uint32_t message, std::uintptr_t wParam,
                                 std::intptr_t lParam) const
{
    // Gives 0 without a host, without a window and during unloading. Nothing is sent then, so
    // variables that callers passed by address keep their starting values, such as an empty text
    // or the selection 0 to 0.
    const PluginHostApi* api = HostApi();
    return api && edit && !IsUnloading() ? api->send_message(edit, message, wParam, lParam) : 0;
}

std::u16string SpellChecker::ReadText(PluginWindow edit) const
{
    PluginText text{nullptr};
    Send(edit, PLUGIN_EDIT_GETTEXT, 0, reinterpret_cast<std::intptr_t>(&text));
    // The text is copied before the host's buffer is freed, and a null text reads as empty.
    std::u16string result = text.text ? text.text : u"";
    plugin_text_free(&text);
    return result;
}

std::pair<std::int32_t, std::int32_t> SpellChecker::ReadSelection(PluginWindow edit) const
{
    std::int32_t start = 0;
    std::int32_t end = 0;
    // The host writes both ends through the addresses passed as the two parameters. Negative
    // values become 0 below, so callers can cast them to an unsigned position.
    Send(edit, PLUGIN_EDIT_GETSEL, reinterpret_cast<std::uintptr_t>(&start),
         reinterpret_cast<std::intptr_t>(&end));
    return {std::max(0, start), std::max(0, end)};
}

// Reads the text once, collects the slips in one pass and sends the marks together at the end. A
// correction changes the text and so makes the rest of the pass outdated; the method then calls
// itself and leaves the marks to that call. When checking is off it returns without removing old
// marks, which is left to RefreshMarks.
void SpellChecker::CheckText(PluginWindow edit)
{
    if (!edit || !m_enabled)
        return;
    // An auto-correction re-checks at once; a list whose corrections feed each other
    // ("a" to "b" to "a") stops correcting here and only marks.
    constexpr int kDeepestCorrection = 16;
    // The destructor counts down on every way out, early returns included. The outermost call has
    // depth 1 and a correction is allowed up to depth 16, so at most sixteen follow one another;
    // the seventeenth nested check only marks.
    struct Depth
    {
        int& value;
        explicit Depth(int& v) : value(v) { ++value; }
        ~Depth() { --value; }
    } depth(m_checkDepth);

    const std::u16string text = ReadText(edit);
    const auto [selStart, selEnd] = ReadSelection(edit);
    std::vector<std::pair<std::size_t, std::size_t>> marks;
    for (std::size_t cursor = 0;;) {
        const CheckResult result = m_engine.Check(text, cursor);
        // A result that does not move past the cursor ends the loop too, otherwise the same place
        // would be checked forever.
        if (result.code == kEndOfText || result.end <= cursor)
            break;
        const std::u16string_view word =
            std::u16string_view(text).substr(result.start, result.end - result.start);
        if (result.code == kAutoChangeWord && m_autoCorrect && !result.replacement.empty() &&
            result.replacement != word && m_checkDepth <= kDeepestCorrection) {
            // The caret keeps its place in the text: positions after the word move by the
            // change in length, positions inside it go to the replacement's end.
            const auto delta = static_cast<std::int64_t>(result.replacement.size()) -
                               static_cast<std::int64_t>(word.size());
            // With a word at 4 to 7 and a replacement of 5 characters, delta is 2: a caret at 7 or
            // at 5 goes to 9, and one at 4 stays.
            auto shift = [&](std::int32_t position) -> std::int32_t {
                const auto at = static_cast<std::size_t>(position);
                if (at >= result.end)
                    return static_cast<std::int32_t>(position + delta);
                if (at > result.start)
                    return static_cast<std::int32_t>(result.start + result.replacement.size());
                return position;
            };
            // The replacement goes over the selection, so the word has to be selected first and
            // the operator's own selection put back afterwards.
            Send(edit, PLUGIN_EDIT_SETSEL, result.start, static_cast<std::intptr_t>(result.end));
            if (Send(edit, PLUGIN_EDIT_REPLACESEL, 0,
                     reinterpret_cast<std::intptr_t>(result.replacement.c_str())) == 0) {
                // An input that takes no text (an ended chat's reply) keeps its words and its
                // selection: the slip is only marked there.
                Send(edit, PLUGIN_EDIT_SETSEL, static_cast<std::uintptr_t>(selStart), selEnd);
                marks.emplace_back(result.start, result.end);
                cursor = result.end;
                continue;
            }
            Send(edit, PLUGIN_EDIT_SETSEL, static_cast<std::uintptr_t>(shift(selStart)),
                 shift(selEnd));
            // The rest of this pass read the text as it was: the new check does the rest.
            CheckText(edit);
            return;
        }
        marks.emplace_back(result.start, result.end);
        cursor = result.end;
    }
    // The range 0 to 0 removes the old marks. It is sent even when no slip was found, so that a
    // word just put right loses its underline.
    Send(edit, PLUGIN_EDIT_MARK, 0, 0);
    for (const auto& [start, end] : marks)
        Send(edit, PLUGIN_EDIT_MARK, start, static_cast<std::intptr_t>(end));
    TellLexiconProblems();
}

void SpellChecker::TellLexiconProblems()
{
    // Without a dictionary no word is underlined, which reads as a text without slips, and
    // without their own dictionary their words are: the operator learns why, once, and not
    // again until something else fails.
    if (m_lexiconProblems.empty() || m_lexiconProblemsTold)
        return;
    // Set before the call, so that a check running while the host shows the box does not tell the
    // same thing again.
    m_lexiconProblemsTold = true;
    MessageBoxRecord box{
        sizeof(MessageBoxRecord), nullptr, m_lexiconProblems.c_str(), nullptr, 0, nullptr};
    CallHost(u"MessageBox", 0, reinterpret_cast<std::uintptr_t>(&box));
}

// A word still being typed is left alone until a key ends it. While typing "teh", m_checkOnNextKey
// is 0 and the letters only set m_textChanged; the blank then runs the check. Once the caret
// stands inside or right after a word, the flag stays 1 and each further key checks at once, since
// a finished word is being edited.
void SpellChecker::OnKeyUp(std::uint32_t key, PluginWindow edit)
{
    switch (key) {
    case 8:  // backspace
    case 9:  // tab
    case 13: // enter
    case 32: // space
    case 46: // delete
        m_checkOnNextKey = 1;
        m_textChanged = 1;
        CheckText(edit);
        UpdateBoundaryFlag(edit);
        break;
    case 37: // the arrows
    case 38:
    case 39:
    case 40:
        // Moving the caret through unchanged text needs no new check. After a change, leaving the
        // place counts as the end of the word.
        if (m_textChanged)
            CheckText(edit);
        m_checkOnNextKey = 1;
        m_textChanged = 0;
        UpdateBoundaryFlag(edit);
        break;
    default:
        m_textChanged = 1;
        if (m_checkOnNextKey) {
            CheckText(edit);
            UpdateBoundaryFlag(edit);
        }
        break;
    }
}

// A click moves the caret as the arrows do, so it follows the same steps: check if the text
// changed, then decide anew whether the next key checks.
void SpellChecker::OnLButtonUp(PluginWindow edit)
{
    m_checkOnNextKey = 1;
    if (m_textChanged) {
        CheckText(edit);
        m_textChanged = 0;
    }
    UpdateBoundaryFlag(edit);
}

// Only ever lowers m_checkOnNextKey, so callers raise it first. At the start of the text or after
// white space a new word begins, and that one waits until it is finished.
void SpellChecker::UpdateBoundaryFlag(PluginWindow edit)
{
    const std::u16string text = ReadText(edit);
    const auto start = static_cast<std::size_t>(ReadSelection(edit).first);
    if (start == 0 || start > text.size()) {
        m_checkOnNextKey = 0;
        return;
    }
    const char16_t before = text[start - 1];
    // U+2029 is the Unicode paragraph separator, which Qt's text documents use between blocks.
    if (before == u' ' || before == u'\n' || before == u'\t' || before == u'\r' ||
        before == u'\u2029')
        m_checkOnNextKey = 0;
}

void SpellChecker::RefreshMarks(PluginWindow edit)
{
    // CheckText does nothing while checking is off, so the marks have to be removed here.
    if (m_enabled)
        CheckText(edit);
    else
        Send(edit, PLUGIN_EDIT_MARK, 0, 0);
}

// Inputs become known only through their own events. The list holds each window once and is
// cleared of closed ones whenever another event comes in, so that the switch in the preferences
// can reach them all.
void SpellChecker::NoteInput(PluginWindow edit)
{
    const PluginHostApi* api = HostApi();
    if (!edit || !api || !api->is_window)
        return;
    std::erase_if(m_inputs, [api](PluginWindow input) { return !api->is_window(input); });
    if (std::find(m_inputs.begin(), m_inputs.end(), edit) == m_inputs.end())
        m_inputs.push_back(edit);
}

// The input given is redone first, even when it is not in the list, and then skipped in the loop.
// Null means that no input goes ahead of the others. The loop runs over a copy, because an event
// that arrives during a check may change m_inputs.
void SpellChecker::RefreshOpenInputs(PluginWindow first)
{
    if (first)
        RefreshMarks(first);
    const PluginHostApi* api = HostApi();
    if (!api || !api->is_window)
        return;
    // A check may run host code that closes an input: each is looked at just before.
    const std::vector<PluginWindow> inputs = m_inputs;
    for (PluginWindow input : inputs) {
        if (input != first && api->is_window(input))
            RefreshMarks(input);
    }
}

void SpellChecker::ReplaceSelection(const std::u16string& replacement, PluginWindow edit)
{
    // Text 807 serves as the marker for a doubled word: SuggestAtCaret offers it as the only
    // entry, and here it means deleting instead of inserting. Both sides must load it in the same
    // language.
    if (replacement == LoadText(807)) {
        // The repeated word goes with the blank before it.
        auto [start, end] = ReadSelection(edit);
        // In "the the" the second word is selected at 4 to 7; the selection grows to 3 to 7, and
        // "the" remains.
        if (start > 0)
            --start;
        Send(edit, PLUGIN_EDIT_SETSEL, static_cast<std::uintptr_t>(start), end);
        Send(edit, PLUGIN_EDIT_REPLACESEL, 0, reinterpret_cast<std::intptr_t>(u""));
    } else {
        Send(edit, PLUGIN_EDIT_REPLACESEL, 0, reinterpret_cast<std::intptr_t>(replacement.c_str()));
    }
    CheckText(edit);
}

// --- the context menu ---------------------------------------------------------------------

namespace {

// Inserts at a position where the host offers it, else appends.
int InsertEntry(PluginPopupMenu* menu, std::uint32_t position, const PluginMenuEntry& entry)
{
    // The exact size shows that the menu's function pointers lie where this code expects them;
    // otherwise nothing is added.
    if (!menu || menu->size != sizeof(PluginPopupMenu))
        return 0;
    if (menu->insert)
        return menu->insert(menu, position, &entry);
    return menu->append ? menu->append(menu, &entry) : 0;
}

constexpr PluginMenuEntry kSeparator{0, nullptr, PLUGIN_MENU_SEPARATOR, nullptr};

} // namespace

// The entries, the popup and their texts are locals that end with this method, so the host has to
// take over what it needs during the insert call.
void SpellChecker::AddSpellingMenu(PluginWindow edit, PluginPopupMenu* menu)
{
    if (!edit || !menu)
        return;
    const std::u16string check = LoadText(806);
    const std::u16string dictionaries = LoadText(805);
    const std::u16string options = LoadText(804);
    const std::u16string title = LoadText(809);
    const PluginMenuEntry entries[] = {
        {kCheckSpellingCommand, check.c_str(), m_enabled ? PLUGIN_MENU_CHECKED : 0u, nullptr},
        kSeparator,
        {kDictionariesCommand, dictionaries.c_str(), 0, nullptr},
        {kOptionsCommand, options.c_str(), 0, nullptr},
    };
    // The 4 is the number of entries above and must change with them.
    const PluginMenu popup{sizeof(PluginMenu), 4, entries};
    // Both go to position 0, the separator first, so the title ends up above it and the older
    // entries below.
    InsertEntry(menu, 0, kSeparator);
    InsertEntry(menu, 0, PluginMenuEntry{0, title.c_str(), 0, &popup});
}

// Finds the slip at the caret by running the engine from the start of the text, then selects it
// and collects what to offer. True with no words means a slip without suggestions, which the menu
// shows as a grey entry; false means no slip there, and no suggestion entries at all.
bool SpellChecker::SuggestAtCaret(PluginWindow edit, std::vector<std::u16string>& words)
{
    words.clear();
    if (!m_enabled || !edit)
        return false;
    const std::u16string text = ReadText(edit);
    const auto [s, e] = ReadSelection(edit);
    const auto start = static_cast<std::size_t>(s);
    const auto end = static_cast<std::size_t>(e);
    CheckResult found;
    for (std::size_t cursor = 0;;) {
        const CheckResult result = m_engine.Check(text, cursor);
        if (result.code == kEndOfText || result.end <= cursor)
            break;
        // Both ends count: for a slip at 4 to 8, a caret at 4, 6 or 8 hits it. A slip that starts
        // after the selection ends the search, as later ones lie further off; the test below then
        // returns false.
        if ((result.start <= start && result.end >= end) || result.start > end) {
            found = result;
            break;
        }
        cursor = result.end;
    }
    if (found.code == kEndOfText || found.start > end)
        return false;
    // The selection is what ReplaceSelection later writes over and what AddSuggestions reads back
    // as the menu's word.
    Send(edit, PLUGIN_EDIT_SETSEL, found.start, static_cast<std::intptr_t>(found.end));
    // The code is a set of bits, and the first group that matches decides. A doubled word offers
    // only its removal, even if other bits are set as well.
    if (found.code & kDoubledWord) {
        words.push_back(LoadText(807));
        return true;
    }
    if (found.code & (kAutoChangeWord | kConditionalChangeWord | 0x8)) {
        words.push_back(found.replacement);
        return true;
    }
    if (found.code & (kMisspelledWord | kUncappedWord | 0x20)) {
        const std::u16string word = text.substr(found.start, found.end - found.start);
        for (const Suggestion& suggestion :
             m_engine.Suggest(word, static_cast<int>(m_suggestionDepth))) {
            // Suggestions come best first: the list ends at the first weak one.
            if (suggestion.score < 80)
                break;
            // For an uncapped word the engine's own replacement is put in front below, so it is
            // left out here and does not appear twice.
            if (suggestion.word == found.replacement && !found.replacement.empty())
                continue;
            words.push_back(suggestion.word);
        }
        if (found.code & kUncappedWord && !found.replacement.empty())
            words.insert(words.begin(), found.replacement);
        return true;
    }
    return false;
}

bool SpellChecker::AddSuggestions(PluginWindow edit, PluginPopupMenu* menu)
{
    if (!edit || !menu)
        return false;
    std::vector<std::u16string> words;
    if (!SuggestAtCaret(edit, words))
        return false;
    // Each word gets a command number of its own from a fixed range; more words than numbers would
    // run into other commands.
    if (words.size() > kLastSuggestionCommand - kFirstSuggestionCommand + 1)
        words.resize(kLastSuggestionCommand - kFirstSuggestionCommand + 1);
    // Everything is inserted at the top, so the code runs from the bottom up. Read downwards, the
    // menu shows ignore all, add word, a separator, the suggestions from last to first, and this
    // separator.
    InsertEntry(menu, 0, kSeparator);
    // Each goes on top, so the first suggestion ends up next to the separator below.
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The number is the first command plus the index, and OnSpellingCommand subtracts it again
        // to find the word.
        InsertEntry(menu, 0,
                    PluginMenuEntry{kFirstSuggestionCommand + static_cast<std::uint32_t>(i),
                                    words[i].c_str(), 0, nullptr});
    }
    const std::u16string none = LoadText(801);
    if (words.empty())
        InsertEntry(
            menu, 0,
            PluginMenuEntry{kNoSuggestionsCommand, none.c_str(), PLUGIN_MENU_GRAYED, nullptr});
    const std::u16string addWord = LoadText(802);
    const std::u16string ignoreAll = LoadText(803);
    InsertEntry(menu, 0, kSeparator);
    // Without a user dictionary there is nowhere to add a word to.
    InsertEntry(menu, 0,
                PluginMenuEntry{kAddWordCommand, addWord.c_str(),
                                HasUserDictionary() ? 0u : PLUGIN_MENU_GRAYED, nullptr});
    InsertEntry(menu, 0, PluginMenuEntry{kIgnoreAllCommand, ignoreAll.c_str(), 0, nullptr});
    // A fresh number for each menu lets OnSpellingCommand tell this menu from an earlier one. Zero
    // is passed over when the counter wraps, since it means no suggestions.
    m_suggestions.context = m_nextContext++;
    if (m_nextContext == 0)
        m_nextContext = 1;
    m_suggestions.words = std::move(words);
    // SuggestAtCaret selected the word the suggestions are for.
    const auto [start, end] = ReadSelection(edit);
    // If the selection cannot be read back, the word stays empty. HoldsSelected then refuses every
    // command that would need it.
    const std::u16string text = ReadText(edit);
    if (start < end && static_cast<std::size_t>(end) <= text.size())
        m_suggestions.word =
            text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    return true;
}

void SpellChecker::OnSpellingCommand(std::uint32_t context, PluginWindow edit,
                                     std::uint32_t command)
{
    std::vector<std::u16string> words;
    std::u16string word;
    // Only the latest menu's number matches. With any other, both words and word stay empty, so
    // suggestions, add and ignore are turned down while the options, dictionaries and switch
    // commands still work.
    if (context != 0 && context == m_suggestions.context) {
        words = std::move(m_suggestions.words);
        word = std::move(m_suggestions.word);
    }
    // Cleared before anything runs, so that a menu's offer serves one command only. The words
    // needed were moved out above.
    m_suggestions = Suggestions{};
    if (!edit)
        return;
    switch (command) {
    case kAddWordCommand:
    case kIgnoreAllCommand:
        // What the selection holds now may be another word or a part of the sentence: only
        // the menu's word goes into a lexicon, and the user dictionary keeps it for good.
        if (!HoldsSelected(edit, word)) {
            RefuseAfterChange(edit, u"Adding a word after the text changed refused",
                              command == kAddWordCommand ? kNotAddedText : kNotIgnoredText);
            return;
        }
        AddSelectionToLexicon(edit,
                              command == kAddWordCommand ? m_userDictionary : m_ignoreAllLexicon);
        return;
    case kOptionsCommand:
        // The page first gets the current values. After the call the lexicons and settings are
        // taken anew from the registry, with the words ignored so far kept. SaveSettings then sets
        // SettingsStored, so that later starts use the stored options.
        PushPreferenceValues();
        CallHost(u"ShowPluginPreferencesPage", 0, kPageId);
        CloseLexicons(false);
        LoadSettings();
        OpenLexicons(false);
        RefreshMarks(edit);
        SaveSettings();
        return;
    case kDictionariesCommand:
        ShowDictionaries();
        CheckText(edit);
        return;
    case kCheckSpellingCommand:
        ToggleEnabled(edit);
        return;
    default:
        break;
    }
    // The lower bound is tested first because the subtraction is unsigned. An outdated menu has no
    // words left and ends here too.
    if (command < kFirstSuggestionCommand || command > kLastSuggestionCommand ||
        command - kFirstSuggestionCommand >= words.size())
        return;
    // The suggestion goes only where its word is still selected, never over whatever else
    // the selection holds now.
    if (!HoldsSelected(edit, word)) {
        RefuseAfterChange(edit, u"Replacing a word after the text changed refused",
                          kTextChangedText);
        return;
    }
    ReplaceSelection(words[command - kFirstSuggestionCommand], edit);
}

bool SpellChecker::HoldsSelected(PluginWindow edit, const std::u16string& word) const
{
    // The input may have changed while the menu was open (a text put in from elsewhere
    // replaces it and the selection with it; an edit moves or widens the selection).
    const std::u16string text = ReadText(edit);
    const auto [start, end] = ReadSelection(edit);
    // An empty word never matches. The end is compared with the text's length before compare runs,
    // which throws when the start lies beyond the text.
    return !word.empty() && start < end && static_cast<std::size_t>(end) <= text.size() &&
           text.compare(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start),
                        word) == 0;
}

void SpellChecker::RefuseAfterChange(PluginWindow edit, const std::u16string& logLine,
                                     std::uint32_t toldText)
{
    // The check comes before the message, so that the marks already fit the changed text when the
    // operator reads it.
    LogLine(logLine);
    CheckText(edit);
    const std::u16string told = LoadText(toldText);
    MessageBoxRecord box{sizeof(MessageBoxRecord), nullptr, told.c_str(), nullptr, 0, nullptr};
    CallHost(u"MessageBox", 0, reinterpret_cast<std::uintptr_t>(&box));
}

void SpellChecker::AddSelectionToLexicon(PluginWindow edit, int lexicon)
{
    // The word is read from the selection again, so callers first make sure through HoldsSelected
    // that it is still the menu's word.
    const std::u16string text = ReadText(edit);
    const auto [start, end] = ReadSelection(edit);
    if (end <= start || static_cast<std::size_t>(end) > text.size())
        return;
    const std::u16string word =
        text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    const bool added = m_engine.AddToLexicon(lexicon, word, kActionIgnore);
    if (!added)
        LogLine(u"Adding a word to the lexicon failure");
    // The selection shrinks to a caret behind the word; otherwise the next key typed would replace
    // it. The check after it takes the mark away from a word that was added.
    Send(edit, PLUGIN_EDIT_SETSEL, static_cast<std::uintptr_t>(end), end);
    CheckText(edit);
    // The word stays marked; the operator learns why it was not kept.
    if (!added && lexicon >= 0 && lexicon == m_userDictionary) {
        // Only a failure of the user dictionary is told, while one of the ignore-all lexicon is
        // just logged. The test for 0 or more keeps two ids of -1 from passing as the same
        // lexicon.
        const std::u16string text = LoadText(834);
        MessageBoxRecord box{sizeof(MessageBoxRecord), nullptr, text.c_str(), nullptr, 0, nullptr};
        CallHost(u"MessageBox", 0, reinterpret_cast<std::uintptr_t>(&box));
    }
}

void SpellChecker::ShowDictionaries()
{
    if (QApplication::instance())
        RunDictionariesDialog(*this);
    // The lexicons are opened again from the stored lists in any case, so that a changed list
    // takes effect. False keeps the words ignored so far.
    CloseLexicons(false);
    OpenLexicons(false);
}

// --- lexicons -----------------------------------------------------------------------------

std::string SpellChecker::GetMainDictionaryFolder() const
{
    // The library lies in "Plugins/" beside the program; "Dictionaries/" lies beside it.
    Dl_info info{};
    // dladdr tells which loaded library holds this function and under which path it was loaded.
    if (!dladdr(reinterpret_cast<void*>(&OptionBitFromName), &info) || !info.dli_fname)
        return {};
    std::string path = info.dli_fname;
    // Cuts two parts off: "/opt/app/Plugins/libspell.so" becomes "/opt/app/Plugins", then
    // "/opt/app", and the result is "/opt/app/Dictionaries/". A path with fewer than two slashes
    // gives an empty folder.
    for (int i = 0; i < 2; ++i) {
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos)
            return {};
        path.resize(slash);
    }
    return path + "/Dictionaries/";
}

std::string SpellChecker::GetUserDictionaryFolder() const
{
    // The path ends in a slash, which is cut off for MakeFolders. An empty result means that there
    // is no home or that the folder could not be made; OpenLexicons then opens no user lexicon and
    // leaves the stored list alone.
    const std::string folder = UserDictionaryFolderPath();
    return !folder.empty() && MakeFolders(folder.substr(0, folder.size() - 1)) ? folder
                                                                               : std::string();
}

std::string SpellChecker::UserDictionaryFolderPath() const
{
    // Builds the path without touching the disk, so that a message can name the folder even when
    // it could not be made. A relative XDG_DATA_HOME is passed over for the default below the home
    // folder.
    std::string base;
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') {
        base = data;
    } else {
        const std::string home = HomeFolder();
        if (home.empty())
            return {};
        base = home + "/.local/share";
    }
    return base + "/VexloPro/Dictionaries/";
}

std::u16string SpellChecker::ReadStoredText(const std::u16string& name)
{
    return m_registry.GetEntry(name).GetString();
}

std::uint32_t SpellChecker::LanguageValue() const
{
    // The code comes from the main file list in OpenLexicons, so the value is right only after
    // that has run. Other codes count as no language.
    if (m_languageCode == "am")
        return kLanguageAmerican;
    if (m_languageCode == "br")
        return kLanguageBritish;
    if (m_languageCode == "pl")
        return kLanguagePolish;
    return kLanguageNone;
}

// Adds to the id lists without emptying them, so outside of loading CloseLexicons has to run
// first. Main lexicons come first because the language code from their list goes into the lexicons
// created later. Failures do not stop the method: each is logged, and those the operator should
// know of are gathered for TellLexiconProblems.
void SpellChecker::OpenLexicons(bool createIgnoreAll)
{
    const std::string mainFolder = GetMainDictionaryFolder();
    const std::string userFolder = GetUserDictionaryFolder();

    std::u16string mainFiles = ReadStoredText(u"MainLexFiles");
    // A list of nothing but blanks and commas counts as missing too. The default is stored at
    // once, since GetCurrentLanguage reads the list from there.
    if (SplitList(mainFiles).empty()) {
        mainFiles = LoadText(808);
        m_registry.GetEntry(u"MainLexFiles").SetString(mainFiles);
    }
    const std::vector<std::u16string> mains = SplitList(mainFiles);
    m_languageCode.clear();
    // The length test makes sure that both characters exist: "sscepl2.clx,sscepl.tlx" gives "pl".
    // A shorter list leaves the code empty.
    if (mainFiles.size() > 5)
        m_languageCode = EncodeUtf8(mainFiles.substr(4, 2));
    for (const std::u16string& file : mains) {
        // A name that is not plain never reaches the engine and gets -2 here.
        const int id =
            IsPlainFileName(file) ? m_engine.OpenLexicon(mainFolder + EncodeUtf8(file)) : -2;
        if (id < 0)
            LogLine(Format(u"Opening main lexicon (%1) failure: %2", file, id));
        else
            m_mainLexicons.push_back(id);
    }
    std::vector<std::u16string> problems;
    if (!m_engine.HasDictionary()) {
        // The message names the language when its code is known, and otherwise the file list as
        // stored.
        const auto known = std::find_if(
            std::begin(kLanguages), std::end(kLanguages),
            [this](const Language& language) { return m_languageCode == language.code; });
        problems.push_back(Arg(LoadText(kNoDictionaryText),
                               known != std::end(kLanguages) ? LoadText(known->text) : mainFiles));
    }

    // Every user lexicon named in the list is opened, however long the list.
    std::u16string kept;
    m_userDictionary = -1;
    for (const std::u16string& file : SplitList(ReadStoredText(u"UserLexFiles"))) {
        const int id = IsPlainFileName(file) && !userFolder.empty()
                           ? m_engine.OpenLexicon(userFolder + EncodeUtf8(file))
                           : -2;
        if (id < 0) {
            LogLine(Format(u"Opening user lexicon (%1) failure: %2", file, id));
            // A file that is there but cannot be read now (a share not mounted, no rights)
            // stays listed, so that its words count again once it can be read; one of a kind
            // the engine does not open drops out as any other.
            if (id == -2 && IsPlainFileName(file) && !userFolder.empty() &&
                IsPresent(userFolder + EncodeUtf8(file))) {
                kept += file + u",";
                problems.push_back(Arg(LoadText(kUnreadableLexiconText), file));
            }
            continue;
        }
        m_userLexicons.push_back(id);
        kept += file + u",";
        if (file == kUserDictionaryFile)
            m_userDictionary = id;
    }
    // Reached when the user dictionary was not listed or did not open.
    if (m_userDictionary < 0) {
        const int id = userFolder.empty()
                           ? -2
                           : m_engine.CreateLexicon(userFolder + EncodeUtf8(kUserDictionaryFile),
                                                    LanguageValue());
        if (id < 0) {
            // "Add Word" stays grey: there is nowhere to keep the words.
            LogLine(Format(u"Creating user lexicon (%1) failure: %2",
                           ToU16(userFolder) + kUserDictionaryFile, id));
            problems.push_back(Arg(LoadText(kNoUserDictionaryText),
                                   ToU16(UserDictionaryFolderPath()) + kUserDictionaryFile));
        } else {
            m_userLexicons.push_back(id);
            // No comma follows because this name is the last. Otherwise the loop below takes the
            // closing comma off, so "a.tlx," is stored as "a.tlx".
            kept += kUserDictionaryFile;
            m_userDictionary = id;
        }
    }
    while (!kept.empty() && kept.back() == u',')
        kept.pop_back();
    // Without their folder (a share not mounted) nothing listed could be opened, which tells
    // nothing of what is still there: the list stays for a start that reaches it again.
    if (!userFolder.empty())
        m_registry.GetEntry(u"UserLexFiles").SetString(kept);

    std::u16string told;
    for (const std::u16string& problem : problems)
        told += (told.empty() ? u"" : u"\n\n") + problem;
    // The lexicons are opened again after each visit to the page, mostly with the same problems.
    // Comparing the whole text keeps those from being told twice, while a different text is told
    // at the next check.
    if (told != m_lexiconProblems)
        m_lexiconProblemsTold = false;
    m_lexiconProblems = told;

    // Made only when the plug-in loads. The other callers pass false and go on with the one that
    // holds the words ignored so far.
    if (createIgnoreAll)
        m_ignoreAllLexicon = m_engine.CreateLexicon({}, LanguageValue());
}

// The user dictionary's id is also in m_userLexicons, so it is closed with that list and only
// reset here. Until OpenLexicons runs again no word can be added to it.
void SpellChecker::CloseLexicons(bool closeIgnoreAll)
{
    for (int id : m_mainLexicons)
        m_engine.CloseLexicon(id);
    for (int id : m_userLexicons)
        m_engine.CloseLexicon(id);
    m_mainLexicons.clear();
    m_userLexicons.clear();
    m_userDictionary = -1;
    if (closeIgnoreAll && m_ignoreAllLexicon >= 0) {
        m_engine.CloseLexicon(m_ignoreAllLexicon);
        m_ignoreAllLexicon = -1;
    }
}

std::vector<std::u16string> SpellChecker::FindLanguages()
{
    std::vector<std::u16string> languages;
    std::u16string line = u"Found languages: ";
    const std::string folder = GetMainDictionaryFolder();
    for (const Language& language : kLanguages) {
        // Only the first file of a language decides whether it counts as installed. The table must
        // therefore never hold an empty list, as front needs an item.
        const std::u16string first = SplitList(language.files).front();
        std::string base;
        if (!ResolveDescriptor(folder + EncodeUtf8(first), base))
            continue;
        const std::u16string text = LoadText(language.text);
        languages.push_back(text);
        line += text + u", ";
    }
    LogLine(line);
    return languages;
}

std::u16string SpellChecker::GetCurrentLanguage()
{
    const std::u16string files = ReadStoredText(u"MainLexFiles");
    // The language is found by its code anywhere in the stored file list. It is then dropped if
    // FindLanguages does not report it, so the page shows no choice for a language whose
    // dictionary is missing.
    std::uint32_t id = 816;
    if (files.find(u"pl") != std::u16string::npos)
        id = 815;
    else if (files.find(u"br") != std::u16string::npos)
        id = 814;
    else if (files.find(u"am") != std::u16string::npos)
        id = 813;
    std::u16string language = LoadText(id);
    const std::vector<std::u16string> found = FindLanguages();
    if (std::find(found.begin(), found.end(), language) == found.end())
        language.clear();
    LogLine(u"Current language: " + language);
    return language;
}

void SpellChecker::SetLanguage(const std::u16string& language)
{
    // The language comes as the text shown on the page and is compared with the texts of the
    // current host language.
    std::u16string files;
    if (language == LoadText(814))
        files = u"sscebr2.clx,sscebr.tlx";
    else if (language == LoadText(815))
        files = u"sscepl2.clx,sscepl.tlx";
    else if (language == LoadText(813))
        files = u"ssceam2.clx,ssceam.tlx";
    else
        // No language chosen: the page lists only languages whose dictionaries are installed,
        // so the operator's own one shows as none while its dictionary is missing. The choice
        // stays, to count again once the dictionary is back.
        files = ReadStoredText(u"MainLexFiles");
    // The list must be stored before the lexicons are opened again, because OpenLexicons takes its
    // files from there.
    m_registry.GetEntry(u"MainLexFiles").SetString(files);
    CloseLexicons(false);
    OpenLexicons(false);
}

// --- settings and the page ----------------------------------------------------------------

void SpellChecker::LoadSettings()
{
    if (m_registry.GetEntry(u"SettingsStored").GetNumber() == 0) {
        // A first run keeps the engine's own defaults. The switch writes its value at once,
        // before any full save: an operator who only ever used the switch keeps the choice.
        const CRegEntry& enabled = m_registry.GetEntry(u"SpellCheckerEnabled");
        // ToggleEnabled stores the switch as a text, and GetNumber reads "0" as 0. Only a value
        // that was never stored counts as on.
        m_enabled = enabled.GetType() == CRegEntry::kNone ? 1 : enabled.GetNumber();
        // The correction switch and the depth are left as they were, which after OnLoad means 0
        // and 50.
        return;
    }
    // From here on a missing value reads as 0, which turns its option off.
    for (const OptionName& option : kEngineOptions)
        m_engine.SetOption(option.bit, m_registry.GetEntry(option.name).GetNumber() != 0);
    m_autoCorrect = m_registry.GetEntry(u"AutoCorrect").GetNumber();
    m_suggestionDepth = m_registry.GetEntry(u"MinSuggestDepth").GetNumber();
    m_engine.SetOption(kReportUncappedWords,
                       m_registry.GetEntry(u"ReportUncappedWords").GetNumber() != 0);
    m_enabled = m_registry.GetEntry(u"SpellCheckerEnabled").GetNumber();
}

void SpellChecker::SaveSettings()
{
    for (const OptionName& option : kEngineOptions)
        m_registry.GetEntry(option.name).SetNumber(m_engine.GetOption(option.bit) ? 1 : 0);
    m_registry.GetEntry(u"AutoCorrect").SetNumber(m_autoCorrect);
    m_registry.GetEntry(u"MinSuggestDepth").SetNumber(m_suggestionDepth);
    m_registry.GetEntry(u"ReportUncappedWords")
        .SetNumber(m_engine.GetOption(kReportUncappedWords) ? 1 : 0);
    m_registry.GetEntry(u"SpellCheckerEnabled").SetNumber(m_enabled);
    // Comes last: LoadSettings trusts the stored options only once this is set, so a first save
    // that is cut short does not count.
    m_registry.GetEntry(u"SettingsStored").SetNumber(1);
}

std::uint32_t SpellChecker::GetOptionValue(const std::u16string& name) const
{
    if (name == u"AutoCorrect")
        return m_autoCorrect;
    if (name == u"MinSuggestDepth")
        return m_suggestionDepth;
    if (name == u"SpellCheckerEnabled")
        return m_enabled;
    // An unknown name has bit 0 and reads as 0 without asking the engine.
    const std::uint32_t bit = OptionBitFromName(name);
    return bit != 0 && m_engine.GetOption(bit) ? 1 : 0;
}

void SpellChecker::SetOptionValue(std::uint32_t value, const std::u16string& name)
{
    // Names that are not known are passed over. The depth is left out as well, since it is chosen
    // by its text through SetSuggestionDepthText.
    if (name == u"AutoCorrect")
        m_autoCorrect = value;
    else if (name == u"SpellCheckerEnabled")
        m_enabled = value;
    else if (name != u"MinSuggestDepth" && OptionBitFromName(name) != 0)
        m_engine.SetOption(OptionBitFromName(name), value != 0);
}

void SpellChecker::AddPreferencesPage()
{
    const std::u16string title = LoadText(809);
    // The page goes first, as the controls refer to it by kPageId, and the values follow once the
    // controls are there. The title and each label are locals that last through their own call.
    ZTPREFERENCESPAGE page{sizeof(ZTPREFERENCESPAGE), nullptr, kPageId, title.c_str(), 0};
    CallHost(u"AddPreferencesPage", 0, reinterpret_cast<std::uintptr_t>(&page));
    for (const PageControl& control : kPageControls) {
        const std::u16string text = control.text ? LoadText(control.text) : std::u16string();
        ZTPREFERENCESITEM item{sizeof(ZTPREFERENCESITEM),
                               nullptr,
                               kPageId,
                               control.control,
                               control.text ? text.c_str() : nullptr,
                               control.type,
                               0,
                               control.control <= 3 ? 1u : 0u,
                               control.command};
        CallHost(u"AddPreferencesControl", 0, reinterpret_cast<std::uintptr_t>(&item));
    }
    PushPreferenceValues();
}

void SpellChecker::PushPreferenceValues()
{
    // With list 1 the value is one of the choices of a control, with list 0 its current value. The
    // lambda owns its copy of the text, so the pointer in the pair stays valid during the call.
    auto set = [this](std::uint32_t control, std::u16string value, std::uint8_t list) {
        PreferencesPair pair{sizeof(PreferencesPair), nullptr, control, PluginText{value.data()},
                             list};
        CallHost(u"SetPreferenceValue", 0, reinterpret_cast<std::uintptr_t>(&pair));
    };
    auto remove = [this](std::uint32_t control) {
        PreferencesPair pair{sizeof(PreferencesPair), nullptr, control, PluginText{nullptr}, 0};
        CallHost(u"RemovePreferenceValue", 0, reinterpret_cast<std::uintptr_t>(&pair));
    };
    for (const CheckBox& box : kCheckBoxes)
        set(box.control, GetOptionValue(box.name) != 0 ? u"1" : u"0", 0);
    // The old choices are removed before the present ones are set, so that languages no longer
    // installed disappear. The current value comes after the choices it is picked from.
    remove(kLanguageControl);
    for (const std::u16string& language : FindLanguages())
        set(kLanguageControl, language, 1);
    set(kLanguageControl, GetCurrentLanguage(), 0);
    remove(kDepthControl);
    for (std::uint32_t id : {810u, 811u, 812u})
        set(kDepthControl, LoadText(id), 1);
    set(kDepthControl, GetSuggestionDepthText(), 0);
}

void SpellChecker::ReadPreferenceValues()
{
    // The host fills in the text, which is copied and then freed here. A control without a value
    // reads as empty: a check box is then off, the language keeps its files and the depth becomes
    // 50.
    auto get = [this](std::uint32_t control) {
        PreferencesPair pair{sizeof(PreferencesPair), nullptr, control, PluginText{nullptr}, 0};
        CallHost(u"GetPreferenceValue", 0, reinterpret_cast<std::uintptr_t>(&pair));
        std::u16string value = pair.value.text ? pair.value.text : u"";
        plugin_text_free(&pair.value);
        return value;
    };
    for (const CheckBox& box : kCheckBoxes)
        SetOptionValue(get(box.control) == u"1" ? 1 : 0, box.name);
    // Stores the file list and opens the lexicons again each time, even when the language is the
    // same as before.
    SetLanguage(get(kLanguageControl));
    SetSuggestionDepthText(get(kDepthControl));
    SaveSettings();
}

void SpellChecker::ToggleEnabled(PluginWindow edit)
{
    m_enabled = m_enabled ? 0 : 1;
    // Written at once, so the choice lasts even if no full save ever follows.
    m_registry.GetEntry(u"SpellCheckerEnabled").SetString(m_enabled ? u"1" : u"0");
    RefreshOpenInputs(edit);
    // Tells the page's check box, so that a later PreferencesChanged does not read the old state
    // back and undo the switch.
    std::u16string value = m_enabled ? u"1" : u"0";
    PreferencesPair pair{sizeof(PreferencesPair), nullptr, 2, PluginText{value.data()}, 0};
    CallHost(u"SetPreferenceValue", 0, reinterpret_cast<std::uintptr_t>(&pair));
}

std::u16string SpellChecker::GetSuggestionDepthText() const
{
    if (m_suggestionDepth == 30)
        return LoadText(812);
    if (m_suggestionDepth == 75)
        return LoadText(810);
    // Any other depth shows as the middle choice.
    return LoadText(811);
}

void SpellChecker::SetSuggestionDepthText(const std::u16string& text)
{
    // The reverse of GetSuggestionDepthText, compared in the current host language. A stored depth
    // of 60 is shown as text 811, and reading the page back turns it into 50.
    if (text == LoadText(810))
        m_suggestionDepth = 75;
    else if (text == LoadText(812))
        m_suggestionDepth = 30;
    else
        m_suggestionDepth = 50;
}

} // namespace vexlo::spell
