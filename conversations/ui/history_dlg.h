#pragma once

// The chat-history window of one visitor: titled "%1 - chat transcript" with the visitor's
// nick (set by ShowClientHistory), the header strip "Chat History", the client id, the
// history page searching that visitor's chats, and "Close". Modeless; it deletes itself when
// closed. Main thread.

#include "controls/header_strip.h"

#include <QDialog>

#include <string>

class QLabel;

namespace vexlo {

class HistoryPage;
class Rizerod;

class CHistoryDlg final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kTemplateId = 306;
    static constexpr unsigned kTitleText = 405;  // "%1 - chat transcript"
    static constexpr unsigned kHeaderText = 475; // "Chat History"
    static constexpr unsigned kHeaderPicture = 32827;
    // Where the window's placement is kept (restored when made, saved when destroyed).
    static constexpr const char* kPlacementKey = "HistoryDlg";
    static constexpr const char* kPlacementEntry = "WindowPlacement";

    explicit CHistoryDlg(QWidget* parent = nullptr);
    ~CHistoryDlg() override;

    // Searches the history of the client with that id: a contact record with the id as its
    // id and its own-network id, and the nick (the nick titles the window; the id stands in
    // for a missing nick).
    void ShowClientHistory(const std::string& clientId, const std::string& nick);

    // Searches the history of a contact of the store (titled with its display name).
    void ShowRizerodHistory(const Rizerod& contact);

    const std::string& GetClientId() const { return m_clientId; }
    QLabel* GetClientLabel() const { return m_client; }
    // The history page.
    QWidget* GetList() const;
    HistoryPage* GetPage() const { return m_page; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::string m_clientId;
    HeaderCtrl m_header;
    QLabel* m_client = nullptr;
    HistoryPage* m_page = nullptr;
};

// The history window of a contact of the store: one per contact (a second call raises it),
// modeless, a child of parent; null for an unknown contact. For a contact's "History"
// command until its details window has the "Chat History" tab.
CHistoryDlg* ShowRizerodHistory(const std::string& rizerodId, QWidget* parent);
// The history window of a visitor (one per visitor and parent, a second call raises it);
// null for an empty id. The visitor list keeps its own (VisitorsDlg::ShowTranscript), which
// also has the server store the running chat first.
CHistoryDlg* ShowVisitorHistory(const std::string& visitorId, const std::string& nick,
                                QWidget* parent);
// Closes every history window: the session whose transcripts (the operator's own archive
// among them) they show has ended, and the next operator must not find them on screen.
void CloseHistoryWindows();

} // namespace vexlo
