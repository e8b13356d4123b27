#pragma once

// Message boxes as the platform offers them: the Windows button sets and results, and the
// interface of the presenter that shows a box (platform/ui/message_box.h on Qt).

#include <string>

namespace vexlo::platform {

// Button sets (the values of the Windows message-box types). Any other value shows the
// box's default, one OK button.
inline constexpr int MB_OK = 0;
inline constexpr int MB_OKCANCEL = 1;
inline constexpr int MB_YESNOCANCEL = 3;
inline constexpr int MB_YESNO = 4;

// Results: the pressed button.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

struct MessageBoxRequest
{
    void* parent = nullptr; // the owning window (a QWidget on the UI side); null: main window
    int buttons = MB_OK;
    std::string title;   // the product name
    std::string heading; // the main instruction
    std::string text;    // the content
    bool error = false;  // error icon, else information icon
};

// Shows a box modally and returns the pressed button (IDOK, IDCANCEL, IDYES, IDNO). Called
// on any thread; the presenter brings the box to its UI thread.
class MessageBoxPresenter
{
public:
    virtual ~MessageBoxPresenter() = default;
    virtual int Show(const MessageBoxRequest& request) = 0;
};

} // namespace vexlo::platform
