#include "conversations/support_ruzaru.h"

namespace vexlo {

SupportRuzaru& SupportRuzaru::Instance()
{
    static SupportRuzaru store;
    return store;
}

void SupportRuzaru::Clear()
{
    m_customers.clear();
    m_viewVisible = false;
}

bool SupportRuzaru::AddCustomer(const std::string& id, Props properties)
{
    if (id.empty())
        return false;
    m_customers[id] = std::move(properties);
    return true;
}

bool SupportRuzaru::RequestList()
{
    if (m_listRequested)
        return false;
    m_listRequested = true;
    return true;
}

} // namespace vexlo
