#pragma once

// The support centre's customers as the shell reaches them: cleared with their view when a
// new session starts and at sign-out, its view title counting them, its list asked for
// once. Least form: the server messages, the list and its view come with the conversations
// subsystem. Main thread.

#include "contacts/rizerod_store.h"

#include <map>
#include <string>
#include <string_view>

namespace vexlo {

class SupportRuzaru final
{
public:
    using Props = std::map<std::string, std::string, std::less<>>;

    static SupportRuzaru& Instance();

    SupportRuzaru(const SupportRuzaru&) = delete;
    SupportRuzaru& operator=(const SupportRuzaru&) = delete;

    // Deletes every customer and hides the view.
    void Clear();
    bool AddCustomer(const std::string& id, Props properties);
    int GetCount() const { return static_cast<int>(m_customers.size()); }
    // The id of the first customer (in id order) whose property equals the value exactly;
    // empty when none or for an empty value.
    std::string FindCustomer(std::string_view name, std::string_view value) const;
    // Stores a customer's presence on the presence record's network; false for an unknown
    // customer.
    bool UpdateCustomer(const std::string& id, const Uin& presence);
    // The presence last stored for the customer on a network; null when none.
    const Uin* GetCustomerPresence(std::string_view id, std::string_view network) const;

    // The count the view's title shows.
    void UpdateViewTitle(int count) { m_titleCount = count; }
    int GetViewTitleCount() const { return m_titleCount; }
    bool IsViewVisible() const { return m_viewVisible; }
    void SetViewVisible(bool visible) { m_viewVisible = visible; }

    // The list is asked for once per session: marking it for reloading lets the next
    // request go out. RequestList answers whether it asks now.
    void MarkForReload() { m_listRequested = false; }
    bool RequestList();
    bool IsListRequested() const { return m_listRequested; }

private:
    SupportRuzaru() = default;

    std::map<std::string, Props, std::less<>> m_customers;
    std::map<std::string, std::map<std::string, Uin, std::less<>>, std::less<>> m_presence;
    int m_titleCount = 0;
    bool m_viewVisible = false;
    bool m_listRequested = false;
};

} // namespace vexlo
