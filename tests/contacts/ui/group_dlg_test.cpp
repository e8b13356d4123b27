// The group windows offscreen: moves between "All contacts:" and "Members:" checked per
// contact against the user's rights, and "Delete..." of the groups window.

#include "administration/rights_manager.h"
#include "contacts/rizerod_hooks.h"
#include "contacts/rizerod_store.h"
#include "contacts/ui/group_dlg.h"
#include "controls/edit.h"
#include "controls/report_control.h"
#include "controls/report_record.h"
#include "core/message_box.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "server/session_context.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"
#include "tests/support/shown_captions.h"
#include "tests/testserver/sign_in_fixture.h"

#include <gtest/gtest.h>

#include <QPushButton>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace vexlo {
namespace {

constexpr const char* kPrivateRight = "APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS";
constexpr const char* kSharedRight = "APPLICATION_OBJ_EDIT_SHARED_RIZERODS";

class BoxTexts final : public MessageBoxPresenter
{
public:
    int Show(const MessageBoxRequest& request) override
    {
        texts.push_back(request.text);
        return answer;
    }
    std::vector<std::string> texts;
    int answer = IDOK;
};

class GroupWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { test::EnsureQApplication(); }

    void SetUp() override
    {
        RizerodStore& store = GetRizerodStore();
        store.Clear();
        store.ClearDictionary();
        store.AddDictionaryRow("1", "name", "text", "$");
        store.AddDictionaryRow("2", "group", "group", "$");
        store.AddDictionaryRow("3", "type", "system", "$");
        store.InsertRizerod("me", {{"1", "Olga"}}, true);
        store.SetMyId("me");
        // Names sort the rows: Anna, Bob, Carl, Dora.
        store.InsertRizerod("p1", {{"1", "Anna"}, {"2", "Friends"}}, false);
        store.InsertRizerod("s1", {{"1", "Bob"}}, true);
        store.InsertRizerod("p2", {{"1", "Carl"}}, false);
        store.InsertRizerod("p3", {{"1", "Dora"}}, false);
        store.InsertRizerod("t1", {{"1", "Temp"}, {"3", "temporary"}}, false);
        GetSessionContext().sessionReady = true;
        RightsManager& rights = GetRightsManager();
        rights.ClearRights();
        rights.SetRight(kPrivateRight, "1");
        rights.SetRight(kSharedRight, "0");
        SetMessageBoxPresenter(&m_boxes);
    }

    void TearDown() override
    {
        SetMessageBoxPresenter(nullptr);
        GetRightsManager().ClearRights();
        GetSessionContext().sessionReady = false;
        RizerodStore& store = GetRizerodStore();
        store.Clear();
        store.ClearDictionary();
    }

    static std::vector<std::string> Keys(const ReportControl* report)
    {
        std::vector<std::string> keys;
        for (const ReportRow* row : report->GetRows())
            keys.push_back(row->GetRecord()->GetItem(0)->GetCaption().toStdString());
        return keys;
    }

    static void Select(ReportControl* report, const std::vector<std::string>& ids)
    {
        report->ClearSelection();
        for (ReportRow* row : report->GetRows()) {
            const std::string key = row->GetRecord()->GetItem(0)->GetCaption().toStdString();
            if (std::find(ids.begin(), ids.end(), key) != ids.end())
                report->SelectRow(row, true);
        }
    }

    BoxTexts m_boxes;
};

TEST_F(GroupWindowTest, MembersAreNeverOfferedAndTemporaryContactsNeither)
{
    GroupDlg dialog;
    dialog.members = {"p1"};
    dialog.show();
    EXPECT_EQ(Keys(dialog.GetAvailableReport()), (std::vector<std::string>{"s1", "p2", "p3"}));
    EXPECT_EQ(Keys(dialog.GetMembersReport()), (std::vector<std::string>{"p1"}));
}

TEST_F(GroupWindowTest, TheCaptionsComeInTheLoadedLanguage)
{
    test::ExpectCaptionsFollowTheLanguage(
        [] {
            GroupDlg dialog;
            dialog.show();
            return test::ShownCaptions(dialog);
        },
        {{61784, "Group:"}, {61835, "All contacts:"}});
}

