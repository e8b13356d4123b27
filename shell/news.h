#pragma once

// News feeds: the feed list (the account's "rss", the operator's own "rss" and the
// product's feed), the reader thread that downloads and reads each RSS document, and the
// open news panels that show the items, one group per channel.
//
// Threads: ReloadNewsFeeds, StartNewsReader, DistributeNewsItems and every panel call run on
// the main thread. A reader (CServiceAdapter) runs on its own detached thread per reload; it
// never touches a panel: it hands the items of each document to the installed main-thread
// poster, tagged with its reload number, and items of an older reload are dropped there.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pugi {
class xml_node;
}

namespace vexlo {

// One news item as a panel keeps it.
struct Feed
{
    int index = -1; // its place in the panel's item list; -1 before it is placed
    std::string channel;
    std::string title;
    std::string description; // plain text
    std::string link;
};

// A panel that shows news items (NewsDlg). Main thread.
class NewsPanel
{
public:
    // Titles use the ids 0 to kMaxItems - 1, descriptions the ids from kMaxItems: a panel
    // holds at most this many items and ignores the rest.
    static constexpr int kMaxItems = 4095;

    virtual ~NewsPanel() = default;
    // Removes every group and item.
    virtual void ClearNews() = 0;
    // Appends an item (its index is set by the panel); false when the panel is full.
    virtual bool AppendNewsItem(Feed feed) = 0;
    // A feed of the current reload could not be read: the text says which and why. Shown
    // until the next clear.
    virtual void ShowFeedFailure(const std::string& text) = 0;
};

// Runs a task on the main thread (queued, later). Installed by the window layer; without
// one the reader's items are dropped.
using MainThreadPoster = std::function<void(std::function<void()>)>;

class NewsRegistry final
{
public:
    std::vector<std::string> feeds;
    std::vector<NewsPanel*> panels; // borrowed; the head is the newest

    // Each reload gets the next number; items of an older one are dropped.
    int CurrentReload() const { return m_reload.load(); }
    int NextReload() { return ++m_reload; }

    void SetPoster(MainThreadPoster poster);
    void Post(std::function<void()> task) const;

    // A panel joins at construction and leaves when it is destroyed.
    void AddPanel(NewsPanel* panel);
    void RemovePanel(NewsPanel* panel);

private:
    std::atomic<int> m_reload{0};
    std::shared_ptr<const MainThreadPoster> m_poster;
};

// The process-wide registry.
NewsRegistry& GetNewsPanels();

// Where the reader downloads a feed: the raw bytes of the document (false when it failed).
// Tests install a slow or counting downloader; an empty function restores HttpSession.
using NewsDownloader = std::function<bool(const std::string& url, std::string& bytes)>;
void SetNewsDownloader(NewsDownloader downloader);

// The operator's own feeds (the own contact's "rss"); installed by the contact store's side.
using OwnFeedsSource = std::function<std::string()>;
void SetOwnFeedsSource(OwnFeedsSource source);

// The product's feed; this product has none (an empty address is skipped).
inline constexpr const char* kProductNewsFeed = "";

// Rebuilds the feed list (the account's "rss", then the own "rss", split at blanks, empty
// parts dropped; then the product's feed) and starts a reader.
void ReloadNewsFeeds();
// Clears every panel and starts a reader over a copy of the feed list.
void StartNewsReader(NewsRegistry& registry);

// The reader thread: downloads each address in order and reads it with ParseNewsFeed; a
// feed that could not be downloaded or is no RSS document is told to the panels
// (DistributeNewsFailure).
class CServiceAdapter final
{
public:
    CServiceAdapter(std::vector<std::string> feeds, int reload, NewsRegistry& registry);
    // Starts the detached thread, which deletes the adapter when it ends. While the thread
    // runs, EndNewsReaders can reach it.
    static void Start(std::unique_ptr<CServiceAdapter> adapter);
    int Run();

private:
    friend bool EndNewsReaders(std::chrono::milliseconds bound);

    std::vector<std::string> m_feeds;
    int m_reload;
    NewsRegistry& m_registry;
    // Set by the end of the program: the download ends, and nothing more is read, logged
    // or posted.
    std::atomic<bool> m_stop{false};
};

// How long the end of the program waits for the readers it stopped.
inline constexpr std::chrono::milliseconds kNewsReaderEndWait{2000};

// The end of the program: stops every running reader (its download too, however long the
// server holds the reply) and waits until each has ended, at most `bound`. True when all
// have ended. Main thread, before the program releases what the readers use (the texts,
// the log, the download library).
bool EndNewsReaders(std::chrono::milliseconds bound = kNewsReaderEndWait);

// The items of one RSS document (root "rss", its "channel"), in document order; items
// without a title, and all of a channel without a title, are left out (a title of blanks
// and invisible characters only counts as none). Descriptions are
// plain text. The bytes are read in the encoding their byte order mark gives, else the one
// the document declares, else the charset of the reply that brought them (when given).
bool ReadNewsFeed(const std::string& bytes, std::vector<Feed>& items,
                  std::string_view charset = {});
// Reads the document and posts its items to the main thread tagged with reload; true when
// the bytes were an XML document with the root "rss".
bool ParseNewsFeed(const std::string& bytes, NewsRegistry& registry, int reload,
                   std::string_view charset = {});
// Main thread: puts the items into every open panel, unless a newer reload started.
void DistributeNewsItems(const std::vector<Feed>& items, NewsRegistry& registry, int reload);
// Main thread: shows a feed's failure in every open panel, unless a newer reload started.
void DistributeNewsFailure(const std::string& text, NewsRegistry& registry, int reload);

// The plain text of an HTML fragment: "&amp;" turned into "&" first (descriptions arrive
// escaped twice), tags and comments removed (line breaks and paragraph ends become line
// ends; scripts and styles dropped, an unclosed one with the rest of the text; a '<' that
// opens no tag is text), entities decoded, runs of blanks joined, ends trimmed.
std::string HtmlToText(const std::string& html);

} // namespace vexlo
