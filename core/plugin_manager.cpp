/*
 * Keeps the host's list of plug-ins and what is stored for them by name: settings, bans,
 * preference pages, items and values. Loading adds the server plug-in, moves staged updates into
 * place, then takes each library through its info export, a check, Load and Register. One lock,
 * m_lock, covers the list, the ids, the bans and the settings; methods take it again while already
 * holding it, so it has to be recursive. The preference tables are used without it. The manager is
 * a single global built on demand, and threads that may outlive it reach it through
 * UsePluginManager with a generation number.
 */
#include "core/plugin_manager.h"

#include "core/plugin.h"
#include "core/plugin_download.h"
#include "core/program_folders.h"
#include "core/program_log.h"
#include "core/service_registry.h"
#include "core/session_services.h"
#include "core/text_helpers.h"
#include "platform/module/module.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/win/message.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <optional>
#include <shared_mutex>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vexlo {

namespace {

namespace fs = std::filesystem;

// Plug-in libraries are found by this ending, as the system's "*.dll" once was.
constexpr std::string_view kPluginExtension = ".so";
// Written in lower case because LoadAllPlugins compares it with a lowered file name: "Phone.SO"
// matches too.
constexpr std::string_view kPhonePluginFile = "phone.so";

std::unique_ptr<PluginManager> g_manager;
std::uint64_t g_managerGeneration = 0; // counts the managers built
std::mutex g_managerLock;              // guards the two above
// Held shared while a thread that may outlive the manager uses it, alone while it is freed.
std::shared_mutex g_managerUse;

// The single manager, built when missing; under g_managerLock.
PluginManager& BuiltManagerLocked()
{
    if (!g_manager) {
        g_manager = std::make_unique<PluginManager>();
        // A manager built after DestroyPluginManager gets a number of its own, so work begun under
        // generation 1 does not match generation 2 in UsePluginManager.
        ++g_managerGeneration;
    }
    return *g_manager;
}

PreferencesWindowOpener g_preferencesOpener; // main thread

std::string Utf8(std::u16string_view text)
{
    return platform::Utf16ToUtf8(text);
}

// Keeps a null pointer apart from an empty text: null gives no value, "" gives an empty string.
// The text is copied, so the record no longer depends on the caller's memory.
std::optional<std::u16string> OptionalText(const char16_t* text)
{
    if (!text)
        return std::nullopt;
    return std::u16string(text);
}

// The plug-in libraries of a folder (regular files, links to them included), in name order
// so that the load order does not depend on the file system.
std::vector<std::string> ListLibraries(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // The error code forms do not throw: a missing or unreadable folder gives an empty list, and
    // an error on the way ends the walk with the names found so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // A file called just ".so" has nothing before the ending and is passed over.
        const std::string name = it->path().filename().string();
        // The ending is matched in any case, as the system's file search always did.
        if (name.size() <= kPluginExtension.size() ||
            !LowerAsciiText(name).ends_with(kPluginExtension))
            continue;
        // An error code apart from the loop's: an entry whose type cannot be read is left out
        // without ending the walk.
        std::error_code statError;
        if (fs::is_regular_file(it->path(), statError))
            names.push_back(name);
    }
    // The order is by byte value, so "B.so" comes before "a.so".
    std::sort(names.begin(), names.end());
    return names;
}

// What an update staged for the data folder's plug-ins: every regular file (links to them
// included), in name order. An update brings the files its library goes with (data, images,
// texts), and they take the library's way: left behind, the new library would run with the
// old ones for good. A file still on its way is none of them: a download's temporary or
// backup, a copy the add-on manager has not finished.
std::vector<std::string> ListStagedFiles(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code statError;
        if (!IsPluginFileOnItsWayName(name) && fs::is_regular_file(it->path(), statError))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Copies `from` into a new file beside `to`, then renames that over `to`: the target is
// replaced in one step or not at all, also when the copy fails half-way.
bool CopyOver(const std::string& from, const std::string& to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat info = {};
    // The temporary lies in the target's folder, so the rename at the end stays within one file
    // system. mkstemp replaces the X's in this string, which then holds the real name for the
    // rename and the unlink.
    std::string temp = to + ".XXXXXX";
    int out = -1;
    // When fstat fails, mkstemp is not reached and out stays -1, which tells the steps at the end
    // that there is no temporary to close or remove.
    bool ok = ::fstat(in, &info) == 0 && (out = ::mkstemp(temp.data())) >= 0;
    if (ok) {
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t got = ::read(in, buffer, sizeof buffer);
            if (got == 0)
                break;
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                ok = false;
                break;
            }
            // A write may take less than it was given: of 65536 bytes read, a first write of 40000
            // leaves 25536 for the next round, starting at buffer + 40000.
            for (ssize_t done = 0; ok && done < got;) {
                const ssize_t wrote = ::write(out, buffer + done, static_cast<size_t>(got - done));
                if (wrote < 0 && errno == EINTR)
                    continue;
                // A write of 0 bytes counts as a failure too; otherwise the loop would go round
                // without getting further.
                ok = wrote > 0;
                done += ok ? wrote : 0;
            }
            if (!ok)
                break;
        }
        // mkstemp makes the file readable and writable by its owner alone, so the source's
        // permission bits are put on it. The fsync comes before the rename so that the target's
        // name does not come to stand for data not yet on the disk.
        ok = ok && ::fchmod(out, info.st_mode & 07777) == 0 && ::fsync(out) == 0;
    }
    // close comes first in the expression so that it runs even after a failure; its own error
    // counts, since a late write error may show only here.
    if (out >= 0)
        ok = ::close(out) == 0 && ok;
    ::close(in);
    if (ok)
        ok = ::rename(temp.c_str(), to.c_str()) == 0;
    // Reached after a failed rename as well, so that no half-made copy stays beside the target.
    if (!ok && out >= 0)
        ::unlink(temp.c_str());
    return ok;
}

