#pragma once

// The one object through which the program telephones: the phone providers (the built-in
// SIP phone and the phone plug-ins that registered with "AddPhone"), the state of the
// built-in phone's single current call, its two SIP accounts (internal: the operator's
// number on the own network; external: a SIP provider of the preferences) and the
// incoming-call popups. The SIP engine's events reach it through PhoneCallback on the main
// thread (the engine is iterated there). Main thread.

#include "core/main_frame_messages.h"
#include "telephony/voip_settings.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

// The built-in phone provider, always registered.
inline constexpr const char* kBuiltInPhoneProvider = "ZENTRAVO Rizerod Ruzaru";

enum PhoneState : int {
    kPhoneLoggedOut = 0,
    kPhoneReady = 1,
    kPhoneNotReady = 2,
    kPhoneCalling = 3,
    kPhoneCancelled = 4,
    kPhoneBusy = 5,
    kPhoneCallEnded = 6,
    kPhoneNotFound = 7,
    kPhoneOnThePhone = 8,
    kPhoneOnHold = 9,
    kPhoneTransferring = 10,
};

// The kinds of account a call asks for.
inline constexpr int kInternalAccount = 1;
inline constexpr int kExternalAccount = 2;

// The pause after an ended call, and its timer.
inline constexpr unsigned kPhonePauseMs = 3000;
inline constexpr unsigned kPhonePauseTimerId = 1001;

struct SipAccount
{
    std::string address; // login "@" domain
    std::string password;
    std::string login;
    std::string domain;
    std::string proxy; // the registrar's host
    int accountId = -1;
    bool registered = false; // the engine took the account
};

// What the phone manager needs of the windows; the window layer installs it. Every member
// may be empty.
struct PhoneWindowPort
{
    // The incoming-call popup; a handle for the calls below, null when none could be shown.
    std::function<void*(int callId, const std::string& remote)> showIncomingCall;
    std::function<bool(void* popup)> isPopupShown;
    std::function<void(void* popup)> closePopup;
    // Stops the ringing (sound and speaker melody); starts the melody.
    std::function<void()> stopSounds;
    std::function<void()> startBeeper;
    // The phone window (created hidden when needed): its state text and dial button, and
    // the pause after an ended call (restartPause) on the window's timer. True when the
    // window took the pause; otherwise the manager times it.
    std::function<bool(const std::string& stateText, bool dialEnabled, bool restartPause)>
        updatePhoneWindow;
    // Creates the phone window hidden, over the main window, when it does not exist yet.
    std::function<void()> createPhoneWindow;
    // Shows the phone window with a number or address and the party's name.
    std::function<void(const std::string& number, const std::string& name)> showPhoneWindow;
    // Tells the operator in the phone window's state line why something failed.
    std::function<void(const std::string& text)> showPhoneFailure;
    // The "Dial" notification's sound.
    std::function<void()> playDialSound;
    // One of the program's own sounds (a file name of its sound folder), asynchronously.
    std::function<void(const std::string& fileName)> playProgramSound;
    // Tells the operator, in the open preferences window or the main window.
    std::function<void(const std::string& text, std::uint32_t headingId, bool failure)> showMessage;
};
void SetPhoneWindowPort(PhoneWindowPort port);
const PhoneWindowPort& GetPhoneWindowPort();

class PhoneManager final
{
public:
    PhoneManager();
    ~PhoneManager();
    PhoneManager(const PhoneManager&) = delete;
    PhoneManager& operator=(const PhoneManager&) = delete;

    // --- providers
    // False only for an empty name. "Skype" goes first, any other name last; the first
    // provider becomes the default (not stored).
    bool AddProvider(const std::string& name);
    const std::vector<std::string>& GetProviders() const { return m_providers; }
    const std::string& GetDefaultPhone() const { return m_defaultPhone; }
    // Makes a registered provider the default (false, nothing changed, for another name);
    // with store also the setting "DefaultPhone", written at once.
    bool SetDefaultPhone(std::string_view name, bool store);
    // The operator has the phone right and a provider is registered.
    bool IsPhoneEnabled() const;

    // --- the engine
    void StartVoip();
    bool IsVoipStarted() const { return m_voipStarted; }
    // Stores "PhoneCaptureDevice" and "PhonePlaybackDevice" (written at once) and applies them.
    void SetSoundDevices(const std::string& capture, const std::string& playback);

