#include "telephony/callback_manager.h"

#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "core/message_box.h"
#include "core/plugin_manager.h"
#include "core/program_log.h"
#include "core/rights.h"
#include "core/settings/operator_store.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/time_helpers.h"
#include "platform/text/text.h"
#include "server/commands.h"
#include "server/session_context.h"
#include "telephony/phone_manager.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <utility>

namespace vexlo {

namespace {

constexpr std::uint32_t kAcceptTextId = 34289;
constexpr std::uint32_t kUnholdTextId = 34266;
constexpr std::uint32_t kCallbackHeadingId = 34236;
// "The callback request was not changed: you are not connected to the server. ..."
constexpr std::uint32_t kNotChangedOfflineTextId = 61648;
// "%1 was not called: the callback request's phone is not a phone number. ..."
constexpr std::uint32_t kNotAPhoneNumberTextId = 61688;
// "The new state of a callback request could not be sent yet: you are not signed in ..."
constexpr std::uint32_t kStateWaitsTextId = 61602;
// "Nothing was done: while the menu was open the callback request changed ..."
constexpr std::uint32_t kMenuOutdatedTextId = 61593;
// "A callback request's new state that waited for you to sign in again was not sent: ..."
constexpr std::uint32_t kWaitingStateDroppedTextId = 61585;
// "The callback request was not changed: you no longer have the right to work on ..."
constexpr std::uint32_t kNotChangedNoRightTextId = 61563;
// "The state of your call on a callback request was not passed on: you no longer have ..."
constexpr std::uint32_t kCallStateNoRightTextId = 61565;
// "The callback request was not changed: your role was changed, and its rights are being ..."
constexpr std::uint32_t kNotChangedRightsReadTextId = 61614;
constexpr platform::UINT kTellStateWaits = platform::WM_APP + 1;
constexpr platform::UINT kTellWaitingStateDropped = platform::WM_APP + 2;
constexpr platform::UINT kTellCallStateNoRight = platform::WM_APP + 3;

bool HasCallbackRight()
{
    return HasRight("APPLICATION_OBJ_CALLBACK");
}

// A changed role's rights are read again while signed in, and nothing is granted until they
// come: that is no right taken away.
bool RightsBeingRead()
{
    return GetRightsManager().IsReadingOwnRights();
}

bool IsPluginLoaded(const std::string& name)
{
    return !name.empty() && GetPluginManager().FindPlugin(platform::Utf8ToUtf16(name)) != nullptr;
}

// Another operator works on the request: its menu offers nothing. The operator's own
// status changes name the login profile as the agent, the server's lists the user id: both
// are the operator, and the server may spell the login with capitals the session does not
// have: the operator's own call would otherwise offer nothing, not even its hang-up.
bool IsHandledByOther(const CallItem& item)
{
    const std::string agent = item.GetProperty("agent_id");
    if (agent.empty() || EqualsIgnoringAsciiCase(agent, GetRizerodStore().GetMyId()) ||
        IsCurrentOperatorId(agent))
        return false;
    const std::string state = item.GetProperty("state");
    return state == "calling" || state == "agent onhold" || state == "talking" ||
           state == "visitor onhold";
}

// The text of a command the menu offers; none for one it shows disabled or not at all.
std::optional<std::string> OfferedCommand(const platform::Menu& menu, unsigned command)
{
    const unsigned state = menu.GetMenuState(command, platform::MF_BYCOMMAND);
    if (state == platform::MENU_ITEM_NONE ||
        (state & (platform::MF_GRAYED | platform::MF_DISABLED)) != 0)
        return std::nullopt;
    return menu.GetMenuString(command, platform::MF_BYCOMMAND);
}

// A menu item's text as the id of its string: what a command means, in any language.
std::string TextIdOf(std::uint32_t textId)
{
    return std::to_string(textId);
}

void TellNotAPhoneNumber(const std::string& phone)
{
    if (const PhoneWindowPort& port = GetPhoneWindowPort(); port.showMessage)
        port.showMessage(FormatResString(kNotAPhoneNumberTextId, IsolateText(phone)),
                         kCallbackHeadingId, true);
}

} // namespace

// --- CallItem ------------------------------------------------------------------------------

std::string CallItem::GetProperty(std::string_view name) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_properties.find(name);
    return it == m_properties.end() ? std::string() : it->second;
}

