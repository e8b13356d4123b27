/*
 * Wraps a report control into a list widget with a filter bar, a column header menu, a field
 * chooser, printing and stored column layouts. The report's signals arrive in the OnReport...
 * handlers, which find the row's AbstractRecord and pass the action to it; the list itself keeps
 * to focus, menus and layout. Menus and record actions can run code that closes the list or
 * refills it, so handlers copy what they need beforehand and compare a generation count or a
 * QPointer afterwards. Lists that follow the server link share one global state and are dimmed
 * together when it drops. The menu tracker and the call port are hooks installed from outside,
 * with defaults until then.
 */
#include "controls/abstract_list.h"

#include "controls/clipboard.h"
#include "controls/owned_dialog.h"
#include "controls/report_paint_manager.h"
#include "core/message_box.h"
#include "core/program_log.h"
#include "core/texts.h"
#include "core/url_opener.h"
#include "platform/registry/registry.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/plain_text.h"
#include "server/session_context.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace vexlo {

namespace {

// A cell's text as Copy puts it on the clipboard: as it reads, without the isolate marks
// around its outside texts, which would break an address where it is pasted. A text that
// holds a direction embedding or override keeps them: without its isolate the override
// would run on over the words after its value (the labels and values of the pairs after
// it read backwards wherever the text is pasted).
QString CopiedCellText(const QString& caption)
{
    // The range U+202A to U+202E holds the embeddings, the overrides and the mark that closes
    // them. The isolate marks, U+2066 to U+2069, lie outside it, so a caption that has only
    // isolates still gets them removed.
    const bool overrides = std::any_of(caption.begin(), caption.end(), [](QChar c) {
        return c.unicode() >= 0x202A && c.unicode() <= 0x202E;
    });
    return overrides ? caption : WithoutDirectionIsolates(caption);
}

constexpr std::uint32_t kEmptyListTextId = 92;
constexpr std::uint32_t kNotPrintedTextId = 61755;
constexpr std::uint32_t kNoRoomToPrintTextId = 61714;
constexpr std::uint32_t kSearchCueTextId = 34091;
constexpr std::uint32_t kColumnsTextId = 232;
constexpr std::uint32_t kArrangeByTextId = 231;
constexpr std::uint32_t kShowInGroupsTextId = 218;
constexpr std::uint32_t kSortAscendingTextId = 222;
constexpr std::uint32_t kSortDescendingTextId = 223;
constexpr std::uint32_t kGroupByThisTextId = 224;
constexpr std::uint32_t kGroupByBoxTextId = 225;
constexpr std::uint32_t kRemoveColumnTextId = 226;
constexpr std::uint32_t kFieldsChooserTextId = 34627;
constexpr std::uint32_t kAlignmentTextId = 236;
constexpr std::uint32_t kAlignLeftTextId = 233;
constexpr std::uint32_t kAlignRightTextId = 234;
constexpr std::uint32_t kAlignCenterTextId = 235;
constexpr std::uint32_t kBestFitTextId = 228;
constexpr std::uint32_t kCopyTextId = 397;
constexpr std::uint32_t kChooserTitleTextId = 32900;
// "Waiting for the connection...": the line over a list while the link is down.
constexpr std::uint32_t kNotLiveTextId = 32925;
// Registry section that SaveLayout and LoadLayout share; the value's name within it comes from
// GetLayoutName.
constexpr const char* kLayoutSection = "ListControl";
// Compared with GetListName to give the contact list its own way of keeping expanded rows. A list
// that returns another name goes through SaveCollapsed instead.
constexpr const char* kContactListName = "MetaRizerod";

// Goes through fromStdString, which reads the loaded string as UTF-8.
QString Text(std::uint32_t id)
{
    return QString::fromStdString(LoadResString(id));
}

// The lists that follow the link, and its last state (main thread).
bool g_serverLinkLive = true;

// Paints the base colour, half transparent, over what lies below.
class DimVeil final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // The whole rectangle is filled in one pass. An alpha of 150 out of 255 covers about 59
    // percent, so the rows below still show through at about 41 percent.
    void paintEvent(QPaintEvent*) override
    {
        QColor veil = palette().color(QPalette::Base);
        veil.setAlpha(150);
        QPainter(this).fillRect(rect(), veil);
    }
};

// The pointers are not owned. A list enters in FollowServerLink and must leave in its destructor,
// or SetServerLinkLive would call into a destroyed list. The static sits inside the function so
// that it exists from the first use on, whatever the order of start-up.
std::vector<AbstractList*>& LinkFollowers()
{
    static std::vector<AbstractList*> lists;
    return lists;
}

// Guards TrackerSlot alone. It is held just for copying or replacing the tracker, not while a
// tracker runs.
std::mutex& TrackerMutex()
{
    static std::mutex mutex;
    return mutex;
}

ListMenuTracker& TrackerSlot()
{
    static ListMenuTracker tracker;
    return tracker;
}

// Until the shell installs the phone's and the chats' side.
class NoCallLinkPort final : public CallLinkPort
{
public:
    void CallNumber(const std::string&) override {}
    void OpenChat(const std::string&, const std::string&) override {}
};

// Not owned: nothing here deletes it, so whoever installs a port must keep it alive until another
// one, or null, is set.
CallLinkPort* g_callLinkPort = nullptr; // main thread

// The id travels in the action's data, which is where TrackListMenu reads the choice back. Passing
// checked makes the item checkable too; an item that can be checked but starts unchecked needs
// checkable set to true.
QAction* AddMenuItem(QMenu* menu, int id, const QString& text, bool checked = false,
                     bool checkable = false)
{
    QAction* action = menu->addAction(text);
    action->setData(id);
    // Set before the check mark, since only a checkable action shows one.
    action->setCheckable(checkable || checked);
    action->setChecked(checked);
    return action;
}

// Which chooser a dragged field comes from: every list has a chooser of its own, and an index
// names a column of that list alone.
QByteArray ChooserKey(const QListWidget* chooser)
{
    // A decimal number has no colon in it, so the colon that mimeData puts after the key splits
    // the data into exactly two parts.
    return QByteArray::number(reinterpret_cast<quintptr>(chooser));
}

