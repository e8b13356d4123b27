#pragma once

// What the signed-in session needs of the main frame and the windows it owns: showing the
// operator's status, the login dialog and its progress text, information popups, the
// scheduled-event notice, the icons of the communicator mode, the protocols' status panes,
// and the frame's own steps when the session is ready. The main frame implements it and
// installs itself with SetSessionFrame; without one (headless) nothing is shown, and the
// popups go to the popup presenter or the program log. Main thread.

#include <memory>
#include <string>
#include <string_view>

namespace vexlo {

class PopupHandler;

class SessionFrame
{
public:
    virtual ~SessionFrame() = default;

    // The operator status (5, 7, 10, 11, 12) on the status button, menus and tray.
    virtual void UpdateStatusUI(int status) = 0;
    // Shows the login dialog or brings it to the front.
    virtual void ShowLoginDialog() = 0;
    // A progress text on the open login dialog; nothing when it is closed.
    virtual void SetLoginProgressText(const std::string& text) = 0;
    // Destroys the login dialog, when open, and forgets it.
    virtual void CloseLoginDialog() = 0;
    // The preferences window, when open, asks to save or drop its changes and is destroyed.
    virtual void ClosePreferencesWindow() = 0;
    // The frame's own steps once the session is ready (status display, panels, pending
    // remote command).
    virtual void OnSessionReady() = 0;
    // An information popup with the caption on top and the text below; the popup keeps the
    // handler (ShowInfoPopup, core/popup_handler.h).
    virtual void ShowInfoPopup(std::unique_ptr<PopupHandler> handler, const std::string& text,
                               const std::string& caption) = 0;
    // The one "Scheduled event" notice window, created or brought to the front.
    virtual void ShowScheduledEventDlg() = 0;
    // The product icons of the mode on the main and compact windows and their commands.
    virtual void ApplyCommunicatorMode(bool on) = 0;
    // A protocol's state (or the operator's status) changed: its status panes follow.
    virtual void RefreshProtocolStatus(std::u16string_view protocol, int state) = 0;
    // The account's logo files or branding properties changed: the logo panels show them.
    virtual void RefreshLogoPanel() {}
    // The counts of the tray's tooltip (visitors, callbacks, online contacts) changed.
    virtual void UpdateTrayTip() {}
};

// The frame (borrowed; null removes it).
void SetSessionFrame(SessionFrame* frame);
SessionFrame* GetSessionFrame();

// ShowInfoPopup on the frame; without a frame the popup presenter's, and without that the
// caption and text are logged.
void ShowSessionInfoPopup(std::unique_ptr<PopupHandler> handler, const std::string& text,
                          const std::string& caption);

} // namespace vexlo
