// The SIP library module over liblinphone (telephony/sip_library.h).

#include "telephony/sip_library.h"

#include <linphone/core.h>
#include <linphone/factory.h>
#include <linphone/logging.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <string_view>
#include <utility>

namespace vexlo {

namespace {

SipLogFn g_log = nullptr;

void Log(const char* line)
{
    if (g_log)
        g_log(line);
}

std::string AddressUser(const LinphoneAddress* address)
{
    const char* user = address ? linphone_address_get_username(address) : nullptr;
    return user ? user : "";
}

// The user name an account of this user and domain holds its password under (see
// loginAccount); empty when they make no address.
std::string PasswordUser(const std::string& user, const std::string& domain)
{
    LinphoneAddress* address = linphone_factory_create_address(
        linphone_factory_get(), ("sip:" + user + "@" + domain).c_str());
    const std::string found = AddressUser(address);
    if (address)
        linphone_address_unref(address);
    return found;
}

// The longest From or To value (address, name and parameters, folded lines joined) the SIP
// library is given. The library turns these addresses back into text in a buffer of about
// a thousand bytes and reads that text again: a longer one (a caller's name of a thousand
// characters will do) comes back cut and unreadable, and the library then builds the call
// without an address and crashes. Real addresses are far shorter.
constexpr std::size_t kMaxAddressHeader = 1000;

bool IsHeader(std::string_view line, std::string_view name)
{
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::string_view head = line.substr(0, colon);
    while (!head.empty() && (head.back() == ' ' || head.back() == '\t'))
        head.remove_suffix(1);
    return head.size() == name.size() &&
           std::equal(head.begin(), head.end(), name.begin(),
                      [](char a, char b) { return (a | 0x20) == (b | 0x20); });
}

// A message's header lines (folded lines joined to the one they continue), up to the empty
// line before the body; the start line first.
std::vector<std::string_view> HeaderLines(std::string_view message)
{
    std::vector<std::string_view> lines;
    std::size_t at = 0;
    while (at < message.size()) {
        std::size_t end = message.find('\n', at);
        if (end == std::string_view::npos)
            end = message.size();
        std::string_view line = message.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            break;
        if ((line.front() == ' ' || line.front() == '\t') && lines.size() > 1)
            lines.back() = message.substr(lines.back().data() - message.data(),
                                          line.data() + line.size() - lines.back().data());
        else
            lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

bool HasOverlongAddress(const std::vector<std::string_view>& lines)
{
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (!IsHeader(line, "from") && !IsHeader(line, "f") && !IsHeader(line, "to") &&
            !IsHeader(line, "t"))
            continue;
        // The value alone: the blanks around it are no part of what the library keeps.
        std::string_view value = line.substr(line.find(':') + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        if (value.size() > kMaxAddressHeader)
            return true;
    }
    return false;
}

// The refusal of a request the library is not given: 400, with the request's Via, From,
// To (tagged, as a final answer's To is), Call-ID and CSeq, so that the caller's side ends
// its transaction instead of sending the request again.
std::string BadRequestAnswer(const std::vector<std::string_view>& lines)
{
    std::string answer = "SIP/2.0 400 Bad Request (address too long)\r\n";
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (IsHeader(line, "via") || IsHeader(line, "v") || IsHeader(line, "from") ||
            IsHeader(line, "f") || IsHeader(line, "call-id") || IsHeader(line, "i") ||
            IsHeader(line, "cseq")) {
            answer.append(line).append("\r\n");
        } else if (IsHeader(line, "to") || IsHeader(line, "t")) {
            answer.append(line);
            std::string lower(line);
            for (char& c : lower)
                c = static_cast<char>(c | 0x20);
            if (lower.find(";tag=") == std::string::npos &&
                lower.find("; tag=") == std::string::npos)
                answer.append(";tag=vexlo400");
            answer.append("\r\n");
        }
    }
    answer.append("Content-Length: 0\r\n\r\n");
    return answer;
}

class LinphoneLibrary final : public SipLibrary
{
public:
    LinphoneLibrary();
    ~LinphoneLibrary() override;

    void SetCallback(std::shared_ptr<IVoIPCallback> callback, unsigned clockRate,
                     const std::string& userAgent) override;
    bool initVoIP(int engineType, const std::string& dataFolder) override;
    void Iterate() override;
    int loginAccount(const std::string& user, const std::string& password,
                     const std::string& domain, const std::string& registrarHost) override;
    bool logoutAccount(int accountId) override;
    int makeCall(int accountId, const std::string& uri) override;
    bool AnswerCall(int callId) override;
    void HangupCall(int callId, const std::string& reason) override;
    bool SendDtmf(int callId, const std::string& digits) override;
    bool TransferCall(int callId, const std::string& targetUri) override;
    int Hold(int callId, bool hold) override;
    bool SetLevel(int callId, int percent, bool speaker) override;
    int GetLevel(int callId, bool speaker) const override;
    bool EnumSoundDevices(std::vector<std::string>& capture,
                          std::vector<std::string>& playback) override;
    int FindCaptureDevice(const std::string& name) override;
    int FindPlaybackDevice(const std::string& name) override;
    bool SetSoundDevices(int captureIndex, int playbackIndex) override;
    void Destroy() override;
    int GetCallAccount(int callId) const override;
    int GetLocalSipPort() const override;
    long long GetReceivedAudioPackets(int callId) const override;
    void SetPlayFile(const std::string& wavPath) override;
    int HeldPasswords(const std::string& user, const std::string& domain) const override;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// The running libraries (a process may run more than one), whose operators learn of the
// calls refused before the library saw them (bctbx_recvfrom below).
// Never destroyed: a library may be ended by the program's own exit handlers after this
// module's globals are gone, and it still takes itself off the list.
std::vector<LinphoneLibrary::Impl*>& g_running = *new std::vector<LinphoneLibrary::Impl*>;

void StopsRunning(LinphoneLibrary::Impl* impl)
{
    g_running.erase(std::remove(g_running.begin(), g_running.end(), impl), g_running.end());
}

// The operator of the library that listens on the socket learns that a call was refused;
// retransmissions of one INVITE (one Call-ID) tell it once.
void TellCallRefused(int socket, std::string_view callId);

} // namespace

struct LinphoneLibrary::Impl
{
    struct CallEntry
    {
        LinphoneCall* call = nullptr;
        int accountId = -1;
        bool connected = false;
        bool held = false;
        bool hungUp = false;
        // A hold (Pausing) or a take-back (Resuming) of ours awaits the other party's answer.
        bool pausing = false;
        bool resuming = false;
        // The levels last applied (percent; -1 none): the library reads its gains back only
        // while a sound card runs the stream.
        int speakerLevel = -1;
        int microphoneLevel = -1;
    };

    std::shared_ptr<IVoIPCallback> callback;
    unsigned clockRate = 44100;
    std::string userAgent;
    LinphoneCore* core = nullptr;
    std::map<int, LinphoneProxyConfig*> accounts;
    // The user and domain each account's password was added under: the user as the
    // account's address reads it (an escaped user unescaped, the name the library looks the
    // password up by when challenged), the domain as given (the address would read its port
    // apart). Kept while the account is held here.
    std::map<const LinphoneProxyConfig*, std::pair<std::string, std::string>> passwordKeys;
    // The password each account was given, kept as long as its key.
    std::map<const LinphoneProxyConfig*, std::string> givenPasswords;
    // Removed accounts whose unregister still runs. Their password stays with the library
    // until it ends: the registrar may challenge the unregister, and one left unanswered
    // keeps the old registration (and the calls routed to it) until it expires.
    std::vector<LinphoneProxyConfig*> leaving;
    std::map<int, CallEntry> calls;
    int nextAccountId = 0;
    int nextCallId = 0;
    std::string playFile;

    int AccountOf(const LinphoneProxyConfig* config) const
    {
        for (const auto& [id, entry] : accounts)
            if (entry == config)
                return id;
        return -1;
    }

    int CallIdOf(const LinphoneCall* call) const
    {
        for (const auto& [id, entry] : calls)
            if (entry.call == call)
                return id;
        return -1;
    }

    LinphoneCall* FindCall(int callId) const
    {
        const auto it = calls.find(callId);
        return it == calls.end() ? nullptr : it->second.call;
    }

    // The account a call came in on: the one the library names, else the one whose user the
    // call was addressed to.
    int AccountOfIncoming(LinphoneCall* call) const
    {
        if (const LinphoneCallParams* params = linphone_call_get_params(call))
            if (const int id = AccountOf(linphone_call_params_get_proxy_config(params)); id != -1)
                return id;
        const LinphoneAddress* to = linphone_call_get_to_address(call);
        const char* user = to ? linphone_address_get_username(to) : nullptr;
        for (const auto& [id, config] : accounts) {
            const LinphoneAddress* identity = linphone_proxy_config_get_identity_address(config);
            const char* own = identity ? linphone_address_get_username(identity) : nullptr;
            if (user && own && std::string(user) == own)
                return id;
        }
        return accounts.empty() ? -1 : accounts.begin()->first;
    }

    std::pair<std::string, std::string> PasswordKey(const LinphoneProxyConfig* config) const
    {
        const auto it = passwordKeys.find(config);
        return it == passwordKeys.end() ? std::pair<std::string, std::string>() : it->second;
    }

    // Lets go of an account that has left the library: its password goes unless another
    // account still needs it.
    void Release(LinphoneProxyConfig* config)
    {
        const std::pair<std::string, std::string> key = PasswordKey(config);
        passwordKeys.erase(config);
        givenPasswords.erase(config);
        linphone_proxy_config_unref(config);
        ForgetPassword(key);
    }

    static bool UnregisterEnded(const LinphoneProxyConfig* config)
    {
        const LinphoneRegistrationState state = linphone_proxy_config_get_state(config);
        return state == LinphoneRegistrationCleared || state == LinphoneRegistrationFailed ||
               state == LinphoneRegistrationNone;
    }

    static bool IsFor(const LinphoneAuthInfo* info, const std::pair<std::string, std::string>& key)
    {
        const char* user = linphone_auth_info_get_username(info);
        const char* domain = linphone_auth_info_get_domain(info);
        return key.first == (user ? user : "") && key.second == (domain ? domain : "");
    }

    // The library keeps one password per user (unescaped) and domain, and a second one added
    // under them replaces the first: true when a logged-in account holds it for another
    // digest user ("a%2Db" beside "a-b") or with another password (the same user typed with
    // a wrong one), which would then answer that account's challenges under the wrong name
    // or password. An account that is only unregistering does not keep it.
    bool HeldForAnotherAccount(const std::pair<std::string, std::string>& key,
                               const std::string& user, const std::string& password) const
    {
        bool inUse = false;
        for (const auto& [id, config] : accounts) {
            if (PasswordKey(config) != key)
                continue;
            inUse = true;
            // The library may keep a digest of a password it has used, not the password: the
            // one each account was given is compared.
            const auto given = givenPasswords.find(config);
            if (given != givenPasswords.end() && given->second != password)
                return true;
        }
        if (!inUse)
            return false;
        for (const bctbx_list_t* it = linphone_core_get_auth_info_list(core); it;
             it = bctbx_list_next(it)) {
            const auto* info = static_cast<const LinphoneAuthInfo*>(bctbx_list_get_data(it));
            const char* userId = linphone_auth_info_get_userid(info);
            if (IsFor(info, key) && user != (userId ? userId : key.first))
                return true;
        }
        return false;
    }

    // The library keeps one password per user and domain: accounts of the same user and
    // domain share it, so it goes only when none of them is logged in or still unregistering.
    void ForgetPassword(const std::pair<std::string, std::string>& key)
    {
        for (const auto& [id, config] : accounts)
            if (PasswordKey(config) == key)
                return;
        for (const LinphoneProxyConfig* config : leaving)
            if (PasswordKey(config) == key)
                return;
        std::vector<const LinphoneAuthInfo*> gone;
        for (const bctbx_list_t* it = linphone_core_get_auth_info_list(core); it;
             it = bctbx_list_next(it)) {
            const auto* info = static_cast<const LinphoneAuthInfo*>(bctbx_list_get_data(it));
            if (IsFor(info, key))
                gone.push_back(info);
        }
        for (const LinphoneAuthInfo* info : gone)
            linphone_core_remove_auth_info(core, info);
    }

    // The passwords of the removed accounts whose unregister has ended (a refused or
    // unanswered one ends as failed).
    void ForgetPasswordsOfLeft()
    {
        for (std::size_t i = 0; i < leaving.size();) {
            LinphoneProxyConfig* config = leaving[i];
            if (!UnregisterEnded(config)) {
                ++i;
                continue;
            }
            leaving.erase(leaving.begin() + static_cast<std::ptrdiff_t>(i));
            Release(config);
        }
    }

    // Each core carries its library's state, so that two engines (a test's caller) can run
    // side by side.
    static Impl& Of(LinphoneCore* core)
    {
        return *static_cast<Impl*>(linphone_core_get_user_data(core));
    }

    static void OnRegistration(LinphoneCore* core, LinphoneProxyConfig* config,
                               LinphoneRegistrationState state, const char*)
    {
        Impl& self = Of(core);
        const int id = self.AccountOf(config);
        // Only final answers count; the removal of an account (cleared) is no answer.
        if (id == -1 || !self.callback)
            return;
        if (state == LinphoneRegistrationOk) {
            self.callback->OnRegistrationState(id, 200);
        } else if (state == LinphoneRegistrationFailed) {
            int code =
                linphone_error_info_get_protocol_code(linphone_proxy_config_get_error_info(config));
            self.callback->OnRegistrationState(id, code > 0 ? code : 408);
        }
    }

    // The caller as a From header reads: "name" <sip:user@host>, or <sip:user@host> without
    // a display name (the library's own text of an address leaves the brackets out). The
    // library hands the name over unquoted, so it is quoted again as SIP quotes it: a quote
    // or a backslash in it goes behind a backslash, or the name would end at its first
    // quote. A name is one line: control characters (line breaks, NUL) are left out.
    static std::string FromHeaderText(const LinphoneAddress* address)
    {
        if (!address)
            return {};
        char* uri = linphone_address_as_string_uri_only(address);
        std::string text = "<" + std::string(uri ? uri : "") + ">";
        ms_free(uri);
        const char* name = linphone_address_get_display_name(address);
        std::string quoted;
        for (const char* c = name; c && *c; ++c) {
            const auto byte = static_cast<unsigned char>(*c);
            if (byte < 0x20 || byte == 0x7F)
                continue;
            if (byte == '"' || byte == '\\')
                quoted += '\\';
            quoted += *c;
        }
        if (!quoted.empty())
            text = "\"" + quoted + "\" " + text;
        return text;
    }

    static int HangupReason(int code, bool connected)
    {
        if (code == 486 || code == 600)
            return 1;
        if (code == 404)
            return 3;
        if (code == 200 || (connected && code < 300))
            return 2;
        return 0;
    }

    static void OnCallState(LinphoneCore* core, LinphoneCall* call, LinphoneCallState state,
                            const char*)
    {
        Impl& self = Of(core);
        int id = self.CallIdOf(call);
        if (state == LinphoneCallStateIncomingReceived && id == -1) {
            id = self.nextCallId++;
            self.calls[id] = {linphone_call_ref(call), self.AccountOfIncoming(call)};
            const std::string info = FromHeaderText(linphone_call_get_remote_address(call));
            if (self.callback)
                self.callback->OnIncomingCall(self.calls[id].accountId, id, info);
            return;
        }
        if (id == -1)
            return;
        CallEntry& entry = self.calls[id];
        const int account = entry.accountId;
        const std::shared_ptr<IVoIPCallback> callback = self.callback;
        // A hold or a take-back asks the other party by a re-INVITE. The library reports no
        // refusal of its own (e.g. 488): the call just goes back from Pausing or Resuming to
        // the state it had, which is no change of hold.
        const bool pausing = std::exchange(entry.pausing, state == LinphoneCallStatePausing);
        const bool resuming = std::exchange(entry.resuming, state == LinphoneCallStateResuming);
        if (pausing && state == LinphoneCallStateStreamsRunning && !entry.held) {
            if (callback)
                callback->OnHoldRefused(account, id, true);
            return;
        }
        if (resuming && state == LinphoneCallStatePaused && entry.held) {
            if (callback)
                callback->OnHoldRefused(account, id, false);
            return;
        }
        switch (state) {
        case LinphoneCallStateConnected:
            // The library confirms the call before its streams run: both are reported here,
            // so a confirmed call never falls back to "calling" when the media starts.
            entry.connected = true;
            if (callback) {
                callback->OnConnected(account, id);
                callback->OnBillingTimeStart(account, id);
            }
            break;
        case LinphoneCallStatePaused:
        case LinphoneCallStatePausedByRemote:
            if (!entry.held) {
                entry.held = true;
                if (callback)
                    callback->OnHoldChanged(account, id, true);
            }
            break;
        case LinphoneCallStateStreamsRunning:
            if (entry.held) {
                entry.held = false;
                if (callback)
                    callback->OnHoldChanged(account, id, false);
            }
            break;
        case LinphoneCallStateError:
        case LinphoneCallStateEnd: {
            if (entry.hungUp)
                break;
            entry.hungUp = true;
            const int code =
                linphone_error_info_get_protocol_code(linphone_call_get_error_info(call));
            if ((code == 301 || code == 302) && callback) {
                const char* contact = linphone_call_get_remote_contact(call);
                callback->OnRedirect(account, id, contact ? contact : "");
            }
            int duration = linphone_call_get_duration(call);
            if (callback)
                callback->OnHangup(account, id, duration, HangupReason(code, entry.connected));
            break;
        }
        case LinphoneCallStateReleased: {
            const auto it = self.calls.find(id);
            if (it != self.calls.end()) {
                linphone_call_unref(it->second.call);
                self.calls.erase(it);
            }
            break;
        }
        default:
            break;
        }
    }

    static void OnTransferState(LinphoneCore* core, LinphoneCall* call, LinphoneCallState state)
    {
        Impl& self = Of(core);
        const int id = self.CallIdOf(call);
        if (id == -1 || !self.callback)
            return;
        int status = 0;
        std::string text;
        bool final = false;
        switch (state) {
        case LinphoneCallStateOutgoingInit:
        case LinphoneCallStateOutgoingProgress:
            status = 100;
            text = "Trying";
            break;
        case LinphoneCallStateOutgoingRinging:
            status = 180;
            text = "Ringing";
            break;
        case LinphoneCallStateConnected:
            status = 200;
            text = "OK";
            final = true;
            break;
        case LinphoneCallStateError:
            status = 500;
            text = "Failed";
            final = true;
            break;
        default:
            return;
        }
        self.callback->OnTransfer(id, status, text, final);
        // The transferred party talks to the target now: our leg ends.
        if (status / 100 == 2 && linphone_call_get_state(call) != LinphoneCallStateEnd &&
            linphone_call_get_state(call) != LinphoneCallStateReleased)
            linphone_call_terminate(call);
    }
};

LinphoneLibrary::LinphoneLibrary() : m_impl(std::make_unique<Impl>()) {}

LinphoneLibrary::~LinphoneLibrary()
{
    StopsRunning(m_impl.get());
}

void LinphoneLibrary::SetCallback(std::shared_ptr<IVoIPCallback> callback, unsigned clockRate,
                                  const std::string& userAgent)
{
    m_impl->callback = std::move(callback);
    m_impl->clockRate = clockRate;
    m_impl->userAgent = userAgent;
}

bool LinphoneLibrary::initVoIP(int engineType, const std::string& dataFolder)
{
    if (m_impl->core)
        return true;
    LinphoneFactory* factory = linphone_factory_get();
    // The library's own log is not ours to show.
    linphone_logging_service_set_log_level(linphone_logging_service_get(),
                                           getenv("VEXLO_SIP_DEBUG") ? LinphoneLogLevelMessage
                                                                     : LinphoneLogLevelFatal);
    // Our data live in the program's phone folder; without a database the library refuses
    // incoming calls (503).
    const std::string& folder = dataFolder;
    linphone_factory_set_data_dir(factory, folder.c_str());
    linphone_factory_set_config_dir(factory, folder.c_str());
    // No media plug-ins: the program sends and shows no video (capture and display are off
    // below) and the audio codecs are the library's own, while the plug-ins are video ones
    // (the one installed with the library is a Qt 5 video display, which would map Qt 5
    // into the program). A folder that holds none.
    linphone_factory_set_msplugins_dir(factory, (folder + "no-media-plugins").c_str());
    LinphoneConfig* config = linphone_factory_create_config(factory, nullptr);
    linphone_config_set_string(config, "storage", "backend", "sqlite3");
    linphone_config_set_string(config, "storage", "uri", (folder + "phone.db").c_str());
    linphone_config_set_string(config, "storage", "call_logs_db_uri",
                               (folder + "phone.db").c_str());
    linphone_config_set_int(config, "sound", "tone_indications", 0);
    linphone_config_set_int(config, "sound", "echocancellation", 0);
    linphone_config_set_int(config, "misc", "max_calls", 4);
    linphone_config_set_int(config, "video", "capture", 0);
    linphone_config_set_int(config, "video", "display", 0);
    linphone_config_set_int(config, "rtp", "audio_rtp_port", -1);
    linphone_config_set_int(config, "sound", "clock_rate", static_cast<int>(m_impl->clockRate));
    LinphoneCore* core = linphone_factory_create_core_with_config_3(factory, config, nullptr);
    linphone_config_unref(config);
    if (!core)
        return false;
    linphone_core_set_user_data(core, m_impl.get());
    LinphoneCoreCbs* cbs = linphone_factory_create_core_cbs(factory);
    linphone_core_cbs_set_registration_state_changed(cbs, &Impl::OnRegistration);
    linphone_core_cbs_set_call_state_changed(cbs, &Impl::OnCallState);
    linphone_core_cbs_set_transfer_state_changed(cbs, &Impl::OnTransferState);
    linphone_core_add_callbacks(core, cbs);
    linphone_core_cbs_unref(cbs);

    std::string agent = m_impl->userAgent;
    if (engineType == 1)
        agent += " (plain PJSIP)";
    else if (engineType == 2)
        agent += " (GIPS)";
    linphone_core_set_user_agent(core, agent.c_str(), nullptr);
    LinphoneTransports* transports = linphone_factory_create_transports(factory);
    linphone_transports_set_udp_port(transports, LC_SIP_TRANSPORT_RANDOM);
    linphone_transports_set_tcp_port(transports, LC_SIP_TRANSPORT_DISABLED);
    linphone_transports_set_tls_port(transports, LC_SIP_TRANSPORT_DISABLED);
    linphone_core_set_transports(core, transports);
    linphone_transports_unref(transports);
    linphone_core_set_audio_port(core, -1);
    linphone_core_enable_video_capture(core, FALSE);
    linphone_core_enable_video_display(core, FALSE);
    linphone_core_enable_echo_cancellation(core, FALSE);
    linphone_core_set_media_encryption(core, LinphoneMediaEncryptionNone);
    linphone_core_set_ring(core, nullptr);
    linphone_core_set_ringback(core, nullptr);
    linphone_core_set_use_info_for_dtmf(core, FALSE);
    linphone_core_set_use_rfc2833_for_dtmf(core, FALSE);
    if (linphone_core_start(core) != 0) {
        linphone_core_unref(core);
        Log("initVoIP: the SIP library did not start.");
        return false;
    }
    // A machine without a sound card still calls: the media then run from and to silence.
    std::vector<std::string> capture;
    std::vector<std::string> playback;
    m_impl->core = core;
    g_running.push_back(m_impl.get());
    EnumSoundDevices(capture, playback);
    if (capture.empty() || playback.empty())
        linphone_core_set_use_files(core, TRUE);
    if (!m_impl->playFile.empty())
        linphone_core_set_play_file(core, m_impl->playFile.c_str());
    return true;
}

void LinphoneLibrary::Iterate()
{
    if (!m_impl->core)
        return;
    linphone_core_iterate(m_impl->core);
    m_impl->ForgetPasswordsOfLeft();
}

int LinphoneLibrary::loginAccount(const std::string& user, const std::string& password,
                                  const std::string& domain, const std::string& registrarHost)
{
    LinphoneCore* core = m_impl->core;
    if (!core)
        return -1;
    LinphoneFactory* factory = linphone_factory_get();
    LinphoneAddress* identity =
        linphone_factory_create_address(factory, ("sip:" + user + "@" + domain).c_str());
    if (!identity) {
        Log("loginAccount: bad account address.");
        return -1;
    }
    LinphoneProxyConfig* config = linphone_core_create_proxy_config(core);
    linphone_proxy_config_set_identity_address(config, identity);
    linphone_address_unref(identity);
    if (linphone_proxy_config_set_server_addr(config, ("sip:" + registrarHost).c_str()) != 0) {
        linphone_proxy_config_unref(config);
        Log("loginAccount: bad registrar address.");
        return -1;
    }
    linphone_proxy_config_enable_register(config, TRUE);
    // Added under the name the library looks for on a challenge (the address's user,
    // unescaped); the digest still names the user as given.
    const std::string lookupUser = AddressUser(linphone_proxy_config_get_identity_address(config));
    if (m_impl->HeldForAnotherAccount({lookupUser, domain}, user, password)) {
        linphone_proxy_config_unref(config);
        Log("loginAccount: a logged-in account of this or a look-alike user holds another "
            "password.");
        return -1;
    }
    LinphoneAuthInfo* auth = linphone_factory_create_auth_info(
        factory, lookupUser.c_str(), user.c_str(), password.c_str(), nullptr, domain.c_str(),
        domain.c_str());
    linphone_core_add_auth_info(core, auth);
    linphone_auth_info_unref(auth);
    const int id = m_impl->nextAccountId++;
    m_impl->accounts[id] = config;
    m_impl->passwordKeys[config] = {lookupUser, domain};
    m_impl->givenPasswords[config] = password;
    if (linphone_core_add_proxy_config(core, config) != 0) {
        m_impl->accounts.erase(id);
        m_impl->Release(config);
        Log("loginAccount: the account was refused.");
        return -1;
    }
    return id;
}

bool LinphoneLibrary::logoutAccount(int accountId)
{
    const auto it = m_impl->accounts.find(accountId);
    if (!m_impl->core || it == m_impl->accounts.end())
        return false;
    LinphoneProxyConfig* config = it->second;
    // Forgotten first, so the library's "cleared" on removal reaches nobody.
    m_impl->accounts.erase(it);
    // A registered (or registering) account unregisters on its removal, and its password
    // must outlive that; any other has no more use for it.
    const bool unregisters = !Impl::UnregisterEnded(config);
    linphone_core_remove_proxy_config(m_impl->core, config);
    if (unregisters) {
        m_impl->leaving.push_back(config);
        m_impl->ForgetPasswordsOfLeft();
    } else {
        m_impl->Release(config);
    }
    if (m_impl->callback)
        m_impl->callback->OnLogout(accountId);
    return true;
}

int LinphoneLibrary::makeCall(int accountId, const std::string& uri)
{
    LinphoneCore* core = m_impl->core;
    const auto account = m_impl->accounts.find(accountId);
    if (!core || account == m_impl->accounts.end())
        return -1;
    LinphoneAddress* address = linphone_factory_create_address(linphone_factory_get(), uri.c_str());
    if (!address || uri.rfind("sip:", 0) != 0) {
        if (address)
            linphone_address_unref(address);
        return -1;
    }
    LinphoneCallParams* params = linphone_core_create_call_params(core, nullptr);
    linphone_call_params_enable_video(params, FALSE);
    linphone_call_params_set_proxy_config(params, account->second);
    LinphoneCall* call = linphone_core_invite_address_with_params(core, address, params);
    linphone_call_params_unref(params);
    linphone_address_unref(address);
    if (!call) {
        Log("makeCall: the call was refused.");
        return -1;
    }
    const int id = m_impl->nextCallId++;
    m_impl->calls[id] = {linphone_call_ref(call), accountId};
    return id;
}

bool LinphoneLibrary::AnswerCall(int callId)
{
    LinphoneCall* call = m_impl->FindCall(callId);
    if (!call)
        return false;
    LinphoneCallParams* params = linphone_core_create_call_params(m_impl->core, call);
    linphone_call_params_enable_video(params, FALSE);
    const bool done = linphone_call_accept_with_params(call, params) == 0;
    linphone_call_params_unref(params);
    return done;
}

void LinphoneLibrary::HangupCall(int callId, const std::string&)
{
    LinphoneCall* call = m_impl->FindCall(callId);
    if (!call)
        return;
    if (linphone_call_get_state(call) == LinphoneCallStateIncomingReceived)
        linphone_call_decline(call, LinphoneReasonDeclined);
    else
        linphone_call_terminate(call);
}

bool LinphoneLibrary::SendDtmf(int callId, const std::string& digits)
{
    LinphoneCall* call = m_impl->FindCall(callId);
    if (!call)
        return digits.empty();
    for (const char digit : digits) {
        char body[80];
        std::snprintf(body, sizeof body, "Signal=%c\r\nDuration=160", digit);
        LinphoneInfoMessage* info = linphone_core_create_info_message(m_impl->core);
        LinphoneContent* content = linphone_core_create_content(m_impl->core);
        linphone_content_set_type(content, "application");
        linphone_content_set_subtype(content, "dtmf-relay");
        linphone_content_set_utf8_text(content, body);
        linphone_info_message_set_content(info, content);
        const bool sent = linphone_call_send_info_message(call, info) == 0;
        linphone_content_unref(content);
        linphone_info_message_unref(info);
        if (!sent)
            return false;
    }
    return true;
}

bool LinphoneLibrary::TransferCall(int callId, const std::string& targetUri)
{
    LinphoneCall* call = m_impl->FindCall(callId);
    if (!call || targetUri.rfind("sip:", 0) != 0)
        return false;
    LinphoneAddress* target =
        linphone_factory_create_address(linphone_factory_get(), targetUri.c_str());
    if (!target)
        return false;
    const bool done = linphone_call_transfer_to(call, target) == 0;
    linphone_address_unref(target);
    return done;
}

int LinphoneLibrary::Hold(int callId, bool hold)
{
    LinphoneCall* call = m_impl->FindCall(callId);
    if (!call)
        return -1;
    return hold ? linphone_call_pause(call) : linphone_call_resume(call);
}

bool LinphoneLibrary::SetLevel(int callId, int percent, bool speaker)
{
    LinphoneCall* call = m_impl->FindCall(callId);
    if (!call)
        return false;
    const float gain = static_cast<float>(percent) / 100.0f;
    Impl::CallEntry& entry = m_impl->calls[callId];
    if (speaker) {
        linphone_call_set_speaker_volume_gain(call, gain);
        entry.speakerLevel = percent;
    } else {
        linphone_call_set_microphone_volume_gain(call, gain);
        entry.microphoneLevel = percent;
    }
    return true;
}

int LinphoneLibrary::GetLevel(int callId, bool speaker) const
{
    const auto it = m_impl->calls.find(callId);
    if (it == m_impl->calls.end())
        return -1;
    return speaker ? it->second.speakerLevel : it->second.microphoneLevel;
}

namespace {

// Visits at most 10 devices of the library's list, in its order.
template <typename Visit> bool ForEachSoundDevice(LinphoneCore* core, Visit visit)
{
    if (!core)
        return false;
    bctbx_list_t* devices = linphone_core_get_extended_audio_devices(core);
    int index = 0;
    for (bctbx_list_t* it = devices; it && index < 10; it = bctbx_list_next(it), ++index) {
        auto* device = static_cast<LinphoneAudioDevice*>(bctbx_list_get_data(it));
        const char* name = linphone_audio_device_get_device_name(device);
        if (!visit(index, device, name ? std::string(name) : std::string()))
            break;
    }
    bctbx_list_free_with_data(devices,
                              reinterpret_cast<bctbx_list_free_func>(linphone_audio_device_unref));
    return true;
}

} // namespace

bool LinphoneLibrary::EnumSoundDevices(std::vector<std::string>& capture,
                                       std::vector<std::string>& playback)
{
    capture.clear();
    playback.clear();
    return ForEachSoundDevice(
        m_impl->core, [&](int, LinphoneAudioDevice* device, const std::string& name) {
            if (linphone_audio_device_has_capability(device, LinphoneAudioDeviceCapabilityRecord))
                capture.push_back(name);
            if (linphone_audio_device_has_capability(device, LinphoneAudioDeviceCapabilityPlay))
                playback.push_back(name);
            return true;
        });
}

int LinphoneLibrary::FindCaptureDevice(const std::string& name)
{
    int found = -1;
    ForEachSoundDevice(
        m_impl->core, [&](int index, LinphoneAudioDevice* device, const std::string& deviceName) {
            if (linphone_audio_device_has_capability(device, LinphoneAudioDeviceCapabilityRecord) &&
                deviceName == name && !name.empty()) {
                found = index;
                return false;
            }
            return true;
        });
    return found;
}

int LinphoneLibrary::FindPlaybackDevice(const std::string& name)
{
    int found = -1;
    ForEachSoundDevice(
        m_impl->core, [&](int index, LinphoneAudioDevice* device, const std::string& deviceName) {
            if (linphone_audio_device_has_capability(device, LinphoneAudioDeviceCapabilityPlay) &&
                deviceName == name && !name.empty()) {
                found = index;
                return false;
            }
            return true;
        });
    return found;
}

bool LinphoneLibrary::SetSoundDevices(int captureIndex, int playbackIndex)
{
    LinphoneCore* core = m_impl->core;
    return ForEachSoundDevice(core,
                              [&](int index, LinphoneAudioDevice* device, const std::string&) {
                                  if (index == captureIndex)
                                      linphone_core_set_input_audio_device(core, device);
                                  if (index == playbackIndex)
                                      linphone_core_set_output_audio_device(core, device);
                                  return true;
                              });
}

int LinphoneLibrary::GetCallAccount(int callId) const
{
    const auto it = m_impl->calls.find(callId);
    return it == m_impl->calls.end() ? -1 : it->second.accountId;
}

int LinphoneLibrary::GetLocalSipPort() const
{
    if (!m_impl->core)
        return -1;
    LinphoneTransports* used = linphone_core_get_transports_used(m_impl->core);
    const int port = linphone_transports_get_udp_port(used);
    linphone_transports_unref(used);
    return port;
}

long long LinphoneLibrary::GetReceivedAudioPackets(int callId) const
{
    LinphoneCall* call = m_impl->FindCall(callId);
    if (!call)
        return -1;
    LinphoneCallStats* stats = linphone_call_get_audio_stats(call);
    if (!stats)
        return 0;
    const rtp_stats_t* rtp = linphone_call_stats_get_rtp_stats(stats);
    const long long received = rtp ? static_cast<long long>(rtp->packet_recv) : 0;
    linphone_call_stats_unref(stats);
    return received;
}

void LinphoneLibrary::SetPlayFile(const std::string& wavPath)
{
    m_impl->playFile = wavPath;
    if (m_impl->core)
        linphone_core_set_play_file(m_impl->core, wavPath.empty() ? nullptr : wavPath.c_str());
}

int LinphoneLibrary::HeldPasswords(const std::string& user, const std::string& domain) const
{
    if (!m_impl->core)
        return 0;
    const std::pair<std::string, std::string> key = {PasswordUser(user, domain), domain};
    if (key.first.empty())
        return 0;
    int held = 0;
    for (const bctbx_list_t* it = linphone_core_get_auth_info_list(m_impl->core); it;
         it = bctbx_list_next(it))
        if (Impl::IsFor(static_cast<const LinphoneAuthInfo*>(bctbx_list_get_data(it)), key))
            ++held;
    return held;
}

void LinphoneLibrary::Destroy()
{
    if (!m_impl->core)
        return;
    for (auto& [id, entry] : m_impl->calls)
        linphone_call_unref(entry.call);
    m_impl->calls.clear();
    for (auto& [id, config] : m_impl->accounts)
        linphone_proxy_config_unref(config);
    m_impl->accounts.clear();
    for (LinphoneProxyConfig* config : m_impl->leaving)
        linphone_proxy_config_unref(config);
    m_impl->leaving.clear();
    m_impl->passwordKeys.clear();
    m_impl->givenPasswords.clear();
    linphone_core_stop(m_impl->core);
    linphone_core_unref(m_impl->core);
    m_impl->core = nullptr;
    StopsRunning(m_impl.get());
}

namespace {

void TellCallRefused(int socket, std::string_view callId)
{
    static std::string lastCallId;
    if (callId == lastCallId)
        return;
    lastCallId = callId;
    sockaddr_storage local{};
    socklen_t size = sizeof(local);
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &size) != 0)
        return;
    int port = -1;
    if (local.ss_family == AF_INET)
        port = ntohs(reinterpret_cast<const sockaddr_in*>(&local)->sin_port);
    else if (local.ss_family == AF_INET6)
        port = ntohs(reinterpret_cast<const sockaddr_in6*>(&local)->sin6_port);
    for (LinphoneLibrary::Impl* impl : g_running) {
        if (!impl->core || !impl->callback)
            continue;
        LinphoneTransports* used = linphone_core_get_transports_used(impl->core);
        const int listening = linphone_transports_get_udp_port(used);
        linphone_transports_unref(used);
        if (listening == port) {
            const std::shared_ptr<IVoIPCallback> callback = impl->callback;
            callback->OnIncomingCallRefused();
            return;
        }
    }
}

std::string_view HeaderValue(const std::vector<std::string_view>& lines, std::string_view name,
                             std::string_view shortName)
{
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (IsHeader(lines[i], name) || IsHeader(lines[i], shortName)) {
            std::string_view value = lines[i].substr(lines[i].find(':') + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
                value.remove_suffix(1);
            return value;
        }
    }
    return {};
}

} // namespace

} // namespace vexlo

