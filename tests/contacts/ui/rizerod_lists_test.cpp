// The full and the compact contact lists offscreen, driven by the contact store.

#include "contacts/rizerod_store.h"
#include "contacts/ui/full_list_control.h"
#include "contacts/ui/lite_meta_list_control.h"
#include "contacts/ui/rizerod_card_sources.h"
#include "contacts/rizerod_menus.h"
#include "contacts/ui/rizerod_details.h"
#include "conversations/chat_dlg.h"
#include "conversations/chat_manager.h"
#include "controls/avatar.h"
#include "controls/markup/markup_element.h"
#include "controls/report_paint_manager.h"
#include "core/message_box.h"
#include "core/texts.h"
#include "core/host_services.h"
#include "core/protocol_services.h"
#include "core/service_registry.h"
#include "administration/rights_manager.h"
#include "core/url_opener.h"
#include "sdk/plugin_abi.h"
#include "server/session_context.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"
#include "tests/support/tool_tip_text.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDataStream>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vexlo {
namespace {

// Counts what the store asks of a view.
class CountingList final : public RizerodList
{
public:
    void FillList() override { ++fills; }
    void UpdateRizerodRow(const std::string&) override { ++updates; }
    void Repopulate() override { ++repopulates; }
    void SaveSelection() override {}
    void RebuildColumns() override {}

    int fills = 0;
    int updates = 0;
    int repopulates = 0;
};

class RizerodListsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        RegisterHostServices();
        RegisterProtocolServices();
        RizerodStore& store = GetRizerodStore();
        store.Clear();
        store.ClearDictionary();
        int key = 1;
        for (const auto& [name, type] :
             std::vector<std::pair<const char*, const char*>>{{"name", "text"},
                                                              {"ZENTRAVO", "im"},
                                                              {"email", "mail"},
                                                              {"group", "group"},
                                                              {"department", "text"},
                                                              {"state", "system"},
                                                              {"type", "system"},
                                                              {"notes", "text"}})
            store.AddDictionaryRow(std::to_string(key++), name, type, "$");
        store.InsertRizerod("me", {{"1", "Me"}, {"2", "me@x.com"}}, true);
        store.SetMyId("me");
        Add("c1", "Anna", "anna@x.com", "Sales", "", 5);
        Add("c2", "Bob", "bob@x.com", "Sales", "Desk", 7);
        Add("c3", "Cleo", "cleo@x.com", "", "Desk", 6);
        Add("c4", "Dan", "dan@x.com", "Support", "", 5);
        store.FindRizerod("c4")->SetProperty("6", "banned");
        store.InsertRizerod("t1", {{"1", "Temp"}, {"7", "temporary"}}, false);
        Set("RizerodsShowGroups", 1);
        Set("RizerodsGroupBy", 1);
        Set("RizerodsShowOffline", 1);
        Set("HideBannedRizerods", 0);
    }

    void TearDown() override
    {
        m_full.reset();
        m_lite.reset();
        GetRizerodStore().Clear();
        GetRizerodStore().ClearDictionary();
    }

    static void Set(const char* key, int value)
    {
        GetSessionContext().settings.SetIntSetting(key, value, false);
    }

    static void Add(const std::string& id, const std::string& name, const std::string& address,
                    const std::string& group, const std::string& department, int status)
    {
        RizerodStore& store = GetRizerodStore();
        store.InsertRizerod(
            id, {{"1", name}, {"2", address}, {"3", address}, {"4", group}, {"5", department}},
            true);
        SetStatus(id, address, status);
    }

    static void SetStatus(const std::string& id, const std::string& address, int status)
    {
        Uin uin;
        uin.userId = address;
        uin.network = "ZENTRAVO";
        uin.status = status;
        uin.offline = status == 6;
        uin.value2 = status == 5 ? 2 : status == 7 ? 1 : 0;
        GetRizerodStore().SetRizerodUin(id, "ZENTRAVO", uin);
    }

    FullListControl& Full()
    {
        m_full = std::make_unique<FullListControl>();
        m_full->OnInitDialog();
        return *m_full;
    }
    LiteMetaListControl& Lite()
    {
        m_lite = std::make_unique<LiteMetaListControl>();
        m_lite->OnInitDialog();
        return *m_lite;
    }

    // The top rows' captions, each heading followed by its rows' captions in brackets.
    static std::string Shape(AbstractList& list)
    {
        std::string shape;
        for (const ReportRow* row : list.GetReport().GetTopRows()) {
            auto* heading = dynamic_cast<GroupRecord*>(row->GetRecord());
            shape += heading ? heading->GetName() : row->GetCaption().toStdString();
            if (heading) {
                shape += "[";
                for (const ReportRow* child : row->GetChilds())
                    shape += child->GetCaption().toStdString() + ",";
                shape += "]";
            }
            shape += " ";
        }
        return shape;
    }

    std::unique_ptr<FullListControl> m_full;
    std::unique_ptr<LiteMetaListControl> m_lite;
};

struct GroupingCase
{
    const char* name;
    int showGroups;
    int groupBy;
    // Headings in sort order with their contact ids; contacts without heading by id.
    const char* shape;
};

void PrintTo(const GroupingCase& c, std::ostream* os)
{
    *os << c.name;
}

class GroupingTest : public RizerodListsTest, public ::testing::WithParamInterface<GroupingCase>
{
};

TEST_P(GroupingTest, HeadingsFollowTheGroupingSettingInBothViews)
{
    const GroupingCase& c = GetParam();
    Set("RizerodsShowGroups", c.showGroups);
    Set("RizerodsGroupBy", c.groupBy);
    // Sorted by id so the shape does not depend on presence.
    FullListControl& full = Full();
    full.GetReport().SetSortColumn(full.GetReport().FindColumn(0), true);
    GetRizerodStore().RefreshLists();
    EXPECT_EQ(Shape(full), c.shape);
    LiteMetaListControl& lite = Lite();
    lite.GetReport().SetSortColumn(lite.GetReport().FindColumn(0), true);
    GetRizerodStore().RefreshLists();
    EXPECT_EQ(Shape(lite), c.shape);
}

