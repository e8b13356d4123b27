/*
 * Carries visitor events from the server side into the visitors store. Each method looks the
 * visitor up by id, edits it in place through a held reference and, where the lists must follow,
 * calls back into the store. Full records, on-chat records and group joins create a visitor that
 * is unknown; the other methods leave an unknown id alone. The object keeps no data of its own:
 * what passes from one call to the next sits on the visitor, such as countNextChat and
 * invitationPending, which a first chat message or the close of the chat settles.
 */
#include "visitors/visitors_port_impl.h"

#include "core/program_log.h"
#include "core/settings/operator_store.h"
#include "core/text_helpers.h"
#include "core/url_encoding.h"
#include "server/visitors_port.h"
#include "visitors/url_aliases.h"
#include "visitors/visitor.h"
#include "visitors/visitor_popups.h"
#include "visitors/visitors_manager.h"

#include <algorithm>
#include <cstdint>

namespace vexlo {

namespace {

// The location's pieces by their place; "-" is unknown and leaves the property as it is.
void ApplyLocation(Visitor& visitor, const std::vector<std::string>& pieces)
{
    // The position in this table is the meaning of a location piece, and the switch below uses the
    // same indexes, so an inserted or moved name must be matched there.
    static const char* const kNames[] = {"latitude", "longitude", "country_short", "country",
                                         "region",   "city",      "zipcode",       "timezone",
                                         "isp",      "netspeed",  "domain"};
    // A short list leaves the remaining properties as they are, and pieces beyond the table are
    // ignored.
    for (std::size_t i = 0; i < pieces.size() && i < std::size(kNames); ++i) {
        std::string value = pieces[i];
        if (value == "-")
            continue;
        switch (i) {
        // The flag lookup wants the code in upper case as it arrives: any text that is not a known
        // code sets -1. A skipped "-" keeps the flag found earlier.
        case 2:
            visitor.flagIconId = GetCountryIconId(value);
            break;
        case 3:
        case 4:
        case 5:
        case 8:
            value = CapitalizeWords(value);
            break;
        case 10:
            value = LowerAsciiText(value);
            break;
        default:
            break;
        }
        visitor.SetProperty(value, kNames[i]);
    }
}

// The alias is looked up for the kept text, not the raw address, so both fields describe the same
// string. No match replaces an earlier alias with an empty one.
void SetPage(Visitor& visitor, const std::string& page)
{
    visitor.page = Visitor::KeptPageText(page);
    visitor.pageAlias = FindAliasForUrl(GetAliasMap(), visitor.page);
}

// A line that names no visitor (the id missing, or the wire's "none") creates none: every
// such line would otherwise fill one phantom visitor that the lists show as a person.
bool NamesAVisitor(std::string_view id)
{
    if (!id.empty() && id != "$")
        return true;
    Log("Visitors: a visitor record without an id was ignored.");
    return false;
}

// Returns the installed function that builds a popup of this kind. The result can be null, for a
// kind outside the three cases or a popup not installed, so the caller tests it before calling.
InfoPopup* (*PopupOf(VisitorPopupKind kind))(const std::string&)
{
    const VisitorPopups& popups = GetVisitorPopups();
    switch (kind) {
    case VisitorPopupKind::kQueued:
        return popups.queuedVisitor;
    case VisitorPopupKind::kLogging:
        return popups.loggingVisitor;
    case VisitorPopupKind::kIncomingChat:
        return popups.incomingChat;
    }
    return nullptr;
}

class VisitorsPortImpl final : public VisitorsPort
{
public:
    bool HasVisitor(std::string_view id) const override { return Store().HasVisitor(id); }
    int GetVisitorState(std::string_view id) const override
    {
        const ResourceRef<Visitor> visitor = Store().FindVisitor(id, false);
        return visitor ? visitor->GetState() : 0;
    }
    // The chatting state alone is not enough: the operator stored on the visitor must also be this
    // one. An unknown id gives false.
    bool IsOnChatWithMe(std::string_view id) const override
    {
        const ResourceRef<Visitor> visitor = Store().FindVisitor(id, false);
        return visitor && visitor->GetState() == kVisitorChatting &&
               IsCurrentOperatorId(visitor->GetOperatorId());
    }

    void SetExpectedVisitors(int count) override { Store().SetExpectedVisitors(count); }
    void OnInitialVisitor() override { Store().OnInitialVisitor(); }

