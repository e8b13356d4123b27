/*
 * Checks how URL aliases are read from and written to XML in the serializer's two modes. Without
 * an owner, a parse fills the shared alias map; with one, rows are exchanged with an in-memory
 * list. The tests parse small documents or write rows and read them back, then compare times, view
 * counts, addresses, nesting and the result of an import. The map is shared by the whole process
 * and a write fills it too, so each test ends by clearing it.
 */
#include "administration/aliases_serializer.h"
#include "core/message_box.h"
#include "core/texts.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/operator_locale.h"
#include "tests/support/recorded_boxes.h"
#include "tests/support/temp_home.h"
#include "visitors/url_aliases.h"
#include "visitors/visitors_manager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace vexlo;

namespace {

// The lists' local files go to a home of this test program's own.
[[maybe_unused]] const bool g_xdgHome = vexlo::test::UseXdgHomeForWholeRun();

// The alias manager's rows, in memory, with its rules for adding.
class AliasRows final : public AliasesOwner
{
public:
    void RemoveAllRows() override { rows.clear(); }
    // A row without a name is dropped. A name already listed only gains the new nonempty addresses
    // and keeps its first rule: "Shop" with address a, then "Shop" with b and an empty one, leaves
    // one row with a and b. A new name is taken as it is, even without addresses.
    void AddAliasRow(const AliasRow& row) override
    {
        if (row.name.empty())
            return;
        for (AliasRow& listed : rows) {
            if (listed.name == row.name) {
                for (const std::string& address : row.addresses)
                    if (!address.empty())
                        listed.addresses.push_back(address);
                return;
            }
        }
        rows.push_back(row);
    }
    std::vector<AliasRow> GetAliasRows() const override { return rows; }
    void SelectAlias() override { ++selects; }

    std::vector<AliasRow> rows;
    // Counted so that a test can tell one selection per read from one per row.
    int selects = 0;
};

// The items go in unescaped, so callers write them as XML.
std::string Document(const std::string& items)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root version=\"4\">" + items + "</root>\n";
}

TEST(AliasesSerializerTest, ReadsAliasesIntoTheStore)
{
    AliasesSerializer store;
    ASSERT_TRUE(store.IsStoreMode());
    // Stored beforehand to show that a parse replaces the map's contents and does not add to them.
    SetAlias("Old", GetAliasMap(), false, 0, 0, "https://old/*", "");
    // Times are minutes and seconds: "01:10" is 70 seconds, "75:30" is 4530, and "5" alone is five
    // minutes, 300. Text that is no number and a negative view count give 0. An address outside an
    // alias goes under the empty name, and an alias nested in another becomes an entry of its own.
    store.Parse(Document(
        "<alias name=\"Shop\" invite=\"0\" time=\"01:10\"><url>https://shop.example.com/*</url>"
        "</alias>"
        "<alias name=\"Orders\" invite=\"1\" text=\"Need help?\" time=\"75:30\" view=\"3\">"
        "<URL>https://shop.example.com/orders/&amp;#45;x*</URL><url>https://o/a</url>"
        "<url>https://o/a</url><url/></alias>"
        "<alias name=\"Bare\" invite=\"1\" time=\"5\" view=\"-1\"><url>https://bare</url></alias>"
        "<alias name=\"Empty\" invite=\"1\"/>"
        "<url>https://loose</url>"
        "<alias name=\"Outer\"><url>https://outer</url>"
        "<alias name=\"Inner\" invite=\"1\" time=\"x:y\" "
        "view=\"q\"><url>https://inner</url></alias>"
        "</alias>"));
    const AliasMap& aliases = GetAliasMap();
    // Orders has four url elements but two patterns: the empty one is left out and the repeated
    // one stored once. The XML reader turns "&amp;#45;" into "&#45;", which a second decoding
    // turns into a hyphen. The patterns are expected in sorted order, not in the document's.
    const struct
    {
        const char* name;
        bool invite;
        std::int64_t time;
        std::int32_t view;
        const char* text;
        std::vector<std::string> patterns;
    } expected[] = {
        {"Shop", false, 70, 0, "", {"https://shop.example.com/*"}},
        {"Orders",
         true,
         4530,
         3,
         "Need help?",
         {"https://o/a", "https://shop.example.com/orders/-x*"}},
        {"Bare", true, 300, 0, "", {"https://bare"}},
        {"", false, 0, 0, "", {"https://loose"}},
        {"Outer", false, 0, 0, "", {"https://outer"}},
        {"Inner", true, 0, 0, "", {"https://inner"}},
    };
    EXPECT_EQ(aliases.size(), std::size(expected));
    EXPECT_EQ(aliases.count("Old"), 0u);
    EXPECT_EQ(aliases.count("Empty"), 0u) << "an alias without addresses is not stored";
    for (const auto& e : expected) {
        const auto it = aliases.find(e.name);
        ASSERT_NE(it, aliases.end()) << e.name;
        const Alias& alias = *it->second;
        EXPECT_EQ(alias.invite, e.invite) << e.name;
        EXPECT_EQ(alias.time, e.time) << e.name;
        EXPECT_EQ(alias.view, e.view) << e.name;
        EXPECT_EQ(alias.text, e.text) << e.name;
        EXPECT_EQ(alias.patterns, e.patterns) << e.name;
    }
    EXPECT_EQ(store.GetVersion(), 4);
    ClearAliases(GetAliasMap());
}

