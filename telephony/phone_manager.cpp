#include "telephony/phone_manager.h"

#include "contacts/rizerod_store.h"
#include "conversations/chat_manager.h"
#include "conversations/conversation_log.h"
#include "core/host_window.h"
#include "core/password_crypto.h"
#include "core/plugin_manager.h"
#include "core/program_log.h"
#include "core/rights.h"
#include "core/settings/account.h"
#include "core/settings/operator_store.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "imgateway/proxy_im_session.h"
#include "platform/text/text.h"
#include "preferences/cipher_identity.h"
#include "preferences/private_fields.h"
#include "server/proc_manager.h"
#include "server/session_context.h"
#include "telephony/callback_manager.h"

#include <algorithm>
#include <ctime>
#include <string_view>

namespace vexlo {

namespace {

// "Failed to login to %1. Bad password or account login.", "SIP", "Failed to connect",
// "You have logged into %1 successfully.", "Connected successfully".
constexpr std::uint32_t kSipLoginFailedTextId = 35044;
constexpr std::uint32_t kSipNameId = 519;
constexpr std::uint32_t kSipConnectFailedHeadingId = 35045;
constexpr std::uint32_t kSipLoginDoneTextId = 35226;
constexpr std::uint32_t kSipLoginDoneHeadingId = 35225;
constexpr std::uint32_t kCallNotPlacedTextId = 61420;
constexpr std::uint32_t kPhoneCallHeadingId = 34136;
// "%1 was not called: it is not a phone number. ..."
constexpr std::uint32_t kNotDialableTextId = 61708;
// An incoming call that could not be answered, in the phone window.
constexpr std::uint32_t kAnswerFailedTextId = 61571;
// "The call could not be transferred."
constexpr std::uint32_t kTransferFailedTextId = 35991;
// A hold or its end that the phone or the other party refused, in the phone window.
constexpr std::uint32_t kHoldFailedTextId = 61465;
constexpr std::uint32_t kResumeFailedTextId = 61466;
// The call held for an answered second one whose other party refused the hold: its sound
// is off meanwhile.
constexpr std::uint32_t kHeldCallRefusedTextId = 61607;
// The call the operator was placing, cancelled by the answer of an incoming one.
constexpr std::uint32_t kPlacedCallCancelledTextId = 61606;
// A callback request's call that waits on hold for a second call, asked to hold or come back.
constexpr std::uint32_t kWaitsForSecondCallTextId = 61592;
// A call refused before it rang: its caller's address was longer than the phone takes.
constexpr std::uint32_t kOverlongCallRefusedTextId = 61633;
// The gateway did not give the own account's settings, in the phone window.
constexpr std::uint32_t kInternalAccountUnavailableTextId = 61612;
// The stored SIP account's password could not be read on this computer, in the phone window.
constexpr std::uint32_t kSipPasswordUnreadTextId = 61717;

struct StateText
{
    std::uint32_t id;
    const char* callbackStatus;
};
// By state 0-10.
constexpr StateText kStates[] = {
    {34949, "call endedbyagent"}, {34053, nullptr},    {34948, "call endedbyagent"},
    {34252, "calling"},           {34261, "canceled"}, {34263, "busy"},
    {34258, "call endedbyagent"}, {34950, "failed"},   {34254, "talking"},
    {35012, "agent onhold"},      {35461, nullptr},
};

bool IsEndedState(int state)
{
    return state >= kPhoneCancelled && state <= kPhoneNotFound;
}

PhoneWindowPort& InstalledPort()
{
    static PhoneWindowPort port;
    return port;
}

const PasswordKeyBuffer& KeyBuffer()
{
    static const PasswordKeyBuffer buffer = [] {
        PasswordKeyBuffer b{};
        InitPasswordKeyBuffer(b);
        return b;
    }();
    return buffer;
}

bool HasProfile()
{
    return !GetCurrentOperatorId().empty();
}

std::string Decrypt(const std::string& login, const std::string& cipher)
{
    std::string plain;
    DecryptPassword(MakeCipherIdentity(login), KeyBuffer(), cipher, plain);
    return plain;
}

// The stored password of a SIP account, into plain; false when it cannot be read (it was
// enciphered under another login profile): its bytes are noise, which no registrar takes.
// An empty stored password reads as the empty one.
bool ReadStoredPassword(const std::string& login, const std::string& cipher, std::string& plain)
{
    plain.clear();
    if (cipher.empty())
        return true;
    const std::string identity = MakeCipherIdentity(login);
    std::string text = DecryptFromBase64(cipher, identity, KeyBuffer());
    if (!platform::IsValidUtf8(text) || !DecipheredWhole(cipher, text, identity))
        return false;
    plain = std::move(text);
    return true;
}

std::vector<std::string> Split(std::string_view value)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = value.find(';', start);
        fields.emplace_back(value.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            return fields;
        start = end + 1;
    }
}

std::int64_t Now()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

// The length of the "sip:" or "sips:" that begins an address, 0 without one. Peers and
// people write the scheme in any letter case (RFC 3261 says it is case-insensitive).
std::size_t SipSchemeLength(std::string_view text, bool* secure = nullptr)
{
    const auto startsWith = [text](std::string_view scheme) {
        return EqualsIgnoringAsciiCase(text.substr(0, scheme.size()), scheme);
    };
    const bool sips = startsWith("sips:");
    if (secure)
        *secure = sips;
    return sips ? 5 : startsWith("sip:") ? 4 : 0;
}

// Digits (with the "*" and "#" of service codes) and the marks that separate their groups,
// nothing else: no user name such as "john.doe".
bool IsWrittenPhoneNumber(std::string_view text)
{
    bool digit = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c != '*' && c != '#' && !IsPhoneNumberSeparator(c))
            return false;
    }
    return digit;
}

// Whether a character shows nothing: a blank or line break of any script, a control
// character, or a mark that has no width (zero-width space and joiners, direction marks,
// the word joiner, the byte-order mark, variation selectors, tags).
bool IsInvisibleCharacter(char32_t c)
{
    if (c <= 0x20 || (c >= 0x7F && c <= 0xA0))
        return true;
    switch (c) {
    case 0xAD:
    case 0x34F:
    case 0x61C:
    case 0x115F:
    case 0x1160:
    case 0x1680:
    case 0x17B4:
    case 0x17B5:
    case 0x180E:
    case 0x202F:
    case 0x205F:
    case 0x2800:
    case 0x3000:
    case 0x3164:
    case 0xFEFF:
    case 0xFFA0:
        return true;
    default:
        break;
    }
    return (c >= 0x180B && c <= 0x180F) || (c >= 0x2000 && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) ||
           (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x1BCA0 && c <= 0x1BCA3) ||
           (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
}

// Whether a text shows at least one character; a byte that is no UTF-8 shows as U+FFFD.
bool HasVisibleCharacter(std::string_view text)
{
    const std::u32string chars = platform::Utf8ToCodePoints(text);
    return std::any_of(chars.begin(), chars.end(),
                       [](char32_t c) { return !IsInvisibleCharacter(c); });
}

// A call's entry in the phone window's history when a contact is found for its number. The
// contact's name is anybody's choice: an entry of that name alone would stand for the number,
// so a number or a colleague's name typed later as that text would reach the contact. The
// entry names the number too.
std::string HistoryName(const std::string& name, const std::string& number)
{
    if (name.empty() || name == number)
        return name;
    return name + " (" + number + ")";
}

// The result of "restoreDefaultVexloAccount": one row of number and password.
class VexloAccountHandler final : public IDataSink
{
public:
    void OnResult(const std::string&, Dataset& dataset) override
    {
        if (dataset.rows != 1 || dataset.columns != 2)
            return;
        GetPhoneManager().RestoreVexloAccount(dataset.GetCell(0, 0), dataset.GetCell(0, 1));
    }
};

} // namespace

