// Cells made in their record's block (ReportRecord::EmplaceItem) behave as cells made on the
// heap (AddItem): the same captions, icons, flags, item data, records, order, groups and
// filter, also when the block runs out of room part way through a row, after a row is filled
// again in place, and when the records go while their rows are shown.

#include "controls/report_control.h"
#include "controls/report_items.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"
#include "tests/support/tool_tip_text.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>

#include <memory>
#include <set>
#include <utility>
#include <vector>

using namespace vexlo;

namespace {

// How a test makes its cells.
enum class Cells {
    OnTheHeap,     // AddItem(new ...)
    InPlace,       // ReserveItems with room for all, then EmplaceItem
    RoomForSome,   // room for the first two cells only: the others fall back to the heap
    NoReservation, // EmplaceItem without ReserveItems
    FewerPlaces,   // room for all cells but item indexes for two: the indexes move out of the
                   // block while its cells stay
    GrowingRow,    // the first fill reserves room for one cell, a fill again in place for all
};

const char* NameOf(Cells cells)
{
    switch (cells) {
    case Cells::OnTheHeap:
        return "OnTheHeap";
    case Cells::InPlace:
        return "InPlace";
    case Cells::RoomForSome:
        return "RoomForSome";
    case Cells::NoReservation:
        return "NoReservation";
    case Cells::FewerPlaces:
        return "FewerPlaces";
    case Cells::GrowingRow:
        return "GrowingRow";
    }
    return "?";
}

// A text cell that counts its living objects: a cell made in place must be destroyed (its
// text freed) exactly once.
class CountedCell final : public RecordItemText
{
public:
    explicit CountedCell(QString caption) : RecordItemText(std::move(caption)) { ++living; }
    ~CountedCell() override { --living; }
    static inline int living = 0;
};

constexpr std::size_t kRowBytes =
    2 * sizeof(RecordItemText) + sizeof(StatusItem) + sizeof(ItemDate) + sizeof(CountedCell);

// A report of people: name (item 0, text), team (item 1, text), status (item 2, left out
// for some), seen (item 3, a date), note (item 4, a counted text cell).
class ReportCellsTest : public ::testing::TestWithParam<Cells>
{
protected:
    static void SetUpTestSuite() { test::EnsureQApplication(); }

    void SetUp() override
    {
        report = std::make_unique<ReportControl>();
        report->resize(600, 300);
        name = report->AddColumn(new ReportColumn(0, QStringLiteral("Name"), 120));
        team = report->AddColumn(new ReportColumn(1, QStringLiteral("Team"), 100));
        status = report->AddColumn(new ReportColumn(2, QStringLiteral("Status"), 100));
        seen = report->AddColumn(new ReportColumn(3, QStringLiteral("Seen"), 100));
        note = report->AddColumn(new ReportColumn(4, QStringLiteral("Note"), 100));
    }
    void TearDown() override
    {
        report.reset();
        EXPECT_EQ(CountedCell::living, 0) << "every cell is destroyed once";
    }

    template <class Item, class... Args> Item* Make(ReportRecord& record, Args&&... args)
    {
        if (GetParam() == Cells::OnTheHeap)
            return record.AddItem(new Item(std::forward<Args>(args)...));
        return record.EmplaceItem<Item>(std::forward<Args>(args)...);
    }

    void Reserve(ReportRecord& record)
    {
        if (GetParam() == Cells::InPlace)
            record.ReserveItems(5, kRowBytes);
        else if (GetParam() == Cells::RoomForSome)
            record.ReserveItems(5, 2 * sizeof(RecordItemText));
        else if (GetParam() == Cells::FewerPlaces)
            record.ReserveItems(2, kRowBytes);
        else if (GetParam() == Cells::GrowingRow && filledOnce.insert(&record).second)
            record.ReserveItems(1, sizeof(RecordItemText));
        else if (GetParam() == Cells::GrowingRow)
            record.ReserveItems(5, kRowBytes);
    }
    std::set<const ReportRecord*> filledOnce;

