#pragma once

// The base of every list the program shows in a grid (visitors, contacts, callbacks,
// conversations, history, administration): a report (ReportControl) filling the window, a
// filter bar that opens when the operator starts typing, a column-header menu, a floating
// field chooser of the hidden columns, the column layout kept in the registry ("ListControl"
// section, our own bytes), the collapsed groups kept in the settings, printing, and the
// report's notifications turned into calls on the row's record (AbstractRecord).
//
// A derived list sets its flags in its constructor and builds its columns, paint manager
// and rows in CreateReport (run at initialisation, the first time the list is shown or
// when OnInitDialog is called). Main thread.

#include "controls/report_control.h"

#include <QLineEdit>
#include <QWidget>
#include <QWidgetAction>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QMenu;
class QPrinter;
class QToolBar;
class QListWidget;

namespace vexlo {

class AbstractList;

// A row of a list: an id (the contact lists keep the contact's id) and a kind (the
// contact list's group rows are kind 1), and the hooks the list calls.
class AbstractRecord : public ReportRecord
{
public:
    static constexpr int kGroupKind = 1;

    std::string GetId() const { return m_id; }
    void SetId(std::string id) { m_id = std::move(id); }
    int GetKind() const { return m_kind; }
    void SetKind(int kind) { m_kind = kind; }

    // The "Copy" menu of the clicked cell.
    virtual void OnContextMenu(const ReportItemNotify* notify, AbstractList* list);
    virtual void OnClick(const ReportItemNotify*, AbstractList*) {}
    // notify is null when Enter was pressed.
    virtual void OnDoubleClick(const ReportItemNotify*, AbstractList*) {}
    virtual void OnKeyDown(int /*virtualKey*/, AbstractList*) {}
    // Opens the clicked link cell's text (blanks removed) when it is a web or mail
    // address; anything else (the text may come from a visitor) is refused.
    virtual void OnHyperlink(const ReportItemNotify* notify, AbstractList* list);
    virtual void OnExpand() {}
    // Rows that mirror a live object re-read it here.
    virtual void Refresh() {}

private:
    std::string m_id;
    int m_kind = 0;
};

// What a call link of a list does. The phone and the chats sit above the lists: the shell
// installs their side at start-up; until then a call link does nothing.
class CallLinkPort
{
public:
    virtual ~CallLinkPort() = default;
    // Calls the number on the external SIP account.
    virtual void CallNumber(const std::string& number) = 0;
    // Opens the chat with the contact of this id on this protocol.
    virtual void OpenChat(const std::string& id, const std::string& protocol) = 0;
};

// The installed port (borrowed, kept for the life of the process); null removes it.
void SetCallLinkPort(CallLinkPort* port);
CallLinkPort& GetCallLinkPort();

// How the lists show their popup menus: the chosen action's command id (its data), 0 for
// none. Tests install a chooser; an empty function restores the real menu.
using ListMenuTracker = std::function<int(QMenu& menu, const QPoint& globalPoint)>;
void SetListMenuTracker(ListMenuTracker tracker);
int TrackListMenu(QMenu& menu, const QPoint& globalPoint);

// The edit window of the filter box: shows "Search..." in grey while empty and unfocused,
// filters the report as the text changes, gives the focus back to the report on Up and
// Down and opens the focused row on Enter.
class FilterEdit : public QLineEdit
{
    Q_OBJECT

public:
    FilterEdit(ReportControl* report, bool contactGroupFilter, QWidget* parent = nullptr);

    // Empties the text (which filters again).
    void Clear() { clear(); }
    // Filters another report from now on (null: none); the text is not changed.
    void SetReport(ReportControl* report) { m_report = report; }
    ReportControl* GetReport() const { return m_report; }
    void SetCueText(const QString& text)
    {
        m_cueText = text;
        update();
    }
    const QString& GetCueText() const { return m_cueText; }
    bool AreGroupsHidden() const { return m_groupsHidden; }
    // Called with Enter (the list opens its focused row).
    std::function<void()> onEnter;
    // Called once the contact filter switched "RizerodsShowGroups" (the contact lists refill
    // themselves from it).
    std::function<void()> onGroupsShownChanged;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void OnTextChanged(const QString& text);

