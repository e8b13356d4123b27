#pragma once

// What the server link asks of the contact store: the contacts subsystem implements it and
// the shell installs it at start-up (InstallModelPorts). Until then a stand-in answers as an
// empty store that keeps nothing: no contacts, no dictionary, empty texts, false and 0.
// Properties are named by their dictionary names unless a call says keys. Main thread.

#include "server/props.h"

#include <optional>
#include <string>
#include <string_view>

namespace vexlo {

class RizerodsPort
{
public:
    virtual ~RizerodsPort() = default;

    // --- contacts ---------------------------------------------------------------------------

    // The operator's own contact id; empty before the contact list arrives.
    virtual std::string GetMyId() const = 0;
    virtual bool HasRizerod(std::string_view id) const = 0;
    // Adds the contact with the properties (under their keys); false, nothing changed, when
    // the id is empty or known.
    virtual bool InsertRizerod(const std::string& id, Props properties, bool shared) = 0;
    // Creates the contact, or replaces the properties of a known one (under their keys).
    virtual void StoreNewRizerod(const std::string& id, const Props& properties, bool shared) = 0;
    // Merges properties (under their keys) into a known contact; nothing for an unknown id.
    virtual void MergeRizerodProps(std::string_view id, const Props& properties) = 0;
    // One row of a contact download (key, not name): false when the id, key or value is
    // missing. With notify a network id of the contact is watched on its network.
    virtual bool ApplyPropertyRow(const std::string& id, const std::string& key,
                                  const std::string& value, bool shared, bool notify) = 0;
    // The value; empty when the contact or the property is missing.
    virtual std::string GetRizerodProperty(std::string_view id, std::string_view name) const = 0;
    // The own contact's property; empty when there is no own id.
    virtual std::string GetMyProperty(std::string_view name) const = 0;
    // Sets a property of the own contact (sent to the server once the session is ready); 0
    // when nothing was set.
    virtual int SetMyProperty(std::string_view name, const std::string& value) = 0;
    // The text a contact is shown by; an empty id means the own contact.
    virtual std::string GetDisplayName(std::string_view id) const = 0;
    // The first contact whose property equals the value (ASCII case ignored unless exact);
    // empty when none.
    virtual std::string FindRizerodByProperty(std::string_view name, std::string_view value,
                                              bool exact) const = 0;
    // The contact is blocked, or offline or invisible on the network.
    virtual bool IsOfflineOn(std::string_view network, std::string_view id) const = 0;

    // --- the property dictionary ------------------------------------------------------------

    // The key of the dictionary entry of that name; none when the dictionary lacks it.
    virtual std::optional<std::string> FindPropertyKey(std::string_view name) const = 0;
    // Asks the server for the dictionary again; continueLoading goes on with the contact
    // list (the sign-in).
    virtual void LoadDictionary(bool continueLoading) = 0;

    // --- the list views ---------------------------------------------------------------------

    // Every view rebuilds its rows.
    virtual void RefreshLists() = 0;
    // Whoever shows the online count shows it again.
    virtual void UpdateOnlineCountCaption() = 0;
    // Contact additions waiting for the server; the link going down resets them.
    virtual int GetPendingAdds() const = 0;
    virtual void SetPendingAdds(int count) = 0;

    // --- the status answers that end the sign-in --------------------------------------------

    // A status subscription went out: one more answer is awaited.
    virtual void AddPendingNotify() = 0;
    // A status answer arrived; the last one awaited ends the sign-in.
    virtual void CountStatusAnswer() = 0;
    // The link ended: the wait for the answers ends with it, and nothing of the sign-in runs
    // when its limit would have passed.
    virtual void DropStatusWait() = 0;
};

// The installed contact store (borrowed, kept for the life of the process); null puts the
// stand-in back.
void SetRizerodsPort(RizerodsPort* port);
// The installed contact store, else the stand-in.
RizerodsPort& GetRizerodsPort();

class Preferences;

// Stores the enabled networks of the settings on the server, where the next sign-in reads
// them (the own contact's "protocol_accounts", sent only when it changed); false when they
// were not stored. Only a ready session sends it: before that the own contact keeps the value
// to itself, and the list read at sign-in may not have arrived yet.
bool StoreProtocolAccountsList(const Preferences& settings);

} // namespace vexlo
