/*
 * Exercises the dialogs around conferences: members, rename, conference entry and chat link,
 * together with the participant menu and the frame's menu commands. Most tests follow one pattern:
 * fill the dialog's public fields, show it, which puts them into the controls, act on the controls
 * or call the handlers, and read the fields back after OnOK. Message boxes are answered by a
 * recording presenter, so none waits for a click. The contact store is shared and may already hold
 * its rows when a test starts, so SetUp adds what is lacking; factories and handlers a test
 * installs are global and are put back or cleared.
 */
#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "conversations/chat_dlg.h"
#include "conversations/chat_manager.h"
#include "conversations/ui/chat_dlg_window.h"
#include "conversations/ui/chat_frame_window.h"
#include "conversations/chat_commands.h"
#include "conversations/ui/chat_command_host.h"
#include "conversations/ui/chat_link_dlg.h"
#include "conversations/ui/conference_dlgs.h"
#include "contacts/rizerod_dialogs.h"
#include "contacts/rizerod_hooks.h"
#include "conversations/conference.h"
#include "contacts/ui/rizerod_dlg.h"
#include "conversations/ui/history_dlg.h"
#include "conversations/ui/members_dlg.h"
#include "core/service_registry.h"
#include "core/message_box.h"
#include "core/texts.h"
#include "platform/registry/registry.h"
#include "platform/ui/commands.h"
#include "platform/ui/dialog_items.h"
#include "sdk/plugin_abi.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"
#include "tests/testserver/sign_in_fixture.h"
#include "visitors/visitors_manager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTabWidget>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace vexlo;

namespace {

// Stands in for the message boxes: it records the text and answers OK at once, so a refusal can be
// checked without anyone at the screen.
class Answers final : public MessageBoxPresenter
{
public:
    int Show(const MessageBoxRequest& request) override
    {
        texts.push_back(request.text);
        return IDOK;
    }
    std::vector<std::string> texts;
};

class ConferenceDlgsTest : public test::SignInFixture
{
protected:
    // Prepares the three colleagues the tests rely on: Anna ("a") and Cleo ("c") are
    // administrators, Bert ("b") is not. The role test depends on there being exactly these two
    // administrators.
    void SetUp() override
    {
        test::EnsureQApplication();
        SignInFixture::SetUp();
        GetSessionContext().communicatorMode = false;
        GetSessionContext().settings.SetAt("ChatWindowStack", "1");
        SetMessageBoxPresenter(&m_answers);
        RizerodStore& store = GetRizerodStore();
        Property field;
        // Adds the field dictionary if the store has none yet. Adding it again for a later test
        // would repeat its rows.
        if (!store.FindPropertyByName(&field, "name")) {
            int key = 1;
            // The keys follow the order of the names: 1 is "name", 2 "ZENTRAVO", 3 "acl", 4
            // "type". The properties stored below use these numbers, so a new name belongs at the
            // end.
            for (const char* name : {"name", "ZENTRAVO", "acl", "type"})
                store.AddDictionaryRow(std::to_string(key++), name, "text", "$");
        }
        for (const auto& [id, name, acl] :
             {std::tuple{"a", "Anna", "administrator"}, std::tuple{"b", "Bert", "normal"},
              std::tuple{"c", "Cleo", "administrator"}}) {
            if (!store.HasRizerod(id))
                store.StoreNewRizerod(
                    id, Props({{"1", name}, {"2", std::string(id) + "@x"}, {"3", acl}}), true);
        }
    }
    // The presenter is taken away while m_answers still exists, since the program holds a plain
    // pointer to it. The windows are closed and their events run before the frame factory, rights
    // and visitors are reset.
    void TearDown() override
    {
        SetMessageBoxPresenter(nullptr);
        ChatManager::Instance().CloseAllChatWindows();
        QApplication::processEvents();
        SetChatFrameFactory(nullptr);
        GetRightsManager().ClearRights();
        VisitorsManager::Instance().Clear();
        SignInFixture::TearDown();
    }

