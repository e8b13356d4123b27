#pragma once

// The one record of the signed-in session: the state flags the whole program tests, the
// login record from the server's login reply, the settings object, the operator's status,
// skills and account properties, the tickets, the avatars already asked for and who waits
// for which XML document's server version. Built on first use, kept for the life of the
// process, read and written on the main thread only (connection threads reach it through
// the queued server messages).

#include "preferences/preferences.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

class IXMLRemote;

// The address reports are mailed to when the login reply names none.
inline constexpr const char* kBuiltInReportMailAddress = "support@vexlopro.example";

// The login record: filled by the login reply, copied into the session record by the login
// setup.
struct LoginInfo
{
    std::string serverVersion;
    std::string panelServer;
    std::string systemServerHost;
    int systemServerPort = 443;
    std::string reportSmarthost; // "host:port"
    std::string reportMailAddress = kBuiltInReportMailAddress;
    std::string messengerProxyLogin;
    std::string messengerProxyPassword;
    std::string messengerProxyHost;
    int messengerProxyPort = 0;
    std::string fileProxy;           // "host:port" of the relay for operator-to-operator files
    std::int64_t timeDifference = 0; // local time minus the server's, in seconds
    std::string accountNumber;       // the customer account ("licence")
    int accountType = -1;
    std::string updateAddress;
    std::string betaUpdateAddress;
    std::string customUrl;
    int workScheduleApplied = 0;
    std::string videoUrl;
};

// The connection record that the sign-in fills from the current login profile and hands to
// the server protocol plug-in, which reads it during the call; the texts point into the
// profile's own strings. The proxy fields are set only for an HTTP proxy (type 4).
struct ConnectParams
{
    std::uint32_t size = sizeof(ConnectParams);
    const char* login = nullptr;
    const char* password = nullptr;
    const char* serverHost = nullptr;
    std::uint32_t serverPort = 0;
    std::uint8_t flag = 1;
    const char* proxyHost = nullptr;
    std::uint32_t proxyPort = 0;
    const char* proxyLogin = nullptr;
    const char* proxyPassword = nullptr;
};

// The Windows-domain target (service name, port as text): empty until the first domain
// credentials reply sets it. Read by the domain login step and by transfer connections.
struct KerberosTarget
{
    std::string serviceName;
    std::string port;
};
KerberosTarget& GetKerberosTarget();

// Operator statuses.
inline constexpr int kStatusOnline = 5;
inline constexpr int kStatusOffline = 6;
inline constexpr int kStatusAway = 7;
inline constexpr int kStatusFreeForChat = 10;
inline constexpr int kStatusFreeForCall = 11;
inline constexpr int kStatusInvisible = 12;

// A record of fields (the parts of the program read and set them directly) with the plain
// read operations on them.
struct SessionContext final
{
    SessionContext();
    SessionContext(const SessionContext&) = delete;
    SessionContext& operator=(const SessionContext&) = delete;

    std::string GetAccountNumber() const { return loginInfo.accountNumber; }
    // The value; empty when absent or for an empty key.
    std::string GetAccountProperty(std::string_view key) const;
    // The value is "1".
    bool GetAccountFlag(std::string_view key) const;
    // "support_url" is present, whatever its value.
    bool HasSupportUrl() const;
    // True as soon as a non-empty piece of the comma-separated list equals one of the
    // skills (case-sensitively); an empty list is false.
    bool HasAnySkill(std::string_view commaList) const;

    // 1 until the session is ready; 1 again after the sign-out command.
    bool signedOut = true;
    bool communicatorMode = true;
    bool signedIn = false;
    bool sessionReady = false;
    int ticketType = 0;       // 1 = web panel
    std::string ticket;       // the last web-panel ticket
    std::string panelSubPath; // appended to the panel address in the ticket URL
    LoginInfo loginInfo;
    Preferences settings;
    int status = kStatusOnline;
    int previousStatus = kStatusOnline;
    std::vector<std::string> skills;
    // The last gateway ticket: four 16-bit random values in a row.
    std::array<std::uint16_t, 4> proxyTicket{};
    std::map<std::string, std::string, std::less<>> accountProperties;
    std::vector<std::string> requestedAvatars;
    int loginStatus = kStatusOnline; // to sign in with after the domain credentials arrive
    // Who waits for the server version of which XML document (not owned).
    std::map<std::string, IXMLRemote*> xmlVersionWaiters;
};

// The session record; built on the first call.
SessionContext& GetSessionContext();

// The report address of the login record, or the built-in one when it is empty or "$".
std::string GetReportMailAddress();
// "/licence/<account>/xml/<file>" and "/licence/<account>/gfx/img/<file>".
std::string GetServerXmlPath(std::string_view file);
std::string GetServerImagePath(std::string_view file);

} // namespace vexlo
