/*
 * Keeps the program's settings as text in one map in memory, between the built-in defaults and the
 * registry's "Settings" section. The constructor fills the map with defaults, LoadAll lays the
 * stored values over them, and SaveAll writes the whole map back together with plugin settings,
 * login profiles and changed notification rows. LoadAll walks only keys already in the map, so the
 * defaults have to come first. Numbers and flags are converted from text at every read. The rest
 * handles the list of IM protocols, the conversion between protocol ids and keys, and a host
 * service through which plugins read a setting.
 */
#include "core/settings/preferences.h"

#include "core/host_services.h"
#include "core/main_frame_interface.h"
#include "core/plugin.h"
#include "core/plugin_manager.h"
#include "core/program_folders.h"
#include "core/settings/im_network_table.h"
#include "core/settings/notification_settings.h"
#include "core/settings/operator_store.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace vexlo {

namespace {

constexpr std::string_view kSettingsSection = "Settings";

// Decimal text as the runtime's text-to-integer conversion reads it: leading blanks, an
// optional sign, then the leading digits; no digits give 0, overflow saturates.
int TextToInt(std::string_view text)
{
    // For example, " -42x" gives -42 and "abc" gives 0.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Stopping here keeps long digit runs from overflowing value. The limit is INT_MAX + 1 so
        // that "-2147483648" still comes out exactly; without a sign the same digits are clamped
        // to 2147483647.
        if (value > static_cast<long long>(INT_MAX) + 1)
            break;
    }
    if (negative)
        value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

std::string IntToText(int value)
{
    // The longest result, "-2147483648", needs 11 characters and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return text;
}

// These keys start as "1", which GetBoolSetting reads as true. Being listed in one of these tables
// also puts a key into the map, where LoadAll and SaveAll find it.
constexpr const char* kDefaultOn[] = {
    "IdleTracker",
    "SynchronizeIMStatus",
    "AutoInviteTimeEnabled",
    "ChatWindowConferenceId",
    "SoundEnabled",
    "LiteMode",
    "AutoLogin",
    "Autoenter",
    "ChatWindowStack",
    "ChatWindowSounds",
    "ChatWindowShowTimestamp",
    "ChatWindowMessagePopup",
    "AutoStart",
    "FilterVisitorGroups",
    "FilterVisitorStatus",
    "VisitorsPreview",
    "VisitorsDetails",
    "Dock",
    "QuickStart",
    "Communicator",
    "ShowNewVisitorNotify",
    "RizerodsShowGroups",
    "RizerodsShowOffline",
    "PrivateChatStart",
    "ShowAddInProtocolManager",
    "ShowIdentity",
    "ShowChatProfile",
    "ShowChatHistoryPreview",
    "EnableEmoticons",
    "ShowPrechatDetails",
    "UseDefaultPhoneForCallback",
    "HideBannedRizerods",
    "CalendarShowMyEvents",
    "CalendarShowGroupEvents",
    "CalendarShowDepartmentEvents",
    "CalendarShowCompanyEvents",
    "CalendarShowPublicEvents",
    "CalendarShowOtherEvents",
    "DayView",
    "Reminder",
    "TipAtStartUp",
};

// These start as "0": false as a flag, zero as a number.
constexpr const char* kDefaultOff[] = {
    "AutoInvite",
    "AutoInvitePagesEnabled",
    "OnlyFriendsChat",
    "ChatWindowClientId",
    "TopMost",
    "AutoHide",
    "FullScreen",
    "CloseTransferDialog",
    "RizerodsNewFlags",
    "NewVisitorsColumnOrder",
    "ShowVexloAccountCreator",
    "UseChatLargeFont",
    "UseBeeperOnIncomingCall",
    "UseLDAP",
    "TipIndex",
    "LogFileNumber",
};

// Present but empty: Lookup and GetIntSetting report these keys as found, unlike a key missing
// from the map.
constexpr const char* kDefaultEmpty[] = {
    "Sound_NewWebClient",
    "Sound_LoggingWebClient",
    "Sound_QueuedVisitor",
    "Sound_NewCallback",
    "Style",
    "LastTicketType",
    "PhoneCaptureDevice",
    "PhonePlaybackDevice",
    "VideoCaptureDevice",
    "StopChatMessage",
    "LastpersonalInvite",
    "KerberosServer",
    "KerberosService",
    "DefaultPhone",
    "CollapsedVisitors",
    "CollapsedCustomers",
    "CollapsedCallback",
    "CollapsedMetaRizerod",
};

struct TextDefault
{
    const char* key;
    const char* value;
};

// Used both to fill the map and by GetDefaultText. Numbers are kept as decimal text, as in the map
// itself.
constexpr TextDefault kDefaultTexts[] = {
    {"Language", "1033"},
    {"IdleTrackerTime", "900"},
    {"AutoInviteTime", "60"},
    {"AutoInvitePages", "2"},
    {"MaxOfflineWebClients", "100"},
    {"Theme", "6"},
    {"RibbonStyle", "34634"},
    {"RizerodsFlag", "6"},
    {"RizerodsGroupBy", "2"},
    {"KerberosPort", "4444"},
    {"DefaultServerAddress", kBuiltInServerHost},
    {"TimeScale", "30"},
    {"WorkWeek", "62"},
    {"FirstDay", "2"},
    {"DayStart", "540"},
    {"DayEnd", "960"},
};

// File names only; SetDefaultSettings puts the sounds folder in front.
constexpr TextDefault kDefaultSounds[] = {
    {"Sound_IncomingMessage", "incoming message.wav"},
    {"Sound_IncomingChat", "incoming chat.wav"},
    {"Sound_IncomingCall", "ring.wav"},
    {"Sound_Calling", "calling.wav"},
    {"Sound_Dial", "dial.wav"},
};

} // namespace

