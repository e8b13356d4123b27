#include "administration/ui/list_manager_dlg.h"

#include "controls/report_control.h"
#include "core/host_window.h"
#include "core/message_box.h"
#include "core/rights.h"
#include "core/session_services.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/plain_text.h"
#include "platform/win/message.h"
#include "server/session_context.h"

#include <QAction>
#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QToolBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace vexlo {

namespace {

constexpr std::uint32_t kNoPermissionTextId = 33211;
constexpr std::uint32_t kPublishQuestionId = 994;
constexpr std::uint32_t kExportHeadingId = 484;
constexpr std::uint32_t kDeleteHeadingId = 489;
constexpr std::uint32_t kUploadHeadingId = 487;
constexpr std::uint32_t kExportFailedTextId = 466;
// "The list was not published: the server's copy already carries the highest version ..."
constexpr std::uint32_t kVersionExhaustedTextId = 61560;
// "The newest copy of this list could not be fetched from the server, so the list shows ..."
constexpr std::uint32_t kLocalCopyShownTextId = 61558;
constexpr int kGroupRole = Qt::UserRole + 1;
// "Your changes to the entry were not kept: the list was read again from the server's copy ..."
constexpr std::uint32_t kEditedRowGoneTextId = 61562;
// "Not every entry you chose was removed: the list was read again from the server's copy ..."
constexpr std::uint32_t kRemovedRowGoneTextId = 61634;
// "The entry stays a group: it holds entries, and only a group can hold them. ..."
constexpr std::uint32_t kGroupWithEntriesKeptTextId = 61629;
// The right the update check asks for, here as in the main window.
constexpr const char* kUpdateRight = "DASHBOARDS_VIEW_INSTALL";

// The Help commands that the main window carries out, as from its own menu.
constexpr int kMainWindowCommands[] = {kCmdListWelcomeScreen,  kCmdListTipOfTheDay,
                                       kCmdListCheckForUpdate, kCmdListDiagnostics,
                                       kCmdListReportProblem,  kCmdListAbout};

bool IsMainWindowCommand(int command)
{
    return std::find(std::begin(kMainWindowCommands), std::end(kMainWindowCommands), command) !=
           std::end(kMainWindowCommands);
}

// The watches of rows open in an editor (main thread).
std::vector<ListManagerDlg::RowWatch*>& Watches()
{
    static std::vector<ListManagerDlg::RowWatch*> watches;
    return watches;
}

// A list row that tells the watches when it goes (its children, going with it, tell too).
class ListRow final : public QTreeWidgetItem
{
public:
    ~ListRow() override { ListManagerDlg::RowWatch::Forget(this); }
};

// Shows the rows that match, and their parents; true when this row or one below matches. A
// row matches when each word of the filter is found in one of its columns, as in the other
// lists' filters: a blank typed before, after or alone (no words) must not empty the list.
// Letter case is compared as text, not as bytes: the lists are written in every script, and
// an operator typing "über" looks for "Über uns" too.
bool ApplyFilter(QTreeWidgetItem* item, const QStringList& words)
{
    bool any = false;
    for (int i = 0; i < item->childCount(); ++i)
        any = ApplyFilter(item->child(i), words) || any;
    const bool own = std::all_of(words.begin(), words.end(), [item](const QString& word) {
        for (int column = 0; column < item->columnCount(); ++column) {
            if (FilterComparable(item->text(column)).contains(word, Qt::CaseInsensitive))
                return true;
        }
        return false;
    });
    item->setHidden(!(own || any));
    return own || any;
}

// The rows "Remove" takes: those the list shows as selected. A row the filter hides (or whose
// group it hides) is not seen by the operator, and the focus alone marks nothing: the question
// names no row, so it could only be answered for what is shown.
std::vector<QTreeWidgetItem*> RowsToRemove(const QTreeWidget* tree)
{
    std::vector<QTreeWidgetItem*> rows;
    for (QTreeWidgetItem* item : tree->selectedItems()) {
        bool shown = true;
        for (const QTreeWidgetItem* up = item; up && shown; up = up->parent())
            shown = !up->isHidden();
        if (shown)
            rows.push_back(item);
    }
    // A selected row inside another selected row goes with its parent.
    std::vector<QTreeWidgetItem*> outer = rows;
    std::erase_if(outer, [&](const QTreeWidgetItem* item) {
        for (const QTreeWidgetItem* up = item->parent(); up; up = up->parent())
            if (std::find(rows.begin(), rows.end(), up) != rows.end())
                return true;
        return false;
    });
    return outer;
}

// A row as the list shows it: the text of every column and whether it is a group, with the rows
// inside it, and the columns of the rows it sits in.
struct ShownRow
{
    std::vector<QString> cells;
    bool group = false;
    std::vector<ShownRow> children;
    bool operator==(const ShownRow&) const = default;
};

std::vector<QString> Cells(const QTreeWidgetItem* item)
{
    std::vector<QString> cells;
    for (int column = 0; column < item->columnCount(); ++column)
        cells.push_back(item->text(column));
    return cells;
}

ShownRow ShownRowOf(const QTreeWidgetItem* item)
{
    ShownRow row;
    row.cells = Cells(item);
    row.group = ListManagerDlg::IsGroup(item);
    for (int i = 0; i < item->childCount(); ++i)
        row.children.push_back(ShownRowOf(item->child(i)));
    return row;
}

std::vector<std::vector<QString>> PlaceOf(const QTreeWidgetItem* item)
{
    std::vector<std::vector<QString>> place;
    for (const QTreeWidgetItem* up = item->parent(); up; up = up->parent())
        place.push_back(Cells(up));
    return place;
}

using RowsByCells = std::map<std::vector<QString>, std::vector<QTreeWidgetItem*>>;

// Every row of the list under the text of its columns, in the list's order: one pass, so that
// finding the rows shown alike to each of many stays cheap in a long list.
RowsByCells RowsOfCells(QTreeWidget* tree)
{
    RowsByCells rows;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        rows[Cells(*it)].push_back(*it);
    return rows;
}

// Every row of the list shown as `shown` at the place `place`, in the list's order.
std::vector<QTreeWidgetItem*> SameRows(const RowsByCells& rows, const ShownRow& shown,
                                       const std::vector<std::vector<QString>>& place)
{
    std::vector<QTreeWidgetItem*> same;
    if (const auto found = rows.find(shown.cells); found != rows.end()) {
        for (QTreeWidgetItem* item : found->second) {
            if (ShownRowOf(item) == shown && PlaceOf(item) == place)
                same.push_back(item);
        }
    }
    return same;
}

bool SitsInAny(const QTreeWidgetItem* item, const std::vector<QTreeWidgetItem*>& rows)
{
    for (const QTreeWidgetItem* up = item->parent(); up; up = up->parent()) {
        if (std::find(rows.begin(), rows.end(), up) != rows.end())
            return true;
    }
    return false;
}

// The row OK hands over in select mode: the focused one, and only while the list shows it
// selected. The focus alone (the list puts it on a row when it gets the keyboard, a Ctrl+click
// leaves it on a row it deselected) or a row the filter hides is nothing the operator chose,
// and its text would replace what was typed in the chat's input.
const QTreeWidgetItem* ChosenRow(const QTreeWidget* tree)
{
    const QTreeWidgetItem* row = tree->currentItem();
    if (!row || !row->isSelected())
        return nullptr;
    for (const QTreeWidgetItem* up = row; up; up = up->parent()) {
        if (up->isHidden())
            return nullptr;
    }
    return row;
}

} // namespace

