#include "visitors/visitors_manager.h"

#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "conversations/chat_manager.h"
#include "core/chat_database.h"
#include "core/line_escape.h"
#include "core/message_box.h"
#include "core/program_log.h"
#include "core/text_helpers.h"
#include "platform/menu/menu.h"
#include "server/commands.h"
#include "server/session_context.h"
#include "server/transfer_questions.h"
#include "server/visitor_handlers.h"
#include "visitors/url_aliases.h"
#include "visitors/visitor_list.h"
#include "visitors/visitor_popups.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>
#include <sstream>
#include <string>

namespace vexlo {

namespace {

// The local value table of the hidden domains.
constexpr unsigned kHiddenDomainTable = 3;

// The country table: codes in row order. The flag ids count from 5001 in this order, but
// ME, MM and RS take no number (their ids come after the sequence), and UK and YU take a
// number but show the flags of GB and CS.
constexpr std::array<std::string_view, 230> kCountryCodes = {
    "AF", "AL", "DZ", "AS", "AD", "AO", "AI", "AG", "AR", "AM", "AW", "AU", "AT", "AZ", "BS", "BH",
    "BD", "BB", "BY", "BE", "BZ", "BJ", "BM", "BT", "BO", "BA", "BW", "BR", "IO", "BN", "BG", "BF",
    "BI", "KH", "CM", "CA", "CV", "KY", "CF", "TD", "CL", "CN", "CO", "KM", "CD", "CG", "CK", "CR",
    "CI", "HR", "CU", "CY", "CZ", "DK", "DJ", "DM", "DO", "EG", "SV", "EC", "GQ", "ER", "EE", "ET",
    "FK", "FO", "FJ", "FI", "FR", "PF", "GA", "GM", "GE", "DE", "GH", "GI", "GB", "GR", "GL", "GD",
    "GU", "GT", "GG", "GN", "GW", "GY", "HT", "VA", "HN", "HK", "HU", "IS", "IN", "ID", "IR", "IQ",
    "IE", "IM", "IL", "IT", "JM", "JP", "JE", "JO", "KZ", "KE", "KI", "KP", "KR", "KW", "KG", "LA",
    "LV", "LB", "LS", "LR", "LY", "LI", "LT", "LU", "MO", "MK", "MG", "MW", "MY", "MV", "ML", "MT",
    "MH", "MQ", "MR", "MU", "MX", "FM", "MD", "MC", "MN", "ME", "MS", "MA", "MZ", "MM", "NA", "NR",
    "NP", "NL", "AN", "NZ", "NI", "NE", "NG", "NU", "NF", "MP", "NO", "OM", "PK", "PW", "PA", "PG",
    "PY", "PE", "PH", "PN", "PL", "PT", "PR", "QA", "RO", "RU", "RW", "SH", "KN", "LC", "PM", "VC",
    "WS", "SM", "ST", "SA", "SN", "RS", "CS", "SC", "SL", "SG", "SK", "SI", "SB", "SO", "ZA", "GS",
    "ES", "LK", "SD", "SR", "SZ", "SE", "CH", "SY", "TW", "TJ", "TZ", "TH", "TG", "TO", "TT", "TN",
    "TR", "TM", "TC", "TV", "UG", "UA", "AE", "UK", "US", "UM", "UY", "UZ", "VU", "VE", "VN", "VG",
    "VI", "WF", "YE", "YU", "ZM", "ZW",
};

struct CountryRow
{
    std::string_view code;
    int iconId;
};

std::array<CountryRow, kCountryCodes.size()> BuildCountryTable()
{
    std::array<CountryRow, kCountryCodes.size()> rows{};
    int next = 5001;
    for (std::size_t i = 0; i < kCountryCodes.size(); ++i) {
        const std::string_view code = kCountryCodes[i];
        int id = 0;
        if (code == "ME")
            id = 5230;
        else if (code == "MM")
            id = 5228;
        else if (code == "RS")
            id = 5229;
        else
            id = next++;
        if (code == "UK")
            id = 5077;
        else if (code == "YU")
            id = 5180;
        rows[i] = {code, id};
    }
    return rows;
}

const std::array<CountryRow, kCountryCodes.size()>& CountryTable()
{
    static const auto table = BuildCountryTable();
    return table;
}

VisitorPopups& InstalledPopups()
{
    static VisitorPopups popups;
    return popups;
}

VisitorWindows& InstalledWindows()
{
    static VisitorWindows windows;
    return windows;
}

} // namespace

void SetVisitorWindows(const VisitorWindows& windows)
{
    InstalledWindows() = windows;
}

const VisitorWindows& GetVisitorWindows()
{
    return InstalledWindows();
}

namespace {

// The own contact's property that keeps the custom visitor details panel.
constexpr const char* kCrmPanelProperty = "crm_panel";

// The visitor menu of a chat window, registered as its resource unless a language put its
// own there.
constexpr const char* kVisitorMenuResource = R"(POPUP "Visitor"
BEGIN
    MENUITEM "View Profile", 32862
    MENUITEM "Chat History", 32827
    MENUITEM SEPARATOR
    MENUITEM "Stop Chat", 32791
    MENUITEM "Transfer", 32792
END
)";
// "The custom visitor details could not be stored: ..."
constexpr std::uint32_t kCrmPanelNotStoredText = 61270;

} // namespace

