#pragma once

// Whether an id is a listed visitor, as the plug-in menus ask it of a chat participant: the
// visitors subsystem answers once it is installed (InstallModelPorts); until then nobody is
// a visitor. Main thread.

#include <string_view>

namespace vexlo {

class VisitorQuery
{
public:
    virtual ~VisitorQuery() = default;
    virtual bool HasVisitor(std::string_view id) const = 0;
};

// The installed visitors (borrowed, kept for the life of the process; null removes them).
void SetVisitorQuery(const VisitorQuery* visitors);
// Whether a visitor of that id is listed; false while none is installed.
bool IsListedVisitor(std::string_view id);

} // namespace vexlo
