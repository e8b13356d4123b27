/*
 * Feeds raw server lines to the support customer list and the callback manager and checks the
 * results: stored properties, list rows, tab caption, popups, chats and messages to the operator.
 * SupportTest hooks the process-wide managers up to recording fakes and a test clock and unhooks
 * them afterwards, so tests read effects from m_view, m_tab, m_frame and m_answers. CustomerLine
 * builds a customer report from one complete default customer. Contact lookups are tested at two
 * levels: result tables handed straight to a handler, and requests to a test server, where a test
 * signs in first and then waits for a chat or a message.
 */
#include "tests/conversations/chat_fixture.h"

#include "conversations/support_ruzaru.h"
#include "core/texts.h"
#include "server/support_handlers.h"
#include "telephony/callback_manager.h"
#include "tests/support/hostile_texts.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// Stands in for the customer list window and records the ids it is told to add, rebuild or select.
// RemoveAllRows empties only the rows; the rebuilt ids and the selection last as long as the
// fixture object, which gtest creates anew for each test.
class RecordingSupportView final : public SupportView
{
public:
    void AddRow(const std::string& id) override { rows.push_back(id); }
    void RebuildRow(const std::string& id) override { rebuilt.push_back(id); }
    void RemoveAllRows() override { rows.clear(); }
    void RebuildColumns(bool) override {}
    void Repopulate() override { ++repopulations; }
    void SelectCustomer(const std::string& id) override { selected = id; }

    std::vector<std::string> rows;
    std::vector<std::string> rebuilt;
    std::string selected;
    int repopulations = 0;
};

// Keeps the last caption and whether the tab is up. ShowSupportTab ignores its argument, so a test
// can see that the tab was shown but not with which flag.
class RecordingTab final : public SupportTabHost
{
public:
    void SetSupportTabCaption(const std::string& text) override { caption = text; }
    void ShowSupportTab(bool) override { shown = true; }
    void HideSupportTab() override { shown = false; }
    std::string caption;
    bool shown = false;
};

// "VAZO0054R" with 24 fields; fields named in `set` replace the defaults.
std::string CustomerLine(const std::map<int, std::string>& set)
{
    // An index here is also the field number on the wire, because the command name sits at index
    // 0: 1 is the login, 7 the presence, 9 the name, 16 the creation time, 21 the status text and
    // 24 the customer id. Inserting an entry would shift the numbers used by every test below.
    std::vector<std::string> fields = {"VAZO0054R",
                                       "Ann@Shop.example",
                                       "annie",
                                       "pc1.example;192.0.2.1",
                                       "6.1.0",
                                       "$",
                                       "$",
                                       "1",
                                       "1",
                                       "Ann Lee",
                                       "ann@shop.example",
                                       "5501",
                                       "2",
                                       "shop.example",
                                       "Shop Ltd",
                                       "+1 555",
                                       "20260314090000",
                                       "17",
                                       "09:00",
                                       "20270314",
                                       "2",
                                       "Back&#45;soon",
                                       "SPRING",
                                       "type_com",
                                       "cust-1"};
    // Keys have to lie between 0 and 24, since the vector's operator[] checks no bounds. For
    // example {{7, "0"}} changes only the presence and leaves the rest of Ann Lee's report as it
    // is.
    for (const auto& [n, value] : set)
        fields[static_cast<std::size_t>(n)] = value;
    std::string line;
    // The caret is left out only while the line is still empty, so field 0 must not be empty. An
    // empty later field keeps its caret: {{24, ""}} gives a line that ends in "^", which is how
    // the empty-key case reaches the parser.
    for (const std::string& field : fields)
        line += (line.empty() ? "" : "^") + field;
    return line;
}

// The managers outlive every test object, yet they are given pointers to m_view and m_tab and
// clocks that capture this. SetUp makes these links and TearDown has to cut them all before the
// members are destroyed.
class SupportTest : public ChatFixture
{
protected:
    void SetUp() override
    {
        ChatFixture::SetUp();
        UseProfile(kOwnLogin);
        SupportRuzaru& support = SupportRuzaru::Instance();
        // Clearing comes before the fakes are attached, so removing an earlier test's customers is
        // not recorded as an effect of this one.
        support.Clear();
        // The lambda reads m_now at each call instead of copying it, so the list follows the
        // fixture's time. Whether a trial counts as new depends on this clock: the trial cases
        // compare a creation date with the day it gives.
        support.SetClock([this] { return m_now; });
        support.SetView(&m_view);
        support.SetTabHost(&m_tab);
        GetCallbackManager().Clear();
        // A callback request that arrives without a date is stamped with this time, which is what
        // lets the empty-date case below expect an exact value.
        GetCallbackManager().SetClock([this] { return m_now; });
        GetRightsManager().SetRight("APPLICATION_OBJ_CALLBACK", "1");
    }
    // Clears while the fakes are still attached, then detaches them and both clocks, and leaves
    // the base class for last, in the reverse order of SetUp.
    void TearDown() override
    {
        SupportRuzaru& support = SupportRuzaru::Instance();
        support.Clear();
        support.SetView(nullptr);
        support.SetTabHost(nullptr);
        support.SetClock(nullptr);
        GetCallbackManager().Clear();
        GetCallbackManager().SetClock(nullptr);
        ChatFixture::TearDown();
    }
    static std::string Prop(const std::string& id, const std::string& name)
    {
        const SupportRuzaru::Props* props = SupportRuzaru::Instance().GetCustomer(id);
        if (!props)
            return "<no customer>";
        const auto it = props->find(name);
        return it == props->end() ? "<none>" : it->second;
    }
    // Gives the operator's own contact, c1, the access list in acl. The dictionary row names
    // property 11 "acl", and the property row then sets the value under that number, so both rows
    // must use the same id.
    void BeSupportStaff(const std::string& acl)
    {
        RizerodStore& store = GetRizerodStore();
        store.AddDictionaryRow("11", "acl", "system", "$");
        store.ApplyPropertyRow("c1", "11", acl, true, false);
    }