ListManagerDlg::ListManagerDlg(std::uint32_t templateId, const QString& title,
                               const QStringList& columns, const std::vector<int>& widths,
                               QWidget* parent)
    : Dialog(templateId, parent)
{
    platform::ui::SetPlainWindowTitle(this, title);
    auto* layout = new QVBoxLayout(this);
    auto* menuBar = new QMenuBar(this);
    auto* toolBar = new QToolBar(QStringLiteral("Standard"), this);
    layout->setMenuBar(menuBar);
    auto add = [&](QMenu* menu, int id, const char* text, QKeySequence keys = {}) {
        QAction* action = menu->addAction(QString::fromUtf8(text));
        action->setShortcut(keys);
        connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
        m_actions[id] = action;
    };
    QMenu* file = menuBar->addMenu(QStringLiteral("&File"));
    add(file, kCmdListSave, "&Save", QKeySequence(Qt::CTRL | Qt::Key_S));
    add(file, kCmdListSaveToFile, "&Save To File");
    add(file, kCmdListPublish, "&Publish");
    add(file, kCmdListImport, "&Import");
    file->addSeparator();
    add(file, kCmdListClose, "&Close");
    QMenu* edit = menuBar->addMenu(QStringLiteral("&Edit"));
    add(edit, kCmdListAdd, "A&dd", QKeySequence(Qt::CTRL | Qt::Key_N));
    add(edit, kCmdListEdit, "&Edit", QKeySequence(Qt::CTRL | Qt::Key_E));
    add(edit, kCmdListRemove, "Re&move", QKeySequence(Qt::Key_Delete));
    edit->addSeparator();
    add(edit, kCmdListExpandAll, "E&xpand All");
    add(edit, kCmdListCollapseAll, "&Collapse All");
    QMenu* help = menuBar->addMenu(QStringLiteral("&Help"));
    add(help, kCmdListContents, "&Contents");
    add(help, kCmdListWelcomeScreen, "&Welcome screen");
    add(help, kCmdListTipOfTheDay, "&Tip of the day...");
    add(help, kCmdListCheckForUpdate, "C&heck for Update");
    add(help, kCmdListDiagnostics, "&Diagnostics...");
    add(help, kCmdListReportProblem, "&Report a Problem");
    help->addSeparator();
    add(help, kCmdListAbout, "&About...");
    for (int id : {kCmdListSave, kCmdListAdd, kCmdListEdit, kCmdListRemove, kCmdListPublish,
                   kCmdListImport, kCmdListContents})
        toolBar->addAction(m_actions[id]);
    layout->addWidget(toolBar);

    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(platform::ui::NewPlainLabel(QStringLiteral("Filter:"), this));
    m_filter = new QLineEdit(this);
    filterRow->addWidget(m_filter, 1);
    layout->addLayout(filterRow);
    connect(m_filter, &QLineEdit::textChanged, this,
            [this](const QString& text) { SetFilterText(text.toStdString()); });

    m_tree = new QTreeWidget(this);
    m_tree->setColumnCount(static_cast<int>(columns.size()));
    m_tree->setHeaderLabels(columns);
    for (std::size_t i = 0; i < widths.size(); ++i)
        m_tree->header()->resizeSection(static_cast<int>(i), widths[i]);
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(m_tree, 1);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (m_manage)
            RunCommand(kCmdListEdit);
        // A double click on a group opens or closes it, as in any tree: taken as OK, it
        // would close the list with the group's text (mostly none) instead of its entries.
        else if (!IsGroup(item))
            OnOK();
    });
    connect(m_tree, &QTreeWidget::customContextMenuRequested, this,
            [this, edit](const QPoint& at) { edit->exec(m_tree->viewport()->mapToGlobal(at)); });
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { UpdateCommands(); });
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateCommands(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    platform::ui::SetDlgCtrlID(m_ok, IDOK);
    m_ok->setDefault(true);
    buttons->addWidget(m_ok);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });

    m_timer.setInterval(500);
    connect(&m_timer, &QTimer::timeout, this, &ListManagerDlg::UpdateCommands);
    resize(900, 560);
}

