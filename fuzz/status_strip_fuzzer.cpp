// Any bytes as a gateway status picture: the reader either refuses them or gives a strip
// whose sizes hold and whose pixels are all there.

#include "imgateway/status_strip.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vexlo::StatusStripPixels strip;
    if (!vexlo::ReadStatusStrip(std::span<const std::uint8_t>(data, size), strip)) {
        Check(strip.width == 0 && strip.height == 0 && strip.pixels.empty());
        return 0;
    }
    Check(strip.width > 0 && strip.height > 0 && strip.width >= strip.height);
    Check(strip.width <= vexlo::kMaxStatusStripSide);
    Check(strip.pixels.size() == static_cast<std::size_t>(strip.width) * strip.height);
    for (std::uint32_t pixel : strip.pixels)
        Check((pixel >> 24) == 0xFF);
    return 0;
}
