#pragma once

// The chat window's commands: the chat frame's menu commands routed to the current chat
// window, the clicks on the buttons and links of the card on top of it, and the pop-up
// menus those open. What a command needs of the windows' side (menus, the visitor
// dialogs, the save dialog, the chat link window) it asks of the installed
// ChatCommandHost; without one (the base tests use their own) those steps do nothing.
// Commands whose windows come later stay disabled. Main thread.

#include "core/plugin_images.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class QWidget;

namespace vexlo {

class ChatDlg;

// Command ids of the chat windows.
inline constexpr int kChatCmdSend = 32838;
inline constexpr int kChatCmdSave = 32840;
inline constexpr int kChatCmdAddPeople = 32872;
inline constexpr int kChatCmdSendDocument = 32919;
inline constexpr int kChatCmdSendEmail = 32896;
inline constexpr int kChatCmdViewProfile = 32826;
inline constexpr int kChatCmdTranscript = 32827;
inline constexpr int kChatCmdPrivateChat = 34186;
inline constexpr int kChatCmdBusinessChat = 35103;
inline constexpr int kChatCmdLink = 34913;
inline constexpr int kChatCmdCopy = 57634;
inline constexpr int kChatCmdSelectAll = 57642;
inline constexpr int kChatCmdSendLink = 32829;
inline constexpr int kChatCmdAddToRizerods = 34901;
inline constexpr int kChatCmdBlock = 34178;
inline constexpr int kChatCmdNewTask = 34394;
inline constexpr int kChatCmdCalendar = 34513;
inline constexpr int kChatCmdChangeTitle = 35465;
inline constexpr int kChatCmdAddinManager = 32941;

// Pop-up menus of the card.
inline constexpr int kChatPrivacyMenuId = 35104;
inline constexpr int kChatConferenceMenuId = 35464;
inline constexpr int kChatMoreMenuId = 35028;

// A conference holds at most this many members.
inline constexpr std::size_t kMaxConferenceMembers = 120;

struct ChatCommandState
{
    bool enabled = false;
    bool checked = false;
};

// An item without command and text is a separator.
struct ChatMenuItem
{
    int command = 0;
    std::string text;
    bool enabled = true;
    bool checked = false;
};

// What a card's pop-up menu is and where it opens, relative to the card's rectangle.
struct ChatMenu
{
    int menuId = 0;
    std::vector<ChatMenuItem> items;
    // The anchor: 0 the card's left, 1 its right edge, 2 the chat input's top left, -1 the
    // mouse cursor; offsets in pixels from
    // the anchor and the card's top.
    int anchor = 0;
    int x = 0;
    int y = 0;
    // The items' pictures by command (the network chooser's status pictures); an item
    // without one has none.
    std::map<int, PluginImage> images;
};

// What the chat window's commands need of the windows' side.
class ChatCommandHost
{
public:
    virtual ~ChatCommandHost() = default;

