#pragma once

// The one record of the signed-in session: the state flags the whole program tests, the
// login record from the server's login reply, the settings object, the operator's status,
// skills and account properties, the tickets, the avatars already asked for and who waits
// for which XML document's server version. Built on first use, kept for the life of the
// process, read and written on the main thread only (connection threads reach it through
// the queued server messages).
//
// Its operations are the session's: signing in (the connection record from the current
// login profile, handed to the server protocol plug-in), the first command once the link
// is up (the login, or the Windows-domain credentials request), the login setup after the
// server's login reply, the operator's status, account properties, the web-panel and
// gateway tickets, and the web addresses built from the login record.

#include "core/session_services.h"
#include "core/settings/preferences.h"
#include "server/kerberos_client.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

class Command;
class IRemote;
class IXMLRemote;
class Operator;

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

    // --- signing in -----------------------------------------------------------------------

    // Connects the server protocol plug-in with the current profile's server (and HTTP
    // proxy). False without a current profile, when a saved password is required and the
    // profile keeps none (the login dialog is shown then), or when the plug-in refused
    // (it is connected already). autoReconnect: keep trying even when the first connect
    // fails (the automatic sign-in at start).
    bool SignIn(bool requireSavedPassword, bool autoReconnect);
    // The first command once the link is up: the login with the profile's status (5 when it
    // is not 5, 7, 10, 11 or 12), or, with the setting "UseLDAP", the request for the
    // Windows-domain credentials. False, and nothing sent, while signed in or without a
    // profile; otherwise whether it was sent.
    bool SendLogin(Operator* profile);
    // The Windows-domain step: the token exchange with a fresh UUID, then the login as
    // "LDAP_ID" with the UUID as password. A failed exchange logs in red, keeps why in
    // domainSignInFailure, fires "OnEvent" 9 and disconnects. The exchange runs on a thread
    // of its own; its end is handled on the main thread, and only while the link that asked
    // is still up. True when the exchange was started (or, run here for want of a thread,
    // succeeded); false when it could not start (the failure is handled then).
    bool LoginWithKerberos();
    // Stops the exchanges of links that have ended (a sign-out, a lost link): each one's
    // waits on the domain's service end now, and its end changes nothing. Main thread.
    void StopEndedDomainSignIns();
    // Stops every exchange and waits for their threads, which then touch nothing of the
    // program any more: for the server plug-in on its way out, before the program ends.
    // Only the Kerberos libraries' own request to the realm, within its time limits, can
    // hold it. Main thread.
    void EndDomainSignIns();
    // The end of the domain step on the main thread: the login, or the failure as above.
    // Whether the login was sent.
    bool EndKerberosLogin(bool ok, const std::string& uuid, const std::string& localAddress);
    // The login setup after an accepted login reply: the login record, skills and log
    // lines, the account properties asked for again, the contact dictionary reloaded.
    void Start(const LoginInfo& info, std::string_view accountNumber, std::string_view skillText);

    // --- status and mode ------------------------------------------------------------------

    // Sets the operator's status (and the status text, when given) and, while signed in,
    // shows and publishes it (on every protocol with "SynchronizeIMStatus").
    void SetStatus(int newStatus, std::optional<std::string> statusText = std::nullopt);
    // Records a status that changed elsewhere, without sending it.
    void UpdateStatus(int newStatus);
    void SetCommunicatorMode(bool on);

    // --- tickets and addresses ------------------------------------------------------------

    // A new web-panel ticket (32 hex digits from a cryptographic random source), registered
    // with the server; false without a profile or when it was not sent.
    bool RequestPanelTicket(int type);
    // "LastTicketType" = "1" (written at once), then a panel ticket of type 1. True. A ticket
    // that could not go out for want of the link is told to the operator (message 862).
    bool OpenWebPanel();
    // The server's answer to a panel ticket: opens the panel's address, or tells the
    // operator that it failed (message 862).
    void OpenTicketUrl(bool accepted);
    // The link ended: a panel ticket still waiting for its answer gets none, and the panel
    // the operator asked for does not open. With tell, the operator hears so (message 862).
    void DropPanelTicketWait(bool tell);
    // A new gateway ticket (8 random bytes), registered with the server directly on the
    // main link; false without a profile or while not connected.
    bool RequestProxyTicket();
    std::string GetPasswordReminderUrl() const;
    // The plug-in's stored "UpdateUrl", else the catalogue's address of its descriptor (while
    // there is a panel server); empty for a null name.
    std::string GetPluginUpdateUrl(const char16_t* pluginName) const;
    // --- server files (each on a connection of its own) ---------------------------------------

    // Downloads the server file into the local path (replaced only once the whole file has
    // arrived); the callback, when given, hears the outcome on the main thread. False
    // without a current profile or while the server link is down.
    bool StartDownload(const std::string& localPath, const std::string& remoteName,
                       IRemote* callback);
    // Starts the download of a contact's picture into the path, at most once per contact
    // id and connection (the id is remembered whatever the outcome, until the next login
    // setup); the main window hears of a new picture (WM_AVATAR_READY). False without a
    // current profile, for an id asked for already, or when no download could be started.
    bool StartAvatarDownload(std::string_view rizerodId, const std::string& localPath);
    // Puts the local file on the server under remoteName (xml: as an XML document); the
    // callback, when given, hears the outcome on the main thread.
    bool StartUpload(const std::string& localPath, const std::string& remoteName, IRemote* callback,
                     bool xml);
    // The branding step after the account properties arrived: with "use_custom_logo" set,
    // downloads each logo file ("logo_name", "logo_background_name") whose local copy in
    // the account's folder does not match its digest ("logo_md5", "logo_background_md5").
    void UpdateCustomLogo();
    void OpenManual() const;
    // Asks the server for the document's version; the waiter gets the answer (a waiter
    // already waiting for that document is replaced and hears OnAbandoned). False, and
    // nothing kept, when either is missing or nothing was sent.
    bool RequestXmlVersion(std::string_view documentName, IXMLRemote* waiter);
    void SetXmlVersionWaiter(std::string_view documentName, IXMLRemote* waiter);
    // The session ended: every waiter hears OnAbandoned, and none is kept.
    void DropXmlVersionWaiters();

    // --- files to other operators (each on a connection of its own to the file proxy) ------

    // Offers the file to the contact's own-network id: the sending transfer starts (with its
    // window), then the offer goes out. False, and no offer, for a contact without id,
    // without a current profile, or when the transfer could not start.
    bool SendFile(const std::string& rizerodId, const std::string& path);
    // The operator picks the file (the installed dialog); outFileName gets the chosen path.
    // Needs the right APPLICATION_OBJ_SEND_FILE (else the message says so), a known contact
    // (before and after the dialog) and the signed-in session. The ids are copies: what the
    // caller holds may go while a dialog is open.
    bool ChooseAndSendFile(std::string* outFileName, std::string rizerodId);
    // One file to several contacts; true when at least one transfer started.
    bool ChooseAndSendFileToMany(std::string* outFileName, const std::vector<std::string>& ids);
    // Files handed over at once (a drop on a chat window) to one or more contacts: the same
    // checks as above, each file its own offer to each contact; a file that could not be
    // offered is named in a message, unless the window of its transfer says why (the
    // connection could not start). How many offers went out.
    int SendFiles(const std::vector<std::string>& rizerodIds,
                  const std::vector<std::string>& paths);
    // The desktop's "/sendto" hand-over: the file after the switch (double quotes removed)
    // goes to the colleague the operator picks. Needs the right and the sign-in (else a
    // message says so); an empty or unreadable file is refused with a message.
    void HandleSendTo(const std::string& commandLine);
    // The receiving transfer of an accepted offer into path. False without a current profile,
    // for size 0, when it could not start, or when a transfer under that id is kept already
    // (the operator is told).
    bool AcceptFile(const std::string& transferId, const std::string& path, std::int64_t size);
    // The operator picks where to save the offered file (only the last component of the
    // offered name is proposed); then AcceptFile. False when cancelled.
    bool ChooseAndAcceptFile(std::string transferId, std::string offeredName, std::int64_t size);

    // --- account properties ---------------------------------------------------------------

    // Stores the value (nothing for an empty key or the value "$"); with send, also on the
    // server ("setLicenceProperty"), which needs the right APPLICATION_OBJ_MANAGE_LICENCE
    // except for the key "calendar".
    void SetAccountProperty(std::string_view key, std::string_view value, bool send);
    // Stores "1" or "0" and, with the right APPLICATION_OBJ_MANAGE_LICENCE, sends it.
    void SetAccountFlag(std::string_view key, bool on);

    // 1 until the session is ready; 1 again after the sign-out command.
    bool signedOut = true;
    bool communicatorMode = true;
    bool signedIn = false;
    // Counts the sign-ins completed since start: what waited across a link's end tells by it
    // whether the server took the program back in since.
    unsigned signIns = 0;
    bool sessionReady = false;
    int ticketType = 0;              // 1 = web panel
    std::string ticket;              // the last web-panel ticket
    std::string panelSubPath;        // appended to the panel address in the ticket URL
    bool panelTicketAwaited = false; // a panel ticket went out and its answer has not come
    LoginInfo loginInfo;
    Preferences& settings; // GetSettings()
    int status = kStatusOnline;
    int previousStatus = kStatusOnline;
    std::vector<std::string> skills;
    // The last gateway ticket: four 16-bit random values in a row.
    std::array<std::uint16_t, 4> proxyTicket{};
    std::map<std::string, std::string, std::less<>> accountProperties;
    std::vector<std::string> requestedAvatars;
    int loginStatus = kStatusOnline; // to sign in with after the domain credentials arrive
    // This link's first command asked for the domain credentials and no answer came yet: only
    // then does an answer start the domain sign-in (which talks to the domain's service).
    bool domainCredentialsAsked = false;
    // Why this sign-in's domain step failed (kind None when it did not): event 9 then tells
    // this, not a wrong password.
    KerberosFailure domainSignInFailure;
    // Who waits for the server version of which XML document (not owned).
    std::map<std::string, IXMLRemote*> xmlVersionWaiters;
};

// The session record; built on the first call.
SessionContext& GetSessionContext();

// The one way to send a command on the main link: false, and nothing sent, while the
// server protocol plug-in is missing or not connected.
bool SendServerCommand(const Command& command);
// Fires the host event "OnEvent" with the code (9: the domain sign-in failed).
void FireOnEvent(int code);
// The server protocol plug-in, when present, disconnects.
void DisconnectServer();
// Every protocol plug-in disconnects (the server's among them).
void DisconnectAll();
// The "Skype" plug-in says it is registered.
bool IsSkypeRegistered();
// The address of the web panel with the last ticket (type 1); empty without a ticket. Every
// value in the query is percent-encoded.
std::string GetPanelTicketUrl();
// Gives the host services "SetStatus" and "GetSessionProperty" their bodies. Main thread,
// after the host services are registered.
void RegisterSessionServices();

// Compares two version texts number by number ("5.5.10" is newer than "5.5.9"): each part's
// leading digits, missing parts 0. Below 0 when a is older than b, 0 when equal.
int CompareVersionTexts(std::string_view a, std::string_view b);

// The report address of the login record, or the built-in one when it is empty or "$".
std::string GetReportMailAddress();

} // namespace vexlo
