#pragma once

// The operator's actions on a visitor that take a text first: the personal invitation
// (InviteDlg), the end of a chat with its closing text and an optional ban (DropVisitorDlg,
// StopVisitorChat), and a kick or ban with a reason (KickVisitorDlg, KickVisitor). Each
// dialog offers the texts used before from the chat database and keeps its changes to them
// until OK. Main thread.

#include "controls/dialog.h"
#include "controls/header_strip.h"

#include <cstdint>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vexlo {

class Visitor;

// The editable text box with its stored texts (one kind of the chat database's value
// tables): "Remove" takes a stored text out of the list, OK writes the removals and the
// entered text.
class StoredTextBox
{
public:
    StoredTextBox(QComboBox* box, unsigned kind) : m_box(box), m_kind(kind) {}
    // Fills the drop-down list with the stored texts, in their stored order.
    void Load();
    // The text in the box: when stored, moved to the removed texts and out of the list;
    // the box is emptied in any case.
    void Remove();
    // Deletes the removed texts from the table, then adds the text (when not empty). False
    // when the table could not be written: a removed text may still be there, or the text
    // is not kept for the next time.
    bool Commit(const std::string& text);
    std::string GetText() const;
    const std::vector<std::string>& GetStored() const { return m_stored; }
    const std::vector<std::string>& GetRemoved() const { return m_removed; }

private:
    QComboBox* m_box;
    unsigned m_kind;
    std::vector<std::string> m_stored;
    std::vector<std::string> m_removed;
};

class InviteDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 563;
    static constexpr int kTitleId = 860;
    static constexpr int kTextId = 838;
    static constexpr int kRemoveId = 629;
    static constexpr int kMaxLength = 100;

    InviteDlg();
    ~InviteDlg() override;

    bool OnInitDialog() override;
    void OnRemove();
    void OnOK();

    QComboBox* GetTextBox() const { return m_box; }
    const StoredTextBox& GetTexts() const { return m_texts; }
    // Read after OK.
    std::string invitationText;

private:
    HeaderCtrl m_header;
    QComboBox* m_box = nullptr;
    StoredTextBox m_texts;
};

// The two dialogs of ending a visitor's chat: the text box of the closing or reason texts
// (value table 2) and the ban time.
class VisitorTextDlg : public Dialog
{
    Q_OBJECT

public:
    static constexpr int kTextId = 822;
    static constexpr int kRemoveId = 629;
    static constexpr int kBanGroupId = 807;
    static constexpr int kBanCheckId = 823;
    static constexpr int kBanLabelId = 824;
    static constexpr int kBanTimeId = 825;
    static constexpr int kMinutesId = 826;
    static constexpr int kMaxBanTimeDigits = 9;

    void OnRemove();
    virtual void OnOK();

    QComboBox* GetTextBox() const { return m_box; }
    QLineEdit* GetBanTimeEdit() const { return m_banTime; }
    const StoredTextBox& GetTexts() const { return m_texts; }

    // Set before DoModal: the window title and the text first in the box.
    QString title;
    std::string text;
    // Read after OK: the ban time in minutes (0 for an empty or non-numeric field).
    int banMinutes = 60;

protected:
    VisitorTextDlg(std::uint32_t templateId, const QString& groupText, QWidget* parent);
    ~VisitorTextDlg() override;
    // The common initialisation; the header picture and text are the derived dialog's.
    void InitTexts(const std::string& headerText, std::uint32_t pictureId);

    HeaderCtrl m_header;
    QComboBox* m_box = nullptr;
    QWidget* m_banGroup = nullptr;
    QLabel* m_banLabel = nullptr;
    QLineEdit* m_banTime = nullptr;
    QLabel* m_minutes = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    StoredTextBox m_texts;
};

class DropVisitorDlg final : public VisitorTextDlg
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 274;

    explicit DropVisitorDlg(QWidget* parent = nullptr);
    ~DropVisitorDlg() override;
    bool OnInitDialog() override;
    // The check box enables the ban time and its labels.
    void OnBanChecked();
    void OnOK() override;

    QCheckBox* GetBanCheck() const { return m_banCheck; }
    // Read after OK.
    bool ban = false;

private:
    QCheckBox* m_banCheck = nullptr;
};

