/*
 * Fills the settings' notification map and carries it to and from the chat database. Values are
 * layered: the built-in table first, then the general settings, then the database row, so a later
 * source overrides an earlier one. Syncing walks the entries already in the map and adds none, so
 * the defaults have to be stored first.
 */
#include "core/settings/notification_settings.h"

#include "core/program_folders.h"
#include "core/settings/preferences.h"

#include <algorithm>
#include <limits>

namespace vexlo {

namespace {

struct NotificationDefault
{
    const char* name;
    bool enabled;
    bool showPopup;
    int hideTimer;
    const char* soundFile; // in the "Sounds" folder; empty for none
};

constexpr NotificationDefault kDefaults[] = {
    {"NewWebClient", false, true, 8, ""},
    {"LoggingWebClient", true, false, 5, "visitor is logging.wav"},
    {"QueuedVisitor", true, true, 5, "visitor in the queue.wav"},
    {"IncomingChat", true, false, 5, "incoming chat.wav"},
    {"VisitorTransfer", true, true, 0, "chat transfer.wav"},
    {"NewCallback", true, true, 6, "callback request.wav"},
    {"IncomingMessage", true, true, 0, "incoming message.wav"},
    {"IncomingCall", true, true, 0, "ring.wav"},
    {"Dial", true, false, 0, "dial.wav"},
    {"CallTransfer", true, true, 0, "call transfer.wav"},
    {"FileTransfer", true, true, 0, "incoming file.wav"},
};

// The general setting that names an event's sound, and the one that says whether its popup
// shows (null where the event takes none).
struct GeneralSettings
{
    const char* name;
    const char* soundKey;
    const char* popupKey;
};

// VisitorTransfer, CallTransfer and FileTransfer have no row here, so the general settings leave
// their sound and popup choice alone.
constexpr GeneralSettings kGeneral[] = {
    {"IncomingMessage", "Sound_IncomingMessage", "ChatWindowMessagePopup"},
    {"IncomingChat", "Sound_IncomingChat", nullptr},
    {"NewWebClient", "Sound_NewWebClient", "ShowNewVisitorNotify"},
    {"LoggingWebClient", "Sound_LoggingWebClient", nullptr},
    {"IncomingCall", "Sound_IncomingCall", nullptr},
    {"Dial", "Sound_Dial", nullptr},
    {"QueuedVisitor", "Sound_QueuedVisitor", nullptr},
    {"NewCallback", "Sound_NewCallback", nullptr},
};

} // namespace

void SetDefaultNotifications(Preferences& settings)
{
    const std::string sounds = GetProgramFolder(kSoundsFolder);
    for (const NotificationDefault& entry : kDefaults) {
        EventNotifyInfo info;
        info.name = entry.name;
        info.enabled = entry.enabled;
        info.showPopup = entry.showPopup;
        info.hideTimer = entry.hideTimer;
        // Without a file name or a sounds folder the path stays empty, not a bare file name. The
        // two are joined with no separator, so the folder text must end in one.
        info.soundPath =
            *entry.soundFile && !sounds.empty() ? sounds + entry.soundFile : std::string();
        info.repeatTimer = 0;
        // std::move is only a cast here: the name is still whole when it is read as the key, and
        // the assignment empties it afterwards.
        settings.GetNotifications()[info.name] = std::move(info);
    }
    settings.MarkNotificationsSaved();
}

void SyncNotificationSettings(Preferences& settings, ChatsDatabase& database)
{
    for (auto& [name, entry] : settings.GetNotifications()) {
        EventNotifyInfo info = entry;
        for (const GeneralSettings& general : kGeneral) {
            if (name != general.name)
                continue;
            // Taken as it comes: an empty setting also replaces the default sound.
            info.soundPath = settings.GetStringSetting(general.soundKey);
            if (general.popupKey)
                info.showPopup = settings.GetBoolSetting(general.popupKey);
        }
        // A missing table or row, or a failed read, leaves the copy as it is.
        LoadNotificationSetting(info, database);
        // The work is done on a copy, so the map's entry changes once, after both sources have
        // been applied.
        entry = std::move(info);
    }
    settings.MarkNotificationsSaved();
}

void SyncNotificationSettings()
{
    SyncNotificationSettings(GetSettings(), GetChatsDatabase());
}

bool SaveNotificationSettings(const Preferences& settings, ChatsDatabase& database)
{
    bool stored = true;
    // The save stands left of &&, since the other way round one failed row would skip the saving
    // of all later ones.
    for (const auto& [name, entry] : settings.GetNotifications())
        stored = SaveNotificationSetting(entry, database) && stored;
    return stored;
}

bool GetEventNotifyInfo(const Preferences& settings, std::string_view name, EventNotifyInfo& info)
{
    if (name.empty())
        return false;
    // Uses find, so asking for an unknown name does not add an entry.
    const auto& notifications = settings.GetNotifications();
    auto it = notifications.find(name);
    if (it == notifications.end())
        return false;
    info = it->second;
    return true;
}

bool GetEventNotifyInfo(std::string_view name, EventNotifyInfo& info)
{
    return GetEventNotifyInfo(GetSettings(), name, info);
}

// Clamping comes before the multiplication, so the product cannot overflow. With a 32-bit int the
// limit is 2147483 seconds: 3000000 gives 2147483000 ms, 5 gives 5000 and -1 gives 0.
int NotifySecondsToMs(int seconds)
{
    constexpr int kMaxSeconds = std::numeric_limits<int>::max() / 1000;
    return std::clamp(seconds, 0, kMaxSeconds) * 1000;
}

} // namespace vexlo