const GroupingCase kGroupingCases[] = {
    {"NoHeadingsWithGroupsOff", 0, 1, "c1 c2 c3 c4 "},
    {"ByGroupEmptyIsOtherContacts", 1, 1, "Other contacts[c3,] Sales[c1,c2,] Support[c4,] "},
    {"ByDepartment", 1, 2, "Desk[c2,c3,] Other contacts[c1,c4,] "},
    {"UnknownGroupingShowsNoHeadings", 1, 7, "c1 c2 c3 c4 "},
};

INSTANTIATE_TEST_SUITE_P(Modes, GroupingTest, ::testing::ValuesIn(kGroupingCases),
                         [](const ::testing::TestParamInfo<GroupingCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(RizerodListsTest, OfflineAndBlockedRowsFollowTheSettings)
{
    Set("RizerodsShowGroups", 0);
    FullListControl& full = Full();
    ASSERT_NE(full.FindRizerodRecord("c3"), nullptr);
    ASSERT_NE(full.FindRizerodRecord("c4"), nullptr);
    // A blocked contact shows the blocked image whatever its network says.
    EXPECT_EQ(full.FindRizerodRecord("c4")->GetItem(1)->GetIconIndex(), kImageBlocked);
    EXPECT_EQ(full.FindRizerodRecord("me"), nullptr);
    EXPECT_EQ(full.FindRizerodRecord("t1"), nullptr);

    Set("RizerodsShowOffline", 0);
    Set("HideBannedRizerods", 1);
    GetRizerodStore().RefreshLists();
    EXPECT_EQ(full.FindRizerodRecord("c3"), nullptr);
    EXPECT_EQ(full.FindRizerodRecord("c4"), nullptr);
    EXPECT_EQ(Shape(full), "c1 c2 ");

    // The offline contact comes online: its row is added; offline again: it goes.
    SetStatus("c3", "cleo@x.com", 5);
    GetRizerodStore().RefreshRizerod("c3");
    ASSERT_NE(full.FindRizerodRecord("c3"), nullptr);
    SetStatus("c3", "cleo@x.com", 6);
    GetRizerodStore().RefreshRizerod("c3");
    EXPECT_EQ(full.FindRizerodRecord("c3"), nullptr);
}

// One report through the host service changes that contact's row only, at once, and the
// selection stays.
TEST_F(RizerodListsTest, APushedChangeUpdatesOneRowAndKeepsTheSelection)
{
    Set("RizerodsShowGroups", 0);
    FullListControl& full = Full();
    LiteMetaListControl& lite = Lite();
    ReportControl& report = full.GetReport();
    report.SetFocusedRow(report.FindRow(full.FindRizerodRecord("c2")));
    full.SaveSelection();
    const int nameItem = full.GetItemIndex("1");
    ASSERT_GT(nameItem, 0);
    const ReportRecordItem* annaBefore = full.FindRizerodRecord("c1")->GetItem(nameItem);

    BuddyStatusRecord record{};
    record.size = sizeof(record);
    record.network = u"ZENTRAVO";
    record.address = u"bob@x.com";
    record.status = 5;
    record.value = 2;
    record.text = u"Back";
    ASSERT_EQ(InvokeService("SetBuddyStatus", 0, reinterpret_cast<platform::LPARAM>(&record), 0),
              0);

    EXPECT_EQ(full.FindRizerodRecord("c2")->GetItem(nameItem)->GetIconIndex(), kImageOnline);
    EXPECT_EQ(full.FindRizerodRecord("c1")->GetItem(nameItem), annaBefore);
    // The compact row keeps exactly its two cells.
    EXPECT_EQ(lite.FindRizerodRecord("c2")->GetItemCount(), 2);
    EXPECT_EQ(lite.FindRizerodRecord("c2")->GetItem(1)->GetIconIndex(), kImageOnline);
    const std::vector<ReportRow*> selected = report.GetSelectedRows();
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0]->GetCaption(), QStringLiteral("c2"));

    // A whole refill keeps it too.
    GetRizerodStore().RefreshLists();
    ASSERT_EQ(report.GetSelectedRows().size(), 1u);
    EXPECT_EQ(report.GetSelectedRows()[0]->GetCaption(), QStringLiteral("c2"));
}

// The lists are filled again whole at many changes (a contact added or dropped, a group
// renamed): the operator's place in a long list stays, the contact focused stays focused
// and the list stays scrolled where it was.
TEST_F(RizerodListsTest, AWholeRefillKeepsTheFocusedContactAndTheScroll)
{
    Set("RizerodsShowGroups", 0);
    for (int i = 10; i < 70; ++i) {
        const std::string id = "c" + std::to_string(i);
        Add(id, "Name " + std::to_string(i), id + "@x.com", "", "", 5);
    }
    FullListControl& full = Full();
    full.resize(400, 200);
    full.show();
    ReportControl& report = full.GetReport();
    QScrollBar* scroll = report.verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 10);
    report.SetFocusedRow(report.FindRow(full.FindRizerodRecord("c40")));
    full.SaveSelection();
    scroll->setValue(scroll->maximum() / 2);
    const int scrolled = scroll->value();

    Add("c99", "Newcomer", "new@x.com", "", "", 5);
    GetRizerodStore().RefreshLists();
    ASSERT_TRUE(full.FindRizerodRecord("c99"));
    const ReportRow* focused = report.GetFocusedRow();
    EXPECT_EQ(focused ? focused->GetRecord() : nullptr, full.FindRizerodRecord("c40"));
    EXPECT_EQ(scroll->value(), scrolled);
}

