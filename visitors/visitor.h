#pragma once

// A web-site visitor as the server reports it: its named properties (Client), where it is
// (page, referrer, browser, location), what it did so far (counters), its state towards the
// operators and the operator who chats with it. Records are counted (Resource): the store,
// every list row and every reader hold a reference. Main thread, except the properties,
// which any thread may read.

#include "core/resource.h"
#include "core/shared_text.h"
#include "server/visitor_state.h"

#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexlo {

class Client : public Resource
{
public:
    explicit Client(std::string id) : m_id(std::move(id)) {}

    const std::string& GetId() const { return m_id; }
    // The named property; empty when missing. Any thread.
    std::string GetProperty(std::string_view name) const;
    // Stores a property received from the server: "$" (no value) is stored as empty, and
    // the value is unescaped. Any thread.
    void SetProperty(const std::string& value, const std::string& name);

    // Whether the client reached the service over a secure connection.
    bool secure = false;

private:
    const std::string m_id;
    mutable std::mutex m_mutex; // guards m_properties
    // Every property in one block: for each, the name (a common name as a number, another
    // as its length and letters), the value's length and the value (numbers seven bits a
    // byte, low bits first), in the order they were first set. A property without a value is not
    // kept (it reads as empty). Ten thousand visitors with some fifteen short properties each would
    // otherwise spend most of their properties' memory on the strings' own objects and the list's
    // spare room.
    std::string m_properties;
};

struct PreChatItem
{
    std::string name;
    std::string value;
    std::string label;
};

class InfoPopup;

class Visitor final : public Client
{
public:
    explicit Visitor(std::string id);
    ~Visitor() override;

    // --- counters and marks --------------------------------------------------------------
    std::int32_t chats = 0;
    std::int32_t visits = 0;
    std::int32_t acceptedInvitations = 0;
    std::int32_t invitations = 0;
    std::int32_t refusedInvitations = 0;
    std::int32_t pageViews = 0;
    // One more of a counter. The server may have sent the largest count there is: it stays
    // there rather than turn negative.
    static void CountOne(std::int32_t& counter)
    {
        if (counter < INT32_MAX)
            ++counter;
    }
    bool countNextChat = true;
    bool invitationPending = false;
    bool groupJoined = false;
    bool vip = false;
    bool visible = true;
    bool invitedByMe = false;
    bool invitationChanged = false;

    // --- what the server told ------------------------------------------------------------
    // The texts that many visitors share (browser, language, alias...) or that most of them
    // lack are SharedText: one copy for all, nothing for an empty one.
    SharedText authorization; // "1", "2", "3" or empty
    std::string page;
    SharedText userAgent;
    SharedText lastVisit;
    std::string referrer;
    SharedText pageAlias;
    SharedText previousAlias;
    SharedText version;
    SharedText language;
    std::string pageTitle;
    SharedText searchWords;
    SharedText searchEngine;
    SharedText chatGroup;
    // The detail text of the on-chat notice and of the page changes (details window).
    SharedText detailText;
    int browserIconId = -1;
    int searchIconId = -1;
    int flagIconId = -1;
    // One entry per page left: the address, a line feed, the alias; the newest first. A
    // visitor who stays all day keeps only the last kMaxVisitedPages. The entries are
    // shared: the visitors of a site walk through the same pages.
    static constexpr std::size_t kMaxVisitedPages = 100;
    // The bytes the entries may take in all: a hundred real addresses fit many times over,
    // while the browser script may report each address as long as a protocol line (4 MB),
    // and a hundred of them would hold 400 MB for one visitor. Past it the oldest entries
    // go; the newest one stays.
    static constexpr std::size_t kMaxVisitedPagesBytes = 2 * 1024 * 1024;
    std::vector<SharedText> visitedPages;
    // How many entries were ever added, so that a list adds only the rows it lacks.
    std::uint64_t visitedPagesAdded = 0;
    void AddVisitedPage(std::string entry);

    // The longest page address or page title kept, in bytes. Web servers refuse request
    // lines past 8 to 64 KB, so no page that really opened has a longer address; twice the
    // largest keeps every real one whole (and the long titles of some pages), and browsers
    // that send longer ones (up to some 2 MB) do so only for addresses no server serves.
    // The referrer and the user agent travel in the same request as the address, so the
    // same bound keeps every real one whole; the details text of a page change is bounded alike.
    static constexpr std::size_t kMaxPageTextBytes = 128 * 1024;
    // A page address, title, referrer, user agent or details text as the visitor keeps it:
    // whole up to kMaxPageTextBytes; a longer one cut there, never inside a character, and
    // marked as cut so the operator knows the end is missing.
    static std::string KeptPageText(std::string_view text);
    std::int64_t pageEnteredTime = 0;
    std::int64_t chatStartTime = 0;
    std::int64_t lastSeen = 0;
    // The operator supervises the chat; the notice of a change waits for the chat window.
    bool monitoring = false;
    bool monitoringChanged = false;
    // The authorization state changed since the chat window last said so.
    bool authorizationNotice = false;
    bool autoInvited = false;

