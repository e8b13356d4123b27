#include "core/session_frame.h"

#include "core/program_log.h"
#include "server/sign_in_handlers.h"

#include <atomic>

namespace vexlo {

namespace {

std::atomic<SessionFrame*> g_frame{nullptr};

} // namespace

void SetSessionFrame(SessionFrame* frame)
{
    g_frame = frame;
}

SessionFrame* GetSessionFrame()
{
    return g_frame.load();
}

void ShowSessionInfoPopup(std::unique_ptr<SimplePopupHandler> handler, const std::string& text,
                          const std::string& caption)
{
    if (SessionFrame* frame = GetSessionFrame()) {
        frame->ShowInfoPopup(std::move(handler), text, caption);
        return;
    }
    Log("%s: %s", caption.c_str(), text.c_str());
}

} // namespace vexlo
