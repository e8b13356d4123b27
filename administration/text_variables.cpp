#include "administration/text_variables.h"

#include "core/texts.h"

#include <cstdint>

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

std::string ExpandTextVariables(std::string_view text, const std::string*, bool)
{
    return std::string(text);
}

} // namespace vexlo
