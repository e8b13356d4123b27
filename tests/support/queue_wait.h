#pragma once

// How a test learns that another thread now waits for the calling thread (a send, a queued
// procedure) without pumping its queue: the queue's wake descriptor becomes readable when
// the work is queued. Clear the wake before starting the other thread, then wait for it.

#include "platform/win/message.h"

#include <poll.h>

namespace vexlo::test {

inline void ClearQueueWake()
{
    platform::GetQueueWakeFd();
    platform::AcknowledgeQueueWakeFd();
}

// True once work arrived for the calling thread's queue; false when the guard (only against
// hangs) ran out.
inline bool WaitForQueueWork(int guardMs = 20000)
{
    pollfd entry{platform::GetQueueWakeFd(), POLLIN, 0};
    return entry.fd >= 0 && ::poll(&entry, 1, guardMs) == 1;
}

} // namespace vexlo::test
