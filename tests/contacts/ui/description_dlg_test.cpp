#include "contacts/ui/description_dlg.h"

#include "contacts/rizerod_store.h"
#include "core/chat_database.h"
#include "core/message_box.h"
#include "core/texts.h"
#include "server/proc_manager.h"
#include "server/session_context.h"
#include "testserver/contacts_backend.h"
#include "testserver/rights_procedures.h"
#include "tests/support/failing_writes.h"
#include "tests/support/qt_app.h"
#include "tests/support/recorded_boxes.h"
#include "tests/support/temp_home.h"
#include "tests/testserver/sign_in_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace vexlo;

namespace {

std::vector<std::string> Remembered()
{
    std::vector<std::string> values;
    GetStoredValues(kStatusDescriptions, values, GetChatsDatabase());
    std::sort(values.begin(), values.end());
    return values;
}

std::vector<std::string> Items(const QComboBox& box)
{
    std::vector<std::string> items;
    for (int at = 0; at < box.count(); ++at)
        items.push_back(box.itemText(at).toStdString());
    return items;
}

class DescriptionDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        // A database of this test's own: the cases run as parallel processes.
        ASSERT_TRUE(ReopenChatsDatabase());
        Forget();
        for (const char* text : {"Lunch", "At a meeting", "Back soon"})
            AddStoredValue(kStatusDescriptions, text, GetChatsDatabase());
    }
    void TearDown() override
    {
        Forget();
        CloseChatsDatabase();
    }
    static void Forget()
    {
        for (const std::string& value : Remembered())
            DeleteStoredValue(kStatusDescriptions, value, GetChatsDatabase());
    }

    test::ScopedXdgHome m_home;
};

TEST_F(DescriptionDlgTest, OpensWithTheTextAndTheRememberedOnesSorted)
{
    DescriptionDlg dialog;
    dialog.text = "Out until 3";
    dialog.OnInitDialog();
    EXPECT_EQ(Items(*dialog.GetTextBox()),
              (std::vector<std::string>{"At a meeting", "Back soon", "Lunch"}));
    EXPECT_EQ(dialog.GetTextBox()->currentText().toStdString(), "Out until 3");
    // Longer texts cannot be typed.
    EXPECT_EQ(dialog.GetTextBox()->lineEdit()->maxLength(), 256);
    dialog.GetTextBox()->lineEdit()->setText(QString(300, QLatin1Char('x')));
    EXPECT_EQ(dialog.GetTextBox()->currentText().size(), 256);
}