void SetPhoneWindowPort(PhoneWindowPort port)
{
    InstalledPort() = std::move(port);
}

const PhoneWindowPort& GetPhoneWindowPort()
{
    return InstalledPort();
}

bool IsPhoneNumberSeparator(char c)
{
    return c == '-' || c == '.' || c == '(' || c == ')' || c == '/';
}

bool IsDialablePhoneNumber(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return false;
    text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    if (text.front() == '+')
        text.remove_prefix(1);
    bool digit = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c != ' ' && !IsPhoneNumberSeparator(c))
            return false;
    }
    return digit;
}

bool IsInternalNumber(std::string_view number)
{
    if (number.empty())
        return false;
    return std::all_of(number.begin(), number.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               std::string_view("-_.!~*'()").find(c) != std::string_view::npos;
    });
}

std::string InternalSipAddress(std::string_view number)
{
    if (!IsInternalNumber(number))
        return {};
    return "vexlo" + std::string(number) + "@" + GetPhoneManager().GetInternalSipDomain();
}

std::string NormalizeSipUri(const std::string& number, const std::string& host)
{
    std::string text;
    for (const char c : number) {
        if (c == ' ')
            continue;
        if (c == '+')
            text += "00";
        else
            text += c;
    }
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    // An address that names its scheme already keeps it: a caller on "sips:" is called back
    // on "sips:", and no second "sip:" goes in front.
    bool secure = false;
    if (const std::size_t length = SipSchemeLength(text, &secure))
        text.erase(0, length);
    const std::string scheme = secure ? "sips:" : "sip:";
    if (text.find('@') != std::string::npos)
        return scheme + text;
    // A telephone number as people write it, and as the phone number window and visitors'
    // callback requests give it ("(22) 555-01-02", "022/555.01"): the registrar routes the
    // digits, never the marks between their groups.
    if (IsWrittenPhoneNumber(text))
        text.erase(std::remove_if(text.begin(), text.end(), IsPhoneNumberSeparator), text.end());
    return scheme + text + "@" + host;
}

// --- PhoneManager --------------------------------------------------------------------------

PhoneManager::PhoneManager()
{
    AddProvider(kBuiltInPhoneProvider);
}

PhoneManager::~PhoneManager() = default;

bool PhoneManager::AddProvider(const std::string& name)
{
    if (name.empty())
        return false;
    if (std::find(m_providers.begin(), m_providers.end(), name) != m_providers.end())
        return true;
    if (name == "Skype")
        m_providers.insert(m_providers.begin(), name);
    else
        m_providers.push_back(name);
    if (m_defaultPhone.empty())
        m_defaultPhone = name;
    return true;
}

bool PhoneManager::SetDefaultPhone(std::string_view name, bool store)
{
    if (std::find(m_providers.begin(), m_providers.end(), name) == m_providers.end())
        return false;
    m_defaultPhone = std::string(name);
    if (store) {
        Preferences& settings = GetSessionContext().settings;
        settings.SetAt("DefaultPhone", m_defaultPhone);
        settings.WriteSettingToRegistry("DefaultPhone");
    }
    return true;
}

bool PhoneManager::IsPhoneEnabled() const
{
    return HasRight("APPLICATION_OBJ_PHONE") && !m_providers.empty();
}

void PhoneManager::StartVoip()
{
    if (m_voipStarted)
        return;
    auto callback = std::make_shared<PhoneCallback>();
    VoipSettings& voip = GetVoipSettings();
    voip.SetEngineType(2);
    Preferences& settings = GetSessionContext().settings;
    std::string capture = settings.GetStringSetting("PhoneCaptureDevice");
    std::string playback = settings.GetStringSetting("PhonePlaybackDevice");
    voip.Start(44100, capture, playback, "Vexlo Pro", std::move(callback));
    settings.SetAt("PhoneCaptureDevice", capture);
    settings.WriteSettingToRegistry("PhoneCaptureDevice");
    settings.SetAt("PhonePlaybackDevice", playback);
    settings.WriteSettingToRegistry("PhonePlaybackDevice");
    m_voipStarted = true;
}

void PhoneManager::SetSoundDevices(const std::string& capture, const std::string& playback)
{
    Preferences& settings = GetSessionContext().settings;
    settings.SetAt("PhoneCaptureDevice", capture);
    settings.WriteSettingToRegistry("PhoneCaptureDevice");
    settings.SetAt("PhonePlaybackDevice", playback);
    settings.WriteSettingToRegistry("PhonePlaybackDevice");
    if (m_voipStarted)
        GetVoipSettings().SetSoundDevices(&capture, &playback);
}

bool PhoneManager::SendToPlugins(const std::string& provider, const char16_t* command,
                                 std::uintptr_t value, const std::string& callbackId)
{
    const std::u16string id = platform::Utf8ToUtf16(callbackId);
    const auto data = reinterpret_cast<std::uintptr_t>(callbackId.empty() ? nullptr : id.c_str());
    const std::string name = provider.empty() ? m_defaultPhone : provider;
    if (!name.empty())
        return SendPluginCommand(platform::Utf8ToUtf16(name), command, value, data);
    bool any = false;
    for (const std::string& each : m_providers)
        any = SendPluginCommand(platform::Utf8ToUtf16(each), command, value, data) || any;
    return any;
}

bool PhoneManager::MakeCall(const std::string& number, const std::string& remoteParty, int kind,
                            const std::string& callbackId, const std::string& provider)
{
    Log("MakeCall: %s", number.c_str());
    if (number.empty())
        return false;
    const bool external = kind == kExternalAccount && m_externalAccount.registered;
    SipAccount& account = external ? m_externalAccount : m_internalAccount;
    kind = external ? kExternalAccount : kInternalAccount;
    const std::string uri = NormalizeSipUri(number, account.proxy);
    RizerodStore& rizerods = GetRizerodStore();
    const std::string party =
        remoteParty.empty() ? rizerods.FindRizerodByPhone(number) : remoteParty;
    const std::int64_t start = Now();
    const std::string name = party.empty() ? std::string() : rizerods.GetDisplayName(party);

    if (m_defaultPhone != kBuiltInPhoneProvider || !provider.empty()) {
        // A phone plug-in: answering 1 means it handled the call, which is then a placed
        // call; any other answer places none.
        const std::string plugin = provider.empty() ? m_defaultPhone : provider;
        if (plugin == kBuiltInPhoneProvider && provider.empty())
            return false;
        std::string normalized = uri.substr(SipSchemeLength(uri));
        if (normalized.find('@') != std::string::npos && number.find('@') == std::string::npos)
            normalized = normalized.substr(0, normalized.find('@'));
        const std::u16string dialled = platform::Utf8ToUtf16(normalized);
        const std::u16string id = platform::Utf8ToUtf16(callbackId);
        if (!SendPluginCommand(
                platform::Utf8ToUtf16(plugin), u"Dial",
                reinterpret_cast<std::uintptr_t>(dialled.c_str()),
                reinterpret_cast<std::uintptr_t>(callbackId.empty() ? nullptr : id.c_str())))
            return false;
        ConversationLog::Instance().AddOutgoingCall(number, party, start);
        return true;
    }

    if (!account.registered || m_callId != -1)
        return false;
    m_remoteUri = uri;
    m_remoteParty = party;
    if (const PhoneWindowPort& port = InstalledPort(); port.showPhoneWindow)
        port.showPhoneWindow(number, HistoryName(name, number));
    m_callAccount = kind;
    m_callId = GetVoipSettings().MakeCall(account.accountId, uri);
    if (m_callId == -1) {
        m_callAccount = 0;
        return false;
    }
    m_callbackId = callbackId;
    SetCallState(kPhoneCalling, false);
    if (const PhoneWindowPort& port = InstalledPort(); port.playDialSound)
        port.playDialSound();
    ConversationLog::Instance().AddOutgoingCall(number, m_remoteParty, start);
    return true;
}

