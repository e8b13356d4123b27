// The contact search, offscreen: the pattern sent for what was typed, the service's user
// directory answered by the scripted test server's contacts account, and what each action
// does with a found person (new, already a contact, a "temporary" entry).

#include "contacts/ui/search_rizerods_dlg.h"

#include "administration/rights_manager.h"
#include "contacts/rizerod_hooks.h"
#include "contacts/rizerod_store.h"
#include "core/texts.h"
#include "conversations/chat_manager.h"
#include "server/session_context.h"
#include "testserver/contacts_backend.h"
#include "testserver/rights_procedures.h"
#include "testserver/scenario.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/live_objects.h"
#include "tests/support/qt_app.h"
#include "tests/testserver/sign_in_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vexlo {
namespace {

constexpr const char* kLogin = "op@example.com";
constexpr const char* kName = "1";
constexpr const char* kOwnNetwork = "4";
constexpr const char* kType = "5";

TEST(SearchPatternTest, BlanksBecomeOneCharacterWildcards)
{
    struct Case
    {
        std::string query;
        std::vector<std::string> fields;
        std::string pattern;
    };
    const std::vector<Case> cases = {
        {"anna maria", {}, "%anna_maria%"},
        {"John Smith", {"", "", "", "", ""}, "%John_Smith%"},
        {"", {}, "%"},
        {"", {"", "", "", "", ""}, "%"},
        {"  ", {}, "%__%"},
        {"bob", {"Acme Ltd", "", "Lodz", "", "12 34"}, "%bob%Acme_Ltd%Lodz%12_34%"},
        {"", {"", "Buyer"}, "%Buyer%"},
        {"50%_off", {}, "%50%_off%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SearchRizerodsDlg::BuildSearchPattern(c.query, c.fields), c.pattern) << c.query;
}

std::vector<std::string> Column(const QTreeWidget& list, int column)
{
    std::vector<std::string> cells;
    for (int row = 0; row < list.topLevelItemCount(); ++row)
        cells.push_back(list.topLevelItem(row)->text(column).toStdString());
    return cells;
}

class SearchRizerodsDlgTest : public test::SignInFixture
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        SignInFixture::SetUp();
        m_contacts.SetDictionaryEntry(kName, "name", "text", "$");
        m_contacts.SetDictionaryEntry(kOwnNetwork, "ZENTRAVO", "im", "$");
        m_contacts.SetDictionaryEntry(kType, "type", "system", "$");
        m_contacts.SetDictionaryEntry("6", "company", "text", "$");
        m_contacts.SetDictionaryEntry("7", "email", "mail", "$");
        m_contacts.SetValue("c1", kName, "Olga");
        m_contacts.SetValue("c1", kOwnNetwork, kLogin);
        m_contacts.SetValue("c1", kType, "normal");
        m_contacts.SetOwnId("c1");
        m_contacts.SetValue("c2", kName, "Anna Maria Ek");
        m_contacts.SetValue("c2", kOwnNetwork, "annaek@example.org");
        m_contacts.SetValue("c2", kType, "normal");
        const char* directory[][3] = {
            {"annaek@example.org", "name", "Anna Maria Ek"},
            {"annaek@example.org", "ZENTRAVO", "annaek@example.org"},
            {"amlind@example.org", "name", "Anna-Maria Lind"},
            {"amlind@example.org", "ZENTRAVO", "amlind@example.org"},
            {"amlind@example.org", "company", "Lind Design"},
            {"amlind@example.org", "shoe_size", "38"},
            {"temp@example.org", "name", "Anna Maria Temp"},
            {"temp@example.org", "ZENTRAVO", "temp@example.org"},
            {"pwolf@example.org", "name", "Peter Wolf"},
            {"pwolf@example.org", "ZENTRAVO", "pwolf@example.org"},
            // Rows that name nobody: found, listed, but no action can take them.
            {"ghost", "name", "Peter Ghost"},
        };
        for (const auto& row : directory)
            m_contacts.SetDirectoryValue(row[0], row[1], row[2]);
        m_rights.Grant("normal", "APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS");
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
    }

    void TearDown() override
    {
        if (SearchRizerodsDlg* dialog = GetSearchRizerodsDlg())
            delete dialog;
        WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; });
        ClearRizerodIdMovers();
        SignInFixture::TearDown();
    }

    // Searches and waits for the directory's answer.
    SearchRizerodsDlg& Search(const std::string& text)
    {
        SearchRizerodsDlg* dialog = ShowSearchRizerodsDialog(nullptr);
        EXPECT_TRUE(dialog->IsInitialised());
        dialog->GetQueryBox()->setText(QString::fromStdString(text));
        const std::size_t before = m_contacts.GetCalls("findUsers").size();
        dialog->OnFind();
        EXPECT_TRUE(WaitUntil([&] { return m_contacts.GetCalls("findUsers").size() > before; }));
        EXPECT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
        return *dialog;
    }

    int RowOf(const SearchRizerodsDlg& dialog, const std::string& login)
    {
        const std::vector<std::string> logins =
            Column(*dialog.GetResults(), SearchRizerodsDlg::kLogin);
        const auto found = std::find(logins.begin(), logins.end(), login);
        EXPECT_NE(found, logins.end()) << login;
        return static_cast<int>(found - logins.begin());
    }

    testserver::ContactsBackend m_contacts;
    testserver::RightsBackend m_rights;
};

