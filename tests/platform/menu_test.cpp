/*
 * Exercises the platform's own menu tree and the parser that builds it from resource text. Most
 * tests turn a text into a Menu with Parse, change or query it through calls modelled on the Win32
 * menu API, and compare the whole tree with a one-line string made by Dump, so an unwanted change
 * anywhere in the tree shows up. Items are addressed either by command id, which searches nested
 * pop-ups as well, or by position in one menu. The last fixture works on the process-wide registry
 * of menus, so it has to take its ids out again after each test.
 */
#include "platform/menu/menu.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

namespace vexlo::platform {
namespace {

// A compact picture of a menu: items separated by ';', "-" for a separator, text=id for a
// command, text{...} for a pop-up, followed by "/flags" in hex when an item has state bits.
std::string Dump(const Menu& menu)
{
    std::string out;
    for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
        const MenuItem* item = menu.ItemAt(i);
        if (i > 0)
            out += ';';
        // Separators leave the loop here, so neither an id nor state bits of a separator ever
        // reach the dump; tests that care about those query the item directly.
        if (item->flags & MF_SEPARATOR) {
            out += '-';
            continue;
        }
        out += item->text;
        // Recursion writes nested menus in place: a pop-up "P" holding A=1 becomes P{A=1}. The
        // sub-menu pointer decides the form, and the id of a pop-up is not printed.
        if (item->subMenu)
            out += '{' + Dump(*item->subMenu) + '}';
        else
            out += '=' + std::to_string(item->id);
        // The item's kind is already visible from the braces or the dash, so those two bits are
        // masked out. What remains is state: GRAYED prints as /1, CHECKED with INACTIVE as /a (8 +
        // 2).
        const UINT state = item->flags & ~(MF_POPUP | MF_SEPARATOR);
        if (state) {
            // The longest output is a slash, eight hex digits of a 32-bit value and the
            // terminating zero, ten bytes in all.
            char hex[16];
            std::snprintf(hex, sizeof hex, "/%x", state);
            out += hex;
        }
    }
    return out;
}

// For texts that must parse. A failure is recorded together with the parser's message, but does
// not stop the test: the caller goes on with an empty menu, so later checks may fail as a
// consequence of the first.
Menu Parse(const std::string& text)
{
    std::string error;
    std::optional<Menu> menu = ParseMenuResource(text, &error);
    EXPECT_TRUE(menu.has_value()) << error;
    return menu.value_or(Menu());
}

constexpr UINT kOpen = 100;
constexpr UINT kSave = 101;
// Written in hex here and in the resource text, while Dump prints decimal: the expected strings
// therefore show 102.
constexpr UINT kPrint = 0x66;
constexpr UINT kNone = 0;
constexpr UINT kCopy = 200;
constexpr UINT kPaste = 201;
constexpr UINT kExit = 57000;

// A menu bar shaped like the ones the program's windows load: nested pop-ups, separators,
// state options and an item outside any pop-up.
const char* const kResource = R"(// the main menu
POPUP "&File"
BEGIN
    MENUITEM "&Open...\tCtrl+O", 100
    MENUITEM "&Save", 101, GRAYED
    MENUITEM SEPARATOR
    POPUP "&Recent"
    {
        MENUITEM "None", 0, GRAYED
    }
    MENUITEM "&Print \"all\" \\ pages", 0x66, CHECKED INACTIVE
END
popup "&Edit", menubarbreak
begin
    menuitem "&Copy", 200
    menuitem "&Paste", 201 /* pasted text
                              keeps its format */
end
MENUITEM "E&xit", 57000
)";

class MenuTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture object for each test, so this initializer parses the
    // resource again every time and a test may change the menu freely.
    Menu m_menu = Parse(kResource);
};