TEST_F(DescriptionDlgTest, RemovalsAndTheTextAreStoredOnlyOnOK)
{
    struct Case
    {
        const char* name;
        const char* typed; // after "Remove" of "Lunch"
        bool ok;
        std::vector<std::string> stored;
    };
    const Case cases[] = {
        {"Cancel keeps the removed text", "New one", false, {"At a meeting", "Back soon", "Lunch"}},
        {"OK stores the removal and the new text",
         "New one",
         true,
         {"At a meeting", "Back soon", "New one"}},
        {"OK with a known text stores it once", "Back soon", true, {"At a meeting", "Back soon"}},
        {"OK with an empty text stores nothing", "", true, {"At a meeting", "Back soon"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Forget();
        for (const char* text : {"Lunch", "At a meeting", "Back soon"})
            AddStoredValue(kStatusDescriptions, text, GetChatsDatabase());
        DescriptionDlg dialog;
        dialog.text = "Lunch";
        dialog.OnInitDialog();
        dialog.OnRemove();
        EXPECT_EQ(dialog.GetTextBox()->currentText().toStdString(), "");
        EXPECT_EQ(Items(*dialog.GetTextBox()),
                  (std::vector<std::string>{"At a meeting", "Back soon"}));
        dialog.GetTextBox()->setEditText(QString::fromUtf8(c.typed));
        if (c.ok) {
            dialog.OnOK();
            EXPECT_EQ(dialog.text, c.typed);
        } else {
            dialog.reject();
        }
        EXPECT_EQ(Remembered(), c.stored);
    }
}

// OK on a disk that takes no more: the typed text is used all the same and the operator is
// told that the remembered texts did not change; a text remembered already needs no write.
TEST_F(DescriptionDlgTest, RememberedTextsThatCannotBeStoredAreToldAndTheTextIsUsed)
{
    struct Case
    {
        const char* name;
        bool remove; // "Remove" of "Lunch" first
        const char* typed;
        bool told;
    };
    const Case cases[] = {
        {"a removal and a new text", true, "New one", true},
        {"a new text", false, "New one", true},
        {"a remembered text", false, "Back soon", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::RecordedBoxes boxes;
        SetMessageBoxPresenter(&boxes);
        DescriptionDlg dialog;
        dialog.text = "Lunch";
        dialog.OnInitDialog();
        if (c.remove)
            dialog.OnRemove();
        dialog.GetTextBox()->setEditText(QString::fromUtf8(c.typed));
        {
            const test::FailingWrites full(test::WriteFailure::FullDisk, {}, 0);
            ASSERT_TRUE(full.Applies());
            dialog.OnOK();
        }
        SetMessageBoxPresenter(nullptr);
        EXPECT_EQ(dialog.text, c.typed);
        EXPECT_EQ(Remembered(), (std::vector<std::string>{"At a meeting", "Back soon", "Lunch"}));
        if (!c.told) {
            EXPECT_TRUE(boxes.shown.empty());
            continue;
        }
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, LoadResString(61536));
    }
}

// A network's description as the program keeps it: the own contact's property
// "status_text_<network>" on the scripted test server.
class NetworkDescriptionTest : public test::SignInFixture
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        SignInFixture::SetUp();
        ASSERT_TRUE(ReopenChatsDatabase());
        m_contacts.SetDictionaryEntry("1", "name", "text", "$");
        m_contacts.SetDictionaryEntry("2", "status_text", "private", "$");
        m_contacts.SetDictionaryEntry("3", "status_text_MSN", "private", "$");
        m_contacts.SetDictionaryEntry("4", "ZENTRAVO", "im", "$");
        m_contacts.SetValue("c1", "1", "Me");
        m_contacts.SetValue("c1", "2", "Main text");
        m_contacts.SetValue("c1", "3", "On the road");
        m_contacts.SetValue("c1", "4", kLogin);
        m_contacts.SetOwnId("c1");
        StartServer([this](testserver::TestServer& server) {
            server.Always(testserver::LoginRule());
            server.Always(testserver::ProcRule("getLicenceProperties", testserver::ProcTable{}));
            server.Always(testserver::NotifyRule(0));
            m_rights.Install(server);
            m_contacts.Install(server, false);
        });
        UseProfile(kLogin);
        ASSERT_TRUE(SignIn());
        ASSERT_TRUE(WaitUntil([] { return GetSessionContext().sessionReady; }));
        ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
        ASSERT_EQ(GetRizerodStore().GetMyProperty("status_text_MSN"), "On the road");
    }
    void TearDown() override
    {
        SignInFixture::TearDown();
        CloseChatsDatabase();
    }

    enum class Link { kUp, kBrokeWhileOpen, kDown };

    // What the description window went through once it showed.
    struct Answered
    {
        bool opened = false;
        std::string shown;
    };

    // Answers the description window once it shows: types `typed`, breaks the link first
    // where asked (the program has not heard of it when OK is pressed), then OK or Cancel.
    // Armed also where no window should open, so that one opened in error ends.
    std::unique_ptr<QTimer> AnswerTheWindow(const char* typed, Link link, bool ok,
                                            Answered& answered)
    {
        auto timer = std::make_unique<QTimer>();
        QTimer* raw = timer.get();
        QObject::connect(raw, &QTimer::timeout, [this, raw, typed, link, ok, &answered] {
            auto* dialog = qobject_cast<DescriptionDlg*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            raw->stop();
            answered.opened = true;
            answered.shown = dialog->GetTextBox()->currentText().toStdString();
            dialog->GetTextBox()->setEditText(QString::fromUtf8(typed));
            if (link == Link::kBrokeWhileOpen) {
                DisconnectServer();
                EXPECT_TRUE(WaitUntil([] { return !GetSessionContext().signedIn; }));
                GetSessionContext().sessionReady = true;
            }
            if (ok)
                dialog->OnOK();
            else
                dialog->reject();
        });
        raw->start(5);
        return timer;
    }

    // The boxes shown since `before` of them were: the one that says the description could
    // not be changed, or none.
    void ExpectToldSince(std::size_t before, bool told)
    {
        const std::vector<std::string> texts = m_boxes.Texts();
        EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(before),
                                           texts.end()),
                  told ? std::vector<std::string>{LoadResString(61645)}
                       : std::vector<std::string>{});
    }

    static constexpr const char* kLogin = "op@example.com";
    testserver::ContactsBackend m_contacts;
    testserver::RightsBackend m_rights;
    test::ScopedXdgHome m_home;
};