    // Reads the ids from column 0 in the order shown, which is sorted by name and can differ from
    // the order of the dialog's vectors.
    static std::vector<std::string> Rows(const QTreeWidget* list)
    {
        std::vector<std::string> ids;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            ids.push_back(list->topLevelItem(i)->text(0).toStdString());
        return ids;
    }
    // Adds to the selection and does not clear it first, so two calls select two rows. An id that
    // is not in the list changes nothing.
    static void Select(QTreeWidget* list, const std::string& id)
    {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0).toStdString() == id)
                list->topLevelItem(i)->setSelected(true);
    }

    Answers m_answers;
};

TEST_F(ConferenceDlgsTest, MembersMoveAcrossInTheirOrder)
{
    MembersDlg dlg(nullptr, true, "ZENTRAVO", true, false);
    // The fields are set before show(), which fills the lists from them. It also drops "b" from
    // the candidates, because b is a member already.
    dlg.candidates = {"a", "b", "c"};
    dlg.members = {"b"};
    dlg.okText = "Invite";
    dlg.title = "Stock";
    dlg.show();
    EXPECT_EQ(dlg.candidates, (std::vector<std::string>{"a", "c"})) << "a member shows only right";
    EXPECT_EQ(Rows(dlg.GetCandidateList()), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(platform::ui::GetDlgItemText(&dlg, 1), QStringLiteral("Invite"));
    EXPECT_EQ(dlg.GetTitleEdit()->text(), QStringLiteral("Stock"));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("List of members"));

    // Members moved back in bulk go to the front, so b stands before a and c.
    dlg.OnRemoveAll();
    EXPECT_EQ(dlg.candidates, (std::vector<std::string>{"b", "a", "c"}));
    // The vector is what the handler works from. The three are put in front one after the other:
    // a, then b before it, then c, which gives c, b, a. Moving them back the same way turns the
    // order round again.
    dlg.candidates = {"a", "b", "c"};
    dlg.OnAddAll();
    EXPECT_EQ(dlg.members, (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_TRUE(dlg.candidates.empty());
    dlg.OnRemoveAll();
    EXPECT_EQ(dlg.candidates, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(dlg.members.empty());

    // c is selected before a, yet the members come out as a, c: the order of selecting does not
    // decide the result.
    Select(dlg.GetCandidateList(), "c");
    Select(dlg.GetCandidateList(), "a");
    dlg.OnAdd();
    EXPECT_EQ(dlg.members, (std::vector<std::string>{"a", "c"}));
    Select(dlg.GetMemberList(), "a");
    // A single member moved back goes to the end of the candidates, giving b, a, where removing
    // all put them in front.
    dlg.OnRemove();
    EXPECT_EQ(dlg.members, std::vector<std::string>{"c"});
    EXPECT_EQ(dlg.candidates, (std::vector<std::string>{"b", "a"}));
    // Rows are sorted by name whatever the list order.
    EXPECT_EQ(dlg.GetCandidateList()->topLevelItem(0)->text(1), QStringLiteral("Anna"));

    // The edit's text reaches the title field with OnOK and not while typing. The result 1 is the
    // code of the OK button.
    dlg.GetTitleEdit()->setText(QStringLiteral("Order 4711"));
    dlg.OnOK();
    EXPECT_EQ(dlg.title, "Order 4711");
    EXPECT_EQ(dlg.result(), 1);
}

// The ids of the lists are the colleagues' ids as given, whatever their bytes: one moved
// across is the same id, so the invitation names the colleague chosen and a removal takes
// the member out.
TEST_F(ConferenceDlgsTest, MembersMoveAcrossByteForByte)
{
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        MembersDlg dlg(nullptr, true, "ZENTRAVO", true, false);
        dlg.candidates = {"b", row.text};
        dlg.show();
        // Selecting by id would compare texts converted from the list, and bytes that are not
        // UTF-8 do not survive that conversion. Selecting all rows avoids the comparison.
        dlg.GetCandidateList()->selectAll();
        dlg.OnAdd();
        std::vector<std::string> chosen = dlg.members;
        // Both sides are sorted because the order is not the point here, just that the ids come
        // back with the same bytes.
        std::sort(chosen.begin(), chosen.end());
        std::vector<std::string> expected = {"b", row.text};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(chosen, expected);
        EXPECT_TRUE(dlg.candidates.empty());
        dlg.GetMemberList()->selectAll();
        dlg.OnRemove();
        EXPECT_TRUE(dlg.members.empty());
        EXPECT_EQ(dlg.candidates.size(), 2u);
    }
}

TEST_F(ConferenceDlgsTest, MembersDialogWithoutTitleHidesIt)
{
    MembersDlg dlg(nullptr, false, {}, false, false);
    // A caption given by the caller becomes the window title. Without one, as in the first test,
    // the title is "List of members".
    dlg.caption = "Recipients";
    dlg.subject = "Broadcast";
    dlg.show();
    EXPECT_TRUE(dlg.GetTitleEdit()->isHidden());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Recipients"));
}

// One row of the administrators' rule: which role is edited, who is in it when OK is pressed, and
// whether the dialog has to refuse.
struct RoleCase
{
    const char* name;
    bool administratorsRole;
    std::vector<std::string> members;
    bool refused;
};

TEST_F(ConferenceDlgsTest, RoleMembersAlwaysLeaveAnAdministrator)
{
    // The administrators' role needs a member left in it. For another role it is the other way
    // round: who joins it stops being an administrator, so a, b and c together take both Anna and
    // Cleo and are refused, while a and b leave Cleo and pass.
    const RoleCase cases[] = {
        {"administrators' role emptied", true, {}, true},
        {"administrators' role keeps one", true, {"c"}, false},
        {"another role takes every administrator", false, {"a", "b", "c"}, true},
        {"another role takes one", false, {"a", "b"}, false},
    };
    for (const RoleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, since the count of boxes is compared with exactly 0 or 1 below.
        m_answers.texts.clear();
        MembersDlg dlg(nullptr, false, {}, false, true);
        // The dialog knows the administrators' role by its display name in the subject, so the
        // test takes that name from the same function and does not write it out.
        dlg.subject = c.administratorsRole ? GetRoleDisplayName("administrator") : "Sales";
        dlg.members = c.members;
        dlg.show();
        dlg.OnOK();
        EXPECT_EQ(dlg.isVisible(), c.refused) << "a refusal keeps the dialog open";
        EXPECT_EQ(m_answers.texts.size(), c.refused ? 1u : 0u);
        if (c.refused) {
            EXPECT_EQ(
                m_answers.texts[0],
                "Operation cannot be performed. At least one User should be the Administrator.");
        }
    }
}

TEST_F(ConferenceDlgsTest, RenameDialogShowsItsLabelAndReturnsTheValue)
{
    RenameDlg dlg;
    dlg.label = "Conference title";
    dlg.value = "Stock";
    dlg.show();
    // The dialog adds the colon to the label itself; callers pass the bare text.
    EXPECT_EQ(platform::ui::GetDlgItemText(&dlg, RenameDlg::kLabelId),
              QStringLiteral("Conference title:"));
    // The limit for typing. A longer value that is given from outside is the subject of the next
    // test.
    EXPECT_EQ(dlg.GetEdit()->maxLength(), 256);
    dlg.GetEdit()->setText(QStringLiteral("Order 4711"));
    dlg.OnOK();
    EXPECT_EQ(dlg.value, "Order 4711");
}

// A conference title longer than these boxes take (set by another program) is shown whole,
// so that OK without an edit hands back the title as it was: it renames nothing, and a
// conference entry keeps the whole name.
TEST_F(ConferenceDlgsTest, ALongerTitleIsShownWholeAndComesBackUnchanged)
{
    // 300 characters is beyond the rename box's limit of 256. A box that kept to its limit would
    // cut the value when it is shown, and OK would then hand back the shortened title as if it had
    // been edited.
    const std::string longTitle = QString(300, QLatin1Char('x')).toStdString();
    {
        MembersDlg dlg(nullptr, true, "ZENTRAVO", true, false);
        dlg.title = longTitle;
        dlg.show();
        dlg.OnOK();
        EXPECT_EQ(dlg.title, longTitle) << "members dialog";
    }
    {
        RenameDlg dlg;
        dlg.label = "Conference title";
        dlg.value = longTitle;
        dlg.show();
        dlg.OnOK();
        EXPECT_EQ(dlg.value, longTitle) << "rename dialog";
    }
    {
        // "Add To Rizerods" proposes the conference's title as the entry's name.
        ConferenceRizerodDlg dlg;
        dlg.name = longTitle;
        dlg.group = longTitle;
        dlg.show();
        dlg.OnOK();
        EXPECT_EQ(dlg.name, longTitle) << "conference entry's name";
        EXPECT_EQ(dlg.group, longTitle) << "conference entry's group";
    }
}

// Whatever title, name or group the conference came with, OK without an edit hands it back
// byte for byte (read back from a box, bytes that are not UTF-8 would turn into U+FFFD and be
// sent as a rename or stored as another group); what is typed is still taken.
TEST_F(ConferenceDlgsTest, AnyValueLeftAsItWasComesBackByteForByte)
{
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        {
            RenameDlg dlg;
            dlg.label = "Conference title";
            dlg.value = row.text;
            dlg.show();
            dlg.OnOK();
            EXPECT_EQ(dlg.value, row.text) << "rename dialog";
        }
        // Tried without offered groups and with the value among them, because the group box is
        // filled differently: in the second round the same bytes also stand in its list.
        for (const std::vector<std::string>& groups :
             {std::vector<std::string>{}, std::vector<std::string>{"Sales", row.text}}) {
            ConferenceRizerodDlg dlg;
            dlg.name = row.text;
            dlg.group = row.text;
            dlg.groups = groups;
            dlg.show();
            dlg.OnOK();
            EXPECT_EQ(dlg.name, row.text) << groups.size() << " groups offered";
            EXPECT_EQ(dlg.group, row.text) << groups.size() << " groups offered";
        }
        {
            // Inviting colleagues into a conference with such a title renames nothing.
            MembersDlg dlg(nullptr, true, "ZENTRAVO", true, false);
            dlg.title = row.text;
            dlg.show();
            dlg.OnOK();
            EXPECT_EQ(dlg.title, row.text) << "members dialog";
        }
        // The other half of the rule: once the text in the box is changed, the typed value wins
        // over the original bytes. A dialog that simply returned what it was given would pass the
        // checks above and fail these.
        RenameDlg rename;
        rename.label = "Conference title";
        rename.value = row.text;
        rename.show();
        rename.GetEdit()->setText(QStringLiteral("Order 4711"));
        rename.OnOK();
        EXPECT_EQ(rename.value, "Order 4711");
        ConferenceRizerodDlg entry;
        entry.name = row.text;
        entry.group = row.text;
        entry.groups = {row.text};
        entry.show();
        entry.GetNameEdit()->setText(QStringLiteral("Weekly"));
        entry.GetGroupBox()->setEditText(QStringLiteral("Projects"));
        entry.OnOK();
        EXPECT_EQ(entry.name, "Weekly");
        EXPECT_EQ(entry.group, "Projects");
        MembersDlg members(nullptr, true, "ZENTRAVO", true, false);
        members.title = row.text;
        members.show();
        members.GetTitleEdit()->setText(QStringLiteral("Order 4711"));
        members.OnOK();
        EXPECT_EQ(members.title, "Order 4711");
    }
}

// The conference's dialogs open over a chat window, which may close while one is open (the
// sign-out clean-up destroys the chat windows): the dialog goes with it and ends as
// cancelled, and the program goes on.
TEST_F(ConferenceDlgsTest, ADialogWhoseChatWindowClosesEndsAsCancelled)
{
    // The installed windows of the program, put back after the test.
    ChatCommandHost* const host = GetChatCommandHost();
    ConferenceDialogs* const dialogs = GetConferenceDialogs();
    ChatFileSender* const sender = GetChatFileSender();
    const RizerodChatActions actions = GetRizerodChatActions();
    const ConferenceEntryWindow entryWindow = GetConferenceEntryWindow();
    // Replaces the five hooks saved above with the program's own dialogs, which are what this test
    // has to run.
    InstallChatCommandHost();
    ConferenceDialogs* installed = GetConferenceDialogs();
    ASSERT_NE(installed, nullptr);

    // The values the dialogs get. They are captured by reference in the cases, so a cancelled
    // dialog that still wrote a result would show in the checks at the end.
    MembersChoice choice;
    choice.network = "ZENTRAVO";
    choice.title = "Stock";
    choice.candidates = {"a", "b"};
    std::string title = "Stock";
    ConferenceEntryChoice entry{"Stock", "Teams", {"Teams"}};
    // Gives the three dialogs one shape: a function that takes the parent, runs the dialog until
    // it ends and tells whether it was accepted.
    struct Case
    {
        const char* name;
        std::function<bool(QWidget*)> run;
    };
    const Case cases[] = {
        {"members", [&](QWidget* parent) { return installed->ChooseMembers(choice, parent); }},
        {"rename",
         [&](QWidget* parent) { return installed->AskName("Conference title", title, parent); }},
        {"conference entry",
         [&](QWidget* parent) { return GetConferenceEntryWindow()(parent, entry); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Created with new because the timer deletes it. The timer has no delay but cannot fire
        // before events are run, and that happens inside the dialog's own loop, so the parent goes
        // while the dialog is open.
        auto* window = new QWidget;
        window->show();
        // Once the dialog runs, its window closes.
        QTimer::singleShot(0, [window] { delete window; });
        // The call has to return false even though both the parent and the dialog under it were
        // destroyed while it was running.
        EXPECT_FALSE(c.run(window));
    }
    EXPECT_EQ(choice.members, std::vector<std::string>{});
    EXPECT_EQ(title, "Stock");
    EXPECT_EQ(entry.name, "Stock");

    SetChatCommandHost(host);
    SetConferenceDialogs(dialogs);
    SetChatFileSender(sender);
    SetRizerodChatActions(actions);
    SetConferenceEntryWindow(entryWindow);
}

TEST_F(ConferenceDlgsTest, ConferenceContactGroupComboFollowsTheGroupGiven)
{
    {
        // A combo box selects its first entry when it is filled. With no group given the dialog
        // has to undo that, or OK would put the contact into a group nobody chose.
        ConferenceRizerodDlg dlg;
        dlg.name = "Weekly";
        dlg.groups = {"Sales", "Support"};
        dlg.show();
        EXPECT_TRUE(dlg.GetGroupBox()->currentText().isEmpty()) << "no group given";
        // Two entries and no more: the empty text is not added as a choice.
        EXPECT_EQ(dlg.GetGroupBox()->count(), 2);
        dlg.GetGroupBox()->setEditText(QStringLiteral("Projects"));
        dlg.OnOK();
        EXPECT_EQ(dlg.group, "Projects") << "a typed new group";
        EXPECT_EQ(dlg.name, "Weekly");
    }
    ConferenceRizerodDlg dlg;
    // The groups are given out of order on purpose. After sorting "Support" has moved to the
    // second place, so the box must find it by its text and not by its old position.
    dlg.group = "Support";
    dlg.groups = {"Support", "Sales"};
    dlg.show();
    EXPECT_EQ(dlg.GetGroupBox()->currentText(), QStringLiteral("Support"));
    EXPECT_EQ(dlg.GetGroupBox()->itemText(0), QStringLiteral("Sales")) << "sorted";
}

// The texts of the four dialogs come from the string table by dialog and control id, so a
// language shows its own.
TEST_F(ConferenceDlgsTest, DialogTextsComeFromTheStringTable)
{
    struct Expected
    {
        int control; // 0: the caption
        const char* text;
    };
    // Compares a list of controls with their expected texts. The control id is printed on a
    // failure, since many checks share this one line.
    const auto texts = [](QWidget& dialog, const std::vector<Expected>& expected) {
        for (const Expected& item : expected) {
            const QString shown = item.control == 0
                                      ? dialog.windowTitle()
                                      : platform::ui::GetDlgItemText(&dialog, item.control);
            EXPECT_EQ(shown.toStdString(), item.text) << item.control;
        }
    };
    {
        MembersDlg dialog(nullptr, true, "ZENTRAVO", true, false);
        dialog.show();
        // The buttons 1 and 2 are the usual ids of OK and Cancel.
        texts(dialog, {{MembersDlg::kCandidatesLabelId, "All contacts:"},
                       {MembersDlg::kMembersLabelId, "Members:"},
                       {MembersDlg::kAddAllId, "Add all >>"},
                       {MembersDlg::kAddId, "Add >"},
                       {MembersDlg::kRemoveId, "< Remove"},
                       {MembersDlg::kRemoveAllId, "<< Remove all"},
                       {1, "OK"},
                       {2, "Cancel"}});
    }
    {
        ConferenceRizerodDlg dialog;
        dialog.show();
        texts(dialog, {{0, "Conference contact"},
                       {ConferenceRizerodDlg::kNameLabelId, "Rizerod name:"},
                       {ConferenceRizerodDlg::kGroupLabelId, "Group:"},
                       {1, "OK"},
                       {2, "Cancel"}});
    }
    {
        // The label's text comes from the caller, so just the two buttons are checked here.
        RenameDlg dialog;
        dialog.label = "Conference title";
        dialog.show();
        texts(dialog, {{1, "OK"}, {2, "Cancel"}});
    }
    // The link dialog belongs to a chat, so the frame type is installed and a conference opened
    // first.
    ChatFrameWindow::Install();
    ChatDlg* dlg = ChatManager::Instance().OpenConferenceChat("3502", true);
    // Not held on the stack, because a link window deletes itself once it is closed.
    auto* link = new ChatLinkDlg(dlg, {});
    ASSERT_TRUE(link->Create(ChatLinkDlg::IDD, nullptr));
    texts(*link, {{0, "Chatroom link"},
                  {ChatLinkDlg::kTextId, "This link allows to join the chat using web browser."},
                  {ChatLinkDlg::kCopyId, "Copy to clipboard"},
                  {ChatLinkDlg::kPasteId, "Paste to chat"},
                  {1, "Close"}});
    link->close();

    // A language's text for the same id wins.
    struct German final : LanguageTexts
    {
        // Answers for a single id, the group label of the conference entry. For other ids it
        // returns nullopt, and the built-in text is used.
        std::optional<std::string> FindText(std::uint32_t id) const override
        {
            if (id == platform::ui::DialogTextId(ConferenceRizerodDlg::IDD,
                                                 ConferenceRizerodDlg::kGroupLabelId))
                return std::string("Gruppe:");
            return std::nullopt;
        }
    };
    SetLanguageTexts(std::make_shared<German>());
    ConferenceRizerodDlg german;
    german.show();
    // The language is reset before the check, so the other tests are not affected. The label has
    // its text by then.
    SetLanguageTexts(nullptr);
    EXPECT_EQ(platform::ui::GetDlgItemText(&german, ConferenceRizerodDlg::kGroupLabelId),
              QStringLiteral("Gruppe:"));
}

// The card's "More" button shows the plug-in host's participant menu: the window's own
// entries (what cannot run yet greyed), then the items plug-ins added; "View Profile"
// opens the contact's window.
TEST_F(ConferenceDlgsTest, MoreMenuIsTheParticipantMenuWithThePluginsItems)
{
    // Both the frame and the contact window are needed: the button belongs to an open chat, and
    // the chosen entry opens a contact's window.
    ChatFrameWindow::Install();
    InstallRizerodDlg();
    // The structure starts zeroed and carries its own size. The texts are literals, so they stay
    // valid for as long as the item is in use.
    ZTTOOLBARITEM item{};
    item.size = sizeof(ZTTOOLBARITEM);
    item.plugin = u"TestAddOn";
    item.number = 1;
    item.caption = u"Send card";
    item.command = u"Card";
    // The call goes through the service interface, as a plug-in's would, with the addresses passed
    // as integers. 0 is the expected answer.
    ASSERT_EQ(InvokeService("AddChatBarItem", 0, reinterpret_cast<platform::LPARAM>(&item),
                            reinterpret_cast<platform::LPARAM>(u"TestAddOn")),
              0);
    ChatDlg* dlg = ChatManager::Instance().OpenRizerodChat("a", "ZENTRAVO", true);
    ASSERT_NE(dlg->GetView(), nullptr);
    std::vector<std::string> shown;
    // Takes the place of showing the menu: it writes down the entries and returns the id of the
    // one "clicked". The user's choice is thereby made without a menu loop waiting for the mouse.
    SetParticipantMenuTracker([&shown](const platform::Menu& menu, QPoint, QWidget*) {
        for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
            const platform::MenuItem* entry = menu.ItemAt(i);
            if (entry->flags & platform::MF_SEPARATOR) {
                shown.push_back("-");
                continue;
            }
            shown.push_back(std::to_string(entry->id) +
                            ((entry->flags & platform::MF_GRAYED) ? " (x)" : ""));
        }
        return static_cast<unsigned>(kChatCmdViewProfile);
    });
    EXPECT_TRUE(dlg->OnMarkupClick(true, "More"));
    // Cleared before the checks, because the tracker refers to the local "shown" and must not
    // outlive it.
    SetParticipantMenuTracker({});
    // Four entries of the window itself, the last two greyed, then a separator and the plug-in's
    // item under 62000.
    EXPECT_EQ(shown,
              (std::vector<std::string>{"32826", "34178", "34394 (x)", "34513 (x)", "-", "62000"}));
    auto* window = dynamic_cast<RizerodDlg*>(GetRizerodStore().FindRizerodDlg("a"));
    // Reset ahead of the assertion, which leaves the test when it fails and would otherwise leave
    // the factory installed for the tests after it.
    SetRizerodWindowFactory({});
    ASSERT_NE(window, nullptr) << "Anna's window";
    delete window;
}

TEST_F(ConferenceDlgsTest, ChatLinkCopiesAndPastesIntoItsChat)
{
    ChatFrameWindow::Install();
    // The link is built from three things set here: the server's host without its port, the
    // account number 5, and the session 123 given to the dialog.
    UseProfile("op@example.com")->SetServerAddress("chat.example.com:443");
    GetSessionContext().loginInfo.accountNumber = "5";
    ChatDlg* dlg = ChatManager::Instance().OpenConferenceChat("3500", true);
    ASSERT_NE(dlg->GetView(), nullptr);
    auto* link = new ChatLinkDlg(dlg, "123");
    ASSERT_TRUE(link->Create(ChatLinkDlg::IDD, nullptr));
    // The link window can be found through its chat while it is open. At the end of the test, once
    // it is gone, the same call returns null.
    EXPECT_EQ(ChatLinkDlg::FindFor(dlg), link);
    const std::string expected =
        "http://chat.example.com/licence/5/open_chat.cgi?chat_sess=123&lang=en";
    EXPECT_EQ(link->GetLink(), expected);
    link->SetSession({});
    EXPECT_EQ(link->GetLink(), expected) << "an empty id keeps the link";
    link->OnCopy();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), expected);

    // Not signed in: the line cannot go out, the dialog still closes after the try.
    QPointer<ChatLinkDlg> watched(link);
    // QPointer becomes null when its object is deleted, so it can be asked after the window is
    // gone. The plain pointer is used for the last time while the object still exists.
    link->OnPaste();
    ASSERT_FALSE(watched.isNull());
    EXPECT_FALSE(link->isVisible());
    // Closing only schedules the deletion. It is carried out here by sending the deferred deletes
    // directly, as an ordinary run of events may leave them for later.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull()) << "a closed link window deletes itself";
    EXPECT_EQ(ChatLinkDlg::FindFor(dlg), nullptr);
}

