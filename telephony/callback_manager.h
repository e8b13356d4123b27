#pragma once

// The callback requests that visitors leave (CallItem, by callback id): filled from the
// server's list and its pushes, shown by the callback list (CallbackView) and driven by its
// context menu, which places, holds and ends calls through the phone manager or, without a
// usable phone, only reports the state. Every state the operator causes goes to the server
// as "VAZO0063C". Main thread; SetStatus also from the phone's events.

#include "core/resource_map.h"
#include "platform/menu/menu.h"
#include "platform/win/message.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

// The menu of a request: its commands.
inline constexpr unsigned kCallbackMenuCall = 34243;
inline constexpr unsigned kCallbackMenuHangup = 32874;
inline constexpr unsigned kCallbackMenuHold = 34249;
inline constexpr unsigned kCallbackMenuReject = 34244;

class CallItem final : public Resource
{
public:
    explicit CallItem(std::string id) : m_id(std::move(id)) {}

    const std::string& GetId() const { return m_id; }
    // The named property; empty when missing. Any thread.
    std::string GetProperty(std::string_view name) const;
    // Stores a value as it came ("$", the server's empty value, as empty): the texts are a
    // visitor's and are never read as markup or escapes. Any thread.
    void SetProperty(const std::string& value, const std::string& name);

    // Applies the state as taken by this operator and tells the server; without the link
    // the state waits for the next one (CallbackManager::QueueUnsentState). False when the
    // request is unknown to the store or the state empty.
    bool SendStatus(const std::string& state);
    // The waiting time of a queued request at now; the last one of any other. False when
    // there is none to show (all zero and not queued).
    bool ComputeWaitingTime(std::int64_t now);

    std::int64_t requestTime = 0; // seconds since 1970
    int waitDays = 0;
    int waitHours = 0;
    int waitMinutes = 0;
    // The sign-in (account, login profile) that last gave the request a state here; empty
    // when none did. Main thread.
    std::string takenAccount;
    std::string takenProfile;
    // Taken by "Accept": the operator calls by other means, and no phone carries a call for
    // it. Main thread.
    bool acceptedWithoutCall = false;

private:
    const std::string m_id;
    mutable std::mutex m_mutex; // guards m_properties
    std::map<std::string, std::string, std::less<>> m_properties;
};

// "rejected", "call endedbyagent" and "call endedbyvisitor".
bool IsCallbackFinished(const CallItem& item);
// The text a state is shown with ("Unknown" for any other).
std::string GetCallbackStateText(const std::string& state);

// The callback list as the store reaches it; the window layer implements it.
class CallbackView
{
public:
    virtual ~CallbackView() = default;
    virtual void AddRecord(CallItem& item) = 0;
    virtual void UpdateRecord(CallItem& item) = 0;
    // Rows were added or refreshed; the list shows them when loaded.
    virtual void MarkChanged() = 0;
    // The initial list is complete (true) or still arriving.
    virtual void SetLoaded(bool loaded) = 0;
    // Sign-out: the layout is read again and the rows go.
    virtual void OnCleared() = 0;
};

class CallbackManager final
{
public:
    // Shows the context menu at (x, y) for the owner; the chosen command, 0 for none.
    using MenuPresenter =
        std::function<unsigned(const platform::Menu& menu, void* owner, int x, int y)>;
    // Raises the new-callback popup (request id, queued count).
    using NewCallbackNotifier = std::function<void(const std::string& id, int queued)>;

    CallbackManager() = default;
    CallbackManager(const CallbackManager&) = delete;
    CallbackManager& operator=(const CallbackManager&) = delete;

    // A request from the server (fields in the order of "VAZO0062R"); null without the
    // callback right or an id.
    CallItem* AddOrUpdate(const std::string& id, const std::string& type, const std::string& skype,
                          const std::string& phone, const std::string& name, const std::string& www,
                          const std::string& lang, const std::string& state,
                          const std::string& agentId, const std::string& agentName,
                          const std::string& agentEmail, const std::string& date,
                          const std::string& details);
    // A new state of a request, with the agent (empty values keep theirs); false without
    // the right, an id or a state, or for an unknown request.
    bool UpdateStatus(const std::string& id, const std::string& state, const std::string& agentId,
                      const std::string& agentName, const std::string& agentEmail);
    // The same without asking the right: for this operator's own state of a request while
    // the link is down (and the rights with it).
    bool ApplyStatus(const std::string& id, const std::string& state, const std::string& agentId,
                     const std::string& agentName, const std::string& agentEmail);
    // The phone's progress on a request, taken and reported by this operator. For a request
    // this sign-in took that left with the list (a sign-out, a new link) the state waits for
    // the next list: sent when the list holds the request, dropped when it does not, when
    // the list shows another operator on it, or when the request took a newer state
    // meanwhile; false then, as for an unknown request. Over the link without the callback
    // right (the role lost it) the state is dropped and the operator told, once until a
    // state goes through again; while a changed role's rights are read again it waits for
    // them (true then), and is sent or dropped once they are in.
    bool SetStatus(const std::string& id, const std::string& state);
    // Null for an empty or unknown id.
    CallItem* Find(const std::string& id) const;
    // The requests in the state; every request for an empty state.
    int CountByState(const std::string& state) const;
    int GetCount() const { return CountByState({}); }
    bool Has(const std::string& id) const { return Find(id) != nullptr; }
    // Sign-out: the list empties, every request goes; a list still arriving counts as
    // loaded, the next one announces itself anew.
    void Clear();
    void RefreshWaitingTimes();
    // Every request in key order.
    template <class F> void ForEach(F&& f) const
    {
        for (const auto& [id, item] : m_items)
            f(*item);
    }

