#include "shell/ui/window_ports.h"

#include "administration/ui/account_wizard_dlg.h"
#include "administration/ui/answers_dlg.h"
#include "administration/ui/roles_dlg.h"
#include "administration/ui/workgroups_dlg.h"
#include "contacts/rizerod_store.h"
#include "contacts/ui/rizerod_card_sources.h"
#include "conversations/ui/chat_call_links.h"
#include "core/message_box.h"
#include "server/session_context.h"
#include "shell/layer_ports.h"
#include "shell/sounds.h"
#include "shell/ui/info_popup.h"
#include "shell/ui/notification_popups.h"
#include "telephony/phone_manager.h"

#include <QPointer>

#include <map>

namespace vexlo {

namespace {

// The incoming-call popups by the handle the phone manager keeps; a popup that closed and
// was freed reads as gone.
std::map<void*, QPointer<InfoPopup>>& CallPopups()
{
    static std::map<void*, QPointer<InfoPopup>> popups;
    return popups;
}

InfoPopup* FindCallPopup(void* handle)
{
    const auto it = CallPopups().find(handle);
    return it == CallPopups().end() ? nullptr : it->second.data();
}

PhoneWindowPort MakePhoneWindowPort()
{
    PhoneWindowPort port;
    port.showIncomingCall = [](int callId, const std::string& remote) -> void* {
        // The caller's contact by name, else the address as the caller gave it.
        RizerodStore& rizerods = GetRizerodStore();
        const std::string id = rizerods.FindRizerodByPhone(remote);
        const std::string shown = id.empty() ? remote : rizerods.GetDisplayName(id);
        InfoPopup* popup = ShowIncomingCallPopup(callId, shown);
        if (popup)
            CallPopups()[popup] = popup;
        return popup;
    };
    port.isPopupShown = [](void* handle) {
        const InfoPopup* popup = FindCallPopup(handle);
        return popup && popup->IsOpen();
    };
    port.closePopup = [](void* handle) {
        if (InfoPopup* popup = FindCallPopup(handle))
            popup->Close();
        CallPopups().erase(handle);
    };
    port.stopSounds = [] { StopSounds(); };
    port.startBeeper = [] { StartBeeper(); };
    port.playDialSound = [] { PlayDialSound(); };
    port.showMessage = [](const std::string& text, std::uint32_t headingId, bool failure) {
        ShowMessageBox(text, MB_OK,
                       static_cast<void*>(GetSessionContext().settings.GetPreferencesWindow()),
                       headingId, failure);
    };
    return port;
}

} // namespace

void InstallWindowPorts()
{
    InstallModelPorts();
    SetAvatarPort(&GetRizerodAvatarPort());
    SetCallLinkPort(&GetChatCallLinks());
    InstallRolesWindow();
    InstallDepartmentWindow();
    InstallAccountWizard();
    SetXmlImportChooser(&GetImportXmlChooser());
    SetPhoneWindowPort(MakePhoneWindowPort());
    SetCallAnswerer(
        [](int callId, bool answer, const std::string& remote, const std::string& rizerodId) {
            GetPhoneManager().AnswerIncomingCall(callId, answer, remote, rizerodId);
        });
}

} // namespace vexlo