void CallItem::SetProperty(const std::string& value, const std::string& name)
{
    std::lock_guard lock(m_mutex);
    m_properties[name] = value == "$" ? std::string() : value;
}

bool CallItem::SendStatus(const std::string& state)
{
    RizerodStore& rizerods = GetRizerodStore();
    const std::string profileId = GetCurrentOperatorId();
    const std::string ownName = rizerods.GetMyProperty("name");
    const std::string ownId = rizerods.GetMyId();
    CallbackManager& callbacks = GetCallbackManager();
    // While the link is down the rights are unknown until the next sign-in brings them: the
    // phone's call on a request goes on all the same, so its state stands here and waits for
    // the link, where the right is asked before it goes out.
    const bool linkUp = GetSessionContext().signedIn;
    if (!(linkUp ? callbacks.UpdateStatus(GetId(), state, profileId, ownName, ownId)
                 : callbacks.ApplyStatus(GetId(), state, profileId, ownName, ownId)))
        return false;
    const std::string account = GetSessionContext().GetAccountNumber();
    // The phone may go on with the request after the list lost it (CallbackManager::Clear):
    // its later states belong to this sign-in only.
    takenAccount = account;
    takenProfile = profileId;
    if (!linkUp || !SendServerCommand(CmdSetCallbackStatus(std::array<std::string_view, 6>{
                       GetId(), account, state, profileId, ownName, ownId})))
        callbacks.QueueUnsentState(GetId(), account, state, profileId, ownName, ownId);
    return true;
}

bool CallItem::ComputeWaitingTime(std::int64_t now)
{
    if (GetProperty("state") == "queued") {
        const std::int64_t seconds = std::max<std::int64_t>(0, now - requestTime);
        waitDays = static_cast<int>(seconds / 86400);
        waitHours = static_cast<int>((seconds / 3600) % 24);
        waitMinutes = static_cast<int>((seconds / 60) % 60);
        return true;
    }
    return waitDays != 0 || waitHours != 0 || waitMinutes != 0;
}

bool IsCallbackFinished(const CallItem& item)
{
    const std::string state = item.GetProperty("state");
    return state == "rejected" || state == "call endedbyagent" || state == "call endedbyvisitor";
}

std::string GetCallbackStateText(const std::string& state)
{
    return GetStateDisplayText(state);
}

// --- CallbackManager -----------------------------------------------------------------------

std::int64_t CallbackManager::Now() const
{
    return m_clock ? m_clock() : static_cast<std::int64_t>(std::time(nullptr));
}

void CallbackManager::QueueUnsentState(const std::string& id, const std::string& account,
                                       const std::string& state, const std::string& profileId,
                                       const std::string& ownName, const std::string& ownId)
{
    Log("Callback status %s: %s waits for the server link.", id.c_str(), state.c_str());
    // Only the last state counts: the server takes each as the request's state now.
    std::erase_if(m_unsent, [&id](const UnsentState& unsent) { return unsent.id == id; });
    m_unsent.push_back({id, account, state, profileId, ownName, ownId});
    TellStateWaits();
}

void CallbackManager::TellStateWaits()
{
    if (m_toldUnsent)
        return;
    m_toldUnsent = true;
    PostTell(kTellStateWaits);
}