    // Status -1: the cell is left out.
    void Fill(ReportRecord& record, const QString& person, const QString& group, int statusIcon,
              const QDateTime& when, const QString& remark)
    {
        Reserve(record);
        Make<RecordItemText>(record, person)->SetHyperlink(person.startsWith(u'h'));
        Make<RecordItemText>(record, group)
            ->SetItemData(static_cast<std::uintptr_t>(person.size()));
        if (statusIcon < 0)
            record.AddNoItem();
        else
            Make<StatusItem>(record, statusIcon, QStringLiteral("s%1").arg(statusIcon),
                             statusIcon % 2 == 1, QString());
        Make<ItemDate>(record, when, std::string("%Y-%m-%d"));
        Make<CountedCell>(record, remark)->SetIconIndex(static_cast<int>(remark.size()));
    }

    ReportRecord* Add(const QString& person, const QString& group, int statusIcon,
                      const QDateTime& when, const QString& remark = QStringLiteral("n"))
    {
        auto* record = report->GetRecords().Add(new ReportRecord);
        Fill(*record, person, group, statusIcon, when, remark);
        return record;
    }

    void AddPeople()
    {
        const QDate day(2026, 3, 10);
        Add(QStringLiteral("bob"), QStringLiteral("Sales"), 2, QDateTime(day, QTime(9, 0)));
        Add(QStringLiteral("Anna"), QStringLiteral("Support"), 1, QDateTime(day.addDays(-3), {}),
            QStringLiteral("long note"));
        Add(QStringLiteral("dörte"), QStringLiteral("Sales"), -1, QDateTime(day.addDays(2), {}));
        Add(QStringLiteral("hal"), QStringLiteral("Support"), 0, QDateTime(day.addDays(-1), {}));
    }

    QStringList Shown() const
    {
        QStringList shown;
        for (const ReportRow* row : report->GetRows())
            shown << (row->IsGroupRow() ? QStringLiteral("[%1]").arg(row->GetCaption())
                                        : row->GetCaption());
        return shown;
    }

