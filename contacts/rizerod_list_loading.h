#pragma once

// The sign-in's road from the own contact to the contact list: between them the own role's
// rights are loaded. The rights manager installs who loads them; the loader must call
// RizerodStore::ReloadRizerodList once the own role's rights are in. Until one is
// installed, the contact list is asked for at once and no right is granted. Main thread.

#include <functional>
#include <string>

namespace vexlo {

// role: the own contact's "acl", or "normal" when it has none.
using OwnRoleLoader = std::function<void(const std::string& role)>;

// Installs the loader (null removes it).
void SetOwnRoleLoader(OwnRoleLoader loader);

} // namespace vexlo