TEST_F(SearchRizerodsDlgTest, TheDirectoryAnswersThePatternAndEachActionFitsThePerson)
{
    RizerodStore& store = GetRizerodStore();
    // Someone who wrote before: a "temporary" entry under the own-network id.
    store.InsertRizerod(
        "t9", {{kName, "Temp"}, {kOwnNetwork, "temp@example.org"}, {kType, "temporary"}}, false);
    std::vector<std::pair<std::string, std::string>> moved;
    AddRizerodIdMover([&](const std::string& oldId, const std::string& newId) {
        moved.emplace_back(oldId, newId);
    });

    SearchRizerodsDlg& dialog = Search("anna maria");
    const std::vector<testserver::ContactCall> calls = m_contacts.GetCalls("findUsers");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arguments, std::vector<std::string>{"%anna_maria%"});
    EXPECT_FALSE(dialog.GetVexlonetBox()->isEnabled()) << "no network plug-in loaded";
    EXPECT_EQ(Column(*dialog.GetResults(), SearchRizerodsDlg::kName),
              (std::vector<std::string>{"Anna Maria Ek", "Anna Maria Temp", "Anna-Maria Lind"}));
    EXPECT_EQ(dialog.GetMessageLabel()->text().toStdString(),
              "We found multiple results. Please choose which one is the person you are looking "
              "for, or search again.");
    EXPECT_TRUE(dialog.GetAddButton()->isEnabled());
    EXPECT_FALSE(dialog.GetViewProfileButton()->isEnabled()) << "no contact window to show";

    // Already a contact: nothing added, the operator is told.
    dialog.SelectRow(RowOf(dialog, "annaek@example.org"));
    dialog.OnAddSelected();
    ASSERT_EQ(m_boxes.Texts().size(), 1u);
    EXPECT_EQ(m_boxes.Texts()[0], "\u2068Anna Maria Ek\u2069 is already in your contacts list.");

    // New: added as a private contact under the person's id.
    dialog.SelectRow(RowOf(dialog, "amlind@example.org"));
    dialog.OnAddSelected();
    ASSERT_TRUE(WaitUntil([&] { return m_contacts.GetCalls("addRizerod").size() == 1; }));
    EXPECT_EQ(m_contacts.GetCalls("addRizerod")[0].arguments, std::vector<std::string>{kLogin});
    ASSERT_TRUE(WaitUntil([&] {
        return !store.FindRizerodByProperty("ZENTRAVO", "amlind@example.org", true).empty();
    }));
    const std::string lind = store.FindRizerodByProperty("ZENTRAVO", "amlind@example.org", true);
    EXPECT_EQ(store.GetRizerodProperty(lind, "company"), "Lind Design");

    // A "temporary" entry counts as new: the added contact replaces it.
    dialog.SelectRow(RowOf(dialog, "temp@example.org"));
    Props properties;
    std::string id;
    std::string protocol;
    bool isNew = false;
    ASSERT_TRUE(dialog.ReadSelectedResult(properties, id, protocol, isNew));
    EXPECT_EQ(id, "t9");
    EXPECT_TRUE(isNew);
    EXPECT_EQ(protocol, "ZENTRAVO");
    dialog.OnAddSelected();
    ASSERT_TRUE(WaitUntil([&] { return !store.HasRizerod("t9"); }));
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[1].first, "t9");
    EXPECT_EQ(m_boxes.Texts().size(), 1u);
}

