#include "shell/language_manager.h"

#include "core/plugin_host.h"
#include "core/texts.h"
#include "server/session_context.h"

namespace vexlo {

void CLanguageManager::EnumLanguages()
{
    m_languages.clear();
    m_languages.push_back({"English", "", "1033", "en"});
}

bool CLanguageManager::SetLanguage(std::uint16_t langId, bool writeThrough)
{
    if (langId == m_current || m_languages.empty())
        return false;
    const std::string wanted = std::to_string(langId);
    for (const Entry& entry : m_languages) {
        if (entry.langId != wanted || !LoadLanguageFile(entry.path, langId))
            continue;
        GetSessionContext().settings.SetIntSetting("Language", langId, writeThrough);
        FireHostEvent(GetPluginHost(), u"LanguageChanged", langId);
        return true;
    }
    return false;
}

bool CLanguageManager::LoadLanguageFile(const std::string& path, std::uint16_t langId)
{
    if (!path.empty())
        return false; // translation files are not read yet
    SetLanguageTexts(nullptr);
    m_current = langId;
    return true;
}

std::string CLanguageManager::GetShortName() const
{
    const std::string current = std::to_string(m_current);
    for (const Entry& entry : m_languages) {
        if (entry.langId == current)
            return entry.shortName;
    }
    return "en";
}

CLanguageManager& GetLanguageManager()
{
    static CLanguageManager manager;
    return manager;
}

} // namespace vexlo