class KickVisitorDlg final : public VisitorTextDlg
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 34303;
    // How much lower a kick's window is without the ban controls.
    static constexpr int kKickShrink = 70;

    KickVisitorDlg(bool ban, QWidget* parent = nullptr);
    ~KickVisitorDlg() override;
    bool OnInitDialog() override;
    bool IsBan() const { return m_ban; }

private:
    bool m_ban;
};

// The texts of the visitor actions.
inline constexpr std::uint32_t kStopChatNoRightTextId = 33211;
inline constexpr std::uint32_t kDefaultClosingText = 393;
inline constexpr std::uint32_t kEndChatWithText = 394;
// "Nothing was sent to the visitor: you are not connected to the server. ..."
inline constexpr std::uint32_t kVisitorActionNotSentTextId = 61550;
// "The invitation was not sent: the visitor is on a chat or waiting for one. ..."
inline constexpr std::uint32_t kInviteNotTakenTextId = 61676;
// "The invitation was not sent: the visitor left the site ..."
inline constexpr std::uint32_t kInviteVisitorLeftTextId = 61557;
// "The visitor was not invited: the visitor has left the site."
inline constexpr std::uint32_t kInviteVisitorGoneTextId = 61683;
// "The visitor's details cannot be shown: the visitor has left the site. ..."
inline constexpr std::uint32_t kDetailsVisitorLeftTextId = 61646;
// "The visitor was not banned: the chat ended before you pressed OK, ..."
inline constexpr std::uint32_t kNotBannedChatEndedTextId = 61678;
// "Nothing was sent: the visitor is not on a chat, ..."
inline constexpr std::uint32_t kKickNotOnChatTextId = 61504;
// "The visitor was not kicked: the chat ended before you pressed OK, ..."
inline constexpr std::uint32_t kNotKickedChatEndedTextId = 61505;
// "The list of texts used before could not be updated: ..."
inline constexpr std::uint32_t kStoredTextsNotWrittenTextId = 61506;
// "The visitor was not transferred: the chat ended before you pressed OK, ..."
inline constexpr std::uint32_t kNotTransferredChatEndedTextId = 61511;
// "The visitor was not transferred: the colleague you chose is no longer online ..."
inline constexpr std::uint32_t kColleagueGoneTextId = 61651;
// "The visitor was not transferred: the skill you chose no longer exists ..."
inline constexpr std::uint32_t kSkillGoneTextId = 61652;
// "Nothing was sent: the visitor is no longer in this chat."
inline constexpr std::uint32_t kVisitorNotInChatTextId = 61507;

// Whether the server link takes commands now.
bool IsServerLinkUp();
// The state of the visitor the store holds under that id now; 0 when it holds none. A
// window's action looks at this, not at the record it held while open: a new connection
// meanwhile makes the store's records anew, and the held one keeps the state it had before
// (its chat may have ended or gone to a colleague since).
int CurrentVisitorState(const std::string& visitorId);
// "The chat was not ended: ..."
inline constexpr std::uint32_t kNotStoppedChatGoneTextId = 61732;
// "Nothing was sent: you only supervise this chat. ..."
inline constexpr std::uint32_t kSupervisedChatNotYoursTextId = 61733;
// A visitor action reached nobody, the link being down: the error box says so over parent.
void TellVisitorActionNotSent(QWidget* parent);
// An invitation to a visitor of the offline list: the visitor has left the site.
void TellInviteVisitorGone(QWidget* parent);
// A chat window's action on a visitor the visitors store no longer holds (the link was
// lost and the server did not report the visitor again): nothing was sent.
void TellVisitorNotInChat(QWidget* parent);
// Stop or Transfer of a chat this operator only supervises: the chat is the colleague's.
void TellChatOnlySupervised(QWidget* parent);

// Ends the chat of a visitor on chat with this operator: the closing text (and an
// optional ban) from DropVisitorDlg. True when the stop command was sent.
bool StopVisitorChat(const std::string& visitorId, QWidget* parent);
// Kicks (ban false) or bans a visitor with a reason from KickVisitorDlg. True only when a
// ban command was sent. A visitor who is not on a chat (or whose chat ended while the
// window was open) gets nothing, and a box over parent says so.
bool KickVisitor(Visitor* visitor, bool ban, QWidget* parent);
// Runs InviteDlg and, on OK, invites the visitor (when still known) with the text. True
// when the invitation went out; a link that is down, a visitor who left, or a visitor on a
// chat or in the queue, is told over parent.
bool InviteVisitorPersonally(const std::string& visitorId, QWidget* parent);

} // namespace vexlo
