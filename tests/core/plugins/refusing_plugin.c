/* A plug-in written in plain C whose description is fine but which fails to start. */

#include "sdk/plugin_abi.h"

#define EXPORT __attribute__((visibility("default")))

static const PluginInfo info = {sizeof(PluginInfo),
                                u"TestRefusing",
                                u"Refusing test plug-in",
                                0x01000000,
                                u"Test product",
                                u"Test company",
                                u"(c) test",
                                2};

EXPORT const PluginInfo* plugin_info(uint32_t hostVersion)
{
    (void)hostVersion;
    return &info;
}

EXPORT PluginWindow load(PluginModule module, PluginWindow mainWindow)
{
    (void)module;
    (void)mainWindow;
    return NULL;
}

EXPORT int unload(void)
{
    return 0;
}
