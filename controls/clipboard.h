#pragma once

// The clipboard as the program's parts use it: plain Unicode text. Main thread.

#include <optional>
#include <string>

namespace vexlo {

// Puts the text (UTF-8) on the clipboard as Unicode text, replacing what it held; false
// only when there is no clipboard (no application or no display).
bool CopyTextToClipboard(const std::string& text);

// The text on the clipboard; none when it holds no text or there is no clipboard.
std::optional<std::string> GetClipboardText();

} // namespace vexlo