// The field chooser's list: a field dragged out of it carries its chooser and its column's
// index.
class FieldChooserList final : public QListWidget
{
public:
    using QListWidget::QListWidget;

protected:
    // Offering the private type alone keeps a dragged field from being dropped as ordinary list
    // data on widgets that accept that.
    QStringList mimeTypes() const override
    {
        return {QString::fromLatin1(AbstractList::kFieldMimeType)};
    }
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override
    {
        // Only the first item is carried, as one drag moves one field. The data reads like
        // "94210:3": the chooser's key, then the column's index in the report, which
        // OnHeaderFieldDrag takes apart again.
        if (items.isEmpty())
            return nullptr;
        auto* data = new QMimeData;
        data->setData(QString::fromLatin1(AbstractList::kFieldMimeType),
                      ChooserKey(this) + ':' +
                          QByteArray::number(items.front()->data(Qt::UserRole).toInt()));
        return data;
    }
};

} // namespace

// Passing null brings back the port that does nothing, because GetCallLinkPort falls back to it.
void SetCallLinkPort(CallLinkPort* port)
{
    g_callLinkPort = port;
}

// Callers get a usable reference even before a port is installed, so OnCallLink needs no null
// check. The reference should not be kept, since SetCallLinkPort may put another port in place.
CallLinkPort& GetCallLinkPort()
{
    static NoCallLinkPort none;
    return g_callLinkPort ? *g_callLinkPort : none;
}

// May be called from any thread as far as the slot is concerned. A menu that is already open goes
// on with the copy of the tracker it started with.
void SetListMenuTracker(ListMenuTracker tracker)
{
    std::lock_guard lock(TrackerMutex());
    TrackerSlot() = std::move(tracker);
}

// Returns the id of the chosen item, or 0 when the menu was dismissed. An item therefore cannot
// use 0 as its id, as it would read as no choice.
int TrackListMenu(QMenu& menu, const QPoint& globalPoint)
{
    ListMenuTracker tracker;
    {
        // The tracker is copied under the lock and called after it is released. A menu can stay
        // open for long, and a tracker that itself called SetListMenuTracker would block for good
        // on this non-recursive mutex.
        std::lock_guard lock(TrackerMutex());
        tracker = TrackerSlot();
    }
    if (tracker)
        return tracker(menu, globalPoint);
    const QAction* chosen = menu.exec(globalPoint);
    return chosen ? chosen->data().toInt() : 0;
}

// --- AbstractRecord ------------------------------------------------------------------------

void AbstractRecord::OnContextMenu(const ReportItemNotify* notify, AbstractList* list)
{
    if (!notify || !notify->row || !notify->item)
        return;
    // Taken before the menu opens: the cell may be gone once the menu's loop returns, so Copy
    // works on this text and not on the item.
    const std::string caption = CopiedCellText(notify->item->GetCaption()).toStdString();
    // The menu's loop may close the list (its window goes, and this record with it): the
    // menu is the list's child then and goes with it, so it is freed here only if it is left.
    const QPointer<QMenu> menu = new QMenu(list);
    AddMenuItem(menu, AbstractList::kCopyCommandId, Text(kCopyTextId));
    const int chosen = TrackListMenu(*menu, notify->point);
    delete menu.data();
    // Uses only local values, as neither the list nor this record can be relied on after the menu.
    if (chosen == AbstractList::kCopyCommandId)
        CopyTextToClipboard(caption);
}

// A negative hyperlink means the click hit no link; OnReportRClick sets the same -1 when it picks
// a cell itself. The cell is looked up from the column's item index, so notify->item is not needed
// here.
void AbstractRecord::OnHyperlink(const ReportItemNotify* notify, AbstractList* list)
{
    if (!notify || notify->hyperlink < 0 || !notify->column)
        return;
    const ReportRecordItem* item = GetItem(notify->column->GetItemIndex());
    if (!item)
        return;
    // Cell texts may come from visitors: only web and mail addresses are ever opened, and
    // the operator is told why any other click does nothing.
    OpenUrlOrShowError(item->GetCaption().toStdString(), static_cast<QWidget*>(list));
}

// --- FilterEdit ----------------------------------------------------------------------------

FilterEdit::FilterEdit(ReportControl* report, bool contactGroupFilter, QWidget* parent)
    : QLineEdit(parent), m_cueText(Text(kSearchCueTextId) + QStringLiteral("...")),
      m_report(report), m_contactGroupFilter(contactGroupFilter)
{
    platform::ui::SetDlgCtrlID(this, AbstractList::kFilterEditId);
    connect(this, &QLineEdit::textChanged, this, &FilterEdit::OnTextChanged);
}

// Hands the typed text to the report and refills it. With the contact group filter on, the first
// character also turns the groups setting off, and an emptied field turns it on again. Typing "a",
// "ab", then clearing: "a" sets m_groupsHidden and writes 0, "ab" finds the setting off already
// and leaves it, and the empty text writes 1.
void FilterEdit::OnTextChanged(const QString& text)
{
    // Text that the report already has is skipped, which saves a needless refill.
    if (m_report && text != m_report->GetFilterText()) {
        Preferences& settings = GetSessionContext().settings;
        if (m_contactGroupFilter && settings.GetBoolSetting("RizerodsShowGroups") &&
            !text.isEmpty()) {
            // Filtering the contact list searches the contacts, not their groups: every
            // contact list fills again without its headings.
            m_groupsHidden = true;
            // Written before the filter is applied, so that the refill below already runs with the
            // groups off.
            settings.SetIntSetting("RizerodsShowGroups", 0, false);
            if (onGroupsShownChanged)
                onGroupsShownChanged();
        }
        m_report->SetFilterText(text);
        ReportControl::Repopulate(m_report);
    }
    // m_groupsHidden tells that this edit switched the groups off. Without it, clearing the filter
    // would turn groups on for an operator who had them off from the start.
    if (m_contactGroupFilter && m_groupsHidden && text.isEmpty()) {
        m_groupsHidden = false;
        GetSessionContext().settings.SetIntSetting("RizerodsShowGroups", 1, false);
        if (onGroupsShownChanged)
            onGroupsShownChanged();
    }
}

