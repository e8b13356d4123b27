/*
 * Holds the installed frame in one atomic pointer and sends information popups to it, or to the
 * free ShowInfoPopup while the pointer is null.
 */
#include "core/session_frame.h"

#include "core/popup_handler.h"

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

void ShowSessionInfoPopup(std::unique_ptr<PopupHandler> handler, const std::string& text,
                          const std::string& caption)
{
    // Loaded once, so the test and the call use the same pointer.
    if (SessionFrame* frame = GetSessionFrame()) {
        frame->ShowInfoPopup(std::move(handler), text, caption);
        return;
    }
    ShowInfoPopup(std::move(handler), text, caption);
}

} // namespace vexlo
