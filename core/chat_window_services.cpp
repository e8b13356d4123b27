/*
 * Keeps one process-wide pointer; setting it replaces the old one without deleting it.
 */
#include "core/chat_window_services.h"

namespace vexlo {

namespace {

ChatWindowServices* g_services = nullptr;

} // namespace

void SetChatWindowServices(ChatWindowServices* services)
{
    g_services = services;
}

ChatWindowServices* GetChatWindowServices()
{
    return g_services;
}

} // namespace vexlo
