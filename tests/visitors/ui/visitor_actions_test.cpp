#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "controls/abstract_list.h"
#include "controls/report_control.h"
#include "conversations/chat_manager.h"
#include "conversations/ui/history_dlg.h"
#include "core/chat_database.h"
#include "core/texts.h"
#include "platform/menu/menu.h"
#include "server/commands.h"
#include "tests/support/failing_writes.h"
#include "tests/support/qt_app.h"
#include "tests/support/recorded_boxes.h"
#include "tests/support/temp_home.h"
#include "tests/testserver/sign_in_fixture.h"
#include "visitors/ui/client_info_dlg.h"
#include "visitors/ui/transfer_visitor_dlg.h"
#include "visitors/ui/visitor_action_dlgs.h"
#include "visitors/ui/visitor_windows.h"
#include "visitors/ui/visitors_dlg.h"
#include "visitors/visitors_manager.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

using namespace vexlo;
using namespace vexlo::testserver;

namespace {

constexpr const char* kLogin = "op@example.com";
constexpr const char* kAccount = "1024";

// The codes of the commands these actions send; other lines (keep-alives, sign-in) are
// left out of the comparisons.
bool IsActionLine(const std::string& line)
{
    for (const char* code : {"VAZO0023C", "VAZO0004C", "VAZO0001P", "VAZO0011C", "VAZO0081C",
                             "VAZO0057C", "VAZO0003C", "VAZO0060C"})
        if (line.rfind(code, 0) == 0)
            return true;
    return false;
}

// Acts on the dialog of the class once it is the active modal window (at most once).
template <class Dlg> QTimer* WhenOpen(std::function<void(Dlg&)> act, bool* seen = nullptr)
{
    if (seen)
        *seen = false;
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act, seen] {
        if (auto* dialog = qobject_cast<Dlg*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            if (seen)
                *seen = true;
            act(*dialog);
        }
    });
    timer->start(5);
    return timer;
}

void ClearStoredTexts()
{
    for (unsigned kind : {kPersonalInvitations, kLastMessages}) {
        std::vector<std::string> values;
        GetStoredValues(kind, values, GetChatsDatabase());
        for (const std::string& value : values)
            DeleteStoredValue(kind, value, GetChatsDatabase());
    }
}

std::vector<std::string> StoredTexts(unsigned kind)
{
    std::vector<std::string> values;
    GetStoredValues(kind, values, GetChatsDatabase());
    return values;
}

class VisitorActionsTest : public test::SignInFixture
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        SignInFixture::SetUp();
        GetSessionContext().communicatorMode = false;
        VisitorsManager::Instance().Clear();
    }
    void TearDown() override
    {
        VisitorsManager::Instance().Clear();
        GetRightsManager().ClearRights();
        CloseChatsDatabase();
        SignInFixture::TearDown();
    }

    // Signed in, with the visitor "v1" (Anna) on chat with this operator.
    void SignInWithAnna()
    {
        StartServer([](TestServer& server) { server.Always(LoginRule()); });
        UseProfile(kLogin);
        ASSERT_TRUE(SignIn());
        GetSessionContext().loginInfo.accountNumber = kAccount;
        // This operator's archive keeps the texts typed before, opened as the contact list's
        // loading opens it at a sign-in (whatever an earlier test left open or closed).
        ASSERT_TRUE(ReopenChatsDatabase()) << GetChatsDatabasePath();
        ClearStoredTexts();
        GetSessionContext().settings.SetAt("StopChatMessage", "");
        m_server->Push("VAZO0007R^v1^VAZO1001S^b.example^https://shop.example.com/^$^$^$^$^$^$^"
                       "Anna^1^0^1^0^0^$^1^$^$^$^192.0.2.2^$^$^$^$^$^$");
        m_server->Push("VAZO1006S^v1^Anna^" + std::string(kLogin) + "^$^$^1024^en^1^$^$^$");
        // Tom only browses.
        m_server->Push("VAZO0007R^v2^VAZO1001S^c.example^https://shop.example.com/^$^$^$^$^$^$^"
                       "Tom^1^0^1^0^0^$^1^$^$^$^192.0.2.3^$^$^$^$^$^$");
        ASSERT_TRUE(WaitUntil([] {
            const ResourceRef<Visitor> anna = VisitorsManager::Instance().FindVisitor("v1", false);
            return anna && anna->GetState() == kVisitorChatting &&
                   VisitorsManager::Instance().FindVisitor("v2", false);
        }));
        m_mark = m_server->GetReceivedLines().size();
    }

    // The action lines the server received since the visitor came, in order.
    std::vector<std::string> ActionLines() const
    {
        std::vector<std::string> lines;
        const std::vector<std::string> all = m_server->GetReceivedLines();
        for (std::size_t i = m_mark; i < all.size(); ++i)
            if (IsActionLine(all[i]))
                lines.push_back(all[i]);
        return lines;
    }

    // Everything the actions sent has reached the server once a command sent after them
    // has (one ordered link); then the lines are compared.
    void ExpectLines(const std::vector<std::string>& expected)
    {
        ASSERT_TRUE(SendServerCommand(CmdSaveChat("flush-mark")));
        ASSERT_TRUE(m_server->WaitForCommand(Pattern("VAZO0045C^flush-mark"), test::kServerGuard));
        EXPECT_EQ(ActionLines(), expected);
    }

    // Two colleagues of the account (Bob, in "Sales" and "0"; Cleo, in an unknown group),
    // one of another account and the own contact, all online; the skills "Sales" and
    // "Support".
    void FillColleagues()
    {
        RizerodStore& store = GetRizerodStore();
        int key = 900;
        for (const auto& [name, type] :
             std::vector<std::pair<const char*, const char*>>{{"name", "text"},
                                                              {"ZENTRAVO", "im"},
                                                              {"licence", "system"},
                                                              {"group_priority", "system"}})
            store.AddDictionaryRow(std::to_string(key++), name, type, "$");
        const auto add = [&store](const std::string& id, const std::string& name,
                                  const std::string& network, const std::string& licence,
                                  const std::string& groups, int status) {
            store.InsertRizerod(
                id, {{"900", name}, {"901", network}, {"902", licence}, {"903", groups}}, true);
            Uin uin;
            uin.network = "ZENTRAVO";
            uin.userId = network;
            uin.status = status;
            uin.offline = false;
            store.SetRizerodUin(id, "ZENTRAVO", uin);
        };
        add("c-bob", "Bob", "bob@example.com", kAccount, "1=5;0=1", 5);
        add("c-cleo", "Cleo", "cleo@example.com", kAccount, "7=2", 7);
        add("c-eve", "Eve", "eve@example.com", "2048", "1=5", 5);
        add("c-me", "Me", kLogin, kAccount, "1=5", 5);
        store.SetMyId("c-me");
        store.SetGroupNameMap({{"1", "Sales"}, {"2", "Support"}});
    }

    std::size_t m_mark = 0;
};

// --- the command sequences ------------------------------------------------------------------

enum class Action { Stop, Kick, Ban, Transfer, Invite };

struct SequenceCase
{
    const char* name;
    Action action;
    // Stop: ban box and time; Kick/Ban: time. Transfer: tab, row key, permission box.
    bool ban = false;
    const char* banTime = "60";
    int tab = TransferVisitorDlg::kOperatorTab;
    const char* key = "";
    bool askPermission = false;
    std::vector<std::string> lines;
};

void PrintTo(const SequenceCase& c, std::ostream* os)
{
    *os << c.name;
}

class VisitorActionSequenceTest : public VisitorActionsTest,
                                  public ::testing::WithParamInterface<SequenceCase>
{
};

// Focuses the row of the report whose first cell is the key.
bool FocusKey(ReportControl& report, const std::string& key)
{
    for (int i = 0; i < report.GetRowCount(); ++i) {
        ReportRow* row = report.GetRow(i);
        if (row && !row->IsGroupRow() && row->GetRecord() &&
            row->GetRecord()->GetItem(0)->GetCaption().toStdString() == key) {
            report.SetFocusedRow(row);
            return true;
        }
    }
    return false;
}