ListManagerDlg::~ListManagerDlg() = default;

bool ListManagerDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    m_tree->clear();
    m_timer.start();
    UpdateCommands();
    Document().SetLoadListener(this);
    Document().Load();
    return true;
}

void ListManagerDlg::BeforeLoadRead()
{
    // The list was emptied at the opening: every row in it now is the operator's.
    while (m_tree->topLevelItemCount() > 0)
        m_earlyRows.push_back(m_tree->takeTopLevelItem(0));
}

void ListManagerDlg::AfterLoadRead()
{
    if (m_earlyRows.empty())
        return;
    std::vector<QTreeWidgetItem*> rows;
    rows.swap(m_earlyRows);
    KeepEarlyRows(std::move(rows));
    // Taken out and put back, a row forgets it was open.
    std::vector<QTreeWidgetItem*> open{m_tree->invisibleRootItem()};
    while (!open.empty()) {
        QTreeWidgetItem* item = open.back();
        open.pop_back();
        if (item->childCount() > 0 || IsGroup(item))
            item->setExpanded(true);
        for (int i = 0; i < item->childCount(); ++i)
            open.push_back(item->child(i));
    }
    AfterChange();
}

void ListManagerDlg::KeepEarlyRows(std::vector<QTreeWidgetItem*> rows)
{
    for (QTreeWidgetItem* row : rows)
        m_tree->addTopLevelItem(row);
}

