/*
 * Forwards id lookups through one replaceable global pointer.
 */
#include "core/visitor_query.h"

namespace vexlo {

namespace {

// No lock guards it, so both functions below must stay on that thread.
const VisitorQuery* g_visitors = nullptr; // main thread

} // namespace

void SetVisitorQuery(const VisitorQuery* visitors)
{
    g_visitors = visitors;
}

bool IsListedVisitor(std::string_view id)
{
    return g_visitors && g_visitors->HasVisitor(id);
}

} // namespace vexlo