TEST_P(VisitorActionSequenceTest, SendsTheLinesInOrder)
{
    const SequenceCase& c = GetParam();
    SignInWithAnna();
    FillColleagues();
    GetRightsManager().SetRight("APPLICATION_OBJ_KICK_VISITOR", "1");
    GetRightsManager().SetRight("APPLICATION_OBJ_BAN_VISITOR", "1");
    bool seen = false;
    const ResourceRef<Visitor> anna = VisitorsManager::Instance().FindVisitor("v1", false);
    switch (c.action) {
    case Action::Stop:
        WhenOpen<DropVisitorDlg>(
            [&c](DropVisitorDlg& dlg) {
                dlg.GetTextBox()->setEditText(QStringLiteral("Bye"));
                dlg.GetBanCheck()->setChecked(c.ban);
                dlg.GetBanTimeEdit()->setText(QString::fromLatin1(c.banTime));
                dlg.OnOK();
            },
            &seen);
        EXPECT_TRUE(StopVisitorChat("v1", nullptr));
        break;
    case Action::Kick:
    case Action::Ban:
        WhenOpen<KickVisitorDlg>(
            [&c](KickVisitorDlg& dlg) {
                dlg.GetTextBox()->setEditText(QStringLiteral("Go away"));
                dlg.GetBanTimeEdit()->setText(QString::fromLatin1(c.banTime));
                dlg.OnOK();
            },
            &seen);
        EXPECT_EQ(KickVisitor(anna.Get(), c.action == Action::Ban, nullptr),
                  c.action == Action::Ban && std::string(c.banTime) == "60");
        break;
    case Action::Transfer:
        WhenOpen<TransferVisitorDlg>(
            [&c](TransferVisitorDlg& dlg) {
                dlg.GetTabs()->setCurrentIndex(c.tab);
                dlg.GetPermissionBox()->setChecked(c.askPermission);
                ReportControl* report = c.tab == TransferVisitorDlg::kOperatorTab
                                            ? dlg.GetOperators()
                                            : dlg.GetSkills();
                EXPECT_TRUE(FocusKey(*report, c.key));
                dlg.OnOK();
            },
            &seen);
        EXPECT_TRUE(TransferVisitor(nullptr, "v1"));
        break;
    case Action::Invite:
        WhenOpen<InviteDlg>(
            [&c](InviteDlg& dlg) {
                dlg.GetTextBox()->setEditText(QString::fromLatin1(c.key));
                dlg.OnOK();
            },
            &seen);
        EXPECT_TRUE(InviteVisitorPersonally("v2", nullptr));
        break;
    }
    EXPECT_TRUE(seen);
    ExpectLines(c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, VisitorActionSequenceTest,
    ::testing::Values(
        SequenceCase{
            "StopWithoutBan", Action::Stop, false, "60", 0, "", false, {"VAZO0004C^v1^Bye"}},
        SequenceCase{"StopWithBan",
                     Action::Stop,
                     true,
                     "60",
                     0,
                     "",
                     false,
                     {"VAZO0023C^v1^60", "VAZO0004C^v1^Bye"}},
        SequenceCase{
            "StopWithBanTimeZero", Action::Stop, true, "0", 0, "", false, {"VAZO0004C^v1^Bye"}},
        SequenceCase{
            "StopWithBanTimeEmpty", Action::Stop, true, "", 0, "", false, {"VAZO0004C^v1^Bye"}},
        // More digits than a ban time takes are not typed: a time too long to read would
        // otherwise ban nobody.
        SequenceCase{"StopWithBanTimeOfElevenDigits",
                     Action::Stop,
                     true,
                     "99999999999",
                     0,
                     "",
                     false,
                     {"VAZO0023C^v1^999999999", "VAZO0004C^v1^Bye"}},
        SequenceCase{"StopWithBanTimeDoubleZero",
                     Action::Stop,
                     true,
                     "00",
                     0,
                     "",
                     false,
                     {"VAZO0004C^v1^Bye"}},
        SequenceCase{
            "Kick", Action::Kick, false, "0", 0, "", false, {"VAZO0001P^v1^ZTOP0017C&#45;Go away"}},
        SequenceCase{"Ban",
                     Action::Ban,
                     false,
                     "60",
                     0,
                     "",
                     false,
                     {"VAZO0001P^v1^ZTOP0017C&#45;Go away", "VAZO0023C^v1^60"}},
        SequenceCase{"TransferDirect",
                     Action::Transfer,
                     false,
                     "",
                     0,
                     "c-bob",
                     false,
                     {"VAZO0011C^$^bob@example.com^v1"}},
        SequenceCase{"TransferWithQuestion",
                     Action::Transfer,
                     false,
                     "",
                     0,
                     "c-bob",
                     true,
                     {"VAZO0001P^bob@example.com^ZTOP0021C&#45;c&amp;#45;me&#45;v1&#45;1"}},
        SequenceCase{
            "TransferToSkill", Action::Transfer, false, "", 1, "1", true, {"VAZO0081C^v1^1"}},
        SequenceCase{"TransferToAllOperators",
                     Action::Transfer,
                     false,
                     "",
                     1,
                     "0",
                     false,
                     {"VAZO0081C^v1^0"}},
        SequenceCase{"PersonalInvite",
                     Action::Invite,
                     false,
                     "",
                     0,
                     "Need help?",
                     false,
                     {"VAZO0057C^v2^Need help?", "VAZO0003C^op@example.com^$^v2"}},
        SequenceCase{"InviteWithoutText",
                     Action::Invite,
                     false,
                     "",
                     0,
                     "",
                     false,
                     {"VAZO0003C^op@example.com^$^v2"}}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return info.param.name; });

// --- a visitor who goes while a dialog is open ------------------------------------------------

struct LeaveCase
{
    const char* name;
    Action action;
    bool banAsked = false; // the window's ban was asked for: the operator is told it was not
};

void PrintTo(const LeaveCase& c, std::ostream* os)
{
    *os << c.name;
}

// Runs the action on Anna ("v1"; Invite on "v2") with its window answered: meanwhile
// runs first, with the visitor's id, then the window's OK. What the action returned; seen is
// set when its window opened.
bool RunActionWhileOpen(Action action, const std::function<void(const std::string&)>& meanwhile,
                        bool* seen)
{
    switch (action) {
    case Action::Stop:
        WhenOpen<DropVisitorDlg>(
            [&](DropVisitorDlg& dlg) {
                meanwhile("v1");
                dlg.GetBanCheck()->setChecked(true);
                dlg.OnOK();
            },
            seen);
        return StopVisitorChat("v1", nullptr);
    case Action::Kick:
    case Action::Ban: {
        const ResourceRef<Visitor> anna = VisitorsManager::Instance().FindVisitor("v1", false);
        WhenOpen<KickVisitorDlg>(
            [&](KickVisitorDlg& dlg) {
                meanwhile("v1");
                dlg.OnOK();
            },
            seen);
        return KickVisitor(anna.Get(), action == Action::Ban, nullptr);
    }
    case Action::Transfer:
        WhenOpen<TransferVisitorDlg>(
            [&](TransferVisitorDlg& dlg) {
                meanwhile("v1");
                dlg.GetPermissionBox()->setChecked(false);
                FocusKey(*dlg.GetOperators(), "c-bob");
                dlg.OnOK();
            },
            seen);
        return TransferVisitor(nullptr, "v1");
    case Action::Invite:
        WhenOpen<InviteDlg>(
            [&](InviteDlg& dlg) {
                meanwhile("v2");
                dlg.GetTextBox()->setEditText(QStringLiteral("Hello"));
                dlg.OnOK();
            },
            seen);
        return InviteVisitorPersonally("v2", nullptr);
    }
    return true;
}

class ActionWhileOpenTest : public VisitorActionsTest,
                            public ::testing::WithParamInterface<LeaveCase>
{
protected:
    bool RunWhileOpen(const std::function<void(const std::string&)>& meanwhile, bool* seen)
    {
        return RunActionWhileOpen(GetParam().action, meanwhile, seen);
    }
};

using VisitorLeavesTest = ActionWhileOpenTest;

// The store keeps no offline visitors, so the one who leaves is dropped at once; the action
// still holds her and sends nothing.
TEST_P(VisitorLeavesTest, GetsNothing)
{
    SignInWithAnna();
    FillColleagues();
    GetRightsManager().SetRight("APPLICATION_OBJ_KICK_VISITOR", "1");
    GetRightsManager().SetRight("APPLICATION_OBJ_BAN_VISITOR", "1");
    GetSessionContext().settings.SetIntSetting("MaxOfflineWebClients", 0, false);
    const auto leave = [this](const std::string& id) {
        m_server->Push("VAZO1009S^" + id);
        WaitUntil([id] { return !VisitorsManager::Instance().FindVisitor(id, false); });
    };
    bool seen = false;
    const bool result = RunWhileOpen(leave, &seen);
    EXPECT_TRUE(seen);
    EXPECT_FALSE(result);
    ExpectLines({});
    const std::vector<std::string> texts = m_boxes.Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), LoadResString(kNotBannedChatEndedTextId)),
              GetParam().banAsked ? 1 : 0);
    // A kick that reached nobody is said too, not only a ban.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), LoadResString(kNotKickedChatEndedTextId)),
              GetParam().action == Action::Kick ? 1 : 0);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), LoadResString(kNotTransferredChatEndedTextId)),
              GetParam().action == Action::Transfer ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    WhileOpen, VisitorLeavesTest,
    ::testing::Values(LeaveCase{"Stop", Action::Stop, true}, LeaveCase{"Kick", Action::Kick},
                      LeaveCase{"Ban", Action::Ban, true}, LeaveCase{"Transfer", Action::Transfer},
                      LeaveCase{"Invite", Action::Invite}),
    [](const ::testing::TestParamInfo<LeaveCase>& info) { return info.param.name; });

// --- a visitor the server reports anew while a dialog is open ---------------------------------

// Anna's full record as the server sends it after a new connection: with the state code and
// the chat operator ("$" for none).
std::string AnnaReported(const std::string& stateCode, const std::string& chatOperator)
{
    return "VAZO0007R^v1^" + stateCode + "^b.example^https://shop.example.com/^$^$^$^$^" +
           chatOperator + "^$^Anna^1^0^1^0^0^$^1^$^$^$^192.0.2.2^$^$^$^$^$^$";
}

struct ReportedAnewCase
{
    const char* name;
    Action action;
    const char* stateCode; // Anna's state in the record after the new connection
    const char* chatOperator;
    int state; // what that record makes of her
    std::uint32_t told;
};

void PrintTo(const ReportedAnewCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReportedAnewTest : public VisitorActionsTest,
                         public ::testing::WithParamInterface<ReportedAnewCase>
{
};

// The link goes and comes back while the window is open: the new connection makes the store's
// records anew, and the server reports Anna again, her chat closed during the break or handed
// to a colleague. The record the window held still says she chats with this operator; the
// action is for the chat as it is now, so nothing goes out and the operator is told.
TEST_P(ReportedAnewTest, TheVisitorAsReportedNowDecides)
{
    const ReportedAnewCase& c = GetParam();
    SignInWithAnna();
    FillColleagues();
    GetRightsManager().SetRight("APPLICATION_OBJ_KICK_VISITOR", "1");
    GetRightsManager().SetRight("APPLICATION_OBJ_BAN_VISITOR", "1");
    const auto reportedAnew = [this, &c](const std::string&) {
        // What a new sign-in on the link does to the store.
        VisitorsManager::Instance().Clear();
        m_server->Push(AnnaReported(c.stateCode, c.chatOperator));
        ASSERT_TRUE(WaitUntil([&c] {
            const ResourceRef<Visitor> anna = VisitorsManager::Instance().FindVisitor("v1", false);
            return anna && anna->GetState() == c.state;
        }));
    };
    bool seen = false;
    EXPECT_FALSE(RunActionWhileOpen(c.action, reportedAnew, &seen));
    EXPECT_TRUE(seen);
    ExpectLines({});
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{LoadResString(c.told)});
}

INSTANTIATE_TEST_SUITE_P(
    WhileOpen, ReportedAnewTest,
    ::testing::Values(ReportedAnewCase{"StopWithBanChatClosed", Action::Stop, "VAZO1007S", "$",
                                       kVisitorClosed, kNotBannedChatEndedTextId},
                      ReportedAnewCase{"StopWithBanChatOfAColleague", Action::Stop, "VAZO1006S",
                                       "bob@example.com", kVisitorBusy, kNotBannedChatEndedTextId},
                      ReportedAnewCase{"KickChatClosed", Action::Kick, "VAZO1007S", "$",
                                       kVisitorClosed, kNotKickedChatEndedTextId},
                      ReportedAnewCase{"BanBrowsing", Action::Ban, "VAZO1001S", "$",
                                       kVisitorBrowsing, kNotBannedChatEndedTextId},
                      ReportedAnewCase{"TransferChatClosed", Action::Transfer, "VAZO1007S", "$",
                                       kVisitorClosed, kNotTransferredChatEndedTextId},
                      ReportedAnewCase{"TransferChatOfAColleague", Action::Transfer, "VAZO1006S",
                                       "bob@example.com", kVisitorBusy,
                                       kNotTransferredChatEndedTextId}),
    [](const ::testing::TestParamInfo<ReportedAnewCase>& info) { return info.param.name; });