// Built on the first call. Code that runs inside the constructor must use the object it is handed,
// as SetDefaultNotifications is, because calling this function again while the static is being
// built is undefined behaviour.
Preferences& GetSettings()
{
    static Preferences settings(platform::Registry::Instance());
    return settings;
}

// Leaves the object with defaults only; stored values arrive with LoadAll. The install option is
// read once, and any text other than "1" counts as false.
Preferences::Preferences(platform::Registry& registry)
    : m_registry(registry),
      m_installForCurrentUser(registry.GetString("InstallOptions", "InstallForCurrentUser") == "1")
{
    SetDefaultSettings();
}

// A null value just tests for the key. When the key is missing, the caller's text is left
// untouched, whereas GetIntSetting sets its output to 0.
bool Preferences::Lookup(std::string_view key, std::string* value) const
{
    auto it = m_settings.find(key);
    if (it == m_settings.end())
        return false;
    if (value)
        *value = it->second;
    return true;
}

// Removes the key from memory only. A value already in the registry stays there, and SaveAll no
// longer writes the key.
bool Preferences::RemoveKey(std::string_view key)
{
    auto it = m_settings.find(key);
    if (it == m_settings.end())
        return false;
    m_settings.erase(it);
    return true;
}

// A missing key and an empty value look the same here; Lookup tells them apart.
std::string Preferences::GetStringSetting(std::string_view key) const
{
    auto it = m_settings.find(key);
    return it != m_settings.end() ? it->second : std::string();
}

// The result says whether the key exists, not whether its text is a number: "abc" gives true and
// 0.
bool Preferences::GetIntSetting(std::string_view key, int* value) const
{
    auto it = m_settings.find(key);
    const bool found = it != m_settings.end();
    if (value)
        *value = found ? TextToInt(it->second) : 0;
    return found;
}

int Preferences::GetIntSetting(std::string_view key) const
{
    int value = 0;
    GetIntSetting(key, &value);
    return value;
}

// Only the number 1 is true, so "2" and "true" are both false.
bool Preferences::GetBoolSetting(std::string_view key) const
{
    auto it = m_settings.find(key);
    return it != m_settings.end() && TextToInt(it->second) == 1;
}

// The map is changed first because the write-through takes its text from there. Without
// writeThrough the value reaches the registry at the next SaveAll.
void Preferences::SetIntSetting(const std::string& key, int value, bool writeThrough)
{
    m_settings[key] = IntToText(value);
    if (writeThrough)
        WriteSettingToRegistry(key);
}

void Preferences::WriteSettingToRegistry(std::string_view key)
{
    auto it = m_settings.find(key);
    if (it != m_settings.end())
        m_registry.SetString(kSettingsSection, it->first, it->second);
}