// The row an action takes is the one the list shows chosen, also when the operator moved
// there with the keyboard after a click elsewhere: "Add selected contact" adds that person,
// not the one clicked before.
TEST_F(SearchRizerodsDlgTest, TheActionsTakeTheRowChosenWithTheKeyboard)
{
    SearchRizerodsDlg& dialog = Search("anna maria");
    QTreeWidget* results = dialog.GetResults();
    QTreeWidgetItem* clicked = results->topLevelItem(RowOf(dialog, "annaek@example.org"));
    results->setCurrentItem(clicked, SearchRizerodsDlg::kName);
    emit results->itemClicked(clicked, SearchRizerodsDlg::kName);
    results->setFocus();
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent end(type, Qt::Key_End, Qt::NoModifier);
        QApplication::sendEvent(results, &end);
    }
    ASSERT_EQ(results->currentItem(), results->topLevelItem(RowOf(dialog, "amlind@example.org")));
    ASSERT_TRUE(results->currentItem()->isSelected());

    dialog.GetAddButton()->setFocus();
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent space(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(dialog.GetAddButton(), &space);
    }
    EXPECT_TRUE(m_boxes.Texts().empty()) << m_boxes.Texts().front();
    ASSERT_TRUE(WaitUntil([&] { return m_contacts.GetCalls("addRizerod").size() == 1; }));
    EXPECT_EQ(m_contacts.GetCalls("addRizerod")[0].arguments, std::vector<std::string>{kLogin});
    ASSERT_TRUE(WaitUntil([] {
        return !GetRizerodStore()
                    .FindRizerodByProperty("ZENTRAVO", "amlind@example.org", true)
                    .empty();
    }));
}

// A row the operator takes back out of the choice (Control with Space or with a click) is no
// longer the one the actions take: the list shows none chosen, so none is read.
TEST_F(SearchRizerodsDlgTest, ARowTakenOutOfTheChoiceIsNotActedOn)
{
    const struct
    {
        const char* label;
        bool byMouse;
    } cases[] = {{"Control+Space", false}, {"Control+click", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SearchRizerodsDlg& dialog = Search("anna maria");
        QTreeWidget* results = dialog.GetResults();
        QTreeWidgetItem* row = results->topLevelItem(RowOf(dialog, "amlind@example.org"));
        results->setCurrentItem(row, SearchRizerodsDlg::kName);
        ASSERT_TRUE(row->isSelected());
        Props properties;
        std::string id;
        std::string protocol;
        bool isNew = false;
        ASSERT_TRUE(dialog.ReadSelectedResult(properties, id, protocol, isNew));

        results->setFocus();
        if (c.byMouse) {
            const QPoint at = results->visualItemRect(row).center();
            for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                QMouseEvent click(type, at, results->viewport()->mapToGlobal(at), Qt::LeftButton,
                                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                  Qt::ControlModifier);
                QApplication::sendEvent(results->viewport(), &click);
            }
        } else {
            for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QKeyEvent space(type, Qt::Key_Space, Qt::ControlModifier, QStringLiteral(" "));
                QApplication::sendEvent(results, &space);
            }
        }
        ASSERT_TRUE(results->selectedItems().isEmpty());
        EXPECT_FALSE(dialog.ReadSelectedResult(properties, id, protocol, isNew));
    }
}