    // Fills the visitor completely before registering it, because AddVisitor may raise the
    // new-visitor popup and needs the final state and visibility. Optional parts missing from the
    // record leave the earlier values in place.
    void UpdateVisitor(const FullVisitorRecord& r) override
    {
        if (!NamesAVisitor(r.id))
            return;
        VisitorsManager& store = Store();
        ResourceRef<Visitor> visitor = store.FindVisitor(r.id, true);
        if (!visitor)
            return;
        Visitor& v = *visitor;
        v.SetProperty(r.host, "host");
        SetPage(v, r.page);
        // The search words come from the kept address: the whole one could make them megabytes.
        v.referrer = Visitor::KeptPageText(r.referrer);
        // Starts empty, so that search words from an earlier referrer do not survive one that has
        // none.
        std::string searchWords;
        std::string searchEngine = v.searchEngine; // kept when no search engine is named
        ParseSearchReferrer(v.referrer, v.searchIconId, searchWords, searchEngine);
        // Plus signs must become spaces before the percent decoding: "a%2Bb+c" turns into "a%2Bb
        // c" and then "a+b c". In the other order the decoded plus would be lost as well, giving
        // "a b c".
        std::replace(searchWords.begin(), searchWords.end(), '+', ' ');
        v.searchWords = UrlDecode(searchWords);
        v.searchEngine = searchEngine;
        v.userAgent = Visitor::KeptPageText(r.userAgent);
        DetectBrowserIcon(v.userAgent, v.browserIconId);
        v.lastVisit = r.lastVisit;
        // A given time restarts both clocks, the one of the page and the one of the whole visit;
        // without it both keep running.
        if (r.enteredTime) {
            v.pageEnteredTime = *r.enteredTime;
            v.visitStarted = *r.enteredTime;
        }
        if (r.chatOperator)
            v.SetChatOperator(*r.chatOperator);
        v.SetProperty(r.nick, "nick");
        v.SetProperty(r.version, "version");
        v.version = r.version;
        v.chats = r.chats;
        v.visits = r.visits;
        v.acceptedInvitations = r.acceptedInvitations;
        v.invitations = r.invitations;
        // Both counts come from the server and may disagree: taken as the windows show them
        // (a negative count as none), the refused ones are never fewer than none nor more
        // than the invitations.
        const std::int32_t sent = std::max(v.invitations, 0);
        const std::int32_t accepted = std::max(v.acceptedInvitations, 0);
        // With 5 sent and 7 accepted the difference is -2 and the result 0; with 3 sent and -1
        // accepted it is 3. Both operands are at least 0 here, so the subtraction cannot overflow.
        v.refusedInvitations = std::max(sent - accepted, 0);
        v.chatGroup = r.chatGroup;
        v.pageViews = r.pageViews;
        if (r.chatStartTime)
            v.chatStartTime = *r.chatStartTime;
        if (r.customVariables)
            v.SetCustomVariables(*r.customVariables);
        v.SetProperty(r.ip, "ip");
        if (r.pageTitle)
            v.pageTitle = Visitor::KeptPageText(*r.pageTitle);
        v.SetProperty(r.skill, "skill");
        ApplyLocation(v, r.location);
        v.SetProperty(r.conferenceId, "conference_id");
        if (r.preChatAnswers)
            v.SetPreChatItems(*r.preChatAnswers, r.preChatLabels);

        // Outside a chat, a change of state ends this operator's invitation and supervision, and
        // the changed flags record that. This has to run before StoreState, since it compares the
        // incoming state with the one still held. An unchanged state keeps both flags.
        if (!r.onChat) {
            if (v.invitedByMe && r.state != v.GetState()) {
                v.invitedByMe = false;
                v.invitationChanged = true;
            }
            if (v.monitoring && r.state != v.GetState()) {
                v.monitoring = false;
                v.monitoringChanged = true;
            }
        }
        v.StoreState(r.state);
        // Uses the properties just written, so the host and skill must be set before this point.
        v.visible = store.ComputeVisibility(v.GetProperty("host"), v.GetProperty("skill"));
        v.NormalizeFields();
        store.AddVisitor(&v);
        // The record's chatting state does not say with whom: a chat with someone else is turned
        // into busy. The store refuses an unknown id, so this can only follow AddVisitor.
        if (v.GetState() == kVisitorChatting)
            store.SetVisitorState(r.withMe ? kVisitorChatting : kVisitorBusy, v.GetId());
    }