// "Stop Chat" without a ban on a chat that is no longer the operator's when OK is pressed (the
// visitor closed it, or a colleague took it over): nothing goes out, and the operator is told
// the chat was not ended by them rather than left to think their closing text reached the
// visitor.
TEST_F(VisitorActionsTest, StopOfAChatThatWentMeanwhileSaysItWasNotEnded)
{
    SignInWithAnna();
    GetRightsManager().SetRight("APPLICATION_OBJ_KICK_VISITOR", "1");
    const struct
    {
        const char* name;
        std::string line;
        int state;
    } cases[] = {
        {"ClosedByTheVisitor", "VAZO1007S^v1", kVisitorClosed},
        {"TakenByAColleague", "VAZO1006S^v1^Anna^bob@example.com^$^$^1024^en^1^$^$^$",
         kVisitorBusy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Anna back on chat with this operator for each case.
        m_server->Push("VAZO1006S^v1^Anna^" + std::string(kLogin) + "^$^$^1024^en^1^$^$^$");
        ASSERT_TRUE(WaitUntil([] {
            return VisitorsManager::Instance().FindVisitor("v1", false)->GetState() ==
                   kVisitorChatting;
        }));
        const std::size_t before = m_boxes.Texts().size();
        bool seen = false;
        WhenOpen<DropVisitorDlg>(
            [this, &c](DropVisitorDlg& dlg) {
                m_server->Push(c.line);
                EXPECT_TRUE(WaitUntil([&c] {
                    return VisitorsManager::Instance().FindVisitor("v1", false)->GetState() ==
                           c.state;
                }));
                dlg.GetBanCheck()->setChecked(false);
                dlg.OnOK();
            },
            &seen);
        EXPECT_FALSE(StopVisitorChat("v1", nullptr));
        EXPECT_TRUE(seen);
        const std::vector<std::string> texts = m_boxes.Texts();
        EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(before),
                                           texts.end()),
                  std::vector<std::string>{LoadResString(kNotStoppedChatGoneTextId)});
    }
    ExpectLines({});
}

// "Supervise" on a colleague's chat: the server's join notice carries back the supervisor
// flag the request sent, and the chat window opens on the chat. The chat stays the
// colleague's: its row shows it supervised, and neither the list nor the chat window's visitor
// menu offers to end it or hand it over.
TEST_F(VisitorActionsTest, ASupervisedChatIsNotOfferedToEndOrTransfer)
{
    SignInWithAnna();
    GetSessionContext().sessionReady = true;
    GetRightsManager().SetRight("APPLICATION_OBJ_KICK_VISITOR", "1");
    GetRightsManager().SetRight("APPLICATION_OBJ_MONITOR_CHATS", "1");
    // Rob chats with Bob in the group 2048.
    m_server->Push("VAZO0007R^v4^VAZO1006S^e.example^https://shop.example.com/^$^$^$^$^"
                   "bob@example.com^$^Rob^1^0^1^0^0^2048^1^$^$^$^192.0.2.5^$^$^$^$^$^$");
    ASSERT_TRUE(WaitUntil([] {
        const ResourceRef<Visitor> rob = VisitorsManager::Instance().FindVisitor("v4", false);
        return rob && rob->GetState() == kVisitorBusy;
    }));
    FullVisitorsPage page;
    page.RepopulateVisitors();
    const ResourceRef<Visitor> rob = VisitorsManager::Instance().FindVisitor("v4", false);
    rob->Supervise();
    ASSERT_TRUE(
        m_server->WaitForCommand(Pattern("VAZO0015C^2048^op@example.com^$^1"), test::kServerGuard));
    m_server->Push("VAZO0002R^" + std::string(kLogin) +
                   "^Me^0^2048^$^$^$^1001^$^$^$^$^1^$^v4^$^1^$");
    // A later line has come through once a visitor it brings is there.
    m_server->Push("VAZO0007R^v9^VAZO1001S^f.example^https://shop.example.com/^$^$^$^$^$^$^"
                   "Ida^1^0^1^0^0^$^1^$^$^$^192.0.2.9^$^$^$^$^$^$");
    ASSERT_TRUE(WaitUntil([] { return VisitorsManager::Instance().HasVisitor("v9"); }));
    ASSERT_EQ(rob->GetState(), kVisitorChatting) << "the chat window opened on the chat";

    EXPECT_TRUE(rob->monitoring);
    page.RepopulateVisitors();
    ASSERT_TRUE(page.SelectVisitor("v4"));
    EXPECT_FALSE(page.IsCommandEnabled(kCmdStopChat));
    EXPECT_FALSE(page.IsCommandEnabled(kCmdTransfer));
    const platform::Menu menu = VisitorsManager::Instance().BuildVisitorMenu("v4");
    for (const unsigned command : {kVisitorMenuStopChat, kVisitorMenuTransfer}) {
        SCOPED_TRACE(command);
        EXPECT_TRUE(menu.GetMenuState(command, platform::MF_BYCOMMAND) & platform::MF_GRAYED);
    }
    // Stop and Transfer asked for anyway (the chat window's card offers neither) open no
    // window, send nothing and say why.
    bool stopSeen = false;
    bool transferSeen = false;
    QTimer* stopWatch =
        WhenOpen<DropVisitorDlg>([](DropVisitorDlg& dlg) { dlg.OnOK(); }, &stopSeen);
    QTimer* transferWatch = WhenOpen<TransferVisitorDlg>(
        [](TransferVisitorDlg& dlg) {
            FocusKey(*dlg.GetSkills(), "0");
            dlg.GetTabs()->setCurrentIndex(TransferVisitorDlg::kSkillTab);
            dlg.OnOK();
        },
        &transferSeen);
    const std::size_t before = m_boxes.Texts().size();
    EXPECT_FALSE(StopVisitorChat("v4", nullptr));
    EXPECT_FALSE(TransferVisitor(nullptr, "v4"));
    delete stopWatch;
    delete transferWatch;
    EXPECT_FALSE(stopSeen);
    EXPECT_FALSE(transferSeen);
    const std::vector<std::string> texts = m_boxes.Texts();
    EXPECT_EQ(
        std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(before), texts.end()),
        std::vector<std::string>(2, LoadResString(kSupervisedChatNotYoursTextId)));
    ChatManager::Instance().CloseAllChatWindows();
    ExpectLines({});
}

// Only a visitor on a chat is kicked or banned. For one who only browses (the visitor list
// offers both for any visitor still there), the reason is not asked for nothing: the operator
// is told at once instead of a window whose OK does nothing.
TEST_F(VisitorActionsTest, KickOrBanOfAVisitorNotOnAChatSaysSoAndOpensNoWindow)
{
    SignInWithAnna();
    GetRightsManager().SetRight("APPLICATION_OBJ_KICK_VISITOR", "1");
    GetRightsManager().SetRight("APPLICATION_OBJ_BAN_VISITOR", "1");
    const ResourceRef<Visitor> tom = VisitorsManager::Instance().FindVisitor("v2", false);
    ASSERT_TRUE(tom);
    ASSERT_EQ(tom->GetState(), kVisitorBrowsing);
    for (const bool ban : {false, true}) {
        SCOPED_TRACE(ban);
        bool seen = false;
        QTimer* watch = WhenOpen<KickVisitorDlg>([](KickVisitorDlg& dlg) { dlg.OnOK(); }, &seen);
        EXPECT_FALSE(KickVisitor(tom.Get(), ban, nullptr));
        delete watch;
        EXPECT_FALSE(seen);
    }
    const std::vector<std::string> texts = m_boxes.Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), LoadResString(kKickNotOnChatTextId)), 2);
    ExpectLines({});
}

// A new connection empties the visitors store; a chat whose visitor the server does not
// report again keeps its Stop and Transfer buttons. They send nothing and open no window
// there, and the operator is told why instead of a button that does nothing.
TEST_F(VisitorActionsTest, StopAndTransferOfAVisitorTheStoreNoLongerHoldsSayWhy)
{
    SignInWithAnna();
    FillColleagues();
    GetRightsManager().SetRight("APPLICATION_OBJ_KICK_VISITOR", "1");
    VisitorsManager::Instance().Clear();
    ASSERT_FALSE(VisitorsManager::Instance().FindVisitor("v1", false));
    struct Case
    {
        const char* name;
        std::function<QTimer*(bool*)> watch;
        std::function<bool()> act;
    };
    const Case cases[] = {
        {"Stop",
         [](bool* seen) {
             return WhenOpen<DropVisitorDlg>([](DropVisitorDlg& dlg) { dlg.OnOK(); }, seen);
         },
         [] { return StopVisitorChat("v1", nullptr); }},
        {"Transfer",
         [](bool* seen) {
             return WhenOpen<TransferVisitorDlg>([](TransferVisitorDlg& dlg) { dlg.OnOK(); }, seen);
         },
         [] { return TransferVisitor(nullptr, "v1"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = m_boxes.Texts().size();
        bool seen = false;
        QTimer* watch = c.watch(&seen);
        EXPECT_FALSE(c.act());
        delete watch;
        EXPECT_FALSE(seen);
        const std::vector<std::string> texts = m_boxes.Texts();
        EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(before),
                                           texts.end()),
                  std::vector<std::string>{LoadResString(kVisitorNotInChatTextId)});
    }
    ExpectLines({});
}

// The colleague or the skill chosen in the transfer window goes while the window is open
// (the colleague signs out or is taken off the contact list, the skills are loaded again
// without it): neither the transfer nor the question goes out (to an address nobody answers,
// to none, or to a skill no one is in), and the operator is told the chat stays with them.
TEST_F(VisitorActionsTest, TransferToAColleagueOrSkillThatWentMeanwhileSendsNothingAndSaysWhy)
{
    SignInWithAnna();
    const std::function<void()> signOut = [] {
        Uin uin = GetRizerodStore().GetRizerodUin("c-bob", "ZENTRAVO");
        uin.status = 6;
        uin.offline = true;
        GetRizerodStore().SetRizerodUin("c-bob", "ZENTRAVO", uin);
    };
    const std::function<void()> takeOffTheList = [] {
        RizerodStore& store = GetRizerodStore();
        store.ClearSeenFlags();
        for (const std::string& id : store.GetRizerodIds())
            if (id != "c-bob")
                store.FindRizerod(id)->SetSeen(true);
        store.RemoveStaleRizerods();
        ASSERT_FALSE(store.HasRizerod("c-bob"));
    };
    const std::function<void()> dropSupport = [] {
        GetRizerodStore().SetGroupNameMap({{"1", "Sales"}});
    };
    const struct
    {
        const char* name;
        std::function<void()> meanwhile;
        int tab;
        const char* key;
        bool askPermission;
        std::uint32_t told;
    } cases[] = {
        {"SignedOutDirect", signOut, TransferVisitorDlg::kOperatorTab, "c-bob", false,
         kColleagueGoneTextId},
        {"SignedOutQuestion", signOut, TransferVisitorDlg::kOperatorTab, "c-bob", true,
         kColleagueGoneTextId},
        {"TakenOffTheListDirect", takeOffTheList, TransferVisitorDlg::kOperatorTab, "c-bob", false,
         kColleagueGoneTextId},
        {"TakenOffTheListQuestion", takeOffTheList, TransferVisitorDlg::kOperatorTab, "c-bob", true,
         kColleagueGoneTextId},
        {"SkillTakenAway", dropSupport, TransferVisitorDlg::kSkillTab, "2", false,
         kSkillGoneTextId},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Bob back on the list and online, and both skills, for each case.
        FillColleagues();
        const std::size_t before = m_boxes.Texts().size();
        bool seen = false;
        WhenOpen<TransferVisitorDlg>(
            [&c](TransferVisitorDlg& dlg) {
                dlg.GetTabs()->setCurrentIndex(c.tab);
                dlg.GetPermissionBox()->setChecked(c.askPermission);
                ReportControl* report = c.tab == TransferVisitorDlg::kOperatorTab
                                            ? dlg.GetOperators()
                                            : dlg.GetSkills();
                EXPECT_TRUE(FocusKey(*report, c.key));
                c.meanwhile();
                dlg.OnOK();
            },
            &seen);
        EXPECT_FALSE(TransferVisitor(nullptr, "v1"));
        EXPECT_TRUE(seen);
        const std::vector<std::string> texts = m_boxes.Texts();
        EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(before),
                                           texts.end()),
                  std::vector<std::string>{LoadResString(c.told)});
    }
    ExpectLines({});
}

