// The main view's web panels as a sign-in against the scripted test server leaves them: the
// own contact's "panel" properties arrive through the line protocol, and the view built
// from them has one tab per stored panel.

#include "shell/ui/zentravo_view.h"

#include "administration/rights_manager.h"
#include "administration/ui/web_forms_dlg.h"
#include "contacts/rizerod_store.h"
#include "controls/web_browser.h"
#include "core/texts.h"
#include "conversations/ui/web_browser_dlg.h"
#include "platform/ui/webengine_setup.h"
#include "server/session_context.h"
#include "shell/ui/window_ports.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"
#include "tests/testserver/sign_in_fixture.h"
#include "testserver/server_replies.h"
#include "testserver/test_server.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QWidget>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace vexlo;
using testserver::ProcTable;
using testserver::TestServer;

namespace {

[[maybe_unused]] const bool g_webEnginePrepared = [] {
    platform::ui::AddChromiumFlag("--no-sandbox");
    platform::ui::PrepareWebEngine();
    return true;
}();

constexpr const char* kLogin = "op@example.com";

// Whether the browser module is mapped into this process (asked without loading it).
bool BrowserModuleLoaded()
{
    void* handle = dlopen(GetWebBrowserModulePath().c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

class ViewSignInTest : public test::SignInFixture
{
protected:
    static void SetUpTestSuite() { test::EnsureQApplication(); }

    void TearDown() override
    {
        SetWebFormEditor(nullptr);
        WebFormDlg::Runner() = [](WebFormDlg& dialog) { return dialog.DoModal(); };
        GetRightsManager().ClearRights();
        SignInFixture::TearDown();
    }

    // The server's account from now on: its operator keeps the panels (id, value).
    static void ServePanels(TestServer& server,
                            const std::vector<std::pair<int, std::string>>& panels)
    {
        ProcTable dictionary{{{"1", "ZENTRAVO", "im", "$"}, {"4", "name", "text", "$"}}};
        ProcTable profile{{{"c1", "1", kLogin}, {"c1", "4", "Olga"}}, 3};
        for (const auto& [id, value] : panels) {
            const std::string key = std::to_string(100 + id % 100);
            dictionary.rows.push_back({key, "panel" + std::to_string(id), "private", "$"});
            profile.rows.push_back({"c1", key, value});
        }
        server.Always(testserver::ProcRule("getRizerodDictionary", dictionary));
        server.Always(testserver::ProcRule("getMyProfile", profile));
    }

    // Signs in to an account whose operator keeps the panels (id, value).
    bool SignInWithPanels(const std::vector<std::pair<int, std::string>>& panels)
    {
        StartServer([&](TestServer& server) {
            server.Always(testserver::When("VAZO0084C").Reply("VAZO0084R^{1}^0^0^0"));
            server.Always(testserver::LoginRule());
            ServePanels(server, panels);
            server.Always(
                testserver::ProcRule("getRizerodList", ProcTable{{{"c1", "1", kLogin}}, 3}));
            server.Always(testserver::NotifyRule(0));
            // A new panel's private entry: the server names its key, then the value follows.
            server.Always(testserver::ProcRule("addDictionaryEntry", ProcTable{{{"200"}}, 1, 1}));
        });
        UseProfile(kLogin);
        return SignIn() && WaitUntil([] { return GetSessionContext().sessionReady; });
    }
};

TEST_F(ViewSignInTest, ProfilePanelsBecomeTabsAndANewPanelTakesTheNextId)
{
    const std::string body = "<h1>A &amp; B</h1>\r\n<p>second line</p>\r\n<p>third - line</p>";
    ASSERT_TRUE(SignInWithPanels({{33305, FormatWebPanel(33305, "A & B", body)},
                                  {33302, FormatWebPanel(33302, "Two", "<p>2</p>")},
                                  {33303, FormatWebPanel(33303, "", "")}}));

    CZENTRAVOView view;
    view.LoadWebPanels();
    FullTabControl& tabs = view.GetTabControl();
    ASSERT_EQ(tabs.count(), 7);
    EXPECT_EQ(tabs.GetTabKey(5), 33305);
    EXPECT_EQ(tabs.GetCaption(5), QStringLiteral("A & B"));
    EXPECT_EQ(tabs.GetTabKey(6), 33302);
    EXPECT_EQ(tabs.GetCaption(6), QStringLiteral("Two"));
    EXPECT_EQ(tabs.FindTab(33303), -1);
    ASSERT_NE(view.FindWebPanel(33305), nullptr);
    EXPECT_EQ(view.FindWebPanel(33305)->GetText(), body);
    EXPECT_EQ(view.GetLastPanelId(), 33305);

    SetWebFormEditor([](QWidget*, const WebForm&) -> std::optional<WebForm> {
        return WebForm{"Added", "<p>new</p>"};
    });
    ASSERT_TRUE(view.AddWebPanel());
    EXPECT_EQ(view.GetLastPanelId(), 33306);
    EXPECT_EQ(tabs.GetTabKey(tabs.count() - 1), 33306);
    EXPECT_TRUE(WaitUntil(
        [] { return ParseWebPanel(GetRizerodStore().GetMyProperty("panel33306")).has_value(); }));
}

TEST_F(ViewSignInTest, LoadedIdsRaiseTheLastIdAndANewPanelTakesTheNext)
{
    ASSERT_TRUE(SignInWithPanels({{33305, FormatWebPanel(33305, "Five", "<p>5</p>")},
                                  {33302, FormatWebPanel(33302, "Two", "<p>2</p>")},
                                  {33303, FormatWebPanel(33303, "", "")}})); // removed earlier
    std::vector<WebForm> asked;
    SetWebFormEditor([&](QWidget*, const WebForm& form) -> std::optional<WebForm> {
        asked.push_back(form);
        return WebForm{"New", "<p>new</p>"};
    });
    CZENTRAVOView view;
    std::vector<int> synced;
    view.SetTabClickHandler([&](int key) { synced.push_back(key); });
    view.LoadWebPanels();
    FullTabControl& tabs = view.GetTabControl();
    EXPECT_EQ(view.GetLastPanelId(), 33305);
    EXPECT_EQ(tabs.count(), 7);
    EXPECT_NE(view.FindWebPanel(33305), nullptr);
    EXPECT_NE(view.FindWebPanel(33302), nullptr);
    EXPECT_EQ(view.FindWebPanel(33303), nullptr);

    ASSERT_TRUE(view.AddWebPanel());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].name.empty());
    EXPECT_EQ(view.GetLastPanelId(), 33306);
    EXPECT_EQ(tabs.GetTabKey(tabs.count() - 1), 33306);
    EXPECT_EQ(tabs.GetTabKey(tabs.currentIndex()), 33306);
    EXPECT_EQ(synced, std::vector<int>{33306});
    // A new panel's entry is named by the server first; its value follows.
    ASSERT_TRUE(WaitUntil(
        [] { return ParseWebPanel(GetRizerodStore().GetMyProperty("panel33306")).has_value(); }));
    const std::optional<StoredWebPanel> stored =
        ParseWebPanel(GetRizerodStore().GetMyProperty("panel33306"));
    EXPECT_EQ(stored->name, "New");
    EXPECT_EQ(stored->body, "<p>new</p>");

    std::map<int, std::string> captions;
    view.GetWebPanelCaptions(captions);
    EXPECT_EQ(captions,
              (std::map<int, std::string>{{33302, "Two"}, {33305, "Five"}, {33306, "New"}}));
}

TEST_F(ViewSignInTest, EditingUpdatesTheTabThePageAndTheStoredPanel)
{
    ASSERT_TRUE(SignInWithPanels({{33301, FormatWebPanel(33301, "Old", "<p>old</p>")}}));
    CZENTRAVOView view;
    view.LoadWebPanels();
    std::vector<WebForm> asked;
    SetWebFormEditor([&](QWidget*, const WebForm& form) -> std::optional<WebForm> {
        asked.push_back(form);
        return WebForm{"Renamed & new", "<p>new</p>\r\n<p>line</p>"};
    });
    ASSERT_TRUE(view.EditWebPanel(33301));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].name, "Old");
    EXPECT_EQ(asked[0].text, "<p>old</p>");
    FullTabControl& tabs = view.GetTabControl();
    EXPECT_EQ(tabs.GetCaption(tabs.FindTab(33301)), QStringLiteral("Renamed & new"));
    EXPECT_EQ(view.FindWebPanel(33301)->GetText(), "<p>new</p>\r\n<p>line</p>");
    const std::optional<StoredWebPanel> stored =
        ParseWebPanel(GetRizerodStore().GetMyProperty("panel33301"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->name, "Renamed & new");
    EXPECT_EQ(stored->body, "<p>new</p>\r\n<p>line</p>");
}

