#include "controls/abstract_list.h"
#include "controls/clipboard.h"
#include "core/program_log.h"
#include "core/texts.h"
#include "core/url_opener.h"
#include "platform/registry/registry.h"
#include "server/session_context.h"
#include "tests/support/qt_app.h"
#include "tests/support/recorded_boxes.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

using namespace vexlo;

namespace {

// A row that records what the list asked of it.
class Row final : public AbstractRecord
{
public:
    explicit Row(std::vector<std::string>* calls) : m_calls(calls) {}
    void OnClick(const ReportItemNotify*, AbstractList*) override { Record("click"); }
    void OnDoubleClick(const ReportItemNotify* notify, AbstractList*) override
    {
        Record(notify ? "double" : "enter");
    }
    void OnKeyDown(int key, AbstractList*) override { Record("key " + std::to_string(key)); }

private:
    void Record(const std::string& what) { m_calls->push_back(GetId() + " " + what); }
    std::vector<std::string>* m_calls;
};

class TestList final : public AbstractList
{
public:
    explicit TestList(bool filtering)
    {
        m_filteringAllowed = filtering;
        m_layoutPersistence = true;
        m_minimumWidths = true;
    }
    void CreateReport() override
    {
        ReportControl& report = GetReport();
        report.AddColumn(new ReportColumn(0, QStringLiteral("Name"), 120));
        report.AddColumn(new ReportColumn(1, QStringLiteral("Address"), 150));
        report.AddColumn(new ReportColumn(2, QStringLiteral("Note"), 90))->SetMinWidth(95);
        report.AddColumn(new ReportColumn(3, QString(), 20));
    }
    std::string GetLayoutName() const override { return "TestListLayout"; }
    std::string GetListName() const override { return "TestList"; }
    void OnFilterChar(int key) override { filterChars.push_back(key); }

    void AddRow(const std::string& id, const QString& address)
    {
        auto* row = GetReport().AddRecord(new Row(&calls));
        row->SetId(id);
        row->AddItem(new RecordItemText(QString::fromStdString(id)));
        row->AddItem(new RecordItemText(address))->SetHyperlink(true);
        row->AddItem(new RecordItemText(QStringLiteral("note")));
        row->AddItem(new RecordItemText(QString()));
    }

    std::vector<int> filterChars;
    std::vector<std::string> calls;
};

class ListFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { test::EnsureQApplication(); }

    void Make(bool filtering)
    {
        list = std::make_unique<TestList>(filtering);
        list->resize(500, 300);
        list->OnInitDialog();
        list->AddRow("ann", QStringLiteral("https://ann.example/ page"));
        list->AddRow("ben", QStringLiteral("javascript:alert(1)"));
        ReportControl::Repopulate(&list->GetReport());
        list->show();
        QApplication::processEvents();
    }

    void TearDown() override { SetListMenuTracker(nullptr); }

    void Type(int key, const QString& text = {})
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(&list->GetReport(), &press);
    }

    ReportItemNotify NotifyOn(int rowIndex, int itemIndex, int hyperlink = -1)
    {
        ReportControl& report = list->GetReport();
        ReportItemNotify notify;
        notify.row = report.GetRow(rowIndex);
        notify.column = report.FindColumn(itemIndex);
        notify.item = notify.row->GetRecord()->GetItem(itemIndex);
        notify.hyperlink = hyperlink;
        return notify;
    }

    std::unique_ptr<TestList> list;
};

// --- the header menu -------------------------------------------------------------------------

// What a header-menu choice leaves: visibility per column, sort, groups, band, alignment.
struct MenuCase
{
    const char* name;
    int column; // the right-clicked column's item index
    int choice;
    std::vector<bool> visible;
    int sortColumn; // -1: none
    bool ascending;
    std::vector<int> groups;
    bool groupBy;
    ReportAlignment alignment; // of the clicked column
};

void PrintTo(const MenuCase& value, std::ostream* out)
{
    *out << value.name;
}

class HeaderMenuTest : public ListFixture, public ::testing::WithParamInterface<MenuCase>
{
};

TEST_P(HeaderMenuTest, ChoiceGivesColumnState)
{
    Make(true);
    const MenuCase& c = GetParam();
    ReportControl& report = list->GetReport();
    ReportColumn* column = report.FindColumn(c.column);
    // The menu offers the choice, enabled.
    const std::unique_ptr<QMenu> menu = list->BuildHeaderMenu(column);
    bool offered = false;
    std::function<void(QMenu*)> find = [&](QMenu* m) {
        for (QAction* action : m->actions()) {
            if (action->menu())
                find(action->menu());
            else if (action->data().toInt() == c.choice && action->isEnabled())
                offered = true;
        }
    };
    find(menu.get());
    EXPECT_TRUE(offered);

    list->ApplyHeaderMenuChoice(column, c.choice);
    std::vector<bool> visible;
    for (int i = 0; i < report.GetColumnCount(); ++i)
        visible.push_back(report.GetColumn(i)->IsVisible());
    EXPECT_EQ(visible, c.visible);
    if (c.sortColumn < 0) {
        EXPECT_TRUE(report.GetSortOrder().empty());
    } else {
        ASSERT_EQ(report.GetSortOrder().size(), 1u);
        EXPECT_EQ(report.GetSortOrder()[0].column->GetItemIndex(), c.sortColumn);
        EXPECT_EQ(report.GetSortOrder()[0].ascending, c.ascending);
    }
    std::vector<int> groups;
    for (const ReportOrder& order : report.GetGroupsOrder())
        groups.push_back(order.column->GetItemIndex());
    EXPECT_EQ(groups, c.groups);
    EXPECT_EQ(report.IsGroupByVisible(), c.groupBy);
    EXPECT_EQ(column->GetAlignment(), c.alignment);
}

