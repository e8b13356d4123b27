#pragma once

// The program's one list of plug-ins and what is kept per plug-in: it loads the plug-in
// libraries at start in a fixed order (after moving downloaded updates into place), refuses
// unsuitable ones with a log line, keeps the names the operator disabled and the settings
// plug-ins store (both saved in the registry), finds plug-ins, sends and broadcasts commands
// to them, keeps the preference pages, controls and values plug-ins add, and unloads them at
// exit.
//
// The list is changed and walked under the manager's re-entrant lock, also while commands
// are broadcast and plug-ins load and unload, so a plug-in may call the manager's look-ups
// meanwhile. The list is used on the main thread and, during a plug-in download, on the
// download thread; the settings and preference stores on the main thread.

#include "sdk/plugin_abi.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::platform {
class Registry;
}

namespace vexlo {

class Plugin;

// The first key of the preference pages and controls; at most kMaxPreferenceEntries each.
inline constexpr unsigned kPluginPreferencesBaseKey = 60000;
inline constexpr std::size_t kMaxPreferenceEntries = 1000;

class PluginManager final
{
public:
    // The folders the start-up sequence reads; every path ends in '/'.
    struct Folders
    {
        std::string programPlugins; // "Plugins" beside the program
        std::string userPlugins;    // "Plugins" in the data folder
        std::string tempPlugins;    // staged updates of userPlugins
        std::string phone;          // the telephony plug-in
        std::string tempPhone;      // staged updates of phone
        std::string program;        // the program's folder: the built-in plug-ins' path
    };
    // The program folders of those kinds (made on the way, with the Temp folder).
    static Folders GetDefaultFolders();

    // Builds the built-in server protocol plug-in and sets it up with the id and path given
    // (CPlugin::Create); null when it cannot be made.
    using ServerPluginFactory =
        std::function<std::unique_ptr<Plugin>(int id, const std::string& path)>;

    // Builds the instant-messaging gateway's protocol plug-in of one network (its id and
    // name), set up with the plug-in id and path given; null when it cannot be made. The
    // gateway installs it; until then no network gets a plug-in.
    using ProxyIMPluginFactory = std::function<std::unique_ptr<Plugin>(
        std::uint32_t networkId, const std::string& name, int id, const std::string& path)>;

    // A stored copy of a plug-in's preference page, control or value.
    struct PreferencesPage
    {
        std::u16string plugin;
        std::uint32_t page = 0;
        std::optional<std::u16string> title;
        std::uintptr_t icon = 0;
    };
    struct PreferencesItem
    {
        std::u16string plugin;
        std::uint32_t page = 0;
        std::uint32_t control = 0;
        std::optional<std::u16string> text;
        std::uint32_t type = 0;
        std::uintptr_t value = 0;
        std::uint32_t option = 0;
        std::optional<std::u16string> command;
    };
    struct PreferencesValue
    {
        std::u16string plugin;
        std::uint32_t control = 0;
        bool list = false;
        std::u16string value;
    };
    using Settings = std::map<std::u16string, std::u16string>;

    PluginManager();
    // Frees the plug-in objects and the stored copies; call UnloadAllPlugins first.
    ~PluginManager();
    PluginManager(const PluginManager&) = delete;
    PluginManager& operator=(const PluginManager&) = delete;

    // --- loading (main thread) -------------------------------------------------------------