// Moves a staged file over the installed one. The installed file is never deleted first: a
// move that fails leaves it as it was.
bool MoveIntoPlace(const std::string& from, const std::string& to)
{
    if (::rename(from.c_str(), to.c_str()) == 0)
        return true;
    // Only a move between file systems is worth a copy. After any other error both files stay
    // where they are.
    if (errno != EXDEV)
        return false;
    // Another file system: rename cannot cross it.
    if (!CopyOver(from, to))
        return false;
    ::unlink(from.c_str());
    return true;
}

std::string Numbered(const char* prefix, std::size_t index)
{
    return prefix + std::string("_") + std::to_string(index);
}

// The position n of a name "<prefix>_<n>" written by Numbered; nothing for any other name.
std::optional<std::uint32_t> NumberedPosition(std::string_view name, std::string_view prefix)
{
    // The name needs something after the underscore, so "Plugin_" is refused. The prefix matches
    // in any ASCII case: "plugin_7" gives 7.
    if (name.size() <= prefix.size() + 1 || name[prefix.size()] != '_' ||
        !StartsWithIgnoringAsciiCase(name, prefix))
        return std::nullopt;
    const std::string_view digits = name.substr(prefix.size() + 1);
    std::uint32_t position = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), position);
    // Only the form Numbered writes is taken. "12x" leaves the parser short of the end, 4294967296
    // does not fit 32 bits, and "007" parses as 7 but differs from "7"; reading it as 7 would make
    // the caller look up a name that is not there.
    if (error != std::errc() || end != digits.data() + digits.size() ||
        std::to_string(position) != digits)
        return std::nullopt;
    return position;
}

// The positions of a numbered list to read: those below its "Count". A count of another
// form (text, a negative number kept as its 32 bits, more entries than any list holds) says
// nothing of the list, and reading none would empty it for the next save to store empty:
// the entries that are there are read instead. `names` are the section's names that may be
// entries ("<prefix>_<n>").
std::vector<std::uint32_t> ListPositions(const platform::Registry& registry,
                                         const std::string& section,
                                         const std::vector<std::string>& names, const char* prefix)
{
    // A count of -1 kept as 32 bits reads as 4294967295, far above this limit, and so leads to the
    // entries' names instead of a loop of four billion steps.
    constexpr std::uint32_t kLargestCount = 1000000;
    std::vector<std::uint32_t> positions;
    const platform::ValueType type = registry.GetValueType(section, "Count");
    // No count at all stands for an empty list; the numbered names are not looked at then.
    if (type == platform::ValueType::None)
        return positions;
    const std::uint32_t count = registry.GetDword(section, "Count", 0);
    if (type == platform::ValueType::Dword && count <= kLargestCount) {
        // These positions need not all have an entry, so callers have to skip the ones that read
        // as empty.
        for (std::uint32_t i = 0; i < count; ++i)
            positions.push_back(i);
        return positions;
    }
    LogColor(kLogRed, "The count of the list %s is not a number of entries: its entries are read",
             section.c_str());
    for (const std::string& name : names) {
        if (const std::optional<std::uint32_t> position = NumberedPosition(name, prefix))
            positions.push_back(*position);
    }
    // Sorted first because unique drops only equal neighbours. Two names can give one position, as
    // "Plugin_2" and "plugin_2" do.
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
}

// Static storage, so the span GetServerStatusImageIds hands out stays valid as long as the program
// runs. The first entry, 2114, is also the picture GetServerStatusIconId falls back to.
constexpr std::array<int, 8> kServerStatusImages = {2114, 2029, 2112, 2036, 2113, 2152, 5153, 2118};

} // namespace

// Ids start at the server plug-in's own, so the first one given out must be the server's:
// LoadAllPlugins has to run before any other plug-in is added, or GetServerPlugin would find the
// wrong one.
PluginManager::PluginManager() : m_nextId(kServerPluginId) {}

PluginManager::~PluginManager() = default;

PluginManager::Folders PluginManager::GetDefaultFolders()
{
    // Resolving the Temp folder makes it when missing.
    GetProgramFolder(kTempFolder);
    Folders folders;
    folders.programPlugins = GetProgramFolder(kPluginsFolder);
    folders.userPlugins = GetProgramFolder(kUserPluginsFolder);
    folders.tempPlugins = GetProgramFolder(kTempPluginsFolder);
    folders.phone = GetProgramFolder(kPhoneFolder);
    folders.tempPhone = GetProgramFolder(kTempPhoneFolder);
    folders.program = GetExeDirectory();
    return folders;
}

