/*
 * Installs the popup presenter, the sound output and the idle monitor's input source on
 * construction, and takes them down in a fixed order on destruction.
 */
#include "shell/ui/notification_services.h"

#include "platform/ui/last_input.h"
#include "shell/idle_monitor.h"
#include "shell/ui/info_popup.h"
#include "shell/ui/sound_output.h"

namespace vexlo {

NotificationServices::NotificationServices()
    : m_popups(std::make_unique<InfoPopups>()), m_sounds(std::make_unique<QtSoundOutput>()),
      m_input(std::make_unique<platform::ui::LastInputTracker>())
{
    platform::ui::LastInputTracker* input = m_input.get();
    SetIdleInputSource([input] { return input->GetLastInputTick(); });
}

NotificationServices::~NotificationServices()
{
    FreeIdleMonitor();
    // The installed lambda holds a bare pointer to the tracker, so it goes before m_input is
    // reset.
    SetIdleInputSource(nullptr);
    m_popups.reset();
    // Popups still up go with their handlers.
    for (InfoPopup* popup : InfoPopup::GetPopups())
        delete popup;
    m_sounds.reset();
    m_input.reset();
}

} // namespace vexlo
