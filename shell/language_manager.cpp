/*
 * Lists the translation files of a folder and switches the program's texts, menus and C locale to
 * one of them. Enumeration reads each file just for its root attributes and builds a list sorted
 * by name, which also holds the built-in English as an entry without a path. SetLanguage looks up
 * that list, so it must be filled first; it then has the chosen file read in full before anything
 * installed is touched. The menus a language replaces are remembered per id, and the next
 * successful switch puts them back before installing its own.
 */
#include "shell/language_manager.h"

#include "core/plugin_host.h"
#include "core/program_folders.h"
#include "core/program_log.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/menu/menu.h"
#include "server/session_context.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

namespace vexlo {

namespace {

// Looks up the texts of one loaded language by id. An id the file lacks gives nullopt, which stays
// distinct from a text that is present but empty.
class FileTexts final : public LanguageTexts
{
public:
    explicit FileTexts(std::map<std::uint32_t, std::string> texts) : m_texts(std::move(texts)) {}

    std::optional<std::string> FindText(std::uint32_t id) const override
    {
        const auto found = m_texts.find(id);
        if (found == m_texts.end())
            return std::nullopt;
        return found->second;
    }

private:
    std::map<std::uint32_t, std::string> m_texts;
};

// Accepts decimal digits only, and only when they fill the whole text: "12" gives 12, while "12a",
// " 12", "-1", an empty text and 4294967296 (one past the 32-bit range) are refused. The id may
// have been written even on false, so use it only after true.
bool ParseId(const char* text, std::uint32_t& id)
{
    const std::string_view view(text);
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), id);
    return error == std::errc() && end == view.data() + view.size() && !view.empty();
}

// What a language file installs.
struct LanguageContent
{
    std::map<std::uint32_t, std::string> texts;
    std::map<unsigned, platform::Menu> menus;
};

// Reads a whole language file; nothing (with the reason) when any part of it is bad, so
// that a half-read translation never mixes into the program's texts.
std::optional<LanguageContent> ReadLanguageFile(const std::string& path, std::string& reason)
{
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_file(path.c_str());
    if (!parsed) {
        reason = parsed.description();
        return std::nullopt;
    }
    const pugi::xml_node root = document.child("resource");
    if (!root) {
        reason = "no \"resource\" element";
        return std::nullopt;
    }
    LanguageContent content;
    for (const pugi::xml_node node : root.children()) {
        if (node.type() != pugi::node_element)
            continue;
        const std::string name = node.name();
        std::uint32_t id = 0;
        if (name != "string" && name != "menu")
            continue; // room for later kinds of resource
        // pugixml returns an empty text for a missing attribute, so an element without an id is
        // refused here too.
        if (!ParseId(node.attribute("id").value(), id)) {
            reason = "a " + name + " without a valid id at offset " +
                     std::to_string(node.offset_debug());
            return std::nullopt;
        }
        if (name == "string") {
            // When an id occurs twice in a file, the later text replaces the earlier one; menus
            // follow the same rule.
            content.texts.insert_or_assign(id, node.text().get());
            continue;
        }
        std::string error;
        std::optional<platform::Menu> menu = platform::ParseMenuResource(node.text().get(), &error);
        if (!menu) {
            reason = "menu " + std::to_string(id) + ", " + error;
            return std::nullopt;
        }
        content.menus.insert_or_assign(id, std::move(*menu));
    }
    return content;
}

// The menus the built-in program registered before a language put its own in their place.
std::map<unsigned, std::optional<platform::Menu>>& OriginalMenus()
{
    // An empty optional records that the id had no menu at all, so going back means unregistering
    // it rather than registering something.
    static std::map<unsigned, std::optional<platform::Menu>> menus;
    return menus;
}

} // namespace

