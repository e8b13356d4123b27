#pragma once

// The support centre's customers as the shell reaches them: cleared with their view when a
// new session starts and at sign-out, its view title counting them, its list asked for
// once. Least form: the server messages, the list and its view come with the conversations
// subsystem. Main thread.

#include <map>
#include <string>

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
    int m_titleCount = 0;
    bool m_viewVisible = false;
    bool m_listRequested = false;
};

} // namespace vexlo
