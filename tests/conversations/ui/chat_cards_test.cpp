/*
 * Checks the markup that the card and header builders return for contacts, visitors, conferences
 * and the chat header. Each test that needs people, rights or account properties puts them into
 * process-wide stores, calls a builder and searches the returned string. The builders read those
 * stores when they are called, so a right or property has to be set before the page is built, and
 * a page already built does not change with it. Pages also go through MarkupStatic, which shows
 * whether the engine accepts them. Later tests follow a link to the address it opens, measure
 * button captions after layout and save pictures.
 */
#include "conversations/ui/chat_cards.h"

#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "controls/avatar.h"
#include "controls/markup/markup_element.h"
#include "controls/markup_static.h"
#include "controls/page_templates.h"
#include "conversations/chat_commands.h"
#include "core/text_helpers.h"
#include "core/url_opener.h"
#include "server/session_context.h"
#include "tests/controls/markup_test_support.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"
#include "visitors/visitors_manager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using namespace vexlo;

namespace {

// The text between FIRST STRONG ISOLATE and POP DIRECTIONAL ISOLATE, as the cards put names.
std::string Isolated(const std::string& text)
{
    // Adds the marks and nothing else. A caller looking for a name with special characters passes
    // it already escaped, because the page holds the escaped text between the marks.
    return "\u2068" + text + "\u2069";
}

// Counts overlapping hits, since the search moves on by one character after each: "aa" is found
// twice in "aaa". The marks searched for here cannot overlap themselves, so for them this is the
// plain number of occurrences.
std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// The cards with contacts, visitors, rights and account properties of each case; every page
// is also parsed by the markup engine, which must take it without errors.
class ChatCardsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes first because MarkupStatic is a widget, and Qt needs its application object before
        // any widget is made.
        test::EnsureApplication();
        GetRizerodStore().AddDictionaryRow("ZENTRAVO", "ZENTRAVO", "im", "$");
        // These are the property keys that AddRizerod and the tests fill in for a contact.
        for (const char* key : {"nick", "job", "company", "status_text"})
            GetRizerodStore().AddDictionaryRow(key, key, "text", "$");
        VisitorsManager::Instance().Clear();
    }
    void TearDown() override
    {
        // The stores outlive a test, so whatever a test may have set is undone here. Contacts and
        // dictionary are cleared separately: loops in the tests call Clear() alone between cases
        // and go on adding contacts that use the same dictionary rows.
        GetRizerodStore().Clear();
        GetRizerodStore().ClearDictionary();
        GetRightsManager().ClearRights();
        GetSessionContext().accountProperties.clear();
        VisitorsManager::Instance().Clear();
    }

    static void AddRizerod(const std::string& id, const std::string& nick, int status,
                           Props more = {})
    {
        // Replaces any nick the caller put into the extra properties, so the parameter decides the
        // name.
        more["nick"] = nick;
        GetRizerodStore().InsertRizerod(id, std::move(more), false);
        Uin uin;
        uin.userId = id;
        uin.network = "ZENTRAVO";
        uin.status = status;
        // The status belongs to the contact's entry for the network, not to its properties. It can
        // be set only after the insert, because it is written to the stored contact that is looked
        // up by id.
        GetRizerodStore().FindRizerod(id)->SetUin("ZENTRAVO", uin);
    }
    // The returned reference leads to the same visitor the manager holds. Tests change its fields
    // after this call, and the next page they build shows the change.
    static ResourceRef<Visitor> AddVisitor(const std::string& id, const std::string& nick)
    {
        ResourceRef<Visitor> visitor = VisitorsManager::Instance().FindVisitor(id, true);
        // SetProperty takes the value first and the key second. Both are strings, so a swapped
        // pair would compile and store the nick's text as a key.
        visitor->SetProperty(nick, "nick");
        VisitorsManager::Instance().AddVisitor(visitor.Get());
        return visitor;
    }
    static void ExpectParses(const std::string& page)
    {
        MarkupStatic view;
        view.SetMarkup(page);
        // A failure here leaves only this helper, and the calling test goes on. The page is
        // printed with the errors because the markup is put together at run time and cannot be
        // read in the test.
        ASSERT_NE(view.GetRoot(), nullptr)
            << test::Joined(view.GetMarkupContext().GetErrors()) << "\n"
            << page;
        // Having a root is not enough: the engine must also have nothing to report.
        EXPECT_TRUE(view.GetMarkupContext().GetErrors().empty())
            << test::Joined(view.GetMarkupContext().GetErrors());
    }
};

