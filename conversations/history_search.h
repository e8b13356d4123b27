#pragma once

// The chat history search behind the history page: the archived chats of one person
// (colleague, contact of an outside network, visitor), asked a page of 25 at a time from the
// server (one stored procedure per instant-messaging network that the person has an id on:
// "searchHistoryForTwo" for "only chats with me", else "searchHistoryCheckRights") and from
// the local chat archive (chats.db), merged newest first. A request's answers come to a
// HistoryListener; once none is pending the page is shown. Answers of an earlier search are
// ignored. Main thread.

#include "contacts/rizerod_store.h"
#include "server/proc_manager.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vexlo {

// One found chat.
struct HistoryChat
{
    // The whole chat in the archives' transcript form.
    std::string transcript;
    // 0 the service's own network (and any other), 1 the local archive, 2 "VEXLO", 3 "ICQ",
    // 4 "MSN", 5 "proxyim_4_AIM"; also the row's icon.
    int networkCode = 0;
    // Seconds since 1970; dateValid false when no date could be read.
    std::int64_t time = 0;
    bool dateValid = false;
    std::string firstLine;
    // Display names of the members, ", " between them.
    std::string members;
    std::string conferenceId;
    std::string visitorId;
};

// One entry of a transcript, its author and message still escaped.
struct TranscriptEntry
{
    std::string stamp;
    std::string author;
    std::string message;
};

// The entries of a transcript: cut at "-" (a run of "-" is one cut, no empty pieces), three
// pieces an entry; an entry left incomplete at the end is dropped.
std::vector<TranscriptEntry> ParseTranscript(const std::string& transcript);
// A message as shown: unescaped, leading blanks removed.
std::string ReadableMessage(const std::string& escaped);

// The network code of the local archive, whose stamps are this machine's own clock; every
// other source stamps by the server's clock.
inline constexpr int kLocalArchiveCode = 1;
// A transcript stamp as shown, like FormatMessageTime: "%H:%M:%S" within lastDay, else
// "%Y-%m-%d %H:%M:%S" (and its day becomes lastDay); empty when it does not read. With
// serverStamps the server's clock is made local first.
void FormatTranscriptStamp(std::string& stamp, std::string& lastDay, bool serverStamps);

// What shows the found chats (the history page).
class HistoryResultsView
{
public:
    virtual ~HistoryResultsView() = default;
    // One page of chats, in order.
    virtual void ShowChats(const std::vector<HistoryChat>& chats) = 0;
};

class HistorySearch;

// The receiver of one stored-procedure request; the procedure call owns and deletes it.
class HistoryListener final : public IDataSink
{
public:
    HistoryListener(HistorySearch* search, std::string network);
    ~HistoryListener() override;

    void OnRow(const std::string& requestId, const std::vector<std::string>& cells) override;
    void OnResult(const std::string& requestId, Dataset& dataset) override;
    // A call that cannot complete ends like an answer without rows, and the run is marked as
    // missing that network's chats.
    void OnFailure(const std::string& requestId) override;

    void Detach() { m_search = nullptr; }
    void Attach(HistorySearch* search) { m_search = search; }
    bool IsAttached() const { return m_search != nullptr; }
    void SetRequestId(std::string id) { m_requestId = std::move(id); }
    const std::string& GetRequestId() const { return m_requestId; }
    const std::string& GetNetwork() const { return m_network; }

private:
    HistorySearch* m_search;
    std::string m_requestId;
    std::string m_network;
};

class HistorySearch final
{
public:
    static constexpr int kPageSize = 25;

    explicit HistorySearch(HistoryResultsView* owner = nullptr);
    ~HistorySearch();
    HistorySearch(const HistorySearch&) = delete;
    HistorySearch& operator=(const HistorySearch&) = delete;

    void SetOwner(HistoryResultsView* owner) { m_owner = owner; }

    // Detaches every pending request and takes a copy of the person.
    void SetRizerod(const Rizerod& contact);
    // A new run: nothing received, offset 0, no results, the local archive and every "im"
    // network of the dictionary open.
    void Reset();
    // The local page and one server request per open network the person has an id on, for
    // the page at the current offset. words: the search box's text (one of several lines
    // finds the chats that hold its lines in that order). Shows the page at once
    // when no request is pending afterwards.
    void Search(const std::string& words, bool onlyWithMe);
    // One page of the local archive: the next chats of this run not listed yet; false when
    // the query failed.
    bool SearchLocal(const std::string& words);
    // Hands the owner the next chats of the run that it was not handed yet (at most a page),
    // in date order.
    void ShowPage();
    // "Show next 25 chats": the next page, asked for when a source may have more.
    void NextPage();