using A = ReportAlignment;
INSTANTIATE_TEST_SUITE_P(
    Choices, HeaderMenuTest,
    ::testing::Values(
        MenuCase{"RemoveColumn", 1, 1, {true, false, true, true}, -1, true, {}, false, A::Left},
        MenuCase{"SortAscending", 1, 2, {true, true, true, true}, 1, true, {}, false, A::Left},
        MenuCase{"SortDescending", 2, 3, {true, true, true, true}, 2, false, {}, false, A::Left},
        MenuCase{"GroupByThisField", 1, 4, {true, true, true, true}, -1, true, {1}, true, A::Left},
        MenuCase{"GroupByBox", 0, 5, {true, true, true, true}, -1, true, {}, true, A::Left},
        MenuCase{"ArrangeByOtherColumn",
                 0,
                 AbstractList::kArrangeByBase + 2,
                 {true, true, true, true},
                 2,
                 true,
                 {},
                 false,
                 A::Left},
        MenuCase{"AlignRight", 0, 202, {true, true, true, true}, -1, true, {}, false, A::Right},
        MenuCase{"AlignCentre", 2, 203, {true, true, true, true}, -1, true, {}, false, A::Center},
        MenuCase{"HideThroughColumnsList",
                 0,
                 AbstractList::kColumnsBase + 2,
                 {true, true, false, true},
                 -1,
                 true,
                 {},
                 false,
                 A::Left}),
    [](const ::testing::TestParamInfo<MenuCase>& info) { return info.param.name; });

TEST_F(ListFixture, ShowInGroupsGroupsByTheSortColumnAndBlocksGroupByThisField)
{
    Make(true);
    ReportControl& report = list->GetReport();
    list->ApplyHeaderMenuChoice(report.FindColumn(0), AbstractList::kSortAscending);
    list->ApplyHeaderMenuChoice(report.FindColumn(0), AbstractList::kArrangeByBase + 4);
    EXPECT_TRUE(report.IsShowItemsInGroups());
    ASSERT_FALSE(report.GetTopRows().empty());
    EXPECT_TRUE(report.GetTopRows().front()->IsGroupRow());
    const std::unique_ptr<QMenu> menu = list->BuildHeaderMenu(report.FindColumn(0));
    for (QAction* action : menu->actions()) {
        if (action->data().toInt() == AbstractList::kGroupByThis) {
            EXPECT_FALSE(action->isEnabled());
        }
    }
}

// The contact list has a column per property the server defines, hundreds of them maybe:
// every entry of the header menu still does what it says, whatever the number of columns.
TEST_F(ListFixture, HeaderMenuEntriesKeepTheirMeaningWithHundredsOfColumns)
{
    Make(true);
    ReportControl& report = list->GetReport();
    for (int item = 4; item < 450; ++item)
        report.AddColumn(new ReportColumn(item, QStringLiteral("Field %1").arg(item), 40));
    ReportColumn* clicked = report.FindColumn(0);
    const std::unique_ptr<QMenu> menu = list->BuildHeaderMenu(clicked);
    // The entries of a submenu by their texts.
    const auto entries = [&](const QString& submenu) {
        std::map<QString, int> ids;
        for (QAction* action : menu->actions()) {
            if (action->menu() && action->text() == submenu) {
                for (QAction* entry : action->menu()->actions())
                    ids[entry->text()] = entry->data().toInt();
            }
        }
        return ids;
    };
    const std::map<QString, int> arrange = entries(QString::fromStdString(LoadResString(231)));
    const std::map<QString, int> columns = entries(QString::fromStdString(LoadResString(232)));

    for (const int item : {101, 102, 150, 420}) {
        SCOPED_TRACE(item);
        const QString caption = QStringLiteral("Field %1").arg(item);
        ASSERT_EQ(arrange.count(caption), 1u);
        list->ApplyHeaderMenuChoice(clicked, arrange.at(caption));
        ASSERT_EQ(report.GetSortOrder().size(), 1u);
        EXPECT_EQ(report.GetSortOrder()[0].column->GetItemIndex(), item);
        EXPECT_EQ(clicked->GetAlignment(), ReportAlignment::Left);
        for (int i = 0; i < report.GetColumnCount(); ++i)
            EXPECT_TRUE(report.GetColumn(i)->IsVisible()) << i;
    }
    const QString showInGroups = QString::fromStdString(LoadResString(218));
    ASSERT_EQ(arrange.count(showInGroups), 1u);
    list->ApplyHeaderMenuChoice(clicked, arrange.at(showInGroups));
    EXPECT_TRUE(report.IsShowItemsInGroups());
    EXPECT_EQ(clicked->GetAlignment(), ReportAlignment::Left);

    // The columns list still hides the column it names.
    list->ApplyHeaderMenuChoice(clicked, columns.at(QStringLiteral("Field 300")));
    EXPECT_FALSE(report.FindColumn(300)->IsVisible());
    EXPECT_TRUE(report.FindColumn(20)->IsVisible());
}

