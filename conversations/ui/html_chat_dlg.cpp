#include "conversations/ui/html_chat_dlg.h"

#include "controls/find_box.h"
#include "controls/markup_static.h"
#include "controls/owned_dialog.h"
#include "controls/page_templates.h"
#include "controls/web_browser.h"
#include "conversations/chat_dlg.h"
#include "conversations/ui/web_browser_dlg.h"
#include "core/line_escape.h"
#include "core/message_box.h"
#include "core/product_info.h"
#include "core/settings/preferences.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/time_helpers.h"
#include "core/url_encoding.h"
#include "core/url_opener.h"
#include "server/commands.h"
#include "server/session_context.h"
#include "visitors/visitor.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QResizeEvent>

#include <array>
#include <ctime>
#include <memory>
#include <optional>
#include <string_view>

namespace vexlo {

namespace {

constexpr std::uint32_t kPageHeadTemplate = 35407;
constexpr std::uint32_t kMessageTemplate = 35408;
constexpr std::uint32_t kInfoLineTemplate = 35409;
constexpr std::uint32_t kAuthorTemplate = 35410;
constexpr std::uint32_t kLinkTemplate = 35411;
constexpr std::uint32_t kTableTemplate = 35413;
constexpr std::uint32_t kTableRowTemplate = 35414;
constexpr std::uint32_t kTableGroupTemplate = 35415;
constexpr std::uint32_t kEmoticonTemplate = 35451;
constexpr std::uint32_t kHistoryBarTemplate = 35493;
constexpr std::uint32_t kPrintFailedText = 61702; // printing could not start
// "The older messages of this conference were not asked for: you are not connected ..."
constexpr std::uint32_t kHistoryNotAskedText = 61704;
constexpr std::uint32_t kHistoryLinkTemplate = 35498;
constexpr std::uint32_t kPreChatSurveyText = 35387;
constexpr std::uint32_t kCustomVariablesText = 401;
// "Older lines of this chat left this window: it keeps only the newest %1 lines, ..."
constexpr std::uint32_t kOlderLinesLeftText = 61674;

constexpr const char* kAppName = "VexloPro.exe";

constexpr std::int64_t kDay = 24 * 60 * 60;

struct Emoticon
{
    std::uint32_t picture; // string id of the picture's resource name
    std::array<std::string_view, 4> sequences;
};

// Where two sequences could start at the same place, the earlier row wins.
constexpr Emoticon kEmoticons[] = {
    {35442, {":-)", ":)"}},
    {35443, {":-(", ":("}},
    {35444, {";-)", ";)"}},
    {35445, {";-(", ";("}},
    {35446, {":-P", ":-p", ":P", ":p"}},
    {35447, {";-P", ";-p"}},
    {35448, {":-D", ":D"}},
    {35449, {":-*", ":*"}},
    {35450, {":-\\"}},
};

struct HistoryPeriod
{
    int command;
    const char* link;
};

// The bar's order.
constexpr HistoryPeriod kHistoryPeriods[] = {
    {HtmlChatDlg::kCommandHistoryYesterday, "chat:yesterday"},
    {HtmlChatDlg::kCommandHistory7Days, "chat:7days"},
    {HtmlChatDlg::kCommandHistory30Days, "chat:30days"},
    {HtmlChatDlg::kCommandHistoryBeginning, "chat:beginning"},
};

std::string ToUtf8(const QString& text)
{
    return text.toStdString();
}

QString FromUtf8(const std::string& text)
{
    return QString::fromStdString(text);
}

void AppendEscaped(std::string& out, std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '\r':
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                out += "<BR>";
                ++i;
            } else {
                out += c;
            }
            break;
        case '\n':
            out += "<BR>";
            break;
        default:
            out += c;
        }
    }
}

std::string Escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    AppendEscaped(out, text);
    return out;
}

// A name from outside as HTML in its own direction island, so that a right-to-left
// override inside it cannot turn the program's words around it.
std::string IsolatedHtml(std::string_view text)
{
    return "<bdi>" + Escape(text) + "</bdi>";
}

// The picture template for one emoticon picture.
std::string EmoticonHtml(std::uint32_t picture)
{
    std::string html = LoadResString(kEmoticonTemplate);
    ReplacePlaceholder(html, "{!AppName}", kAppName);
    ReplacePlaceholder(html, "{!Image}", LoadResString(picture));
    return html;
}

