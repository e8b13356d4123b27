#pragma once

// The program's main window while the main frame window does not exist yet: a message
// window without a face. It is the window plug-ins call the host through, takes the start
// message, logs the command lines that later starts hand over, and on the exit command
// closes the program in order: logging off, the bus closed, the settings saved, the
// plug-ins unloaded, the message loop ended. Main thread.

#include "core/main_frame_interface.h"

#include <memory>
#include <string>

namespace vexlo {

class HostWindow;

class MessageFrame final : public MainFrameInterface
{
public:
    MessageFrame();
    ~MessageFrame() override;
    MessageFrame(const MessageFrame&) = delete;
    MessageFrame& operator=(const MessageFrame&) = delete;

    platform::HWND GetSafeHwnd() const override;
    void SetPendingRemoteCommand(std::string command) override;
    const std::string& GetPendingRemoteCommand() const { return m_pendingRemoteCommand; }
    void CreateStatusPanes() override {}
    void ApplyNormalLayout(platform::Registry&, bool) override {}
    void SaveListLayouts() override {}

    // The close sequence; a second call does nothing.
    void OnClose();

private:
    platform::LRESULT WindowProc(platform::HWND hwnd, platform::UINT message,
                                 platform::WPARAM wParam, platform::LPARAM lParam);

    std::unique_ptr<HostWindow> m_window;
    std::string m_pendingRemoteCommand;
    bool m_closed = false;
};

// The text of a handed-over command line: UTF-16 code units up to the first zero or the
// end of the buffer, as UTF-8. Empty for a null record or buffer.
std::string ReadCopyDataText(const platform::COPYDATASTRUCT* data);

} // namespace vexlo
