/*
 * Turns the icons, image strips and menus that plug-ins hand over into the host's own objects, so
 * that pixels and entries are copied rather than borrowed. Each structure must state its exact
 * size and pass range checks before its contents are read; otherwise the result is empty.
 * Registration images come either from such a strip or from the program's own resources.
 */
#include "core/plugin_images.h"

#include "core/plugin.h"
#include "core/plugin_manager.h"

#include <string>

namespace vexlo {

namespace {

constexpr std::uint32_t kMagenta = 0xFFFF00FFu;
// Plug-in menus nest no deeper than this; a deeper (or circular) one is refused.
constexpr int kMaxMenuDepth = 8;

// The wide limit is meant for strips of several images; CopyPluginIcon checks the width again
// against a single side.
bool IsPictureSize(std::int32_t width, std::int32_t height)
{
    return width > 0 && height > 0 && width <= kMaxPluginImageSide * 64 &&
           height <= kMaxPluginImageSide;
}

// The top menu has depth 0, so submenus down to depth 8 pass and one at depth 9 fails the whole
// copy. On failure the target may be partly filled; CopyPluginMenu then discards it.
bool CopyMenuEntries(const PluginMenu* source, platform::Menu& target, int depth)
{
    if (!source || source->size != sizeof(PluginMenu) || depth > kMaxMenuDepth)
        return false;
    if (source->count > 0 && !source->entries)
        return false;
    for (std::uint32_t i = 0; i < source->count; ++i) {
        const PluginMenuEntry& entry = source->entries[i];
        const std::string text = PluginTextToUtf8(entry.text);
        // Tested first, so a separator's id, state and submenu are ignored.
        if (entry.flags & PLUGIN_MENU_SEPARATOR) {
            target.AppendMenu(platform::MF_SEPARATOR);
            continue;
        }
        const platform::UINT state = entry.flags & (PLUGIN_MENU_GRAYED | PLUGIN_MENU_CHECKED);
        if (entry.submenu) {
            platform::Menu sub;
            if (!CopyMenuEntries(entry.submenu, sub, depth + 1))
                return false;
            target.AppendMenu(platform::MF_POPUP | state, std::move(sub), text);
            continue;
        }
        target.AppendMenu(platform::MF_STRING | state, entry.id, text);
    }
    return true;
}

} // namespace

std::optional<PluginImage> CopyPluginIcon(const PluginIcon* icon)
{
    if (!icon || icon->size != sizeof(PluginIcon) || !icon->pixels ||
        !IsPictureSize(icon->width, icon->height) || icon->width > kMaxPluginImageSide)
        return std::nullopt;
    PluginImage image;
    image.width = icon->width;
    image.height = icon->height;
    image.pixels.assign(icon->pixels,
                        icon->pixels + static_cast<std::size_t>(icon->width) * icon->height);
    return image;
}

PluginImageList CopyPluginImageStrip(const PluginImageStrip* strip)
{
    PluginImageList images;
    if (!strip || strip->size != sizeof(PluginImageStrip) || !strip->pixels ||
        !IsPictureSize(strip->width, strip->height))
        return images;
    const int side = strip->height;
    // A strip is cut into squares as high as itself: 48 by 16 gives three images, 50 by 16 also
    // three with two columns left over, and one narrower than high gives none.
    const int count = strip->width / side;
    for (int n = 0; n < count; ++n) {
        PluginImage image;
        image.width = side;
        image.height = side;
        image.pixels.reserve(static_cast<std::size_t>(side) * side);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                // Rows span the whole strip: in one 48 wide and 16 high, image 1 at x 3, y 2 reads
                // pixel 2 * 48 + 16 + 3 = 115.
                const std::uint32_t pixel =
                    strip->pixels[static_cast<std::size_t>(y) * strip->width + n * side + x];
                // Only opaque magenta becomes transparent; the same colour with another alpha
                // stays. CopyPluginIcon makes no such replacement.
                image.pixels.push_back(pixel == kMagenta ? 0u : pixel);
            }
        }
        images.push_back(std::move(image));
    }
    return images;
}

PluginImageList LoadRegistrationImages(std::uintptr_t bitmap)
{
    if (bitmap == 0)
        return {};
    // A small value is a resource number and must not be read as a pointer. Numbers other than the
    // server status strip give an empty list, and that strip's images carry a resource id and no
    // pixels.
    if (bitmap < PLUGIN_RESOURCE_LIMIT) {
        PluginImageList images;
        if (bitmap == static_cast<std::uintptr_t>(kServerStatusStripResource)) {
            for (const int id : GetServerStatusImageIds()) {
                PluginImage image;
                image.resourceId = id;
                image.width = image.height = 16;
                images.push_back(image);
            }
        }
        return images;
    }
    return CopyPluginImageStrip(reinterpret_cast<const PluginImageStrip*>(bitmap));
}

std::optional<platform::Menu> CopyPluginMenu(const PluginMenu* menu)
{
    platform::Menu copy;
    if (!CopyMenuEntries(menu, copy, 0))
        return std::nullopt;
    return copy;
}

} // namespace vexlo
