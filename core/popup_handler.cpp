/*
 * Hands popup requests to the installed presenter through one atomic pointer, read once per
 * request; with none installed, a request to show becomes a log line.
 */
#include "core/popup_handler.h"

#include "core/program_log.h"

#include <atomic>

namespace vexlo {

namespace {

std::atomic<InfoPopupPresenter*> g_presenter{nullptr};

} // namespace

void SetInfoPopupPresenter(InfoPopupPresenter* presenter)
{
    g_presenter = presenter;
}

InfoPopupPresenter* GetInfoPopupPresenter()
{
    return g_presenter.load();
}

InfoPopup* ShowInfoPopup(std::unique_ptr<PopupHandler> handler, const std::string& text,
                         const std::string& title)
{
    if (!handler)
        return nullptr;
    if (InfoPopupPresenter* presenter = GetInfoPopupPresenter())
        return presenter->ShowInfoPopup(std::move(handler), text, title);
    // The handler is freed unshown, with neither OnResult nor OnClosed called here.
    Log("%s: %s", title.c_str(), text.c_str());
    return nullptr;
}

void CloseInfoPopup(InfoPopup* popup)
{
    if (!popup)
        return;
    // Without a presenter the popup pointer is left untouched.
    if (InfoPopupPresenter* presenter = GetInfoPopupPresenter())
        presenter->CloseInfoPopup(popup);
}

} // namespace vexlo
