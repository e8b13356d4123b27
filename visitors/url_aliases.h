#pragma once

// The account's URL aliases: readable names for one page or a range of pages of the
// account's sites, each optionally with an auto-invitation rule (page views, time on the
// pages, a message of its own). The store is filled from "alias.xml" at every sign-in and
// by the alias manager's saves; the visitor lists show each visitor's alias and the
// auto-invitation pass reads the rules. Main thread.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

struct Alias
{
    std::string name;
    bool invite = false;
    std::int32_t view = 0;
    std::int64_t time = 0; // seconds
    // A pattern ending in "*" stands for every address beginning with the text before it.
    // No pattern twice; the newest first.
    std::vector<std::string> patterns;
    std::string text; // the alias's own invitation message
};

// Name (exact) -> alias. Iterated in name order, which decides ties between aliases.
using AliasMap = std::map<std::string, std::unique_ptr<Alias>, std::less<>>;

// The process's store, empty until the first read after sign-in.
AliasMap& GetAliasMap();
void ClearAliases(AliasMap& store);
// The alias's rule; false (outputs untouched) for a name not in the store.
bool GetAlias(const AliasMap& store, std::string_view name, std::int32_t& view, std::int64_t& time,
              bool& invite, std::string& text);
// Finds or makes the alias, puts the address at the front of its patterns unless it has
// it, and overwrites the rule and the message.
void SetAlias(const std::string& name, AliasMap& store, bool invite, std::int64_t time,
              std::int32_t view, const std::string& address, const std::string& text);

// The name of the alias that matches the address best: an exact pattern at once, else the
// longest matching prefix pattern (the first met among equals); a lone "*" matches nothing
// and a "*" inside a pattern is an ordinary character. Letter case counts. Empty for none.
std::string FindAliasForUrl(const AliasMap& store, std::string_view address);

} // namespace vexlo
