#pragma once

// The chat manager: the one object that knows every chat window by the conversation it
// shows (a visitor's, a contact's or a conference's), finds or opens the window, and routes
// what arrives for a conversation to it: lines of colleagues, outside contacts and
// visitors, offline messages (queued until the end of the sign-in), joins and leaves,
// typing notices, status changes and the server's answers. It applies the filters that
// refuse incoming lines, records each line in the conversation log and runs the passes
// that every open window follows. Main thread; the lock guards the pending conference
// requests only.

#include "conversations/chat.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QWidget;

namespace vexlo {

class ChatDlg;
class ChatFrame;

// A request that waits for the id of a chat group it asked the server to create.
class NewGroupHandler
{
public:
    virtual ~NewGroupHandler() = default;
    virtual void OnGroupCreated(const std::string& group) = 0;
};

class ChatManager final
{
public:
    // A main-window command target besides the chat frames (true when it took the command).
    using CommandTarget = std::function<bool(int commandId)>;

    static ChatManager& Instance();

    ChatManager(const ChatManager&) = delete;
    ChatManager& operator=(const ChatManager&) = delete;
    ~ChatManager();

    // --- opening ------------------------------------------------------------------------

    ChatDlg* OpenVisitorChat(const std::string& visitorId, bool show = true);
    // Null for a contact of type "support" (a support chat is requested instead).
    ChatDlg* OpenRizerodChat(const std::string& rizerodId, const std::string& protocol,
                             bool show = true);
    ChatDlg* OpenConferenceChat(const std::string& group, bool show = true);
    // Shows the window of a contact or visitor when there is one.
    void ActivateChat(const std::string& key);
    // A visitor's chat asked for from something shown earlier (a message popup, the recent
    // conversations list), which may have ended since: opened only while the visitor is on
    // chat with this operator; otherwise its window, if any, is shown as it is. False when
    // there is no window to show (the chat ended and its window was closed).
    bool ShowVisitorChat(const std::string& visitorId);

    // --- routing ------------------------------------------------------------------------

    bool HandleIncomingMessage(const Chat& chat);
    bool HandleVisitorMessage(const Chat& chat);
    // Offline messages that arrive before the end of the sign-in wait here.
    bool IsReady() const { return m_ready; }
    void QueueChat(const Chat& chat) { m_queuedChats.push_back(chat); }
    const std::vector<Chat>& GetQueuedChats() const { return m_queuedChats; }
    // End of the sign-in: shows the queued offline messages in arrival order.
    void ReplayQueuedChats();
    // A connection event: 2 a sign-in starts, 3 connection lost, 4 disconnected.
    void OnProtocolState(int code);

    void OpenVisitorGroupChat(const std::string& joiningUser, const std::string& group,
                              const std::vector<std::string>& visitorIds,
                              const std::vector<std::string>& memberIds, bool details);
    void OpenChatWithMembers(const std::string& rizerodKey, const std::string& group,
                             bool privateChat, bool conference,
                             const std::vector<std::string>& memberIds);
    void OnClientLeft(const std::string& visitorId, bool inactivity);
    bool OnMemberLeft(const std::string& userId, const std::string& group);
    void OnTyping(const std::string& visitorId, const std::string& group, int code);
    void NotifyMemberStatus(const std::string& key, const std::string& group,
                            const std::string& protocol, int code);
    void OnPrivateChatResult(bool privateChat, const std::string& group, const std::string& userId);
    void OnChatSessionResult(const std::string& group, const std::string& sessionId);
    int OnTransferAnswer(const std::string& key, const std::string& id, bool accepted, bool skill);
    bool ReplaceRizerodId(const std::string& oldKey, const std::string& newKey);
    bool RefreshClientChat(const std::string& key);

    // --- names --------------------------------------------------------------------------

    // A known visitor's id, else the contact whose "ZENTRAVO" id it is; empty when none.
    std::string ResolveClientKey(const std::string& userId) const;
    // "Unknown user" for an empty key, the nick of a known visitor, else the display name.
    std::string GetClientName(const std::string& key) const;
    // The status word of a chat title: "online", "away" or "offline".
    std::string GetClientStatusText(const std::string& key) const;

    // --- conferences --------------------------------------------------------------------

