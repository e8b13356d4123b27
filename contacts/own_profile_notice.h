#pragma once

// Who wants to know that the operator's own contact has been applied after sign-in (its
// properties, such as the own news feeds "rss", are readable from then on). Layers above
// the contact store add a listener at start; the store calls NotifyOwnProfileApplied at the
// end of ApplyOwnProfile. Main thread.

#include <functional>

namespace vexlo {

using OwnProfileListener = std::function<void()>;

// Listeners run in the order they were added; there is no removal (they live as long as
// the program).
void AddOwnProfileListener(OwnProfileListener listener);
void NotifyOwnProfileApplied();
// Tests only: forgets every listener.
void ClearOwnProfileListeners();

} // namespace vexlo