bool PhoneManager::TransferCall(const std::string& target, const std::string& remoteParty)
{
    if (target.empty())
        return false;
    const SipAccount& account =
        m_callAccount == kExternalAccount ? m_externalAccount : m_internalAccount;
    // The call's other end changes only once the transfer is under way: after a refusal the
    // operator still talks to the caller, and the chat bar and the next transfer say so.
    std::string uri = NormalizeSipUri(target, account.proxy);
    std::string party =
        remoteParty.empty() ? GetRizerodStore().FindRizerodByPhone(target) : remoteParty;
    if (m_callId == -1 || !account.registered)
        return false;
    if (const PhoneWindowPort& port = InstalledPort(); port.showPhoneWindow)
        port.showPhoneWindow(
            target, party.empty() ? std::string()
                                  : HistoryName(GetRizerodStore().GetDisplayName(party), target));
    if (!GetVoipSettings().EnsureStarted() || !GetVoipEngine().TransferCall(m_callId, uri))
        return false;
    // The target may still refuse: the caller is then the other end again, and the call as
    // it was (a call held for its transfer stays held). A transfer asked again while one is
    // under way keeps the caller and the state from before the first.
    if (m_state != kPhoneTransferring) {
        m_transferredUri = m_remoteUri;
        m_transferredParty = m_remoteParty;
        m_transferredState = m_state == kPhoneOnHold ? kPhoneOnHold : kPhoneOnThePhone;
    }
    m_remoteUri = std::move(uri);
    m_remoteParty = std::move(party);
    SetCallState(kPhoneTransferring, false);
    ConversationLog::Instance().AddOutgoingCall(target, m_remoteParty, Now());
    return true;
}

bool PhoneManager::CarriesCallback(const std::string& callbackId) const
{
    return !callbackId.empty() &&
           ((m_callId != -1 && callbackId == m_callbackId) ||
            (m_heldCall.callId != -1 && callbackId == m_heldCall.callbackId));
}

bool PhoneManager::HangUp(const std::string& provider, const std::string& callbackId)
{
    const auto endCurrentCall = [this] {
        const int ended = m_callId;
        if (m_voipStarted && ended != -1)
            GetVoipSettings().HangupCall(ended, {});
        // The library mostly reports the end within the hang-up, and a call held for this
        // one is then the current call again: it is kept, or that caller would stay on hold
        // with nothing left to take the call back or end it.
        if (m_callId == ended) {
            m_callId = -1;
            m_callAccount = 0;
        }
        SetPendingTransfer({}, {});
    };
    if (m_defaultPhone == kBuiltInPhoneProvider && provider.empty()) {
        // The request's call waiting on hold for a second call ends, the current call stays;
        // its end reaches the request as the library reports it. Reported ended while still
        // held, the visitor would wait on hold and come back as the current call later.
        if (!callbackId.empty() && (m_callId == -1 || callbackId != m_callbackId) &&
            m_heldCall.callId != -1 && callbackId == m_heldCall.callbackId) {
            if (m_voipStarted)
                GetVoipSettings().HangupCall(m_heldCall.callId, {});
            return true;
        }
        if (!callbackId.empty() && (m_callId == -1 || callbackId != m_callbackId))
            return false;
        endCurrentCall();
        return true;
    }
    // Calls still come in on the SIP accounts while a phone plug-in is the default phone. A
    // hang-up that names no phone and no request (the phone window's, a chat bar's, the
    // sign-out's) also ends the call the built-in phone carries, which the plug-in has no
    // part in: the caller would stay on the line with no way to end the call.
    if (provider.empty() && callbackId.empty() && m_callId != -1)
        endCurrentCall();
    SendToPlugins(provider, u"Hangup", 0, callbackId);
    return true;
}

bool PhoneManager::Hold(const std::string& provider, const std::string& callbackId, bool hold)
{
    if (m_defaultPhone == kBuiltInPhoneProvider && provider.empty()) {
        // The phone takes back only the current call: the request's call waiting for a second
        // one comes back when that one ends.
        if (!callbackId.empty() && (m_callId == -1 || callbackId != m_callbackId) &&
            CarriesCallback(callbackId)) {
            ShowPhoneFailure(LoadResString(kWaitsForSecondCallTextId));
            return false;
        }
        if (!callbackId.empty() && (m_callId == -1 || callbackId != m_callbackId))
            return false;
        if (!m_voipStarted || m_callId == -1)
            return false;
        // Refused at once (the call is in no state to be held or taken back, e.g. while the
        // other party holds it): the call stays as it is, and the operator learns why
        // nothing happened. A hold that is taken changes the state once the library says so.
        if (GetVoipSettings().Hold(m_callId, hold) != 0) {
            ShowPhoneFailure(LoadResString(hold ? kHoldFailedTextId : kResumeFailedTextId));
            return false;
        }
        return true;
    }
    SendToPlugins(provider, u"Hold", hold ? 1 : 0, callbackId);
    return true;
}

std::string PhoneManager::GetCallStateText(int state)
{
    if (state < 0 || state > kPhoneTransferring)
        state = kPhoneNotReady;
    return LoadResString(kStates[state].id);
}

const char* PhoneManager::GetCallbackStatus(int state)
{
    if (state < 0 || state > kPhoneTransferring)
        return nullptr;
    return kStates[state].callbackStatus;
}

void PhoneManager::EnsurePauseTimer()
{
    if (m_timerWindow)
        return;
    m_timerWindow = platform::CreateMessageWindow(
        [](platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam, platform::LPARAM) {
            if (message == platform::WM_TIMER && wParam == kPhonePauseTimerId) {
                platform::KillTimer(hwnd, kPhonePauseTimerId);
                GetPhoneManager().OnPhoneDlgTimer();
            }
            return platform::LRESULT{0};
        });
}

void PhoneManager::SetCallState(int state, bool enableDial)
{
    m_state = state;
    if (!m_callbackId.empty())
        if (const char* status = GetCallbackStatus(state))
            GetCallbackManager().SetStatus(m_callbackId, status);
    if (IsEndedState(state)) {
        m_remoteParty.clear();
        m_remoteUri.clear();
        m_callbackId.clear();
    }
    bool windowPause = false;
    if (const PhoneWindowPort& port = InstalledPort(); port.updatePhoneWindow)
        windowPause =
            port.updatePhoneWindow(GetCallStateText(state), enableDial, IsEndedState(state));
    // Without a window the manager times the pause itself.
    EnsurePauseTimer();
    platform::KillTimer(m_timerWindow, kPhonePauseTimerId);
    if (!windowPause && IsEndedState(state))
        platform::SetTimer(m_timerWindow, kPhonePauseTimerId, kPhonePauseMs);
    ChatManager::Instance().UpdateAllChatBars();
}

void PhoneManager::OnPhoneDlgTimer()
{
    // An account whose renewal the registrar refused receives no calls: not ready.
    const bool lost = !m_acceptedAccounts.empty() && m_liveAccounts.empty();
    SetCallState((m_internalAccount.registered || m_externalAccount.registered) && !lost
                     ? kPhoneReady
                     : kPhoneNotReady,
                 true);
}

void PhoneManager::UpdatePhoneDlgState()
{
    // The window stops its pause with every state it shows: during the pause after an ended
    // call it runs again, or the phone would show the ended call for good.
    if (const PhoneWindowPort& port = InstalledPort(); port.updatePhoneWindow)
        port.updatePhoneWindow(GetCallStateText(m_state), m_callId == -1, IsEndedState(m_state));
}