bool ListManagerDlg::IsGroup(const QTreeWidgetItem* item)
{
    return item && item->data(0, kGroupRole).toBool();
}

XmlTreeRow ListManagerDlg::TreeRowOf(const QTreeWidgetItem* item)
{
    XmlTreeRow row{Cell(item, 0), Cell(item, 1), IsGroup(item), {}};
    for (int i = 0; i < item->childCount(); ++i)
        row.children.push_back(TreeRowOf(item->child(i)));
    return row;
}

std::string ListManagerDlg::Cell(const QTreeWidgetItem* item, int column)
{
    return item->text(column).toStdString();
}

void ListManagerDlg::SetGroup(QTreeWidgetItem* item, bool group)
{
    item->setData(0, kGroupRole, group);
    QFont font = item->font(0);
    font.setBold(group);
    item->setFont(0, font);
}

QAction* ListManagerDlg::GetAction(int command) const
{
    const auto it = m_actions.find(command);
    return it == m_actions.end() ? nullptr : it->second;
}

ListManagerDlg::RowWatch::RowWatch(QTreeWidgetItem* row) : m_row(row)
{
    Watches().push_back(this);
}

ListManagerDlg::RowWatch::~RowWatch()
{
    std::erase(Watches(), this);
}

void ListManagerDlg::RowWatch::Forget(const QTreeWidgetItem* row)
{
    for (RowWatch* watch : Watches()) {
        if (watch->m_row == row)
            watch->m_row = nullptr;
    }
}

void ListManagerDlg::TellEditedRowGone()
{
    ShowMessageBoxById(kEditedRowGoneTextId, MB_OK, this, kInformationHeadingId, true);
}

void ListManagerDlg::ApplyEditedGroup(QTreeWidgetItem* row, bool group)
{
    // The stored list nests entries only inside groups: the entries of a plain entry would be
    // read back beside it, in the group that holds it, and the list would change unseen.
    if (!group && row->childCount() > 0) {
        SetGroup(row, true);
        ShowMessageBoxById(kGroupWithEntriesKeptTextId, MB_OK, this, kInformationHeadingId, true);
        return;
    }
    SetGroup(row, group);
}

QTreeWidgetItem* ListManagerDlg::MakeRow(QTreeWidgetItem* parent,
                                         const std::vector<std::string>& cells, bool group)
{
    auto* item = new ListRow;
    for (std::size_t i = 0; i < cells.size(); ++i)
        item->setText(static_cast<int>(i), QString::fromStdString(cells[i]));
    SetGroup(item, group);
    if (parent) {
        parent->addChild(item);
        parent->setExpanded(true);
    } else {
        m_tree->addTopLevelItem(item);
    }
    if (group)
        item->setExpanded(true);
    return item;
}

bool ListManagerDlg::HasManageRight() const
{
    return HasRight(RightName());
}

