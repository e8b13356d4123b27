#include "core/session_services.h"

namespace vexlo {

namespace {

SessionServices g_standIn;
SessionServices* g_services = nullptr; // main thread

} // namespace

SessionServices& GetSessionServices()
{
    return g_services ? *g_services : g_standIn;
}

void SetSessionServices(SessionServices* services)
{
    g_services = services;
}

// While the account is empty the segment stays empty too: "a.xml" gives "/licence//xml/a.xml".
std::string GetServerXmlPath(std::string_view file)
{
    return "/licence/" + GetSessionServices().GetAccountNumber() + "/xml/" + std::string(file);
}

std::string GetServerImagePath(std::string_view file)
{
    return "/licence/" + GetSessionServices().GetAccountNumber() + "/gfx/img/" + std::string(file);
}

} // namespace vexlo