    std::unique_ptr<ReportControl> report;
    ReportColumn* name = nullptr;
    ReportColumn* team = nullptr;
    ReportColumn* status = nullptr;
    ReportColumn* seen = nullptr;
    ReportColumn* note = nullptr;
};

std::string CellsName(const ::testing::TestParamInfo<Cells>& info)
{
    return NameOf(info.param);
}

TEST_P(ReportCellsTest, CellsReadAsTheyWereSet)
{
    AddPeople();
    const ReportRecord* anna = report->GetRecords().GetAt(1);
    const ReportRecord* emile = report->GetRecords().GetAt(2);
    const ReportRecord* hal = report->GetRecords().GetAt(3);
    ASSERT_EQ(anna->GetItemCount(), 5);
    for (int item = 0; item < 5; ++item) {
        if (const ReportRecordItem* cell = anna->GetItem(item)) {
            EXPECT_EQ(cell->GetRecord(), anna) << item;
        }
    }
    EXPECT_EQ(anna->GetItem(0)->GetCaption(), QStringLiteral("Anna"));
    EXPECT_NE(anna->GetItem(0)->AsRecordItemText(), nullptr);
    EXPECT_FALSE(anna->GetItem(0)->IsHyperlink());
    EXPECT_TRUE(hal->GetItem(0)->IsHyperlink());
    EXPECT_TRUE(anna->GetItem(0)->IsEditable());
    EXPECT_EQ(anna->GetItem(1)->GetItemData(), 4u);
    EXPECT_EQ(anna->GetItem(2)->GetIconIndex(), 1);
    EXPECT_EQ(anna->GetItem(2)->GetCaption(), QStringLiteral("s1"));
    EXPECT_EQ(emile->GetItem(2), nullptr) << "a cell left out reads as missing";
    EXPECT_EQ(anna->GetItem(3)->GetCaption(), QStringLiteral("2026-03-07"));
    EXPECT_EQ(anna->GetItem(3)->AsRecordItemText(), nullptr);
    EXPECT_EQ(anna->GetItem(4)->GetIconIndex(), 9);
    EXPECT_EQ(anna->GetItem(5), nullptr);
    EXPECT_EQ(CountedCell::living, 4);

    // Item data of every width, and back to none.
    ReportRecordItem* cell = report->GetRecords().GetAt(0)->GetItem(0);
    EXPECT_EQ(cell->GetItemData(), 0u);
    for (const std::uintptr_t data : {std::uintptr_t{1}, ~std::uintptr_t{0}, std::uintptr_t{0}}) {
        cell->SetItemData(data);
        EXPECT_EQ(cell->GetItemData(), data);
        EXPECT_EQ(cell->GetRecord(), report->GetRecords().GetAt(0)) << "item data keeps the record";
    }
}

TEST_P(ReportCellsTest, SortsGroupsAndFiltersAsCellsOnTheHeap)
{
    AddPeople();
    struct Case
    {
        int sortBy; // the column's item index
        bool ascending;
        int groupBy; // -1: no groups
        QString filter;
        QStringList shown;
    };
    const Case cases[] = {
        {0, true, -1, {}, {"Anna", "bob", "dörte", "hal"}},
        {0, false, -1, {}, {"hal", "dörte", "bob", "Anna"}},
        {3, true, -1, {}, {"Anna", "hal", "bob", "dörte"}},
        // A missing status cell sorts first; then offline before online.
        {2, true, -1, {}, {"dörte", "hal", "bob", "Anna"}},
        {0, true, 1, {}, {"[Sales]", "bob", "dörte", "[Support]", "Anna", "hal"}},
        {0, true, 2, {}, {"[]", "dörte", "[Status]", "Anna", "bob", "hal"}},
        {0, true, -1, QStringLiteral("long"), {"Anna"}},
        {0, true, -1, QStringLiteral("sales"), {"bob", "dörte"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.join(u',').toStdString());
        ReportColumn* const columns[] = {name, team, status, seen, note};
        if (c.groupBy >= 0)
            report->AddGroupColumn(columns[c.groupBy]);
        report->SetSortColumn(columns[c.sortBy], c.ascending);
        report->SetFilterText(c.filter);
        report->Populate();
        EXPECT_EQ(Shown(), c.shown);
        if (c.groupBy >= 0)
            report->RemoveGroupColumn(columns[c.groupBy]);
    }
}

TEST_P(ReportCellsTest, ARowFilledAgainShowsItsNewCellsInOrder)
{
    AddPeople();
    report->SetSortColumn(name, true);
    report->Populate();
    ASSERT_EQ(Shown(), (QStringList{"Anna", "bob", "dörte", "hal"}));

    // Anna's row filled again with other values, several times (a block reused each time).
    ReportRecord* anna = report->GetRecords().GetAt(1);
    for (const QString& person : {QStringLiteral("zed"), QStringLiteral("carl")}) {
        anna->RemoveAllItems();
        EXPECT_EQ(anna->GetItemCount(), 0);
        EXPECT_EQ(CountedCell::living, 3);
        Fill(*anna, person, QStringLiteral("Ops"), 3, QDateTime(QDate(2026, 1, 1), {}),
             QStringLiteral("again"));
        EXPECT_EQ(CountedCell::living, 4);
    }
    report->Populate();
    EXPECT_EQ(Shown(), (QStringList{"bob", "carl", "dörte", "hal"}));
    // Sorted by, the cells keep their collation keys and still know their records.
    for (int i = 0; i < report->GetRecords().GetCount(); ++i) {
        const ReportRecord* record = report->GetRecords().GetAt(i);
        EXPECT_EQ(record->GetItem(0)->GetRecord(), record);
    }
    EXPECT_EQ(anna->GetItem(2)->GetIconIndex(), 3);
    EXPECT_EQ(anna->GetItem(4)->GetCaption(), QStringLiteral("again"));

    // A caption changed after the sort made its key sorts by the new caption.
    anna->GetItem(0)->SetCaption(QStringLiteral("aaron"));
    report->Populate();
    EXPECT_EQ(Shown(), (QStringList{"aaron", "bob", "dörte", "hal"}));
}

TEST_P(ReportCellsTest, RecordsThatGoWhileShownFreeTheirCellsAndLeaveNothingToRead)
{
    AddPeople();
    ReportRecord* parent = report->GetRecords().GetAt(0);
    auto* child = parent->GetChilds().Add(new ReportRecord);
    Fill(*child, QStringLiteral("kid"), QStringLiteral("Sales"), 1, QDateTime(),
         QStringLiteral("c"));
    ReportControl::Repopulate(report.get());
    report->show();
    QApplication::processEvents();
    EXPECT_EQ(CountedCell::living, 5);

    ASSERT_TRUE(parent->GetChilds().Remove(child));
    ASSERT_TRUE(report->GetRecords().RemoveAt(1));
    EXPECT_EQ(CountedCell::living, 3);
    report->viewport()->repaint();
    QAbstractItemModel* model = report->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            (void)model->data(model->index(row, column), Qt::DisplayRole);
            (void)model->data(model->index(row, column), Qt::ToolTipRole);
        }
    }

