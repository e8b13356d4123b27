#include "visitors/visitors_manager.h"

#include <string>

namespace vexlo {

VisitorsManager& VisitorsManager::Instance()
{
    static VisitorsManager manager;
    return manager;
}

ResourceRef<Visitor> VisitorsManager::FindVisitor(std::string_view id, bool create)
{
    ResourceRef<Visitor> visitor;
    {
        std::lock_guard lock(m_mutex);
        if (m_visitors.Lookup(id, visitor))
            return visitor;
    }
    if (create)
        visitor.Reset(new Visitor(std::string(id)));
    return visitor;
}

bool VisitorsManager::HasVisitor(std::string_view id) const
{
    std::lock_guard lock(m_mutex);
    ResourceRef<Visitor> visitor;
    return m_visitors.Lookup(id, visitor);
}

bool VisitorsManager::AddVisitor(Visitor* visitor)
{
    if (!visitor)
        return false;
    std::lock_guard lock(m_mutex);
    return m_visitors.SetAt(visitor, visitor->GetId());
}

bool VisitorsManager::RemoveVisitor(std::string_view id)
{
    std::lock_guard lock(m_mutex);
    return m_visitors.Remove(id);
}

void VisitorsManager::Clear()
{
    std::lock_guard lock(m_mutex);
    m_visitors.RemoveAll();
}

int VisitorsManager::GetVisitorCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_visitors.GetCount());
}

} // namespace vexlo