    QString m_cueText;
    ReportControl* m_report;
    bool m_groupsHidden = false;
    bool m_contactGroupFilter;
};

// The filter box on the filter bar (command 34944).
class FilterEditCtrl : public QWidgetAction
{
    Q_OBJECT

public:
    FilterEditCtrl(ReportControl* report, bool contactGroupFilter, QObject* parent);
    FilterEdit* GetEdit() const { return m_edit; }

private:
    FilterEdit* m_edit;
};

// What the operator picked in a list of AbstractRecords whose records are made anew (a
// language change names the columns anew), by the records' ids.
struct ListPicks
{
    std::optional<std::string> focused;
    std::vector<std::string> selected;
    std::optional<std::string> firstShown; // the record first in view
    int top = 0;                           // the top row's index
};
// The focused and selected records and the scroll of `report`.
ListPicks TakeListPicks(const ReportControl& report);
// Once the rows are made again: the noted records are picked again, and the one first in
// view is first again where it is still there (else the noted top row index is kept).
void RestoreListPicks(ReportControl& report, const ListPicks& picks);

class AbstractList : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kReportId = 685;
    static constexpr int kFilterBarId = 0xE800;
    static constexpr int kFilterEditId = 34944;
    static constexpr int kFilterCloseId = 34953;
    static constexpr int kFieldChooserId = 32900;
    static constexpr int kCopyCommandId = 57634;
    static constexpr int kFilterBarHeight = 26;
    static constexpr int kFilterEditWidth = 108;
    // What a field dragged out of the field chooser carries: its chooser's key, ":" and its
    // column's index, in digits.
    static constexpr const char* kFieldMimeType = "application/x-vexlo-list-field";
    // Header-menu choices. The "Arrange By" entries (one a column, then "Show in groups")
    // and the columns list each have a range of their own, so that no number of columns
    // runs one range into the next.
    enum HeaderMenuId {
        kRemoveColumn = 1,
        kSortAscending = 2,
        kSortDescending = 3,
        kGroupByThis = 4,
        kGroupByBox = 5,
        kFieldChooser = 6,
        kBestFit = 7,
        kAlignLeft = 201,
        kAlignRight = 202,
        kAlignCenter = 203,
        kArrangeByBase = 0x10000,
        kColumnsBase = 0x20000,
    };

    explicit AbstractList(QWidget* parent = nullptr);
    ~AbstractList() override;

    // --- hooks of the derived lists -----------------------------------------------------

    // Frees every record and repopulates.
    virtual void Clear();
    // "Collapsed" + the name keeps the collapsed groups; "MetaRizerod" is the contact list.
    virtual std::string GetListName() const { return {}; }
    virtual void UpdateCaption() {}
    // A key of the filter set pressed in the report, or any key while several rows are
    // selected.
    virtual void OnFilterChar(int /*virtualKey*/) {}
    virtual void Reload() {}
    // Builds the columns, the paint manager and the rows.
    virtual void CreateReport() = 0;
    // The registry value that keeps the column layout.
    virtual std::string GetLayoutName() const = 0;
    virtual void RecalcLayout();
    virtual void OnMultiSelectContextMenu(const ReportItemNotify& notify);
    virtual void OnDrop(const ReportDropNotify&) {}
    virtual void OnMultiSelect() {}
    // The filter box of a list with the contact-group filter switched the groups off or back
    // on: the lists that show them fill again.
    virtual void OnFilterGroupsChanged() {}

    // --- set-up and operations ----------------------------------------------------------

    // The filter bar, the empty-list text, a first Repopulate, then CreateReport; once.
    bool OnInitDialog();
    bool IsInitialised() const { return m_initialised; }
    void ShowFilterBar(bool show);
    // True when it made the chooser now.
    bool ShowFieldChooser();
    void ToggleFieldChooser();
    void LoadLayout();
    void SaveLayout();
    // The list arranged itself (not the operator) over a layout shown in place of a stored
    // one it could not read: the stored one is still left for the version that wrote it.
    // `before` is the layout as it was before the list's change.
    void KeepStoredLayoutThroughOwnChange(const QByteArray& before);
    void ApplyMinColumnWidths();
    // The record of the first selected row; null when disabled, nothing is selected or the
    // record is no AbstractRecord.
    AbstractRecord* GetSelectedRecord() const;
    void GroupByFirstColumn();
    // The application's theme to the column headers' style (themes 0-2: styles 0-2; 4 and
    // 6: 4; others 3).
    void SetReportViewMode(int theme);
    static int ColumnStyleForTheme(int theme);
    // The print dialog, then every page. False when cancelled or failed, and when the list
    // closed while the dialog was open (then the list is gone).
    bool PrintList();
    // Every page into a printer set up by the caller (tests print to PDF); a failure is told.
    bool PrintTo(QPrinter& printer);
    // The document name: the list's window title, or its nearest titled parent's.
    QString GetDocumentName() const;

