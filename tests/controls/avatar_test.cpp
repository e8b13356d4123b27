/*
 * Checks the contact card: how an id becomes the name of a cached picture file, which picture the
 * card shows and when it asks for one, and what its call and link hyperlinks do. The fixture
 * installs a recording message box presenter and URL opener, so a click leaves its effects in
 * m_answers and m_opened, while picture requests gather in the session's requestedAvatars list.
 * All of these hang on process-wide state that SetUp prepares and TearDown puts back. The cache
 * name tests only compute paths and touch files, so they run without the fixture.
 */
#include "controls/avatar.h"

#include "contacts/rizerod_hooks.h"
#include "contacts/rizerod_store.h"
#include "controls/markup/markup_image.h"
#include "controls/markup/markup_text.h"
#include "core/message_box.h"
#include "core/program_folders.h"
#include "core/program_log.h"
#include "core/texts.h"
#include "core/settings/operator_store.h"
#include "core/url_opener.h"
#include "server/session_context.h"
#include "tests/controls/markup_test_support.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace vexlo;

namespace {

// PictureSource counts on there being exactly one ImageJPG here, and Click finds a link by its
// whole Tag. The call tag names contact c1, so the tests that click it show that same contact.
constexpr const char* kCard = "<Page><Border><StackPanel>"
                              "<ImageJPG Width='60' Height='60' Source='{!Picture}'/>"
                              "<TextBlock><Hyperlink Tag='call:c1'>call</Hyperlink>"
                              "<Hyperlink Tag='link:www.example.com'>site</Hyperlink>"
                              "</TextBlock></StackPanel></Border></Page>";

// Answers every box with a fixed button and keeps the texts asked.
class Answers final : public MessageBoxPresenter
{
public:
    // One click can raise several boxes, and each gets the same answer: in the Yes case below both
    // the question and the notice that follows it receive IDYES.
    int Show(const MessageBoxRequest& request) override
    {
        texts.push_back(request.text);
        return answer;
    }
    int answer = IDNO;
    std::vector<std::string> texts;
};

// Installs its own members as global hooks, so both hooks have to be taken out again before the
// fixture is destroyed.
class AvatarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        // TearDown only unsets the current operator and does not remove this one, so a later test
        // in the same process may find it already there and must not add a second.
        if (!GetOperatorStore().Find("me@example.com").Get())
            GetOperatorStore().Add(new Operator("me@example.com"));
        GetOperatorStore().SetCurrent("me@example.com");
        GetSessionContext().requestedAvatars.clear();
        // Keys count up in list order: name is "1", mobile "2" and workphone "3". Tests that store
        // a contact directly write these keys, so reordering the names would break them.
        int key = 1;
        for (const char* name : {"name", "mobile", "workphone"})
            GetRizerodStore().AddDictionaryRow(std::to_string(key++), name, "text", "$");
        SetMessageBoxPresenter(&m_answers);
        // Returning true reports the address as opened. The former opener is kept because TearDown
        // has to reinstall it.
        m_savedOpener = SetUrlOpener([this](const std::string& address) {
            m_opened.push_back(address);
            return true;
        });
    }
    void TearDown() override
    {
        // The installed opener captures this fixture, so leaving it in place would let a later
        // click write into a destroyed m_opened.
        SetUrlOpener(m_savedOpener);
        SetMessageBoxPresenter(nullptr);
        GetSessionContext().requestedAvatars.clear();
        GetOperatorStore().SetCurrent({});
        GetRizerodStore().Clear();
        GetRizerodStore().ClearDictionary();
    }

    // The downloads asked for since the last call, then forgets them (the session itself
    // asks each id once only, so the list is emptied between steps).
    static std::vector<std::string> TakeRequests()
    {
        std::vector<std::string> asked = GetSessionContext().requestedAvatars;
        GetSessionContext().requestedAvatars.clear();
        return asked;
    }

    static std::string PictureSource(Avatar& card)
    {
        // With no picture or more than one, the result is a text that equals no expected source,
        // so the caller's comparison fails with a readable message instead of indexing an empty
        // list.
        const auto images = test::FindAllByType(card.GetRoot(), "ImageJPG");
        return images.size() == 1 ? *dynamic_cast<MarkupImage*>(images[0])->GetSource()
                                  : std::string("(no single picture)");
    }

    // Clicks the hyperlink with this tag through the card's own handler.
    static bool Click(Avatar& card, const std::string& tag)
    {
        for (MarkupElement* element : test::FindAllByType(card.GetRoot(), "Hyperlink")) {
            if (element->HasTag() && element->GetTag() == tag) {
                // The event is built by hand and passed straight to the handler, so no layout,
                // window or mouse input is needed.
                MarkupEventArgs args;
                args.event = &kHyperlinkClickEvent;
                args.source = element;
                card.OnHyperlinkClick(*element, args);
                return args.handled;
            }
        }
        // ADD_FAILURE marks the test as failed but does not leave it, so a value must still be
        // returned.
        ADD_FAILURE() << "no hyperlink " << tag;
        return false;
    }

    Answers m_answers;
    std::vector<std::string> m_opened;
    UrlOpener m_savedOpener;
};