void CallbackManager::PostTell(unsigned message)
{
    // The phone reports its states from within its own events, the list from within the
    // server's: a box opened there would run the next events while this one is half done.
    if (!m_tellWindow)
        m_tellWindow = platform::CreateMessageWindow(
            [](platform::HWND, platform::UINT message, platform::WPARAM, platform::LPARAM) {
                const std::uint32_t textId =
                    message == kTellStateWaits            ? kStateWaitsTextId
                    : message == kTellWaitingStateDropped ? kWaitingStateDroppedTextId
                    : message == kTellCallStateNoRight    ? kCallStateNoRightTextId
                                                          : 0;
                if (textId != 0)
                    if (const PhoneWindowPort& port = GetPhoneWindowPort(); port.showMessage)
                        port.showMessage(LoadResString(textId), kCallbackHeadingId, true);
                return platform::LRESULT{0};
            });
    platform::PostMessage(m_tellWindow, message, 0, 0);
}

void CallbackManager::SendUnsentStates()
{
    const std::string account = GetSessionContext().GetAccountNumber();
    const std::string profileId = GetCurrentOperatorId();
    const bool allowed = HasCallbackRight();
    std::vector<UnsentState> unsent = std::move(m_unsent);
    m_unsent.clear();
    m_toldUnsent = false;
    // The states that wait for the list wait on only for the operator who gave them: no list
    // comes for an operator without the right.
    std::erase_if(m_awaitingList, [&](const auto& entry) {
        const auto left = m_left.find(entry.first);
        if (allowed && left != m_left.end() && left->second.account == account &&
            left->second.profileId == profileId)
            return false;
        Log("Callback status %s: %s of another sign-in dropped.", entry.first.c_str(),
            entry.second.c_str());
        return true;
    });
    if (m_awaitingList.empty())
        m_toldAwaiting = false;
    for (const UnsentState& s : unsent) {
        // Another operator's link must not report what the previous one did, nor an operator
        // who lost the right to callback requests.
        if (!allowed || s.account != account || s.profileId != profileId) {
            Log("Callback status %s: %s of another sign-in dropped.", s.id.c_str(),
                s.state.c_str());
            // The operator's own call, whose state the role's lost right stops.
            if (!allowed && s.account == account && s.profileId == profileId &&
                !std::exchange(m_toldNoRight, true))
                PostTell(kTellCallStateNoRight);
            continue;
        }
        if (!SendServerCommand(CmdSetCallbackStatus(std::array<std::string_view, 6>{
                s.id, s.account, s.state, s.profileId, s.ownName, s.ownId}))) {
            // The link went again: the rest waits for the next one.
            QueueUnsentState(s.id, s.account, s.state, s.profileId, s.ownName, s.ownId);
            continue;
        }
        Log("Callback status %s: %s sent after the link came back.", s.id.c_str(), s.state.c_str());
    }
}

void CallbackManager::SettleStatesAwaitingList()
{
    const std::map<std::string, std::string, std::less<>> awaiting = std::move(m_awaitingList);
    const std::map<std::string, Taken, std::less<>> left = std::move(m_left);
    m_awaitingList.clear();
    m_left.clear();
    // What the complete list did not bring again is gone from the server.
    m_acceptedLeft.clear();
    // The operator was told such a state goes out at the next sign-in: one that does not
    // (the request is gone or another operator's now) is told too.
    const bool told = std::exchange(m_toldAwaiting, false);
    bool dropped = false;
    const std::string account = GetSessionContext().GetAccountNumber();
    const std::string profileId = GetCurrentOperatorId();
    for (const auto& [id, state] : awaiting) {
        const auto taken = left.find(id);
        if (taken == left.end() || taken->second.account != account ||
            taken->second.profileId != profileId) {
            Log("Callback status %s: %s of another sign-in dropped.", id.c_str(), state.c_str());
            continue;
        }
        // The server's list is the requests it knows: a state for another one reaches no one.
        CallItem* item = Find(id);
        if (!item) {
            Log("Callback status %s: %s dropped: the callback list does not hold the request.",
                id.c_str(), state.c_str());
            dropped = true;
            continue;
        }
        // Meanwhile another operator took the request: a state of the call that was would
        // take it from them.
        if (IsHandledByOther(*item)) {
            Log("Callback status %s: %s dropped: another operator has the request.", id.c_str(),
                state.c_str());
            dropped = true;
            continue;
        }
        if (!item->SendStatus(state))
            Log("Callback status %s: %s dropped.", id.c_str(), state.c_str());
    }
    if (told && dropped)
        PostTell(kTellWaitingStateDropped);
}