// Rows that come or go above the ones in view at a whole refill leave the row first in view
// first, a contact or a heading, instead of putting another in its place; at the very top the
// list stays there, so that the rows that came first show.
TEST_F(RizerodListsTest, RowsThatComeOrGoAboveLeaveTheRowsInView)
{
    const struct
    {
        const char* name;
        int showGroups;
        std::function<void()> change;
    } cases[] = {
        {"a contact sorting first added", 0, [] { Add("c98", "Aaron", "aaron@x.com", "", "", 5); }},
        {"a contact sorting first dropped", 0, [] { GetRizerodStore().DeleteRizerod("c1"); }},
        {"a heading sorting first added", 1,
         [] { Add("c98", "Aaron", "aaron@x.com", "Accounts", "", 5); }},
    };
    for (const auto& c : cases) {
        for (const bool atTop : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (atTop ? ", at the top" : ", scrolled down"));
            SetUp();
            Set("RizerodsShowGroups", c.showGroups);
            for (int i = 10; i < 70; ++i) {
                const std::string id = "c" + std::to_string(i);
                Add(id, "Name " + std::to_string(i), id + "@x.com", i < 40 ? "Sales" : "Support",
                    "", 5);
            }
            FullListControl& full = Full();
            full.resize(400, 200);
            full.show();
            ReportControl& report = full.GetReport();
            QScrollBar* scroll = report.verticalScrollBar();
            ASSERT_GT(scroll->maximum(), 10);
            scroll->setValue(atTop ? 0 : 20);
            const ReportRow* first = report.GetRow(report.GetTopRowIndex());
            ASSERT_TRUE(first);
            const std::string firstShown = first->GetCaption().toStdString();

            c.change();
            GetRizerodStore().RefreshLists();
            if (atTop) {
                EXPECT_EQ(report.GetTopRowIndex(), 0);
            } else {
                first = report.GetRow(report.GetTopRowIndex());
                EXPECT_EQ(first ? first->GetCaption().toStdString() : std::string(), firstShown);
            }
            TearDown();
        }
    }
}

// The compact list hands the shared paint manager the store's texts: the one selected row
// grows into the contact's details card.
TEST_F(RizerodListsTest, TheSelectedCompactRowShowsTheContactsCard)
{
    Set("RizerodsShowGroups", 0);
    LiteMetaListControl& lite = Lite();
    // Below other parts of its window, as in the compact window.
    QWidget window;
    window.resize(300, 600);
    lite.setParent(&window);
    // The fixture owns the list: it leaves the window before the window goes.
    struct GiveBack
    {
        LiteMetaListControl& list;
        ~GiveBack()
        {
            list.hide();
            list.setParent(nullptr);
        }
    } giveBack{lite};
    lite.setGeometry(0, 200, 300, 400);
    window.show();
    for (int i = 0; i < 100 && !window.windowHandle()->isExposed(); ++i)
        QApplication::processEvents();
    ReportControl& report = lite.GetReport();
    report.SetFocusedRow(report.FindRow(lite.FindRizerodRecord("c2")));
    report.doItemsLayout();
    // Painted the way the screen paints it: a grab of the list alone would not show a card
    // drawn at the list's place in the window instead of the row's.
    ASSERT_TRUE(window.windowHandle()->isExposed());
    report.viewport()->repaint();
    EXPECT_EQ(lite.GetCard().GetShownId(), "c2");
    EXPECT_EQ(lite.GetCard().GetShownPage(), BuildRizerodDetailsMarkup("c2"));
    // What the window shows: the card's dark band, some 300 by 90 pixels, in an otherwise
    // light list.
    const QPoint origin = report.viewport()->mapTo(&window, QPoint(0, 0));
    const QImage shown = window.screen()
                             ->grabWindow(window.winId(), origin.x(), origin.y(),
                                          report.viewport()->width(), report.viewport()->height())
                             .toImage();
    int dark = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x)
            dark += qGray(shown.pixel(x, y)) < 110 ? 1 : 0;
    }
    EXPECT_GT(dark, 200 * 60) << "the card's band is not on the screen";
}

TEST_F(RizerodListsTest, ABatchOfFiftyRepopulatesEachViewOnce)
{
    RizerodStore& store = GetRizerodStore();
    for (int i = 0; i < 50; ++i) {
        const std::string id = "b" + std::to_string(i);
        store.InsertRizerod(id, {{"1", "Bulk " + std::to_string(i)}, {"2", id + "@x.com"}}, true);
    }
    CountingList counting;
    store.AddList(&counting);
    std::vector<std::u16string> texts;
    std::vector<BuddyStatusRecord> records(50);
    std::vector<const BuddyStatusRecord*> pointers;
    for (int i = 0; i < 50; ++i) {
        const std::string text = "b" + std::to_string(i) + "@x.com";
        texts.emplace_back(text.begin(), text.end());
    }
    for (int i = 0; i < 50; ++i) {
        records[i].size = sizeof(BuddyStatusRecord);
        records[i].network = u"ZENTRAVO";
        records[i].address = texts[i].c_str();
        records[i].status = 7;
        records[i].value = 1;
        pointers.push_back(&records[i]);
    }
    ASSERT_EQ(InvokeService("SetMultiBuddyStatus", 50,
                            reinterpret_cast<platform::LPARAM>(pointers.data()), 0),
              0);
    store.RemoveList(&counting);
    EXPECT_EQ(counting.updates, 50);
    EXPECT_EQ(counting.repopulates, 1);
    EXPECT_EQ(store.GetPendingAdds(), 0);
    EXPECT_EQ(store.GetRizerodStatus("b49"), 7);

    // A null element is refused, the valid ones still apply.
    records[0].status = 5;
    pointers[1] = nullptr;
    EXPECT_EQ(InvokeService("SetMultiBuddyStatus", 2,
                            reinterpret_cast<platform::LPARAM>(pointers.data()), 0),
              1);
    EXPECT_EQ(store.GetRizerodStatus("b0"), 5);
}

TEST_F(RizerodListsTest, HeadingExpandStatesAreKeptInTheStore)
{
    RizerodStore& store = GetRizerodStore();
    store.SetGroupExpanded("Sales", false);
    FullListControl& full = Full();
    for (const ReportRow* row : full.GetReport().GetTopRows()) {
        auto* heading = dynamic_cast<GroupRecord*>(row->GetRecord());
        ASSERT_NE(heading, nullptr);
        EXPECT_EQ(row->IsExpanded(), heading->GetName() != "Sales") << heading->GetName();
    }
    store.SetGroupExpanded("Sales", true);
}

