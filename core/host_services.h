#pragma once

// The host services: the named functions through which plug-ins (and a few parts of the
// program) reach the application, registered on the service bus at start, and the four host
// events. A service receives the value and data of the caller's command record and the
// sender's name (const char16_t*, null when a part of the program calls without one); it
// answers 0 when done and 1 when refused, except "GetSettingsProperty" and
// "GetProtocolAccount", which answer 1 when they found something. A record passed in data
// begins with its size, which must be its sizeof exactly. Every service runs on the main
// thread.
//
// Some services do the work of parts that install their body when they start
// (SetHostServiceBody); until then such a service answers as refused, writes nothing, and
// logs once that it is not available. A posted service ("AsyncSetProtocolStatus",
// "AsyncUpdateProtocolPluginImageList") still frees the record its caller handed over.

#include "core/popup_handler.h"
#include "core/service_registry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

// The number of host services.
inline constexpr std::size_t kHostServiceCount = 62;
// The exit command that "System/Close" posts to the main window.
inline constexpr platform::WPARAM kExitCommandId = 32788;

// On the main thread, once at start before the plug-ins load: sets up the bus
// (ServiceRegistryInit), registers the 62 services in table order, then creates the host
// events "OnEvent", "OnCommand", "LanguageChanged" and "PreferencesChanged".
void RegisterHostServices();

// The service names in table order.
std::vector<std::u16string> GetHostServiceNames();

// Gives a host service the body of the part that does its work, replacing what answered
// before (null goes back to the built-in answer). False for a name that is not a host
// service, and for "System/HandleMessage", which the server link registers itself.
bool SetHostServiceBody(std::u16string_view name, ServiceFunction body);

// A posted call of `name` that will never run (the program closes, or the bus is gone):
// frees the record that the service would have freed, as the service without its part
// does. True when it did.
bool FreeUnrunHostServiceRecord(std::u16string_view name, platform::LPARAM data);

// The record a service was handed in data when its size field is that record's size
// exactly; null otherwise.
template <typename Record> Record* ServiceRecord(platform::LPARAM data)
{
    auto* record = reinterpret_cast<Record*>(data);
    return record && record->size == sizeof(Record) ? record : nullptr;
}

// The name of the plug-in that called a service (handed in extra); null when a part of the
// program called without one.
inline const char16_t* ServiceSender(platform::LPARAM extra)
{
    return reinterpret_cast<const char16_t*>(extra);
}

// A plug-in's notification popup ("CreateInfoBar"): its popup kind is the button set, its
// popup value the icon (0 keeps the information icon); a pressed button goes back to the
// plug-in as its command.
class InfoBarHandler final : public PopupHandler
{
public:
    InfoBarHandler(std::uint32_t popupKind, std::uint32_t popupValue, std::u16string plugin,
                   std::u16string command);

    std::uint32_t GetPopupKind() const { return m_popupKind; }
    std::uint32_t GetPopupValue() const { return m_popupValue; }
    const std::u16string& GetPlugin() const { return m_plugin; }
    const std::u16string& GetCommand() const { return m_command; }

    // Main thread: sends the command to the plug-in with value 0 and data = the button, when
    // plug-in and command names are both set.
    void OnButton(int button);
    void OnResult(int buttonId) override { OnButton(buttonId); }

private:
    std::uint32_t m_popupKind;
    std::uint32_t m_popupValue;
    std::u16string m_plugin;
    std::u16string m_command;
};

} // namespace vexlo