    // The start-up sequence: the built-in server protocol plug-in (id 51000, entry 0; without
    // one the id stays reserved), staged updates of the data folder's plug-ins moved into
    // place (every file an update staged, not only its libraries), every library of the program's
    // Plugins folder, the staged updates once more, staged telephony updates, "phone.so" of the
    // Phone folder, every library of the data folder's Plugins folder. Libraries are taken in name
    // order. The current directory is left alone: every path is absolute.
    void LoadAllPlugins(const ServerPluginFactory& createServerPlugin);
    void LoadAllPlugins(const ServerPluginFactory& createServerPlugin, const Folders& folders);
    // Checks and loads one library; false (with a red log line, library closed again) when
    // it is loaded already, cannot be opened, lacks "plugin_info", reports no valid info, is
    // a protocol plug-in (normal colour), or cannot be set up. A banned plug-in is listed and
    // takes an id, but is not started.
    bool LoadPluginFile(const std::string& path);
    // A plug-in confirmed for download: stores its "UpdateUrl" setting; when none of that
    // name is listed also lists an AbstractPlugin (kind 255) with the next id and answers
    // true. Any thread.
    bool AddAbstractPlugin(const std::u16string& updateUrl, const std::u16string& name,
                           const std::u16string& copyright, const std::u16string& description,
                           const std::u16string& versionText);
    // A protocol plug-in that lives in the program and is made after start-up (one per
    // instant-messaging network): the factory builds it with the next id and the program
    // folder as path; it is listed and registered. The plug-in, or null when none was made
    // or its name is listed already. Main thread.
    Plugin* AddProtocolPlugin(const ServerPluginFactory& create);
    // The gateway's protocol plug-in of a network: made by the installed factory with the
    // next id and the program's folder as path, listed, registered (Plugin::Register).
    // Null, with a log line, when no factory is installed or it made nothing; the network's
    // plug-in when one is listed already. Main thread.
    Plugin* AddProxyIMPlugin(std::uint32_t networkId, const std::string& name);
    void SetProxyIMPluginFactory(ProxyIMPluginFactory factory);
    // Shuts every gateway protocol plug-in down (Plugin::Shutdown), deletes it and takes it
    // off the list. Main thread.
    void RemoveProxyIMPlugins();
    // Unloads every plug-in but the built-in server protocol plug-in, in list order. At exit,
    // after SetServiceRegistryClosing: the main thread does not pump meanwhile, and a
    // plug-in's unload that joins a worker waiting in a host call ends because closing
    // answers that call with its refusal.
    void UnloadAllPlugins();

    // --- finding (any thread) ---------------------------------------------------------------

    // The first plug-in whose info name is exactly the name; null when none.
    Plugin* FindPlugin(std::u16string_view name);
    // The first plug-in with id 51000.
    Plugin* GetServerPlugin();
    // The gateway's protocol plug-in of that network; null when none is listed.
    Plugin* FindProxyIMPlugin(std::uint32_t networkId);
    // The info names of the plug-ins of that kind (0: all), last listed first.
    std::vector<std::u16string> GetPluginNames(std::uint32_t kind);
    // The plug-ins in list order.
    std::vector<Plugin*> GetPlugins();
    bool IsPluginFileLoaded(const std::string& path);
    // Removes the first plug-in of that name from the list and frees its object (a library
    // stays loaded). False when none is listed.
    bool RemovePlugin(std::u16string_view name);
    // Starts the update download of the plug-in from its update address, with the
    // installed version of its info; logs "Update plugin: %s (%s)" (description, address)
    // when it started, else "Failed to update plugin: %s (%s)". Whether it started.
    bool UpdatePlugin(Plugin* plugin);

    // --- the banned list -------------------------------------------------------------------

    // False for null; else whether the name is banned (exact).
    bool IsPluginBanned(const char16_t* name);
    // Puts the name at the front of the list when it is not there yet.
    void BanPlugin(std::u16string_view name);
    // False when the name was not banned.
    bool UnbanPlugin(std::u16string_view name);
    std::vector<std::u16string> GetBannedPlugins();

    // --- commands ---------------------------------------------------------------------------

    // Sends the command with the value and data 0 to every plug-in that has a window, in list
    // order, ignoring the answers. True. From another thread it runs on the main thread while
    // the caller waits.
    bool BroadcastPluginCommand(const char16_t* command, std::uintptr_t value);

    // --- settings (main thread) -------------------------------------------------------------

    // key = value in the plug-in's settings; false for a null name or record.
    bool SetPluginSetting(const char16_t* plugin, const PluginSettingRecord* record);
    // Assigns the key's value to the record's text (kept when the key is missing); false for
    // a null name or record, or a plug-in without settings.
    bool GetPluginSetting(const char16_t* plugin, PluginSettingRecord* record);
    // The same for the program's own parts.
    void SetPluginSettingText(std::u16string_view plugin, std::u16string_view key,
                              std::u16string_view value);
    std::optional<std::u16string> GetPluginSettingText(std::u16string_view plugin,
                                                       std::u16string_view key);

    // The registry layout: "BannedPlugins" (Count, Plugin_0...), "Plugins" (Count) and one
    // "Plugin_%d" section per plug-in with settings (Name, Count, Key_0/Value_0...). Nothing
    // happens without a registry.
    void LoadPluginSettings(platform::Registry* registry);
    void SavePluginSettings(platform::Registry* registry);