// A form's name is the server's text: the form window changing only the HTML stores the name
// again with the very bytes the own contact held. Besides the outside texts, a name whose
// character reference the XML reader turns into bytes that are no UTF-8 (the line itself
// arrives as UTF-8): a surrogate's, or a number's above the last character.
TEST_F(ViewSignInTest, EditingOnlyTheHtmlStoresTheNameAsItCame)
{
    std::vector<std::string> labels;
    std::vector<std::pair<int, std::string>> panels;
    for (const test::HostileText& row : test::HostileTexts()) {
        const int id = 33301 + static_cast<int>(panels.size());
        labels.push_back(row.name);
        panels.push_back({id, FormatWebPanel(id, row.text, "<p>old</p>")});
    }
    for (const auto& [label, name] :
         {std::pair{"LoneSurrogateReference", "bad &#xD800; end"},
          std::pair{"ReferenceAboveTheLastCharacter", "bad &#x110000; &#xFFFFFFFF; end"}}) {
        const int referenceId = 33301 + static_cast<int>(panels.size());
        std::string reference = FormatWebPanel(referenceId, "NAME", "<p>old</p>");
        reference.replace(reference.find("NAME"), 4, name);
        labels.push_back(label);
        panels.push_back({referenceId, reference});
    }
    ASSERT_TRUE(SignInWithPanels(panels));
    GetRightsManager().SetRight("APPLICATION_OBJ_MANAGE_PANEL", "1");
    CZENTRAVOView view;
    view.LoadWebPanels();
    // The form window as the console installs it; the operator changes only the HTML.
    SetWebFormEditor(&EditWebFormInWindow);
    WebFormDlg::Runner() = [](WebFormDlg& dialog) {
        dialog.OnInitDialog();
        dialog.GetHtmlEdit()->setPlainText(QStringLiteral("<p>new</p>"));
        dialog.OnOK();
        return dialog.result();
    };
    for (std::size_t i = 0; i < panels.size(); ++i) {
        SCOPED_TRACE(labels[i]);
        const int id = panels[i].first;
        const std::string record = "panel" + std::to_string(id);
        const std::optional<StoredWebPanel> before =
            ParseWebPanel(GetRizerodStore().GetMyProperty(record));
        ASSERT_TRUE(before.has_value());
        ASSERT_NE(view.FindWebPanel(id), nullptr);
        ASSERT_TRUE(view.EditWebPanel(id));
        const std::optional<StoredWebPanel> stored =
            ParseWebPanel(GetRizerodStore().GetMyProperty(record));
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->name, before->name);
        EXPECT_EQ(stored->body, "<p>new</p>");
        std::map<int, std::string> listed;
        view.GetWebPanelCaptions(listed);
        EXPECT_EQ(listed[id], before->name);
    }
}