TEST_F(ListFixture, FieldChooserListsHiddenColumnsAndShowsThemAgain)
{
    Make(true);
    ReportControl& report = list->GetReport();
    list->ApplyHeaderMenuChoice(report.FindColumn(1), AbstractList::kRemoveColumn);
    list->ApplyHeaderMenuChoice(report.FindColumn(1), AbstractList::kFieldChooser);
    ASSERT_NE(list->GetChooserList(), nullptr);
    EXPECT_TRUE(list->GetFieldChooser()->isVisible());
    ASSERT_EQ(list->GetChooserList()->count(), 1);
    EXPECT_EQ(list->GetChooserList()->item(0)->text(), QStringLiteral("Address"));
    emit list->GetChooserList()->itemDoubleClicked(list->GetChooserList()->item(0));
    EXPECT_TRUE(report.FindColumn(1)->IsVisible());
    EXPECT_EQ(list->GetChooserList()->count(), 0);
    EXPECT_FALSE(list->ShowFieldChooser());
}

// Fields go between the header and the chooser by dragging: a header column dropped on the
// chooser goes into it, a field dragged from the chooser onto the header comes back at the
// place it was dropped.
TEST_F(ListFixture, FieldsAreDraggedBetweenTheHeaderAndTheChooser)
{
    Make(true);
    ReportControl& report = list->GetReport();
    list->ApplyHeaderMenuChoice(report.FindColumn(0), AbstractList::kFieldChooser);
    QListWidget* chooser = list->GetChooserList();
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(list->GetFieldChooser()->isVisible());
    ASSERT_EQ(chooser->count(), 0);
    QHeaderView* header = report.header();
    QWidget* band = header->viewport();

    // "Address" pressed in the header, released over the chooser.
    const QPoint onAddress(header->sectionViewportPosition(1) + 5, band->height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, onAddress, band->mapToGlobal(onAddress),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(band, &press);
    const QPoint overChooser = chooser->mapToGlobal(chooser->rect().center());
    QMouseEvent release(QEvent::MouseButtonRelease, band->mapFromGlobal(overChooser), overChooser,
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(band, &release);
    EXPECT_FALSE(report.FindColumn(1)->IsVisible());
    ASSERT_EQ(chooser->count(), 1);
    EXPECT_EQ(chooser->item(0)->text(), QStringLiteral("Address"));

    // The chooser's field, dropped on the first column, comes back in front of it.
    std::unique_ptr<QMimeData> field(chooser->model()->mimeData({chooser->model()->index(0, 0)}));
    ASSERT_NE(field, nullptr);
    const QPointF onName(header->sectionViewportPosition(0) + 2, band->height() / 2);
    QDragEnterEvent enter(onName.toPoint(), Qt::MoveAction, field.get(), Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(band, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(onName, Qt::MoveAction, field.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(band, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_TRUE(report.FindColumn(1)->IsVisible());
    EXPECT_EQ(report.GetColumnOrder(report.FindColumn(1)), 0);
    EXPECT_EQ(chooser->count(), 0);

    // Something else dropped on the header is not a field.
    QMimeData other;
    other.setText(QStringLiteral("1"));
    QDropEvent foreign(onName, Qt::MoveAction, &other, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(band, &foreign);
    EXPECT_EQ(chooser->count(), 0);
    EXPECT_EQ(report.GetVisibleColumns().size(), 4u);
}

// Each list has a chooser of its own: a field dragged from one list's chooser onto another
// list's header is no field of that list, and shows none of its hidden columns.
TEST_F(ListFixture, AFieldDroppedOnAnotherListsHeaderShowsNothingThere)
{
    Make(true);
    TestList other(true);
    other.resize(500, 300);
    other.OnInitDialog();
    other.show();
    for (AbstractList* each :
         {static_cast<AbstractList*>(list.get()), static_cast<AbstractList*>(&other)}) {
        each->ApplyHeaderMenuChoice(each->GetReport().FindColumn(1), AbstractList::kRemoveColumn);
        each->ApplyHeaderMenuChoice(each->GetReport().FindColumn(0), AbstractList::kFieldChooser);
        ASSERT_EQ(each->GetChooserList()->count(), 1);
    }
    QListWidget* chooser = list->GetChooserList();
    std::unique_ptr<QMimeData> field(chooser->model()->mimeData({chooser->model()->index(0, 0)}));
    ASSERT_NE(field, nullptr);
    QHeaderView* header = other.GetReport().header();
    QWidget* band = header->viewport();
    const QPointF onName(header->sectionViewportPosition(0) + 2, band->height() / 2);
    QDragEnterEvent enter(onName.toPoint(), Qt::MoveAction, field.get(), Qt::LeftButton,
                          Qt::NoModifier);
    enter.ignore();
    QApplication::sendEvent(band, &enter);
    EXPECT_FALSE(enter.isAccepted());
    QDropEvent drop(onName, Qt::MoveAction, field.get(), Qt::LeftButton, Qt::NoModifier);
    drop.ignore();
    QApplication::sendEvent(band, &drop);
    EXPECT_FALSE(other.GetReport().FindColumn(1)->IsVisible());
    EXPECT_EQ(other.GetChooserList()->count(), 1);
    EXPECT_FALSE(list->GetReport().FindColumn(1)->IsVisible());
}

// The chooser grows to its longest field name, so each name reads whole; short names keep
// its 180 x 220.
TEST_F(ListFixture, TheFieldChooserShowsEachFieldNameWhole)
{
    const struct
    {
        const char* name;
        QString caption;
        bool wider;
    } cases[] = {
        {"short", QStringLiteral("Address"), false},
        {"long", QStringLiteral("Date and time of the visitor's last chat with an operator"), true},
        {"long without blanks", QString(60, QLatin1Char('W')), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Make(true);
        ReportControl& report = list->GetReport();
        report.FindColumn(1)->SetCaption(c.caption);
        list->ApplyHeaderMenuChoice(report.FindColumn(1), AbstractList::kRemoveColumn);
        list->ApplyHeaderMenuChoice(report.FindColumn(1), AbstractList::kFieldChooser);
        ASSERT_NE(list->GetChooserList(), nullptr);
        QListWidget* chooser = list->GetChooserList();
        ASSERT_EQ(chooser->count(), 1);
        QApplication::processEvents();
        EXPECT_EQ(list->GetFieldChooser()->width() > 180, c.wider);
        EXPECT_EQ(list->GetFieldChooser()->height(), 220);
        const int text = QFontMetrics(chooser->font()).horizontalAdvance(c.caption);
        EXPECT_GE(chooser->viewport()->width(), text + 4);
        EXPECT_GE(chooser->viewport()->width(), chooser->visualItemRect(chooser->item(0)).right());
    }
}

// --- typing ----------------------------------------------------------------------------------

TEST_F(ListFixture, TypingALetterOpensTheFilterBarWithTheCapital)
{
    Make(true);
    EXPECT_FALSE(list->GetFilterBar()->isVisible());
    Type(Qt::Key_A, QStringLiteral("a"));
    EXPECT_TRUE(list->IsFilterBarVisible());
    EXPECT_TRUE(list->GetFilterBar()->isVisible());
    EXPECT_EQ(list->GetFilterEdit()->text(), QStringLiteral("A"));
    EXPECT_EQ(list->filterChars, std::vector<int>{'A'});
    EXPECT_EQ(list->GetReport().GetFilterText(), QStringLiteral("A"));
    EXPECT_EQ(list->GetReport().GetRowCount(), 2);
    // Further letters go on in the box; "AN" is only in "ann".
    Type(Qt::Key_N, QStringLiteral("n"));
    EXPECT_EQ(list->GetFilterEdit()->text(), QStringLiteral("AN"));
    EXPECT_EQ(list->GetReport().GetRowCount(), 1);

    list->ShowFilterBar(false);
    EXPECT_FALSE(list->GetFilterBar()->isVisible());
    EXPECT_TRUE(list->GetFilterEdit()->text().isEmpty());
    EXPECT_EQ(list->GetReport().GetRowCount(), 2);
}

TEST_F(ListFixture, WithoutFilteringTypingOnlyReachesTheList)
{
    Make(false);
    Type(Qt::Key_A, QStringLiteral("a"));
    EXPECT_EQ(list->filterChars, std::vector<int>{'A'});
    EXPECT_FALSE(list->IsFilterBarVisible());
    EXPECT_TRUE(list->GetFilterEdit()->text().isEmpty());
}

TEST_F(ListFixture, KeysGoToTheFocusedRowOrToTheListWithSeveralSelected)
{
    Make(true);
    ReportControl& report = list->GetReport();
    report.SetFocusedRow(report.GetRow(0));
    Type(Qt::Key_Delete);
    Type(Qt::Key_Return);
    EXPECT_EQ(list->calls, (std::vector<std::string>{"ann key 46", "ann enter", "ann key 13"}));

    list->calls.clear();
    report.SetMultipleSelection(true);
    report.SelectRow(report.GetRow(1), true);
    Type(Qt::Key_Delete);
    EXPECT_EQ(list->filterChars, std::vector<int>{46});
    EXPECT_EQ(list->calls, std::vector<std::string>{});
}

// --- mouse -----------------------------------------------------------------------------------

TEST_F(ListFixture, RightClickOnASelectedRowKeepsTheMultipleSelection)
{
    Make(true);
    ReportControl& report = list->GetReport();
    report.SetMultipleSelection(true);
    report.SelectRow(report.GetRow(0), true);
    report.SelectRow(report.GetRow(1), true);
    int menus = 0;
    SetListMenuTracker([&](QMenu&, const QPoint&) {
        ++menus;
        return 0;
    });
    emit report.itemRClicked(NotifyOn(1, 2));
    EXPECT_EQ(report.GetSelectedRows().size(), 2u);
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(list->GetClickedText(), QStringLiteral("note"));

    // An unselected row becomes the only one.
    report.ClearSelection();
    report.SelectRow(report.GetRow(0), true);
    emit report.itemRClicked(NotifyOn(1, 0));
    EXPECT_EQ(report.GetSelectedRows(), std::vector<ReportRow*>{report.GetRow(1)});
}

TEST_F(ListFixture, CopyMenuPutsTheCellOnTheClipboard)
{
    Make(true);
    SetListMenuTracker([](QMenu& menu, const QPoint&) {
        EXPECT_EQ(menu.actions().size(), 1);
        return menu.actions().front()->data().toInt();
    });
    emit list->GetReport().itemRClicked(NotifyOn(0, 1));
    EXPECT_EQ(GetClipboardText(), std::optional<std::string>("https://ann.example/ page"));
}

// The menu key opens the menu of the focused row, wherever that row stands, and its Copy
// takes that row's cell.
TEST_F(ListFixture, TheMenuKeyActsOnTheFocusedRow)
{
    Make(true);
    ReportControl& report = list->GetReport();
    list->activateWindow();
    report.setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), &report);
    SetListMenuTracker([](QMenu& menu, const QPoint&) {
        return menu.actions().isEmpty() ? 0 : menu.actions().front()->data().toInt();
    });
    for (const auto& [row, copied] : {std::pair<int, const char*>{0, "ann"}, {1, "ben"}}) {
        SCOPED_TRACE(copied);
        report.SetFocusedRow(report.GetRow(row));
        CopyTextToClipboard("nothing yet");
        // As the desktop delivers the key: to the window, which hands it to its focus.
        QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(), QPoint());
        QApplication::sendEvent(report.window()->windowHandle(), &key);
        EXPECT_EQ(GetClipboardText(), std::optional<std::string>(copied));
    }
}

// The menu key names a row, not a cell: its Copy takes the row's first shown text, whether
// the first shown cell is an icon without text or the row is scrolled out of view, and never
// puts an empty text over the clipboard (a list whose own menu copies the clicked text gets
// the same). A right click copies the cell clicked.
TEST_F(ListFixture, TheMenuKeysCopyTakesTheFocusedRowsFirstText)
{
    Make(true);
    for (int i = 0; i < 60; ++i)
        list->AddRow("more" + std::to_string(i), QStringLiteral("https://more.example/"));
    ReportControl& report = list->GetReport();
    ReportControl::Repopulate(&report);
    list->activateWindow();
    report.setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), &report);
    int menus = 0;
    SetListMenuTracker([&menus](QMenu& menu, const QPoint&) {
        ++menus;
        return menu.actions().isEmpty() ? 0 : menu.actions().front()->data().toInt();
    });
    const struct
    {
        const char* name;
        bool iconColumnFirst; // the text-less column shown first
        bool scrolledAway;
    } cases[] = {
        {"icon column first", true, false},
        {"icon column first, scrolled away", true, true},
        {"scrolled away", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int iconSection = report.header()->visualIndex(3);
        report.header()->moveSection(iconSection, c.iconColumnFirst ? 0 : 3);
        report.SetFocusedRow(report.GetRow(0));
        report.scrollToTop();
        if (c.scrolledAway)
            report.verticalScrollBar()->setValue(report.verticalScrollBar()->maximum());
        QApplication::processEvents();
        ASSERT_EQ(report.viewport()->rect().intersects(report.GetRowRect(report.GetRow(0))),
                  !c.scrolledAway);
        menus = 0;
        CopyTextToClipboard("nothing yet");
        QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(), QPoint());
        QApplication::sendEvent(report.window()->windowHandle(), &key);
        EXPECT_EQ(menus, 1);
        EXPECT_EQ(list->GetClickedText(), QStringLiteral("ann"));
        EXPECT_EQ(GetClipboardText(), std::optional<std::string>("ann"));
    }
    // After the key, a right click on a cell copies that cell.
    CopyTextToClipboard("nothing yet");
    emit report.itemRClicked(NotifyOn(1, 2));
    EXPECT_EQ(list->GetClickedText(), QStringLiteral("note"));
    EXPECT_EQ(GetClipboardText(), std::optional<std::string>("note"));
}

// A list may close while one of its menus is open (its window goes on a server's word): the
// menu, its child, goes with it, and a Copy chosen before is still done.
TEST_F(ListFixture, AListClosedWhileItsMenuIsOpenTakesTheMenuAlong)
{
    for (const bool header : {false, true}) {
        SCOPED_TRACE(header ? "header menu" : "row menu");
        CopyTextToClipboard("before");
        Make(true);
        int menus = 0;
        SetListMenuTracker([&](QMenu&, const QPoint&) {
            ++menus;
            list.reset();
            return header ? int(AbstractList::kSortAscending) : AbstractList::kCopyCommandId;
        });
        if (header)
            list->ShowHeaderMenu(list->GetReport().FindColumn(0), QPoint(5, 5));
        else
            emit list->GetReport().itemRClicked(NotifyOn(0, 1));
        EXPECT_EQ(menus, 1);
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(GetClipboardText(),
                  std::optional<std::string>(header ? "before" : "https://ann.example/ page"));
    }
}

// A list may close while its print dialog is open (the visitor list goes at a sign-out): the
// dialog goes with it and the print ends as cancelled, with nothing printed.
TEST_F(ListFixture, AListClosedWhileItsPrintDialogIsOpenEndsThePrintAsCancelled)
{
    Make(true);
    bool opened = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!qobject_cast<QPrintDialog*>(QApplication::activeModalWidget()))
            return;
        opened = true;
        watch.stop();
        list.reset();
    });
    watch.start(5);
    const bool printed = list->PrintList();
    watch.stop();
    EXPECT_TRUE(opened);
    EXPECT_EQ(list, nullptr);
    EXPECT_FALSE(printed);
}