void PhoneManager::CreatePhoneDlg()
{
    if (const PhoneWindowPort& port = InstalledPort(); port.createPhoneWindow)
        port.createPhoneWindow();
}

void PhoneManager::SetPendingTransfer(const std::string& target, const std::string& rizerodId)
{
    m_transferTarget = target;
    m_transferOperator = rizerodId;
    m_transferCallId = target.empty() ? -1 : m_callId;
}

bool PhoneManager::CompletePendingTransfer()
{
    if (m_transferTarget.empty())
        return false;
    const std::string target = m_transferTarget;
    const std::string rizerodId = m_transferOperator;
    const int callId = m_transferCallId;
    SetPendingTransfer({}, {});
    // The colleague agreed to take that call, not the one the operator talks on now.
    if (callId == -1 || callId != m_callId)
        return false;
    return TransferCall(target, rizerodId);
}

void PhoneManager::ShowAnsweredCall(const std::string& remoteUri, const std::string& remoteParty,
                                    const std::string& address)
{
    m_remoteParty = remoteParty;
    m_remoteUri = remoteUri;
    // The history shows the caller as before, by name, and a call-back from it dials the
    // address the call came from: a display name reaches nobody.
    const std::string shown =
        remoteParty.empty() ? remoteUri : GetRizerodStore().GetDisplayName(remoteParty);
    const PhoneWindowPort& port = InstalledPort();
    if (!port.showPhoneWindow)
        return;
    if (address.empty()) {
        port.showPhoneWindow(remoteUri, shown == remoteUri ? std::string() : shown);
        return;
    }
    // The caller chose the name (and through it the contact found for it): an entry of that
    // name alone would stand for the caller's address, so a number or a colleague's name
    // typed later as that text would reach the caller. The entry names the address too.
    port.showPhoneWindow(address, HistoryName(shown, address));
}

void PhoneManager::AnswerIncomingCall(int callId, bool answer, const std::string& remote,
                                      const std::string& rizerodId)
{
    // The caller as the engine reported it: the popup hands over what it shows, which may
    // be the contact's name.
    const auto ringing = m_incomingCalls.find(callId);
    const std::string address = ringing != m_incomingCalls.end() ? ringing->second.remote : remote;
    const std::string dialled = ringing != m_incomingCalls.end() ? ringing->second.address : "";
    // A call that came in on an account signed out meanwhile (the operator signed out, or
    // another operator signed in) is nobody's to answer any more: it is declined.
    if (answer && !IsOwnAccountCall(callId)) {
        Log("AnswerCall: call %d came in on an account that is signed out.", callId);
        GetVoipSettings().HangupCall(callId, {});
        CloseIncomingCall(callId);
        ShowPhoneFailure(LoadResString(kAnswerFailedTextId));
        return;
    }
    if (answer) {
        // A second call: the live one waits on hold, as softphones do.
        const bool holdsLiveCall = m_callId != -1 && m_callId != callId;
        // Only a hold asked for here is taken back when the answer fails.
        const bool heldHere =
            holdsLiveCall && m_state != kPhoneOnHold && GetVoipSettings().Hold(m_callId, true) == 0;
        // The library confirms an answered call within AnswerCall itself, so the call is
        // marked as the one to become current before.
        const int previous = m_answeredCallId;
        m_answeredCallId = callId;
        // A call that could not be held keeps its own state: one still ringing at its other
        // party (no hold reaches it) was never on hold, and never comes back so.
        const HeldCall live{m_callId,      m_callAccount, m_callbackId,
                            m_remoteParty, m_remoteUri,   heldHere ? kPhoneOnHold : m_state};
        // Set aside before the answer: the library cancels a call still ringing within it,
        // and that end is the waiting call's, never a call to bring back later.
        const HeldCall before = m_heldCall;
        if (holdsLiveCall)
            m_heldCall = live;
        if (!GetVoipEngine().AnswerCall(callId)) {
            // Mostly the caller gave up first: the operator learns why nothing happened,
            // and the call held for this one goes on as before.
            m_answeredCallId = previous;
            if (m_heldCall.callId == live.callId)
                m_heldCall = before;
            if (heldHere)
                ResumeAfterFailedAnswer(m_callId);
            else
                ShowPhoneFailure(LoadResString(kAnswerFailedTextId));
        } else {
            const std::string party =
                rizerodId.empty() ? GetRizerodStore().FindRizerodByPhone(address) : rizerodId;
            ConversationLog::Instance().AddCallResult(address, party, Now(), true, dialled);
            ShowAnsweredCall(address, party, dialled);
            // Told again: the answered call's state, shown within the answer, replaced it.
            if (holdsLiveCall && live.state == kPhoneCalling && m_heldCall.callId != live.callId)
                ShowPhoneFailure(LoadResString(kPlacedCallCancelledTextId));
        }
    } else {
        GetVoipSettings().HangupCall(callId, {});
    }
    CloseIncomingCall(callId);
}

// --- incoming calls ------------------------------------------------------------------------

void PhoneManager::HandlePhoneEvent(int event, const PhoneEventRecord* record)
{
    switch (event) {
    case kPhoneEventIncomingCall:
        if (record)
            ShowIncomingCall(record->callId, record->remoteAddress, record->remoteUri);
        break;
    case kPhoneEventHangUp:
        if (record)
            OnIncomingCallEnded(record->callId);
        break;
    case kPhoneEventLogout:
        // The calls of the account that went can no longer be answered: they are declined
        // and their popups go. Calls still ring on an account that stays.
        DeclineIncomingCalls(false);
        break;
    default:
        break;
    }
}

void PhoneManager::ShowIncomingCall(int callId, const std::string& remote,
                                    const std::string& address)
{
    if (callId == -1)
        return;
    const PhoneWindowPort& port = InstalledPort();
    void* popup = port.showIncomingCall ? port.showIncomingCall(callId, remote) : nullptr;
    if (popup)
        m_incomingCalls[callId] = {popup, remote, address == remote ? std::string() : address};
    if (GetSessionContext().settings.GetBoolSetting("UseBeeperOnIncomingCall") && port.startBeeper)
        port.startBeeper();
}

void PhoneManager::CloseIncomingCall(int callId)
{
    if (callId == -1)
        return;
    m_incomingCalls.erase(callId);
    if (const PhoneWindowPort& port = InstalledPort(); port.stopSounds)
        port.stopSounds();
}

void PhoneManager::OnIncomingCallEnded(int callId)
{
    if (callId == -1)
        return;
    const PhoneWindowPort& port = InstalledPort();
    const auto it = m_incomingCalls.find(callId);
    if (it != m_incomingCalls.end()) {
        if (port.isPopupShown && port.isPopupShown(it->second.popup)) {
            // The missed call is the caller's, never the current call's party.
            const std::string& remote = it->second.remote;
            ConversationLog::Instance().AddCallResult(remote,
                                                      GetRizerodStore().FindRizerodByPhone(remote),
                                                      Now(), false, it->second.address);
            if (port.closePopup)
                port.closePopup(it->second.popup);
        }
        m_incomingCalls.erase(it);
    }
    if (port.stopSounds)
        port.stopSounds();
}

bool PhoneManager::IsOwnAccountCall(int callId) const
{
    // An unknown call (the caller gave up and the library let it go) is left to the answer,
    // which fails and says so.
    const int account = GetVoipEngine().GetCallAccount(callId);
    return account == -1 || account == m_internalAccount.accountId ||
           account == m_externalAccount.accountId;
}