// The operator asks Bob to take the chat and Bob does not answer; the operator then hands the
// chat over another way. Bob's "yes" coming after that is no longer the answer to anything:
// it must not send the chat on to him, away from the colleague or skill that has it now, or
// hand it to him a second time.
TEST_F(VisitorActionsTest, AColleaguesLateYesAfterTheChatWentElsewhereMovesNothing)
{
    SignInWithAnna();
    FillColleagues();
    const std::string question =
        "VAZO0001P^bob@example.com^ZTOP0021C&#45;c&amp;#45;me&#45;v1&#45;1";
    const struct
    {
        const char* name;
        bool handedOver; // after the question, before the answer
        int tab;
        const char* key;
        std::vector<std::string> lines;
    } cases[] = {
        {"NothingElseMeanwhile",
         false,
         TransferVisitorDlg::kOperatorTab,
         "",
         {question, "VAZO0011C^$^bob@example.com^v1"}},
        {"DirectToCleo",
         true,
         TransferVisitorDlg::kOperatorTab,
         "c-cleo",
         {question, "VAZO0011C^$^cleo@example.com^v1"}},
        {"DirectToBobHimself",
         true,
         TransferVisitorDlg::kOperatorTab,
         "c-bob",
         {question, "VAZO0011C^$^bob@example.com^v1"}},
        {"ToASkill", true, TransferVisitorDlg::kSkillTab, "1", {question, "VAZO0081C^v1^1"}},
        {"ToAllOperators", true, TransferVisitorDlg::kSkillTab, "0", {question, "VAZO0081C^v1^0"}},
    };
    int arrivals = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_mark = m_server->GetReceivedLines().size();
        const auto transfer = [](int tab, const std::string& key, bool ask) {
            bool seen = false;
            WhenOpen<TransferVisitorDlg>(
                [&](TransferVisitorDlg& dlg) {
                    dlg.GetTabs()->setCurrentIndex(tab);
                    dlg.GetPermissionBox()->setChecked(ask);
                    ReportControl* report = tab == TransferVisitorDlg::kOperatorTab
                                                ? dlg.GetOperators()
                                                : dlg.GetSkills();
                    EXPECT_TRUE(FocusKey(*report, key));
                    dlg.OnOK();
                },
                &seen);
            EXPECT_TRUE(TransferVisitor(nullptr, "v1"));
            EXPECT_TRUE(seen);
        };
        transfer(TransferVisitorDlg::kOperatorTab, "c-bob", true);
        if (c.handedOver)
            transfer(c.tab, c.key, false);
        m_server->Push(CmdTransferAnswer("bob@example.com", "c-bob", "v1", true, true).GetText());
        // A visitor who comes after the answer, on the same link: once listed, the answer has
        // been read.
        const std::string newcomer = "n" + std::to_string(++arrivals);
        m_server->Push("VAZO0007R^" + newcomer +
                       "^VAZO1001S^d.example^https://shop.example.com/^$^$^$^$^$^$^Zoe^1^0^1^0^0^"
                       "$^1^$^$^$^192.0.2.4^$^$^$^$^$^$");
        ASSERT_TRUE(WaitUntil([&] {
            return VisitorsManager::Instance().FindVisitor(newcomer, false).Get() != nullptr;
        }));
        ExpectLines(c.lines);
    }
}

// --- a link that goes down -------------------------------------------------------------------

class LinkDropsTest : public ActionWhileOpenTest
{
protected:
    // How often the box "nothing was sent, not connected" was shown.
    std::size_t NotSentBoxes()
    {
        const std::vector<std::string> texts = m_boxes.Texts();
        return static_cast<std::size_t>(
            std::count(texts.begin(), texts.end(), LoadResString(kVisitorActionNotSentTextId)));
    }
    static void DropTheLink()
    {
        DisconnectServer();
        ASSERT_TRUE(WaitUntil([] { return !IsServerLinkUp(); }));
    }
};

// The link goes while the action's window is open: what the operator chose reaches nobody,
// and the error box says why instead of nothing happening.
TEST_P(LinkDropsTest, WhileTheWindowIsOpenTheOperatorIsToldNothingWasSent)
{
    SignInWithAnna();
    FillColleagues();
    GetRightsManager().SetRight("APPLICATION_OBJ_KICK_VISITOR", "1");
    GetRightsManager().SetRight("APPLICATION_OBJ_BAN_VISITOR", "1");
    bool seen = false;
    const bool result = RunWhileOpen([](const std::string&) { DropTheLink(); }, &seen);
    EXPECT_TRUE(seen);
    EXPECT_FALSE(result);
    EXPECT_EQ(NotSentBoxes(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    WhileOpen, LinkDropsTest,
    ::testing::Values(LeaveCase{"Stop", Action::Stop}, LeaveCase{"Kick", Action::Kick},
                      LeaveCase{"Ban", Action::Ban}, LeaveCase{"Transfer", Action::Transfer},
                      LeaveCase{"Invite", Action::Invite}),
    [](const ::testing::TestParamInfo<LeaveCase>& info) { return info.param.name; });

// The chat window's Stop and Transfer buttons stay while the link is down: they say so at
// once, open no window to fill in for nothing, and do not blame a missing right (the rights
// went with the link).
TEST_F(LinkDropsTest, StopAndTransferWithTheLinkDownSayWhyAndOpenNoWindow)
{
    SignInWithAnna();
    FillColleagues();
    GetRightsManager().SetRight("APPLICATION_OBJ_KICK_VISITOR", "1");
    DropTheLink();
    bool stopSeen = false;
    bool transferSeen = false;
    QTimer* stopWatch =
        WhenOpen<DropVisitorDlg>([](DropVisitorDlg& dlg) { dlg.OnOK(); }, &stopSeen);
    QTimer* transferWatch =
        WhenOpen<TransferVisitorDlg>([](TransferVisitorDlg& dlg) { dlg.reject(); }, &transferSeen);
    EXPECT_FALSE(StopVisitorChat("v1", nullptr));
    EXPECT_FALSE(TransferVisitor(nullptr, "v1"));
    delete stopWatch;
    delete transferWatch;
    EXPECT_FALSE(stopSeen);
    EXPECT_FALSE(transferSeen);
    EXPECT_EQ(NotSentBoxes(), 2u);
    const std::vector<std::string> texts = m_boxes.Texts();
    EXPECT_EQ(std::find(texts.begin(), texts.end(), LoadResString(kStopChatNoRightTextId)),
              texts.end());
}

// "Set As VIP" of the visitor list: the flag changes only when the server reports the visitor
// again, so a request that does not go out must be said. The list learns of a lost link only
// after the link itself (it still offers the item then).
TEST_F(LinkDropsTest, SetAsVipGoesOutOrSaysItWasNotSent)
{
    SignInWithAnna();
    // The list offers the item once the session is ready.
    GetSessionContext().sessionReady = true;
    FullVisitorsPage page;
    page.RepopulateVisitors();
    ASSERT_TRUE(page.SelectVisitor("v2"));
    ASSERT_TRUE(page.RunCommand(kCmdSetVip));
    ExpectLines({"VAZO0060C^v2^1"});
    EXPECT_EQ(NotSentBoxes(), 0u);

    DropTheLink();
    GetSessionContext().sessionReady = true;
    const bool offered = page.IsCommandEnabled(kCmdSetVip);
    const bool ran = page.RunCommand(kCmdSetVip);
    GetSessionContext().sessionReady = false;
    ASSERT_TRUE(offered);
    EXPECT_TRUE(ran);
    EXPECT_EQ(NotSentBoxes(), 1u);
    EXPECT_FALSE(VisitorsManager::Instance().FindVisitor("v2", false)->vip);
}

// A double click on a visitor's row invites, takes or supervises (by the visitor's state), and
// the list's Accept and Supervise items do the same: each is a request to the server. With
// the link down nothing goes out, and the operator is told so instead of waiting for an
// invitation, a chat or a supervised chat that never comes.
TEST_F(LinkDropsTest, ListRequestsWithTheLinkDownSayNothingWasSent)
{
    SignInWithAnna();
    GetRightsManager().SetRight("APPLICATION_OBJ_CHAT_SELECTION", "1");
    GetRightsManager().SetRight("APPLICATION_OBJ_MONITOR_CHATS", "1");
    // Eve waits in the queue; Rob chats with a colleague in the group g4.
    m_server->Push("VAZO0007R^v3^VAZO1002S^d.example^https://shop.example.com/^$^$^$^$^$^$^"
                   "Eve^1^0^1^0^0^$^1^$^$^$^192.0.2.4^$^$^$^$^$^$");
    m_server->Push("VAZO0007R^v4^VAZO1006S^e.example^https://shop.example.com/^$^$^$^$^"
                   "bob@example.com^$^Rob^1^0^1^0^0^g4^1^$^$^$^192.0.2.5^$^$^$^$^$^$");
    ASSERT_TRUE(WaitUntil([] {
        const ResourceRef<Visitor> eve = VisitorsManager::Instance().FindVisitor("v3", false);
        const ResourceRef<Visitor> rob = VisitorsManager::Instance().FindVisitor("v4", false);
        return eve && eve->GetState() == kVisitorQueued && rob && rob->GetState() == kVisitorBusy;
    }));
    FullVisitorsPage page;
    page.RepopulateVisitors();
    DropTheLink();

    const struct
    {
        const char* id;
        int state;
        int command; // 0: a double click on the row
    } cases[] = {
        {"v2", kVisitorBrowsing, 0},
        {"v3", kVisitorQueued, 0},
        {"v4", kVisitorBusy, 0},
        {"v3", kVisitorQueued, kCmdAcceptVisitor},
        {"v4", kVisitorBusy, kCmdSuperviseChat},
    };
    std::size_t told = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.command));
        const ResourceRef<Visitor> v = VisitorsManager::Instance().FindVisitor(c.id, false);
        ASSERT_TRUE(v);
        if (c.command == 0) {
            VisitorRecord* row = page.FindVisitorRow(v.Get());
            ASSERT_TRUE(row);
            row->OnDoubleClick(nullptr, &page);
        } else {
            ASSERT_TRUE(page.SelectVisitor(c.id));
            EXPECT_TRUE(page.RunCommand(c.command));
        }
        EXPECT_EQ(NotSentBoxes(), ++told);
        EXPECT_EQ(v->GetState(), c.state);
    }
}

