/*
 * Supplies the bodies of two host services for phone plug-ins, whose UTF-16 texts arrive as
 * pointers cast to integer message parameters.
 */
#include "telephony/phone_host_services.h"

#include "core/protocol_services.h"
#include "platform/text/text.h"
#include "telephony/callback_manager.h"
#include "telephony/phone_manager.h"

namespace vexlo {

namespace {

platform::LRESULT AddPhone(platform::WPARAM, platform::LPARAM, platform::LPARAM caller)
{
    const auto* name = reinterpret_cast<const char16_t*>(caller);
    // Tested before the conversion, which would otherwise read through a null pointer.
    if (!name || !*name)
        return 1;
    // 0 means success. AddProvider also returns true for a name already listed, so registering
    // twice gives 0 both times.
    return GetPhoneManager().AddProvider(platform::Utf16ToUtf8(name)) ? 0 : 1;
}

// A phone plug-in reports a callback request's state: wParam the state, lParam the id.
platform::LRESULT SetCallbackStatus(platform::WPARAM state, platform::LPARAM id, platform::LPARAM)
{
    return static_cast<platform::LRESULT>(SetCallbackStatusService(
        reinterpret_cast<const char16_t*>(state), reinterpret_cast<const char16_t*>(id)));
}

} // namespace

void InstallPhoneHostServices()
{
    ProvideHostServiceBody(u"AddPhone", AddPhone);
    ProvideHostServiceBody(u"SetCallbackStatus", SetCallbackStatus);
}

} // namespace vexlo
