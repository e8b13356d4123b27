/*
 * Keeps the state of one chat window and turns events into what its frame, view and server see.
 * Three fields tell the kinds of chat apart: m_visitorId, m_members and m_conference; titles,
 * pictures, sending and closing branch on them. Changes of participants or status run through
 * Refresh, which updates the tab and title and then the card through UpdateChatBar. Outgoing text
 * goes from OnSend through SendText and DeliverMessage to AppendMessage, and received lines enter
 * at AddIncomingMessage. View and frame may both be missing, so the state lives here and they are
 * told of it. Message boxes run their own loop, in which this object may be destroyed.
 */
#include "conversations/chat_dlg.h"

#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "telephony/phone_manager.h"
#include "conversations/chat_commands.h"
#include "conversations/chat_frame.h"
#include "conversations/chat_manager.h"
#include "conversations/chat_notices.h"
#include "conversations/chat_window_registry.h"
#include "conversations/conversation_log.h"
#include "core/chat_database.h"
#include "core/line_escape.h"
#include "core/message_box.h"
#include "core/plugin.h"
#include "core/plugin_manager.h"
#include "core/product_info.h"
#include "core/program_folders.h"
#include "core/program_log.h"
#include "core/protocol_services.h"
#include "core/settings/notification_settings.h"
#include "core/settings/operator.h"
#include "core/settings/operator_store.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/time_helpers.h"
#include "platform/text/text.h"
#include "server/commands.h"
#include "server/session_context.h"
#include "server/zentravo_plugin.h"
#include "visitors/visitors_manager.h"

#include <algorithm>
#include <array>
#include <ctime>

namespace vexlo {

namespace {

// The name under which the server's own plug-in is found. Lines on it carry the group id and the
// private flag, and ArchiveToServer refuses them.
constexpr const char* kOwnNetwork = "ZENTRAVO";
// Stands for no particular network: SetProtocol takes it as a request to choose one, and
// GetRizerodStatusImage then shows the contact's overall status instead of the status on one
// network.
constexpr const char* kMetaRizerod = "MetaRizerod";

// String table.
constexpr std::uint32_t kJoinedText = 242;
constexpr std::uint32_t kLeftText = 243;
constexpr std::uint32_t kChatWindowText = 267;
constexpr std::uint32_t kOnlineText = 392;
constexpr std::uint32_t kBadAuthorizationText = 402;
constexpr std::uint32_t kAuthorizedText = 403;
constexpr std::uint32_t kClosedText = 456;
constexpr std::uint32_t kConferenceText = 499;
constexpr std::uint32_t kSendFailedText = 513;
constexpr std::uint32_t kSentToOfflineText = 535;
constexpr std::uint32_t kNoSignatureText = 858;
constexpr std::uint32_t kNoPermissionText = 33211;
constexpr std::uint32_t kNoNetworkText = 61451;
// "The chat mode was not changed: you are not connected to the server. ..."
constexpr std::uint32_t kModeNotChangedText = 61552;
// "The message was not sent: this conference is no longer open for you on the server ..."
constexpr std::uint32_t kConferenceGoneText = 61658;
// "You have not left the conference: you are not connected to the server. ..."
constexpr std::uint32_t kConferenceNotLeftText = 61659;
// "The message was not sent: this chat has ended for you ..."
constexpr std::uint32_t kChatEndedText = 61595;

// What the operator reads when the private chat archive on this computer fails.
constexpr const char* kTranscriptNotSavedText =
    "This private chat could not be saved to the chat history on this computer; lines of it "
    "may be missing there. The program log tells why.";

// What the operator reads when a message is longer than the server takes.
std::string FormatMessageTooLong()
{
    // The number comes from the constant SendText tests against, so the box and the check cannot
    // disagree.
    return "The message is too long to send: one message holds at most " +
           std::to_string(kMaxMessageCharacters) + " characters. Shorten it and send again.";
}
constexpr std::uint32_t kDisablePrivateQuestion = 34188;
constexpr std::uint32_t kPrivateEnabledByText = 34189;
constexpr std::uint32_t kPrivateDisabledByText = 34190;
constexpr std::uint32_t kPrivateEnabledText = 34194;
constexpr std::uint32_t kPrivateDisabledText = 34195;
constexpr std::uint32_t kLeaveConferenceQuestion = 35145;
constexpr std::uint32_t kNotLeftClosedText = 61724;
constexpr std::uint32_t kModeNotChangedClosedText = 61725;
constexpr std::uint32_t kVisitorText = 35158;
constexpr std::uint32_t kUnknownUserText = 421;
constexpr std::uint32_t kMonitoringText = 35348;
constexpr std::uint32_t kJoinedConferenceText = 35349;
constexpr std::uint32_t kWhispersText = 35350;
constexpr std::uint32_t kSupervisedChatText = 35355;
constexpr std::uint32_t kTransferredText = 35485;
constexpr std::uint32_t kTransferRefusedText = 35486;
constexpr std::uint32_t kInactivityText = 35536;

// A function-local static is built at its first use, so SetClock works even when called while
// other static objects are still being initialised. It starts empty, which Now reads as "use the
// system time".
ChatDlg::Clock& ClockSlot()
{
    static ChatDlg::Clock clock;
    return clock;
}

// Fetched from the session at the call and not kept, so a changed setting takes effect at the next
// line or refresh.
Preferences& Settings()
{
    return GetSessionContext().settings;
}

std::u16string Wide(const std::string& text)
{
    return platform::Utf8ToUtf16(text);
}

// Names are kept as UTF-8 here while the plug-in lookup takes UTF-16. An empty name, as a chat
// without a network has, gives null without a lookup.
ProtocolPlugin* FindNetwork(const std::string& name)
{
    return name.empty() ? nullptr : FindProtocolPlugin(Wide(name));
}

// The image base of a network's plug-in; 0 when it is missing or not a protocol plug-in.
int ImageBase(const std::string& network)
{
    // A negative first image counts as 0, so the status offsets that GetRizerodStatusImage adds
    // start from a valid base.
    const ProtocolPlugin* plugin = FindNetwork(network);
    return plugin ? std::max(0, plugin->GetFirstImage()) : 0;
}

// The display name of a network: its plug-in's description, else the name itself.
std::string NetworkDisplayName(const std::string& network, bool nameWhenMissing)
{
    const ProtocolPlugin* plugin = FindNetwork(network);
    if (!plugin)
        return nameWhenMissing ? network : std::string();
    // A plug-in that is there but has no description gives an empty name even with
    // nameWhenMissing; that flag covers just the missing plug-in.
    const char16_t* description = plugin->GetDescription();
    return description ? ToUtf8(description) : std::string();
}

// The protocol plug-ins' names in the plug-in manager's order.
std::vector<std::string> NetworkNames()
{
    // The order matters to the callers: SetProtocol and Refresh take the first network that fits,
    // so it decides between networks that are equally good.
    std::vector<std::string> names;
    for (const std::u16string& name : GetPluginManager().GetPluginNames(1))
        names.push_back(ToUtf8(name));
    return names;
}

// The stock word stands in both for a visitor who is not found and for one without a nick, so
// captions and lines need no check of their own.
std::string GetVisitorNick(const std::string& visitorId)
{
    std::string nick;
    if (ResourceRef<Visitor> visitor = VisitorsManager::Instance().FindVisitor(visitorId, false))
        nick = visitor->GetProperty("nick");
    return nick.empty() ? LoadResString(kVisitorText) : nick;
}

// A visitor who is no longer found counts as not chatting, which is what puts the closed mark on
// the title of a chat whose visitor is gone.
bool IsKnownVisitorInChat(const std::string& visitorId)
{
    const ResourceRef<Visitor> visitor = VisitorsManager::Instance().FindVisitor(visitorId, false);
    return visitor && visitor->GetState() == kVisitorChatting;
}

// Cuts blanks and line ends at the end and keeps those in front: "  hi \r\n" becomes "  hi".
// SendText compares the trimmed input with the text sent, so both must be cut by this same
// function.
std::string TrimRight(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' ||
                             text.back() == '\t'))
        text.pop_back();
    return text;
}

// EscapeField changes its argument in place; taking the text by value leaves the caller's string
// as it was.
std::string Escaped(std::string text)
{
    EscapeField(text);
    return text;
}

// Builds the server's lists: "anna" becomes "anna;", while an empty value adds nothing, so no lone
// semicolon stands for a nameless entry.
std::string WithSemicolon(const std::string& value)
{
    return value.empty() ? std::string() : value + ";";
}

} // namespace

// --- clock and registry ---------------------------------------------------------------------

void ChatDlg::SetClock(Clock clock)
{
    ClockSlot() = std::move(clock);
}

