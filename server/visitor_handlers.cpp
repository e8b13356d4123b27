#include "server/visitor_handlers.h"

#include "core/program_log.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/time_helpers.h"
#include "core/url_encoding.h"
#include "conversations/chat_dlg.h"
#include "conversations/chat_manager.h"
#include "core/settings/operator_store.h"
#include "core/line_escape.h"
#include "server/message.h"
#include "server/rizerods_port.h"
#include "visitors/url_aliases.h"
#include "visitors/visitor_popups.h"
#include "visitors/visitors_manager.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace vexlo {

namespace {

constexpr std::uint32_t kTransferNoticeText = 269;       // "Visitor has been transferred to you!"
constexpr std::uint32_t kTransferFromOperatorText = 270; // "... from the operator: %1"

// Field n of the message, "$" when the message is shorter.
const std::string& FieldAt(const Fields& fields, std::size_t n)
{
    static const std::string none = "$";
    return n < fields.size() ? fields[n] : none;
}

// A field as a text: "$" means none.
std::string TextAt(const Fields& fields, std::size_t n)
{
    const std::string& text = FieldAt(fields, n);
    return text == "$" ? std::string() : text;
}

// A field unescaped once more (the server escapes these texts twice); "$" means none.
std::string DoubleEscapedAt(const Fields& fields, std::size_t n)
{
    std::string text = TextAt(fields, n);
    UnescapeField(text);
    return text;
}

std::int32_t NumberAt(const Fields& fields, std::size_t n)
{
    return static_cast<std::int32_t>(std::strtol(FieldAt(fields, n).c_str(), nullptr, 10));
}

std::int64_t Now()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

bool IsOwnId(const std::string& id)
{
    return !id.empty() && id == GetCurrentOperatorId();
}

void PopupFor(Visitor& visitor, InfoPopup* (*show)(const std::string&))
{
    if (show && visitor.visible)
        visitor.SetPopup(show(visitor.GetId()));
}

// The location: 11 pieces joined by ";"; "-" is unknown (the piece keeps its number), and
// empty pieces are skipped as the tokenizer skips them.
void ApplyLocation(Visitor& visitor, const std::string& text)
{
    static const char* const kNames[] = {"latitude", "longitude", "country_short", "country",
                                         "region",   "city",      "zipcode",       "timezone",
                                         "isp",      "netspeed",  "domain"};
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    for (std::size_t i = 0; i < pieces.size() && i < std::size(kNames); ++i) {
        std::string value = pieces[i];
        if (value == "-")
            continue;
        switch (i) {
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
            std::transform(value.begin(), value.end(), value.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            break;
        default:
            break;
        }
        visitor.SetProperty(value, kNames[i]);
    }
}

void SetPage(Visitor& visitor, const std::string& page)
{
    visitor.page = page;
    visitor.pageAlias = FindAliasForUrl(page);
}

// "VAZO0007R": the full record of a visitor.
class NewCustomerHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        VisitorsManager& store = VisitorsManager::Instance();
        if (ResourceRef<Visitor> visitor = store.FindVisitor(FieldAt(f, 1), true))
            Fill(*visitor, f);
        store.OnInitialVisitor();
        return 1;
    }

private:
    static void Fill(Visitor& v, const Fields& f)
    {
        VisitorsManager& store = VisitorsManager::Instance();
        v.SetProperty(FieldAt(f, 3), "host");
        SetPage(v, TextAt(f, 4));
        v.referrer = FieldAt(f, 5);
        ParseSearchReferrer(v.referrer, v.searchIconId, v.searchWords, v.searchEngine);
        std::replace(v.searchWords.begin(), v.searchWords.end(), '+', ' ');
        v.searchWords = UrlDecode(v.searchWords);
        v.userAgent = FieldAt(f, 6);
        DetectBrowserIcon(v.userAgent, v.browserIconId);
        v.lastVisit = FieldAt(f, 7);
        std::int64_t time = 0;
        if (ParseTimestamp(FieldAt(f, 8), time, true)) {
            v.pageEnteredTime = time;
            v.visitStarted = time;
        }
        if (FieldAt(f, 9) != "$")
            v.SetChatOperator(FieldAt(f, 9));
        const std::string& nick = FieldAt(f, 11);
        v.SetProperty(nick == "null" ? std::string() : nick, "nick");
        v.SetProperty(FieldAt(f, 12), "version");
        v.version = TextAt(f, 12);
        v.chats = NumberAt(f, 13);
        v.visits = NumberAt(f, 14);
        v.acceptedInvitations = NumberAt(f, 15);
        v.invitations = NumberAt(f, 16);
        v.refusedInvitations = v.invitations - v.acceptedInvitations;
        v.chatGroup = TextAt(f, 17);
        v.pageViews = NumberAt(f, 18);
        if (ParseTimestamp(FieldAt(f, 19), time, true))
            v.chatStartTime = time;
        if (FieldAt(f, 21) != "$")
            v.SetCustomVariables(FieldAt(f, 21));
        v.SetProperty(FieldAt(f, 22), "ip");
        if (FieldAt(f, 23) != "$")
            v.pageTitle = DoubleEscapedAt(f, 23);
        v.SetProperty(FieldAt(f, 24), "skill");
        ApplyLocation(v, FieldAt(f, 25));
        v.SetProperty(FieldAt(f, 26), "conference_id");
        if (FieldAt(f, 27) != "$")
            v.SetPreChatItems(FieldAt(f, 27), TextAt(f, 28));

        const std::string& code = FieldAt(f, 2);
        const int state = VisitorStateFromCode(code);
        if (code != "VAZO1006S") {
            if (v.invitedByMe && state != v.GetState()) {
                v.invitedByMe = false;
                v.invitationChanged = true;
            }
            if (v.monitoring && state != v.GetState()) {
                v.monitoring = false;
                v.monitoringChanged = true;
            }
        }
        v.StoreState(state);
        v.visible = store.ComputeVisibility(v.GetProperty("host"), v.GetProperty("skill"));
        v.NormalizeFields();
        store.AddVisitor(&v);
        if (v.GetState() == kVisitorChatting)
            store.SetVisitorState(IsOwnId(FieldAt(f, 9)) ? kVisitorChatting : kVisitorBusy,
                                  v.GetId());
    }
};

