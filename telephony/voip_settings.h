#pragma once

// The SIP engine as the phone manager and the preferences reach it. Least form: no SIP
// library is linked yet, so the engine never starts, lists no sound devices and registers
// no account; the telephony subsystem gives it its body. Main thread.

#include <string>
#include <vector>

namespace vexlo {

class VoipSettings final
{
public:
    // Starts the engine once, on demand; true when it runs (false: no engine).
    bool EnsureStarted();
    // Registers an account; its id, or -1 when it could not be registered.
    int LoginAccount(const std::string& login, const std::string& domain, const std::string& proxy);
};
VoipSettings& GetVoipSettings();

class VoipEngine final
{
public:
    // The capture and playback device names, at most 10 of each; false when the engine
    // does not run.
    bool EnumSoundDevices(std::vector<std::string>& capture, std::vector<std::string>& playback);
};
VoipEngine& GetVoipEngine();

// Removes a registered account from the engine.
void logoutAccount(int accountId);

} // namespace vexlo
