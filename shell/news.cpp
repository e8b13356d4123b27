#include "shell/news.h"

#include "core/program_log.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/url_opener.h"
#include "platform/text/text.h"
#include "server/http_session.h"
#include "server/session_context.h"

#include <pugixml.hpp>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace vexlo {

namespace {

// News feeds are small documents; a feed that never ends is cut off here.
constexpr std::size_t kNewsFeedByteLimit = 4 * 1024 * 1024;
// The feeds are read one after another, so a feed whose server sends a byte now and then
// (never slow enough for the stall guard) would hold up every feed after it. A feed gets the
// stall guard's time (60 s): a feed of a few hundred kilobytes over a poor line (300 KB at
// 64 kbit/s takes some 40 s) still comes; one that takes longer is given up and told, and
// the next one read.
constexpr std::chrono::seconds kNewsFeedTimeLimit(60);
// "The news feed %1 could not be downloaded. ..." and "... is not an RSS feed. ..."
constexpr std::uint32_t kFeedNotDownloadedTextId = 61467;
constexpr std::uint32_t kFeedNotRssTextId = 61468;

std::mutex g_hooksMutex; // guards the downloader and the own-feeds source
NewsDownloader g_downloader;
OwnFeedsSource g_ownFeeds;

std::string Trim(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// The charset parameter of a Content-Type header ("text/xml; charset=windows-1252"), or
// empty.
std::string CharsetOf(std::string_view contentType)
{
    for (std::size_t start = contentType.find(';'); start != std::string_view::npos;) {
        const std::size_t end = contentType.find(';', start + 1);
        const std::string_view parameter =
            contentType.substr(start + 1, end == std::string_view::npos ? end : end - start - 1);
        start = end;
        const std::size_t equals = parameter.find('=');
        if (equals == std::string_view::npos)
            continue;
        if (EqualsIgnoringAsciiCase(Trim(parameter.substr(0, equals)), "charset"))
            return Trim(parameter.substr(equals + 1));
    }
    return {};
}

// The readers whose threads run, for the end of the program. Never destroyed: a reader
// that outlives the end's wait still leaves it.
struct RunningReaders
{
    std::mutex mutex;
    std::condition_variable left;
    std::vector<CServiceAdapter*> readers;
};

RunningReaders& Running()
{
    static RunningReaders* const running = new RunningReaders;
    return *running;
}

void Leave(CServiceAdapter* reader)
{
    RunningReaders& running = Running();
    {
        std::lock_guard lock(running.mutex);
        std::erase(running.readers, reader);
    }
    running.left.notify_all();
}

bool Download(const std::string& url, std::string& bytes, std::string& charset,
              const std::atomic<bool>& stop)
{
    NewsDownloader downloader;
    {
        std::lock_guard lock(g_hooksMutex);
        downloader = g_downloader;
    }
    if (downloader)
        return downloader(url, bytes);
    std::string contentType;
    if (!HttpSession::GetBytes(url, bytes, kNewsFeedByteLimit, &contentType, &stop,
                               kNewsFeedTimeLimit))
        return false;
    charset = CharsetOf(contentType);
    return true;
}

bool HasByteOrderMark(std::string_view bytes)
{
    return bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFE\xFF") ||
           bytes.starts_with("\xFF\xFE") || bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4));
}

// The encoding an XML declaration at the start of the bytes names, or empty.
std::string DeclaredEncoding(std::string_view bytes)
{
    if (!bytes.starts_with("<?xml"))
        return {};
    const std::string_view declaration = bytes.substr(0, bytes.find("?>"));
    const std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos)
        return {};
    std::size_t pos = declaration.find_first_not_of(" \t\r\n", at + 8);
    if (pos == std::string_view::npos || declaration[pos] != '=')
        return {};
    pos = declaration.find_first_not_of(" \t\r\n", pos + 1);
    if (pos == std::string_view::npos || (declaration[pos] != '"' && declaration[pos] != '\''))
        return {};
    const std::size_t end = declaration.find(declaration[pos], pos + 1);
    if (end == std::string_view::npos)
        return {};
    return std::string(declaration.substr(pos + 1, end - pos - 1));
}