struct StatusCase
{
    int status;
    int picture;
    // The number GetThemeColor takes. The test of the 31 dots relies on this for statuses 10 and
    // 11, which have 6 here and are looked for in theme colour 6.
    unsigned colorKind;
};

TEST_F(ChatCardsTest, MemberStatusLooks)
{
    // Ten statuses share four looks. 3, 4, 5, 10 and 11 look the same, 7 and 8 have a picture
    // each, and 6, 12 and 0 share the last one. Status 8 has the same colour kind as that last
    // group, so only the picture tells them apart.
    const StatusCase cases[] = {
        {3, 34224, 6}, {4, 34224, 6}, {5, 34224, 6}, {10, 34224, 6}, {11, 34224, 6},
        {7, 32780, 7}, {8, 35260, 8}, {6, 34523, 8}, {12, 34523, 8}, {0, 34523, 8},
    };
    for (const StatusCase& c : cases) {
        // All cases fail on the same source lines, so the trace is what names the case.
        SCOPED_TRACE(c.status);
        const MemberStatusLook look = GetMemberStatusLook(c.status);
        EXPECT_EQ(look.picture, c.picture);
        EXPECT_EQ(look.colorKind, c.colorKind);
    }
}

struct SizeCase
{
    // Does not include the visitor, who counts as one more member: 3 contacts and a visitor make
    // 4.
    int contacts;
    bool visitor;
    const char* memberTemplateMark; // what each item of that size holds
    bool pictures;
};

TEST_F(ChatCardsTest, ConferenceMembersShrinkWithTheirNumber)
{
    // The first two rows stand on both sides of a limit: three members have pictures, four do not.
    // In the third mark the closing quote makes it match c1 alone and not c10 to c16.
    const SizeCase cases[] = {
        {3, false, "ImageJPG", true},
        {3, true, "Polygon", false}, // four members: status buttons
        {16, false, "Hyperlink Tag='RizerodMenu:c1'", false},
        {31, false, "Ellipse", false},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.contacts << " contacts, visitor " << c.visitor);
        std::vector<std::string> ids;
        for (int i = 1; i <= c.contacts; ++i) {
            const std::string id = "c" + std::to_string(i);
            AddRizerod(id, "Member " + std::to_string(i), 5);
            ids.push_back(id);
        }
        if (c.visitor)
            AddVisitor("v1", "Anna");
        // An empty visitor id stands for a conference without a visitor.
        const std::string page = BuildConferenceCardMarkup(c.visitor ? "v1" : "", ids);
        const int members = c.contacts + (c.visitor ? 1 : 0);
        // The blank keeps this to the names given above. Each contact must appear exactly once, so
        // a size that dropped or repeated members would fail.
        EXPECT_EQ(Count(page, "Member "), static_cast<std::size_t>(c.contacts));
        // With 3 contacts and no visitor there are 3 members and no WrapPanel; the visitor makes
        // it 4 and the panel must be there.
        EXPECT_EQ(Count(page, "WrapPanel") > 0, members > 3);
        EXPECT_NE(page.find(c.memberTemplateMark), std::string::npos);
        EXPECT_EQ(Count(page, "ImageJPG"), c.pictures ? static_cast<std::size_t>(members) : 0u);
        if (c.visitor) {
            // Also fails when the visitor is missing, because npos is larger than any position
            // found.
            EXPECT_LT(page.find("Anna"), page.find("Member 1")) << "the visitor first";
        }
        ExpectParses(page);
        // The next case uses c1, c2 and so on again and must not meet contacts left from this one.
        GetRizerodStore().Clear();
        VisitorsManager::Instance().Clear();
    }
}

