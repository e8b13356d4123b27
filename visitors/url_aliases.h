#pragma once

// The account's URL aliases as the visitors see them: the name of the alias whose address
// matches a page. The alias store comes with the administration of aliases; until then no
// page has an alias. Main thread.

#include <string>
#include <string_view>

namespace vexlo {

// The alias name of the page address; empty when none matches.
inline std::string FindAliasForUrl(std::string_view /*url*/)
{
    return {};
}

} // namespace vexlo
