#include "controls/report_control.h"
#include "controls/report_paint_manager.h"
#include "server/session_context.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"
#include "tests/support/tool_tip_text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <span>
#include <utility>
#include <vector>

using namespace vexlo;

namespace {

// A report of people: name (item 0), team (item 1), city (item 2).
class ReportFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { test::EnsureQApplication(); }

    void SetUp() override
    {
        report = std::make_unique<ReportControl>();
        report->resize(400, 300);
        name = report->AddColumn(new ReportColumn(0, QStringLiteral("Name"), 120));
        team = report->AddColumn(new ReportColumn(1, QStringLiteral("Team"), 100));
        city = report->AddColumn(new ReportColumn(2, QStringLiteral("City"), 100));
    }

    ReportRecord* Add(const QString& person, const QString& group, const QString& place,
                      ReportRecords* into = nullptr)
    {
        auto* record = (into ? into : &report->GetRecords())->Add(new ReportRecord);
        record->AddItem(new RecordItemText(person));
        record->AddItem(new RecordItemText(group));
        record->AddItem(new RecordItemText(place));
        return record;
    }

    // A left button event of the type at the point of the list's viewport.
    void SendMouse(QEvent::Type type, QPoint at)
    {
        QMouseEvent event(type, at, report->viewport()->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(report->viewport(), &event);
    }

    // The captions of the rows as shown: group rows as "[caption]".
    QStringList Shown() const
    {
        QStringList shown;
        for (const ReportRow* row : report->GetRows())
            shown << (row->IsGroupRow() ? QStringLiteral("[%1]").arg(row->GetCaption())
                                        : row->GetCaption());
        return shown;
    }

    ReportRow* GroupRow(const QString& caption) const
    {
        for (ReportRow* row : report->GetTopRows()) {
            if (row->IsGroupRow() && row->GetCaption() == caption)
                return row;
        }
        return nullptr;
    }

    std::unique_ptr<ReportControl> report;
    ReportColumn* name = nullptr;
    ReportColumn* team = nullptr;
    ReportColumn* city = nullptr;
};

// --- sorting, grouping, filtering ------------------------------------------------------------

TEST_F(ReportFixture, SortsByCollationAndGroupsByColumn)
{
    Add("bob", "Sales", "Oslo");
    Add("Anna", "Support", "Bergen");
    Add("Émile", "Sales", "Paris");
    Add("carl", "Support", "Oslo");
    report->SetSortColumn(name, true);
    report->Populate();
    EXPECT_EQ(Shown(), (QStringList{"Anna", "bob", "carl", "Émile"}));

    report->SetSortColumn(name, false);
    report->AddGroupColumn(team);
    report->Populate();
    EXPECT_EQ(Shown(), (QStringList{"[Sales]", "Émile", "bob", "[Support]", "carl", "Anna"}));
    EXPECT_EQ(GroupRow("Sales")->GetRecordCount(), 2);
}

// A row's place is where the mouse finds the row, whichever columns are hidden: a list
// that hides its first column (the compact contact list its ids) sent no click to the card
// drawn in its row.
TEST_F(ReportFixture, ARowsPlaceIsFoundWhicheverColumnsAreHidden)
{
    Add(QStringLiteral("Ann"), QStringLiteral("A"), QStringLiteral("X"));
    Add(QStringLiteral("Bob"), QStringLiteral("B"), QStringLiteral("Y"));
    report->Populate();
    report->show();
    const std::vector<std::pair<const char*, std::vector<ReportColumn*>>> cases = {
        {"none", {}}, {"first", {name}}, {"middle", {team}}, {"first two", {name, team}}};
    for (const auto& [label, hidden] : cases) {
        SCOPED_TRACE(label);
        for (ReportColumn* column : {name, team, city})
            column->SetVisible(std::find(hidden.begin(), hidden.end(), column) == hidden.end());
        report->doItemsLayout();
        const ReportRow* second = report->GetRow(1);
        const QRect rect = report->GetRowRect(second);
        ASSERT_TRUE(rect.isValid());
        EXPECT_EQ(rect.width(), report->viewport()->width());
        EXPECT_EQ(report->HitTestRow(QPoint(rect.center().x(), rect.top())), second);
        EXPECT_EQ(report->HitTestRow(QPoint(rect.center().x(), rect.bottom())), second);
        EXPECT_NE(report->HitTestRow(QPoint(rect.center().x(), rect.top() - 1)), second);
    }
}

TEST_F(ReportFixture, FilterMatchingOnlyAChildKeepsItsParent)
{
    ReportRecord* parent = Add("Parent", "Ops", "Rome");
    Add("Needle", "Ops", "Rome", &parent->GetChilds());
    Add("Other", "Ops", "Rome", &parent->GetChilds());
    Add("Loner", "Ops", "Rome");
    report->SetFilterText(QStringLiteral("needle"));
    report->Populate();
    EXPECT_EQ(Shown(), (QStringList{"Parent", "Needle"}));

    // Every word must be found in some visible column; a hidden column does not count. A
    // parent none of whose rows match goes too.
    report->SetFilterText(QStringLiteral("loner rome"));
    report->Populate();
    EXPECT_EQ(Shown(), (QStringList{"Loner"}));
    report->SetFilterText(QStringLiteral("parent rome"));
    report->Populate();
    EXPECT_EQ(Shown(), (QStringList{"Parent"}));
    city->SetVisible(false);
    report->SetFilterText(QStringLiteral("loner rome"));
    report->Populate();
    EXPECT_EQ(Shown(), QStringList{});
}

// A name reaches the lists as its sender wrote it: an accented letter either as one
// character or as the letter followed by a combining accent. The filter finds it either way
// it is typed, in either case, and tells apart letters that only look alike.
TEST_F(ReportFixture, FilterFindsAccentedLettersHoweverTheyAreComposed)
{
    struct Case
    {
        const char* label;
        QString filter;
        QStringList shown;
    };
    Add(QStringLiteral("Ren\u00E9 Dupont"), QStringLiteral("Ops"), QStringLiteral("Lyon"));
    Add(QStringLiteral("Zoe\u0308 Fa\u0301bregas"), QStringLiteral("Ops"),
        QStringLiteral("Mu\u0308nchen"));
    Add(QStringLiteral("Rene Plain"), QStringLiteral("Ops"), QStringLiteral("Lyon"));
    Add(QStringLiteral("\U0001F600 Smile"), QStringLiteral("Ops"), QStringLiteral("Oslo"));
    const Case cases[] = {
        {"composed finds composed", QStringLiteral("ren\u00E9"), {"Ren\u00E9 Dupont"}},
        {"decomposed finds composed", QStringLiteral("rene\u0301"), {"Ren\u00E9 Dupont"}},
        {"capital decomposed finds composed", QStringLiteral("RENE\u0301"), {"Ren\u00E9 Dupont"}},
        {"composed finds decomposed", QStringLiteral("zo\u00EB"), {"Zoe\u0308 Fa\u0301bregas"}},
        {"capital composed finds decomposed",
         QStringLiteral("F\u00C1BREGAS"),
         {"Zoe\u0308 Fa\u0301bregas"}},
        {"composed finds a decomposed city",
         QStringLiteral("m\u00FCnchen"),
         {"Zoe\u0308 Fa\u0301bregas"}},
        {"the bare letter is another letter", QStringLiteral("zoe "), {}},
        {"the plain name alone", QStringLiteral("rene plain"), {"Rene Plain"}},
        {"a letter beyond 16 bits", QStringLiteral("\U0001F600"), {"\U0001F600 Smile"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        report->SetFilterText(c.filter);
        report->Populate();
        EXPECT_EQ(Shown(), c.shown);
    }
}

// Outside texts as names: each is found by itself typed as the filter, and a filter of it
// finds no other name.
TEST_F(ReportFixture, FilterFindsEveryOutsideTextByItself)
{
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        SetUp(); // a fresh list
        const QString text =
            QString::fromUtf8(row.text.data(), static_cast<qsizetype>(row.text.size()));
        Add(text, QStringLiteral("Ops"), QStringLiteral("Lyon"));
        Add(QStringLiteral("Zz\u00E9 other"), QStringLiteral("Ops"), QStringLiteral("Oslo"));
        report->SetFilterText(text);
        report->Populate();
        EXPECT_EQ(Shown(), QStringList{text});
    }
}

TEST_F(ReportFixture, ChildRowsAndPreviewsAreShown)
{
    ReportRecord* parent = Add("Parent", "Ops", "Rome");
    Add("Child", "Ops", "Rome", &parent->GetChilds());
    parent->SetPreviewItem(new PreviewItem(QStringLiteral("A long note under the row")));
    report->SetPaintManager(std::make_unique<ReportPaintManager>());
    report->Populate();
    ASSERT_EQ(Shown(), (QStringList{"Parent", "Child"}));
    const ReportRow* top = report->GetRow(0);
    EXPECT_GT(report->GetRowRect(top).height(), report->GetRowRect(report->GetRow(1)).height());
    // Without the preview lines shown, the row is as tall as any other.
    report->GetPaintManager().previewMode = false;
    report->Populate();
    EXPECT_EQ(report->GetRowRect(report->GetRow(0)).height(),
              report->GetRowRect(report->GetRow(1)).height());
    report->GetPaintManager().previewMode = true;
    report->Populate();
    EXPECT_GT(report->GetRowRect(report->GetRow(0)).height(),
              report->GetRowRect(report->GetRow(1)).height());
    report->SetRowExpanded(report->GetRow(0), false);
    EXPECT_EQ(Shown(), (QStringList{"Parent"}));
    EXPECT_FALSE(parent->IsExpanded());
}

// --- repopulating keeps the operator's place ---------------------------------------------

TEST_F(ReportFixture, RepopulateKeepsCollapsedAndFocusedGroupAndTopRow)
{
    for (int i = 0; i < 200; ++i)
        Add(QStringLiteral("person %1").arg(i, 3, 10, QLatin1Char('0')),
            QStringLiteral("team %1").arg(i % 10), QStringLiteral("city %1").arg(i % 7));
    report->AddGroupColumn(team);
    report->SetSortColumn(name, true);
    ReportControl::Repopulate(report.get());
    ReportRow* group = GroupRow("team 3");
    ASSERT_NE(group, nullptr);
    report->SetRowExpanded(group, false);
    report->SetFocusedRow(group);
    report->SetCollapsedGroups({ReportControl::GetRowText(group)});
    report->SetTopRowIndex(25);
    const int top = report->GetTopRowIndex();
    ASSERT_GT(top, 0);

    report->SetSortColumn(city, false);
    ReportControl::Repopulate(report.get());

    ReportRow* again = GroupRow("team 3");
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->IsExpanded());
    EXPECT_EQ(report->GetFocusedRow(), again);
    EXPECT_EQ(report->GetSelectedRows(), std::vector<ReportRow*>{again});
    EXPECT_EQ(report->GetTopRowIndex(), top);
}

// Rows come and go above the rows the operator is reading (visitors arrive and leave, and
// most of them sort above): a refill leaves the rows in view where they are on screen. At
// the very top the view stays at the top, so that the rows that come first show.
TEST_F(ReportFixture, ARefillKeepsTheRowsInViewWhenRowsComeOrGoAbove)
{
    struct Case
    {
        const char* name;
        bool grouped;
        int top; // the top row index the operator scrolled to
        std::function<void(std::vector<ReportRecord*>&)> change;
        QString firstShown; // the first row in view after the refill
    };
    const auto arrive = [this](std::vector<ReportRecord*>&) {
        for (const char* person : {"aaron", "abby", "adam"})
            Add(QString::fromLatin1(person), QStringLiteral("team 0"), QStringLiteral("x"));
    };
    const Case cases[] = {
        {"three arrive above", false, 40, arrive, "person 040"},
        {"three arrive above, under groups", true, 40, arrive, "person 039"},
        {"three arrive while at the top", false, 0, arrive, "aaron"},
        {"rows above leave", false, 40,
         [this](std::vector<ReportRecord*>& people) {
             for (int i : {0, 5, 39})
                 report->GetRecords().Remove(people[static_cast<std::size_t>(i)]);
         },
         "person 040"},
        {"the top row moves away on its own", false, 40,
         [](std::vector<ReportRecord*>& people) {
             people[40]->GetItem(0)->SetCaption(QStringLiteral("zelda"));
         },
         // The rows below it stay where they were on screen.
         "person 039"},
        {"a whole group arrives above", true, 40,
         [this](std::vector<ReportRecord*>&) {
             Add(QStringLiteral("newcomer"), QStringLiteral("a team"), QStringLiteral("x"));
         },
         "person 039"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        report->show();
        std::vector<ReportRecord*> people;
        for (int i = 0; i < 100; ++i)
            people.push_back(Add(QStringLiteral("person %1").arg(i, 3, 10, QLatin1Char('0')),
                                 QStringLiteral("team %1").arg(i / 50), QStringLiteral("x")));
        if (c.grouped)
            report->AddGroupColumn(team);
        report->SetSortColumn(name, true);
        ReportControl::Repopulate(report.get());
        report->SetTopRowIndex(c.top);
        ASSERT_EQ(report->GetTopRowIndex(), c.top);
        const QString firstBefore = report->GetRow(c.top)->GetCaption();

        c.change(people);
        ReportControl::Repopulate(report.get());

        const ReportRow* first = report->GetRow(report->GetTopRowIndex());
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->GetCaption(), c.firstShown) << "before: " << firstBefore.toStdString();
        // What the scroll bar says is what the view shows.
        EXPECT_EQ(report->RowOf(report->indexAt(QPoint(1, 1))), first);
    }
}

TEST_F(ReportFixture, CollapsedSettingIsWrittenOnlyOutsideTheUpdateLock)
{
    Add("a", "One", "x");
    Add("b", "Two", "x");
    report->AddGroupColumn(team);
    report->Populate();
    Preferences& settings = GetSessionContext().settings;
    settings.SetAt("CollapsedTestList", "unchanged");

    report->SetRowExpanded(GroupRow("Two"), false);
    report->BeginUpdate();
    EXPECT_FALSE(ReportControl::SaveCollapsed(report.get(), "TestList"));
    report->EndUpdate();
    EXPECT_EQ(settings.GetStringSetting("CollapsedTestList"), "unchanged");
    EXPECT_FALSE(ReportControl::SaveCollapsed(report.get(), ""));

    // Repopulate collapses under its lock: the list's handler cannot store from there.
    report->SetCollapsedGroups({QStringLiteral("One")});
    int stored = 0;
    QObject::connect(report.get(), &ReportControl::rowExpanded, [&] {
        stored += ReportControl::SaveCollapsed(report.get(), "TestList") ? 1 : 0;
    });
    ReportControl::Repopulate(report.get());
    EXPECT_EQ(stored, 0);
    EXPECT_EQ(settings.GetStringSetting("CollapsedTestList"), "unchanged");

    EXPECT_TRUE(ReportControl::SaveCollapsed(report.get(), "TestList"));
    EXPECT_EQ(settings.GetStringSetting("CollapsedTestList"), "One\r\n");
}

struct CollapsedCase
{
    const char* name;
    std::string stored;
    QStringList expected;
};

class CollapsedValueTest : public ReportFixture, public ::testing::WithParamInterface<CollapsedCase>
{
};

void PrintTo(const CollapsedCase& value, std::ostream* out)
{
    *out << value.name;
}

TEST_P(CollapsedValueTest, ReadsEntriesEndedByCarriageReturn)
{
    GetSessionContext().settings.SetAt("CollapsedCases", GetParam().stored);
    EXPECT_TRUE(ReportControl::LoadCollapsed(report.get(), "Cases"));
    EXPECT_EQ(report->GetCollapsedGroups(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, CollapsedValueTest,
    ::testing::Values(
        CollapsedCase{"TwoCaptions", "Sales\r\nSupport\tTeams\r\n", {"Sales", "Support\tTeams"}},
        CollapsedCase{"LastWithoutEnd", "Sales\r\nSupport", {"Sales"}},
        CollapsedCase{"EmptyEntry", "\r\nSales\r\n", {"", "Sales"}},
        CollapsedCase{"Nothing", "", {}}),
    [](const ::testing::TestParamInfo<CollapsedCase>& info) { return info.param.name; });

// A group named by outside text, collapsed and stored, is the one collapsed again at the
// next start (the list read back from the registry); the groups named like the pieces of
// its caption stay open.
TEST_F(ReportFixture, HostileGroupCaptionsStayCollapsedAcrossARestart)
{
    Preferences& settings = GetSessionContext().settings;
    const std::string key = "CollapsedHostileGroups";
    for (const test::HostileText& hostile : test::HostileTexts()) {
        SCOPED_TRACE(hostile.name);
        const QString caption = QString::fromStdString(hostile.text);
        QStringList neighbours =
            caption.split(QRegularExpression(QStringLiteral("[\\r\\n]")), Qt::SkipEmptyParts);
        neighbours << QString(caption).remove(QLatin1Char('\n')) << QStringLiteral("Other");
        neighbours.removeAll(caption);
        neighbours.removeDuplicates();
        auto fill = [&](ReportControl& list) {
            list.AddColumn(new ReportColumn(0, QStringLiteral("Name"), 120));
            ReportColumn* group = list.AddColumn(new ReportColumn(1, QStringLiteral("Team"), 100));
            QStringList teams = neighbours;
            teams << caption;
            for (const QString& team : teams) {
                ReportRecord* record = list.GetRecords().Add(new ReportRecord);
                record->AddItem(new RecordItemText(QStringLiteral("member")));
                record->AddItem(new RecordItemText(team));
            }
            list.AddGroupColumn(group);
        };

        ReportControl before;
        fill(before);
        ReportControl::Repopulate(&before);
        ReportRow* hostileGroup = nullptr;
        for (ReportRow* row : before.GetTopRows()) {
            if (row->GetCaption() == caption)
                hostileGroup = row;
        }
        ASSERT_NE(hostileGroup, nullptr);
        before.SetRowExpanded(hostileGroup, false);
        ASSERT_TRUE(ReportControl::SaveCollapsed(&before, "HostileGroups"));

        settings.SetAt(key, std::string());
        settings.LoadSettingFromRegistry(key);
        ReportControl after;
        fill(after);
        ASSERT_TRUE(ReportControl::LoadCollapsed(&after, "HostileGroups"));
        ReportControl::Repopulate(&after);
        QStringList collapsed;
        for (const ReportRow* row : after.GetTopRows()) {
            if (!row->IsExpanded())
                collapsed << row->GetCaption();
        }
        EXPECT_EQ(collapsed, QStringList{caption});
    }
    settings.SetAt(key, std::string());
    settings.WriteSettingToRegistry(key);
}

TEST_F(ReportFixture, SelectByKeysSelectsRowsByFirstCaption)
{
    for (const char* person : {"ann", "ben", "cid", "dan"})
        Add(person, "T", "C");
    report->SetMultipleSelection(true);
    ReportControl::SelectByKeys(report.get(), {"ben", "dan", "nobody"});
    QStringList selected;
    for (const ReportRow* row : report->GetSelectedRows())
        selected << row->GetCaption();
    EXPECT_EQ(selected, (QStringList{"ben", "dan"}));
}

// Choosing rows by key on a refill: what is selected and focused afterwards, and what the
// list's listeners were told on the way.
struct KeysCase
{
    const char* name;
    bool grouped;           // grouped by team ("One": ann, ben, eve; "Two": cid, dan)
    QStringList collapsed;  // groups the operator closed
    QString selectedBefore; // a person's row selected before; empty for none
    QString focusedBefore;  // a person, or "[group]"; empty for none
    QStringList keys;
    QStringList selected; // after, in the order shown ("[group]" for a group row)
    QString focused;      // after, as above
};

class SelectByKeysTest : public ReportFixture, public ::testing::WithParamInterface<KeysCase>
{
};

void PrintTo(const KeysCase& value, std::ostream* out)
{
    *out << value.name;
}

TEST_P(SelectByKeysTest, TheKeysRowsAreSelectedTheFocusStaysAndListenersSeeTheEnd)
{
    const KeysCase& test = GetParam();
    std::map<QString, ReportRecord*> people;
    for (const auto& [person, group] : std::vector<std::pair<QString, QString>>{
             {"ann", "One"}, {"ben", "One"}, {"cid", "Two"}, {"dan", "Two"}, {"eve", "One"}})
        people[person] = Add(person, group, "C");
    // Ann's two leads are her child rows.
    people["ann 1"] = Add("ann 1", "One", "C", &people["ann"]->GetChilds());
    people["ann 2"] = Add("ann 2", "One", "C", &people["ann"]->GetChilds());
    report->SetMultipleSelection(true);
    report->SetSortColumn(name, true);
    if (test.grouped)
        report->AddGroupColumn(team);
    ReportControl::Repopulate(report.get());
    const auto rowOf = [&](const QString& caption) -> ReportRow* {
        if (caption.startsWith(QLatin1Char('[')))
            return GroupRow(caption.mid(1, caption.size() - 2));
        return report->FindRow(people[caption]);
    };
    const auto captionOf = [](const ReportRow* row) {
        return row->IsGroupRow() ? QStringLiteral("[%1]").arg(row->GetCaption())
                                 : row->GetCaption();
    };
    const auto selectedNow = [&] {
        QStringList captions;
        for (const ReportRow* row : report->GetSelectedRows())
            captions << captionOf(row);
        return captions;
    };
    if (!test.focusedBefore.isEmpty())
        report->SetFocusedRow(rowOf(test.focusedBefore));
    if (!test.selectedBefore.isEmpty())
        report->SelectRow(rowOf(test.selectedBefore), true);
    report->SetCollapsedGroups(test.collapsed);
    const QStringList before = selectedNow();
    int told = 0;
    QStringList seen;
    QObject::connect(report.get(), &ReportControl::reportSelectionChanged, [&] {
        ++told;
        seen = selectedNow();
    });

    ReportControl::SelectByKeys(report.get(), test.keys);

    EXPECT_EQ(selectedNow(), test.selected);
    for (const QString& caption : test.selected)
        EXPECT_TRUE(report->IsRowSelected(rowOf(caption))) << caption.toStdString();
    const ReportRow* focused = report->GetFocusedRow();
    EXPECT_EQ(focused ? captionOf(focused) : QString(), test.focused);
    if (before != test.selected) {
        EXPECT_GT(told, 0) << "a changed selection is told";
    }
    if (told > 0) {
        EXPECT_EQ(seen, test.selected) << "the last word is the selection as it ends";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectByKeysTest,
    ::testing::Values(
        KeysCase{"NeighboursAndAStranger",
                 false,
                 {},
                 "",
                 "",
                 {"ben", "cid", "eve", "nobody"},
                 {"ben", "cid", "eve"},
                 ""},
        KeysCase{"ChildRowsAndTheirParentsNeighbour",
                 false,
                 {},
                 "",
                 "",
                 {"ann 2", "ben", "ann 1"},
                 {"ann 1", "ann 2", "ben"},
                 ""},
        KeysCase{"TheKeysReplaceTheSelection",
                 false,
                 {},
                 "dan",
                 "dan",
                 {"ann", "eve"},
                 {"ann", "eve"},
                 "dan"},
        KeysCase{"NoKeyFoundLeavesNothingSelected", false, {}, "dan", "dan", {"nobody"}, {}, "dan"},
        KeysCase{"NoKeysLeaveNothingSelected", false, {}, "cid", "", {}, {}, ""},
        KeysCase{"TheFocusStaysOnItsRecord",
                 false,
                 {},
                 "",
                 "cid",
                 {"ben", "dan"},
                 {"ben", "dan"},
                 "cid"},
        KeysCase{"AcrossGroups", true, {}, "", "", {"dan", "ann"}, {"ann", "dan"}, ""},
        KeysCase{"AClosedGroupHidesItsRows", true, {"Two"}, "", "", {"cid", "ben"}, {"ben"}, ""},
        KeysCase{"TheFocusedGroupIsSelectedWithTheKeys",
                 true,
                 {},
                 "",
                 "[Two]",
                 {"eve", "cid"},
                 {"eve", "[Two]", "cid"},
                 "[Two]"}),
    [](const ::testing::TestParamInfo<KeysCase>& info) { return info.param.name; });

TEST_F(ReportFixture, TheKeyboardGoesOnFromTheFocusAfterSelectingByKeys)
{
    for (const char* person : {"ann", "ben", "cid", "dan"})
        Add(person, "T", "C");
    report->SetMultipleSelection(true);
    report->SetSortColumn(name, true);
    ReportControl::Repopulate(report.get());
    report->show();
    report->SetFocusedRow(report->GetRows()[1]); // ben
    ReportControl::SelectByKeys(report.get(), {"ann", "dan"});

    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(report.get(), &down);
    ASSERT_TRUE(report->GetFocusedRow());
    EXPECT_EQ(report->GetFocusedRow()->GetCaption(), "cid");
    std::vector<ReportRow*> selected = report->GetSelectedRows();
    ASSERT_EQ(selected.size(), 1u) << "a move without Shift or Ctrl selects the row moved to";
    EXPECT_EQ(selected.front()->GetCaption(), "cid");

    ReportControl::SelectByKeys(report.get(), {"ann", "dan"});
    QKeyEvent shiftUp(QEvent::KeyPress, Qt::Key_Up, Qt::ShiftModifier);
    QApplication::sendEvent(report.get(), &shiftUp);
    QStringList captions;
    for (const ReportRow* row : report->GetSelectedRows())
        captions << row->GetCaption();
    EXPECT_EQ(report->GetFocusedRow()->GetCaption(), "ben");
    EXPECT_TRUE(captions.contains("ben")) << captions.join(',').toStdString();
}

TEST_F(ReportFixture, SelectionAndFocusFollowTheirRecordsAcrossPopulate)
{
    ReportRecord* ann = Add("ann", "T", "C");
    Add("ben", "T", "C");
    ReportRecord* cid = Add("cid", "T", "C");
    report->SetMultipleSelection(true);
    report->SetSortColumn(name, true);
    report->Populate();
    report->SetFocusedRow(report->FindRow(cid));
    report->SelectRow(report->FindRow(ann), true);

    report->SetSortColumn(name, false);
    ReportControl::Repopulate(report.get());
    QStringList selected;
    for (const ReportRow* row : report->GetSelectedRows())
        selected << row->GetCaption();
    EXPECT_EQ(selected, (QStringList{"cid", "ann"}));
    EXPECT_EQ(report->GetFocusedRow(), report->FindRow(cid));

    // A record filtered out has no row and no selection.
    report->SetFilterText(QStringLiteral("ann"));
    ReportControl::Repopulate(report.get());
    EXPECT_EQ(report->FindRow(cid), nullptr);
    ASSERT_EQ(report->GetSelectedRows().size(), 1u);
    EXPECT_EQ(report->GetSelectedRows().front()->GetRecord(), ann);
}

// --- column layout ---------------------------------------------------------------------------

TEST_F(ReportFixture, LayoutRoundTripsAndAStaleLayoutChangesNothing)
{
    city->SetVisible(false);
    team->SetWidth(77);
    name->SetAlignment(ReportAlignment::Right);
    report->MoveColumn(team, 0);
    report->SetSortColumn(name, false);
    report->AddGroupColumn(team);
    report->ShowGroupBy(true);
    const QByteArray saved = report->SaveState();

    ReportControl other;
    auto* otherName = other.AddColumn(new ReportColumn(0, QStringLiteral("Name"), 120));
    auto* otherTeam = other.AddColumn(new ReportColumn(1, QStringLiteral("Team"), 100));
    auto* otherCity = other.AddColumn(new ReportColumn(2, QStringLiteral("City"), 100));
    ASSERT_TRUE(other.RestoreState(saved));
    EXPECT_FALSE(otherCity->IsVisible());
    EXPECT_EQ(otherTeam->GetWidth(), 77);
    EXPECT_EQ(otherName->GetAlignment(), ReportAlignment::Right);
    EXPECT_EQ(other.GetColumnOrder(otherTeam), 0);
    ASSERT_EQ(other.GetSortOrder().size(), 1u);
    EXPECT_EQ(other.GetSortOrder()[0].column, otherName);
    EXPECT_FALSE(other.GetSortOrder()[0].ascending);
    ASSERT_EQ(other.GetGroupsOrder().size(), 1u);
    EXPECT_EQ(other.GetGroupsOrder()[0].column, otherTeam);
    EXPECT_TRUE(other.IsGroupByVisible());

    // A layout of a list that had another column, truncated bytes, or bytes of another
    // format: nothing changes.
    ReportControl fewer;
    auto* onlyName = fewer.AddColumn(new ReportColumn(0, QStringLiteral("Name"), 120));
    auto* onlyTeam = fewer.AddColumn(new ReportColumn(1, QStringLiteral("Team"), 100));
    const QByteArray before = fewer.SaveState();
    for (const QByteArray& stale :
         {saved, saved.left(saved.size() / 2), QByteArray("\x01\x02garbage", 9), QByteArray()}) {
        EXPECT_FALSE(fewer.RestoreState(stale));
        EXPECT_EQ(fewer.SaveState(), before);
    }
    EXPECT_TRUE(onlyName->IsVisible());
    EXPECT_EQ(onlyTeam->GetWidth(), 100);
}

// A layout comes from the settings, which a damaged or hand-edited file can fill with any
// width. A column that is shown keeps a width the operator can see and grab, and the columns
// after it stay within reach: a stored width is bounded as it is read, and the bound is what
// the layout keeps from then on. A negative width is no layout at all.
TEST_F(ReportFixture, AStoredColumnWidthIsBoundedWhenRead)
{
    // The team column's width in the stored bytes, found by a width no other field holds.
    team->SetWidth(12345);
    const QByteArray layout = report->SaveState();
    QByteArray marker;
    QDataStream(&marker, QIODevice::WriteOnly) << qint32{12345};
    const qsizetype at = layout.indexOf(marker);
    ASSERT_GE(at, 0);
    ASSERT_EQ(layout.indexOf(marker, at + 1), -1);
    const auto withWidth = [&](qint32 width) {
        QByteArray bytes;
        QDataStream(&bytes, QIODevice::WriteOnly) << width;
        return QByteArray(layout).replace(at, bytes.size(), bytes);
    };

    const int least = report->header()->minimumSectionSize();
    const struct
    {
        const char* name;
        qint32 stored;
        bool restored;
        int width;
    } cases[] = {
        {"ordinary", 150, true, 150},
        {"narrow", least, true, least},
        {"zero", 0, true, least},
        {"one pixel", 1, true, least},
        {"widest kept", ReportControl::kMaxColumnWidth, true, ReportControl::kMaxColumnWidth},
        {"a million", 1000000, true, ReportControl::kMaxColumnWidth},
        {"a thousand million", 1000000000, true, ReportControl::kMaxColumnWidth},
        {"largest number", std::numeric_limits<qint32>::max(), true,
         ReportControl::kMaxColumnWidth},
        {"negative", -5, false, 100},
        {"most negative", std::numeric_limits<qint32>::min(), false, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReportControl other;
        other.resize(400, 300);
        other.AddColumn(new ReportColumn(0, QStringLiteral("Name"), 120));
        auto* otherTeam = other.AddColumn(new ReportColumn(1, QStringLiteral("Team"), 100));
        auto* otherCity = other.AddColumn(new ReportColumn(2, QStringLiteral("City"), 100));
        EXPECT_EQ(other.RestoreState(withWidth(c.stored)), c.restored);
        EXPECT_EQ(otherTeam->GetWidth(), c.width);
        EXPECT_EQ(other.header()->sectionSize(otherTeam->GetIndex()), c.width);
        EXPECT_LE(other.header()->sectionViewportPosition(otherCity->GetIndex()),
                  120 + ReportControl::kMaxColumnWidth);
        if (c.restored) {
            EXPECT_EQ(other.SaveState(), withWidth(c.width));
        }
    }
}

// --- outside text ----------------------------------------------------------------------------

// Cells hold visitors' and colleagues' texts: every row of the hostile table comes back as
// the cell's text, and its tool tip shows the same characters, never a picture or a link.
TEST_F(ReportFixture, CellsAndTheirToolTipsKeepHostileTextsAsText)
{
    for (const test::HostileText& row : test::HostileTexts()) {
        if (!row.singleLine)
            continue; // a cell is one line; line breaks are the lists' own matter
        Add(QString::fromUtf8(row.text.data(), static_cast<qsizetype>(row.text.size())),
            QStringLiteral("team"), QString::fromLatin1(row.name));
    }
    report->Populate();
    QAbstractItemModel* model = report->model();
    ASSERT_GT(model->rowCount(), 0);
    for (int i = 0; i < model->rowCount(); ++i) {
        const QModelIndex cell = model->index(i, 0);
        const QString label = model->index(i, 2).data(Qt::DisplayRole).toString();
        const QString text = cell.data(Qt::DisplayRole).toString();
        const QString tip = cell.data(Qt::ToolTipRole).toString();
        SCOPED_TRACE(label.toStdString());
        ASSERT_FALSE(text.isEmpty());
        const test::ShownToolTip shown = test::ShowToolTip(tip);
        EXPECT_EQ(shown.text, test::AsShown(text));
        EXPECT_FALSE(shown.hasPicture);
    }
}

// --- drops -----------------------------------------------------------------------------------

TEST_F(ReportFixture, DroppedRecordsAreReportedNotInserted)
{
    Add("target", "T", "C");
    Add("other", "T", "C");
    report->EnableDragDrop(true, true);
    report->Populate();
    report->show();
    QApplication::processEvents();

    QMimeData* data = report->model()->mimeData(
        {report->model()->index(1, 0, {}), report->model()->index(1, 2, {})});
    std::vector<QStringList> dropped;
    ReportRecord* target = nullptr;
    bool above = false;
    QObject::connect(report.get(), &ReportControl::recordsDropped,
                     [&](const ReportDropNotify& notify) {
                         for (const auto& record : *notify.records)
                             dropped.push_back({record->GetItem(0)->GetCaption(),
                                                record->GetItem(2)->GetCaption()});
                         target = notify.target;
                         above = notify.above;
                     });
    const QRect first = report->GetRowRect(report->GetRow(0));
    QDragEnterEvent enter(QPoint(10, first.top() + 2), Qt::CopyAction, data, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(report->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, first.top() + 2), Qt::CopyAction, data, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(report->viewport(), &drop);
    EXPECT_EQ(dropped, (std::vector<QStringList>{{"other", "C"}}));
    EXPECT_EQ(target, report->GetRecords().GetAt(0));
    EXPECT_TRUE(above);
    EXPECT_EQ(report->GetRecords().GetCount(), 2);

    // Bytes that do not read make no notification.
    dropped.clear();
    QMimeData broken;
    broken.setData(ReportControl::kRecordsMimeType, QByteArray("\xff\xff\xff", 3));
    QDropEvent bad(QPointF(10, first.top() + 2), Qt::CopyAction, &broken, Qt::LeftButton,
                   Qt::NoModifier);
    QApplication::sendEvent(report->viewport(), &bad);
    EXPECT_TRUE(dropped.empty());
    delete data;
}

// --- printing --------------------------------------------------------------------------------

int CountPdfPages(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QString text = QString::fromLatin1(file.readAll());
    return static_cast<int>(
        text.count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?![s\\w])"))));
}

class PrintTest : public ReportFixture
{
protected:
    bool PrintToPdf(const QString& path)
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        printer.setPageSize(QPageSize(QPageSize::A4));
        return report->PrintTo(printer);
    }

    QTemporaryDir dir;
};

TEST_F(PrintTest, ThreeHundredRowsPrintToSeveralPages)
{
    for (int i = 0; i < 300; ++i)
        Add(QStringLiteral("row %1").arg(i), QStringLiteral("T"), QStringLiteral("C"));
    report->Populate();
    const QString path = dir.filePath(QStringLiteral("rows.pdf"));
    ASSERT_TRUE(PrintToPdf(path));
    const int pages = CountPdfPages(path);
    // About 45 rows of 0.22 inch fit an A4 page: 300 rows take 6 to 8 pages.
    EXPECT_GE(pages, 6);
    EXPECT_LE(pages, 8);
}

TEST_F(PrintTest, RowTallerThanAPageStillMovesPrintingOn)
{
    // A preview stops at a few lines: the first row is made taller than a page by its paint
    // manager.
    class TallFirstRow final : public ReportPaintManager
    {
    public:
        bool HasFixedRowHeight() const override { return false; }
        int GetRowHeight(const ReportControl& report, const ReportRow* row) const override
        {
            return report.GetRowIndex(row) == 0 ? 5000
                                                : ReportPaintManager::GetRowHeight(report, row);
        }
    };
    report->SetPaintManager(std::make_unique<TallFirstRow>());
    Add("tall", "T", "C");
    Add("after", "T", "C");
    report->Populate();
    const QString path = dir.filePath(QStringLiteral("tall.pdf"));
    ASSERT_TRUE(PrintToPdf(path));
    EXPECT_EQ(CountPdfPages(path), 2);
}

// The room a preview takes on paper is that of its lines at the page's width: measured at
// the width of the list on screen, a preview that wraps more on paper ran over the next
// rows, and one that wraps less left gaps, so the same list printed differently from a wide
// and from a narrow window.
TEST_F(PrintTest, APreviewTakesTheRoomOfItsLinesOnPaperWhateverTheListsWidth)
{
    const QString note = QStringLiteral("word ").repeated(60);
    for (int i = 0; i < 60; ++i)
        Add(QStringLiteral("row %1").arg(i), QStringLiteral("T"), QStringLiteral("C"))
            ->SetPreviewItem(new PreviewItem(note));
    report->Populate();
    const QRect area(0, 0, 850, 1100);
    const auto firstPageRows = [&](int screenWidth) {
        report->resize(screenWidth, 300);
        report->show();
        QApplication::processEvents();
        QImage page(area.size(), QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter painter(&page);
        report->OnBeginPrinting();
        report->OnPrint(painter, area, 1);
        const int next = report->GetPageStarts().back();
        report->OnEndPrinting();
        return next;
    };
    const int fromNarrow = firstPageRows(120);
    const int fromWide = firstPageRows(3000);
    EXPECT_EQ(fromNarrow, fromWide);
    // The note needs a few lines at the page's width: fewer rows fit than without notes.
    EXPECT_GT(fromWide, 1);
    EXPECT_LT(fromWide, 40);
}

// A child row's preview is drawn after its tree indent: a note that fits one line across
// the page but wraps under the indent takes two lines' room, or it ran over the next rows.
TEST_F(PrintTest, AChildRowsPreviewTakesTheRoomOfItsLinesAfterTheIndent)
{
    report->setIndentation(200);
    const QRect area(0, 0, 850, 1100);
    // The page's rows are 808 units wide, 800 of them for a note's text; the indent takes
    // about 200 of those.
    QFont font = report->GetPaintManager().textFont;
    font.setPixelSize(12);
    const QFontMetrics metrics(font);
    QString note;
    while (metrics.horizontalAdvance(note + QStringLiteral("word ")) < 740)
        note += QStringLiteral("word ");
    const auto firstPageRows = [&](bool children) {
        report->GetRecords().RemoveAll();
        ReportRecord* parent = children ? Add("parent", "T", "C") : nullptr;
        for (int i = 0; i < 60; ++i)
            Add(QStringLiteral("row %1").arg(i), QStringLiteral("T"), QStringLiteral("C"),
                parent ? &parent->GetChilds() : nullptr)
                ->SetPreviewItem(new PreviewItem(note));
        report->Populate();
        QImage page(area.size(), QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter painter(&page);
        report->OnBeginPrinting();
        report->OnPrint(painter, area, 1);
        const int next = report->GetPageStarts().back();
        report->OnEndPrinting();
        return next;
    };
    const int flat = firstPageRows(false);
    const int tree = firstPageRows(true);
    ASSERT_GT(flat, 1);
    EXPECT_LT(tree, flat);
}

TEST_F(PrintTest, PageStartsFollowThePages)
{
    for (int i = 0; i < 120; ++i)
        Add(QStringLiteral("row %1").arg(i), QStringLiteral("T"), QStringLiteral("C"));
    report->Populate();
    QImage page(850, 1100, QImage::Format_RGB32);
    QPainter painter(&page);
    report->OnBeginPrinting();
    const QRect area(0, 0, 850, 1100);
    EXPECT_FALSE(report->OnPrint(painter, area, 2));
    ASSERT_TRUE(report->OnPrint(painter, area, 1));
    ASSERT_TRUE(report->OnPrint(painter, area, 2));
    const std::vector<int> starts = report->GetPageStarts();
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[0], 0);
    EXPECT_GT(starts[1], 0);
    EXPECT_EQ(starts[2] - starts[1], starts[1]);
    report->OnEndPrinting();
    EXPECT_TRUE(report->GetPageStarts().empty());
}

// Paper smaller than its margins (a custom size typed in the print dialog) left no room
// for a row: every row was cut away to nothing, a blank page each, and the printing was
// reported done. A page with room below the header for less than one plain row printed a
// cut sliver of a row on each page, one page per row. Such pages print nothing and say so;
// a small page with room for one row still prints.
TEST_F(PrintTest, PagesWithoutRoomForRowsPrintNothing)
{
    for (int i = 0; i < 5; ++i)
        Add(QStringLiteral("row %1").arg(i), QStringLiteral("T"), QStringLiteral("C"));
    report->Populate();
    const struct
    {
        const char* name;
        double paperMm;
        double marginMm;
        bool printed;
    } cases[] = {
        {"margins wider than the paper", 30, 20, false},
        {"paper narrower than the frame", 10, 0, false},
        {"paper with room for only the column header", 16, 0, false},
        {"paper with room for part of a row below the header", 20, 0, false},
        {"paper with room for one row below the header", 25, 0, true},
        {"small paper with room for rows", 60, 5, true},
        {"A4", 0, 10, true},
    };
    for (const auto& c : cases) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".pdf"));
        printer.setOutputFileName(path);
        printer.setPageSize(c.paperMm > 0
                                ? QPageSize(QSizeF(c.paperMm, c.paperMm), QPageSize::Millimeter)
                                : QPageSize(QPageSize::A4));
        printer.setPageMargins(QMarginsF(c.marginMm, c.marginMm, c.marginMm, c.marginMm),
                               QPageLayout::Millimeter);
        EXPECT_EQ(report->PagesHaveRoomForRows(printer), c.printed) << c.name;
        EXPECT_EQ(report->PrintTo(printer), c.printed) << c.name;
        if (c.printed)
            EXPECT_GE(CountPdfPages(path), 1) << c.name;
        else
            EXPECT_FALSE(QFileInfo::exists(path)) << c.name;
    }
}

// A list that fills its pages exactly ends with the last full page, not a blank one after
// it; one row more starts the next page; no rows still print one page with the header.
// Rows taken away between two pages end the printing at the rows that are left.
TEST_F(PrintTest, TheLastPageIsTheOneWithTheLastRow)
{
    const QRect area(0, 0, 850, 1100);
    QImage image(area.size(), QImage::Format_RGB32);
    QPainter painter(&image);
    const auto fill = [&](int rows) {
        report->GetRecords().RemoveAll();
        for (int i = 0; i < rows; ++i)
            Add(QStringLiteral("row %1").arg(i), QStringLiteral("T"), QStringLiteral("C"));
        report->Populate();
    };
    fill(200);
    report->OnBeginPrinting();
    ASSERT_TRUE(report->OnPrint(painter, area, 1));
    const int perPage = report->GetPageStarts().back();
    report->OnEndPrinting();
    ASSERT_GT(perPage, 1);

    for (const auto& [rows, more] : {std::pair{0, false}, {perPage, false}, {perPage + 1, true}}) {
        fill(rows);
        report->OnBeginPrinting();
        ASSERT_TRUE(report->OnPrint(painter, area, 1));
        EXPECT_EQ(report->HasMorePages(), more) << rows;
        report->OnEndPrinting();
    }

    fill(3 * perPage);
    report->OnBeginPrinting();
    ASSERT_TRUE(report->OnPrint(painter, area, 1));
    fill(3);
    ASSERT_TRUE(report->OnPrint(painter, area, 2));
    EXPECT_FALSE(report->HasMorePages());
    report->OnEndPrinting();
}

} // namespace

namespace {

// Pictures the list leaves empty are read when first shown, each once, also when there is
// none to read; pictures given in the list are never asked for.
TEST(ReportControlImagesTest, ALoaderIsAskedOncePerPictureWhenItFirstShows)
{
    test::EnsureQApplication();
    ReportControl report;
    std::vector<QPixmap> images(8);
    images[1] = QPixmap(16, 16);
    report.SetImageList(images);
    std::vector<int> asked;
    report.SetImageLoader([&asked](int index) {
        asked.push_back(index);
        return index == 5 ? QPixmap(16, 11) : QPixmap();
    });
    EXPECT_TRUE(asked.empty());

    EXPECT_NE(report.GetImage(1), nullptr);
    ASSERT_NE(report.GetImage(5), nullptr);
    EXPECT_EQ(report.GetImage(5)->size(), QSize(16, 11));
    EXPECT_EQ(report.GetImage(6), nullptr);
    EXPECT_EQ(report.GetImage(6), nullptr);
    EXPECT_EQ(report.GetImage(8), nullptr);
    EXPECT_EQ(report.GetImage(-1), nullptr);
    EXPECT_EQ(asked, (std::vector<int>{5, 6}));
}

// Whether a red pixel lies in the rect of the report's first row (its icon cell).
bool DrawsARedPixelInTheFirstRow(ReportControl& report)
{
    report.show();
    QApplication::processEvents();
    const QImage image = report.viewport()->grab().toImage();
    const QRect row = report.GetRowRect(report.GetRow(0)).intersected(image.rect());
    for (int y = row.top(); y <= row.bottom(); ++y) {
        for (int x = row.left(); x <= row.right(); ++x) {
            if (image.pixelColor(x, y) == QColor(Qt::red))
                return true;
        }
    }
    return false;
}

// Lists that show the same records share one picture list: a picture is read once for all
// of them, and the list lives as long as the last report that shows it.
TEST(ReportControlImagesTest, ReportsSharingAPictureListReadEachPictureOnceAndOutliveEachOther)
{
    test::EnsureQApplication();
    std::vector<QPixmap> given(35043);
    given[2] = QPixmap(16, 16);
    auto shared = std::make_shared<ReportImageList>(given);
    int asked = 0;
    shared->SetLoader([&asked](int index) {
        ++asked;
        QPixmap flag(16, 11);
        flag.fill(index == 5077 ? Qt::red : Qt::blue);
        return flag;
    });
    auto first = std::make_unique<ReportControl>();
    auto second = std::make_unique<ReportControl>();
    first->SetImageList(shared);
    second->SetImageList(shared);
    EXPECT_EQ(first->GetImageList(), second->GetImageList());

    const QPixmap* flag = first->GetImage(5077);
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(second->GetImage(5077), flag) << "the same picture, not read again";
    EXPECT_EQ(asked, 1);
    EXPECT_NE(second->GetImage(2), nullptr) << "a given picture";
    EXPECT_EQ(second->GetImage(35043), nullptr) << "past the list";
    // Pictures read later leave the ones handed out before where they are.
    for (int index = 5001; index <= 5230; ++index)
        second->GetImage(index);
    EXPECT_EQ(first->GetImage(5077), flag);
    EXPECT_EQ(flag->size(), QSize(16, 11));

    // The first report goes; the second still shows its pictures.
    shared.reset();
    first.reset();
    ASSERT_NE(second->GetImage(5077), nullptr);
    second->SetPaintManager(std::make_unique<ReportPaintManager>());
    second->AddColumn(new ReportColumn(0, QStringLiteral("Country"), 160));
    auto* record = second->GetRecords().Add(new ReportRecord);
    record->AddItem(new RecordItemText(QStringLiteral("United Kingdom")))->SetIconIndex(5077);
    second->resize(240, 120);
    ReportControl::Repopulate(second.get());
    EXPECT_TRUE(DrawsARedPixelInTheFirstRow(*second));

    // A report given no list, or a null one, shows no pictures and asks for none.
    ReportControl plain;
    plain.SetImageList(std::shared_ptr<ReportImageList>());
    EXPECT_EQ(plain.GetImage(0), nullptr);
    plain.SetImageLoader([](int) { return QPixmap(4, 4); });
    EXPECT_EQ(plain.GetImage(0), nullptr) << "an empty list has no places";
}

} // namespace

// --- refilling rows that are shown -----------------------------------------------------------

// The rows as the view itself shows them (its own expansion), top to bottom: group rows as
// "[caption]", child rows indented by two blanks per level.
QStringList ViewRows(const ReportControl& report)
{
    QStringList rows;
    for (QModelIndex index = report.model()->index(0, 0); index.isValid();
         index = report.indexBelow(index)) {
        const ReportRow* row = report.RowOf(index);
        if (!row) {
            rows << QStringLiteral("?");
            continue;
        }
        const QString indent(row->GetTreeDepth() * 2, QLatin1Char(' '));
        rows << indent + (row->IsGroupRow() ? QStringLiteral("[%1]").arg(row->GetCaption())
                                            : row->GetCaption());
    }
    return rows;
}

TEST_F(ReportFixture, ARefillKeepsWhatTheOperatorDidToTheRowsThatStay)
{
    ReportRecord* anna = Add("Anna", "Sales", "Oslo");
    Add("Anna's lead", "Sales", "Oslo", &anna->GetChilds());
    ReportRecord* bob = Add("Bob", "Sales", "Rome");
    Add("Bob's lead", "Sales", "Rome", &bob->GetChilds());
    ReportRecord* carl = Add("Carl", "Support", "Bergen");
    report->AddGroupColumn(team);
    report->SetSortColumn(name, true);
    ReportControl::Repopulate(report.get());
    ASSERT_EQ(ViewRows(*report), (QStringList{"[Sales]", "  Anna", "    Anna's lead", "  Bob",
                                              "    Bob's lead", "[Support]", "  Carl"}));
    // The operator closes Anna's row and selects Carl.
    report->SetRowExpanded(report->FindRow(anna), false);
    report->SetFocusedRow(report->FindRow(carl));

    // Meanwhile Carl moves to Sales, Bob goes, and Dora comes with a lead of her own.
    carl->GetItem(1)->SetCaption(QStringLiteral("Sales"));
    report->GetRecords().Remove(bob);
    ReportRecord* dora = Add("Dora", "Support", "Paris");
    Add("Dora's lead", "Support", "Paris", &dora->GetChilds());
    ReportControl::Repopulate(report.get());

    EXPECT_EQ(ViewRows(*report), (QStringList{"[Sales]", "  Anna", "  Carl", "[Support]", "  Dora",
                                              "    Dora's lead"}));
    QStringList flat = ViewRows(*report);
    for (QString& row : flat)
        row = row.trimmed();
    EXPECT_EQ(flat, Shown()) << "the view and the report agree on the rows";
    ASSERT_TRUE(report->GetFocusedRow());
    EXPECT_EQ(report->GetFocusedRow()->GetRecord(), carl) << "the focus follows the record";
    EXPECT_TRUE(report->IsRowSelected(report->FindRow(carl)));
    EXPECT_EQ(report->GetSelectedRows().size(), 1u);
    EXPECT_FALSE(anna->IsExpanded());

    // A group the operator collapsed stays so, as before.
    report->SetCollapsedGroups({QStringLiteral("Support")});
    ReportControl::Repopulate(report.get());
    EXPECT_EQ(ViewRows(*report), (QStringList{"[Sales]", "  Anna", "  Carl", "[Support]"}));
    // Opening Anna's row again shows her lead (the row was kept with its child rows).
    report->SetRowExpanded(report->FindRow(anna), true);
    EXPECT_EQ(ViewRows(*report),
              (QStringList{"[Sales]", "  Anna", "    Anna's lead", "  Carl", "[Support]"}));
}

TEST_F(ReportFixture, ARecordFreedBeforeTheRefillLeavesNoRowPointingAtIt)
{
    ReportRecord* parent = Add("Parent", "Ops", "Rome");
    ReportRecord* child = Add("Child", "Ops", "Rome", &parent->GetChilds());
    Add("Second child", "Ops", "Rome", &parent->GetChilds());
    ReportRecord* other = Add("Other", "Ops", "Rome");
    ReportControl::Repopulate(report.get());
    report->show();
    QApplication::processEvents();

    // A child record and a whole record with its rows go while their rows are shown; the
    // rows stay until the next refill, drawn and read without their records.
    const void* gone[] = {child, other};
    ASSERT_TRUE(parent->GetChilds().Remove(child));
    ASSERT_TRUE(report->GetRecords().Remove(other));
    for (const ReportRow* row : report->GetRows()) {
        for (const void* record : gone)
            EXPECT_NE(static_cast<const void*>(row->GetRecord()), record);
    }
    report->viewport()->repaint();
    for (int i = 0; i < report->model()->rowCount(); ++i)
        (void)report->model()->data(report->model()->index(i, 0), Qt::ToolTipRole);

    ReportControl::Repopulate(report.get());
    EXPECT_EQ(Shown(), (QStringList{"Parent", "Second child"}));
    EXPECT_EQ(ViewRows(*report), (QStringList{"Parent", "  Second child"}));
}

// The list is refilled while the left button is down on a row, or between the two clicks of
// a double click (the visitors change all the time): the click, or the double click, is that
// row's record's when it lands on it, and nobody's when the record's row has gone elsewhere
// and another record's row has come to lie under the pointer.
TEST_F(ReportFixture, AClickGoesOnlyToTheRecordThePressWasOn)
{
    struct Case
    {
        const char* name;
        std::function<void(ReportRecord* ann)> refill;
        QStringList reached;
    };
    const Case cases[] = {
        {"no refill", [](ReportRecord*) {}, {"ann"}},
        {"a record comes after it", [this](ReportRecord*) { Add("zoe", "T", "C"); }, {"ann"}},
        {"a record comes before it", [this](ReportRecord*) { Add("abe", "T", "C"); }, {}},
        {"the order turns", [this](ReportRecord*) { report->SetSortColumn(name, false); }, {}},
    };
    for (const bool doubleClick : {false, true}) {
        for (const Case& each : cases) {
            SCOPED_TRACE(std::string(each.name) + (doubleClick ? ", double click" : ", click"));
            SetUp();
            ReportRecord* ann = Add("ann", "T", "C");
            Add("ben", "T", "C");
            report->SetSortColumn(name, true);
            ReportControl::Repopulate(report.get());
            report->show();
            QApplication::processEvents();
            QStringList reached;
            const auto note = [&](const ReportItemNotify& notify) {
                reached << (notify.row && notify.row->GetRecord() ? notify.row->GetCaption()
                                                                  : QStringLiteral("?"));
            };
            const QRect row = report->GetRowRect(report->FindRow(ann));
            ASSERT_TRUE(row.isValid());
            const QPoint at(row.left() + 20, row.center().y());
            const auto send = [&](QEvent::Type type) { SendMouse(type, at); };
            send(QEvent::MouseButtonPress);
            if (doubleClick) {
                send(QEvent::MouseButtonRelease);
                QObject::connect(report.get(), &ReportControl::itemDblClicked, note);
            } else {
                QObject::connect(report.get(), &ReportControl::itemClicked, note);
            }
            each.refill(ann);
            ReportControl::Repopulate(report.get());
            QApplication::processEvents();
            if (doubleClick)
                send(QEvent::MouseButtonDblClick);
            send(QEvent::MouseButtonRelease);
            EXPECT_EQ(reached, each.reached);
        }
    }
}

// The button goes down on the blank below the last row, and a record that comes meanwhile
// gets its row under the pointer (a visitor arrives): the click, or the double click, was on
// no record and reaches none.
TEST_F(ReportFixture, APressBesideTheRowsReachesNoRowThatComesUnderIt)
{
    for (const bool doubleClick : {false, true}) {
        SCOPED_TRACE(doubleClick ? "double click" : "click");
        SetUp();
        Add("ann", "T", "C");
        ReportRecord* ben = Add("ben", "T", "C");
        report->SetSortColumn(name, true);
        ReportControl::Repopulate(report.get());
        report->show();
        QApplication::processEvents();
        QStringList reached;
        const auto note = [&](const ReportItemNotify& notify) {
            reached << (notify.row && notify.row->GetRecord() ? notify.row->GetCaption()
                                                              : QStringLiteral("?"));
        };
        const QRect last = report->GetRowRect(report->FindRow(ben));
        ASSERT_TRUE(last.isValid());
        const QPoint at(last.left() + 20, last.center().y() + last.height());
        ASSERT_EQ(report->HitTestRow(at), nullptr);
        const auto send = [&](QEvent::Type type) { SendMouse(type, at); };
        send(QEvent::MouseButtonPress);
        if (doubleClick) {
            send(QEvent::MouseButtonRelease);
            QObject::connect(report.get(), &ReportControl::itemDblClicked, note);
        } else {
            QObject::connect(report.get(), &ReportControl::itemClicked, note);
        }
        ReportRecord* cat = Add("cat", "T", "C");
        ReportControl::Repopulate(report.get());
        QApplication::processEvents();
        ASSERT_EQ(report->HitTestRow(at), report->FindRow(cat));
        if (doubleClick)
            send(QEvent::MouseButtonDblClick);
        send(QEvent::MouseButtonRelease);
        EXPECT_EQ(reached, QStringList());
    }
}

// The rows as the view walks them through the model agree with the rows' own tree: every
// row's child rows, their places, depths, parents and the record counts of group rows, at
// two group levels, with sorted and unsorted child rows, and again after a refill that
// removed, added and moved records.
TEST_F(ReportFixture, TheModelsTreeIsTheRowsTreeAtEveryGroupLevel)
{
    struct Case
    {
        const char* name;
        std::vector<int> groupItems; // item indexes grouped by, outermost first
        bool sorted;
        bool ascending;
        QStringList shown; // after the refill
    } const cases[] = {
        {"no groups, child rows in their order",
         {},
         false,
         true,
         {"Anna", "Anna's lead b", "Anna's lead a", "Carl", "Émile", "Dora", "Dora's lead"}},
        {"no groups, sorted child rows",
         {},
         true,
         true,
         {"Anna", "Anna's lead a", "Anna's lead b", "Carl", "Dora", "Dora's lead", "Émile"}},
        {"by team",
         {1},
         true,
         true,
         {"[Sales]", "Anna", "Anna's lead a", "Anna's lead b", "Carl", "Émile", "[Support]", "Dora",
          "Dora's lead"}},
        {"by team and city",
         {1, 2},
         true,
         true,
         {"[Sales]", "[Oslo]", "Anna", "Anna's lead a", "Anna's lead b", "Carl", "[Paris]", "Émile",
          "[Support]", "[Paris]", "Dora", "Dora's lead"}},
        {"by team and city, descending",
         {1, 2},
         true,
         false,
         {"[Support]", "[Paris]", "Dora", "Dora's lead", "[Sales]", "[Paris]", "Émile", "[Oslo]",
          "Carl", "Anna", "Anna's lead b", "Anna's lead a"}},
    };
    // Each row's tree against the model's, and the record counts of the group rows.
    const auto checkTree = [this](const ReportRow* parent, std::span<ReportRow* const> rows,
                                  const QModelIndex& parentIndex, int depth) -> int {
        const auto check = [this](const auto& self, const ReportRow* parent,
                                  std::span<ReportRow* const> rows, const QModelIndex& parentIndex,
                                  int depth) -> int {
            QAbstractItemModel* model = report->model();
            EXPECT_EQ(model->rowCount(parentIndex), static_cast<int>(rows.size()));
            int records = 0;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const ReportRow* row = rows[i];
                SCOPED_TRACE(row->GetCaption().toStdString());
                EXPECT_EQ(row->GetIndexInParent(), static_cast<int>(i));
                EXPECT_EQ(row->GetParentRow(), parent);
                EXPECT_EQ(row->GetTreeDepth(), depth);
                const QModelIndex index = model->index(static_cast<int>(i), 0, parentIndex);
                EXPECT_EQ(report->RowOf(index), row);
                EXPECT_EQ(model->parent(index), parentIndex);
                const int below = self(self, row, row->GetChilds(), index, depth + 1);
                if (row->IsGroupRow()) {
                    EXPECT_EQ(row->GetRecordCount(), below);
                }
                records += row->IsGroupRow() ? below : 1;
            }
            return records;
        };
        return check(check, parent, rows, parentIndex, depth);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ReportRecord* anna = Add("Anna", "Sales", "Oslo");
        Add("Anna's lead b", "Sales", "Oslo", &anna->GetChilds());
        Add("Anna's lead a", "Sales", "Oslo", &anna->GetChilds());
        ReportRecord* bob = Add("Bob", "Sales", "Rome");
        Add("Bob's lead", "Sales", "Rome", &bob->GetChilds());
        ReportRecord* carl = Add("Carl", "Support", "Oslo");
        Add("Émile", "Sales", "Paris");
        for (const int item : c.groupItems)
            report->AddGroupColumn(report->FindColumn(item), c.ascending);
        if (c.sorted)
            report->SetSortColumn(name, c.ascending);
        ReportControl::Repopulate(report.get());
        EXPECT_EQ(checkTree(nullptr, report->GetTopRows(), {}, 0), 4);
        report->SetFocusedRow(report->FindRow(carl));

        // Bob goes while shown, Carl moves to Sales, Dora comes with a lead.
        report->GetRecords().Remove(bob);
        carl->GetItem(1)->SetCaption(QStringLiteral("Sales"));
        ReportRecord* dora = Add("Dora", "Support", "Paris");
        Add("Dora's lead", "Support", "Paris", &dora->GetChilds());
        ReportControl::Repopulate(report.get());
        EXPECT_EQ(Shown(), c.shown);
        EXPECT_EQ(checkTree(nullptr, report->GetTopRows(), {}, 0), 4);
        QStringList flat = ViewRows(*report);
        for (QString& row : flat)
            row = row.trimmed();
        EXPECT_EQ(flat, Shown()) << "the view and the report agree on the rows";
        ASSERT_TRUE(report->GetFocusedRow());
        EXPECT_EQ(report->GetFocusedRow()->GetRecord(), carl);
    }
}

TEST(ReportRecordsTest, ARecordTakenOutOutlivesItsReport)
{
    test::EnsureQApplication();
    std::unique_ptr<ReportRecord> taken;
    {
        ReportControl report;
        report.AddColumn(new ReportColumn(0, QStringLiteral("Name"), 100));
        auto* record = report.GetRecords().Add(new ReportRecord);
        record->AddItem(new RecordItemText(QStringLiteral("Taken")));
        record->GetChilds()
            .Add(new ReportRecord)
            ->AddItem(new RecordItemText(QStringLiteral("Kid")));
        report.Populate();
        taken = report.GetRecords().Release(0);
        ASSERT_TRUE(taken);
        EXPECT_EQ(report.FindRow(taken.get()), nullptr) << "its row is no longer its own";
        report.Populate();
    }
    // The report is gone: the record and its child go without asking it anything.
    EXPECT_EQ(taken->GetItem(0)->GetCaption(), QStringLiteral("Taken"));
    taken.reset();
}