// --- an invitation the visitor's state refuses -------------------------------------------------

struct InviteRefusedCase
{
    const char* name;
    const char* visitor;
    const char* meanwhile; // the server's line while the window is open; "" for none
    int state;             // the visitor's state when OK is pressed
};

void PrintTo(const InviteRefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class InviteRefusedTest : public VisitorActionsTest,
                          public ::testing::WithParamInterface<InviteRefusedCase>
{
};

// A visitor on a chat or in the queue takes no invitation: the list offers the personal
// invitation to a visitor on chat with this operator, and any visitor may be taken while the
// operator types. The text typed is not sent, and the operator is told so instead of waiting
// for an answer to an invitation that never went out.
TEST_P(InviteRefusedTest, TheOperatorIsToldNothingWasSent)
{
    const InviteRefusedCase& c = GetParam();
    SignInWithAnna();
    bool seen = false;
    WhenOpen<InviteDlg>(
        [this, &c](InviteDlg& dlg) {
            if (*c.meanwhile) {
                m_server->Push(c.meanwhile);
                const std::string id = c.visitor;
                const int state = c.state;
                WaitUntil([id, state] {
                    const ResourceRef<Visitor> v =
                        VisitorsManager::Instance().FindVisitor(id, false);
                    return v && v->GetState() == state;
                });
            }
            dlg.GetTextBox()->setEditText(QStringLiteral("Need help?"));
            dlg.OnOK();
        },
        &seen);
    EXPECT_FALSE(InviteVisitorPersonally(c.visitor, nullptr));
    EXPECT_TRUE(seen);
    EXPECT_EQ(VisitorsManager::Instance().FindVisitor(c.visitor, false)->GetState(), c.state);
    const std::vector<std::string> texts = m_boxes.Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), LoadResString(kInviteNotTakenTextId)), 1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), LoadResString(kVisitorActionNotSentTextId)), 0)
        << "the link is up";
    ExpectLines({});
}

INSTANTIATE_TEST_SUITE_P(
    States, InviteRefusedTest,
    ::testing::Values(InviteRefusedCase{"OnChatWithThisOperator", "v1", "", kVisitorChatting},
                      InviteRefusedCase{"TakenByAColleagueWhileOpen", "v2",
                                        "VAZO1006S^v2^Tom^bob@example.com^$^$^1024^en^1^$^$^$",
                                        kVisitorBusy},
                      InviteRefusedCase{"QueuedWhileOpen", "v2", "VAZO1002S^v2", kVisitorQueued}),
    [](const ::testing::TestParamInfo<InviteRefusedCase>& info) { return info.param.name; });

// A visitor who leaves while the operator types the invitation takes none: whether the store
// drops her at once or keeps her as left, the operator is told so, not left waiting for an
// answer.
TEST_F(VisitorActionsTest, AnInvitationToAVisitorWhoLeftMeanwhileSaysSo)
{
    SignInWithAnna();
    for (const int kept : {0, 100}) {
        SCOPED_TRACE(kept);
        GetSessionContext().settings.SetIntSetting("MaxOfflineWebClients", kept, false);
        m_server->Push("VAZO0007R^v2^VAZO1001S^c.example^https://shop.example.com/^$^$^$^$^$^$^"
                       "Tom^1^0^1^0^0^$^1^$^$^$^192.0.2.3^$^$^$^$^$^$");
        ASSERT_TRUE(WaitUntil([] {
            const ResourceRef<Visitor> tom = VisitorsManager::Instance().FindVisitor("v2", false);
            return tom && tom->GetState() == kVisitorBrowsing;
        }));
        bool seen = false;
        WhenOpen<InviteDlg>(
            [this](InviteDlg& dlg) {
                m_server->Push("VAZO1009S^v2");
                WaitUntil([] {
                    const ResourceRef<Visitor> tom =
                        VisitorsManager::Instance().FindVisitor("v2", false);
                    return !tom || tom->GetState() == kVisitorLeft;
                });
                dlg.GetTextBox()->setEditText(QStringLiteral("Hello"));
                dlg.OnOK();
            },
            &seen);
        EXPECT_FALSE(InviteVisitorPersonally("v2", nullptr));
        EXPECT_TRUE(seen);
    }
    const std::vector<std::string> texts = m_boxes.Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), LoadResString(kInviteVisitorLeftTextId)), 2);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), LoadResString(kVisitorActionNotSentTextId)), 0)
        << "the link is up";
    ExpectLines({});
}

// A double click on a visitor of the offline list would invite nobody: the operator is
// told so, and nothing goes out.
TEST_F(VisitorActionsTest, ADoubleClickOnAVisitorWhoLeftSaysSo)
{
    SignInWithAnna();
    GetSessionContext().settings.SetIntSetting("MaxOfflineWebClients", 100, false);
    ASSERT_TRUE(VisitorsManager::Instance().IsShowingOfflineVisitors());
    m_server->Push("VAZO0007R^v2^VAZO1001S^c.example^https://shop.example.com/^$^$^$^$^$^$^"
                   "Tom^1^0^1^0^0^$^1^$^$^$^192.0.2.3^$^$^$^$^$^$");
    m_server->Push("VAZO1009S^v2");
    ASSERT_TRUE(WaitUntil([] {
        const ResourceRef<Visitor> tom = VisitorsManager::Instance().FindVisitor("v2", false);
        return tom && tom->GetState() == kVisitorLeft;
    }));
    FullVisitorsPage page;
    page.RepopulateVisitors();
    const ResourceRef<Visitor> tom = VisitorsManager::Instance().FindVisitor("v2", false);
    VisitorRecord* row = page.FindVisitorRow(tom.Get());
    ASSERT_TRUE(row);
    const std::size_t before = m_boxes.Texts().size();
    row->OnDoubleClick(nullptr, &page);
    const std::vector<std::string> texts = m_boxes.Texts();
    ASSERT_EQ(texts.size(), before + 1);
    EXPECT_EQ(texts.back(), LoadResString(kInviteVisitorGoneTextId));
    EXPECT_EQ(tom->GetState(), kVisitorLeft);
    ExpectLines({});
}

// The window an action's dialog belongs to (a chat window, the visitor list, a moderated
// room's list) may close while the dialog is open, at a sign-out: the dialog goes with it
// and ends as cancelled; nothing is sent and nothing is told in the window that went.
TEST_F(VisitorActionsTest, ADialogWhoseWindowClosesEndsAsCancelledAndSendsNothing)
{
    SignInWithAnna();
    FillColleagues();
    GetRightsManager().SetRight("APPLICATION_OBJ_KICK_VISITOR", "1");
    GetRightsManager().SetRight("APPLICATION_OBJ_BAN_VISITOR", "1");
    const ResourceRef<Visitor> anna = VisitorsManager::Instance().FindVisitor("v1", false);
    ASSERT_TRUE(anna);
    struct Case
    {
        const char* name;
        std::function<void(QWidget*, bool*)> watch;
        std::function<bool(QWidget*)> run;
    };
    // Once the dialog is open, its window closes.
    const auto closing = [](QWidget* window) { return [window](QDialog&) { delete window; }; };
    const Case cases[] = {
        {"stop",
         [&](QWidget* window, bool* seen) { WhenOpen<DropVisitorDlg>(closing(window), seen); },
         [](QWidget* window) { return StopVisitorChat("v1", window); }},
        {"kick",
         [&](QWidget* window, bool* seen) { WhenOpen<KickVisitorDlg>(closing(window), seen); },
         [&](QWidget* window) { return KickVisitor(anna.Get(), false, window); }},
        {"ban",
         [&](QWidget* window, bool* seen) { WhenOpen<KickVisitorDlg>(closing(window), seen); },
         [&](QWidget* window) { return KickVisitor(anna.Get(), true, window); }},
        {"transfer",
         [&](QWidget* window, bool* seen) { WhenOpen<TransferVisitorDlg>(closing(window), seen); },
         [](QWidget* window) { return TransferVisitor(window, "v1"); }},
        {"personal invitation",
         [&](QWidget* window, bool* seen) { WhenOpen<InviteDlg>(closing(window), seen); },
         [](QWidget* window) { return InviteVisitorPersonally("v2", window); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* window = new QWidget;
        window->show();
        bool seen = false;
        c.watch(window, &seen);
        EXPECT_FALSE(c.run(window));
        EXPECT_TRUE(seen);
    }
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{});
    EXPECT_EQ(anna->GetState(), kVisitorChatting);
    ExpectLines({});
}

// --- the stored texts -------------------------------------------------------------------------

struct StoredTextCase
{
    const char* name;
    bool invite; // InviteDlg (table 1), else DropVisitorDlg (table 2)
    // Removes "old", then types the text and confirms (or cancels).
    const char* typed;
    bool confirm;
    std::vector<std::string> stored;
};

void PrintTo(const StoredTextCase& c, std::ostream* os)
{
    *os << c.name;
}

class StoredTextTest : public ::testing::TestWithParam<StoredTextCase>
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        // A database of this test's own: the cases run as parallel processes.
        ASSERT_TRUE(ReopenChatsDatabase());
    }
    void TearDown() override { CloseChatsDatabase(); }

    test::ScopedXdgHome m_home;
};