TEST_F(ViewSignInTest, RemovedPanelIsStoredEmptyAndSkippedAtTheNextSignIn)
{
    ASSERT_TRUE(SignInWithPanels({{33301, FormatWebPanel(33301, "Keep", "<p>k</p>")},
                                  {33302, FormatWebPanel(33302, "Drop", "<p>d</p>")}}));
    CZENTRAVOView view;
    view.LoadWebPanels();
    ASSERT_TRUE(view.RemoveWebPanel(33302));
    EXPECT_FALSE(view.RemoveWebPanel(33302));
    EXPECT_EQ(view.GetTabControl().FindTab(33302), -1);
    EXPECT_FALSE(ParseWebPanel(GetRizerodStore().GetMyProperty("panel33302")).has_value());

    // The next sign-in: every panel goes, the ids start again, the store is read again.
    view.RemoveAllWebPanels();
    EXPECT_EQ(view.GetLastPanelId(), CZENTRAVOView::kFirstPanelId);
    EXPECT_EQ(view.GetTabControl().count(), 5);
    EXPECT_EQ(view.GetTabControl().currentIndex(), 1);
    view.LoadWebPanels();
    EXPECT_NE(view.FindWebPanel(33301), nullptr);
    EXPECT_EQ(view.FindWebPanel(33302), nullptr);
    EXPECT_EQ(view.GetTabControl().FindTab(33302), -1);
    EXPECT_EQ(view.GetLastPanelId(), 33301);
}

