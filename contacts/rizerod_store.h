#pragma once

// The contact store: the account's contacts ("Rizerods") by id with their properties and
// their presence on each network, the property dictionary, the operator's own contact id,
// the status countdown that ends the sign-in, the expand state of list groups and the
// registered list views, which it fills and refreshes. Main thread.
//
// Values are kept under the dictionary's keys: an operation that takes a property name
// reads and writes under the key of the dictionary entry of that name. A name the
// dictionary does not know reads as an empty text and is never used as a key.

#include "platform/menu/menu.h"
#include "server/props.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vexlo {

// A contact's presence on one network (copied by value).
struct Uin
{
    std::string userId;
    std::string network;
    std::string description;
    // The first number reported with the status; for the own network the server's status
    // number. Kept and passed on.
    int value1 = -1;
    int status = 6; // offline
    // The offset of the status image among the network plug-in's status images; -1: none.
    int value2 = 0;
    bool offline = true;
};

// One entry of the property dictionary.
struct Property
{
    std::string key;
    std::string name;
    std::string type = "text";
    std::string attribute;
    // The string id of the display label; -1 when none.
    int labelId = -1;
    // The display label used when labelId is -1.
    std::string label;

    // The text of labelId when set, else the label when not empty, else the name.
    std::string GetDisplayName() const;
};

class IDataSink;
class RizerodWindow;

// A contact-list view as the store drives it. A view registers itself with
// RizerodStore::AddList when it is built and withdraws when it goes.
class RizerodList
{
public:
    virtual ~RizerodList() = default;
    // Rebuilds every row from the store.
    virtual void FillList() = 0;
    // The contact's row again (added when it has none).
    virtual void UpdateRizerodRow(const std::string& id) = 0;
    // Shows the rows again keeping the selection.
    virtual void Repopulate() = 0;
    // Remembers the selected rows' keys for the next refill.
    virtual void SaveSelection() = 0;
    // Builds the columns again (the dictionary changed).
    virtual void RebuildColumns() = 0;
    // The contact's picture changed: a view that shows it draws it again.
    virtual void RefreshAvatar(const std::string& id) { static_cast<void>(id); }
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
    // Set at creation and by every downloaded row; a new download clears it first, so the
    // contacts left without it are no longer listed on the server.
    bool IsSeen() const { return m_seen; }
    void SetSeen(bool seen) { m_seen = seen; }

    // Value and owner changes sent for this contact whose replies have not come yet; the
    // other operators hear of the contact once the last one is back.
    int GetPendingChanges() const { return m_pendingChanges; }
    void AddPendingChange() { ++m_pendingChanges; }
    // Counts one reply down; the count left.
    int EndPendingChange() { return m_pendingChanges > 0 ? --m_pendingChanges : 0; }
    // An owner change is among the pending ones: the last reply, whichever it is, tells the
    // other operators to drop (now private) or take (now shared) the contact.
    bool IsOwnerChangePending() const { return m_ownerChangePending; }
    void SetOwnerChangePending(bool pending) { m_ownerChangePending = pending; }

    // What a contact window adds to its copy for the save: a new password for the contact's
    // account and a picture file to upload; empty when none.
    const std::string& GetNewPassword() const { return m_newPassword; }
    void SetNewPassword(std::string password) { m_newPassword = std::move(password); }
    const std::string& GetAvatarPath() const { return m_avatarPath; }
    void SetAvatarPath(std::string path) { m_avatarPath = std::move(path); }

    // The presence on a network; null when none was stored.
    const Uin* GetUin(std::string_view network) const;
    void SetUin(const std::string& network, const Uin& uin) { m_uins[network] = uin; }
    std::map<std::string, Uin, std::less<>>& GetUins() { return m_uins; }

private:
    std::string m_id;
    Props m_properties;
    bool m_shared;
    bool m_seen = true;
    int m_pendingChanges = 0; // main thread only
    bool m_ownerChangePending = false;
    std::string m_newPassword;
    std::string m_avatarPath;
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
    // Every contact id, in id order.
    std::vector<std::string> GetRizerodIds() const;
    int GetRizerodCount() const { return static_cast<int>(m_rizerods.size()); }
    // Clears every contact's seen flag (a new download starts).
    void ClearSeenFlags();
    // Removes the contacts the last download did not list, "temporary" ones and the own
    // contact (it comes with the profile) excepted.
    // The count removed.
    int RemoveStaleRizerods();
    // "temporary" contacts stand for people outside the list; they are in no list or count.
    bool IsTemporary(std::string_view id) const;
    // A contact holding a conference ("chat_group_id" or "conference_id" set).
    bool IsConferenceRizerod(std::string_view id) const;
    // Contacts shown in the lists: neither the own one nor "temporary" ones.
    int CountListedRizerods() const;

