// The "News" page, offscreen: the fixed account channels and the operator's own ones, the
// rules of "Add", "Remove" and the Delete key, and what the save pass writes and restarts.

#include "preferences/ui/preferences_news.h"

#include "contacts/rizerod_store.h"
#include "core/texts.h"
#include "preferences/private_fields.h"
#include "preferences/ui/notification_dlg.h"
#include "server/session_context.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace vexlo;

namespace {

// Runs a PreferencesNews page by itself, without the preferences window. A test seeds two
// blank-separated address lists, the account's in the session's accountProperties and the
// operator's under "rss" of the contact "me", then builds the page and loads it with
// Exchange(false). From there the tests call the page's handlers directly and look at its list and
// buttons. Exchange(true) is the save; its result is read back from the contact, and restarts of
// the reader are counted by a host hook. Session, contact store and host are shared by the whole
// process, so the fixture sets them up and clears them around each test.
[[maybe_unused]] const bool g_xdgHome = vexlo::test::UseXdgHomeForWholeRun();

using Texts = std::vector<std::string>;

// Holds the one page under test and the count of reader restarts; Open must run before Type,
// Select or PressDelete, since these use m_page without a null check.
class PreferencesNewsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { vexlo::test::EnsureQApplication(); }

    void SetUp() override
    {
        // Open writes the operator's list with SetMyProperty, so an own contact has to be stored
        // and named before a test begins.
        RizerodStore& contacts = GetRizerodStore();
        contacts.Clear();
        contacts.StoreNewRizerod("me", {}, false);
        contacts.SetMyId("me");
        PreferencesPagesHost host;
        // The hook captures the fixture, so TearDown has to replace the host before this object
        // goes; otherwise the host would keep a dangling pointer.
        host.reloadNewsFeeds = [this] { ++m_reloads; };
        SetPreferencesPagesHost(host);
    }

    void TearDown() override
    {
        // The page goes first, while the host, session and contact store it was built on are still
        // filled.
        m_page.reset();
        SetPreferencesPagesHost({});
        GetSessionContext().accountProperties.erase("rss");
        GetRizerodStore().Clear();
        GetRizerodStore().SetMyId({});
    }

    // Seeds both lists and the edit right, then builds and loads a page. The order matters: the
    // page reads these values when it is built or loaded, so a list set afterwards is not shown.
    // The reference is good until the next Open or m_page.reset().
    PreferencesNews& Open(const std::string& account, const std::string& own, bool modify)
    {
        GetSessionContext().accountProperties["rss"] = account;
        GetRizerodStore().SetMyProperty("rss", own);
        GetRizerodStore().SetMyProperty("settings_rss", modify ? "show=1&modify=1" : "modify=0");
        // The new page is built before the assignment destroys the one held so far.
        m_page = std::make_unique<PreferencesNews>("News", QIcon());
        m_page->Exchange(false);
        return *m_page;
    }

    // Stands in for a user typing. QLineEdit::setText does not emit textEdited, so the handler is
    // called by hand and the buttons follow the text in either case.
    void Type(const std::string& text)
    {
        m_page->GetAddress()->setText(QString::fromStdString(text));
        m_page->OnAddressChange();
    }
    void Select(int row) { m_page->GetList()->setCurrentRow(row); }
    // sendEvent delivers at once, so the list has handled the key when this returns and the event
    // may live on the stack. The list need not have the focus.
    void PressDelete()
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QCoreApplication::sendEvent(m_page->GetList(), &press);
    }
    // The stored text as it is, double blanks included, so tests can tell a kept list from one
    // joined anew.
    static std::string OwnRss() { return GetRizerodStore().GetMyProperty("rss"); }

    std::unique_ptr<PreferencesNews> m_page;
    int m_reloads = 0;
};

TEST_F(PreferencesNewsTest, ListsFixedThenOwnChannelsOnce)
{
    PreferencesNews& page = Open("http://a/rss  http://b/rss http://a/rss",
                                 "http://own/1 HTTP://B/RSS http://own/2", true);
    EXPECT_EQ(page.GetChannels(),
              (Texts{"http://a/rss", "http://b/rss", "http://own/1", "http://own/2"}));
    EXPECT_EQ(page.GetFixedChannels(), (Texts{"http://a/rss", "http://b/rss"}));
    // After a load the address field names no own channel yet, so there is nothing to remove.
    EXPECT_FALSE(page.GetRemoveButton()->isEnabled());
}