TEST_F(ChatCardsTest, FreeForChatAndCallMembersShowAvailable)
{
    for (int status : {10, 11}) {
        SCOPED_TRACE(status);
        GetRizerodStore().Clear();
        std::vector<std::string> ids;
        // 31 is the number for which the size test above expects ellipses, the form in which the
        // status shows only as a fill colour.
        for (int i = 1; i <= 31; ++i) {
            const std::string id = "c" + std::to_string(i);
            AddRizerod(id, "M" + std::to_string(i), status);
            ids.push_back(id);
        }
        const std::string dots = BuildConferenceCardMarkup("", ids);
        // The colour is asked from the theme, so the test holds whatever its value is. The two
        // checks together need colours 6 and 8 to differ.
        EXPECT_EQ(Count(dots, "Fill='" + ColorToHtml(GetThemeColor(6)) + "'"), 31u);
        EXPECT_EQ(Count(dots, "Fill='" + ColorToHtml(GetThemeColor(8)) + "'"), 0u);
        // A single item built with 1 as its second argument shows the status as a numbered picture
        // instead, so the same rule is checked there by picture number.
        const std::string item = BuildMemberItemMarkup("c1", 1);
        EXPECT_NE(item.find("Source='34224'"), std::string::npos);
        EXPECT_EQ(item.find("Source='34523'"), std::string::npos);
    }
}

TEST_F(ChatCardsTest, UnknownMembersAreLeftOutAndJoinFollowsTheInvitation)
{
    AddRizerod("bob", "Bob", 5);
    ResourceRef<Visitor> anna = AddVisitor("v1", "Anna");
    // An id that is not in the store gives an empty string, so it adds nothing to a page built
    // from items.
    EXPECT_EQ(BuildMemberItemMarkup("ghost", 0), "");
    // Of the three ids only bob is known. The empty id and the unknown one must leave no link
    // behind, which is why one RizerodMenu link is expected.
    std::string page = BuildConferenceCardMarkup("v1", {"bob", "", "ghost"});
    EXPECT_EQ(Count(page, "RizerodMenu:"), 1u);
    EXPECT_EQ(Count(page, "VisitorMenu:v1"), 1u);
    EXPECT_EQ(page.find("Join"), std::string::npos);
    EXPECT_NE(page.find("Menu »"), std::string::npos);
    // Changes the visitor the manager already holds, so building the page again is enough to turn
    // the link from Menu to Join.
    anna->invitationPending = true;
    page = BuildConferenceCardMarkup("v1", {"bob"});
    EXPECT_NE(page.find(">Join<"), std::string::npos);
    EXPECT_NE(page.find("Source='34279'"), std::string::npos);
    ExpectParses(page);
    // The header takes the members first and the visitor second, the reverse of the card builder.
    // In its text the visitor still stands before the members.
    const std::string bar = BuildConferenceHeaderMarkup({"bob", "ghost"}, "v1");
    // Each name in its own direction island.
    EXPECT_NE(bar.find(Isolated("Anna") + ", " + Isolated("Bob")), std::string::npos);
    EXPECT_NE(bar.find("Source='34279'"), std::string::npos);
    ExpectParses(bar);
}

