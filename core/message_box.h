#pragma once

// The program's one message box. Base code asks for it here; the UI side shows it (a
// presenter installed at start-up, platform/ui/message_box.h, implementing the platform's
// box interface). The window title is the product name, the heading is the main
// instruction and the message the content.

#include "platform/win/message_box.h"

#include <cstdint>
#include <string>

namespace vexlo {

using platform::IDCANCEL;
using platform::IDNO;
using platform::IDOK;
using platform::IDYES;
using platform::MB_OK;
using platform::MB_OKCANCEL;
using platform::MB_YESNO;
using platform::MB_YESNOCANCEL;
using platform::MessageBoxPresenter;
using platform::MessageBoxRequest;

// The heading most boxes use ("Information").
inline constexpr std::uint32_t kInformationHeadingId = 492;

// Installs the presenter (borrowed; null removes it). Without one, a box is only written
// to the program log and answers 0, as no button was pressed.
void SetMessageBoxPresenter(MessageBoxPresenter* presenter);

// The text of textId in a box headed by the text of headingId.
int ShowMessageBoxById(std::uint32_t textId, int buttons, void* parent,
                       std::uint32_t headingId = kInformationHeadingId, bool error = false);
// The text in a box headed by the text of headingId.
int ShowMessageBox(const std::string& text, int buttons, void* parent,
                   std::uint32_t headingId = kInformationHeadingId, bool error = false);
// A file the operator chose could not be written: logged, and the box says so naming the
// path ("The file could not be written: %1").
void ShowFileNotWritten(const std::string& path, void* parent);
// Builds and shows the box: title GetProductName(), the heading, the text, the buttons of
// the set and the error or information icon.
int ShowTaskMessageBox(void* parent, int buttons, const std::string& text,
                       const std::string& heading, bool error);

} // namespace vexlo
