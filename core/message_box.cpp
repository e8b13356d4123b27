/*
 * Turns a request for a box into a MessageBoxRequest and hands it to the installed presenter. Text
 * and heading ids are resolved to strings on the way, and each route ends in ShowTaskMessageBox,
 * which fills the request and returns the presenter's answer. The presenter pointer is the one
 * piece of shared state; while it is null the text goes to the log instead.
 */
#include "core/message_box.h"

#include "core/product_info.h"
#include "core/program_log.h"
#include "core/text_helpers.h"
#include "core/texts.h"

#include <atomic>

namespace vexlo {

namespace {

std::atomic<MessageBoxPresenter*> g_presenter{nullptr};

} // namespace

void SetMessageBoxPresenter(MessageBoxPresenter* presenter)
{
    g_presenter = presenter;
}

int ShowMessageBoxById(std::uint32_t textId, int buttons, void* parent, std::uint32_t headingId,
                       bool error)
{
    return ShowMessageBox(LoadResString(textId), buttons, parent, headingId, error);
}

int ShowMessageBox(const std::string& text, int buttons, void* parent, std::uint32_t headingId,
                   bool error)
{
    return ShowTaskMessageBox(parent, buttons, text, LoadResString(headingId), error);
}

void ShowFileNotWritten(const std::string& path, void* parent)
{
    constexpr std::uint32_t kFileNotWrittenTextId = 61346;
    LogColor(kLogRed, "Cannot write %s", path.c_str());
    ShowMessageBox(FormatResString(kFileNotWrittenTextId, IsolateText(path)), MB_OK, parent,
                   kInformationHeadingId, true);
}

int ShowTaskMessageBox(void* parent, int buttons, const std::string& text,
                       const std::string& heading, bool error)
{
    MessageBoxRequest request;
    request.parent = parent;
    request.buttons = buttons;
    request.title = GetProductName();
    request.heading = heading;
    request.text = text;
    request.error = error;
    // Read once, so the null test and the call use the same pointer even if another thread swaps
    // the presenter in between.
    MessageBoxPresenter* presenter = g_presenter.load();
    if (!presenter) {
        LogColor(error ? kLogRed : kLogBlack, "%s: %s", heading.c_str(), text.c_str());
        return 0;
    }
    return presenter->Show(request);
}

} // namespace vexlo