// Up and Down hand the focus to the report, so the operator can go from the filter straight to the
// rows; that key press itself moves no row. Enter goes to onEnter if one is set, and other keys
// are edited as usual.
void FilterEdit::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) && m_report) {
        m_report->setFocus();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && onEnter) {
        onEnter();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// The cue is drawn over the finished edit, and only while the field is empty and unfocused, so it
// cannot be mistaken for typed text.
void FilterEdit::paintEvent(QPaintEvent* event)
{
    if (!text().isEmpty() || hasFocus()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    const QRect area = rect().adjusted(4, 0, -4, 0);
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_cueText);
}

// The edit is created without a parent; setDefaultWidget passes its ownership to this action, so
// it must not be deleted elsewhere.
FilterEditCtrl::FilterEditCtrl(ReportControl* report, bool contactGroupFilter, QObject* parent)
    : QWidgetAction(parent), m_edit(new FilterEdit(report, contactGroupFilter))
{
    m_edit->setFixedWidth(AbstractList::kFilterEditWidth);
    setDefaultWidget(m_edit);
}

// --- AbstractList --------------------------------------------------------------------------

namespace {

// Empty for a null row and for a row whose record is not an AbstractRecord, so callers can tell
// such rows from one whose id is an empty string.
std::optional<std::string> IdOf(const ReportRow* row)
{
    const auto* record = row ? dynamic_cast<const AbstractRecord*>(row->GetRecord()) : nullptr;
    return record ? std::optional<std::string>(record->GetId()) : std::nullopt;
}

// Searches the records one by one and stops at the first with that id, so a second record with the
// same id is not reached. The cost grows with the list for each id looked up.
ReportRow* RowOfId(ReportControl& report, const std::string& id)
{
    ReportRecords& records = report.GetRecords();
    for (int i = 0; i < records.GetCount(); ++i) {
        if (const auto* record = dynamic_cast<const AbstractRecord*>(records.GetAt(i));
            record && record->GetId() == id)
            return report.FindRow(record);
    }
    return nullptr;
}

} // namespace

// Remembers focus, selection and scroll place by record id rather than by row pointer, so that
// RestoreListPicks can find them among the new rows after a refill. It has to run before the
// refill; rows that have no id are left out of the selection.
ListPicks TakeListPicks(const ReportControl& report)
{
    ListPicks picks;
    picks.focused = IdOf(report.GetFocusedRow());
    for (const ReportRow* row : report.GetSelectedRows()) {
        if (std::optional<std::string> id = IdOf(row))
            picks.selected.push_back(std::move(*id));
    }
    picks.top = report.GetTopRowIndex();
    picks.firstShown = IdOf(report.GetRow(picks.top));
    return picks;
}

// Call it once the report has been filled again. Focus comes first, then the selected rows, and
// the scroll place last.
void RestoreListPicks(ReportControl& report, const ListPicks& picks)
{
    if (picks.focused)
        report.SetFocusedRow(RowOfId(report, *picks.focused), true);
    for (const std::string& id : picks.selected)
        report.SelectRow(RowOfId(report, id), true);
    // The rows need not come back in the order shown (a store's order is not the order the
    // records arrived in).
    const int firstAgain =
        picks.firstShown ? report.GetRowIndex(RowOfId(report, *picks.firstShown)) : -1;
    // The row that was at the top is preferred to its old position. If it stood at 12 and is now
    // at 15, the list scrolls to 15; if it is not found, the list goes back to position 12.
    report.SetTopRowIndex(firstAgain >= 0 ? firstAgain : picks.top);
}

// Only wires the report to the handlers. The filter bar and the columns wait for OnInitDialog,
// which runs when the list is first shown.
AbstractList::AbstractList(QWidget* parent) : QWidget(parent), m_report(new ReportControl(this))
{
    platform::ui::SetDlgCtrlID(m_report, kReportId);
    m_report->installEventFilter(this);
    // The viewport is watched as well as the report because mouse events, and the context menu
    // they bring, reach the viewport first.
    m_report->viewport()->installEventFilter(this);
    connect(m_report, &ReportControl::itemClicked, this, &AbstractList::OnReportClick);
    connect(m_report, &ReportControl::itemRClicked, this, &AbstractList::OnReportRClick);
    connect(m_report, &ReportControl::itemDblClicked, this, &AbstractList::OnReportDblClick);
    connect(m_report, &ReportControl::keyDown, this, &AbstractList::OnReportKeyDown);
    connect(m_report, &ReportControl::hyperlinkClicked, this, &AbstractList::OnReportHyperlink);
    connect(m_report, &ReportControl::rowExpanded, this, &AbstractList::OnReportRowExpanded);
    connect(m_report, &ReportControl::reportSelectionChanged, this,
            &AbstractList::OnReportSelectionChanged);
    connect(m_report, &ReportControl::headerRClicked, this,
            [this](ReportColumn* column, const QPoint& point) { ShowHeaderMenu(column, point); });
    connect(m_report, &ReportControl::recordsDropped, this,
            [this](const ReportDropNotify& notify) { OnDrop(notify); });
}

AbstractList::~AbstractList()
{
    if (m_followsServerLink)
        std::erase(LinkFollowers(), this);
    // The chooser's parent is the window and not this list, so it would otherwise outlive the
    // list, along with connections and indexes that refer to it.
    delete m_chooserBar;
}

// The state is stored before the lists are told, so a list that starts to follow later picks up
// the current one. No list may be added to or removed from the followers while this loop runs, as
// that would invalidate its iterators.
void AbstractList::SetServerLinkLive(bool live)
{
    g_serverLinkLive = live;
    for (AbstractList* list : LinkFollowers())
        list->ShowLinkState(live);
}

bool AbstractList::IsServerLinkLive()
{
    return g_serverLinkLive;
}

bool AbstractList::IsShownNotLive() const
{
    // Asks isHidden and not isVisible: a bar switched on in a list that is not on screen yet is
    // not visible, but it must already get its place in the layout.
    return m_notLiveBar && !m_notLiveBar->isHidden();
}

// Safe to repeat: a second call does nothing, so the list stands in the followers once. The
// current state is shown at once, since the link may already be down.
void AbstractList::FollowServerLink()
{
    if (m_followsServerLink)
        return;
    m_followsServerLink = true;
    LinkFollowers().push_back(this);
    ShowLinkState(g_serverLinkLive);
}

// Builds the bar and the veil only when the link is first seen down, so a list that has known
// nothing but a live link carries neither. After that both are only shown and hidden.
void AbstractList::ShowLinkState(bool live)
{
    if (!m_notLiveBar) {
        if (live)
            return;
        m_notLiveBar = new QLabel(this);
        m_notLiveBar->setTextFormat(Qt::PlainText);
        m_notLiveBar->setAlignment(Qt::AlignCenter);
        m_notLiveBar->setAutoFillBackground(true);
        m_notLiveBar->setForegroundRole(QPalette::ToolTipText);
        m_notLiveBar->setBackgroundRole(QPalette::ToolTipBase);
    }
    m_notLiveBar->setText(Text(kNotLiveTextId));
    m_notLiveBar->setVisible(!live);
    // The rows stay readable and usable (a contact's history, a copy), only dimmed: a veil
    // over the report that lets the mouse through.
    if (!m_dimOverlay) {
        m_dimOverlay = new DimVeil(this);
        m_dimOverlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    m_dimOverlay->setVisible(!live);
    // The bar changes how much room the report has, so the layout runs first and the veil then
    // takes the report's new geometry. It is raised last to lie above the report.
    RecalcLayout();
    m_dimOverlay->setGeometry(m_report->geometry());
    m_dimOverlay->raise();
}

// Returns the y position where the next part starts. With top at 26 and a text 16 high, the bar
// takes 22 and the result is 48; without a bar, top comes back unchanged.
int AbstractList::PlaceNotLiveBar(int top)
{
    if (!IsShownNotLive())
        return top;
    const int height = m_notLiveBar->sizeHint().height() + 6;
    m_notLiveBar->setGeometry(0, top, width(), height);
    m_notLiveBar->raise();
    return top + height;
}

bool AbstractList::OnInitDialog()
{
    if (m_initialised)
        return true;
    // Set before the work begins, so that anything below that leads to showEvent again does not
    // build the bar and the columns twice.
    m_initialised = true;
    CreateFilterBar();
    m_report->GetPaintManager().emptyText = Text(kEmptyListTextId);
    ReportControl::Repopulate(m_report);
    CreateReport();
    RecalcLayout();
    return true;
}

// Runs at each showing, but OnInitDialog does its work only at the first.
void AbstractList::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    OnInitDialog();
}

void AbstractList::CreateFilterBar()
{
    m_filterBar = new QToolBar(this);
    platform::ui::SetDlgCtrlID(m_filterBar, kFilterBarId);
    m_filterBar->setMovable(false);
    m_filterBar->setFloatable(false);
    m_filterCtrl = new FilterEditCtrl(m_report, m_contactGroupFilter, m_filterBar);
    // The edit knows nothing of this list; it reports back through these two callbacks. Both
    // capture the list, whose child the bar is, so they do not outlive it.
    m_filterCtrl->GetEdit()->onEnter = [this] { OnEnter(); };
    m_filterCtrl->GetEdit()->onGroupsShownChanged = [this] { OnFilterGroupsChanged(); };
    m_filterBar->addAction(m_filterCtrl);
    QAction* close = m_filterBar->addAction(QStringLiteral("\u2715"));
    close->setData(kFilterCloseId);
    connect(close, &QAction::triggered, this, [this] {
        if (m_filteringAllowed)
            ShowFilterBar(false);
    });
    // Both flags may have been set before the bar existed; this is where they first take effect.
    m_filterBar->setVisible(m_filteringAllowed && m_filterBarVisible);
}

FilterEdit* AbstractList::GetFilterEdit() const
{
    return m_filterCtrl ? m_filterCtrl->GetEdit() : nullptr;
}

void AbstractList::RecalcLayout()
{
    int top = m_topOffset;
    if (m_filterBar && m_filterBarVisible) {
        m_filterBar->setGeometry(0, 0, width(), kFilterBarHeight);
        top += kFilterBarHeight;
    }
    top = PlaceNotLiveBar(top);
    // The height is held at 0 or more, because a list smaller than its bars would otherwise give a
    // negative one: 20 high with the report starting at 26 gives 0, not -6.
    m_report->setGeometry(0, top, width(), std::max(0, height() - top));
}

void AbstractList::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    RecalcLayout();
}

