/*
 * Checks the markup that contact and conference cards are built from, first as plain text and in
 * two of the tests also as a parsed element tree. The fixture fills the shared store's dictionary,
 * and a test then stores contacts, asks a builder for the page and searches it for fragments that
 * must or must not be there. Conference titles come from ChatManager, which is shared as well, so
 * names are set there before the page is built. Pages leave the builders with {!Picture} still
 * open, and the tests replace it before handing a page to MarkupStatic.
 */
#include "contacts/ui/rizerod_details.h"

#include "contacts/rizerod_store.h"
#include "controls/markup/markup_element.h"
#include "controls/markup_static.h"
#include "controls/page_templates.h"
#include "conversations/chat_manager.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include <memory>
#include <string>
#include <vector>

using namespace vexlo;

namespace {

// A name's position fixes its dictionary key: "name" at index 0 gets key "1" and "chat_group_id"
// at index 8 gets "9". SetUp and Store both derive keys from this order, so a new property has to
// be listed here before Store can use it.
const char* const kNames[] = {"name",          "job",       "company",
                              "mobile",        "workphone", "status_text",
                              "conference_id", "state",     "chat_group_id"};

class RizerodDetailsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Qt needs its application object before the first widget is made, and two of the tests
        // create MarkupStatic views.
        test::EnsureQApplication();
        // Counting starts at 1 to agree with the "at + 1" in Store.
        int key = 1;
        for (const char* name : kNames)
            GetRizerodStore().AddDictionaryRow(std::to_string(key++), name, "text", "$");
    }
    void TearDown() override
    {
        // Contacts and dictionary are emptied by separate calls. Tests call Clear alone between
        // their cases and go on storing under the same keys, so the dictionary has to last until
        // here.
        GetRizerodStore().Clear();
        GetRizerodStore().ClearDictionary();
    }
    // Stores a contact from named values.
    static void Store(const std::string& id,
                      const std::vector<std::pair<std::string, std::string>>& values,
                      bool shared = true)
    {
        Props props;
        for (const auto& [name, value] : values) {
            // Translates a readable name to its key: "mobile" is found at index 3 and stored under
            // "4". A name that is not in kNames matches nothing and is dropped without an error,
            // so a misspelt one shows up just as a missing value.
            for (int at = 0; at < static_cast<int>(std::size(kNames)); ++at)
                if (name == kNames[at])
                    props[std::to_string(at + 1)] = value;
        }
        GetRizerodStore().StoreNewRizerod(id, props, shared);
    }
};

