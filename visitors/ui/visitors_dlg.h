#pragma once

// The visitor lists: the full list (FullVisitorsPage, the main view's "Online Visitors"
// tab) and the compact list (LiteVisitorsPage, the compact window's tab). Both derive from
// VisitorsDlg: the rows the visitors store adds, refreshes and removes one visitor at a
// time (VisitorList), a paced repopulation on a one-second timer that waits longer the more
// visitors there are, the visitor icons and the commands on the selected visitor.
// Each row is a VisitorRecord holding a counted reference to its visitor. Main thread.

#include "controls/abstract_list.h"
#include "controls/report_paint_manager.h"
#include "core/resource.h"
#include "visitors/visitor.h"
#include "visitors/visitor_list.h"

#include <QBasicTimer>
#include <QColor>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class QMenu;

namespace vexlo {

class CHistoryDlg;
class InfoDlg;
class Splitter;
class VisitorsDlg;

// Commands of the visitor lists.
enum VisitorCommand : int {
    kCmdInvite = 32790,
    kCmdStopChat = 32791,
    kCmdTransfer = 32792,
    kCmdChatHistory = 32827,
    kCmdShowAlias = 32884,
    kCmdPersonalInvite = 34211,
    kCmdSetVip = 34292,
    kCmdKickVisitor = 34300,
    kCmdBanVisitor = 34301,
    kCmdShowGroups = 34536,
    kCmdShowOffline = 34537,
    kCmdAddAlias = 34662,
    kCmdHideDomain = 35500,
    kCmdManageDomains = 35501,
    kCmdShowWindow = 35351,
    kCmdSuperviseChat = 35352,
    kCmdAcceptVisitor = 35357,
    kCmdCopy = 57634,
};

// "Nothing was done: while the menu was open ..." (a row menu's command that no longer
// applies to its visitor).
inline constexpr std::uint32_t kMenuCommandNoLongerAppliesTextId = 61598;
// "You did not join the chat: your account has no right ..." (a double click on a visitor
// on a colleague's chat).
inline constexpr std::uint32_t kSuperviseNoRightTextId = 61599;
// "The visitor was not taken: your account has no right ..." (a double click on a waiting
// visitor).
inline constexpr std::uint32_t kTakeNoRightTextId = 61600;

// The state cell: shows only the icon of its display code; sorted and grouped by code.
class StatusRecordItem final : public ReportRecordItem
{
public:
    explicit StatusRecordItem(int code) { SetCode(code); }
    int GetCode() const { return m_code; }
    void SetCode(int code);
    QString GetGroupCaption() const override;
    int Compare(const ReportRecordItem* other) const override;
    int CompareGroupCaption(const ReportRecordItem* other) const override { return Compare(other); }
    bool IsSameGroup(const ReportRecordItem* other) const override;

    // The icon index and the group caption's string id (0: none) of a display code.
    static int IconOf(int code);
    static std::uint32_t CaptionIdOf(int code);

private:
    int m_code = 0;
};

// A page the visitor left: the alias (item 4) and the address as a link (item 5).
class UrlSubRecord final : public AbstractRecord
{
public:
    UrlSubRecord(const std::string& page, const std::string& alias, Visitor* visitor);
    Visitor* GetVisitor() const { return m_visitor; }

private:
    Visitor* m_visitor; // the parent row holds the reference
};

class VisitorRecord final : public AbstractRecord
{
public:
    static constexpr int kItemCount = 27;

    // The preview line is made only when the list shows preview lines (preview).
    VisitorRecord(Visitor* visitor, bool compact, bool preview = false);

    Visitor* GetVisitor() const { return m_visitor.Get(); }
    bool IsCompact() const { return m_compact; }

    // Every cell again from the visitor (the address and domain cells and the browser icon
    // keep their first values), the page history, the preview and the visible flag.
    void Refresh() override;
    // The "Time on page" and "Time on site" cells.
    void RefreshTimes();
    void BuildPageHistory();
    QString BuildPreviewText() const;
    // Makes the preview line (its text from the visitor now) or frees it.
    void SetPreviewShown(bool shown);
    // The text colour of a cell.
    QColor GetItemColor(int item) const;

    void OnContextMenu(const ReportItemNotify* notify, AbstractList* list) override;
    void OnDoubleClick(const ReportItemNotify* notify, AbstractList* list) override;
    // What a double click does for the visitor (open the chat, supervise, take, invite);
    // what fails is told in the list.
    static void RunDefaultAction(Visitor& visitor, QWidget* list);

    // Whether the compact list has a column for the cell.
    static bool IsShownCompact(int item);

private:
    void Fill(bool first);
    void SetCell(int item, const QString& text);
    // A cell that reads the visitor's own text when shown: its text may have moved.
    void TouchVisitorText(int item);

    ResourceRef<Visitor> m_visitor;
    bool m_compact;
    // The visitor's count of pages added when the page rows were last built.
    std::uint64_t m_pagesShown = 0;
};

// Paints the visitor rows in the colours of VisitorRecord::GetItemColor.
class VisitorsPaintManager final : public ReportPaintManager
{
public:
    void DrawItemCaption(QPainter& painter, const ReportControl& report, const ReportRow* row,
                         const ReportColumn* column, const ReportRecordItem* item, QRect textRect,
                         bool selected) const override;
};

class VisitorsDlg : public AbstractList, public VisitorList
{
    Q_OBJECT

public:
    static constexpr int kTimerPeriodMs = 1000;

