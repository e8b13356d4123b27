#pragma once

// The contact store: the account's contacts ("Rizerods") by id with their properties and
// their presence on each network, the property dictionary, the operator's own contact id
// and the status countdown that ends the sign-in. This is the part the shared controls and
// the server link use (display names, properties, presence, the countdown); loading the
// lists from the server, the list views and menus come with the contacts subsystem. Main
// thread.
//
// Values are kept under the dictionary's keys: an operation that takes a property name
// reads and writes under the key of the dictionary entry of that name. A name the
// dictionary does not know (nothing is loaded yet) is used as the key itself.

#include "server/props.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

// A contact's presence on one network.
struct Uin
{
    std::string address;
    std::string network;
    std::string text;
    int kind = 0;
    int status = 6; // offline
    int value = 0;
    bool offline = true;
};

// One entry of the property dictionary.
struct RizerodField
{
    std::string key;
    std::string name;
    std::string type;
    std::string attribute;
};

// Copies every key and value of source into target ("$" as an empty text).
void MergeProps(const Props& source, Props& target);

class Rizerod final
{
public:
    Rizerod(std::string id, Props properties, bool shared)
        : m_id(std::move(id)), m_properties(std::move(properties)), m_shared(shared)
    {
    }

    const std::string& GetId() const { return m_id; }
    const Props& GetProperties() const { return m_properties; }
    Props& GetProperties() { return m_properties; }
    // The value under a key; empty when missing.
    std::string GetProperty(std::string_view key) const;
    void SetProperty(const std::string& key, const std::string& value);
    bool IsShared() const { return m_shared; }
    void SetShared(bool shared) { m_shared = shared; }

    // The presence on a network; null when none was stored.
    const Uin* GetUin(std::string_view network) const;
    void SetUin(const std::string& network, const Uin& uin) { m_uins[network] = uin; }
    std::map<std::string, Uin, std::less<>>& GetUins() { return m_uins; }

private:
    std::string m_id;
    Props m_properties;
    bool m_shared;
    std::map<std::string, Uin, std::less<>> m_uins;
};

class RizerodStore final
{
public:
    // The sign-in phases of the status countdown.
    static constexpr int kLoadIdle = 0;
    static constexpr int kLoadSubscribing = 1;
    static constexpr int kLoadWaiting = 2;

    RizerodStore() = default;
    RizerodStore(const RizerodStore&) = delete;
    RizerodStore& operator=(const RizerodStore&) = delete;

    // The operator's own contact id; may be empty (before the contact list arrives).
    const std::string& GetMyId() const { return m_myId; }
    void SetMyId(std::string id) { m_myId = std::move(id); }

    // --- contacts --------------------------------------------------------------------------

    // The contact; null for an empty or unknown id.
    Rizerod* FindRizerod(std::string_view id) const;
    bool HasRizerod(std::string_view id) const { return FindRizerod(id) != nullptr; }
    // Adds the contact; false (nothing changed) when the id is empty or exists.
    bool InsertRizerod(const std::string& id, Props properties, bool shared);
    // Creates the contact (or replaces the properties of an existing one) with the
    // properties, already under their keys, and the shared flag.
    void StoreNewRizerod(const std::string& id, const Props& properties, bool shared);
    // Removes every contact and the own id.
    void Clear();

    // The value; empty when the contact or the property is missing.
    std::string GetRizerodProperty(std::string_view id, std::string_view name) const;
    // The own contact's property; empty when there is no own id.
    std::string GetMyProperty(std::string_view name) const;
    // Stores a property of the own contact ("$" as an empty text); 0, and nothing stored,
    // when the name is empty or there is no own contact, else 1. Kept locally; the server's
    // copy is written by the contacts subsystem.
    int SetMyProperty(std::string_view name, const std::string& value);
    // The display text: "name", else "nick", else the given network property (when not
    // empty); empty for an unknown contact. An empty id means the own contact.
    std::string GetDisplayName(std::string_view id, std::string_view networkProperty = {}) const;
    // The id of the first contact (in id order) whose property equals the value, compared
    // without regard to ASCII case unless exact; empty when none or for an empty value.
    std::string FindRizerodByProperty(std::string_view name, std::string_view value,
                                      bool exact) const;
    // Merges properties (under their keys) into the contact; nothing for an unknown id.
    void MergeRizerodProps(std::string_view id, const Props& properties);

    // --- presence ---------------------------------------------------------------------------

    // Stores the contact's presence on the network; false for an unknown contact.
    bool SetRizerodUin(std::string_view id, const std::string& network, const Uin& uin);
    // Every contact's presence on the network becomes offline (status 6, offline flag).
    void SetNetworkOffline(std::string_view network);

    // --- the property dictionary ------------------------------------------------------------

