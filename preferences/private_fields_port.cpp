/*
 * Forwards the private-property notice from the server link to the function that requests the
 * fields again.
 */
#include "preferences/private_fields_port.h"

#include "preferences/private_fields.h"

namespace vexlo {

namespace {

class PrivateFieldsPort final : public PreferencesPort
{
public:
    void OnUpdatePrivateNotice(std::string_view objectId) override
    {
        // The qualifier is needed: the bare name would find this method and recurse.
        vexlo::OnUpdatePrivateNotice(objectId);
    }
};

} // namespace

PreferencesPort& GetPrivateFieldsPort()
{
    static PrivateFieldsPort port;
    return port;
}

} // namespace vexlo
