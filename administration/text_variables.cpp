#include "administration/text_variables.h"

#include "contacts/rizerod_store.h"
#include "core/host_services.h"
#include "core/plugin.h"
#include "core/program_folders.h"
#include "core/protocol_services.h"
#include "core/session_services.h"
#include "core/settings/operator.h"
#include "core/settings/operator_store.h"
#include "core/texts.h"
#include "core/url_encoding.h"
#include "platform/text/text.h"
#include "sdk/plugin_abi.h"
#include "visitors/visitor.h"
#include "visitors/visitor_list.h"
#include "visitors/visitors_manager.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace vexlo {

namespace {

struct OfferedVariable
{
    std::uint32_t groupId;
    std::uint32_t labelId;
    const char* code;
};

// Group "Current user" 34030, "License" 34031, "SIP" 34032, "Visitor" 34033, "Connection"
// 34201; in the order they are added.
constexpr OfferedVariable kOffered[] = {
    {34030, 34034, "{!User_ID}"},
    {34030, 34039, "{!User_Password}"},
    {34030, 34035, "{!User_Name}"},
    {34030, 34037, "{!User_Mail}"},
    {34031, 34034, "{!Licence_ID}"},
    {34032, 34038, "{!User_SipAddr}"},
    {34032, 34035, "{!User_SipName}"},
    {34032, 34039, "{!User_SipPassword}"},
    {34032, 34041, "{!User_SipProxy}"},
    {34032, 34040, "{!User_SipStun}"},
    {34033, 34034, "{!Visitor_ID}"},
    {34033, 34042, "{!Visitor_Nick}"},
    {34033, 34043, "{!Visitor_Url}"},
    {34033, 34044, "{!Visitor_Host}"},
    {34033, 34045, "{!Visitor_IP}"},
    {34033, 34046, "{!Visitor_Referrer}"},
    {34033, 401, "{!Visitor_Params}"},
    {34033, 163, "{!Visitor_LastVisit}"},
    {34033, 857, "{!Visitor_AuthStatus}"},
    {34033, 507, "{!Visitor_Browser}"},
    {34033, 66, "{!Visitor_OperatorID}"},
    {34033, 69, "{!Visitor_Alias}"},
    {34033, 509, "{!Visitor_Language}"},
    {34033, 62, "{!Visitor_Chats}"},
    {34033, 60, "{!Visitor_Visits}"},
    {34033, 61, "{!Visitor_Pages}"},
    {34033, 34906, "{!Visitor_Latitude}"},
    {34033, 34907, "{!Visitor_Longitude}"},
    {34033, 34908, "{!Visitor_Country}"},
    {34033, 34909, "{!Visitor_Region}"},
    {34033, 34910, "{!Visitor_City}"},
    {34033, 34939, "{!Visitor_Timezone}"},
    {34033, 35133, "{!Visitor_ConferenceID}"},
    {34033, 35387, "{!Visitor_Prechat}"},
    {34201, 34202, "{!Server_Address}"},
};

// The program's own codes, which a visitor's custom variable or pre-chat field of the same
// name must never fill: without a login profile the user's codes stay as written, the SIP
// codes always do, and the program's name and folder are its own.
bool IsOwnCode(std::string_view code)
{
    return code == "{!Application_Name}" || code == "{!Application_Path}" ||
           std::any_of(std::begin(kOffered), std::end(kOffered),
                       [&](const OfferedVariable& variable) { return code == variable.code; });
}

// Whether a value written after this much of an address lands in its query: after a "?"
// and before any "#".
bool IsInQuery(std::string_view addressBefore)
{
    return addressBefore.find('?') != std::string_view::npos &&
           addressBefore.find('#') == std::string_view::npos;
}

// addressBefore: what of the text comes before the value, as it goes out.
std::string EncodeTextValue(std::string_view value, TextEncoding encoding,
                            std::string_view addressBefore)
{
    switch (encoding) {
    case TextEncoding::Url:
        // In the query of an address ("?name={!Visitor_Nick}") a visitor's value such as
        // "Anna&id=7" must stay one value, not add a parameter. Before the query a value is
        // the address or a part of its path ("{!Visitor_Url}", "https://crm/{!Visitor_ID}"),
        // whose "/", "?" and "=" must stay as they are for the address to open.
        return IsInQuery(addressBefore) ? UrlEncodeQueryValue(value) : UrlEncode(value);
    case TextEncoding::Html:
        return EscapeHtmlText(value);
    case TextEncoding::None:
        break;
    }
    return std::string(value);
}

} // namespace