// The header menu's loop may let the list build its columns anew (the account's contact
// fields changed meanwhile): the choice was made among columns that are gone, by their
// places, and no new column takes it in their stead.
TEST_F(ListFixture, AHeaderMenuChoiceAmongColumnsThatWentChangesNoNewColumn)
{
    const int choices[] = {
        AbstractList::kRemoveColumn,      AbstractList::kSortAscending,
        AbstractList::kSortDescending,    AbstractList::kGroupByThis,
        AbstractList::kAlignRight,        AbstractList::kAlignCenter,
        AbstractList::kArrangeByBase + 2, AbstractList::kColumnsBase + 1,
        AbstractList::kArrangeByBase + 4, // "Show in groups" among four columns
    };
    for (const int choice : choices) {
        SCOPED_TRACE(choice);
        Make(true);
        SetListMenuTracker([&](QMenu&, const QPoint&) {
            list->GetReport().RemoveAllColumns();
            list->CreateReport();
            list->GetReport().AddColumn(new ReportColumn(4, QStringLiteral("New"), 40));
            return choice;
        });
        list->ShowHeaderMenu(list->GetReport().FindColumn(1), QPoint(5, 5));
        const ReportControl& report = list->GetReport();
        ASSERT_EQ(report.GetColumnCount(), 5);
        for (int i = 0; i < report.GetColumnCount(); ++i) {
            EXPECT_TRUE(report.GetColumn(i)->IsVisible()) << i;
            EXPECT_EQ(report.GetColumn(i)->GetAlignment(), ReportAlignment::Left) << i;
        }
        EXPECT_TRUE(report.GetSortOrder().empty());
        EXPECT_TRUE(report.GetGroupsOrder().empty());
        EXPECT_FALSE(report.IsShowItemsInGroups());
        list.reset();
    }
}

