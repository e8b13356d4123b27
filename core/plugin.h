#pragma once

// The host's side of the plug-in channel: its record of one plug-in (Plugin), a plug-in
// known only from a downloaded descriptor (AbstractPlugin), the base of the protocol
// plug-ins that live in the program (ProtocolPlugin), and the command records the host
// sends through the channel.
//
// Ownership of a command record the host sends: it is built on the heap
// (NewHostCommandRecord) and freed exactly once, by the window procedure of a plug-in that
// lives in the program (PluginWindowProc frees every record it receives, sent or posted),
// or by the sender when the send returns, for any other window (a plug-in library's window
// only reads the record during the call). SendHostCommand applies this rule.

#include "core/plugin_images.h"
#include "platform/module/module.h"
#include "platform/win/message.h"
#include "sdk/plugin_abi.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vexlo {

struct ConnectParams;

// The host's name as the sender of its commands.
inline constexpr char16_t kHostSenderName[] = u"ZENTRAVO";
// The id of the built-in server protocol plug-in; plug-ins added later count up from it.
inline constexpr int kServerPluginId = 51000;
// What the host hands to plugin_info (6.0.0.2).
inline constexpr std::uint32_t kPluginHostVersion = PLUGIN_HOST_VERSION;

// --- texts of the interface ----------------------------------------------------------------

// The text of a zero-terminated UTF-16 pointer; empty for null.
std::u16string_view PluginTextView(const char16_t* text);
// The same in UTF-8.
std::string PluginTextToUtf8(const char16_t* text);
// Gives a PluginText a malloc()ed copy of the text, freeing the one it held. False for a
// null target or when memory ran out (the target then keeps its text).
bool AssignPluginText(PluginText* target, std::u16string_view text);
// A malloc()ed zero-terminated copy (free() it); null when memory ran out.
char16_t* DuplicatePluginText(std::u16string_view text);

// A PluginInfo a host accepts: present, of this build's size, with a name, description,
// product, company and copyright (version and kind may be anything).
bool IsValidPluginInfo(const PluginInfo* info);

// Runs `call`, a call into a plug-in library's code. A library is written by someone else and
// may let a C++ exception out: it stops here, is logged in red with the entry's name and what
// names the library (its path, or for its window procedure the window class), and the result
// is false.
bool RunPluginCall(const char* entry, const std::string& path, const std::function<void()>& call);

// --- command records the host sends --------------------------------------------------------

// A heap record {size, copy of the name, value, data}; null when memory ran out.
PluginCommandRecord* NewHostCommandRecord(std::u16string_view name, std::uintptr_t value,
                                          std::uintptr_t data);
// Frees a record from NewHostCommandRecord with its name; null does nothing.
void FreeHostCommandRecord(PluginCommandRecord* record);
// How many records from NewHostCommandRecord are not freed yet (a diagnostic: records in
// flight, or leaked).
long CountLiveHostCommandRecords();

// Sends WM_PLUGIN_COMMAND, sender "ZENTRAVO", with a heap record to a plug-in's window and
// returns the answer; 0 without sending when the window does not exist or memory ran out.
// Any thread; from a thread other than the window's it waits until the window's thread
// has handled the message. The record is freed as the rule above says.
platform::LRESULT SendHostCommand(platform::HWND window, std::u16string_view name,
                                  std::uintptr_t value, std::uintptr_t data);

// The host's window functions, handed to a library through its optional export
// plugin_set_host.
const PluginHostApi* GetPluginHostApi();

// --- Plugin --------------------------------------------------------------------------------

// The host's record of one entry of the plug-in list. For a library: its module, exports,
// PluginInfo (the library's own record, never freed by the host) and the window its load
// returned. Plug-ins that live in the program fill these through CPlugin::Create.
class Plugin
{
public:
    Plugin() = default;
    virtual ~Plugin() = default;
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // Sets a library up: stores id, module and path, binds "load", "unload" and
    // "plugin_info" (false when one is missing), hands the host's window functions to
    // "plugin_set_host" when the library has it, and checks the PluginInfo again (false
    // when refused). Enabled: calls load with the main window and keeps the window it
    // returns (false for none). Not enabled: logs in red "Plugin %s not loaded, disabled by
    // addon manager." with the path and returns true without calling load.
    virtual bool Load(int id, platform::HMODULE module, const std::string& path, bool enabled);
    // Called once after the plug-in was listed and set up; protocol plug-ins register their
    // protocol here.
    virtual void Register() {}
    // True only for the gateway's protocol plug-ins.
    virtual bool IsProxyIMPlugin() const { return false; }
    // Before the plug-in manager deletes a plug-in it removes while the program runs (the
    // gateway's, at sign-out): its network is signed off and its items go. Main thread.
    virtual void Shutdown() { Unload(); }

    // Sends a command with sender "ZENTRAVO". 1, and nothing sent, without a window or a
    // name; else 0 when the plug-in answered 1 and 1 otherwise.
    int SendCommand(const char16_t* name, std::uintptr_t value, std::uintptr_t data);
    // Shut-down: forgets window and info, calls the library's unload, closes the library
    // and logs "Plugin %s unloaded." with the plug-in's name. While a call into a plug-in
    // library's code (its window procedure, its load) has not returned on this thread, the
    // library is left mapped instead, with a log line.
    void Unload();