void AbstractList::Clear()
{
    m_report->ResetContent();
    ReportControl::Repopulate(m_report);
}

// Does nothing when filtering is not allowed. Before the bar is built only the flag is kept, and
// CreateFilterBar reads it later.
void AbstractList::ShowFilterBar(bool show)
{
    if (!m_filteringAllowed)
        return;
    m_filterBarVisible = show;
    if (m_filterBar) {
        m_filterBar->setVisible(show);
        if (!show) {
            if (FilterEdit* edit = GetFilterEdit())
                edit->Clear();
            // The edit that may have had the focus is now hidden, so the keys go to the report
            // instead.
            m_report->setFocus();
        }
    }
    RecalcLayout();
}

// Builds the chooser once and leaves it hidden; ToggleFieldChooser is what shows it. Returns true
// only for the call that built it.
bool AbstractList::ShowFieldChooser()
{
    if (m_chooserList)
        return false;
    m_chooserBar = new QWidget(window(), Qt::Tool);
    platform::ui::SetDlgCtrlID(m_chooserBar, kFieldChooserId);
    // Only the part before the first line break is the title: "Fields\nMore" gives "Fields".
    const QString title = Text(kChooserTitleTextId).section(QLatin1Char('\n'), 0, 0);
    platform::ui::SetPlainWindowTitle(m_chooserBar, title);
    auto* layout = new QVBoxLayout(m_chooserBar);
    layout->setContentsMargins(2, 2, 2, 2);
    m_chooserList = new FieldChooserList(m_chooserBar);
    platform::ui::SetDlgCtrlID(m_chooserList, 856);
    // Fields go between the chooser and the column header by dragging, both ways.
    m_chooserList->setDragEnabled(true);
    m_chooserList->setDragDropMode(QAbstractItemView::DragOnly);
    m_chooserList->setDefaultDropAction(Qt::MoveAction);
    m_report->header()->viewport()->setAcceptDrops(true);
    // Header drags and presses arrive at the header's viewport. Until this filter is installed,
    // eventFilter sees none of them, so columns can be dragged in and out only once the chooser
    // has been built.
    m_report->header()->viewport()->installEventFilter(this);
    layout->addWidget(m_chooserList);
    // A hidden column is shown again by a double click on its name.
    connect(m_chooserList, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        // The index is read before FillChooserList, which clears the list and deletes the item;
        // the item must not be used after that.
        if (ReportColumn* column = m_report->GetColumn(item->data(Qt::UserRole).toInt())) {
            column->SetVisible(true);
            FillChooserList();
            ReportControl::Repopulate(m_report);
        }
    });
    m_chooserBar->resize(180, 220);
    m_chooserBar->hide();
    const QScreen* screen = QApplication::primaryScreen();
    // A third of the way down the screen, for example 360 on a screen 1080 high, or 100 when no
    // screen is known.
    m_chooserBar->move(100, screen ? screen->geometry().height() / 3 : 100);
    FillChooserList();
    m_report->SetMultipleSelection(true);
    return true;
}