TEST_P(StoredTextTest, RemovalsCountOnlyOnOk)
{
    const StoredTextCase& c = GetParam();
    test::EnsureQApplication();
    const unsigned kind = c.invite ? kPersonalInvitations : kLastMessages;
    ClearStoredTexts();
    ASSERT_TRUE(AddStoredValue(kind, "old", GetChatsDatabase()));
    ASSERT_TRUE(AddStoredValue(kind, "kept", GetChatsDatabase()));
    std::unique_ptr<Dialog> dialog;
    if (c.invite)
        dialog = std::make_unique<InviteDlg>();
    else
        dialog = std::make_unique<DropVisitorDlg>();
    dialog->show();
    auto* box = qobject_cast<QComboBox*>(
        dialog->GetDlgItem(c.invite ? InviteDlg::kTextId : VisitorTextDlg::kTextId));
    ASSERT_TRUE(box);
    ASSERT_EQ(box->count(), 2);
    box->setEditText(QStringLiteral("old"));
    if (auto* invite = dynamic_cast<InviteDlg*>(dialog.get()))
        invite->OnRemove();
    else
        static_cast<VisitorTextDlg*>(dialog.get())->OnRemove();
    EXPECT_EQ(box->count(), 1);
    EXPECT_TRUE(box->currentText().isEmpty());
    box->setEditText(QString::fromLatin1(c.typed));
    if (!c.confirm)
        dialog->reject();
    else if (auto* invite = dynamic_cast<InviteDlg*>(dialog.get()))
        invite->OnOK();
    else
        static_cast<VisitorTextDlg*>(dialog.get())->OnOK();
    std::vector<std::string> stored = StoredTexts(kind);
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, StoredTextTest,
    ::testing::Values(
        StoredTextCase{"InviteRemovedThenCancelledStays", true, "", false, {"kept", "old"}},
        StoredTextCase{"InviteRemovedThenConfirmedGoes", true, "", true, {"kept"}},
        StoredTextCase{"InviteRemovedAndTypedAgainStays", true, "old", true, {"kept", "old"}},
        StoredTextCase{"InviteNewTextIsAdded", true, "new", true, {"kept", "new"}},
        StoredTextCase{"ClosingRemovedThenCancelledStays", false, "", false, {"kept", "old"}},
        StoredTextCase{"ClosingRemovedThenConfirmedGoes", false, "", true, {"kept"}},
        StoredTextCase{"ClosingRemovedAndTypedAgainStays", false, "old", true, {"kept", "old"}}),
    [](const ::testing::TestParamInfo<StoredTextCase>& info) { return info.param.name; });

// The stored texts are written at OK. When the disk takes nothing, the text typed is used all
// the same (the dialog ends with it), the list is left as it was, and a box over the dialog
// says so; a text that is stored already is no failure.
struct StoredTextFailureCase
{
    const char* name;
    bool invite;
    bool removeOld; // "old" is removed first
    const char* typed;
    bool fullDisk;
    bool told;
};

void PrintTo(const StoredTextFailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class StoredTextFailureTest : public ::testing::TestWithParam<StoredTextFailureCase>
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        ASSERT_TRUE(ReopenChatsDatabase());
        SetMessageBoxPresenter(&m_boxes);
    }
    void TearDown() override
    {
        SetMessageBoxPresenter(nullptr);
        CloseChatsDatabase();
    }

    test::ScopedXdgHome m_home;
    test::RecordedBoxes m_boxes;
};

TEST_P(StoredTextFailureTest, TheOperatorIsToldAndTheTypedTextIsUsed)
{
    const StoredTextFailureCase& c = GetParam();
    const unsigned kind = c.invite ? kPersonalInvitations : kLastMessages;
    ClearStoredTexts();
    ASSERT_TRUE(AddStoredValue(kind, "old", GetChatsDatabase()));
    ASSERT_TRUE(AddStoredValue(kind, "kept", GetChatsDatabase()));
    InviteDlg invite;
    DropVisitorDlg drop;
    Dialog& dialog = c.invite ? static_cast<Dialog&>(invite) : drop;
    QComboBox* box = c.invite ? invite.GetTextBox() : drop.GetTextBox();
    dialog.show();
    ASSERT_EQ(box->count(), 2);
    if (c.removeOld) {
        box->setEditText(QStringLiteral("old"));
        if (c.invite)
            invite.OnRemove();
        else
            drop.OnRemove();
    }
    box->setEditText(QString::fromUtf8(c.typed));
    bool applied = true;
    {
        // Nothing is asserted meanwhile: the limit holds for every file of the process.
        std::unique_ptr<test::FailingWrites> full;
        if (c.fullDisk) {
            full = std::make_unique<test::FailingWrites>(test::WriteFailure::FullDisk,
                                                         std::string(), 0);
            applied = full->Applies();
        }
        if (c.invite)
            invite.OnOK();
        else
            drop.OnOK();
    }
    ASSERT_TRUE(applied);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(c.invite ? invite.invitationText : drop.text, c.typed);
    std::vector<std::string> stored = StoredTexts(kind);
    std::sort(stored.begin(), stored.end());
    if (c.fullDisk) {
        EXPECT_EQ(stored, (std::vector<std::string>{"kept", "old"}));
    }
    ASSERT_EQ(m_boxes.shown.size(), c.told ? 1u : 0u);
    if (c.told) {
        EXPECT_EQ(m_boxes.shown[0].text, LoadResString(kStoredTextsNotWrittenTextId));
        EXPECT_EQ(m_boxes.shown[0].parent, static_cast<void*>(static_cast<QWidget*>(&dialog)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, StoredTextFailureTest,
    ::testing::Values(
        StoredTextFailureCase{"InviteNewTextOnAFullDisk", true, false, "Can I help?", true, true},
        StoredTextFailureCase{"ClosingNewTextOnAFullDisk", false, false, "Bye now", true, true},
        StoredTextFailureCase{"ClosingRemovalOnAFullDisk", false, true, "", true, true},
        StoredTextFailureCase{"ClosingStoredTextAgain", false, false, "kept", false, false},
        StoredTextFailureCase{"InviteStoredTextAgain", true, false, "old", false, false},
        StoredTextFailureCase{"ClosingRemovedAndTypedAgain", false, true, "old", false, false}),
    [](const ::testing::TestParamInfo<StoredTextFailureCase>& info) { return info.param.name; });

TEST(InviteDlgTest, TakesAtMostAHundredCharactersAndRemembersTheLastText)
{
    test::EnsureQApplication();
    GetSessionContext().settings.SetAt("LastpersonalInvite", "Hello again");
    InviteDlg dialog;
    dialog.show();
    QComboBox* box = dialog.GetTextBox();
    EXPECT_EQ(box->currentText(), QStringLiteral("Hello again"));
    box->lineEdit()->clear();
    box->lineEdit()->insert(QString(150, QLatin1Char('x')));
    EXPECT_EQ(box->currentText().size(), InviteDlg::kMaxLength);
    box->setEditText(QString());
    dialog.OnOK();
    EXPECT_EQ(GetSessionContext().settings.GetStringSetting("LastpersonalInvite"), "");
    EXPECT_EQ(dialog.invitationText, "");
}

// --- the transfer lists -------------------------------------------------------------------------

// The operators report's rows as "skill/id" (in report order), the skills as ids.
std::vector<std::string> OperatorRows(ReportControl& report)
{
    std::vector<std::string> rows;
    for (int i = 0; i < report.GetRowCount(); ++i) {
        const ReportRow* row = report.GetRow(i);
        if (!row->IsGroupRow() && row->GetRecord())
            rows.push_back(row->GetRecord()->GetItem(2)->GetCaption().toStdString() + "/" +
                           row->GetRecord()->GetItem(0)->GetCaption().toStdString());
    }
    return rows;
}

TEST_F(VisitorActionsTest, TheTransferListsShowTheAccountsOnlineColleaguesBySkill)
{
    SignInWithAnna();
    FillColleagues();
    TransferVisitorDlg dialog;
    dialog.show();
    std::vector<std::string> rows = OperatorRows(*dialog.GetOperators());
    std::sort(rows.begin(), rows.end());
    // Bob under his skill and "All operators" (group "0" adds no row of its own); Cleo's
    // unknown group gives only "All operators"; Eve (another account) and the own contact
    // never show.
    EXPECT_EQ(rows, (std::vector<std::string>{"All operators/c-bob", "All operators/c-cleo",
                                              "Sales/c-bob"}));
    // Bob online, Cleo away.
    for (int i = 0; i < dialog.GetOperators()->GetRowCount(); ++i) {
        const ReportRow* row = dialog.GetOperators()->GetRow(i);
        if (row->IsGroupRow())
            continue;
        const std::string id = row->GetRecord()->GetItem(0)->GetCaption().toStdString();
        EXPECT_EQ(row->GetRecord()->GetItem(1)->GetIconIndex(), id == "c-bob" ? 2 : 1) << id;
    }
    std::vector<std::string> skills;
    for (const auto& record : dialog.GetSkills()->GetRecords())
        skills.push_back(record->GetItem(0)->GetCaption().toStdString() + "=" +
                         record->GetItem(1)->GetCaption().toStdString());
    EXPECT_EQ(skills, (std::vector<std::string>{"1=Sales", "2=Support", "0=All operators"}));
}

TEST_F(VisitorActionsTest, ThePermissionBoxBelongsToTheOperatorTabAndAnEmptyChoiceStaysOpen)
{
    SignInWithAnna();
    FillColleagues();
    TransferVisitorDlg dialog;
    dialog.show();
    EXPECT_TRUE(dialog.GetPermissionBox()->isChecked());
    EXPECT_TRUE(dialog.GetPermissionBox()->isVisible());
    dialog.GetTabs()->setCurrentIndex(TransferVisitorDlg::kSkillTab);
    EXPECT_FALSE(dialog.GetPermissionBox()->isVisible());
    // Each "Transfer" with nothing chosen says why the window stays; a double click on a
    // group row (which opens or closes the group) says nothing.
    const std::string nothingChosen = LoadResString(61590);
    const auto toldNothingChosen = [&] {
        const std::vector<std::string> texts = m_boxes.Texts();
        return std::count(texts.begin(), texts.end(), nothingChosen);
    };
    // Nothing chosen on the skills tab: the dialog stays open.
    dialog.GetSkills()->SetFocusedRow(nullptr);
    dialog.OnOK();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(toldNothingChosen(), 1);
    // A group row of the operators tab is no choice either.
    dialog.GetTabs()->setCurrentIndex(TransferVisitorDlg::kOperatorTab);
    EXPECT_TRUE(dialog.GetPermissionBox()->isVisible());
    ReportControl& operators = *dialog.GetOperators();
    for (int i = 0; i < operators.GetRowCount(); ++i) {
        if (operators.GetRow(i)->IsGroupRow()) {
            operators.SetFocusedRow(operators.GetRow(i));
            break;
        }
    }
    dialog.OnOK();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(toldNothingChosen(), 2);
    ReportItemNotify onGroup;
    onGroup.row = operators.GetFocusedRow();
    emit operators.itemDblClicked(onGroup);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(toldNothingChosen(), 2);
    ASSERT_TRUE(FocusKey(operators, "c-bob"));
    dialog.OnOK();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(toldNothingChosen(), 2);
    EXPECT_EQ(dialog.chosenKey, "c-bob");
    EXPECT_TRUE(dialog.operatorChosen);
    EXPECT_FALSE(dialog.directTransfer);
}

// Tabbing into a list marks its first row as the current one without selecting it: nothing
// shows as chosen, and "Transfer" must not hand the chat to that row.
TEST_F(VisitorActionsTest, AListReachedByKeyboardChoosesNothingUntilARowIsSelected)
{
    SignInWithAnna();
    FillColleagues();
    for (const int tab : {TransferVisitorDlg::kOperatorTab, TransferVisitorDlg::kSkillTab}) {
        SCOPED_TRACE(tab);
        TransferVisitorDlg dialog;
        dialog.show();
        dialog.GetTabs()->setCurrentIndex(tab);
        ReportControl& report =
            tab == TransferVisitorDlg::kSkillTab ? *dialog.GetSkills() : *dialog.GetOperators();
        QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(&report, &focusIn);
        dialog.OnOK();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_EQ(dialog.chosenKey, "");
        // A row the operator selects is the choice.
        ReportRow* last = report.GetRow(report.GetRowCount() - 1);
        ASSERT_TRUE(last && !last->IsGroupRow());
        report.SetFocusedRow(last);
        dialog.OnOK();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.chosenKey, last->GetRecord()->GetItem(0)->GetCaption().toStdString());
    }
}

// --- rights -----------------------------------------------------------------------------------

TEST_F(VisitorActionsTest, StopChatWithoutTheRightSaysSoAndSendsNothing)
{
    SignInWithAnna();
    bool seen = false;
    // Were the dialog to open, it would be confirmed at once.
    QTimer* watch = WhenOpen<DropVisitorDlg>([](DropVisitorDlg& dlg) { dlg.OnOK(); }, &seen);
    EXPECT_FALSE(StopVisitorChat("v1", nullptr));
    delete watch;
    const std::vector<std::string> texts = m_boxes.Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), LoadResString(kStopChatNoRightTextId)),
              texts.end());
    EXPECT_FALSE(seen);
    ExpectLines({});
}