TEST_F(ChatCardsTest, ContactCardFirstButtonFollowsThePhoneRight)
{
    AddRizerod(
        "bob", "Bob <Dev>", 5,
        {{"job", "Engineer"}, {"company", "Acme & Co"}, {"status_text", "see www.a.example"}});
    // Built without any right, so the first button is the profile and not the call.
    std::string page = BuildRizerodCardMarkup("bob", false, false, false);
    EXPECT_NE(page.find("Tag='ViewProfile'"), std::string::npos);
    EXPECT_NE(page.find(">Profile<"), std::string::npos);
    EXPECT_EQ(page.find("Tag='Call'"), std::string::npos);
    EXPECT_NE(page.find("Bob &lt;Dev&gt;"), std::string::npos);
    EXPECT_NE(page.find("Acme &amp; Co"), std::string::npos);
    EXPECT_NE(page.find("Source='35027'"), std::string::npos) << "no picture of his own";
    EXPECT_EQ(page.find("TogglePrivate"), std::string::npos) << "no private-chat right";
    ExpectParses(page);

    // Rights are read while a page is built, so both are granted before the next call. The phone
    // right puts Call in the first button's place.
    GetRightsManager().SetRight("APPLICATION_OBJ_PHONE", "1");
    GetRightsManager().SetRight("APPLICATION_OBJ_PRIVATE_CHAT", "1");
    page = BuildRizerodCardMarkup("bob", true, true, true);
    EXPECT_NE(page.find("Tag='Call'"), std::string::npos);
    EXPECT_NE(page.find("Call »"), std::string::npos);
    EXPECT_NE(page.find("Tag='Send'"), std::string::npos);
    EXPECT_NE(page.find("Tag='ConferenceMenu'"), std::string::npos);
    EXPECT_NE(page.find("Private chat"), std::string::npos);
    ExpectParses(page);

    // An unknown contact: an empty name, the default picture.
    page = BuildRizerodCardMarkup("nobody", false, false, false);
    // Unlike a member item, the card of an unknown contact is not empty: the whole page is built,
    // with an empty run where the name goes.
    EXPECT_NE(page.find("<Run FontWeight='bold'></Run>"), std::string::npos);
    ExpectParses(page);
}

struct MarginCase
{
    bool addPeople;
    bool sendFile;
    int margin;
};

TEST_F(ChatCardsTest, ContactBarNameLeavesRoomForItsButtons)
{
    AddRizerod("bob", "Bob", 5);
    // Each button widens the margin by its own amount: 195 with neither, 36 more for sending files
    // (231), 46 more for adding people (241), and both together give 195 + 36 + 46 = 277.
    const MarginCase cases[] = {
        {false, false, 195}, {false, true, 231}, {true, false, 241}, {true, true, 277}};
    for (const MarginCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "add " << c.addPeople << ", send " << c.sendFile);
        const std::string page = BuildRizerodButtonsMarkup("bob", false, c.addPeople, c.sendFile);
        EXPECT_NE(page.find("Margin='6,0," + std::to_string(c.margin) + ",0'"), std::string::npos);
        // Comparing with the flag checks both directions: the button is there when asked for and
        // absent otherwise.
        EXPECT_EQ(page.find("Tag='Send'") != std::string::npos, c.sendFile);
        ExpectParses(page);
    }
}