// Handles entering, moving and dropping alike, and changes columns only at the drop. Returning
// false leaves the event to the header, which happens for foreign data and for a column that is
// already shown.
bool AbstractList::OnHeaderFieldDrag(QEvent* event)
{
    auto* drag = static_cast<QDropEvent*>(event);
    const QByteArray field = drag->mimeData()
                                 ? drag->mimeData()->data(QString::fromLatin1(kFieldMimeType))
                                 : QByteArray();
    // Only a field of this list's own chooser: another list's index would show a column of
    // this list the operator never chose.
    const QList<QByteArray> parts = field.split(':');
    bool known = m_chooserList && parts.size() == 2 && parts[0] == ChooserKey(m_chooserList);
    // toInt clears known when the second part is not a number, so "94210:x" ends with no column
    // and the drag is refused.
    const int index = known ? parts[1].toInt(&known) : -1;
    ReportColumn* column = known ? m_report->GetColumn(index) : nullptr;
    if (!column || column->IsVisible())
        return false;
    drag->setDropAction(Qt::MoveAction);
    drag->accept();
    if (event->type() != QEvent::Drop)
        return true;
    // The field takes the place it was dropped at, or the end past the last column.
    QHeaderView* header = m_report->header();
    // The place is read before the column is shown, because showing it shifts the header's
    // sections. Past the last column the index is -1 and no move is made.
    const int at = header->visualIndexAt(drag->position().toPoint().x());
    column->SetVisible(true);
    if (at >= 0)
        m_report->MoveColumn(column, at);
    FillChooserList();
    ReportControl::Repopulate(m_report);
    return true;
}

// Remembers the column under a left press and, at the release, hides it if the mouse is over the
// open chooser. It returns nothing and consumes nothing, so the header's own sorting, moving and
// resizing go on as usual.
void AbstractList::TrackHeaderDragOut(QEvent* event)
{
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return;
    if (event->type() == QEvent::MouseButtonPress) {
        m_headerPressColumn = m_report->header()->logicalIndexAt(mouse->position().toPoint());
        return;
    }
    // Taken and reset in one step, so a later release without its own press finds -1 and not an
    // old column.
    const int pressed = std::exchange(m_headerPressColumn, -1);
    if (!m_chooserList || !m_chooserBar || !m_chooserBar->isVisible())
        return;
    // The release is delivered to the header that took the press, so its position has to be
    // converted through global coordinates to the chooser.
    const QPoint inChooser = m_chooserList->mapFromGlobal(mouse->globalPosition().toPoint());
    ReportColumn* column = m_report->GetColumn(pressed);
    // A column without a caption would have no name in the chooser and no way back.
    if (!m_chooserList->rect().contains(inChooser) || !column || !column->IsVisible() ||
        column->GetCaption().isEmpty())
        return;
    column->SetVisible(false);
    FillChooserList();
    ReportControl::Repopulate(m_report);
}

// Lists the hidden columns that have a caption. Call it after any change of a column's visibility,
// or the chooser shows names that no longer apply.
void AbstractList::FillChooserList()
{
    if (!m_chooserList)
        return;
    m_chooserList->clear();
    for (int i = 0; i < m_report->GetColumnCount(); ++i) {
        const ReportColumn* column = m_report->GetColumn(i);
        if (column->IsVisible() || column->GetCaption().isEmpty())
            continue;
        auto* item = new QListWidgetItem(column->GetCaption(), m_chooserList);
        // The report's index is stored because the place in the chooser differs: with columns 1
        // and 3 hidden, the items at places 0 and 1 carry 1 and 3.
        item->setData(Qt::UserRole, i);
    }
    // The chooser grows to its longest field name, so every name reads whole.
    if (m_chooserList->count() > 0 && m_chooserBar) {
        const QMargins margins = m_chooserBar->layout()->contentsMargins();
        const int needed = m_chooserList->sizeHintForColumn(0) + 2 * m_chooserList->frameWidth() +
                           m_chooserList->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                               m_chooserList) +
                           margins.left() + margins.right();
        // The window only grows, so a width the operator has dragged larger is kept.
        if (m_chooserBar->width() < needed)
            m_chooserBar->resize(needed, m_chooserBar->height());
    }
}

// The first call builds the chooser hidden, and the last line then shows it; later calls switch
// between shown and hidden. The list is refilled first, as columns may have changed since.
void AbstractList::ToggleFieldChooser()
{
    ShowFieldChooser();
    if (!m_chooserBar)
        return;
    FillChooserList();
    m_chooserBar->setVisible(!m_chooserBar->isVisible());
}

// Writes the layout under the list's layout name; a list without a name, or with persistence off,
// stores nothing.
void AbstractList::SaveLayout()
{
    const std::string name = GetLayoutName();
    if (!m_layoutPersistence || name.empty())
        return;
    const QByteArray state = m_report->SaveState();
    // The stored layout did not fit when it was loaded, and the operator has changed nothing
    // since. Saving now would replace their stored layout with one they never arranged.
    if (m_layoutInPlaceOfStored && state == *m_layoutInPlaceOfStored)
        return;
    m_layoutInPlaceOfStored.reset();
    GetSessionContext().settings.GetRegistry().SetBinary(
        kLayoutSection, name,
        std::span(reinterpret_cast<const std::uint8_t*>(state.constData()),
                  static_cast<std::size_t>(state.size())));
}

// Needs the columns in place, since the stored state is applied to them. With a stored layout that
// does not fit, the columns stay as built and m_layoutInPlaceOfStored records that state for
// SaveLayout.
void AbstractList::LoadLayout()
{
    if (!m_layoutPersistence)
        return;
    m_layoutInPlaceOfStored.reset();
    const std::string name = GetLayoutName();
    if (!name.empty()) {
        const platform::Registry& registry = GetSessionContext().settings.GetRegistry();
        if (registry.GetValueType(kLayoutSection, name) != platform::ValueType::Binary)
            return;
        const std::vector<std::uint8_t> bytes = registry.GetBinary(kLayoutSection, name);
        const QByteArray state(reinterpret_cast<const char*>(bytes.data()),
                               static_cast<qsizetype>(bytes.size()));
        if (!m_report->RestoreState(state)) {
            Log("Column layout %s does not fit the list; it is left as it is.", name.c_str());
            // Only a marker at this point; the state itself is taken at the end, once the minimum
            // widths have been applied.
            m_layoutInPlaceOfStored.emplace();
        }
    }
    if (m_minimumWidths)
        ApplyMinColumnWidths();
    // Applying the widths may have changed the state. Recorded any earlier, it would differ at the
    // next SaveLayout and pass for a change made by the operator.
    if (m_layoutInPlaceOfStored)
        m_layoutInPlaceOfStored = m_report->SaveState();
}

// For use after the program itself has changed the columns; before is the state from just ahead of
// that change. If the recorded state is A, before is A and the columns are now B, then B is
// recorded and SaveLayout still leaves the stored layout alone.
void AbstractList::KeepStoredLayoutThroughOwnChange(const QByteArray& before)
{
    // Only while the operator has left the layout shown as it came: their own changes made
    // before are still to be saved.
    if (m_layoutInPlaceOfStored && before == *m_layoutInPlaceOfStored)
        m_layoutInPlaceOfStored = m_report->SaveState();
}