// Shown from the network's own property, stored there on OK and handed back; Cancel keeps
// both. A text the server cannot get (the link broke while the window was open, or is known
// to be down, when no window opens) is neither kept nor handed back, and the operator is
// told: the network keeps the description the server has.
TEST_F(NetworkDescriptionTest, ANetworksDescriptionIsItsOwnPropertyOnTheServer)
{
    RizerodStore& store = GetRizerodStore();
    struct Case
    {
        const char* name;
        Link link;
        bool ok;
        const char* typed;
        bool result;
        std::string shown;
        std::string handedBack;
        std::string stored;
        bool told;
    };
    const Case cases[] = {
        {"Cancel", Link::kUp, false, "Back at 5", false, "On the road", "untouched", "On the road",
         false},
        {"OK", Link::kUp, true, "Back at 5", true, "On the road", "Back at 5", "Back at 5", false},
        {"OK after the link broke", Link::kBrokeWhileOpen, true, "Back at 6", false, "Back at 5",
         "untouched", "Back at 5", true},
        {"the link down", Link::kDown, true, "Back at 7", false, "", "untouched", "Back at 5",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.link == Link::kDown)
            GetSessionContext().sessionReady = false;
        const std::size_t told = m_boxes.Texts().size();
        Answered answered;
        const auto timer = AnswerTheWindow(c.typed, c.link, c.ok, answered);
        std::string text = "untouched";
        EXPECT_EQ(EditStatusDescription("MSN", text), c.result);
        EXPECT_EQ(answered.opened, c.link != Link::kDown);
        EXPECT_EQ(answered.shown, c.shown);
        EXPECT_EQ(text, c.handedBack);
        EXPECT_EQ(store.GetMyProperty("status_text_MSN"), c.stored);
        if (c.link == Link::kUp) {
            EXPECT_TRUE(WaitUntil([&] { return m_contacts.GetValue("c1", "3") == c.stored; }));
        }
        // The main description is another text.
        EXPECT_EQ(store.GetMyProperty("status_text"), "Main text");
        ExpectToldSince(told, c.told);
    }
    EXPECT_EQ(m_contacts.GetValue("c1", "3"), "Back at 5");
}

// The own description is the own contact's "status_text" on the server, which the next
// sign-in brings back: a text typed while the link is down (it broke while the window was
// open, or was down already, when no window opens) would show here only until then. It is
// neither kept nor reported as set, and the operator is told.
TEST_F(NetworkDescriptionTest, TheOwnDescriptionIsSetOnlyWhereTheServerTakesIt)
{
    RizerodStore& store = GetRizerodStore();
    struct Case
    {
        const char* name;
        Link link;
        bool ok;
        const char* typed;
        bool result;
        std::string stored;
        bool told;
    };
    const Case cases[] = {
        {"Cancel", Link::kUp, false, "Out", false, "Main text", false},
        {"OK", Link::kUp, true, "Out until 3", true, "Out until 3", false},
        {"OK after the link broke", Link::kBrokeWhileOpen, true, "Out until 4", false,
         "Out until 3", true},
        {"the link down", Link::kDown, true, "Out until 5", false, "Out until 3", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.link == Link::kDown)
            GetSessionContext().sessionReady = false;
        const std::size_t told = m_boxes.Texts().size();
        Answered answered;
        const auto timer = AnswerTheWindow(c.typed, c.link, c.ok, answered);
        EXPECT_EQ(EditOwnStatusDescription(nullptr), c.result);
        EXPECT_EQ(answered.opened, c.link != Link::kDown);
        EXPECT_EQ(store.GetMyProperty("status_text"), c.stored);
        if (c.link == Link::kUp) {
            EXPECT_TRUE(WaitUntil([&] { return m_contacts.GetValue("c1", "2") == c.stored; }));
        }
        ExpectToldSince(told, c.told);
    }
    EXPECT_EQ(m_contacts.GetValue("c1", "2"), "Out until 3");
}

} // namespace
