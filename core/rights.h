#pragma once

// The signed-in operator's rights as the lower layers ask for them: the administration's
// rights manager answers once it is installed (InstallModelPorts); until then no right is
// granted. Main thread.

#include <string_view>

namespace vexlo {

class RightsQuery
{
public:
    virtual ~RightsQuery() = default;
    // The right is granted ("1").
    virtual bool HasRight(std::string_view name) const = 0;
};

// The installed rights (borrowed, kept for the life of the process).
void SetRightsQuery(const RightsQuery* rights);
// Whether the operator has the right; false while none is installed.
bool HasRight(std::string_view name);

} // namespace vexlo
