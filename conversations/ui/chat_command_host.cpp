#include "conversations/ui/chat_command_host.h"

#include "calendar/ui/calendar_page.h"
#include "administration/ui/answers_dlg.h"
#include "administration/ui/urls_dlg.h"
#include "contacts/rizerod_hooks.h"
#include "contacts/rizerod_store.h"
#include "controls/owned_dialog.h"
#include "controls/web_browser.h"
#include "core/ui/plugin_menus.h"
#include "conversations/chat_commands.h"
#include "conversations/chat_dlg.h"
#include "conversations/chat_files.h"
#include "conversations/conference.h"
#include "conversations/ui/chat_dlg_window.h"
#include "conversations/ui/chat_link_dlg.h"
#include "conversations/ui/chat_pane.h"
#include "conversations/ui/conference_dlgs.h"
#include "contacts/rizerod_dialogs.h"
#include "conversations/ui/history_dlg.h"
#include "conversations/ui/html_chat_dlg.h"
#include "conversations/ui/members_dlg.h"
#include "conversations/ui/web_browser_dlg.h"
#include "core/plugin_host.h"
#include "core/ui/addin_manager_dlg.h"
#include "core/ui/plugin_menus.h"
#include "platform/ui/menu_view.h"
#include "platform/ui/screen_place.h"
#include "visitors/ui/transfer_visitor_dlg.h"
#include "visitors/ui/visitor_action_dlgs.h"
#include "visitors/visitors_manager.h"

#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QMenu>

#include <optional>
#include <utility>

namespace vexlo {

namespace {

ChatDlgWindow* WindowOf(ChatDlg& dlg)
{
    return dynamic_cast<ChatDlgWindow*>(dlg.GetView());
}

ParticipantMenuTracker& TrackerSlot()
{
    static ParticipantMenuTracker tracker;
    return tracker;
}

unsigned TrackParticipant(const platform::Menu& menu, QPoint at, QWidget* parent)
{
    if (const ParticipantMenuTracker& tracker = TrackerSlot())
        return tracker(menu, at, parent);
    return platform::ui::TrackPopupMenu(menu, at, parent);
}

// Where a card's menu opens: at the chat input, at the card's edge or at the cursor.
QPoint MenuPosition(ChatDlgWindow* window, const ChatMenu& chatMenu)
{
    if (window && chatMenu.anchor == 2)
        return window->GetInputPane()->mapToGlobal(QPoint(chatMenu.x, chatMenu.y));
    if (window && chatMenu.anchor >= 0) {
        const QRect card(window->GetProfile()->mapToGlobal(QPoint(0, 0)),
                         window->GetProfile()->size());
        return QPoint((chatMenu.anchor == 0 ? card.left() : card.right()) + chatMenu.x,
                      card.top() + chatMenu.y);
    }
    return QCursor::pos();
}

class CommandHost final : public ChatCommandHost, public ConferenceDialogs
{
public:
    QWidget* GetWindow(ChatDlg& dlg) override { return WindowOf(dlg); }
    std::string ChooseCannedResponse(ChatDlg& dlg, const std::string& visitorId) override
    {
        return vexlo::ChooseCannedResponse(WindowOf(dlg), visitorId);
    }
    std::string ChoosePredefinedUrl(ChatDlg& dlg) override
    {
        return vexlo::ChoosePredefinedUrl(WindowOf(dlg));
    }
    bool CanAddTask() override
    {
        const CalendarPage* page = GetMainCalendarPage();
        return page && page->GetCalendarProviderConst() && page->CanEditEvent(nullptr);
    }
    void NewTask(ChatDlg& dlg) override
    {
        if (CalendarPage* page = GetMainCalendarPage())
            page->NewEvent(WindowOf(dlg));
    }
    void GetCursorPos(int& x, int& y) override
    {
        const QPoint at = QCursor::pos();
        x = at.x();
        y = at.y();
    }