TEST_F(MenuTest, ParsedResourceHasTextsIdsAndStates)
{
    // Fatal on purpose, like the other size and null checks below: the lines after it use fixed
    // positions and pointers that exist only if this holds.
    ASSERT_EQ(m_menu.GetMenuItemCount(), 3);
    // A pop-up has no command of its own and answers MENU_ITEM_NONE, whereas a separator answers
    // 0, as checked further down.
    EXPECT_EQ(m_menu.GetMenuItemID(0), MENU_ITEM_NONE);
    EXPECT_EQ(m_menu.GetMenuItemID(2), kExit);
    EXPECT_EQ(m_menu.GetSubMenu(2), nullptr);

    const Menu* file = m_menu.GetSubMenu(0);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->GetMenuItemCount(), 5);
    EXPECT_EQ(file->GetMenuItemID(0), kOpen);
    EXPECT_EQ(file->GetMenuItemID(2), 0u); // separator
    EXPECT_EQ(file->GetMenuItemID(3), MENU_ITEM_NONE);
    // The resource is a raw string, so it contains a backslash and a t. The parser has to turn
    // them into a real tab, which is what this ordinary literal holds.
    EXPECT_EQ(file->ItemAt(0)->text, "&Open...\tCtrl+O");
    EXPECT_EQ(file->ItemAt(4)->text, "&Print \"all\" \\ pages");
    EXPECT_EQ(file->GetMenuState(kSave, MF_BYCOMMAND), MF_GRAYED);
    EXPECT_EQ(file->GetMenuState(2, MF_BYPOSITION), MF_SEPARATOR);
    // Asked of the menu bar although the item sits in the first pop-up: a lookup by command
    // descends. INACTIVE in the text arrives as MF_DISABLED.
    EXPECT_EQ(m_menu.GetMenuState(kPrint, MF_BYCOMMAND), MF_CHECKED | MF_DISABLED);
    // A pop-up's state carries its item count in the high byte.
    EXPECT_EQ(m_menu.GetMenuState(0, MF_BYPOSITION), (5u << 8) | MF_POPUP);
    // Two items give 0x200 from the count; the pop-up and bar-break bits are added below it.
    EXPECT_EQ(m_menu.GetMenuState(1, MF_BYPOSITION), (2u << 8) | MF_POPUP | MF_MENUBARBREAK);

    EXPECT_EQ(Dump(m_menu), "&File{&Open...\tCtrl+O=100;&Save=101/1;-;&Recent{None=0/1};"
                            "&Print \"all\" \\ pages=102/a};"
                            "&Edit{&Copy=200;&Paste=201}/20;E&xit=57000");
}

TEST(MenuResource, AcceptsEachWayOfWritingTheSameMenu)
{
    // State 9 is GRAYED (1) plus CHECKED (8), whichever is written first. The id of B is the
    // largest 32-bit value, so it also guards the upper end of the number range in decimal and in
    // hex.
    const std::string expected = "P{A=1/9;-;B=4294967295}";
    // The variants mix what a writer may choose: keywords in any case, BEGIN closed by a brace and
    // a brace closed by END, commas or blanks between options, decimal or hex ids, CRLF line ends,
    // and both kinds of comment.
    const char* const texts[] = {
        "POPUP \"P\"\nBEGIN\nMENUITEM \"A\", 1, GRAYED, CHECKED\nMENUITEM SEPARATOR\n"
        "MENUITEM \"B\", 0xFFFFFFFF\nEND\n",
        "POPUP \"P\" { MENUITEM \"A\",1,CHECKED GRAYED MENUITEM SEPARATOR "
        "MENUITEM \"B\", 4294967295 }",
        "\r\n\tPopUp \"P\"\r\n\t{\r\n\t\tMenuItem \"A\", 0x1, grayed checked // both\r\n"
        "\t\tmenuitem separator\r\n\t\tMENUITEM \"B\", 0XfFfFfFfF\r\n\tend",
        "/* header */ POPUP \"P\" BEGIN MENUITEM \"A\" , 1 , GRAYED , CHECKED MENUITEM "
        "SEPARATOR MENUITEM \"B\", 4294967295 }",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Dump(Parse(text)), expected);
    }
    // UTF-8 texts pass through unchanged.
    EXPECT_EQ(Dump(Parse("MENUITEM \"Öffnen …\", 1")), "Öffnen …=1");
    // Empty text is a valid resource with no items, not an error; the same goes for a pop-up with
    // nothing between BEGIN and END.
    EXPECT_EQ(Parse("").GetMenuItemCount(), 0);
    EXPECT_EQ(Dump(Parse("POPUP \"Empty\" BEGIN END")), "Empty{}");
}

