#include "conversations/history_search.h"

#include "core/chat_database.h"
#include "core/line_escape.h"
#include "core/settings/operator_store.h"
#include "core/time_helpers.h"

#include <algorithm>

namespace vexlo {
namespace {

constexpr const char* kOwnNetwork = "ZENTRAVO";

std::string WithoutDollar(const std::string& text)
{
    return text == "$" ? std::string() : text;
}

std::string JoinNames(const std::vector<std::string>& names)
{
    std::string joined;
    for (const std::string& name : names) {
        if (!joined.empty())
            joined += ", ";
        joined += name;
    }
    return joined;
}

// The lines of a search text, the empty ones left out (none: one empty line). The search box
// shows a pasted line break as a blank, but no archive holds one as it was pasted (the
// archives keep it as an entity, and a text copied from a transcript spans several
// messages): a text of several lines finds the chats that hold its lines in that order.
std::vector<std::string> SearchLines(const std::string& words)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= words.size()) {
        const std::size_t cut = words.find_first_of("\r\n", start);
        const std::size_t end = cut == std::string::npos ? words.size() : cut;
        if (end > start)
            lines.push_back(words.substr(start, end - start));
        if (cut == std::string::npos)
            break;
        start = cut + 1;
    }
    if (lines.empty())
        lines.emplace_back();
    return lines;
}

// The chat's date: the first stamp of its transcript, else the other text (local); invalid
// when neither reads. The server writes its stamps by its own clock, which is made local;
// the local archive writes them by this machine's clock, which a shift would put hours off.
void ReadDate(const std::string& transcript, const std::string& otherDate, bool serverStamps,
              HistoryChat& chat)
{
    const std::vector<TranscriptEntry> entries = ParseTranscript(transcript);
    if (!entries.empty() && ParseTimestamp(entries.front().stamp, chat.time, serverStamps)) {
        chat.dateValid = true;
        return;
    }
    chat.dateValid = ParseTimestamp(otherDate, chat.time, false);
}

} // namespace

std::vector<TranscriptEntry> ParseTranscript(const std::string& transcript)
{
    std::vector<std::string> tokens;
    std::size_t start = 0;
    while (start < transcript.size()) {
        const std::size_t cut = transcript.find('-', start);
        const std::size_t end = cut == std::string::npos ? transcript.size() : cut;
        if (end > start)
            tokens.push_back(transcript.substr(start, end - start));
        start = end + 1;
    }
    std::vector<TranscriptEntry> entries;
    for (std::size_t i = 0; i + 2 < tokens.size(); i += 3)
        entries.push_back({tokens[i], tokens[i + 1], tokens[i + 2]});
    return entries;
}

