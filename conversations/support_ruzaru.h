#pragma once

// The support centre: the customer accounts of the service, each seen through one of its
// operators, for the staff of the one account that runs the service's own support
// (kSupportAccount). The server sends them on request ("VAZO0054C", once between two
// clears); they are kept here, apart from the contact list, with their presence on the
// own network, and shown in the main view's tab 33236 (SupportControl) whose caption
// counts those not offline. An operator of an account created today raises a "New trial"
// popup for support staff (own "acl" exactly "support"). Main thread.

#include "contacts/rizerod_store.h"
#include "server/buddy_presence.h"
#include "server/proc_manager.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

// The account number that offers the support centre.
inline constexpr const char* kSupportAccount = "8462";

// The list of the tab as the store drives it.
class SupportView
{
public:
    virtual ~SupportView() = default;
    virtual void AddRow(const std::string& customerId) = 0;
    // The row's cells made again in place.
    virtual void RebuildRow(const std::string& customerId) = 0;
    virtual void RemoveAllRows() = 0;
    // Columns again; with reset the default layout is saved, else the saved one loaded.
    virtual void RebuildColumns(bool reset) = 0;
    // The report shows its rows as they are now (focus and collapsed groups kept).
    virtual void Repopulate() = 0;
    virtual void SelectCustomer(const std::string& customerId) = 0;
};

// The main view's tab 33236 as the store reaches it (the shell installs it).
class SupportTabHost
{
public:
    virtual ~SupportTabHost() = default;
    virtual void SetSupportTabCaption(const std::string& caption) = 0;
    virtual void ShowSupportTab(bool select) = 0;
    virtual void HideSupportTab() = 0;
};

class SupportRuzaru final
{
public:
    using Props = std::map<std::string, std::string, std::less<>>;
    using Clock = std::function<std::int64_t()>;

    static SupportRuzaru& Instance();

    SupportRuzaru(const SupportRuzaru&) = delete;
    SupportRuzaru& operator=(const SupportRuzaru&) = delete;

    // The session's account offers the support centre.
    static bool IsOffered();

    // Borrowed; null removes them.
    void SetView(SupportView* view);
    SupportView* GetView() const { return m_view; }
    void SetTabHost(SupportTabHost* host) { m_host = host; }
    // The clock of "today" (seconds since 1970); null: the system's.
    void SetClock(Clock clock) { m_clock = std::move(clock); }

    // Deletes every customer, hides the tab and lets the list be requested again.
    void Clear();
    // Sends "VAZO0054C" the first time after a clear; true when it asked now. The list
    // counts as requested even when the link was down.
    bool RequestList();
    bool IsListRequested() const { return m_listRequested; }
    void MarkForReload() { m_listRequested = false; }

    // One customer from the server: a new one is stored with its presence (and may raise
    // the "New trial" popup); a known one only gets the presence. False without an id.
    bool UpdateCustomers(const std::string& id, Props properties, const BuddyPresence& presence);
    // Stores a customer as it is (no popup, no presence); false without an id.
    bool AddCustomer(const std::string& id, Props properties);
    // A new presence, stored under its network; the row and caption follow. False for an
    // empty or unknown id.
    bool UpdateCustomer(const std::string& id, const Uin& presence);
    // The id of the first customer (in id order) whose property equals the value exactly;
    // empty when none or for an empty name or value.
    std::string FindCustomer(std::string_view name, std::string_view value) const;
    bool HasCustomer(std::string_view id) const;
    const Props* GetCustomer(std::string_view id) const;
    std::vector<std::string> GetCustomerIds() const;
    int GetCount() const { return static_cast<int>(m_customers.size()); }
    int CountCustomers() const { return GetCount(); }
    // Presence 6 or 12 on the own network; a customer without that presence is online.
    bool IsCustomerOffline(std::string_view id) const;
    int CountOnline() const;
    const Uin* GetCustomerPresence(std::string_view id, std::string_view network) const;
    void SetCustomerPresence(const std::string& id, const Uin& presence);

    // The list's rows and columns again.
    void FillList(bool reset);
    // The caption "Support Ruzaru (n)".
    void UpdateViewTitle(int count);
    int GetViewTitleCount() const { return m_titleCount; }
    bool IsViewVisible() const { return m_viewVisible; }
    void SetViewVisible(bool visible) { m_viewVisible = visible; }

    // Rows changed: the next repopulation shows them.
    void MarkDirty() { m_dirty = true; }
    // The list's one-second timer: the report is repopulated, when rows changed, once per
    // tick limit (1 plus one per 50 customers). True when it was repopulated.
    bool OnTimerTick();

    // A chat with the customer's operator: the contact with that login, or the contact
    // fetched with "getRizerod".
    void OpenCustomerChat(const std::string& id);
    // The popup was clicked: the customer's row is selected and the tab shown.
    void ShowCustomer(const std::string& id);

private:
    SupportRuzaru() = default;

    std::int64_t Now() const;
    void TitleFromCount() { UpdateViewTitle(CountOnline()); }

    std::map<std::string, Props, std::less<>> m_customers;
    std::map<std::string, std::map<std::string, Uin, std::less<>>, std::less<>> m_presence;
    mutable std::mutex m_lock;
    SupportView* m_view = nullptr;
    SupportTabHost* m_host = nullptr;
    Clock m_clock;
    int m_titleCount = 0;
    int m_ticks = 0;
    int m_tickLimit = 1;
    bool m_dirty = false;
    bool m_viewVisible = false;
    bool m_listRequested = false;
};

// The result sink of "getRizerod" for a customer: the rows (contact id, key, value) become
// a temporary contact and the chat with the first contact they name opens. A result of
// fewer than three columns adds nothing; one that makes no contact opens no chat, and that
// is told, as is an answer that never comes (the link ended, or it could not be read).
class SupportHandler final : public IDataSink
{
public:
    explicit SupportHandler(std::string customerId) : m_customerId(std::move(customerId)) {}
    void OnResult(const std::string& requestId, Dataset& dataset) override;
    void OnFailure(const std::string& requestId) override;

private:
    std::string m_customerId;
};

} // namespace vexlo