// An empty or absent stored value keeps what is in memory. Unlike LoadAll, this can bring in a key
// that has no default.
void Preferences::LoadSettingFromRegistry(const std::string& key)
{
    std::string stored = m_registry.GetString(kSettingsSection, key);
    if (!stored.empty())
        m_settings[key] = std::move(stored);
}

// Covers kDefaultTexts alone: "SoundEnabled" gives an empty text here although its default is "1".
std::string Preferences::GetDefaultText(std::string_view key)
{
    for (const auto& entry : kDefaultTexts) {
        if (key == entry.key)
            return entry.value;
    }
    return {};
}

// Drops every value in memory, including changes not yet saved, before filling in the defaults.
void Preferences::SetDefaultSettings()
{
    m_settings.clear();
    for (const auto& entry : kDefaultTexts)
        m_settings[entry.key] = entry.value;
    // Without a sounds folder the sound settings become empty rather than bare file names. Folder
    // and name are joined as they are, so the folder text has to end with its separator.
    const std::string sounds = GetProgramFolder(kSoundsFolder);
    for (const auto& entry : kDefaultSounds)
        m_settings[entry.key] = sounds.empty() ? sounds : sounds + entry.value;
    // Stored "0" first and "1" later in the course of the defaults: "1" is what counts.
    m_settings["PrivateChatsSave"] = "0";
    for (const char* key : kDefaultOn)
        m_settings[key] = "1";
    for (const char* key : kDefaultOff)
        m_settings[key] = "0";
    for (const char* key : kDefaultEmpty)
        m_settings[key] = "";
    m_settings["PrivateChatsSave"] = "1";
    // The ribbon's state is not kept from one run to the next: these go back to their
    // defaults in the registry on every start.
    SetIntSetting("MinimizeRibbon", 0, true);
    // Writing through is what makes the reset last: LoadAll runs later and would otherwise bring
    // the previous run's value back from the registry.
    SetIntSetting("MinimizeLiteRibbonNew", 1, true);
    SetIntSetting("QuickAccessBelowRibbon", 0, true);
    SetDefaultNotifications(*this);
}

void Preferences::LoadAll()
{
    // Values are replaced in place and no key is added, so a stored key that is not in the map is
    // not picked up.
    for (auto& [key, value] : m_settings) {
        std::string stored = m_registry.GetString(kSettingsSection, key);
        if (!stored.empty())
            value = std::move(stored);
    }
    GetPluginManager().LoadPluginSettings(&m_registry);
    // This also makes the default profile current if none is. On a repeated call the store refuses
    // ids it already holds and logs each, so loaded profiles are not refreshed.
    GetOperatorStore().Load(m_registry);
}

void Preferences::SaveAll()
{
    // One write of the registry file for everything, instead of one per key.
    platform::Registry::DeferWrites batch(m_registry);
    // Defaults are written along with changed values. After one save, a non-empty default is a
    // stored value, and changing it in the tables no longer affects that user.
    for (const auto& [key, value] : m_settings)
        m_registry.SetString(kSettingsSection, key, value);
    GetPluginManager().SavePluginSettings(&m_registry);
    GetOperatorStore().Save(m_registry);
    // Rows not stored stay marked as changed: the next save tries them again, instead of the
    // old rows coming back at the next sign-in.
    if (NotificationsChangedSinceSaved() && SaveNotificationSettings(*this, GetChatsDatabase()))
        MarkNotificationsSaved();
}

void Preferences::LoadWindowLayout()
{
    if (MainFrameInterface* frame = GetMainFrameInterface())
        frame->ApplyNormalLayout(m_registry, true);
}

void Preferences::SaveWindowLayout()
{
    // Without a main frame nothing is saved, so this has to run while the frame still exists.
    if (MainFrameInterface* frame = GetMainFrameInterface()) {
        frame->ApplyNormalLayout(m_registry, false);
        frame->SaveListLayouts();
    }
}

bool Preferences::GetSettingsProperty(std::string_view name, std::string* value) const
{
    // Computed from "Language" on each request and checked before the map, so a stored key of this
    // name would not be seen.
    if (name == "LanguageString") {
        if (value)
            *value = GetLanguageCode();
        return true;
    }
    return Lookup(name, value);
}