TEST_F(SearchRizerodsDlgTest, WritingToANewPersonKeepsThemAsATemporaryEntryAndOpensTheChat)
{
    SearchRizerodsDlg& dialog = Search("lind");
    ASSERT_EQ(dialog.GetResults()->topLevelItemCount(), 1);
    dialog.SelectRow(0);
    dialog.OnSendMessage();
    RizerodStore& store = GetRizerodStore();
    EXPECT_TRUE(store.IsTemporary("amlind@example.org"));
    EXPECT_EQ(store.GetRizerodProperty("amlind@example.org", "name"), "Anna-Maria Lind");
    EXPECT_NE(ChatManager::Instance().FindChat("amlind@example.org"), nullptr);
    EXPECT_TRUE(m_contacts.GetCalls("addRizerod").empty()) << "kept locally only";
    ChatManager::Instance().CloseAllChatWindows();
}

TEST_F(SearchRizerodsDlgTest, NothingFoundSaysSoAndNothingTypedSendsNothing)
{
    SearchRizerodsDlg& dialog = Search("zebra");
    EXPECT_EQ(dialog.GetResults()->topLevelItemCount(), 0);
    EXPECT_EQ(dialog.GetMessageLabel()->text().toStdString(),
              "Rizerod 'zebra' cannot be found. Please make sure you entered correct data.");
    dialog.GetQueryBox()->clear();
    dialog.OnFind();
    platform::PumpMessages();
    EXPECT_EQ(m_contacts.GetCalls("findUsers").size(), 1u);
    EXPECT_EQ(ShowSearchRizerodsDialog(nullptr), &dialog) << "one window";
}

// Whatever is typed reaches the directory as one argument, unchanged but for its blanks: the
// protocol's separators, markup and line breaks inside it neither split the command nor turn
// into something else (a NUL, which no line can hold, is left out). When nobody is found, the text
// is named as it was typed.
TEST_F(SearchRizerodsDlgTest, AnyTypedTextTravelsAsOnePatternAndIsNamedAsTyped)
{
    for (const test::HostileText& row : test::HostileTexts()) {
        if (!row.validUtf8 || row.text.size() > 200)
            continue;
        SCOPED_TRACE(row.name);
        SearchRizerodsDlg& dialog = Search("zq" + row.text);
        const std::string typed = dialog.GetQueryBox()->text().toStdString();
        std::string expected = "%" + typed + "%";
        std::replace(expected.begin(), expected.end(), ' ', '_');
        // The line protocol carries no NUL: it is left out of the field, nothing more. A line
        // end travels as the protocol's one form of it, which reads back as CR LF.
        std::string sent;
        for (const char c : expected) {
            if (c == '\n' && (sent.empty() || sent.back() != '\r'))
                sent += '\r';
            if (c != '\0')
                sent += c;
        }
        const std::vector<testserver::ContactCall> calls = m_contacts.GetCalls("findUsers");
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().arguments, std::vector<std::string>{sent});
        EXPECT_EQ(dialog.GetResults()->topLevelItemCount(), 0);
        EXPECT_EQ(dialog.GetMessageLabel()->text().toStdString(),
                  "Rizerod '" + typed +
                      "' cannot be found. Please make sure you entered correct data.");
    }
}