// A record kept under another name than the id inside it (a colleague's tool, an older
// console) is changed and removed where it is kept: no second record is made beside it, and
// the next sign-in shows the panel as it was left.
TEST_F(ViewSignInTest, APanelIsChangedAndRemovedInTheRecordItWasReadFrom)
{
    ASSERT_TRUE(SignInWithPanels({{33307, FormatWebPanel(33301, "Edited", "<p>old</p>")},
                                  {33308, FormatWebPanel(33302, "Removed", "<p>old</p>")}}));
    CZENTRAVOView view;
    view.LoadWebPanels();
    ASSERT_NE(view.FindWebPanel(33301), nullptr);
    ASSERT_NE(view.FindWebPanel(33302), nullptr);
    SetWebFormEditor([](QWidget*, const WebForm&) -> std::optional<WebForm> {
        return WebForm{"New", "<p>new</p>"};
    });
    ASSERT_TRUE(view.EditWebPanel(33301));
    ASSERT_TRUE(view.RemoveWebPanel(33302));

    RizerodStore& store = GetRizerodStore();
    for (const char* made : {"panel33301", "panel33302"})
        EXPECT_EQ(store.GetMyProperty(made), "") << made;
    const std::optional<StoredWebPanel> edited = ParseWebPanel(store.GetMyProperty("panel33307"));
    ASSERT_TRUE(edited.has_value());
    EXPECT_EQ(edited->id, 33301);
    EXPECT_EQ(edited->name, "New");
    EXPECT_EQ(edited->body, "<p>new</p>");
    EXPECT_FALSE(ParseWebPanel(store.GetMyProperty("panel33308")).has_value());

    // The next sign-in reads the panels again.
    view.RemoveAllWebPanels();
    view.LoadWebPanels();
    WebBrowserDlg* page = view.FindWebPanel(33301);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetText(), "<p>new</p>");
    FullTabControl& tabs = view.GetTabControl();
    EXPECT_EQ(tabs.GetCaption(tabs.FindTab(33301)), QStringLiteral("New"));
    EXPECT_EQ(view.FindWebPanel(33302), nullptr);
}