    // The value; empty when the contact or the property is missing.
    std::string GetRizerodProperty(std::string_view id, std::string_view name) const;
    // The own contact's property; empty when there is no own id.
    std::string GetMyProperty(std::string_view name) const;
    // A property of the own contact ("$" as an empty text); 0 when the name is empty or
    // there is no own contact. Once the session is ready the value goes to the server: a
    // name the dictionary knows through SetRizerodProperty (1 when it went out), another
    // one first becomes a private dictionary entry ("addDictionaryEntry"), whose reply sets
    // the value. Before that (the sign-in restoring what it knows) the value is kept
    // locally, a name the dictionary lacks under a private entry keyed by the name; 1.
    int SetMyProperty(std::string_view name, const std::string& value);
    // Sets a property of a contact record by its dictionary name; false, nothing set, for a
    // name the dictionary does not know (it could not be stored on the server).
    bool SetPropsValueByName(Rizerod& rizerod, std::string_view name,
                             const std::string& value) const;
    // The display text. With a network, the id is first taken as a user id on that network
    // and replaced by the contact that has it (none: empty). Then "name", else "nick", else
    // the network's value, or without a network the first non-empty "im" value. An id that
    // is not loaded (and no network) gives the id itself; an empty id means the own
    // contact.
    std::string GetDisplayName(std::string_view id, std::string_view network = {}) const;
    // The contact whose phone numbers end with the number (leading "0"s and blanks of the
    // number and blanks of the values ignored) or whose internal SIP address it is; empty
    // when none. An empty number, or an empty value, never matches.
    std::string FindRizerodByPhone(std::string_view number) const;
    // The id of the first contact (in id order) whose property equals the value, compared
    // without regard to ASCII case unless exact; empty when none or for an empty value. A
    // listed contact wins over a "temporary" entry holding the same value.
    std::string FindRizerodByProperty(std::string_view name, std::string_view value,
                                      bool exact) const;
    // Every non-empty value of the property, each with the contact that
    // FindRizerodByProperty(name, value, true) gives for it, made in one walk of the store: for
    // many look-ups at once. A copy, true only until a contact's properties change.
    std::unordered_map<std::string, std::string>
    IndexRizerodsByProperty(std::string_view name) const;
    // Merges properties (under their keys) into the contact; nothing for an unknown id.
    void MergeRizerodProps(std::string_view id, const Props& properties);

    // --- presence ---------------------------------------------------------------------------

    // Stores the contact's presence on the network; false for an unknown contact.
    bool SetRizerodUin(std::string_view id, const std::string& network, const Uin& uin);
    // A copy of the stored presence; a default one when none.
    Uin GetRizerodUin(std::string_view id, std::string_view network) const;
    // Every contact gets a default presence on the network (offline, no user id), then the
    // lists are refreshed.
    void ResetNetworkPresence(const std::string& network);
    // The code on one network: 6 for a missing argument or contact, 8 for a blocked one.
    int GetRizerodStatusOn(std::string_view network, std::string_view id) const;
    // The combined code: 8 when blocked; else over the "im" entries, 5 when any network
    // reports 5, 10 or 11, else 7 when any reports 7, else 6. A network holding 8 gives 8.
    int GetRizerodStatus(std::string_view id) const;
    // Blocked, or combined code 6 or 12; false for a missing id.
    bool IsOffline(std::string_view id) const;
    // Blocked, or 6 or 12 on that network; false for a missing argument, a conference or a
    // contact that is not loaded.
    bool IsOfflineOn(std::string_view network, std::string_view id) const;
    // The contacts, but the own one and "temporary" ones, that are not offline (on the
    // network when given); with sameAccount only colleagues. The count.
    int GetOnlineRizerods(std::vector<std::string>& ids, std::string_view network = {},
                          bool sameAccount = false) const;
    // A colleague: "licence" is the signed-in account and the own-network id is set.
    bool IsAccountOperator(std::string_view id) const;
    // Empties ids and puts in every colleague (IsAccountOperator) that is not "temporary",
    // the own contact included; the count.
    int GetAccountOperators(std::vector<std::string>& ids) const;