void PhoneManager::DeclineIncomingCalls(bool all)
{
    const PhoneWindowPort& port = InstalledPort();
    // Taken out of the list first: a hang-up the library reports at once ends its entry.
    std::vector<std::pair<int, IncomingCall>> declined;
    for (auto it = m_incomingCalls.begin(); it != m_incomingCalls.end();) {
        if (all || !IsOwnAccountCall(it->first)) {
            declined.emplace_back(*it);
            it = m_incomingCalls.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [id, call] : declined) {
        if (m_voipStarted)
            GetVoipSettings().HangupCall(id, {});
        if (port.isPopupShown && port.isPopupShown(call.popup) && port.closePopup)
            port.closePopup(call.popup);
    }
    if (!declined.empty() && port.stopSounds)
        port.stopSounds();
}

void PhoneManager::CloseAllIncomingCalls()
{
    const PhoneWindowPort& port = InstalledPort();
    for (const auto& [id, call] : m_incomingCalls)
        if (port.isPopupShown && port.isPopupShown(call.popup) && port.closePopup)
            port.closePopup(call.popup);
    m_incomingCalls.clear();
    if (port.stopSounds)
        port.stopSounds();
}

// --- the engine's events -------------------------------------------------------------------

void PhoneManager::OnRegistrationState(int accountId, int sipStatus)
{
    // The account as it was before a refusal clears its id: the result is shown for it.
    const bool external = accountId != -1 && accountId == m_externalAccount.accountId;
    const bool own = external || (accountId != -1 && accountId == m_internalAccount.accountId);
    if (sipStatus == 200) {
        if (own) {
            m_acceptedAccounts.insert(accountId);
            m_liveAccounts.insert(accountId);
        }
        if (!m_signedOn) {
            m_signedOn = true;
            // An account renewed during a call leaves the call's state as it is: "Ready"
            // would offer Call and hide Hold, Transfer and the levels while the operator
            // talks. The pause after the call's end tells the phone is ready.
            if (m_callId == -1)
                SetCallState(kPhoneReady, true);
        }
    } else if (m_acceptedAccounts.count(accountId) == 0) {
        // A refused first registration, whichever account was accepted before: the library
        // would retry it for good, and calls meant for it would go out on an account the
        // registrar refuses. A refused refresh of an accepted account is left to the
        // library's retries.
        if (external) {
            // Removed, so a second "Connect" never adds a second copy.
            GetVoipSettings().logoutAccount(accountId);
            m_externalAccount.accountId = -1;
            m_externalAccount.registered = false;
        } else if (accountId != -1 && accountId == m_internalAccount.accountId) {
            GetVoipSettings().logoutAccount(accountId);
            m_internalAccount.accountId = -1;
            m_internalAccount.registered = false;
            if (!m_internalAccountRequested)
                RequestInternalSipAccount(false, true);
        }
        // The other account, accepted, keeps the phone ready; a call still on keeps its
        // state.
        if (!m_signedOn && m_callId == -1)
            SetCallState(kPhoneNotReady, true);
    } else if (own) {
        // A refused renewal (the password changed on the server, the registrar gone): no
        // call reaches the operator on that account any more. Once no account is taken,
        // the phone says it is not ready rather than "Ready"; a later acceptance makes it
        // ready again.
        m_liveAccounts.erase(accountId);
        if (m_liveAccounts.empty() && m_signedOn) {
            m_signedOn = false;
            if (m_callId == -1)
                SetCallState(kPhoneNotReady, true);
        }
    }
    if (external && m_showExternalLoginResult) {
        m_showExternalLoginResult = false;
        const PhoneWindowPort& port = InstalledPort();
        if (port.showMessage) {
            if (sipStatus == 200)
                port.showMessage(FormatResString(kSipLoginDoneTextId, LoadResString(kSipNameId)),
                                 kSipLoginDoneHeadingId, false);
            else
                port.showMessage(FormatResString(kSipLoginFailedTextId, LoadResString(kSipNameId)),
                                 kSipConnectFailedHeadingId, true);
        }
    }
}

void PhoneManager::ShowSipLoginResult(int accountId, bool success)
{
    if (!m_showExternalLoginResult || accountId != m_externalAccount.accountId)
        return;
    m_showExternalLoginResult = false;
    const PhoneWindowPort& port = InstalledPort();
    if (!port.showMessage)
        return;
    if (success)
        port.showMessage(FormatResString(kSipLoginDoneTextId, LoadResString(kSipNameId)),
                         kSipLoginDoneHeadingId, false);
    else
        port.showMessage(FormatResString(kSipLoginFailedTextId, LoadResString(kSipNameId)),
                         kSipConnectFailedHeadingId, true);
}

void PhoneManager::OnCallConnected(int callId)
{
    // Only the current call, or a new one while none is current, changes the phone.
    if (m_callId != -1 && m_callId != callId)
        return;
    SetCallState(kPhoneCalling, false);
}

void PhoneManager::OnCallConfirmed(int callId)
{
    // The call still ringing when the operator answered a second one was answered by its
    // other party: it comes back connected.
    if (callId == m_heldCall.callId && callId != m_callId) {
        SetHeldCallState(kPhoneOnThePhone);
        return;
    }
    // An answered second call takes over; the first one waits on hold.
    if (m_callId != -1 && m_callId != callId && callId != m_answeredCallId)
        return;
    if (callId == m_answeredCallId)
        m_answeredCallId = -1;
    if (m_callId != callId) {
        // An incoming call: it serves no callback request and runs on the account it came in.
        const int account = GetVoipEngine().GetCallAccount(callId);
        m_callbackId.clear();
        m_callAccount = account != -1 && account == m_externalAccount.accountId ? kExternalAccount
                                                                                : kInternalAccount;
    }
    m_callId = callId;
    SetCallState(kPhoneOnThePhone, false);
}

void PhoneManager::OnCallHoldChanged(int callId, bool held)
{
    // The call waiting for a second one: its hold confirmed, or its other party's own hold
    // taken back.
    if (callId == m_heldCall.callId && callId != m_callId) {
        SetHeldCallState(held ? kPhoneOnHold : kPhoneOnThePhone);
        return;
    }
    if (callId != m_callId)
        return;
    // The other party holds the call while it carries the transfer out: the transfer is
    // still under way, and a failed one brings the call back as that hold leaves it.
    if (m_state == kPhoneTransferring) {
        m_transferredState = held ? kPhoneOnHold : kPhoneOnThePhone;
        return;
    }
    SetCallState(held ? kPhoneOnHold : kPhoneOnThePhone, false);
    if (callId != m_resumeCallId)
        return;
    if (held) {
        ResumeAfterFailedAnswer(callId);
    } else {
        m_resumeCallId = -1;
        ShowPhoneFailure(LoadResString(kAnswerFailedTextId));
    }
}

void PhoneManager::OnCallHoldRefused(int callId, bool hold)
{
    // The call held for a second call whose answer failed stays on hold: what the operator
    // must learn first is that nothing was answered.
    if (callId == m_resumeCallId) {
        m_resumeCallId = -1;
        ShowPhoneFailure(LoadResString(kAnswerFailedTextId));
        return;
    }
    // The call put on hold to answer a second one refused it once that one was answered:
    // both calls are connected, and the operator must learn that the first one was never
    // held. Its sound is switched off, so that its other party never hears the answered
    // call, nor the operator them; the phone window sets its levels again when it is
    // current again, on the phone, once the answered call ends.
    if (hold && callId == m_heldCall.callId && callId != m_callId) {
        SetHeldCallState(kPhoneOnThePhone);
        GetVoipSettings().SetTxLevel(callId, 0);
        GetVoipSettings().SetRxLevel(callId, 0);
        ShowPhoneFailure(LoadResString(kHeldCallRefusedTextId));
        return;
    }
    if (callId != m_callId)
        return;
    ShowPhoneFailure(LoadResString(hold ? kHoldFailedTextId : kResumeFailedTextId));
}

void PhoneManager::ResumeAfterFailedAnswer(int callId)
{
    // The library takes a call off hold only once its hold is confirmed; until then the
    // resume waits for that confirmation.
    if (m_state != kPhoneOnHold) {
        m_resumeCallId = callId;
        return;
    }
    if (GetVoipSettings().Hold(callId, false) == 0) {
        m_resumeCallId = callId;
        return;
    }
    m_resumeCallId = -1;
    ShowPhoneFailure(LoadResString(kAnswerFailedTextId));
}

void PhoneManager::SetHeldCallState(int state)
{
    m_heldCall.state = state;
    if (!m_heldCall.callbackId.empty())
        if (const char* status = GetCallbackStatus(state))
            GetCallbackManager().SetStatus(m_heldCall.callbackId, status);
}

void PhoneManager::OnIncomingCallRefused()
{
    ShowPhoneFailure(LoadResString(kOverlongCallRefusedTextId));
}

void PhoneManager::ShowPhoneFailure(const std::string& text)
{
    if (const PhoneWindowPort& port = InstalledPort(); port.showPhoneFailure)
        port.showPhoneFailure(text);
}

void PhoneManager::OnCallHangup(int callId, int reason)
{
    // A transfer asked for this call has nothing left to transfer.
    if (callId == m_transferCallId)
        SetPendingTransfer({}, {});
    if (callId == m_resumeCallId)
        m_resumeCallId = -1;
    static constexpr int kEndState[] = {kPhoneCancelled, kPhoneBusy, kPhoneCallEnded,
                                        kPhoneNotFound};
    const int state = reason >= 0 && reason <= 3 ? kEndState[reason] : kPhoneCancelled;
    if (callId == m_heldCall.callId) {
        // A call still ringing is cancelled by the library itself when another call is
        // answered: the operator learns that the call they placed is gone.
        const bool placing = m_heldCall.state == kPhoneCalling;
        if (callId == m_callId) {
            // Within the answer, before the answered call took over: it ends as the current
            // call (its callback request learns it), and nothing is left to bring back.
            m_heldCall = {};
            SetCallState(state, true);
            m_callId = -1;
            m_callAccount = 0;
        } else {
            // Its callback request learns the end, or it would stay "calling" or "talking"
            // for good.
            SetHeldCallState(state);
            m_heldCall = {};
        }
        if (placing)
            ShowPhoneFailure(LoadResString(kPlacedCallCancelledTextId));
        return;
    }
    // The end of another call (a rejected second one) leaves the live call alone.
    if (m_callId != -1 && m_callId != callId)
        return;
    SetCallState(state, true);
    m_callId = -1;
    m_callAccount = 0;
    if (m_heldCall.callId != -1) {
        // The call held for this one is the current call again, waiting to be taken back.
        m_callId = m_heldCall.callId;
        m_callAccount = m_heldCall.account;
        m_callbackId = m_heldCall.callbackId;
        m_remoteParty = m_heldCall.remoteParty;
        m_remoteUri = m_heldCall.remoteUri;
        const int held = m_heldCall.state;
        m_heldCall = {};
        SetCallState(held, false);
    }
}

void PhoneManager::OnTransferFailed(int callId)
{
    // The transfer under way failed: the caller is still on the line with the operator.
    if (callId == m_callId && m_state == kPhoneTransferring) {
        m_remoteUri = m_transferredUri;
        m_remoteParty = m_transferredParty;
        SetCallState(m_transferredState, false);
    }
    ShowPhoneFailure(LoadResString(kTransferFailedTextId));
}

void PhoneManager::OnAccountLogout(int accountId)
{
    m_acceptedAccounts.erase(accountId);
    m_liveAccounts.erase(accountId);
    // The other account, still accepted, keeps the phone signed on (a refused or
    // disconnected external account leaves the internal one's calls).
    if (!m_acceptedAccounts.empty())
        return;
    m_signedOn = false;
    // The library keeps a call whose account went (the internal account renewed, the
    // external one disconnected in the preferences): the operator still talks on it, holds
    // it and hangs it up, so its state stays; the pause after its end says the phone is
    // not ready.
    if (m_callId != -1)
        return;
    SetCallState(kPhoneLoggedOut, true);
}

// --- the SIP accounts ----------------------------------------------------------------------

void PhoneManager::RequestInternalSipAccount(bool allowRestore, bool forceGateway)
{
    RizerodStore& rizerods = GetRizerodStore();
    const std::vector<std::string> fields = Split(rizerods.GetMyProperty("account_VEXLO"));
    if (fields.size() != 3 || fields[1].empty()) {
        if (allowRestore) {
            ProcManager::GetInstance().ExecProc(nullptr, "restoreDefaultVexloAccount",
                                                new VexloAccountHandler);
        }
        return;
    }
    const int kind = ReadAccountFlags(fields[0]);
    const std::string login = fields[1];
    std::string password = fields[2];
    if (kind < 2 && HasProfile())
        password = Decrypt(login, password);
    if (m_internalAccount.accountId != -1)
        LogoutAccounts(1);
    m_internalAccount.domain.clear();
    m_internalAccount.proxy.clear();
    m_internalAccount.password.clear();
    m_internalAccount.address.clear();
    m_internalAccount.login = login;
    if (!forceGateway) {
        const std::vector<std::string> cached = Split(rizerods.GetMyProperty("vexlo_sip"));
        if (cached.size() == 3) {
            m_internalAccount.domain = cached[0];
            m_internalAccount.proxy = cached[1];
            m_internalAccount.address = login + "@" + cached[0];
            // A cached password that cannot be read here is asked of the gateway again, as
            // when nothing was cached.
            const bool readable =
                !HasProfile() || ReadStoredPassword(login, cached[2], m_internalAccount.password);
            if (readable && TryLoginInternalAccount())
                return;
        }
    }
    const std::uint32_t network = ProtocolIdFromKey("VEXLO");
    ProxyIMSession& gateway = GetProxyIMSession();
    for (const char* name : {"VEXLO_SIP_DOMAIN", "VEXLO_SIP_PROXY", "VEXLO_SIP_PASSWORD"})
        gateway.GetProtocolProperty(network, login, password, name);
    m_internalAccountRequested = true;
    m_internalAccountAwaited = true;
    Log("Internal SIP account requested.");
}

void PhoneManager::OnInternalSipPropertyMissing()
{
    // One missing setting is enough to keep the account from signing on; the operator hears
    // it once, not once for each setting asked.
    if (!m_internalAccountAwaited || m_internalAccount.registered)
        return;
    m_internalAccountAwaited = false;
    Log("Internal SIP account unavailable from the gateway.");
    ShowPhoneFailure(LoadResString(kInternalAccountUnavailableTextId));
}

bool PhoneManager::LoginInternalAccount(SipAccount& account)
{
    StartVoip();
    if (account.registered)
        return false;
    account.accountId = GetVoipSettings().LoginAccount(account.login, account.password,
                                                       account.domain, account.proxy);
    if (account.accountId == -1)
        return false;
    Log("Internal SIP account logged in.");
    account.registered = true;
    return true;
}

bool PhoneManager::TryLoginInternalAccount()
{
    const bool done = LoginInternalAccount(m_internalAccount);
    if (done && GetSessionContext().sessionReady)
        SaveInternalSipAccount();
    return done;
}

void PhoneManager::SetInternalSipDomain(const std::string& domain)
{
    m_internalAccount.domain = domain;
    m_internalAccount.address = m_internalAccount.login + "@" + domain;
    if (!m_internalAccount.login.empty() && !m_internalAccount.password.empty() &&
        !m_internalAccount.domain.empty() && !m_internalAccount.proxy.empty())
        TryLoginInternalAccount();
}

void PhoneManager::SetInternalSipProxy(const std::string& proxy)
{
    m_internalAccount.proxy = proxy;
    if (!m_internalAccount.login.empty() && !m_internalAccount.password.empty() &&
        !m_internalAccount.domain.empty() && !m_internalAccount.proxy.empty())
        TryLoginInternalAccount();
}

void PhoneManager::SetInternalSipPassword(const std::string& password)
{
    m_internalAccount.password = password;
    if (!m_internalAccount.login.empty() && !m_internalAccount.password.empty() &&
        !m_internalAccount.domain.empty() && !m_internalAccount.proxy.empty())
        TryLoginInternalAccount();
}

void PhoneManager::SaveInternalSipAccount()
{
    if (!m_internalAccount.registered || !HasProfile())
        return;
    std::string cipher;
    EncryptPassword(MakeCipherIdentity(m_internalAccount.login), KeyBuffer(),
                    m_internalAccount.password, cipher);
    const std::string value =
        m_internalAccount.domain + ";" + m_internalAccount.proxy + ";" + cipher;
    RizerodStore& rizerods = GetRizerodStore();
    if (value != rizerods.GetMyProperty("vexlo_sip"))
        rizerods.SetMyProperty("vexlo_sip", value);
}

bool PhoneManager::LoginExternalAccount(const std::string& value, bool silent)
{
    StartVoip();
    std::vector<std::string> fields;
    if (!SplitSipAccountValue(value, fields))
        return false;
    if (fields[0] != "1" || m_externalAccount.accountId != -1)
        return false;
    m_externalAccount.domain = fields[1];
    m_externalAccount.proxy = fields[2];
    m_externalAccount.login = fields[3];
    m_externalAccount.address = fields[3] + "@" + fields[1];
    if (HasProfile() && !ReadStoredPassword(fields[3], fields[4], m_externalAccount.password)) {
        // Registered with noise for a password, the account would only be refused; the
        // operator learns why, at sign-in too, and types the password again. Each change of
        // the own private fields tries the same value again: that is told once a session.
        if (!silent || m_unreadSipPasswordTold != value) {
            Log("External SIP account not logged in: its stored password cannot be read.");
            ShowPhoneFailure(LoadResString(kSipPasswordUnreadTextId));
            m_unreadSipPasswordTold = value;
        }
        return false;
    }
    m_externalAccount.accountId =
        GetVoipSettings().LoginAccount(m_externalAccount.login, m_externalAccount.password,
                                       m_externalAccount.domain, m_externalAccount.proxy);
    if (m_externalAccount.accountId == -1) {
        if (!silent)
            if (const PhoneWindowPort& port = InstalledPort(); port.showMessage)
                port.showMessage(FormatResString(kSipLoginFailedTextId, LoadResString(kSipNameId)),
                                 kSipConnectFailedHeadingId, true);
        return false;
    }
    m_externalAccount.registered = true;
    Log("External SIP account logged in.");
    m_showExternalLoginResult = !silent;
    return true;
}

void PhoneManager::LogoutAccounts(int which)
{
    // The answers still on their way belong to the ended session.
    if (which == 0) {
        // So does the request itself, whether or not the phone ever started: left standing,
        // it would keep the next operator's lost account from being asked for again.
        m_internalAccountRequested = false;
        m_internalAccountAwaited = false;
        // The next sign-in tells again of a password it cannot read.
        m_unreadSipPasswordTold.clear();
    }
    // The ended operator's own account is forgotten, not only signed off: a gateway answer
    // still on its way (the password, after the domain and proxy) would complete it and sign
    // that operator's number on at a desk the next operator sits at.
    if (!m_voipStarted) {
        if (which == 0)
            m_internalAccount = {};
        return;
    }
    const auto remove = [](SipAccount& account) {
        if (account.accountId != -1) {
            const int id = account.accountId;
            account.accountId = -1;
            account.registered = false;
            GetVoipSettings().logoutAccount(id);
        }
        account.registered = false;
    };
    if (which == 0) {
        // The calls still ringing are the signed-out operator's: they are declined and their
        // popups go, so that no "Yes" answers one for a session that has ended.
        DeclineIncomingCalls(true);
        // So are the calls still connected: one waiting on hold for a second call, and the
        // current one (the held call is current again once the second was hung up). Left
        // connected, they would become the next operator's calls.
        if (m_heldCall.callId != -1) {
            const int held = m_heldCall.callId;
            m_heldCall = {};
            GetVoipSettings().HangupCall(held, {});
        }
        if (m_callId != -1) {
            const int current = m_callId;
            GetVoipSettings().HangupCall(current, {});
            if (m_callId == current) {
                m_callId = -1;
                m_callAccount = 0;
            }
        }
        m_internalAccountRequested = false;
        remove(m_externalAccount);
        remove(m_internalAccount);
        m_internalAccount = {};
    } else if (which == 2 && m_externalAccount.registered) {
        remove(m_externalAccount);
    } else if (which == 1 && m_internalAccount.registered) {
        remove(m_internalAccount);
    }
}

void PhoneManager::RestoreVexloAccount(const std::string& number, const std::string& password)
{
    if (number.empty() || number == "$" || password.empty())
        return;
    RizerodStore& rizerods = GetRizerodStore();
    const std::string myId = rizerods.GetMyId();
    if (Rizerod* own = rizerods.FindRizerod(myId)) {
        Property field;
        if (rizerods.FindPropertyByName(&field, "account_VEXLO"))
            own->SetProperty(field.key, "3;" + number + ";" + password);
        if (rizerods.FindPropertyByName(&field, "VEXLO"))
            own->SetProperty(field.key, number);
    }
    SetImAccount("VEXLO", GetSessionContext().settings, number, password, true, false);
    RequestInternalSipAccount(false, false);
}

void PhoneManager::Reset()
{
    m_callId = -1;
    m_callAccount = 0;
    m_remoteParty.clear();
    m_remoteUri.clear();
    m_callbackId.clear();
    m_transferredUri.clear();
    m_transferredParty.clear();
    m_transferredState = kPhoneOnThePhone;
    SetPendingTransfer({}, {});
    // A ringing call forgotten here would keep its popup, and its "Yes" would still answer.
    DeclineIncomingCalls(true);
    m_heldCall = {};
    m_answeredCallId = -1;
    m_resumeCallId = -1;
    m_internalAccountAwaited = false;
}

bool SplitSipAccountValue(std::string_view value, std::vector<std::string>& fields)
{
    fields.clear();
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t end = value.find(';', start);
        if (end == std::string_view::npos) {
            fields.clear();
            return false;
        }
        fields.emplace_back(value.substr(start, end - start));
        start = end + 1;
    }
    fields.emplace_back(value.substr(start));
    return true;
}