TEST_F(GroupWindowTest, AddStopsAtTheFirstContactThatMayNotBeEdited)
{
    GroupDlg dialog;
    dialog.show();
    // Anna may be moved, Bob (shared) may not, Carl would be next.
    Select(dialog.GetAvailableReport(), {"p1", "s1", "p2"});
    dialog.OnAdd();
    EXPECT_EQ(dialog.members, (std::vector<std::string>{"p1"}));
    EXPECT_EQ(Keys(dialog.GetMembersReport()), (std::vector<std::string>{"p1"}));
    EXPECT_EQ(Keys(dialog.GetAvailableReport()), (std::vector<std::string>{"s1", "p2", "p3"}));
    EXPECT_EQ(m_boxes.texts, (std::vector<std::string>{LoadResString(GroupDlg::kNoRightTextId)}));
}

struct MoveAllCase
{
    const char* name;
    bool sharedRight;
    bool sessionReady;
    std::vector<std::string> members;
    std::vector<std::string> left;
    bool message;
};

void PrintTo(const MoveAllCase& c, std::ostream* os)
{
    *os << c.name;
}

class AddAllTest : public GroupWindowTest, public ::testing::WithParamInterface<MoveAllCase>
{
};

TEST_P(AddAllTest, MovesWhatMayBeEditedAndTellsOnce)
{
    const MoveAllCase& c = GetParam();
    GetRightsManager().SetRight(kSharedRight, c.sharedRight ? "1" : "0");
    GroupDlg dialog;
    dialog.show();
    GetSessionContext().sessionReady = c.sessionReady;
    dialog.OnAddAll();
    std::vector<std::string> members = dialog.members;
    std::sort(members.begin(), members.end());
    EXPECT_EQ(members, c.members);
    EXPECT_EQ(Keys(dialog.GetAvailableReport()), c.left);
    if (c.message)
        EXPECT_EQ(m_boxes.texts,
                  (std::vector<std::string>{"Group property of some contacts cannot be changed. " +
                                            LoadResString(GroupDlg::kNoRightTextId)}));
    else
        EXPECT_TRUE(m_boxes.texts.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, AddAllTest,
    ::testing::Values(MoveAllCase{"EveryRight", true, true, {"p1", "p2", "p3", "s1"}, {}, false},
                      MoveAllCase{"PrivateOnly", false, true, {"p1", "p2", "p3"}, {"s1"}, true},
                      MoveAllCase{
                          "SessionNotReady", true, false, {}, {"p1", "s1", "p2", "p3"}, true}),
    [](const ::testing::TestParamInfo<MoveAllCase>& info) { return info.param.name; });

TEST_F(GroupWindowTest, DeleteIsEnabledOnlyForAGroupWithMembers)
{
    GroupsDlg dialog;
    dialog.show();
    ReportControl* report = dialog.GetReport();
    EXPECT_FALSE(dialog.GetDeleteButton()->isEnabled());
    for (const char* name : {"Customers", "Friends"}) {
        ReportRow* found = nullptr;
        for (ReportRow* row : report->GetRows()) {
            if (row->GetRecord()->GetItem(0)->GetCaption() == QString::fromLatin1(name))
                found = row;
        }
        ASSERT_NE(found, nullptr) << name;
        report->SetFocusedRow(found);
        dialog.OnRowClicked();
        // Anna is the one member of "Friends"; "Customers" is only offered.
        EXPECT_EQ(dialog.GetDeleteButton()->isEnabled(), std::string(name) == "Friends") << name;
        EXPECT_EQ(found->GetRecord()->GetItem(1)->GetCaption(),
                  std::string(name) == "Friends" ? QStringLiteral("1") : QStringLiteral("0"));
    }
}

TEST_F(GroupWindowTest, DeleteAnsweredNoChangesNothing)
{
    GroupsDlg dialog;
    dialog.show();
    ReportControl* report = dialog.GetReport();
    for (ReportRow* row : report->GetRows()) {
        if (row->GetRecord()->GetItem(0)->GetCaption() == QStringLiteral("Friends"))
            report->SetFocusedRow(row);
    }
    m_boxes.answer = IDNO;
    dialog.OnDelete();
    EXPECT_EQ(m_boxes.texts,
              (std::vector<std::string>{"Do you want to remove \u2068Friends\u2069 group?"}));
    EXPECT_EQ(GetRizerodStore().GetRizerodProperty("p1", "group"), "Friends");
}

// A group's name is written by whoever may edit its members: in the removal question it stands
// isolated as it is, so a direction override cannot turn the question around and no character
// of it passes for the program's own words.
TEST_F(GroupWindowTest, TheRemovalQuestionShowsAnyGroupNameIsolated)
{
    m_boxes.answer = IDNO;
    int member = 0;
    for (const test::HostileText& hostile : test::HostileTexts()) {
        SCOPED_TRACE(hostile.name);
        const std::string id = "h" + std::to_string(++member);
        GetRizerodStore().InsertRizerod(id, {{"1", "Emil"}, {"2", hostile.text}}, false);
        GroupsDlg groups;
        groups.show();
        const QString shown = QString::fromStdString(hostile.text);
        ReportRow* found = nullptr;
        for (ReportRow* row : groups.GetReport()->GetRows()) {
            if (row->GetRecord()->GetItem(0)->GetCaption() == shown)
                found = row;
        }
        ASSERT_NE(found, nullptr);
        groups.GetReport()->SetFocusedRow(found);
        m_boxes.texts.clear();
        groups.OnDelete();
        EXPECT_EQ(m_boxes.texts,
                  (std::vector<std::string>{"Do you want to remove " +
                                            IsolateText(shown.toStdString()) + " group?"}));
        EXPECT_EQ(GetRizerodStore().GetRizerodProperty(id, "group"), hostile.text);
    }
}

// A group is its members' property on the server: with the link down OK keeps the window
// and a deletion asks nothing, each saying why, and no contact changes.
TEST_F(GroupWindowTest, WithTheLinkDownNothingIsTakenAndTheOperatorIsTold)
{
    GetSessionContext().sessionReady = false;
    GroupDlg editor;
    editor.name = "Friends";
    editor.members = {"p1"};
    editor.show();
    editor.OnOK();
    EXPECT_TRUE(editor.isVisible());
    EXPECT_NE(editor.result(), GroupDlg::kOkId);

    GroupsDlg groups;
    groups.show();
    for (ReportRow* row : groups.GetReport()->GetRows()) {
        if (row->GetRecord()->GetItem(0)->GetCaption() == QStringLiteral("Friends"))
            groups.GetReport()->SetFocusedRow(row);
    }
    groups.OnDelete();
    EXPECT_EQ(m_boxes.texts,
              (std::vector<std::string>{LoadResString(61636), LoadResString(61639)}));
    EXPECT_EQ(GetRizerodStore().GetRizerodProperty("p1", "group"), "Friends");
}

// The link drops while the deletion's question is open: "Yes" sends nothing, the members
// keep the group, the list still shows it, and the operator is told how many kept it.
TEST_F(GroupWindowTest, ADeletionThatCouldNotBeSentIsTold)
{
    GetRizerodStore().InsertRizerod("p4", {{"1", "Emil"}, {"2", "Friends"}}, false);
    GroupsDlg groups;
    groups.show();
    for (ReportRow* row : groups.GetReport()->GetRows()) {
        if (row->GetRecord()->GetItem(0)->GetCaption() == QStringLiteral("Friends"))
            groups.GetReport()->SetFocusedRow(row);
    }
    m_boxes.answer = IDYES;
    groups.OnDelete();
    ASSERT_EQ(m_boxes.texts.size(), 2u);
    EXPECT_EQ(m_boxes.texts[0], "Do you want to remove \u2068Friends\u2069 group?");
    EXPECT_EQ(m_boxes.texts[1], FormatResString(61684, "2"));
    for (const char* id : {"p1", "p4"})
        EXPECT_EQ(GetRizerodStore().GetRizerodProperty(id, "group"), "Friends") << id;
    bool listed = false;
    for (ReportRow* row : groups.GetReport()->GetRows())
        listed = listed || row->GetRecord()->GetItem(0)->GetCaption() == QStringLiteral("Friends");
    EXPECT_TRUE(listed);
}

// Group names are written by whoever may edit the members, in any bytes. Through the groups
// window, with the server taking the changes, every name can be kept, renamed and deleted,
// and exactly its members follow: a name that is not UTF-8 is found by its bytes, not by
// the form the list shows.
class GroupsOnTheServerTest : public test::SignInFixture
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        SignInFixture::SetUp();
        StartServer([](testserver::TestServer& server) {
            server.Always(testserver::LoginRule());
            server.Always(testserver::ProcRule("setRizerodProperty", testserver::ProcTable{}));
        });
        UseProfile();
        ASSERT_TRUE(SignIn());
        RizerodStore& store = GetRizerodStore();
        store.Clear();
        store.ClearDictionary();
        store.AddDictionaryRow("1", "name", "text", "$");
        store.AddDictionaryRow("2", "group", "group", "$");
        // This server answers the sign-in and the changes only: the session counts as ready.
        GetSessionContext().sessionReady = true;
        GetRightsManager().SetRight(kPrivateRight, "1");
        // The questions answered here, after the sign-in's own boxes.
        SetMessageBoxPresenter(&m_answers);
    }

    void TearDown() override
    {
        SetMessageBoxPresenter(&m_boxes);
        SetGroupWindow({});
        platform::PumpMessages();
        SignInFixture::TearDown();
        GetRightsManager().ClearRights();
        GetRizerodStore().Clear();
        GetRizerodStore().ClearDictionary();
    }

    // The groups window with the row of that group focused, as the operator finds it.
    static void FocusGroup(GroupsDlg& groups, const std::string& name)
    {
        const QString shown = QString::fromStdString(name);
        ReportRow* found = nullptr;
        for (ReportRow* row : groups.GetReport()->GetRows()) {
            if (row->GetRecord()->GetItem(0)->GetCaption() == shown)
                found = row;
        }
        ASSERT_NE(found, nullptr);
        groups.GetReport()->SetFocusedRow(found);
        groups.OnRowClicked();
    }

    // The group window as the operator uses it: the name typed (or left as it was when
    // null), the given members moved out, then OK.
    static void UseGroupWindow(const std::string* typed, std::vector<std::string> removed)
    {
        SetGroupWindow([typed, removed](void*, bool, GroupChoice& choice) {
            GroupDlg editor;
            editor.name = choice.name;
            editor.members = choice.members;
            editor.show();
            if (typed)
                static_cast<Edit*>(platform::ui::GetDlgItem(&editor, GroupDlg::kNameId))
                    ->setText(QString::fromStdString(*typed));
            ReportControl* members = editor.GetMembersReport();
            members->ClearSelection();
            for (ReportRow* row : members->GetRows()) {
                const std::string id = row->GetRecord()->GetItem(0)->GetCaption().toStdString();
                if (std::find(removed.begin(), removed.end(), id) != removed.end())
                    members->SelectRow(row, true);
            }
            editor.OnRemove();
            editor.OnOK();
            if (editor.result() != GroupDlg::kOkId)
                return false;
            choice.name = editor.name;
            choice.members = editor.members;
            return true;
        });
    }

    BoxTexts m_answers;
};

