#pragma once

// What the visitors store needs of a visitor list (the full list of the main window and the
// compact list of the compact window): rows added, refreshed and removed one visitor at a
// time, and the paced repopulation that shows them. The lists live in visitors/ui and
// register themselves with VisitorsManager::SetFullList / SetLiteList. Main thread.

#include <string>

namespace vexlo {

class Visitor;

class VisitorList
{
public:
    virtual ~VisitorList() = default;

    // False for null.
    virtual bool AddVisitorRow(Visitor* visitor) = 0;
    // False when the list has no row for the visitor.
    virtual bool UpdateVisitorRow(Visitor* visitor) = 0;
    // False when the list has no row for the visitor.
    virtual bool RemoveVisitorRow(Visitor* visitor) = 0;
    virtual bool HasVisitorRow(const Visitor* visitor) const = 0;
    // Shows the rows changed since the last time (only when ready).
    virtual void RepopulateVisitors() = 0;
    // Drops every row.
    virtual void ClearVisitorRows() = 0;
    virtual void UpdateVisitorCaption() = 0;
    // Repopulation allowed; cleared while the initial visitor list loads.
    virtual void SetReady(bool ready) = 0;
    virtual bool IsReady() const = 0;
    // Groups the rows by state, or not.
    virtual void GroupByState(bool group) = 0;
    // Copies every row's visible flag from its visitor and shows the result.
    virtual void RefreshVisibility() = 0;
    // Shows the selected visitor again where the list shows one visitor's details (the
    // full list's preview); nothing for a list without one.
    virtual void ShowSelectedVisitor() {}
    // The id of the visitor whose row is selected; empty when the list is disabled or
    // nothing is selected.
    virtual std::string GetSelectedVisitorId() const { return {}; }
};

} // namespace vexlo
