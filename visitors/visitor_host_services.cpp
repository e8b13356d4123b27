/*
 * Answers questions about visitors by looking them up in VisitorsManager by id. Plug-ins reach it
 * through two host service bodies, which turn UTF-16 ids into UTF-8 and results back; the query
 * object gives the same presence answer inside the program.
 */
#include "visitors/visitor_host_services.h"

#include "core/host_services.h"
#include "core/plugin.h"
#include "core/protocol_services.h"
#include "core/url_encoding.h"
#include "core/visitor_query.h"
#include "platform/text/text.h"
#include "sdk/plugin_abi.h"
#include "visitors/visitors_manager.h"

#include <string>

namespace vexlo {

namespace {

using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

// The return value tells only whether the question could be answered (0) or an argument was null
// (1); presence itself goes into the byte at data, so an unknown visitor still returns 0.
LRESULT HasVisitor(WPARAM value, LPARAM data, LPARAM)
{
    const auto* id = reinterpret_cast<const char16_t*>(value);
    auto* answer = reinterpret_cast<std::uint8_t*>(data);
    if (!id || !answer)
        return 1;
    *answer = VisitorsManager::Instance().HasVisitor(PluginTextToUtf8(id)) ? 1 : 0;
    return 0;
}

LRESULT GetVisitorParam(WPARAM value, LPARAM data, LPARAM)
{
    const auto* id = reinterpret_cast<const char16_t*>(value);
    auto* record = ServiceRecord<VisitorParamRecord>(data);
    if (!id || !record)
        return 1;
    // The reference keeps the record alive while it is read; false means an unknown id creates no
    // visitor.
    ResourceRef<Visitor> visitor =
        VisitorsManager::Instance().FindVisitor(PluginTextToUtf8(id), false);
    if (!visitor)
        return 1;
    const std::string name = PluginTextToUtf8(record->name);
    // An answer that could not be handed over (no text to fill, no memory) is no answer: the
    // plug-in would read what its text held before as the visitor's value.
    if (name.empty())
        return AssignPluginText(record->value,
                                platform::Utf8ToUtf16(visitor->GetCustomVariablesRaw()))
                   ? 0
                   : 1;
    // The map is returned by value; binding it to this reference keeps it, and the iterator into
    // it, alive until the return.
    const auto& variables = visitor->GetCustomVariables();
    auto it = variables.find(name);
    if (it == variables.end())
        return 1;
    return AssignPluginText(record->value, platform::Utf8ToUtf16(UrlDecode(it->second))) ? 0 : 1;
}

class ListedVisitors final : public VisitorQuery
{
public:
    bool HasVisitor(std::string_view id) const override
    {
        return VisitorsManager::Instance().HasVisitor(id);
    }
};

} // namespace

void InstallVisitorHostServices()
{
    // Static, so the pointer handed over below stays valid after this function returns.
    static ListedVisitors visitors;
    SetVisitorQuery(&visitors);
    ProvideHostServiceBody(u"HasVisitor", HasVisitor);
    ProvideHostServiceBody(u"GetVisitorParam", GetVisitorParam);
}

} // namespace vexlo
