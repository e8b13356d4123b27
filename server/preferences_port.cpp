/*
 * Keeps one borrowed pointer to the installed port; without it, or after a null is set, callers
 * get a shared object that ignores notices.
 */
#include "server/preferences_port.h"

namespace vexlo {

namespace {

class NoPreferences final : public PreferencesPort
{
public:
    void OnUpdatePrivateNotice(std::string_view) override {}
};

NoPreferences g_noPreferences;
PreferencesPort* g_preferences = nullptr; // main thread

} // namespace

void SetPreferencesPort(PreferencesPort* port)
{
    g_preferences = port;
}

PreferencesPort& GetPreferencesPort()
{
    return g_preferences ? *g_preferences : g_noPreferences;
}

} // namespace vexlo