std::string BuildCrmPanelXml(const std::string& name, bool enabled, const std::string& html)
{
    // Read back with UnescapeField, which still takes the old "%5E;" for "^": a literal one
    // (in a percent-encoded address of a link) must come back as typed.
    std::string escaped = html;
    EscapeStoredField(escaped);
    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    pugi::xml_node root = document.append_child("crm_panel");
    root.append_attribute("Name") = name.c_str();
    root.append_attribute("Enable") = enabled ? "true" : "false";
    root.append_attribute("Html") = escaped.c_str();
    std::ostringstream out;
    document.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
}

bool ParseCrmPanelXml(const std::string& xml, std::string& name, bool& enabled, std::string& html)
{
    pugi::xml_document document;
    if (!document.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_declaration,
                              pugi::encoding_utf8))
        return false;
    const pugi::xml_node root = document.child("crm_panel");
    if (!root)
        return false;
    name = root.attribute("Name").as_string();
    enabled = root.attribute("Enable").as_bool();
    html = root.attribute("Html").as_string();
    UnescapeField(html);
    return true;
}

void SetVisitorPopups(const VisitorPopups& popups)
{
    InstalledPopups() = popups;
}

const VisitorPopups& GetVisitorPopups()
{
    return InstalledPopups();
}

int GetCountryIconId(std::string_view code)
{
    for (const CountryRow& row : CountryTable()) {
        if (row.code == code)
            return row.iconId;
    }
    return -1;
}

std::string GetCountryCodeOfIcon(int iconId)
{
    for (const CountryRow& row : CountryTable()) {
        // UK and YU borrow the ids of GB and CS, which come first.
        if (row.iconId == iconId)
            return LowerAsciiText(row.code);
    }
    return {};
}

VisitorsManager& VisitorsManager::Instance()
{
    static VisitorsManager manager;
    return manager;
}

ResourceRef<Visitor> VisitorsManager::FindVisitor(std::string_view id, bool create)
{
    ResourceRef<Visitor> visitor;
    {
        std::lock_guard lock(m_mutex);
        if (m_visitors.Lookup(id, visitor))
            return visitor;
    }
    if (create)
        visitor.Reset(new Visitor(std::string(id)));
    return visitor;
}

bool VisitorsManager::HasVisitor(std::string_view id) const
{
    std::lock_guard lock(m_mutex);
    ResourceRef<Visitor> visitor;
    return m_visitors.Lookup(id, visitor);
}

void VisitorsManager::RemoveFromOffline(Visitor* visitor)
{
    m_offline.remove(visitor);
}