    RecordingSupportView m_view;
    RecordingTab m_tab;
};

// One customer report and what it must turn into. The fields replace defaults of CustomerLine, key
// is the id the customer is filed under, and props holds just the properties worth checking, so an
// empty map tests the key alone.
struct CustomerCase
{
    const char* name;
    std::map<int, std::string> fields;
    const char* key;
    std::map<std::string, std::string> props;
};

class CustomerFieldTest : public SupportTest, public ::testing::WithParamInterface<CustomerCase>
{
};

TEST_P(CustomerFieldTest, FieldsBecomeProperties)
{
    const CustomerCase& c = GetParam();
    Feed(CustomerLine(c.fields));
    // Comparing the whole id list also catches a report that is filed twice or under a second key.
    EXPECT_EQ(SupportRuzaru::Instance().GetCustomerIds(), std::vector<std::string>{c.key});
    for (const auto& [name, value] : c.props)
        EXPECT_EQ(Prop(c.key, name), value) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CustomerFieldTest,
    ::testing::Values(
        CustomerCase{"Plain",
                     {},
                     "cust-1",
                     {{"ZENTRAVO", "ann@shop.example"},
                      {"nick", "annie"},
                      {"host", "pc1.example"},
                      {"ip", "192.0.2.1"},
                      {"version", "6.1.0"},
                      {"ssl", "1"},
                      {"licence", "5501"},
                      {"licence_type", "2"},
                      {"creation_date", "2026-03-14"},
                      {"chats", "17"},
                      {"end_date", "20270314"},
                      {"crm_status", "Verified"},
                      {"coupon_code", "SPRING"},
                      {"account_type", "Vexlo Pro"},
                      {"customer", "1"}}},
        CustomerCase{"KeyDollarFilesUnderLowerCasedLogin", {{24, "$"}}, "ann@shop.example", {}},
        CustomerCase{"KeyEmptyFilesUnderLowerCasedLogin", {{24, ""}}, "ann@shop.example", {}},
        CustomerCase{"BothAccountMarkers",
                     {{23, "type_com,type_cc"}},
                     "cust-1",
                     {{"account_type", "ZENTRAVO Rizerod Ruzaru"}}},
        CustomerCase{"NoAccountMarker", {{23, "$"}}, "cust-1", {{"account_type", ""}}},
        CustomerCase{
            "DollarsAreEmptyVersionOmitted",
            {{4, "$"}, {3, "$"}, {9, "$"}, {20, "9"}},
            "cust-1",
            {{"version", "<none>"}, {"host", "<none>"}, {"name", ""}, {"crm_status", "Unknown"}}}),
    [](const ::testing::TestParamInfo<CustomerCase>& info) { return info.param.name; });

TEST_F(SupportTest, PresenceAndCaptionCountOnlineCustomers)
{
    Feed(CustomerLine({}));
    // Field 7 is a presence code of the wire, not the status that is stored: the default "1"
    // becomes status 7, and "0" becomes 5 in a later test. The codes "2" and "5" used here become
    // the two statuses that are left out of the count, so three rows are listed but the caption
    // says one.
    Feed(CustomerLine({{1, "bo@x.example"}, {24, "cust-2"}, {7, "2"}}));
    Feed(CustomerLine({{1, "cy@x.example"}, {24, "cust-3"}, {7, "5"}}));
    SupportRuzaru& support = SupportRuzaru::Instance();
    const Uin* uin = support.GetCustomerPresence("cust-1", "ZENTRAVO");
    ASSERT_NE(uin, nullptr);
    EXPECT_EQ(uin->status, 7);
    EXPECT_EQ(uin->value2, 1) << "the image of away";
    EXPECT_EQ(uin->description, "Back-soon") << "the status text is unescaped once more";
    EXPECT_EQ(support.GetViewTitleCount(), 1) << "offline (6) and invisible (12) do not count";
    EXPECT_EQ(m_tab.caption, "Support Ruzaru (1)");
    EXPECT_EQ(m_view.rows, (std::vector<std::string>{"cust-1", "cust-2", "cust-3"}));
}

// A translation of the list's title is shown whole, whatever its length or characters: a
// long one is not cut (mid-character or not), and nothing in it is read as a format.
TEST_F(SupportTest, TheCaptionKeepsAWholeTranslatedTitle)
{
    // Translates a single text, the title of the list, and answers nullopt for every other id, so
    // only the caption can change through it.
    class Title final : public LanguageTexts
    {
    public:
        explicit Title(std::string text) : m_text(std::move(text)) {}
        std::optional<std::string> FindText(std::uint32_t id) const override
        {
            return id == 33212 ? std::optional<std::string>(m_text) : std::nullopt;
        }

    private:
        std::string m_text;
    };
    std::vector<test::HostileText> titles = test::HostileTexts();
    // Two-byte characters past any short buffer, which would cut one in half.
    titles.push_back({"ManyTwoByteCharacters",
                      [] {
                          // Each character takes two bytes in UTF-8, so the title is 800 bytes
                          // long and has a character boundary only at even offsets.
                          std::string text;
                          for (int i = 0; i < 400; ++i)
                              text += "\xC3\x9C";
                          return text;
                      }(),
                      true, true});
    Feed(CustomerLine({}));
    for (const test::HostileText& row : titles) {
        SCOPED_TRACE(row.name);
        // The row's text is copied into the Title, and the shared pointer hands the object to the
        // global language setting, so it stays valid after this statement.
        SetLanguageTexts(std::make_shared<Title>(row.text));
        // The count is passed in directly, so each title is checked without another customer
        // report. The expected caption is the raw text with " (1)" after it, byte for byte.
        SupportRuzaru::Instance().UpdateViewTitle(1);
        EXPECT_EQ(m_tab.caption, row.text + " (1)");
    }
    // The language texts are global: without this reset later tests would read the last title of
    // the table. The failed checks in the loop are EXPECTs, which do not leave the function, so
    // the reset is still reached.
    SetLanguageTexts(nullptr);
    SupportRuzaru::Instance().UpdateViewTitle(1);
    EXPECT_EQ(m_tab.caption, "Support Ruzaru (1)");
}

