/* Plug-ins in plain C that describe themselves in one way each (INFO_VARIANT):
 *   1 no PluginInfo        2 size 4 bytes short     3 size 4 bytes long
 *   4 no company           5 a protocol plug-in     6 no plugin_info export
 *   7 no unload export     8 version 0 and kind 0 (accepted: it starts a window through
 *                            the host's window functions)
 *   9 a description holding format fields (the hostile-texts row "PrintfFields")
 *  10 a description in a right-to-left script
 *  11 a description with a right-to-left override (the hostile-texts row
 *     "RightToLeftOverride") */

#include "sdk/plugin_abi.h"

#define EXPORT __attribute__((visibility("default")))
/* Each variant registers its own window class, so that several can be loaded at once. */
#define QUOTE(text) #text
#define CLASS_OF(variant) "TestVariantWindow" QUOTE(variant)
#define WINDOW_CLASS CLASS_OF(INFO_VARIANT)

static PluginInfo info __attribute__((unused)) = {sizeof(PluginInfo),
                                                  u"TestVariant",
                                                  u"Variant test plug-in",
                                                  0x01000000,
                                                  u"Test product",
                                                  u"Test company",
                                                  u"(c) test",
                                                  2};
static const PluginHostApi* host;
static PluginWindow window;

static intptr_t procedure(PluginWindow hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (message == WM_PLUGIN_COMMAND)
        return lParam != 0;
    return host->def_window_proc(hwnd, message, wParam, lParam);
}

#if INFO_VARIANT != 6
EXPORT const PluginInfo* plugin_info(uint32_t hostVersion)
{
    (void)hostVersion;
#if INFO_VARIANT == 1
    return NULL;
#else
#if INFO_VARIANT == 2
    info.size = sizeof(PluginInfo) - 4;
#elif INFO_VARIANT == 3
    info.size = sizeof(PluginInfo) + 4;
#elif INFO_VARIANT == 4
    info.company = NULL;
#elif INFO_VARIANT == 5
    info.kind = PLUGIN_KIND_PROTOCOL;
#elif INFO_VARIANT == 8
    info.version = 0;
    info.kind = 0;
#elif INFO_VARIANT == 9
    info.name = u"TestFields";
    info.description = u"%s %d %n %1 %2 %%";
#elif INFO_VARIANT == 10
    info.name = u"TestRtl";
    info.description = u"\u05EA\u05D5\u05E1\u05E3";
#elif INFO_VARIANT == 11
    info.name = u"TestOverride";
    info.description = u"\u202Eevil.exe";
#endif
    return &info;
#endif
}
#endif

EXPORT void plugin_set_host(const PluginHostApi* api)
{
    host = api;
}

EXPORT PluginWindow load(PluginModule module, PluginWindow mainWindow)
{
    (void)module;
    (void)mainWindow;
    if (!host || !host->register_window_class(WINDOW_CLASS, procedure))
        return NULL;
    window = host->create_window(WINDOW_CLASS);
    return window;
}

#if INFO_VARIANT != 7
EXPORT int unload(void)
{
    if (host && window) {
        host->destroy_window(window);
        host->unregister_window_class(WINDOW_CLASS);
        window = NULL;
    }
    return 0;
}
#endif