TEST_F(SearchRizerodsDlgTest, WithoutTheRightAddingOnlyTellsWhy)
{
    GetRightsManager().ClearRights();
    SearchRizerodsDlg& dialog = Search("peter");
    ASSERT_EQ(Column(*dialog.GetResults(), SearchRizerodsDlg::kName),
              (std::vector<std::string>{"Peter Ghost", "Peter Wolf"}));
    Props properties;
    std::string id;
    std::string protocol;
    bool isNew = false;
    dialog.SelectRow(0);
    EXPECT_FALSE(dialog.ReadSelectedResult(properties, id, protocol, isNew));
    dialog.OnAddSelected();
    EXPECT_TRUE(m_boxes.Texts().empty());
    dialog.SelectRow(1);
    dialog.OnAddSelected();
    ASSERT_EQ(m_boxes.Texts().size(), 1u);
    EXPECT_EQ(m_boxes.Texts()[0], "You don't have sufficient permision to perform this operation.");
    platform::PumpMessages();
    EXPECT_TRUE(m_contacts.GetCalls("addRizerod").empty());
}

// An addition the server does not take, or that cannot go out, is told naming the person:
// nothing else would show that "Add Rizerod" did nothing.
TEST_F(SearchRizerodsDlgTest, AnAdditionThatFailsIsToldNamingThePerson)
{
    SearchRizerodsDlg& dialog = Search("lind");
    ASSERT_EQ(dialog.GetResults()->topLevelItemCount(), 1);
    dialog.SelectRow(0);
    const std::string told =
        "The new contact \u2068Anna-Maria Lind\u2069 could not be created: the server could not "
        "be reached or did not take it.";
    m_contacts.Refuse("addRizerod");
    dialog.OnAddSelected();
    ASSERT_TRUE(WaitUntil([&] { return !m_boxes.Texts().empty(); }));
    EXPECT_EQ(m_boxes.Texts()[0].rfind(told, 0), 0u) << m_boxes.Texts()[0];
    EXPECT_EQ(m_contacts.GetCalls("addRizerod").size(), 1u);

    DisconnectServer();
    ASSERT_TRUE(WaitUntil([] { return !GetSessionContext().signedIn; }));
    GetRightsManager().SetRight("APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS", "1");
    dialog.OnAddSelected();
    ASSERT_EQ(m_boxes.Texts().size(), 2u);
    EXPECT_EQ(m_boxes.Texts()[1].rfind(told, 0), 0u) << m_boxes.Texts()[1];
    EXPECT_TRUE(
        GetRizerodStore().FindRizerodByProperty("ZENTRAVO", "amlind@example.org", true).empty());
}

// "Add" pressed again before the server answered: the person still reads as new, yet only one
// contact is created, and the operator hears why the second press did nothing. Once the server
// answered (here: refused) the person may be added again.
TEST_F(SearchRizerodsDlgTest, AddPressedAgainBeforeTheAnswerCreatesThePersonOnce)
{
    std::string name;
    for (const test::HostileText& row : test::HostileTexts()) {
        if (std::string_view(row.name) == "PrintfFields")
            name = row.text;
    }
    ASSERT_FALSE(name.empty());
    m_contacts.SetDirectoryValue("amlind@example.org", "name", name);
    SearchRizerodsDlg& dialog = Search("lind");
    ASSERT_EQ(dialog.GetResults()->topLevelItemCount(), 1);
    dialog.SelectRow(0);
    const std::string waiting = "\u2068" + name + "\u2069 is already being added to your contacts.";
    const std::string notCreated = "The new contact \u2068" + name + "\u2069 could not be created";
    m_contacts.RefuseCall("addRizerod", 1);
    for (std::size_t round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        dialog.OnAddSelected();
        // No answer can have come yet: the events that bring it were not run.
        dialog.OnAddSelected();
        ASSERT_FALSE(m_boxes.Texts().empty());
        EXPECT_EQ(m_boxes.Texts().back().rfind(waiting, 0), 0u) << m_boxes.Texts().back();
        ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
        EXPECT_EQ(m_contacts.GetCalls("addRizerod").size(), round);
    }
    const std::vector<std::string> texts = m_boxes.Texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1].rfind(notCreated, 0), 0u) << texts[1];
    EXPECT_EQ(texts[2], texts[0]);
    const std::string added =
        GetRizerodStore().FindRizerodByProperty("ZENTRAVO", "amlind@example.org", true);
    ASSERT_FALSE(added.empty());
    EXPECT_EQ(GetRizerodStore().GetRizerodProperty(added, "name"), name);
}

