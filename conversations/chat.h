#pragma once

// The chat line the chat manager routes belongs to the server link, which builds it from the
// server's messages.

#include "server/chat.h"