// Seconds, from the installed clock or the system's. Message stamps, transcript rows and the
// talk's start time use it, so a test that sets the clock controls them together.
std::int64_t ChatDlg::Now()
{
    const Clock& clock = ClockSlot();
    return clock ? clock() : static_cast<std::int64_t>(std::time(nullptr));
}

ChatDlg::ChatDlg() = default;

ChatDlg::~ChatDlg()
{
    // A window of its own frame goes with the frame; in a shared frame only its tab and
    // window go.
    if (m_frame) {
        // The local copy keeps the frame reachable should the call below clear m_frame through
        // DetachFromFrame.
        ChatFrame* frame = m_frame;
        if (frame->IsShared())
            frame->DestroyChatWindow(this);
        else
            frame->Destroy();
    }
    m_frame = nullptr;
    // A window between frames has no parent: it goes with its chat window.
    if (ChatDlgView* view = m_view) {
        // Cleared before the delete, so nothing called back while the view goes away can reach it
        // through this object. The popup is taken down first, while its view still exists.
        m_view = nullptr;
        view->DestroyMessagePopup();
        delete view;
    }
    // Takes the window out of the registry, which would otherwise go on handing out a pointer to a
    // destroyed object.
    OnDestroy();
}

// --- creation and placement -----------------------------------------------------------------

void ChatDlg::AttachToFrame(ChatFrame* target)
{
    if (target) {
        // Moving out of a frame of its own: that frame is kept from showing, hidden and emptied,
        // and m_frame is cleared, before it is destroyed. Destroying it while still attached would
        // risk taking this chat window along.
        if (m_frame && !m_frame->IsShared() && m_frame != target) {
            ChatFrame* own = m_frame;
            own->SetMayShow(false);
            own->Hide();
            own->DetachChatWindow(this);
            own->RemoveAllTabs();
            m_frame = nullptr;
            m_tabIndex = -1;
            own->Destroy();
        }
        m_frame = target;
    } else {
        // Without a target the chat leaves a shared frame for one of its own. The shared frame is
        // let go but not destroyed, since it does not belong to this chat.
        if (m_frame && m_frame->IsShared()) {
            ChatFrame* shared = m_frame;
            shared->SetMayShow(false);
            shared->Hide();
            shared->RemoveAllTabs();
            shared->DetachChatWindow(this);
            m_frame = nullptr;
            m_tabIndex = -1;
        }
        // A chat that already has a frame of its own keeps it; a new one is made just for a chat
        // left without any.
        if (!m_frame)
            m_frame = CreateChatFrame(false);
    }
    // Creating a frame may fail and leave m_frame null, hence the check. For a chat that stayed in
    // its frame this attaches it to the same frame again.
    if (m_frame)
        m_frame->AttachChatWindow(this);
}

void ChatDlg::DetachFromFrame()
{
    // Forgets the frame without calling it, so the frame can use this while it removes the chat
    // itself. Index and frame go together, because an old index would point at another tab in the
    // next frame.
    m_frame = nullptr;
    m_tabIndex = -1;
}

void ChatDlg::SetView(ChatDlgView* view)
{
    m_view = view;
}

void ChatDlg::OnInitDialog()
{
    // A key other than 0 means the window is registered; a second call must not add it twice,
    // since OnDestroy removes one key.
    if (m_registryKey != 0)
        return;
    m_registryKey = GetChatWindowRegistry().Add(this);
}

void ChatDlg::OnDestroy()
{
    // Setting the key back to 0 makes this repeatable: the destructor calls it again after an
    // earlier call, and the second run removes nothing.
    if (m_registryKey != 0)
        GetChatWindowRegistry().Remove(m_registryKey);
    m_registryKey = 0;
    m_view = nullptr;
}

bool ChatDlg::HasMember(const std::string& id) const
{
    return std::find(m_members.begin(), m_members.end(), id) != m_members.end();
}

bool ChatDlg::HasTab() const
{
    // A tab index of -1 means the chat has no tab, even when it has a frame.
    return m_frame && m_tabIndex >= 0;
}

bool ChatDlg::IsCurrentTab() const
{
    return HasTab() && m_frame->GetCurrentTab() == m_tabIndex;
}

bool ChatDlg::ShowsTimeStamps() const
{
    return m_frame && m_frame->ShowsTimeStamps();
}

// --- binding --------------------------------------------------------------------------------

std::string ChatDlg::SetProtocol(const std::string& contactId, const std::string& protocol)
{
    // Without a contact the request is handed back and m_protocol stays as it was.
    if (contactId.empty())
        return protocol;
    // A named network is taken as it stands, without a check that the contact has an address
    // there; Refresh later replaces it when there is none.
    if (!protocol.empty() && protocol != kMetaRizerod) {
        m_protocol = protocol;
        return m_protocol;
    }
    const RizerodStore& store = GetRizerodStore();
    const int own = store.GetRizerodStatusOn(kOwnNetwork, contactId);
    std::string chosen = kMetaRizerod;
    // With one of these statuses on the own network, that network wins before the addresses on the
    // others are looked at.
    if (own == 5 || own == 7 || own == 10 || own == 11) {
        chosen = kOwnNetwork;
    } else {
        // The choice falls in steps: a network where the contact has status 5, then one with
        // status 7, then the own network if he has an address there, then the first with an
        // address, then MetaRizerod. With addresses on A (status 7) and B (status 5), the first
        // step finds B although A comes earlier; with B at another status the second step takes A.
        std::vector<std::string> reachable;
        for (const std::string& name : NetworkNames()) {
            if (name != kOwnNetwork && !store.GetRizerodProperty(contactId, name).empty())
                reachable.push_back(name);
        }
        const auto onlineWith = [&](int status) {
            for (const std::string& name : reachable) {
                if (store.GetRizerodStatusOn(name, contactId) == status)
                    return name;
            }
            return std::string();
        };
        chosen = onlineWith(5);
        if (chosen.empty())
            chosen = onlineWith(7);
        if (chosen.empty() && !store.GetRizerodProperty(contactId, kOwnNetwork).empty())
            chosen = kOwnNetwork;
        if (chosen.empty() && !reachable.empty())
            chosen = reachable.front();
        if (chosen.empty())
            chosen = kMetaRizerod;
    }
    m_protocol = chosen;
    return m_protocol;
}

// Takes a colleague into the chat; false for an empty id, a member already in, or the operator's
// own id. m_members therefore holds no duplicates and not the operator, which the count in
// GetTabCaption relies on.
bool ChatDlg::AddMember(const std::string& id, bool announce, bool refresh, bool fetchPicture)
{
    RizerodStore& store = GetRizerodStore();
    if (id.empty() || HasMember(id) || id == store.GetMyId())
        return false;
    // Joining also revives an ended chat: the input opens again, and SendText, which tests
    // m_active, accepts lines.
    m_active = true;
    if (m_view)
        m_view->EnableInput(true);
    m_firstMessageTime = 0;
    m_bound = true;
    // A colleague beside a visitor makes a conference at once. Between colleagues alone this
    // method leaves m_conference as it is, however many join.
    if (!m_visitorId.empty())
        m_conference = true;
    m_members.push_back(id);
    if (store.GetRizerodProperty(id, "type") == "temporary")
        SetRizerodInChat(id, true);
    // The size already counts the new member, so pictures are fetched for the first three and not
    // from the fourth on.
    if (fetchPicture && m_members.size() <= 3)
        GetSessionContext().StartAvatarDownload(id, GetAvatarCachePath(id));
    if (refresh)
        Refresh();
    if (announce)
        AddSystemLine(FormatResString(kJoinedText, IsolateText(store.GetDisplayName(id))));
    return true;
}

// Takes a member out, false when he is not in the chat. The id is used again after the erase, for
// the line and the typing check, so it must not refer to an element of m_members; callers that
// walk the list copy it first.
bool ChatDlg::RemoveMember(const std::string& id, bool announce)
{
    if (id.empty() || !HasMember(id))
        return false;
    std::erase(m_members, id);
    // With a visitor the chat goes on after the last colleague left, as a plain visitor chat with
    // its input open. Without one nobody is left to hear, so the input closes. A conference keeps
    // its group id even then, while a chat of two drops it.
    if (!m_visitorId.empty()) {
        if (m_members.empty())
            m_conference = false;
    } else if (m_members.empty()) {
        EnableInput(false);
        if (!m_conference)
            m_groupId.clear();
    }
    if (announce)
        AddSystemLine(
            FormatResString(kLeftText, IsolateText(GetRizerodStore().GetDisplayName(id))));
    Refresh();
    // Without this the card would show the departed member as typing until OnTimer gives up on
    // him.
    if (m_typingPerson == id)
        ClearTypingPerson();
    return true;
}

