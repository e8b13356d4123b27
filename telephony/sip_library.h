#pragma once

// The SIP library behind VoipEngine, in a module of its own (libvexlo_sip.so beside the
// program). liblinphone and the media libraries it brings are most of what a start would
// map, and no call is made before the operator has signed in, so the program loads the
// module when the engine starts (VoipEngine::initVoIP). The module links the SIP library and
// nothing of ours: log lines come back through the function it is given. The calls and
// their results are VoipEngine's (telephony/voip_settings.h). Main thread.

#include "telephony/voip_settings.h"

#include <memory>
#include <string>
#include <vector>

namespace vexlo {

class SipLibrary
{
public:
    virtual ~SipLibrary() = default;

    virtual void SetCallback(std::shared_ptr<IVoIPCallback> callback, unsigned clockRate,
                             const std::string& userAgent) = 0;
    // Starts the library with its data (the call database) in the folder (ending in '/').
    virtual bool initVoIP(int engineType, const std::string& dataFolder) = 0;
    virtual void Iterate() = 0;
    virtual int loginAccount(const std::string& user, const std::string& password,
                             const std::string& domain, const std::string& registrarHost) = 0;
    virtual bool logoutAccount(int accountId) = 0;
    virtual int makeCall(int accountId, const std::string& uri) = 0;
    virtual bool AnswerCall(int callId) = 0;
    virtual void HangupCall(int callId, const std::string& reason) = 0;
    virtual bool SendDtmf(int callId, const std::string& digits) = 0;
    virtual bool TransferCall(int callId, const std::string& targetUri) = 0;
    virtual int Hold(int callId, bool hold) = 0;
    virtual bool SetLevel(int callId, int percent, bool speaker) = 0;
    virtual int GetLevel(int callId, bool speaker) const = 0;
    virtual bool EnumSoundDevices(std::vector<std::string>& capture,
                                  std::vector<std::string>& playback) = 0;
    virtual int FindCaptureDevice(const std::string& name) = 0;
    virtual int FindPlaybackDevice(const std::string& name) = 0;
    virtual bool SetSoundDevices(int captureIndex, int playbackIndex) = 0;
    virtual void Destroy() = 0;
    virtual int GetCallAccount(int callId) const = 0;
    virtual int GetLocalSipPort() const = 0;
    // The RTP packets of a call's audio received so far; -1 for an unknown call.
    virtual long long GetReceivedAudioPackets(int callId) const = 0;
    // What the library plays into its calls when the machine has no sound card (a WAV
    // file); empty for silence.
    virtual void SetPlayFile(const std::string& wavPath) = 0;
    // The SIP passwords the library holds for a user and domain as loginAccount was given
    // them (0 or 1: accounts of the same user and domain share one).
    virtual int HeldPasswords(const std::string& user, const std::string& domain) const = 0;
};

inline constexpr char kSipModuleFile[] = "libvexlo_sip.so";
// Raised whenever the entry point, SipLibrary or IVoIPCallback changes.
inline constexpr int kSipModuleVersion = 5;
inline constexpr char kSipModuleVersionSymbol[] = "vexlo_sip_module_version";
inline constexpr char kCreateSipLibrarySymbol[] = "vexlo_create_sip_library";

// One line for the program's log (UTF-8).
using SipLogFn = void (*)(const char* line);
using CreateSipLibraryFn = SipLibrary* (*)(SipLogFn log);

// The module's path: beside the program unless a test sets another.
void SetSipModulePath(std::string path);
std::string GetSipModulePath();

} // namespace vexlo
