#pragma once

// One conversation window: the operator's chat with a web-site visitor, with a contact on
// the own server or on an outside network, or with a group of colleagues (a conference,
// which may also hold a visitor). It keeps who takes part, on which network and in which
// server chat group the conversation runs, whether it is live and private, the server
// archive's talk, the local transcript, the typing notices and the unread mark, and moves
// the lines in and out.
//
// The conversation lives here; what the operator sees of it (the message view, the chat
// input and its bar, the profile card, the message popup) is the window's view, made by
// the chat frame on the windows' side and reached through ChatDlgView. Until the frame
// makes it (and after it is gone) the window has no view, and showing is skipped as for a
// window that does not exist yet. Main thread.

#include "conversations/chat.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vexlo {

class ChatFrame;

// What the chat bar above the input shows.
struct ChatBarInfo
{
    bool contactChat = false;
    int statusImage = -1;
    std::string network;
    bool typing = false;
    std::string typingName;
    std::string callParty;
    bool supervised = false;
};

// The window's view, as the windows' side implements it.
class ChatDlgView
{
public:
    virtual ~ChatDlgView() = default;

    // The message view. Styles: 0 the operator's own line, 1 a received one, 2 an offline
    // message, a whisper or a transcript line.
    virtual void AddMessage(const std::string& stamp, int style, bool scroll, bool inFront,
                            const std::string& author, const std::string& text) = 0;
    virtual void AddInfoLine(const std::string& stamp, const std::string& text) = 0;
    virtual void ShowVisitorDetails(const std::string& visitorId) = 0;
    // After transcript lines were put in front: the head again, the page written without
    // scrolling, and the next line writes the whole page.
    virtual void RenderTranscript() = 0;

    // The chat input, as typed.
    virtual std::string GetInputText() const = 0;
    virtual void SetInputText(const std::string& text) = 0;
    virtual void EnableInput(bool on) = 0;
    virtual void SetChatBar(const ChatBarInfo& info) = 0;

    virtual bool IsVisible() const = 0;
    virtual void Hide() = 0;
    // The pop-up notice of a line; while one is open, further calls do nothing.
    virtual void ShowMessagePopup(const std::string& from, const std::string& protocol,
                                  const std::string& text) = 0;
    virtual void DestroyMessagePopup() = 0;
    // The profile card again.
    virtual void RefreshProfile() {}
    // The chat font ("UseChatLargeFont") again: the input, and the message view written
    // again scrolled to the end.
    virtual void ApplyChatFont() {}
};

class ChatDlg
{
public:
    // The typing codes of a member's status.
    static constexpr int kTypingOn = 0xFFFF;
    static constexpr int kTypingOff = 0xFFFE;
    // The typing clock's timer (one tick a second).
    static constexpr int kTypingTimer = 3;
    static constexpr int kTypingTimerMs = 1000;
    // Tab images.
    static constexpr int kSupervisedImage = 35352;
    static constexpr int kConferenceImage = 32872;
    static constexpr int kVisitorImage = 35158;

    // Local time in seconds since 1970; replaceable for tests.
    using Clock = std::function<std::int64_t()>;
    static void SetClock(Clock clock);
    static std::int64_t Now();

    ChatDlg();
    ~ChatDlg();
    ChatDlg(const ChatDlg&) = delete;
    ChatDlg& operator=(const ChatDlg&) = delete;

    // --- creation and placement ---------------------------------------------------------

    // Puts the window into the frame, or into a frame of its own for null.
    void AttachToFrame(ChatFrame* target);
    ChatFrame* GetFrame() const { return m_frame; }
    // The frame dropped the window (the frame is going away).
    void DetachFromFrame();
    // The view made by the frame, or null when it is gone.
    void SetView(ChatDlgView* view);
    ChatDlgView* GetView() const { return m_view; }
    // The window's window was made: it takes its key in the chat window registry.
    void OnInitDialog();
    // The window's window is gone: its registry key is given back.
    void OnDestroy();
    std::uint32_t GetRegistryKey() const { return m_registryKey; }

