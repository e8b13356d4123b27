#pragma once

// What start-up, shut-down and the settings need of the main frame. The main frame window
// implements it; until it exists the program runs with MessageFrame (shell/message_frame.h),
// a main window without a face. Main thread.

#include "platform/win/message.h"

#include <functional>
#include <memory>
#include <string>

namespace vexlo {

namespace platform {
class Registry;
}

// The start message, posted once at the end of start-up; its handler starts sign-in.
inline constexpr platform::UINT WM_APP_STARTED = platform::WM_USER + 10;

class MainFrameInterface
{
public:
    virtual ~MainFrameInterface() = default;

    // The frame's message window: the start message, a second start's command line
    // (WM_COPYDATA) and the exit command (WM_COMMAND 32788) go there.
    virtual platform::HWND GetSafeHwnd() const = 0;
    // A command line handed over by this start ("/call 0123"); it runs when the first
    // session is ready.
    virtual void SetPendingRemoteCommand(std::string command) = 0;
    // Adds the status panes that the plug-ins need, once, after they are loaded.
    virtual void CreateStatusPanes() = 0;
    // Loads (loading) or stores the frame's normal layout under the program's registry key.
    virtual void ApplyNormalLayout(platform::Registry& registry, bool loading) = 0;
    // Stores the column layouts of the main view's lists.
    virtual void SaveListLayouts() = 0;
    // The protocol status panes of the status bars follow the protocols now known.
    virtual void RefreshProtocolStatusPanes() {}
};

// Makes the main frame, hidden; null when it cannot be created (start-up then ends).
using MainFrameFactory = std::function<std::unique_ptr<MainFrameInterface>()>;

// The frame the program runs with (borrowed; null when there is none).
void SetMainFrameInterface(MainFrameInterface* frame);
MainFrameInterface* GetMainFrameInterface();

} // namespace vexlo