    void SetConferenceName(const std::string& group, const std::string& name, bool log);
    std::string GetConferenceName(const std::string& group) const;
    // Pairs a conference's contact-list entry with its chat group (both must be given).
    void SetConferenceRizerod(const std::string& rizerodId, const std::string& group);
    std::string FindConferenceRizerod(const std::string& group) const;
    std::string GetConferenceRizerodGroup(const std::string& rizerodId) const;
    // One conference that the server reported at sign-in: title, contact entry, window
    // with its members, log entry, and the history request when a history key is given.
    void OnConference(const std::string& rizerodId, const std::string& group,
                      const std::string& startTime, const std::vector<std::string>& members,
                      const std::string& title, const std::string& historyKey);
    // Sends "VAZO0025C" with the name; only when it went out does the request wait for
    // the answer. True when it was sent.
    bool QueueConferenceRequest(std::unique_ptr<NewGroupHandler> request, const std::string& name);
    // The members dialog for a new conference (no group) or for inviting more colleagues
    // into the group; at most 120 members. True when something was sent.
    bool StartConference(const std::string& group, const std::vector<std::string>& currentMembers,
                         const std::vector<std::string>& preselected, QWidget* parent);
    // Asks for a new title and sends it when it differs; without the link (before asking,
    // or when the title cannot be sent) the operator is told and the title stays.
    void RenameConference(const std::string& group, QWidget* parent);
    void LeaveConference(const std::string& group);
    // A colleague's answer to an invitation: accepted attaches the colleague ("VAZO0015C"
    // with the single user id), refused tells the operator.
    void OnInviteAnswer(const std::string& userId, const std::string& group, bool accepted,
                        const std::string& name);
    // The oldest waiting request gets the new group's id.
    void OnGroupCreated(const std::string& group);
    void ClearConferenceRequests();
    std::size_t GetConferenceRequestCount() const;

    // --- passes over every window ---------------------------------------------------------

    void StackChatWindows(bool on);
    bool ForwardCommand(int commandId);
    void UpdateAllChatBars();
    void RefreshAllChatWindows();
    void RedrawAllChatWindows();
    void ApplyThemeToAll();
    // The chat font setting changed: every window takes it.
    void ApplyChatFontToAll();
    void OnProtocolStatus(int code);
    // Sign-out: every chat window and frame is destroyed and forgotten.
    void CloseAllChatWindows();

    // Further command targets, offered after the frames.
    void SetCommandTargets(std::vector<CommandTarget> targets) { m_targets = std::move(targets); }

    // --- the windows --------------------------------------------------------------------

    ChatDlg* FindChat(const std::string& key) const;
    ChatDlg* FindGroupChat(const std::string& group) const;
    std::string GetGroupVisitor(const std::string& group) const;
    ChatFrame* GetStackedFrame() const { return m_stackedFrame; }
    // Every window, conversation windows first.
    std::vector<ChatDlg*> GetAllChats() const;

private:
    ChatManager() = default;

    // Steps 1 and 2 of every open operation; created tells whether the window is new.
    ChatDlg* FindOrCreate(std::map<std::string, std::unique_ptr<ChatDlg>>& windows,
                          const std::string& key, bool* created);
    ChatFrame* GetOrCreateStackedFrame();
    void ShowChat(ChatDlg* dlg);
    void ApplyPrivateStartRules(ChatDlg* dlg, const std::string& rizerodId);
    void AddTabIfMissing(ChatDlg* dlg);
    // The group is a conference's, though no window of it may be open: it has a title or a
    // conference contact, or a contact of the list keeps it.
    bool IsKnownConference(const std::string& group) const;

    ChatFrame* m_stackedFrame = nullptr;
    std::map<std::string, std::unique_ptr<ChatDlg>> m_chats;
    std::map<std::string, std::unique_ptr<ChatDlg>> m_groupChats;
    std::map<std::string, std::string> m_groupVisitors;
    std::map<std::string, std::string> m_conferenceNames;
    std::map<std::string, std::string> m_conferenceRizerods; // contact id -> group
    std::deque<std::unique_ptr<NewGroupHandler>> m_conferenceRequests;
    mutable std::mutex m_mutex; // guards m_conferenceRequests
    std::vector<Chat> m_queuedChats;
    bool m_ready = false;
    std::vector<CommandTarget> m_targets;
};

// The contact store's in-chat mark of a temporary contact: set when it is added to a chat
// window, so that the friends-only filters no longer refuse its lines. Least form kept here
// until the contact store holds it.
void SetRizerodInChat(const std::string& rizerodId, bool on);
bool IsRizerodInChat(const std::string& rizerodId);

} // namespace vexlo