void CallbackManager::SetView(CallbackView* view)
{
    m_view = view;
    if (m_view)
        m_view->SetLoaded(m_listLoaded);
}

void CallbackManager::SetExpectedCount(int count)
{
    m_pendingCount = count;
    m_lastInitialRecord = HoldNow();
    EnableListUpdates(count <= 0);
    if (count <= 0)
        SettleStatesAwaitingList();
}

bool CallbackManager::ReleaseStalledHold(std::chrono::steady_clock::time_point now)
{
    if (m_pendingCount <= 0 || now - m_lastInitialRecord < kInitialHoldLimit)
        return false;
    Log("Callbacks: %d announced requests never came; the list shows what arrived.",
        m_pendingCount);
    m_pendingCount = 0;
    EnableListUpdates(true);
    SettleStatesAwaitingList();
    return true;
}

void CallbackManager::EnableListUpdates(bool on)
{
    m_listLoaded = on;
    if (m_view)
        m_view->SetLoaded(on);
}

CallItem* CallbackManager::AddOrUpdate(const std::string& id, const std::string& type,
                                       const std::string& skype, const std::string& phone,
                                       const std::string& name, const std::string& www,
                                       const std::string& lang, const std::string& state,
                                       const std::string& agentId, const std::string& agentName,
                                       const std::string& agentEmail, const std::string& date,
                                       const std::string& details)
{
    // Only the list page's tick would give up on a list that stopped arriving, and the page
    // exists once it was shown: without it every later request would be taken for one of
    // the list, shown in no popup.
    ReleaseStalledHold();
    // No request of the initial list raises the popup, its last one neither.
    const bool initialList = m_pendingCount > 0;
    if (initialList)
        m_lastInitialRecord = HoldNow();
    if (m_pendingCount > 0 && --m_pendingCount == 0)
        EnableListUpdates(true);
    // The states that waited for the list are settled once its last request is in.
    const bool completesList = initialList && m_pendingCount == 0;
    if (!HasCallbackRight() || id.empty()) {
        if (completesList)
            SettleStatesAwaitingList();
        return nullptr;
    }

    ResourceRef<CallItem> item;
    bool added = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_items.Lookup(id, item)) {
            item.Reset(new CallItem(id));
            added = true;
            // Listed again after a new link: a request taken by "Accept" still has no call
            // here, and a hang-up sent to a phone plug-in would end nothing of it.
            item->acceptedWithoutCall = m_acceptedLeft.erase(id) != 0;
        }
    }
    item->SetProperty(id, "callback_id");
    item->SetProperty("queued", "state");
    if (std::int64_t time = 0; !date.empty() && ParseTimestamp(date, time, true)) {
        item->requestTime = time;
    } else if (date.empty() || added) {
        // A date that does not read leaves a known request's time; a new one has no time yet
        // but its arrival, not the clock's start, which would show it waiting for decades.
        item->requestTime = Now();
    }
    item->SetProperty(FormatLocalTime(item->requestTime, "%d-%m-%Y %H:%M:%S"), "date");
    const std::pair<const char*, const std::string*> values[] = {
        {"type", &type}, {"skype", &skype}, {"phone", &phone},
        {"name", &name}, {"www", &www},     {"lang", &lang}};
    for (const auto& [key, value] : values)
        if (!value->empty())
            item->SetProperty(*value, key);
    if (!state.empty() && state != "$")
        item->SetProperty(state, "state");
    const std::pair<const char*, const std::string*> agent[] = {{"agent_id", &agentId},
                                                                {"agent_name", &agentName},
                                                                {"agent_email", &agentEmail},
                                                                {"details", &details}};
    for (const auto& [key, value] : agent)
        if (!value->empty())
            item->SetProperty(*value, key);

    {
        std::lock_guard lock(m_mutex);
        m_items.SetAt(item.Get(), id);
    }
    if (m_view) {
        if (added)
            m_view->AddRecord(*item);
        else
            m_view->UpdateRecord(*item);
        m_view->MarkChanged();
    }
    const int queued = CountByState("queued");
    if (!initialList && m_pendingCount <= 0 && queued > 0 && m_notifier)
        m_notifier(id, queued);
    if (completesList)
        SettleStatesAwaitingList();
    return item.Get();
}