// Makes this window the chat of a visitor and marks him as chatting. False is returned just for an
// empty id: when the visitor is not found the window is active, but m_visitorId keeps its old
// value and the result is still true.
bool ChatDlg::BindVisitor(const std::string& visitorId, bool announce, bool showPreChatDetails)
{
    if (visitorId.empty())
        return false;
    m_active = true;
    if (m_view)
        m_view->EnableInput(true);
    m_firstMessageTime = 0;
    m_bound = true;
    VisitorsManager& visitors = VisitorsManager::Instance();
    visitors.SetVisitorState(kVisitorChatting, visitorId);
    const ResourceRef<Visitor> visitor = visitors.FindVisitor(visitorId, false);
    if (!visitor)
        return true;
    bool changed = false;
    // Binding the same visitor again changes no title and repeats no "joined" line. Colleagues
    // already in the window make it a conference from the start.
    if (visitorId != m_visitorId) {
        m_visitorId = visitorId;
        m_conference = !m_members.empty();
        changed = true;
        Refresh();
        if (announce)
            AddSystemLine(FormatResString(kJoinedText, IsolateText(GetVisitorNick(visitorId))));
    }
    const bool preChat = Settings().GetBoolSetting("ShowPrechatDetails");
    // The notice is cleared as it is shown, so a later binding does not repeat it. With the
    // setting off or showPreChatDetails false it stays pending for a later call.
    if (showPreChatDetails && preChat && visitor->authorizationNotice) {
        visitor->authorizationNotice = false;
        const std::string nick = IsolateText(GetVisitorNick(visitorId));
        switch (visitor->GetAuthorizationIcon()) {
        case 10:
            AddSystemLine(FormatResString(kAuthorizedText, nick));
            break;
        case 11:
            AddSystemLine(FormatResString(kBadAuthorizationText, nick));
            break;
        case 12:
            AddSystemLine(LoadResString(kNoSignatureText));
            break;
        default:
            break;
        }
    }
    // The details appear when asked for, and also when an announced binding brought a new visitor;
    // an announced binding of the same visitor does not bring them up again.
    if (preChat && (showPreChatDetails || (announce && changed)) && m_view)
        m_view->ShowVisitorDetails(visitorId);
    return true;
}

void ChatDlg::OnVisitorLeft(bool inactivity)
{
    if (m_visitorId.empty())
        return;
    // The colleagues go without a line for each. m_visitorId stays, so the tab still carries the
    // visitor's name, now with the closed mark once his state is no longer chatting.
    m_members.clear();
    m_groupId.clear();
    m_conference = false;
    // m_active guards against a second report of the same departure: EnableInput(false) at the end
    // clears it, so another call adds no second "left" line.
    if (m_active) {
        if (ResourceRef<Visitor> visitor =
                VisitorsManager::Instance().FindVisitor(m_visitorId, false)) {
            // Ends the operator's monitoring and leaves monitoringChanged set, which
            // OnOperatorJoined uses up the next time it runs for this visitor.
            if (visitor->monitoring) {
                visitor->monitoring = false;
                visitor->monitoringChanged = true;
            }
        }
        AddSystemLine(inactivity
                          ? LoadResString(kInactivityText)
                          : FormatResString(kLeftText, IsolateText(GetVisitorNick(m_visitorId))));
        Refresh();
        if (m_typingPerson == m_visitorId)
            ClearTypingPerson();
        ConversationLog::Instance().RemoveVisitorEntry(m_visitorId);
    }
    // Must stay behind the block above, which tests the m_active that this call clears.
    EnableInput(false);
}

void ChatDlg::OnOperatorJoined()
{
    // Speaks just when monitoringChanged is set and clears it, so one change gives one line,
    // worded by whether the operator now monitors or takes part.
    const ResourceRef<Visitor> visitor =
        VisitorsManager::Instance().FindVisitor(m_visitorId, false);
    if (!visitor || !visitor->monitoringChanged)
        return;
    visitor->monitoringChanged = false;
    AddSystemLine(LoadResString(visitor->monitoring ? kMonitoringText : kJoinedConferenceText));
    Refresh();
}

// A transfer goes to an operator or to a skill. A skill has no contact entry, so its id itself
// serves as the name.
void ChatDlg::OnTransferAnswer(const std::string& id, bool accepted, bool skill)
{
    if (m_visitorId.empty())
        return;
    // Names go into the program's sentence each in its own direction island.
    const std::string name = IsolateText(skill ? id : GetRizerodStore().GetDisplayName(id));
    if (accepted) {
        AddSystemLine(
            FormatResString2(kTransferredText, IsolateText(GetVisitorNick(m_visitorId)), name));
        // An accepted transfer ends the chat for this operator, though its lines stay readable;
        // after a refusal he goes on talking to the visitor.
        EnableInput(false);
    } else {
        AddSystemLine(FormatResString(kTransferRefusedText, name));
    }
}

// Opens or ends the chat, with or without a view, since SendText tests m_active and not the input
// pane. Both ways reset m_firstMessageTime to 0, after which ShowTranscript takes no history line
// for one already on screen.
void ChatDlg::EnableInput(bool on)
{
    m_active = on;
    if (m_view)
        m_view->EnableInput(on);
    if (!on && m_frame)
        m_frame->ClearStatusPane();
    m_firstMessageTime = 0;
    m_bound = true;
}

// Read from the visitor's record at the call and not stored here, so a change there shows at the
// next Refresh without being passed on.
bool ChatDlg::IsSupervised() const
{
    if (m_visitorId.empty())
        return false;
    const ResourceRef<Visitor> visitor =
        VisitorsManager::Instance().FindVisitor(m_visitorId, false);
    return visitor && visitor->monitoring;
}

// --- display --------------------------------------------------------------------------------

void ChatDlg::Refresh()
{
    // The frame's part runs even while the chat window is hidden, because its tab can be seen when
    // another chat is in front.
    if (m_frame) {
        if (HasTab())
            m_frame->SetTabCaption(m_tabIndex, GetTabCaption());
        m_frame->ShowStatusPane(m_protocol == kOwnNetwork);
        // The order of the tests ranks the kinds: a supervised chat shows as supervised even when
        // it is a conference, and a conference with a visitor shows as a conference.
        int image;
        if (IsSupervised())
            image = kSupervisedImage;
        else if (m_conference)
            image = kConferenceImage;
        else if (!m_visitorId.empty())
            image = kVisitorImage;
        else
            image = GetRizerodStatusImage(m_members.empty() ? std::string() : m_members.front(),
                                          m_protocol);
        // The picture is set just when it differs, which spares the tab a needless repaint at each
        // of the many calls.
        if (HasTab() && m_frame->GetTabImage(m_tabIndex) != image)
            m_frame->SetTabImage(m_tabIndex, image);
        if (IsCurrentTab())
            m_frame->SetTitle(GetFrameTitle());
    }
    if (!IsVisible())
        return;
    // In a chat with one colleague the network must be one on which he has an address, or
    // DeliverMessage would send to an empty recipient. The first plug-in with an address takes
    // over; with none m_protocol stays empty, and sending then reports that no network carries the
    // text.
    if (!m_conference && m_visitorId.empty() && !m_members.empty() && HasTab()) {
        const RizerodStore& store = GetRizerodStore();
        const std::string& member = m_members.front();
        if (store.GetRizerodProperty(member, m_protocol).empty()) {
            m_protocol.clear();
            for (const std::string& name : NetworkNames()) {
                if (!store.GetRizerodProperty(member, name).empty()) {
                    m_protocol = name;
                    break;
                }
            }
        }
    }
    m_view->RefreshProfile();
    UpdateChatBar();
}

std::string ChatDlg::GetTabCaption() const
{
    const RizerodStore& store = GetRizerodStore();
    if (IsSupervised())
        return LoadResString(kSupervisedChatText);
    // A name followed by the program's words sits in its own direction island, so that a
    // right-to-left override in it cannot carry " (Closed)" or the count to its other side.
    if (m_conference) {
        std::string name = IsolateText(ChatManager::Instance().GetConferenceName(m_groupId));
        if (name.empty())
            name = LoadResString(kConferenceText);
        // Counts the colleagues and the visitor but not the operator himself: two members and a
        // visitor give "(3)".
        const int count = static_cast<int>(m_members.size()) + (m_visitorId.empty() ? 0 : 1);
        return name + " (" + std::to_string(count) + ")";
    }
    if (!m_visitorId.empty()) {
        // Gathers what follows the nick: a chatting visitor "Anna" with id 17 reads "Anna 17" with
        // the setting on, and "Anna 17 (Closed)" once he is no longer chatting. A nick with
        // nothing behind it needs no direction island and stays bare.
        std::string after;
        const bool known = VisitorsManager::Instance().HasVisitor(m_visitorId);
        if (known && Settings().GetBoolSetting("ChatWindowClientId"))
            after += " " + m_visitorId;
        if (!IsKnownVisitorInChat(m_visitorId))
            after += " (" + LoadResString(kClosedText) + ")";
        const std::string nick = GetVisitorNick(m_visitorId);
        return after.empty() ? nick : IsolateText(nick) + after;
    }
    return m_members.empty() ? std::string() : store.GetDisplayName(m_members.front());
}