    // The window of the chat window (the parent of its dialogs); null when none.
    virtual QWidget* GetWindow(ChatDlg& dlg) = 0;
    // The mouse cursor on the screen (where menus of links open).
    virtual void GetCursorPos(int& x, int& y) = 0;
    // Shows the menu over the chat window's card; the chosen command, 0 for none.
    virtual int TrackMenu(ChatDlg& dlg, const ChatMenu& menu) = 0;
    virtual bool TransferVisitor(ChatDlg& dlg, const std::string& visitorId) = 0;
    virtual bool StopVisitorChat(ChatDlg& dlg, const std::string& visitorId) = 0;
    virtual void ShowVisitorDetails(ChatDlg& dlg, const std::string& visitorId) = 0;
    // The history window of the chat's visitor, or of a contact.
    virtual void ShowVisitorHistory(ChatDlg& dlg, const std::string& visitorId) = 0;
    virtual void ShowRizerodHistory(ChatDlg& dlg, const std::string& rizerodId) = 0;
    // The chat link window of the chat window, made or given the new session id.
    virtual void ShowChatLink(ChatDlg& dlg, const std::string& sessionId) = 0;
    // The message view's page (HTML); empty without a view.
    virtual std::string GetPageHtml(ChatDlg& dlg) = 0;
    // The save dialog for the page: the path chosen, empty when refused.
    virtual std::string ChooseSaveFile(ChatDlg& dlg) = 0;
    // Copy or select all in the input pane when it is active, else in the message view.
    virtual void CopyOrSelectAll(ChatDlg& dlg, bool selectAll) = 0;
    // The canned responses to pick from: the chosen one expanded for the visitor, empty
    // for none.
    virtual std::string ChooseCannedResponse(ChatDlg& /*dlg*/, const std::string& /*visitorId*/)
    {
        return {};
    }
    // The predefined URL addresses to pick from: the chosen one as stored, empty for none.
    virtual std::string ChoosePredefinedUrl(ChatDlg& /*dlg*/) { return {}; }
    // The More button's participant menu: the plug-in host's menu for the participant (a
    // visitor id or a contact id; addable: a contact not in the list yet; blocked) with the
    // plug-ins' items, whose choices go to their plug-ins, and the add-ons manager; the
    // items of `menu` that are disabled stay grey; shown where `menu` says. The chosen
    // command of the window's own, 0 for none.
    virtual int TrackParticipantMenu(ChatDlg& dlg, const ChatMenu& menu,
                                     const std::string& /*participant*/, bool /*addable*/,
                                     bool /*blocked*/)
    {
        return TrackMenu(dlg, menu);
    }
    // A new event in the own calendar, the chat window its window's parent; whether the
    // operator may add one there now.
    virtual bool CanAddTask() { return false; }
    virtual void NewTask(ChatDlg& /*dlg*/) {}
};

// Installs the host (borrowed; null removes it).
void SetChatCommandHost(ChatCommandHost* host);
ChatCommandHost* GetChatCommandHost();

// Sending files to colleagues, as the file transfer installs it. Until one is installed
// "Send Document" stays disabled and a dropped file is ignored.
class ChatFileSender
{
public:
    virtual ~ChatFileSender() = default;
    // The operator chooses a file and it is offered to the member (to every member for
    // many); the file's name, empty when nothing was sent.
    virtual std::string ChooseAndSendFile(ChatDlg& dlg, const std::string& member) = 0;
    virtual std::string ChooseAndSendFileToMany(ChatDlg& dlg,
                                                const std::vector<std::string>& members) = 0;
    // Offers the file at the path to the member; true when it went out.
    virtual bool SendFile(ChatDlg& dlg, const std::string& member, const std::string& path) = 0;
};

void SetChatFileSender(ChatFileSender* sender);
ChatFileSender* GetChatFileSender();

// The state of a menu command of the chat frame for a chat window (null: no current
// chat, everything disabled). Commands this file does not know are disabled.
ChatCommandState GetChatCommandState(const ChatDlg* dlg, int command);
// Carries out a menu command on the chat window; false for a command it does not know
// or one that is disabled.
bool RunChatCommand(ChatDlg& dlg, int command);

// The pop-up menus of the card, as they show for the chat window now.
ChatMenu BuildPrivacyMenu(const ChatDlg& dlg);
ChatMenu BuildConferenceMenu(const ChatDlg& dlg);
ChatMenu BuildMoreMenu(const ChatDlg& dlg);
// The network chooser of a contact chat's input: one item per protocol plug-in on which
// the member has an address, numbered from 50000 in plug-in order, grey while that network
// is not connected; networks (when given) receives each command's network by its offset.
inline constexpr int kChatProtocolMenuFirst = 50000;
ChatMenu BuildProtocolMenu(const ChatDlg& dlg, std::vector<std::string>* networks);

// The address a "link:" target opens: percent-decoded, markup-unescaped, "http://" in
// front when it holds no "://".
std::string LinkTargetAddress(const std::string& target);

// The chat link of a chat session, for the current profile's server, the session's
// account and the language.
std::string BuildChatLink(const std::string& sessionId);

} // namespace vexlo