// Whether the set is a 16- or 32-bit form of Unicode. Bytes that read as "<?xml" or "<rss"
// in ASCII are in none of them, whatever the declaration or the reply says; and the parser
// tells such a document by its first bytes, in the byte order it has, where a converter
// given "UTF-16" guesses one byte order.
bool IsWideUnicode(std::string_view charset)
{
    std::string name;
    for (const char c : charset)
        if (c != ' ' && c != '\t' && c != '"' && c != '\'')
            name += c;
    name = LowerAsciiText(name);
    for (const std::string_view wide : {"utf-16", "utf16", "utf-32", "utf32", "ucs-2", "ucs2",
                                        "ucs-4", "ucs4", "iso-10646-ucs", "unicode", "csunicode"})
        if (name.starts_with(wide))
            return true;
    return false;
}

// The document as UTF-8 when its encoding is named (a byte order mark first, then the
// document's own declaration, then the reply's charset: web servers often give a charset
// of their own default for every reply, and the document knows better); false when none
// is, or a 16- or 32-bit Unicode form is, and the parser finds it itself. A named set the
// system does not know is read by the program's rule for "ANSI" text.
bool DecodeNamedEncoding(std::string_view bytes, std::string_view charset, std::string& utf8)
{
    if (HasByteOrderMark(bytes))
        return false;
    const std::string declared = DeclaredEncoding(bytes);
    const std::string_view named = declared.empty() ? charset : std::string_view(declared);
    if (named.empty() || IsWideUnicode(named))
        return false;
    if (!platform::CharsetToUtf8(named, bytes, utf8))
        utf8 = platform::AnsiToUtf8(bytes);
    return true;
}

// A feed's text as the panels keep it: bytes that are no UTF-8 (a feed that says UTF-8 and
// is not) become U+FFFD here rather than in every place that shows or logs them.
std::string FeedText(const char* text)
{
    return platform::MakeValidUtf8(text);
}

// Whether a feed's text (valid UTF-8) shows nothing: only blanks, line ends and the
// invisible or blank characters a web page may put in ("&#160;", a zero-width space, a soft
// hyphen, the marks, overrides and isolates that set the text's direction). Such a title
// shows as an empty link that nothing tells from the panel's background, so an item (or a
// channel) with one counts as one without a title. A combining mark alone shows as itself.
bool ShowsNothing(std::string_view text)
{
    for (const char32_t code : platform::Utf8ToCodePoints(text)) {
        const bool blank = code == ' ' || (code >= '\t' && code <= '\r') || code == 0xA0 ||
                           code == 0xAD || code == 0x1680 || (code >= 0x2000 && code <= 0x200F) ||
                           (code >= 0x2028 && code <= 0x202F) || code == 0x205F ||
                           (code >= 0x2060 && code <= 0x2064) ||
                           (code >= 0x2066 && code <= 0x2069) || code == 0x3000 || code == 0xFEFF;
        if (!blank)
            return false;
    }
    return true;
}

void AppendParts(const std::string& text, std::vector<std::string>& feeds)
{
    std::vector<std::string> parts;
    SplitString(text, parts, " ");
    for (std::string& part : parts)
        if (!part.empty())
            feeds.push_back(std::move(part));
}

// A feed's address as the operator and the log see it: it comes from the account's or the
// operator's profile, and a line end, tab or NUL in it (none belongs in an address) shows as
// a blank, so the line that names it stays one line.
std::string ShownAddress(std::string_view url)
{
    std::string shown(url);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return shown;
}

