/*
 * Keeps one program-wide list of callbacks that adding fills and each notification runs through.
 */
#include "contacts/own_profile_notice.h"

#include <utility>
#include <vector>

namespace vexlo {

namespace {

std::vector<OwnProfileListener>& Listeners()
{
    static std::vector<OwnProfileListener> listeners;
    return listeners;
}

} // namespace

void AddOwnProfileListener(OwnProfileListener listener)
{
    // An empty function is dropped here, because calling it during a notification would throw
    // std::bad_function_call.
    if (listener)
        Listeners().push_back(std::move(listener));
}

void NotifyOwnProfileApplied()
{
    // A copy: a listener may add another.
    const std::vector<OwnProfileListener> listeners = Listeners();
    // A listener added during this loop first runs at the next notification.
    for (const OwnProfileListener& listener : listeners)
        listener();
}

void ClearOwnProfileListeners()
{
    Listeners().clear();
}

} // namespace vexlo