    int TrackMenu(ChatDlg& dlg, const ChatMenu& chatMenu) override
    {
        ChatDlgWindow* window = WindowOf(dlg);
        // On the heap: the chat's window closes while the menu is open (a sign-out, the chat
        // ended by the server) and takes the menu with it.
        auto* menu = new QMenu(window);
        for (const ChatMenuItem& item : chatMenu.items) {
            if (item.command == 0 && item.text.empty()) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(QString::fromStdString(item.text));
            action->setData(item.command);
            action->setEnabled(item.enabled);
            action->setCheckable(item.checked);
            action->setChecked(item.checked);
            if (const auto picture = chatMenu.images.find(item.command);
                picture != chatMenu.images.end())
                action->setIcon(PluginImageIcon(picture->second));
        }
        return platform::ui::ExecOwnedMenu(menu, MenuPosition(window, chatMenu));
    }

    int TrackParticipantMenu(ChatDlg& dlg, const ChatMenu& chatMenu, const std::string& participant,
                             bool addable, bool blocked) override
    {
        ChatDlgWindow* window = WindowOf(dlg);
        std::optional<PluginBarMenu> menu =
            BuildPluginBarItemMenu(GetPluginHost(), participant, addable, blocked);
        if (!menu)
            return 0;
        // The window's own rules grey what cannot run yet.
        for (const ChatMenuItem& item : chatMenu.items) {
            if (!item.enabled)
                menu->menu.EnableMenuItem(static_cast<platform::UINT>(item.command),
                                          platform::MF_BYCOMMAND | platform::MF_GRAYED);
        }
        const auto chosen =
            static_cast<int>(TrackParticipant(menu->menu, MenuPosition(window, chatMenu), window));
        const int command = RunPluginBarItemChoice(GetPluginHost(), *menu, chosen, participant);
        if (command == kChatCmdAddinManager) {
            ShowAddinManager(window, 0);
            return 0;
        }
        return command;
    }

    bool TransferVisitor(ChatDlg& dlg, const std::string& visitorId) override
    {
        return vexlo::TransferVisitor(WindowOf(dlg), visitorId);
    }

    bool StopVisitorChat(ChatDlg& dlg, const std::string& visitorId) override
    {
        return vexlo::StopVisitorChat(visitorId, WindowOf(dlg));
    }

    void ShowVisitorDetails(ChatDlg& dlg, const std::string& visitorId) override
    {
        VisitorsManager::Instance().ShowVisitorDetails(visitorId, WindowOf(dlg));
    }

    void ShowVisitorHistory(ChatDlg& dlg, const std::string& visitorId) override
    {
        // A visitor the list still shows gets the list's window, which also has the server
        // store the running chat first; one that has left gets a window of its own.
        if (VisitorsManager::Instance().HasVisitor(visitorId) &&
            GetVisitorWindows().showVisitorTranscript) {
            VisitorsManager::Instance().ShowVisitorTranscript(visitorId, WindowOf(dlg));
            return;
        }
        vexlo::ShowVisitorHistory(visitorId, dlg.GetTitle(), WindowOf(dlg));
    }

    // A contact's history is the "Chat History" page of the contact's window.
    void ShowRizerodHistory(ChatDlg& dlg, const std::string& rizerodId) override
    {
        GetRizerodStore().OpenRizerodDlg(rizerodId, WindowOf(dlg), kRizerodHistoryPage);
    }

    // Comes with the server's answer, which may arrive while the operator answers a modal
    // window (of this chat or another): that one stays in front and keeps the focus.
    void ShowChatLink(ChatDlg& dlg, const std::string& sessionId) override
    {
        if (ChatLinkDlg* open = ChatLinkDlg::FindFor(&dlg)) {
            open->show();
            platform::ui::RaiseBelowModal(*open, true);
            open->SetSession(sessionId);
            return;
        }
        auto* link = new ChatLinkDlg(&dlg, sessionId, WindowOf(dlg));
        if (!link->Create(ChatLinkDlg::IDD, WindowOf(dlg))) {
            delete link;
            return;
        }
        platform::ui::RaiseBelowModal(*link, true);
    }