void TellCallNotPlaced(const std::string& number, std::uint32_t headingId)
{
    if (const PhoneWindowPort& port = GetPhoneWindowPort(); port.showMessage)
        port.showMessage(FormatResString(kCallNotPlacedTextId, IsolateText(number)), headingId,
                         true);
}

bool MakeCallOrTell(const std::string& number, int kind, const std::string& provider)
{
    if (GetPhoneManager().MakeCall(number, {}, kind, {}, provider))
        return true;
    // Nothing to call is no call that failed.
    if (number.find_first_not_of(" \t") != std::string::npos)
        TellCallNotPlaced(number, kPhoneCallHeadingId);
    return false;
}

void TellNotDialable(const std::string& number)
{
    if (const PhoneWindowPort& port = GetPhoneWindowPort(); port.showMessage)
        port.showMessage(FormatResString(kNotDialableTextId, IsolateText(number)),
                         kPhoneCallHeadingId, true);
}

bool CallPhoneNumberOrTell(const std::string& number, int kind)
{
    // Nothing to call is no call that failed, as for any other call.
    if (number.find_first_not_of(" \t") == std::string::npos)
        return false;
    if (!IsDialablePhoneNumber(number)) {
        TellNotDialable(number);
        return false;
    }
    return MakeCallOrTell(number, kind);
}