TEST_F(ChatCardsTest, VisitorCardLinesAndButtons)
{
    ResourceRef<Visitor> anna = AddVisitor("v1", "Anna <3");
    anna->lastVisit = "2026-12-01 10:00";
    anna->pageTitle = "Orders & returns";
    anna->page = "https://shop.example.com/orders?id=1";
    anna->SetProperty("Poland", "country");
    // The number becomes the Source of the flag's image, seen below as Source='4'.
    anna->flagIconId = 4;
    std::string page = BuildVisitorCardMarkup("v1");
    EXPECT_NE(page.find("Anna &lt;3"), std::string::npos);
    EXPECT_NE(page.find("Last visit: 2026-12-01 10:00"), std::string::npos);
    EXPECT_NE(page.find("Tag='link:"), std::string::npos);
    EXPECT_NE(page.find(">" + Isolated("Orders &amp; returns") + "</Hyperlink>"),
              std::string::npos);
    EXPECT_NE(page.find("Source='4'/>" + Isolated("Poland") + ", <LineBreak/>"), std::string::npos)
        << "a country alone ends with the comma";
    // These five need no right and no account property. StopChat and CRM, checked next, each wait
    // for their own.
    for (const char* tag : {"Transfer", "ViewProfile", "KnowledgeBase", "History", "More"})
        EXPECT_NE(page.find(std::string("Tag='") + tag + "'"), std::string::npos) << tag;
    EXPECT_EQ(page.find("StopChat"), std::string::npos);
    EXPECT_EQ(page.find("Tag='CRM'"), std::string::npos);
    ExpectParses(page);

    GetRightsManager().SetRight("APPLICATION_OBJ_KICK_VISITOR", "1");
    GetSessionContext().accountProperties["integration.crm.enabled"] = "1";
    GetSessionContext().accountProperties["integration.crm.display_name"] = "Sales<Force> & co";
    page = BuildVisitorCardMarkup("v1");
    EXPECT_NE(page.find("Tag='StopChat'"), std::string::npos);
    EXPECT_NE(page.find("Sales&lt;Force&gt; &amp; co"), std::string::npos);
    ExpectParses(page);

    // An empty display name does not remove the button, which falls back to the caption CRM.
    GetSessionContext().accountProperties["integration.crm.display_name"] = "";
    page = BuildVisitorCardMarkup("v1");
    EXPECT_NE(page.find(">CRM<"), std::string::npos);

    // The bar puts the place in parentheses after the flag. With a country alone the comma stays
    // here as well, so the text ends in ", )".
    const std::string bar = BuildVisitorHeaderMarkup("v1");
    EXPECT_NE(bar.find("(<Image"), std::string::npos);
    EXPECT_NE(bar.find(Isolated("Poland") + ", )"), std::string::npos);
    ExpectParses(bar);

    // An unknown visitor: no profile, every button.
    page = BuildVisitorCardMarkup("v404");
    EXPECT_NE(page.find("Tag='Transfer'"), std::string::npos);
    ExpectParses(page);
}

// The card's page link opens the very address the visitor is on: the openers' decoding
// (percent escapes, then markup escapes) must not turn a page address that looks escaped,
// or holds hostile text, into another one.
TEST_F(ChatCardsTest, VisitorPageLinkOpensTheVisitorsOwnAddress)
{
    // The first rows look as if they were already escaped. One decoding too many would show:
    // "%26amp%3B" would become "&amp;" and then "&", which is another address.
    std::vector<std::pair<std::string, std::string>> cases = {
        {"EscapedAmpersand", "a=1&amp;b=2"},
        {"EscapedTag", "&lt;b&gt;&apos;&quot;"},
        {"CharacterReference", "&#123;x}"},
        {"LineBreakElement", "<LineBreak/>"},
        {"EscapedLineBreakElement", "&lt;LineBreak/&gt;"},
        {"DoublyEscaped", "&amp;lt;"},
        {"PercentEscapes", "%26amp%3B%0A%0D%25%C3%A9"},
        {"NonAscii", "za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87"},
    };
    for (const test::HostileText& row : test::HostileTexts())
        cases.emplace_back(row.name, row.text);
    std::vector<std::string> opened;
    // Replaces the program's opener for the whole process, so nothing reaches the desktop.
    // Returning true reports the address as opened.
    const UrlOpener previous = SetUrlOpener([&](const std::string& address) {
        opened.push_back(address);
        return true;
    });
    ResourceRef<Visitor> anna = AddVisitor("v1", "Anna");
    anna->pageTitle = "Orders";
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        // Only the page changes from row to row. The visitor stays in the manager, and the card
        // built below reads the new value.
        anna->page = "https://shop.example.com/find?q=" + text;
        // No address carries a NUL as a byte: it goes as its escape.
        std::string expected;
        for (const char c : anna->page)
            expected += c == '\0' ? std::string("%00") : std::string(1, c);

        // The tag is taken from the parsed element and not cut out of the page's text, so the
        // engine's own unescaping is part of what is tested.
        MarkupStatic view;
        view.SetMarkup(BuildVisitorCardMarkup("v1"));
        ASSERT_NE(view.GetRoot(), nullptr);
        EXPECT_TRUE(view.GetMarkupContext().GetErrors().empty())
            << test::Joined(view.GetMarkupContext().GetErrors());
        const std::vector<MarkupElement*> links = test::FindAllByType(view.GetRoot(), "Hyperlink");
        const auto link = std::find_if(links.begin(), links.end(), [](MarkupElement* e) {
            return e->HasTag() && e->GetTag().starts_with("link:");
        });
        ASSERT_NE(link, links.end());
        // Begins with the five characters of "link:", which substr(5) cuts off below. OpenLinkTag
        // gets the tag whole.
        const std::string tag = (*link)->GetTag();

        // What the chat window opens on the click, and what the shared opener hands to the
        // desktop (compared whole, shown cut: a row is 100,000 characters long).
        const std::string target = LinkTargetAddress(tag.substr(5));
        EXPECT_TRUE(target == expected) << target.substr(0, 200);
        // An empty result means there is nothing to hand to the desktop for this address. For such
        // a row only the decoded target is compared.
        if (const std::string openable = MakeOpenableUrl(expected); !openable.empty()) {
            // Emptied for each row, so the comparison also proves that exactly one address was
            // opened.
            opened.clear();
            EXPECT_TRUE(OpenLinkTag(tag));
            EXPECT_TRUE(opened == std::vector<std::string>{openable})
                << (opened.empty() ? "nothing opened" : opened[0].substr(0, 200));
        }
    }
    // The recorder writes into a vector of this test and must not stay installed once that vector
    // is gone.
    SetUrlOpener(previous);
}

