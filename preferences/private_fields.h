#pragma once

// The settings that follow the operator from workstation to workstation: private properties
// of the operator's own contact on the server ("protocol_accounts", "account_<key>",
// "settings_<key>", "status_text_<key>", "rss", "settings_rss", "sip", "settings_sip",
// "VEXLO"). Fetched with the stored procedure "getPrivateField", applied to the settings
// object's instant-messaging accounts and written back property by property. Main thread.
//
// Account values are "flag;login;password": an odd flag signs on automatically; below 2 the
// password is enciphered under MakeCipherIdentity(login), 2 or more it is plain (an account
// the server created). A password that does not decipher whole to valid UTF-8 (it was
// enciphered under another login profile) is taken as not deciphered: the account is kept
// with an empty password, not signed on, and its server value is not overwritten until the
// operator types a new password.

#include "core/settings/account.h"
#include "server/proc_manager.h"

#include <cstdint>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

class Preferences;

// What the settings reach above their layer; the shell installs it at start. Empty members
// do nothing.
struct PrivateFieldsHost
{
    // The news panels read the feeds again (the own "rss" property changed).
    std::function<void()> reloadNews;
    // The phone manager registers the external SIP account of the own "sip" property, without
    // messages; only when the operator may use the phone and a provider is loaded.
    std::function<void()> registerSipAccount;
    // The conversation log of this login is loaded (first ready session).
    std::function<void()> loadConversationLog;
    // The protocol images of the contact lists and the status bar panes are refreshed.
    std::function<void()> refreshProtocolImages;
    // The auto-start shortcut follows the setting.
    std::function<void(bool on)> updateAutoStart;
    // Every contact list is filled again.
    std::function<void()> refreshContactLists;
    // A network's plug-in for the protocol {id, name} is created and the gateway told.
    std::function<void(std::uint32_t id, const std::string& name)> addProtocolPlugin;
};
void SetPrivateFieldsHost(PrivateFieldsHost host);
PrivateFieldsHost& GetPrivateFieldsHost();

// Result of a private field: every row (contact id, key, value) is stored on that contact
// locally; with refreshNews the news panels are refreshed after.
class PrivatePropsHandler : public IDataSink
{
public:
    explicit PrivatePropsHandler(bool refreshNews) : m_refreshNews(refreshNews) {}
    void OnResult(const std::string& requestId, Dataset& dataset) override;

private:
    bool m_refreshNews;
};

// Result of the "sip" field: stored, then the external SIP account is registered.
class SipAccountHandler final : public PrivatePropsHandler
{
public:
    SipAccountHandler() : PrivatePropsHandler(false) {}
    void OnResult(const std::string& requestId, Dataset& dataset) override;
};

// Result of an "account_<key>" field: applied to the account map and the plug-in.
class ImAccountHandler final : public IDataSink
{
public:
    explicit ImAccountHandler(std::string protocolKey) : m_protocolKey(std::move(protocolKey)) {}
    void OnResult(const std::string& requestId, Dataset& dataset) override;

private:
    std::string m_protocolKey;
};

// An account value read apart. False unless there are exactly three fields.
struct AccountValue
{
    int flag = 0;
    bool signOn = false;
    std::string login;
    std::string password;   // deciphered (or plain)
    bool deciphered = true; // false: the stored password did not decipher
};
bool ParseAccountValue(std::string_view value, AccountValue* account);

// Empties the account map and asks for "account_"/"settings_" of every protocol plug-in but
// the server's, then "rss", "settings_rss", "sip", "settings_sip"; only names the contact
// dictionary knows are asked for.
void RequestPrivateFields(Preferences& settings);
// A relayed "update_private" notice: the fields are asked for again when it names the own id.
void OnUpdatePrivateNotice(std::string_view objectId);

// The own profile has arrived: the protocol list, the accounts and the status texts.
void ApplyProtocolAccounts(Preferences& settings);
// Sign-out: every gateway network plug-in is shut down (its network signed off) and the
// session's list of networks and its accounts are forgotten, so the next sign-in, maybe of
// another operator, builds them again from its own properties.
void RemoveProtocolAccounts(Preferences& settings);
// The session is ready: on the first ready session the settings and the conversation log
// are loaded again; then the accounts' plug-ins sign on and the SIP account registers.
void ApplyAccountsAfterLogin(Preferences& settings);

// Stores the account under its key; with save also on the server (SaveImAccount).
void SetImAccount(const std::string& key, Preferences& settings, const std::string& login,
                  const std::string& password, bool signOn, bool save);
// Writes "account_<key>" of the own contact: "1" or "0", the login, the enciphered password.
// False, nothing written, for an account whose stored password did not decipher while its
// password is still empty.
bool SaveImAccount(const Account& account);
// The account's stored password did not decipher under this profile (see above).
bool IsAccountUndeciphered(std::string_view key);
// Writes "protocol_accounts" from the settings object's protocol list ("-" when empty).
void SaveProtocolAccountsList(const Preferences& settings);

// The preferences window closed with its settings applied.
void ApplyPreferences(Preferences& settings, bool refreshContactLists);

// The page id of a "ShowPreferencesPage" number (1 privacy .. 8 news; others the general
// page).
int PreferencesPageIdForNumber(int number);

// The preferences window, reached through this interface until it exists.
class PreferencesDlgOpener
{
public:
    virtual ~PreferencesDlgOpener() = default;
    // Opens the window (or brings the open one forward) on the page.
    virtual void ShowPreferencesDlg(void* parent, int pageId, const std::string& initialText) = 0;
};
void SetPreferencesDlgOpener(PreferencesDlgOpener* opener);
PreferencesDlgOpener* GetPreferencesDlgOpener();
// Opens the preferences window through the installed opener; false when there is none.
bool ShowPreferencesDlg(void* parent, int pageId, const std::string& initialText);
// Gives the host service "ShowPreferencesPage" (number, initial text) its body; answers 0.
void RegisterShowPreferencesPageService();
// Gives the host service "GetProtocolAccount" its body: for a record naming the key of a
// network whose account the settings object keeps, fills in that account and the session's
// messenger proxy and answers 1; otherwise answers 0 and leaves the record as it was.
void RegisterProtocolAccountService();

// Own values the server keeps ("sip", "list", "rss", "settings_<key>", "account_<key>"),
// stored while the session is not ready, change only the local copy: the next sign-in brings
// back the server's. The Preferences window collects the settings so lost while it saves, to
// tell the operator; outside a collection nothing is kept.
class ServerKeptCollection
{
public:
    ServerKeptCollection();
    ~ServerKeptCollection();
    ServerKeptCollection(const ServerKeptCollection&) = delete;
    ServerKeptCollection& operator=(const ServerKeptCollection&) = delete;
    // The settings noted since the collection began, each once, in the order noted.
    const std::vector<std::string>& GetLabels() const { return m_labels; }

private:
    friend void NoteServerKeptChange(const std::string& label);
    std::vector<std::string> m_labels;
    ServerKeptCollection* m_previous;
};

// A changed value of the setting shown as label is stored now: when the session is not ready
// it reaches only the local copy, and the open collection, if any, notes the setting.
void NoteServerKeptChange(const std::string& label);

// Tests only: forgets the undeciphered accounts.
void ClearUndecipheredAccounts();

} // namespace vexlo
