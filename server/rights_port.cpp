/*
 * Keeps a process-wide pointer to the rights port and falls back to a do-nothing object, so
 * callers can use the returned reference without a null check.
 */
#include "server/rights_port.h"

namespace vexlo {

namespace {

class NoRights final : public RightsPort
{
public:
    void ClearRights() override {}
    void OnRolesNotice(std::string_view, std::string_view) override {}
    void OnOwnContactChanged() override {}
};

NoRights g_noRights;
RightsPort* g_rights = nullptr; // main thread

} // namespace

void SetRightsPort(RightsPort* port)
{
    g_rights = port;
}

RightsPort& GetRightsPort()
{
    return g_rights ? *g_rights : g_noRights;
}

} // namespace vexlo
