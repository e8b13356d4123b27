#pragma once

// The chat windows as the host services reach them: the interface is core's, since the
// protocol services call it (core/chat_window_services.h).

#include "core/chat_window_services.h"