void AppendUtf8(std::string& out, unsigned long code)
{
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        code = 0xFFFD;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Decodes one entity starting at text[pos] == '&'; false when it is none we know.
bool DecodeEntity(std::string_view text, std::size_t& pos, std::string& out)
{
    // The longest entity we know is ten bytes from its '&' to its ';': the search looks no
    // further, or a text of ampersands without one would be searched to its end for each.
    const std::size_t end = text.substr(0, pos + 11).find(';', pos);
    if (end == std::string_view::npos)
        return false;
    const std::string_view name = text.substr(pos + 1, end - pos - 1);
    static const std::pair<const char*, unsigned long> kNamed[] = {
        {"amp", '&'},      {"lt", '<'},       {"gt", '>'},        {"quot", '"'},
        {"apos", '\''},    {"nbsp", 0xA0},    {"copy", 0xA9},     {"reg", 0xAE},
        {"mdash", 0x2014}, {"ndash", 0x2013}, {"hellip", 0x2026}, {"laquo", 0xAB},
        {"raquo", 0xBB},   {"rsquo", 0x2019}, {"lsquo", 0x2018},  {"rdquo", 0x201D},
        {"ldquo", 0x201C}, {"euro", 0x20AC}};
    unsigned long code = 0;
    if (name.size() > 1 && name[0] == '#') {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        const std::string digits(name.substr(hex ? 2 : 1));
        if (digits.empty())
            return false;
        char* rest = nullptr;
        code = std::strtoul(digits.c_str(), &rest, hex ? 16 : 10);
        if (*rest)
            return false;
    } else {
        bool found = false;
        for (const auto& [entity, value] : kNamed)
            if (name == entity) {
                code = value;
                found = true;
                break;
            }
        if (!found)
            return false;
    }
    AppendUtf8(out, code == 0xA0 ? ' ' : code);
    pos = end + 1;
    return true;
}

std::string LowerTagName(std::string_view tag)
{
    std::size_t i = 0;
    if (i < tag.size() && tag[i] == '/')
        ++i;
    const std::size_t start = i;
    while (i < tag.size() && std::isalnum(static_cast<unsigned char>(tag[i])))
        ++i;
    // ASCII case only: a Turkish locale's tolower keeps the 'I' of "SCRIPT".
    return LowerAsciiText(tag.substr(start, i - start));
}

// The '>' that ends the tag opened at text[from] == '<', or npos. A quoted attribute value
// may hold '>' ("<a title=\"x > y\">"), which ends nothing, as browsers read it; a quote
// starts a value only right after its '=' (and blanks), so "it's" in an unquoted value or
// in a tag's text does not.
std::size_t FindTagEnd(std::string_view text, std::size_t from)
{
    for (std::size_t pos = from + 1; pos < text.size(); ++pos) {
        if (text[pos] == '>')
            return pos;
        if (text[pos] != '=')
            continue;
        std::size_t value = pos + 1;
        while (value < text.size() && std::isspace(static_cast<unsigned char>(text[value])))
            ++value;
        if (value < text.size() && (text[value] == '"' || text[value] == '\'')) {
            pos = text.find(text[value], value + 1);
            if (pos == std::string_view::npos)
                return pos;
        } else {
            pos = value - 1;
        }
    }
    return std::string_view::npos;
}

// Where the closing tag of the element name (lower case) begins at or after from: "</"
// and the name in any case, followed by a blank, '/' or '>' (or the text's end), so that
// "</scripts>" does not close a script.
std::size_t FindClosingTag(std::string_view text, std::size_t from, std::string_view name)
{
    for (std::size_t at = text.find("</", from); at != std::string_view::npos;
         at = text.find("</", at + 2)) {
        const std::size_t after = at + 2 + name.size();
        if (after > text.size())
            return std::string_view::npos;
        if (!EqualsIgnoringAsciiCase(text.substr(at + 2, name.size()), name))
            continue;
        if (after == text.size() || text[after] == '>' || text[after] == '/' ||
            std::isspace(static_cast<unsigned char>(text[after])))
            return at;
    }
    return std::string_view::npos;
}

} // namespace

void NewsRegistry::SetPoster(MainThreadPoster poster)
{
    std::atomic_store(&m_poster, poster
                                     ? std::make_shared<const MainThreadPoster>(std::move(poster))
                                     : std::shared_ptr<const MainThreadPoster>());
}

void NewsRegistry::Post(std::function<void()> task) const
{
    const std::shared_ptr<const MainThreadPoster> poster = std::atomic_load(&m_poster);
    if (poster)
        (*poster)(std::move(task));
}

void NewsRegistry::AddPanel(NewsPanel* panel)
{
    panels.insert(panels.begin(), panel);
}

void NewsRegistry::RemovePanel(NewsPanel* panel)
{
    std::erase(panels, panel);
}

NewsRegistry& GetNewsPanels()
{
    // Never destroyed: a reader thread still downloading at exit keeps using it.
    static NewsRegistry* const registry = new NewsRegistry;
    return *registry;
}

void SetNewsDownloader(NewsDownloader downloader)
{
    std::lock_guard lock(g_hooksMutex);
    g_downloader = std::move(downloader);
}

void SetOwnFeedsSource(OwnFeedsSource source)
{
    std::lock_guard lock(g_hooksMutex);
    g_ownFeeds = std::move(source);
}

void ReloadNewsFeeds()
{
    NewsRegistry& registry = GetNewsPanels();
    registry.feeds.clear();
    AppendParts(GetSessionContext().GetAccountProperty("rss"), registry.feeds);
    OwnFeedsSource own;
    {
        std::lock_guard lock(g_hooksMutex);
        own = g_ownFeeds;
    }
    if (own)
        AppendParts(own(), registry.feeds);
    if (*kProductNewsFeed)
        registry.feeds.emplace_back(kProductNewsFeed);
    StartNewsReader(registry);
}