// The SIP library reads every datagram of its UDP transport through this function of
// bctoolbox; this module is first in the lookup of the libraries it loads, so the library's
// reads come here. A message with a From or To the library cannot take (see
// kMaxAddressHeader) never reaches it: a request is refused with 400 (an ACK is not
// answered), a response is dropped.
extern "C" __attribute__((visibility("default"))) ssize_t bctbx_recvfrom(int socket, void* buffer,
                                                                         size_t length, int flags,
                                                                         struct sockaddr* address,
                                                                         socklen_t* addressLength)
{
    using RecvFrom = ssize_t (*)(int, void*, size_t, int, struct sockaddr*, socklen_t*);
    static const auto next = reinterpret_cast<RecvFrom>(dlsym(RTLD_NEXT, "bctbx_recvfrom"));
    if (!next) {
        errno = ENOSYS;
        return -1;
    }
    const ssize_t received = next(socket, buffer, length, flags, address, addressLength);
    if (received <= 0 || (flags & MSG_PEEK))
        return received;
    // With MSG_TRUNC the length may be the datagram's, beyond what the buffer holds.
    const std::string_view message(
        static_cast<const char*>(buffer),
        std::min(static_cast<std::size_t>(received), static_cast<std::size_t>(length)));
    const std::vector<std::string_view> lines = vexlo::HeaderLines(message);
    // The library's other traffic (STUN) comes here too: only a message whose start line is
    // SIP's, a request's or a response's, is looked at.
    const bool request =
        !lines.empty() && lines[0].size() > 8 && lines[0].substr(lines[0].size() - 8) == " SIP/2.0";
    const bool response = !lines.empty() && lines[0].rfind("SIP/2.0 ", 0) == 0;
    if ((!request && !response) || !vexlo::HasOverlongAddress(lines))
        return received;
    vexlo::Log(request ? "SIP: a request whose From or To is too long was refused (400)."
                       : "SIP: a response whose From or To is too long was dropped.");
    if (request && message.rfind("ACK ", 0) != 0 && address && addressLength) {
        const std::string answer = vexlo::BadRequestAnswer(lines);
        sendto(socket, answer.data(), answer.size(), MSG_DONTWAIT, address, *addressLength);
        if (message.rfind("INVITE ", 0) == 0)
            vexlo::TellCallRefused(socket, vexlo::HeaderValue(lines, "call-id", "i"));
    }
    // As if nothing had come: the library goes on to the next datagram.
    errno = EAGAIN;
    return -1;
}

extern "C" __attribute__((visibility("default"))) int vexlo_sip_module_version()
{
    return vexlo::kSipModuleVersion;
}

extern "C" __attribute__((visibility("default"))) vexlo::SipLibrary*
vexlo_create_sip_library(vexlo::SipLogFn log)
{
    vexlo::g_log = log;
    return new vexlo::LinphoneLibrary();
}