// Element names are read in any case, alike in an operator's Turkish locale, which lower-cases
// no 'I': an alias written "<ALIAS>" is not lost there.
TEST(AliasesSerializerTest, ElementNamesInCapitalsAreReadInATurkishLocale)
{
    test::ScopedOperatorLocale turkish("tr_TR");
    // Without the locale the test would run in the default one and prove nothing about Turkish
    // case rules, so it is skipped.
    if (!turkish.Active())
        GTEST_SKIP() << "no Turkish locale can be compiled here";
    AliasesSerializer store;
    store.Parse(Document("<ALIAS name=\"Shop\" invite=\"1\"><URL>https://shop/*</URL></ALIAS>"
                         "<Alias name=\"Desk\"><Url>https://desk/</Url></Alias>"));
    const AliasMap& aliases = GetAliasMap();
    ASSERT_EQ(aliases.size(), 2u);
    for (const auto& [name, pattern] :
         {std::pair<std::string, std::string>{"Shop", "https://shop/*"},
          {"Desk", "https://desk/"}}) {
        const auto it = aliases.find(name);
        ASSERT_NE(it, aliases.end()) << name;
        EXPECT_EQ(it->second->patterns, std::vector<std::string>{pattern}) << name;
    }
    ClearAliases(GetAliasMap());
}

TEST(AliasesSerializerTest, ManagerRowsRoundTrip)
{
    AliasRows owner;
    // The page looked up after the write, "orders/1" at shop.example.com, fits the patterns of
    // both Shop and Orders. Orders must win, whose pattern is the more specific, although Shop is
    // listed first.
    owner.rows = {
        {"Shop", false, -1, -1, "", {"https://shop.example.com/*"}},
        {"Orders",
         true,
         4530,
         3,
         "Hi - <you> & ^",
         {"https://shop.example.com/orders/*", "https://o/a-b"}},
        {"Rule without views", true, 125, -1, "", {"https://r"}},
        {"No addresses", true, 30, 200, "m", {}},
    };
    AliasesSerializer dialog(&owner);
    const std::string text = dialog.Write();
    // Minutes are not turned into hours: 4530 seconds are 75 times 60 plus 30. Both parts have at
    // least two digits, so 125 seconds give "02:05".
    EXPECT_NE(text.find("time=\"75:30\""), std::string::npos) << text;
    EXPECT_NE(text.find("time=\"02:05\""), std::string::npos) << text;
    // Without invitation: no text, time or view.
    EXPECT_NE(text.find("<alias name=\"Shop\" invite=\"0\">"), std::string::npos) << text;
    // Between managers an alias without addresses survives writing and reading, though a parse
    // into the store leaves it out.
    EXPECT_NE(text.find("<alias name=\"No addresses\" invite=\"1\" text=\"m\" time=\"00:30\" "
                        "view=\"200\" />"),
              std::string::npos)
        << text;
    // A write fills the store with the rows.
    EXPECT_EQ(FindAliasForUrl(GetAliasMap(), "https://shop.example.com/orders/1"), "Orders");

    AliasRows back;
    AliasesSerializer reader(&back);
    reader.Parse(text);
    EXPECT_EQ(back.selects, 1);
    ASSERT_EQ(back.rows.size(), 4u);
    EXPECT_EQ(back.rows[1].message, "Hi - <you> & ^");
    EXPECT_EQ(back.rows[1].time, 4530);
    EXPECT_EQ(back.rows[1].addresses, owner.rows[1].addresses);
    EXPECT_EQ(back.rows[2].time, 125);
    // The row's -1 does not come back as such: a rule without a view count is read as 0.
    EXPECT_EQ(back.rows[2].view, 0);
    EXPECT_FALSE(back.rows[0].invite);
    ClearAliases(GetAliasMap());
}