// --- the visitor menu of the chat windows ------------------------------------------------------

struct VisitorMenuCase
{
    const char* name;
    bool kickRight;
    bool supervised;
    // The items in menu order as "id" (enabled) or "id-" (grayed).
    std::vector<std::string> items;
    int state = kVisitorChatting;
    bool linkUp = true;
};

void PrintTo(const VisitorMenuCase& c, std::ostream* os)
{
    *os << c.name;
}

class VisitorMenuItemsTest : public ::testing::TestWithParam<VisitorMenuCase>
{
};

TEST_P(VisitorMenuItemsTest, FollowTheRightAndTheSupervision)
{
    const VisitorMenuCase& c = GetParam();
    VisitorsManager& store = VisitorsManager::Instance();
    store.Clear();
    GetRightsManager().ClearRights();
    if (c.kickRight)
        GetRightsManager().SetRight("APPLICATION_OBJ_KICK_VISITOR", "1");
    auto* visitor = new Visitor("v1");
    visitor->monitoring = c.supervised;
    visitor->StoreState(c.state);
    store.AddVisitor(visitor);
    GetSessionContext().signedIn = c.linkUp;
    const platform::Menu menu = store.BuildVisitorMenu("v1");
    GetSessionContext().signedIn = false;
    std::vector<std::string> items;
    for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
        const platform::UINT id = menu.GetMenuItemID(i);
        if (id == 0)
            continue;
        const bool grayed = menu.GetMenuState(id, platform::MF_BYCOMMAND) & platform::MF_GRAYED;
        items.push_back(std::to_string(id) + (grayed ? "-" : ""));
    }
    EXPECT_EQ(items, c.items);
    EXPECT_EQ(menu.GetMenuString(kVisitorMenuViewProfile, platform::MF_BYCOMMAND), "View Profile");
    store.Clear();
    GetRightsManager().ClearRights();
}

INSTANTIATE_TEST_SUITE_P(
    Menu, VisitorMenuItemsTest,
    ::testing::Values(
        VisitorMenuCase{"WithTheRight", true, false, {"32862", "32827", "32791", "32792"}},
        VisitorMenuCase{"WithoutTheRightNoStop", false, false, {"32862", "32827", "32792"}},
        VisitorMenuCase{"Supervised", true, true, {"32862", "32827", "32791-", "32792-"}},
        VisitorMenuCase{"SupervisedWithoutTheRight", false, true, {"32862", "32827", "32792-"}},
        // The chat's card stays after the visitor left, and while the link is down.
        VisitorMenuCase{
            "VisitorWhoLeft", true, false, {"32862", "32827", "32791-", "32792-"}, kVisitorLeft},
        VisitorMenuCase{"LinkDown",
                        true,
                        false,
                        {"32862", "32827", "32791-", "32792-"},
                        kVisitorChatting,
                        false}),
    [](const ::testing::TestParamInfo<VisitorMenuCase>& info) { return info.param.name; });

struct MenuCommandCase
{
    const char* name;
    unsigned command;
    std::vector<std::string> lines;
};

void PrintTo(const MenuCommandCase& c, std::ostream* os)
{
    *os << c.name;
}

class VisitorMenuCommandTest : public VisitorActionsTest,
                               public ::testing::WithParamInterface<MenuCommandCase>
{
protected:
    void TearDown() override
    {
        SetListMenuTracker(nullptr);
        SetVisitorWindows({});
        delete FindVisitorDetailsWindow("v1");
        delete FindVisitorTranscriptWindow("v1");
        VisitorActionsTest::TearDown();
    }
};

// The chosen command of the menu opens its window or runs its dialog, which sends.
TEST_P(VisitorMenuCommandTest, RunsTheChosenCommand)
{
    const MenuCommandCase& c = GetParam();
    SignInWithAnna();
    FillColleagues();
    GetRightsManager().SetRight("APPLICATION_OBJ_KICK_VISITOR", "1");
    RegisterVisitorWindows();
    static unsigned s_command;
    s_command = c.command;
    SetListMenuTracker([](QMenu& menu, const QPoint&) {
        // The command must be on the menu the operator sees.
        for (QAction* action : menu.actions()) {
            if (action->data().toUInt() == s_command && action->isEnabled())
                return static_cast<int>(s_command);
        }
        return 0;
    });
    bool seen = true;
    if (c.command == kVisitorMenuStopChat) {
        WhenOpen<DropVisitorDlg>(
            [](DropVisitorDlg& dlg) {
                dlg.GetTextBox()->setEditText(QStringLiteral("Bye"));
                dlg.OnOK();
            },
            &seen);
    } else if (c.command == kVisitorMenuTransfer) {
        WhenOpen<TransferVisitorDlg>(
            [](TransferVisitorDlg& dlg) {
                dlg.GetTabs()->setCurrentIndex(TransferVisitorDlg::kSkillTab);
                EXPECT_TRUE(FocusKey(*dlg.GetSkills(), "1"));
                dlg.OnOK();
            },
            &seen);
    }
    VisitorsManager::Instance().ShowVisitorMenu("v1", nullptr, 10, 10);
    EXPECT_TRUE(seen);
    EXPECT_EQ(FindVisitorDetailsWindow("v1") != nullptr, c.command == kVisitorMenuViewProfile);
    CHistoryDlg* transcript = FindVisitorTranscriptWindow("v1");
    EXPECT_EQ(transcript != nullptr, c.command == kVisitorMenuChatHistory);
    if (transcript) {
        EXPECT_EQ(transcript->GetClientId(), "v1");
    }
    ExpectLines(c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Menu, VisitorMenuCommandTest,
    ::testing::Values(MenuCommandCase{"ViewProfile", kVisitorMenuViewProfile, {}},
                      MenuCommandCase{"ChatHistory", kVisitorMenuChatHistory, {}},
                      MenuCommandCase{"StopChat", kVisitorMenuStopChat, {"VAZO0004C^v1^Bye"}},
                      MenuCommandCase{"Transfer", kVisitorMenuTransfer, {"VAZO0081C^v1^1"}},
                      MenuCommandCase{"NothingChosen", 0, {}}),
    [](const ::testing::TestParamInfo<MenuCommandCase>& info) { return info.param.name; });

TEST(VisitorTextDlgTest, TheBanControlsNeedTheBanRight)
{
    test::EnsureQApplication();
    for (const bool right : {false, true}) {
        SCOPED_TRACE(right);
        GetRightsManager().ClearRights();
        if (right)
            GetRightsManager().SetRight("APPLICATION_OBJ_BAN_VISITOR", "1");
        DropVisitorDlg drop;
        drop.show();
        EXPECT_EQ(drop.GetBanCheck()->isEnabled(), right);
        drop.GetBanCheck()->setChecked(true);
        EXPECT_EQ(drop.GetBanTimeEdit()->isEnabled(), right);
        KickVisitorDlg ban(true);
        ban.show();
        EXPECT_EQ(ban.GetBanTimeEdit()->isEnabled(), right);
        EXPECT_EQ(ban.GetBanTimeEdit()->text(), QStringLiteral("60"));
        // A kick shows no ban time at all.
        KickVisitorDlg kick(false);
        kick.show();
        EXPECT_FALSE(kick.GetBanTimeEdit()->isVisible());
    }
    GetRightsManager().ClearRights();
}

} // namespace

