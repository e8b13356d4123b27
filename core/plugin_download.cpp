#include "core/plugin_download.h"

#include "core/program_log.h"

namespace vexlo {

bool StartPluginInstall(std::uint32_t, const std::string& descriptorAddress)
{
    Log("The plug-in download is not available in this build: %s", descriptorAddress.c_str());
    return false;
}

bool CanStartPluginInstall()
{
    return false;
}

} // namespace vexlo