void AbstractList::ApplyMinColumnWidths()
{
    // In the stretching and fit-to-contents modes the header works out widths itself and would
    // override those set below.
    m_report->header()->setSectionResizeMode(QHeaderView::Interactive);
    for (int i = 0; i < m_report->GetColumnCount(); ++i) {
        ReportColumn* column = m_report->GetColumn(i);
        if (column->GetWidth() < column->GetMinWidth())
            column->SetWidth(column->GetMinWidth());
    }
}

AbstractRecord* AbstractList::RecordOf(const ReportRow* row)
{
    return row ? dynamic_cast<AbstractRecord*>(row->GetRecord()) : nullptr;
}

// The first of the selected rows decides. Null when the list is disabled, when nothing is
// selected, or when that row has no AbstractRecord, as with a null record.
AbstractRecord* AbstractList::GetSelectedRecord() const
{
    if (m_disabled)
        return nullptr;
    const std::vector<ReportRow*> rows = m_report->GetSelectedRows();
    return rows.empty() ? nullptr : RecordOf(rows.front());
}

void AbstractList::GroupByFirstColumn()
{
    // A grouping that already exists is kept; the first column is used only when there is none.
    if (m_report->GetGroupsOrder().empty() && m_report->GetColumnCount() > 0)
        m_report->AddGroupColumn(m_report->GetColumn(0));
    ReportControl::Repopulate(m_report);
}

// Themes 0, 1 and 2 map to themselves, 4 and 6 share style 4, and the rest, such as 3, 5 or a
// negative number, get 3.
int AbstractList::ColumnStyleForTheme(int theme)
{
    switch (theme) {
    case 0:
    case 1:
    case 2:
        return theme;
    case 4:
    case 6:
        return 4;
    default:
        return 3;
    }
}

void AbstractList::SetReportViewMode(int theme)
{
    m_report->GetPaintManager().columnStyle = ColumnStyleForTheme(theme);
    // The metrics depend on the paint manager's settings, so they are refreshed after the style is
    // set and before the repaint.
    m_report->GetPaintManager().RefreshMetrics();
    m_report->viewport()->update();
}

// Climbs from the list to its parents and takes the first title that is not empty, so a list
// without a title of its own prints under that of its window.
QString AbstractList::GetDocumentName() const
{
    for (const QWidget* widget = this; widget; widget = widget->parentWidget()) {
        if (!widget->windowTitle().isEmpty())
            return platform::ui::PlainWindowTitle(widget);
    }
    return {};
}

bool AbstractList::PrintList()
{
    // Declared before the dialog, which holds a pointer to it, so it is destroyed after the
    // dialog.
    QPrinter printer(QPrinter::HighResolution);
    // The list may close while the dialog is open (the visitor list goes at a sign-out) and
    // takes the dialog with it: nothing of the list may be touched then.
    OwnedDialog dialog(new QPrintDialog(&printer, this));
    dialog->setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog->setOption(QAbstractPrintDialog::PrintToFile, false);
    dialog->setOption(QAbstractPrintDialog::PrintSelection, !m_report->GetSelectedRows().empty());
    if (dialog.Run() != QDialog::Accepted || dialog.TakenAway())
        return false;
    // Passes on whether only the selection is to be printed. PrintTo takes that restriction off
    // again on both of its ways out, so it does not carry over to the next print.
    m_report->OnPreparePrinting(printer.printRange() == QPrinter::Selection);
    return PrintTo(printer);
}

bool AbstractList::PrintTo(QPrinter& printer)
{
    printer.setDocName(GetDocumentName());
    // Checked before printing starts, so that this case gets its own message instead of the
    // general one about a failed print.
    if (!m_report->PagesHaveRoomForRows(printer)) {
        m_report->SetPrintSelectionOnly(false);
        Log("The list %s was not printed: its pages leave no room for rows.",
            GetListName().c_str());
        ShowMessageBoxById(kNoRoomToPrintTextId, MB_OK, this, kInformationHeadingId, true);
        return false;
    }
    const bool printed = m_report->PrintTo(printer);
    m_report->SetPrintSelectionOnly(false);
    // The print dialog has closed with OK: a printer that cannot be opened (none installed,
    // one gone) or that refuses a page leaves no other trace the operator could see.
    if (!printed) {
        Log("The list %s could not be printed.", GetListName().c_str());
        ShowMessageBoxById(kNotPrintedTextId, MB_OK, this, kInformationHeadingId, true);
    }
    return printed;
}

// --- the header menu -----------------------------------------------------------------------

std::unique_ptr<QMenu> AbstractList::BuildHeaderMenu(ReportColumn* column)
{
    auto menu = std::make_unique<QMenu>(this);
    const int count = m_report->GetColumnCount();
    QMenu* columns = menu->addMenu(Text(kColumnsTextId));
    for (int i = 0; i < count; ++i) {
        const ReportColumn* each = m_report->GetColumn(i);
        // Column captions may be the server's field labels: shown as they are.
        AddMenuItem(columns, kColumnsBase + i, platform::ui::PlainCaption(each->GetCaption()),
                    each->IsVisible(), true);
    }
    QMenu* arrange = menu->addMenu(Text(kArrangeByTextId));
    for (int i = 0; i < count; ++i) {
        const ReportColumn* each = m_report->GetColumn(i);
        if (each->IsVisible() && !each->GetCaption().isEmpty())
            AddMenuItem(arrange, kArrangeByBase + i,
                        platform::ui::PlainCaption(each->GetCaption()));
    }
    arrange->addSeparator();
    AddMenuItem(arrange, kArrangeByBase + count, Text(kShowInGroupsTextId),
                m_report->IsShowItemsInGroups(), true);
    AddMenuItem(menu.get(), kSortAscending, Text(kSortAscendingTextId));
    AddMenuItem(menu.get(), kSortDescending, Text(kSortDescendingTextId));
    menu->addSeparator();
    AddMenuItem(menu.get(), kGroupByThis, Text(kGroupByThisTextId))
        ->setEnabled(!m_report->IsShowItemsInGroups());
    AddMenuItem(menu.get(), kGroupByBox, Text(kGroupByBoxTextId), m_report->IsGroupByVisible(),
                true);
    menu->addSeparator();
    AddMenuItem(menu.get(), kRemoveColumn, Text(kRemoveColumnTextId));
    AddMenuItem(menu.get(), kFieldChooser, Text(kFieldsChooserTextId));
    menu->addSeparator();
    QMenu* alignment = menu->addMenu(Text(kAlignmentTextId));
    // Without a column under the mouse the menu marks left alignment, though choosing an alignment
    // then changes nothing.
    const ReportAlignment current = column ? column->GetAlignment() : ReportAlignment::Left;
    AddMenuItem(alignment, kAlignLeft, Text(kAlignLeftTextId), current == ReportAlignment::Left,
                true);
    AddMenuItem(alignment, kAlignRight, Text(kAlignRightTextId), current == ReportAlignment::Right,
                true);
    AddMenuItem(alignment, kAlignCenter, Text(kAlignCenterTextId),
                current == ReportAlignment::Center, true);
    AddMenuItem(menu.get(), kBestFit, Text(kBestFitTextId));
    return menu;
}

