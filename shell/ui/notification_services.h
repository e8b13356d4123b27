#pragma once

// What the main frame sets up for the notifications while it lives: the popup windows'
// presenter, the sound output and where the idle monitor learns of the user's input. Main
// thread.

#include <memory>

namespace vexlo {

namespace platform::ui {
class LastInputTracker;
}

class InfoPopups;
class QtSoundOutput;

class NotificationServices final
{
public:
    NotificationServices();
    // Uninstalls them, closes what is still shown and frees the idle monitor.
    ~NotificationServices();
    NotificationServices(const NotificationServices&) = delete;
    NotificationServices& operator=(const NotificationServices&) = delete;

private:
    std::unique_ptr<InfoPopups> m_popups;
    std::unique_ptr<QtSoundOutput> m_sounds;
    std::unique_ptr<platform::ui::LastInputTracker> m_input;
};

} // namespace vexlo