// Emoticons are found in the text as typed, so that an escape never forms one ("a>)" is
// "a&gt;)" once escaped, which holds ";)"); the pieces between them are escaped.
void AppendWithEmoticons(std::string& out, std::string_view text)
{
    std::size_t pieceStart = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const Emoticon* found = nullptr;
        std::size_t length = 0;
        for (const Emoticon& emoticon : kEmoticons) {
            for (std::string_view sequence : emoticon.sequences) {
                if (!sequence.empty() && text.substr(at).starts_with(sequence)) {
                    found = &emoticon;
                    length = sequence.size();
                    break;
                }
            }
            if (found)
                break;
        }
        if (!found) {
            ++at;
            continue;
        }
        AppendEscaped(out, text.substr(pieceStart, at - pieceStart));
        out += EmoticonHtml(found->picture);
        at += length;
        pieceStart = at;
    }
    AppendEscaped(out, text.substr(pieceStart));
}

void AppendPlain(std::string& out, std::string_view text, bool emoticons)
{
    if (emoticons)
        AppendWithEmoticons(out, text);
    else
        AppendEscaped(out, text);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != prefix[i])
            return false;
    }
    return true;
}

// The address a link of a message opens, escaped for a quoted attribute; none for a scheme
// other than web and mail ("file:", "javascript:" and the like stay text). Apostrophes stay
// percent-encoded as before, so an address reads the same in every place it is written.
std::optional<std::string> LinkTarget(std::string_view link)
{
    std::string target(link);
    if (!StartsWithNoCase(target, "http://") && !StartsWithNoCase(target, "https://") &&
        !StartsWithNoCase(target, "mailto:")) {
        if (!StartsWithNoCase(target, "www."))
            return std::nullopt;
        target.insert(0, "http://");
    }
    std::string out;
    out.reserve(target.size());
    for (const char c : target) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "%27";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string FormatTextUtf8(std::string_view text, bool emoticons)
{
    std::vector<std::string> links;
    FindLinks(text, links);
    std::string out;
    std::size_t position = 0;
    for (const std::string& link : links) {
        if (link.empty())
            continue;
        const std::size_t at = text.find(link, position);
        if (at == std::string_view::npos)
            continue;
        AppendPlain(out, text.substr(position, at - position), emoticons);
        position = at + link.size();
        const std::optional<std::string> target = LinkTarget(link);
        if (!target) {
            AppendEscaped(out, link);
            continue;
        }
        out += FillTemplate(LoadResString(kLinkTemplate),
                            {{"{!Link}", *target}, {"{!Text}", Escape(link)}});
    }
    AppendPlain(out, text.substr(position), emoticons);
    return out;
}

bool EmoticonsEnabled()
{
    return GetSessionContext().settings.GetBoolSetting("EnableEmoticons");
}

// A local time as the server's clock reads it, "%Y-%m-%d %H:%M:%S"; empty for 0.
std::string ServerTimeText(std::int64_t localTime)
{
    if (localTime == 0)
        return {};
    return FormatLocalTime(localTime - GetSessionContext().loginInfo.timeDifference,
                           "%Y-%m-%d %H:%M:%S");
}

} // namespace

HtmlChatDlg::HtmlChatDlg(ChatDlg* owner, bool conference, QWidget* parent)
    : QWidget(parent), m_owner(owner), m_conference(conference)
{
    m_browser = new WebBrowserDlg(this);
    // The link handler may run while the view goes away (a link that closes the chat).
    QPointer<HtmlChatDlg> self(this);
    m_browser->SetChatView([self](const std::string& address) {
        if (self)
            self->OnLinkClicked(QString::fromStdString(address));
    });
    // The browser comes with the first show of the view; the page written so far is shown
    // in it once it has a document.
    connect(m_browser, &WebBrowserDlg::BrowserMade, this, [this](WebBrowser* browser) {
        connect(browser->GetWidget(), SIGNAL(loadFinished(bool)), this, SLOT(OnLoadFinished(bool)));
        m_documentOpen = false;
        m_waitingForDocument = false;
        WriteDocument(WholePage(), true);
    });
    connect(m_browser, &WebBrowserDlg::PageEnded, this, [this] {
        m_pageEnded = true;
        m_documentOpen = false;
        m_waitingForDocument = false;
    });
    // The chat window's view asks for the conference's older lines with the window's own
    // group, up to its first live line, and the window keeps the period chosen for the lines
    // that come back.
    if (m_owner)
        m_historySource = {[this] { return m_owner->GetGroupId(); },
                           [this] { return m_owner->GetFirstMessageTime(); },
                           [this](std::int64_t start) { m_owner->SetHistoryStartTime(start); }};
    m_browser->show();
    m_strip = new MarkupStatic(this);
    m_strip->setObjectName(QStringLiteral("chat_view_strip"));
    RefreshStrip();
    m_strip->show();
    if (m_conference)
        SetAllHistoryFlags();
    BuildHead();
    m_tail = QStringLiteral("</body></html>\r\n");
    Render(false);
}

