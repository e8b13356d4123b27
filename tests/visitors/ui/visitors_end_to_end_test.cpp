/*
 * Runs the visitor list against a test server: a test signs in, creates the page with the full
 * list, pushes raw protocol lines and checks what they do to rows, popups, sounds and visitor
 * objects. Lines are handled some time after the push, so a check first waits for a condition that
 * shows they were. Visitor states come from the shared VisitorsManager, while waits that need the
 * page to work go through TickUntil. The store and the rights outlive a single test, so the
 * fixture clears them.
 */
#include "controls/markup/markup_text.h"
#include "controls/markup_static.h"
#include "core/settings/notification_settings.h"
#include "shell/ui/info_popup.h"
#include "tests/support/qt_app.h"
#include "tests/support/recording_sound_output.h"
#include "tests/testserver/sign_in_fixture.h"
#include "visitors/ui/visitors_dlg.h"
#include "visitors/visitors_manager.h"

#include <gtest/gtest.h>

#include <QAbstractButton>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace vexlo;
using namespace vexlo::testserver;

namespace {

// Signs the operator in and also stands as the operator in VAZO1006S lines. The chat becomes
// kVisitorChatting only when the two agree; another login there would make the visitor busy.
constexpr const char* kLogin = "op@example.com";

// The visitor lines of the server fill the full list; a double click takes a queued
// visitor, and the server's answer turns her "Chatting".
class VisitorsEndToEndTest : public test::SignInFixture
{
protected:
    void SetUp() override
    {
        // The page and popups are Qt widgets, so the application object has to exist before a test
        // creates them.
        test::EnsureQApplication();
        SignInFixture::SetUp();
        GetSessionContext().communicatorMode = false;
        VisitorsManager::Instance().Clear();
    }
    void TearDown() override
    {
        // The page goes before the store is cleared and the session ends, so that no list is left
        // to react to either.
        page.reset();
        VisitorsManager::Instance().Clear();
        GetRightsManager().ClearRights();
        SignInFixture::TearDown();
    }

    // Runs the page's timer ticks while the main thread waits for the condition.
    bool TickUntil(const std::function<bool()>& condition)
    {
        // Each try ticks before it tests, so the condition sees what that tick brought. The page
        // must already exist, as it is used without a null check.
        return WaitUntil([&] {
            page->OnTick();
            return condition();
        });
    }

