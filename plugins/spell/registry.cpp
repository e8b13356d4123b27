/*
 * Mirrors one settings key of the host in memory and passes each change on to it. Open checks the
 * host's calls, takes the key and fills the cache through Refresh. GetEntry hands out references
 * to cached entries, whose setters go back to the owner's Write. While Refresh runs, m_loading
 * mutes Write, so values just read are not stored again. Close empties the cache and ends the life
 * of the entries handed out.
 */
#include "plugins/spell/registry.h"

#include "plugins/spell/text_lexicon.h"

#include <QString>

#include <cstddef>
#include <cstdlib>

namespace vexlo::spell {

namespace {

bool EqualNoCase(const std::u16string& a, const std::u16string& b)
{
    return QString::compare(QString::fromStdU16String(a), QString::fromStdU16String(b),
                            Qt::CaseInsensitive) == 0;
}

} // namespace

bool HostHasRegistry(const PluginHostApi* api)
{
    // The size must reach past reg_value_names before the pointers are read, since a shorter table
    // ends earlier.
    return api && api->size >= offsetof(PluginHostApi, reg_value_names) + sizeof(void*) &&
           api->reg_create_key && api->reg_value_type && api->reg_get_text && api->reg_get_number &&
           api->reg_set_text && api->reg_set_number && api->reg_value_names;
}

CRegEntry::CRegEntry(CRegistry& owner, std::u16string name)
    : m_owner(owner), m_name(std::move(name))
{
}

void CRegEntry::SetString(const std::u16string& text)
{
    m_type = kText;
    m_text = text;
    m_owner.Write(*this);
}

void CRegEntry::SetNumber(std::uint32_t number)
{
    m_type = kNumber;
    m_number = number;
    m_owner.Write(*this);
}

std::uint32_t CRegEntry::GetNumber() const
{
    // Text goes through strtoul with base 0: "0x1F" gives 31, "010" gives 8, and a text without
    // leading digits gives 0.
    if (m_type != kText)
        return m_number;
    const std::string digits = EncodeUtf8(m_text);
    return static_cast<std::uint32_t>(std::strtoul(digits.c_str(), nullptr, 0));
}

std::u16string CRegEntry::GetString() const
{
    if (m_type == kNumber)
        return QString::number(m_number).toStdU16String();
    return m_text;
}

bool CRegistry::Open(const PluginHostApi* api, const std::u16string& key, std::uint32_t flags)
{
    Close();
    if (!HostHasRegistry(api))
        return false;
    if ((flags & kCreate) && !api->reg_create_key(key.c_str()))
        return false;
    m_api = api;
    m_key = key;
    Refresh();
    return true;
}

void CRegistry::Close()
{
    m_api = nullptr;
    m_cache.clear();
}

void CRegistry::Refresh()
{
    if (!m_api)
        return;
    PluginTextList names{0, nullptr};
    // The cache is not emptied first: entries are updated in place, so references stay valid, and
    // a name gone from the store keeps its cached value.
    if (!m_api->reg_value_names(m_key.c_str(), &names))
        return;
    m_loading = true;
    for (std::uint32_t i = 0; i < names.count; ++i) {
        const char16_t* name = names.texts[i];
        if (!name)
            continue;
        CRegEntry& entry = GetEntry(name);
        switch (m_api->reg_value_type(m_key.c_str(), name)) {
        case PLUGIN_REG_TEXT: {
            PluginText text{nullptr};
            if (m_api->reg_get_text(m_key.c_str(), name, &text))
                entry.SetString(text.text ? text.text : u"");
            plugin_text_free(&text);
            break;
        }
        case PLUGIN_REG_NUMBER: {
            std::uint32_t number = 0;
            if (m_api->reg_get_number(m_key.c_str(), name, &number))
                entry.SetNumber(number);
            break;
        }
        default:
            break;
        }
    }
    m_loading = false;
    plugin_text_list_free(&names);
}

CRegEntry& CRegistry::GetEntry(const std::u16string& name)
{
    for (auto it = m_cache.rbegin(); it != m_cache.rend(); ++it) {
        if (EqualNoCase((*it)->Name(), name))
            return **it;
    }
    // Entries are held by pointer, so a reference handed out earlier survives the growth of the
    // vector.
    m_cache.push_back(std::make_unique<CRegEntry>(*this, name));
    return *m_cache.back();
}

void CRegistry::Write(const CRegEntry& entry)
{
    // Without an open store a setter still changes the cached entry, but nothing reaches the host.
    if (m_loading || !m_api || entry.Name().empty())
        return;
    if (entry.m_type == CRegEntry::kText)
        m_api->reg_set_text(m_key.c_str(), entry.Name().c_str(), entry.m_text.c_str());
    else if (entry.m_type == CRegEntry::kNumber)
        m_api->reg_set_number(m_key.c_str(), entry.Name().c_str(), entry.m_number);
}

} // namespace vexlo::spell
