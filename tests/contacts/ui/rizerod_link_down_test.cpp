// Blocking and unblocking while the link to the server is down: nothing changes, and the
// operator, who was just asked and said yes, is told why.

#include "administration/rights_manager.h"
#include "contacts/rizerod_hooks.h"
#include "contacts/rizerod_store.h"
#include "server/session_context.h"
#include "testserver/contacts_backend.h"
#include "testserver/rights_procedures.h"
#include "tests/support/qt_app.h"
#include "tests/testserver/sign_in_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace vexlo {
namespace {

constexpr const char* kLogin = "op@example.com";
// Dictionary keys.
constexpr const char* kName = "1";
constexpr const char* kNetwork = "2";
constexpr const char* kType = "3";
constexpr const char* kState = "4";
constexpr const char* kGroup = "5";

// Answers "Yes" to every question and keeps every text.
class YesBoxes final : public MessageBoxPresenter
{
public:
    int Show(const MessageBoxRequest& request) override
    {
        texts.push_back(request.text);
        return request.buttons == MB_YESNO ? IDYES : IDOK;
    }
    std::vector<std::string> texts;
};

class RizerodLinkDownTest : public test::SignInFixture
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        SignInFixture::SetUp();
        m_contacts.SetDictionaryEntry(kName, "name", "text", "$");
        m_contacts.SetDictionaryEntry(kNetwork, "ZENTRAVO", "im", "$");
        m_contacts.SetDictionaryEntry(kType, "type", "system", "$");
        m_contacts.SetDictionaryEntry(kState, "state", "text", "$");
        for (const auto& [id, name, state] : {std::array<const char*, 3>{"c1", "Olga", "normal"},
                                              {"c2", "Bob", "normal"},
                                              {"c3", "Hanna", "normal"},
                                              {"c4", "Dora", "banned"}}) {
            m_contacts.SetValue(id, kName, name);
            m_contacts.SetValue(id, kType, "normal");
            m_contacts.SetValue(id, kState, state);
        }
        m_contacts.SetDictionaryEntry(kGroup, "group", "group", "$");
        m_contacts.SetValue("c2", kGroup, "Sales");
        m_contacts.SetValue("c1", kNetwork, kLogin);
        m_contacts.SetOwnId("c1");
        m_contacts.SetOwner("c3", kLogin);
        m_contacts.SetOwner("c4", kLogin);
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
        ASSERT_TRUE(WaitUntil([] { return GetRizerodStore().HasRizerod("c4"); }));
        ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
        DisconnectServer();
        ASSERT_TRUE(WaitUntil([] { return !GetSessionContext().signedIn; }));
        // The session still counts as ready: the link broke under it.
        GetSessionContext().sessionReady = true;
        for (const char* right :
             {"APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS", "APPLICATION_OBJ_EDIT_SHARED_RIZERODS",
              "APPLICATION_OBJ_BAN_BUDDY"})
            GetRightsManager().SetRight(right, "1");
        SetMessageBoxPresenter(&m_boxes);
    }

    void TearDown() override
    {
        SetBanListWindow({});
        SetMetaRizerodWindow({});
        SetConferenceEntryWindow({});
        SetGroupWindow({});
        SetMessageBoxPresenter(nullptr);
        SignInFixture::TearDown();
    }

    static std::string State(const std::string& id)
    {
        return GetRizerodStore().GetRizerodProperty(id, "state");
    }

    testserver::ContactsBackend m_contacts;
    testserver::RightsBackend m_rights;
    YesBoxes m_boxes;
};

TEST_F(RizerodLinkDownTest, ABlockOrUnblockThatCannotGoOutChangesNothingAndSaysSo)
{
    RizerodStore& store = GetRizerodStore();
    for (const char* id : {"c2", "c4"}) {
        SCOPED_TRACE(id);
        const std::string before = State(id);
        m_boxes.texts.clear();
        EXPECT_FALSE(store.BanRizerod(id, nullptr));
        EXPECT_EQ(State(id), before);
        ASSERT_EQ(m_boxes.texts.size(), 2u) << "the question, then why nothing happened";
        EXPECT_EQ(m_boxes.texts[1].rfind("The contact could not be blocked or unblocked", 0), 0u)
            << m_boxes.texts[1];
    }

    m_boxes.texts.clear();
    store.BanRizerods({"c2", "c3", "c4"}, nullptr);
    EXPECT_EQ(State("c2"), "normal");
    EXPECT_EQ(State("c3"), "normal");
    ASSERT_EQ(m_boxes.texts.size(), 2u);
    EXPECT_EQ(m_boxes.texts[1].rfind("2 of the contacts could not be blocked", 0), 0u)
        << m_boxes.texts[1];
}

// The list of blocked contacts edited while the link is down: nobody is unblocked or blocked,
// and the operator, whose window closed as if it had worked, hears that it did not.
TEST_F(RizerodLinkDownTest, ABlockedListEditedWhileTheLinkIsDownChangesNothingAndSaysSo)
{
    std::vector<std::string> shown;
    SetBanListWindow([&shown](void*, std::vector<std::string>& names) {
        shown = names;
        names = {"Bob"}; // Dora taken off the list, Bob put on it
        return true;
    });
    GetRizerodStore().ManageBlockedRizerods(nullptr);
    EXPECT_EQ(shown, std::vector<std::string>{"Dora"});
    EXPECT_EQ(State("c4"), "banned");
    EXPECT_EQ(State("c2"), "normal");
    ASSERT_EQ(m_boxes.texts.size(), 1u);
    EXPECT_EQ(
        m_boxes.texts[0].rfind("2 of the changes to the blocked contacts could not be made", 0), 0u)
        << m_boxes.texts[0];
}