// Laid out in a chat window's width, no button's caption is cut by its face: the faces
// grow to their captions in the program's font.
TEST_F(ChatCardsTest, EveryCardButtonShowsItsWholeCaption)
{
    AddRizerod("bob", "Bob", 5);
    AddRizerod("carol", "Carol", 5);
    AddVisitor("v1", "Anna");
    GetRightsManager().SetRight("APPLICATION_OBJ_KICK_VISITOR", "1");
    GetRightsManager().SetRight("APPLICATION_OBJ_PRIVATE_CHAT", "1");
    GetSessionContext().accountProperties["integration.crm.enabled"] = "1";
    // Built before the phone right is granted, so the contact card in this list has the profile
    // button. The variant with a call is built after the right is set and appended below.
    const std::pair<const char*, std::string> pages[] = {
        {"visitor card", BuildVisitorCardMarkup("v1")},
        {"contact card", BuildRizerodCardMarkup("bob", true, true, true)},
        {"conference card", BuildConferenceCardMarkup("v1", {"bob", "carol"})},
    };
    GetRightsManager().SetRight("APPLICATION_OBJ_PHONE", "1");
    const std::string callCard = BuildRizerodCardMarkup("bob", false, false, false);
    std::vector<std::pair<const char*, std::string>> all(std::begin(pages), std::end(pages));
    all.emplace_back("contact card with a call", callCard);
    // The desktop's font, and a wider one a desktop may have.
    const QFont desktop = QApplication::font();
    QFont wider = desktop;
    wider.setFamily(QStringLiteral("DejaVu Sans Mono"));
    for (const QFont& font : {desktop, wider})
        for (const auto& [name, page] : all) {
            // Set before the view is made, so that the captions are measured and laid out in this
            // font.
            QApplication::setFont(font);
            MarkupStatic view;
            view.resize(600, 180);
            view.SetMarkup(page);
            // Bounds are read right below, so the layout has to be done by now, without waiting
            // for the widget to be shown.
            view.UpdateLayout();
            ASSERT_NE(view.GetRoot(), nullptr) << name;
            const std::vector<MarkupElement*> buttons =
                test::FindAllByType(view.GetRoot(), "Button");
            // Without this a page with no buttons would pass, since the loop below would have
            // nothing to check.
            EXPECT_FALSE(buttons.empty()) << name;
            for (MarkupElement* button : buttons) {
                const MarkupRect face = button->GetBounds();
                std::vector<const MarkupElement*> inside;
                // Collects everything inside the button at any depth. A lambda cannot name itself,
                // so it is passed to itself as a second argument.
                const auto gather = [&inside](const MarkupElement& e, const auto& self) -> void {
                    for (const auto& child : e.GetChildren()) {
                        inside.push_back(child.get());
                        self(*child, self);
                    }
                };
                gather(*button, gather);
                for (const MarkupElement* element : inside) {
                    // Only the right edges are compared. In a face from 10 to 90, a caption that
                    // starts at 20 may be up to 70 wide; at 75 it would end at 95 and fail.
                    const MarkupRect r = element->GetBounds();
                    EXPECT_LE(r.x + r.width, face.x + face.width)
                        << name << ", " << font.family().toStdString() << ": " << button->GetTag()
                        << " " << element->GetTypeName();
                }
            }
        }
    // The font belongs to the whole application and would change the layout in later tests.
    QApplication::setFont(desktop);
}