// One typed address with the full list expected after "Add"; changed is what IsChanged() must then
// say, so a refused address must not mark the page.
struct AddCase
{
    const char* name;
    const char* typed;
    Texts channels;
    bool changed;
};
// googletest finds this by argument-dependent lookup and prints the case's name in a failure
// instead of the raw bytes of the struct.
void PrintTo(const AddCase& c, std::ostream* os)
{
    *os << c.name;
}

class NewsAddTest : public PreferencesNewsTest, public ::testing::WithParamInterface<AddCase>
{
};

TEST_P(NewsAddTest, AddTakesNewAddressesOnly)
{
    const AddCase& c = GetParam();
    PreferencesNews& page = Open("http://fixed/rss", "http://own/feed", true);
    Type(c.typed);
    page.OnAdd();
    EXPECT_EQ(page.GetChannels(), c.channels);
    EXPECT_EQ(page.IsChanged(), c.changed);
}

// The trailing lambda turns the case names into test names, so a new case needs a unique name made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Addresses, NewsAddTest,
    ::testing::Values(AddCase{"Plain",
                              "http://new/feed",
                              {"http://fixed/rss", "http://own/feed", "http://new/feed"},
                              true},
                      AddCase{"BlanksEscaped",
                              "http://new/my feed",
                              {"http://fixed/rss", "http://own/feed", "http://new/my%20feed"},
                              true},
                      AddCase{"DuplicateInOtherCase",
                              "HTTP://OWN/FEED",
                              {"http://fixed/rss", "http://own/feed"},
                              false},
                      AddCase{"FixedInOtherCase",
                              "http://Fixed/rss",
                              {"http://fixed/rss", "http://own/feed"},
                              false},
                      AddCase{"Empty", "", {"http://fixed/rss", "http://own/feed"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Fixed channels come first in the list, so row 0 is the account's and row 1 the operator's.
// Selecting a row copies its address into the field.
TEST_F(PreferencesNewsTest, FixedChannelIsNeitherRemovedNorWritten)
{
    PreferencesNews& page = Open("http://fixed/rss", "http://own/feed", true);
    Select(0);
    EXPECT_EQ(page.GetAddress()->text(), "http://fixed/rss");
    EXPECT_FALSE(page.GetRemoveButton()->isEnabled());
    // The handler is called although its button is disabled: the refusal has to sit in the removal
    // itself, because the Delete key does not pass through the button.
    page.OnRemove();
    PressDelete();
    EXPECT_EQ(page.GetChannels(), (Texts{"http://fixed/rss", "http://own/feed"}));
    EXPECT_FALSE(page.IsChanged());

    Select(1);
    EXPECT_TRUE(page.GetRemoveButton()->isEnabled());
    PressDelete();
    EXPECT_EQ(page.GetChannels(), (Texts{"http://fixed/rss"}));
    // With the last own channel gone the property is saved as an empty text, not as the fixed
    // channel still listed.
    page.Exchange(true);
    EXPECT_EQ(OwnRss(), "");
    EXPECT_EQ(m_reloads, 1);
}

// The list ends as it began, yet one restart is expected: the page remembers that it was edited
// and does not compare the lists at the save.
TEST_F(PreferencesNewsTest, AddThenRemoveStillRestartsTheReader)
{
    PreferencesNews& page = Open("http://fixed/rss", "http://own/feed", true);
    Type("http://new/feed");
    page.OnAdd();
    EXPECT_TRUE(page.GetRemoveButton()->isEnabled());
    // After "Add" the field still holds the new address, so "Remove" takes that entry without a
    // selection.
    page.OnRemove();
    EXPECT_EQ(page.GetChannels(), (Texts{"http://fixed/rss", "http://own/feed"}));
    EXPECT_TRUE(page.GetAddress()->text().isEmpty());
    page.Exchange(true);
    EXPECT_EQ(OwnRss(), "http://own/feed");
    EXPECT_EQ(m_reloads, 1);
}

// The two blanks between the addresses are the proof: a save that split and joined the list again
// would leave one.
TEST_F(PreferencesNewsTest, UnchangedListIsKeptWithoutRestart)
{
    PreferencesNews& page = Open("http://fixed/rss", "http://own/1  http://own/2", true);
    page.Exchange(true);
    EXPECT_EQ(OwnRss(), "http://own/1  http://own/2");
    EXPECT_EQ(m_reloads, 0);
}

// The list shows each channel once; what it does not show of the stored list (an own channel
// the account also lists, another case of an own one, an address it cannot show as stored)
// survives OK on a page left as it was, and a change of other entries.
TEST_F(PreferencesNewsTest, OkKeepsStoredChannelsTheOperatorDidNotChange)
{
    struct Case
    {
        std::string name;
        std::string stored;
    };
    std::vector<Case> cases = {
        {"AlsoFixed", "http://own/feed http://fixed/rss"},
        {"FixedInOtherCase", "HTTP://FIXED/RSS http://own/feed"},
        {"OtherCase", "http://own/feed http://Own/Feed"},
    };
    // Each difficult text follows a plain address, so the list holds one entry the page can show
    // and one it may not.
    for (const test::HostileText& row : test::HostileTexts())
        cases.push_back({row.name, "http://own/feed " + row.text});

    // One thing the operator does between load and OK. The two flags say what it means for the
    // stored text: whether the leading gone channel stays and whether the new one is appended.
    struct Edit
    {
        const char* name;
        std::function<void()> apply;
        bool goneKept;
        bool newAdded;
    };
    // The lambdas reach the page through m_page when they run, so the same edits work on the page
    // each round opens.
    const Edit edits[] = {
        {"LeftAsItWas", [] {}, true, false},
        {"Browsed", [this] { Select(m_page->GetList()->count() - 1); }, true, false},
        {"AddedThenRemoved",
         [this] {
             Type("http://new/feed");
             m_page->OnAdd();
             m_page->OnRemove();
         },
         true, false},
        {"Added",
         [this] {
             Type("http://new/feed");
             m_page->OnAdd();
         },
         true, true},
        {"OtherRemoved",
         [this] {
             Type("http://gone/feed");
             m_page->OnRemove();
         },
         false, false},
    };
    for (const Case& c : cases) {
        for (const Edit& edit : edits) {
            SCOPED_TRACE(c.name + " " + edit.name);
            PreferencesNews& page = Open("http://fixed/rss", "http://gone/feed " + c.stored, true);
            edit.apply();
            page.Exchange(true);
            const std::string expected = (edit.goneKept ? "http://gone/feed " : "") + c.stored +
                                         (edit.newAdded ? " http://new/feed" : "");
            // Compared with == inside EXPECT_TRUE so that a failure prints at most 200 bytes of
            // the text rather than both whole strings.
            EXPECT_TRUE(OwnRss() == expected)
                << "stored as " << ::testing::PrintToString(OwnRss().substr(0, 200));
            m_page.reset();
        }
    }
}

// A channel the operator removed and added back in another case is stored as added: the
// stored twins of the entry that went go with it; what else is stored stays as it was.
TEST_F(PreferencesNewsTest, OkStoresAChannelAddedBackInAnotherCase)
{
    // removed and added are typed in turn, in that order; expected is the whole stored text after
    // the save.
    struct Case
    {
        std::string name;
        std::string stored;
        std::string removed;
        std::string added;
        std::string expected;
    };
    std::vector<Case> cases = {
        {"OwnCaseChanged", "http://own/Feed", "http://own/Feed", "http://own/feed",
         "http://own/feed"},
        {"OneOfTwoCasesKept", "http://own/feed http://Own/Feed", "http://own/feed",
         "http://Own/Feed", "http://Own/Feed"},
    };
    for (const test::HostileText& row : test::HostileTexts())
        cases.push_back({row.name, row.text + " http://own/Feed", "http://own/Feed",
                         "http://own/feed", row.text + " http://own/feed"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreferencesNews& page = Open("http://fixed/rss", c.stored, true);
        Type(c.removed);
        page.OnRemove();
        Type(c.added);
        page.OnAdd();
        page.Exchange(true);
        EXPECT_TRUE(OwnRss() == c.expected)
            << "stored as " << ::testing::PrintToString(OwnRss().substr(0, 200));
        m_page.reset();
    }
}

// "Default Settings" loads the page again; a channel added before it is still listed and OK
// stores it.
TEST_F(PreferencesNewsTest, ChannelAddedBeforeASecondLoadIsStored)
{
    PreferencesNews& page = Open("http://fixed/rss", "http://own/feed", true);
    Type("http://new/feed");
    page.OnAdd();
    // A load without a save in between must keep the pending channel, merging it with what is
    // stored rather than starting over.
    page.Exchange(false);
    ASSERT_EQ(page.GetChannels(),
              (Texts{"http://fixed/rss", "http://own/feed", "http://new/feed"}));
    page.Exchange(true);
    EXPECT_EQ(OwnRss(), "http://own/feed http://new/feed");
}

// No row is selected here: the typed address alone picks the entry, ignoring case, and an address
// not in the list turns the button off again.
TEST_F(PreferencesNewsTest, RemoveFollowsTheAddressField)
{
    PreferencesNews& page = Open("", "http://own/1 http://own/2", true);
    Type("HTTP://OWN/2");
    EXPECT_TRUE(page.GetRemoveButton()->isEnabled());
    page.OnRemove();
    EXPECT_EQ(page.GetChannels(), (Texts{"http://own/1"}));
    Type("http://unknown");
    EXPECT_FALSE(page.GetRemoveButton()->isEnabled());
}

// The widgets are disabled, but the handlers are called all the same, so the missing right has to
// be honoured in them too.
TEST_F(PreferencesNewsTest, WithoutModifyNothingIsEditedOrWritten)
{
    PreferencesNews& page = Open("http://fixed/rss", "http://own/feed", false);
    EXPECT_FALSE(page.GetAddButton()->isEnabled());
    EXPECT_FALSE(page.GetList()->isEnabled());
    EXPECT_FALSE(page.GetAddress()->isEnabled());
    Type("http://new/feed");
    page.OnAdd();
    Select(1);
    PressDelete();
    EXPECT_EQ(page.GetChannels(), (Texts{"http://fixed/rss", "http://own/feed"}));
    // The property is swapped for a marker after the load; a save that wrote the same list back
    // would otherwise look like no save.
    GetRizerodStore().SetMyProperty("rss", "untouched");
    page.Exchange(true);
    EXPECT_EQ(OwnRss(), "untouched");
    EXPECT_EQ(m_reloads, 0);
}

// The own channels are kept by the server: saved while the session is not ready, a change
// reaches only the local copy and the page names itself for the window's message; an
// unchanged list or a ready session names nothing.
TEST_F(PreferencesNewsTest, AChangeSavedWithoutSessionIsNotedForTheOperator)
{
    // added is null when the round edits nothing; noted is the list of labels the save must leave
    // in the collection.
    struct Case
    {
        const char* name;
        bool sessionReady;
        const char* added;
        Texts noted;
    };
    const Case cases[] = {
        {"AddedOffline", false, "http://new/feed", Texts{LoadResString(35211)}},
        {"UnchangedOffline", false, nullptr, Texts{}},
        {"AddedWithSessionReady", true, "http://new/feed", Texts{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreferencesNews& page = Open("http://fixed/rss", "http://own/feed", true);
        GetSessionContext().sessionReady = c.sessionReady;
        if (c.added) {
            Type(c.added);
            page.OnAdd();
        }
        Texts noted;
        {
            // The collection has to exist while the save runs, and its labels are taken out before
            // the block ends it.
            ServerKeptCollection collection;
            page.Exchange(true);
            noted = collection.GetLabels();
        }
        // TearDown does not reset this flag, so it is put back here for the tests that follow.
        GetSessionContext().sessionReady = false;
        EXPECT_EQ(noted, c.noted);
        if (!c.sessionReady) {
            EXPECT_EQ(OwnRss(), c.added ? "http://own/feed http://new/feed" : "http://own/feed");
        }
    }
}

} // namespace