HtmlChatDlg::~HtmlChatDlg() = default;

void HtmlChatDlg::BuildHead()
{
    const SessionContext& session = GetSessionContext();
    std::string head = LoadResString(kPageHeadTemplate);
    ReplacePlaceholder(head, "{!FontSize}",
                       session.settings.GetBoolSetting("UseChatLargeFont") ? "16px" : "12px");
    ReplacePlaceholder(head, "{!Title}",
                       session.communicatorMode ? kCommunicatorProductName
                                                : kContactCentreProductName);
    const bool flags[] = {m_historyYesterday, m_history7Days, m_history30Days, m_historyBeginning};
    std::string links;
    for (std::size_t i = 0; i < std::size(kHistoryPeriods); ++i) {
        if (!flags[i])
            continue;
        std::string link = LoadResString(kHistoryLinkTemplate);
        ReplacePlaceholder(link, "{!HistoryLink}", kHistoryPeriods[i].link);
        ReplacePlaceholder(link, "{!HistoryPeriod}",
                           LoadResString(static_cast<std::uint32_t>(kHistoryPeriods[i].command)));
        links += link;
        if (kHistoryPeriods[i].command != kCommandHistoryBeginning)
            links += ", ";
    }
    if (!links.empty()) {
        std::string bar = LoadResString(kHistoryBarTemplate);
        ReplacePlaceholder(bar, "{!HistoryLinks}", links);
        head += bar;
    }
    // The page runs no script of its own: every script the view needs comes from the program
    // through the engine, which a page policy does not bind. Script that a message smuggles in
    // (an inline handler, a script element) is refused by the page.
    static constexpr std::string_view kPolicy =
        "<meta http-equiv='Content-Security-Policy' content=\"script-src 'none'; "
        "object-src 'none'; base-uri 'none'; form-action 'none'\">";
    const std::size_t headTag = head.find("<head>");
    head.insert(headTag == std::string::npos ? 0 : headTag + 6, kPolicy);
    m_head = FromUtf8(head);
}

void HtmlChatDlg::Render(bool scroll)
{
    if (!m_pending.isEmpty()) {
        // The lines put in front become the body's first bunches, so that they can leave a
        // bunch at a time like the others.
        std::vector<qsizetype> starts;
        std::vector<int> counts;
        for (std::size_t i = 0; i < m_pendingStarts.size(); ++i) {
            if (i % kBlocksPerBunch == 0) {
                starts.push_back(m_pendingStarts[i]);
                counts.push_back(0);
            }
            ++counts.back();
        }
        if (starts.empty()) {
            starts.push_back(0);
            counts.push_back(0);
        }
        for (qsizetype& start : m_bunchStarts)
            start += m_pending.size();
        m_bunchStarts.insert(m_bunchStarts.begin(), starts.begin(), starts.end());
        m_bunchBlocks.insert(m_bunchBlocks.begin(), counts.begin(), counts.end());
        m_blocks += m_pendingStarts.size();
        m_body = m_pending + m_body;
        m_pending.clear();
        m_pendingStarts.clear();
        DropOldestBunches();
    }
    WriteDocument(WholePage(), true);
    if (scroll)
        ScrollToEnd();
    m_scrollWhenLoaded = scroll;
}

bool HtmlChatDlg::IsBodyOverBounds() const
{
    return m_blocks > kMaxBlocks ||
           static_cast<std::size_t>(m_body.size()) * sizeof(QChar) > kMaxBodyBytes;
}

