#pragma once

// The text variables: codes such as "{!User_ID}" in texts the account's administrators
// write (web panels, canned responses, addresses), replaced by the current values.
//
// Least form for now: the registry of variables comes with the account administration;
// until then a text is given back as it is.

#include <string>
#include <string_view>

namespace vexlo {

// The text with every code replaced by its value for the visitor (the selected visitor
// when none is given); each value percent-encoded when urlEncode is set.
std::string ExpandTextVariables(std::string_view text, const std::string* visitorId = nullptr,
                                bool urlEncode = false);

} // namespace vexlo