TEST_F(RizerodListsTest, CollapseAndExpandAllReachEveryHeadingOfBothViews)
{
    RizerodStore& store = GetRizerodStore();
    // Only "Sales" was toggled before; "Support" and "Other contacts" never were.
    store.SetGroupExpanded("Sales", true);
    FullListControl& full = Full();
    LiteMetaListControl& lite = Lite();
    const auto expandedHeadings = [](AbstractList& list) {
        std::string shape;
        for (const ReportRow* row : list.GetReport().GetTopRows()) {
            if (auto* heading = dynamic_cast<GroupRecord*>(row->GetRecord()))
                shape += heading->GetName() + (row->IsExpanded() ? "+ " : "- ");
        }
        return shape;
    };
    ASSERT_TRUE(store.RunMultiRizerodCommand(kCmdCollapseAll, {}, nullptr));
    EXPECT_EQ(expandedHeadings(full), "Other contacts- Sales- Support- ");
    EXPECT_EQ(expandedHeadings(lite), "Other contacts- Sales- Support- ");
    // The states are the store's: a later refill, and the other grouping, keep them.
    store.RefreshLists();
    EXPECT_EQ(expandedHeadings(full), "Other contacts- Sales- Support- ");
    ASSERT_TRUE(store.RunMultiRizerodCommand(kCmdExpandAll, {}, nullptr));
    EXPECT_EQ(expandedHeadings(full), "Other contacts+ Sales+ Support+ ");
    EXPECT_EQ(expandedHeadings(lite), "Other contacts+ Sales+ Support+ ");
}

// Records the questions and answers them.
class Questions final : public MessageBoxPresenter
{
public:
    int Show(const MessageBoxRequest& request) override
    {
        texts.push_back(request.text);
        return answer;
    }
    std::vector<std::string> texts;
    int answer = IDNO;
};

struct DeleteKeyCase
{
    const char* name;
    std::vector<std::string> selected;
    std::vector<std::string> rights;
    std::vector<std::string> questions;
};