// Tries the spellings of the locale's name in order until the C library accepts one, since systems
// differ in which they install. The locale is process-wide. Ids other than 1045 and 1029 use the
// English names.
bool SetRuntimeLocale(std::uint16_t langId)
{
    const char* const* names = nullptr;
    static constexpr const char* kPolish[] = {"pl_PL.UTF-8", "pl_PL.utf8", "pl_PL", nullptr};
    static constexpr const char* kCzech[] = {"cs_CZ.UTF-8", "cs_CZ.utf8", "cs_CZ", nullptr};
    static constexpr const char* kEnglish[] = {"en_US.UTF-8", "en_US.utf8", "C.UTF-8", nullptr};
    if (langId == 1045)
        names = kPolish;
    else if (langId == 1029)
        names = kCzech;
    else
        names = kEnglish;
    bool set = false;
    for (; *names && !set; ++names)
        set = std::setlocale(LC_ALL, *names) != nullptr;
    if (!set && names != kEnglish) {
        for (const char* const* english = kEnglish; *english && !set; ++english)
            set = std::setlocale(LC_ALL, *english) != nullptr;
        // An English locale accepted as the fallback still reports false, because the wanted
        // language's own locale was not set.
        set = false;
    }
    // A decimal comma in printf'd numbers would corrupt files and wire texts.
    std::setlocale(LC_NUMERIC, "C");
    return set;
}

void CLanguageManager::EnumLanguages()
{
    EnumLanguagesIn(GetProgramFolder(kTranslationsFolder));
}

void CLanguageManager::EnumLanguagesIn(const std::string& folder)
{
    m_languages.clear();
    // The empty path marks the built-in language: LoadLanguageFile then reads no file.
    m_languages.push_back({"English", "", "1033", "en"});
    Log("Reading language files from: %s", folder.c_str());

    std::vector<std::string> files;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty iteration instead of an
    // exception, and the list keeps just English.
    for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
        if (item.path().extension() == ".xml")
            files.push_back(item.path().string());
    }
    // The directory's order is the file system's: sorted, the list comes out the same on
    // every machine even where names tie.
    std::sort(files.begin(), files.end());
    for (const std::string& path : files) {
        pugi::xml_document document;
        // Only the root's attributes are needed to list the file.
        if (!document.load_file(path.c_str()) || !document.child("resource")) {
            LogColor(kLogRed, "Failed to read the language file: %s", path.c_str());
            continue;
        }
        const pugi::xml_node root = document.child("resource");
        Entry entry{root.attribute("Language").value(), path, root.attribute("LANGID").value(),
                    root.attribute("Short").value()};
        Log("Reading language file: %s, %s, %s", entry.name.c_str(), entry.langId.c_str(),
            entry.shortName.c_str());
        // A file without a Language attribute arrives here with an empty name, which would make a
        // blank menu item.
        if (entry.name.empty())
            continue;
        // Inserting before the first greater name keeps the list sorted and leaves equal names in
        // path order. English has no fixed place: "Czech" goes before it, "Polski" after it.
        const auto at = std::find_if(m_languages.begin(), m_languages.end(),
                                     [&](const Entry& other) { return other.name > entry.name; });
        m_languages.insert(at, std::move(entry));
        // English comes on top of kMaxLanguages, so the list stops at kMaxLanguages + 1 entries.
        // The files left out are the last by path, not by name.
        if (m_languages.size() > kMaxLanguages)
            break;
    }
}

// Tries the listed files with this id in turn until one loads, so a bad file does not hide a good
// one for the same language. False with an empty m_switchFailure means the language was already
// current; after a failed switch it holds the reasons.
bool CLanguageManager::SetLanguage(std::uint16_t langId, bool writeThrough)
{
    m_switchFailure.clear();
    if (langId == m_current)
        return false;
    const std::string wanted = std::to_string(langId);
    for (const Entry& entry : m_languages) {
        // The ids are compared as text, so a file must write its LANGID plainly: "1045" matches
        // 1045, "01045" does not.
        if (entry.langId != wanted)
            continue;
        if (!LoadLanguageFile(entry.path, langId)) {
            // The names come from the folder and the reasons may quote the file.
            const std::string name = entry.path.substr(entry.path.rfind('/') + 1);
            m_switchFailure += (m_switchFailure.empty() ? "" : "; ") + IsolateText(name) + ": " +
                               IsolateText(m_loadFailure);
            continue;
        }
        m_switchFailure.clear();
        // The setting and the event follow the successful load, so a listener to the event finds
        // the new language in place, and a failed switch stores nothing.
        GetSessionContext().settings.SetIntSetting("Language", langId, writeThrough);
        FireHostEvent(GetPluginHost(), u"LanguageChanged", langId);
        return true;
    }
    // A file listed at the start may be gone or unreadable since; then nothing is listed.
    if (m_switchFailure.empty())
        m_switchFailure = "no file of this language is installed";
    return false;
}

