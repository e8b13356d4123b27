#include "conversations/support_ruzaru.h"

#include "conversations/chat_manager.h"
#include "core/message_box.h"
#include "core/popup_handler.h"
#include "core/session_frame.h"
#include "core/settings/operator_store.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/time_helpers.h"
#include "server/commands.h"
#include "server/session_context.h"

#include <cstdio>
#include <ctime>

namespace vexlo {

namespace {

constexpr const char* kOwnNetwork = "ZENTRAVO";
constexpr const char* kChatProtocol = "MetaRizerod";
constexpr std::uint32_t kSupportTitle = 33212;
constexpr std::uint32_t kNewTrialText = 33219;
constexpr std::uint32_t kNewTrialHeading = 33220;
// "The chat with the customer was not opened: you are not connected to the server. ..."
constexpr std::uint32_t kChatNotOpenedText = 61555;
// "The chat with the customer was not opened: the server found no operator of this customer..."
constexpr std::uint32_t kNoCustomerOperatorText = 61675;
// "The chat with the customer was not opened: the customer's account names no operator..."
constexpr std::uint32_t kCustomerWithoutLoginText = 61469;
// "The chat with the customer was not opened: the server's answer did not come ..."
constexpr std::uint32_t kCustomerAnswerLostText = 61500;

std::string ValueOf(const SupportRuzaru::Props& props, std::string_view name)
{
    const auto it = props.find(name);
    return it == props.end() ? std::string() : it->second;
}

// The popup of a new account's operator: a click shows the customer.
class NewTrialerHandler final : public PopupHandler
{
public:
    // The customer stays in the support list, which goes with the session: a click after it
    // ended would show the support tab to whoever signs in next.
    explicit NewTrialerHandler(std::string customerId) : m_customerId(std::move(customerId))
    {
        SetKeptInList(true);
        SetEndsWithSession(true);
    }
    void OnResult(int buttonId) override
    {
        if (buttonId == 1)
            SupportRuzaru::Instance().ShowCustomer(m_customerId);
    }

private:
    std::string m_customerId;
};

} // namespace

SupportRuzaru& SupportRuzaru::Instance()
{
    static SupportRuzaru store;
    return store;
}

bool SupportRuzaru::IsOffered()
{
    return GetSessionContext().GetAccountNumber() == kSupportAccount;
}

void SupportRuzaru::SetView(SupportView* view)
{
    m_view = view;
    m_ticks = 0;
    m_tickLimit = 1;
    m_dirty = false;
}

std::int64_t SupportRuzaru::Now() const
{
    return m_clock ? m_clock() : static_cast<std::int64_t>(std::time(nullptr));
}

void SupportRuzaru::Clear()
{
    {
        std::lock_guard lock(m_lock);
        m_customers.clear();
        m_presence.clear();
    }
    m_viewVisible = false;
    m_listRequested = false;
    // Rows of deleted customers would show nothing: they go with them.
    if (m_view) {
        m_view->RemoveAllRows();
        m_view->Repopulate();
        m_dirty = false;
    }
    if (m_host)
        m_host->HideSupportTab();
}

bool SupportRuzaru::RequestList()
{
    if (m_listRequested)
        return false;
    SendServerCommand(CmdGetSupportList());
    m_listRequested = true;
    return true;
}

bool SupportRuzaru::HasCustomer(std::string_view id) const
{
    std::lock_guard lock(m_lock);
    return m_customers.find(id) != m_customers.end();
}

const SupportRuzaru::Props* SupportRuzaru::GetCustomer(std::string_view id) const
{
    const auto it = m_customers.find(id);
    return it == m_customers.end() ? nullptr : &it->second;
}

std::vector<std::string> SupportRuzaru::GetCustomerIds() const
{
    std::vector<std::string> ids;
    for (const auto& entry : m_customers)
        ids.push_back(entry.first);
    return ids;
}

bool SupportRuzaru::UpdateCustomers(const std::string& id, Props properties,
                                    const BuddyPresence& presence)
{
    if (id.empty())
        return false;
    // The own login in whatever letter case the server or the login profile spell it: the
    // operator would otherwise be listed (and counted) as a customer of their own.
    if (IsCurrentOperatorId(id))
        return true;
    Uin uin;
    uin.userId = presence.buddyId;
    uin.network = presence.protocol.empty() ? kOwnNetwork : presence.protocol;
    uin.description = presence.statusText;
    uin.value1 = presence.code;
    uin.status = presence.presence;
    uin.value2 = presence.rank;
    uin.offline = presence.offline;
    if (HasCustomer(id)) {
        UpdateCustomer(id, uin);
        return true;
    }
    properties.insert_or_assign(std::string("customer"), std::string(1, '1'));
    if (ValueOf(properties, "creation_date") == FormatLocalTime(Now(), "%Y-%m-%d") &&
        GetRizerodStore().GetMyProperty("acl") == "support") {
        // Whole, however long the customer made the name: the address and the closing
        // direction marks are never cut off.
        const std::string who = IsolateText(ValueOf(properties, "name")) + " (" +
                                IsolateText(ValueOf(properties, "email")) + ")";
        ShowSessionInfoPopup(
            std::make_unique<NewTrialerHandler>(id),
            FormatResString2(kNewTrialText, who, IsolateText(ValueOf(properties, "licence"))),
            LoadResString(kNewTrialHeading));
    }
    {
        std::lock_guard lock(m_lock);
        m_customers[id] = std::move(properties);
    }
    m_presence[id][kOwnNetwork] = uin;
    if (m_view) {
        m_view->AddRow(id);
        m_dirty = true;
    }
    TitleFromCount();
    return true;
}

bool SupportRuzaru::AddCustomer(const std::string& id, Props properties)
{
    if (id.empty())
        return false;
    std::lock_guard lock(m_lock);
    m_customers[id] = std::move(properties);
    return true;
}

bool SupportRuzaru::UpdateCustomer(const std::string& id, const Uin& presence)
{
    if (id.empty() || !HasCustomer(id))
        return false;
    m_presence[id][presence.network] = presence;
    if (m_view) {
        m_view->RebuildRow(id);
        m_dirty = true;
        TitleFromCount();
    }
    return true;
}

void SupportRuzaru::SetCustomerPresence(const std::string& id, const Uin& presence)
{
    m_presence[id][presence.network] = presence;
}

std::string SupportRuzaru::FindCustomer(std::string_view name, std::string_view value) const
{
    if (name.empty() || value.empty())
        return {};
    for (const auto& [id, properties] : m_customers) {
        const auto it = properties.find(name);
        if (it != properties.end() && it->second == value)
            return id;
    }
    return {};
}

const Uin* SupportRuzaru::GetCustomerPresence(std::string_view id, std::string_view network) const
{
    const auto customer = m_presence.find(id);
    if (customer == m_presence.end())
        return nullptr;
    const auto it = customer->second.find(network);
    return it == customer->second.end() ? nullptr : &it->second;
}

bool SupportRuzaru::IsCustomerOffline(std::string_view id) const
{
    const Uin* uin = GetCustomerPresence(id, kOwnNetwork);
    return uin && (uin->status == 6 || uin->status == 12);
}

int SupportRuzaru::CountOnline() const
{
    int count = 0;
    for (const auto& entry : m_customers)
        if (!IsCustomerOffline(entry.first))
            ++count;
    return count;
}

void SupportRuzaru::FillList(bool reset)
{
    if (!m_view)
        return;
    m_view->RemoveAllRows();
    m_view->RebuildColumns(reset);
    for (const auto& entry : m_customers)
        m_view->AddRow(entry.first);
    m_dirty = true;
    TitleFromCount();
}

void SupportRuzaru::UpdateViewTitle(int count)
{
    m_titleCount = count;
    if (!m_host)
        return;
    // A translation may be of any length: the whole title is kept, never cut.
    m_host->SetSupportTabCaption(LoadResString(kSupportTitle) + " (" + std::to_string(count) + ")");
}

bool SupportRuzaru::OnTimerTick()
{
    if (++m_ticks < m_tickLimit)
        return false;
    bool repopulated = false;
    if (m_dirty && m_view) {
        m_view->Repopulate();
        m_dirty = false;
        repopulated = true;
    }
    m_tickLimit = std::max(1, GetCount() / 50 + 1);
    m_ticks = 0;
    return repopulated;
}

void SupportRuzaru::OpenCustomerChat(const std::string& id)
{
    const Props* customer = GetCustomer(id);
    if (!customer)
        return;
    const std::string login = ValueOf(*customer, kOwnNetwork);
    // The server may list an account without its operator ("$"): the operator double-clicked
    // or chose "Send Message" and waits for a chat, so say why none opens.
    if (login.empty()) {
        ShowMessageBoxById(kCustomerWithoutLoginText, MB_OK, nullptr, kInformationHeadingId, true);
        return;
    }
    const std::string contact = GetRizerodStore().FindRizerodByProperty(kOwnNetwork, login, false);
    if (!contact.empty()) {
        ChatManager::Instance().OpenRizerodChat(contact, kChatProtocol, true);
        return;
    }
    // The chat opens with the server's answer: without the link none would come.
    if (!ProcManager::GetInstance().ExecProc(nullptr, "getRizerod", new SupportHandler(id), id))
        ShowMessageBoxById(kChatNotOpenedText, MB_OK, nullptr, kInformationHeadingId, true);
}

void SupportRuzaru::ShowCustomer(const std::string& id)
{
    if (m_view)
        m_view->SelectCustomer(id);
    if (m_host)
        m_host->ShowSupportTab(true);
}

void SupportHandler::OnResult(const std::string&, Dataset& dataset)
{
    // Rows are contact id, key and value: a narrower result has no contact to offer. The
    // operator asked for the chat and waits for it: say why none opens.
    if (dataset.columns < 3 || dataset.rows <= 0) {
        ShowMessageBoxById(kNoCustomerOperatorText, MB_OK, nullptr, kInformationHeadingId, true);
        return;
    }
    // The chat is with the contact the rows make: the first row that names one ("$" names
    // none; a row without a key or value makes none, even when it names a contact the list
    // holds already, which would open a chat with someone else and make that contact a
    // temporary one). The customer's id is no contact, and a chat under it would reach nobody.
    RizerodStore& store = GetRizerodStore();
    std::string contact;
    for (int row = 0; row < dataset.rows; ++row)
        if (const std::string& id = dataset.GetCell(row, 0); !id.empty() && id != "$")
            if (store.ApplyPropertyRow(id, dataset.GetCell(row, 1), dataset.GetCell(row, 2), true,
                                       true) &&
                contact.empty())
                contact = id;
    if (contact.empty() || !store.HasRizerod(contact)) {
        ShowMessageBoxById(kNoCustomerOperatorText, MB_OK, nullptr, kInformationHeadingId, true);
        return;
    }
    Property type;
    if (store.FindPropertyByName(&type, "type"))
        store.ApplyPropertyRow(contact, type.key, "temporary", true, false);
    ChatManager::Instance().OpenRizerodChat(contact, kChatProtocol, true);
}

void SupportHandler::OnFailure(const std::string&)
{
    // The operator asked for the chat and waits for it: the link that ended (or an answer
    // that could not be read) opens none, and nothing else would say so.
    ShowMessageBoxById(kCustomerAnswerLostText, MB_OK, nullptr, kInformationHeadingId, true);
}

} // namespace vexlo
