#pragma once

// The phone manager as the shell reaches it: the current call that the SIP callbacks report,
// the parts of the internal SIP account that arrive from the gateway, the phone providers
// with the default one, and whether the SIP layer was started. Least form: the SIP engine,
// the phone windows and the external account come with the telephony subsystem. Main
// thread.

#include "core/main_frame_messages.h"

#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

// The built-in phone provider, always registered.
inline constexpr const char* kBuiltInPhoneProvider = "ZENTRAVO Rizerod Ruzaru";

class PhoneManager final
{
public:
    PhoneManager();
    PhoneManager(const PhoneManager&) = delete;
    PhoneManager& operator=(const PhoneManager&) = delete;

    // A telephony event (kPhoneEvent...) with its record (null is ignored): an incoming call
    // becomes the current call, a hang-up of the current call ends it, a logout marks the
    // SIP accounts as not signed on.
    void HandlePhoneEvent(int event, const PhoneEventRecord* record);
    // -1 when there is no call.
    int GetCurrentCallId() const { return m_currentCallId; }
    const std::string& GetCurrentRemoteAddress() const { return m_currentRemote; }
    // Hangs up the current call.
    void HangUp();
    // Places a call of a kind (2: asked for by a link or a second start) to a number or SIP
    // address. Without the SIP engine nothing can be dialled: the request is logged
    // ("MakeCall: %s") and refused.
    bool MakeCall(int kind, const std::string& number);

    // Parts of the internal SIP account.
    void SetInternalSipDomain(const std::string& domain) { m_sipDomain = domain; }
    void SetInternalSipProxy(const std::string& proxy) { m_sipProxy = proxy; }
    void SetInternalSipPassword(const std::string& password) { m_sipPassword = password; }
    const std::string& GetInternalSipDomain() const { return m_sipDomain; }
    const std::string& GetInternalSipProxy() const { return m_sipProxy; }
    const std::string& GetInternalSipPassword() const { return m_sipPassword; }

    // Providers: the built-in one first, then those plug-ins add ("AddPhone").
    const std::vector<std::string>& GetProviders() const { return m_providers; }
    void AddProvider(const std::string& name);
    const std::string& GetDefaultPhone() const { return m_defaultPhone; }
    // Makes a registered provider the default (false, nothing changed, for another name);
    // with store also the setting "DefaultPhone".
    bool SetDefaultPhone(std::string_view name, bool store);

    // Stores "PhoneCaptureDevice" and "PhonePlaybackDevice" (written at once) for the VoIP
    // engine, which takes them when it starts.
    void SetSoundDevices(const std::string& capture, const std::string& playback);
    // Registers the external SIP account from the five ";"-separated fields of the own
    // property "sip" (enabled, domain, proxy, account number, enciphered password). False
    // for fewer fields, a first field other than "1" or an account registered already.
    // Without the SIP engine the registration fails: unless silent, the operator is told
    // (string 35044 with "SIP", heading 35045) in front of the open preferences window.
    bool LoginExternalAccount(const std::string& value, bool silent);
    // The external account: its engine id (-1 when none) and whether it is signed on.
    int GetExternalAccountId() const { return m_externalAccountId; }
    void SetExternalAccountId(int id) { m_externalAccountId = id; }
    bool IsExternalSignedOn() const { return m_externalSignedOn; }
    void SetExternalSignedOn(bool signedOn) { m_externalSignedOn = signedOn; }

    bool IsVoipStarted() const { return m_voipStarted; }
    void SetVoipStarted(bool started) { m_voipStarted = started; }
    bool AreAccountsSignedOn() const { return m_accountsSignedOn; }
    void SetAccountsSignedOn(bool signedOn) { m_accountsSignedOn = signedOn; }

private:
    int m_currentCallId = -1;
    std::string m_currentRemote;
    std::string m_sipDomain;
    std::string m_sipProxy;
    std::string m_sipPassword;
    std::vector<std::string> m_providers;
    std::string m_defaultPhone;
    bool m_voipStarted = false;
    bool m_accountsSignedOn = false;
    int m_externalAccountId = -1;
    bool m_externalSignedOn = false;
};

// The five fields of an own "sip" value (enabled, domain, proxy, account number,
// enciphered password), the last one taking the rest of the text and empty when the value
// ends in its fourth ";" (an account without a password). False, fields emptied, for fewer
// than five.
bool SplitSipAccountValue(std::string_view value, std::vector<std::string>& fields);

// The single phone manager, built on first use.
PhoneManager& GetPhoneManager();

} // namespace vexlo
