/*
 * Holds what is known of one visitor and turns it into display texts and server commands. Named
 * properties sit in one packed byte block that GetProperty and SetProperty search and rebuild
 * under a mutex. Page history is bounded in count and bytes, and reading an elapsed time also
 * moves lastSeen until the visitor has left. Custom variables and pre-chat answers are each joined
 * into one line. Invite, Accept and Supervise check the state or the rights before they send
 * anything, and the operator given to SetChatOperator decides part of the right to supervise.
 */
#include "visitors/visitor.h"

#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "core/line_escape.h"
#include "core/popup_handler.h"
#include "core/settings/operator_store.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/time_helpers.h"
#include "core/url_encoding.h"
#include "platform/text/text.h"
#include "server/commands.h"
#include "server/session_context.h"
#include "server/visitor_handlers.h"
#include "visitors/visitors_manager.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <set>

namespace vexlo {

namespace {

constexpr std::uint32_t kNotAuthorizedText = 858;
constexpr std::uint32_t kAuthorizedText = 859;
constexpr std::uint32_t kBadAuthorizationText = 860;
constexpr std::uint32_t kPageTextCutText = 61581;

// A negative time asks for the system clock; zero and above are taken as given, so a caller can
// fix the moment.
std::int64_t NowOr(std::int64_t now)
{
    return now >= 0 ? now : static_cast<std::int64_t>(std::time(nullptr));
}

// The groups of a "group=priority;..." list, all of them or those with priority "0".
std::set<std::string> GroupsOf(const std::string& priorities, bool zeroOnly)
{
    std::set<std::string> groups;
    std::vector<std::string> pairs;
    SplitString(priorities, pairs, ";");
    for (const std::string& pair : pairs) {
        const auto equals = pair.find('=');
        // A pair without "=" or with nothing before it names no group and is passed over.
        if (equals == std::string::npos || equals == 0)
            continue;
        // The priority is compared as text. With zeroOnly, "sales=0;support=2" gives just "sales".
        if (!zeroOnly || pair.substr(equals + 1) == "0")
            groups.insert(pair.substr(0, equals));
    }
    return groups;
}

} // namespace

namespace {

// The properties' block (Client::m_properties): lengths take seven bits a byte, low bits
// first, the top bit telling that another byte follows.
void AppendLength(std::string& block, std::size_t length)
{
    // 300 takes two bytes: its low seven bits, 0x2C, are stored with the top bit set as 0xAC, and
    // 300 >> 7 leaves 2 for the last byte. Lengths below 128 take one byte.
    while (length >= 0x80) {
        block.push_back(static_cast<char>((length & 0x7F) | 0x80));
        length >>= 7;
    }
    block.push_back(static_cast<char>(length));
}

// Moves pos past the length it reads. It stops at a byte with a clear top bit or at the end of the
// block, returning what it has gathered: 0xAC 0x02 gives 44 + (2 << 7) = 300.
std::size_t ReadLength(std::string_view block, std::size_t& pos)
{
    std::size_t length = 0;
    for (int shift = 0; pos < block.size(); shift += 7) {
        const auto byte = static_cast<unsigned char>(block[pos++]);
        length |= static_cast<std::size_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            break;
    }
    return length;
}

// The names the server gives most visitors, kept in the block as their place in this list
// (one byte) instead of their letters: ten thousand visitors with some fifteen of them
// would otherwise keep some 120 bytes of names each. Only ever appended to.
constexpr std::string_view kKnownNames[] = {
    "host",      "nick",          "version", "ip",     "skill",   "conference_id", "latitude",
    "longitude", "country_short", "country", "region", "city",    "zipcode",       "timezone",
    "isp",       "netspeed",      "domain",  "email",  "company", "job",           "phone",
};

// The place of a name in kKnownNames; -1 for another name.
int KnownNameIndex(std::string_view name)
{
    for (std::size_t i = 0; i < std::size(kKnownNames); ++i) {
        if (kKnownNames[i] == name)
            return static_cast<int>(i);
    }
    return -1;
}

// A name in the block: its place in kKnownNames times two plus one, or its length times two
// followed by its letters.
void AppendName(std::string& block, std::string_view name)
{
    // The lowest bit tells the two forms apart: "ip" at place 3 becomes the single byte 7, while
    // an unlisted four-letter name becomes 8 followed by its letters.
    const int known = KnownNameIndex(name);
    if (known >= 0) {
        AppendLength(block, static_cast<std::size_t>(known) * 2 + 1);
        return;
    }
    AppendLength(block, name.size() * 2);
    block += name;
}

// Where one property lies in the block: [start, end) is the whole entry, the value is at
// valueStart, valueLength long.
struct PropertySpan
{
    std::size_t start = 0;
    std::size_t valueStart = 0;
    std::size_t valueLength = 0;
    std::size_t end = 0;
};

// Walks the entries from the front, since where one starts is known only from the lengths before
// it. After a false result the span may still describe the last entry read, so callers must test
// the result before using it.
bool FindProperty(std::string_view block, std::string_view name, PropertySpan& span)
{
    const int known = KnownNameIndex(name);
    std::size_t pos = 0;
    while (pos < block.size()) {
        span.start = pos;
        const std::size_t header = ReadLength(block, pos);
        bool same;
        // AppendName writes a listed name by its place and no other way, so a listed name is
        // compared with places only and an unlisted one with letters only.
        if (header & 1) {
            same = known >= 0 && header / 2 == static_cast<std::size_t>(known);
        } else {
            const std::string_view entryName = block.substr(pos, header / 2);
            pos += entryName.size();
            same = known < 0 && entryName == name;
        }
        span.valueLength = ReadLength(block, pos);
        span.valueStart = pos;
        pos += span.valueLength;
        span.end = pos;
        if (same)
            return true;
    }
    return false;
}

} // namespace

// A missing property reads as an empty string, in step with SetProperty, which stores no empty
// value. The result is a copy made under the lock.
std::string Client::GetProperty(std::string_view name) const
{
    std::lock_guard lock(m_mutex);
    PropertySpan span;
    if (!FindProperty(m_properties, name, span))
        return {};
    return m_properties.substr(span.valueStart, span.valueLength);
}

// Sets, replaces or removes a property: an empty text drops the entry. The text is prepared before
// the lock is taken, so the lock covers just the work on the block.
void Client::SetProperty(const std::string& value, const std::string& name)
{
    // "$" stands for no value and is looked for in the raw text, before unescaping can change it.
    std::string text = value == "$" ? std::string() : value;
    UnescapeField(text);
    std::lock_guard lock(m_mutex);
    PropertySpan span;
    const bool found = FindProperty(m_properties, name, span);
    if (found && std::string_view(m_properties).substr(span.valueStart, span.valueLength) == text)
        return;
    if (!found && text.empty())
        return;
    // The block is made again at its exact size, so it keeps no spare room.
    std::string entry;
    if (!text.empty()) {
        AppendName(entry, name);
        AppendLength(entry, text.size());
        entry += text;
    }
    // A replaced entry keeps its place, with the bytes before start and from end on copied around
    // it. For a new property both equal the block's size, so the entry lands at the end and the
    // last append adds nothing.
    const std::size_t start = found ? span.start : m_properties.size();
    const std::size_t end = found ? span.end : m_properties.size();
    std::string block;
    block.reserve(m_properties.size() - (end - start) + entry.size());
    block.append(m_properties, 0, start);
    block += entry;
    block.append(m_properties, end, std::string::npos);
    m_properties = std::move(block);
}

Visitor::Visitor(std::string id)
    : Client(std::move(id)), lastSeen(static_cast<std::int64_t>(std::time(nullptr)))
{
}

Visitor::~Visitor()
{
    ClosePopup();
}

// Puts the newest page first, so both limits drop the oldest pages.
void Visitor::AddVisitedPage(std::string entry)
{
    visitedPages.insert(visitedPages.begin(), SharedText(entry));
    if (visitedPages.size() > kMaxVisitedPages)
        visitedPages.resize(kMaxVisitedPages);
    std::size_t bytes = 0;
    std::size_t kept = 0;
    // The newest page stays even if it alone exceeds the byte limit. With a limit of 100 and pages
    // of 60, 30 and 20 bytes, the first two are kept (90) and the third, which would make 110,
    // goes with everything older.
    while (kept < visitedPages.size() &&
           (kept == 0 || bytes + visitedPages[kept].size() <= kMaxVisitedPagesBytes)) {
        bytes += visitedPages[kept].size();
        ++kept;
    }
    visitedPages.resize(kept);
    // Counts additions, not kept pages: once the list is full its size no longer shows that a page
    // came in, but this number does.
    ++visitedPagesAdded;
}

std::string Visitor::KeptPageText(std::string_view text)
{
    if (text.size() <= kMaxPageTextBytes)
        return std::string(text);
    std::string_view kept = platform::CutUtf8(text, kMaxPageTextBytes);
    // A character takes at most four bytes: a longer run of continuation bytes is no
    // UTF-8 anyway, and cutting back over it would leave nothing of the address to show.
    if (kMaxPageTextBytes - kept.size() > 3)
        kept = text.substr(0, kMaxPageTextBytes);
    // The notice is added after the cut, so the result can be longer than kMaxPageTextBytes.
    return std::string(kept) + LoadResString(kPageTextCutText);
}

// Also works out m_operatorNear, which CanSupervise reads: true when the operator is the current
// one or shares a group with them. The groups are read only when the id changes; the same id again
// keeps the earlier answer.
void Visitor::SetChatOperator(const std::string& operatorId)
{
    if (operatorId == m_operatorId)
        return;
    m_operatorId = operatorId;
    // Cleared first, so that each early return below leaves it false.
    m_operatorNear = false;
    // The login in whatever letter case the server spells it.
    if (IsCurrentOperatorId(operatorId)) {
        m_operatorNear = true;
        return;
    }
    if (operatorId.empty())
        return;
    const RizerodStore& store = GetRizerodStore();
    // Only the current operator's groups with priority "0" count here, but the other operator's
    // count at any priority. "sales=0;support=2" against "sales=5" is a match through "sales";
    // against "support=0" it is not.
    const std::set<std::string> mine = GroupsOf(store.GetMyProperty("group_priority"), true);
    if (mine.empty())
        return;
    const std::string contact = store.FindRizerodByProperty("ZENTRAVO", operatorId, false);
    if (contact.empty())
        return;
    for (const std::string& group :
         GroupsOf(store.GetRizerodProperty(contact, "group_priority"), false)) {
        if (mine.count(group)) {
            m_operatorNear = true;
            return;
        }
    }
}

// Turns the placeholders that stand for "no value" into empty fields and negative counters into
// zero.
void Visitor::NormalizeFields()
{
    // This reads lastVisit for "$", so it must run before lastVisit is cleared below; afterwards
    // the mark would be gone and the referrer would stay.
    if (referrer == "***" || referrer == "." || lastVisit == "$")
        referrer.clear();
    if (page == "$")
        page.clear();
    if (referrer == "$")
        referrer.clear();
    if (userAgent == "$")
        userAgent.clear();
    if (lastVisit == "." || lastVisit == "$" || lastVisit == "0")
        lastVisit.clear();
    // Setting an empty value removes the property, so the nick then reads as missing.
    if (GetProperty("nick") == "null")
        SetProperty(std::string(), "nick");
    if (version == "$")
        version.clear();
    for (std::int32_t* counter :
         {&chats, &visits, &acceptedInvitations, &invitations, &refusedInvitations, &pageViews}) {
        if (*counter < 0)
            *counter = 0;
    }
}

// Not a plain read: it moves lastSeen to now unless the visitor has left, in which case the time
// stands still at the last moment seen.
int Visitor::ElapsedSince(std::int64_t& start, std::int64_t now)
{
    if (m_state != kVisitorLeft)
        lastSeen = NowOr(now);
    // start refers to the caller's field, so a time ahead of lastSeen is corrected for good and
    // the difference can't be negative.
    if (start > lastSeen)
        start = lastSeen;
    // Hours of the day, as the text shows them.
    return static_cast<int>((lastSeen - start) % 86400);
}

// Expects 0 to 86399, as ElapsedSince gives; each part has room for two digits. 3725 splits into
// 1, 2 and 5 and gives "01:02:05".
std::string Visitor::FormatElapsed(int seconds)
{
    // "hh:mm:ss": the lists format two of these for every visitor every five seconds, so
    // without a printf.
    const int parts[] = {seconds / 3600, (seconds / 60) % 60, seconds % 60};
    // Filled with colons beforehand: the loop writes positions 0, 1, 3, 4, 6 and 7, and the colons
    // at 2 and 5 remain.
    std::string text(8, ':');
    for (int i = 0; i < 3; ++i) {
        text[static_cast<std::size_t>(i * 3)] = static_cast<char>('0' + parts[i] / 10);
        text[static_cast<std::size_t>(i * 3 + 1)] = static_cast<char>('0' + parts[i] % 10);
    }
    return text;
}

std::string Visitor::GetTimeOnPage(std::int64_t now)
{
    return FormatElapsed(ElapsedSince(pageEnteredTime, now));
}

std::string Visitor::GetTimeOnSite(std::int64_t now)
{
    return FormatElapsed(ElapsedSince(visitStarted, now));
}

int Visitor::GetSecondsOnPage(std::int64_t now)
{
    return ElapsedSince(pageEnteredTime, now);
}

int Visitor::GetSecondsOnSite(std::int64_t now)
{
    return ElapsedSince(visitStarted, now);
}

// The text is made once and then kept. While no second has passed since the visit started it stays
// empty, and the next call tries again.
std::string Visitor::GetStartTimeText(std::int64_t now)
{
    if (!m_startTimeText.empty())
        return m_startTimeText;
    now = NowOr(now);
    if (visitStarted > now)
        visitStarted = now;
    const std::int64_t elapsed = now - visitStarted;
    // The date is added from 25 full hours on: 90000 / 3600 is 25, while 89999 / 3600 is still 24
    // and gives the time of day alone.
    if (elapsed / 3600 >= 25)
        m_startTimeText = FormatLocalTime(pageEnteredTime, "%d-%m-%y %H:%M:%S");
    else if (elapsed != 0)
        m_startTimeText = FormatLocalTime(pageEnteredTime, "%H:%M:%S");
    if (!m_startTimeText.empty())
        m_startTime = pageEnteredTime;
    return m_startTimeText;
}

// GetAuthorizationIcon tests the same three codes, so a change to the codes belongs in both;
// another value gives no text here and -1 there.
std::string Visitor::GetAuthorizationText() const
{
    if (authorization == "1")
        return LoadResString(kNotAuthorizedText);
    if (authorization == "2")
        return LoadResString(kAuthorizedText);
    if (authorization == "3")
        return LoadResString(kBadAuthorizationText);
    return {};
}

int Visitor::GetAuthorizationIcon() const
{
    if (authorization == "1")
        return 12;
    if (authorization == "2")
        return 10;
    if (authorization == "3")
        return 11;
    return -1;
}

void Visitor::SetCustomVariables(const std::string& text)
{
    m_variablesText = text;
}

// Parsed from the stored text at each call. The values are still URL-encoded here; JoinVariables
// decodes them.
std::map<std::string, std::string> Visitor::GetCustomVariables() const
{
    std::map<std::string, std::string> variables;
    ParseKeyValueList(m_variablesText, variables, "&");
    return variables;
}

namespace {

// The variables as one line; `wrap` gives each name and value as it goes into the line.
template <typename Wrap>
std::string JoinVariables(const std::map<std::string, std::string>& variables, Wrap wrap)
{
    std::string text;
    for (const auto& [name, value] : variables) {
        if (name.empty())
            continue;
        // The value is decoded before it is wrapped, and the separators stay outside the wrapping.
        // Unwrapped, "plan" with "a%20b" gives "plan: a b; ".
        text += wrap(name) + ": " + wrap(UrlDecode(value)) + "; ";
    }
    return text;
}

// The pre-chat items as one line, wrapped as above.
template <typename Wrap>
std::string JoinPreChatItems(const std::vector<PreChatItem>& items, Wrap wrap)
{
    std::string text;
    for (const PreChatItem& item : items)
        text += wrap(item.label.empty() ? item.name : item.label) + ": " + wrap(item.value) + "; ";
    return text;
}

std::string AsIs(const std::string& text)
{
    return text;
}

std::string Isolated(const std::string& text)
{
    return IsolateText(text);
}

} // namespace

std::string Visitor::GetCustomVariablesText() const
{
    return JoinVariables(GetCustomVariables(), AsIs);
}

std::string Visitor::GetCustomVariablesShown() const
{
    return JoinVariables(GetCustomVariables(), Isolated);
}

// Replaces the earlier items. They keep the order of the answers, and a repeated name stays as an
// item of its own.
void Visitor::SetPreChatItems(const std::string& answers, const std::string& labels)
{
    m_preChat.clear();
    std::map<std::string, std::string> labelOf;
    ParseKeyValueList(labels, labelOf, "&");
    std::vector<std::string> parts;
    SplitString(answers, parts, "&");
    for (const std::string& part : parts) {
        // Leading "=" signs are skipped and the next one ends the name, so "==note=a=b" gives the
        // name "note" and the value "a=b". A part with nothing but "=" still takes a place, as an
        // empty item.
        const std::size_t start = part.find_first_not_of('=');
        if (start == std::string::npos) {
            m_preChat.push_back({});
            continue;
        }
        const std::size_t end = part.find('=', start);
        PreChatItem item;
        item.name = part.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end != std::string::npos)
            item.value = UrlDecode(std::string_view(part).substr(end + 1));
        // The label is looked up by the name as it was sent, without decoding; an item with no
        // label is shown by its name.
        const auto label = labelOf.find(item.name);
        if (label != labelOf.end())
            item.label = UrlDecode(label->second);
        m_preChat.push_back(std::move(item));
    }
}

