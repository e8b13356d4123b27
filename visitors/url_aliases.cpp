/*
 * Keeps one process-wide map of URL aliases and finds the alias that suits an address best; the
 * lookups copy values out, so their results outlive a later clear of the map.
 */
#include "visitors/url_aliases.h"

#include <algorithm>

namespace vexlo {

AliasMap& GetAliasMap()
{
    static AliasMap store;
    return store;
}

void ClearAliases(AliasMap& store)
{
    store.clear();
}

bool GetAlias(const AliasMap& store, std::string_view name, std::int32_t& view, std::int64_t& time,
              bool& invite, std::string& text)
{
    const auto it = store.find(name);
    if (it == store.end())
        return false;
    view = it->second->view;
    time = it->second->time;
    invite = it->second->invite;
    text = it->second->text;
    return true;
}

void SetAlias(const std::string& name, AliasMap& store, bool invite, std::int64_t time,
              std::int32_t view, const std::string& address, const std::string& text)
{
    std::unique_ptr<Alias>& alias = store[name];
    if (!alias)
        alias = std::make_unique<Alias>();
    alias->name = name;
    // Saving an address the alias already has leaves it where it stands; a new one goes to the
    // front.
    if (std::find(alias->patterns.begin(), alias->patterns.end(), address) == alias->patterns.end())
        alias->patterns.insert(alias->patterns.begin(), address);
    alias->invite = invite;
    alias->time = time;
    alias->view = view;
    alias->text = text;
}

std::string FindAliasForUrl(const AliasMap& store, std::string_view address)
{
    std::string best;
    std::size_t bestLength = 0;
    for (const auto& [name, alias] : store) {
        for (const std::string& pattern : alias->patterns) {
            // An exact match ends the search even when an earlier alias has already matched by
            // prefix.
            if (pattern == address)
                return name;
            if (pattern.empty() || pattern.back() != '*')
                continue;
            const std::string_view prefix(pattern.data(), pattern.size() - 1);
            if (prefix.size() > bestLength && address.substr(0, prefix.size()) == prefix) {
                best = name;
                bestLength = prefix.size();
            }
        }
    }
    return best;
}

} // namespace vexlo
