#pragma once

// What core needs of the signed-in session: the server link's session record implements it
// and installs it at start-up (InstallServerLinkServices, server/session_services.h). Until
// then, and in programs without a server link, a stand-in answers as a session record that
// never signed in: no account, no time difference, status online (the record's first), and
// no server files.
// Main thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vexlo {

// Operator statuses.
inline constexpr int kStatusOnline = 5;
inline constexpr int kStatusOffline = 6;
inline constexpr int kStatusAway = 7;
inline constexpr int kStatusFreeForChat = 10;
inline constexpr int kStatusFreeForCall = 11;
inline constexpr int kStatusInvisible = 12;

class IRemote;
class IXMLRemote;

// Why a file download (HttpGetFile) failed, where the operator is told differently.
enum class HttpFileFailure {
    None,
    Other,    // status, connection, certificate or disk; the program log says which
    TooLarge, // the file passed the byte bound
    TooSlow,  // the server sent slower than the minimum rate for the whole window, or not at all
};

// How far a file download may go: a plug-in package is a few megabytes, so a body past
// maxBytes is no plug-in file and would only fill the disk; a transfer that stays under
// minBytesPerSecond for slowSeconds is given up, so a server that trickles cannot keep the
// download going for ever.
struct HttpFileBounds
{
    std::uint64_t maxBytes = 256ull * 1024 * 1024;
    long minBytesPerSecond = 1024;
    long slowSeconds = 60;
};

class SessionServices
{
public:
    virtual ~SessionServices() = default;

    // The customer account of the signed-in operator; empty before the first sign-in.
    virtual std::string GetAccountNumber() const { return {}; }
    // Local time minus the server's, in seconds.
    virtual std::int64_t GetTimeDifference() const { return 0; }
    // The operator's status and the one before it (the server link's status numbers).
    virtual int GetStatus() const { return kStatusOnline; }
    virtual int GetPreviousStatus() const { return kStatusOnline; }
    // Records a status chosen elsewhere (the default login profile's), without sending it.
    virtual void SetStatus(int /*status*/) {}
    // The session's state flags: signed in (the link is up), ready (the sign-in finished),
    // signed out (until the session is ready, and again after the sign-out command), and
    // the communicator mode of the signed-in account.
    virtual bool IsSignedIn() const { return false; }
    virtual bool IsSessionReady() const { return false; }
    virtual bool IsSignedOut() const { return true; }
    virtual bool IsCommunicatorMode() const { return true; }
    // An account property of the signed-in operator; empty when absent. A flag is "1".
    virtual std::string GetAccountProperty(std::string_view /*key*/) const { return {}; }
    virtual bool GetAccountFlag(std::string_view /*key*/) const { return false; }
    // The plug-in's stored "UpdateUrl", else the catalogue's address of its descriptor.
    virtual std::string GetPluginUpdateUrl(const char16_t* /*pluginName*/) const { return {}; }

    // Server-kept files, each on a connection of its own; false when nothing was started.
    virtual bool RequestXmlVersion(std::string_view /*documentName*/, IXMLRemote* /*waiter*/)
    {
        return false;
    }
    virtual bool StartDownload(const std::string& /*localPath*/, const std::string& /*remoteName*/,
                               IRemote* /*callback*/)
    {
        return false;
    }
    virtual bool StartUpload(const std::string& /*localPath*/, const std::string& /*remoteName*/,
                             IRemote* /*callback*/, bool /*xml*/)
    {
        return false;
    }

    // Puts the server link's runner of queued server messages on the bus as
    // "System/HandleMessage"; the host services' set-up calls it in its table order.
    virtual void RegisterMessageService() {}

    // Plain HTTP(S) GETs (the plug-in catalogue and downloads); false on any failure.
    virtual bool HttpGetBytes(const std::string& /*url*/, std::string& /*bytes*/,
                              std::size_t /*limit*/)
    {
        return false;
    }
    // failure, when given, says why a download failed.
    virtual bool HttpGetFile(const std::string& /*url*/, const std::string& /*localPath*/,
                             HttpFileFailure* failure)
    {
        if (failure)
            *failure = HttpFileFailure::Other;
        return false;
    }

    // The list of files written before they are whole (server/partial_files.h), which the
    // next start cleans up after a run that ended first: a file is listed before it is
    // created and taken off once renamed or removed. Any thread.
    virtual void RegisterPartialFile(const std::string& /*path*/) {}
    virtual void ForgetPartialFile(const std::string& /*path*/) {}
};

// The installed services (borrowed, kept for the life of the process), or the stand-in.
SessionServices& GetSessionServices();
void SetSessionServices(SessionServices* services);

// "/licence/<account>/xml/<file>" and "/licence/<account>/gfx/img/<file>".
std::string GetServerXmlPath(std::string_view file);
std::string GetServerImagePath(std::string_view file);

} // namespace vexlo