    std::string GetGroupId() const { return m_groupId; }
    void SetGroupId(const std::string& group) { m_groupId = group; }
    // The visitor id (the conversation key of a visitor chat; empty otherwise).
    std::string GetRizerodId() const { return m_visitorId; }
    const std::vector<std::string>& GetMembers() const { return m_members; }
    bool HasMember(const std::string& id) const;
    bool IsConference() const { return m_conference; }
    void SetConference(bool on) { m_conference = on; }
    const std::string& GetProtocol() const { return m_protocol; }
    void SetProtocolName(const std::string& protocol) { m_protocol = protocol; }
    int GetTabIndex() const { return m_tabIndex; }
    void SetTabIndex(int index) { m_tabIndex = index; }
    bool IsActive() const { return m_active; }
    bool IsBound() const { return m_bound; }
    bool IsPrivate() const { return m_private; }
    int GetTalkId() const { return m_talkId; }
    bool GetUnreadMark() const { return m_unread; }
    // The frame took the tab away: its unread lines no longer count there, and the chat's
    // next line marks it again.
    void ClearUnreadMark() { m_unread = false; }
    std::int64_t GetFirstMessageTime() const { return m_firstMessageTime; }
    std::int64_t GetHistoryStart() const { return m_historyStart; }
    bool IsTypingSent() const { return m_typingSent; }
    const std::string& GetTypingPerson() const { return m_typingPerson; }
    std::int64_t GetTranscriptRow() const { return m_transcriptRow; }
    const std::string& GetTranscriptText() const { return m_transcriptText; }
    const std::string& GetLastSentText() const { return m_lastSentText; }

    // --- binding ------------------------------------------------------------------------

    // Chooses the network of a contact chat ("MetaRizerod" or empty: the best reachable
    // one); the protocol stored. Nothing for an empty contact id.
    std::string SetProtocol(const std::string& contactId, const std::string& protocol);
    bool AddMember(const std::string& id, bool announce, bool refresh, bool fetchPicture);
    bool RemoveMember(const std::string& id, bool announce);
    bool BindVisitor(const std::string& visitorId, bool announce, bool showPreChatDetails);
    void OnVisitorLeft(bool inactivity);
    void OnOperatorJoined();
    void OnTransferAnswer(const std::string& id, bool accepted, bool skill);
    void EnableInput(bool on);
    bool IsSupervised() const;

    // --- display ------------------------------------------------------------------------

    void Refresh();
    std::string GetTabCaption() const;
    std::string GetTitle() const;
    // The title for the conversations list, where it shows in one line: each name of a
    // conference in its own direction island, so that one name cannot turn the ones after it.
    std::string GetListedTitle() const;
    std::string GetFrameTitle() const;
    void OnMemberStatus(const std::string& protocol, const std::string& memberId, int code);
    // The window's tab became the frame's current tab: its unread mark goes and the frame
    // takes its title.
    void OnTabSelected();

    // --- closing ------------------------------------------------------------------------

    void EndTalk();
    void LeaveConversation();
    // The operator closed the window's tab: stop typing, end the talk, for a conference ask
    // whether to leave it; the tab goes and the window hides.
    void CloseTab();
    // The operator closed the whole frame: stop typing and end the talk; the tab stays.
    void OnFrameClosed();

    // --- messaging ----------------------------------------------------------------------

    void OnSend();
    // True when the text went out; the input is emptied only when it held this text.
    bool SendText(const std::string& text);
    bool DeliverMessage(const std::string& contactId, const std::string& text);
    // The input's text without trailing blanks, CR and LF.
    std::string GetInputText() const;
    bool RecallLastMessage();
    // The message view was emptied: the next line starts a new header, stamp and date, and
    // the history starts over.
    void ForgetLastLine();
    // The card on top: expanded or collapsed to its bar ("ShowChatProfile", stored at once).
    void ToggleProfile();
    bool IsProfileExpanded() const { return m_profileExpanded; }
    void SetProfileExpanded(bool on) { m_profileExpanded = on; }
    void AddIncomingMessage(const Chat& chat);
    void AddSystemLine(const std::string& text);
    void AppendMessage(std::int64_t time, const std::string& senderKey, const std::string& name,
                       const std::string& text, bool received, int kind);
    void AppendHistoryMessage(const std::string& name, const std::string& text, std::int64_t time);
    void ShowTranscript(const std::string& transcript);
    void SetHistoryStart(const std::string& serverTime);
    // The start of the older lines asked for (local time; 0: from the beginning).
    void SetHistoryStartTime(std::int64_t time) { m_historyStart = time; }
    void ShowMessagePopup(const std::string& sender, const std::string& protocol,
                          const std::string& text);
    bool ArchiveToServer(const std::string& senderKey, const std::string& protocol,
                         const std::string& text);