    // --- the list views -------------------------------------------------------------------------

    // Registers a view (the store never owns it); RemoveList before the view goes.
    void AddList(RizerodList* list);
    void RemoveList(RizerodList* list);
    const std::vector<RizerodList*>& GetLists() const { return m_lists; }
    void SetMainList(RizerodList* list) { m_mainList = list; }
    RizerodList* GetMainList() const { return m_mainList; }
    // Every view rebuilds its rows.
    void RefreshLists();
    // The contact's picture arrived or changed: the places that listen for pictures (chat
    // windows, the compact window and the own-profile window, AddAvatarListener), then every
    // list view, draw it again.
    void RefreshAvatar(const std::string& id);
    // Shows the blocked contacts by display name, in front of the owner window (least form
    // of the blocked-contacts editor: the names are listed, not edited).
    void ManageBlockedRizerods(void* owner);
    // The contact's rows in every view (not while the list loads, nor for the own contact
    // or an unknown one), then every view shows its rows again unless a bulk change is on,
    // then the online count.
    void RefreshRizerod(const std::string& id);
    // Tells the online count ("Rizerods (online/all)", the tray tip) to whoever shows it.
    void UpdateOnlineCountCaption();
    // Brackets a batch of changes: no view shows its rows again until the last one ends,
    // which repopulates every view once.
    void BeginBulkChange() { ++m_pendingAdds; }
    void EndBulkChange();
    // The heading of contacts without a group ("Other contacts" in the current language).
    std::string GetOtherGroupName() const;

    // --- group expand states ("Groups" in the registry) -----------------------------------------

    // The remembered state; expanded when none is remembered.
    bool IsGroupExpanded(const std::string& name) const;
    // Remembers the state and writes every state to the registry at once.
    void SetGroupExpanded(const std::string& name, bool expanded);
    // Every heading of the current grouping, toggled before or not.
    void SetAllGroupsExpanded(bool expanded);
    // The program's language changed: the lists are filled again under the new texts.
    void OnLanguageChanged();
    // Reads "Count" and the "Group%d" sections of "Groups".
    void LoadGroupStates();

    // --- the property dictionary ------------------------------------------------------------

    void AddDictionaryRow(const std::string& key, const std::string& name, const std::string& type,
                          const std::string& attribute);
    void ClearDictionary() { m_dictionary.clear(); }
    // True when the dictionary has an entry with that name (exact); it is copied to *field.
    bool FindPropertyByName(Property* field, std::string_view name) const;
    // The entry of the key; a default one (empty key, type "text") when absent.
    Property GetProperty(std::string_view key) const;
    // The keys offered as list columns: "name", "job", "company", "workphone", "mobile",
    // "email", "ZENTRAVO", "VEXLO", "ICQ", "MSN", "Skype" when present, then every other
    // entry but "system" ones; never "notes", nor "group" unless withGroup. The count.
    int GetColumnPropertyKeys(std::vector<std::string>& keys, bool withGroup) const;
    const std::vector<Property>& GetDictionary() const { return m_dictionary; }
    // Puts the names of the dictionary entries that begin with "panel" (the stored web
    // panels) into names, in dictionary order; true when there is at least one.
    bool GetPanelPropertyNames(std::vector<std::string>& names) const;
    // Asks the server for the dictionary again (stored procedure "getRizerodDictionary");
    // its rows replace the dictionary when they arrive. The continue flag is kept for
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
    // The list settings of older versions into their present form, once: without
    // "RizerodsNewFlags" groups and offline contacts go off; "RizerodsFlag" bits 1, 4 or 8
    // group by "group", bit 2 shows offline contacts. Written to the registry at once.
    void MigrateListSettings();

    // How long the sign-in waits for status answers before it ends without the missing
    // ones (milliseconds); tests shorten it.
    static void SetStatusWaitLimit(unsigned milliseconds);
    // The wait for status answers ends without running the end of the sign-in (the link
    // ended, or a new download of the list starts).
    void DropStatusWait();
    // The end of the sign-in did not wait for every answer: the wait limit passed.
    void OnStatusWaitExpired();

