#pragma once

// The visitors store: every visitor of the account's web sites while the operator is signed
// in, by id. The server's visitor handlers create, register, change and remove visitors
// here; every state change passes through the store, which keeps the two visitor lists
// (full and compact, registered as VisitorList) in step. Visitors who left stay for a while
// in an offline list of bounded length ("MaxOfflineWebClients"). The store also keeps the
// hidden web domains, the visibility filter and the automatic invitation.
//
// Lookups take the store's (re-entrant) lock, so any thread may ask; every change runs on
// the main thread.

#include "core/resource.h"
#include "core/resource_map.h"
#include "visitors/visitor.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// A parent window is passed through to the windows' side untouched; the store never looks
// into it.
class QWidget;

namespace vexlo::platform {
class Menu;
}

namespace vexlo {

class VisitorList;

// The visitor windows the store opens: they live in visitors/ui, which installs them
// (RegisterVisitorWindows); until then (headless, tests) nothing opens. Main thread.
struct VisitorWindows
{
    // Opens the details window of the visitor, or raises the one already open for it.
    void (*showVisitorDetails)(const std::string& id, QWidget* parent) = nullptr;
    // Runs the custom visitor details editor on the three values; true on OK, which leaves
    // the edited values in them.
    bool (*editCrmPanel)(std::string& name, std::string& html, bool& enabled) = nullptr;
    // Shows a menu at a screen position and returns the chosen command (0: none).
    unsigned (*trackMenu)(const platform::Menu& menu, QWidget* parent, int x, int y) = nullptr;
    // Opens the visitor's chat-history window, or raises the one already open for it.
    void (*showVisitorTranscript)(const std::string& id, QWidget* parent) = nullptr;
    // Ends the chat of a visitor on chat with this operator, and transfers such a visitor;
    // true when a command went out.
    bool (*stopVisitorChat)(const std::string& id, QWidget* parent) = nullptr;
    bool (*transferVisitor)(const std::string& id, QWidget* parent) = nullptr;
};

// The visitor menu of a chat window and its commands.
inline constexpr unsigned kVisitorMenuId = 34611;
inline constexpr unsigned kVisitorMenuViewProfile = 32862;
inline constexpr unsigned kVisitorMenuChatHistory = 32827;
inline constexpr unsigned kVisitorMenuStopChat = 32791;
inline constexpr unsigned kVisitorMenuTransfer = 32792;

void SetVisitorWindows(const VisitorWindows& windows);
const VisitorWindows& GetVisitorWindows();

// The custom visitor details panel as the own contact's "crm_panel" keeps it: an XML
// document whose root "crm_panel" holds "Name", "Enable" and "Html" (escaped as a server
// field) as attributes.
std::string BuildCrmPanelXml(const std::string& name, bool enabled, const std::string& html);
// False, and nothing changed, for a text that is no such document.
bool ParseCrmPanelXml(const std::string& xml, std::string& name, bool& enabled, std::string& html);

// The flag image id of a two-letter upper-case country code; -1 for any other text.
int GetCountryIconId(std::string_view code);
// The two-letter code of a flag image id (lower case, as the flag files are named); empty
// for an id that names no flag.
std::string GetCountryCodeOfIcon(int iconId);

class VisitorsManager final
{
public:
    // The single store, built on first use.
    static VisitorsManager& Instance();

    VisitorsManager(const VisitorsManager&) = delete;
    VisitorsManager& operator=(const VisitorsManager&) = delete;

    // The registered visitor with that id; with create, a new unregistered visitor when
    // there is none; otherwise nothing.
    ResourceRef<Visitor> FindVisitor(std::string_view id, bool create);
    bool HasVisitor(std::string_view id) const;
    // Registers the visitor, or refreshes it when its id is registered; raises the
    // new-visitor popup for a visible browsing visitor once the initial list is in. False
    // for none.
    bool AddVisitor(Visitor* visitor);
    // The visitor left: state 110, then the offline list (or dropped at once with the
    // limit 0). False for an unknown id.
    bool RemoveVisitor(std::string_view id);
    // Changes the state and refreshes the visitor's rows; false for an unknown id.
    bool SetVisitorState(int state, std::string_view id);
    // Forgets every visitor and hidden domain and empties both lists.
    void Clear();
    // With all, every registered visitor; otherwise the visible ones that have not left
    // (the count the captions and the tray tooltip show).
    int GetVisitorCount(bool all = false) const;
    // The registered visitors (each held for the caller).
    std::vector<ResourceRef<Visitor>> GetVisitors() const;
    bool IsShowingOfflineVisitors() const { return !m_hideOffline; }
    // The ids of the offline list, oldest first.
    std::vector<std::string> GetOfflineIds() const;

    // Whether the server link is up for the visitors (set when the login was sent, cleared
    // when the link is down).
    void SetLinkUp(bool up) { m_linkUp = up; }
    bool IsLinkUp() const { return m_linkUp; }

