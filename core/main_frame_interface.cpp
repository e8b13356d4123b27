/*
 * Holds the current frame's pointer in an atomic, which the setter replaces without deleting
 * anything.
 */
#include "core/main_frame_interface.h"

#include <atomic>

namespace vexlo {

namespace {
std::atomic<MainFrameInterface*> g_frame{nullptr};
}

void SetMainFrameInterface(MainFrameInterface* frame)
{
    g_frame = frame;
}

MainFrameInterface* GetMainFrameInterface()
{
    return g_frame;
}

} // namespace vexlo