void PluginManager::LoadAllPlugins(const ServerPluginFactory& createServerPlugin)
{
    LoadAllPlugins(createServerPlugin, GetDefaultFolders());
}

// The order matters: the server plug-in first, for its id, then the program's folder, the phone
// library and last the user's folder, each of the latter two after its staged updates were moved
// in. The lock is held only for the server part; LoadPluginFile takes it again for each library.
void PluginManager::LoadAllPlugins(const ServerPluginFactory& createServerPlugin,
                                   const Folders& folders)
{
    {
        std::lock_guard lock(m_lock);
        // Kept for AddProtocolPlugin and AddProxyIMPlugin, which pass it to their factories.
        m_programFolder = folders.program;
        // The id is used up even when no server plug-in comes of it, so that no other plug-in gets
        // the server's id.
        const int id = m_nextId++;
        std::unique_ptr<Plugin> server;
        if (createServerPlugin)
            server = createServerPlugin(id, folders.program);
        if (server) {
            // The list owns the object; this is a second, plain pointer to it, taken before the
            // move empties `server`. RemovePlugin clears it when the object goes.
            m_serverPlugin = server.get();
            m_plugins.push_back(std::move(server));
            m_serverPlugin->Register();
        }
    }
    // Done before the user's folder is loaded, so that an update staged earlier is what runs from
    // this start on. With true, the files that go with the libraries move too.
    MoveStagedUpdates(folders.tempPlugins, folders.userPlugins, true);
    LoadFolder(folders.programPlugins);
    // Once more: a move that failed before the program's plug-ins loaded gets a second try.
    MoveStagedUpdates(folders.tempPlugins, folders.userPlugins, true);
    MoveStagedUpdates(folders.tempPhone, folders.phone, false);
    // Of the phone folder only the one library is loaded, although every staged library was moved
    // there.
    for (const std::string& name : ListLibraries(folders.phone)) {
        if (LowerAsciiText(name) == kPhonePluginFile)
            LoadPluginFile(folders.phone + name);
    }
    LoadFolder(folders.userPlugins);
}

// Paths are made by plain joining, so both folders must end with a separator.
void PluginManager::MoveStagedUpdates(const std::string& from, const std::string& to,
                                      bool withTheirFiles)
{
    if (from.empty() || to.empty())
        return;
    for (const std::string& name : withTheirFiles ? ListStagedFiles(from) : ListLibraries(from)) {
        // A failed move is logged and the others go on. The staged file stays where it was, for
        // the next attempt.
        const std::string staged = from + name;
        if (!MoveIntoPlace(staged, to + name))
            Log("Failed to move file %s", staged.c_str());
    }
}

void PluginManager::LoadFolder(const std::string& folder)
{
    if (folder.empty())
        return;
    for (const std::string& name : ListLibraries(folder))
        LoadPluginFile(folder + name);
}

// Takes a library from its path to a listed plug-in. Each way out after LoadLibrary succeeded and
// before the plug-in has taken the module must free it, or the library would stay mapped with
// nothing that knows of it.
bool PluginManager::LoadPluginFile(const std::string& path)
{
    if (IsPluginFileLoaded(path)) {
        LogColor(kLogRed, "Failed to load plugin that is currently loaded (%s) ", path.c_str());
        return false;
    }
    // Cleared so that the number logged below belongs to this call and is not left from an earlier
    // one.
    errno = 0;
    const platform::HMODULE module = platform::LoadLibrary(path);
    if (!module) {
        // Read at once, because the logging that follows may change errno.
        const int code = errno;
        LogColor(kLogRed, "Failed to load plugin, LoadLibrary failed #%x (%s) ",
                 static_cast<unsigned>(code), path.c_str());
        Log("%s", platform::GetModuleError().c_str());
        return false;
    }
    const auto pluginInfo =
        reinterpret_cast<PluginInfoFunction>(platform::GetProcAddress(module, PLUGIN_EXPORT_INFO));
    if (!pluginInfo) {
        LogColor(kLogRed, "Failed to find plugin_info method in the plugin (%s)", path.c_str());
        platform::FreeLibrary(module);
        return false;
    }
    // Stays null unless the call fills it. When RunPluginCall reports a failure, the check after
    // it is not reached.
    const PluginInfo* info = nullptr;
    if (!RunPluginCall(PLUGIN_EXPORT_INFO, path, [&] { info = pluginInfo(kPluginHostVersion); }) ||
        !IsValidPluginInfo(info)) {
        LogColor(kLogRed, "Internal plugin error (%s)", path.c_str());
        platform::FreeLibrary(module);
        return false;
    }
    if (info->kind == PLUGIN_KIND_PROTOCOL) {
        // Protocol plug-ins exist only inside the program.
        Log("Trying to load protocol plugin, skipping");
        platform::FreeLibrary(module);
        return false;
    }
    // The nothrow form returns null when memory runs out, which gives this method the chance to
    // free the module; a thrown exception would pass over that.
    std::unique_ptr<Plugin> plugin(new (std::nothrow) Plugin);
    if (!plugin) {
        LogColor(kLogRed, "Failed to create plugin object (%s)", path.c_str());
        platform::FreeLibrary(module);
        return false;
    }
    {
        std::lock_guard lock(m_lock);
        // The plain pointer is taken before the move. The entry is in the list before Load runs,
        // so a call back into the manager on this thread already meets it there.
        Plugin* entry = plugin.get();
        m_plugins.push_back(std::move(plugin));
        // A banned plug-in is still loaded, listed and given an id; only its Register is left out.
        const bool enabled = !IsPluginBanned(info->name);
        // The id goes up only after success, so a library that fails to load leaves its number to
        // the next one.
        if (entry->Load(m_nextId, module, path, enabled)) {
            ++m_nextId;
            if (enabled)
                entry->Register();
            return true;
        }
        // The entry is found by its address and not taken off the end, which holds even if the
        // list grew during Load.
        LogColor(kLogRed, "Failed to setup the plugin (%s)", path.c_str());
        // The library's PluginInfo is the library's own: the object goes, the record stays.
        m_plugins.erase(std::find_if(m_plugins.begin(), m_plugins.end(),
                                     [entry](const auto& p) { return p.get() == entry; }));
    }
    // Freed last, after the block above has destroyed the object that was set up with this module.
    platform::FreeLibrary(module);
    return false;
}