// A panel the server could not get is not kept: added, changed or removed with the link
// broken under a session that still counts as ready (the form window was open), or with the
// link known to be down, the view stays as the server has it and the operator is told.
TEST_F(ViewSignInTest, PanelsTheServerCouldNotGetStayAsTheServerHasThem)
{
    ASSERT_TRUE(SignInWithPanels({{33302, FormatWebPanel(33302, "Two", "<p>2</p>")}}));
    CZENTRAVOView view;
    view.LoadWebPanels();
    FullTabControl& tabs = view.GetTabControl();
    const int count = tabs.count();
    const std::string stored = GetRizerodStore().GetMyProperty("panel33302");
    SetWebFormEditor([](QWidget*, const WebForm&) -> std::optional<WebForm> {
        return WebForm{"Changed", "<p>changed</p>"};
    });
    DisconnectServer();
    ASSERT_TRUE(WaitUntil([] { return !GetSessionContext().signedIn; }));
    for (const bool stillReady : {true, false}) {
        SCOPED_TRACE(stillReady ? "the link broke under the session" : "the link is down");
        GetSessionContext().sessionReady = stillReady;
        const std::size_t told = m_boxes.Texts().size();
        EXPECT_FALSE(view.AddWebPanel());
        EXPECT_FALSE(view.EditWebPanel(33302));
        EXPECT_FALSE(view.RemoveWebPanel(33302));
        EXPECT_EQ(tabs.count(), count);
        EXPECT_EQ(view.GetLastPanelId(), 33302);
        EXPECT_EQ(tabs.FindTab(33303), -1);
        ASSERT_GE(tabs.FindTab(33302), 0);
        EXPECT_EQ(tabs.GetCaption(tabs.FindTab(33302)), QStringLiteral("Two"));
        ASSERT_NE(view.FindWebPanel(33302), nullptr);
        EXPECT_EQ(view.FindWebPanel(33302)->GetText(), "<p>2</p>");
        EXPECT_EQ(GetRizerodStore().GetMyProperty("panel33302"), stored);
        EXPECT_EQ(GetRizerodStore().GetMyProperty("panel33303"), "");
        const std::vector<std::string> texts = m_boxes.Texts();
        ASSERT_GE(texts.size(), told);
        EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(told),
                                           texts.end()),
                  (std::vector<std::string>{LoadResString(61644), LoadResString(61644),
                                            LoadResString(61637)}));
    }
}

// A reconnection without a sign-out keeps the panels shown and reads the own contact again,
// with a panel stored meanwhile from another console of the same operator under the id that
// follows the view's last one. A new panel goes above it: the panels the server holds stay as
// they are, and the view still shows its own.
TEST_F(ViewSignInTest, ANewPanelAfterAReconnectionLeavesThePanelsReadAgainAlone)
{
    const std::string one = FormatWebPanel(33301, "One", "<p>1</p>");
    const std::string other = FormatWebPanel(33302, "From elsewhere", "<p>kept</p>");
    ASSERT_TRUE(SignInWithPanels({{33301, one}}));
    CZENTRAVOView view;
    view.LoadWebPanels();
    ASSERT_EQ(view.GetLastPanelId(), 33301);

    ServePanels(*m_server, {{33301, one}, {33302, other}});
    DisconnectServer();
    ASSERT_TRUE(WaitUntil([] { return !GetSessionContext().signedIn; }));
    ASSERT_FALSE(GetSessionContext().signedOut);
    ASSERT_TRUE(GetSessionContext().SignIn(false, false));
    ASSERT_TRUE(WaitUntil([this] { return m_frame.sessionsReady == 2; }));
    ASSERT_EQ(GetRizerodStore().GetMyProperty("panel33302"), other);
    const std::size_t receivedBefore = m_server->GetReceivedLines().size();

    SetWebFormEditor([](QWidget*, const WebForm&) -> std::optional<WebForm> {
        return WebForm{"New", "<p>new</p>"};
    });
    ASSERT_TRUE(view.AddWebPanel());
    FullTabControl& tabs = view.GetTabControl();
    EXPECT_EQ(view.GetLastPanelId(), 33303);
    EXPECT_EQ(tabs.GetTabKey(tabs.count() - 1), 33303);
    // The entries the server was asked to set since: the new panel's only (the one it named).
    const auto keysSet = [&] {
        std::vector<std::string> keys;
        const std::vector<std::string> lines = m_server->GetReceivedLines();
        const std::string call = "^setRizerodProperty^c1^";
        for (std::size_t i = receivedBefore; i < lines.size(); ++i) {
            if (const std::size_t at = lines[i].find(call); at != std::string::npos) {
                const std::size_t key = at + call.size();
                keys.push_back(lines[i].substr(key, lines[i].find('^', key) - key));
            }
        }
        return keys;
    };
    ASSERT_TRUE(WaitUntil([&] { return !keysSet().empty(); }));
    EXPECT_EQ(keysSet(), std::vector<std::string>{"200"});
    EXPECT_TRUE(WaitUntil(
        [] { return ParseWebPanel(GetRizerodStore().GetMyProperty("panel33303")).has_value(); }));
    EXPECT_EQ(GetRizerodStore().GetMyProperty("panel33302"), other);
    EXPECT_EQ(GetRizerodStore().GetMyProperty("panel33301"), one);
    std::map<int, std::string> captions;
    view.GetWebPanelCaptions(captions);
    EXPECT_EQ(captions, (std::map<int, std::string>{{33301, "One"}, {33303, "New"}}));
}