    // --- calls
    // Places a call (kind kInternalAccount or kExternalAccount) to a number or SIP address
    // through the given provider, or the default one. False when nothing was placed.
    bool MakeCall(const std::string& number, const std::string& remoteParty = {},
                  int kind = kInternalAccount, const std::string& callbackId = {},
                  const std::string& provider = {});
    // Transfers the current built-in call.
    bool TransferCall(const std::string& target, const std::string& remoteParty = {});
    // Ends or holds the current call. Given a callback request, the built-in phone acts only
    // when the current call serves that request (false otherwise, nothing done): another
    // request's call or a caller's is never touched from a request's menu. Hold is also false
    // when the built-in phone has no call, or refused the hold or its end, which the phone
    // window then tells. The request's call waiting on hold for a second call is ended by
    // HangUp; Hold refuses it (told in the phone window): it comes back once the second
    // call ends.
    bool HangUp(const std::string& provider = {}, const std::string& callbackId = {});
    bool Hold(const std::string& provider, const std::string& callbackId, bool hold);
    // The built-in phone has a call for the request: the current one or the one waiting on
    // hold for a second call.
    bool CarriesCallback(const std::string& callbackId) const;
    void SetCallState(int state, bool enableDial);
    static std::string GetCallStateText(int state);
    // The callback status reported for a state; empty for none.
    static const char* GetCallbackStatus(int state);
    // The end of the pause after an ended call.
    void OnPhoneDlgTimer();
    void UpdatePhoneDlgState();
    // The phone window, created hidden when it does not exist yet (sign-in).
    void CreatePhoneDlg();
    // The answered caller in the phone window's history: shown by its contact's name, else
    // its remote text, and dialled at its address (empty: the remote text is the address),
    // which the entry then shows after the name.
    void ShowAnsweredCall(const std::string& remoteUri, const std::string& remoteParty,
                          const std::string& address = {});
    // Answers (true) or rejects an incoming call from its popup. Answering a second call
    // holds the live one first. An answered call is logged with the caller's remote text and
    // contact.
    void AnswerIncomingCall(int callId, bool answer, const std::string& remote,
                            const std::string& rizerodId);

    // A transfer of the current call that waits for a colleague's consent, and its end: the
    // colleague accepted, so that call goes to the kept target. The transfer belongs to the
    // call it was asked for: it goes when that call ends, and an acceptance while another
    // call is current transfers nothing. False when none waits or it failed.
    void SetPendingTransfer(const std::string& target, const std::string& rizerodId);
    const std::string& GetTransferTarget() const { return m_transferTarget; }
    const std::string& GetTransferOperator() const { return m_transferOperator; }
    // The call the waiting transfer was asked for; -1 when none waits.
    int GetTransferCallId() const { return m_transferCallId; }
    bool CompletePendingTransfer();

    // --- incoming calls and the engine's events on the main thread
    void HandlePhoneEvent(int event, const PhoneEventRecord* record);
    // A ringing call from the remote text shown (a display name or the address) and the
    // caller's address, which a call-back dials (empty: the remote text is the address).
    void ShowIncomingCall(int callId, const std::string& remote, const std::string& address = {});
    void CloseIncomingCall(int callId);
    void OnIncomingCallEnded(int callId);
    void CloseAllIncomingCalls();
    std::size_t GetIncomingCallCount() const { return m_incomingCalls.size(); }

    // --- the SIP accounts
    void RequestInternalSipAccount(bool allowRestore, bool forceGateway);
    bool LoginInternalAccount(SipAccount& account);
    bool TryLoginInternalAccount();
    void SetInternalSipDomain(const std::string& domain);
    void SetInternalSipProxy(const std::string& proxy);
    void SetInternalSipPassword(const std::string& password);
    // The gateway answered a setting of the own account as missing, or could not be asked:
    // the operator is told once in the phone window while the account is awaited.
    void OnInternalSipPropertyMissing();
    const std::string& GetInternalSipDomain() const { return m_internalAccount.domain; }
    const std::string& GetInternalSipProxy() const { return m_internalAccount.proxy; }
    const std::string& GetInternalSipPassword() const { return m_internalAccount.password; }
    void SaveInternalSipAccount();
    // Registers the external account from the own "sip" field (enabled, domain, proxy,
    // login, enciphered password). Unless silent, a refusal is shown (string 35044).
    bool LoginExternalAccount(const std::string& value, bool silent);
    // which: 0 both, 1 internal, 2 external. With 0 (sign-out) the ringing calls are declined
    // and their popups closed first, and the internal account's settings are forgotten.
    void LogoutAccounts(int which);
    void ShowSipLoginResult(int accountId, bool success);
    // The result of "restoreDefaultVexloAccount": number and password.
    void RestoreVexloAccount(const std::string& number, const std::string& password);