// A double click on a waiting visitor takes them, on a colleague's chat supervises it: each
// needs a right. Without it nothing can go out, and the operator is told why instead of
// waiting for a chat that never comes; with it nothing is told.
TEST_F(VisitorActionsTest, ADoubleClickTheRightsDoNotAllowSaysWhy)
{
    SignInWithAnna();
    // Eve waits in the queue; Rob chats with a colleague in the group g4.
    m_server->Push("VAZO0007R^v3^VAZO1002S^d.example^https://shop.example.com/^$^$^$^$^$^$^"
                   "Eve^1^0^1^0^0^$^1^$^$^$^192.0.2.4^$^$^$^$^$^$");
    m_server->Push("VAZO0007R^v4^VAZO1006S^e.example^https://shop.example.com/^$^$^$^$^"
                   "bob@example.com^$^Rob^1^0^1^0^0^g4^1^$^$^$^192.0.2.5^$^$^$^$^$^$");
    ASSERT_TRUE(WaitUntil([] {
        const ResourceRef<Visitor> eve = VisitorsManager::Instance().FindVisitor("v3", false);
        const ResourceRef<Visitor> rob = VisitorsManager::Instance().FindVisitor("v4", false);
        return eve && eve->GetState() == kVisitorQueued && rob && rob->GetState() == kVisitorBusy;
    }));
    FullVisitorsPage page;
    page.RepopulateVisitors();
    const struct
    {
        const char* id;
        const char* right;
        bool granted;
        std::uint32_t toldTextId; // 0: nothing is told
    } cases[] = {
        {"v3", "APPLICATION_OBJ_CHAT_SELECTION", false, kTakeNoRightTextId},
        {"v4", "APPLICATION_OBJ_MONITOR_CHATS", false, kSuperviseNoRightTextId},
        {"v3", "APPLICATION_OBJ_CHAT_SELECTION", true, 0},
        {"v4", "APPLICATION_OBJ_MONITOR_CHATS", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + (c.granted ? " with the right" : " without the right"));
        GetRightsManager().ClearRights();
        if (c.granted)
            GetRightsManager().SetRight(c.right, "1");
        const ResourceRef<Visitor> v = VisitorsManager::Instance().FindVisitor(c.id, false);
        ASSERT_TRUE(v);
        VisitorRecord* row = page.FindVisitorRow(v.Get());
        ASSERT_TRUE(row);
        const std::size_t before = m_boxes.Texts().size();
        row->OnDoubleClick(nullptr, &page);
        const std::vector<std::string> texts = m_boxes.Texts();
        const std::vector<std::string> told(texts.begin() + static_cast<std::ptrdiff_t>(before),
                                            texts.end());
        if (c.toldTextId == 0)
            EXPECT_TRUE(told.empty());
        else
            EXPECT_EQ(told, std::vector<std::string>{LoadResString(c.toldTextId)});
    }
}

// --- the row menu of the visitor list -------------------------------------------------------

// What happens in the list while a visitor's row menu is open.
enum class Meanwhile {
    OtherRowSelected, // the main window shows another visitor (a popup's "Show")
    LeftAndDropped,   // the visitor leaves, and no visitors who left are kept
    LeftAndKept,      // the visitor leaves, and stays in the list as left
    ChatEnded,        // the visitor's chat with this operator ends
    RightsTaken,      // the account loses the rights to take and to supervise chats
    ReportedAnew,     // a new connection: the store is made anew, and the server reports the
                      // visitor on a chat with a colleague
};

struct RowMenuCase
{
    const char* name;
    const char* visitor; // whose row the menu is for
    int command;
    Meanwhile meanwhile;
    std::vector<std::string> lines;
    std::uint32_t toldTextId; // 0: nothing is told
    // The server's line that puts the visitor in its state before the list is made ("" for
    // none), and that state.
    const char* before = "";
    int stateBefore = 0;
};

void PrintTo(const RowMenuCase& c, std::ostream* os)
{
    *os << c.name;
}

class VisitorRowMenuTest : public VisitorActionsTest,
                           public ::testing::WithParamInterface<RowMenuCase>
{
protected:
    void TearDown() override
    {
        SetListMenuTracker(nullptr);
        ChatManager::Instance().CloseAllChatWindows();
        VisitorActionsTest::TearDown();
    }
};

// The command chosen in a row menu is for the visitor the menu was shown for, whatever row
// the list selects by then; a command that no longer applies to that visitor sends nothing
// and tells the operator why.
TEST_P(VisitorRowMenuTest, TheChosenCommandIsForTheMenusVisitor)
{
    const RowMenuCase& c = GetParam();
    SignInWithAnna();
    FillColleagues();
    GetSessionContext().sessionReady = true;
    GetSessionContext().settings.SetIntSetting(
        "MaxOfflineWebClients", c.meanwhile == Meanwhile::LeftAndDropped ? 0 : 100, false);
    GetRightsManager().SetRight("APPLICATION_OBJ_CHAT_SELECTION", "1");
    GetRightsManager().SetRight("APPLICATION_OBJ_MONITOR_CHATS", "1");
    if (*c.before) {
        m_server->Push(c.before);
        ASSERT_TRUE(WaitUntil([&c] {
            const ResourceRef<Visitor> visitor =
                VisitorsManager::Instance().FindVisitor(c.visitor, false);
            return visitor && visitor->GetState() == c.stateBefore;
        }));
    }
    FullVisitorsPage page;
    page.RepopulateVisitors();
    ASSERT_TRUE(page.SelectVisitor(c.visitor));
    ReportItemNotify notify;
    notify.row = page.GetReport().GetFocusedRow();
    ASSERT_NE(notify.row, nullptr);
    notify.item = notify.row->GetRecord()->GetItem(0);
    const std::string other = std::string(c.visitor) == "v1" ? "v2" : "v1";
    bool offered = false;
    bool transferShown = false;
    QTimer* transferWatch =
        WhenOpen<TransferVisitorDlg>([](TransferVisitorDlg& dlg) { dlg.reject(); }, &transferShown);
    SetListMenuTracker([&](QMenu& menu, const QPoint&) {
        for (QAction* action : menu.actions())
            offered = offered || (action->data().toInt() == c.command && action->isEnabled());
        switch (c.meanwhile) {
        case Meanwhile::OtherRowSelected:
            EXPECT_TRUE(page.SelectVisitor(other));
            break;
        case Meanwhile::LeftAndDropped:
        case Meanwhile::LeftAndKept:
            m_server->Push("VAZO1009S^" + std::string(c.visitor));
            EXPECT_TRUE(WaitUntil([&c] {
                const ResourceRef<Visitor> gone =
                    VisitorsManager::Instance().FindVisitor(c.visitor, false);
                return !gone || gone->GetState() == kVisitorLeft;
            }));
            break;
        case Meanwhile::ChatEnded:
            m_server->Push("VAZO1007S^" + std::string(c.visitor));
            EXPECT_TRUE(WaitUntil([&c] {
                const ResourceRef<Visitor> visitor =
                    VisitorsManager::Instance().FindVisitor(c.visitor, false);
                return visitor && visitor->GetState() == kVisitorClosed;
            }));
            break;
        case Meanwhile::RightsTaken:
            GetRightsManager().SetRight("APPLICATION_OBJ_CHAT_SELECTION", "0");
            GetRightsManager().SetRight("APPLICATION_OBJ_MONITOR_CHATS", "0");
            break;
        case Meanwhile::ReportedAnew:
            VisitorsManager::Instance().Clear();
            m_server->Push("VAZO0007R^" + std::string(c.visitor) +
                           "^VAZO1006S^c.example^https://shop.example.com/^$^$^$^$^"
                           "bob@example.com^$^Tom^1^0^1^0^0^g4^1^$^$^$^192.0.2.3^$^$^$^$^$^$");
            EXPECT_TRUE(WaitUntil([&c] {
                const ResourceRef<Visitor> visitor =
                    VisitorsManager::Instance().FindVisitor(c.visitor, false);
                return visitor && visitor->GetState() == kVisitorBusy;
            }));
            break;
        }
        page.RepopulateVisitors();
        return c.command;
    });
    const std::size_t boxesBefore = m_boxes.Texts().size();
    emit page.GetReport().itemRClicked(notify);
    delete transferWatch;
    EXPECT_TRUE(offered) << "the command was on the menu the operator saw";
    EXPECT_FALSE(transferShown);
    const std::vector<std::string> texts = m_boxes.Texts();
    const std::vector<std::string> told(texts.begin() + static_cast<std::ptrdiff_t>(boxesBefore),
                                        texts.end());
    if (c.toldTextId == 0)
        EXPECT_TRUE(told.empty());
    else
        EXPECT_EQ(told, std::vector<std::string>{LoadResString(c.toldTextId)});
    ExpectLines(c.lines);
}

INSTANTIATE_TEST_SUITE_P(Rows, VisitorRowMenuTest,
                         ::testing::Values(RowMenuCase{"InviteWhileAnotherRowIsSelected",
                                                       "v2",
                                                       kCmdInvite,
                                                       Meanwhile::OtherRowSelected,
                                                       {"VAZO0003C^op@example.com^$^v2"},
                                                       0},
                                           RowMenuCase{"InviteOfAVisitorWhoLeftAndWentFromTheList",
                                                       "v2",
                                                       kCmdInvite,
                                                       Meanwhile::LeftAndDropped,
                                                       {},
                                                       kInviteVisitorGoneTextId},
                                           RowMenuCase{"InviteOfAVisitorWhoLeftAndStays",
                                                       "v2",
                                                       kCmdInvite,
                                                       Meanwhile::LeftAndKept,
                                                       {},
                                                       kInviteVisitorGoneTextId},
                                           RowMenuCase{"TransferOfAChatThatEnded",
                                                       "v1",
                                                       kCmdTransfer,
                                                       Meanwhile::ChatEnded,
                                                       {},
                                                       kMenuCommandNoLongerAppliesTextId},
                                           RowMenuCase{"ShowWindowOfAChatThatEnded",
                                                       "v1",
                                                       kCmdShowWindow,
                                                       Meanwhile::ChatEnded,
                                                       {},
                                                       kMenuCommandNoLongerAppliesTextId},
                                           RowMenuCase{"SuperviseOfAColleaguesChatThatEnded",
                                                       "v2",
                                                       kCmdSuperviseChat,
                                                       Meanwhile::ChatEnded,
                                                       {},
                                                       kMenuCommandNoLongerAppliesTextId,
                                                       "VAZO1006S^v2^Tom^bob@example.com^$^$^1^"
                                                       "en^1^$^$^$",
                                                       kVisitorBusy},
                                           RowMenuCase{"AcceptOfAQueuedVisitorWhoLeft",
                                                       "v2",
                                                       kCmdAcceptVisitor,
                                                       Meanwhile::LeftAndKept,
                                                       {},
                                                       kMenuCommandNoLongerAppliesTextId,
                                                       "VAZO1002S^v2",
                                                       kVisitorQueued},
                                           RowMenuCase{"AcceptAfterTheRightWasTaken",
                                                       "v2",
                                                       kCmdAcceptVisitor,
                                                       Meanwhile::RightsTaken,
                                                       {},
                                                       kTakeNoRightTextId,
                                                       "VAZO1002S^v2",
                                                       kVisitorQueued},
                                           RowMenuCase{"InviteOfAVisitorReportedAnewOnAChat",
                                                       "v2",
                                                       kCmdInvite,
                                                       Meanwhile::ReportedAnew,
                                                       {},
                                                       kMenuCommandNoLongerAppliesTextId},
                                           RowMenuCase{"SuperviseAfterTheRightWasTaken",
                                                       "v2",
                                                       kCmdSuperviseChat,
                                                       Meanwhile::RightsTaken,
                                                       {},
                                                       kSuperviseNoRightTextId,
                                                       "VAZO1006S^v2^Tom^bob@example.com^$^$^1^"
                                                       "en^1^$^$^$",
                                                       kVisitorBusy}),
                         [](const ::testing::TestParamInfo<RowMenuCase>& info) {
                             return info.param.name;
                         });