    std::unique_ptr<ReportRecord> taken = report->GetRecords().Release(0);
    ReportControl::Repopulate(report.get());
    EXPECT_EQ(Shown(), (QStringList{"dörte", "hal"}));
    report.reset();
    // The record taken out outlives its report with its cells.
    EXPECT_EQ(taken->GetItem(0)->GetCaption(), QStringLiteral("bob"));
    EXPECT_EQ(CountedCell::living, 1);
}

// The one-line hostile texts with their labels.
std::vector<std::pair<QString, QString>> OneLineHostileTexts()
{
    std::vector<std::pair<QString, QString>> texts;
    for (const test::HostileText& row : test::HostileTexts()) {
        if (row.singleLine) // a cell is one line; line breaks are the lists' own matter
            texts.emplace_back(
                QString::fromLatin1(row.name),
                QString::fromUtf8(row.text.data(), static_cast<qsizetype>(row.text.size())));
    }
    return texts;
}

TEST_P(ReportCellsTest, HostileTextsStayPlainText)
{
    const std::vector<std::pair<QString, QString>> texts = OneLineHostileTexts();
    for (const auto& [label, text] : texts)
        Add(text, label, 1, QDateTime(), text);
    report->Populate();
    QAbstractItemModel* model = report->model();
    ASSERT_EQ(model->rowCount(), static_cast<int>(texts.size()));
    for (int i = 0; i < model->rowCount(); ++i) {
        const ReportRecord* record = report->GetRecords().GetAt(i);
        SCOPED_TRACE(record->GetItem(1)->GetCaption().toStdString());
        for (const int column : {0, 4}) {
            const QModelIndex cell = model->index(i, column);
            const QString shownText = cell.data(Qt::DisplayRole).toString();
            EXPECT_EQ(shownText, record->GetItem(column)->GetCaption());
            const test::ShownToolTip shown =
                test::ShowToolTip(cell.data(Qt::ToolTipRole).toString());
            EXPECT_EQ(shown.text, test::AsShown(shownText));
            EXPECT_FALSE(shown.hasPicture);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, ReportCellsTest,
                         ::testing::Values(Cells::OnTheHeap, Cells::InPlace, Cells::RoomForSome,
                                           Cells::FewerPlaces, Cells::GrowingRow,
                                           Cells::NoReservation),
                         CellsName);

} // namespace