    std::string GetPageHtml(ChatDlg& dlg) override
    {
        ChatDlgWindow* window = WindowOf(dlg);
        if (!window)
            return {};
        return window->GetMessageView()->GetPageHtml().toStdString();
    }

    std::string ChooseSaveFile(ChatDlg& dlg) override
    {
        // The dialog adds ".html" to a name typed without a suffix before it asks whether to
        // replace a file: the file it asks about is the one that is written.
        // Not on the stack: the chat window, its parent, may close while it is open (a
        // sign-out), and takes the dialog with it.
        OwnedDialog dialog(new QFileDialog(WindowOf(dlg), {}, QStringLiteral("chat.html"),
                                           QStringLiteral("HTML (*.htm *.html)")));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setDefaultSuffix(QStringLiteral("html"));
        if (dialog.Run() != QDialog::Accepted)
            return {};
        const QStringList chosen = dialog->selectedFiles();
        if (chosen.isEmpty())
            return {};
        return chosen.front().toStdString();
    }

    void CopyOrSelectAll(ChatDlg& dlg, bool selectAll) override
    {
        ChatDlgWindow* window = WindowOf(dlg);
        if (!window)
            return;
        const QWidget* focus = QApplication::focusWidget();
        RichEdit* input = window->GetInputPane()->GetInput();
        if (focus && window->GetInputPane()->isAncestorOf(focus)) {
            if (selectAll)
                input->selectAll();
            else
                input->copy();
            return;
        }
        if (WebBrowser* browser = window->GetMessageView()->GetBrowserDlg()->GetBrowser())
            browser->ExecCommand(selectAll ? WebBrowser::kCommandSelectAll
                                           : WebBrowser::kCommandCopy);
    }

    bool ChooseMembers(MembersChoice& choice, QWidget* parent) override
    {
        // The chat window, the parent, may close while the dialog is open (a sign-out).
        OwnedDialog dialog(new MembersDlg(parent, true, choice.network, true, false));
        dialog->caption = choice.caption;
        dialog->okText = choice.okText;
        dialog->title = choice.title;
        dialog->candidates = choice.candidates;
        dialog->members = choice.members;
        if (dialog.Run() != 1)
            return false;
        choice.title = dialog->title;
        choice.members = dialog->members;
        return true;
    }

    bool AskName(const std::string& label, std::string& value, QWidget* parent) override
    {
        OwnedDialog dialog(new RenameDlg(parent));
        dialog->label = label;
        dialog->value = value;
        if (dialog.Run() != 1)
            return false;
        value = dialog->value;
        return true;
    }
};

} // namespace

void SetParticipantMenuTracker(ParticipantMenuTracker tracker)
{
    TrackerSlot() = std::move(tracker);
}

void InstallChatCommandHost()
{
    static CommandHost host;
    SetChatCommandHost(&host);
    SetConferenceDialogs(&host);
    InstallChatFileSender();
    // The contact menus' conference commands.
    RizerodChatActions actions;
    actions.startConference = [](const std::vector<std::string>& ids, void* parent) {
        ChatManager::Instance().StartConference({}, {}, ids, static_cast<QWidget*>(parent));
    };
    actions.renameConference = [](const std::string& group, void* parent) {
        ChatManager::Instance().RenameConference(group, static_cast<QWidget*>(parent));
    };
    actions.leaveConference = [](const std::string& group) {
        ChatManager::Instance().LeaveConference(group);
    };
    SetRizerodChatActions(std::move(actions));
    // A conference kept in the contact list is named in the conference entry window.
    SetConferenceEntryWindow([](void* parent, ConferenceEntryChoice& choice) {
        // The parent may be a chat window, which may close while the dialog is open.
        OwnedDialog dialog(new ConferenceRizerodDlg(static_cast<QWidget*>(parent)));
        dialog->name = choice.name;
        dialog->group = choice.group;
        dialog->groups = choice.groups;
        if (dialog.Run() != 1)
            return false;
        choice.name = dialog->name;
        choice.group = dialog->group;
        return true;
    });
}

} // namespace vexlo