std::size_t HtmlChatDlg::DropOldestBunches()
{
    std::size_t bunches = 0;
    std::size_t blocks = m_blocks;
    while (m_bunchStarts.size() - bunches > 1 &&
           (blocks > kMaxBlocks ||
            static_cast<std::size_t>(m_body.size() - m_bunchStarts[bunches]) * sizeof(QChar) >
                kMaxBodyBytes)) {
        blocks -= static_cast<std::size_t>(m_bunchBlocks[bunches]);
        ++bunches;
    }
    if (bunches == 0)
        return 0;
    const qsizetype cut = m_bunchStarts[bunches];
    m_body.remove(0, cut);
    const auto count = static_cast<std::ptrdiff_t>(bunches);
    m_bunchStarts.erase(m_bunchStarts.begin(), m_bunchStarts.begin() + count);
    m_bunchBlocks.erase(m_bunchBlocks.begin(), m_bunchBlocks.begin() + count);
    for (qsizetype& start : m_bunchStarts)
        start -= cut;
    m_blocks = blocks;
    m_droppedBlocks = true;
    return bunches;
}

QString HtmlChatDlg::DroppedNotice() const
{
    if (!m_droppedBlocks)
        return {};
    return FromUtf8(FillTemplate(
        LoadResString(kInfoLineTemplate),
        {{"{!Time}", ""},
         {"{!Msg}", Escape(FormatResString(kOlderLinesLeftText, std::to_string(kMaxBlocks)))}}));
}

void HtmlChatDlg::AppendBlock(const QString& html, bool scroll)
{
    // The page holds the blocks in bunches: each bunch keeps its layout and painting to
    // itself, so a new block makes the engine lay out and paint its own bunch and walk the
    // bunches, instead of walking every one of thousands of blocks (and a layer for each)
    // on every append. The body's text keeps the blocks alone. A body over its bounds starts
    // a new bunch, so that the older ones can go at once.
    QString piece;
    if (m_bunchStarts.empty() || m_bunchBlocks.back() >= kBlocksPerBunch || IsBodyOverBounds()) {
        piece = (m_bunchStarts.empty() ? QString() : QStringLiteral("</div>")) + kBunchStart;
        m_bunchStarts.push_back(m_body.size());
        m_bunchBlocks.push_back(0);
    }
    ++m_bunchBlocks.back();
    ++m_blocks;
    m_body += html;
    const bool firstDrop = !m_droppedBlocks;
    const std::size_t dropped = DropOldestBunches();
    // The first blocks that go bring the notice on top of the page: the whole page is
    // written once, shown from its end as before. Later ones leave the shown page, after
    // the new block was written into their last bunch.
    const bool rewrite = dropped > 0 && firstDrop;
    if (rewrite)
        m_rewrite = true;
    const bool appended = !m_rewrite && m_documentOpen && !m_discarded;
    AppendHtml(piece + html, scroll || rewrite);
    if (dropped > 0 && appended) {
        if (WebBrowser* browser = m_browser->GetBrowser())
            browser->RemoveElements("body > div.bunch", static_cast<int>(dropped));
        if (scroll)
            ScrollToEnd();
    }
}

QString HtmlChatDlg::WholePage() const
{
    // As the appends write it: the body's bunches, the last one left open for the next block.
    QString page = m_head + DroppedNotice() + m_pending;
    page.reserve(page.size() + m_body.size() +
                 static_cast<qsizetype>(m_bunchStarts.size()) * (kBunchStart.size() + 6));
    for (std::size_t i = 0; i < m_bunchStarts.size(); ++i) {
        if (i > 0)
            page += QStringLiteral("</div>");
        page += kBunchStart;
        const qsizetype end = i + 1 < m_bunchStarts.size() ? m_bunchStarts[i + 1] : m_body.size();
        page += QStringView(m_body).mid(m_bunchStarts[i], end - m_bunchStarts[i]);
    }
    return page;
}

void HtmlChatDlg::AppendHtml(const QString& html, bool scroll)
{
    if (html.isEmpty())
        return;
    if (m_rewrite) {
        WriteDocument(WholePage(), true);
        m_rewrite = false;
    } else {
        WriteDocument(html, false);
    }
    if (scroll) {
        ScrollToEnd();
        m_scrollWhenLoaded = true;
    }
}