std::string ChatDlg::GetTitle() const
{
    return MakeTitle(false);
}

// The title for the conversation log, as SendText passes it on: the names of a conference are
// isolated, so that a right-to-left name cannot disturb its neighbours in the list.
std::string ChatDlg::GetListedTitle() const
{
    return MakeTitle(true);
}

// Joins the names with commas, the visitor first and then the members in the order they joined.
// isolateNames matters for a conference alone; a single name has no neighbours and is returned
// bare either way.
std::string ChatDlg::MakeTitle(bool isolateNames) const
{
    const RizerodStore& store = GetRizerodStore();
    if (m_conference) {
        const auto shown = [isolateNames](const std::string& name) {
            return isolateNames ? IsolateText(name) : name;
        };
        std::string title;
        if (!m_visitorId.empty())
            title = shown(GetVisitorNick(m_visitorId));
        for (const std::string& member : m_members) {
            if (!title.empty())
                title += ", ";
            title += shown(store.GetDisplayName(member));
        }
        return title;
    }
    if (!m_visitorId.empty())
        return GetVisitorNick(m_visitorId);
    return m_members.empty() ? std::string() : store.GetDisplayName(m_members.front());
}

std::string ChatDlg::GetFrameTitle() const
{
    const std::string chatWindow = " - " + LoadResString(kChatWindowText);
    // A shared frame holds several chats, so its title names the program and not the chat in
    // front.
    if (m_frame && m_frame->IsShared())
        return GetProductName() + chatWindow;
    if (m_conference) {
        const std::string name = ChatManager::Instance().GetConferenceName(m_groupId);
        if (!name.empty())
            return IsolateText(name);
        // Each name in its own direction island, as in GetTitle's order.
        const RizerodStore& store = GetRizerodStore();
        std::string title;
        if (!m_visitorId.empty())
            title = IsolateText(GetVisitorNick(m_visitorId));
        for (const std::string& member : m_members) {
            if (!title.empty())
                title += ", ";
            title += IsolateText(store.GetDisplayName(member));
        }
        return title + " - " + LoadResString(kConferenceText);
    }
    if (!m_visitorId.empty()) {
        std::string title = IsolateText(GetVisitorNick(m_visitorId));
        if (VisitorsManager::Instance().HasVisitor(m_visitorId) &&
            Settings().GetBoolSetting("ChatWindowClientId"))
            title += " " + m_visitorId;
        if (!IsKnownVisitorInChat(m_visitorId))
            title += " (" + LoadResString(kClosedText) + ")";
        return title + chatWindow;
    }
    // Cuts the three characters " - " from the front, which would otherwise open the title of a
    // chat without members.
    if (m_members.empty())
        return chatWindow.substr(3);
    const std::string& member = m_members.front();
    std::string title = IsolateText(GetRizerodStore().GetDisplayName(member));
    // The status text is compared with the localised word for online, so an online contact gets no
    // addition; another status follows the name directly in brackets, as in "Anna(Busy)".
    const std::string status = ChatManager::Instance().GetClientStatusText(member);
    if (!status.empty() && status != LoadResString(kOnlineText))
        title += "(" + IsolateText(status) + ")";
    return title + chatWindow;
}

// Picks a picture as the base of a network's plug-in plus an offset for the status. An empty
// contact id is allowed, since Refresh passes one for a chat without members.
int GetRizerodStatusImage(const std::string& contactId, const std::string& protocol)
{
    if (protocol.empty())
        return ImageBase(kOwnNetwork);
    if (protocol == kMetaRizerod) {
        // The overall status is translated into an offset from the own network's pictures: with a
        // base of 40, status 5 gives 42, status 7 gives 41, and a status not listed gives 40.
        int offset;
        switch (GetRizerodStore().GetRizerodStatus(contactId)) {
        case 5:
            offset = 2;
            break;
        case 7:
            offset = 1;
            break;
        case 8:
            offset = 5;
            break;
        case 10:
            offset = 3;
            break;
        case 11:
            offset = 4;
            break;
        default:
            offset = 0;
            break;
        }
        return offset + ImageBase(kOwnNetwork);
    }
    // On a single network the stored presence already holds the offset in value2, so nothing is
    // translated.
    return GetRizerodStore().GetRizerodUin(contactId, protocol).value2 + ImageBase(protocol);
}

// Handles two kinds of news about a member: the typing codes, which touch just the card, and
// status changes, which refresh the whole window. News about someone who is not a member is
// ignored; the visitor's typing comes through SetTyping.
void ChatDlg::OnMemberStatus(const std::string& protocol, const std::string& memberId, int code)
{
    if (memberId.empty() || !HasMember(memberId))
        return;
    if (code == kTypingOn) {
        m_typingPerson = memberId;
        m_typingAge = 0;
        UpdateChatBar();
        return;
    }
    if (code == kTypingOff) {
        // A stop from one member must not clear the notice of another who began typing after him.
        if (m_typingPerson == memberId)
            ClearTypingPerson();
        return;
    }
    Refresh();
    if (protocol.empty())
        return;
    if (protocol == m_protocol && HasTab())
        m_frame->SetTabImage(m_tabIndex, m_conference ? kConferenceImage
                                                      : GetRizerodStatusImage(memberId, protocol));
    // Status 6 on another network closes the archived talk, so a later line opens a new one. Code
    // 2 on the own network takes a colleague out of a visitor's chat with a line, makes a chat of
    // two forget its group, and leaves the members of a colleagues' conference as they are.
    if (protocol != kOwnNetwork) {
        if (GetRizerodStore().GetRizerodStatusOn(protocol, memberId) == 6)
            EndTalk();
    } else if (code == 2) {
        if (m_typingPerson == memberId)
            ClearTypingPerson();
        if (!m_visitorId.empty())
            RemoveMember(memberId, true);
        else if (!m_conference)
            m_groupId.clear();
    }
}

void ChatDlg::ToggleProfile()
{
    m_profileExpanded = !m_profileExpanded;
    GetSessionContext().settings.SetIntSetting("ShowChatProfile", m_profileExpanded ? 1 : 0, true);
    if (m_view)
        m_view->RefreshProfile();
}

// The next line then starts afresh, with its author, date and time, as after the view was emptied.
// The marks that limit the history are reset too, so ShowTranscript leaves out no line because of
// its time.
void ChatDlg::ForgetLastLine()
{
    m_lastSender.clear();
    m_lastTimeShown.clear();
    m_lastDateShown.clear();
    m_firstMessageTime = 0;
    m_historyStart = 0;
}

void ChatDlg::OnTabSelected()
{
    if (!IsCurrentTab())
        return;
    // MarkUnread works both ways: called while this tab is the current one, it clears the mark and
    // lowers the frame's count.
    if (m_unread)
        MarkUnread();
    if (m_view)
        m_view->DestroyMessagePopup();
    // The frame's panes, tab and card follow the chat now in front.
    Refresh();
    m_frame->SetTitle(GetFrameTitle());
}

// --- closing --------------------------------------------------------------------------------

void ChatDlg::EndTalk()
{
    // Forgets the row of the private transcript, closes the talk archived on the server and has
    // the server save the chat of the group. Private lines that come later start a new row.
    m_transcriptRow = 0;
    m_transcriptText.clear();
    // The id is set to 0 after the close, so a second call does not close the same talk twice.
    if (m_talkId != 0) {
        SendServerCommand(CmdCloseTalk(m_talkId));
        m_talkId = 0;
    }
    if (!m_groupId.empty())
        SendServerCommand(CmdSaveChat(m_groupId));
}

namespace {

void TellConferenceNotLeft(void* parent)
{
    Log("Failed to leave the conference: not connected.");
    ShowMessageBoxById(kConferenceNotLeftText, MB_OK, parent, kConferenceText, true);
}

} // namespace