void StartNewsReader(NewsRegistry& registry)
{
    for (NewsPanel* panel : registry.panels)
        panel->ClearNews();
    const int reload = registry.NextReload();
    CServiceAdapter::Start(std::make_unique<CServiceAdapter>(registry.feeds, reload, registry));
}

CServiceAdapter::CServiceAdapter(std::vector<std::string> feeds, int reload, NewsRegistry& registry)
    : m_feeds(std::move(feeds)), m_reload(reload), m_registry(registry)
{
}

void CServiceAdapter::Start(std::unique_ptr<CServiceAdapter> adapter)
{
    // Never joined: a reader still busy with a slow feed when the next reload starts runs on,
    // and its items are dropped on the main thread. Listed before its thread starts, so an
    // end of the program right after the start still stops it.
    CServiceAdapter* raw = adapter.get();
    {
        RunningReaders& running = Running();
        std::lock_guard lock(running.mutex);
        running.readers.push_back(raw);
    }
    try {
        std::thread([raw] {
            raw->Run();
            Leave(raw);
            delete raw;
        }).detach();
    } catch (const std::system_error&) {
        Leave(raw);
        return;
    }
    adapter.release();
}

bool EndNewsReaders(std::chrono::milliseconds bound)
{
    RunningReaders& running = Running();
    std::unique_lock lock(running.mutex);
    // A listed reader cannot be freed meanwhile: it leaves the list under this lock first.
    for (CServiceAdapter* reader : running.readers)
        reader->m_stop = true;
    return running.left.wait_for(lock, bound, [&running] { return running.readers.empty(); });
}

int CServiceAdapter::Run()
{
    // One feed after another, in list order: the panels show the feeds, and the lines that
    // name a failed one, in the order the operator's list gives them.
    for (const std::string& url : m_feeds) {
        // A newer reload made this reader's items useless; stop downloading.
        if (m_stop || m_registry.CurrentReload() != m_reload)
            break;
        // The operator asked for the news: a feed that shows nothing is told, with its
        // address (from outside the program, so isolated in the sentence).
        std::uint32_t failure = 0;
        std::string bytes;
        std::string charset;
        const bool downloaded = Download(url, bytes, charset, m_stop);
        // The program ends: the log, the texts and the panels are going away.
        if (m_stop)
            break;
        if (!downloaded) {
            Log("News feed %s could not be downloaded.", AddressForLog(ShownAddress(url)).c_str());
            failure = kFeedNotDownloadedTextId;
        } else if (!ParseNewsFeed(bytes, m_registry, m_reload, charset)) {
            Log("News feed %s is no RSS document.", AddressForLog(ShownAddress(url)).c_str());
            failure = kFeedNotRssTextId;
        }
        if (failure) {
            NewsRegistry& registry = m_registry;
            const int reload = m_reload;
            registry.Post([text = FormatResString(failure, IsolateText(ShownAddress(url))),
                           &registry, reload] { DistributeNewsFailure(text, registry, reload); });
        }
    }
    return 0;
}

bool ReadNewsFeed(const std::string& bytes, std::vector<Feed>& items, std::string_view charset)
{
    items.clear();
    pugi::xml_document document;
    if (bytes.empty())
        return false;
    // The parser itself knows only the Unicode encodings and Latin-1 (without the quotes and
    // dashes of Windows-1252 that feeds declaring either use): a named encoding is decoded
    // here, and the parser reads the result as UTF-8.
    std::string utf8;
    const bool decoded = DecodeNamedEncoding(bytes, charset, utf8);
    if (decoded && std::string_view(utf8).starts_with("\xEF\xBB\xBF"))
        utf8.erase(0, 3);
    const std::string& text = decoded ? utf8 : bytes;
    if (!document.load_buffer(text.data(), text.size(), pugi::parse_default,
                              decoded ? pugi::encoding_utf8 : pugi::encoding_auto))
        return false;
    const pugi::xml_node root = document.child("rss");
    if (!root)
        return false;
    const pugi::xml_node channel = root.child("channel");
    const std::string channelTitle = FeedText(channel.child_value("title"));
    if (ShowsNothing(channelTitle))
        return true;
    for (const pugi::xml_node item : channel.children("item")) {
        Feed feed;
        feed.channel = channelTitle;
        feed.title = FeedText(item.child_value("title"));
        if (ShowsNothing(feed.title))
            continue;
        feed.description = HtmlToText(Trim(FeedText(item.child_value("description"))));
        feed.link = Trim(FeedText(item.child_value("link")));
        items.push_back(std::move(feed));
    }
    return true;
}