    // The info's description; null without info.
    const char16_t* GetDescription() const;
    std::string GetPath() const { return m_path; }
    int GetId() const { return m_id; }
    platform::HMODULE GetModule() const { return m_module; }
    const PluginInfo* GetInfo() const { return m_info.load(); }
    // The info's name; empty without info.
    std::u16string GetName() const;
    platform::HWND GetWindow() const { return m_window.load(); }
    // The main window, for the gateway's protocol plug-ins, which post to it.
    platform::HWND GetHostWindow() const { return m_hostWindow.load(); }
    void SetHostWindow(platform::HWND window) { m_hostWindow = window; }

protected:
    int m_id = 0;
    platform::HMODULE m_module = nullptr;
    PluginLoadFunction m_load = nullptr;
    PluginUnloadFunction m_unload = nullptr;
    PluginInfoFunction m_pluginInfo = nullptr;
    std::atomic<const PluginInfo*> m_info{nullptr};
    std::string m_path;
    std::atomic<platform::HWND> m_window{nullptr};
    std::atomic<platform::HWND> m_hostWindow{nullptr};

    friend class CPlugin;
};

// A plug-in announced by a downloaded descriptor and not installed yet: no module, no
// window; its Load builds a PluginInfo (kind 255) from the descriptor's texts.
class AbstractPlugin final : public Plugin
{
public:
    AbstractPlugin(std::u16string name, std::u16string copyright, std::u16string description,
                   std::u16string versionText);

    // Stores the id and builds the info: name and description the descriptor's name,
    // product its description, company its copyright, version 0, no copyright, kind 255.
    bool Load(int id, platform::HMODULE module, const std::string& path, bool enabled) override;

    const std::u16string& GetVersionText() const { return m_versionText; }

private:
    std::u16string m_name;
    std::u16string m_copyright;
    std::u16string m_description;
    std::u16string m_versionText;
    PluginInfo m_ownInfo{};
};

// The connection states of a protocol plug-in.
enum ProtocolState : int {
    kProtocolConnectFailed = 1,
    kProtocolConnectionLost = 2,
    kProtocolConnecting = 3,
    kProtocolConnected = 4,
    kProtocolDisconnected = 6,
};

// A plug-in that carries a messaging protocol; it lives in the program (a library can never
// be one). Its protocol operations are commands sent to its own window; without a window
// nothing is sent and they answer false (0 for GetIconIndex).
class ProtocolPlugin : public Plugin
{
public:
    ProtocolPlugin() = default;

    // "Connect": value the flag (0 or 1), data the connection record; true when answered 1.
    virtual bool Connect(const ConnectParams* params, bool flag);
    virtual bool Reconnect() { return false; }
    virtual bool Disconnect();
    // "SetStatus": value the status, data the status text.
    virtual void SetStatus(int status, const char16_t* text);
    // "SendMessage": only with a recipient and a text, neither empty; otherwise, and when not
    // answered 1, logs "Failed to send message (%s:%s)" and answers false.
    virtual bool SendMessage(const char16_t* recipient, const char16_t* text);
    virtual void SetState(int state) { m_state = state; }
    virtual void AddNotify(const char16_t* address);
    virtual void RemoveNotify(const char16_t* address);

    // "SetNotifyList": data points at the caller's list.
    void SetNotifyList(const void* list);
    bool ImportRizerodList();
    // "GetIconIndex": data points at an int that starts at 0; that int after the call.
    int GetIconIndex(int status);
    bool SearchRizerods(const void* query, bool flag);
    // From any thread (the gateway's): posts "AsyncUpdateProtocolPluginImageList" with a
    // heap ProtocolRegistration {size, info name, bitmap, "ProtocolHandler", 0} to the host
    // window. Nothing without info or host window, or when the post fails (all freed).
    void AsyncUpdateImageList(std::uintptr_t bitmap);

    // Main thread: the status images become those of a registration's bitmap (a strip, or
    // a picture resource of the program).
    void SetImageList(std::uintptr_t bitmap) { m_images = LoadRegistrationImages(bitmap); }
    const PluginImageList& GetImageList() const { return m_images; }
    // The value a registration hands over with the protocol, kept for the protocol.
    void SetRegistrationValue(std::uint32_t value) { m_registrationValue = value; }
    std::uint32_t GetRegistrationValue() const { return m_registrationValue; }

    int GetState() const { return m_state.load(); }
    int GetFirstImage() const { return m_firstImage; }
    void SetFirstImage(int index) { m_firstImage = index; }
    bool GetNoticeFlag() const { return m_noticeFlag; }
    void SetNoticeFlag(bool flag) { m_noticeFlag = flag; }
    // Whether the plug-in signs on again by itself after a loss; set when it is made. A
    // caller that connects it by hand clears it first.
    bool GetReconnectFlag() const { return m_reconnect.load(); }
    void SetReconnectFlag(bool reconnect) { m_reconnect = reconnect; }
    // Bit 0 of the flags it registered its protocol with: not offered among the
    // instant-messaging accounts the operator edits.
    bool IsHiddenFromAccounts() const { return (m_registrationValue & 1u) != 0; }

private:
    std::atomic<int> m_state{kProtocolDisconnected};
    std::atomic<bool> m_reconnect{true};
    PluginImageList m_images;
    std::uint32_t m_registrationValue = 0;
    int m_firstImage = -1;
    bool m_noticeFlag = true;
};

} // namespace vexlo