    void UpdateVisitorOnChat(const VisitorOnChat& c, std::string* previousOperator) override
    {
        if (!NamesAVisitor(c.id))
            return;
        VisitorsManager& store = Store();
        ResourceRef<Visitor> visitor = store.FindVisitor(c.id, true);
        if (!visitor)
            return;
        Visitor& v = *visitor;
        store.AddVisitor(&v);
        v.countNextChat = c.countNextChat;
        v.SetProperty(c.nick, "nick");
        v.SetProperty(c.conferenceId, "conference_id");
        // Read before SetChatOperator replaces it. The caller may pass null, and on the early
        // returns above its string stays untouched.
        if (previousOperator)
            *previousOperator = v.GetOperatorId();
        v.SetChatOperator(c.chatOperator);
        v.chatGroup = c.group;
        if (c.preChatAnswers)
            v.SetPreChatItems(*c.preChatAnswers, c.preChatLabels);
        v.language = c.language;
        v.version = c.version;
        v.NormalizeFields();
    }

    // True means the visitor is registered in the store. A join that is not this operator's own
    // (byMe false) registers the visitor but leaves the invitation and monitoring flags alone.
    bool AddGroupVisitor(const std::string& id, bool byMe, bool invited) override
    {
        if (!NamesAVisitor(id))
            return false;
        VisitorsManager& store = Store();
        ResourceRef<Visitor> visitor = store.FindVisitor(id, true);
        if (!visitor)
            return false;
        // A visitor who left the site is in no chat any more, even when the group still
        // names it as a colleague joins: its window would bind it again and show it chatting
        // with this operator, out of the offline list and never dropped.
        if (visitor->GetState() == kVisitorLeft)
            return false;
        // The changed flag is raised only on a real difference, so repeating the same join does
        // not signal it again.
        if (byMe && invited != visitor->invitedByMe) {
            visitor->invitedByMe = invited;
            visitor->invitationChanged = true;
        }
        // The flag is the one this operator's request to join sent (set by "Supervise"): the
        // chat is a colleague's, which this operator only supervises. Everything that tells a
        // supervised chat from the operator's own (its row, its window's lines, the Stop and
        // Transfer offered) reads the monitoring flag: without it the colleague's chat would
        // pass for the operator's own, to end or hand over.
        if (byMe && invited != visitor->monitoring) {
            visitor->monitoring = invited;
            visitor->monitoringChanged = true;
        }
        store.AddVisitor(visitor.Get());
        return true;
    }

    // The result tells only whether the custom variables changed; a new nick, authorization or VIP
    // mark does not make it true. It is also false for an unknown id, which is not created here.
    bool UpdateJoiningVisitor(const VisitorGroupJoin& join) override
    {
        ResourceRef<Visitor> visitor = Store().FindVisitor(join.id, false);
        if (!visitor)
            return false;
        bool changed = false;
        visitor->SetProperty(join.nick, "nick");
        if (join.customVariables && *join.customVariables != visitor->GetCustomVariablesRaw()) {
            visitor->SetCustomVariables(*join.customVariables);
            changed = true;
        }
        // The notice is raised only when the value differs, so a repeated join with the same
        // authorization raises none.
        if (join.authorization != visitor->authorization) {
            visitor->authorization = join.authorization;
            visitor->authorizationNotice = true;
        }
        visitor->groupJoined = true;
        if (join.vip)
            visitor->vip = *join.vip;
        return changed;
    }

    void OnQueuedVisitorMessage(const std::string& id, const std::string& nick) override
    {
        VisitorsManager& store = Store();
        ResourceRef<Visitor> visitor = store.FindVisitor(id, false);
        if (!visitor)
            return;
        visitor->SetProperty(nick, "nick");
        // Counts a chat once, at its first message: with chats at 2, the first message makes it 3
        // and clears the flag, and later messages leave it at 3 until the flag is set again.
        if (visitor->countNextChat) {
            Visitor::CountOne(visitor->chats);
            visitor->countNextChat = false;
            // Setting the state the visitor already has changes nothing in it; the call is made to
            // refresh the visitor's rows with the new count.
            store.SetVisitorState(visitor->GetState(), id);
        }
        // A message while an invitation is pending means it was accepted. Clearing the flag keeps
        // the close of the chat from counting the same invitation as refused.
        if (visitor->invitationPending) {
            Visitor::CountOne(visitor->invitations);
            Visitor::CountOne(visitor->acceptedInvitations);
            visitor->invitationPending = false;
            store.SetVisitorState(visitor->GetState(), id);
        }
        if (visitor->GetState() != kVisitorChatting)
            store.SetVisitorState(visitor->GetState(), id);
    }

