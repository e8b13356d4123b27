#include "server/session_context.h"

#include "platform/registry/registry.h"

namespace vexlo {

SessionContext::SessionContext() : settings(platform::Registry::Instance()) {}

std::string SessionContext::GetAccountProperty(std::string_view key) const
{
    if (key.empty())
        return {};
    auto it = accountProperties.find(key);
    return it != accountProperties.end() ? it->second : std::string();
}

bool SessionContext::GetAccountFlag(std::string_view key) const
{
    return GetAccountProperty(key) == "1";
}

bool SessionContext::HasSupportUrl() const
{
    return accountProperties.find(std::string_view("support_url")) != accountProperties.end();
}

bool SessionContext::HasAnySkill(std::string_view commaList) const
{
    std::size_t start = 0;
    while (start <= commaList.size()) {
        std::size_t end = commaList.find(',', start);
        if (end == std::string_view::npos)
            end = commaList.size();
        const std::string_view piece = commaList.substr(start, end - start);
        if (!piece.empty()) {
            for (const std::string& skill : skills) {
                if (skill == piece)
                    return true;
            }
        }
        start = end + 1;
    }
    return false;
}

SessionContext& GetSessionContext()
{
    static SessionContext context;
    return context;
}

KerberosTarget& GetKerberosTarget()
{
    static KerberosTarget target;
    return target;
}

std::string GetReportMailAddress()
{
    const std::string& address = GetSessionContext().loginInfo.reportMailAddress;
    return address.empty() || address == "$" ? std::string(kBuiltInReportMailAddress) : address;
}

std::string GetServerXmlPath(std::string_view file)
{
    return "/licence/" + GetSessionContext().GetAccountNumber() + "/xml/" + std::string(file);
}

std::string GetServerImagePath(std::string_view file)
{
    return "/licence/" + GetSessionContext().GetAccountNumber() + "/gfx/img/" + std::string(file);
}

} // namespace vexlo
