#pragma once

// The host's own copies of the pictures and menus plug-ins hand over (sdk/plugin_abi.h):
// an icon, a strip of status images, a menu. Plain data, so the host keeps them without a
// window toolkit; the windows turn them into what they show. Main thread.

#include "platform/menu/menu.h"
#include "sdk/plugin_abi.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vexlo {

// One picture: a picture resource of the program (resourceId above 0), or ARGB pixels.
struct PluginImage
{
    int resourceId = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels; // width x height, row by row

    bool IsNull() const { return resourceId == 0 && pixels.empty(); }
    bool operator==(const PluginImage& other) const = default;
};
using PluginImageList = std::vector<PluginImage>;

// The largest side of a picture the host copies; larger ones are refused.
inline constexpr int kMaxPluginImageSide = 1024;

// A copy of a plug-in's icon; none for null, a wrong size, no pixels or a bad size.
std::optional<PluginImage> CopyPluginIcon(const PluginIcon* icon);
// The images of a strip, each height x height (pure magenta made transparent); empty for
// null or an invalid strip.
PluginImageList CopyPluginImageStrip(const PluginImageStrip* strip);
// The images a protocol registration names: a strip pointer, or a picture resource number
// (254: the server protocol's status icons).
PluginImageList LoadRegistrationImages(std::uintptr_t bitmap);

// A copy of a plug-in's menu (texts UTF-8, sub-menus to a depth of 8); none for a pointer
// that is no menu (wrong size, or a sub-menu that is none).
std::optional<platform::Menu> CopyPluginMenu(const PluginMenu* menu);

// The picture resource of the server protocol's status strip.
inline constexpr int kServerStatusStripResource = 254;

} // namespace vexlo