    int GetPendingNotifies() const { return m_pendingNotifies; }
    void SetPendingNotifies(int count) { m_pendingNotifies = count; }
    void AddPendingNotify() { ++m_pendingNotifies; }
    int GetLoadState() const { return m_loadState; }
    void SetLoadState(int state) { m_loadState = state; }
    // Additions waiting for the server; the server plug-in resets it when its link goes.
    int GetPendingAdds() const { return m_pendingAdds; }
    // Down to 0 (the link went), lists left stale by the bulk change are filled again.
    void SetPendingAdds(int count);

    // --- what the rights manager asks of the store ----------------------------------------------

    // Empties ids, then puts in the ids of the contacts, other than "temporary" ones, whose
    // property equals the value exactly; an empty value lists the contacts without one.
    // The count.
    int ListRizerodsByValue(std::string_view value, std::vector<std::string>& ids,
                            std::string_view name) const;
    // Empties ids, then puts in the ids of the contacts whose property equals the value,
    // case-sensitively with exact and ignoring ASCII case without it. The count.
    int FindRizerodsByProperty(std::string_view name, std::string_view value,
                               std::vector<std::string>& ids, bool exact) const;
    // Sends "setRizerodProperty" (contact id, key, value) and, once it went out, stores the
    // value in the contact ("$" as empty) and, unless the entry is of type "private" or
    // "shared", counts a pending change that the reply takes back; when the last one is
    // back, a contact that is not private is announced ("rizerod", "update"). A value of an
    // "im" entry is watched on its network. False, and nothing changed, when the key or the
    // id is missing, the contact is not loaded, it holds the value already (or none, and
    // the value is empty), or the call was not sent.
    bool SetRizerodProperty(const std::string& key, const std::string& id,
                            const std::string& value);

    // --- changes on the server (contacts/rizerod_changes.cpp) ---------------------------------
    //
    // Each sends one stored procedure and changes the store only once the call went out;
    // false, and nothing changed, when an argument is missing or the server is not
    // connected.

    // "addDictionaryEntry": the entry arrives with the server's key in the reply; then done
    // (when given) hears whether it was added (false for a refusal or a lost link). False,
    // and done never called, for an empty argument, a name in use or a call not sent.
    bool AddDictionaryEntry(const std::string& name, const std::string& type,
                            const std::string& attribute,
                            std::function<void(bool added)> done = {});
    // "updateDictionaryEntry": the entry takes the name, type and attribute (its label
    // stays). False when the key is unknown or another entry has the name.
    bool UpdateDictionaryEntry(const std::string& key, const std::string& name,
                               const std::string& type, const std::string& attribute);
    // "deleteDictionaryEntry": the entry is removed.
    bool DeleteDictionaryEntry(const std::string& key);
    // Stores the entry under its key (replacing one with that key), with its label.
    void SetDictionaryEntry(Property entry);
    // SetRizerodProperty under the key of the named entry.
    bool SetRizerodPropertyByName(const std::string& id, std::string_view name,
                                  const std::string& value);
    // SetRizerodProperty under the named entry's key for every non-empty id; with
    // privateOnly only for private contacts. False for an unknown name, an empty list, or
    // when no call went out.
    bool SetRizerodsProperty(std::string_view name, const std::vector<std::string>& ids,
                             const std::string& value, bool privateOnly);
    // How an addition ended: created, and the id the server gave the contact (empty when it
    // was not created).
    using AdditionEnded = std::function<void(bool created, const std::string& newId)>;
    // "addRizerod" with the owner id (the current login for a private contact, empty for a
    // shared one) and the sink that carries the addition on.
    bool AddRizerod(bool shared, IDataSink* sink);
    // Adds a contact with the values (under their keys): once the server named its id the
    // values, the password and the picture follow (CompleteNewRizerod). The picture at
    // avatarPath is copied aside at once: the caller may remove its file when this returns.
    // With lookupPublic and an own-network id among the values, the server's public values
    // of that id fill the gaps first. A bulk addition ends (see BeginBulkChange) however the
    // call ends; then done (when given) hears whether the contact was created: false for a
    // call not sent, a failure, or a reply that names no new id. False when the call was not
    // sent.
    bool AddRizerodWithProps(const std::string& newPassword, const std::string& oldId,
                             const Props& values, bool shared, const std::string& avatarPath,
                             bool lookupPublic, bool bulk,
                             std::function<void(bool created)> done = {});
    // The same for a contact added in order to block it: private, and shown blocked at once.
    bool AddBlockedRizerod(const Props& values, const std::string& oldId);
    // The server named the new contact's id: it is stored, its values are sent, its
    // password and picture follow, and what was open under oldId moves to it. The lists are
    // refilled unless a bulk addition is on (its end refills them).
    void CompleteNewRizerod(const std::string& oldId, const std::string& newPassword,
                            const std::string& newId, const Props& values, bool shared,
                            const std::string& avatarPath);
    // Writes back a contact edited in a contact window: owner first when the shared flag
    // changed, then the password, the picture and every changed value; a contact that is
    // new (or "temporary") is added instead. False when a call could not be sent, or the
    // picture could not be kept or its upload could not start.
    // With the values the window started from (loaded), only the keys the operator changed
    // there go out: a colleague's later change of a field left alone is not reverted.
    // For a contact that is added, created (when given) hears once how the addition ended,
    // as AddRizerodWithProps's done does (already before the return when it was not sent),
    // with the contact's new id.
    bool SaveRizerod(const Rizerod& edited, bool lookupPublic, const Props* loaded = nullptr,
                     AdditionEnded created = {});
    // Whether SaveRizerod adds the contact rather than changing a stored one: it is not
    // stored, or stored as "temporary".
    bool IsNewRizerod(const Rizerod& edited) const;
    // "deleteRizerod": once it went out the contact becomes "temporary" (it leaves the
    // lists) and is no longer watched on its networks.
    bool DeleteRizerod(const std::string& id);
    // The operator's own password: its digest waits in the login profile until the server
    // confirms it ("updatePassword"). False for fewer than 5 characters, no own contact, or
    // when the call was not sent.
    bool ChangePassword(const std::string& newPassword);
    // A loaded contact of the own private list.
    bool IsPrivateRizerod(std::string_view id) const;
    // The session is ready and the user may edit contacts (private or shared ones).
    bool CanEditRizerods() const;
    // The session is ready and the user may edit this contact: the shared-contacts right for
    // a loaded shared contact, the private-contacts right otherwise.
    bool CanEditRizerod(std::string_view id) const;
    // Sends the account's operators a change ("VAZO0003P" with "ZTOP0018C").
    void AnnounceChange(std::string_view objectId, std::string_view kind,
                        std::string_view action) const;
    // Lowers the count of bulk additions; the last one refills the lists.
    void EndBulkAddition();

