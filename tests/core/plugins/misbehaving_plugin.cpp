// A plug-in written in C++ without the plug-in SDK that misbehaves in one way (MISBEHAVIOUR):
// it lets an exception out of
//   1 plugin_info      2 load      3 unload      4 its window procedure, on a command
// or 5 leaves its window, with a timer running, behind when it is unloaded,
// or 6 answers load with the host's window it was handed instead of a window of its own.
// Everything else behaves, so that the library loads where the fault comes later.

#include "sdk/plugin_abi.h"

#include <stdexcept>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

#define QUOTE(text) #text
#define CLASS_OF(variant) "TestMisbehavingWindow" QUOTE(variant)
constexpr const char* kWindowClass = CLASS_OF(MISBEHAVIOUR);

const PluginInfo kInfo = {sizeof(PluginInfo),
                          u"TestMisbehaving",
                          u"Misbehaving test plug-in",
                          0x01000000,
                          u"Test product",
                          u"Test company",
                          u"(c) test",
                          2};
const PluginHostApi* g_host = nullptr;
PluginWindow g_window = nullptr;

intptr_t Procedure(PluginWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (message == WM_PLUGIN_COMMAND) {
        if (MISBEHAVIOUR == 4)
            throw std::runtime_error("command refused by throwing");
        return lParam != 0;
    }
    return g_host->def_window_proc(window, message, wParam, lParam);
}

} // namespace

EXPORT const PluginInfo* plugin_info(uint32_t)
{
    if (MISBEHAVIOUR == 1)
        throw std::runtime_error("no info today");
    return &kInfo;
}

EXPORT void plugin_set_host(const PluginHostApi* api)
{
    g_host = api;
}

EXPORT PluginWindow load(PluginModule, PluginWindow host)
{
    if (MISBEHAVIOUR == 2)
        throw std::runtime_error("cannot start");
    if (MISBEHAVIOUR == 6)
        return host;
    if (!g_host || !g_host->register_window_class(kWindowClass, Procedure))
        return nullptr;
    g_window = g_host->create_window(kWindowClass);
    if (MISBEHAVIOUR == 5 && g_window)
        g_host->set_timer(g_window, 1, 0);
    return g_window;
}

EXPORT int unload(void)
{
    if (g_host && g_window && MISBEHAVIOUR != 5) {
        g_host->destroy_window(g_window);
        g_host->unregister_window_class(kWindowClass);
        g_window = nullptr;
    }
    if (MISBEHAVIOUR == 3)
        throw std::runtime_error("cannot stop");
    return 0;
}