TEST_F(GroupsOnTheServerTest, AnyGroupNameIsKeptOrRenamedWithItsMembers)
{
    RizerodStore& store = GetRizerodStore();
    int index = 0;
    for (const test::HostileText& hostile : test::HostileTexts()) {
        SCOPED_TRACE(hostile.name);
        const std::string n = std::to_string(++index);
        const std::string stays = "a" + n, leaves = "b" + n;
        store.InsertRizerod(stays, {{"1", "Anna"}, {"2", hostile.text}}, false);
        store.InsertRizerod(leaves, {{"1", "Bob"}, {"2", hostile.text}}, false);
        GroupsDlg groups;
        groups.show();

        // The name left as it was, one member moved out: the other keeps the very name.
        FocusGroup(groups, hostile.text);
        UseGroupWindow(nullptr, {leaves});
        groups.OnProperties();
        EXPECT_EQ(store.GetRizerodProperty(stays, "group"), hostile.text);
        EXPECT_EQ(store.GetRizerodProperty(leaves, "group"), "");

        // Renamed: the member goes along.
        FocusGroup(groups, hostile.text);
        const std::string renamed = "Renamed " + n;
        UseGroupWindow(&renamed, {});
        groups.OnProperties();
        EXPECT_EQ(store.GetRizerodProperty(stays, "group"), renamed);
        EXPECT_EQ(m_answers.texts, std::vector<std::string>{});
    }
}

