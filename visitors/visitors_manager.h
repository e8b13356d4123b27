#pragma once

// The visitors store: the registered visitors by id. This is the part the shared controls
// read; the visitor lists, states, popups and the offline list come with the visitors
// subsystem. Lookups take the store's lock, so any thread may ask.

#include "core/resource.h"
#include "core/resource_map.h"
#include "visitors/visitor.h"

#include <atomic>
#include <mutex>
#include <string_view>

namespace vexlo {

class VisitorsManager final
{
public:
    // The single store, built on first use.
    static VisitorsManager& Instance();

    VisitorsManager(const VisitorsManager&) = delete;
    VisitorsManager& operator=(const VisitorsManager&) = delete;

    // The registered visitor with that id; with create, a new unregistered visitor when
    // there is none; otherwise nothing.
    ResourceRef<Visitor> FindVisitor(std::string_view id, bool create);
    bool HasVisitor(std::string_view id) const;
    // Registers the visitor (or replaces the one registered under its id); false for none.
    bool AddVisitor(Visitor* visitor);
    // Forgets the visitor; false for an unknown id.
    bool RemoveVisitor(std::string_view id);
    // Forgets every visitor (a new connection reports them again).
    void Clear();
    // The visitors to count in the tray tooltip: the registered ones (visibility and the
    // "left" state come with the visitors' states).
    int GetVisitorCount() const;

    // Whether the server link is up for the visitors (set when the login was sent, cleared
    // when the link is down).
    void SetLinkUp(bool up) { m_linkUp = up; }
    bool IsLinkUp() const { return m_linkUp; }

    // View settings of the visitor lists.
    void ShowGroups(bool show) { m_showGroups = show; }
    bool IsShowingGroups() const { return m_showGroups; }
    void ShowOfflineVisitors(bool show) { m_showOffline = show; }
    bool IsShowingOfflineVisitors() const { return m_showOffline; }

private:
    VisitorsManager() = default;

    mutable std::mutex m_mutex; // guards m_visitors
    ResourceMap<Visitor> m_visitors;
    std::atomic<bool> m_linkUp{false};
    bool m_showGroups = false;  // main thread
    bool m_showOffline = false; // main thread
};

} // namespace vexlo