    // One row of a server answer (at least eight fields; shorter ones add nothing).
    void AddServerRow(const std::vector<std::string>& row, const std::string& network);
    // Into the results, before the first chat with an earlier date.
    void Insert(HistoryChat chat);

    // Called by the listeners.
    void OnListenerResult(HistoryListener* listener, int rows);
    void OnListenerFailed(HistoryListener* listener);
    void OnListenerGone(HistoryListener* listener);

    // The server's pattern: the words, blanks as "_", between two "%"; the lines of words
    // of several lines joined by "%" (in their order, anything between them).
    static std::string MakeServerPattern(const std::string& words);
    // The first stamp (as "%Y-%m-%d %H:%M:%S", empty when none) and the first message.
    static void SummariseTranscript(const std::string& transcript, std::string& firstStamp,
                                    std::string& firstLine);
    // Member ids (";" between them) as display names; "$" gives none.
    static std::vector<std::string> SplitMembers(const std::string& members);
    static std::string ResolveMember(const std::string& id);
    static int NetworkCode(const std::string& network);
    // The person's value of a network property (by its dictionary name); "$" as empty.
    static std::string GetRizerodValue(const Rizerod& contact, const std::string& name);

    const std::vector<HistoryChat>& GetResults() const { return m_results; }
    const std::vector<std::string>& GetOpenNetworks() const { return m_openNetworks; }
    bool IsLocalMore() const { return m_localMore; }
    // True once a search of this run could not read the local archive (damaged, locked, not
    // a database); an archive without any chat yet is not a failure.
    bool IsLocalUnreadable() const { return m_localUnreadable; }
    // The first file of lines the local archive kept aside since they could not be read
    // back (the chats shown lack them), as a search of this run found; empty when none.
    const std::string& GetUnreadLinesFile() const { return m_unreadLinesFile; }
    // The file of the local archive's last lines that a search of this run found still
    // waiting to move into the archive (the chats shown lack them); empty when none.
    const std::string& GetWaitingLinesFile() const { return m_waitingLinesFile; }
    // True once the local archive's history was cleared (in this program) after this run
    // began: the local chats it listed are gone from the archive.
    bool IsLocalHistoryCleared() const;
    // True once a server search of this run went out and failed (the link ended, a broken
    // answer): the server's chats are missing, not absent.
    bool IsServerFailed() const { return m_serverFailed; }
    int GetOffset() const { return m_offset; }
    int GetReceived() const { return m_received; }
    std::size_t GetPendingCount() const { return m_pending.size(); }
    const std::optional<Rizerod>& GetRizerod() const { return m_contact; }

private:
    void DetachAll();

    HistoryResultsView* m_owner;
    std::optional<Rizerod> m_contact;
    std::map<std::string, HistoryListener*> m_pending;
    std::vector<HistoryChat> m_results;
    // Whether the chat at the same place of m_results went to the owner already. A later page
    // may hold chats that sort in front of some shown already (a chat whose date could not be
    // read goes behind every dated one; a source's order is not always its chats' dates): a
    // page cut from the list by its offset would then show one chat twice and never another.
    std::vector<bool> m_shown;
    // The local archive's chats of this run: pages are read by their place in the archive,
    // which a chat archived meanwhile shifts by one, so a later page starts again with a chat
    // already listed.
    std::set<std::string> m_localChatIds;
    // Where the next local page starts in the archive.
    int m_localOffset = 0;
    // GetChatTranscriptsGeneration when the run began.
    std::uint64_t m_localGeneration = 0;
    std::string m_unreadLinesFile;
    std::string m_waitingLinesFile;
    std::vector<std::string> m_openNetworks;
    std::string m_words;
    int m_received = 0;
    int m_offset = 0;
    bool m_localMore = true;
    bool m_localUnreadable = false;
    bool m_serverFailed = false;
    bool m_onlyWithMe = false;
};

} // namespace vexlo