    // --- the engine's events (PhoneCallback)
    void OnRegistrationState(int accountId, int sipStatus);
    void OnCallConnected(int callId);
    void OnCallConfirmed(int callId);
    void OnCallHangup(int callId, int reason);
    void OnCallHoldChanged(int callId, bool held);
    // The other party refused a hold (hold true) or a take-back of the call: it stays as it
    // was, and the phone window says why nothing happened.
    void OnCallHoldRefused(int callId, bool hold);
    // A call was refused before it rang (its caller's address was too long for the phone):
    // the phone window says so.
    void OnIncomingCallRefused();
    // The target refused or never took the call's transfer: the call goes on, and the
    // operator is told in the phone window.
    void OnTransferFailed(int callId);
    // An account was removed; the phone is logged out once no accepted account remains.
    void OnAccountLogout(int accountId);

    // --- accessors
    int GetState() const { return m_state; }
    int GetCallId() const { return m_callId; }
    int GetCallAccount() const { return m_callAccount; }
    const std::string& GetRemoteParty() const { return m_remoteParty; }
    const std::string& GetRemoteUri() const { return m_remoteUri; }
    const std::string& GetCallbackId() const { return m_callbackId; }
    const SipAccount& GetInternalAccount() const { return m_internalAccount; }
    const SipAccount& GetExternalAccount() const { return m_externalAccount; }
    bool IsInternalRegistered() const { return m_internalAccount.registered; }
    bool IsInternalAccountRequested() const { return m_internalAccountRequested; }
    // The external account's engine id (-1 when none) and whether the engine took it.
    int GetExternalAccountId() const { return m_externalAccount.accountId; }
    bool IsExternalSignedOn() const { return m_externalAccount.registered; }
    // An account registered with 200 and not logged out since.
    bool AreAccountsSignedOn() const { return m_signedOn; }
    // Takes an account record as it is (an account the engine holds already; tests).
    void SetInternalAccount(const SipAccount& account) { m_internalAccount = account; }
    // Clears the call records (sign-out, tests); a call still ringing is declined.
    void Reset();

private:
    bool SendToPlugins(const std::string& provider, const char16_t* command, std::uintptr_t value,
                       const std::string& callbackId);
    void EnsurePauseTimer();
    // Takes the call held for a second one off hold after that one's answer failed (at
    // once, or when the hold is confirmed), then tells the operator.
    void ResumeAfterFailedAnswer(int callId);
    void ShowPhoneFailure(const std::string& text);
    // The call waiting for a second one changed state: kept for its return, and reported to
    // the callback request it serves.
    void SetHeldCallState(int state);
    // The call came in on one of the accounts signed in now (or the library no longer knows
    // it).
    bool IsOwnAccountCall(int callId) const;
    // Declines the ringing calls with a popup and closes their popups: all of them
    // (sign-out), or those that came in on an account no longer signed in.
    void DeclineIncomingCalls(bool all);

    std::vector<std::string> m_providers;
    std::string m_defaultPhone;
    int m_callId = -1;
    int m_state = kPhoneLoggedOut;
    std::string m_remoteParty;
    std::string m_remoteUri;
    int m_callAccount = 0;
    std::string m_callbackId;
    // The call put on hold to answer a second one: it becomes current again, still on
    // hold, when the second call ends, so the operator can take it back.
    struct HeldCall
    {
        int callId = -1;
        int account = 0;
        std::string callbackId;
        std::string remoteParty;
        std::string remoteUri;
        // What the call does meanwhile: on hold, still on the phone (the hold was refused or
        // could not be asked), or still ringing at its other party. It comes back so.
        int state = kPhoneOnHold;
    };
    HeldCall m_heldCall;
    std::string m_transferTarget;
    std::string m_transferOperator;
    int m_transferCallId = -1; // the call the waiting transfer was asked for
    // The current call's other end, and its state, before its transfer under way.
    std::string m_transferredUri;
    std::string m_transferredParty;
    int m_transferredState = kPhoneOnThePhone;
    SipAccount m_internalAccount;
    SipAccount m_externalAccount;
    bool m_voipStarted = false;
    bool m_internalAccountRequested = false;
    // The own account's settings were asked of the gateway and none was missing yet.
    bool m_internalAccountAwaited = false;
    bool m_showExternalLoginResult = false;
    // The stored account value whose unreadable password the phone window told of this
    // session: the sign-in's renewals of the private fields try it again, and each would
    // bring the window up anew with the same words.
    std::string m_unreadSipPasswordTold;
    bool m_signedOn = false;
    // The accounts whose registration the registrar accepted (200) since their log-in.
    std::set<int> m_acceptedAccounts;
    // Those of them whose last answer was an acceptance: a refused renewal takes one out.
    std::set<int> m_liveAccounts;
    // The ringing calls with a popup: the popup and the caller's remote text as the engine
    // gave it (the popup itself may show the contact's name instead).
    struct IncomingCall
    {
        void* popup = nullptr;
        std::string remote;
        // The caller's address when the remote text is a display name; empty otherwise.
        std::string address;
    };
    std::map<int, IncomingCall> m_incomingCalls;
    // The incoming call the operator answered last: it becomes the current call when
    // confirmed, even while another one (now on hold) is current.
    int m_answeredCallId = -1;
    // The call held for a second one whose answer failed: taken off hold as soon as the
    // library confirms the hold, then the failure is told.
    int m_resumeCallId = -1;
    platform::HWND m_timerWindow = nullptr;
};

