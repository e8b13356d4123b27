#pragma once

// The SIP engine: one SIP library core (liblinphone), started on demand and iterated on the
// main thread by a timer, so every event of IVoIPCallback arrives on the main thread.
// Account ids and call ids are the engine's own small integers; -1 means none. Texts are
// narrow (UTF-8). Main thread.

#include <memory>
#include <string>
#include <vector>

namespace vexlo {

// The receiver of the engine's events.
class IVoIPCallback
{
public:
    // A final registration answer of an account (200, or the refusal's SIP code). Never
    // raised for an account's removal.
    virtual void OnRegistrationState(int accountId, int sipStatus) = 0;
    // A call arrived; the remote info is the From header as received.
    virtual void OnIncomingCall(int accountId, int callId, const std::string& remoteInfo) = 0;
    // The call's media became active.
    virtual void OnConnected(int accountId, int callId) = 0;
    // The call ended: reason 0 cancelled, 1 busy, 2 ended after an answer, 3 not found.
    virtual void OnHangup(int accountId, int callId, int durationSeconds, int reason) = 0;
    virtual void OnError(int accountId, int callId, const std::string& remote) = 0;
    // The call was confirmed (answered).
    virtual void OnBillingTimeStart(int accountId, int callId) = 0;
    // The peer redirected the call (301, 302); nothing is dialled again.
    virtual void OnRedirect(int accountId, int callId, const std::string& newUri) = 0;
    virtual void OnTransfer(int callId, int status, const std::string& text, bool final) = 0;
    virtual void OnLogout(int accountId) = 0;
    // The call was put on hold (held true) or taken off hold by either side.
    virtual void OnHoldChanged(int accountId, int callId, bool held) = 0;
    // The other party refused our hold (hold true) or our taking the call off hold: the call
    // stays as it was, held or not.
    virtual void OnHoldRefused(int accountId, int callId, bool hold) = 0;
    // A call was refused (400) before it became a call: its From or To was longer than the
    // phone takes. Told once per call, however often the caller sends it again.
    virtual void OnIncomingCallRefused() {}
    virtual ~IVoIPCallback() = default;
};

class VoipSettings final
{
public:
    // Starts the engine once the engine type is chosen; true when it runs. A failed start is
    // tried again by the next operation.
    bool EnsureStarted();
    // Stores the callback and the start parameters, starts the engine and gives back the
    // sound devices really chosen (a stored name that no longer exists becomes the first
    // device of its kind).
    void Start(unsigned clockRate, std::string& captureDevice, std::string& playbackDevice,
               const std::string& userAgent, std::shared_ptr<IVoIPCallback> callback);
    // Adds an account that registers with the registrar host; its id, or -1.
    int LoginAccount(const std::string& user, const std::string& password,
                     const std::string& domain, const std::string& registrarHost);
    // Removes an account; OnLogout follows at once. False for an unknown account.
    bool logoutAccount(int accountId);
    // A call on an account; its id, or -1 for an invalid URI or a refused call.
    int MakeCall(int accountId, const std::string& uri);
    void HangupCall(int callId, const std::string& reason);
    // 0 when done.
    int Hold(int callId, bool hold);
    // The speaker (tx) and microphone (rx) level of a call, in percent.
    bool SetTxLevel(int callId, int percent);
    bool SetRxLevel(int callId, int percent);
    bool SetSoundDevices(const std::string* capture, const std::string* playback);
    // Destroys the library; called once by the close sequence.
    void Shutdown();

    void SetEngineType(int type) { m_engineType = type; }
    int GetEngineType() const { return m_engineType; }
    bool IsStarted() const { return m_started; }
    const std::string& GetCaptureDevice() const { return m_captureDevice; }
    const std::string& GetPlaybackDevice() const { return m_playbackDevice; }

private:
    bool m_started = false;
    int m_engineType = 0;
    std::string m_captureDevice;
    std::string m_playbackDevice;
};
VoipSettings& GetVoipSettings();

class VoipEngine final
{
public:
    VoipEngine();
    ~VoipEngine();
    VoipEngine(const VoipEngine&) = delete;
    VoipEngine& operator=(const VoipEngine&) = delete;

    void SetCallback(std::shared_ptr<IVoIPCallback> callback, unsigned clockRate,
                     const std::string& userAgent);
    bool initVoIP(int engineType);
    int loginAccount(const std::string& user, const std::string& password,
                     const std::string& domain, const std::string& registrarHost);
    bool logoutAccount(int accountId);
    int makeCall(int accountId, const std::string& uri);
    bool AnswerCall(int callId);
    void HangupCall(int callId, const std::string& reason);
    // Each digit as one INFO "application/dtmf-relay"; the first refused send stops.
    bool SendDtmf(int callId, const std::string& digits);
    // A blind transfer by REFER.
    bool TransferCall(int callId, const std::string& targetUri);
    int Hold(int callId, bool hold);
    bool SetLevel(int callId, int percent, bool speaker);
    // The level in percent last applied to the call's speaker or microphone; -1 when none.
    int GetLevel(int callId, bool speaker) const;
    // The capture and playback device names, at most 10 devices; false when the engine
    // does not run.
    bool EnumSoundDevices(std::vector<std::string>& capture, std::vector<std::string>& playback);
    int FindCaptureDevice(const std::string& name);
    int FindPlaybackDevice(const std::string& name);
    bool SetSoundDevices(int captureIndex, int playbackIndex);
    void Destroy();
    // Runs the library's pending work; the engine's timer calls it every 20 ms.
    void Iterate();
    // The engine's account of a call; -1 when unknown.
    int GetCallAccount(int callId) const;
    // The local SIP port (tests, the demo's caller).
    int GetLocalSipPort() const;
    // The RTP packets of a call's audio received so far; -1 for an unknown call.
    long long GetReceivedAudioPackets(int callId) const;
    // The SIP passwords the library holds for a user and domain: kept while an account of
    // theirs is logged in, and after its removal until its unregister has ended.
    int HeldPasswords(const std::string& user, const std::string& domain) const;
    // A second engine in the same process (a test's or the demo's caller) keeps its call
    // database in a folder of its own (ending in '/'); set before initVoIP. The program's
    // engine uses the phone folder.
    void SetDataFolder(std::string folder);
    // What the calls play when the machine has no sound card (a WAV file); silence when
    // empty.
    void SetPlayFile(const std::string& wavPath);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};
VoipEngine& GetVoipEngine();

// Removes a registered account from the engine.
void logoutAccount(int accountId);

} // namespace vexlo