void ChatDlg::LeaveConversation()
{
    if (!m_conference)
        return;
    if (!m_groupId.empty()) {
        // With a visitor in the chat a failed send does not stop the leaving; the test below holds
        // back a conference of colleagues alone.
        const bool sent = SendServerCommand(CmdDetachFromGrop(m_groupId, GetCurrentOperatorId()));
        // Only the server takes the operator out of a conference of colleagues: one that
        // did not hear it keeps him in and reports the conference again at the next sign-in.
        if (!sent && m_visitorId.empty()) {
            TellConferenceNotLeft(BoxParent());
            return;
        }
        // Has to come before OnVisitorLeft, which clears m_groupId.
        ConversationLog::Instance().RemoveConferenceEntry(m_groupId);
    } else if (m_visitorId.empty()) {
        // The lost link took the group id with it: nothing can reach the server.
        TellConferenceNotLeft(BoxParent());
        return;
    }
    if (!m_visitorId.empty()) {
        // The state changes first, so that the caption OnVisitorLeft refreshes already sees the
        // visitor as no longer chatting.
        VisitorsManager::Instance().SetVisitorState(kVisitorBusy, m_visitorId);
        OnVisitorLeft(false);
    }
    // A copy, because RemoveMember erases from m_members: walking the list itself would break the
    // loop and leave RemoveMember holding a reference to an erased name. After OnVisitorLeft the
    // list is already empty, and the loop serves a conference of colleagues.
    const std::vector<std::string> members = m_members;
    for (const std::string& member : members)
        RemoveMember(member, false);
}

void* ChatDlg::BoxParent()
{
    // A chat taken off its frame has no window on screen: its box goes over the main window.
    ChatCommandHost* host = GetChatCommandHost();
    return host && HasTab() ? static_cast<void*>(host->GetWindow(*this)) : nullptr;
}

// Asks a yes/no question and returns whether this object still exists afterwards. On false the
// caller must return without touching a member; `yes` is the caller's own variable and stays
// readable, so a lost answer can still be reported.
bool ChatDlg::AskYes(std::uint32_t questionId, bool& yes)
{
    // The box runs its own loop: the chat windows close meanwhile when another operator's
    // sign-in ends the session they belong to, and this one with them.
    const std::weak_ptr<const bool> alive = m_alive;
    yes = ShowMessageBoxById(questionId, MB_YESNO, BoxParent()) == IDYES;
    return !alive.expired();
}

void ChatDlg::CloseTab()
{
    // Both calls send the group id to the server and so must run before LeaveConversation, which
    // may clear it.
    StopTyping();
    EndTalk();
    if (m_conference) {
        bool leave = false;
        if (!AskYes(kLeaveConferenceQuestion, leave)) {
            // Nothing reached the server: the operator is still a member.
            if (leave) {
                Log("The conference was not left: its chat closed while the operator was asked.");
                ShowMessageBoxById(kNotLeftClosedText, MB_OK, nullptr, kConferenceText, true);
            }
            return;
        }
        // Answering no closes the tab and leaves the operator a member. A leave that failed does
        // not keep the tab open either, as long as this object survived the box.
        if (leave) {
            // A leave that cannot reach the server says so in a box of its own loop, under
            // which the session may end as under the question.
            const std::weak_ptr<const bool> alive = m_alive;
            LeaveConversation();
            if (alive.expired())
                return;
        }
    }
    if (m_frame && m_tabIndex >= 0) {
        // The tab before it comes forward with the typing; the tabs' own choice on removal
        // would be the one after it, whose unread lines the operator has not seen. The
        // first tab's close leaves the choice to the tabs.
        m_frame->SelectTab(m_tabIndex - 1);
        m_frame->RemoveTab(this);
        // A frame whose last tab went has nothing to show, whichever way the tab closed: the
        // stop button of an ended chat closes it here too, not through the frame.
        if (m_frame->GetTabCount() == 0) {
            m_frame->SetMayShow(false);
            m_frame->Hide();
        }
    }
    // Cleared even without a frame, so HasTab and BoxParent no longer count on a window on screen.
    // The view is hidden and not deleted; the chat itself lives on and can be given a tab again.
    m_tabIndex = -1;
    if (m_view) {
        m_view->DestroyMessagePopup();
        m_view->Hide();
    }
}

void ChatDlg::OnFrameClosed()
{
    // Ends typing and talk as CloseTab does, but asks nothing: closing the frame does not take the
    // operator out of a conference.
    StopTyping();
    EndTalk();
}

// --- sending --------------------------------------------------------------------------------

void ChatDlg::OnSend()
{
    StopTyping();
    // Without the server link nothing goes out (and the rights went with the session): the
    // operator learns that he is not connected, not that he lacks a right.
    const ZentravoPlugin* link = GetZentravoPlugin();
    // Tested before the rights, because these went with the session and would give the wrong
    // reason.
    if (!link || !link->IsConnected()) {
        Log("Failed to send message: not connected.");
        ShowMessageBoxById(kSendFailedText, MB_OK, BoxParent(), kInformationHeadingId, true);
        return;
    }
    // Either of the two rights is enough to write to colleagues; a chat with a visitor asks for
    // neither here.
    if (m_visitorId.empty()) {
        const RightsManager& rights = GetRightsManager();
        if (!rights.HasRight("APPLICATION_OBJ_PRIVATE_CHAT") &&
            !rights.HasRight("APPLICATION_OBJ_BUSINESS_CHAT")) {
            ShowMessageBoxById(kNoPermissionText, MB_OK, BoxParent());
            return;
        }
    }
    SendText(GetInputText());
}

// Sends a line and shows it. True means a network took it; on false the input keeps its text,
// because takeInput and AppendMessage run after a successful send.
bool ChatDlg::SendText(const std::string& text)
{
    if (text.empty())
        return false;
    // An ended chat (the visitor left, the chat was handed over, the last member went) has
    // nobody to hear the line: it would go to the visitor's id as a line between operators
    // or to a group the operator is no longer in, and show as said. A line can still come
    // after the input was disabled (the chat link window, a plug-in).
    if (!m_active) {
        Log("Failed to send message: the chat has ended.");
        ShowMessageBoxById(kChatEndedText, MB_OK, BoxParent(), kInformationHeadingId, true);
        return false;
    }
    // The server refuses longer lines: the text stays in the input to be shortened.
    if (platform::CountCharacters(text) > kMaxMessageCharacters) {
        Log("Failed to send too big message.");
        ShowMessageBox(FormatMessageTooLong(), MB_OK, BoxParent(), kInformationHeadingId, true);
        return false;
    }
    const std::int64_t now = Now();
    RizerodStore& store = GetRizerodStore();
    const std::string myId = store.GetMyId();
    // Before the own contact is loaded the operator's lines go under the login.
    std::string myName = store.GetDisplayName(myId);
    if (myName.empty())
        myName = GetCurrentOperatorId();
    // Empties the input after a successful send. What is kept for RecallLastMessage is the input
    // as typed, with its trailing blanks, not the trimmed text that went out.
    const auto takeInput = [&] {
        // A text sent from elsewhere (a plug-in, the chat link window) leaves the operator's
        // draft in the input as it is.
        if (m_view && TrimRight(m_view->GetInputText()) != text)
            return;
        m_lastSentText = m_view ? m_view->GetInputText() : text;
        if (m_view)
            m_view->SetInputText({});
    };
    // A visitor is reached through the server's own plug-in whatever m_protocol says. The group id
    // goes along, so colleagues in the chat are covered by the same call, and such lines go out as
    // not private.
    if (!m_visitorId.empty()) {
        auto* server = dynamic_cast<ZentravoPlugin*>(FindProtocolPlugin(u"ZENTRAVO"));
        if (!server || !server->SendMessage(m_visitorId, text, m_groupId, false)) {
            Log("Failed to send message.");
            ShowMessageBoxById(kSendFailedText, MB_OK, BoxParent(), kInformationHeadingId, true);
            return false;
        }
        // Marks where the live conversation began; ShowTranscript takes history lines from this
        // time on as already shown.
        if (m_firstMessageTime == 0)
            m_firstMessageTime = now;
        takeInput();
        AppendMessage(now, myId, myName, text, false, Chat::kOrdinary);
        ConversationLog::Instance().AddVisitorChat(m_visitorId, GetListedTitle(), now, {});
        return true;
    }
    if (m_members.empty())
        return false;
    // A conference speaks to its group. Without it (the link dropped and the server has not
    // given it back) the line would go to the first member alone, as a private message,
    // while the window shows it said to everybody: nothing goes out and the text stays.
    if (m_conference && m_groupId.empty()) {
        Log("Failed to send message: the conference has no chat group.");
        ShowMessageBoxById(kConferenceGoneText, MB_OK, BoxParent(), kInformationHeadingId, true);
        return false;
    }
    // In a conference the first member merely supplies the recipient's address; the group id that
    // DeliverMessage passes on makes the line one for the group.
    const std::string member = m_members.front();
    if (!DeliverMessage(member, text))
        return false;
    if (m_firstMessageTime == 0)
        m_firstMessageTime = now;
    if (store.HasRizerod(member)) {
        Uin presence = store.GetRizerodUin(member, m_protocol);
        // The stored offline flag is cleared once the operator has been told, so his next lines to
        // the same contact do not repeat the notice.
        if (presence.offline && !m_conference) {
            presence.offline = false;
            store.SetRizerodUin(member, m_protocol, presence);
            AddSystemLine(
                FormatResString(kSentToOfflineText, NetworkDisplayName(m_protocol, true)));
        }
    }
    takeInput();
    AppendMessage(now, myId, myName, text, false, Chat::kOrdinary);
    if (m_conference) {
        std::string name = ChatManager::Instance().GetConferenceName(m_groupId);
        if (name.empty())
            name = GetListedTitle();
        ConversationLog::Instance().AddConference(m_groupId, name, now, {});
    } else {
        ConversationLog::Instance().AddChat(member, m_protocol, now, {});
    }
    return true;
}