void HtmlChatDlg::AddInfoLine(const QString& timeText, const QString& text)
{
    if (text.isEmpty())
        return;
    const QString html = FromUtf8(
        FillTemplate(LoadResString(kInfoLineTemplate),
                     {{"{!Time}", Escape(ToUtf8(timeText))}, {"{!Msg}", Escape(ToUtf8(text))}}));
    AppendBlock(html, true);
}

void HtmlChatDlg::AddMessage(const QString& timeText, int kind, bool scroll, bool inFront,
                             const QString& author, const QString& text)
{
    if (text.isEmpty())
        return;
    std::string authorTag;
    if (!author.isEmpty()) {
        authorTag = FillTemplate(LoadResString(kAuthorTemplate),
                                 {{"{!ColorStyle}", kind == kKindLocal     ? "local"
                                                    : kind == kKindOffline ? "offline"
                                                                           : "remote"},
                                  {"{!Author}", IsolatedHtml(ToUtf8(author))}});
    }
    const std::string block =
        FillTemplate(LoadResString(kMessageTemplate),
                     {{"{!AuthorTag}", authorTag},
                      {"{!Time}", Escape(ToUtf8(timeText))},
                      {"{!OfflineStyle}", kind == kKindOffline ? "offline" : ""},
                      {"{!Msg}", ToUtf8(FormatText(text))}});
    const QString html = FromUtf8(block);
    if (inFront) {
        m_pendingStarts.push_back(m_pending.size());
        m_pending += html;
        return;
    }
    AppendBlock(html, scroll);
}

void HtmlChatDlg::ShowVisitorDetails(const Visitor& visitor)
{
    const bool emoticons = EmoticonsEnabled();
    std::string rows;
    auto addGroup = [&rows](std::uint32_t textId) {
        rows += FillTemplate(LoadResString(kTableGroupTemplate),
                             {{"{!GroupName}", Escape(LoadResString(textId))}});
    };
    auto addRow = [&rows, emoticons](std::string_view name, std::string_view value) {
        rows += FillTemplate(
            LoadResString(kTableRowTemplate),
            {{"{!ParamName}", Escape(name)}, {"{!ParamValue}", FormatTextUtf8(value, emoticons)}});
    };
    const std::vector<PreChatItem>& answers = visitor.GetPreChatItems();
    if (!answers.empty()) {
        addGroup(kPreChatSurveyText);
        for (const PreChatItem& answer : answers)
            addRow(answer.label.empty() ? answer.name : answer.label, answer.value);
    }
    const auto& variables = visitor.GetCustomVariables();
    if (!variables.empty()) {
        addGroup(kCustomVariablesText);
        for (const auto& [name, value] : variables) {
            if (!name.empty())
                addRow(name, UrlDecode(value));
        }
    }
    if (rows.empty())
        return;
    const QString html =
        FromUtf8(FillTemplate(LoadResString(kTableTemplate), {{"{!TableRows}", rows}}));
    AppendBlock(html, true);
}

void HtmlChatDlg::Clear()
{
    m_body.clear();
    m_bunchStarts.clear();
    m_bunchBlocks.clear();
    m_blocks = 0;
    m_pending.clear();
    m_pendingStarts.clear();
    m_droppedBlocks = false;
    if (m_conference) {
        SetAllHistoryFlags();
        BuildHead();
    }
    WriteDocument(m_head, true);
    m_rewrite = true;
}

QString HtmlChatDlg::GetPageHtml() const
{
    return m_head + DroppedNotice() + m_pending + m_body + m_tail;
}

void HtmlChatDlg::RefreshStrip()
{
    m_strip->SetMarkup(BuildSplitterMarkup());
}

void HtmlChatDlg::ApplyFont()
{
    BuildHead();
    Render(true);
    m_rewrite = true;
}

void HtmlChatDlg::RenderTranscript()
{
    BuildHead();
    Render(false);
    m_rewrite = true;
}