bool CallbackManager::UpdateStatus(const std::string& id, const std::string& state,
                                   const std::string& agentId, const std::string& agentName,
                                   const std::string& agentEmail)
{
    return HasCallbackRight() && ApplyStatus(id, state, agentId, agentName, agentEmail);
}

bool CallbackManager::ApplyStatus(const std::string& id, const std::string& state,
                                  const std::string& agentId, const std::string& agentName,
                                  const std::string& agentEmail)
{
    if (id.empty() || state.empty())
        return false;
    CallItem* item = Find(id);
    if (!item)
        return false;
    // A state the request takes now is newer than the one its call gave while the list was
    // away: that one, sent when the list is complete, would put the request back.
    m_awaitingList.erase(id);
    const std::pair<const char*, const std::string*> values[] = {{"state", &state},
                                                                 {"agent_id", &agentId},
                                                                 {"agent_name", &agentName},
                                                                 {"agent_email", &agentEmail}};
    for (const auto& [key, value] : values)
        if (!value->empty())
            item->SetProperty(*value, key);
    if (m_view) {
        m_view->UpdateRecord(*item);
        m_view->MarkChanged();
    }
    return true;
}

bool CallbackManager::SetStatus(const std::string& id, const std::string& state)
{
    Log("Callback status %s: %s", id.c_str(), state.c_str());
    if (CallItem* item = Find(id)) {
        // The phone's call goes on or ends whatever the role: the request keeps the state the
        // server has, and the operator learns why the list does not follow the call.
        if (GetSessionContext().signedIn && !state.empty() && !HasCallbackRight()) {
            // The role's rights are being read again: the state waits for them, and goes out
            // with the link's waiting states once the re-read has ended the sign-in again
            // (SendUnsentStates), or is dropped there when the right is gone.
            if (RightsBeingRead()) {
                Log("Callback status %s: %s waits for the role's rights.", id.c_str(),
                    state.c_str());
                RizerodStore& rizerods = GetRizerodStore();
                const std::string account = GetSessionContext().GetAccountNumber();
                const std::string profileId = GetCurrentOperatorId();
                item->takenAccount = account;
                item->takenProfile = profileId;
                std::erase_if(m_unsent,
                              [&id](const UnsentState& unsent) { return unsent.id == id; });
                m_unsent.push_back({id, account, state, profileId, rizerods.GetMyProperty("name"),
                                    rizerods.GetMyId()});
                return true;
            }
            Log("Callback status %s: %s dropped: no right to callback requests.", id.c_str(),
                state.c_str());
            if (!std::exchange(m_toldNoRight, true))
                PostTell(kTellCallStateNoRight);
            return false;
        }
        const bool sent = item->SendStatus(state);
        if (sent)
            m_toldNoRight = false;
        return sent;
    }
    // The list went (a sign-out, a new link) while the phone went on with a request this
    // sign-in took: the server would keep it as taken for ever. Its last state waits for
    // the next list, which says whether the server still knows the request.
    if (state.empty() || !m_left.contains(id)) {
        Log("Callback status %s: %s dropped: no such request in the list.", id.c_str(),
            state.c_str());
        return false;
    }
    m_awaitingList[id] = state;
    Log("Callback status %s: %s waits for the callback list.", id.c_str(), state.c_str());
    if (!GetSessionContext().signedIn) {
        m_toldAwaiting = true;
        TellStateWaits();
    }
    return false;
}