PhoneManager& GetPhoneManager()
{
    static PhoneManager manager;
    return manager;
}

// --- PhoneCallback -------------------------------------------------------------------------

std::string PhoneCallback::RemoteText(const std::string& remoteInfo)
{
    // A display name comes first as a SIP quoted string: a backslash keeps the character
    // after it (a quote or a backslash of the name), the next plain quote ends it. An empty
    // name leaves the address after it, and so does one that shows no character (blanks of
    // any script, line breaks, zero-width marks): the popup would name nobody while the
    // address is known.
    std::size_t start = 0;
    if (!remoteInfo.empty() && remoteInfo.front() == '"') {
        std::string name;
        std::size_t at = 1;
        for (; at < remoteInfo.size() && remoteInfo[at] != '"'; ++at) {
            if (remoteInfo[at] == '\\' && at + 1 < remoteInfo.size())
                ++at;
            name += remoteInfo[at];
        }
        if (HasVisibleCharacter(name))
            return platform::MakeValidUtf8(name);
        start = remoteInfo.find_first_not_of("\" ", at);
    }
    if (start == std::string::npos)
        return {};
    const std::size_t end = remoteInfo.find('"', start);
    std::string token = remoteInfo.substr(start, end == std::string::npos ? end : end - start);
    if (const std::size_t scheme = token.empty() || token.front() != '<'
                                       ? 0
                                       : SipSchemeLength(std::string_view(token).substr(1))) {
        token.erase(0, 1 + scheme);
        token.erase(std::remove(token.begin(), token.end(), '>'), token.end());
    }
    return platform::MakeValidUtf8(token);
}

