/*
 * Loads the SIP library from a module on first use and passes calls on to it through two layers.
 * VoipSettings starts the engine on demand through EnsureStarted before each operation and settles
 * which sound devices are used. VoipEngine owns the library object and a message window whose
 * timer runs the library's pending work. Callback, clock rate, user agent, play file and data
 * folder wait in Impl until initVoIP hands them over. Only initVoIP creates a library; other
 * engine calls made without one return a failure value or do nothing.
 */
#include "telephony/voip_settings.h"

#include "core/program_folders.h"
#include "core/program_log.h"
#include "platform/folders/folders.h"
#include "platform/module/module.h"
#include "platform/win/message.h"
#include "telephony/sip_library.h"

#include <algorithm>

namespace vexlo {

namespace {

// How often the library's pending work runs on the main thread.
constexpr platform::UINT kIterateMs = 20;
constexpr platform::UINT_PTR kIterateTimerId = 1;

// The module, loaded once and kept for the life of the process (the library's threads and
// its cores may outlive a single engine).
struct SipModule
{
    // Empty means the default file in the program's folder. The first load reads it once, so a
    // path set after that changes what GetSipModulePath returns but not the library in use.
    std::string path;
    CreateSipLibraryFn create = nullptr;
    bool tried = false;
};

SipModule& Module()
{
    static SipModule module;
    return module;
}

void LogFromModule(const char* line)
{
    // The line goes in as an argument, not as the format, so a percent sign in it is printed as it
    // stands.
    Log("%s", line);
}

CreateSipLibraryFn LoadModule()
{
    SipModule& module = Module();
    if (module.tried)
        return module.create;
    // Set before the attempt, so a failed load counts as well: later calls get the null pointer at
    // once, with no second attempt and no further log line.
    module.tried = true;
    std::string why;
    auto create = reinterpret_cast<CreateSipLibraryFn>(platform::LoadProgramModule(
        GetSipModulePath(), kSipModuleVersionSymbol, kSipModuleVersion, kCreateSipLibrarySymbol,
        &why));
    if (!create) {
        Log("initVoIP: the SIP library cannot be loaded: %s", why.c_str());
        return nullptr;
    }
    module.create = create;
    return create;
}

} // namespace

void SetSipModulePath(std::string path)
{
    Module().path = std::move(path);
}

std::string GetSipModulePath()
{
    const std::string& path = Module().path;
    return path.empty() ? platform::ExecutableFolder() + kSipModuleFile : path;
}

// --- VoipEngine ----------------------------------------------------------------------------

struct VoipEngine::Impl
{
    // Null until initVoIP has loaded the module. Destroy keeps the object, so a later start uses
    // it again.
    std::unique_ptr<SipLibrary> library;
    std::shared_ptr<IVoIPCallback> callback;
    unsigned clockRate = 44100;
    std::string userAgent;
    std::string dataFolder;
    std::string playFile;
    // Also the mark of a running engine: set only after the library has started, and cleared by
    // Destroy.
    platform::HWND timerWindow = nullptr;
};

VoipEngine::VoipEngine() : m_impl(std::make_unique<Impl>()) {}

// Defaulted here because unique_ptr needs the complete Impl to delete it.
VoipEngine::~VoipEngine() = default;

void VoipEngine::SetCallback(std::shared_ptr<IVoIPCallback> callback, unsigned clockRate,
                             const std::string& userAgent)
{
    m_impl->callback = std::move(callback);
    m_impl->clockRate = clockRate;
    m_impl->userAgent = userAgent;
    // A library that exists takes the new values at once; otherwise they wait in Impl until
    // initVoIP creates it.
    if (m_impl->library)
        m_impl->library->SetCallback(m_impl->callback, clockRate, userAgent);
}

bool VoipEngine::initVoIP(int engineType)
{
    if (m_impl->timerWindow)
        return true;
    // The library object survives a failed start, so the next try skips the loading and only
    // repeats the library's own initVoIP.
    if (!m_impl->library) {
        CreateSipLibraryFn create = LoadModule();
        if (!create)
            return false;
        m_impl->library.reset(create(&LogFromModule));
        // The callback goes in before the library starts, so events raised during the start
        // already have their receiver.
        m_impl->library->SetCallback(m_impl->callback, m_impl->clockRate, m_impl->userAgent);
        if (!m_impl->playFile.empty())
            m_impl->library->SetPlayFile(m_impl->playFile);
    }
    const std::string folder =
        m_impl->dataFolder.empty() ? GetProgramFolder(kPhoneFolder) : m_impl->dataFolder;
    if (!m_impl->library->initVoIP(engineType, folder))
        return false;
    // The timer comes last, so no tick runs a library that has not started. The handler holds a
    // plain pointer to this engine, which must therefore stay alive until Destroy has removed the
    // window.
    m_impl->timerWindow = platform::CreateMessageWindow(
        [this](platform::HWND, platform::UINT message, platform::WPARAM, platform::LPARAM) {
            if (message == platform::WM_TIMER)
                Iterate();
            return platform::LRESULT{0};
        });
    platform::SetTimer(m_impl->timerWindow, kIterateTimerId, kIterateMs);
    return true;
}

void VoipEngine::Iterate()
{
    if (m_impl->library)
        m_impl->library->Iterate();
}

int VoipEngine::loginAccount(const std::string& user, const std::string& password,
                             const std::string& domain, const std::string& registrarHost)
{
    return m_impl->library ? m_impl->library->loginAccount(user, password, domain, registrarHost)
                           : -1;
}

bool VoipEngine::logoutAccount(int accountId)
{
    return m_impl->library && m_impl->library->logoutAccount(accountId);
}

int VoipEngine::makeCall(int accountId, const std::string& uri)
{
    return m_impl->library ? m_impl->library->makeCall(accountId, uri) : -1;
}

bool VoipEngine::AnswerCall(int callId)
{
    return m_impl->library && m_impl->library->AnswerCall(callId);
}

void VoipEngine::HangupCall(int callId, const std::string& reason)
{
    if (m_impl->library)
        m_impl->library->HangupCall(callId, reason);
}

bool VoipEngine::SendDtmf(int callId, const std::string& digits)
{
    // Without a library, sending no digits still counts as done, while any digit fails.
    return m_impl->library ? m_impl->library->SendDtmf(callId, digits) : digits.empty();
}

bool VoipEngine::TransferCall(int callId, const std::string& targetUri)
{
    return m_impl->library && m_impl->library->TransferCall(callId, targetUri);
}

int VoipEngine::Hold(int callId, bool hold)
{
    return m_impl->library ? m_impl->library->Hold(callId, hold) : -1;
}

bool VoipEngine::SetLevel(int callId, int percent, bool speaker)
{
    return m_impl->library && m_impl->library->SetLevel(callId, percent, speaker);
}

int VoipEngine::GetLevel(int callId, bool speaker) const
{
    return m_impl->library ? m_impl->library->GetLevel(callId, speaker) : -1;
}

bool VoipEngine::EnumSoundDevices(std::vector<std::string>& capture,
                                  std::vector<std::string>& playback)
{
    // Cleared first, so a caller without a running library gets two empty lists and not its
    // earlier names.
    capture.clear();
    playback.clear();
    return m_impl->library && m_impl->library->EnumSoundDevices(capture, playback);
}

int VoipEngine::FindCaptureDevice(const std::string& name)
{
    return m_impl->library ? m_impl->library->FindCaptureDevice(name) : -1;
}

int VoipEngine::FindPlaybackDevice(const std::string& name)
{
    return m_impl->library ? m_impl->library->FindPlaybackDevice(name) : -1;
}

bool VoipEngine::SetSoundDevices(int captureIndex, int playbackIndex)
{
    return m_impl->library && m_impl->library->SetSoundDevices(captureIndex, playbackIndex);
}

int VoipEngine::GetCallAccount(int callId) const
{
    return m_impl->library ? m_impl->library->GetCallAccount(callId) : -1;
}

int VoipEngine::GetLocalSipPort() const
{
    return m_impl->library ? m_impl->library->GetLocalSipPort() : -1;
}

long long VoipEngine::GetReceivedAudioPackets(int callId) const
{
    return m_impl->library ? m_impl->library->GetReceivedAudioPackets(callId) : -1;
}

int VoipEngine::HeldPasswords(const std::string& user, const std::string& domain) const
{
    return m_impl->library ? m_impl->library->HeldPasswords(user, domain) : 0;
}

void VoipEngine::SetDataFolder(std::string folder)
{
    m_impl->dataFolder = std::move(folder);
}

void VoipEngine::SetPlayFile(const std::string& wavPath)
{
    // Kept as well as passed on, so a library created later still gets the file.
    m_impl->playFile = wavPath;
    if (m_impl->library)
        m_impl->library->SetPlayFile(wavPath);
}

void VoipEngine::Destroy()
{
    // The window goes first, and its timer with it, so no tick reaches a destroyed library. With
    // the handle null again, a later initVoIP really starts instead of returning true at once.
    if (m_impl->timerWindow) {
        platform::DestroyWindow(m_impl->timerWindow);
        m_impl->timerWindow = nullptr;
    }
    if (m_impl->library)
        m_impl->library->Destroy();
}

VoipEngine& GetVoipEngine()
{
    static VoipEngine engine;
    return engine;
}

// --- VoipSettings --------------------------------------------------------------------------

bool VoipSettings::EnsureStarted()
{
    if (m_started)
        return true;
    // Type 0 means none is chosen yet: nothing is loaded, and as m_started stays false, the first
    // operation after SetEngineType starts the engine.
    if (m_engineType == 0)
        return false;
    VoipEngine& engine = GetVoipEngine();
    m_started = engine.initVoIP(m_engineType);
    // A library that did not start lists no devices: the names chosen stay as they are (the
    // caller stores what Start hands back), for the next try to find them.
    if (!m_started)
        return false;
    std::vector<std::string> capture;
    std::vector<std::string> playback;
    engine.EnumSoundDevices(capture, playback);
    // Names are compared exactly. With "Headset" stored and the devices "Built-in" and "Dock"
    // listed, the choice becomes "Built-in"; with no devices it becomes empty.
    if (std::find(capture.begin(), capture.end(), m_captureDevice) == capture.end())
        m_captureDevice = capture.empty() ? std::string() : capture.front();
    if (std::find(playback.begin(), playback.end(), m_playbackDevice) == playback.end())
        m_playbackDevice = playback.empty() ? std::string() : playback.front();
    engine.SetSoundDevices(engine.FindCaptureDevice(m_captureDevice),
                           engine.FindPlaybackDevice(m_playbackDevice));
    return m_started;
}

void VoipSettings::Start(unsigned clockRate, std::string& captureDevice,
                         std::string& playbackDevice, const std::string& userAgent,
                         std::shared_ptr<IVoIPCallback> callback)
{
    // Must come before EnsureStarted, which may create the library from the values the engine
    // holds at that moment.
    GetVoipEngine().SetCallback(std::move(callback), clockRate, userAgent);
    m_captureDevice = captureDevice;
    m_playbackDevice = playbackDevice;
    EnsureStarted();
    captureDevice = m_captureDevice;
    playbackDevice = m_playbackDevice;
}

int VoipSettings::LoginAccount(const std::string& user, const std::string& password,
                               const std::string& domain, const std::string& registrarHost)
{
    if (!EnsureStarted())
        return -1;
    return GetVoipEngine().loginAccount(user, password, domain, registrarHost);
}

bool VoipSettings::logoutAccount(int accountId)
{
    if (!EnsureStarted())
        return false;
    return GetVoipEngine().logoutAccount(accountId);
}

int VoipSettings::MakeCall(int accountId, const std::string& uri)
{
    if (!EnsureStarted())
        return -1;
    return GetVoipEngine().makeCall(accountId, uri);
}

void VoipSettings::HangupCall(int callId, const std::string& reason)
{
    if (EnsureStarted())
        GetVoipEngine().HangupCall(callId, reason);
}

int VoipSettings::Hold(int callId, bool hold)
{
    if (!EnsureStarted())
        return -1;
    return GetVoipEngine().Hold(callId, hold);
}

bool VoipSettings::SetTxLevel(int callId, int percent)
{
    return EnsureStarted() && GetVoipEngine().SetLevel(callId, percent, true);
}

bool VoipSettings::SetRxLevel(int callId, int percent)
{
    return EnsureStarted() && GetVoipEngine().SetLevel(callId, percent, false);
}

bool VoipSettings::SetSoundDevices(const std::string* capture, const std::string* playback)
{
    if (!EnsureStarted())
        return false;
    VoipEngine& engine = GetVoipEngine();
    // A null name is passed on as index -1, without a lookup.
    return engine.SetSoundDevices(capture ? engine.FindCaptureDevice(*capture) : -1,
                                  playback ? engine.FindPlaybackDevice(*playback) : -1);
}

// Does nothing when the engine is not running. The engine type is kept, so a later operation of
// this class would start the engine again through EnsureStarted.
void VoipSettings::Shutdown()
{
    if (!m_started)
        return;
    GetVoipEngine().Destroy();
    m_started = false;
}

VoipSettings& GetVoipSettings()
{
    static VoipSettings settings;
    return settings;
}

// Goes through VoipSettings and not straight to the engine, so it too starts the engine when it is
// not running.
void logoutAccount(int accountId)
{
    GetVoipSettings().logoutAccount(accountId);
}

} // namespace vexlo