std::string Visitor::GetPreChatSummary() const
{
    return JoinPreChatItems(m_preChat, AsIs);
}

std::string Visitor::GetPreChatSummaryShown() const
{
    return JoinPreChatItems(m_preChat, Isolated);
}

// True means that the commands were sent and the visitor was marked as invited, not that the
// visitor has answered.
bool Visitor::Invite(bool onceOnly, const std::string& text)
{
    if (onceOnly) {
        if (autoInvited)
            return false;
        // Set before the checks below, so a once-only call uses up the attempt even when it goes
        // no further. Calls without onceOnly neither read nor set the mark.
        autoInvited = true;
    }
    if (m_state == kVisitorChatting || m_state == kVisitorBusy || m_state == kVisitorQueued ||
        m_state == kVisitorLeft)
        return false;
    // The personal text goes ahead of the invitation, and if it can't be sent no invitation
    // follows.
    if (!text.empty() && !SendServerCommand(CmdPersonalInvite(GetId(), text)))
        return false;
    // The invitation names the inviting operator first, then the visitor.
    if (!SendServerCommand(CmdInviteVisitor(GetCurrentOperatorId(), GetId())))
        return false;
    // The state changes through the manager, and only once the sends have succeeded.
    VisitorsManager::Instance().SetVisitorState(kVisitorInvitedByMe, GetId());
    return true;
}