// "VAZO1002S" and "VAZO1005S": queued, logging into the chat. The state reaches the store
// also for an id it does not know.
class StatePopupHandler final : public MessageHandler
{
public:
    StatePopupHandler(int state, InfoPopup* (*VisitorPopups::*popup)(const std::string&))
        : m_state(state), m_popup(popup)
    {
    }
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        VisitorsManager& store = VisitorsManager::Instance();
        store.SetVisitorState(m_state, FieldAt(f, 1));
        if (ResourceRef<Visitor> visitor = store.FindVisitor(FieldAt(f, 1), false))
            PopupFor(*visitor, GetVisitorPopups().*m_popup);
        return 1;
    }

private:
    int m_state;
    InfoPopup* (*VisitorPopups::*m_popup)(const std::string&);
};

// "VAZO1003S": a colleague (or this operator) invited the visitor.
class CustomerInvitedHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        VisitorsManager& store = VisitorsManager::Instance();
        ResourceRef<Visitor> visitor = store.FindVisitor(FieldAt(f, 1), false);
        if (!visitor || visitor->GetState() == kVisitorChatting)
            return 1;
        visitor->SetChatOperator(FieldAt(f, 2));
        store.SetVisitorState(kVisitorInvited, visitor->GetId());
        return 1;
    }
};

// "VAZO1004S": the visitor refused the invitation.
class CustomerRefusedHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        VisitorsManager::Instance().SetVisitorState(kVisitorRefused, FieldAt(f, 1));
        return 1;
    }
};

// "VAZO1006S": the visitor is on chat, with this operator or a colleague.
class CustomerOnChatHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        VisitorsManager& store = VisitorsManager::Instance();
        ResourceRef<Visitor> visitor = store.FindVisitor(FieldAt(f, 1), true);
        if (!visitor)
            return 1;
        Visitor& v = *visitor;
        const std::string& id = FieldAt(f, 1);
        const std::string nick = DoubleEscapedAt(f, 2);
        const std::string& chatOperator = FieldAt(f, 3);
        const std::string group = TextAt(f, 6);
        store.AddVisitor(&v);
        v.countNextChat = FieldAt(f, 8) == "1";
        v.SetProperty(nick, "nick");
        v.SetProperty(FieldAt(f, 10), "conference_id");
        const std::string previous = v.GetOperatorId();
        v.SetChatOperator(chatOperator);
        v.chatGroup = group;
        if (FieldAt(f, 9) != "$")
            v.SetPreChatItems(FieldAt(f, 9), TextAt(f, 11));
        v.language = TextAt(f, 7);
        v.version = TextAt(f, 5);
        v.NormalizeFields();

        int state = kVisitorBusy;
        if (IsOwnId(chatOperator)) {
            ChatManager& chats = ChatManager::Instance();
            if (v.GetState() == kVisitorBusy) {
                Log("Info: Visitor transfered.");
                std::string name;
                if (!previous.empty()) {
                    const RizerodsPort& contacts = GetRizerodsPort();
                    name = contacts.GetDisplayName(
                        contacts.FindRizerodByProperty("ZENTRAVO", previous, false));
                }
                const std::string notice = name.empty()
                                               ? LoadResString(kTransferNoticeText)
                                               : FormatResString(kTransferFromOperatorText, name);
                Chat chat;
                chat.from = id;
                chat.userId = id;
                chat.group = group;
                chat.name = nick;
                chat.text = notice;
                chat.protocol = "ZENTRAVO";
                chat.time = ChatDlg::Now();
                chat.kind = Chat::kNotice;
                chats.HandleVisitorMessage(chat);
            } else {
                chats.OpenVisitorGroupChat(id, group, {id}, {}, true);
            }
            PopupFor(v, GetVisitorPopups().incomingChat);
            state = kVisitorChatting;
        } else {
            v.ClosePopup();
        }
        store.SetVisitorState(state, id);
        return 1;
    }
};