TEST(MenuResource, ErrorsNameTheirLine)
{
    struct Case
    {
        const char* text;
        const char* error; // the start of the expected message
    };
    const Case cases[] = {
        {"MENUITEM \"A\", 1\nMENUITEM \"B, 2\n", "line 2: string is not closed"},
        {"POPUP \"P\"\nBEGIN\n  MENUITEM \"A\", 1, BOLD\nEND", "line 3: unknown option 'BOLD'"},
        {"MENUITEM \"A\", 1,\nMENUITEM \"B\", 2", "line 2: expected an option after ','"},
        {"\n\nMENUITEM \"A\"\n", "line 4: expected ',' and a command id"},
        {"MENUITEM \"A\", \n\n  \"x\"", "line 3: expected a command id"},
        {"MENUITEM \"A\", 12x", "line 1: invalid number '12x'"},
        {"\nMENUITEM \"A\", 0x100000000", "line 2: number '0x100000000' is out of range"},
        {"MENUITEM \"A\\n\", 1", "line 1: unknown escape \\n"},
        {"MENUITEM \"A\", 1\nEND", "line 2: 'END' without POPUP"},
        {"MENUITEM \"A\", 1\n}", "line 2: '}' without POPUP"},
        {"POPUP \"P\"\nMENUITEM \"A\", 1", "line 2: expected BEGIN after the pop-up's text"},
        {"POPUP \"P\" BEGIN\n POPUP \"Q\"\n BEGIN\n MENUITEM \"A\", 1\nEND\n\n",
         "line 1: POPUP has no END"},
        {"MENUITEM SEPARATOR\n\nSEPARATOR", "line 3: expected MENUITEM, POPUP or END"},
        {"MENUITEM 5, 1", "line 1: expected the item's text or SEPARATOR after MENUITEM"},
        {"MENUITEM \"A\", 1\n/* open\ncomment", "line 2: comment is not closed"},
        {"MENUITEM \"A\", 1 ;", "line 1: unexpected character ';'"},
        {"MENUITEM \"A\", 1\n\xC3\x96", "line 2: unexpected character 0xC3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_FALSE(ParseMenuResource(c.text, &error).has_value());
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test: the message may continue after the expected part, but nothing may precede
        // it.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        // The error text is optional for the caller.
        EXPECT_FALSE(ParseMenuResource(c.text, nullptr).has_value());
    }
}

TEST(MenuResource, DeeplyNestedPopupsAreRefusedNotOverflowed)
{
    // None of these pop-ups is closed, so the text would be an error at any depth. Checking the
    // message below proves that the depth limit stopped the parser, not the missing END.
    std::string text;
    for (int i = 0; i < 10000; ++i)
        text += "POPUP \"P\" {\n";
    std::string error;
    EXPECT_FALSE(ParseMenuResource(text, &error).has_value());
    EXPECT_NE(error.find("nested too deep"), std::string::npos) << error;

    // Eight levels must still parse. Together with the 10000 above this only brackets the limit;
    // its exact value is not pinned down here.
    std::string fine;
    for (int i = 0; i < 8; ++i)
        fine += "POPUP \"P\" {";
    fine += std::string(8, '}');
    EXPECT_TRUE(ParseMenuResource(fine, nullptr).has_value());
}

TEST_F(MenuTest, RemoveByCommandFindsItemsInsideSubMenusAndShiftsPositions)
{
    // Pruning as rights do it: commands anywhere in the tree, some of them absent.
    for (UINT forbidden : {kOpen, kPaste, 4242u})
        EXPECT_EQ(m_menu.RemoveMenu(forbidden, MF_BYCOMMAND), forbidden != 4242u);

    // With Open gone, File holds Save, the separator, Recent and Print at 0 to 3, so each later
    // item answers one position lower than in the parsed menu.
    const Menu* file = m_menu.GetSubMenu(0);
    ASSERT_EQ(file->GetMenuItemCount(), 4);
    EXPECT_EQ(file->GetMenuItemID(0), kSave);
    EXPECT_EQ(file->GetMenuItemID(1), 0u);
    EXPECT_EQ(file->GetMenuItemID(3), kPrint);
    EXPECT_EQ(m_menu.GetSubMenu(1)->GetMenuItemCount(), 1);
    EXPECT_EQ(m_menu.GetMenuState(kOpen, MF_BYCOMMAND), MENU_ITEM_NONE);

    // By position: the pop-up and everything in it go; the next item moves up.
    EXPECT_TRUE(m_menu.DeleteMenu(0, MF_BYPOSITION));
    EXPECT_EQ(m_menu.GetMenuState(kPrint, MF_BYCOMMAND), MENU_ITEM_NONE);
    EXPECT_EQ(Dump(m_menu), "&Edit{&Copy=200}/20;E&xit=57000");
    // Two items are left, at 0 and 1, so 2 is just past the end and must be refused without
    // touching the menu.
    EXPECT_FALSE(m_menu.RemoveMenu(2, MF_BYPOSITION));
    EXPECT_EQ(m_menu.GetMenuItemID(1), kExit);
}

TEST(Menu, CommandSearchTakesTheFirstMatchDepthFirst)
{
    Menu menu = Parse(R"(
        POPUP "A" { MENUITEM "a1", 7  POPUP "Deep" { MENUITEM "deep", 9 } }
        MENUITEM "top", 9
        POPUP "B" { MENUITEM "b1", 7 })");

    // Starts at a value no item here can have, so the 0 expected below proves that the search
    // wrote the position.
    UINT position = 99;
    Menu* holder = menu.FindMenuItem(9, &position);
    ASSERT_NE(holder, nullptr);
    // "top" also has id 9 and lies closer to the root, but "A" stands before it and is searched to
    // its full depth first, so "deep" wins.
    EXPECT_EQ(holder, menu.GetSubMenu(0)->GetSubMenu(1));
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(menu.FindMenuItem(12345, &position), nullptr);
    // Pop-ups and separators carry no command, even "0".
    Menu withSeparator;
    withSeparator.AppendMenu(MF_SEPARATOR);
    withSeparator.AppendMenu(MF_POPUP, Menu(), "P");
    EXPECT_EQ(withSeparator.FindMenuItem(0, &position), nullptr);

    // Removing until none is left takes the items one after the other.
    std::string removedFrom;
    // The text is read before the removal, since the item is gone afterwards. The loop ends only
    // because RemoveMenu takes the very item FindMenuItem just reported: first a1, then b1, then
    // nothing.
    while (Menu* found = menu.FindMenuItem(7, &position)) {
        removedFrom += found->ItemAt(static_cast<int>(position))->text;
        EXPECT_TRUE(menu.RemoveMenu(7, MF_BYCOMMAND));
    }
    EXPECT_EQ(removedFrom, "a1b1");
    EXPECT_EQ(menu.GetMenuString(9, MF_BYCOMMAND), "deep");
}

TEST_F(MenuTest, InsertByCommandGoesBeforeTheItemInTheMenuThatHoldsIt)
{
    // Paste stands at position 1 of Edit, so the new item goes there and pushes it to 2. The
    // separator inserted next goes before Paste again and so lands after the plug-in item.
    EXPECT_TRUE(m_menu.InsertMenu(kPaste, MF_BYCOMMAND | MF_STRING, 61000, "Plug-in item"));
    EXPECT_TRUE(m_menu.InsertMenu(kPaste, MF_BYCOMMAND | MF_SEPARATOR));
    EXPECT_EQ(Dump(*m_menu.GetSubMenu(1)), "&Copy=200;Plug-in item=61000;-;&Paste=201");
    // Not found: nothing is inserted anywhere.
    const std::string before = Dump(m_menu);
    EXPECT_FALSE(m_menu.InsertMenu(4242, MF_BYCOMMAND, 61001, "Lost"));
    EXPECT_EQ(Dump(m_menu), before);
}

TEST(Menu, InsertByPositionPlacesOrAppends)
{
    struct Case
    {
        UINT position;
        const char* expected;
    };
    // Position 3 equals the count and appends; anything larger appends too instead of failing, up
    // to 0xFFFFFFFF, the usual Win32 way to say "at the end". Removal by such a position fails
    // instead.
    const Case cases[] = {
        {0, "new=9;a=1;b=2;c=3"}, {1, "a=1;new=9;b=2;c=3"},    {3, "a=1;b=2;c=3;new=9"},
        {4, "a=1;b=2;c=3;new=9"}, {1000, "a=1;b=2;c=3;new=9"}, {0xFFFFFFFF, "a=1;b=2;c=3;new=9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        Menu menu;
        menu.AppendMenu(MF_STRING, 1, "a");
        menu.AppendMenu(MF_STRING, 2, "b");
        menu.AppendMenu(MF_STRING, 3, "c");
        EXPECT_TRUE(menu.InsertMenu(c.position, MF_BYPOSITION | MF_STRING, 9, "new"));
        EXPECT_EQ(Dump(menu), c.expected);
    }
}

TEST(Menu, PopupsNeedASubMenuAndSeparatorsDropIdAndText)
{
    Menu menu;
    // The kind and the arguments must agree: a pop-up flag with a mere id is refused, and so is a
    // separator flag with a sub-menu. Neither leaves an item behind, as the dump below shows.
    EXPECT_FALSE(menu.AppendMenu(MF_POPUP, 5, "no sub-menu"));
    EXPECT_FALSE(menu.AppendMenu(MF_SEPARATOR, Menu(), "both"));
    EXPECT_TRUE(menu.AppendMenu(MF_SEPARATOR, 77, "ignored"));
    Menu sub;
    sub.AppendMenu(MF_STRING | MF_CHECKED, 3, "inner");
    // The pop-up bit is implied by handing a sub-menu; MF_BYPOSITION is never stored.
    EXPECT_TRUE(menu.InsertMenu(0, MF_BYPOSITION | MF_GRAYED, sub, "Sub"));
    // Sub was inserted at 0, so the separator added earlier now stands at 1, which is where the
    // next two checks look for it.
    EXPECT_EQ(Dump(menu), "Sub{inner=3/8}/1;-");
    EXPECT_EQ(menu.GetMenuItemID(1), 0u);
    EXPECT_EQ(menu.GetMenuState(1, MF_BYPOSITION), MF_SEPARATOR);
}

TEST_F(MenuTest, EnableAndCheckReturnThePreviousState)
{
    // One call of EnableMenuItem and the answer it must give; the answer is signed because -1
    // stands for "no such item".
    struct Step
    {
        UINT item;
        UINT flags;
        int previous;
    };
    // The steps build on each other: each previous value is what the step before left behind.
    // Graying and then disabling Open answers MF_GRAYED and then MF_DISABLED, which shows that a
    // call replaces both bits instead of adding to them. Print starts as MF_DISABLED because the
    // resource says INACTIVE.
    const Step steps[] = {
        {kOpen, MF_BYCOMMAND | MF_GRAYED, MF_ENABLED},
        {kOpen, MF_BYCOMMAND | MF_DISABLED, MF_GRAYED},
        {kOpen, MF_BYCOMMAND | MF_ENABLED, MF_DISABLED},
        {kOpen, MF_BYCOMMAND | MF_ENABLED, MF_ENABLED},
        {kPrint, MF_BYCOMMAND | MF_GRAYED | MF_DISABLED, MF_DISABLED},
        {kPrint, MF_BYCOMMAND | MF_ENABLED, MF_GRAYED | MF_DISABLED},
        {1, MF_BYPOSITION | MF_GRAYED, MF_ENABLED}, // the "&Edit" pop-up itself
        {4242, MF_BYCOMMAND | MF_GRAYED, -1},
        {3, MF_BYPOSITION | MF_GRAYED, -1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.item << " " << s.flags);
        EXPECT_EQ(m_menu.EnableMenuItem(s.item, s.flags), s.previous);
    }
    // Other state bits are left alone.
    EXPECT_EQ(m_menu.GetMenuState(kPrint, MF_BYCOMMAND), MF_CHECKED);
    // The mask drops the item count that a pop-up reports in the high byte, leaving the bits under
    // test.
    EXPECT_EQ(m_menu.GetMenuState(1, MF_BYPOSITION) & 0xFF, MF_POPUP | MF_MENUBARBREAK | MF_GRAYED);

    EXPECT_EQ(m_menu.CheckMenuItem(kPrint, MF_BYCOMMAND | MF_UNCHECKED), MF_CHECKED);
    EXPECT_EQ(m_menu.CheckMenuItem(kPrint, MF_BYCOMMAND | MF_UNCHECKED), MF_UNCHECKED);
    EXPECT_EQ(m_menu.CheckMenuItem(kCopy, MF_BYCOMMAND | MF_CHECKED), MF_UNCHECKED);
    EXPECT_EQ(m_menu.GetMenuState(kCopy, MF_BYCOMMAND), MF_CHECKED);
    // An unknown item is reported differently by the two calls: MENU_ITEM_NONE here, -1 from
    // EnableMenuItem.
    EXPECT_EQ(m_menu.CheckMenuItem(4242, MF_BYCOMMAND | MF_CHECKED), MENU_ITEM_NONE);
}

TEST_F(MenuTest, RenameKeepsOrReplacesTheRestOfTheItem)
{
    // SetMenuItemText keeps id and state.
    EXPECT_TRUE(m_menu.SetMenuItemText(kSave, MF_BYCOMMAND, "Save &As..."));
    EXPECT_EQ(m_menu.GetMenuString(kSave, MF_BYCOMMAND), "Save &As...");
    EXPECT_EQ(m_menu.GetMenuState(kSave, MF_BYCOMMAND), MF_GRAYED);
    // Addressing by position also reaches a pop-up, which has no command id; its two items must
    // survive the renaming.
    EXPECT_TRUE(m_menu.SetMenuItemText(1, MF_BYPOSITION, "&Change"));
    EXPECT_EQ(m_menu.GetMenuItemCount(), 3);
    EXPECT_EQ(m_menu.GetSubMenu(1)->GetMenuItemCount(), 2);

    // ModifyMenu replaces id, text and state.
    EXPECT_TRUE(m_menu.ModifyMenu(kSave, MF_BYCOMMAND | MF_CHECKED, 300, "Export"));
    EXPECT_EQ(m_menu.GetMenuState(kSave, MF_BYCOMMAND), MENU_ITEM_NONE);
    EXPECT_EQ(m_menu.GetMenuState(300, MF_BYCOMMAND), MF_CHECKED);
    EXPECT_EQ(m_menu.GetSubMenu(0)->GetMenuItemID(1), 300u);

    // ... and can turn a command into a pop-up or a pop-up into a command.
    Menu sub;
    sub.AppendMenu(MF_STRING, 301, "PDF");
    // No state flag is passed, so the check mark set a moment ago goes as well: the dump shows no
    // /8. In the same way Flat loses the /20 that Edit had.
    EXPECT_TRUE(m_menu.ModifyMenu(300, MF_BYCOMMAND, std::move(sub), "Export as"));
    EXPECT_TRUE(m_menu.ModifyMenu(1, MF_BYPOSITION, 400, "Flat"));
    EXPECT_EQ(Dump(m_menu), "&File{&Open...\tCtrl+O=100;Export as{PDF=301};-;&Recent{None=0/1};"
                            "&Print \"all\" \\ pages=102/a};Flat=400;E&xit=57000");

    EXPECT_FALSE(m_menu.ModifyMenu(4242, MF_BYCOMMAND, 1, "x"));
    EXPECT_FALSE(m_menu.SetMenuItemText(9, MF_BYPOSITION, "x"));
    // A missing item gives an empty string, so a caller can't tell it from an item without text by
    // this call alone.
    EXPECT_EQ(m_menu.GetMenuString(4242, MF_BYCOMMAND), "");
}

TEST_F(MenuTest, SubMenuPointerStaysValidWhileItsParentChanges)
{
    // Callers may hold such a pointer across changes of the parent, so a sub-menu must not move in
    // memory when the parent's item list grows or shifts.
    Menu* edit = m_menu.GetSubMenu(1);
    for (UINT i = 0; i < 100; ++i)
        ASSERT_TRUE(m_menu.InsertMenu(0, MF_BYPOSITION, 1000 + i, "filler"));
    ASSERT_TRUE(m_menu.RemoveMenu(0, MF_BYPOSITION));
    // Edit started at 1, moved up by 100 insertions in front of it and back by one removal: 1 +
    // 100 - 1 = 100.
    EXPECT_EQ(edit, m_menu.GetSubMenu(100));
    EXPECT_TRUE(edit->AppendMenu(MF_STRING, 202, "Paste &Special"));
    EXPECT_EQ(m_menu.GetMenuString(202, MF_BYCOMMAND), "Paste &Special");
}

TEST_F(MenuTest, CopiesAreDeepAndIndependent)
{
    Menu copy = m_menu;
    // Equality compares contents, while the next line shows that the nested menus are separate
    // objects.
    EXPECT_EQ(copy, m_menu);
    EXPECT_NE(copy.GetSubMenu(0), m_menu.GetSubMenu(0));

    const std::string original = Dump(m_menu);
    // Changes an item list two levels down (File, then Recent at position 3), which a copy that
    // shared anything below the top level would pass on to the source.
    copy.GetSubMenu(0)->GetSubMenu(3)->AppendMenu(MF_STRING, 500, "report.txt");
    copy.SetMenuItemText(kCopy, MF_BYCOMMAND, "Copy &All");
    copy.EnableMenuItem(kOpen, MF_BYCOMMAND | MF_GRAYED);
    EXPECT_EQ(Dump(m_menu), original);
    EXPECT_FALSE(copy == m_menu);

    // The other way round, and through assignment over an existing menu.
    Menu assigned = Parse("MENUITEM \"old\", 1");
    assigned = m_menu;
    m_menu.RemoveMenu(kPrint, MF_BYCOMMAND);
    m_menu.GetSubMenu(1)->AppendMenu(MF_SEPARATOR);
    // Also proves that the assignment discarded the "old" item the target held before.
    EXPECT_EQ(Dump(assigned), original);
}

class MenuResourcesTest : public ::testing::Test
{
protected:
    // The registry is shared by the whole process, so these ids must not meet any that other code
    // registers.
    static constexpr UINT kId = 0xF00D1;
    static constexpr UINT kUnknownId = 0xF00D2;

    // Runs after a failed assertion too, so no menu leaks into the next test. Unregistering an id
    // that is not there just returns false.
    void TearDown() override
    {
        MenuResources::Instance().Unregister(kId);
        MenuResources::Instance().Unregister(kUnknownId);
    }
};

TEST_F(MenuResourcesTest, LoadMenuGivesAFreshCopyEachTime)
{
    EXPECT_FALSE(LoadMenu(kUnknownId).has_value());

    MenuResources::Instance().Register(kId, Parse(kResource));
    std::optional<Menu> first = LoadMenu(kId);
    ASSERT_TRUE(first.has_value());
    // Both edits hit only the loaded copy. If LoadMenu handed out the registered menu itself, the
    // second load would lack its first pop-up.
    ASSERT_TRUE(first->RemoveMenu(kOpen, MF_BYCOMMAND));
    ASSERT_TRUE(first->DeleteMenu(0, MF_BYPOSITION));

    std::optional<Menu> second = LoadMenu(kId);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(Dump(*second), Dump(Parse(kResource)));
    EXPECT_FALSE(LoadMenu(kUnknownId).has_value());
}

TEST_F(MenuResourcesTest, RegisteringAnIdAgainReplacesItsMenu)
{
    MenuResources::Instance().Register(kId, Parse("MENUITEM \"&Open\", 1"));
    MenuResources::Instance().Register(kId, Parse("MENUITEM \"&Ouvrir\", 1"));
    std::optional<Menu> menu = LoadMenu(kId);
    ASSERT_TRUE(menu.has_value());
    EXPECT_EQ(Dump(*menu), "&Ouvrir=1");

    // The answer tells whether there was something to remove: true once, false when repeated.
    EXPECT_TRUE(MenuResources::Instance().Unregister(kId));
    EXPECT_FALSE(LoadMenu(kId).has_value());
    EXPECT_FALSE(MenuResources::Instance().Unregister(kId));
}

} // namespace
} // namespace vexlo::platform