    // --- actions on contacts (contacts/rizerod_actions.cpp) ----------------------------------

    // The "mailto:" address of the listed contacts' non-empty "email" values, each followed
    // by "; ". "%", "?" and "#" of a value are percent-encoded, so a value can add no header
    // or attachment to the message. Empty when no contact has an address.
    std::string BuildMailToAddress(const std::vector<std::string>& ids) const;
    // One contact address as it goes into a "mailto:" link: "%", "?" and "#" percent-encoded,
    // everything else (the "@" included) kept. Every mail link to a contact is built here.
    static std::string EncodeMailAddress(std::string_view value);
    // Hands that address to the desktop's mail program; false for none. A mail program that
    // cannot be started is told to the operator over parent (null: the active window).
    bool EmailRizerods(const std::vector<std::string>& ids, void* parent = nullptr) const;
    // Asks, then deletes the contact on the server. A colleague needs the right to manage
    // operators and allowOperators (the users window); without it the operator is told to
    // use that window. False when nothing was deleted; a deletion that could not be sent (no
    // link) is told to the operator and changes nothing.
    bool ConfirmDeleteRizerod(const std::string& id, void* parent, bool allowOperators);
    // The same for several contacts: only those the operator may delete are counted in the
    // question and deleted; with none, the operator is told so. Deletions that could not be
    // sent are told by their count; false when none was deleted.
    bool ConfirmDeleteRizerods(const std::vector<std::string>& ids, void* parent,
                               bool allowOperators);
    // Asks, then blocks or unblocks the contact ("state" "banned" / "normal"). A "temporary"
    // entry becomes a private contact kept only to block it ("delete_unbanned" "1"), which
    // unblocking deletes again. A change that could not be sent (no link) changes nothing
    // and is told to the operator.
    bool BanRizerod(const std::string& id, void* parent);
    // Asks once, then blocks every listed contact not blocked yet; those that could not be
    // sent are told by their count.
    bool BanRizerods(const std::vector<std::string>& ids, void* parent);
    // The blocked contacts the operator may manage, in the list editor; on OK only the
    // changes go to the server: removed names are unblocked, added ones blocked.
    void ShowBanList(void* parent);
    // The blocked contacts the operator may manage (all of them with the right to block
    // shared contacts, else the private ones), sorted by display name.
    std::vector<std::string> GetManagedBlockedRizerods() const;
    // The contact an added ban-list name stands for: the listed one of that name, else the
    // first whose "name", then "nick" equals it exactly, else whose "ZENTRAVO" id equals it
    // without regard to case; empty when none.
    std::string FindRizerodForBanName(const std::string& name) const;
    // The meta-contact window for the contact; on OK the chosen entries' values that the
    // contact lacks are set on it, then the entries are deleted.
    void CreateMetaRizerod(void* parent, const std::string& id);
    // The administrator ("acl" "administrator") to chat with: the first one online, else the
    // last one; empty when there is none.
    std::string FindAdministratorToChat() const;
    // Opens a chat with that administrator; false when there is none.
    bool ChatWithAdministrator();
    // The server's answer to an account creation for login. The bulk-account wizard takes it
    // when it is creating that login; otherwise the operator is told (success: the login and
    // that its details went out by e-mail; failure: to try another address, and the account
    // wizard opens again with the values sent). The values kept pending for the login are
    // dropped either way. Nothing for an empty login.
    void OnOperatorAdded(bool success, const std::string& login);
    // Sends text to the contact on "ZENTRAVO", or when it has no id there on the first
    // network it has one on (the last loaded protocol plug-in first). An empty text, a
    // contact without any id, or a plug-in that is missing or refuses: false, logged, and for
    // the last the operator is told (string 513), or, when refused is given, it is set
    // instead.
    bool SendMessageToRizerod(const std::string& text, const std::string& id, bool flag,
                              bool* refused = nullptr);
    // Without the right to broadcast the operator is told (string 33211). Otherwise the
    // broadcast window opens with the chosen contacts; on OK every recipient but the own
    // contact gets the text, only those not offline when the window asks so. Refused sends
    // are logged each and told once (string 513), however many there were.
    void BroadcastToRizerods(void* parent, const std::vector<std::string>& ids);