// The window closed and opened again while the addition is unanswered: the new window's "Add"
// knows it is on its way, tells so and sends nothing, and the person is created once.
TEST_F(SearchRizerodsDlgTest, AWindowOpenedAgainBeforeTheAnswerDoesNotAddThePersonTwice)
{
    SearchRizerodsDlg& first = Search("lind");
    ASSERT_EQ(first.GetResults()->topLevelItemCount(), 1);
    first.SelectRow(0);
    first.OnAddSelected();
    // No answer can have come yet: the events that bring it were not run.
    delete &first;
    SearchRizerodsDlg* again = ShowSearchRizerodsDialog(nullptr);
    ASSERT_NE(again, nullptr);
    again->AddResult("", "amlind@example.org",
                     {{kName, "Anna-Maria Lind"}, {kOwnNetwork, "amlind@example.org"}});
    again->SelectRow(0);
    again->OnAddSelected();
    ASSERT_EQ(m_boxes.Texts().size(), 1u);
    EXPECT_EQ(m_boxes.Texts()[0].rfind(
                  "\u2068Anna-Maria Lind\u2069 is already being added to your contacts.", 0),
              0u)
        << m_boxes.Texts()[0];
    ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
    EXPECT_EQ(m_contacts.GetCalls("addRizerod").size(), 1u);
    EXPECT_FALSE(
        GetRizerodStore().FindRizerodByProperty("ZENTRAVO", "amlind@example.org", true).empty());
}

// The directory may answer "nobody" before a network's rows come: those rows are offered like
// any others, not under "cannot be found" with the buttons that take them still disabled.
TEST_F(SearchRizerodsDlgTest, RowsAfterAnEmptyAnswerAreOffered)
{
    SearchRizerodsDlg& dialog = Search("zoe");
    ASSERT_EQ(dialog.GetResults()->topLevelItemCount(), 0);
    ASSERT_NE(dialog.GetMessageLabel()->text().toStdString().find("cannot be found"),
              std::string::npos);
    dialog.AddResult("", "zoe@example.org",
                     {{kName, "Zoe Zebra"}, {kOwnNetwork, "zoe@example.org"}});
    dialog.OnSearchFinished();
    EXPECT_EQ(dialog.GetResults()->topLevelItemCount(), 1);
    EXPECT_EQ(dialog.GetMessageLabel()->text().toStdString(),
              "We found multiple results. Please choose which one is the person you are looking "
              "for, or search again.");
    EXPECT_TRUE(dialog.GetAddButton()->isEnabled());
    EXPECT_TRUE(dialog.GetSendMessageButton()->isEnabled());
}