TEST_F(RizerodDetailsTest, CardsShowTheRightLines)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, std::string>> values;
        // Fragments may span several elements to pin their order: "Chemist<LineBreak/><Hyperlink"
        // holds only if the telephone link comes right after the job.
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // The rows pin which value wins a place. With a status present, the job displaces the company
    // and the mobile 555 displaces the work phone 777; without a job or mobile, "Acme" and 777
    // take those places. With neither status nor telephone, job and company both show and a call
    // link with no text ends the lines.
    const Case cases[] = {
        {"job, company, mobile and status",
         {{"name", "Ann"},
          {"job", "Chemist"},
          {"company", "Acme"},
          {"mobile", "555"},
          {"workphone", "777"},
          {"status_text", "Out"}},
         {"Ann", "Chemist<LineBreak/><Hyperlink Tag='call:c1'", ">555</Hyperlink><LineBreak/>",
          "<Run FontSize='10'>Out</Run>", "Menu"},
         {"Acme", "777", "{!DescFontSize}"}},
        {"company, work phone and status",
         {{"name", "Ann"}, {"company", "Acme"}, {"workphone", "777"}, {"status_text", "Out"}},
         {"Acme<LineBreak/><Hyperlink Tag='call:c1'", ">777</Hyperlink>"},
         {}},
        {"no status and no telephone: an empty call link last",
         {{"name", "Ann"}, {"job", "Chemist"}, {"company", "Acme"}},
         {"Chemist<LineBreak/>Acme<LineBreak/><Hyperlink Tag='call:c1'", "></Hyperlink>"},
         {"<Run"}},
        {"values are escaped",
         {{"name", "<b>Ann</b>"}, {"job", "R&D"}},
         {"&lt;b&gt;Ann&lt;/b&gt;", "R&amp;D"},
         {"<b>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows reuse the id "c1", so the previous row's values must be gone before the next
        // contact is stored.
        GetRizerodStore().Clear();
        Store("c1", c.values);
        const std::string page = BuildRizerodDetailsMarkup("c1");
        for (const std::string& text : c.present)
            EXPECT_NE(page.find(text), std::string::npos) << text << "\n" << page;
        for (const std::string& text : c.absent)
            EXPECT_EQ(page.find(text), std::string::npos) << text;
        // The picture is left for whoever shows the page, while the profile text must already be
        // filled in by the builder.
        EXPECT_NE(page.find("{!Picture}"), std::string::npos);
        EXPECT_EQ(page.find("{!ProfileText}"), std::string::npos);
    }
}

TEST_F(RizerodDetailsTest, PrivateUnknownAndConferenceCards)
{
    Store("p1", {{"name", "Pat"}}, false);
    const std::string privateCard = BuildRizerodDetailsMarkup("p1");
    // Confirms that the store took the false passed for "shared"; otherwise the check of the
    // card's text would be testing the wrong kind of contact.
    ASSERT_TRUE(GetRizerodStore().IsPrivateRizerod("p1"));
    EXPECT_NE(privateCard.find(">private<"), std::string::npos) << privateCard;

    // This id was not stored. The builder still has to return a card, with the ordinary status
    // picture and no call link.
    const std::string unknown = BuildRizerodDetailsMarkup("nobody");
    EXPECT_NE(unknown.find("Source='34523'"), std::string::npos);
    EXPECT_EQ(unknown.find("call:"), std::string::npos);

    // The conference's name comes from other users: it is escaped.
    Store("k1", {{"name", "<Run>Team</Run>"}, {"conference_id", "g1"}});
    const std::string conference = BuildRizerodDetailsMarkup("k1");
    EXPECT_NE(conference.find("&lt;Run&gt;Team&lt;/Run&gt;"), std::string::npos) << conference;
    EXPECT_NE(conference.find(">conference<"), std::string::npos);
    EXPECT_NE(conference.find("Source='32872'"), std::string::npos);
    // A conference has no portrait, so its card must not carry the placeholder that a person's
    // card does.
    EXPECT_EQ(conference.find("{!Picture}"), std::string::npos);
}

// Every kind of card as its builder makes it: the status picture, what must and must not
// be on it; each is also drawn offscreen into a picture next to the tests, for people to
// look at.
TEST_F(RizerodDetailsTest, CardKindsAndTheirPictures)
{
    struct Case
    {
        const char* name;
        const char* id;
        std::vector<std::pair<std::string, std::string>> values;
        bool shared;
        // Expected number inside the page's Source='...' attribute.
        std::uint32_t statusPicture;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // The server reported the conference of the key "K7" as the chat group "g7".
    ChatManager::Instance().SetConferenceRizerod("K7", "g7");
    ChatManager::Instance().SetConferenceName("g7", "Q3 <plan> & budget", false);
    // "g1" is the group stored with both conference contacts. "k1" also has the key "K7", which
    // was reported as "g7", so its title must be the "g7" name and "Old plan" must be absent. "k2"
    // has no conference id and falls back to "g1".
    ChatManager::Instance().SetConferenceName("g1", "Old plan", false);
    const Case cases[] = {
        {"job",
         "c1",
         {{"name", "Ann Lee"}, {"job", "Chemist"}},
         true,
         34523,
         {"Ann Lee", "Chemist<LineBreak/><Hyperlink Tag='call:c1'"},
         {">private<"}},
        {"company",
         "c2",
         {{"name", "Bo Dahl"}, {"company", "Acme Ltd"}},
         true,
         34523,
         {"Acme Ltd<LineBreak/><Hyperlink Tag='call:c2'"},
         {}},
        {"phones",
         "c3",
         {{"name", "Cy Moss"}, {"mobile", "+44 555"}, {"workphone", "777"}},
         true,
         34523,
         {"<Hyperlink Tag='call:c3' Foreground='", ">+44 555</Hyperlink>"},
         {"777"}},
        {"status",
         "c4",
         {{"name", "Di Fox"}, {"job", "Buyer"}, {"status_text", "At lunch until 2"}},
         true,
         34523,
         {"Buyer<LineBreak/>", "<Run FontSize='10'>At lunch until 2</Run>"},
         {"call:"}},
        {"private", "c5", {{"name", "Ed Holt"}}, false, 34523, {">private<"}, {}},
        {"banned", "c6", {{"name", "Fay Ng"}, {"state", "banned"}}, true, 35260, {"Fay Ng"}, {}},
        {"unknown", "nobody", {}, true, 34523, {"{!Picture}"}, {"call:", ">private<"}},
        {"conference",
         "k1",
         {{"name", "Team <b>"}, {"conference_id", "K7"}, {"chat_group_id", "g1"}},
         true,
         32872,
         {"Team &lt;b&gt;", "Title: Q3 &lt;plan&gt; &amp; budget", ">conference<"},
         {"{!Picture}", "<b>", "<plan>", "Old plan"}},
        {"storedGroupConference",
         "k2",
         {{"name", "Board"}, {"chat_group_id", "g1"}},
         true,
         32872,
         {"Title: Old plan"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GetRizerodStore().Clear();
        // A row without values is left out of the store on purpose, so the builder meets an
        // unknown id.
        if (!c.values.empty())
            Store(c.id, c.values, c.shared);
        const std::string page = BuildRizerodDetailsMarkup(c.id);
        EXPECT_NE(page.find("Source='" + std::to_string(c.statusPicture) + "'"), std::string::npos)
            << page;
        for (const std::string& text : c.present)
            EXPECT_NE(page.find(text), std::string::npos) << text << "\n" << page;
        for (const std::string& text : c.absent)
            EXPECT_EQ(page.find(text), std::string::npos) << text << "\n" << page;

        // Works on a copy so that failure messages print the page as the builder made it.
        std::string shown = page;
        ReplacePlaceholder(shown, "{!Picture}", "35027");
        MarkupStatic view;
        // The size is set before grab, which renders the widget at its current size without it
        // being shown on a screen.
        view.resize(260, 100);
        view.SetMarkup(shown);
        ASSERT_NE(view.GetRoot(), nullptr) << page;
        const QImage image = view.grab().toImage();
        ASSERT_FALSE(image.isNull());
        // The row's name becomes part of the file name, as in rizerod-card-job.png. Names must
        // therefore be unique and usable in a file name, or one picture would overwrite another.
        EXPECT_TRUE(
            image.save(QDir::current().filePath(QString("rizerod-card-%1.png").arg(c.name))));
    }
    ChatManager::Instance().CloseAllChatWindows();
}

TEST_F(RizerodDetailsTest, StatusPicturesAndThePreviewCard)
{
    // Presences 3, 4 and 5 share one picture, 7 and 8 have their own, and 6 and 0 get the one
    // ordinary contact cards carry. The picture for 8 is also the one expected on the banned
    // contact's card.
    const std::pair<int, std::uint32_t> pictures[] = {
        {3, 34224u}, {4, 34224u}, {5, 34224u}, {7, 32780u}, {8, 35260u}, {6, 34523u}, {0, 34523u}};
    for (const auto& [presence, picture] : pictures)
        EXPECT_EQ(RizerodStatusPicture(presence), picture) << presence;

    // This builder takes the values themselves instead of a contact id. The telephone 555 is
    // therefore expected as plain text, with no call link or contact menu, and the company gives
    // way to the job as on a stored contact's card.
    const std::string preview =
        BuildRizerodItemMarkup("Ann & Co", "Chemist", "Acme", "555", "Out", true);
    for (const std::string& text :
         {std::string("Ann &amp; Co"), std::string("Chemist<LineBreak/>555<LineBreak/>"),
          std::string("<Run FontSize='10'>Out</Run>"), std::string(">private<"),
          std::string("Source='34523'"), std::string("ChangeStatus")})
        EXPECT_NE(preview.find(text), std::string::npos) << text;
    EXPECT_EQ(preview.find("call:"), std::string::npos);
    EXPECT_EQ(preview.find("RizerodMenu"), std::string::npos);
}

// The elements of a type in a page's tree.
int CountElements(const MarkupElement& element, const std::string& type)
{
    // Counts the given element as well as its descendants, so a line break nested inside another
    // element is found too.
    int count = element.GetTypeName() == type ? 1 : 0;
    for (const auto& child : element.GetChildren())
        count += CountElements(*child, type);
    return count;
}

// What colleagues set (a name, job, company, telephone, status, a conference's name and
// topic) stands on the line the card gives it: a line break in it would show a line of its
// own that reads as another field. Every text of the hostile table keeps the card's lines,
// parses, and makes no picture.
TEST_F(RizerodDetailsTest, TextsFromColleaguesKeepTheCardsLines)
{
    const auto cards = [](const std::string& text) {
        GetRizerodStore().Clear();
        Store("c1", {{"name", text},
                     {"job", text},
                     {"company", text},
                     {"mobile", text},
                     {"status_text", text}});
        Store("k1", {{"name", text}, {"conference_id", "K7"}});
        ChatManager::Instance().SetConferenceRizerod("K7", "g7");
        ChatManager::Instance().SetConferenceName("g7", text, false);
        // The order matters: the counts taken from "Ann" are compared by index, with 0 the stored
        // person, 1 the preview and 2 the conference.
        return std::vector<std::string>{
            BuildRizerodDetailsMarkup("c1"),
            BuildRizerodItemMarkup(text, text, text, text, text, true),
            BuildKeyValueMarkup("k1"),
        };
    };
    // Takes the page by value because filling the placeholder changes it. The view is returned by
    // pointer since a Qt widget cannot be copied or moved, and callers keep it while they walk its
    // tree.
    const auto parsed = [](std::string page) {
        ReplacePlaceholder(page, "{!Picture}", "35027");
        auto view = std::make_unique<MarkupStatic>();
        view->resize(260, 100);
        view->SetMarkup(page);
        return view;
    };
    // Baseline counts come from a harmless name instead of fixed numbers, so a change to the
    // card's layout needs no edit here.
    std::vector<int> lineBreaks;
    std::vector<int> images;
    for (const std::string& page : cards("Ann")) {
        const auto view = parsed(page);
        ASSERT_NE(view->GetRoot(), nullptr) << page;
        lineBreaks.push_back(CountElements(*view->GetRoot(), "LineBreak"));
        images.push_back(CountElements(*view->GetRoot(), "Image"));
    }
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        const std::vector<std::string> pages = cards(row.text);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE(i);
            const auto view = parsed(pages[i]);
            // Prints just the first 300 characters, as a hostile text can make the page very long.
            ASSERT_NE(view->GetRoot(), nullptr) << pages[i].substr(0, 300);
            EXPECT_EQ(CountElements(*view->GetRoot(), "LineBreak"), lineBreaks[i]);
            EXPECT_EQ(CountElements(*view->GetRoot(), "Image"), images[i]);
            // The first "{!" in the page has to be the picture's own placeholder. If a text
            // brought "{!Name}" in ahead of it, the first search would stop earlier and the
            // positions would differ. On a page without any placeholder both searches give npos,
            // which passes.
            EXPECT_EQ(pages[i].find("{!"), pages[i].find("{!Picture}"));
        }
    }
    ChatManager::Instance().CloseAllChatWindows();
}

} // namespace