// Adds an entry that has no library behind it: Load gets a null module and an empty path, and
// Register is not called. False does not mean that nothing changed, since a name already listed
// gets its update address stored anew.
bool PluginManager::AddAbstractPlugin(const std::u16string& updateUrl, const std::u16string& name,
                                      const std::u16string& copyright,
                                      const std::u16string& description,
                                      const std::u16string& versionText)
{
    std::lock_guard lock(m_lock);
    if (FindPluginLocked(name)) {
        SetPluginSettingText(name, u"UpdateUrl", updateUrl);
        return false;
    }
    std::unique_ptr<Plugin> plugin(new (std::nothrow)
                                       AbstractPlugin(name, copyright, description, versionText));
    if (!plugin)
        return false;
    Plugin* entry = plugin.get();
    m_plugins.push_back(std::move(plugin));
    // The id is raised further down, after success, so a failed entry does not use one up.
    if (!entry->Load(m_nextId, nullptr, std::string(), true)) {
        m_plugins.pop_back();
        return false;
    }
    SetPluginSettingText(name, u"UpdateUrl", updateUrl);
    ++m_nextId;
    return true;
}

// Adds a protocol plug-in made inside the program, the kind LoadPluginFile turns away. The result
// belongs to the manager; null means no factory, no object, no info or a name already taken.
Plugin* PluginManager::AddProtocolPlugin(const ServerPluginFactory& create)
{
    if (!create)
        return nullptr;
    std::lock_guard lock(m_lock);
    std::unique_ptr<Plugin> plugin = create(m_nextId, m_programFolder);
    if (!plugin)
        return nullptr;
    const PluginInfo* info = plugin->GetInfo();
    // Names have to be unique because lookups go by name and stop at the first match. The new
    // object is destroyed on return and its id is used for the next one.
    if (!info || FindPluginLocked(PluginTextView(info->name)))
        return nullptr;
    ++m_nextId;
    Plugin* entry = plugin.get();
    m_plugins.push_back(std::move(plugin));
    entry->Register();
    return entry;
}

void PluginManager::SetProxyIMPluginFactory(ProxyIMPluginFactory factory)
{
    std::lock_guard lock(m_lock);
    m_proxyFactory = std::move(factory);
}

Plugin* PluginManager::AddProxyIMPlugin(std::uint32_t networkId, const std::string& name)
{
    std::lock_guard lock(m_lock);
    // One plug-in per network: a second request gets the first one back, and the name given with
    // it is not used.
    if (Plugin* listed = FindProxyIMPlugin(networkId))
        return listed;
    std::unique_ptr<Plugin> plugin;
    if (m_proxyFactory) {
        // The folder is empty until LoadAllPlugins has run; the program's own directory stands in
        // for it.
        const std::string path = m_programFolder.empty() ? GetExeDirectory() : m_programFolder;
        plugin = m_proxyFactory(networkId, name, m_nextId, path);
    }
    if (!plugin) {
        Log("No plug-in for the network %s (%u): the instant-messaging gateway is not available.",
            name.c_str(), networkId);
        return nullptr;
    }
    Plugin* entry = plugin.get();
    m_plugins.push_back(std::move(plugin));
    // A second, plain pointer for lookups by network. Whoever takes the plug-in off the list must
    // remove this entry as well.
    m_proxyPlugins[networkId] = entry;
    ++m_nextId;
    entry->Register();
    return entry;
}

Plugin* PluginManager::FindProxyIMPlugin(std::uint32_t networkId)
{
    std::lock_guard lock(m_lock);
    const auto found = m_proxyPlugins.find(networkId);
    return found == m_proxyPlugins.end() ? nullptr : found->second;
}

