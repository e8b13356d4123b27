#include "telephony/voip_settings.h"

#include "core/program_log.h"

namespace vexlo {

bool VoipSettings::EnsureStarted()
{
    return false;
}

int VoipSettings::LoginAccount(const std::string&, const std::string&, const std::string&)
{
    return -1;
}

VoipSettings& GetVoipSettings()
{
    static VoipSettings settings;
    return settings;
}

bool VoipEngine::EnumSoundDevices(std::vector<std::string>& capture,
                                  std::vector<std::string>& playback)
{
    capture.clear();
    playback.clear();
    return false;
}

VoipEngine& GetVoipEngine()
{
    static VoipEngine engine;
    return engine;
}

void logoutAccount(int accountId)
{
    Log("SIP account %d logged out.", accountId);
}

} // namespace vexlo
