#pragma once

// The property bag of records built from server messages, of contacts, visitors and login
// profiles: property name (or dictionary key) to value. Ordered, and searchable by
// string_view without a copy.

#include <functional>
#include <map>
#include <string>

namespace vexlo {

using Props = std::map<std::string, std::string, std::less<>>;

} // namespace vexlo