    int GetState() const { return m_state; }
    // Stores the state alone; VisitorsManager::SetVisitorState also refreshes the lists.
    void StoreState(int state) { m_state = state; }

    const std::string& GetOperatorId() const { return m_operatorId.str(); }
    // Records the chat operator and whether it is this operator (or a member of a group in
    // which this operator has priority "0").
    void SetChatOperator(const std::string& operatorId);
    bool IsOperatorNear() const { return m_operatorNear; }

    // Cleans the wire's placeholders out of the texts and clamps the counters at 0.
    void NormalizeFields();

    // "%H:%M:%S" since the page was opened / the visit started; frozen once the visitor left.
    std::string GetTimeOnPage(std::int64_t now = -1);
    std::string GetTimeOnSite(std::int64_t now = -1);
    // The same as seconds of the day (0 to 86399), for lists that make the text when shown.
    int GetSecondsOnPage(std::int64_t now = -1);
    int GetSecondsOnSite(std::int64_t now = -1);
    // "hh:mm:ss" of seconds of the day.
    static std::string FormatElapsed(int seconds);
    std::string GetStartTimeText(std::int64_t now = -1);
    // The time the start time text shows (the lowest value while the text is empty), for
    // the lists to sort by: the text's order is not the times' order.
    std::int64_t GetStartTime() const { return m_startTime; }
    std::string GetAuthorizationText() const;
    int GetAuthorizationIcon() const;
    const std::string& GetSearchWords() const { return searchWords; }

    void SetCustomVariables(const std::string& text);
    // The variables of the text as the server sent it ("name=value&..."), read from it when
    // asked: few readers want them, and a parsed copy per visitor cost more than the text.
    std::map<std::string, std::string> GetCustomVariables() const;
    const std::string& GetCustomVariablesRaw() const { return m_variablesText; }
    std::string GetCustomVariablesText() const;
    // The same as the lists and the report window show it: each name and value in a
    // direction island of its own, so that a right-to-left override in one value cannot turn
    // the pairs after it around.
    std::string GetCustomVariablesShown() const;
    void SetPreChatItems(const std::string& answers, const std::string& labels);
    const std::vector<PreChatItem>& GetPreChatItems() const { return m_preChat; }
    std::string GetPreChatSummary() const;
    // The same with each label and answer in its own direction island, for showing.
    std::string GetPreChatSummaryShown() const;

    // Invites the visitor; true when the invitation went out (the state is then 106).
    // With onceOnly, only the first such attempt of the record may send anything.
    bool Invite(bool onceOnly, const std::string& text = {});
    // Takes the queued visitor (state 103) when this operator has the right
    // APPLICATION_OBJ_CHAT_SELECTION; the server answers with the chat. True when the take
    // went out; false when nothing was sent (not queued, no right, or the link to the
    // server is down), which the caller tells: the operator would wait for a chat that
    // never comes.
    [[nodiscard]] bool Accept();
    bool CanAccept() const;
    // Joins the visitor's chat group as a supervisor.
    void Supervise();
    bool CanSupervise() const;

    // The notification popup attached to the visitor (not owned: the popup detaches itself
    // when it goes). Attaching closes the one attached before when it is still open.
    void SetPopup(InfoPopup* popup);
    InfoPopup* GetPopup() const { return m_popup; }
    // Closes the attached popup when it is still open, and detaches it.
    void ClosePopup();
    // A popup that went detaches itself (nothing when another one is attached now).
    void ForgetPopup(const InfoPopup* popup)
    {
        if (m_popup == popup)
            m_popup = nullptr;
    }

private:
    int ElapsedSince(std::int64_t& start, std::int64_t now);

    int m_state = 0;
    SharedText m_operatorId;
    bool m_operatorNear = false;
    std::string m_variablesText;
    std::vector<PreChatItem> m_preChat;
    SharedText m_startTimeText;
    // The page-entered time the start time text was made of: the text is kept once made,
    // while the page-entered time moves with every page.
    std::int64_t m_startTime = std::numeric_limits<std::int64_t>::min();
    InfoPopup* m_popup = nullptr;

public:
    std::int64_t visitStarted = 0;
};

} // namespace vexlo