TEST_F(ListFixture, HyperlinksOpenOnlyWebAddressesWithoutBlanks)
{
    Make(true);
    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    std::vector<std::string> opened;
    bool desktopTakes = true;
    const UrlOpener previous = SetUrlOpener([&](const std::string& address) {
        opened.push_back(address);
        return desktopTakes;
    });
    emit list->GetReport().hyperlinkClicked(NotifyOn(0, 1, 0));
    EXPECT_TRUE(boxes.shown.empty());
    // A visitor's address that is not a web or mail address is refused, and the operator
    // is told why the click did nothing.
    emit list->GetReport().hyperlinkClicked(NotifyOn(1, 1, 0));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(boxes.shown[0].error);
    EXPECT_NE(boxes.shown[0].text.find("alert(1)"), std::string::npos) << boxes.shown[0].text;
    EXPECT_EQ(boxes.shown[0].parent, static_cast<QWidget*>(list.get()));
    emit list->GetReport().hyperlinkClicked(NotifyOn(0, 1, -1));
    // So is a desktop that could not open a web address.
    desktopTakes = false;
    emit list->GetReport().hyperlinkClicked(NotifyOn(0, 1, 0));
    EXPECT_EQ(boxes.shown.size(), 2u);
    list->SetDisabled(true);
    emit list->GetReport().hyperlinkClicked(NotifyOn(0, 1, 0));
    SetUrlOpener(previous);
    SetMessageBoxPresenter(nullptr);
    EXPECT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(opened,
              (std::vector<std::string>{"https://ann.example/page", "https://ann.example/page"}));
}