    // --- context menus (contacts/rizerod_menus.cpp) ------------------------------------------
    //
    // Each menu is built pruned by the rights and the contact's state (commands whose windows
    // are not there yet are disabled), shown through the installed presenter, and the chosen
    // command runs. x and y are the screen point.

    platform::Menu BuildListRizerodMenu(const std::string& id) const;
    platform::Menu BuildRecentRizerodMenu(const std::string& id) const;
    platform::Menu BuildChatRizerodMenu(const std::string& id) const;
    platform::Menu BuildMultiRizerodMenu(const std::vector<std::string>& ids) const;
    // entry: the conference's contact entry (empty: none).
    platform::Menu BuildConferenceMenu(const std::string& entry, bool isListEntry) const;
    // A heading's menu for its contacts; operatorsHeading: the list is grouped by department.
    platform::Menu BuildHeadingMenu(const std::vector<std::string>& ids,
                                    bool operatorsHeading) const;
    void ShowListRizerodMenu(const std::string& id, const std::string& network, void* parent, int x,
                             int y);
    void ShowRecentRizerodMenu(const std::string& id, const std::string& network, void* parent,
                               int x, int y);
    void ShowRizerodMenu(const std::string& id, void* parent, int x, int y);
    void ShowMultiRizerodMenu(const std::vector<std::string>& ids, void* parent, int x, int y);
    void ShowConferenceMenu(const std::string& groupId, void* parent, bool isListEntry, int x,
                            int y);
    // The heading menu: name is the heading's grouping value (empty for "other contacts").
    void ShowHeadingMenu(const std::string& name, const std::vector<std::string>& ids, void* parent,
                         int x, int y);
    // The contact entry that holds the conference of a chat group: by the chat manager's key
    // for the group ("conference_id"), else by "chat_group_id"; empty when none.
    std::string FindConferenceRizerod(const std::string& groupId) const;
    // The chat group of a conference entry: the chat manager's group for its
    // "conference_id" when it has one, else its "chat_group_id".
    std::string GetRizerodChatGroupId(const std::string& id) const;
    // Keeps a conference in the contact list: the conference entry window, then a private
    // contact with the name, group, "chat_group_id" and "conference_id". False without a
    // group, a window, an OK or when it could not be sent.
    bool NewConferenceRizerod(void* parent, const std::string& groupId, const std::string& title);
    // The same window for an entry: a changed name or group goes to the server.
    bool EditConferenceRizerod(const std::string& id, void* parent);
    // A loaded conference entry is deleted on the server and the lists are filled again.
    bool DeleteRizerodAndRefresh(const std::string& id);
    // A command of a single-contact menu (menuId says which; shown, when given, is that menu
    // as the operator saw it) or of a several-contacts one; true when it did something.
    bool RunRizerodCommand(unsigned command, const std::string& id, const std::string& network,
                           void* parent, unsigned menuId, const platform::Menu* shown = nullptr);
    bool RunMultiRizerodCommand(unsigned command, const std::vector<std::string>& ids,
                                void* parent);

