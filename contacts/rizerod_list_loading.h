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

// The operator changed the contact's value under the key (or deleted the contact, its
// "type" key) on the server. A download of the list asked for before that carries the value
// from before the change: the contact keeps the value it has now.
void NoteLocalRizerodChange(const std::string& id, const std::string& key);

// The operator moved the contact between the shared and the private list on the server. A
// download asked for before that lists it where it was, or not at all: it stays where the
// operator put it.
void NoteLocalOwnerChange(const std::string& id);

} // namespace vexlo