TEST(AvatarCacheName, IdsStayInsideTheCacheFolderAndNeverShareAFile)
{
    struct Case
    {
        const char* id;
        const char* expected;
    };
    // A leading dot becomes %2E, a slash %2F and a percent sign %25, while later dots and @ stay
    // as they are. Escaping the percent sign keeps "a/b" and "a%2Fb" apart: they give a%2Fb.jpg
    // and a%252Fb.jpg. An empty id gives an empty name, without the extension.
    const Case cases[] = {
        {"c1", "c1.jpg"},
        {"", ""},
        {"../../etc/passwd", "%2E.%2F..%2Fetc%2Fpasswd.jpg"},
        {"a/b", "a%2Fb.jpg"},
        {"a%2Fb", "a%252Fb.jpg"},
        {".hidden", "%2Ehidden.jpg"},
        {"user.name@icq", "user.name@icq.jpg"},
    };
    // weakly_canonical accepts a path whose last parts do not exist yet, and it resolves ".." and
    // links, so an id that climbed out of the folder would show up in the comparison.
    const std::filesystem::path account =
        std::filesystem::weakly_canonical(GetProgramFolder(kAccountXmlFolder));
    // The pictures have a folder of their own in the account's folder: the account's other
    // files ("avatar.jpg", the logos, the lists) lie beside it, never in it.
    const std::filesystem::path folder =
        std::filesystem::weakly_canonical(GetAvatarCachePath("c1")).parent_path();
    EXPECT_EQ(folder.parent_path(), account);
    std::vector<std::string> names;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const std::string name = GetAvatarCacheFileName(c.id);
        EXPECT_EQ(name, c.expected);
        // The server keeps its own plain name.
        EXPECT_EQ(GetAvatarFileName(c.id), *c.id ? std::string(c.id) + ".jpg" : std::string());
        // An empty name must lead to an empty path, not to the folder itself, and it stays out of
        // the uniqueness check.
        if (name.empty()) {
            EXPECT_EQ(GetAvatarCachePath(c.id), "");
            continue;
        }
        const std::filesystem::path path =
            std::filesystem::weakly_canonical(GetAvatarCachePath(c.id));
        EXPECT_EQ(path.parent_path(), folder);
        names.push_back(name);
    }
    // Ids from other networks are anything at all (some longer than a file name may be:
    // compared as written).
    const std::filesystem::path lexicalFolder =
        std::filesystem::path(GetAvatarCachePath("c1")).lexically_normal().parent_path();
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        // lexically_normal works on the text alone, so a name too long for the file system raises
        // no error here, yet ".." parts are still folded away.
        const std::filesystem::path path =
            std::filesystem::path(GetAvatarCachePath(row.text)).lexically_normal();
        EXPECT_EQ(path.parent_path(), lexicalFolder);
    }
    // Sorting puts equal names side by side, so finding no adjacent pair proves that no two ids
    // share a file.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