TEST_F(ListFixture, ClicksAreIgnoredWhileDisabled)
{
    Make(true);
    list->SetDisabled(true);
    emit list->GetReport().itemClicked(NotifyOn(0, 0));
    emit list->GetReport().itemDblClicked(NotifyOn(0, 0));
    EXPECT_TRUE(list->calls.empty());
    EXPECT_EQ(list->GetSelectedRecord(), nullptr);
    list->SetDisabled(false);
    emit list->GetReport().itemClicked(NotifyOn(1, 0));
    EXPECT_EQ(list->calls, std::vector<std::string>{"ben click"});
    ASSERT_NE(list->GetSelectedRecord(), nullptr);
    EXPECT_EQ(list->GetSelectedRecord()->GetId(), "ben");
}

// A record whose click or double click refills its list, as windows do when the
// record's action changes what the list shows (a question accepted, a chat opened).
class RefillingRow final : public AbstractRecord
{
public:
    explicit RefillingRow(std::function<void()> refill) : m_refill(std::move(refill)) {}
    void OnClick(const ReportItemNotify*, AbstractList*) override { Refill(); }
    void OnDoubleClick(const ReportItemNotify*, AbstractList*) override { Refill(); }

private:
    // The refill frees this record: the call runs on a copy.
    void Refill()
    {
        const std::function<void()> refill = m_refill;
        if (refill)
            refill();
    }
    std::function<void()> m_refill;
};

// "ann" (a link) and "ben" (a link and a child row, expanded) in a given order; ann's actions
// put ben first, so ben's row takes the place ann's row had.
class RefillingList final : public AbstractList
{
public:
    void CreateReport() override
    {
        GetReport().AddColumn(new ReportColumn(0, QStringLiteral("Name"), 120));
        GetReport().AddColumn(new ReportColumn(1, QStringLiteral("Address"), 200));
    }
    std::string GetLayoutName() const override { return "RefillingListLayout"; }
    std::string GetListName() const override { return "RefillingList"; }

    void Fill(bool annFirst)
    {
        ReportControl& report = GetReport();
        report.GetRecords().RemoveAll();
        const auto add = [&](const char* id, bool refills) {
            auto* record = report.AddRecord(
                new RefillingRow(refills ? std::function<void()>([this] { Fill(false); })
                                         : std::function<void()>()));
            record->SetId(id);
            record->AddItem(new RecordItemText(QString::fromLatin1(id)));
            record
                ->AddItem(new RecordItemText(QStringLiteral("https://") + QString::fromLatin1(id) +
                                             QStringLiteral(".example/")))
                ->SetHyperlink(true);
            return record;
        };
        if (annFirst)
            add("ann", true);
        ReportRecord* ben = add("ben", false);
        ben->GetChilds().Add(new ReportRecord)->AddItem(new RecordItemText(QStringLiteral("b1")));
        ben->SetExpanded(true);
        if (!annFirst)
            add("ann", true);
        ReportControl::Repopulate(&report);
    }
};

