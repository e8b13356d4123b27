#pragma once

// The window messages other parts of the program post to the main window
// (GetMainWindow(), core/host_window.h), with the records they carry. A record posted with
// a message is allocated by the poster and belongs to the receiver from then on: the
// receiver frees it, also when it does nothing with it. PostRecord posts and, when the post
// fails or the window goes before it handles the message, frees the record itself, so no
// record is ever lost or freed twice.

#include "platform/win/message.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vexlo {

// WM_OPERATOR_ADDED (WM_USER + 12) belongs to the server link (server/sign_in_handlers.h).
// A telephony event: wParam the event (kPhoneEvent...), lParam a PhoneEventRecord. Posted,
// never sent: the SIP library calls back on its own thread, and a send would wait for a main
// thread that may itself be waiting on the library.
inline constexpr platform::UINT WM_PHONE_EVENT = platform::WM_USER + 13;
// A contact's picture was downloaded: wParam a std::string with the contact id.
inline constexpr platform::UINT WM_AVATAR_READY = platform::WM_USER + 14;
// A property of an instant-messaging network arrived: lParam an ImPropertyRecord.
inline constexpr platform::UINT WM_IM_PROPERTY = platform::WM_USER + 15;
// Notifications of the tray icon: wParam the icon id, lParam the mouse message.
inline constexpr platform::UINT WM_TRAY_NOTIFY = 0x273D;

// Telephony events.
inline constexpr int kPhoneEventIncomingCall = 1;
inline constexpr int kPhoneEventHangUp = 2;
inline constexpr int kPhoneEventLogout = 3;

struct PhoneEventRecord
{
    int callId = -1;           // the SIP library's call id (incoming call, hang-up)
    std::string remoteAddress; // the calling party as shown: its name, else its address
    std::string remoteUri;     // the calling party's address, which a call-back dials
    int accountId = -1;        // the SIP account (logout)
};

struct ImPropertyRecord
{
    std::uint32_t networkId = 0;
    bool found = false; // false: the gateway has no such property (value empty)
    std::string name;
    std::string value;
};

// Posts the message with the record as lParam (or, with recordInWParam, as wParam and
// `other` as lParam). True when posted: the receiver owns the record. False when the window
// is gone: the record has been freed here.
template <typename Record>
bool PostRecord(platform::HWND window, platform::UINT message, std::uintptr_t other,
                std::unique_ptr<Record> record, bool recordInWParam = false)
{
    Record* raw = record.get();
    const auto address = reinterpret_cast<std::uintptr_t>(raw);
    // A window destroyed before it handles the message frees the record through this.
    auto dropped = [raw] { delete raw; };
    const bool posted =
        recordInWParam ? platform::PostMessage(window, message, address,
                                               static_cast<platform::LPARAM>(other), dropped)
                       : platform::PostMessage(window, message, other,
                                               static_cast<platform::LPARAM>(address), dropped);
    if (posted)
        record.release();
    return posted;
}

// The receiver's side: takes ownership of what a message carries (null stays null).
template <typename Record> std::unique_ptr<Record> TakeRecord(std::uintptr_t address)
{
    return std::unique_ptr<Record>(reinterpret_cast<Record*>(address));
}

} // namespace vexlo