bool ListManagerDlg::IsCommandEnabled(int command) const
{
    const bool right = HasManageRight();
    const bool ready = GetSessionServices().IsSessionReady();
    switch (command) {
    case kCmdListSave:
    case kCmdListSaveToFile:
        return right;
    case kCmdListPublish:
    case kCmdListImport:
    case kCmdListAdd:
        return right && ready;
    case kCmdListEdit:
        return right && m_tree->currentItem();
    case kCmdListRemove:
        return right && !RowsToRemove(m_tree).empty();
    case kCmdListClose:
    case kCmdListExpandAll:
    case kCmdListCollapseAll:
    case kCmdListContents:
    case kCmdListWelcomeScreen:
    case kCmdListTipOfTheDay:
    case kCmdListDiagnostics:
    case kCmdListReportProblem:
    case kCmdListAbout:
        return true;
    case kCmdListCheckForUpdate:
        return HasRight(kUpdateRight) && ready;
    default:
        return false;
    }
}

void ListManagerDlg::UpdateCommands()
{
    for (const auto& [id, action] : m_actions)
        action->setEnabled(IsCommandEnabled(id));
}

void ListManagerDlg::RunCommand(int command)
{
    if (!IsCommandEnabled(command)) {
        // Rights can be withdrawn while the window is open: ask again, say why.
        if (command == kCmdListCheckForUpdate ? !HasRight(kUpdateRight) : !HasManageRight())
            ShowMessageBoxById(kNoPermissionTextId, MB_OK, this);
        return;
    }
    if (IsMainWindowCommand(command)) {
        // Posted: the main window's command may open a window of its own, which must not run
        // inside this command.
        platform::PostMessage(GetMainWindow(), platform::WM_COMMAND,
                              static_cast<platform::WPARAM>(command), 0);
        return;
    }
    // Opened from a chat window, the list goes with it when that closes while a window of a
    // command is open (a sign-out): nothing is left to refresh then.
    const QPointer<ListManagerDlg> alive(this);
    switch (command) {
    case kCmdListSave:
        SaveDocument();
        break;
    case kCmdListSaveToFile:
        // A failed write is reported by the export itself; Cancel says nothing.
        Document().Export(this);
        break;
    case kCmdListPublish:
        OnPublish();
        break;
    case kCmdListImport: {
        const bool imported = Document().Import(this);
        if (!alive)
            return;
        if (imported)
            AfterImport();
        Refilter();
        break;
    }
    case kCmdListClose:
        OnOK();
        break;
    case kCmdListAdd:
        OnAdd();
        break;
    case kCmdListEdit:
        OnEdit();
        break;
    case kCmdListRemove:
        OnRemove();
        break;
    case kCmdListExpandAll:
        m_tree->expandAll();
        break;
    case kCmdListCollapseAll:
        m_tree->collapseAll();
        break;
    case kCmdListContents:
        GetSessionContext().OpenManual();
        break;
    default:
        break;
    }
    if (alive)
        UpdateCommands();
}

void ListManagerDlg::Refilter()
{
    ApplyFilter(m_tree->invisibleRootItem(), FilterComparable(QString::fromStdString(m_filterText))
                                                 .split(QLatin1Char(' '), Qt::SkipEmptyParts));
}

bool ListManagerDlg::SaveDocument()
{
    if (Document().Save())
        return true;
    ShowFileNotWritten(Document().GetLocalPath(), this);
    return false;
}

void ListManagerDlg::AfterChange()
{
    SaveDocument();
    Refilter();
}

