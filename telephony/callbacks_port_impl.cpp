/*
 * Passes the server handlers' callback-request operations straight on to the callback manager,
 * through an adapter that keeps no state of its own.
 */
#include "telephony/callbacks_port_impl.h"

#include "server/callbacks_port.h"
#include "telephony/callback_manager.h"

namespace vexlo {

namespace {

class CallbacksPortImpl final : public CallbacksPort
{
public:
    void AddOrUpdate(const CallbackRequest& r) override
    {
        GetCallbackManager().AddOrUpdate(r.id, r.type, r.skype, r.phone, r.name, r.www, r.lang,
                                         r.state, r.agentId, r.agentName, r.agentEmail, r.date,
                                         r.details);
    }
    void UpdateStatus(const std::string& id, const std::string& state, const std::string& agentId,
                      const std::string& agentName, const std::string& agentEmail) override
    {
        // All five arguments are strings, so two swapped here would still compile and only mix up
        // the stored fields.
        GetCallbackManager().UpdateStatus(id, state, agentId, agentName, agentEmail);
    }
    void SetExpectedCount(int count) override { GetCallbackManager().SetExpectedCount(count); }
};

} // namespace

CallbacksPort& GetCallbacksPortImpl()
{
    // Built on the first call and kept until the program exits, so a caller may hold on to the
    // reference.
    static CallbacksPortImpl callbacks;
    return callbacks;
}

} // namespace vexlo