bool VisitorsManager::AddVisitor(Visitor* visitor)
{
    if (!visitor)
        return false;
    std::lock_guard lock(m_mutex);
    // A visitor who had left and is back arrives anew; one still listed does not: the
    // server repeats its record, and the chat notices register it again.
    bool arrived = std::find(m_offline.begin(), m_offline.end(), visitor) != m_offline.end();
    RemoveFromOffline(visitor);
    ResourceRef<Visitor> known;
    if (m_visitors.Lookup(visitor->GetId(), known) && known.Get() == visitor) {
        Log("Visitiors: Visitor already exists %s. Updating.", visitor->GetId().c_str());
        SetVisitorState(visitor->GetState(), visitor->GetId());
    } else {
        if (known) {
            // Another record under the same id: its rows go with it.
            RemoveFromOffline(known.Get());
            ForEachList([&](VisitorList& list) { list.RemoveVisitorRow(known.Get()); });
        }
        arrived = true;
        if (m_visitors.SetAt(visitor, visitor->GetId()))
            ForEachList([&](VisitorList& list) { list.AddVisitorRow(visitor); });
    }
    if (arrived && m_expected <= 0 && visitor->GetState() == kVisitorBrowsing &&
        !GetSessionContext().communicatorMode && visitor->visible) {
        if (auto show = GetVisitorPopups().newVisitor)
            visitor->SetPopup(show(visitor->GetId()));
    }
    return true;
}

bool VisitorsManager::SetVisitorState(int state, std::string_view id)
{
    ResourceRef<Visitor> visitor = FindVisitor(id, false);
    if (!visitor)
        return false;
    if (visitor->monitoring && state != visitor->GetState() && state != kVisitorChatting) {
        visitor->monitoring = false;
        visitor->monitoringChanged = true;
    }
    // A colleague asked to take this operator's chat was asked about that chat alone: once it
    // has ended (closed, gone to someone else), a late "yes" must not hand over the visitor's
    // next chat with this operator, which nobody asked about.
    if (visitor->GetState() == kVisitorChatting && state != kVisitorChatting)
        TransferQuestions::Instance().Forget(visitor->GetId());
    visitor->StoreState(state);
    if (state != kVisitorLeft) {
        std::lock_guard lock(m_mutex);
        RemoveFromOffline(visitor.Get());
    }
    // While left visitors are hidden, a notice that comes after the visitor left (its last
    // line, its last page) must not bring the row back: the operator asked not to see it.
    const bool hidden = state == kVisitorLeft && m_hideOffline;
    ForEachList([&](VisitorList& list) {
        if (hidden)
            list.RemoveVisitorRow(visitor.Get());
        else if (!list.UpdateVisitorRow(visitor.Get()))
            list.AddVisitorRow(visitor.Get());
    });
    ChatManager::Instance().RefreshClientChat(visitor->GetId());
    if (auto changed = GetVisitorPopups().stateChanged)
        changed(visitor->GetId());
    return true;
}

bool VisitorsManager::RemoveVisitor(std::string_view id)
{
    std::lock_guard lock(m_mutex);
    ResourceRef<Visitor> visitor = FindVisitor(id, false);
    if (!visitor) {
        Log("Visitiors: Unable to remove visitor: %s.", std::string(id).c_str());
        return false;
    }
    ChatManager::Instance().OnClientLeft(visitor->GetId(), false);
    SetVisitorState(kVisitorLeft, id);
    // A popup about the visitor's arrival, sign-in or place in the queue speaks of someone
    // who is gone: its "Accept" or "Show" would act on nobody.
    visitor->ClosePopup();
    if (m_hideOffline)
        ForEachList([&](VisitorList& list) { list.RemoveVisitorRow(visitor.Get()); });

    int limit = 0;
    GetSessionContext().settings.GetIntSetting("MaxOfflineWebClients", &limit);
    const std::size_t keep = limit > 0 ? static_cast<std::size_t>(limit) : 0;
    const auto it = std::find(m_offline.begin(), m_offline.end(), visitor.Get());
    if (it != m_offline.end())
        m_offline.erase(it);
    m_offline.push_back(visitor.Get());
    // The oldest go until the list holds the limit (with 0 the visitor itself goes at once).
    // The limit may have been lowered since the others left: one drop per leaving visitor
    // would keep the list above it for the rest of the session.
    while (m_offline.size() > keep) {
        ResourceRef<Visitor> dropped(m_offline.front());
        m_offline.pop_front();
        if (m_visitors.Remove(dropped->GetId()))
            ForEachList([&](VisitorList& list) { list.RemoveVisitorRow(dropped.Get()); });
    }
    ForEachList([](VisitorList& list) { list.UpdateVisitorCaption(); });
    return true;
}

