#pragma once

// The notification setting of every event that announces itself (EventNotifyInfo): whether
// it is announced, whether a popup shows and for how long, which sound plays and how often
// it repeats. They live in the settings object's notification map, start from built-in
// defaults, take the general settings' sound and popup choices and the rows of the chat
// database once the operator is signed in, and go back to the database with the settings.
// Main thread.

#include "core/chat_database.h"

#include <string_view>

namespace vexlo {

class Preferences;

// The eleven events, in the order of their defaults.
inline constexpr const char* kNotificationEvents[] = {
    "NewWebClient", "LoggingWebClient", "QueuedVisitor", "IncomingChat", "VisitorTransfer",
    "NewCallback",  "IncomingMessage",  "IncomingCall",  "Dial",         "CallTransfer",
    "FileTransfer",
};

// Stores the default of every event (sounds from the program's "Sounds" folder), replacing
// an entry of the same name.
void SetDefaultNotifications(Preferences& settings);

// After sign-in: each entry takes the sound (and popup flag) that the general settings name
// for it, then the event's row of the chat database when there is one. Database failures
// leave the entry as the settings made it.
void SyncNotificationSettings(Preferences& settings, ChatsDatabase& database);
// The same for the session's settings and chat database.
void SyncNotificationSettings();

// Writes every entry to the chat database (a failed row does not stop the others); true when
// every row was stored.
bool SaveNotificationSettings(const Preferences& settings, ChatsDatabase& database);

// Copies the event's entry; false, info untouched, for an empty or unknown name.
bool GetEventNotifyInfo(const Preferences& settings, std::string_view name, EventNotifyInfo& info);
// The same from the session's settings.
bool GetEventNotifyInfo(std::string_view name, EventNotifyInfo& info);

// A setting's seconds (time shown, repeat time) as a timer's milliseconds. The seconds come
// from the settings window or the chat database, any number: past what a timer can hold
// (24.8 days) it is that longest time, never a product that wrapped round to a short one;
// below 0 it is 0.
int NotifySecondsToMs(int seconds);

} // namespace vexlo