TEST(ListRefillTest, ARecordsActionThatRefillsTheListTouchesNoOtherRecordsRow)
{
    test::EnsureQApplication();
    std::vector<std::string> opened;
    const UrlOpener previous = SetUrlOpener([&](const std::string& address) {
        opened.push_back(address);
        return true;
    });
    enum class Action { LinkClick, DoubleClick };
    for (const Action action : {Action::LinkClick, Action::DoubleClick}) {
        SCOPED_TRACE(static_cast<int>(action));
        opened.clear();
        RefillingList list;
        list.resize(500, 300);
        list.OnInitDialog();
        list.Fill(true);
        list.show();
        QApplication::processEvents();
        ReportControl& report = list.GetReport();
        ASSERT_EQ(report.GetTopRows().size(), 2u);
        ReportRow* ann = report.GetTopRows()[0];
        ASSERT_EQ(ann->GetRecord()->GetItem(0)->GetCaption(), QStringLiteral("ann"));
        const QRect cell = report.GetCellRect(ann, report.FindColumn(1));
        const QPoint at(cell.left() + 3, cell.center().y());
        switch (action) {
        case Action::LinkClick: {
            QMouseEvent press(QEvent::MouseButtonPress, at, report.viewport()->mapToGlobal(at),
                              Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(report.viewport(), &press);
            QMouseEvent release(QEvent::MouseButtonRelease, at, report.viewport()->mapToGlobal(at),
                                Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(report.viewport(), &release);
            break;
        }
        case Action::DoubleClick: {
            ReportItemNotify notify;
            notify.row = ann;
            notify.column = report.FindColumn(0);
            notify.item = ann->GetRecord()->GetItem(0);
            emit report.itemDblClicked(notify);
            break;
        }
        }
        // ben now stands first, still open, and nobody opened his address.
        ASSERT_EQ(report.GetTopRows().size(), 2u);
        ReportRow* ben = report.GetTopRows()[0];
        ASSERT_EQ(ben->GetRecord()->GetItem(0)->GetCaption(), QStringLiteral("ben"));
        EXPECT_TRUE(ben->IsExpanded());
        EXPECT_EQ(std::find(opened.begin(), opened.end(), "https://ben.example/"), opened.end());
    }
    SetUrlOpener(previous);
}

// Notes what the call links asked for.
class RecordingCallLinks final : public CallLinkPort
{
public:
    void CallNumber(const std::string& number) override { asked.push_back("call " + number); }
    void OpenChat(const std::string& id, const std::string& protocol) override
    {
        asked.push_back("chat " + id + " on " + protocol);
    }
    std::vector<std::string> asked;
};

TEST_F(ListFixture, CallLinksCallTheSipNumberOrOpenTheContactsChat)
{
    struct Case
    {
        const char* link;
        std::vector<std::string> asked;
    };
    const Case cases[] = {
        {"sip:0123", {"call 0123"}},
        {"sip:anna@example.net:5060", {"call anna@example.net"}},
        {"sip:", {}},
        {"sip", {}},
        {"ZENTRAVO:c1", {"chat c1 on ZENTRAVO"}},
        {"ICQ:555:extra", {"chat 555 on ICQ"}},
    };
    Make(false);
    CallLinkPort& installed = GetCallLinkPort();
    RecordingCallLinks links;
    SetCallLinkPort(&links);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        links.asked.clear();
        list->OnCallLink(c.link);
        EXPECT_EQ(links.asked, c.asked);
    }
    SetCallLinkPort(&installed);

    // The program's own port hands a number to the phone, which notes every call asked.
    std::vector<std::string> logged;
    GetProgramLog().SetViewSink([&logged](const std::string& line, std::uint32_t) {
        const std::size_t at = line.find("MakeCall:");
        if (at != std::string::npos)
            logged.push_back(line.substr(at, line.find_first_of("\r\n", at) - at));
    });
    list->OnCallLink("sip:0123");
    // A cell's number is a contact's or visitor's field: one that is no phone number would
    // call a SIP address of its writer's choosing, and is never called.
    list->OnCallLink("sip:anna@evil.example:5060");
    list->OnCallLink("sip:0123;maddr=evil.example");
    GetProgramLog().SetViewSink(nullptr);
    EXPECT_EQ(logged, std::vector<std::string>{"MakeCall: 0123"});
}

// --- layout ----------------------------------------------------------------------------------

TEST_F(ListFixture, LayoutIsKeptAsBytesUnderListControl)
{
    Make(true);
    ReportControl& report = list->GetReport();
    report.FindColumn(1)->SetVisible(false);
    report.FindColumn(0)->SetWidth(60);
    list->SaveLayout();
    platform::Registry& registry = GetSessionContext().settings.GetRegistry();
    EXPECT_EQ(registry.GetValueType("ListControl", "TestListLayout"), platform::ValueType::Binary);

    TestList again(true);
    again.OnInitDialog();
    again.LoadLayout();
    EXPECT_FALSE(again.GetReport().FindColumn(1)->IsVisible());
    EXPECT_EQ(again.GetReport().FindColumn(0)->GetWidth(), 60);
    // Minimum widths apply after loading.
    EXPECT_EQ(again.GetReport().FindColumn(2)->GetWidth(), 95);
    registry.DeleteValue("ListControl", "TestListLayout");
}

// Another version of the program keeps its own columns (one this version lacks, a newer
// layout format) under the same name. Closing without touching the columns leaves its layout
// for it; a layout the operator changed here is the operator's latest choice and is kept.
TEST_F(ListFixture, ALayoutThatDoesNotFitIsLeftUnlessTheOperatorChangesTheColumns)
{
    ReportControl wider;
    for (int index : {0, 1, 2, 3, 7})
        wider.AddColumn(new ReportColumn(index, QStringLiteral("Column"), 80));
    const QByteArray withUnknownColumn = wider.SaveState();
    QByteArray newerFormat = withUnknownColumn;
    newerFormat[5] = 2; // the layout format's version, after the four bytes of its magic

    platform::Registry& registry = GetSessionContext().settings.GetRegistry();
    const auto store = [&registry](const QByteArray& bytes) {
        registry.SetBinary("ListControl", "TestListLayout",
                           std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                     static_cast<std::size_t>(bytes.size())));
    };
    const auto stored = [&registry] {
        const std::vector<std::uint8_t> bytes = registry.GetBinary("ListControl", "TestListLayout");
        return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                          static_cast<qsizetype>(bytes.size()));
    };
    const struct
    {
        const char* name;
        QByteArray layout;
    } cases[] = {{"a column this version lacks", withUnknownColumn},
                 {"a newer layout format", newerFormat}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store(c.layout);
        {
            TestList untouched(true);
            untouched.OnInitDialog();
            untouched.LoadLayout();
            untouched.SaveLayout();
        }
        EXPECT_EQ(stored(), c.layout);

        TestList changed(true);
        changed.OnInitDialog();
        changed.LoadLayout();
        changed.GetReport().FindColumn(1)->SetVisible(false);
        changed.SaveLayout();
        TestList next(true);
        next.OnInitDialog();
        next.LoadLayout();
        EXPECT_FALSE(next.GetReport().FindColumn(1)->IsVisible());
    }
    registry.DeleteValue("ListControl", "TestListLayout");
}