TEST_F(ChatCardsTest, ChatHeaderEscapesItsValues)
{
    std::string page = BuildChatHeaderMarkup(true, 2001, "Zentravo <beta> & co", true, "Anna <3",
                                             "Bob & Carol", true);
    EXPECT_NE(page.find("Zentravo &lt;beta&gt; &amp; co"), std::string::npos);
    EXPECT_NE(page.find("Tag='ChangeProtocol'"), std::string::npos);
    EXPECT_NE(page.find("Anna &lt;3"), std::string::npos);
    EXPECT_NE(page.find("is typing..."), std::string::npos);
    EXPECT_NE(page.find("Supervised mode enabled."), std::string::npos);
    EXPECT_NE(page.find("Bob &amp; Carol"), std::string::npos);
    EXPECT_NE(page.find("Tag='hangup'"), std::string::npos);
    EXPECT_NE(page.find("Foreground='black'"), std::string::npos);
    ExpectParses(page);

    // With each flag off and each text empty, the optional parts must vanish altogether. "{!" in
    // the list catches a placeholder that was left unfilled.
    page = BuildChatHeaderMarkup(false, 0, "", false, "", "", false);
    for (const char* absent : {"ChangeProtocol", "is typing", "Supervised", "hangup", "{!"})
        EXPECT_EQ(page.find(absent), std::string::npos) << absent;
    ExpectParses(page);
}