    // Typing notices.
    void OnLocalTyping();
    void StopTyping();
    void OnTimer(int timerId);
    void SetTyping(int code, const std::string& person);
    void UpdateChatBar();

    // --- commands of the menu, the card and its menus (chat_commands.cpp) ---------------

    void OnStartConference();
    void OnSendFile();
    void OnEmail();
    void OnViewProfile();
    // The history window of the chat's visitor, or of its (first) contact.
    void OnHistory();
    void OnSaveTranscript();
    void OnChatLink();
    // The chat session's link: the window's chat link window shows it.
    void ShowChatLink(const std::string& sessionId);
    void OnTransfer();
    void OnStopChat();
    void OnCrm();
    // The canned responses in select mode: the picked one, expanded for the chat's visitor,
    // replaces the input's text.
    void OnCannedResponses();
    // The predefined URL addresses in select mode: the picked one, as stored, replaces the
    // input's text.
    void OnPredefinedUrls();
    void OnPrivacyMenu();
    void OnConferenceMenu();
    void OnMoreMenu();
    void OnRizerodMenuLink(const std::string& id);
    void OnVisitorMenuLink(const std::string& id);
    // The network chooser of the chat input (contact chats only).
    void OnProtocolMenu();
    // The "Call" button: the member's numbers and internal address; the chosen one is dialled.
    void OnCallMenu();
    // The "ConferenceMenu" button while the operator supervises the visitor's chat.
    void JoinSupervisedChat();
    // A click on the card: a button by its name or a link by its target; false when the
    // name is none of the window's.
    bool OnMarkupClick(bool button, const std::string& name);
    // Dragging over the window offers a drop only while a member is not offline.
    bool CanTakeDrop() const;
    // A file dropped on the window (a local path): offered to every member not offline.
    void OnDropFile(const std::string& path);

    // Private-chat mode.
    void SetPrivateChat();
    void OnPrivateChatChanged(bool on, const std::string& contactKey);
    void EnablePrivateChat();
    void DisablePrivateChat();
    // The window a box about this chat belongs over: the chat's own window, where the
    // operator acted or that an answer is about; null (the main window) when the chat is on
    // no frame.
    void* BoxParent();

private:
    // GetTitle, with each name of a conference in its own direction island or as it is.
    std::string MakeTitle(bool isolateNames) const;
    bool IsVisible() const { return m_view && m_view->IsVisible(); }
    bool HasTab() const;
    bool IsCurrentTab() const;
    bool ShowsTimeStamps() const;
    void MarkUnread();
    void PopupOrShow(const std::string& sender, const std::string& protocol,
                     const std::string& text, bool popupOn);
    void CloseTalk();
    void SetPrivate(bool on, const std::string& line);
    void SaveToTranscript(const std::string& author, const std::string& text, std::int64_t time);
    void ClearTypingPerson();
    void AnnounceFileSent(const std::string& member, const std::string& fileName);
    // Asks a yes/no question; false when the chat window went while the box was open.
    bool AskYes(std::uint32_t questionId, bool& yes);

    ChatFrame* m_frame = nullptr;
    ChatDlgView* m_view = nullptr;
    std::uint32_t m_registryKey = 0;
    bool m_profileExpanded = true;
    int m_tabIndex = -1;
    bool m_active = true;
    bool m_bound = false;
    bool m_private = false;
    int m_talkId = 0;
    std::string m_protocol = "ZENTRAVO";
    std::int64_t m_firstMessageTime = 0;
    std::int64_t m_historyStart = 0;
    std::string m_groupId;
    bool m_conference = false;
    std::string m_visitorId;
    std::vector<std::string> m_members;
    bool m_typingSent = false;
    int m_typingRepeat = 0;
    int m_typingIdle = 0;
    std::string m_typingPerson;
    int m_typingAge = 0;
    bool m_unread = false;
    std::string m_lastSentText;
    std::string m_lastSender;
    std::string m_lastTimeShown;
    std::string m_lastDateShown;
    std::int64_t m_transcriptRow = 0;
    std::string m_transcriptText;
    std::uint64_t m_transcriptGeneration = 0; // GetChatTranscriptsGeneration of the row
    // Expires with this chat window: code that waited in a box of it sees whether it is gone
    // (a pointer to it could meanwhile name a new chat window at the same address).
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};

// The image number of a contact's presence on a network.
int GetRizerodStatusImage(const std::string& contactId, const std::string& protocol);

} // namespace vexlo