    // --- calls ------------------------------------------------------------------------------

    // The call menu: "Voice call" when the internal account can reach the contact, the
    // contact's phone numbers (40001, 40002, ...), "Add phone number..." and "Hangup". None
    // without a loaded contact, the phone right or telephony.
    std::optional<platform::Menu> BuildCallMenu(const std::string& id) const;
    // The choices of a call combo box (text, command): "Voice call" as above, then the
    // numbers but "Skype", each with the command CallRizerod dials that number for.
    std::vector<std::pair<std::string, int>> GetCallChoices(const std::string& id) const;
    // Asks, then has the phone manager call the contact: the internal account for "Voice
    // call", else the numbered phone value through the external account.
    bool CallRizerod(const std::string& id, unsigned command, void* parent);
    // CallRizerod for a command chosen from a call menu whose item read shown. The numbers
    // are counted in the dictionary's order, so a change arriving while the menu was open
    // can put another number under the chosen item: when the item no longer reads as shown,
    // nobody is called and the operator is told why.
    bool CallChosenNumber(const std::string& id, unsigned command, const std::string& shown,
                          void* parent);
    // The number a numbered phone command of the call menu or the call choices dials (the
    // contact's n-th non-empty "phone" value, "Skype" counted); empty for another command.
    std::string GetCallNumber(const std::string& id, int command) const;

    // --- contact windows (contacts/rizerod_dialogs.cpp) ----------------------------------------

    // A window for a new contact (a fresh id; shared when the operator may edit shared
    // contacts, else private). False when no window could be made.
    bool ShowAddRizerodDialog(void* parent);
    // The same for a new private contact that first takes every value of props (under
    // their keys); publicDataFlag as the caller says.
    bool ShowAddRizerodDialogWithProps(void* parent, const Props& props, bool publicDataFlag);
    // The contact's window on the page: the open one is brought forward, else a new one is
    // made. False for an empty id, a contact that is not loaded or no window.
    bool OpenRizerodDlg(const std::string& id, void* parent, int page);
    // The window now shows a new empty private contact under a fresh id. False for none.
    bool ResetDialogToNewRizerod(RizerodWindow* window);
    // Moves the window of currentId to the contact newId, copied into out. False, nothing
    // moved, when an id is empty, newId is not loaded or no window is open for currentId;
    // false as well when newId has a window already: that one is brought forward instead.
    bool RebindRizerodDlg(Rizerod& out, const std::string& currentId, const std::string& newId);
    // The window open for the id; null when none.
    RizerodWindow* FindRizerodDlg(std::string_view id) const;
    // A closing window withdraws: its own entry goes, never that of another window.
    void UnregisterRizerodDlg(const RizerodWindow* window);
    // The window kept under oldId is now kept under newId and shows that id.
    void MoveRizerodDlgId(const std::string& oldId, const std::string& newId);
    // The ids of the contacts of type "normal", in the order of their names.
    std::vector<std::string> ListNormalRizerods() const;

    // --- groups (contacts/rizerod_groups.cpp) -----------------------------------------------