// A stored panel with the largest id there is leaves no id above it: a new panel is refused
// and the operator told, whether the panel was read before the form opened or while it was
// open (a reconnection reads the panels again); nothing is stored, no tab is added, the
// panels keep their ids.
TEST_F(ViewSignInTest, APanelWithTheLargestIdLeavesNoneForANewPanel)
{
    constexpr int kLargest = std::numeric_limits<int>::max();
    const std::string top = FormatWebPanel(kLargest, "Top", "<p>top</p>");
    ASSERT_TRUE(
        SignInWithPanels({{33302, FormatWebPanel(33302, "Two", "<p>2</p>")}, {kLargest, top}}));
    CZENTRAVOView view;
    FullTabControl& tabs = view.GetTabControl();
    struct Case
    {
        const char* when;
        bool readWhileFormOpen;
        int formsAsked;
    };
    for (const Case& c :
         {Case{"read before the form", false, 0}, Case{"read while the form was open", true, 1}}) {
        SCOPED_TRACE(c.when);
        view.RemoveAllWebPanels();
        if (!c.readWhileFormOpen)
            view.LoadWebPanels();
        int asked = 0;
        SetWebFormEditor([&](QWidget*, const WebForm&) -> std::optional<WebForm> {
            ++asked;
            view.LoadWebPanels();
            return WebForm{"New", "<p>new</p>"};
        });
        const std::size_t told = m_boxes.Texts().size();
        EXPECT_FALSE(view.AddWebPanel());
        EXPECT_EQ(asked, c.formsAsked);
        const std::vector<std::string> texts = m_boxes.Texts();
        ASSERT_GE(texts.size(), told);
        EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(told),
                                           texts.end()),
                  std::vector<std::string>{LoadResString(61546)});
        EXPECT_EQ(view.GetLastPanelId(), kLargest);
        EXPECT_EQ(tabs.count(), 7);
        std::map<int, std::string> captions;
        view.GetWebPanelCaptions(captions);
        EXPECT_EQ(captions, (std::map<int, std::string>{{33302, "Two"}, {kLargest, "Top"}}));
        EXPECT_EQ(GetRizerodStore().GetMyProperty("panel" + std::to_string(kLargest)), top);
        EXPECT_EQ(GetRizerodStore().GetMyProperty("panel-2147483648"), "");
        EXPECT_EQ(GetRizerodStore().GetMyProperty("panel2147483648"), "");
    }
}