void PrintTo(const DeleteKeyCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeleteKeyTest : public RizerodListsTest, public ::testing::WithParamInterface<DeleteKeyCase>
{
};

TEST_P(DeleteKeyTest, TheDeleteKeyAsksForTheSelectedContacts)
{
    const DeleteKeyCase& c = GetParam();
    Set("RizerodsShowGroups", 0);
    GetSessionContext().sessionReady = true;
    for (const std::string& right : c.rights)
        GetRightsManager().SetRight(right, "1");
    Questions questions;
    SetMessageBoxPresenter(&questions);
    for (AbstractList* list : std::initializer_list<AbstractList*>{&Full(), &Lite()}) {
        auto& view = dynamic_cast<RizerodListView&>(*list);
        SCOPED_TRACE(view.metaObject()->className());
        questions.texts.clear();
        ReportControl& report = view.GetReport();
        report.ClearSelection();
        for (const std::string& id : c.selected) {
            ReportRow* row = report.FindRow(view.FindRizerodRecord(id));
            ASSERT_NE(row, nullptr) << id;
            report.SetFocusedRow(row, true);
        }
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(&report, &press);
        EXPECT_EQ(questions.texts, c.questions);
        EXPECT_TRUE(GetRizerodStore().HasRizerod(c.selected.front())) << "answered No";
    }
    SetMessageBoxPresenter(nullptr);
    GetRightsManager().ClearRights();
    GetSessionContext().sessionReady = false;
}

const DeleteKeyCase kDeleteKeyCases[] = {
    {"OneRow",
     {"c2"},
     {"APPLICATION_OBJ_EDIT_SHARED_RIZERODS"},
     {"Do you want to remove this contact?"}},
    {"OneRowWithoutTheRightAsksNothing", {"c2"}, {}, {}},
    {"SeveralRows",
     {"c1", "c2", "c3"},
     {"APPLICATION_OBJ_EDIT_SHARED_RIZERODS"},
     {"Do you want to remove 3 contacts?"}},
    {"SeveralRowsWithoutTheRight",
     {"c1", "c2"},
     {},
     {"You don't have sufficient permision to perform this operation."}},
};

INSTANTIATE_TEST_SUITE_P(Rows, DeleteKeyTest, ::testing::ValuesIn(kDeleteKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RizerodListsTest, TheOtherContactsHeadingFollowsTheLanguageAndStandsForNoValue)
{
    struct German final : LanguageTexts
    {
        std::optional<std::string> FindText(std::uint32_t id) const override
        {
            if (id == 35095)
                return std::string("Andere Kontakte");
            return std::nullopt;
        }
    };
    FullListControl& full = Full();
    const auto headings = [&full] {
        std::string names;
        for (const ReportRow* row : full.GetReport().GetTopRows()) {
            if (auto* heading = dynamic_cast<GroupRecord*>(row->GetRecord()))
                names += heading->GetName() + (heading->IsOtherHeading() ? "(none) " : " ");
        }
        return names;
    };
    ASSERT_EQ(headings(), "Other contacts(none) Sales Support ");
    SetLanguageTexts(std::make_shared<German>());
    // Until the lists hear of the change the old heading still stands for no value.
    EXPECT_EQ(headings(), "Other contacts(none) Sales Support ");
    GetRizerodStore().OnLanguageChanged();
    EXPECT_EQ(headings(), "Andere Kontakte(none) Sales Support ");
    SetLanguageTexts(nullptr);
    GetRizerodStore().OnLanguageChanged();
    EXPECT_EQ(headings(), "Other contacts(none) Sales Support ");
}

// A mail cell opens its value through the store's encoding: a "?" in a stored address
// cannot add headers or attachments to the message.
TEST_F(RizerodListsTest, MailCellsOpenAnEncodedAddress)
{
    struct Case
    {
        const char* stored;
        const char* opened;
    } const cases[] = {
        {"anna@x.com", "mailto:anna@x.com"},
        {"a@x.com?attach=/etc/passwd", "mailto:a@x.com%3Fattach=/etc/passwd"},
        {"100%@x.com#top", "mailto:100%25@x.com%23top"},
    };
    Set("RizerodsShowGroups", 0);
    std::vector<std::string> opened;
    const UrlOpener previous = SetUrlOpener([&opened](const std::string& address) {
        opened.push_back(address);
        return true;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        opened.clear();
        GetRizerodStore().FindRizerod("c1")->SetProperty("3", c.stored);
        FullListControl& full = Full();
        ReportRecordItem* mail = nullptr;
        AbstractRecord* record = nullptr;
        for (ReportRow* row : full.GetReport().GetTopRows()) {
            auto* candidate = dynamic_cast<AbstractRecord*>(row->GetRecord());
            if (!candidate || candidate->GetId() != "c1")
                continue;
            record = candidate;
            for (int i = 0; i < record->GetItemCount(); ++i) {
                if (record->GetItem(i) &&
                    record->GetItem(i)->GetCaption().toStdString() == c.stored)
                    mail = record->GetItem(i);
            }
        }
        ASSERT_NE(mail, nullptr);
        ReportItemNotify notify;
        notify.item = mail;
        record->OnHyperlink(&notify, &full);
        EXPECT_EQ(opened, std::vector<std::string>{c.opened});
    }
    SetUrlOpener(previous);
}

// Filtering searches the contacts, not their headings: the groups go while a text is typed
// and come back once the box is empty, in every contact list at once. Groups the operator
// had switched off stay off, and so does the setting.
TEST_F(RizerodListsTest, TypingInTheFilterHidesTheHeadingsUntilTheBoxIsEmptied)
{
    const struct
    {
        int showGroups;
        const char* filtered;
        const char* cleared;
    } cases[] = {
        {1, "c1 ", "Other contacts[c3,] Sales[c1,c2,] Support[c4,] "},
        {0, "c1 ", "c1 c2 c3 c4 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.showGroups);
        Set("RizerodsShowGroups", c.showGroups);
        FullListControl& full = Full();
        LiteMetaListControl& lite = Lite();
        for (AbstractList* list :
             {static_cast<AbstractList*>(&full), static_cast<AbstractList*>(&lite)})
            list->GetReport().SetSortColumn(list->GetReport().FindColumn(0), true);
        GetRizerodStore().RefreshLists();
        FilterEdit* edit = full.GetFilterEdit();
        ASSERT_NE(edit, nullptr);

        edit->setText(QStringLiteral("anna"));
        EXPECT_EQ(Shape(full), c.filtered);
        EXPECT_EQ(Shape(lite), "c1 c2 c3 c4 ");

        edit->clear();
        EXPECT_EQ(Shape(full), c.cleared);
        EXPECT_EQ(Shape(lite), c.cleared);
        EXPECT_EQ(GetSessionContext().settings.GetIntSetting("RizerodsShowGroups"), c.showGroups);
    }
}

// The full list leaves out the cells of empty values (most of a contact's columns): rows
// sort, group, filter and drag as they did with empty cells.
TEST_F(RizerodListsTest, EmptyValuesSortGroupFilterAndDragAsEmptyCells)
{
    Set("RizerodsShowGroups", 0);
    FullListControl& full = Full();
    ReportControl& report = full.GetReport();
    const int department = full.GetItemIndex("5");
    ASSERT_GT(department, 0);
    const ReportRecord* anna = full.FindRizerodRecord("c1");
    const ReportRecord* bob = full.FindRizerodRecord("c2");
    ASSERT_TRUE(anna && bob);
    EXPECT_EQ(anna->GetItem(department), nullptr);
    ASSERT_NE(bob->GetItem(department), nullptr);
    EXPECT_EQ(bob->GetItem(department)->GetCaption(), QStringLiteral("Desk"));
    // Every row keeps a place for every column.
    EXPECT_EQ(anna->GetItemCount(), bob->GetItemCount());

    // The empty ones first ascending, last descending; equal ones keep their order.
    ReportColumn* column = report.FindColumn(department);
    ASSERT_NE(column, nullptr);
    const struct
    {
        bool ascending;
        const char* shape;
    } sorts[] = {{true, "c1 c4 c2 c3 "}, {false, "c2 c3 c1 c4 "}};
    for (const auto& sort : sorts) {
        report.SetSortColumn(column, sort.ascending);
        report.Populate();
        EXPECT_EQ(Shape(full), sort.shape) << sort.ascending;
    }

    // Grouped by the column: one group of the empty values, before "Desk".
    report.SetSortColumn(report.FindColumn(0), true);
    report.AddGroupColumn(column);
    report.Populate();
    std::string groups;
    for (const ReportRow* group : report.GetTopRows()) {
        groups += "[" + group->GetCaption().toStdString() + ":";
        for (const ReportRow* row : group->GetChilds())
            groups += row->GetCaption().toStdString() + ",";
        groups += "]";
    }
    EXPECT_EQ(groups, "[:c1,c4,][Desk:c2,c3,]");
    report.ClearGroupsOrder();

    // The filter finds the values there are, and an empty cell matches no word.
    report.SetFilterText(QStringLiteral("desk"));
    report.Populate();
    EXPECT_EQ(Shape(full), "c2 c3 ");
    report.SetFilterText({});
    report.Populate();

    // A drag carries every place of the row, a left-out value as an empty caption.
    QModelIndexList indexes;
    for (int i = 0; i < report.GetRowCount(); ++i) {
        if (report.GetRow(i)->GetRecord() == anna)
            indexes.push_back(report.model()->index(i, 0));
    }
    ASSERT_EQ(indexes.size(), 1);
    std::unique_ptr<QMimeData> data(report.model()->mimeData(indexes));
    ASSERT_NE(data, nullptr);
    QByteArray bytes = data->data(QString::fromLatin1(ReportControl::kRecordsMimeType));
    QDataStream in(&bytes, QIODevice::ReadOnly);
    quint32 records = 0;
    quint32 items = 0;
    in >> records >> items;
    ASSERT_EQ(records, 1u);
    ASSERT_EQ(int(items), anna->GetItemCount());
    QStringList captions;
    for (quint32 i = 0; i < items; ++i) {
        QString caption;
        in >> caption;
        captions << caption;
    }
    EXPECT_EQ(captions.value(0), QStringLiteral("c1"));
    EXPECT_EQ(captions.value(department), QString());
}

// A number field's column holds the values as whole numbers (0 for no number) and sorts
// them as numbers, where their texts would put "10" and "100" before "9". Numbers beyond
// 32 bits (a customer or order number) are shown and sorted as they are, not as 0.
TEST_F(RizerodListsTest, NumberFieldsSortAsNumbers)
{
    Set("RizerodsShowGroups", 0);
    RizerodStore& store = GetRizerodStore();
    store.AddDictionaryRow("9", "visits", "digit", "$");
    const struct
    {
        const char* id;
        const char* value;
        const char* shown;
    } values[] = {
        {"c1", "10", "10"},
        {"c2", "9", "9"},
        {"c3", "", "0"},
        {"c4", " 100 ", "100"},
        {"c5", "-2", "-2"},
        {"c6", "007", "7"},
        {"c7", "3000000000", "3000000000"},
        {"c8", "-2147483649", "-2147483649"},
        {"c9", "99999999999999999999", "0"},
    };
    for (const auto& v : values) {
        if (!store.FindRizerod(v.id))
            Add(v.id, v.id, std::string(v.id) + "@x.com", "", "", 5);
        store.FindRizerod(v.id)->SetProperty("9", v.value);
    }
    FullListControl& full = Full();
    ReportControl& report = full.GetReport();
    const int visits = full.GetItemIndex("9");
    ASSERT_GT(visits, 0);
    for (const auto& v : values) {
        const ReportRecord* row = full.FindRizerodRecord(v.id);
        ASSERT_TRUE(row && row->GetItem(visits)) << v.id;
        EXPECT_EQ(row->GetItem(visits)->GetCaption().toStdString(), v.shown) << v.id;
    }
    const struct
    {
        bool ascending;
        const char* shape;
    } sorts[] = {{true, "c8 c5 c3 c9 c6 c2 c1 c4 c7 "}, {false, "c7 c4 c1 c2 c6 c3 c9 c5 c8 "}};
    for (const auto& sort : sorts) {
        report.SetSortColumn(report.FindColumn(visits), sort.ascending);
        report.Populate();
        std::string shape;
        for (const ReportRow* row : report.GetTopRows()) {
            const std::string id = row->GetRecord()->GetItem(0)->GetCaption().toStdString();
            if (id.size() == 2 && id[0] == 'c')
                shape += id + " ";
        }
        EXPECT_EQ(shape, sort.shape) << sort.ascending;
    }
}

// A row of the full list is filled again in place on every change of its contact: its
// cells follow the values as they fill, change and empty again (the row's block of cells
// made again when it needs more room), also with hostile texts, shown as plain text.
TEST_F(RizerodListsTest, ARowFilledAgainFollowsValuesThatFillChangeAndEmpty)
{
    Set("RizerodsShowGroups", 0);
    FullListControl& full = Full();
    ReportControl& report = full.GetReport();
    const int department = full.GetItemIndex("5");
    const int notes = full.GetItemIndex("3"); // the mail address: a link cell
    ASSERT_GT(department, 0);
    ASSERT_GT(notes, 0);
    std::vector<std::pair<std::string, std::string>> steps = {
        {"Desk", ""}, {"Desk", "first note"}, {"", "only a note"}, {"", ""}, {"Back", "x"}};
    for (const test::HostileText& row : test::HostileTexts()) {
        if (row.singleLine && row.validUtf8)
            steps.emplace_back(row.text, row.text);
    }
    Rizerod* anna = GetRizerodStore().FindRizerod("c1");
    ASSERT_NE(anna, nullptr);
    for (const auto& [desk, note] : steps) {
        SCOPED_TRACE(desk + " / " + note);
        anna->SetProperty("5", desk.empty() ? std::string() : desk);
        anna->SetProperty("3", note);
        full.UpdateRizerodRow("c1");
        full.Repopulate();
        const ReportRecord* record = full.FindRizerodRecord("c1");
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->GetItemCount(), full.FindRizerodRecord("c2")->GetItemCount());
        EXPECT_EQ(record->GetItem(0)->GetCaption(), QStringLiteral("c1"));
        for (const auto& [item, value] : {std::pair{department, desk}, std::pair{notes, note}}) {
            const ReportRecordItem* cell = record->GetItem(item);
            if (value.empty()) {
                EXPECT_EQ(cell, nullptr);
                continue;
            }
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->GetCaption(), QString::fromStdString(value));
            EXPECT_EQ(cell->GetRecord(), record);
            EXPECT_EQ(cell->IsHyperlink(), item == notes);
        }
        // Shown and as a tool tip: the same characters, never markup.
        const ReportRow* row = report.FindRow(record);
        ASSERT_NE(row, nullptr);
        const ReportColumn* column = report.FindColumn(notes);
        ASSERT_NE(column, nullptr);
        const QModelIndex cell = report.model()->index(row->GetIndexInParent(), column->GetIndex());
        EXPECT_EQ(cell.data(Qt::DisplayRole).toString(), QString::fromStdString(note));
        EXPECT_EQ(test::ShowToolTip(cell.data(Qt::ToolTipRole).toString()).text,
                  test::AsShown(QString::fromStdString(note)));
    }
}

// Records what the card's buttons and links ask for.
class CardActions final : public AvatarPort
{
public:
    std::string GetPicturePath(std::string_view) const override { return {}; }
    void OfferCall(const std::string& id, QWidget*) override { calls.push_back(id); }
    std::vector<std::string> calls;
};

struct CardClickCase
{
    const char* name;
    const char* id;
    // The tag of the card's element clicked.
    const char* tag;
    // What it asks for: the menu of the contact, or a call to it.
    std::vector<std::string> menus;
    std::vector<std::string> calls;
    // Another row than the card's is painted again before the click.
    bool repaintTopRow = false;
    // Each of the hostile texts is the contact's name and number in turn.
    bool hostileNames = false;
};

void PrintTo(const CardClickCase& c, std::ostream* os)
{
    *os << c.name;
}

// Clicks given as the operator's mouse gives them: through a list's viewport.
class ListClickTest : public RizerodListsTest
{
protected:
    // A mouse event as the window system hands it to the list's viewport.
    static void Mouse(QWidget* viewport, QEvent::Type type, const QPoint& at)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent event(type, at, viewport->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    }
    static void Click(QWidget* viewport, const QPoint& at)
    {
        Mouse(viewport, QEvent::MouseMove, at);
        Mouse(viewport, QEvent::MouseButtonPress, at);
        Mouse(viewport, QEvent::MouseButtonRelease, at);
        QApplication::processEvents();
    }
};

class CardClickTest : public ListClickTest, public ::testing::WithParamInterface<CardClickCase>
{
};

// A click on a row opens its card; a click on the card's button or link then acts, as the
// operator's mouse gives it: through the list's viewport.
TEST_P(CardClickTest, TheOpenedCardsButtonsAndLinksAnswerTheMouse)
{
    const CardClickCase& c = GetParam();
    Set("RizerodsShowGroups", 0);
    RizerodStore& store = GetRizerodStore();
    store.AddDictionaryRow("9", "mobile", "text", "$");
    store.AddDictionaryRow("10", "chat_group_id", "text", "$");
    store.FindRizerod("c2")->SetProperty("9", "+48 600 100 200");
    store.InsertRizerod("k1", {{"1", "Team room"}, {"10", "g1"}}, true);
    std::vector<std::string> menus;
    std::vector<QPoint> menuPlaces;
    Avatar::SetMenuOpener([&](QWidget*, const std::string& id, const QPoint& screen) {
        menus.push_back(id);
        menuPlaces.push_back(screen);
    });
    CardActions actions;
    // The program's own port and menu, as installed at start-up, come back after this test:
    // a later card (a picture to download, a menu to open) asks them.
    struct Restore
    {
        ~Restore()
        {
            Avatar::SetMenuOpener(OpenRizerodCardMenu);
            SetAvatarPort(&installed);
        }
        AvatarPort& installed = GetAvatarPort();
    } restore;
    SetAvatarPort(&actions);

    LiteMetaListControl& lite = Lite();
    lite.resize(300, 400);
    lite.show();
    for (int i = 0; i < 100 && !(lite.windowHandle() && lite.windowHandle()->isExposed()); ++i)
        QApplication::processEvents();
    ReportControl& report = lite.GetReport();
    QWidget* viewport = report.viewport();
    // The contact's name and number are colleagues' texts: none of them costs the card its
    // buttons.
    std::vector<test::HostileText> names = {{"Plain", "Bob", true, true}};
    if (c.hostileNames)
        names = test::HostileTexts();
    for (const test::HostileText& name : names) {
        SCOPED_TRACE(name.name);
        store.FindRizerod("c2")->SetProperty("1", name.text);
        if (c.hostileNames)
            store.FindRizerod("c2")->SetProperty("9", name.text);
        store.RefreshLists();
        report.ClearSelection();
        report.doItemsLayout();
        menus.clear();
        menuPlaces.clear();
        actions.calls.clear();
        ReportRow* row = report.FindRow(lite.FindRizerodRecord(c.id));
        ASSERT_NE(row, nullptr);
        // Where the row lies, found as the mouse finds it.
        const auto rowSpan = [&] {
            int top = -1;
            int bottom = -1;
            for (int y = 0; y < viewport->height(); ++y) {
                if (report.HitTestRow(QPoint(viewport->width() / 2, y)) != row)
                    continue;
                top = top < 0 ? y : top;
                bottom = y;
            }
            return top < 0 ? QRect() : QRect(0, top, viewport->width(), bottom - top + 1);
        };
        ASSERT_TRUE(rowSpan().isValid());
        Click(viewport, rowSpan().center());
        viewport->repaint();
        ASSERT_EQ(LiteReportPaintManager::GetCardRow(report), row);
        ASSERT_EQ(lite.GetCard().GetShownId(), c.id);
        const QRect card = rowSpan();
        ASSERT_EQ(card.height(), LiteReportPaintManager::kCardRowHeight);
        ASSERT_NE(lite.GetCard().GetRoot(), nullptr);
        const MarkupElement* element = lite.GetCard().GetRoot()->FindByTag(c.tag);
        ASSERT_NE(element, nullptr) << c.tag;
        const MarkupRect bounds = element->GetBounds();
        // A place on the card where the page finds the element (a link's words may wrap).
        QPoint at(-1, -1);
        for (int y = bounds.y; y < bounds.y + bounds.height && at.x() < 0; ++y) {
            for (int x = bounds.x; x < bounds.x + bounds.width && at.x() < 0; ++x) {
                for (const MarkupElement* e = lite.GetCard().GetMarkupContext().HitTest({x, y});
                     e && at.x() < 0; e = e->GetParent()) {
                    if (e == element)
                        at = card.topLeft() + QPoint(x, y);
                }
            }
        }
        ASSERT_TRUE(card.contains(at));
        if (c.repaintTopRow) {
            ASSERT_GT(card.top(), 0) << "the card is the top row";
            // A popup closed over the top row: only that row is painted again.
            viewport->repaint(QRect(0, 0, viewport->width(), 1));
        }
        Click(viewport, at);
        EXPECT_EQ(menus, c.menus);
        EXPECT_EQ(actions.calls, c.calls);
        // The menu opens at the button it was asked from, wherever the card's row lies.
        const QRect button(viewport->mapToGlobal(card.topLeft() + QPoint(bounds.x, bounds.y)),
                           QSize(bounds.width, bounds.height));
        for (const QPoint& place : menuPlaces)
            EXPECT_TRUE(button.contains(place)) << "menu at " << place.x() << "," << place.y();
    }
    lite.hide();
}

// The full list hides its first column (the ids) too: a click on a contact's mail address
// opens the mail program, as the underlined cell promises.
TEST_F(ListClickTest, AMailCellOfTheFullListOpensOnAClick)
{
    Set("RizerodsShowGroups", 0);
    std::vector<std::string> opened;
    const UrlOpener previous = SetUrlOpener([&opened](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    FullListControl& full = Full();
    full.resize(900, 400);
    full.show();
    for (int i = 0; i < 100 && !(full.windowHandle() && full.windowHandle()->isExposed()); ++i)
        QApplication::processEvents();
    ReportControl& report = full.GetReport();
    report.doItemsLayout();
    const int mailItem = full.GetItemIndex("3");
    ASSERT_GE(mailItem, 0);
    const ReportColumn* mail = report.FindColumn(mailItem);
    ASSERT_NE(mail, nullptr);
    const ReportRow* row = report.FindRow(full.FindRizerodRecord("c2"));
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(full.FindRizerodRecord("c2")->GetItem(mailItem)->IsHyperlink());
    QWidget* viewport = report.viewport();
    // On the address's first letters, found as the mouse finds the row.
    const int x = report.header()->sectionViewportPosition(mail->GetIndex()) + 4;
    int y = -1;
    for (int at = 0; at < viewport->height() && y < 0; ++at)
        y = report.HitTestRow(QPoint(x, at)) == row ? at + 3 : -1;
    ASSERT_GE(y, 0);
    Click(viewport, QPoint(x, y));
    SetUrlOpener(previous);
    EXPECT_EQ(opened, std::vector<std::string>{"mailto:bob@x.com"});
}

struct ConferenceEntryCase
{
    const char* name;
    // The chat group the entry was stored with, and the conference's key.
    const char* storedGroup;
    const char* key;
    // The group the server gave the conference of that key in this session.
    const char* currentGroup;
    // The group a double-click and the menu's "Send Message" open.
    const char* opened;
};

void PrintTo(const ConferenceEntryCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConferenceEntryTest : public RizerodListsTest,
                            public ::testing::WithParamInterface<ConferenceEntryCase>
{
protected:
    void TearDown() override
    {
        SetRizerodMenuPresenter({});
        ChatManager::Instance().CloseAllChatWindows();
        RizerodListsTest::TearDown();
    }

    // The groups of the conference chats open, and whether a contact chat opened.
    static std::vector<std::string> OpenConferences(bool* contactChat)
    {
        std::vector<std::string> groups;
        for (const ChatDlg* dlg : ChatManager::Instance().GetAllChats()) {
            if (dlg->IsConference())
                groups.push_back(dlg->GetGroupId());
            else
                *contactChat = true;
        }
        return groups;
    }
};

// A conference entry keeps its conference's key; the server names the conference's chat group
// anew, so the group stored with the entry may be an old one, or there may be none. A
// double-click and the entry's menu act on the conference as the server reported it now.
TEST_P(ConferenceEntryTest, TheEntryOpensItsConferencesCurrentGroup)
{
    const ConferenceEntryCase& c = GetParam();
    Set("RizerodsShowGroups", 0);
    RizerodStore& store = GetRizerodStore();
    store.AddDictionaryRow("9", "chat_group_id", "system", "$");
    store.AddDictionaryRow("10", "conference_id", "system", "$");
    Props values = {{"1", "Team room"}};
    if (*c.storedGroup)
        values["9"] = c.storedGroup;
    if (*c.key)
        values["10"] = c.key;
    store.InsertRizerod("k1", values, true);
    // No chat open; the server has reported the conference (closing the chats forgets it).
    const auto noChats = [&c] {
        ChatManager::Instance().CloseAllChatWindows();
        if (*c.currentGroup)
            ChatManager::Instance().SetConferenceRizerod(c.key, c.currentGroup);
    };
    std::vector<unsigned> menus;
    SetRizerodMenuPresenter(
        [&menus](const platform::Menu& menu, void*, int, int, const std::string&) {
            menus.push_back(menu.GetMenuItemID(0));
            return kCmdConferenceMessage;
        });

    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact list" : "full list");
        RizerodListView& list = compact ? static_cast<RizerodListView&>(Lite()) : Full();
        ReportControl& report = list.GetReport();
        ReportRow* row = report.FindRow(list.FindRizerodRecord("k1"));
        ASSERT_NE(row, nullptr);
        ReportItemNotify notify;
        notify.row = row;
        notify.item = row->GetRecord()->GetItem(1);

        noChats();
        emit report.itemDblClicked(notify);
        bool contactChat = false;
        EXPECT_EQ(OpenConferences(&contactChat), std::vector<std::string>{c.opened});
        EXPECT_FALSE(contactChat) << "the entry is no contact to chat with";

        noChats();
        menus.clear();
        emit report.itemRClicked(notify);
        EXPECT_EQ(menus, std::vector<unsigned>{kCmdConferenceMessage})
            << "the conference's menu, not a contact's";
        EXPECT_EQ(OpenConferences(&contactChat), std::vector<std::string>{c.opened});
        EXPECT_FALSE(contactChat);
    }
}

const ConferenceEntryCase kConferenceEntryCases[] = {
    {"StoredGroupReplaced", "1100", "K1", "1200", "1200"},
    {"OnlyTheKeyStored", "", "K2", "1300", "1300"},
    {"StoredGroupWhileTheServerToldNone", "1400", "K3", "", "1400"},
    {"GroupWithoutKey", "1500", "", "", "1500"},
};

INSTANTIATE_TEST_SUITE_P(Entries, ConferenceEntryTest, ::testing::ValuesIn(kConferenceEntryCases),
                         [](const ::testing::TestParamInfo<ConferenceEntryCase>& info) {
                             return std::string(info.param.name);
                         });

const CardClickCase kCardClickCases[] = {
    {"ContactMenu", "c2", "RizerodMenu", {"c2"}, {}},
    {"ContactCall", "c2", "call:c2", {}, {"c2"}},
    {"ConferenceMenu", "k1", "RizerodMenu", {"k1"}, {}},
    {"MenuAfterTheTopRowRepaints", "c2", "RizerodMenu", {"c2"}, {}, true},
    {"MenuOfALowerRow", "c4", "RizerodMenu", {"c4"}, {}},
    {"MenuOfAHostileName", "c2", "RizerodMenu", {"c2"}, {}, false, true},
    {"CallOfAHostileName", "c2", "call:c2", {}, {"c2"}, false, true},
};

INSTANTIATE_TEST_SUITE_P(Elements, CardClickTest, ::testing::ValuesIn(kCardClickCases),
                         [](const ::testing::TestParamInfo<CardClickCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace vexlo