// An id whose escaped form nearly fills a file name still gets a picture file once ".jpg"
// follows it, each its own; shorter ids keep the names their pictures already have.
TEST(AvatarCacheName, AnIdNearTheLongestNameStillGetsItsPictureFile)
{
    // The sizes surround the common limit of 255 bytes for a file name. With ".jpg", 251 letters
    // give exactly 255 and 252 give 256. Slashes triple when escaped: 85 become 255 characters,
    // and 84 plus "ab" become 254, both too long once the extension follows.
    const std::vector<std::string> ids = {std::string(251, 'a'), std::string(252, 'a'),
                                          std::string(255, 'a'), std::string(256, 'a'),
                                          std::string(85, '/'),  std::string(84, '/') + "ab"};
    EXPECT_EQ(GetAvatarCacheFileName(ids[0]), ids[0] + ".jpg");
    std::vector<std::string> names;
    for (const std::string& id : ids) {
        SCOPED_TRACE(id.substr(0, 3) + "... (" + std::to_string(id.size()) + ")");
        const std::string path = GetAvatarCachePath(id);
        {
            // Creating the file shows that the file system really accepts the name. The inner
            // block closes it before it is removed.
            std::ofstream file(path, std::ios::binary);
            EXPECT_TRUE(file.is_open()) << path;
        }
        std::error_code error;
        EXPECT_TRUE(std::filesystem::remove(path, error)) << path;
        names.push_back(GetAvatarCacheFileName(id));
    }
    // Simply cutting long names at the limit would give the longer runs of "a" one shared file,
    // which this check would catch.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

TEST_F(AvatarTest, EachChangeOfContactAsksForItsPictureOnce)
{
    Avatar card;
    struct Step
    {
        const char* id;
        bool force;
        std::vector<std::string> asked;
    };
    // The steps build on one another, because one card goes through them all. Returning to A after
    // B asks again, showing A twice in a row does not, even when forced, and an empty id asks for
    // nothing.
    const Step steps[] = {
        {"A", false, {"A"}}, {"B", false, {"B"}}, {"A", false, {"A"}},
        {"A", false, {}},    {"A", true, {}},     {"", false, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.id);
        // The id is appended so that the markup differs between contacts as well.
        card.ShowRizerodAvatar(step.id, std::string(kCard) + step.id, step.force, false);
        EXPECT_EQ(TakeRequests(), step.asked);
    }
    EXPECT_EQ(PictureSource(card), "35027");
}

TEST_F(AvatarTest, ThePictureIsResolvedAgainOnceItIsCached)
{
    Avatar card;
    // The slashes and dots are escaped in the file name only: the request further down must still
    // carry the id as given.
    const std::string id = "../pic/c7";
    const std::string path = GetAvatarCachePath(id);
    // A picture left over from an earlier run would be found at once, and the default one would
    // not be shown first.
    std::filesystem::remove(path);
    card.ShowRizerodAvatar(id, kCard, false, false);
    EXPECT_EQ(PictureSource(card), "35027");
    EXPECT_EQ(TakeRequests(), std::vector<std::string>{id});

    QImage picture(12, 12, QImage::Format_RGB32);
    picture.fill(QColor(30, 120, 200));
    ASSERT_TRUE(picture.save(QString::fromStdString(path), "JPG"));
    // The file was written after the card was shown, so the card has to look for the picture again
    // instead of keeping its first result.
    card.ShowPictureFile(path);
    EXPECT_EQ(PictureSource(card), "file://" + path);
    // A file that is no picture shows the default one.
    const std::string broken = GetProgramFolder(kAccountXmlFolder) + "broken.jpg";
    std::FILE* file = std::fopen(broken.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("not a picture", file);
    // Closing flushes the text to disk, so the card reads the bad content and not an empty file.
    std::fclose(file);
    card.ShowPictureFile(broken);
    EXPECT_EQ(PictureSource(card), "35027");
    std::filesystem::remove(path);
    std::filesystem::remove(broken);
}

TEST_F(AvatarTest, CallLinksAskFirstAndLinksOpenThroughTheOpener)
{
    // "The call to %1 could not be placed ..."
    constexpr std::uint32_t kCallNotPlacedTextId = 61420;
    struct Case
    {
        const char* name;
        Props props;
        int answer;
        std::vector<std::string> questions;
        bool called;
    };
    // The mobile number is preferred over the work phone, which is used when it stands alone. A
    // call is expected only after a Yes to a question, so the last case expects none despite
    // IDYES. The characters U+2068 and U+2069 isolate the inserted name and number, so
    // right-to-left text in them cannot reorder the sentence around them.
    const Case cases[] = {
        {"mobile, answered No",
         {{"name", "Ann"}, {"mobile", "+1 555"}, {"workphone", "777"}},
         IDNO,
         {"Do you want to call \u2068Ann\u2069 (\u2068+1 555\u2069)?"},
         false},
        // No phone line is set up here: the call asked for is not placed, and says so.
        {"work phone only, answered Yes",
         {{"name", "Ann"}, {"workphone", "777"}},
         IDYES,
         {"Do you want to call \u2068Ann\u2069 (\u2068777\u2069)?",
          FormatResString(kCallNotPlacedTextId, "\u2068777\u2069")},
         true},
        {"no number: no question", {{"name", "Ann"}}, IDYES, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case reuses contact c1, so a number from the case before must not linger.
        GetRizerodStore().Clear();
        // The store keeps values under the dictionary's keys.
        Props keyed;
        for (const auto& [name, value] : c.props)
            keyed[name == "name" ? "1" : name == "mobile" ? "2" : "3"] = value;
        GetRizerodStore().StoreNewRizerod("c1", keyed, true);
        Avatar card(nullptr, true);
        card.ShowRizerodAvatar("c1", kCard, true, false);
        m_answers.answer = c.answer;
        // Cleared after the card is shown, so only boxes raised by the click are compared.
        m_answers.texts.clear();
        // The phone manager notes every call it is asked to place.
        bool called = false;
        GetProgramLog().SetViewSink([&called](const std::string& line, std::uint32_t) {
            // A match is kept once found, since later log lines would otherwise reset it.
            called = called || line.find("MakeCall:") != std::string::npos;
        });
        EXPECT_TRUE(Click(card, "call:c1"));
        // The sink refers to a local variable of this loop pass, so it has to go before the pass
        // ends.
        GetProgramLog().SetViewSink(nullptr);
        EXPECT_EQ(m_answers.texts, c.questions);
        EXPECT_EQ(called, c.called);
    }

    Avatar card(nullptr, true);
    card.ShowRizerodAvatar("c1", kCard, true, false);
    m_opened.clear();
    EXPECT_TRUE(Click(card, "link:www.example.com"));
    EXPECT_EQ(m_opened, std::vector<std::string>{"http://www.example.com"});
    // This relies on the last case above asking nothing, which leaves the texts empty before the
    // click. A new last case that asks a question would need the texts cleared first.
    EXPECT_TRUE(m_answers.texts.empty());

    // A link the desktop cannot open tells the operator so.
    const UrlOpener taking = SetUrlOpener([](const std::string&) { return false; });
    m_answers.texts.clear();
    EXPECT_TRUE(Click(card, "link:www.example.com"));
    // Puts the fixture's recording opener back before the ASSERT below, which would leave the test
    // on failure.
    SetUrlOpener(taking);
    ASSERT_EQ(m_answers.texts.size(), 1u);
    EXPECT_NE(m_answers.texts[0].find("www.example.com"), std::string::npos) << m_answers.texts[0];
}

TEST_F(AvatarTest, WithoutTheContactsTheCardShowsTheDefaultPictureAndCallsNobody)
{
    // The contact has a name and a mobile number, so a call would be possible and only the missing
    // port can prevent it.
    GetRizerodStore().StoreNewRizerod("c1", {{"1", "Ann"}, {"2", "+1 555"}}, true);
    AvatarPort& installed = GetAvatarPort();
    SetAvatarPort(nullptr);
    Avatar card(nullptr, true);
    card.ShowRizerodAvatar("c1", kCard, false, false);
    // Results are collected while the port is absent and checked after it is back, so the checks
    // themselves run in the normal setup.
    const std::string shown = PictureSource(card);
    const std::vector<std::string> asked = TakeRequests();
    m_answers.texts.clear();
    const bool handled = Click(card, "call:c1");
    SetAvatarPort(&installed);

    EXPECT_EQ(shown, "35027");
    EXPECT_TRUE(asked.empty());
    // The click still counts as handled although no question was asked.
    EXPECT_TRUE(handled);
    EXPECT_TRUE(m_answers.texts.empty());
}

TEST_F(AvatarTest, ThePictureArrivingRedrawsTheListeners)
{
    std::vector<std::string> told;
    // Clearing first leaves the listener below as the only one. It refers to a local vector, so it
    // is cleared again before the test returns.
    ClearAvatarListeners();
    AddAvatarListener([&told](const std::string& id) { told.push_back(id); });
    GetRizerodStore().RefreshAvatar("c9");
    ClearAvatarListeners();
    EXPECT_EQ(told, std::vector<std::string>{"c9"});
}

} // namespace