// The print dialog closed with OK, but the printer could not take the job (none installed,
// one gone): the operator hears it instead of waiting for paper that never comes.
TEST_F(ListFixture, APrinterThatCannotBeOpenedIsTold)
{
    Make(true);
    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct
    {
        QString file;
        bool printed;
    } cases[] = {{dir.filePath(QStringLiteral("list.pdf")), true},
                 {dir.filePath(QStringLiteral("no such folder/list.pdf")), false}};
    for (const auto& c : cases) {
        boxes.shown.clear();
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(c.file);
        EXPECT_EQ(list->PrintTo(printer), c.printed) << c.file.toStdString();
        if (c.printed) {
            EXPECT_TRUE(boxes.shown.empty());
            EXPECT_TRUE(QFileInfo(c.file).size() > 0);
            continue;
        }
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_TRUE(boxes.shown[0].error);
        EXPECT_NE(boxes.shown[0].text.find("not printed"), std::string::npos);
        EXPECT_EQ(boxes.shown[0].text, LoadResString(61755));
        EXPECT_EQ(boxes.shown[0].parent, static_cast<QWidget*>(list.get()));
    }
    SetMessageBoxPresenter(nullptr);
}

// Paper smaller than its margins leaves no room for a row, and a page with room for less
// than one row below the header would print a cut sliver of a row per page: the operator is
// told so, not that the printer failed, and gets no pages.
TEST_F(ListFixture, PaperWithoutRoomForRowsIsTold)
{
    Make(true);
    ASSERT_TRUE(list->GetReport().IsHeaderVisible());
    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct
    {
        const char* name;
        double paperMm;
        double marginMm;
    } cases[] = {
        {"margins wider than the paper", 30, 20},
        {"room for part of a row below the header", 20, 0},
    };
    for (const auto& c : cases) {
        boxes.shown.clear();
        const QString file = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".pdf"));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        printer.setPageSize(QPageSize(QSizeF(c.paperMm, c.paperMm), QPageSize::Millimeter));
        printer.setPageMargins(QMarginsF(c.marginMm, c.marginMm, c.marginMm, c.marginMm),
                               QPageLayout::Millimeter);
        EXPECT_FALSE(list->PrintTo(printer)) << c.name;
        EXPECT_FALSE(QFileInfo::exists(file)) << c.name;
        ASSERT_EQ(boxes.shown.size(), 1u) << c.name;
        EXPECT_TRUE(boxes.shown[0].error);
        EXPECT_EQ(boxes.shown[0].text, LoadResString(61714));
        EXPECT_EQ(boxes.shown[0].parent, static_cast<QWidget*>(list.get()));
    }
    SetMessageBoxPresenter(nullptr);
}

TEST(ListThemes, ThemeGivesColumnStyle)
{
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4},
                                         {5, 3}, {6, 4}, {7, 3}, {-1, 3}};
    for (const auto& [theme, style] : cases)
        EXPECT_EQ(AbstractList::ColumnStyleForTheme(theme), style) << theme;
}

} // namespace