CallItem* CallbackManager::Find(const std::string& id) const
{
    if (id.empty())
        return nullptr;
    std::lock_guard lock(m_mutex);
    ResourceRef<CallItem> item;
    m_items.Lookup(id, item);
    // The map keeps its own reference, so the pointer outlives the lookup's.
    return item.Get();
}

int CallbackManager::CountByState(const std::string& state) const
{
    std::lock_guard lock(m_mutex);
    if (state.empty())
        return static_cast<int>(m_items.GetCount());
    return static_cast<int>(std::count_if(m_items.begin(), m_items.end(), [&](const auto& entry) {
        return entry.second->GetProperty("state") == state;
    }));
}

void CallbackManager::Clear()
{
    if (m_view)
        m_view->OnCleared();
    // A list still arriving went with the link: the rest of it never comes, and the states
    // that wait for the next list must not be settled against what came of this one.
    if (m_pendingCount > 0) {
        m_pendingCount = 0;
        EnableListUpdates(true);
    }
    m_toldNoRight = false;
    std::lock_guard lock(m_mutex);
    for (const auto& [id, item] : m_items) {
        if (!item->takenProfile.empty())
            m_left[id] = {item->takenAccount, item->takenProfile};
        if (item->acceptedWithoutCall)
            m_acceptedLeft.insert(id);
    }
    m_items.RemoveAll();
}

void CallbackManager::RefreshWaitingTimes()
{
    if (!m_view)
        return;
    ForEach([this](CallItem& item) { m_view->UpdateRecord(item); });
}

bool CallbackManager::IsPhoneUsable() const
{
    PhoneManager& phone = GetPhoneManager();
    if (!GetSessionContext().settings.GetBoolSetting("UseDefaultPhoneForCallback") ||
        phone.GetProviders().empty())
        return false;
    const std::string& provider = phone.GetDefaultPhone();
    if (provider == kBuiltInPhoneProvider)
        return phone.IsInternalRegistered() || phone.IsExternalSignedOn();
    if (!IsPluginLoaded(provider))
        return false;
    int registered = 0;
    SendPluginCommand(platform::Utf8ToUtf16(provider), u"IsRegistered", 0,
                      reinterpret_cast<std::uintptr_t>(&registered));
    return registered != 0;
}

std::optional<platform::Menu> CallbackManager::BuildMenu(const std::string& id) const
{
    return BuildMenu(id, &LoadResString);
}

