/*
 * Turns private server properties of the operator's own contact into local accounts and plug-in
 * sign-ons, and writes accounts back. RequestPrivateFields empties the account map and sends one
 * query per property; each result handler later stores its rows or parses an account value, fills
 * the map and signs the plug-in on. ApplyProtocolAccounts does the same from properties already
 * held locally. Both routes share ParseAccountValue, SetImAccount and the set of undeciphered
 * keys, which SaveImAccount consults before it overwrites anything. The rest applies changed
 * preferences and answers plug-in requests for pages and account data.
 */
#include "preferences/private_fields.h"

#include "contacts/rizerod_store.h"
#include "core/host_services.h"
#include "core/message_box.h"
#include "core/password_crypto.h"
#include "core/plugin.h"
#include "core/plugin_manager.h"
#include "core/program_log.h"
#include "core/service_registry.h"
#include "core/settings/operator_store.h"
#include "core/settings/preferences.h"
#include "core/settings/protocol_list.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "preferences/cipher_identity.h"
#include "sdk/plugin_abi.h"
#include "server/session_context.h"

#include <algorithm>
#include <climits>
#include <map>
#include <set>

namespace vexlo {

namespace {

constexpr std::u16string_view kServerPluginName = u"ZENTRAVO";
constexpr std::string_view kVexloKey = "VEXLO";
constexpr std::uint32_t kSettingsNotSavedTextId = 61349;

// Keys of accounts whose stored password could not be deciphered. A key enters when such a value
// is applied and leaves once a non-empty password is set for it, or when the whole set is cleared
// at sign-out. The transparent comparator lets IsAccountUndeciphered look up a string_view without
// building a string.
std::set<std::string, std::less<>>& UndecipheredAccounts()
{
    static std::set<std::string, std::less<>> keys;
    return keys;
}

PreferencesDlgOpener*& Opener()
{
    static PreferencesDlgOpener* opener = nullptr;
    return opener;
}

const PasswordKeyBuffer& KeyBuffer()
{
    // The lambda runs once, on first use; after that reading and saving share the same constant
    // buffer, so what EncryptPassword writes can be read again by ParseAccountValue.
    static const PasswordKeyBuffer buffer = [] {
        PasswordKeyBuffer b{};
        InitPasswordKeyBuffer(b);
        return b;
    }();
    return buffer;
}

bool HasCurrentProfile()
{
    return GetOperatorStore().GetCurrent() != nullptr;
}

// Cuts at each separator and keeps empty parts, so positions stay meaningful: "1;anna;" gives "1",
// "anna" and "", still three fields. An empty text gives one empty part, not none.
std::vector<std::string> Split(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

// Stores the own contact's property on the server under its dictionary key; the local copy
// follows once the call went out.
void SetMyServerProperty(std::string_view name, const std::string& value)
{
    RizerodStore& store = GetRizerodStore();
    Property field;
    // A name the dictionary does not know is used as the key itself.
    const std::string key = store.FindPropertyByName(&field, name) ? field.key : std::string(name);
    // An empty value is sent as "$"; ApplyProtocolAccounts takes a status text of "$" as no text
    // for the same reason.
    store.SetRizerodProperty(key, store.GetMyId(), value.empty() ? "$" : value);
}

// The own "VEXLO" property follows the login of that network's account.
void KeepVexloLogin(std::string_view key, const std::string& login)
{
    RizerodStore& store = GetRizerodStore();
    // Comparing first avoids another write when the login is unchanged, as when the same account
    // value arrives again.
    if (key == kVexloKey && store.GetMyProperty(kVexloKey) != login)
        store.SetMyProperty(kVexloKey, login);
}

// Null for an empty key, for the server's own plug-in, and for a plug-in that is loaded but is not
// a ProtocolPlugin, which the dynamic_cast turns into null. Callers must test the result.
ProtocolPlugin* FindProtocolPlugin(std::string_view key)
{
    const std::u16string name = platform::Utf8ToUtf16(key);
    if (name.empty() || name == kServerPluginName)
        return nullptr;
    return dynamic_cast<ProtocolPlugin*>(GetPluginManager().FindPlugin(name));
}

// The session's status first (with "SynchronizeIMStatus"), then the connection when the
// account signs on and has both login and password.
void SignOnPlugin(ProtocolPlugin& plugin, const std::string& login, const std::string& password,
                  bool signOn)
{
    SessionContext& session = GetSessionContext();
    if (session.settings.GetBoolSetting("SynchronizeIMStatus"))
        plugin.SetStatus(session.status, nullptr);
    if (!signOn || login.empty() || password.empty())
        return;
    ConnectParams params;
    // The parameters only borrow the characters of login and password; both strings belong to the
    // caller and outlive this call.
    params.login = login.c_str();
    params.password = password.c_str();
    plugin.Connect(&params, true);
}

// Columns are contact id, property key, value. A row is skipped when its contact is not in the
// store or its key is empty; the other rows are still applied.
void StoreRows(const Dataset& dataset)
{
    RizerodStore& store = GetRizerodStore();
    for (int row = 0; row < dataset.rows; ++row) {
        const std::string& id = dataset.GetCell(row, 0);
        const std::string& key = dataset.GetCell(row, 1);
        if (Rizerod* rizerod = store.FindRizerod(id); rizerod && !key.empty())
            rizerod->SetProperty(key, dataset.GetCell(row, 2));
    }
}

void AskField(std::string_view name, IDataSink* sink)
{
    Property field;
    if (!GetRizerodStore().FindPropertyByName(&field, name)) {
        // The query is not sent, so nothing else will take over the handler the caller created
        // with new.
        delete sink;
        return;
    }
    ProcManager::GetInstance().ExecProc(nullptr, "getPrivateField", sink, field.key);
}

} // namespace

void SetPrivateFieldsHost(PrivateFieldsHost host)
{
    GetPrivateFieldsHost() = std::move(host);
}

PrivateFieldsHost& GetPrivateFieldsHost()
{
    static PrivateFieldsHost host;
    return host;
}

// Writes *account only when it returns true, so a caller's record is untouched by a malformed
// value. With the flag read as 3, "3;anna;pw" signs on (3 & 1 is 1) and takes "pw" as it stands,
// because 3 is not below 2; "1;a;b;c" has four fields and is refused.
bool ParseAccountValue(std::string_view value, AccountValue* account)
{
    const std::vector<std::string> fields = Split(value, ';');
    if (fields.size() != 3)
        return false;
    AccountValue parsed;
    parsed.flag = ReadAccountFlags(fields[0]);
    parsed.signOn = (parsed.flag & 1) != 0;
    parsed.login = fields[1];
    if (parsed.flag < 2) {
        // Enciphered under another profile the bytes come out as noise: no such password is
        // used or written back.
        const std::string identity = MakeCipherIdentity(parsed.login);
        // The login is part of the cipher identity, so the password can be read only with the
        // login it was saved under.
        std::string password = DecryptFromBase64(fields[2], identity, KeyBuffer());
        // An empty password field is no failure: the account stays marked as deciphered with an
        // empty password. Otherwise both tests must pass, as noise can happen to be valid UTF-8.
        // On failure the sign-on is dropped too, whatever the flag said.
        if (!fields[2].empty() &&
            (!platform::IsValidUtf8(password) || !DecipheredWhole(fields[2], password, identity))) {
            parsed.deciphered = false;
            parsed.signOn = false;
            password.clear();
        }
        parsed.password = std::move(password);
    } else {
        parsed.password = fields[2];
    }
    *account = std::move(parsed);
    return true;
}

void PrivatePropsHandler::OnResult(const std::string&, Dataset& dataset)
{
    // Stored before the reload, so that the news panels find the new value when they read it.
    StoreRows(dataset);
    if (m_refreshNews && GetPrivateFieldsHost().reloadNews)
        GetPrivateFieldsHost().reloadNews();
}

void SipAccountHandler::OnResult(const std::string& requestId, Dataset& dataset)
{
    // The base class stores the rows first, since the registration works from the "sip" property
    // they carry.
    PrivatePropsHandler::OnResult(requestId, dataset);
    if (GetPrivateFieldsHost().registerSipAccount)
        GetPrivateFieldsHost().registerSipAccount();
}

// Uses only the value in the first row and, unlike the other handlers, does not store the rows on
// the contact. Without rows, without a current profile or with a malformed value, the account map
// and the plug-in stay as they were.
void ImAccountHandler::OnResult(const std::string&, Dataset& dataset)
{
    if (dataset.rows < 1)
        return;
    if (dataset.columns < 3) {
        Log("Private field of %s rejected: %d columns.", m_protocolKey.c_str(), dataset.columns);
        return;
    }
    const std::string value = dataset.GetCell(0, 2);
    if (value.empty() || m_protocolKey.empty() || !HasCurrentProfile())
        return;
    AccountValue account;
    if (!ParseAccountValue(value, &account))
        return;
    Preferences& settings = GetSessionContext().settings;
    if (!account.login.empty()) {
        // Not saved, because the value has just come from the server. The mark below must follow
        // this call: SetImAccount removes it for a non-empty password, while an undeciphered one
        // arrives here empty and is then marked.
        SetImAccount(m_protocolKey, settings, account.login, account.password, account.signOn,
                     false);
        if (!account.deciphered)
            UndecipheredAccounts().insert(m_protocolKey);
        KeepVexloLogin(m_protocolKey, account.login);
    }
    // Reached with an empty login as well; SignOnPlugin then sets at most the status and does not
    // connect.
    if (ProtocolPlugin* plugin = FindProtocolPlugin(m_protocolKey))
        SignOnPlugin(*plugin, account.login, account.password, account.signOn);
}

void RequestPrivateFields(Preferences& settings)
{
    // Accounts come back one by one as the answers arrive; a network without an answer stays
    // without an account.
    settings.GetAccounts().clear();
    for (const std::u16string& name : GetPluginManager().GetPluginNames(1)) {
        if (name == kServerPluginName)
            continue;
        const std::string key = ToUtf8(name);
        AskField("account_" + key, new ImAccountHandler(key));
        AskField("settings_" + key, new PrivatePropsHandler(false));
    }
    // The only request whose handler reloads the news panels.
    AskField("rss", new PrivatePropsHandler(true));
    AskField("settings_rss", new PrivatePropsHandler(false));
    AskField("sip", new SipAccountHandler);
    AskField("settings_sip", new PrivatePropsHandler(false));
}

void OnUpdatePrivateNotice(std::string_view objectId)
{
    const std::string& myId = GetRizerodStore().GetMyId();
    // Before the own id is known it is empty, and an empty object id would otherwise match it.
    if (!myId.empty() && objectId == myId)
        RequestPrivateFields(GetSessionContext().settings);
}

// Works through "key,name" entries joined by ";". For each network not yet known it registers the
// protocol, has its plug-in created, then applies its account and status text from the own
// contact's local properties.
void ApplyProtocolAccounts(Preferences& settings)
{
    RizerodStore& store = GetRizerodStore();
    const std::string list = store.GetMyProperty("protocol_accounts");
    if (!list.empty() && list != "-") {
        for (const std::string& entry : Split(list, ';')) {
            const std::size_t comma = entry.find(',');
            // Both halves must be present: for "abc," the comma is at 3 and 3 + 1 reaches the size
            // of 4, so the entry is skipped, as are ",name" and an entry without a comma.
            if (comma == std::string::npos || comma == 0 || comma + 1 >= entry.size())
                continue;
            // Unescaping comes after the cuts at ";" and ",", so no character it brings back is
            // taken for a separator.
            const std::string key = UnescapeProtocolListField(entry.substr(0, comma));
            const std::string name = UnescapeProtocolListField(entry.substr(comma + 1));
            const std::uint32_t id = ProtocolIdFromKey(key);
            // A known protocol is passed over together with its account and status text. Calling
            // this again therefore adds only new networks, until RemoveProtocolAccounts empties
            // the list.
            if (settings.HasImProtocol(id))
                continue;
            store.AddDictionaryRow(key, key, "im", "");
            settings.AddImProtocol(id, name);
            // Must come before the status text below, which looks the plug-in up by its key.
            if (GetPrivateFieldsHost().addProtocolPlugin)
                GetPrivateFieldsHost().addProtocolPlugin(id, name);
            const std::string value = store.GetMyProperty("account_" + key);
            AccountValue account;
            if (!value.empty() && HasCurrentProfile() && ParseAccountValue(value, &account)) {
                // An account the server created keeps its password plain until it is saved
                // once from here, enciphered.
                const int creator = account.flag >= 2 && key == kVexloKey ? 1 : 0;
                settings.SetIntSetting("ShowVexloAccountCreator", creator, true);
                if (!account.login.empty()) {
                    if (!account.deciphered)
                        UndecipheredAccounts().insert(key);
                    // Saving happens only for a flag of 2 or more, whose password was never
                    // enciphered, so an undeciphered account is never written back from here.
                    SetImAccount(key, settings, account.login, account.password, account.signOn,
                                 creator == 1);
                    KeepVexloLogin(key, account.login);
                }
            }
            const std::string statusText = store.GetMyProperty("status_text_" + key);
            if (!statusText.empty() && statusText != "$") {
                // The converted text is a temporary that lives until SendCommand returns; the
                // plug-in may read it only during the call.
                if (Plugin* plugin = GetPluginManager().FindPlugin(platform::Utf8ToUtf16(key)))
                    plugin->SendCommand(u"SetStatusText", 0,
                                        reinterpret_cast<std::uintptr_t>(
                                            platform::Utf8ToUtf16(statusText).c_str()));
            }
        }
    }
    if (GetPrivateFieldsHost().refreshProtocolImages)
        GetPrivateFieldsHost().refreshProtocolImages();
}

void RemoveProtocolAccounts(Preferences& settings)
{
    GetPluginManager().RemoveProxyIMPlugins();
    // ApplyProtocolAccounts skips protocols still in this list, so leaving them would keep the
    // next operator's accounts from being applied.
    settings.ClearImProtocols();
    settings.GetAccounts().clear();
    // The next operator may use the same networks, and a mark left over would stop an account with
    // an empty password from being saved.
    UndecipheredAccounts().clear();
}

// Replaces the whole entry for the key. Only the sign-on bit is kept as flags, so a server flag of
// 3 becomes 1 and a 2 becomes 0.
void SetImAccount(const std::string& key, Preferences& settings, const std::string& login,
                  const std::string& password, bool signOn, bool save)
{
    Account account;
    account.flags = signOn ? 1 : 0;
    account.protocolKey = key;
    account.login = login;
    account.password = password;
    // A password the operator typed replaces the one that did not decipher.
    if (!password.empty())
        UndecipheredAccounts().erase(key);
    settings.GetAccounts()[key] = account;
    if (save)
        SaveImAccount(account);
}

bool SaveImAccount(const Account& account)
{
    // The value joins its fields with ";": such a login would be read back split otherwise.
    if (account.login.find(';') != std::string::npos) {
        Log("Account %s not saved: its login holds \";\".", account.protocolKey.c_str());
        return false;
    }
    // Both conditions are needed: an account that simply has no password may be saved, and so may
    // a marked one once a password has been entered.
    if (account.password.empty() && IsAccountUndeciphered(account.protocolKey)) {
        Log("Account %s not saved: its password could not be read.", account.protocolKey.c_str());
        return false;
    }
    std::string password;
    if (HasCurrentProfile())
        EncryptPassword(MakeCipherIdentity(account.login), KeyBuffer(), account.password, password);
    // The flag is written as "0" or "1", never 2 or more, so ParseAccountValue will decipher the
    // third field on the way back. An account "anna" that signs on becomes "1;anna;" followed by
    // the enciphered password.
    const std::string value =
        std::string((account.flags & 1) != 0 ? "1" : "0") + ";" + account.login + ";" + password;
    SetMyServerProperty("account_" + account.protocolKey, value);
    KeepVexloLogin(account.protocolKey, account.login);
    return true;
}

namespace {
// The innermost live collection, or null. Each collection remembers the one before it, which makes
// a stack.
ServerKeptCollection*& OpenCollection()
{
    static ServerKeptCollection* open = nullptr;
    return open;
}
} // namespace

ServerKeptCollection::ServerKeptCollection() : m_previous(OpenCollection())
{
    OpenCollection() = this;
}

ServerKeptCollection::~ServerKeptCollection()
{
    // Restores the outer collection. This holds only when collections end in the reverse order of
    // their creation, as local objects do.
    OpenCollection() = m_previous;
}

// Only the innermost collection receives the label. The linear search drops repeats while keeping
// the order in which settings were first noted.
void NoteServerKeptChange(const std::string& label)
{
    ServerKeptCollection* open = OpenCollection();
    if (!open || GetSessionContext().sessionReady ||
        std::find(open->m_labels.begin(), open->m_labels.end(), label) != open->m_labels.end())
        return;
    open->m_labels.push_back(label);
}

bool IsAccountUndeciphered(std::string_view key)
{
    return UndecipheredAccounts().count(key) > 0;
}

void ClearUndecipheredAccounts()
{
    UndecipheredAccounts().clear();
}

void SaveProtocolAccountsList(const Preferences& settings)
{
    GetRizerodStore().SetMyProperty("protocol_accounts", WriteProtocolAccountsList(settings));
}

void ApplyAccountsAfterLogin(Preferences& settings)
{
    SessionContext& session = GetSessionContext();
    if (session.signedOut) {
        settings.LoadAll();
        settings.LoadWindowLayout();
        if (GetPrivateFieldsHost().loadConversationLog)
            GetPrivateFieldsHost().loadConversationLog();
    }
    for (const std::u16string& name : GetPluginManager().GetPluginNames(1)) {
        if (name == kServerPluginName)
            continue;
        const std::string key = ToUtf8(name);
        ProtocolPlugin* plugin = FindProtocolPlugin(key);
        const auto account = settings.GetAccounts().find(key);
        // An account without a loaded protocol plug-in, or a plug-in without an account, is left
        // alone. An undeciphered account does pass, but its empty password and cleared sign-on bit
        // mean it gets the status at most.
        if (!plugin || account == settings.GetAccounts().end())
            continue;
        SignOnPlugin(*plugin, account->second.login, account->second.password,
                     (account->second.flags & 1) != 0);
    }
    if (GetPrivateFieldsHost().registerSipAccount)
        GetPrivateFieldsHost().registerSipAccount();
}

void ApplyPreferences(Preferences& settings, bool refreshContactLists)
{
    // Plug-ins and subscribers hear of the change before anything is written, so a failing write
    // does not hold back the new settings.
    GetPluginManager().BroadcastPluginCommand(u"PreferencesChanged", 0);
    // The host's own subscribers (the main frame re-applies the settings).
    if (const int index = FindEventByName("PreferencesChanged"); index >= 0)
        FireEventOnMainThread(index + 1, 0);
    SaveProtocolAccountsList(settings);
    settings.SaveAll();
    settings.SaveWindowLayout();
    // The settings apply for this run either way; without a word the operator would find
    // the old ones at the next start. What was not written goes with the next write.
    // (A file a newer version wrote is never written: that is said at start and at close.)
    if (const platform::Registry& registry = settings.GetRegistry();
        registry.LastWriteFailed() && !registry.WrittenByNewerVersion())
        ShowMessageBox(FormatResString(kSettingsNotSavedTextId, IsolateText(registry.FilePath())),
                       MB_OK, nullptr, kInformationHeadingId, true);
    if (GetPrivateFieldsHost().updateAutoStart)
        GetPrivateFieldsHost().updateAutoStart(settings.GetIntSetting("AutoStart") != 0);
    if (refreshContactLists && GetPrivateFieldsHost().refreshContactLists)
        GetPrivateFieldsHost().refreshContactLists();
}

int PreferencesPageIdForNumber(int number)
{
    static constexpr int kPages[] = {34153, 34099, 185, 753, 34101, 34482, 34088, 35211};
    // Numbers count from 1 and the table from 0: 1 gives 34153, 8 gives 35211, while 0 or 9 falls
    // through to 34081.
    if (number >= 1 && number <= 8)
        return kPages[number - 1];
    return 34081;
}

// Keeps the bare pointer without taking ownership, so the opener must stay alive while it is
// installed. With null, ShowPreferencesDlg logs and returns false.
void SetPreferencesDlgOpener(PreferencesDlgOpener* opener)
{
    Opener() = opener;
}

PreferencesDlgOpener* GetPreferencesDlgOpener()
{
    return Opener();
}

bool ShowPreferencesDlg(void* parent, int pageId, const std::string& initialText)
{
    if (!Opener()) {
        Log("The preferences window is not available.");
        return false;
    }
    Opener()->ShowPreferencesDlg(parent, pageId, initialText);
    return true;
}

void RegisterShowPreferencesPageService()
{
    SetHostServiceBody(u"ShowPreferencesPage", [](platform::WPARAM value, platform::LPARAM data,
                                                  platform::LPARAM) {
        const auto* text = reinterpret_cast<const char16_t*>(data);
        // A plug-in's number beyond an int names no page: cut down it would open another one.
        const int number =
            value <= static_cast<platform::WPARAM>(INT_MAX) ? static_cast<int>(value) : 0;
        // The substitute 0 lies outside 1 to 8, so a number too large for an int opens the general
        // page.
        ShowPreferencesDlg(nullptr, PreferencesPageIdForNumber(number), PluginTextToUtf8(text));
        return platform::LRESULT{0};
    });
}

namespace {

// The texts "GetProtocolAccount" hands out for one network. A plug-in keeps the pointers
// after the call, so a text is replaced only when its value changed: one that stayed the
// same keeps its place however often it is asked for.
struct ProtocolAccountTexts
{
    std::u16string login;
    std::u16string password;
    std::u16string proxyHost;
    std::u16string proxyUser;
    std::u16string proxyPassword;
};

// Returns a pointer into kept, not into the fresh conversion. Asked twice for "anna", the second
// call finds the texts equal, drops its own copy and returns the same pointer; a changed value
// makes the earlier pointer invalid.
const char16_t* KeptText(std::u16string& kept, const std::string& value)
{
    std::u16string wide = platform::Utf8ToUtf16(value);
    if (wide != kept)
        kept = std::move(wide);
    return kept.c_str();
}

} // namespace

void RegisterProtocolAccountService()
{
    SetHostServiceBody(
        u"GetProtocolAccount",
        [](platform::WPARAM, platform::LPARAM data, platform::LPARAM) -> platform::LRESULT {
            auto* record = ServiceRecord<ProtocolAccountRecord>(data);
            // All refusals come before the first write to the record, so an answer of 0 leaves it
            // unchanged.
            if (!record || !record->protocol)
                return 0;
            const SessionContext& session = GetSessionContext();
            const Preferences::Accounts& accounts = session.settings.GetAccounts();
            const auto account = accounts.find(PluginTextToUtf8(record->protocol));
            if (account == accounts.end())
                return 0;
            // Lives as long as the program, since plug-ins hold pointers into it. A std::map does
            // not move its entries when others are added, so asking about a second network leaves
            // the first one's texts in place.
            static std::map<std::string, ProtocolAccountTexts, std::less<>> kept;
            ProtocolAccountTexts& texts = kept[account->first];
            const LoginInfo& login = session.loginInfo;
            record->login = KeptText(texts.login, account->second.login);
            record->password = KeptText(texts.password, account->second.GetPassword());
            record->flags = account->second.flags;
            // The proxy belongs to the session and is the same for each network; it is still kept
            // per network with the rest of that network's texts.
            record->proxyHost = KeptText(texts.proxyHost, login.messengerProxyHost);
            record->proxyPort = static_cast<std::uint32_t>(login.messengerProxyPort);
            record->proxyUser = KeptText(texts.proxyUser, login.messengerProxyLogin);
            record->proxyPassword = KeptText(texts.proxyPassword, login.messengerProxyPassword);
            return 1;
        });
}

} // namespace vexlo