    // --- preference pages, controls and values (main thread) --------------------------------

    // A page of the same plug-in and number is updated (icon, title); otherwise a copy is
    // stored under 60000 + the page count. False for a null name or at 1000 pages.
    bool StorePreferencesPage(const ZTPREFERENCESPAGE* page);
    // A control of the same plug-in and number is updated (option, type, value, text,
    // command; its page stays); otherwise a copy is stored under 60000 + the control count.
    // False for a null name or at 1000 controls.
    bool StorePreferencesItem(const ZTPREFERENCESITEM* item);
    // Replaces the first stored value of the same plug-in and control when both list flags
    // are 0; otherwise appends a copy. False for a null pair or name.
    bool SetPreferenceValue(const PreferencesPair* pair);
    // Assigns the first stored value of the same plug-in, control and list flag.
    bool GetPreferenceValue(PreferencesPair* pair);
    // Removes every value of the plug-in's control, whatever its list flag; false when none.
    bool RemovePreferenceValue(const PreferencesPair* pair);
    // Opens the preferences window at the plug-in's page (its first page when the number is
    // unknown, key 0 when it has none) when the session is ready or signed out.
    void ShowPluginPreferencesPage(const char16_t* plugin, std::uint32_t page);

    const std::map<unsigned, PreferencesPage>& GetPreferencesPages() const { return m_pages; }
    const std::map<unsigned, PreferencesItem>& GetPreferencesItems() const { return m_items; }
    const std::vector<PreferencesValue>& GetPreferencesValues() const { return m_values; }
    // The preferences window's save pass writes the values of the controls here.
    std::vector<PreferencesValue>& GetPreferencesValues() { return m_values; }

private:
    // Moves the staged libraries over the installed ones; withTheirFiles moves every other
    // staged file too (the data folder's plug-ins, whose updates bring more than a library).
    void MoveStagedUpdates(const std::string& from, const std::string& to, bool withTheirFiles);
    void LoadFolder(const std::string& folder);
    Plugin* FindPluginLocked(std::u16string_view name);

    std::recursive_mutex m_lock; // guards the list, the banned list and the settings
    int m_nextId;
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    Plugin* m_serverPlugin = nullptr;
    std::string m_programFolder; // the built-in plug-ins' path
    ProxyIMPluginFactory m_proxyFactory;
    std::map<std::uint32_t, Plugin*> m_proxyPlugins; // network id -> listed plug-in
    std::vector<std::u16string> m_banned;
    std::map<std::u16string, Settings> m_settings;
    std::map<unsigned, PreferencesPage> m_pages;
    std::map<unsigned, PreferencesItem> m_items;
    std::vector<PreferencesValue> m_values;
};

// The single manager, built on first use; DestroyPluginManager frees it (at exit, after
// UnloadAllPlugins).
PluginManager& GetPluginManager();
void DestroyPluginManager();

// For a thread that may outlive the manager (a plug-in download, whose thread is not
// joined): which manager is the single one now (built when missing), and fn run with that
// manager only while it exists. DestroyPluginManager waits for a run in progress, so fn
// must not wait for the main thread. Whether fn ran.
std::uint64_t GetPluginManagerGeneration();
bool UsePluginManager(std::uint64_t generation, const std::function<void(PluginManager&)>& fn);

// Sends a command with sender "ZENTRAVO" to the plug-in of that name; true when it answered 1.
// False when it is not listed, has no window or the command is null. Any thread.
bool SendPluginCommand(std::u16string_view plugin, const char16_t* command, std::uintptr_t value,
                       std::uintptr_t data);

// Opens the preferences window at a page key (keys from 60000 on are the plug-in pages);
// the preferences window installs it. Main thread.
using PreferencesWindowOpener = std::function<void(unsigned pageKey)>;
void SetPreferencesWindowOpener(PreferencesWindowOpener opener);

// "1.2.3.4" packed one byte per part, first in the top byte; each part modulo 256, empty parts
// skipped, missing parts 0. Compares with PluginInfo versions.
std::uint32_t ParseVersionText(std::u16string_view text);

// The icon resource of the server protocol's status (2181 while signing in).
int GetServerStatusIconId(int status);
// The icon resources of the server protocol's image list, in order.
std::span<const int> GetServerStatusImageIds();

} // namespace vexlo