// Hands the text to the plug-in of m_protocol and reports a failure in a box of its own, so the
// caller just stops on false.
bool ChatDlg::DeliverMessage(const std::string& contactId, const std::string& text)
{
    if (text.empty()) {
        Log("Failed to send empty message.");
        return false;
    }
    ProtocolPlugin* plugin = FindNetwork(m_protocol);
    if (!plugin) {
        // The text stays in the input; the operator learns that no network carries it.
        Log("Failed to send message: no network plug-in \"%s\".", m_protocol.c_str());
        ShowMessageBoxById(kNoNetworkText, MB_OK, BoxParent(), kInformationHeadingId, true);
        return false;
    }
    const RizerodStore& store = GetRizerodStore();
    const std::string recipient = store.GetRizerodProperty(contactId, m_protocol);
    bool sent;
    // The server's plug-in takes the group and the private flag as well. Other plug-ins get the
    // address and the text alone, in temporaries that live until the call returns.
    if (auto* server = dynamic_cast<ZentravoPlugin*>(plugin))
        sent = server->SendMessage(recipient, text, m_groupId, m_private);
    else
        sent = plugin->SendMessage(Wide(recipient).c_str(), Wide(text).c_str());
    if (!sent) {
        Log("Failed to send message.");
        ShowMessageBoxById(kSendFailedText, MB_OK, BoxParent(), kInformationHeadingId, true);
        return false;
    }
    // The archive at the server is for talks on other networks. Its result is not used: the line
    // has gone out, and a failed copy must not make it look unsent.
    if (m_protocol != kOwnNetwork)
        ArchiveToServer(store.GetMyId(), m_protocol, text);
    if (m_private)
        SaveToTranscript(store.GetDisplayName(store.GetMyId()), text, Now());
    return true;
}

std::string ChatDlg::GetInputText() const
{
    // An input with nothing but blanks and line ends becomes empty here, and SendText then ignores
    // it without a message.
    return m_view ? TrimRight(m_view->GetInputText()) : std::string();
}

bool ChatDlg::RecallLastMessage()
{
    // Fills an empty input alone, so a draft is not overwritten. Before the first send it sets an
    // empty text and still returns true.
    if (!m_view || !m_view->GetInputText().empty())
        return false;
    m_view->SetInputText(m_lastSentText);
    return true;
}

// Copies a line of a talk on another network to the server. The first line opens the talk and
// travels inside CmdCreateTalk; the later ones follow as CmdAddTalk under the same id. True when
// the command was sent.
bool ChatDlg::ArchiveToServer(const std::string& senderKey, const std::string& protocol,
                              const std::string& text)
{
    Operator* profile = GetOperatorStore().GetCurrent();
    if (!profile || senderKey.empty() || text.empty() || protocol.empty() ||
        protocol == kOwnNetwork)
        return false;
    const RizerodStore& store = GetRizerodStore();
    std::string sender = store.GetDisplayName(senderKey);
    if (sender.empty())
        sender = store.GetRizerodProperty(senderKey, protocol);
    // An id of 0 means no open talk. The new number comes from a counter on the operator's
    // profile, so the chat windows of one operator do not share a number.
    if (m_talkId == 0) {
        if (m_members.empty())
            return false;
        const std::string& member = m_members.front();
        m_talkId = ++profile->m_talkCounter;
        const std::string address = store.GetRizerodProperty(member, protocol);
        const std::string escapedName = Escaped(sender);
        // For a private chat the server learns that it took place, not what was said: the stock
        // words replace the first line, and the later ones are held back further down.
        const std::string escapedText = Escaped(m_private ? "Private chat" : text);
        const std::string time = FormatLocalTime(Now(), "%Y%m%d%H%M%S");
        const std::string operators = WithSemicolon(GetCurrentOperatorId());
        const std::string hosts = WithSemicolon(store.GetMyProperty("host"));
        const std::string names = WithSemicolon(store.GetDisplayName(member));
        // The address carries its network in front, as in "NET:123;", and the entry stays empty
        // when the member has no address there.
        const std::string addresses =
            address.empty() ? std::string() : protocol + ":" + address + ";";
        const std::string memberHosts = WithSemicolon(store.GetRizerodProperty(member, "host"));
        const bool sent =
            SendServerCommand(CmdCreateTalk(m_talkId,
                                            {escapedName, escapedText, time, operators, hosts,
                                             names, addresses, memberHosts, protocol},
                                            m_private));
        // A talk the server never opened must not take later lines.
        if (!sent)
            m_talkId = 0;
        return sent;
    }
    // The private talk was opened with the stock words above; its text stays with the transcript
    // on this computer.
    if (m_private)
        return false;
    return SendServerCommand(CmdAddTalk(m_talkId, Escaped(sender), Escaped(text)));
}

// --- receiving ------------------------------------------------------------------------------

void ChatDlg::MarkUnread()
{
    // Brings the unread mark in line with the tab: set when another tab is in front, cleared when
    // this one is. The frame counts its unread tabs and blinks while the count is above 0. With
    // two chats unread the count is 2; opening one makes it 1 and the timer runs on, opening the
    // other stops it. m_unread keeps a chat from being counted twice.
    if (!m_frame)
        return;
    if (!IsCurrentTab()) {
        if (!m_unread) {
            m_unread = true;
            if (m_frame->m_unreadTabs == 0)
                m_frame->StartTimer(ChatFrame::kBlinkTimer, ChatFrame::kTimerPeriodMs);
            ++m_frame->m_unreadTabs;
        }
    } else if (m_unread) {
        m_unread = false;
        m_frame->m_unreadTabs = std::max(0, m_frame->m_unreadTabs - 1);
        if (m_frame->m_unreadTabs == 0)
            m_frame->KillTimer(ChatFrame::kBlinkTimer);
    }
}

void ChatDlg::PopupOrShow(const std::string& sender, const std::string& protocol,
                          const std::string& text, bool popupOn)
{
    // With popups on, one appears unless this very chat is in front in a visible frame. With
    // popups off a hidden frame is shown instead, while a visible one is left alone even if
    // another tab is in front.
    if (popupOn) {
        if (!m_frame || !m_frame->IsVisible() || !IsCurrentTab())
            ShowMessagePopup(sender, protocol, text);
    } else if (m_frame && !m_frame->IsVisible()) {
        m_frame->SetMayShow(true);
        m_frame->ShowAndActivate();
    }
}

// Takes a received line through the whole chain: the archive, the private transcript, the unread
// mark, the notification and at last the view.
void ChatDlg::AddIncomingMessage(const Chat& chat)
{
    if (m_firstMessageTime == 0)
        m_firstMessageTime = chat.time;
    ArchiveToServer(chat.from, chat.protocol, chat.text);
    // An offline line brings its sender's name along; for the other kinds the name is looked up by
    // the sender's id.
    std::string author =
        chat.kind == Chat::kOffline ? chat.name : ChatManager::Instance().GetClientName(chat.from);
    // A sender without a name (a visitor who gave none) still speaks: a line without an author
    // would not be shown at all. It goes under the word the visitor's tab shows, else the name
    // the line came with.
    if (author.empty() && VisitorsManager::Instance().FindVisitor(chat.from, false))
        author = GetVisitorNick(chat.from);
    if (author.empty())
        author = chat.name.empty() ? LoadResString(kUnknownUserText) : chat.name;
    if (m_private)
        SaveToTranscript(author, chat.text, chat.time);
    // The answer goes out on the network the last line came in on, because DeliverMessage sends on
    // m_protocol.
    m_protocol = chat.protocol;
    MarkUnread();
    EventNotifyInfo notify;
    // An operator who switched incoming messages off on the Notifications page gets neither
    // the popup (nor the hidden frame brought forward in its place) nor the sound: the line
    // waits in its chat, marked unread.
    const bool announced = !GetEventNotifyInfo("IncomingMessage", notify) || notify.enabled;
    if (announced)
        PopupOrShow(chat.from, chat.protocol, chat.text, notify.showPopup);
    // A notice is shown as the program's own line without an author. Other lines need a sender's
    // id to be shown, and the sound belongs to ordinary ones.
    if (chat.kind == Chat::kNotice) {
        AddSystemLine(chat.text);
    } else {
        if (!chat.from.empty())
            AppendMessage(chat.time, chat.from, author, chat.text, true, chat.kind);
        if (chat.kind == Chat::kOrdinary && announced)
            PlayChatSound(notify.soundPath);
    }
    // Activation after the flash is noted just when the timer was started by this call.
    if (m_frame && m_frame->StartTimer(ChatFrame::kFlashTimer, ChatFrame::kTimerPeriodMs))
        m_frame->m_activateAfterFlash = true;
}