// Entries merged into a person while the link is down stay as they were, and the operator,
// who said yes to the merge, is told which.
TEST_F(RizerodLinkDownTest, AMergeThatCannotGoOutKeepsTheEntriesAndNamesThem)
{
    RizerodStore& store = GetRizerodStore();
    // Bob has a value Hanna lacks; Dora has nothing Hanna lacks, so only her removal is left.
    store.FindRizerod("c2")->SetProperty(kNetwork, "bob.net");
    SetMetaRizerodWindow([](void*, const std::string&, std::vector<std::string>& chosen) {
        chosen = {"c2", "c4"};
        return true;
    });
    store.CreateMetaRizerod(nullptr, "c3");
    EXPECT_TRUE(store.HasRizerod("c2"));
    EXPECT_TRUE(store.HasRizerod("c4"));
    EXPECT_FALSE(store.IsTemporary("c2"));
    EXPECT_FALSE(store.IsTemporary("c4"));
    EXPECT_EQ(store.GetRizerodProperty("c3", "ZENTRAVO"), "");
    ASSERT_EQ(m_boxes.texts.size(), 2u) << "the question, then which were not merged";
    EXPECT_EQ(m_boxes.texts[1].rfind("\u2068\"Bob\", \"Dora\"\u2069 could not be merged", 0), 0u)
        << m_boxes.texts[1];
}

// A conference entry renamed or added while the link is down: nothing changes, and the operator,
// whose window closed as if it had worked, hears so.
TEST_F(RizerodLinkDownTest, AConferenceEntryThatCannotGoOutSaysSo)
{
    RizerodStore& store = GetRizerodStore();
    store.FindRizerod("c2")->SetProperty(kName, "Sales room");
    SetConferenceEntryWindow([](void*, ConferenceEntryChoice& choice) {
        choice.name = "Sales";
        return true;
    });
    EXPECT_FALSE(store.EditConferenceRizerod("c2", nullptr));
    EXPECT_EQ(store.GetRizerodProperty("c2", "name"), "Sales room");
    ASSERT_EQ(m_boxes.texts.size(), 1u);
    EXPECT_EQ(m_boxes.texts[0].rfind("The conference entry could not be changed", 0), 0u)
        << m_boxes.texts[0];

    const std::size_t contacts = store.GetRizerodIds().size();
    EXPECT_FALSE(store.NewConferenceRizerod(nullptr, "g42", "Standup"));
    EXPECT_EQ(store.GetRizerodIds().size(), contacts);
    ASSERT_EQ(m_boxes.texts.size(), 2u);
    EXPECT_EQ(m_boxes.texts[1].rfind("The new contact \u2068Sales\u2069 could not be created", 0),
              0u)
        << m_boxes.texts[1];
}

// A group renamed, filled or emptied while the link is down: every contact keeps its group, and
// the operator, whose group window closed as if it had worked, hears how many did.
TEST_F(RizerodLinkDownTest, AGroupChangeThatCannotGoOutKeepsTheGroupsAndSaysSo)
{
    RizerodStore& store = GetRizerodStore();
    const std::string heading = "Sales";
    const std::string property = "group";
    struct Case
    {
        const char* name;
        std::function<void(RizerodStore&)> run;
        std::string chosenName;
        std::vector<std::string> chosenMembers;
        const char* told;
    };
    const Case cases[] = {
        // Bob is renamed with his group, Hanna joins it.
        {"rename and add",
         [&](RizerodStore& s) { s.EditGroup(nullptr, &heading, &property); },
         "Support",
         {"c2", "c3"},
         "2 of the contacts"},
        // Bob leaves his group, nobody joins it.
        {"empty",
         [&](RizerodStore& s) { s.EditGroup(nullptr, &heading, &property); },
         "Sales",
         {},
         "1 of the contacts"},
        // A new group for Hanna from her menu.
        {"assign",
         [](RizerodStore& s) { s.AssignGroupToRizerods({"c3"}, nullptr); },
         "Friends",
         {"c3"},
         "1 of the contacts"},
        // Nothing to change: nothing to tell.
        {"unchanged",
         [&](RizerodStore& s) { s.EditGroup(nullptr, &heading, &property); },
         "Sales",
         {"c2"},
         nullptr},
    };
    GetSessionContext().settings.SetIntSetting("RizerodsGroupBy", 1, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_boxes.texts.clear();
        SetGroupWindow([&c](void*, bool, GroupChoice& choice) {
            choice.name = c.chosenName;
            choice.members = c.chosenMembers;
            return true;
        });
        c.run(store);
        EXPECT_EQ(store.GetRizerodProperty("c2", "group"), "Sales");
        EXPECT_EQ(store.GetRizerodProperty("c3", "group"), "");
        if (!c.told) {
            EXPECT_TRUE(m_boxes.texts.empty());
            continue;
        }
        ASSERT_EQ(m_boxes.texts.size(), 1u);
        EXPECT_EQ(m_boxes.texts[0].rfind(std::string(c.told) + " could not be put in the group", 0),
                  0u)
            << m_boxes.texts[0];
    }
}

} // namespace
} // namespace vexlo