// The session ends while a web form is open: a sign-out removes every panel, and another
// operator's sign-in may bring a panel of the same id. The form, once confirmed, goes to no
// panel and to nobody's profile; signed out, the operator is told it was not stored.
TEST_F(ViewSignInTest, AFormWhoseSessionEndsWhileItIsOpenIsStoredNowhere)
{
    ASSERT_TRUE(SignInWithPanels({{33301, FormatWebPanel(33301, "Old", "<p>old</p>")}}));
    const std::string stored = GetRizerodStore().GetMyProperty("panel33301");
    CZENTRAVOView view;
    FullTabControl& tabs = view.GetTabControl();
    struct Case
    {
        const char* what;
        bool signedInAgain;
    };
    for (const Case& ending : {Case{"signed out", false}, Case{"signed in again", true}}) {
        SCOPED_TRACE(ending.what);
        GetSessionContext().sessionReady = true;
        view.RemoveAllWebPanels();
        view.LoadWebPanels();
        const std::size_t told = m_boxes.Texts().size();
        SetWebFormEditor([&](QWidget*, const WebForm&) -> std::optional<WebForm> {
            view.RemoveAllWebPanels();
            if (ending.signedInAgain)
                view.LoadWebPanels();
            else
                GetSessionContext().sessionReady = false;
            return WebForm{"Changed", "<p>changed</p>"};
        });
        EXPECT_FALSE(view.EditWebPanel(33301));
        EXPECT_FALSE(view.AddWebPanel());
        EXPECT_EQ(GetRizerodStore().GetMyProperty("panel33301"), stored);
        const std::vector<std::string> texts = m_boxes.Texts();
        ASSERT_GE(texts.size(), told);
        const std::vector<std::string> newTexts(texts.begin() + static_cast<std::ptrdiff_t>(told),
                                                texts.end());
        if (ending.signedInAgain) {
            EXPECT_EQ(tabs.count(), 6);
            EXPECT_EQ(view.GetLastPanelId(), 33301);
            ASSERT_GE(tabs.FindTab(33301), 0);
            EXPECT_EQ(tabs.GetCaption(tabs.FindTab(33301)), QStringLiteral("Old"));
            ASSERT_NE(view.FindWebPanel(33301), nullptr);
            EXPECT_EQ(view.FindWebPanel(33301)->GetText(), "<p>old</p>");
            EXPECT_TRUE(newTexts.empty());
        } else {
            EXPECT_EQ(tabs.count(), 5);
            EXPECT_EQ(view.FindWebPanel(33301), nullptr);
            EXPECT_EQ(newTexts,
                      (std::vector<std::string>{LoadResString(61644), LoadResString(61644)}));
        }
    }
}

// The browser engine is mapped into the program with the first browser and stays: a
// sign-in whose operator keeps web panels builds their tabs without it, and the operator's
// opening a panel brings it. The module is loaded once per process, so the sign-in runs in
// a program of its own.
TEST_F(ViewSignInTest, PanelsLoadTheBrowserOnlyWhenTheOperatorOpensOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto fail = [](const char* why) {
                std::fprintf(stderr, "%s\n", why);
                std::exit(1);
            };
            if (BrowserModuleLoaded())
                fail("the browser module was loaded before the sign-in");
            if (!SignInWithPanels({{33301, FormatWebPanel(33301, "Shop", "<p>shop hours</p>")},
                                   {33302, FormatWebPanel(33302, "FAQ", "<p>answers</p>")}}))
                fail("no sign-in");
            QWidget window;
            window.resize(800, 500);
            auto* view = new CZENTRAVOView(&window);
            view->resize(800, 500);
            window.show();
            view->LoadWebPanels();
            // What the sign-in posts after the panels are in has run.
            test::RunQtUntil([] { return false; }, 300);
            WebBrowserDlg* shop = view->FindWebPanel(33301);
            WebBrowserDlg* faq = view->FindWebPanel(33302);
            if (!shop || !faq)
                fail("the panels have no tabs");
            if (BrowserModuleLoaded() || shop->GetBrowser() || faq->GetBrowser())
                fail("panels nobody opened loaded the browser");

            view->ShowTab(33301, true);
            WebBrowser* browser = shop->GetBrowser();
            if (!browser || !BrowserModuleLoaded())
                fail("the opened panel has no browser");
            if (faq->GetBrowser())
                fail("the panel still hidden made a browser");
            int answers = 0;
            bool found = false;
            test::RunQtUntil([&] {
                if (browser->HasDocument() && answers == 0) {
                    answers = -1;
                    browser->FindText(QStringLiteral("shop hours"), false, false, [&](bool hit) {
                        found = hit;
                        answers = 1;
                    });
                }
                return answers == 1;
            });
            if (!found)
                fail("the opened panel does not show its page");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