// Calls Unload on the plug-ins but keeps their objects in the list, so pointers to them stay
// valid. The server plug-in is left out.
void PluginManager::UnloadAllPlugins()
{
    std::lock_guard lock(m_lock);
    for (const auto& plugin : m_plugins) {
        if (plugin.get() != m_serverPlugin)
            plugin->Unload();
    }
}

// The caller holds m_lock. Names must match exactly, case included; a plug-in without info is
// passed over, and of equal names the one added first wins.
Plugin* PluginManager::FindPluginLocked(std::u16string_view name)
{
    for (const auto& plugin : m_plugins) {
        const PluginInfo* info = plugin->GetInfo();
        if (info && PluginTextView(info->name) == name)
            return plugin.get();
    }
    return nullptr;
}

// The lock ends with the call, so the pointer is good only until the plug-in is removed or the
// manager destroyed.
Plugin* PluginManager::FindPlugin(std::u16string_view name)
{
    std::lock_guard lock(m_lock);
    return FindPluginLocked(name);
}

Plugin* PluginManager::GetServerPlugin()
{
    std::lock_guard lock(m_lock);
    // Looks for the id that the constructor reserves and LoadAllPlugins gives out first.
    for (const auto& plugin : m_plugins) {
        if (plugin->GetId() == kServerPluginId)
            return plugin.get();
    }
    return nullptr;
}

std::vector<std::u16string> PluginManager::GetPluginNames(std::uint32_t kind)
{
    std::lock_guard lock(m_lock);
    std::vector<std::u16string> names;
    // Newest first: with the server, A and B added in that order, the result is B, A, server. Kind
    // 0 takes every kind.
    for (auto it = m_plugins.rbegin(); it != m_plugins.rend(); ++it) {
        const PluginInfo* info = (*it)->GetInfo();
        if (info && (kind == 0 || info->kind == kind))
            names.emplace_back(PluginTextView(info->name));
    }
    return names;
}

// A snapshot in the order of adding, so the caller can walk it without holding the lock. The
// plug-ins still belong to the manager.
std::vector<Plugin*> PluginManager::GetPlugins()
{
    std::lock_guard lock(m_lock);
    std::vector<Plugin*> plugins;
    for (const auto& plugin : m_plugins)
        plugins.push_back(plugin.get());
    return plugins;
}

// Compares the paths as text, so a library counts as loaded only under the very spelling it was
// loaded with.
bool PluginManager::IsPluginFileLoaded(const std::string& path)
{
    std::lock_guard lock(m_lock);
    return std::any_of(m_plugins.begin(), m_plugins.end(),
                       [&path](const auto& plugin) { return plugin->GetPath() == path; });
}

void PluginManager::RemoveProxyIMPlugins()
{
    std::lock_guard lock(m_lock);
    for (auto it = m_plugins.begin(); it != m_plugins.end();) {
        Plugin* plugin = it->get();
        if (!plugin->IsProxyIMPlugin()) {
            ++it;
            continue;
        }
        // Shutdown runs while the object is still whole and listed. Its network entry goes next,
        // before the erase destroys it, so that FindProxyIMPlugin is left with no pointer to a
        // freed plug-in.
        plugin->Shutdown();
        std::erase_if(m_proxyPlugins,
                      [plugin](const auto& entry) { return entry.second == plugin; });
        it = m_plugins.erase(it);
    }
}

bool PluginManager::RemovePlugin(std::u16string_view name)
{
    std::lock_guard lock(m_lock);
    Plugin* plugin = FindPluginLocked(name);
    if (!plugin)
        return false;
    // Both plain pointers to the object are dropped before the erase destroys it. The settings and
    // the ban stored under its name are not touched here.
    if (plugin == m_serverPlugin)
        m_serverPlugin = nullptr;
    std::erase_if(m_proxyPlugins, [plugin](const auto& entry) { return entry.second == plugin; });
    m_plugins.erase(std::find_if(m_plugins.begin(), m_plugins.end(),
                                 [plugin](const auto& p) { return p.get() == plugin; }));
    return true;
}

// True means that the download was started, not that the update is in place. Without info or an
// address StartPluginInstall is not called, and the failure is logged.
bool PluginManager::UpdatePlugin(Plugin* plugin)
{
    if (!plugin)
        return false;
    const PluginInfo* info = plugin->GetInfo();
    const std::string address =
        info ? GetSessionServices().GetPluginUpdateUrl(info->name) : std::string();
    const std::string description = PluginTextToUtf8(plugin->GetDescription());
    const bool started = info && !address.empty() && StartPluginInstall(info->version, address);
    Log(started ? "Update plugin: %s (%s)" : "Failed to update plugin: %s (%s)",
        description.c_str(), address.c_str());
    return started;
}

bool PluginManager::IsPluginBanned(const char16_t* name)
{
    if (!name)
        return false;
    std::lock_guard lock(m_lock);
    return std::find(m_banned.begin(), m_banned.end(), std::u16string_view(name)) != m_banned.end();
}