bool ParseNewsFeed(const std::string& bytes, NewsRegistry& registry, int reload,
                   std::string_view charset)
{
    auto items = std::make_shared<std::vector<Feed>>();
    if (!ReadNewsFeed(bytes, *items, charset))
        return false;
    if (!items->empty())
        registry.Post(
            [items, &registry, reload] { DistributeNewsItems(*items, registry, reload); });
    return true;
}

void DistributeNewsItems(const std::vector<Feed>& items, NewsRegistry& registry, int reload)
{
    if (reload != registry.CurrentReload())
        return;
    for (NewsPanel* panel : registry.panels)
        for (const Feed& feed : items)
            if (!feed.channel.empty() && !feed.title.empty() && !panel->AppendNewsItem(feed))
                break;
}

void DistributeNewsFailure(const std::string& text, NewsRegistry& registry, int reload)
{
    if (reload != registry.CurrentReload())
        return;
    for (NewsPanel* panel : registry.panels)
        panel->ShowFeedFailure(text);
}

std::string HtmlToText(const std::string& html)
{
    // One pass: replacing in place would move the rest of the text for every "&amp;".
    std::string text;
    text.reserve(html.size());
    for (std::size_t pos = 0; pos < html.size();) {
        if (html.compare(pos, 5, "&amp;") == 0) {
            text += '&';
            pos += 5;
        } else {
            text += html[pos++];
        }
    }

    std::string out;
    bool blank = false; // a blank is pending between words
    const auto put = [&](const std::string& piece) {
        if (blank && !out.empty() && out.back() != '\n')
            out += ' ';
        blank = false;
        out += piece;
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (text.compare(pos, 4, "<!--") == 0) {
            // A comment may hold '>' and tags of its own; none of it is shown. "<!-->" and
            // "<!--->" are empty comments, closed at once as browsers read them: taken for
            // openings they would hide all the text after them.
            const std::size_t end = text.find("-->", pos + 2);
            pos = end == std::string::npos ? text.size() : end + 3;
            continue;
        }
        // Only '<' before a letter, '/', '!' or '?' opens a tag, as browsers read it: "5 < 10"
        // or "<3" in a feed's text is text, and must not take the words up to the next '>'
        // (or to the end) with it.
        if (c == '<' && pos + 1 < text.size() &&
            (std::isalpha(static_cast<unsigned char>(text[pos + 1])) || text[pos + 1] == '/' ||
             text[pos + 1] == '!' || text[pos + 1] == '?')) {
            const std::size_t end = FindTagEnd(text, pos);
            if (end == std::string::npos)
                break; // an unfinished tag ends the text
            const std::string name =
                LowerTagName(std::string_view(text).substr(pos + 1, end - pos - 1));
            const bool closing = text[pos + 1] == '/';
            pos = end + 1;
            if (!closing && (name == "script" || name == "style")) {
                // Skipped to the end of its own closing tag: a script's text may hold other
                // closing tags ("</b>" in a string), and only "</script" ends a script, as
                // browsers read it. Without one (or without its '>') the rest is the
                // script's, and nothing of it is shown.
                const std::size_t close = FindClosingTag(text, pos, name);
                const std::size_t closeEnd =
                    close == std::string::npos ? std::string::npos : text.find('>', close);
                pos = closeEnd == std::string::npos ? text.size() : closeEnd + 1;
                continue;
            }
            if (name == "br" || (closing && (name == "p" || name == "div" || name == "li"))) {
                while (!out.empty() && out.back() == ' ')
                    out.pop_back();
                if (!out.empty())
                    out += '\n';
                blank = false;
            } else if (name == "p" || name == "div" || name == "li" || name == "td" ||
                       name == "tr" || name == "ul" || name == "ol" || name == "hr" ||
                       (name.size() == 2 && name[0] == 'h' &&
                        std::isdigit(static_cast<unsigned char>(name[1])))) {
                blank = true; // block elements part words; inline ones (b, a, span) do not
            }
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            blank = true;
            ++pos;
            continue;
        }
        std::string piece;
        if (c == '&' && DecodeEntity(text, pos, piece)) {
            if (piece == " ") {
                blank = true;
                continue;
            }
        } else {
            piece = std::string(1, c);
            ++pos;
        }
        put(piece);
    }
    return Trim(out);
}

} // namespace vexlo