// The command goes out only for a queued visitor and with the right to take it. The state is not
// changed here; the request is just noted after it was sent.
bool Visitor::Accept()
{
    if (m_state != kVisitorQueued || !CanAccept() || !SendServerCommand(CmdTakeVisitor(GetId())))
        return false;
    NoteTakeAsked(GetId());
    return true;
}

bool Visitor::CanAccept() const
{
    return GetRightsManager().HasRight("APPLICATION_OBJ_CHAT_SELECTION");
}

bool Visitor::CanSupervise() const
{
    return GetRightsManager().HasRight("APPLICATION_OBJ_MONITOR_CHATS") || m_operatorNear;
}

// Does nothing, and reports nothing, without the right or while the visitor has no chat group; a
// caller that must tell the operator checks CanSupervise first.
void Visitor::Supervise()
{
    if (CanSupervise() && !chatGroup.empty())
        SendServerCommand(CmdAttachToGroup(chatGroup, GetCurrentOperatorId(), true));
}

void Visitor::SetPopup(InfoPopup* popup)
{
    // Setting the same popup again leaves it open; a different one, or null, closes the earlier
    // one.
    if (m_popup && m_popup != popup)
        CloseInfoPopup(m_popup);
    m_popup = popup;
}

void Visitor::ClosePopup()
{
    // The member is cleared before the popup closes, so a call back into the visitor during
    // closing finds no popup to close a second time.
    InfoPopup* popup = m_popup;
    m_popup = nullptr;
    if (popup)
        CloseInfoPopup(popup);
}

} // namespace vexlo