bool HtmlChatDlg::OnHistoryCommand(int commandId, std::int64_t now)
{
    if (commandId != kCommandHistoryBeginning && commandId != kCommandHistory30Days &&
        commandId != kCommandHistory7Days && commandId != kCommandHistoryYesterday)
        return false;
    if (now < 0)
        now = static_cast<std::int64_t>(std::time(nullptr));
    std::int64_t start = 0;
    if (commandId == kCommandHistoryYesterday)
        start = now - kDay;
    else if (commandId == kCommandHistory7Days)
        start = now - 7 * kDay;
    else if (commandId == kCommandHistory30Days)
        start = now - 30 * kDay;
    const std::int64_t end =
        m_historySource.firstMessageTime ? m_historySource.firstMessageTime() : 0;
    if (m_conference && (end == 0 || start < end)) {
        const std::string group =
            m_historySource.chatGroup ? m_historySource.chatGroup() : std::string();
        // Without the group (it went with a lost link) or the link the click would ask nobody
        // and nothing would ever come: the operator learns so and may click again later. The
        // period stays offered for that click, and the window keeps the start it had, so that
        // the lines a later request brings are not cut to a period nobody asked for.
        if (group.empty() || !SendServerCommand(CmdGetConferenceHistory(
                                 group, ServerTimeText(start), ServerTimeText(end)))) {
            ShowMessageBoxById(kHistoryNotAskedText, MB_OK, this, kInformationHeadingId, true);
            return true;
        }
    }
    if (m_historySource.setHistoryStart)
        m_historySource.setHistoryStart(start);
    // The period asked for and the shorter ones are no longer offered.
    switch (commandId) {
    case kCommandHistoryBeginning:
        m_historyBeginning = false;
        [[fallthrough]];
    case kCommandHistory30Days:
        m_history30Days = false;
        [[fallthrough]];
    case kCommandHistory7Days:
        m_history7Days = false;
        [[fallthrough]];
    default:
        m_historyYesterday = false;
        break;
    }
    return true;
}

bool HtmlChatDlg::OnCommand(int commandId)
{
    if (commandId == kCommandClear) {
        Clear();
        return true;
    }
    return OnHistoryCommand(commandId);
}

void HtmlChatDlg::ShowFind()
{
    ShowFindBox(m_findDialog, this, QStringLiteral("Find"), QStringLiteral("viewFindDialog"), false,
                [this](const FindRequest& request) {
                    FindNext(request.text, !request.down, request.matchCase);
                });
}

void HtmlChatDlg::FindNext(const QString& text, bool backward, bool matchCase,
                           std::function<void(bool found)> done)
{
    WebBrowser* browser = m_browser->GetBrowser();
    if (!browser || text.isEmpty()) {
        QApplication::beep();
        if (done)
            done(false);
        return;
    }
    browser->FindText(text, backward, matchCase, [done = std::move(done)](bool found) {
        if (!found)
            QApplication::beep();
        if (done)
            done(found);
    });
}

void HtmlChatDlg::PrintContent()
{
    auto printer = std::make_shared<QPrinter>();
    // The chat window may close while the dialog is open (a sign-out) and takes the dialog,
    // and this view, with it.
    OwnedDialog dialog(new QPrintDialog(printer.get(), this));
    dialog->setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog->setOption(QAbstractPrintDialog::PrintPageRange, false);
    if (dialog.Run() != QDialog::Accepted)
        return;
    QPointer<HtmlChatDlg> self(this);
    const bool started = PrintTo(printer.get(), [self, printer](bool ok) {
        if (!ok && self)
            ShowMessageBoxById(kPrintFailedText, MB_OK, self.data());
    });
    if (!started)
        ShowMessageBoxById(kPrintFailedText, MB_OK, this);
}

bool HtmlChatDlg::PrintTo(QPrinter* printer, std::function<void(bool ok)> done)
{
    WebBrowser* browser = m_browser->GetBrowser();
    if (!browser || !printer)
        return false;
    ++m_printsRunning;
    QPointer<HtmlChatDlg> self(this);
    browser->Print(printer, [self, done = std::move(done)](bool ok) {
        if (done)
            done(ok);
        if (!self || --self->m_printsRunning > 0 || !self->m_discardWhenPrinted)
            return;
        // Not from inside the engine's answer: the page goes once that has returned.
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self && self->m_printsRunning == 0 && self->m_discardWhenPrinted) {
                    self->m_discardWhenPrinted = false;
                    self->DiscardPage();
                }
            },
            Qt::QueuedConnection);
    });
    return true;
}

void HtmlChatDlg::OnLinkClicked(const QString& address)
{
    if (address.startsWith(QLatin1String("chat:"), Qt::CaseInsensitive)) {
        const QString period = address.mid(5).toLower();
        for (const HistoryPeriod& entry : kHistoryPeriods) {
            if (period == QLatin1String(entry.link + 5)) {
                OnCommand(entry.command);
                return;
            }
        }
        return;
    }
    OpenUrlOrShowError(ToUtf8(address), this);
}