std::string ReadableMessage(const std::string& escaped)
{
    std::string text = escaped;
    UnescapeField(text);
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

void FormatTranscriptStamp(std::string& stamp, std::string& lastDay, bool serverStamps)
{
    if (serverStamps || stamp.size() != 14) {
        FormatMessageTime(stamp, lastDay);
        return;
    }
    std::int64_t time = 0;
    if (!ParseTimestamp(stamp, time, false)) {
        stamp.clear();
        return;
    }
    const std::string day = FormatLocalTime(time, "%Y-%m-%d");
    if (day == lastDay) {
        stamp = FormatLocalTime(time, "%H:%M:%S");
    } else {
        stamp = FormatLocalTime(time, "%Y-%m-%d %H:%M:%S");
        lastDay = day;
    }
}

// --- HistoryListener --------------------------------------------------------------------------

HistoryListener::HistoryListener(HistorySearch* search, std::string network)
    : m_search(search), m_network(std::move(network))
{
}

HistoryListener::~HistoryListener()
{
    if (m_search)
        m_search->OnListenerGone(this);
}

void HistoryListener::OnRow(const std::string&, const std::vector<std::string>& cells)
{
    if (m_search)
        m_search->AddServerRow(cells, m_network);
}

void HistoryListener::OnResult(const std::string&, Dataset& dataset)
{
    if (m_search)
        m_search->OnListenerResult(this, std::max(dataset.rows, 0));
}

void HistoryListener::OnFailure(const std::string&)
{
    if (m_search)
        m_search->OnListenerFailed(this);
}

// --- HistorySearch ----------------------------------------------------------------------------

HistorySearch::HistorySearch(HistoryResultsView* owner)
    : m_owner(owner), m_localGeneration(GetChatTranscriptsGeneration())
{
}

HistorySearch::~HistorySearch()
{
    DetachAll();
}

void HistorySearch::DetachAll()
{
    for (auto& [id, listener] : m_pending)
        listener->Detach();
    m_pending.clear();
}

void HistorySearch::SetRizerod(const Rizerod& contact)
{
    DetachAll();
    m_contact = contact;
}

void HistorySearch::Reset()
{
    m_received = 0;
    m_offset = 0;
    m_results.clear();
    m_shown.clear();
    m_localChatIds.clear();
    m_localOffset = 0;
    m_localGeneration = GetChatTranscriptsGeneration();
    m_localMore = true;
    m_localUnreadable = false;
    m_unreadLinesFile.clear();
    m_waitingLinesFile.clear();
    m_serverFailed = false;
    m_openNetworks.clear();
    for (const Property& entry : GetRizerodStore().GetDictionary()) {
        if (entry.type == "im" && !entry.name.empty())
            m_openNetworks.push_back(entry.name);
    }
}

std::string HistorySearch::MakeServerPattern(const std::string& words)
{
    std::string pattern = "%";
    for (std::string line : SearchLines(words)) {
        std::replace(line.begin(), line.end(), ' ', '_');
        pattern += line + "%";
    }
    return pattern;
}

std::string HistorySearch::GetRizerodValue(const Rizerod& contact, const std::string& name)
{
    Property field;
    const std::string key = GetRizerodStore().FindPropertyByName(&field, name) ? field.key : name;
    return WithoutDollar(contact.GetProperty(key));
}

void HistorySearch::Search(const std::string& words, bool onlyWithMe)
{
    m_words = words;
    m_onlyWithMe = onlyWithMe;
    const std::string offset = std::to_string(m_offset);
    const std::string pageSize = std::to_string(kPageSize);
    SearchLocal(words);
    DetachAll();
    if (m_contact) {
        const std::string pattern = MakeServerPattern(words);
        const bool isMe = m_contact->GetId() == GetRizerodStore().GetMyId();
        const char* procedure = onlyWithMe ? "searchHistoryForTwo" : "searchHistoryCheckRights";
        for (const std::string& network : m_openNetworks) {
            const std::string value = GetRizerodValue(*m_contact, network);
            if (value.empty())
                continue;
            const std::string person = network == kOwnNetwork ? value : network + ":" + value;
            const std::string me = isMe ? person : GetCurrentOperatorId();
            // Attached only once it went out: a call that cannot be sent deletes it at once.
            auto* listener = new HistoryListener(nullptr, network);
            std::string requestId;
            if (!ProcManager::GetInstance().ExecProc(&requestId, procedure, listener, me, person,
                                                     pattern, offset, pageSize))
                continue;
            listener->Attach(this);
            listener->SetRequestId(requestId);
            m_pending[requestId] = listener;
        }
    }
    // Nothing to wait for (no request went out, or none was needed): the local page now.
    if (m_pending.empty())
        ShowPage();
}

bool HistorySearch::SearchLocal(const std::string& words)
{
    if (!m_localMore)
        return true;
    const std::string member = m_contact ? m_contact->GetId() : std::string();
    std::string pattern;
    for (const std::string& line : SearchLines(words))
        pattern += BuildTranscriptPattern(line);
    // A page is the next kPageSize chats not listed yet. A chat archived since the run began
    // moves the older ones a place down, so the rows read may start with chats listed
    // already: the page then reads on, or the merged pages would leave a chat out.
    int taken = 0;
    bool ok = true;
    while (ok && m_localMore && taken < kPageSize) {
        std::vector<DBChatInfo> rows;
        bool unreadable = false;
        ok = SearchChatTranscripts(GetChatsDatabase(), pattern, member, m_localOffset, rows,
                                   &unreadable);
        // Kept for the run: the page says the archive could not be read, not that it is empty.
        if (unreadable)
            m_localUnreadable = true;
        std::size_t used = 0;
        for (const DBChatInfo& row : rows) {
            if (taken == kPageSize)
                break;
            ++used;
            if (!m_localChatIds.insert(row.chatId).second)
                continue;
            HistoryChat chat;
            chat.transcript = row.talk;
            chat.networkCode = kLocalArchiveCode;
            std::string stamp;
            SummariseTranscript(row.talk, stamp, chat.firstLine);
            chat.members = JoinNames(SplitMembers(row.members));
            ReadDate(row.talk, row.creationDate, false, chat);
            chat.conferenceId = "Private" + row.chatId;
            Insert(std::move(chat));
            ++m_received;
            ++taken;
        }
        m_localOffset += static_cast<int>(used);
        if (static_cast<int>(rows.size()) < kPageSize && used == rows.size())
            m_localMore = false;
    }
    // The search moved the waiting lines in first, and set aside what it could not read.
    if (m_unreadLinesFile.empty()) {
        const std::vector<std::string> unread = GetUnreadChatLineFiles(GetChatsDatabase());
        if (!unread.empty())
            m_unreadLinesFile = unread.front();
    }
    // Nor could it always move them in (a full disk): they are not in the chats listed.
    if (m_waitingLinesFile.empty())
        m_waitingLinesFile = GetWaitingChatLinesFile(GetChatsDatabase());
    return ok;
}

bool HistorySearch::IsLocalHistoryCleared() const
{
    return m_localGeneration != GetChatTranscriptsGeneration();
}

void HistorySearch::ShowPage()
{
    if (!m_owner)
        return;
    std::vector<HistoryChat> page;
    for (std::size_t i = 0;
         i < m_results.size() && page.size() < static_cast<std::size_t>(kPageSize); ++i) {
        if (m_shown[i])
            continue;
        m_shown[i] = true;
        page.push_back(m_results[i]);
    }
    m_owner->ShowChats(page);
}

void HistorySearch::NextPage()
{
    m_offset += kPageSize;
    if (!m_openNetworks.empty() || m_localMore)
        Search(m_words, m_onlyWithMe);
    else if (m_offset < static_cast<int>(m_results.size()))
        ShowPage();
}

void HistorySearch::AddServerRow(const std::vector<std::string>& row, const std::string& network)
{
    if (row.size() < 8)
        return;
    HistoryChat chat;
    chat.transcript = row[7];
    std::string stamp;
    SummariseTranscript(chat.transcript, stamp, chat.firstLine);
    std::vector<std::string> names = SplitMembers(row[1]);
    const std::string others = WithoutDollar(row[3]);
    if (!others.empty()) {
        std::size_t start = 0;
        while (start <= others.size()) {
            const std::size_t cut = others.find(';', start);
            const std::string name =
                others.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
            if (!name.empty())
                names.push_back(name);
            if (cut == std::string::npos)
                break;
            start = cut + 1;
        }
    }
    chat.members = JoinNames(names);
    ReadDate(chat.transcript, row[0], true, chat);
    chat.networkCode = NetworkCode(network);
    chat.conferenceId = row.size() > 8 ? WithoutDollar(row[8]) : std::string();
    chat.visitorId = WithoutDollar(row[4]);
    Insert(std::move(chat));
    ++m_received;
}

void HistorySearch::Insert(HistoryChat chat)
{
    // Undated chats go behind every dated one, whichever came first; among themselves, and
    // among equal dates, chats keep their arrival order.
    const auto earlier = [&](const HistoryChat& held) {
        return chat.dateValid && (!held.dateValid || held.time < chat.time);
    };
    const auto at = std::find_if(m_results.begin(), m_results.end(), earlier);
    m_shown.insert(m_shown.begin() + (at - m_results.begin()), false);
    m_results.insert(at, std::move(chat));
}

void HistorySearch::OnListenerResult(HistoryListener* listener, int rows)
{
    if (rows < kPageSize)
        std::erase(m_openNetworks, listener->GetNetwork());
}

void HistorySearch::OnListenerFailed(HistoryListener* listener)
{
    m_serverFailed = true;
    OnListenerResult(listener, 0);
}

void HistorySearch::OnListenerGone(HistoryListener* listener)
{
    const auto it = m_pending.find(listener->GetRequestId());
    if (it == m_pending.end() || it->second != listener)
        return;
    m_pending.erase(it);
    if (m_pending.empty())
        ShowPage();
}

void HistorySearch::SummariseTranscript(const std::string& transcript, std::string& firstStamp,
                                        std::string& firstLine)
{
    firstStamp.clear();
    firstLine.clear();
    const std::vector<TranscriptEntry> entries = ParseTranscript(transcript);
    if (entries.empty())
        return;
    std::string day;
    firstStamp = entries.front().stamp;
    FormatMessageTime(firstStamp, day);
    std::string line = ReadableMessage(entries.front().message);
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\r' && i + 1 < line.size() && line[i + 1] == '\n') {
            out += ' ';
            ++i;
        } else {
            out += line[i];
        }
    }
    firstLine = out;
}