    explicit VisitorsDlg(bool compact, QWidget* parent = nullptr);
    ~VisitorsDlg() override;

    // --- VisitorList --------------------------------------------------------------------
    bool AddVisitorRow(Visitor* visitor) override;
    bool UpdateVisitorRow(Visitor* visitor) override;
    bool RemoveVisitorRow(Visitor* visitor) override;
    bool HasVisitorRow(const Visitor* visitor) const override
    {
        return FindVisitorRow(visitor) != nullptr;
    }
    void RepopulateVisitors() override;
    void ClearVisitorRows() override { Clear(); }
    void UpdateVisitorCaption() override { UpdateCaption(); }
    void SetReady(bool ready) override { m_ready = ready; }
    bool IsReady() const override { return m_ready; }
    void GroupByState(bool group) override;
    void RefreshVisibility() override;

    // --- AbstractList -------------------------------------------------------------------
    std::string GetListName() const override { return "Visitors"; }
    void Clear() override;
    void UpdateCaption() override;

    // The visitor's row (searched among the child rows too); null when none.
    VisitorRecord* FindVisitorRow(const Visitor* visitor) const;
    // Focuses the first shown row of the visitor (its own, or its first page row); a
    // collapsed group the row is in opens. False when the list has no row of the visitor.
    bool SelectVisitor(const std::string& id);
    // The caption of the list's tab: "Online Visitors (n)".
    static QString CaptionText();

    // One tick of the one-second timer (tests call it directly).
    void OnTick();
    int GetRepopulationPeriod() const { return m_period; }
    bool IsDirty() const { return m_dirty; }

    // The commands on the selected visitor: whether enabled, and carrying one out.
    bool IsCommandEnabled(int command) const;
    bool RunCommand(int command);
    // The same on a given visitor, the one whose row menu was shown: the list may change
    // under the open menu (rows go, another row is selected), so the selection then names
    // another visitor or none. RunCommand is false when the command is not open to the
    // visitor (any more) and nothing was done.
    bool IsCommandEnabled(int command, const Visitor* visitor) const;
    bool RunCommand(int command, Visitor* visitor);
    // The row menu for a visitor (the state's items on top), as the row shows it.
    std::unique_ptr<QMenu> BuildVisitorMenu(Visitor& visitor);
    // Opens the visitor's chat-history window, or raises the one already open for it.
    CHistoryDlg* ShowTranscript(Visitor& visitor);

    // The images the visitor cells name, by index (state icons and, unless statesOnly,
    // browsers and search engines), sized for the country flags too.
    static std::vector<QPixmap> LoadVisitorIcons(bool statesOnly);
    // The full picture list with the flags read when first shown, one for all the lists
    // that show it (the full list, the visitors' report window): made when the first of
    // them asks, freed with the last.
    static std::shared_ptr<ReportImageList> SharedVisitorIcons();
    // A country flag by its image index (5001 to 5230); null when there is none. The lists
    // read each flag when it first shows (ReportControl::SetImageLoader).
    static QPixmap LoadFlag(int id);

protected:
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Each tick first refreshes what the list shows of one visitor (the full list's
    // preview).
    virtual void RefreshPreview() {}
    void AddColumns(const std::vector<int>& items, bool compact);
    // Rows for the visitors the store holds already, grouping as set, then shown.
    void FillFromStore();

    bool m_compact;
    bool m_ready = true;
    bool m_dirty = false;
    int m_period = 1;
    int m_ticks = 0;
    int m_timeTicks = 0;
    QBasicTimer m_timer;
    // The row of each visitor (the records belong to the report).
    std::unordered_map<const Visitor*, VisitorRecord*> m_rowOf;
};

class FullVisitorsPage final : public VisitorsDlg
{
    Q_OBJECT

public:
    explicit FullVisitorsPage(QWidget* parent = nullptr);
    ~FullVisitorsPage() override;
    void CreateReport() override;
    std::string GetLayoutName() const override { return "clientlistpage"; }
    void Reload() override;
    void Clear() override;
    void RecalcLayout() override;
    void RepopulateVisitors() override;

    // The preview: the focused visitor, when the details area is shown.
    void ShowSelectedVisitor() override;
    std::string GetSelectedVisitorId() const override;
    // Whether the details area (splitter and preview) is shown.
    void SetDetailsShown(bool shown);
    // The preview lines under the rows: stores "VisitorsPreview" (written to the registry
    // at once when asked) and repopulates when the lines were switched.
    void SetPreview(bool show, bool write);
    bool IsPreviewShown() const;
    bool IsDetailsShown() const { return m_details; }
    InfoDlg* GetPreview() const { return m_preview; }
    Splitter* GetSplitter() const { return m_splitter; }
    bool IsPreviewStale() const { return m_previewStale; }

protected:
    void RefreshPreview() override;

private:
    // Every column in the current language, with the operator's layout read again (the first
    // time, the made layout is stored as the operator's).
    void AddColumnsWithLayout();

    Splitter* m_splitter = nullptr;
    InfoDlg* m_preview = nullptr;
    int m_splitPosition = 0;
    bool m_splitSet = false;
    bool m_previewStale = false;
    bool m_details = true;
};

class LiteVisitorsPage final : public VisitorsDlg
{
    Q_OBJECT

public:
    explicit LiteVisitorsPage(QWidget* parent = nullptr);
    ~LiteVisitorsPage() override;
    void CreateReport() override;
    std::string GetLayoutName() const override { return {}; }
    void Reload() override { UpdateCaption(); }
};

} // namespace vexlo