// The engine's receiver: reports every event to the program log, then to the phone manager,
// through the main window of the moment when there is one. The engine is started once and
// lives as long as the process, which may outlive the window that was there at its start.
class PhoneCallback final : public IVoIPCallback
{
public:
    void OnRegistrationState(int accountId, int sipStatus) override;
    void OnIncomingCall(int accountId, int callId, const std::string& remoteInfo) override;
    void OnConnected(int accountId, int callId) override;
    void OnHangup(int accountId, int callId, int durationSeconds, int reason) override;
    void OnError(int accountId, int callId, const std::string& remote) override;
    void OnBillingTimeStart(int accountId, int callId) override;
    void OnRedirect(int accountId, int callId, const std::string& newUri) override;
    void OnTransfer(int callId, int status, const std::string& text, bool final) override;
    void OnLogout(int accountId) override;
    void OnHoldChanged(int accountId, int callId, bool held) override;
    void OnHoldRefused(int accountId, int callId, bool hold) override;
    void OnIncomingCallRefused() override;

    // The caller's text of a remote info: its quoted display name, or the address without
    // "<sip:" (or "<sips:", in any letter case) and ">".
    static std::string RemoteText(const std::string& remoteInfo);
    // The caller's address of a remote info, whatever display name comes before it: the
    // text within "<" and ">" (or the rest) without "sip:" in any letter case; "sips:" is
    // kept, so that the call-back, which dials it, goes out secure too.
    static std::string RemoteAddress(const std::string& remoteInfo);
};

// The number as dialled: trimmed, blanks removed, "+" as "00"; a number with "@" becomes
// "sip:" + number, any other "sip:" + number + "@" + host, a telephone number (digits, "*",
// "#") without the "-", ".", "(", ")" and "/" between its groups. A number that begins with
// "sip:" or "sips:" (any letter case) keeps that scheme instead of a second one.
std::string NormalizeSipUri(const std::string& number, const std::string& host);
// The marks people write between a telephone number's groups of digits: "-", ".", "(", ")"
// and "/".
bool IsPhoneNumberSeparator(char c);
// A phone number that may be dialled as it came from outside (a visitor's callback request,
// a customer's record): digits, with blanks and the separators above between them and "+"
// only in front. Anything else (an "@", "sip:", ";" parameters, "<" ">" or headers after
// "?") would make the phone call a SIP address of the sender's choosing instead of a number.
bool IsDialablePhoneNumber(std::string_view text);

// A colleague's number on the own network (the contact's "VEXLO" property) that may stand
// as the user of an internal SIP address: letters, digits and the marks a SIP user takes as
// they are ("-", "_", ".", "!", "~", "*", "'", "(", ")"). Anything else (an "@", ":", ";"
// parameters, "?" headers, "<" ">", blanks) would let the address name another host than
// the own network's, where the call or the caller handed over would go instead.
bool IsInternalNumber(std::string_view number);
// The internal SIP address of such a number, "vexlo" + number + "@" + the internal
// account's domain; empty for a number that is none.
std::string InternalSipAddress(std::string_view number);

// The five fields of an own "sip" value (enabled, domain, proxy, account number,
// enciphered password), the last one taking the rest of the text and empty when the value
// ends in its fourth ";" (an account without a password). False, fields emptied, for fewer
// than five.
bool SplitSipAccountValue(std::string_view value, std::vector<std::string>& fields);

// The single phone manager, built on first use.
PhoneManager& GetPhoneManager();

// Tells the operator, through the phone's message port, that the call to the number was not
// placed and what to check; the heading names where the call was asked for.
void TellCallNotPlaced(const std::string& number, std::uint32_t headingId);
// Places a call the operator asked for (a link, a contact's or a visitor's number) on the
// given account kind, through the named phone provider when one is given (else the default
// phone); a call that is not placed is told under the "Phone call" heading.
bool MakeCallOrTell(const std::string& number, int kind, const std::string& provider = {});
// Places a call to a telephone number kept by others (a contact's phone field, a visitor's
// number, a link): one that is no dialable number (IsDialablePhoneNumber) is refused and told
// under the "Phone call" heading, as it would call a SIP address of the sender's choosing;
// any other goes to MakeCallOrTell.
bool CallPhoneNumberOrTell(const std::string& number, int kind);
// Tells the operator, under the "Phone call" heading, that the number was not called as it
// is no dialable number.
void TellNotDialable(const std::string& number);

} // namespace vexlo