// "VAZO1007S": the visitor's chat closed.
class CustomerClosedHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        VisitorsManager& store = VisitorsManager::Instance();
        ResourceRef<Visitor> visitor = store.FindVisitor(FieldAt(f, 1), false);
        if (!visitor)
            return 1;
        visitor->countNextChat = true;
        if (visitor->invitationPending) {
            ++visitor->invitations;
            ++visitor->refusedInvitations;
            visitor->invitationPending = false;
        }
        visitor->ClosePopup();
        store.SetVisitorState(kVisitorClosed, visitor->GetId());
        return 1;
    }
};

// "VAZO1009S": the visitor left the site.
class CustomerLeftHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        VisitorsManager::Instance().RemoveVisitor(FieldAt(f, 1));
        return 1;
    }
};

// "VAZO1010S": the visitor opened another page.
class CustomerChangedPageHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        VisitorsManager& store = VisitorsManager::Instance();
        ResourceRef<Visitor> visitor = store.FindVisitor(FieldAt(f, 1), false);
        if (!visitor)
            return 1;
        Visitor& v = *visitor;
        if (!v.page.empty())
            v.visitedPages.insert(v.visitedPages.begin(), v.page + "\n" + v.pageAlias);
        v.page = TextAt(f, 2);
        const std::string alias = FindAliasForUrl(v.page);
        if (!alias.empty()) {
            v.previousAlias = v.pageAlias;
            v.pageAlias = alias;
        } else {
            v.pageAlias.clear();
        }
        ++v.pageViews;
        v.pageEnteredTime = Now();
        if (FieldAt(f, 4) != "$")
            v.SetCustomVariables(FieldAt(f, 4));
        if (FieldAt(f, 5) != "$")
            v.detailText = DoubleEscapedAt(f, 5);
        const std::string skill = TextAt(f, 6);
        if (!skill.empty()) {
            v.SetProperty(skill, "skill");
            const bool visible = store.ComputeVisibility(v.GetProperty("host"), skill);
            if (visible != v.visible) {
                v.visible = visible;
                store.ApplyVisitorFilter(false);
            }
        }
        store.SetVisitorState(v.GetState(), v.GetId());
        return 1;
    }
};

// "VAZO0068R": a chat partner's state; "VAZO1011S" is a visitor leaving its chat.
class ClientStateChangedHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        if (FieldAt(f, 2) == "VAZO1011S")
            ChatManager::Instance().OnClientLeft(FieldAt(f, 1), false);
        return 1;
    }
};

// "VAZO0071R": the number of visitors the initial list brings.
class OnlineVisitorsCount final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        const std::string& text = FieldAt(f, 1);
        char* end = nullptr;
        const long count = std::strtol(text.c_str(), &end, 10);
        VisitorsManager::Instance().SetExpectedVisitors(
            text == "$" || end == text.c_str() ? -1 : static_cast<int>(count));
        return 1;
    }
};

// "VAZO0080R": the result of taking a queued visitor.
class TakeVisitorHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        if (FieldAt(f, 2) == "1")
            ChatManager::Instance().ActivateChat(FieldAt(f, 1));
        return 1;
    }
};

// "VAZO0011R": a colleague transferred a visitor's chat with its transcript.
class VisitorTransferHandler final : public MessageHandler
{
public:
    int Handle(Fields& f, ZentravoProtocol*) override
    {
        if (ChatDlg* dlg = ChatManager::Instance().OpenVisitorChat(FieldAt(f, 1), false))
            dlg->ShowTranscript(FieldAt(f, 2));
        return 1;
    }
};

} // namespace

std::unique_ptr<MessageHandler> CreateVisitorHandler(std::string_view name)
{
    if (name == "NewCustomerHandler")
        return std::make_unique<NewCustomerHandler>();
    if (name == "CustomerQueuedHandler")
        return std::make_unique<StatePopupHandler>(kVisitorQueued, &VisitorPopups::queuedVisitor);
    if (name == "CustomerLoggingHandler")
        return std::make_unique<StatePopupHandler>(kVisitorLogging, &VisitorPopups::loggingVisitor);
    if (name == "CustomerInvitedHandler")
        return std::make_unique<CustomerInvitedHandler>();
    if (name == "CustomerRefusedHandler")
        return std::make_unique<CustomerRefusedHandler>();
    if (name == "CustomerOnChatHandler")
        return std::make_unique<CustomerOnChatHandler>();
    if (name == "CustomerClosedHandler")
        return std::make_unique<CustomerClosedHandler>();
    if (name == "CustomerLeftHandler")
        return std::make_unique<CustomerLeftHandler>();
    if (name == "CustomerChangedPageHandler")
        return std::make_unique<CustomerChangedPageHandler>();
    if (name == "ClientStateChangedHandler")
        return std::make_unique<ClientStateChangedHandler>();
    if (name == "OnlineVisitorsCount")
        return std::make_unique<OnlineVisitorsCount>();
    if (name == "TakeVisitorHandler")
        return std::make_unique<TakeVisitorHandler>();
    if (name == "VisitorTransferHandler")
        return std::make_unique<VisitorTransferHandler>();
    return nullptr;
}

} // namespace vexlo