TEST_F(SupportTest, SecondReportOnlyChangesThePresence)
{
    Feed(CustomerLine({}));
    // The same id makes this an update. The new name and chat count are ignored and the first
    // values stay, while presence and status text are taken over; the view rebuilds the existing
    // row instead of getting a second one.
    Feed(CustomerLine({{9, "Someone Else"}, {17, "99"}, {7, "0"}, {21, "At my desk"}}));
    EXPECT_EQ(Prop("cust-1", "name"), "Ann Lee");
    EXPECT_EQ(Prop("cust-1", "chats"), "17");
    const Uin* uin = SupportRuzaru::Instance().GetCustomerPresence("cust-1", "ZENTRAVO");
    EXPECT_EQ(uin->status, 5);
    EXPECT_EQ(uin->description, "At my desk");
    EXPECT_EQ(m_view.rows.size(), 1u);
    EXPECT_EQ(m_view.rebuilt, std::vector<std::string>{"cust-1"});
}

TEST_F(SupportTest, OwnIdIsNoCustomer)
{
    // The server may spell the own login with capitals, and files a login lower-cased while
    // the login profile may hold capitals: every spelling is the operator, never a customer.
    struct Case
    {
        const char* name;
        const char* profile;
        std::map<int, std::string> fields;
    };
    const Case cases[] = {
        {"AsTheProfile", kOwnLogin, {{24, kOwnLogin}}},
        {"ServerInCapitals", kOwnLogin, {{24, "Me@Example.COM"}}},
        {"LoginInCapitals", kOwnLogin, {{1, "ME@example.com"}, {24, "$"}}},
        {"ProfileInCapitals", "Me@Example.com", {{1, "me@example.com"}, {24, "$"}}},
    };
    // The list is cleared and the profile chosen again for each spelling, so no case can pass or
    // fail because of the one before it. Cases with "$" in field 24 check the comparison by login,
    // the others the comparison by id.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SupportRuzaru::Instance().Clear();
        UseProfile(c.profile);
        Feed(CustomerLine(c.fields));
        EXPECT_EQ(SupportRuzaru::Instance().GetCount(), 0);
        EXPECT_TRUE(m_view.rows.empty());
    }
    // A customer whose login only begins like the own one is listed.
    Feed(CustomerLine({{24, "me@example.co"}}));
    // The id is the own login without its last letter. It must be listed, which shows that the
    // comparison covers the whole text and not a common beginning.
    EXPECT_EQ(SupportRuzaru::Instance().GetCustomerIds(),
              std::vector<std::string>{"me@example.co"});
}

// One report by someone with the given access list, for a licence created at the given time, and
// the number of popups it must raise. The name goes on to become part of the gtest test name.
struct TrialCase
{
    const char* name;
    const char* acl;
    const char* created;
    std::size_t popups;
};

class TrialPopupTest : public SupportTest, public ::testing::WithParamInterface<TrialCase>
{
};

TEST_P(TrialPopupTest, NewTrialPopupOncePerClear)
{
    const TrialCase& c = GetParam();
    BeSupportStaff(c.acl);
    // The same line is sent twice, so the second report meets a customer that is already listed.
    // Were the popup raised per report, a support case would count 2 here instead of 1.
    Feed(CustomerLine({{16, c.created}}));
    Feed(CustomerLine({{16, c.created}}));
    EXPECT_EQ(m_frame.popups.size(), c.popups) << "a known customer raises nothing";
    SupportRuzaru::Instance().Clear();
    Feed(CustomerLine({{16, c.created}}));
    // Clear empties the customer list but not the recorded popups, so the total doubles: 1 becomes
    // 2 for support staff, and 0 stays 0 for the others.
    EXPECT_EQ(m_frame.popups.size(), 2 * c.popups) << "after a clear the customer is new again";
    // Only the cases that expect a popup have a first entry to look at.
    if (c.popups) {
        // U+2068 and U+2069 are Unicode's isolate marks. Placed around each inserted value, they
        // keep a right-to-left name from reordering the words and brackets next to it.
        EXPECT_EQ(m_frame.popups[0],
                  "New trial: Operator \u2068Ann Lee\u2069 (\u2068ann@shop.example\u2069) of the "
                  "new license (\u20685501\u2069) is "
                  "online.");
    }
}

// The day decides, not the hours passed: the clock stands at 10:15 on 14 March 2026, and a licence
// made at 23:59:59 the day before is only about ten hours old but raises nothing. The access list
// must be exactly "support"; "support,admin" does not count.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrialPopupTest,
    ::testing::Values(TrialCase{"SupportStaffToday", "support", "20260314080000", 1},
                      TrialCase{"SupportStaffYesterday", "support", "20260313235959", 0},
                      TrialCase{"OtherAcl", "support,admin", "20260314080000", 0},
                      TrialCase{"NoAcl", "$", "20260314080000", 0}),
    [](const ::testing::TestParamInfo<TrialCase>& info) { return info.param.name; });

// The new trial's popup is about a row of the session's support list: with many popups up it
// may give way to newer ones (the customer stays in the list), and it goes when the session
// ends and takes the list along; a click then would show the support tab to the next operator.
TEST_F(SupportTest, TheNewTrialPopupGoesWithTheSessionsList)
{
    BeSupportStaff("support");
    Feed(CustomerLine({{16, "20260314080000"}}));
    // An ASSERT rather than an EXPECT, because the lines below index the first entry and must not
    // run on an empty list.
    ASSERT_EQ(m_frame.popups.size(), 1u);
    ASSERT_EQ(m_frame.popupsKeptInList.size(), 1u);
    EXPECT_TRUE(m_frame.popupsKeptInList[0]);
    EXPECT_TRUE(m_frame.popupsEndingWithSession[0]);
}