    // The lists the store keeps in step (not owned; null to unregister).
    void SetFullList(VisitorList* list) { m_fullList = list; }
    void SetLiteList(VisitorList* list) { m_liteList = list; }
    VisitorList* GetFullList() const { return m_fullList; }
    VisitorList* GetLiteList() const { return m_liteList; }

    // The initial visitor list: the number still to come. While above 0 the lists hold
    // their repopulation and no new-visitor popup shows.
    void SetExpectedVisitors(int count);
    int GetExpectedVisitors() const { return m_expected; }
    // One visitor of the initial list arrived (also when none could be made).
    void OnInitialVisitor();
    // A server that announced more records than it sends must not hold the lists for
    // ever: kInitialHoldLimit after the last record (or the count) both lists go ready.
    // The lists' tick calls this; true when it released them.
    static constexpr std::chrono::seconds kInitialHoldLimit{10};
    bool ReleaseStalledHold(
        std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

    // View settings of the visitor lists.
    void ShowGroups(bool show);
    bool IsShowingGroups() const { return m_showGroups; }
    // hide: visitors who left are left out of the lists (both lists are refilled).
    void ShowOfflineVisitors(bool hide);
    bool IsHidingOfflineVisitors() const { return m_hideOffline; }

    // Whether a visitor with these properties may be shown: a visitor asking for a skill
    // only to operators with that skill (or the right to see all visitors); a hidden
    // domain's visitors never.
    bool ComputeVisibility(const std::string& host, const std::string& skill) const;
    // With recompute, every visitor's visible flag again; then both lists show the result.
    void ApplyVisitorFilter(bool recompute);
    bool IsDomainHidden(std::string_view host) const;
    // Adds a hidden domain (and stores it); the caller then applies the filter. False when
    // it could not be stored: it is hidden only until the next sign-in.
    bool HideDomain(const std::string& host);
    const std::list<std::string>& GetHiddenDomains() const { return m_hiddenDomains; }
    // Replaces the hidden domains by an edited copy: the stored table follows (removed ones
    // deleted, added ones added) and the filter is applied again. False when the table could
    // not follow: the change holds only until the next sign-in.
    bool SetHiddenDomains(const std::list<std::string>& domains);

    // At the end of sign-in: loads the hidden domains, then asks the server for the visitor
    // list.
    void RequestVisitorList();
    // One pass of the automatic invitation ("AutoInvite" settings).
    void OnAutoInviteTimer();
    // Every visitor's alias computed again from the alias store, the lists refreshed (after
    // the aliases changed).
    void ApplyAliases();

    // Opens the visitor's details window, or raises the one already open for it (the
    // "View Profile" of a chat window's visitor menu).
    void ShowVisitorDetails(const std::string& id, QWidget* parent);
    // Opens the visitor's chat-history window, or raises the one already open for it.
    void ShowVisitorTranscript(const std::string& id, QWidget* parent);
    // The visitor menu of a chat window, in the current language: "View Profile", "Chat
    // History", "Stop Chat" (only with the right to end visitors' chats) and "Transfer"
    // (both disabled while this operator only supervises the chat).
    platform::Menu BuildVisitorMenu(const std::string& id) const;
    // Shows that menu at a screen position and carries out the chosen command.
    void ShowVisitorMenu(const std::string& id, QWidget* parent, int x, int y);
    // Carries out one command of the visitor menu; false for any other command.
    bool RunVisitorMenuCommand(const std::string& id, unsigned command, QWidget* parent);
    // Reads the custom visitor details panel from the own contact's "crm_panel" (nothing
    // for an empty text or one that does not parse).
    void LoadCrmPanel(const std::string& xml);
    // "Custom Visitor Details": the editor on the panel; OK with a name stores the panel
    // on the own contact. Cancel or an empty name change nothing.
    void EditCrmPanel();
    const std::string& GetCrmPanelName() const { return m_crmName; }
    const std::string& GetCrmPanelHtml() const { return m_crmHtml; }
    bool IsCrmPanelEnabled() const { return m_crmEnabled; }

private:
    VisitorsManager() = default;

    template <class Fn> void ForEachList(Fn fn)
    {
        if (m_fullList)
            fn(*m_fullList);
        if (m_liteList)
            fn(*m_liteList);
    }
    void RemoveFromOffline(Visitor* visitor);

    mutable std::recursive_mutex m_mutex; // guards m_visitors and m_offline
    ResourceMap<Visitor> m_visitors;
    std::list<Visitor*> m_offline; // borrowed: the map holds them
    std::list<std::string> m_hiddenDomains;
    std::atomic<int> m_expected{0};
    std::chrono::steady_clock::time_point m_lastInitialRecord{};
    std::atomic<bool> m_linkUp{false};
    VisitorList* m_fullList = nullptr;
    VisitorList* m_liteList = nullptr;
    bool m_showGroups = false;  // main thread
    bool m_hideOffline = false; // main thread
    // The custom visitor details panel; main thread.
    std::string m_crmName;
    std::string m_crmHtml;
    bool m_crmEnabled = false;
};

} // namespace vexlo