std::string Preferences::GetLanguageCode() const
{
    int language = 0;
    if (!GetIntSetting("Language", &language))
        return "en";
    // The low 16 bits of a Windows locale id hold the language; the bits above, such as the sort
    // order, are ignored. Thus 66581 (65536 + 1045) still gives "pl", and the default 1033 falls
    // through to "en".
    switch (language & 0xFFFF) {
    case 1045:
        return "pl";
    case 1055:
        return "tr";
    case 1029:
        return "cs";
    default:
        return "en";
    }
}

// Keeps ids unique: adding an id again is ignored, even with another name.
void Preferences::AddImProtocol(std::uint32_t id, const std::string& name)
{
    if (!HasImProtocol(id))
        m_imProtocols.push_back({id, name});
}

void Preferences::RemoveImProtocol(std::uint32_t id)
{
    auto it = std::find_if(m_imProtocols.begin(), m_imProtocols.end(),
                           [id](const ImProtocol& p) { return p.id == id; });
    if (it != m_imProtocols.end())
        m_imProtocols.erase(it);
}

bool Preferences::HasImProtocol(std::uint32_t id) const
{
    return std::any_of(m_imProtocols.begin(), m_imProtocols.end(),
                       [id](const ImProtocol& p) { return p.id == id; });
}

// A network in the table gets its fixed key and the name is ignored. An id 7 outside the table
// with the name "chat" gives "proxyim_7_chat".
std::string MakeProtocolKey(std::uint32_t id, std::string_view name)
{
    for (const auto& network : ImNetworkTable) {
        if (network.id == id)
            return std::string(network.key);
    }
    return "proxyim_" + std::to_string(id) + "_" + std::string(name);
}

// The reverse of MakeProtocolKey; 0 means the key was not recognised.
std::uint32_t ProtocolIdFromKey(std::string_view key)
{
    for (const auto& network : ImNetworkTable) {
        if (network.key == key)
            return network.id;
    }
    constexpr std::string_view kPrefix = "proxyim_";
    if (key.substr(0, kPrefix.size()) != kPrefix)
        return 0;
    // The first underscore after the prefix ends the number, so the name may hold more of them:
    // "proxyim_12_a_b" gives 12. A key without that underscore, or with nothing before it, gives
    // 0.
    const std::size_t end = key.find('_', kPrefix.size());
    if (end == std::string_view::npos || end == kPrefix.size())
        return 0;
    // Ids are written unsigned, so they are read back unsigned: the key of any id gives that
    // id again.
    const std::string_view digits = key.substr(kPrefix.size(), end - kPrefix.size());
    // The check above guarantees at least one character here. A signed number wraps to unsigned:
    // "-1" gives 4294967295.
    if (digits[0] < '0' || digits[0] > '9')
        return static_cast<std::uint32_t>(TextToInt(digits));
    std::uint64_t id = 0;
    // Limiting the id at each step keeps the next multiplication within 64 bits, so any longer
    // number ends as 4294967295. Reading stops at the first character that is no digit.
    for (std::size_t i = 0; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i)
        id = std::min<std::uint64_t>(id * 10 + static_cast<unsigned>(digits[i] - '0'), UINT32_MAX);
    return static_cast<std::uint32_t>(id);
}

void RegisterSettingsPropertyService()
{
    // The first argument points to the UTF-16 name and the second to the text to fill; the third
    // is unused.
    SetHostServiceBody(u"GetSettingsProperty", [](platform::WPARAM value, platform::LPARAM data,
                                                  platform::LPARAM) {
        const auto* name = reinterpret_cast<const char16_t*>(value);
        auto* text = reinterpret_cast<PluginText*>(data);
        if (!name || !text)
            return platform::LRESULT{0};
        // Emptied before the lookup so that an unknown name does not leave the caller's old text
        // in place. The result 1 with an empty text means the setting exists but is empty.
        AssignPluginText(text, u"");
        std::string setting;
        if (!GetSettings().GetSettingsProperty(PluginTextToUtf8(name), &setting))
            return platform::LRESULT{0};
        AssignPluginText(text, platform::Utf8ToUtf16(setting));
        return platform::LRESULT{1};
    });
}

} // namespace vexlo