// The column is the one the menu was opened on and may be null. Choices that carry a column's
// index use that column instead.
void AbstractList::ApplyHeaderMenuChoice(ReportColumn* column, int id)
{
    const int count = m_report->GetColumnCount();
    // This range is tested first, and it relies on kColumnsBase lying above kArrangeByBase. The id
    // just after the last column is the groups switch, not a column.
    if (id >= kArrangeByBase && id < kColumnsBase) {
        if (id == kArrangeByBase + count) {
            m_report->ShowItemsInGroups(!m_report->IsShowItemsInGroups());
            ReportControl::Repopulate(m_report);
            return;
        }
        ReportColumn* arranged = m_report->GetColumn(id - kArrangeByBase);
        if (!arranged || !arranged->IsVisible())
            return;
        // Arranging by a column is the same as sorting it ascending, so the choice is rewritten
        // and falls through to that case, which also checks that the column can be sorted.
        column = arranged;
        id = kSortAscending;
    }
    if (id >= kColumnsBase) {
        if (ReportColumn* toggled = m_report->GetColumn(id - kColumnsBase)) {
            toggled->SetVisible(!toggled->IsVisible());
            FillChooserList();
        }
        return;
    }
    switch (id) {
    case kAlignLeft:
    case kAlignRight:
    case kAlignCenter:
        if (column) {
            column->SetAlignment(id == kAlignLeft    ? ReportAlignment::Left
                                 : id == kAlignRight ? ReportAlignment::Right
                                                     : ReportAlignment::Center);
        }
        return;
    case kRemoveColumn:
        if (column) {
            column->SetVisible(false);
            FillChooserList();
            ReportControl::Repopulate(m_report);
        }
        return;
    case kSortAscending:
    case kSortDescending:
        if (column && column->IsSortable()) {
            m_report->SetSortColumn(column, id == kSortAscending);
            ReportControl::Repopulate(m_report);
        }
        return;
    case kGroupByThis:
        if (column && !m_report->IsGroupedBy(column)) {
            m_report->AddGroupColumn(column, true);
            m_report->ShowGroupBy(true);
            ReportControl::Repopulate(m_report);
        }
        return;
    case kGroupByBox:
        m_report->ShowGroupBy(!m_report->IsGroupByVisible());
        return;
    case kFieldChooser:
        ToggleFieldChooser();
        return;
    case kBestFit:
        m_report->BestFit(column);
        return;
    default:
        return;
    }
}

void AbstractList::ShowHeaderMenu(ReportColumn* column, const QPoint& globalPoint)
{
    // The menu is this list's child: when the menu's loop closes the list, the menu goes with
    // it and nothing is left to act on.
    const QPointer<AbstractList> self = this;
    // Taken before the menu opens, to be compared after it closes. The column pointer may only be
    // used if the two counts agree.
    const unsigned columns = m_report->GetColumnsGeneration();
    // The menu is released from the unique_ptr because the list, as its parent, may delete it
    // while it is open; the unique_ptr would then delete it a second time. The QPointer turns null
    // instead.
    const QPointer<QMenu> menu = BuildHeaderMenu(column).release();
    const int chosen = TrackListMenu(*menu, globalPoint);
    if (!self)
        return;
    delete menu.data();
    // The list may have built its columns anew meanwhile: the choice names a column, or a
    // column's place, that is gone, and no column of the new set is meant by it.
    if (chosen != 0 && columns == m_report->GetColumnsGeneration())
        ApplyHeaderMenuChoice(column, chosen);
}

// --- notifications -------------------------------------------------------------------------

void AbstractList::OnReportClick(const ReportItemNotify& notify)
{
    if (m_disabled || !notify.row)
        return;
    m_report->SetFocusedRow(notify.row);
    if (AbstractRecord* record = RecordOf(notify.row))
        record->OnClick(&notify, this);
}

void AbstractList::OnReportRClick(const ReportItemNotify& clicked)
{
    if (m_disabled || !clicked.row)
        return;
    // The menu key names a row, not a cell: the report gives the row's first shown cell, or
    // none when the row is not on screen, and that cell is often an icon without text. Copy
    // would then put an empty text over the clipboard: the row's first shown text stands
    // for it instead. A cell clicked with the mouse stays the one copied.
    const bool byKeyboard = std::exchange(m_menuByKeyboard, false);
    ReportItemNotify notify = clicked;
    if ((byKeyboard || !notify.item) && notify.row->GetRecord()) {
        ReportColumn* firstColumn = nullptr;
        ReportRecordItem* firstItem = nullptr;
        // With cells "", "Open" and "12:30" in the order shown, the loop first notes the empty
        // cell, then replaces it with "Open" and stops. If no cell has text, the first one found
        // is kept.
        for (ReportColumn* column : m_report->GetVisibleColumns()) {
            ReportRecordItem* item = notify.row->GetRecord()->GetItem(column->GetItemIndex());
            if (!item)
                continue;
            if (!firstItem) {
                firstColumn = column;
                firstItem = item;
            }
            if (!item->GetCaption().isEmpty()) {
                firstColumn = column;
                firstItem = item;
                break;
            }
        }
        if (firstItem) {
            notify.column = firstColumn;
            notify.item = firstItem;
            // The cell is no longer the one the report named, so a link index that belonged to the
            // old cell must not go with it.
            notify.hyperlink = -1;
        }
    }
    // Kept as text for OnCopy, which may run when the cell no longer exists.
    m_clickedText = notify.item ? notify.item->GetCaption() : QString();
    // A row that is already selected is left alone: focusing it could reduce a selection of
    // several rows to one, and the menu is meant for all of them.
    if (!m_report->IsRowSelected(notify.row))
        m_report->SetFocusedRow(notify.row);
    if (m_report->GetSelectedRows().size() > 1) {
        OnMultiSelectContextMenu(notify);
        return;
    }
    if (AbstractRecord* record = RecordOf(notify.row))
        record->OnContextMenu(&notify, this);
}

