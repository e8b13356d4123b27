#pragma once

// What the server's handlers need of the visitors store: whether a visitor is known and in
// which state, and what each of the server's visitor messages tells about a visitor. The
// visitors subsystem implements it and the shell installs it at start-up
// (InstallModelPorts); until then a stand-in knows no visitor and keeps nothing. Main
// thread.

#include "server/visitor_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

// The full record of a visitor ("VAZO0007R"). Texts are as the server sent them ("$": none)
// unless said otherwise; a value left out changes nothing.
struct FullVisitorRecord
{
    std::string id;
    int state = kVisitorBrowsing;
    // The record tells of a chat ("VAZO1006S"): the invitation and supervision marks stay.
    bool onChat = false;
    std::string host;
    std::string page; // empty: none
    std::string referrer;
    std::string userAgent;
    std::string lastVisit;
    // When the visitor entered the page (and the visit started); its chat's start.
    std::optional<std::int64_t> enteredTime;
    std::optional<std::int64_t> chatStartTime;
    std::optional<std::string> chatOperator;
    // The chat operator is this operator.
    bool withMe = false;
    std::string nick;
    std::string version; // empty: none
    std::int32_t chats = 0;
    std::int32_t visits = 0;
    std::int32_t acceptedInvitations = 0;
    std::int32_t invitations = 0;
    std::int32_t pageViews = 0;
    std::string chatGroup; // empty: none
    std::optional<std::string> customVariables;
    std::string ip;
    // Unescaped.
    std::optional<std::string> pageTitle;
    std::string skill;
    // The pieces of the location in the server's order ("-": unknown): latitude, longitude,
    // country code, country, region, city, zip code, time zone, provider, net speed, domain.
    std::vector<std::string> location;
    std::string conferenceId;
    std::optional<std::string> preChatAnswers;
    std::string preChatLabels; // empty: none
};

// A visitor on chat ("VAZO1006S"), with this operator or a colleague.
struct VisitorOnChat
{
    std::string id;
    // The server escapes it twice: unescaped once.
    std::string nick;
    std::string chatOperator;
    std::string version;  // empty: none
    std::string group;    // empty: none
    std::string language; // empty: none
    // The next chat counts among the visitor's chats.
    bool countNextChat = false;
    std::string conferenceId;
    std::optional<std::string> preChatAnswers;
    std::string preChatLabels; // empty: none
};

// A visitor (or this operator) joined the visitor's chat group ("VAZO0002R").
struct VisitorGroupJoin
{
    std::string id;
    std::string nick;
    std::optional<std::string> customVariables;
    std::string authorization; // empty: none
    std::optional<bool> vip;
};

// The visitor opened another page ("VAZO1010S").
struct VisitorPageChange
{
    std::string id;
    std::string page; // empty: none
    std::int64_t enteredTime = 0;
    std::optional<std::string> customVariables;
    // Unescaped.
    std::optional<std::string> detailText;
    std::string skill; // empty: none
};

// The notification popups a visitor message raises.
enum class VisitorPopupKind { kQueued, kLogging, kIncomingChat };

class VisitorsPort
{
public:
    virtual ~VisitorsPort() = default;

    virtual bool HasVisitor(std::string_view id) const = 0;
    // The state of a known visitor; 0 for an unknown id.
    virtual int GetVisitorState(std::string_view id) const = 0;
    // True when the known visitor is on chat with this operator (not one this operator only
    // supervises).
    virtual bool IsOnChatWithMe(std::string_view id) const = 0;

    // --- the initial visitor list -----------------------------------------------------------

    // The number of visitors still to come (-1: unknown).
    virtual void SetExpectedVisitors(int count) = 0;
    // One visitor of the initial list arrived (also when none could be made).
    virtual void OnInitialVisitor() = 0;

    // --- what the server tells of a visitor -------------------------------------------------

    // Makes the visitor when it is unknown, fills it from the record and registers it.
    virtual void UpdateVisitor(const FullVisitorRecord& record) = 0;
    // Makes the visitor when it is unknown and registers it with what the message tells;
    // previousOperator receives the operator it chatted with before.
    virtual void UpdateVisitorOnChat(const VisitorOnChat& onChat,
                                     std::string* previousOperator) = 0;
    // A visitor of a chat group: made when unknown and registered. When this operator
    // joined the group (byMe), the visitor's invited-by-me mark follows invited. False when
    // no visitor could be made, or when the visitor has left the site (it is in no chat).
    virtual bool AddGroupVisitor(const std::string& id, bool byMe, bool invited) = 0;
    // A known visitor joined its chat group; true when its custom variables changed.
    virtual bool UpdateJoiningVisitor(const VisitorGroupJoin& join) = 0;
    // A line of a known visitor in a moderated chat's queue: its nick, and a chat or an
    // accepted invitation counted now.
    virtual void OnQueuedVisitorMessage(const std::string& id, const std::string& nick) = 0;
    // A known visitor's chat closed: the next chat counts, a pending invitation counts as
    // refused, and its popup closes.
    virtual void OnVisitorChatClosed(const std::string& id) = 0;
    virtual void ChangeVisitorPage(const VisitorPageChange& change) = 0;
    // Records the chat operator of a known visitor.
    virtual void SetVisitorChatOperator(const std::string& id, const std::string& operatorId) = 0;
    // Changes a known visitor's state and refreshes its rows.
    virtual void SetVisitorState(int state, std::string_view id) = 0;
    // The visitor left the site.
    virtual void RemoveVisitor(std::string_view id) = 0;
    // Raises the popup for a known visible visitor, in place of one attached before.
    virtual void ShowVisitorPopup(const std::string& id, VisitorPopupKind kind) = 0;
    virtual void CloseVisitorPopup(const std::string& id) = 0;
};

// The installed store (borrowed, kept for the life of the process), or the stand-in.
VisitorsPort& GetVisitorsPort();
void SetVisitorsPort(VisitorsPort* visitors);

} // namespace vexlo