// Newest bans come first; a name already there keeps its place. The list is read when a library is
// loaded, so a ban set here does not stop a plug-in that is already running.
void PluginManager::BanPlugin(std::u16string_view name)
{
    std::lock_guard lock(m_lock);
    if (std::find(m_banned.begin(), m_banned.end(), name) == m_banned.end())
        m_banned.insert(m_banned.begin(), std::u16string(name));
}

bool PluginManager::UnbanPlugin(std::u16string_view name)
{
    std::lock_guard lock(m_lock);
    return std::erase(m_banned, std::u16string(name)) > 0;
}

std::vector<std::u16string> PluginManager::GetBannedPlugins()
{
    std::lock_guard lock(m_lock);
    return m_banned;
}

bool PluginManager::BroadcastPluginCommand(const char16_t* command, std::uintptr_t value)
{
    // The plug-ins' windows live on the main thread and their handlers may call the manager:
    // a broadcast from another thread holding the lock while it waits for them would lock
    // both threads. It runs on the main thread instead, with the lock on the handlers' side.
    if (!platform::IsMainThread() && platform::GetMainThreadId() != 0) {
        // The lambda refers to this call's own arguments, so it depends on RunOnMainThread coming
        // back only after it has run. On the main thread the inner call passes the check above and
        // goes on to the loop.
        platform::RunOnMainThread(
            [&]() -> platform::LRESULT { return BroadcastPluginCommand(command, value); },
            GetServiceRegistryWindow());
        return true;
    }
    // Taken only on this side of the thread check, so a thread waiting for the main thread does
    // not hold it.
    std::lock_guard lock(m_lock);
    if (!command)
        return true;
    for (const auto& plugin : m_plugins) {
        if (const platform::HWND window = plugin->GetWindow())
            SendHostCommand(window, command, value, 0);
    }
    return true;
}

bool PluginManager::SetPluginSetting(const char16_t* plugin, const PluginSettingRecord* record)
{
    if (!plugin || !record)
        return false;
    SetPluginSettingText(plugin, PluginTextView(record->key), PluginTextView(record->value.text));
    return true;
}

// True says that the plug-in has settings, not that the key was found: for a missing key the
// record keeps the value it came with. GetPluginSettingText tells the two apart.
bool PluginManager::GetPluginSetting(const char16_t* plugin, PluginSettingRecord* record)
{
    if (!plugin || !record)
        return false;
    std::lock_guard lock(m_lock);
    auto settings = m_settings.find(plugin);
    if (settings == m_settings.end())
        return false;
    auto value = settings->second.find(std::u16string(PluginTextView(record->key)));
    if (value != settings->second.end())
        AssignPluginText(&record->value.object, value->second);
    return true;
}

void PluginManager::SetPluginSettingText(std::u16string_view plugin, std::u16string_view key,
                                         std::u16string_view value)
{
    std::lock_guard lock(m_lock);
    // Makes the plug-in's table and the key when missing and replaces an old value. The name need
    // not belong to a loaded plug-in.
    m_settings[std::u16string(plugin)][std::u16string(key)] = value;
}

std::optional<std::u16string> PluginManager::GetPluginSettingText(std::u16string_view plugin,
                                                                  std::u16string_view key)
{
    std::lock_guard lock(m_lock);
    auto settings = m_settings.find(std::u16string(plugin));
    if (settings == m_settings.end())
        return std::nullopt;
    auto value = settings->second.find(std::u16string(key));
    if (value == settings->second.end())
        return std::nullopt;
    return value->second;
}

// Bans are replaced as a whole, settings plug-in by plug-in: those without a readable section keep
// what they have in memory. For the bans to count at start, this has to run before LoadAllPlugins.
void PluginManager::LoadPluginSettings(platform::Registry* registry)
{
    if (!registry)
        return;
    std::lock_guard lock(m_lock);
    m_banned.clear();
    for (const std::uint32_t i : ListPositions(
             *registry, "BannedPlugins", registry->EnumValueNames("BannedPlugins"), "Plugin")) {
        const std::u16string name =
            platform::Utf8ToUtf16(registry->GetString("BannedPlugins", Numbered("Plugin", i)));
        // Empty names are gaps in the numbering. Leaving out repeats keeps each ban single, as
        // BanPlugin does.
        if (!name.empty() && std::find(m_banned.begin(), m_banned.end(), name) == m_banned.end())
            m_banned.push_back(name);
    }
    // Each plug-in's section is a key of its own at the top: "Plugin_<n>".
    for (const std::uint32_t i :
         ListPositions(*registry, "Plugins", registry->EnumSubKeys(""), "Plugin")) {
        const std::string section = Numbered("Plugin", i);
        const std::u16string name = platform::Utf8ToUtf16(registry->GetString(section, "Name"));
        const std::vector<std::uint32_t> keys =
            ListPositions(*registry, section, registry->EnumValueNames(section), "Key");
        if (name.empty() || keys.empty())
            continue;
        Settings& settings = m_settings[name];
        // Emptied first, so that a key no longer stored does not live on beside the ones read.
        settings.clear();
        for (const std::uint32_t k : keys) {
            const std::string key = registry->GetString(section, Numbered("Key", k));
            if (!key.empty())
                settings[platform::Utf8ToUtf16(key)] =
                    platform::Utf8ToUtf16(registry->GetString(section, Numbered("Value", k)));
        }
    }
}

