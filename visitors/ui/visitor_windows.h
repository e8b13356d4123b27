#pragma once

// Installs the visitor windows the visitors store opens (VisitorWindows): the details window
// and the chat-history window of a visitor (one each per visitor, raised when asked for
// again), the custom visitor details editor, the visitor menu of the chat windows and the
// stop and transfer dialogs it leads to. The main frame and the full visitor list install them when
// they are made; a test without either calls RegisterVisitorWindows itself. Main thread.

#include <string>

class QWidget;

namespace vexlo {

class CHistoryDlg;
class ClientInfoDlg;
class Visitor;

void RegisterVisitorWindows();
// The open details window of a visitor; null when none.
ClientInfoDlg* FindVisitorDetailsWindow(const std::string& id);
// The chat-history window of a visitor, one per visitor: the open one raised, else a new
// one (the server first stores the running chat, so the history includes it).
CHistoryDlg* OpenVisitorTranscript(Visitor& visitor, QWidget* parent);
// The open chat-history window of a visitor; null when none.
CHistoryDlg* FindVisitorTranscriptWindow(const std::string& id);
// Closes every visitor's details and chat-history window: the session whose visitors they
// show has ended.
void CloseVisitorWindows();

} // namespace vexlo