// The file is read completely into content first; a failure returns before any menu, text or
// locale changes, and the current language stays whole.
bool CLanguageManager::LoadLanguageFile(const std::string& path, std::uint16_t langId)
{
    LanguageContent content;
    if (!path.empty()) {
        std::string reason;
        std::optional<LanguageContent> read = ReadLanguageFile(path, reason);
        if (!read) {
            LogColor(kLogRed, "Failed to load language file: %s", path.c_str());
            LogColor(kLogRed, "%s", reason.c_str());
            m_loadFailure = reason;
            return false;
        }
        content = std::move(*read);
    }

    // The menus of the language before go back to the built-in ones (a menu nobody had
    // before is removed; its owner registers it again when it misses it).
    platform::MenuResources& menus = platform::MenuResources::Instance();
    // This must run before the new menus are registered: a menu that only the previous language
    // replaced would otherwise stay in that language.
    for (unsigned id : m_replacedMenus) {
        const auto original = OriginalMenus().find(id);
        if (original != OriginalMenus().end() && original->second)
            menus.Register(id, *original->second);
        else
            menus.Unregister(id);
    }
    m_replacedMenus.clear();
    for (auto& [id, menu] : content.menus) {
        // Saved once per id, after the restore above, so a translated menu is not taken for the
        // original. If two languages in turn replace menu 7, the first switch saves it; the second
        // restores it and finds it already saved.
        if (!OriginalMenus().count(id))
            OriginalMenus().emplace(id, menus.Load(id));
        menus.Register(id, std::move(menu));
        m_replacedMenus.push_back(id);
    }
    SetLanguageTexts(path.empty() ? nullptr
                                  : std::make_shared<FileTexts>(std::move(content.texts)));

    // The result is ignored: a system without the matching locale still gets the translated texts
    // and menus.
    SetRuntimeLocale(langId);
    m_current = langId;
    return true;
}

void CLanguageManager::FillLanguageMenu(platform::Menu& menu) const
{
    const std::string current = std::to_string(m_current);
    const std::size_t count = std::min(m_languages.size(), kMaxLanguages + 1);
    for (std::size_t index = 0; index < count; ++index) {
        const bool ticked = m_languages[index].langId == current;
        // The command id is the entry's index in m_languages, so it fits only the list the menu
        // was filled from; enumerating again can shift the entries. The tick goes by language id,
        // so two files with the same id are both ticked.
        menu.AppendMenu(platform::MF_STRING | (ticked ? platform::MF_CHECKED : 0u),
                        static_cast<platform::UINT>(kFirstLanguageCommand + index),
                        m_languages[index].name);
    }
}

void CLanguageManager::FillLanguageControl(platform::Menu& bar, int controlPosition) const
{
    const std::string current = std::to_string(m_current);
    const std::size_t count = std::min(m_languages.size(), kMaxLanguages + 1);
    for (std::size_t index = 0; index < count; ++index) {
        const bool ticked = m_languages[index].langId == current;
        // Each item goes one place further, which keeps the list's order behind the control: with
        // controlPosition 3 the entries land at 4, 5, 6.
        bar.InsertMenu(
            static_cast<platform::UINT>(controlPosition + 1 + static_cast<int>(index)),
            platform::MF_BYPOSITION | platform::MF_STRING | (ticked ? platform::MF_CHECKED : 0u),
            static_cast<platform::UINT>(kFirstLanguageCommand + index), m_languages[index].name);
    }
}

std::string CLanguageManager::GetShortName() const
{
    const std::string current = std::to_string(m_current);
    for (const Entry& entry : m_languages) {
        if (entry.langId == current)
            return entry.shortName;
    }
    // Reached when no listed entry has the current id, as with an empty list. A matching entry
    // without a short name returns an empty text instead.
    return "en";
}

CLanguageManager& GetLanguageManager()
{
    static CLanguageManager manager;
    return manager;
}

} // namespace vexlo