// Every text of the hostile table, as a contact's name, job, company and status, a visitor's
// nick, page, place and search words and the chat header's names: each card parses, holds
// the text as characters (never markup, a filled placeholder or a format field) and keeps
// it in its own direction island.
TEST_F(ChatCardsTest, HostileTextsStayTextInEveryCard)
{
    // Turns on the private chat and CRM parts, so that the cards are tested with them too and the
    // CRM caption can carry the hostile text.
    GetRightsManager().SetRight("APPLICATION_OBJ_PRIVATE_CHAT", "1");
    GetSessionContext().accountProperties["integration.crm.enabled"] = "1";
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        const std::string& text = row.text;
        AddRizerod("bob", text, 5, {{"job", text}, {"company", text}, {"status_text", text}});
        ResourceRef<Visitor> anna = AddVisitor("v1", text);
        anna->pageTitle = text;
        anna->pageAlias = text;
        anna->page = text;
        anna->searchEngine = text;
        anna->searchWords = text;
        for (const char* key : {"country", "region", "city"})
            anna->SetProperty(text, key);
        GetSessionContext().accountProperties["integration.crm.display_name"] = text;
        const std::string pages[] = {
            BuildRizerodCardMarkup("bob", true, true, true),
            BuildRizerodButtonsMarkup("bob", true, true, true),
            BuildVisitorCardMarkup("v1"),
            BuildVisitorHeaderMarkup("v1"),
            BuildConferenceHeaderMarkup({"bob"}, "v1"),
            BuildConferenceCardMarkup("v1", {"bob"}),
            BuildChatHeaderMarkup(true, 2001, text, true, text, text, true),
        };
        // Names stand on one line in the cards. A visitor's properties are kept as the
        // line's fields read (entities of the field escaping read back), so the header, which
        // shows only those, shows that form.
        auto shown = [](std::string line) {
            // Carriage return and line feed each become a blank, so "a\r\nb" is expected as "a",
            // two blanks and "b". This comes before the escaping and the marks, so those are added
            // to the final line.
            std::replace(line.begin(), line.end(), '\r', ' ');
            std::replace(line.begin(), line.end(), '\n', ' ');
            return Isolated(EscapeMarkup(line));
        };
        const std::string asSent = shown(text);
        // Read back from the visitor instead of reusing the text, because the stored property may
        // differ from what was set.
        const std::string asKept = shown(anna->GetProperty("nick"));
        int index = 0;
        for (const std::string& page : pages) {
            SCOPED_TRACE(testing::Message() << "page " << index++);
            // No placeholder was left or made, whatever the text named.
            EXPECT_EQ(page.find("{!"), std::string::npos) << page.substr(0, 200);
            EXPECT_EQ(page.find("<script"), std::string::npos);
            EXPECT_EQ(page.find("<img"), std::string::npos);
            // Either form will do, since pages that show only kept properties never hold the text
            // as it was sent.
            EXPECT_TRUE(page.find(asSent) != std::string::npos ||
                        page.find(asKept) != std::string::npos)
                << "the text, escaped and isolated";
            ExpectParses(page);
        }
        // The next row adds bob and v1 again with another text.
        GetRizerodStore().Clear();
        VisitorsManager::Instance().Clear();
    }
}

// Pictures of the cards and the bar, for a look at them: written next to the tests.
TEST_F(ChatCardsTest, CardsRenderToPictures)
{
    AddRizerod(
        "bob", "Bob Colleague", 5,
        {{"job", "Sales engineer"}, {"company", "Example Shop"}, {"status_text", "Ready to help"}});
    AddRizerod("carol", "Carol Jensen", 7);
    ResourceRef<Visitor> anna = AddVisitor("v1", "Anna");
    anna->lastVisit = "2026-11-28 15:00";
    anna->pageTitle = "Your orders";
    anna->page = "https://shop.example.com/orders";
    anna->SetProperty("Germany", "country");
    anna->SetProperty("Berlin", "city");
    // The three cards share one height and the bar gets a low strip. The width is the same 600 for
    // all.
    const struct
    {
        const char* file;
        std::string page;
        int height;
    } pictures[] = {
        {"chat-card-visitor.png", BuildVisitorCardMarkup("v1"), 156},
        {"chat-card-contact.png", BuildRizerodCardMarkup("bob", false, true, true), 156},
        {"chat-card-conference.png", BuildConferenceCardMarkup("", {"bob", "carol"}), 156},
        {"chat-bar.png", BuildChatHeaderMarkup(true, 0, "Vexlo Pro", true, "Anna", "", true), 26},
    };
    for (const auto& picture : pictures) {
        SCOPED_TRACE(picture.file);
        MarkupStatic view;
        view.resize(600, picture.height);
        view.SetMarkup(picture.page);
        ASSERT_NE(view.GetRoot(), nullptr);
        // Draws the widget into a pixmap without showing it on a screen.
        const QImage image = view.grab().toImage();
        ASSERT_FALSE(image.isNull());
        // The files go to the directory the tests are run in. The test proves that a picture was
        // drawn and written; how it looks is left to whoever opens it.
        EXPECT_TRUE(image.save(QDir::current().filePath(QString::fromUtf8(picture.file))));
    }
}

} // namespace
