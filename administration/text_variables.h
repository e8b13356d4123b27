#pragma once

// The text variables: codes such as "{!User_ID}" in texts the account's administrators
// write (web panels, canned responses, addresses), replaced by the current values.
//
// The registry arranges the codes the variable pickers offer as group -> label -> code, with
// group names and labels in the current language; it is filled on first use and again after
// a language change (FillTextVariables). Both levels are kept sorted, as the pickers show
// them. Expansion is still the least form: a text is given back as it is. Main thread.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

// Group name -> (label -> code).
using TextVariables = std::map<std::string, std::map<std::string, std::string>>;

// The registry, filled on first use.
TextVariables& GetTextVariables();
// Empties the registry and adds every offered variable again, with the texts of the
// current language.
void FillTextVariables(TextVariables& registry);
// Adds (or, for a label the group has, replaces) one variable.
void AddTextVariable(const std::string& group, TextVariables& registry, const std::string& label,
                     const std::string& code);
// The group names; false when the registry is empty.
bool GetTextVariableGroups(std::vector<std::string>& groups, const TextVariables& registry);
// The labels of a group; false for an unknown group.
bool GetTextVariableLabels(const TextVariables& registry, std::string_view group,
                           std::vector<std::string>& labels);
// The code of (group, label); empty when either is unknown.
std::string GetTextVariable(const TextVariables& registry, std::string_view group,
                            std::string_view label);

// The text with every code replaced by its value for the visitor (the selected visitor
// when none is given); each value percent-encoded when urlEncode is set.
std::string ExpandTextVariables(std::string_view text, const std::string* visitorId = nullptr,
                                bool urlEncode = false);

} // namespace vexlo