void PluginManager::SavePluginSettings(platform::Registry* registry)
{
    if (!registry)
        return;
    // Nothing is deleted from the registry here. After five bans were saved and then three,
    // Plugin_3 and Plugin_4 may still be there; the count of 3 keeps ListPositions from reading
    // them.
    std::lock_guard lock(m_lock);
    // Declared after the lock and so ended before it: the deferral is over while the lists still
    // cannot change.
    platform::Registry::DeferWrites oneWrite(*registry);
    registry->SetDword("BannedPlugins", "Count", static_cast<std::uint32_t>(m_banned.size()));
    for (std::size_t i = 0; i < m_banned.size(); ++i)
        registry->SetString("BannedPlugins", Numbered("Plugin", i), Utf8(m_banned[i]));
    registry->SetDword("Plugins", "Count", static_cast<std::uint32_t>(m_settings.size()));
    std::size_t index = 0;
    for (const auto& [name, settings] : m_settings) {
        const std::string section = Numbered("Plugin", index++);
        if (name.empty())
            continue;
        registry->SetString(section, "Name", Utf8(name));
        registry->SetDword(section, "Count", static_cast<std::uint32_t>(settings.size()));
        std::size_t k = 0;
        for (const auto& [key, value] : settings) {
            // The position goes up before an empty key is skipped, to stay in step with the count.
            // If an empty key comes first of three, the count is 3 and only positions 1 and 2 are
            // written.
            const std::size_t position = k++;
            if (key.empty())
                continue;
            registry->SetString(section, Numbered("Key", position), Utf8(key));
            registry->SetString(section, Numbered("Value", position), Utf8(value));
        }
    }
}

// A page is known by its plug-in and page number. Sending it again changes icon and title but
// keeps its key, so a key handed out earlier still leads to it; the limit applies to new pages
// only.
bool PluginManager::StorePreferencesPage(const ZTPREFERENCESPAGE* page)
{
    if (!page || !page->plugin)
        return false;
    for (auto& [key, stored] : m_pages) {
        if (stored.plugin == page->plugin && stored.page == page->page) {
            stored.icon = page->icon;
            stored.title = OptionalText(page->title);
            return true;
        }
    }
    if (m_pages.size() >= kMaxPreferenceEntries)
        return false;
    // No page is ever erased, so base plus size is always a free key: the third page gets base +
    // 2.
    const auto key = static_cast<unsigned>(kPluginPreferencesBaseKey + m_pages.size());
    m_pages[key] = PreferencesPage{page->plugin, page->page, OptionalText(page->title), page->icon};
    return true;
}

// Works as StorePreferencesPage does, but an item is known by its plug-in and control number
// alone. A plug-in therefore has to give its controls different numbers across all its pages.
bool PluginManager::StorePreferencesItem(const ZTPREFERENCESITEM* item)
{
    if (!item || !item->plugin)
        return false;
    for (auto& [key, stored] : m_items) {
        if (stored.plugin == item->plugin && stored.control == item->control) {
            stored.option = item->option;
            stored.type = item->type;
            stored.value = item->value;
            stored.text = OptionalText(item->text);
            stored.command = OptionalText(item->command);
            return true;
        }
    }
    if (m_items.size() >= kMaxPreferenceEntries)
        return false;
    const auto key = static_cast<unsigned>(kPluginPreferencesBaseKey + m_items.size());
    // The values are given by position, so their order must follow the fields of PreferencesItem.
    m_items[key] =
        PreferencesItem{item->plugin, item->page,  item->control, OptionalText(item->text),
                        item->type,   item->value, item->option,  OptionalText(item->command)};
    return true;
}

bool PluginManager::SetPreferenceValue(const PreferencesPair* pair)
{
    if (!pair || !pair->plugin)
        return false;
    const std::u16string_view value = PluginTextView(pair->value.text);
    // Only a single value is replaced; a list value is always added. Setting control 7 to "a" and
    // then "b" leaves one entry "b" with list 0, and two entries with any other list.
    for (auto& stored : m_values) {
        if (stored.plugin == pair->plugin && stored.control == pair->control && !stored.list &&
            pair->list == 0) {
            stored.value = value;
            return true;
        }
    }
    m_values.push_back(
        PreferencesValue{pair->plugin, pair->control, pair->list != 0, std::u16string(value)});
    return true;
}

bool PluginManager::GetPreferenceValue(PreferencesPair* pair)
{
    if (!pair || !pair->plugin)
        return false;
    // Single and list entries are looked up apart. For a list, the entry added first is the one
    // returned.
    for (const auto& stored : m_values) {
        if (stored.plugin == pair->plugin && stored.control == pair->control &&
            stored.list == (pair->list != 0)) {
            AssignPluginText(&pair->value, stored.value);
            return true;
        }
    }
    return false;
}

// Takes out the control's single value and all its list values alike; the pair's list field plays
// no part.
bool PluginManager::RemovePreferenceValue(const PreferencesPair* pair)
{
    if (!pair || !pair->plugin)
        return false;
    const std::u16string_view plugin(pair->plugin);
    return std::erase_if(m_values, [&](const PreferencesValue& stored) {
               return stored.plugin == plugin && stored.control == pair->control;
           }) > 0;
}