// Blanks typed before or after a name do not rename the group: a typed name is taken
// without them, so the members keep the very name, also one that a typed name could not be
// (a line end at its end, blanks around it, written by another program).
TEST_F(GroupsOnTheServerTest, BlanksTypedAroundAnyGroupNameKeepItWithItsMembers)
{
    RizerodStore& store = GetRizerodStore();
    struct Typing
    {
        const char* name;
        bool before;
        bool after;
    };
    const Typing typings[] = {
        {"BlankAfter", false, true}, {"BlankBefore", true, false}, {"BlanksAround", true, true}};
    // A name stored by another program with blanks around it is kept by the same rule.
    std::vector<test::HostileText> names = test::HostileTexts();
    names.push_back({"StoredWithBlanks", "  Sales ", true, true});
    int index = 0;
    for (const Typing& typing : typings) {
        SetGroupWindow([&typing](void*, bool, GroupChoice& choice) {
            GroupDlg editor;
            editor.name = choice.name;
            editor.members = choice.members;
            editor.show();
            // Typed into the box as the operator types: a full box takes nothing more.
            auto* box = static_cast<Edit*>(platform::ui::GetDlgItem(&editor, GroupDlg::kNameId));
            if (typing.before) {
                box->home(false);
                box->insert(QStringLiteral(" "));
            }
            if (typing.after) {
                box->end(false);
                box->insert(QStringLiteral("  "));
            }
            editor.OnOK();
            if (editor.result() != GroupDlg::kOkId)
                return false;
            choice.name = editor.name;
            choice.members = editor.members;
            return true;
        });
        for (const test::HostileText& hostile : names) {
            SCOPED_TRACE(std::string(typing.name) + " " + hostile.name);
            const std::string member = "m" + std::to_string(++index);
            store.InsertRizerod(member, {{"1", "Anna"}, {"2", hostile.text}}, false);
            GroupsDlg groups;
            groups.show();
            FocusGroup(groups, hostile.text);
            groups.OnProperties();
            EXPECT_EQ(store.GetRizerodProperty(member, "group"), hostile.text);
        }
    }
    EXPECT_EQ(m_answers.texts, std::vector<std::string>{});
}

TEST_F(GroupsOnTheServerTest, AnyGroupNameCanBeDeletedWithItsMembers)
{
    RizerodStore& store = GetRizerodStore();
    m_answers.answer = IDYES;
    int index = 0;
    for (const test::HostileText& hostile : test::HostileTexts()) {
        SCOPED_TRACE(hostile.name);
        const std::string n = std::to_string(++index);
        store.InsertRizerod("a" + n, {{"1", "Anna"}, {"2", hostile.text}}, false);
        store.InsertRizerod("b" + n, {{"1", "Bob"}, {"2", hostile.text}}, false);
        GroupsDlg groups;
        groups.show();
        FocusGroup(groups, hostile.text);
        EXPECT_TRUE(groups.GetDeleteButton()->isEnabled());
        groups.OnDelete();
        for (const std::string& id : {"a" + n, "b" + n})
            EXPECT_EQ(store.GetRizerodProperty(id, "group"), "") << id;
        const std::string shown = QString::fromStdString(hostile.text).toStdString();
        EXPECT_EQ(m_answers.texts, (std::vector<std::string>{"Do you want to remove " +
                                                             IsolateText(shown) + " group?"}));
        m_answers.texts.clear();
    }
}

} // namespace
} // namespace vexlo
