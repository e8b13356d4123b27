#pragma once

// The text variables: codes such as "{!User_ID}" in texts the account's administrators
// write (web panels, canned responses, addresses), replaced by the current values.
//
// The registry arranges the codes the variable pickers offer as group -> label -> code, with
// group names and labels in the current language; it is filled on first use and again after
// a language change (FillTextVariables). Both levels are kept sorted, as the pickers show
// them. Main thread.

#include "core/text_helpers.h"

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

// How a value is written into the text: as it is, percent-encoded for an address (in the
// address's query as a query value, "&", "=", "+", "?" and "#" escaped too; before the query,
// as the address or a part of its path, those stay), or HTML-escaped for a page (the text
// around the codes is never touched).
enum class TextEncoding {
    None,
    Url,
    Html,
};

// Every occurrence of the code (exact, left to right, one pass) replaced by the value,
// encoded first; nothing for an empty code.
void ReplaceTextVariable(std::string& text, std::string_view value, TextEncoding encoding,
                         std::string_view code);
void ReplaceTextVariable(std::string& text, std::string_view value, bool urlEncode,
                         std::string_view code);

// The text with every code replaced by its value for the visitor (the selected visitor of
// the main visitor list when none is given). The text is read once, left to right: a value
// put in is never read for codes again (a visitor's nick reading "{!User_ID}" stays as
// written); where two codes start at the same place the one earlier in the fixed order wins.
// The user's codes need a current login profile and stay as written without one; the SIP
// codes and unknown names stay. A visitor's custom variable or pre-chat field fills only a
// code of its own name, never one of the program's.
std::string ExpandTextVariables(std::string_view text, const std::string* visitorId,
                                TextEncoding encoding);
std::string ExpandTextVariables(std::string_view text, const std::string* visitorId = nullptr,
                                bool urlEncode = false);

// Gives the plug-ins' host service "Detag" its body.
void InstallTextVariableServices();

} // namespace vexlo