QString HtmlChatDlg::FormatText(const QString& text, bool emoticons)
{
    return FromUtf8(FormatTextUtf8(ToUtf8(text), emoticons));
}

QString HtmlChatDlg::FormatText(const QString& text)
{
    return FormatText(text, EmoticonsEnabled());
}

QString HtmlChatDlg::EscapeHtml(const QString& text)
{
    return FromUtf8(Escape(ToUtf8(text)));
}

QString HtmlChatDlg::EscapeWithEmoticons(const QString& text)
{
    std::string out;
    AppendWithEmoticons(out, ToUtf8(text));
    return FromUtf8(out);
}

void HtmlChatDlg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int width = event->size().width();
    const int height = event->size().height();
    m_browser->setGeometry(0, 0, width, std::max(0, height - kStripHeight));
    m_strip->setGeometry(0, std::max(0, height - kStripHeight), width, kStripHeight);
}

void HtmlChatDlg::WriteDocument(const QString& html, bool clear)
{
    WebBrowser* browser = m_browser->GetBrowser();
    // A let-go page gets the whole page when it is shown again.
    if (!browser || m_discarded)
        return;
    if (!clear && m_documentOpen) {
        browser->WriteHtml(ToUtf8(html), false);
        return;
    }
    // A clearing write always shows the whole page; so does the first write into a
    // document we did not open ourselves (none yet, or one the engine loaded again), so that
    // nothing shown so far is lost.
    (void)html;
    if (m_waitingForDocument)
        return;
    if (m_pageEnded) {
        // A new page brings a new process; once it has loaded, the whole page is written
        // (OnLoadFinished) and shown from its end.
        m_pageEnded = false;
        m_waitingForDocument = true;
        m_scrollWhenLoaded = true;
        browser->Navigate("about:blank");
        return;
    }
    if (browser->HasDocument()) {
        browser->WriteHtml(ToUtf8(WholePage()), true);
        m_documentOpen = true;
        return;
    }
    m_waitingForDocument = true;
    m_documentOpen = false;
    browser->ResetDocument();
}

void HtmlChatDlg::OnLoadFinished(bool ok)
{
    WebBrowser* browser = m_browser->GetBrowser();
    // A refused navigation (a "chat:" link) ends as a failed load and leaves the page.
    if (!browser || m_discarded || (!ok && !m_waitingForDocument))
        return;
    // The first blank document, or a reload of the page: both show the whole page again.
    m_waitingForDocument = false;
    m_pageEnded = false;
    browser->WriteHtml(ToUtf8(WholePage()), true);
    m_documentOpen = true;
    if (m_scrollWhenLoaded)
        browser->ScrollToEnd();
}

void HtmlChatDlg::ScrollToEnd()
{
    WebBrowser* browser = m_browser->GetBrowser();
    if (browser && !m_discarded)
        browser->ScrollToEnd();
}

void HtmlChatDlg::DiscardPage()
{
    WebBrowser* browser = m_browser->GetBrowser();
    // A page let go while the engine prints it takes the whole program down: it goes once
    // the print is done (the operator prints a chat and closes it at once).
    if (m_printsRunning > 0 && !isVisible()) {
        m_discardWhenPrinted = true;
        return;
    }
    // The engine refuses to let a shown page go.
    if (m_discarded || isVisible() || !browser || !browser->SetPageDiscarded(true))
        return;
    m_discarded = true;
    m_documentOpen = false;
    m_waitingForDocument = false;
}

void HtmlChatDlg::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_discardWhenPrinted = false;
    if (!m_discarded)
        return;
    m_discarded = false;
    WebBrowser* browser = m_browser->GetBrowser();
    if (!browser)
        return;
    // Made active again, the engine loads the page anew; once it has, the whole page is
    // written (OnLoadFinished) and shown from its end, and appends wait for it.
    browser->SetPageDiscarded(false);
    m_waitingForDocument = true;
    m_scrollWhenLoaded = true;
}

void HtmlChatDlg::SetAllHistoryFlags()
{
    m_historyBeginning = true;
    m_historyYesterday = true;
    m_history7Days = true;
    m_history30Days = true;
}

} // namespace vexlo
