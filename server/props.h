#pragma once

// The property bag of records built from server messages, of contacts, visitors and login
// profiles: property name to value.

#include <string>
#include <unordered_map>

namespace vexlo {

using Props = std::unordered_map<std::string, std::string>;

} // namespace vexlo