TEST_F(ConferenceDlgsTest, ChatLinkOfAClosedChatSendsNothingAndStays)
{
    ChatFrameWindow::Install();
    ChatDlg* dlg = ChatManager::Instance().OpenConferenceChat("3501", true);
    auto* link = new ChatLinkDlg(dlg, {});
    ASSERT_TRUE(link->Create(ChatLinkDlg::IDD, nullptr));
    // Without a session id there is no link to show.
    EXPECT_TRUE(link->GetLink().empty());
    QPointer<ChatLinkDlg> watched(link);
    // The chat's window goes while its link window is still open, so the paste that follows has no
    // open chat to go to.
    ChatManager::Instance().CloseAllChatWindows();
    link->OnPaste();
    // Gives a pending close or deletion the chance to happen before the window is looked at.
    QApplication::processEvents();
    ASSERT_FALSE(watched.isNull()) << "the link window stays open";
    EXPECT_TRUE(link->isVisible());
    // It was not closed, so it did not delete itself and the test has to.
    delete link;
}

TEST_F(ConferenceDlgsTest, FrameMenuRunsTheCurrentChatsCommands)
{
    ChatFrameWindow::Install();
    // The rights are given before the menu is loaded and the commands are asked for their state.
    // The one for private chats is left out on purpose, so that one command is seen disabled.
    GetRightsManager().SetRight("APPLICATION_OBJ_CREATE_CONFERENCE", "1");
    GetRightsManager().SetRight("APPLICATION_OBJ_BUSINESS_CHAT", "1");
    GetRightsManager().SetRight("APPLICATION_OBJ_CHAT_LINK", "1");
    ChatDlg* dlg = ChatManager::Instance().OpenConferenceChat("3502", true);
    // The history command works on the first member, so the conference needs one.
    dlg->AddMember("a", false, false, false);
    auto* frame = dynamic_cast<ChatFrameWindow*>(dlg->GetFrame());
    ASSERT_NE(frame, nullptr);
    frame->LoadMenuBar();
    // Receives the place of the entry; what matters here is whether the entry is found.
    platform::UINT position = 0;
    EXPECT_NE(frame->GetMenu().FindMenuItem(34913, &position), nullptr) << "Chatroom link";
    // The states are asked of the router, which also runs the commands.
    const platform::ui::CommandRouter& router = frame->GetRouter();
    EXPECT_TRUE(router.QueryState(32872).enabled) << "Add People";
    EXPECT_TRUE(router.QueryState(35103).enabled) << "Business chat";
    EXPECT_EQ(router.QueryState(35103).check, 1);
    EXPECT_FALSE(router.QueryState(34186).enabled) << "Private chat without its right";
    EXPECT_TRUE(router.QueryState(34913).enabled) << "a conference has a chat group";
    EXPECT_TRUE(router.QueryState(32827).enabled) << "the first member's history";
    // The first member's history is the chat history page of the member's own window.
    InstallRizerodDlg();
    // Anna was added as the first member, so it is her window that has to open, on the tab with
    // index 1.
    ASSERT_TRUE(frame->GetRouter().Invoke(32827));
    auto* window = dynamic_cast<RizerodDlg*>(GetRizerodStore().FindRizerodDlg("a"));
    // Taken back before the assertion for the same reason as in the menu test above; the window
    // itself is then deleted by the test.
    SetRizerodWindowFactory({});
    ASSERT_NE(window, nullptr) << "Anna's window";
    EXPECT_EQ(window->GetTabs()->currentIndex(), 1) << "on its chat history tab";
    delete window;
}

} // namespace
