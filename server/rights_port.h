#pragma once

// What the server link asks of the rights and roles beyond a right check (core/rights.h):
// the administration's rights manager implements it and the shell installs it at start-up
// (InstallModelPorts). Until then nothing happens. Main thread.

#include <string_view>

namespace vexlo {

class RightsPort
{
public:
    virtual ~RightsPort() = default;
    // The link went down: nothing is granted until the next sign-in has loaded the rights.
    virtual void ClearRights() = 0;
    // Another operator changed the account's roles: the action and its value ("$" when
    // empty).
    virtual void OnRolesNotice(std::string_view action, std::string_view value) = 0;
    // Another operator changed the own contact and it has been downloaded again: its "acl"
    // may name another role now.
    virtual void OnOwnContactChanged() = 0;
};

// The installed rights (borrowed, kept for the life of the process); null puts the stand-in
// back.
void SetRightsPort(RightsPort* port);
// The installed rights, else a stand-in that does nothing.
RightsPort& GetRightsPort();

} // namespace vexlo