TextVariables& GetTextVariables()
{
    static TextVariables registry = [] {
        TextVariables filled;
        FillTextVariables(filled);
        return filled;
    }();
    return registry;
}

void FillTextVariables(TextVariables& registry)
{
    registry.clear();
    for (const OfferedVariable& variable : kOffered)
        AddTextVariable(LoadResString(variable.groupId), registry, LoadResString(variable.labelId),
                        variable.code);
}

void AddTextVariable(const std::string& group, TextVariables& registry, const std::string& label,
                     const std::string& code)
{
    registry[group][label] = code;
}

bool GetTextVariableGroups(std::vector<std::string>& groups, const TextVariables& registry)
{
    groups.clear();
    for (const auto& [group, labels] : registry)
        groups.push_back(group);
    return !groups.empty();
}

bool GetTextVariableLabels(const TextVariables& registry, std::string_view group,
                           std::vector<std::string>& labels)
{
    labels.clear();
    const auto found = registry.find(std::string(group));
    if (found == registry.end())
        return false;
    for (const auto& [label, code] : found->second)
        labels.push_back(label);
    return true;
}

std::string GetTextVariable(const TextVariables& registry, std::string_view group,
                            std::string_view label)
{
    const auto found = registry.find(std::string(group));
    if (found == registry.end())
        return {};
    const auto code = found->second.find(std::string(label));
    return code == found->second.end() ? std::string() : code->second;
}

void ReplaceTextVariable(std::string& text, std::string_view value, TextEncoding encoding,
                         std::string_view code)
{
    if (code.empty())
        return;
    const std::size_t first = text.find(code);
    if (first == std::string::npos)
        return;
    // One pass, left to right: what a value brings in is not scanned for this code again.
    std::string result;
    result.reserve(text.size() + value.size());
    std::size_t from = 0;
    for (std::size_t at = first; at != std::string::npos; at = text.find(code, from)) {
        result.append(text, from, at - from);
        result += EncodeTextValue(value, encoding, result);
        from = at + code.size();
    }
    result.append(text, from, std::string::npos);
    text.swap(result);
}

void ReplaceTextVariable(std::string& text, std::string_view value, bool urlEncode,
                         std::string_view code)
{
    ReplaceTextVariable(text, value, urlEncode ? TextEncoding::Url : TextEncoding::None, code);
}