// A search that cannot go out is no "cannot be found": the operator is told the directory
// was not searched, and a network's empty answer afterwards does not turn that into
// "nobody".
TEST_F(SearchRizerodsDlgTest, ASearchWithTheLinkDownSaysTheDirectoryWasNotSearched)
{
    const std::string notSearched = "The directory could not be searched:";
    SearchRizerodsDlg* dialog = ShowSearchRizerodsDialog(nullptr);
    ASSERT_NE(dialog, nullptr);
    DisconnectServer();
    ASSERT_TRUE(WaitUntil([] { return !GetSessionContext().signedIn; }));
    dialog->GetQueryBox()->setText(QStringLiteral("anna"));
    dialog->OnFind();
    platform::PumpMessages();
    EXPECT_FALSE(dialog->GetMessageLabel()->isHidden());
    EXPECT_EQ(dialog->GetMessageLabel()->text().toStdString().rfind(notSearched, 0), 0u)
        << dialog->GetMessageLabel()->text().toStdString();
    EXPECT_EQ(dialog->GetResults()->toolTip().toStdString().find("Searching"), std::string::npos);
    dialog->OnSearchFinished();
    EXPECT_EQ(dialog->GetMessageLabel()->text().toStdString().rfind(notSearched, 0), 0u)
        << dialog->GetMessageLabel()->text().toStdString();
    EXPECT_TRUE(m_contacts.GetCalls("findUsers").empty());
}

// A network search's failure that arrives late (its sign-on ended after the operator searched
// again without the network) is no answer of the search shown: the directory's own outcome
// stays, and is still told when it comes after.
TEST_F(SearchRizerodsDlgTest, ALateNetworkFailureDoesNotReplaceADirectoryOnlySearch)
{
    const std::string notFound =
        "Rizerod 'zebra' cannot be found. Please make sure you entered correct data.";
    SearchRizerodsDlg& dialog = Search("zebra");
    ASSERT_EQ(dialog.GetMessageLabel()->text().toStdString(), notFound);
    dialog.OnNetworkSearchFailed();
    EXPECT_EQ(dialog.GetMessageLabel()->text().toStdString(), notFound);

    // Arriving before the directory's answer, it does not silence that answer either.
    dialog.GetQueryBox()->setText(QStringLiteral("zebra"));
    const std::size_t before = m_contacts.GetCalls("findUsers").size();
    dialog.OnFind();
    dialog.OnNetworkSearchFailed();
    ASSERT_TRUE(WaitUntil([&] { return m_contacts.GetCalls("findUsers").size() > before; }));
    ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
    platform::PumpMessages();
    EXPECT_EQ(dialog.GetMessageLabel()->text().toStdString(), notFound);
}

// The network's search failed: the window says why, and when the network left it unanswered,
// that searching it works again only once the operator has signed on to it again.
TEST_F(SearchRizerodsDlgTest, ANetworkSearchFailureSaysWhatMakesSearchingWorkAgain)
{
    const struct
    {
        const char* what;
        bool unanswered;
        std::uint32_t text;
    } cases[] = {
        {"failed", false, 61763},
        {"left unanswered", true, 61816},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SearchRizerodsDlg* dialog = ShowSearchRizerodsDialog(nullptr);
        ASSERT_NE(dialog, nullptr);
        dialog->GetOwnDirectoryBox()->setChecked(false);
        dialog->GetVexlonetBox()->setChecked(true);
        dialog->GetQueryBox()->setText(QStringLiteral("zebra"));
        dialog->OnFind();
        dialog->OnNetworkSearchFailed(c.unanswered);
        EXPECT_FALSE(dialog->GetMessageLabel()->isHidden());
        EXPECT_EQ(dialog->GetMessageLabel()->text().toStdString(), LoadResString(c.text));
        dialog->reject();
        platform::PumpMessages();
    }
}