std::string PhoneCallback::RemoteAddress(const std::string& remoteInfo)
{
    // Past the quoted display name (a backslash keeps the character after it), the address.
    std::size_t at = 0;
    if (!remoteInfo.empty() && remoteInfo.front() == '"') {
        for (at = 1; at < remoteInfo.size() && remoteInfo[at] != '"'; ++at) {
            if (remoteInfo[at] == '\\' && at + 1 < remoteInfo.size())
                ++at;
        }
        if (at < remoteInfo.size())
            ++at;
    }
    std::string_view rest(remoteInfo);
    rest.remove_prefix(at);
    const std::size_t first = rest.find_first_not_of(" \t");
    rest.remove_prefix(first == std::string_view::npos ? rest.size() : first);
    // A name given as a token, unquoted, ends where the bracketed address begins.
    if (const std::size_t open = rest.find('<'); open != std::string_view::npos) {
        rest.remove_prefix(open + 1);
        rest = rest.substr(0, rest.find('>'));
    }
    rest = rest.substr(0, rest.find_last_not_of(" \t") + 1);
    // The dialling adds "sip:" again; "sips:" stays, so that the call-back goes out secure
    // as the call came in.
    bool secure = false;
    rest.remove_prefix(SipSchemeLength(rest, &secure));
    return platform::MakeValidUtf8((secure ? "sips:" : "") + std::string(rest));
}

void PhoneCallback::OnRegistrationState(int accountId, int sipStatus)
{
    Log("KorvaPhone RegistrationState: Account %d, SipStatusCode %d", accountId, sipStatus);
    GetPhoneManager().OnRegistrationState(accountId, sipStatus);
}

void PhoneCallback::OnIncomingCall(int accountId, int callId, const std::string& remoteInfo)
{
    Log("KorvaPhone IncamingCall: Account %d, Call %d, RemoteUrl %s", accountId, callId,
        remoteInfo.c_str());
    auto record = std::make_unique<PhoneEventRecord>();
    record->callId = callId;
    record->remoteAddress = RemoteText(remoteInfo);
    record->remoteUri = RemoteAddress(remoteInfo);
    record->accountId = accountId;
    if (const platform::HWND mainWindow = GetMainWindow())
        PostRecord(mainWindow, WM_PHONE_EVENT, kPhoneEventIncomingCall, std::move(record));
    else
        GetPhoneManager().HandlePhoneEvent(kPhoneEventIncomingCall, record.get());
}

void PhoneCallback::OnConnected(int accountId, int callId)
{
    Log("KorvaPhone Connected: Account %d, Call %d", accountId, callId);
    GetPhoneManager().OnCallConnected(callId);
}

void PhoneCallback::OnHangup(int accountId, int callId, int durationSeconds, int reason)
{
    Log("KorvaPhone Hangup: Account %d, Call %d, Duration %d, Reason: %d", accountId, callId,
        durationSeconds, reason);
    auto record = std::make_unique<PhoneEventRecord>();
    record->callId = callId;
    record->accountId = accountId;
    if (const platform::HWND mainWindow = GetMainWindow())
        PostRecord(mainWindow, WM_PHONE_EVENT, kPhoneEventHangUp, std::move(record));
    else
        GetPhoneManager().HandlePhoneEvent(kPhoneEventHangUp, record.get());
    GetPhoneManager().OnCallHangup(callId, reason);
}

void PhoneCallback::OnError(int accountId, int callId, const std::string& remote)
{
    Log("KorvaPhone Error: Account %d, Call %d, Remote %s", accountId, callId, remote.c_str());
}

void PhoneCallback::OnBillingTimeStart(int accountId, int callId)
{
    Log("KorvaPhone BillingTimeStart: Account %d, Call %d", accountId, callId);
    GetPhoneManager().OnCallConfirmed(callId);
}

void PhoneCallback::OnRedirect(int accountId, int callId, const std::string& newUri)
{
    Log("KorvaPhone Redirect: Account %d, Call %d, NewUrl %s", accountId, callId, newUri.c_str());
}

void PhoneCallback::OnTransfer(int callId, int status, const std::string& text, bool final)
{
    Log("KorvaPhone Transfer: Call %d, Status %d, Info %s, Final %d", callId, status, text.c_str(),
        final ? 1 : 0);
    if (final && status / 100 != 2)
        GetPhoneManager().OnTransferFailed(callId);
}

void PhoneCallback::OnLogout(int accountId)
{
    Log("KorvaPhone Logout: Account %d", accountId);
    // First, so that the event knows whether an account is still signed on.
    GetPhoneManager().OnAccountLogout(accountId);
    if (const platform::HWND mainWindow = GetMainWindow())
        platform::PostMessage(mainWindow, WM_PHONE_EVENT, kPhoneEventLogout, 0);
    else
        GetPhoneManager().HandlePhoneEvent(kPhoneEventLogout, nullptr);
}

void PhoneCallback::OnHoldChanged(int accountId, int callId, bool held)
{
    Log("KorvaPhone Hold: Account %d, Call %d, Held %d", accountId, callId, held ? 1 : 0);
    GetPhoneManager().OnCallHoldChanged(callId, held);
}

void PhoneCallback::OnHoldRefused(int accountId, int callId, bool hold)
{
    Log("KorvaPhone Hold refused: Account %d, Call %d, Hold %d", accountId, callId, hold ? 1 : 0);
    GetPhoneManager().OnCallHoldRefused(callId, hold);
}

void PhoneCallback::OnIncomingCallRefused()
{
    Log("KorvaPhone Incoming call refused: its From or To is too long");
    GetPhoneManager().OnIncomingCallRefused();
}

} // namespace vexlo
