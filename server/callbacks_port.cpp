/*
 * Gives callers the callback-request port installed last, or a do-nothing object while the pointer
 * is null, so they can use the reference without a null check.
 */
#include "server/callbacks_port.h"

namespace vexlo {

namespace {

// Without the telephony no request is kept.
class NoCallbacks final : public CallbacksPort
{
public:
    void AddOrUpdate(const CallbackRequest&) override {}
    void UpdateStatus(const std::string&, const std::string&, const std::string&,
                      const std::string&, const std::string&) override
    {
    }
    void SetExpectedCount(int) override {}
};

NoCallbacks g_standIn;
CallbacksPort* g_callbacks = nullptr; // main thread

} // namespace

CallbacksPort& GetCallbacksPort()
{
    return g_callbacks ? *g_callbacks : g_standIn;
}

void SetCallbacksPort(CallbacksPort* callbacks)
{
    g_callbacks = callbacks;
}

} // namespace vexlo