// People the network found for an earlier search (of a window closed before this one opened,
// or one of this window before a search without the network) reach a window whose search did
// not ask the network: they are not its rows, and the network's end of that search does not
// speak for the search shown.
TEST_F(SearchRizerodsDlgTest, AnEarlierSearchsNetworkRowsStayOutOfASearchWithoutTheNetwork)
{
    struct Case
    {
        const char* what;
        std::function<SearchRizerodsDlg&()> open;
        std::string message; // empty: none shown
    };
    const Case cases[] = {
        {"window opened again",
         []() -> SearchRizerodsDlg& {
             ShowSearchRizerodsDialog(nullptr)->reject();
             return *ShowSearchRizerodsDialog(nullptr);
         },
         ""},
        {"search without the network", [this]() -> SearchRizerodsDlg& { return Search("zebra"); },
         "Rizerod 'zebra' cannot be found. Please make sure you entered correct data."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SearchRizerodsDlg& dialog = c.open();
        Props found;
        SetPropByFieldName("Anna Berg", "name", found);
        dialog.AddResult("VEXLO", "VEXLO9100101", found);
        dialog.OnNetworkSearchFinished();
        EXPECT_EQ(dialog.GetResults()->topLevelItemCount(), 0);
        EXPECT_EQ(dialog.GetResultCount(), 0);
        const QLabel& message = *dialog.GetMessageLabel();
        EXPECT_EQ(message.isHidden() ? std::string() : message.text().toStdString(), c.message);
        dialog.reject();
        platform::PumpMessages();
    }
}

// Enter searches once; a search started before the last one's answers came shows only its
// own.
TEST_F(SearchRizerodsDlgTest, EachPersonIsListedOnceWhateverStartedTheSearch)
{
    SearchRizerodsDlg* dialog = ShowSearchRizerodsDialog(nullptr);
    ASSERT_NE(dialog, nullptr);
    dialog->GetQueryBox()->setText(QStringLiteral("anna maria"));
    const std::size_t before = m_contacts.GetCalls("findUsers").size();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(dialog->GetQueryBox(), &enter);
    ASSERT_TRUE(WaitUntil([&] { return m_contacts.GetCalls("findUsers").size() > before; }));
    ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
    EXPECT_EQ(m_contacts.GetCalls("findUsers").size(), before + 1) << "Enter searches once";

    dialog->OnFind();
    dialog->OnFind();
    ASSERT_TRUE(WaitUntil([&] { return m_contacts.GetCalls("findUsers").size() == before + 3; }));
    ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
    platform::PumpMessages();
    EXPECT_EQ(Column(*dialog->GetResults(), SearchRizerodsDlg::kName),
              (std::vector<std::string>{"Anna Maria Ek", "Anna Maria Temp", "Anna-Maria Lind"}));
}

TEST_F(SearchRizerodsDlgTest, TheDemoDirectoryFindsTwoPeople)
{
    testserver::Scenario demo;
    std::string error;
    ASSERT_TRUE(demo.Load(std::string(VEXLO_DEMO_IMPORT_DIR) + "../demo.scenario", &error))
        << error;
    ASSERT_EQ(demo.GetProcTables().count("findUsers"), 1u);
    // The demo's directory joins the test's own: of its three people, two are found.
    m_contacts.Seed({{"findUsers", demo.GetProcTables().at("findUsers")}}, "");
    SearchRizerodsDlg& dialog = Search("anna");
    std::vector<std::string> demoPeople;
    for (const std::string& login : Column(*dialog.GetResults(), SearchRizerodsDlg::kLogin)) {
        if (login == "annalind@example.org" || login == "jberg@example.org" ||
            login == "pwolf@example.org")
            demoPeople.push_back(login);
    }
    std::sort(demoPeople.begin(), demoPeople.end());
    EXPECT_EQ(demoPeople, (std::vector<std::string>{"annalind@example.org", "jberg@example.org"}));
}

// The operator searches the directory and closes the window, again and again: after the first
// rounds, a round leaves no object, widget, open file or thread behind.
TEST_F(SearchRizerodsDlgTest, SearchesOpenedAndClosedAllDayLeaveNothingBehind)
{
    const auto round = [&] {
        QPointer<SearchRizerodsDlg> dialog = &Search("Peter");
        ASSERT_GT(dialog->GetResults()->topLevelItemCount(), 0);
        dialog->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(dialog.isNull());
        ASSERT_EQ(GetSearchRizerodsDlg(), nullptr);
    };
    ASSERT_NO_FATAL_FAILURE(test::ExpectRoundsLeaveNothingBehind(round));
}

} // namespace
} // namespace vexlo