// A new customer chose a very long name: the popup names the customer whole and still
// gives the address and the licence after it.
TEST_F(SupportTest, NewTrialPopupKeepsALongNameWhole)
{
    BeSupportStaff("support");
    const std::string name(1500, 'A');
    Feed(CustomerLine({{16, "20260314080000"}, {9, name}}));
    ASSERT_EQ(m_frame.popups.size(), 1u);
    EXPECT_EQ(m_frame.popups[0], "New trial: Operator \u2068" + name +
                                     "\u2069 (\u2068ann@shop.example\u2069) of the new license "
                                     "(\u20685501\u2069) is online.");
}

TEST_F(SupportTest, ManyCustomersRepopulateEveryThirdTick)
{
    SupportRuzaru& support = SupportRuzaru::Instance();
    for (int i = 0; i < 120; ++i)
        Feed(CustomerLine(
            {{1, "op" + std::to_string(i) + "@x.example"}, {24, "k" + std::to_string(i)}}));
    // The list is marked dirty before each tick, so only the tick limit can hold a repopulation
    // back. The first tick is due at once and the later ones follow three apart: 1, 4, 7 and 10.
    std::vector<int> repopulatedAt;
    for (int tick = 1; tick <= 10; ++tick) {
        support.MarkDirty();
        if (support.OnTimerTick())
            repopulatedAt.push_back(tick);
    }
    EXPECT_EQ(repopulatedAt, (std::vector<int>{1, 4, 7, 10}))
        << "the first tick sets the limit to 120 / 50 + 1 = 3";
    // No MarkDirty comes before these ticks. Three are needed, because the next one due after tick
    // 10 is tick 13; fewer would return false merely for being too early.
    EXPECT_FALSE(support.OnTimerTick());
    EXPECT_FALSE(support.OnTimerTick());
    EXPECT_FALSE(support.OnTimerTick()) << "nothing changed: nothing repopulated";
}

TEST_F(SupportTest, ListRequestedOncePerClear)
{
    SupportRuzaru& support = SupportRuzaru::Instance();
    // The result says whether a request was made by this call. Clear forgets that one was made, so
    // the emptied list can be asked for again.
    EXPECT_TRUE(support.RequestList());
    EXPECT_FALSE(support.RequestList());
    support.Clear();
    EXPECT_FALSE(m_tab.shown);
    EXPECT_TRUE(support.RequestList());
}

TEST_F(SupportTest, PopupClickShowsTheCustomer)
{
    BeSupportStaff("support");
    Feed(CustomerLine({{16, "20260314080000"}}));
    // Calls directly what a click on the popup leads to: the row is selected in the view and the
    // support tab is brought up, so the operator sees the customer even with another tab in front.
    SupportRuzaru::Instance().ShowCustomer("cust-1");
    EXPECT_EQ(m_view.selected, "cust-1");
    EXPECT_TRUE(m_tab.shown);
}

TEST_F(SupportTest, CustomerChatOpensWithTheKnownContact)
{
    Feed(CustomerLine({{1, "BOB@example.com"}}));
    SupportRuzaru::Instance().OpenCustomerChat("cust-1");
    EXPECT_NE(ChatManager::Instance().FindChat("c2"), nullptr);
}

// A customer without a contact is asked of the server first: with the link down nothing
// would open, and the operator is told so.
TEST_F(SupportTest, CustomerChatWithTheLinkDownIsTold)
{
    Feed(CustomerLine({}));
    // Drops whatever was recorded so far, so that the comparison below covers only what opening
    // the chat causes and also fails on a second message.
    m_answers.texts.clear();
    SupportRuzaru::Instance().OpenCustomerChat("cust-1");
    EXPECT_EQ(m_answers.texts, std::vector<std::string>{LoadResString(61555)});
}

// The server lists an account without its operator ("$"): there is nobody to chat with, and
// the operator who asked for the chat is told so rather than left waiting.
TEST_F(SupportTest, CustomerChatWithoutOperatorLoginIsTold)
{
    Feed(CustomerLine({{1, "$"}}));
    ASSERT_EQ(Prop("cust-1", "ZENTRAVO"), "");
    m_answers.texts.clear();
    SupportRuzaru::Instance().OpenCustomerChat("cust-1");
    EXPECT_EQ(m_answers.texts, std::vector<std::string>{LoadResString(61469)});
    EXPECT_TRUE(ChatManager::Instance().GetAllChats().empty());
}

// "getRizerod" results for a support chat or a customer: rows of three cells, or narrower.
struct ContactResultCase
{
    const char* name;
    int columns;
    std::vector<std::string> cells;
    bool opened;
};

class ContactResultTest : public SupportTest,
                          public ::testing::WithParamInterface<ContactResultCase>
{
};