void ListManagerDlg::OnRemove()
{
    // The answer is for the rows shown selected when it was asked. The list may be read again
    // while the question is open (the opening's late answer, a download): the rows it selects
    // then, such as the entry the window was opened to show, were never asked about.
    struct Asked
    {
        Asked(const RowsByCells& rows, QTreeWidgetItem* item)
            : watch(item), shown(ShownRowOf(item)), place(PlaceOf(item))
        {
            const std::vector<QTreeWidgetItem*> same = SameRows(rows, shown, place);
            count = same.size();
            ordinal =
                static_cast<std::size_t>(std::find(same.begin(), same.end(), item) - same.begin());
        }
        RowWatch watch;
        ShownRow shown;
        std::vector<std::vector<QString>> place;
        // Which of the rows shown alike at its place it was, and how many there were.
        std::size_t ordinal = 0;
        std::size_t count = 0;
    };
    std::deque<Asked> asked;
    const std::vector<QTreeWidgetItem*> toRemove = RowsToRemove(m_tree);
    if (!toRemove.empty()) {
        const RowsByCells shownRows = RowsOfCells(m_tree);
        for (QTreeWidgetItem* item : toRemove)
            asked.emplace_back(shownRows, item);
    }
    if (asked.empty())
        return;
    if (ShowMessageBoxById(DeleteQuestionId(), MB_YESNO, this, kDeleteHeadingId) != IDYES)
        return;
    // A download read the whole list over: a row it brought back as it was shown, at the same
    // place, is the one asked about. One that changed (or was joined into a listed one) is not
    // there to remove, and what took its place was not asked about. Of rows shown alike, the
    // one at the asked one's turn goes; when their number changed, which of them was asked
    // about is unknown and none goes. All are found before any goes, which would shift them.
    std::vector<QTreeWidgetItem*> chosen;
    bool gone = false;
    std::optional<RowsByCells> rowsNow;
    for (const Asked& row : asked) {
        if (QTreeWidgetItem* item = row.watch.Row()) {
            chosen.push_back(item);
            continue;
        }
        if (!rowsNow)
            rowsNow = RowsOfCells(m_tree);
        const std::vector<QTreeWidgetItem*> same = SameRows(*rowsNow, row.shown, row.place);
        if (same.size() == row.count && row.ordinal < same.size())
            chosen.push_back(same[row.ordinal]);
        else
            gone = true;
    }
    // A row goes once, and a row inside another chosen one goes with it.
    std::vector<QTreeWidgetItem*> outer;
    for (QTreeWidgetItem* item : chosen) {
        if (std::find(outer.begin(), outer.end(), item) == outer.end() && !SitsInAny(item, chosen))
            outer.push_back(item);
    }
    for (QTreeWidgetItem* item : outer)
        delete item;
    AfterChange();
    if (gone)
        ShowMessageBoxById(kRemovedRowGoneTextId, MB_OK, this, kInformationHeadingId, true);
}

void ListManagerDlg::OnPublish()
{
    if (ShowMessageBoxById(kPublishQuestionId, MB_YESNO, this, kExportHeadingId) != IDYES)
        return;
    // The server's copy already has the highest version there is: no colleague could fetch a
    // newer one, and the upload would only pass for done.
    if (!Document().CanRaiseVersion()) {
        ShowMessageBoxById(kVersionExhaustedTextId, MB_OK, this, kUploadHeadingId, true);
        return;
    }
    // The rows that could be read of a damaged copy would take the place of the server's
    // whole list: it is fetched first, at the next opening.
    if (Document().HoldsDamagedCopyOnly()) {
        ShowMessageBoxById(kLocalCopyShownTextId, MB_OK, this, kUploadHeadingId, true);
        return;
    }
    // A refused start (or a failed save before it) gets no answer from the server: say it
    // here, as the answer of a failed upload would.
    if (!Document().Upload())
        ShowMessageBoxById(kExportFailedTextId, MB_OK, this, kUploadHeadingId, true);
}

void ListManagerDlg::SetFilterText(const std::string& text)
{
    if (text == m_filterText)
        return;
    m_filterText = text;
    m_tree->expandAll();
    Refilter();
}

void ListManagerDlg::OnOK()
{
    const QTreeWidgetItem* row = ChosenRow(m_tree);
    m_result = row ? Cell(row, 1) : std::string();
    m_timer.stop();
    EndDialog(IDOK);
}

} // namespace vexlo