void VisitorsManager::Clear()
{
    {
        std::lock_guard lock(m_mutex);
        m_offline.clear();
        m_visitors.RemoveAll();
        m_hiddenDomains.clear();
    }
    m_expected = 0;
    // A take asked in the ended session is no take of the next one.
    ForgetTakesAsked();
    ForEachList([](VisitorList& list) {
        list.ClearVisitorRows();
        list.UpdateVisitorCaption();
        list.SetReady(true);
    });
}

int VisitorsManager::GetVisitorCount(bool all) const
{
    std::lock_guard lock(m_mutex);
    if (all)
        return static_cast<int>(m_visitors.GetCount());
    int count = 0;
    for (const auto& [id, visitor] : m_visitors) {
        if (visitor->visible && visitor->GetState() != kVisitorLeft)
            ++count;
    }
    return count;
}

std::vector<ResourceRef<Visitor>> VisitorsManager::GetVisitors() const
{
    std::lock_guard lock(m_mutex);
    std::vector<ResourceRef<Visitor>> visitors;
    for (const auto& [id, visitor] : m_visitors)
        visitors.emplace_back(visitor);
    return visitors;
}

std::vector<std::string> VisitorsManager::GetOfflineIds() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> ids;
    for (const Visitor* visitor : m_offline)
        ids.push_back(visitor->GetId());
    return ids;
}

void VisitorsManager::SetExpectedVisitors(int count)
{
    m_expected = count;
    m_lastInitialRecord = std::chrono::steady_clock::now();
    const bool ready = count <= 0;
    ForEachList([ready](VisitorList& list) { list.SetReady(ready); });
}

void VisitorsManager::OnInitialVisitor()
{
    if (m_expected <= 0)
        return;
    m_lastInitialRecord = std::chrono::steady_clock::now();
    if (--m_expected == 0)
        ForEachList([](VisitorList& list) { list.SetReady(true); });
}

bool VisitorsManager::ReleaseStalledHold(std::chrono::steady_clock::time_point now)
{
    if (m_expected <= 0 || now - m_lastInitialRecord < kInitialHoldLimit)
        return false;
    Log("Visitors: %d announced visitors never came; the lists show what arrived.",
        m_expected.load());
    m_expected = 0;
    ForEachList([](VisitorList& list) { list.SetReady(true); });
    return true;
}

void VisitorsManager::ShowGroups(bool show)
{
    m_showGroups = show;
    ForEachList([show](VisitorList& list) { list.GroupByState(show); });
}

void VisitorsManager::ShowOfflineVisitors(bool hide)
{
    m_hideOffline = hide;
    if (!m_fullList && !m_liteList)
        return;
    std::lock_guard lock(m_mutex);
    // Only the rows of the visitors that went out or came in change: the others keep their
    // rows (ten thousand rows built again on every switch would stall the lists).
    ForEachList([&](VisitorList& list) {
        for (const auto& [id, visitor] : m_visitors) {
            if (!hide || visitor->GetState() != kVisitorLeft) {
                if (!list.HasVisitorRow(visitor))
                    list.AddVisitorRow(visitor);
            } else {
                list.RemoveVisitorRow(visitor);
            }
        }
        list.RepopulateVisitors();
    });
}

bool VisitorsManager::ComputeVisibility(const std::string& host, const std::string& skill) const
{
    if (IsDomainHidden(host))
        return false;
    if (skill.empty() || GetRightsManager().HasRight("APPLICATION_OBJ_SHOW_ALL_VISITORS"))
        return true;
    return GetSessionContext().HasAnySkill(skill);
}

void VisitorsManager::ApplyVisitorFilter(bool recompute)
{
    if (recompute) {
        std::lock_guard lock(m_mutex);
        for (const auto& [id, visitor] : m_visitors)
            visitor->visible =
                ComputeVisibility(visitor->GetProperty("host"), visitor->GetProperty("skill"));
    }
    ForEachList([](VisitorList& list) { list.RefreshVisibility(); });
}

bool VisitorsManager::IsDomainHidden(std::string_view host) const
{
    return !host.empty() &&
           std::find(m_hiddenDomains.begin(), m_hiddenDomains.end(), host) != m_hiddenDomains.end();
}

bool VisitorsManager::HideDomain(const std::string& host)
{
    if (host.empty() || IsDomainHidden(host))
        return true;
    m_hiddenDomains.push_back(host);
    return KeepStoredValue(kHiddenDomainTable, host, GetChatsDatabase());
}

