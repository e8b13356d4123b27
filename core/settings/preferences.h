#pragma once

// The settings object: a map from setting keys to texts, filled with the defaults, overlaid
// with the values stored in the registry section "Settings", read everywhere through typed
// getters and written back (single keys also at once). One object for the process
// (GetSettings(); the session record holds it as GetSessionContext().settings). Main thread.

#include "core/chat_database.h"
#include "core/settings/account.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::platform {
class Registry;
}

namespace vexlo {

class AddinManagerDlg;
class PreferencesDlg;

// The server host that new login profiles and the setting "DefaultServerAddress" start
// with.
inline constexpr const char* kBuiltInServerHost = "localhost";

class Preferences final
{
public:
    using Settings = std::map<std::string, std::string, std::less<>>;
    // The instant-messaging accounts of the signed-in operator by protocol key.
    using Accounts = std::map<std::string, Account, std::less<>>;
    // The notification setting of each event by event name (preferences/notification_settings.h).
    using Notifications = std::map<std::string, EventNotifyInfo, std::less<>>;

    // Reads the install-for-current-user flag, then stores the defaults (SetDefaultSettings).
    explicit Preferences(platform::Registry& registry);
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    // The map itself: callers that store texts set them directly.
    void SetAt(const std::string& key, const std::string& value) { m_settings[key] = value; }
    bool Lookup(std::string_view key, std::string* value) const;
    bool RemoveKey(std::string_view key);
    const Settings& GetSettings() const { return m_settings; }

    // The value, empty when the key is missing.
    std::string GetStringSetting(std::string_view key) const;
    // False and 0 when the key is missing; otherwise the text read as a decimal integer
    // (leading blanks, an optional sign, the leading digits; no digits give 0).
    bool GetIntSetting(std::string_view key, int* value) const;
    int GetIntSetting(std::string_view key) const;
    // True only when the key is present and its text reads as exactly 1 ("1", "01", " 1").
    bool GetBoolSetting(std::string_view key) const;
    // Stores "%d" of the value; with writeThrough also writes the key to the registry.
    void SetIntSetting(const std::string& key, int value, bool writeThrough);

    // Writes one key's value as a text value of section "Settings"; nothing for a missing
    // key. Registry failures are not reported.
    void WriteSettingToRegistry(std::string_view key);
    // A non-empty stored text replaces the key's value; an empty or missing one keeps it.
    void LoadSettingFromRegistry(const std::string& key);
    // The default text of a key that has one ("Language", "MaxOfflineWebClients", ...);
    // empty for any other key.
    static std::string GetDefaultText(std::string_view key);

    // Empties the map and stores the defaults of every setting key (three of them, the
    // ribbon keys, are also written to the registry at once), then the notification
    // defaults.
    void SetDefaultSettings();

    // At start (and when a session first becomes ready): every key now in the map takes its
    // stored value (LoadSettingFromRegistry), then the plug-in manager reads its sections,
    // then the login profiles are loaded.
    void LoadAll();
    // Writes every key of the map to "Settings", then the plug-in manager's sections, then
    // the login profiles, as one write of the registry file; last the notification settings
    // into the chat database.
    void SaveAll();
    // The main frame's normal layout (and, when saving, the column layouts of the main
    // view's lists), through the frame; nothing while there is no main frame.
    void LoadWindowLayout();
    void SaveWindowLayout();

    // What a plug-in gets for a setting name: "LanguageString" gives GetLanguageCode, any
    // other name the key's value. False when the key is not in the map.
    bool GetSettingsProperty(std::string_view name, std::string* value) const;

    // "pl", "tr", "cs" from the low 16 bits of "Language" (1045, 1055, 1029); else "en".
    std::string GetLanguageCode() const;

    // The registry value "InstallForCurrentUser" of section "InstallOptions" was "1" when
    // the object was built.
    bool IsInstallForCurrentUser() const { return m_installForCurrentUser; }

    // The instant-messaging networks of the account, in insertion order, no id twice.
    void AddImProtocol(std::uint32_t id, const std::string& name);
    void RemoveImProtocol(std::uint32_t id);
    bool HasImProtocol(std::uint32_t id) const;
    void ClearImProtocols() { m_imProtocols.clear(); }

    // The registry access through which the login profiles and plug-in settings are kept.
    platform::Registry& GetRegistry() const { return m_registry; }

    Accounts& GetAccounts() { return m_accounts; }
    const Accounts& GetAccounts() const { return m_accounts; }

    Notifications& GetNotifications() { return m_notifications; }
    const Notifications& GetNotifications() const { return m_notifications; }
    // What the chat database holds as far as this run knows: the defaults until the stored
    // rows are read, then what was read or last saved. SaveAll writes the notification
    // rows only when they differ, so a run that never read them (no sign-in) does not write
    // its defaults over the operator's stored choices.
    void MarkNotificationsSaved() { m_savedNotifications = m_notifications; }
    bool NotificationsChangedSinceSaved() const { return m_notifications != m_savedNotifications; }

    // The open preferences window, or null (main thread).
    PreferencesDlg* GetPreferencesWindow() const { return m_preferencesWindow; }
    void SetPreferencesWindow(PreferencesDlg* window) { m_preferencesWindow = window; }
    // The open add-ons manager, or null. Reached from other threads too: hold the mutex
    // while using or replacing it.
    std::mutex& GetAddinManagerMutex() { return m_addinManagerMutex; }
    AddinManagerDlg* GetAddinManager() const { return m_addinManager; }
    void SetAddinManager(AddinManagerDlg* window) { m_addinManager = window; }

    struct ImProtocol
    {
        std::uint32_t id;
        std::string name;
    };
    const std::vector<ImProtocol>& GetImProtocols() const { return m_imProtocols; }

private:
    Settings m_settings;
    Accounts m_accounts;
    Notifications m_notifications;
    Notifications m_savedNotifications;
    platform::Registry& m_registry;
    PreferencesDlg* m_preferencesWindow = nullptr;
    AddinManagerDlg* m_addinManager = nullptr; // guarded by m_addinManagerMutex
    bool m_installForCurrentUser = false;
    std::mutex m_addinManagerMutex;
    std::vector<ImProtocol> m_imProtocols;
};

// The key of an instant-messaging protocol: the fixed key of networks 1 to 3 ("VEXLO",
// "MSN", "ICQ"), otherwise "proxyim_" + id + "_" + name ("proxyim_12_Jabber").
std::string MakeProtocolKey(std::uint32_t id, std::string_view name);
// The id of a key: a fixed key compared exactly (case included), or the decimal number
// between "proxyim_" and the next "_" (its leading digits); 0 for anything else.
std::uint32_t ProtocolIdFromKey(std::string_view key);

// Gives the host service "GetSettingsProperty" its body: the session's settings answer
// through Preferences::GetSettingsProperty. Main thread, after the host services exist.
void RegisterSettingsPropertyService();

// The program's settings object over the program's registry, made on first use.
Preferences& GetSettings();

} // namespace vexlo