    // Null until the test body creates it after signing in.
    std::unique_ptr<FullVisitorsPage> page;
};

TEST_F(VisitorsEndToEndTest, RowsAppearAndADoubleClickTakesTheQueuedVisitor)
{
    StartServer([](TestServer& server) {
        server.Always(LoginRule());
        // One request draws two replies. The second, VAZO1006S, names kLogin as the chat's
        // operator, and that is what turns v1001 to kVisitorChatting.
        server.Always(
            When("VAZO0080C^v1001")
                .Reply("VAZO0080R^v1001^1^$")
                .Reply("VAZO1006S^v1001^Anna^" + std::string(kLogin) + "^$^$^1024^en^1^$^$^$"));
    });
    UseProfile(kLogin);
    ASSERT_TRUE(SignIn());
    GetRightsManager().SetRight("APPLICATION_OBJ_CHAT_SELECTION", "1");
    page = std::make_unique<FullVisitorsPage>();

    // Announces how many records follow. The lists are held until that many have come, so the
    // number must match the two pushes below.
    m_server->Push("VAZO0071R^2");
    // The field after the id is the state code; VAZO1001S lists the visitor as browsing. A "$" is
    // a field without a value.
    m_server->Push("VAZO0007R^v0901^VAZO1001S^a.example^https://shop.example.com/^$^$^$^$^$^$^Tom"
                   "^1^0^1^0^0^$^1^$^$^$^192.0.2.1^$^$^$^$^$^$");
    m_server->Push("VAZO0007R^v1001^VAZO1001S^b.example^https://shop.example.com/^$^$^$^$^$^$^Anna"
                   "^1^0^1^0^0^$^1^$^$^$^192.0.2.2^$^$^$^$^$^$");
    ASSERT_TRUE(TickUntil([&] { return page->GetReport().GetRowCount() == 2; }));

    // VAZO1005S moves her to kVisitorLogging and VAZO1002S on to kVisitorQueued.
    m_server->Push("VAZO1005S^v1001");
    m_server->Push("VAZO1002S^v1001");
    // The state is kept in the store, not in the page, so this wait needs no ticks.
    ASSERT_TRUE(WaitUntil([] {
        const ResourceRef<Visitor> anna = VisitorsManager::Instance().FindVisitor("v1001", false);
        return anna && anna->GetState() == kVisitorQueued;
    }));
    const ResourceRef<Visitor> anna = VisitorsManager::Instance().FindVisitor("v1001", false);
    VisitorRecord* row = page->FindVisitorRow(anna.Get());
    ASSERT_TRUE(row);
    row->OnDoubleClick(nullptr, page.get());
    // Checking the request first separates a double click that sent nothing from an answer that
    // was not applied.
    ASSERT_TRUE(m_server->WaitForCommand(Pattern("VAZO0080C^v1001"), test::kServerGuard));
    ASSERT_TRUE(TickUntil([&] { return anna->GetState() == kVisitorChatting; }));
    EXPECT_EQ(static_cast<StatusRecordItem*>(row->GetItem(0))->GetCode(), kVisitorChatting);
    EXPECT_EQ(row->GetItem(0)->GetGroupCaption(), QStringLiteral("Chatting"));
    // Both visitors still count: being on chat does not take Anna out of the online number.
    EXPECT_EQ(VisitorsDlg::CaptionText(), QStringLiteral("Online Visitors (2)"));
}

// The popup that tells of a queued visitor names her, and its "Accept" takes her as a
// double click on her row does.
TEST_F(VisitorsEndToEndTest, TheQueuedPopupNamesTheVisitorAndAcceptTakesHer)
{
    StartServer([](TestServer& server) {
        server.Always(LoginRule());
        // No VAZO1006S follows here, because the test ends once the request has been sent.
        server.Always(When("VAZO0080C^v1001").Reply("VAZO0080R^v1001^1^$"));
    });
    UseProfile(kLogin);
    ASSERT_TRUE(SignIn());
    SetDefaultNotifications(GetSessionContext().settings);
    GetRightsManager().SetRight("APPLICATION_OBJ_CHAT_SELECTION", "1");
    // Not used by name; it is created before the lines are pushed so that it is in place when the
    // popup is due.
    InfoPopups presenter;
    page = std::make_unique<FullVisitorsPage>();
    m_server->Push("VAZO0071R^1");
    m_server->Push("VAZO0007R^v1001^VAZO1001S^b.example^https://shop.example.com/^$^$^$^$^$^$^Anna"
                   "^1^0^1^0^0^$^1^$^$^$^192.0.2.2^$^$^$^$^$^$");
    ASSERT_TRUE(TickUntil([&] { return page->GetReport().GetRowCount() == 1; }));
    m_server->Push("VAZO1005S^v1001");
    m_server->Push("VAZO1002S^v1001");
    InfoPopup* popup = nullptr;
    ASSERT_TRUE(TickUntil([&popup] {
        const ResourceRef<Visitor> anna = VisitorsManager::Instance().FindVisitor("v1001", false);
        // Set anew on every try and null unless she is queued, so the wait cannot end with a popup
        // from an earlier state.
        popup = anna && anna->GetState() == kVisitorQueued ? anna->GetPopup() : nullptr;
        return popup && popup->IsOpen();
    }));
    auto* body = dynamic_cast<MarkupStatic*>(popup->GetBody());
    ASSERT_NE(body, nullptr);
    std::string shown;
    // A std::function lets the lambda call itself. It walks depth first, a block before its
    // children, and joins the texts without separators.
    std::function<void(const MarkupElement&)> read = [&](const MarkupElement& element) {
        if (const auto* block = dynamic_cast<const MarkupTextBlock*>(&element))
            shown += block->GetShownText();
        for (const auto& child : element.GetChildren())
            read(*child);
    };
    body->UpdateLayout();
    ASSERT_NE(body->GetRoot(), nullptr);
    read(*body->GetRoot());
    // U+2068 and U+2069 isolate the name's writing direction, so a right-to-left name cannot
    // reorder the words around it. Only the start of the text is checked.
    EXPECT_TRUE(shown.starts_with("\u2068Anna\u2069")) << shown;
    ASSERT_NE(popup->GetButton(1), nullptr);
    // Reports a changed button order here; the click below still happens, since EXPECT_EQ does not
    // end the test.
    EXPECT_EQ(popup->GetButton(1)->text(), QStringLiteral("Accept"));
    popup->GetButton(1)->click();
    EXPECT_TRUE(m_server->WaitForCommand(Pattern("VAZO0080C^v1001"), test::kServerGuard));
}

// The server may announce a chat this operator already has a second time: the repeat rings
// no second time, and the visitor's next line does not count the same chat once more.
TEST_F(VisitorsEndToEndTest, AChatAnnouncedAgainRingsAndCountsOnce)
{
    StartServer([](TestServer& server) { server.Always(LoginRule()); });
    UseProfile(kLogin);
    ASSERT_TRUE(SignIn());
    SetDefaultNotifications(GetSessionContext().settings);
    test::RecordingSoundOutput sounds;
    InfoPopups presenter;
    page = std::make_unique<FullVisitorsPage>();
    // Counts every ring since the recorder was made, so the number staying at 1 proves the repeat
    // silent. Comparing the end of the name leaves any folder before it out of account.
    const auto rings = [&sounds] {
        const std::vector<std::string> files = sounds.FileNames();
        return std::count_if(files.begin(), files.end(), [](const std::string& file) {
            return file.ends_with("incoming chat.wav");
        });
    };
    m_server->Push("VAZO0071R^1");
    // VAZO1002S lists Anna as queued from the start.
    m_server->Push("VAZO0007R^v1001^VAZO1002S^b.example^https://shop.example.com/^$^$^$^$^$^$^Anna"
                   "^1^0^1^0^0^$^1^$^$^$^192.0.2.2^$^$^$^$^$^$");
    const std::string onChat =
        "VAZO1006S^v1001^Anna^" + std::string(kLogin) + "^$^$^1024^en^1^$^$^$";
    m_server->Push(onChat);
    ASSERT_TRUE(TickUntil([&] { return rings() == 1; }));
    const ResourceRef<Visitor> anna = VisitorsManager::Instance().FindVisitor("v1001", false);
    ASSERT_TRUE(anna);
    EXPECT_EQ(anna->GetState(), kVisitorChatting);
    // Her first line counts the chat.
    const int chats = anna->chats + 1;
    // The line carries chat group 1024, the same as the announcement.
    m_server->Push("VAZO0006R^v1001^Hello?^Anna^1024^$^1001^1^0");
    ASSERT_TRUE(TickUntil([&] { return anna->chats == chats; }));

    m_server->Push(onChat);
    m_server->Push("VAZO0006R^v1001^Still there?^Anna^1024^$^1001^1^0");
    // A later visitor shows that both were handled.
    m_server->Push("VAZO0007R^v0901^VAZO1002S^a.example^https://shop.example.com/^$^$^$^$^$^$^Tom"
                   "^1^0^1^0^0^$^1^$^$^$^192.0.2.1^$^$^$^$^$^$");
    // A repeat that is rightly ignored changes nothing to wait for. Lines are handled in the order
    // pushed, so v0901 being present means the two before it are done.
    ASSERT_TRUE(TickUntil([] { return VisitorsManager::Instance().HasVisitor("v0901"); }));
    EXPECT_EQ(rings(), 1);
    EXPECT_EQ(anna->GetState(), kVisitorChatting);
    EXPECT_EQ(anna->chats, chats);
}

// With new visitors announced, the server repeating a listed visitor's record announces
// nobody new; the same visitor leaving and coming back is a new arrival.
TEST_F(VisitorsEndToEndTest, OnlyAVisitorWhoArrivesIsAnnouncedAsNew)
{
    StartServer([](TestServer& server) { server.Always(LoginRule()); });
    UseProfile(kLogin);
    ASSERT_TRUE(SignIn());
    SetDefaultNotifications(GetSessionContext().settings);
    // Switches on the notification this test counts, after the defaults are in place.
    GetSessionContext().settings.GetNotifications()["NewWebClient"].enabled = true;
    InfoPopups presenter;
    page = std::make_unique<FullVisitorsPage>();
    const auto shown = [] {
        const std::vector<InfoPopup*> popups = InfoPopup::GetPopups();
        return std::count_if(popups.begin(), popups.end(),
                             [](const InfoPopup* popup) { return popup->IsOpen(); });
    };
    const auto closeAll = [] {
        for (InfoPopup* popup : InfoPopup::GetPopups())
            popup->Close();
    };
    const std::string record =
        "VAZO0007R^v1001^VAZO1001S^b.example^https://shop.example.com/^$^$^$^$^$^$^Anna"
        "^1^0^1^0^0^$^1^$^$^$^192.0.2.2^$^$^$^$^$^$";
    // Each step ends with a visitor that shows it was handled.
    int marker = 0;
    const auto handled = [&] {
        // Each call needs a fresh id, "m1" then "m2": an id already in the store would end the
        // wait at once. The marker's state is VAZO1007S, closed, and the counts below rely on it
        // raising no popup.
        const std::string id = "m" + std::to_string(++marker);
        m_server->Push("VAZO0007R^" + id +
                       "^VAZO1007S^c.example^$^$^$^$^$^$^$^$"
                       "^1^0^1^0^0^$^1^$^$^$^192.0.2.3^$^$^$^$^$^$");
        return TickUntil([&] { return VisitorsManager::Instance().HasVisitor(id); });
    };
    // A count of 0 releases the lists at once, so the record below is not awaited as part of an
    // initial list.
    m_server->Push("VAZO0071R^0");
    m_server->Push(record);
    ASSERT_TRUE(TickUntil([&] { return shown() == 1; }));
    closeAll();
    // The later counts start from zero open popups, so the first one must be gone before the
    // record is repeated.
    ASSERT_TRUE(WaitUntil([&] { return shown() == 0; }));

    m_server->Push(record);
    ASSERT_TRUE(handled());
    EXPECT_EQ(shown(), 0) << "a repeated record";

    m_server->Push("VAZO1009S^v1001");
    m_server->Push(record);
    ASSERT_TRUE(handled());
    // One popup for the return, and none for the markers m1 and m2.
    EXPECT_EQ(shown(), 1) << "the visitor came back";
}

} // namespace