    // The "group" values in use (non-"temporary" contacts), newest found first, then the
    // built-in groups not yet listed. The count found on contacts.
    int GetGroupNames(std::vector<std::string>& names) const;
    // The distinct "department" values, then the built-in departments not yet listed. The
    // count of distinct values.
    int GetDepartmentNames(std::vector<std::string>& names) const;
    // The distinct values of the property over every contact (an empty one included), in
    // the order found. The count.
    int GetDistinctValues(std::vector<std::string>& values, std::string_view name) const;
    // Every non-"temporary" contact (but the own one) with a value of the property (all of
    // them for an empty name), leaving out the id given.
    std::vector<std::string> GetRizerodsWithProperty(std::string_view name = {},
                                                     std::string_view exclude = {}) const;
    // "group", or "department" / "company" as "RizerodsGroupBy" says.
    static std::string GetGroupingProperty();
    // Groups by the mode (1 group, 2 department, 3 company) and shows the headings.
    void SetGroupBy(int mode);
    void ToggleShowGroups();
    void ToggleShowOffline();
    // Puts the contacts into one group, department or company through the window of the
    // grouping property; nothing without the right to.
    void AssignGroupToRizerods(const std::vector<std::string>& ids, void* parent);
    // Creates (null heading) or edits a group of the property (null: the grouping
    // property): true when the window was confirmed and the change sent.
    bool EditGroup(void* parent, const std::string* heading, const std::string* property);
    // Sets the grouping property of the contacts (privateOnly: of the private ones only) to
    // the value ("" empties it); the number of contacts whose change could not go out.
    int SetGroupValue(std::string_view property, const std::vector<std::string>& ids,
                      const std::string& value, bool privateOnly);
    // Tells the operator how many contacts kept their group because nothing could be sent.
    void TellGroupNotChanged(int unsent, void* parent) const;
    // The operator groups ("getGroupsNames"), id to name.
    void SetGroupNameMap(std::map<std::string, std::string> names)
    {
        m_groupNames = std::move(names);
    }
    void GetGroupNameMap(std::map<std::string, std::string>& names) const { names = m_groupNames; }
    // "All operators" for "0"; the name, or empty for an empty or unknown id.
    std::string GetGroupNameById(std::string_view id) const;
    // Asks for the operator groups' names; the reply replaces them.
    void RequestGroupNames();

private:
    void PruneSingleRizerodMenu(platform::Menu& menu, const std::string& id,
                                platform::UINT menuId) const;
    // A selected contact counts as editable in the several-contacts menu.
    bool IsEditableInMenu(std::string_view id) const;
    // The key of the dictionary entry with that name; empty when there is none.
    std::string KeyOf(std::string_view name) const;
    void WriteGroupStates() const;
    // AddRizerodWithProps, with done told the new contact's id too.
    bool StartAddition(const std::string& newPassword, const std::string& oldId,
                       const Props& values, bool shared, const std::string& avatarPath,
                       bool lookupPublic, bool bulk, AdditionEnded done);

    std::string m_myId;
    std::map<std::string, std::unique_ptr<Rizerod>, std::less<>> m_rizerods;
    std::vector<Property> m_dictionary;
    int m_pendingNotifies = 0;
    int m_loadState = kLoadIdle;
    int m_pendingAdds = 0;
    // A refill of the lists was asked for during a bulk change.
    bool m_listsStale = false;
    std::vector<RizerodList*> m_lists;
    RizerodList* m_mainList = nullptr;
    std::map<std::string, bool, std::less<>> m_groupExpanded;
    std::map<std::string, std::string> m_groupNames;
    std::uintptr_t m_statusWaitTimer = 0;
    std::map<std::string, RizerodWindow*, std::less<>> m_rizerodDialogs;
};

// Who shows the online count: the main window's tab caption and tray tip. online is the
// count of contacts online, all the count of listed contacts. Null removes.
using OnlineCountSink = std::function<void(int online, int all)>;
void SetOnlineCountSink(OnlineCountSink sink);

// The single contact store, built on first use.
RizerodStore& GetRizerodStore();

// "<id>.jpg", the name of a contact's picture on the server; empty for an empty id.
std::string GetAvatarFileName(std::string_view id);
// The name of a contact's cached picture in GetAvatarCacheFolder: GetAvatarFileName
// with "%", "/" and a leading "." percent-encoded, so that an id from another network
// never reaches outside the folder and two ids never share a file; empty for an empty id.
std::string GetAvatarCacheFileName(std::string_view id);
// The folder of the contacts' cached pictures, ".avatars/" in the account's XML folder
// (created on the way, a failure logged): none of the account's other files (the
// operator's default picture, the logos, the lists) is ever in it.
std::string GetAvatarCacheFolder();
// GetAvatarCacheFolder joined with GetAvatarCacheFileName; empty for an empty id.
std::string GetAvatarCachePath(std::string_view id);
// The contact's "status_text" property; empty when none.
std::string GetRizerodStatusText(std::string_view id);

} // namespace vexlo
