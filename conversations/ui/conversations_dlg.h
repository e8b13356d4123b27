#pragma once

// The recent conversations list, the compact window's "Conversations" tab: one row per entry
// of the conversation log (chats with contacts, conferences, visitor chats, calls), newest
// first and grouped by the date's age ("Today", "This month", ...), the last line as a
// preview under the row, unread rows bold and counted in the tab's caption. A double-click
// reopens the chat (or offers to dial), a right click shows the contact's or the
// conference's menu. It registers itself as the log's view. Main thread.

#include "controls/abstract_list.h"
#include "controls/report_paint_manager.h"
#include "controls/report_record.h"
#include "conversations/conversation_log.h"

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vexlo {

// The name cell of a row: bold while the entry is unread.
class ConversationNameItem final : public RecordItemText
{
public:
    explicit ConversationNameItem(QString caption = {}) : RecordItemText(std::move(caption)) {}
    bool IsBold() const { return m_bold; }
    void SetBold(bool bold) { m_bold = bold; }

private:
    bool m_bold = false;
};

// The conversations list's look, with bold name cells.
class ConversationsListPaintManager final : public ConversationsPaintManager
{
public:
    void DrawItemCaption(QPainter& painter, const ReportControl& report, const ReportRow* row,
                         const ReportColumn* column, const ReportRecordItem* item, QRect textRect,
                         bool selected) const override;
};

class ConversationsDlg final : public AbstractList, public ConversationLogView
{
    Q_OBJECT

public:
    // Item indexes of the columns.
    enum Column {
        kKeyColumn = 0,
        kStatusColumn = 1,
        kNameColumn = 2,
        kDateColumn = 3,
        kIdColumn = 4,
        kSipColumn = 5,
        kEventColumn = 6,
        kProtocolColumn = 7,
        kProtoIdColumn = 8,
    };
    static constexpr std::uint32_t kCaptionText = 34954; // "Conversations"
    static constexpr std::uint32_t kEmptyText = 35094;
    static constexpr std::uint32_t kDialText = 34134; // "Do you want to dial %1?"
    static constexpr std::uint32_t kCallText = 34956; // "Do you want to call %1?"
    static constexpr std::uint32_t kPhoneCallHeading = 34136;
    static constexpr std::uint32_t kVisitorChatClosedText = 61735;

    // What the owning compact window offers: its tab's caption and its filter box.
    struct Owner
    {
        std::function<void(const QString& caption)> setTabCaption;
        std::function<void(QChar character)> forwardFilterChar;
    };

    explicit ConversationsDlg(QWidget* parent = nullptr, Owner owner = {});
    ~ConversationsDlg() override;

    // --- the log's view ----------------------------------------------------------------
    void AddRow(const std::string& key, const Conversation& entry, bool unread) override;
    void UpdateRow(const std::string& key, const Conversation& entry, bool unread) override;
    void RemoveAllRows() override;
    bool IsRowUnread(const std::string& key) const override { return IsRowBold(key); }
    void BeginRefill() override { ++m_refills; }
    void EndRefill() override;
    // Removes every row.
    void Clear() override;

    // Counts the bold rows and gives the owner "Conversations" or "Conversations (n)".
    void UpdateTabCaption();
    const QString& GetTabCaption() const { return m_caption; }

    // A double-click on the row of the key (tests, Enter).
    void OpenRow(ReportRecord* record);
    // The right-click menu of the row at a screen point.
    void ShowRowMenu(ReportRecord* record, const QPoint& globalPoint);
    // The record of the key; null when none.
    ReportRecord* FindRecord(const std::string& key) const;
    bool IsRowBold(const std::string& key) const;
    // How often this list repopulated its report.
    int GetRepopulateCount() const { return m_repopulations; }

    // The image index of an entry and its display name.
    static int GetImageIndex(const Conversation& entry);
    static std::string GetDisplayName(const Conversation& entry);

    // --- the list framework --------------------------------------------------------------
    void CreateReport() override;
    void Reload() override;
    std::string GetLayoutName() const override { return "ConvList"; }
    void OnFilterChar(int virtualKey) override;
    void UpdateCaption() override { UpdateTabCaption(); }

private:
    void CreateColumns();
    void FillRecord(ReportRecord* record, const Conversation& entry, bool unread, bool adding);
    void Repopulate();

    Owner m_owner;
    QString m_caption;
    int m_repopulations = 0;
    // Within a refill the rows are sorted and counted once, when it ends.
    int m_refills = 0;
    // The rows the operator picked and the row first in view when a refill emptied the list,
    // by key: picked and shown again when it ends.
    std::optional<ListPicks> m_picks;
    // The record of each key (the first added), so that finding a row does not walk them all:
    // a refill looks up every row.
    std::unordered_map<std::string, ReportRecord*> m_recordsByKey;
};

// The page of the compact window's "Conversations" tab: the list, registered with the
// conversation log as its view (never withdrawn: the compact window lives until the end).
QWidget* CreateConversationsPage(QWidget* parent, ConversationsDlg::Owner owner);

} // namespace vexlo