namespace {

// The stamp of a line: the date and time on a new day, the time in a new minute, nothing
// within the same minute; the remembered texts follow.
std::string MakeStamp(std::int64_t time, std::string& lastTime, std::string& lastDate)
{
    // Lines at 10:05, 10:05 and 10:07 of a new day get the date with "10:05", nothing, and
    // "10:07". Callers clear lastTime when the sender changes, so his first line shows its time
    // even within the same minute. The date is kept with its trailing blank, and AddSystemLine
    // must build it the same way or the two would not match.
    const std::string timeText = FormatLocalTime(time, "%H:%M");
    const std::string dateText = FormatLocalTime(time, "%Y.%m.%d") + " ";
    if (timeText == lastTime && dateText == lastDate)
        return {};
    if (dateText == lastDate) {
        lastTime = timeText;
        return timeText;
    }
    lastDate = dateText;
    lastTime = timeText;
    return dateText + timeText;
}

} // namespace

// Shows one live line. A line by the same sender as the one before gets no author, which the view
// then shows as a continuation. A negative time means no stamp.
void ChatDlg::AppendMessage(std::int64_t time, const std::string& senderKey,
                            const std::string& name, const std::string& text, bool received,
                            int kind)
{
    if (name.empty() || text.empty())
        return;
    // Own lines have style 0 and received ones 1; offline lines and whispers get 2 whichever side
    // they come from.
    int style = received ? 1 : 0;
    if (kind == Chat::kOffline || kind == Chat::kWhisper)
        style = 2;
    const bool scroll = kind != Chat::kOffline;
    bool header = false;
    if (senderKey != m_lastSender) {
        m_lastSender = senderKey;
        m_lastTimeShown.clear();
        header = true;
    }
    std::string stamp;
    if (ShowsTimeStamps() && time >= 0)
        stamp = MakeStamp(time, m_lastTimeShown, m_lastDateShown);
    std::string author;
    if (header)
        author = kind == Chat::kWhisper ? name + " " + LoadResString(kWhispersText) : name;
    if (m_view)
        m_view->AddMessage(stamp, style, scroll, false, author, text);
}

// Shows one line of a transcript. The transcript has names and no ids, so the sender is told apart
// by name; ShowTranscript therefore puts the live value of m_lastSender aside while it runs.
void ChatDlg::AppendHistoryMessage(const std::string& name, const std::string& text,
                                   std::int64_t time)
{
    if (name.empty() || text.empty())
        return;
    bool header = false;
    if (name != m_lastSender) {
        m_lastSender = name;
        m_lastTimeShown.clear();
        header = true;
    }
    std::string stamp;
    if (ShowsTimeStamps() && time >= 0)
        stamp = MakeStamp(time, m_lastTimeShown, m_lastDateShown);
    if (m_view)
        m_view->AddMessage(stamp, 2, false, m_visitorId.empty(), header ? name : std::string(),
                           text);
}

// Shows a line of the program itself. Unlike MakeStamp it gives the time even when the minute has
// not changed.
void ChatDlg::AddSystemLine(const std::string& text)
{
    std::string stamp;
    if (ShowsTimeStamps()) {
        const std::int64_t now = Now();
        const std::string timeText = FormatLocalTime(now, "%H:%M");
        const std::string dateText = FormatLocalTime(now, "%Y.%m.%d") + " ";
        if (dateText != m_lastDateShown) {
            m_lastDateShown = dateText;
            stamp = dateText + timeText;
        } else {
            stamp = timeText;
        }
    }
    if (m_view)
        m_view->AddInfoLine(stamp, text);
    // The program's line breaks the run of the speaker before it: the next message shows its
    // author and time again, even from the same person.
    m_lastSender.clear();
    m_lastTimeShown.clear();
}

void ChatDlg::ShowTranscript(const std::string& transcript)
{
    MarkUnread();
    // The marks of the live lines are put aside and restored after the loop. The history so gets
    // its own authors and dates, and the next live line goes on from the last live one.
    const std::string savedDate = m_lastDateShown;
    const std::string savedTime = m_lastTimeShown;
    const std::string savedSender = m_lastSender;
    m_lastDateShown.clear();
    m_lastTimeShown.clear();
    m_lastSender.clear();

    std::vector<std::string> tokens;
    std::size_t start = 0;
    // Splits at "-" and drops empty parts, so a trailing separator adds no token. A missing
    // separator makes `end` the length of the text, the last part is taken, and `start` then
    // passes the end and stops the loop.
    while (start <= transcript.size()) {
        const std::size_t end = std::min(transcript.find('-', start), transcript.size());
        if (end > start)
            tokens.push_back(transcript.substr(start, end - start));
        start = end + 1;
    }
    bool shown = false;
    bool firstTimeRead = false;
    std::int64_t firstTime = 0;
    std::string firstName;
    std::string firstText;
    // A transcript cut short after a time or a name ends there; the triples read before it
    // are shown all the same.
    for (std::size_t i = 0; i + 2 < tokens.size(); i += 3) {
        std::int64_t time = 0;
        // A time that does not read (out of range, damaged) is none: its line is shown
        // without a stamp, not as one of 1970, and the window's first time is not moved by it.
        const bool timeRead = ParseTimestamp(tokens[i], time, true);
        if (!timeRead)
            time = 0;
        std::string name = tokens[i + 1];
        std::string text = tokens[i + 2];
        // Unescaped after the split, so a "-" that the unescaping brings back does not cut a field
        // in two.
        UnescapeField(name);
        UnescapeField(text);
        // In a contact chat history ends where the live lines begin, or those would appear twice;
        // a visitor's chat takes the lines whatever their time. With m_historyStart at 800 and
        // m_firstMessageTime at 1000, a contact chat shows times from 800 to 999.
        const bool early =
            !m_visitorId.empty() || m_firstMessageTime == 0 || time < m_firstMessageTime;
        const bool inRange = m_historyStart == 0 || time >= m_historyStart;
        if (!early || !inRange)
            continue;
        AppendHistoryMessage(name, text, timeRead ? time : -1);
        if (!shown) {
            shown = true;
            firstName = name;
            firstText = text;
        }
        if (timeRead && !firstTimeRead) {
            firstTimeRead = true;
            firstTime = time;
        }
    }

    m_lastDateShown = savedDate;
    m_lastTimeShown = savedTime;
    m_lastSender = savedSender;
    // The start of the known conversation moves back to the first line just shown, so another
    // transcript for a contact chat adds older lines alone.
    if (firstTimeRead)
        m_firstMessageTime = firstTime;
    // The limit set by SetHistoryStart holds for one transcript.
    m_historyStart = 0;
    if (Settings().GetBoolSetting("ChatWindowMessagePopup")) {
        if (shown && (!m_frame || !m_frame->IsVisible() || !IsCurrentTab()))
            ShowMessagePopup(firstName, kOwnNetwork, firstText);
    } else if (m_frame && !m_frame->IsVisible()) {
        m_frame->SetMayShow(true);
        m_frame->ShowAndActivate();
    }
    if (!m_visitorId.empty()) {
        // A visitor's chat may have been without a tab until its transcript arrives; the tab is
        // added here and then gets its caption and picture.
        if (m_frame && m_tabIndex < 0) {
            m_frame->AddTab(this);
            Refresh();
        }
        Refresh();
    } else if (m_view) {
        m_view->RenderTranscript();
    }
}

void ChatDlg::SetHistoryStart(const std::string& serverTime)
{
    // An empty time leaves an earlier limit in place, while one that cannot be read sets it to 0,
    // which ShowTranscript takes as no limit.
    if (serverTime.empty())
        return;
    std::int64_t time = 0;
    m_historyStart = ParseTimestamp(serverTime, time, true) ? time : 0;
}

void ChatDlg::ShowMessagePopup(const std::string& sender, const std::string& protocol,
                               const std::string& text)
{
    if (m_view)
        m_view->ShowMessagePopup(sender, protocol, text);
}

