// Any bytes as alias.xml read into the alias store. The reader may not fail or recurse past
// its depth; every stored alias has its addresses once each, and each address finds an
// alias of the store again.

#include "administration/aliases_serializer.h"
#include "visitors/url_aliases.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static vexlo::AliasesSerializer* store = new vexlo::AliasesSerializer;
    store->Parse(std::string(reinterpret_cast<const char*>(data), size));
    for (const auto& [name, alias] : vexlo::GetAliasMap()) {
        Check(alias->name == name);
        for (const std::string& pattern : alias->patterns) {
            Check(std::count(alias->patterns.begin(), alias->patterns.end(), pattern) == 1);
            // An address equal to a pattern is that pattern's (or an equal one's) alias.
            Check(vexlo::GetAliasMap().count(
                      vexlo::FindAliasForUrl(vexlo::GetAliasMap(), pattern)) == 1);
        }
    }
    return 0;
}
