/*
 * Forwards rights questions through one unowned, unlocked pointer.
 */
#include "core/rights.h"

namespace vexlo {

namespace {

const RightsQuery* g_rights = nullptr; // main thread

} // namespace

void SetRightsQuery(const RightsQuery* rights)
{
    // Passing null makes HasRight refuse every name again.
    g_rights = rights;
}

bool HasRight(std::string_view name)
{
    return g_rights && g_rights->HasRight(name);
}

} // namespace vexlo