// A page address may hold "%5E;" (a percent-encoded caret before a semicolon), which the old
// caret form reads as "^": written and read back, every address is the one the operator typed,
// and so is every outside text. The line escaping leaves a NUL out and gives a line break
// back as CR LF.
TEST(AliasesSerializerTest, AddressesReadBackAsTyped)
{
    // Each address gets an alias with a name of its own, so no rows merge and an index means the
    // same on both sides. "&#37;" is the reference for a percent sign: decoding it before the
    // caret form would turn "&#37;5E;" into "%5E;" and then into a caret.
    std::vector<std::string> addresses = {
        "https://shop.example/?q=a%5E;b",
        "%5E;",
        "%5E;%5E;",
        "%%5E;5E;",
        "&#37;5E;",
        "%5E;&#94;^-<BR>",
        "https://shop.example/%5E",
    };
    for (const vexlo::test::HostileText& row : vexlo::test::HostileTexts()) {
        addresses.push_back(row.text);
        addresses.push_back(row.text + "%5E;");
    }
    AliasRows owner;
    for (std::size_t i = 0; i < addresses.size(); ++i)
        owner.rows.push_back({"Alias " + std::to_string(i), false, -1, -1, "", {addresses[i]}});
    AliasesSerializer writer(&owner);
    const std::string text = writer.Write();

    AliasRows back;
    AliasesSerializer reader(&back);
    reader.Parse(text);
    ASSERT_EQ(back.rows.size(), addresses.size());
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        // Builds the text the escaping should give back: "a\nb" is expected as "a\r\nb", while
        // "a\r\nb" stays as it is, since its line feed already follows a carriage return.
        std::string expected;
        for (std::size_t at = 0; at < addresses[i].size(); ++at) {
            const char c = addresses[i][at];
            if (c == '\0')
                continue;
            if (c == '\n' && (at == 0 || addresses[i][at - 1] != '\r'))
                expected += '\r';
            expected += c;
        }
        EXPECT_EQ(back.rows[i].addresses, std::vector<std::string>{expected})
            << addresses[i].substr(0, 40);
    }
    ClearAliases(GetAliasMap());
}

// The invitation rule's numbers come from an edited file: one too large for what holds it is
// read as the largest, never wrapped or dropped to 0, which would invite at the first page.
TEST(AliasesSerializerTest, RuleNumbersTooLargeAreReadAsTheLargest)
{
    constexpr std::int32_t kMostViews = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t kLongest = std::numeric_limits<std::int64_t>::max();
    // 4294967299 is 2 to the 32nd plus 3, so cutting it to 32 bits would give a believable 3. The
    // longest time is 153722867280912930 minutes and 7 seconds: one minute more overflows in the
    // multiplication by 60, and in the last case the minutes fit and only adding the seconds
    // overflows. The twenty-digit numbers are already too large for 64 bits as they stand.
    const struct
    {
        const char* view;
        const char* time;
        std::int32_t expectedView;
        std::int64_t expectedTime;
    } cases[] = {
        {"4294967299", "1:00", kMostViews, 60},
        {"99999999999999999999", "2:05", kMostViews, 125},
        {"3", "153722867280912931:00", 3, kLongest},
        {"3", "99999999999999999999:00", 3, kLongest},
        {"3", "1:99999999999999999999", 3, kLongest},
        {"3", "153722867280912930:9223372036854775807", 3, kLongest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.view) + " " + c.time);
        AliasesSerializer store;
        store.Parse(Document(std::string("<alias name=\"Shop\" invite=\"1\" time=\"") + c.time +
                             "\" view=\"" + c.view + "\"><url>https://shop/*</url></alias>"));
        std::int32_t view = 0;
        std::int64_t time = 0;
        bool invite = false;
        std::string text;
        ASSERT_TRUE(GetAlias(GetAliasMap(), "Shop", view, time, invite, text));
        EXPECT_EQ(view, c.expectedView);
        EXPECT_EQ(time, c.expectedTime);
        ClearAliases(GetAliasMap());
    }
}