    // The header menu of a column, and what each choice does.
    std::unique_ptr<QMenu> BuildHeaderMenu(ReportColumn* column);
    void ApplyHeaderMenuChoice(ReportColumn* column, int id);
    void ShowHeaderMenu(ReportColumn* column, const QPoint& globalPoint);

    // A call link "kind:value": "sip" calls the value on the external SIP account; any
    // other kind opens the chat with the contact of that id on that protocol (through the
    // installed CallLinkPort).
    void OnCallLink(const std::string& text);
    // Puts the text of the last right-clicked cell on the clipboard.
    void OnCopy();

    ReportControl& GetReport() { return *m_report; }
    const ReportControl& GetReport() const { return *m_report; }
    QToolBar* GetFilterBar() const { return m_filterBar; }
    FilterEdit* GetFilterEdit() const;
    QWidget* GetFieldChooser() const { return m_chooserBar; }
    QListWidget* GetChooserList() const { return m_chooserList; }
    const QString& GetClickedText() const { return m_clickedText; }
    bool IsFilterBarVisible() const { return m_filterBarVisible; }
    void SetDisabled(bool disabled) { m_disabled = disabled; }
    bool IsDisabled() const { return m_disabled; }

    // Lists that mirror the server (visitors, contacts) cannot be trusted while the link is
    // down: every such list is greyed with a line on top until the session is ready again.
    // A list made while the link is down starts so.
    static void SetServerLinkLive(bool live);
    static bool IsServerLinkLive();
    // Whether this list shows itself as not live now.
    bool IsShownNotLive() const;
    QLabel* GetNotLiveBar() const { return m_notLiveBar; }
    // The veil that dims the rows while not live (null before the link first went down).
    QWidget* GetDimVeil() const { return m_dimOverlay; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Called by a list that mirrors the server, in its constructor.
    void FollowServerLink();
    // Places the not-live line at top when it shows; the top below it.
    int PlaceNotLiveBar(int top);

    // Flags the derived lists set in their constructors.
    int m_topOffset = 0;
    bool m_disabled = false;
    bool m_filterBarVisible = false;
    bool m_filteringAllowed = false;
    bool m_minimumWidths = false;
    bool m_layoutPersistence = false;
    bool m_contactGroupFilter = false;
    bool m_doubleClickExpands = true;

private:
    void CreateFilterBar();
    void OnReportClick(const ReportItemNotify& notify);
    void OnReportRClick(const ReportItemNotify& notify);
    void OnReportDblClick(const ReportItemNotify& notify);
    void OnReportKeyDown(int virtualKey);
    void OnReportHyperlink(const ReportItemNotify& notify);
    void OnReportRowExpanded(ReportRow* row);
    void OnReportSelectionChanged();
    // Enter opens the focused row as a double click does; true when there was one.
    bool OnEnter();
    void FillChooserList();
    // A field dropped on the column header comes back there; a column dragged from the
    // header onto the field chooser goes into it. True when the event was a field's drop.
    bool OnHeaderFieldDrag(QEvent* event);
    void TrackHeaderDragOut(QEvent* event);
    static AbstractRecord* RecordOf(const ReportRow* row);
    void ShowLinkState(bool live);

    ReportControl* m_report;
    QToolBar* m_filterBar = nullptr;
    FilterEditCtrl* m_filterCtrl = nullptr;
    QWidget* m_chooserBar = nullptr;
    QListWidget* m_chooserList = nullptr;
    // The header column under the last left press (-1: none), for a drag onto the chooser.
    int m_headerPressColumn = -1;
    QString m_clickedText;
    // The report's last menu came from the keyboard (Menu key, Shift+F10), not a click.
    bool m_menuByKeyboard = false;
    QLabel* m_notLiveBar = nullptr;
    QWidget* m_dimOverlay = nullptr;
    // The layout shown in place of a stored one that did not fit (another version of the
    // program wrote it for its own columns): unless the operator changes it, the stored one
    // is left for the version that can read it.
    std::optional<QByteArray> m_layoutInPlaceOfStored;
    bool m_followsServerLink = false;
    bool m_initialised = false;
};

} // namespace vexlo
