/*
 * Derives name and icon from one communicator-mode test made anew on each call, so both can change
 * when a login profile becomes current or goes. The version comes from build-time macros, packed
 * into words by ReadFileVersion and unpacked again for the text.
 */
#include "core/product_info.h"

#include "core/session_services.h"
#include "core/settings/operator_store.h"
#include "core/settings/preferences.h"

#include <cstdio>

namespace vexlo {

bool IsCommunicatorProduct()
{
    if (GetOperatorStore().GetCurrent())
        return GetSessionServices().IsCommunicatorMode();
    return GetSettings().GetBoolSetting("Communicator");
}

std::string GetProductName()
{
    return IsCommunicatorProduct() ? kCommunicatorProductName : kContactCentreProductName;
}

int GetProductIcon()
{
    return IsCommunicatorProduct() ? kCommunicatorIconId : kContactCentreIconId;
}

bool ReadFileVersion(FileVersion* version)
{
#if defined(VEXLO_VERSION_MAJOR) && defined(VEXLO_VERSION_MINOR)
    if (!version)
        return false;
    // An empty macro leaves just "+ 0", so its part counts as 0.
    constexpr std::uint32_t major = VEXLO_VERSION_MAJOR + 0;
    constexpr std::uint32_t minor = VEXLO_VERSION_MINOR + 0;
    constexpr std::uint32_t patch = VEXLO_VERSION_PATCH + 0;
    constexpr std::uint32_t tweak = VEXLO_VERSION_TWEAK + 0;
    version->fileVersionMS = major << 16 | minor;
    version->fileVersionLS = patch << 16 | tweak;
    version->productVersionMS = version->fileVersionMS;
    version->productVersionLS = version->fileVersionLS;
    return true;
#else
    (void)version;
    return false;
#endif
}

std::string GetProgramVersionString()
{
    FileVersion version;
    if (!ReadFileVersion(&version))
        return {};
    // Four parts of at most 65535 with three dots need 24 bytes, terminator included.
    char text[64];
    std::snprintf(text, sizeof text, "%i.%i.%i.%i", static_cast<int>(version.fileVersionMS >> 16),
                  static_cast<int>(version.fileVersionMS & 0xFFFF),
                  static_cast<int>(version.fileVersionLS >> 16),
                  static_cast<int>(version.fileVersionLS & 0xFFFF));
    return text;
}

} // namespace vexlo