    void OnVisitorChatClosed(const std::string& id) override
    {
        ResourceRef<Visitor> visitor = Store().FindVisitor(id, false);
        if (!visitor)
            return;
        visitor->countNextChat = true;
        // Still pending at the close means no message settled the invitation, so it counts as sent
        // and refused: 4 invitations with 1 refused become 5 and 2.
        if (visitor->invitationPending) {
            Visitor::CountOne(visitor->invitations);
            Visitor::CountOne(visitor->refusedInvitations);
            visitor->invitationPending = false;
        }
        visitor->ClosePopup();
    }

    void ChangeVisitorPage(const VisitorPageChange& change) override
    {
        VisitorsManager& store = Store();
        ResourceRef<Visitor> visitor = store.FindVisitor(change.id, false);
        if (!visitor)
            return;
        Visitor& v = *visitor;
        // The page being left goes into the history with its alias after a line break, before both
        // are overwritten. A visitor without a page yet adds no entry.
        if (!v.page.empty())
            v.AddVisitedPage(v.page + "\n" + v.pageAlias.str());
        v.page = Visitor::KeptPageText(change.page);
        const std::string alias = FindAliasForUrl(GetAliasMap(), v.page);
        // The previous alias moves on only when the new page has an alias; otherwise it keeps its
        // older value and the current one is emptied.
        if (!alias.empty()) {
            v.previousAlias = v.pageAlias;
            v.pageAlias = alias;
        } else {
            v.pageAlias.clear();
        }
        Visitor::CountOne(v.pageViews);
        v.pageEnteredTime = change.enteredTime;
        if (change.customVariables)
            v.SetCustomVariables(*change.customVariables);
        if (change.detailText)
            v.detailText = Visitor::KeptPageText(*change.detailText);
        // An empty skill means the message carries none: the stored skill and the visibility stay.
        if (!change.skill.empty()) {
            v.SetProperty(change.skill, "skill");
            const bool visible = store.ComputeVisibility(v.GetProperty("host"), change.skill);
            // Only this visitor's flag can have changed, so it is set here and the filter is
            // applied without recomputing the others. The flag must be written first, as the
            // filter shows what it finds.
            if (visible != v.visible) {
                v.visible = visible;
                store.ApplyVisitorFilter(false);
            }
        }
        // The state stays the same; this brings the new page and counters into the visitor's rows.
        store.SetVisitorState(v.GetState(), v.GetId());
    }

    void SetVisitorChatOperator(const std::string& id, const std::string& operatorId) override
    {
        if (ResourceRef<Visitor> visitor = Store().FindVisitor(id, false))
            visitor->SetChatOperator(operatorId);
    }
    void SetVisitorState(int state, std::string_view id) override
    {
        Store().SetVisitorState(state, id);
    }
    void RemoveVisitor(std::string_view id) override { Store().RemoveVisitor(id); }

    void ShowVisitorPopup(const std::string& id, VisitorPopupKind kind) override
    {
        ResourceRef<Visitor> visitor = Store().FindVisitor(id, false);
        InfoPopup* (*show)(const std::string&) = PopupOf(kind);
        // Shows nothing for an unknown visitor, a popup that is not installed or a visitor hidden
        // from this operator. The popup is handed to the visitor, through which CloseVisitorPopup
        // and OnVisitorChatClosed later close it.
        if (visitor && show && visitor->visible)
            visitor->SetPopup(show(visitor->GetId()));
    }
    void CloseVisitorPopup(const std::string& id) override
    {
        if (ResourceRef<Visitor> visitor = Store().FindVisitor(id, false))
            visitor->ClosePopup();
    }

private:
    static VisitorsManager& Store() { return VisitorsManager::Instance(); }
};

} // namespace

// The one instance is built on the first call and lives until the program ends, so callers may
// keep the reference. The class itself is local to this source, which makes this the way to reach
// it.
VisitorsPort& GetVisitorsPortImpl()
{
    static VisitorsPortImpl visitors;
    return visitors;
}

} // namespace vexlo