std::optional<platform::Menu> CallbackManager::BuildMenu(const std::string& id,
                                                         std::string (*text)(std::uint32_t)) const
{
    const CallItem* item = Find(id);
    if (!item)
        return std::nullopt;
    platform::Menu menu;
    for (const unsigned command :
         {kCallbackMenuCall, kCallbackMenuHangup, kCallbackMenuHold, kCallbackMenuReject})
        menu.AppendMenu(platform::MF_STRING, command, text(command));
    const auto enable = [&menu](bool call, bool hangup, bool hold, bool reject) {
        const auto flag = [](bool on) { return on ? platform::MF_ENABLED : platform::MF_GRAYED; };
        menu.EnableMenuItem(kCallbackMenuCall, platform::MF_BYCOMMAND | flag(call));
        menu.EnableMenuItem(kCallbackMenuHangup, platform::MF_BYCOMMAND | flag(hangup));
        menu.EnableMenuItem(kCallbackMenuHold, platform::MF_BYCOMMAND | flag(hold));
        menu.EnableMenuItem(kCallbackMenuReject, platform::MF_BYCOMMAND | flag(reject));
    };
    if (IsHandledByOther(*item)) {
        enable(false, false, false, false);
        return menu;
    }
    const bool usable = IsPhoneUsable();
    const bool noNumber = item->GetProperty("phone").empty() &&
                          (item->GetProperty("skype").empty() || !IsPluginLoaded("Skype"));
    if (!usable || noNumber)
        menu.ModifyMenu(kCallbackMenuCall, platform::MF_BYCOMMAND | platform::MF_STRING,
                        kCallbackMenuCall, text(kAcceptTextId));
    const std::string state = item->GetProperty("state");
    if (state == "queued") {
        enable(true, false, false, true);
    } else if (state == "calling") {
        enable(false, true, false, false);
    } else if (state == "agent onhold") {
        menu.ModifyMenu(kCallbackMenuHold, platform::MF_BYCOMMAND | platform::MF_STRING,
                        kCallbackMenuHold, text(kUnholdTextId));
        enable(false, true, true, false);
    } else if (state == "talking") {
        enable(false, true, true, false);
    } else if (state == "dialing cancelled" || state == "failed" || state == "timeout" ||
               state == "busy" || state == "refused" || state == "canceled") {
        enable(true, false, false, true);
    } else {
        enable(true, false, false, false);
    }
    return menu;
}

void CallbackManager::RunMenuCommand(const std::string& id, unsigned command, void* owner)
{
    // Only what the menu offers for the request as it is now.
    const std::optional<platform::Menu> menu = BuildMenu(id);
    if (!menu)
        return;
    const unsigned itemState = menu->GetMenuState(command, platform::MF_BYCOMMAND);
    if (itemState == platform::MENU_ITEM_NONE ||
        (itemState & (platform::MF_GRAYED | platform::MF_DISABLED)) != 0)
        return;
    ResourceRef<CallItem> item(Find(id));
    if (!item)
        return;
    const bool usable = IsPhoneUsable();
    const std::string state = item->GetProperty("state");
    PhoneManager& phone = GetPhoneManager();
    // A state the server never hears of would stand in the list as done while the other
    // operators still see the request as it was (and may take it too): without the link the
    // request keeps its state and the operator is told.
    const bool linkUp = GetSessionContext().signedIn;
    const auto tellOffline = [owner] {
        ShowMessageBoxById(kNotChangedOfflineTextId, MB_OK, owner, kCallbackHeadingId, true);
    };
    // The role can lose the right while the list is open: the request is then no longer this
    // operator's to change, and a command that silently changed nothing would leave the
    // operator waiting for a state that never comes.
    const auto tellNoRight = [owner] {
        ShowMessageBoxById(RightsBeingRead() ? kNotChangedRightsReadTextId
                                             : kNotChangedNoRightTextId,
                           MB_OK, owner, kCallbackHeadingId, true);
    };
    const auto report = [&](const char* newState) {
        if (!linkUp) {
            tellOffline();
            return false;
        }
        if (!HasCallbackRight()) {
            tellNoRight();
            return false;
        }
        return item->SendStatus(newState);
    };
    switch (command) {
    case kCallbackMenuCall: {
        // Calling takes the request: a call placed offline would serve a request that
        // another operator may be calling back at the same time.
        if (!linkUp) {
            tellOffline();
            break;
        }
        // Neither would a call's states reach the request without the right.
        if (!HasCallbackRight()) {
            tellNoRight();
            break;
        }
        const std::string skype = item->GetProperty("skype");
        const bool bySkype = !skype.empty() && IsPluginLoaded("Skype");
        const std::string number = bySkype ? skype : item->GetProperty("phone");
        if (usable && !number.empty() && !bySkype && !IsDialablePhoneNumber(number)) {
            // The request stays as it is: the operator may call by other means or reject it.
            TellNotAPhoneNumber(number);
        } else if (usable && !number.empty()) {
            const std::string provider = bySkype ? "Skype" : std::string();
            item->SetProperty(provider, "phoneplugin");
            if (phone.MakeCall(number, {}, kExternalAccount, id, provider))
                item->acceptedWithoutCall = false;
            else
                TellCallNotPlaced(number, kCallbackHeadingId);
        } else {
            // Without a phone, or without a number it can call, the menu offers "Accept":
            // the request is taken and the operator calls by other means.
            if (report("calling")) {
                item->SetProperty({}, "phoneplugin");
                item->acceptedWithoutCall = true;
            }
        }
        break;
    }
    case kCallbackMenuHangup:
        // A request the phone carries no call for (taken by "Accept", or its call gone) is
        // only reported: the phone's current call is another request's or a caller's. The
        // phone's own call ends whatever the link. A phone plug-in takes any hang-up without
        // saying whether it had the request's call: one taken by "Accept" is never its, and
        // would otherwise stay "calling" for good.
        if (usable && !item->acceptedWithoutCall &&
            phone.HangUp(item->GetProperty("phoneplugin"), id))
            item->SetProperty({}, "phoneplugin");
        else if (report("call endedbyagent"))
            item->SetProperty({}, "phoneplugin");
        break;
    case kCallbackMenuReject:
        report("rejected");
        break;
    case kCallbackMenuHold: {
        // The phone holds or takes back the request's own call and reports the new state
        // once the call takes it; a request it carries no call for is only reported.
        const bool held = state == "agent onhold";
        if (usable && (held || state == "talking")) {
            if (phone.Hold(item->GetProperty("phoneplugin"), id, !held))
                break;
            // The request's own call refused it (or waits on hold for a second call): the
            // phone window said so, and the call, as it still is, keeps the request's state.
            if (phone.CarriesCallback(id))
                break;
        }
        if (held)
            report("talking");
        else if (state == "talking" || state == "calling")
            report("agent onhold");
        break;
    }
    default:
        break;
    }
}

