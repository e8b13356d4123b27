#pragma once

// What the server link asks of the settings kept on the server (the own contact's private
// fields): the preferences subsystem implements it and the shell installs it at start-up
// (InstallModelPorts). Until then nothing happens. Main thread.

#include <string_view>

namespace vexlo {

class PreferencesPort
{
public:
    virtual ~PreferencesPort() = default;
    // A relayed notice that the private fields of the contact objectId changed: they are
    // read again when it is the own contact.
    virtual void OnUpdatePrivateNotice(std::string_view objectId) = 0;
};

// The installed settings (borrowed, kept for the life of the process); null puts the
// stand-in back.
void SetPreferencesPort(PreferencesPort* port);
// The installed settings, else a stand-in that does nothing.
PreferencesPort& GetPreferencesPort();

} // namespace vexlo