void PluginManager::ShowPluginPreferencesPage(const char16_t* plugin, std::uint32_t page)
{
    const std::u16string_view name = PluginTextView(plugin);
    // The page of that number, else the plug-in's first page, else key 0.
    unsigned key = 0;
    for (const auto& [pageKey, stored] : m_pages) {
        if (stored.plugin != name)
            continue;
        if (stored.page == page) {
            key = pageKey;
            break;
        }
        if (key == 0)
            key = pageKey;
    }
    // A request made while the session is neither ready nor signed out is dropped, not kept for
    // later.
    const SessionServices& session = GetSessionServices();
    if ((session.IsSessionReady() || session.IsSignedOut()) && g_preferencesOpener)
        g_preferencesOpener(key);
}

// The reference outlives the lock, so it suits callers that end before DestroyPluginManager runs;
// other threads go through UsePluginManager. A call after the destruction builds a new, empty
// manager.
PluginManager& GetPluginManager()
{
    std::lock_guard lock(g_managerLock);
    return BuiltManagerLocked();
}

void DestroyPluginManager()
{
    // Declared outside the block so that the manager is destroyed after both locks are released.
    // Were g_managerLock still held, a plug-in that asks for the manager while it goes down would
    // block on it.
    std::unique_ptr<PluginManager> manager;
    {
        // A download's use of it ends first; later ones find it gone.
        std::unique_lock use(g_managerUse);
        // Taken after g_managerUse, the same order as in UsePluginManager; the opposite order in
        // one of them could block both threads.
        std::lock_guard lock(g_managerLock);
        manager = std::move(g_manager);
    }
}

std::uint64_t GetPluginManagerGeneration()
{
    std::lock_guard lock(g_managerLock);
    // Builds the manager if need be, so that the number returned belongs to one that exists.
    BuiltManagerLocked();
    return g_managerGeneration;
}

bool UsePluginManager(std::uint64_t generation, const std::function<void(PluginManager&)>& fn)
{
    // Held until fn returns, which makes DestroyPluginManager wait for it. For the same reason fn
    // must not destroy the manager itself.
    std::shared_lock use(g_managerUse);
    PluginManager* manager = nullptr;
    {
        // Given back before fn runs, so that fn may call GetPluginManager without blocking on its
        // own thread.
        std::lock_guard lock(g_managerLock);
        if (g_manager && g_managerGeneration == generation)
            manager = g_manager.get();
    }
    if (!manager)
        return false;
    fn(*manager);
    return true;
}

// True only when the plug-in's window answers 1; an unknown plug-in, no window or a null command
// gives false. The manager's lock is not held during the call.
bool SendPluginCommand(std::u16string_view plugin, const char16_t* command, std::uintptr_t value,
                       std::uintptr_t data)
{
    Plugin* entry = GetPluginManager().FindPlugin(plugin);
    if (!entry || !command)
        return false;
    const platform::HWND window = entry->GetWindow();
    if (!window)
        return false;
    return SendHostCommand(window, command, value, data) == 1;
}

void SetPreferencesWindowOpener(PreferencesWindowOpener opener)
{
    g_preferencesOpener = std::move(opener);
}

std::uint32_t ParseVersionText(std::u16string_view text)
{
    std::uint32_t version = 0;
    int parts = 0;
    std::size_t pos = 0;
    while (pos <= text.size() && parts < 4) {
        std::size_t dot = text.find(u'.', pos);
        if (dot == std::u16string_view::npos)
            dot = text.size();
        const std::u16string_view part = text.substr(pos, dot - pos);
        pos = dot + 1;
        // An empty part takes no place, so "1..2" reads as "1.2" does: 0x01020000.
        if (part.empty())
            continue;
        // The part's leading digits, as the C library reads a number.
        std::uint32_t number = 0;
        for (const char16_t c : part) {
            if (c < u'0' || c > u'9')
                break;
            // Kept to one byte at each digit, so it cannot overflow or spill into the next part:
            // "300" becomes 44. A part such as "12b" ends at the letter and gives 12.
            number = (number * 10 + static_cast<std::uint32_t>(c - u'0')) % 256;
        }
        version |= number << (8 * (3 - parts));
        ++parts;
    }
    return version;
}

int GetServerStatusIconId(int status)
{
    // While signed in but not yet ready, the session decides and the status is not looked at; the
    // picture is the one that statuses 3 and 4 have. A status without a case, such as 0 or 6, gets
    // 2114.
    const SessionServices& session = GetSessionServices();
    if (session.IsSignedIn() && !session.IsSessionReady())
        return 2181;
    switch (status) {
    case 3:
    case 4:
        return 2181;
    case 5:
        return 2112;
    case 7:
        return 2029;
    case 8:
        return 2152;
    case 10:
        return 2036;
    case 11:
        return 2113;
    case 12:
        return 2118;
    default:
        return 2114;
    }
}

std::span<const int> GetServerStatusImageIds()
{
    return kServerStatusImages;
}

} // namespace vexlo
