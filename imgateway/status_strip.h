#pragma once

// The gateway's status pictures: a Windows bitmap (BMP) strip of square images side by side,
// as the gateway sends it and the program keeps it ("status_<network id>.bmp"). The bytes
// come from outside, so the reader checks every size against the bytes there and refuses
// what it does not understand; it never reads outside them. No Qt: the pixels are the
// plug-in interface's 32-bit ARGB (sdk/plugin_abi.h, PluginImageStrip).

#include "sdk/plugin_abi.h"

#include <cstdint>
#include <span>
#include <vector>

namespace vexlo {

struct StatusStripPixels
{
    int width = 0;
    int height = 0;
    // width x height, row by row from the top, 0xAARRGGBB (alpha 0xFF).
    std::vector<std::uint32_t> pixels;

    // A view for the plug-in interface; valid while this object lives unchanged.
    PluginImageStrip AsPluginImageStrip() const
    {
        return PluginImageStrip{sizeof(PluginImageStrip), width, height, pixels.data()};
    }
};

// The largest side the reader accepts.
inline constexpr int kMaxStatusStripSide = 1024;

// Reads an uncompressed BMP of 8 (with palette), 24 or 32 bits per pixel, bottom-up or
// top-down, at least as wide as high. False, with `strip` cleared, for anything else.
bool ReadStatusStrip(std::span<const std::uint8_t> bytes, StatusStripPixels& strip);

} // namespace vexlo