bool VisitorsManager::SetHiddenDomains(const std::list<std::string>& domains)
{
    bool stored = true;
    for (const std::string& old : m_hiddenDomains) {
        if (std::find(domains.begin(), domains.end(), old) == domains.end())
            stored = DeleteStoredValue(kHiddenDomainTable, old, GetChatsDatabase()) && stored;
    }
    std::list<std::string> kept;
    for (const std::string& domain : domains) {
        if (domain.empty() || std::find(kept.begin(), kept.end(), domain) != kept.end())
            continue;
        if (std::find(m_hiddenDomains.begin(), m_hiddenDomains.end(), domain) ==
            m_hiddenDomains.end())
            stored = KeepStoredValue(kHiddenDomainTable, domain, GetChatsDatabase()) && stored;
        kept.push_back(domain);
    }
    m_hiddenDomains = std::move(kept);
    ApplyVisitorFilter(true);
    return stored;
}

void VisitorsManager::RequestVisitorList()
{
    std::vector<std::string> domains;
    GetStoredValues(kHiddenDomainTable, domains, GetChatsDatabase());
    m_hiddenDomains.assign(domains.begin(), domains.end());
    SendServerCommand(CmdGetVisitors());
}

void VisitorsManager::OnAutoInviteTimer()
{
    SessionContext& session = GetSessionContext();
    if (!m_linkUp || session.status == kStatusAway)
        return;
    const Preferences& settings = session.settings;
    const bool byTime = settings.GetBoolSetting("AutoInviteTimeEnabled");
    const bool byPages = settings.GetBoolSetting("AutoInvitePagesEnabled");
    const int seconds = settings.GetIntSetting("AutoInviteTime");
    const int pages = settings.GetIntSetting("AutoInvitePages");
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    std::lock_guard lock(m_mutex);
    // Inviting changes states and rows; walk a copy of the registered visitors.
    std::vector<ResourceRef<Visitor>> visitors;
    for (const auto& [id, visitor] : m_visitors)
        visitors.emplace_back(visitor);
    for (const ResourceRef<Visitor>& visitor : visitors) {
        if (visitor->GetState() != kVisitorBrowsing || !visitor->visible)
            continue;
        // The alias's own rule first, with its own message.
        std::int32_t aliasViews = 0;
        std::int64_t aliasTime = 0;
        bool aliasInvites = false;
        std::string aliasText;
        if (!visitor->pageAlias.empty() &&
            GetAlias(GetAliasMap(), visitor->pageAlias, aliasViews, aliasTime, aliasInvites,
                     aliasText) &&
            aliasInvites) {
            if (static_cast<unsigned>(aliasViews) <= static_cast<unsigned>(visitor->pageViews) &&
                visitor->Invite(true, aliasText))
                continue;
            if (now - visitor->visitStarted >= aliasTime && visitor->Invite(true, aliasText))
                continue;
        }
        if (byTime && now - visitor->visitStarted >= seconds && visitor->Invite(true))
            continue;
        if (byPages && static_cast<unsigned>(pages) <= static_cast<unsigned>(visitor->pageViews))
            visitor->Invite(true);
    }
}

void VisitorsManager::ApplyAliases()
{
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [id, visitor] : m_visitors) {
            visitor->pageAlias = FindAliasForUrl(GetAliasMap(), visitor->page);
            if (m_fullList)
                m_fullList->UpdateVisitorRow(visitor);
            if (m_liteList)
                m_liteList->UpdateVisitorRow(visitor);
        }
    }
    if (m_fullList)
        m_fullList->RepopulateVisitors();
    if (m_liteList)
        m_liteList->RepopulateVisitors();
}

void VisitorsManager::ShowVisitorDetails(const std::string& id, QWidget* parent)
{
    if (const auto show = GetVisitorWindows().showVisitorDetails)
        show(id, parent);
}

void VisitorsManager::ShowVisitorTranscript(const std::string& id, QWidget* parent)
{
    if (const auto show = GetVisitorWindows().showVisitorTranscript)
        show(id, parent);
}