// By default several rows get the same menu as one, that of the clicked row's record.
void AbstractList::OnMultiSelectContextMenu(const ReportItemNotify& notify)
{
    if (AbstractRecord* record = RecordOf(notify.row))
        record->OnContextMenu(&notify, this);
}

void AbstractList::OnReportDblClick(const ReportItemNotify& notify)
{
    if (m_disabled || !notify.row)
        return;
    m_report->SetFocusedRow(notify.row);
    // The count is compared after the record has acted. Until the two are known to be equal,
    // notify.row must not be touched again.
    const unsigned rows = m_report->GetRowsGeneration();
    if (AbstractRecord* record = RecordOf(notify.row))
        record->OnDoubleClick(&notify, this);
    // The record's action may have refilled the list: the row is gone, and its place may
    // hold another record's row, which must not open or close.
    if (rows != m_report->GetRowsGeneration())
        return;
    if (m_doubleClickExpands && notify.row->HasChildren() && !notify.row->IsGroupRow())
        m_report->SetRowExpanded(notify.row, !notify.row->IsExpanded());
}

// Sorts keys three ways: characters go to the filter, other keys go to OnFilterChar while several
// rows are selected, and otherwise to the focused row's record.
void AbstractList::OnReportKeyDown(int virtualKey)
{
    if (m_disabled)
        return;
    // Codes 48 to 90, so digits and capital letters with the few codes between them. These stop
    // here even when filtering is not allowed; OnFilterChar is then the only one to see them.
    if ((virtualKey >= '0' && virtualKey <= 'Z') || virtualKey == 8) {
        OnFilterChar(virtualKey);
        if (!m_filteringAllowed)
            return;
        if (!m_filterBarVisible) {
            m_filterBarVisible = true;
            if (m_filterBar)
                m_filterBar->show();
            RecalcLayout();
        }
        if (FilterEdit* edit = GetFilterEdit()) {
            edit->setFocus();
            if (virtualKey == 8)
                edit->backspace();
            else
                edit->insert(QString(QChar(virtualKey)));
        }
        return;
    }
    if (m_report->GetSelectedRows().size() > 1) {
        OnFilterChar(virtualKey);
        return;
    }
    ReportRow* row = m_report->GetFocusedRow();
    if (!row)
        return;
    AbstractRecord* record = RecordOf(row);
    const unsigned rows = m_report->GetRowsGeneration();
    if (record)
        record->OnKeyDown(virtualKey, this);
    // As for a double click: a key that refilled the list leaves no row to look at.
    if (rows != m_report->GetRowsGeneration())
        return;
    if (virtualKey == 37 || virtualKey == 39) {
        if (row->IsGroupRow())
            ReportControl::SaveCollapsed(m_report, GetListName());
        if (GetListName() == kContactListName && row->HasChildren() && !row->IsGroupRow() &&
            record) {
            ReportControl::RememberExpansion(row, m_report);
            // Moving between open and closed counts as a click on the row: the notification is
            // made up from the record's first item and the first column.
            ReportItemNotify notify;
            notify.row = row;
            notify.item = record->GetItem(0);
            notify.column = m_report->FindColumn(0);
            record->OnClick(&notify, this);
        }
    }
}

void AbstractList::OnReportHyperlink(const ReportItemNotify& notify)
{
    if (m_disabled || !notify.row || !notify.column)
        return;
    if (AbstractRecord* record = RecordOf(notify.row))
        record->OnHyperlink(&notify, this);
}

void AbstractList::OnReportRowExpanded(ReportRow*)
{
    ReportRow* focused = m_report->GetFocusedRow();
    if (focused && focused->HasChildren()) {
        if (AbstractRecord* record = RecordOf(focused))
            record->OnExpand();
    }
    // The contact list is left out here, as OnReportKeyDown keeps its expanded rows through
    // RememberExpansion.
    if (GetListName() != kContactListName)
        ReportControl::SaveCollapsed(m_report, GetListName());
}

void AbstractList::OnReportSelectionChanged()
{
    if (m_report->GetSelectedRows().size() > 1)
        OnMultiSelect();
}

// Enter acts as a double click on the focused row. The record gets a null notification, so an
// OnDoubleClick override must not read it unchecked. False means nothing was done and the key may
// go on to others.
bool AbstractList::OnEnter()
{
    if (m_disabled)
        return false;
    AbstractRecord* record = RecordOf(m_report->GetFocusedRow());
    if (!record)
        return false;
    record->OnDoubleClick(nullptr, this);
    return true;
}

bool AbstractList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_report->header()->viewport()) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            if (OnHeaderFieldDrag(event))
                return true;
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            TrackHeaderDragOut(event);
            break;
        default:
            break;
        }
        // Header events end here, so the checks below deal with the report and its viewport only.
        return QWidget::eventFilter(watched, event);
    }
    // The veil is the report's sibling and not its child, so it does not follow by itself when the
    // report is moved or resized.
    if (watched == m_report && m_dimOverlay &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        m_dimOverlay->setGeometry(m_report->geometry());
    // The report's own menu handling runs after this: it is told which way its menu came.
    if ((watched == m_report || watched == m_report->viewport()) &&
        event->type() == QEvent::ContextMenu)
        m_menuByKeyboard =
            static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard;
    if (watched == m_report && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The row took the key: the default button of a dialog around the list must not
        // act on it as well (a second join, a second transfer).
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // The double click may close the list. After that only this pointer may be consulted,
            // and the key is still reported as handled.
            const QPointer<AbstractList> self(this);
            if (OnEnter()) {
                // The row's key operation sees the Enter as for any other key.
                if (self)
                    OnReportKeyDown(13);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Splits "kind:value", dropping whatever follows a second colon: "sip:100:x" calls "100". Any
// other kind opens a chat with the value and the kind. Text without a colon is all kind with an
// empty value, so a bare "sip" does nothing.
void AbstractList::OnCallLink(const std::string& text)
{
    const std::size_t colon = text.find(':');
    const std::string kind = text.substr(0, colon);
    std::string value;
    if (colon != std::string::npos) {
        const std::string rest = text.substr(colon + 1);
        value = rest.substr(0, rest.find(':'));
    }
    if (kind == "sip") {
        if (!value.empty())
            GetCallLinkPort().CallNumber(value);
        return;
    }
    GetCallLinkPort().OpenChat(value, kind);
}

// Copies the text noted at the last right click, cleaned in the same way as in the record's own
// menu.
void AbstractList::OnCopy()
{
    CopyTextToClipboard(CopiedCellText(m_clickedText).toStdString());
}

} // namespace vexlo