// Each alias lies inside the one before and has its own name and address, so the number stored
// shows how many levels were read. Of the 100000 levels only kMaxDepth aliases may remain, and the
// document is still read.
TEST(AliasesSerializerTest, DeepNestingIsCut)
{
    AliasesSerializer store;
    std::string items;
    for (int i = 0; i < 100000; ++i)
        items += "<alias name=\"a" + std::to_string(i) + "\"><url>https://x/" + std::to_string(i) +
                 "</url>";
    for (int i = 0; i < 100000; ++i)
        items += "</alias>";
    store.Parse(Document(items));
    EXPECT_EQ(GetAliasMap().size(), static_cast<std::size_t>(AliasesSerializer::kMaxDepth));
    ClearAliases(GetAliasMap());
}

// The canned responses' file chosen for the aliases is a "root" document too, but holds no
// alias: refused with a word, the aliases and their local copy kept. A file of aliases is
// taken.
TEST(AliasesSerializerTest, AnImportOfAnotherListsFileIsRefusedAndTold)
{
    class Chooser final : public XmlImportChooser
    {
    public:
        bool ChooseImport(void*, std::string& fileName) override
        {
            fileName = file;
            return true;
        }
        bool ChooseExport(void*, std::string&) override { return false; }
        std::string file;
    };
    const std::string mine = Document("<alias name=\"Mine\"><url>https://m/</url></alias>");
    struct Case
    {
        const char* name;
        std::string file;
        // Decides what must follow: the result of Import, which document the local copy holds and
        // whether a message appears.
        bool taken;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"canned responses",
         Document("<node type=\"0\"><title>Orders</title><node type=\"4\"><title>Hi</title>"
                  "<content>Hello</content></node></node>"),
         false,
         {"Mine"}},
        {"aliases", Document("<alias name=\"Shop\"><url>https://s/</url></alias>"), true, {"Shop"}},
    };
    Chooser chooser;
    SetXmlImportChooser(&chooser);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vexlo::test::RecordedBoxes boxes;
        SetMessageBoxPresenter(&boxes);
        AliasRows rows;
        AliasesSerializer aliases(&rows);
        std::filesystem::create_directories(
            std::filesystem::path(aliases.GetLocalPath()).parent_path());
        ASSERT_TRUE(WriteUtf8File(aliases.GetLocalPath(), mine));
        // The rows and the local copy both start with Mine, so a refusal that had already cleared
        // or overwritten either would show.
        aliases.Parse(mine);
        chooser.file =
            (std::filesystem::path(aliases.GetLocalPath()).parent_path() / "chosen.xml").string();
        ASSERT_TRUE(WriteUtf8File(chooser.file, c.file));

        EXPECT_EQ(aliases.Import(nullptr), c.taken);
        std::vector<std::string> names;
        for (const AliasRow& row : rows.rows)
            names.push_back(row.name);
        EXPECT_EQ(names, c.names);
        std::string stored;
        EXPECT_TRUE(ReadUtf8File(aliases.GetLocalPath(), stored));
        // A file that is taken becomes the local copy byte for byte.
        EXPECT_EQ(stored, c.taken ? c.file : mine);
        std::vector<std::string> told;
        for (const auto& box : boxes.shown)
            told.push_back(box.text);
        EXPECT_EQ(told, c.taken ? std::vector<std::string>{}
                                : std::vector<std::string>{LoadResString(61628)});
        std::filesystem::remove(aliases.GetLocalPath());
        // The recorder ends with this pass of the loop, so the presenter must not go on pointing
        // at it.
        SetMessageBoxPresenter(nullptr);
    }
    std::filesystem::remove(chooser.file);
    // The chooser is local to this test and has to be unhooked before it goes.
    SetXmlImportChooser(nullptr);
    ClearAliases(GetAliasMap());
}

} // namespace