std::vector<std::string> HistorySearch::SplitMembers(const std::string& members)
{
    std::vector<std::string> names;
    if (members == "$")
        return names;
    std::vector<std::string> ids;
    std::size_t start = 0;
    while (start <= members.size()) {
        const std::size_t cut = members.find(';', start);
        std::string piece =
            members.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
        UnescapeField(piece);
        if (!piece.empty() &&
            (ids.empty() || std::find(ids.begin(), ids.end(), piece) == ids.end()))
            ids.push_back(piece);
        if (cut == std::string::npos)
            break;
        start = cut + 1;
    }
    for (const std::string& id : ids) {
        const std::string name = ResolveMember(id);
        if (!name.empty())
            names.push_back(name);
    }
    return names;
}

std::string HistorySearch::ResolveMember(const std::string& id)
{
    const RizerodStore& store = GetRizerodStore();
    std::string name = store.GetDisplayName(id, kOwnNetwork);
    if (name.empty())
        name = store.GetDisplayName(id);
    return name;
}

int HistorySearch::NetworkCode(const std::string& network)
{
    if (network == "VEXLO")
        return 2;
    if (network == "ICQ")
        return 3;
    if (network == "MSN")
        return 4;
    if (network == "proxyim_4_AIM")
        return 5;
    return 0;
}

} // namespace vexlo