// Runs each table through both handlers that take a "getRizerod" answer, 0 being the support chat
// and 1 a customer's chat. A row is contact id, property number and value; narrower rows lack the
// value, so no contact can be made from them.
TEST_P(ContactResultTest, SupportSinksTakeOnlyThreeColumnRows)
{
    const ContactResultCase& c = GetParam();
    for (int sink = 0; sink < 2; ++sink) {
        GetRizerodStore().AddDictionaryRow("17", "group", "group", "$");
        Dataset data;
        data.columns = c.columns;
        // Rows follow from the flat cell list: six cells in three columns make two rows. The max
        // keeps a case with zero columns from dividing by zero.
        data.rows = static_cast<int>(c.cells.size()) / std::max(1, c.columns);
        data.cells = c.cells;
        if (sink == 0) {
            ZentravoSupportHandler handler;
            handler.OnResult("1", data);
        } else {
            SupportHandler handler("cust-9");
            handler.OnResult("1", data);
        }
        // The support chat's contact is filed under its network id, a customer's under the
        // id of its rows.
        const std::string id = sink == 0 ? "help@vexlo.example" : "c50";
        ChatDlg* dlg = ChatManager::Instance().FindChat(id);
        EXPECT_EQ(dlg != nullptr, c.opened) << "sink " << sink;
        if (c.opened) {
            EXPECT_EQ(GetRizerodStore().GetRizerodProperty(id, "ZENTRAVO"), "help@vexlo.example");
            EXPECT_TRUE(GetRizerodStore().IsTemporary(id));
        }
        // Puts chats and contacts back to the starting state, so that the second handler cannot
        // find a chat or a temporary contact made by the first.
        ChatManager::Instance().CloseAllChatWindows();
        GetRizerodStore().Clear();
        LoadContacts();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContactResultTest,
    ::testing::Values(ContactResultCase{"ThreeColumns",
                                        3,
                                        {"c50", "3", "help@vexlo.example", "c50", "1", "Helpdesk"},
                                        true},
                      ContactResultCase{"TwoColumns", 2, {"c50", "3", "c50", "1"}, false},
                      ContactResultCase{"OneColumn", 1, {"c50"}, false}),
    [](const ::testing::TestParamInfo<ContactResultCase>& info) { return info.param.name; });

// A first row whose contact id cell is empty (the served tests below send the server's "$"):
// the chat opens with the contact the other rows make, not under the customer's id; rows
// that name no contact at all open nothing, and the operator is told.
TEST_F(SupportTest, CustomerSinkOpensWithTheContactTheRowsName)
{
    struct Case
    {
        std::vector<std::string> cells;
        const char* opened; // the chat's contact; "" for none
    };
    // Each entry is two rows of three cells. In the first, the row without an id is skipped and
    // c50 comes from the second row; in the next, neither row has an id, so nothing can open and
    // the message is expected instead.
    const Case cases[] = {
        {{"", "1", "Ann Lee", "c50", "3", "ann@shop.example"}, "c50"},
        {{"", "1", "Ann Lee", "", "3", "ann@shop.example"}, ""},
        // A first row that makes no contact (no key, no value) names none either.
        {{"c77", "", "Ann Lee", "c50", "3", "ann@shop.example"}, "c50"},
        {{"c77", "1", "", "c50", "3", "ann@shop.example"}, "c50"},
        // Nor does one that names a contact of the list, a colleague or the operator.
        {{"c2", "", "Ann Lee", "c50", "3", "ann@shop.example"}, "c50"},
        {{"c1", "1", "", "c50", "3", "ann@shop.example"}, "c50"},
    };
    for (const Case& c : cases) {
        LoadContacts();
        m_answers.texts.clear();
        Dataset data;
        data.columns = 3;
        data.rows = static_cast<int>(c.cells.size()) / 3;
        data.cells = c.cells;
        SupportHandler("cust-9").OnResult("1", data);
        // The handler knows the customer's id, but that is no contact id, so a chat filed under it
        // would have no contact behind it.
        EXPECT_EQ(ChatManager::Instance().FindChat("cust-9"), nullptr);
        if (*c.opened) {
            EXPECT_NE(ChatManager::Instance().FindChat(c.opened), nullptr);
            EXPECT_TRUE(GetRizerodStore().IsTemporary(c.opened));
            EXPECT_TRUE(m_answers.texts.empty());
        } else {
            EXPECT_TRUE(ChatManager::Instance().GetAllChats().empty());
            EXPECT_EQ(m_answers.texts, std::vector<std::string>{LoadResString(61675)});
        }
        EXPECT_FALSE(GetRizerodStore().HasRizerod("")) << "no contact without an id";
        // Rows that mention contacts already in the list must leave them alone: no chat opens with
        // them, and they are not turned into temporary contacts.
        for (const char* listed : {"c1", "c2"}) {
            EXPECT_EQ(ChatManager::Instance().FindChat(listed), nullptr) << listed;
            EXPECT_FALSE(GetRizerodStore().IsTemporary(listed)) << listed;
        }
        ChatManager::Instance().CloseAllChatWindows();
        GetRizerodStore().Clear();
    }
}

// --- support chat requests against the test server ------------------------------------------

class SupportChatTest : public SupportTest
{
protected:
    // Signs in to a server that knows one support person, c60, whose property 3 is the network
    // address and 1 the name. It has to stay a void function, because gtest's ASSERT macros return
    // without a value.
    void SignInToServer()
    {
        StartServer([](testserver::TestServer& server) {
            server.Always(testserver::LoginRule());
            server.Always(testserver::ProcRule(
                "getRizerod", {{{"c60", "3", "desk@vexlo.example"}, {"c60", "1", "Help Desk"}}}));
        });
        UseProfile(kOwnLogin);
        ASSERT_TRUE(SignIn());
        platform::PumpMessages();
        LoadContacts();
        SetMessageBoxPresenter(&m_answers);
    }
    // Counts the lookups the server has received, so a test can prove that none was sent for a
    // known person. The command must start the line, and the carets around the name keep longer
    // procedure names from matching. The server has to be started first.
    std::size_t ProcCalls() const
    {
        std::size_t calls = 0;
        for (const std::string& line : m_server->GetReceivedLines())
            if (line.find("VAZO0084C^") == 0 && line.find("^getRizerod^") != std::string::npos)
                ++calls;
        return calls;
    }
};

TEST_F(SupportChatTest, AnswerWithoutSupportPersonTellsTheOperator)
{
    Feed("VAZO0042R^x^y^$^z^c60");
    ASSERT_EQ(m_answers.texts.size(), 1u);
    EXPECT_EQ(m_answers.texts[0], LoadResString(34699));
    EXPECT_TRUE(ChatManager::Instance().GetAllChats().empty());
}

TEST_F(SupportChatTest, KnownSupportPersonOpensWithoutAsking)
{
    SignInToServer();
    // Field 3 names the support person by login. Bob is in the contact list, so his chat is there
    // as soon as the line is handled, without waiting; the unknown person below needs a round trip
    // to the server.
    Feed("VAZO0042R^x^y^Bob@Example.com^z^c2");
    EXPECT_NE(ChatManager::Instance().FindChat("c2"), nullptr);
    Feed("VAZO0042R^x^y^desk@vexlo.example^z^c60");
    ASSERT_TRUE(WaitUntil(
        [] { return ChatManager::Instance().FindChat("desk@vexlo.example") != nullptr; }));
    EXPECT_EQ(ProcCalls(), 1u) << "only the unknown person is fetched";
    EXPECT_EQ(GetRizerodStore().GetRizerodProperty("desk@vexlo.example", "name"), "Help Desk");
}

// Opening the customer-service contact asks the server for a support person; the chat comes
// with the answer. With the link down the request never goes out and no answer comes: the
// operator who opened it is told, instead of waiting for a chat that never opens.
TEST_F(SupportChatTest, CustomerServiceAskedForOfflineIsTold)
{
    const auto storeSupportContact = [] {
        GetRizerodStore().StoreNewRizerod("c9",
                                          Values({{"name", "Customer service"},
                                                  {"ZENTRAVO", "help@vexlo.example"},
                                                  {"type", "support"},
                                                  {"licence", "7"}}),
                                          true);
    };
    storeSupportContact();
    m_answers.texts.clear();
    // A null result is expected both offline and online, because the chat comes only with the
    // server's answer. It is the message to the operator, or the request on the wire, that tells
    // the two apart.
    EXPECT_EQ(ChatManager::Instance().OpenRizerodChat("c9", "MetaRizerod"), nullptr);
    EXPECT_EQ(m_answers.texts, std::vector<std::string>{LoadResString(61756)});
    EXPECT_TRUE(ChatManager::Instance().GetAllChats().empty());

    // Signed in, the request goes out, and nothing is told before the answer.
    SignInToServer();
    storeSupportContact();
    m_answers.texts.clear();
    EXPECT_EQ(ChatManager::Instance().OpenRizerodChat("c9", "MetaRizerod"), nullptr);
    EXPECT_TRUE(m_server->WaitForCommand(
        testserver::Pattern("VAZO0042C").Field(1, "7").Field(2, "help@vexlo.example"),
        kServerGuard));
    EXPECT_TRUE(m_answers.texts.empty());
}

// The details of the support person the server named never become a contact: the answer
// has no rows, no values or no network id, or it never comes whole (the link ends first, or
// a row does not fit its header). No chat opens, and the operator who asked for it and waits
// is told why.
struct SupportPersonCase
{
    const char* name;
    bool answered; // the server answers, with the table below; else the link ends first
    testserver::ProcTable table;
    std::uint32_t told;
};

// gtest prints a failed parameter through this function. Without it, gtest would fall back to
// dumping the bytes of the struct, pointers included, which helps nobody and differs between runs.
void PrintTo(const SupportPersonCase& c, std::ostream* os)
{
    *os << c.name;
}

class SupportPersonLostTest : public SupportChatTest,
                              public ::testing::WithParamInterface<SupportPersonCase>
{
};

TEST_P(SupportPersonLostTest, NoChatOpensAndTheOperatorIsTold)
{
    const SupportPersonCase& c = GetParam();
    StartServer([&c](testserver::TestServer& server) {
        server.Always(testserver::LoginRule());
        if (c.answered)
            server.Always(testserver::ProcRule("getRizerod", c.table));
    });
    UseProfile(kOwnLogin);
    ASSERT_TRUE(SignIn());
    platform::PumpMessages();
    LoadContacts();
    SetMessageBoxPresenter(&m_answers);
    m_answers.texts.clear();

    Feed("VAZO0042R^x^y^desk@vexlo.example^z^c60");
    ASSERT_TRUE(m_server->WaitForCommand(testserver::Pattern("VAZO0084C").Field(2, "getRizerod"),
                                         kServerGuard));
    // The link is cut only after the request has reached the server. Cut earlier, the test would
    // take the path of a chat asked for with the link down, which is told differently.
    if (!c.answered)
        DisconnectServer();
    // Waits for either outcome, so a chat that opens by mistake ends the wait at once and fails
    // the checks below instead of running into the time limit.
    ASSERT_TRUE(WaitUntil([&] {
        return !m_answers.texts.empty() || !ChatManager::Instance().GetAllChats().empty();
    }));
    // Handles what is still queued, so that a second message or a late chat would be seen by the
    // checks that follow.
    platform::PumpMessages();
    EXPECT_EQ(m_answers.texts, std::vector<std::string>{LoadResString(c.told)});
    EXPECT_TRUE(ChatManager::Instance().GetAllChats().empty());
}

// The second value of a table is the column count its header announces. Two cells under a header
// of three do not fit, and this is told like a lost link (61616), whereas a well-formed table of
// two columns arrives whole but is of no use (61615).
INSTANTIATE_TEST_SUITE_P(
    Cases, SupportPersonLostTest,
    ::testing::Values(
        SupportPersonCase{"NoRows", true, testserver::ProcTable{{}, 3}, 61615},
        SupportPersonCase{"TwoColumns", true, testserver::ProcTable{{{"c60", "3"}}}, 61615},
        SupportPersonCase{"NoNetworkId", true, testserver::ProcTable{{{"c60", "1", "Help Desk"}}},
                          61615},
        SupportPersonCase{"LinkEnds", false, {}, 61616},
        SupportPersonCase{"RowDoesNotFit", true, testserver::ProcTable{{{"c60", "3"}}, 3}, 61616}),
    [](const ::testing::TestParamInfo<SupportPersonCase>& info) { return info.param.name; });

// The server's answer for a customer's operator names no contact: no chat opens, and the
// operator who asked for it is told why.
struct NoOperatorCase
{
    const char* name;
    testserver::ProcTable table;
};

class CustomerWithoutOperatorTest : public SupportTest,
                                    public ::testing::WithParamInterface<NoOperatorCase>
{
};

TEST_P(CustomerWithoutOperatorTest, TheOperatorIsTold)
{
    StartServer([](testserver::TestServer& server) {
        server.Always(testserver::LoginRule());
        // The lambda can call GetParam without capturing anything, because gtest makes it a static
        // member.
        server.Always(testserver::ProcRule("getRizerod", GetParam().table));
    });
    UseProfile(kOwnLogin);
    ASSERT_TRUE(SignIn());
    platform::PumpMessages();
    LoadContacts();
    SetMessageBoxPresenter(&m_answers);
    Feed(CustomerLine({}));
    m_answers.texts.clear();

    // Ann's login belongs to no contact of the list, so this asks the server for her and returns
    // before the answer; the message comes later, while WaitUntil runs.
    SupportRuzaru::Instance().OpenCustomerChat("cust-1");
    ASSERT_TRUE(WaitUntil([&] {
        return !m_answers.texts.empty() || !ChatManager::Instance().GetAllChats().empty();
    }));
    EXPECT_EQ(m_answers.texts, std::vector<std::string>{LoadResString(61675)});
    EXPECT_TRUE(ChatManager::Instance().GetAllChats().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CustomerWithoutOperatorTest,
    ::testing::Values(NoOperatorCase{"NoRows", testserver::ProcTable{{}, 3}},
                      NoOperatorCase{"TwoColumns", testserver::ProcTable{{{"c50", "3"}}}},
                      // The server's "none" for the contact id in every row.
                      NoOperatorCase{"NoContactId",
                                     testserver::ProcTable{
                                         {{"", "3", "ann@shop.example"}, {"", "1", "Ann Lee"}}}}),
    [](const ::testing::TestParamInfo<NoOperatorCase>& info) { return info.param.name; });

// The answer for a customer's operator makes a contact although its first row names none
// (the server's "$"): the chat opens with that contact, never under the customer's id,
// which is no contact.
TEST_F(SupportTest, CustomerChatOpensWithTheContactTheAnswerMakes)
{
    StartServer([](testserver::TestServer& server) {
        server.Always(testserver::LoginRule());
        server.Always(testserver::ProcRule(
            "getRizerod", {{{"", "1", "Ann Lee"}, {"c50", "3", "ann@shop.example"}}}));
    });
    UseProfile(kOwnLogin);
    ASSERT_TRUE(SignIn());
    platform::PumpMessages();
    LoadContacts();
    SetMessageBoxPresenter(&m_answers);
    Feed(CustomerLine({}));
    m_answers.texts.clear();

    // Both outcomes end the wait that follows, and the empty message list then shows that it was
    // the chat that came. The new contact c50 is temporary, made for this chat from the second
    // row.
    SupportRuzaru::Instance().OpenCustomerChat("cust-1");
    ASSERT_TRUE(WaitUntil([&] {
        return !m_answers.texts.empty() || !ChatManager::Instance().GetAllChats().empty();
    }));
    EXPECT_TRUE(m_answers.texts.empty());
    EXPECT_NE(ChatManager::Instance().FindChat("c50"), nullptr);
    EXPECT_EQ(ChatManager::Instance().FindChat("cust-1"), nullptr);
    EXPECT_EQ(GetRizerodStore().GetRizerodProperty("c50", "ZENTRAVO"), "ann@shop.example");
    EXPECT_TRUE(GetRizerodStore().IsTemporary("c50"));
}

// The answer for a customer's operator never comes whole: the link ends before it, or a row
// of it does not fit its header. No chat opens, and the operator who asked for it and waits
// is told why.
struct LostAnswerCase
{
    const char* name;
    bool answered; // the server answers, with the table below; else the link ends first
    testserver::ProcTable table;
};

void PrintTo(const LostAnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

class CustomerAnswerLostTest : public SupportTest,
                               public ::testing::WithParamInterface<LostAnswerCase>
{
};

TEST_P(CustomerAnswerLostTest, TheOperatorIsTold)
{
    const LostAnswerCase& c = GetParam();
    StartServer([&c](testserver::TestServer& server) {
        server.Always(testserver::LoginRule());
        if (c.answered)
            server.Always(testserver::ProcRule("getRizerod", c.table));
    });
    UseProfile(kOwnLogin);
    ASSERT_TRUE(SignIn());
    platform::PumpMessages();
    LoadContacts();
    SetMessageBoxPresenter(&m_answers);
    Feed(CustomerLine({}));
    m_answers.texts.clear();

    SupportRuzaru::Instance().OpenCustomerChat("cust-1");
    ASSERT_TRUE(m_server->WaitForCommand(testserver::Pattern("VAZO0084C").Field(2, "getRizerod"),
                                         kServerGuard));
    // Here the request is already on its way when the link ends, so the operator is told 61500; a
    // chat asked for with no link at all gives 61555 in the earlier test.
    if (!c.answered)
        DisconnectServer();
    ASSERT_TRUE(WaitUntil([&] {
        return !m_answers.texts.empty() || !ChatManager::Instance().GetAllChats().empty();
    }));
    EXPECT_EQ(m_answers.texts, std::vector<std::string>{LoadResString(61500)});
    EXPECT_TRUE(ChatManager::Instance().GetAllChats().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CustomerAnswerLostTest,
    ::testing::Values(LostAnswerCase{"LinkEnds", false, {}},
                      LostAnswerCase{"RowDoesNotFit", true,
                                     testserver::ProcTable{{{"c50", "3"}}, 3}}),
    [](const ::testing::TestParamInfo<LostAnswerCase>& info) { return info.param.name; });

// --- callback requests --------------------------------------------------------------------

struct CallbackCase
{
    const char* name;
    const char* line;
    std::map<std::string, std::string> props;
};

class CallbackFieldTest : public SupportTest, public ::testing::WithParamInterface<CallbackCase>
{
};

// Sends one request line and looks it up by its id, cb1, which every line in the table must
// therefore carry. Properties that a case does not list are not checked.
TEST_P(CallbackFieldTest, FieldsReachTheStore)
{
    Feed(GetParam().line);
    const CallItem* request = GetCallbackManager().Find("cb1");
    ASSERT_NE(request, nullptr);
    for (const auto& [name, value] : GetParam().props)
        EXPECT_EQ(request->GetProperty(name), value) << name;
}

// The details are decoded twice: "call%2520me" first becomes "call%20me" and then "call me", and
// the "&" between the pairs turns into a comma and a space. The date 20260301120000 is stored as
// 01-03-2026 12:00:00, and an empty one takes the test clock. A state of "$", or a line that ends
// before the state, means "queued".
INSTANTIATE_TEST_SUITE_P(
    Cases, CallbackFieldTest,
    ::testing::Values(
        CallbackCase{"AllValues",
                     "VAZO0062R^cb1^phone^sky1^+1 555^Ann^www.shop.example^en^taken^a7^"
                     "agent@x.example^Agent Smith^20260301120000^order%3D4711%26note%3Dcall%2520me",
                     {{"callback_id", "cb1"},
                      {"type", "phone"},
                      {"skype", "sky1"},
                      {"phone", "+1 555"},
                      {"name", "Ann"},
                      {"www", "www.shop.example"},
                      {"lang", "en"},
                      {"state", "taken"},
                      {"agent_id", "a7"},
                      {"agent_email", "agent@x.example"},
                      {"agent_name", "Agent Smith"},
                      {"date", "01-03-2026 12:00:00"},
                      {"details", "order=4711, note=call me"}}},
        CallbackCase{
            "DollarStateQueuedEmptyDateNow",
            "VAZO0062R^cb1^phone^$^+1 555^$^$^$^$^$^$^$^^$",
            {{"state", "queued"}, {"date", "14-03-2026 10:15:00"}, {"details", ""}, {"skype", ""}}},
        CallbackCase{
            "TwoFieldsOnly", "VAZO0062R^cb1^skype", {{"type", "skype"}, {"state", "queued"}}}),
    [](const ::testing::TestParamInfo<CallbackCase>& info) { return info.param.name; });

struct ListCountCase
{
    const char* name;
    const char* count; // field 3 of the result
    int expected;
    bool updates;
};

void PrintTo(const ListCountCase& c, std::ostream* os)
{
    *os << c.name;
}

// Restores an expected count of 0 and enabled updates in the process-wide manager after each case,
// since several of them end with the list updates held back.
class CallbackListCountTest : public SupportTest,
                              public ::testing::WithParamInterface<ListCountCase>
{
protected:
    void TearDown() override
    {
        CallbackManager& callbacks = GetCallbackManager();
        callbacks.SetExpectedCount(0);
        callbacks.EnableListUpdates(true);
        SupportTest::TearDown();
    }
};

TEST_P(CallbackListCountTest, TheAnnouncedCountHoldsTheListUpdates)
{
    const ListCountCase& c = GetParam();
    CallbackManager& callbacks = GetCallbackManager();
    // Both values start out different from the expected ones, so a line that changes nothing
    // cannot pass: no case expects -5, and the updates start in the opposite state.
    callbacks.SetExpectedCount(-5);
    callbacks.EnableListUpdates(!c.updates);
    Feed(std::string("VAZO0100R^VAZO0074C^$^") + c.count);
    EXPECT_EQ(callbacks.GetExpectedCount(), c.expected);
    EXPECT_EQ(callbacks.AreListUpdatesEnabled(), c.updates);
}

// Updates are held only for a count above zero. Text that is no number, or does not fit an int,
// counts as 0 instead of being cut to 32 bits: 4294967297 and -4294967295 would both wrap to 1 and
// hold the list for an item that never comes. The limits of int themselves are still accepted.
INSTANTIATE_TEST_SUITE_P(
    Counts, CallbackListCountTest,
    ::testing::Values(ListCountCase{"SomeToCome", "3", 3, false},
                      ListCountCase{"NoneToCome", "0", 0, true},
                      ListCountCase{"Negative", "-1", -1, true},
                      ListCountCase{"NoNumber", "$", 0, true},
                      ListCountCase{"Largest", "2147483647", 2147483647, false},
                      ListCountCase{"Smallest", "-2147483648", -2147483648, true},
                      ListCountCase{"JustBeyond", "2147483648", 0, true},
                      ListCountCase{"WrapsToOne", "4294967297", 0, true},
                      ListCountCase{"Huge", "9999999999", 0, true},
                      ListCountCase{"HugeNegative", "-4294967295", 0, true},
                      ListCountCase{"BeyondLongLong", "99999999999999999999999", 0, true},
                      ListCountCase{"Letters", "abc", 0, true}),
    [](const ::testing::TestParamInfo<ListCountCase>& info) { return info.param.name; });

TEST_F(SupportTest, CallbackStatusUpdatesAKnownRequest)
{
    Feed("VAZO0062R^cb1^phone^$^+1 555^Ann^$^$^$^$^$^$^$^$");
    // A state line carries id, state, agent id, agent address and agent name in that order. It
    // changes just these properties, so the caller's name Ann from the first line remains.
    Feed("VAZO0063R^cb1^taken^a7^agent@x.example^Agent Smith");
    Feed("VAZO0063R^cb2^taken^a7^$^$");
    const CallItem* request = GetCallbackManager().Find("cb1");
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->GetProperty("state"), "taken");
    EXPECT_EQ(request->GetProperty("agent_id"), "a7");
    EXPECT_EQ(request->GetProperty("agent_name"), "Agent Smith");
    EXPECT_EQ(request->GetProperty("agent_email"), "agent@x.example");
    EXPECT_EQ(request->GetProperty("name"), "Ann");
    EXPECT_FALSE(GetCallbackManager().Has("cb2")) << "a state for an unknown request adds none";
}

} // namespace