std::string ExpandTextVariables(std::string_view text, const std::string* visitorId,
                                TextEncoding encoding)
{
    // The codes and their values in the order they take: where two codes start at the same
    // place, the earlier one is replaced.
    std::vector<std::pair<std::string, std::string>> steps;
    auto put = [&](std::string_view code, std::string_view value) {
        if (!code.empty())
            steps.emplace_back(code, value);
    };
    put("{!Licence_ID}", GetSessionServices().GetAccountNumber());
    put("{!User_ID}", GetCurrentOperatorId());
    if (const Operator* profile = GetOperatorStore().GetCurrent()) {
        const std::string id = profile->GetId();
        put("{!Server_Address}", profile->GetServer());
        put("{!User_Name}", GetRizerodStore().GetRizerodProperty(id, "name"));
        put("{!User_Mail}", GetRizerodStore().GetRizerodProperty(id, "email"));
        put("{!User_Password}", profile->GetPassword());
    }

    std::string id;
    if (visitorId) {
        id = *visitorId;
    } else if (const VisitorList* list = VisitorsManager::Instance().GetFullList()) {
        id = list->GetSelectedVisitorId();
    }
    ResourceRef<Visitor> visitor;
    if (!id.empty())
        visitor = VisitorsManager::Instance().FindVisitor(id, false);

    if (visitor) {
        const Visitor& v = *visitor;
        put("{!Visitor_ID}", v.GetId());
        put("{!Visitor_Nick}", v.GetProperty("nick"));
        put("{!Visitor_Url}", v.page);
        put("{!Visitor_Host}", v.GetProperty("host"));
        put("{!Visitor_IP}", v.GetProperty("ip"));
        put("{!Visitor_Referrer}", v.referrer);
        put("{!Visitor_LastVisit}", v.lastVisit);
        put("{!Visitor_AuthStatus}", v.authorization);
        put("{!Visitor_Browser}", v.userAgent);
        put("{!Visitor_OperatorID}", v.GetOperatorId());
        put("{!Visitor_Alias}", v.pageAlias);
        put("{!Visitor_Language}", v.language);
        put("{!Visitor_Chats}", std::to_string(v.chats));
        put("{!Visitor_Visits}", std::to_string(v.visits));
        put("{!Visitor_Pages}", std::to_string(v.pageViews));
        put("{!Visitor_Latitude}", v.GetProperty("latitude"));
        put("{!Visitor_Longitude}", v.GetProperty("longitude"));
        put("{!Visitor_Country}", v.GetProperty("country"));
        put("{!Visitor_Region}", v.GetProperty("region"));
        put("{!Visitor_City}", v.GetProperty("city"));
        put("{!Visitor_Timezone}", v.GetProperty("timezone"));
        put("{!Visitor_ConferenceID}", v.GetProperty("conference_id"));
        put("{!Visitor_Params}", v.GetCustomVariablesRaw());
        put("{!Visitor_Prechat}", v.GetPreChatSummary());
        for (const auto& [key, value] : v.GetCustomVariables()) {
            if (const std::string code = "{!" + key + "}"; !key.empty() && !IsOwnCode(code))
                put(code, UrlDecode(value));
        }
        for (const PreChatItem& item : v.GetPreChatItems()) {
            if (const std::string code = "{!" + item.name + "}";
                !item.name.empty() && !IsOwnCode(code))
                put(code, item.value);
        }
    } else {
        for (const char* code :
             {"{!Visitor_ID}",       "{!Visitor_Nick}",       "{!Visitor_Host}",
              "{!Visitor_IP}",       "{!Visitor_Url}",        "{!Visitor_Referrer}",
              "{!Visitor_Params}",   "{!Visitor_LastVisit}",  "{!Visitor_AuthStatus}",
              "{!Visitor_Browser}",  "{!Visitor_OperatorID}", "{!Visitor_Alias}",
              "{!Visitor_Language}", "{!Visitor_Chats}",      "{!Visitor_Visits}",
              "{!Visitor_Pages}",    "{!Visitor_Latitude}",   "{!Visitor_Longitude}",
              "{!Visitor_Country}",  "{!Visitor_Region}",     "{!Visitor_City}",
              "{!Visitor_Timezone}", "{!Visitor_Prechat}",    "{!Visitor_ConferenceID}"})
            put(code, {});
    }
    put("{!Application_Name}", GetExeFileName());
    put("{!Application_Path}", GetExeDirectory());

    // One pass over the text as written: a value is never read for codes again. Visitors
    // choose their values, and a nick or custom variable holding codes must neither bring in
    // what they name (the program's folder) nor, each value naming the next, grow the text
    // beyond any memory.
    std::string result;
    result.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at = text.find("{!"); at != std::string_view::npos; at = text.find("{!", at)) {
        const auto step = std::find_if(steps.begin(), steps.end(), [&](const auto& entry) {
            return text.substr(at, entry.first.size()) == entry.first;
        });
        if (step == steps.end()) {
            at += 2;
            continue;
        }
        result.append(text.substr(from, at - from));
        result += EncodeTextValue(step->second, encoding, result);
        at += step->first.size();
        from = at;
    }
    result.append(text.substr(from));
    return result;
}

std::string ExpandTextVariables(std::string_view text, const std::string* visitorId, bool urlEncode)
{
    return ExpandTextVariables(text, visitorId, urlEncode ? TextEncoding::Url : TextEncoding::None);
}

namespace {

using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

// "Detag": value a PluginText replaced in place, data the visitor id or null.
LRESULT Detag(WPARAM value, LPARAM data, LPARAM)
{
    auto* text = reinterpret_cast<PluginText*>(value);
    if (!text)
        return 1;
    const auto* visitor = reinterpret_cast<const char16_t*>(data);
    const std::string id = PluginTextToUtf8(visitor);
    const std::string expanded = ExpandTextVariables(PluginTextToUtf8(text->text),
                                                     visitor ? &id : nullptr, TextEncoding::None);
    AssignPluginText(text, platform::Utf8ToUtf16(expanded));
    return 0;
}

} // namespace

void InstallTextVariableServices()
{
    ProvideHostServiceBody(u"Detag", Detag);
}

} // namespace vexlo