void ChatDlg::SaveToTranscript(const std::string& author, const std::string& text,
                               std::int64_t time)
{
    // A cleared history took this chat's row, whose id SQLite may give to another chat: the
    // chat starts a new row.
    if (const std::uint64_t generation = GetChatTranscriptsGeneration();
        generation != m_transcriptGeneration) {
        m_transcriptGeneration = generation;
        m_transcriptRow = 0;
        m_transcriptText.clear();
    }
    // The row names the operator first and then the members in their order, as in "me;a;b;".
    std::string participants = WithSemicolon(GetRizerodStore().GetMyId());
    for (const std::string& member : m_members)
        participants += member + ";";
    // A failure is passed over in silence when the operator has switched off the saving of private
    // chats, since he expects no transcript then.
    if (SaveChatTranscript(GetChatsDatabase(), author, text, participants, m_transcriptText,
                           m_transcriptRow, time) ||
        !Settings().GetBoolSetting("PrivateChatsSave"))
        return;
    // The reason is in the log. Told once: a full or locked disk fails every later line alike.
    if (m_view && NoteChatTranscriptFailure())
        AddSystemLine(kTranscriptNotSavedText);
}

// --- typing ---------------------------------------------------------------------------------

void ChatDlg::OnLocalTyping()
{
    // The server passes typing on within a group, so without a group id nothing is sent. Each call
    // resets the idle count, but the command goes out just for the first one; OnTimer repeats it.
    if (m_groupId.empty())
        return;
    m_typingIdle = 0;
    if (!m_typingSent) {
        m_typingSent = true;
        SendServerCommand(CmdIsTyping(m_groupId, GetCurrentOperatorId(), true));
    }
}

// Does nothing unless a typing notice is out, so sending and closing can call it without a check.
// It needs the group id and must run before that is cleared.
void ChatDlg::StopTyping()
{
    if (!m_typingSent || m_groupId.empty())
        return;
    m_typingSent = false;
    m_typingRepeat = 0;
    m_typingIdle = 0;
    SendServerCommand(CmdIsTyping(m_groupId, GetCurrentOperatorId(), false));
}

void ChatDlg::OnTimer(int timerId)
{
    if (timerId != kTypingTimer)
        return;
    // While the operator types, the notice is repeated at every 11th tick, the first at which the
    // count passes 10. At the 4th tick without typing it is withdrawn; OnLocalTyping resets that
    // count and leaves the repeat count running.
    if (m_typingSent) {
        if (++m_typingRepeat > 10) {
            m_typingRepeat = 0;
            if (!m_groupId.empty())
                SendServerCommand(CmdIsTyping(m_groupId, GetCurrentOperatorId(), true));
        }
        if (++m_typingIdle > 3)
            StopTyping();
    }
    // The other side's notice is dropped at the 16th tick after its last renewal, in case its end
    // is not reported.
    if (!m_typingPerson.empty() && ++m_typingAge > 15)
        ClearTypingPerson();
}

void ChatDlg::ClearTypingPerson()
{
    m_typingPerson.clear();
    m_typingAge = 0;
    UpdateChatBar();
}

void ChatDlg::SetTyping(int code, const std::string& person)
{
    // Accepts the visitor's typing alone; that of colleagues arrives through OnMemberStatus.
    if (person.empty() || person != m_visitorId)
        return;
    if (code == kTypingOn) {
        m_typingPerson = person;
        m_typingAge = 0;
        UpdateChatBar();
    } else if (code == kTypingOff && person == m_typingPerson) {
        ClearTypingPerson();
    }
}

void ChatDlg::UpdateChatBar()
{
    if (!m_view)
        return;
    // Filled anew at each call, so a party or a typist who is gone leaves no trace on the card.
    ChatBarInfo info;
    info.contactChat = !m_conference && m_visitorId.empty();
    if (info.contactChat) {
        info.statusImage = GetRizerodStatusImage(
            m_members.empty() ? std::string() : m_members.front(), m_protocol);
        // A missing plug-in gives an empty network name on the card, unlike the notice in
        // SendText, which then shows the network's raw name.
        info.network = NetworkDisplayName(m_protocol, false);
    }
    info.typing = !m_typingPerson.empty();
    if (info.typing)
        info.typingName = ChatManager::Instance().GetClientName(m_typingPerson);
    info.supervised = IsSupervised();
    // A call with one of this chat's members names its party, with the hang-up link.
    const PhoneManager& phone = GetPhoneManager();
    const int state = phone.GetState();
    const bool inCall = state == kPhoneCalling || state == kPhoneOnThePhone ||
                        state == kPhoneOnHold || state == kPhoneTransferring;
    if (inCall && !phone.GetRemoteParty().empty() &&
        std::find(m_members.begin(), m_members.end(), phone.GetRemoteParty()) != m_members.end())
        info.callParty = GetRizerodStore().GetDisplayName(phone.GetRemoteParty());
    m_view->SetChatBar(info);
}

// --- private chat ---------------------------------------------------------------------------

void ChatDlg::CloseTalk()
{
    // Closes the server's talk alone. The transcript row and the group stay, unlike in EndTalk.
    if (m_talkId != 0) {
        SendServerCommand(CmdCloseTalk(m_talkId));
        m_talkId = 0;
    }
}

// The common end of each announced change of mode; the callers have already settled rights and
// server. The talk is closed first because its private flag was fixed when it was opened: the next
// archived line opens a new one in the new mode.
void ChatDlg::SetPrivate(bool on, const std::string& line)
{
    CloseTalk();
    m_private = on;
    AddSystemLine(line);
    if (m_view && m_bound && m_view->IsVisible())
        m_view->RefreshProfile();
}

// Turns the private mode on without asking for rights or telling the server.
void ChatDlg::SetPrivateChat()
{
    if (m_private)
        return;
    SetPrivate(true, LoadResString(kPrivateEnabledText));
}

void ChatDlg::OnPrivateChatChanged(bool on, const std::string& contactKey)
{
    // The other side changed the mode. An equal state is ignored, so a repeated report adds no
    // second line, and nothing is sent back to the server.
    if (on == m_private)
        return;
    const std::string name = IsolateText(GetRizerodStore().GetDisplayName(contactKey));
    SetPrivate(on, FormatResString(on ? kPrivateEnabledByText : kPrivateDisabledByText, name));
}

void ChatDlg::EnablePrivateChat()
{
    const RightsManager& rights = GetRightsManager();
    if (!rights.HasRight("APPLICATION_OBJ_PRIVATE_CHAT")) {
        ShowMessageBoxById(kNoPermissionText, MB_OK, BoxParent());
        return;
    }
    // An operator without the right to business chats has no mode to switch between: the chat
    // simply becomes private, without a line and without a command to the server.
    if (!rights.HasRight("APPLICATION_OBJ_BUSINESS_CHAT")) {
        m_private = true;
        return;
    }
    if (m_private)
        return;
    // The server is told first; if that fails the mode stays as it was, so the window does not
    // show a mode the group does not have. Without a group there is nobody to tell and the mode
    // changes here alone.
    if (!m_groupId.empty() && !SendServerCommand(CmdPrivateChat(m_groupId, 1))) {
        ShowMessageBoxById(kModeNotChangedText, MB_OK, BoxParent(), kInformationHeadingId, true);
        return;
    }
    SetPrivate(true, LoadResString(kPrivateEnabledText));
}

void ChatDlg::DisablePrivateChat()
{
    const RightsManager& rights = GetRightsManager();
    if (!rights.HasRight("APPLICATION_OBJ_BUSINESS_CHAT")) {
        ShowMessageBoxById(kNoPermissionText, MB_OK, BoxParent());
        return;
    }
    // The mirror of EnablePrivateChat: without the right to private chats the chat becomes a
    // business chat without a question or a line.
    if (!rights.HasRight("APPLICATION_OBJ_PRIVATE_CHAT")) {
        m_private = false;
        return;
    }
    if (!m_private)
        return;
    // The question and the command concern a chat that has a group; without one the mode changes
    // at once.
    if (!m_groupId.empty()) {
        bool disable = false;
        // On false this object is gone, so the code below uses just the local answer and a box
        // without a parent. A no needs no message, since nothing was to change.
        if (!AskYes(kDisablePrivateQuestion, disable)) {
            if (disable) {
                Log("The chat mode was not changed: the chat closed while the operator was asked.");
                ShowMessageBoxById(kModeNotChangedClosedText, MB_OK, nullptr, kInformationHeadingId,
                                   true);
            }
            return;
        }
        if (!disable)
            return;
        if (!SendServerCommand(CmdPrivateChat(m_groupId, 0))) {
            ShowMessageBoxById(kModeNotChangedText, MB_OK, BoxParent(), kInformationHeadingId,
                               true);
            return;
        }
    }
    // Reached after the server took the change, or when there was no group to tell.
    SetPrivate(false, LoadResString(kPrivateDisabledText));
}

} // namespace vexlo