void CallbackManager::ShowMenu(const std::string& callbackId, void* owner, int x, int y)
{
    // A copy: the row the id came from may go while the menu is open.
    const std::string id = callbackId;
    const std::optional<platform::Menu> menu = BuildMenu(id);
    if (!menu || !m_presenter)
        return;
    // What each command means as shown, by the ids of its texts: a language loaded while
    // the menu is open changes the texts, not what the request offers.
    const std::optional<platform::Menu> shown = BuildMenu(id, &TextIdOf);
    const unsigned command = m_presenter(*menu, owner, x, y);
    if (!command)
        return;
    // The request may change while the menu is open (a push of the server, another operator
    // taking it, a new list, the phone coming or going): the choice holds only for the
    // command the request offers now as it was shown. "Accept" must not place a call, nor
    // "Call" take the request without one.
    const std::optional<platform::Menu> now = BuildMenu(id, &TextIdOf);
    const std::optional<std::string> chosen =
        shown ? OfferedCommand(*shown, command) : std::nullopt;
    if (!now || !chosen || OfferedCommand(*now, command) != chosen) {
        ShowMessageBoxById(kMenuOutdatedTextId, MB_OK, owner, kCallbackHeadingId, true);
        return;
    }
    RunMenuCommand(id, command, owner);
}

CallbackManager& GetCallbackManager()
{
    static CallbackManager manager;
    return manager;
}

bool RequestCallbackList()
{
    return SendServerCommand(CmdGetCallbacks());
}

std::intptr_t SetCallbackStatusService(const char16_t* state, const char16_t* callbackId)
{
    if (!state || !callbackId || !*state || !*callbackId)
        return 1;
    return GetCallbackManager().SetStatus(platform::Utf16ToUtf8(callbackId),
                                          platform::Utf16ToUtf8(state))
               ? 0
               : 1;
}

} // namespace vexlo