    void AddDictionaryRow(const std::string& key, const std::string& name, const std::string& type,
                          const std::string& attribute);
    void ClearDictionary() { m_dictionary.clear(); }
    // True when the dictionary has an entry with that name (exact); it is copied to *field.
    bool FindPropertyByName(RizerodField* field, std::string_view name) const;
    const std::vector<RizerodField>& GetDictionary() const { return m_dictionary; }
    // Puts the names of the dictionary entries that begin with "panel" (the stored web
    // panels) into names, in dictionary order; true when there is at least one.
    bool GetPanelPropertyNames(std::vector<std::string>& names) const;
    // Empties the dictionary and asks the server for it again (stored procedure
    // "getRizerodDictionary"); its rows fill the dictionary. The continue flag is kept for
    // the list loading of the contacts subsystem, which goes on from there.
    void LoadDictionary(bool continueLoading);

    // --- loading the lists at sign-in (contacts/rizerod_list_loading.cpp) --------------------

    // Asks for the own contact ("getMyProfile"); its rows go through ApplyPropertyRow, then
    // ApplyOwnProfile.
    void RequestMyProfile();
    // Finds the own contact (its "ZENTRAVO" value is the current profile's login); without
    // one the sign-in stops here. Sets the communicator mode from "account_type", shows the
    // status, and has the own role's rights loaded, which ends in ReloadRizerodList.
    void ApplyOwnProfile();
    // Asks for the contact list again (at sign-in, once the own role's rights are in).
    void ReloadRizerodList();
    // Asks for the shared list ("getRizerodList"), then the private one
    // ("getPrivateRizerodList"), then the presence of every contact (RequestStatuses).
    void RequestRizerodList();
    // One row of contact data: false when the id, key or value is missing. Creates the
    // contact when new, stores the value under the key ("$" as empty) and sets the shared
    // flag; with notify, a value of an "im" entry is watched on its network (not for the own
    // contact).
    bool ApplyPropertyRow(const std::string& id, const std::string& key, const std::string& value,
                          bool shared, bool notify);
    // The support contact's presence ("VAZO0048C"), when there is one with an own-network
    // id.
    void RequestSupportNotify();

    // --- the end of the sign-in ---------------------------------------------------------------

    // Asks the presence of every contact but the own one that has an own-network id and is
    // not a support contact; the session is ready at once when no request went out,
    // otherwise when the last answer arrives.
    void RequestStatuses();
    // One status answer arrived: the count of awaited answers goes down; the answer that
    // brings it to 0 while the store waits ends the sign-in (OnSessionReady).
    void CountStatusAnswer();
    // The end of the sign-in: logs "All notifies received."; with an own id marks the
    // session ready, logs "Session is ready." and sends what waited for it.
    void OnSessionReady();

    int GetPendingNotifies() const { return m_pendingNotifies; }
    void SetPendingNotifies(int count) { m_pendingNotifies = count; }
    void AddPendingNotify() { ++m_pendingNotifies; }
    int GetLoadState() const { return m_loadState; }
    void SetLoadState(int state) { m_loadState = state; }
    // Additions waiting for the server; the server plug-in resets it when its link goes.
    int GetPendingAdds() const { return m_pendingAdds; }
    void SetPendingAdds(int count) { m_pendingAdds = count; }

    // --- what the rights manager asks of the store ----------------------------------------------

    // Empties ids, then puts in the ids of the contacts, other than "temporary" ones, whose
    // property equals the value exactly; none for an empty value. The count.
    int ListRizerodsByValue(std::string_view value, std::vector<std::string>& ids,
                            std::string_view name) const;
    // Sends "setRizerodProperty" (contact id, key, value) and, once it went out, stores the
    // value in the contact. False, and nothing changed, when the key or the id is missing,
    // the contact is not loaded, it holds the value already (or none, and the value is
    // empty), or the call was not sent. The server's answer and the notice to the other
    // operators come with the contacts subsystem.
    bool SetRizerodProperty(const std::string& key, const std::string& id,
                            const std::string& value);

private:
    // The key of the dictionary entry with that name; the name itself when there is none.
    std::string KeyOf(std::string_view name) const;

    std::string m_myId;
    std::map<std::string, std::unique_ptr<Rizerod>, std::less<>> m_rizerods;
    std::vector<RizerodField> m_dictionary;
    int m_pendingNotifies = 0;
    int m_loadState = kLoadIdle;
    int m_pendingAdds = 0;
};

// The single contact store, built on first use.
RizerodStore& GetRizerodStore();

// "<id>.jpg", the file name of a contact's cached picture in the account's XML folder;
// empty for an empty id.
std::string GetAvatarFileName(std::string_view id);
// The contact's "status_text" property; empty when none.
std::string GetRizerodStatusText(std::string_view id);

} // namespace vexlo
