#pragma once

// The program's one message box. Base code asks for it here; the UI side shows it (a
// presenter installed at start-up, platform/ui/message_box.h). The window title is the
// product name, the heading is the main instruction and the message the content.

#include <cstdint>
#include <string>

namespace vexlo {

// Button sets (the values of the Windows message-box types). Any other value shows the
// box's default, one OK button.
inline constexpr int MB_OK = 0;
inline constexpr int MB_YESNOCANCEL = 3;
inline constexpr int MB_YESNO = 4;

// Results: the pressed button.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// The heading most boxes use ("Information").
inline constexpr std::uint32_t kInformationHeadingId = 492;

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

// Installs the presenter (borrowed; null removes it). Without one, a box is only written
// to the program log and answers 0, as no button was pressed.
void SetMessageBoxPresenter(MessageBoxPresenter* presenter);

// The text of textId in a box headed by the text of headingId.
int ShowMessageBoxById(std::uint32_t textId, int buttons, void* parent,
                       std::uint32_t headingId = kInformationHeadingId, bool error = false);
// The text in a box headed by the text of headingId.
int ShowMessageBox(const std::string& text, int buttons, void* parent,
                   std::uint32_t headingId = kInformationHeadingId, bool error = false);
// Builds and shows the box: title GetProductName(), the heading, the text, the buttons of
// the set and the error or information icon.
int ShowTaskMessageBox(void* parent, int buttons, const std::string& text,
                       const std::string& heading, bool error);

} // namespace vexlo