platform::Menu VisitorsManager::BuildVisitorMenu(const std::string& id) const
{
    using platform::Menu;
    std::optional<Menu> loaded = platform::LoadMenu(kVisitorMenuId);
    if (!loaded) {
        loaded = platform::ParseMenuResource(kVisitorMenuResource, nullptr);
        if (loaded)
            platform::MenuResources::Instance().Register(kVisitorMenuId, *loaded);
    }
    Menu menu;
    if (loaded && loaded->GetSubMenu(0))
        menu = *loaded->GetSubMenu(0);
    {
        std::lock_guard lock(m_mutex);
        // Stop and Transfer act on a chat with this operator while the link is up: for a
        // supervised chat, a visitor who left or a link that is down their windows would
        // open and send nothing.
        ResourceRef<Visitor> visitor;
        if (!m_visitors.Lookup(id, visitor) || visitor->monitoring ||
            visitor->GetState() != kVisitorChatting || !GetSessionContext().signedIn) {
            for (const unsigned command : {kVisitorMenuStopChat, kVisitorMenuTransfer})
                menu.EnableMenuItem(command, platform::MF_BYCOMMAND | platform::MF_GRAYED);
        }
    }
    if (!GetRightsManager().HasRight("APPLICATION_OBJ_KICK_VISITOR"))
        menu.RemoveMenu(kVisitorMenuStopChat, platform::MF_BYCOMMAND);
    return menu;
}

void VisitorsManager::ShowVisitorMenu(const std::string& id, QWidget* parent, int x, int y)
{
    const auto track = GetVisitorWindows().trackMenu;
    if (!track)
        return;
    const platform::Menu menu = BuildVisitorMenu(id);
    if (const unsigned command = track(menu, parent, x, y))
        RunVisitorMenuCommand(id, command, parent);
}

bool VisitorsManager::RunVisitorMenuCommand(const std::string& id, unsigned command,
                                            QWidget* parent)
{
    const VisitorWindows& windows = GetVisitorWindows();
    switch (command) {
    case kVisitorMenuViewProfile:
        ShowVisitorDetails(id, parent);
        return true;
    case kVisitorMenuChatHistory:
        ShowVisitorTranscript(id, parent);
        return true;
    case kVisitorMenuStopChat:
        if (windows.stopVisitorChat)
            windows.stopVisitorChat(id, parent);
        return true;
    case kVisitorMenuTransfer:
        if (windows.transferVisitor)
            windows.transferVisitor(id, parent);
        return true;
    default:
        return false;
    }
}

void VisitorsManager::LoadCrmPanel(const std::string& xml)
{
    if (xml.empty())
        return;
    std::string name;
    std::string html;
    bool enabled = false;
    if (!ParseCrmPanelXml(xml, name, enabled, html)) {
        LogColor(kLogRed, "Visitors: the custom visitor details panel could not be read.");
        return;
    }
    m_crmName = std::move(name);
    m_crmHtml = std::move(html);
    m_crmEnabled = enabled;
    if (m_fullList && m_crmEnabled)
        m_fullList->ShowSelectedVisitor();
}

void VisitorsManager::EditCrmPanel()
{
    const auto edit = GetVisitorWindows().editCrmPanel;
    if (!edit)
        return;
    std::string name = m_crmName;
    std::string html = m_crmHtml;
    bool enabled = m_crmEnabled;
    if (!edit(name, html, enabled) || name.empty())
        return;
    m_crmName = std::move(name);
    m_crmHtml = std::move(html);
    m_crmEnabled = enabled;
    RizerodStore& contacts = GetRizerodStore();
    const std::string xml = BuildCrmPanelXml(m_crmName, m_crmEnabled, m_crmHtml);
    // A panel the own contact holds already is stored: the store sends no value it has
    // (and answers 0 for it), which is no failure to tell of. Without the session the store
    // would only keep it in this run's copy of the own contact, which the next sign-in
    // replaces: that is no store either.
    const bool stored =
        contacts.GetMyProperty(kCrmPanelProperty) == xml ||
        (GetSessionContext().sessionReady && contacts.SetMyProperty(kCrmPanelProperty, xml) != 0);
    if (!stored) {
        // Kept for this run; the operator learns it is not stored with the profile.
        LogColor(kLogRed, "Visitors: the custom visitor details panel was not stored.");
        ShowMessageBoxById(kCrmPanelNotStoredText, MB_OK, nullptr, kInformationHeadingId, true);
    }
    if (m_fullList && m_crmEnabled)
        m_fullList->ShowSelectedVisitor();
}

} // namespace vexlo
