#pragma once

// The chat-history window of one visitor or contact: titled "%1 - chat transcript" with the
// person's nick, it names the person and lists their past chats. Least form for now: the
// search behind the list comes later, so the list is the empty list of the program ("There
// are no items to show."). Modeless; it deletes itself when closed. Main thread.

#include <QDialog>

#include <string>

class QLabel;

namespace vexlo {

class CHistoryDlg final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kTemplateId = 306;
    static constexpr unsigned kTitleText = 405; // "%1 - chat transcript"

    explicit CHistoryDlg(QWidget* parent = nullptr);

    // Shows the history of the client with that id and nick (the nick titles the window;
    // the id stands in for a missing nick).
    void ShowClientHistory(const std::string& clientId, const std::string& nick);

    const std::string& GetClientId() const { return m_clientId; }
    QLabel* GetClientLabel() const { return m_client; }
    QWidget* GetList() const { return m_list; }

private:
    std::string m_clientId;
    QLabel* m_client = nullptr;
    QWidget* m_list = nullptr;
};

} // namespace vexlo