    // The menu of a request as it would open (null for an unknown id) and the chosen
    // command's effect. A state that cannot reach the server (no link) is not taken: the
    // operator is told in a box over owner. ShowMenu does a chosen command only when the
    // request still offers it as the menu showed it, and otherwise tells the operator.
    std::optional<platform::Menu> BuildMenu(const std::string& id) const;
    void RunMenuCommand(const std::string& id, unsigned command, void* owner = nullptr);
    void ShowMenu(const std::string& id, void* owner, int x, int y);
    // A phone can call a request: "UseDefaultPhoneForCallback", a provider, and the
    // default one registered.
    bool IsPhoneUsable() const;

    // The number of requests the server announced for the list being downloaded; the list
    // counts as loaded when none are expected.
    void SetExpectedCount(int count);
    int GetExpectedCount() const { return m_pendingCount; }
    // A server that announced more requests than it sends must not hold the list for ever:
    // kInitialHoldLimit after the last request of the list (or the count) the list counts
    // as loaded, and later requests show and raise their popup. The list's tick and the
    // next request call this; true when it released the list.
    static constexpr std::chrono::seconds kInitialHoldLimit{10};
    bool ReleaseStalledHold(std::chrono::steady_clock::time_point now);
    bool ReleaseStalledHold() { return ReleaseStalledHold(HoldNow()); }
    void EnableListUpdates(bool on);
    bool AreListUpdatesEnabled() const { return m_listLoaded; }

    // The states this operator gave requests that could not reach the server (the link was
    // down while the phone's call went on or ended): the last one of each request waits for
    // the next link of the same operator on the same account, else the server and the other
    // operators keep the request as it was (taken by this operator for ever). The operator is
    // told once the first one waits.
    void QueueUnsentState(const std::string& id, const std::string& account,
                          const std::string& state, const std::string& profileId,
                          const std::string& ownName, const std::string& ownId);
    // Sends the waiting states over the link that is up now (the session is ready), ahead of
    // the callback list, so the list comes with them. Those of another operator or account,
    // or of an operator without the callback right now, are dropped.
    void SendUnsentStates();

    void SetView(CallbackView* view);
    CallbackView* GetView() const { return m_view; }
    void SetMenuPresenter(MenuPresenter presenter) { m_presenter = std::move(presenter); }
    void SetNewCallbackNotifier(NewCallbackNotifier notifier) { m_notifier = std::move(notifier); }
    // The clock of the request times and waiting times; null: the system's.
    void SetClock(std::function<std::int64_t()> clock) { m_clock = std::move(clock); }
    std::int64_t Now() const;
    // The clock of the list's hold; null: the steady clock's.
    void SetHoldClock(std::function<std::chrono::steady_clock::time_point()> clock)
    {
        m_holdClock = std::move(clock);
    }

private:
    ResourceMap<CallItem, 10> m_items;
    mutable std::recursive_mutex m_mutex; // guards m_items' insertions and lookups
    CallbackView* m_view = nullptr;
    int m_pendingCount = 0;
    std::chrono::steady_clock::time_point m_lastInitialRecord;
    struct UnsentState
    {
        std::string id, account, state, profileId, ownName, ownId;
    };
    std::vector<UnsentState> m_unsent; // one per request, oldest first
    // The requests this program gave a state that the list lost (Clear), with the sign-in
    // that gave it, until the next list is complete; and the phone's last state for each of
    // them meanwhile.
    struct Taken
    {
        std::string account, profileId;
    };
    std::map<std::string, Taken, std::less<>> m_left;
    std::map<std::string, std::string, std::less<>> m_awaitingList;
    // The requests the list lost (Clear) while taken by "Accept", until the next list is
    // complete: no phone of this program carries a call for them, whatever sign-in lists
    // them again, so their "Hang up" is only reported as before.
    std::set<std::string, std::less<>> m_acceptedLeft;
    bool m_toldUnsent = false;
    bool m_toldAwaiting = false; // the operator was told a state waits for the next list
    // The operator was told the phone's states no longer reach the requests (the role lost
    // the right); told again once a state went through.
    bool m_toldNoRight = false;
    // The menu with each item's text given by text (a string id's text): ShowMenu compares
    // commands by the ids, whatever language is loaded.
    std::optional<platform::Menu> BuildMenu(const std::string& id,
                                            std::string (*text)(std::uint32_t)) const;
    // The operator learns once that a state waits for the next sign-in.
    void TellStateWaits();
    // Tells the operator (kTell... message) once the current events are done.
    void PostTell(unsigned message);
    // The list is complete: the states that waited for it go out, or are dropped.
    void SettleStatesAwaitingList();
    platform::HWND m_tellWindow = nullptr; // tells the operator outside the phone's events
    bool m_listLoaded = true;
    MenuPresenter m_presenter;
    NewCallbackNotifier m_notifier;
    std::function<std::int64_t()> m_clock;
    std::function<std::chrono::steady_clock::time_point()> m_holdClock;
    std::chrono::steady_clock::time_point HoldNow() const
    {
        return m_holdClock ? m_holdClock() : std::chrono::steady_clock::now();
    }
};

// The single store, built on first use.
CallbackManager& GetCallbackManager();

// Sends "VAZO0074C" when the server link is connected.
bool RequestCallbackList();

// The body of the host service "SetCallbackStatus" (wParam the state, lParam the id, both
// UTF-16): 0 when applied, 1 otherwise.
std::intptr_t SetCallbackStatusService(const char16_t* state, const char16_t* callbackId);

} // namespace vexlo
