#include "visitors/ui/visitors_dlg.h"

#include "administration/rights_manager.h"
#include "administration/ui/aliases_dlg.h"
#include "contacts/rizerod_store.h"
#include "controls/shared_texts.h"
#include "controls/splitter.h"
#include "conversations/chat_manager.h"
#include "conversations/ui/history_dlg.h"
#include "core/message_box.h"
#include "core/ui/plugin_menus.h"
#include "core/plugin_host.h"
#include "core/session_frame.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/ui/icons.h"
#include "server/commands.h"
#include "server/session_context.h"
#include "visitors/ui/info_dlg.h"
#include "visitors/ui/report_dlg.h"
#include "visitors/ui/transfer_visitor_dlg.h"
#include "visitors/ui/visitor_action_dlgs.h"
#include "visitors/ui/visitor_windows.h"
#include "visitors/ui/hidden_domains_editor.h"
#include "visitors/visitors_manager.h"
#include "platform/ui/plain_text.h"

#include <QFile>
#include <QFontMetrics>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QTabWidget>
#include <QTimerEvent>
#include <QToolBar>

#include <algorithm>
#include <array>
#include <list>
#include <typeinfo>

namespace vexlo {

namespace {

constexpr std::uint32_t kOnlineVisitorsText = 33234;
constexpr std::uint32_t kTitleText = 34142;
constexpr std::uint32_t kLocationText = 34912;
constexpr std::uint32_t kTimeZoneText = 34939;
constexpr std::uint32_t kListViewText = 35423; // "List View"

// The flags of the visitors' countries (Debian's famfamfam-flag-png).
constexpr const char* kFlagFolder = "/usr/share/flags/countries/16x11/";

QString Text(std::uint32_t id)
{
    return QString::fromStdString(LoadResString(id));
}

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// A visitor's text in the preview, in its own direction island and on the line the preview
// gives it: the preview shows a few lines only, and a line break of the visitor's would push
// the program's lines ("Location: ...") out of it or start one that reads as the program's.
QString Isolated(const std::string& text)
{
    return platform::ui::IsolateDirection(Q(TextOnOneLine(text)));
}

const QColor kGrey(150, 150, 150);
const QColor kDarkRed(160, 0, 0);
const QColor kDarkGreen(0, 100, 0);
const QColor kRed(255, 0, 0);
const QColor kBlack(0, 0, 0);

struct ColumnInfo
{
    int item;
    const char* fixedCaption; // "Status" only
    std::uint32_t captionId;
    int width;
    bool fullShown;
    bool liteShown;
};

constexpr ColumnInfo kColumns[VisitorRecord::kItemCount] = {
    // The state icon shows right of the tree's indentation (two levels when grouped).
    {0, "Status", 0, 56, true, true},       {1, nullptr, 58, 120, true, true},
    {2, nullptr, 59, 70, false, false},     {3, nullptr, 35387, 3, false, false},
    {4, nullptr, 69, 120, true, false},     {5, nullptr, 70, 200, true, false},
    {6, nullptr, 164, 200, true, false},    {7, nullptr, 34209, 100, true, false},
    {8, nullptr, 34908, 80, true, false},   {9, nullptr, 34909, 80, true, false},
    {10, nullptr, 34910, 80, true, false},  {11, nullptr, 34939, 50, true, false},
    {12, nullptr, 60, 40, false, false},    {13, nullptr, 61, 50, false, false},
    {14, nullptr, 62, 40, false, false},    {15, nullptr, 63, 20, false, false},
    {16, nullptr, 64, 20, false, false},    {17, nullptr, 65, 20, false, false},
    {18, nullptr, 66, 100, false, false},   {19, nullptr, 288, 80, false, false},
    {20, nullptr, 67, 80, false, false},    {21, nullptr, 68, 80, true, false},
    {22, nullptr, 401, 200, false, false},  {23, nullptr, 857, 80, false, false},
    {24, nullptr, 34045, 80, false, false}, {25, nullptr, 34920, 80, false, false},
    {26, nullptr, 35133, 70, false, false},
};

// The cells the compact list has columns for, in its column order.
constexpr std::array<int, 17> kCompactColumns = {0,  1,  2,  5,  12, 13, 14, 15, 16,
                                                 17, 18, 19, 20, 21, 4,  22, 23};

// The operator's display name of a chat operator id; empty when no contact has it.
std::string OperatorName(const std::string& operatorId)
{
    if (operatorId.empty())
        return {};
    const RizerodStore& store = GetRizerodStore();
    const std::string contact = store.FindRizerodByProperty("ZENTRAVO", operatorId, false);
    return contact.empty() ? std::string() : store.GetDisplayName(contact);
}

// The texts of the visitor cells that many rows show alike (countries, places, counters,
// states, operators, start times, the page rows' addresses): one copy for all of them.
// Texts that only one row of one list shows (IP addresses) are kept as they are, which
// costs less than a place in the pool; the visitor's own texts are read from the visitor
// (VisitorTextItem).
SharedTexts& CellTexts()
{
    static SharedTexts texts;
    return texts;
}

bool IsSharedCell(int item)
{
    return item != 6 && item != 7 && item != 24 && item != 26;
}

void SetText(ReportRecord& record, int item, const QString& text)
{
    if (ReportRecordItem* cell = record.GetItem(item); cell && cell->GetCaption() != text)
        cell->SetCaption(IsSharedCell(item) ? CellTexts().Get(text) : text);
}

// The visitor's own texts, which other visitors seldom have alike (host, nick, page,
// referrer, search words): the cell keeps no copy but reads the visitor's when the grid asks (the
// rows on the screen, a sort, the filter). Ten thousand visitors would otherwise keep each
// of them again in UTF-16 in one or both lists. The row holds its visitor, so the text is
// there as long as the row; a refresh of the row tells the cell that its text may have
// moved (its collation key is made again).
class VisitorTextItem final : public RecordItemText
{
public:
    explicit VisitorTextItem(int item) : m_item(static_cast<std::uint8_t>(item)) {}

    static bool Covers(int item)
    {
        return item == 1 || item == 2 || item == 5 || item == 6 || item == 7;
    }

    QString GetCaption() const override
    {
        const auto* record = static_cast<const VisitorRecord*>(GetRecord());
        const Visitor* v = record ? record->GetVisitor() : nullptr;
        if (!v)
            return {};
        switch (m_item) {
        case 1:
            return Q(v->GetProperty("host"));
        case 2:
            return Q(v->GetProperty("nick"));
        case 5:
            return Q(v->page);
        case 6:
            return Q(v->referrer);
        case 7:
            return Q(v->GetSearchWords());
        default:
            return {};
        }
    }
    void Refreshed() { OnCaptionChanged(); }

private:
    // Kept in the tail of the base object: the cell is no larger than a text cell.
    std::uint8_t m_item;
};

// "Time on page" and "Time on site": the cell keeps the seconds it shows (0 to 86399, in the
// tail of the base object) and makes its "hh:mm:ss" when asked, instead of four kept texts
// per visitor that the five-second pass makes again. Sorted by the seconds, which is the
// order of the texts.
class ElapsedTimeItem final : public RecordItemText
{
public:
    // Whether the seconds moved.
    bool SetSeconds(int seconds)
    {
        const auto value = static_cast<std::uint32_t>(seconds);
        if (value == Seconds())
            return false;
        m_seconds[0] = static_cast<std::uint8_t>(value);
        m_seconds[1] = static_cast<std::uint8_t>(value >> 8);
        m_seconds[2] = static_cast<std::uint8_t>(value >> 16);
        OnCaptionChanged();
        return true;
    }
    QString GetCaption() const override
    {
        const std::uint32_t seconds = Seconds();
        if (seconds == kNone)
            return {};
        const std::uint32_t parts[] = {seconds / 3600, (seconds / 60) % 60, seconds % 60};
        QString text(8, QLatin1Char(':'));
        for (int i = 0; i < 3; ++i) {
            text[i * 3] = QLatin1Char(static_cast<char>('0' + parts[i] / 10));
            text[i * 3 + 1] = QLatin1Char(static_cast<char>('0' + parts[i] % 10));
        }
        return text;
    }
    int Compare(const ReportRecordItem* other) const override
    {
        // The class is final: its type check needs no cast.
        const auto* time = other && typeid(*other) == typeid(ElapsedTimeItem)
                               ? static_cast<const ElapsedTimeItem*>(other)
                               : nullptr;
        if (!time || Seconds() == kNone || time->Seconds() == kNone)
            return RecordItemText::Compare(other);
        return Seconds() < time->Seconds() ? -1 : (Seconds() > time->Seconds() ? 1 : 0);
    }

private:
    static constexpr std::uint32_t kNone = 0xFFFFFF;
    std::uint32_t Seconds() const
    {
        return m_seconds[0] | (static_cast<std::uint32_t>(m_seconds[1]) << 8) |
               (static_cast<std::uint32_t>(m_seconds[2]) << 16);
    }

    std::uint8_t m_seconds[3] = {0xFF, 0xFF, 0xFF};
};

bool IsTimeCell(int item)
{
    return item == 20 || item == 21;
}

// "Start time": the time the visitor entered the site's first page.
constexpr int kStartTimeCell = 19;

// The counters: visits, page views, chats and the invitations.
bool IsCounterCell(int item)
{
    return item >= 12 && item <= 17;
}

// The preview line of a visitor row: its text is made from the row's visitor when the grid
// asks (the rows on the screen), instead of a kept text per visitor. A refresh of the row
// follows every change of the visitor, so it shows what a kept text showed.
class VisitorPreviewItem final : public PreviewItem
{
public:
    QString GetCaption() const override
    {
        const auto* record = static_cast<const VisitorRecord*>(GetRecord());
        return record ? record->BuildPreviewText() : QString();
    }
};

QAction* AddCommand(QMenu& menu, int command, std::uint32_t textId, bool enabled = true)
{
    QAction* action = menu.addAction(Text(textId));
    action->setData(command);
    action->setEnabled(enabled);
    return action;
}

bool HasRight(const char* right)
{
    return GetRightsManager().HasRight(right);
}

} // namespace

// --- StatusRecordItem ---------------------------------------------------------------------

void StatusRecordItem::SetCode(int code)
{
    m_code = code;
    SetIconIndex(IconOf(code));
}

int StatusRecordItem::IconOf(int code)
{
    switch (code) {
    case kVisitorSupervised:
        return 13;
    case kVisitorChatting:
        return 5;
    case kVisitorBusy:
        return 7;
    case kVisitorQueued:
    case kVisitorLogging:
        return 6;
    case kVisitorInvited:
        return 4;
    case kVisitorInvitedByMe:
        return 3;
    case kVisitorBrowsing:
        return 2;
    case kVisitorClosed:
    case kVisitorRefused:
        return 8;
    case kVisitorLeft:
        return 9;
    default:
        return 3;
    }
}

std::uint32_t StatusRecordItem::CaptionIdOf(int code)
{
    switch (code) {
    case kVisitorSupervised:
        return 35355;
    case kVisitorChatting:
        return 457;
    case kVisitorBusy:
        return 458;
    case kVisitorQueued:
        return 34109;
    case kVisitorLogging:
        return 453;
    case kVisitorInvited:
        return 454;
    case kVisitorInvitedByMe:
        return 459;
    case kVisitorBrowsing:
        return 452;
    case kVisitorClosed:
        return 456;
    case kVisitorRefused:
        return 34095;
    case kVisitorLeft:
        return 451;
    default:
        return 0;
    }
}

QString StatusRecordItem::GetGroupCaption() const
{
    const std::uint32_t id = CaptionIdOf(m_code);
    return id ? Text(id) : QString();
}

int StatusRecordItem::Compare(const ReportRecordItem* other) const
{
    // Sorting ten thousand rows by state compares often: the class is final, so its type
    // check needs no cast.
    if (!other || typeid(*other) != typeid(StatusRecordItem))
        return 1;
    const int code = static_cast<const StatusRecordItem*>(other)->m_code;
    return m_code < code ? -1 : (m_code > code ? 1 : 0);
}

bool StatusRecordItem::IsSameGroup(const ReportRecordItem* other) const
{
    return other && typeid(*other) == typeid(StatusRecordItem) &&
           static_cast<const StatusRecordItem*>(other)->m_code == m_code;
}

// --- rows ---------------------------------------------------------------------------------

UrlSubRecord::UrlSubRecord(const std::string& page, const std::string& alias, Visitor* visitor)
    : m_visitor(visitor)
{
    // A page row shows the alias and the address only: the cells of the columns right of
    // them are left out (a missing cell draws and filters as an empty one), which keeps
    // each of up to a hundred page rows of every visitor small.
    ReserveItems(6, 2 * sizeof(RecordItemText));
    for (int i = 0; i < 4; ++i)
        AddNoItem();
    // Most of a visitor's page rows name pages other visitors' rows name too.
    EmplaceItem<RecordItemText>(CellTexts().Get(Q(alias)));
    EmplaceItem<RecordItemText>(CellTexts().Get(Q(page)))->SetHyperlink(!page.empty());
    SetId(visitor ? visitor->GetId() : std::string());
}

VisitorRecord::VisitorRecord(Visitor* visitor, bool compact, bool preview)
    : m_visitor(visitor), m_compact(compact)
{
    if (visitor)
        SetId(visitor->GetId());
    // The cells are made in one block of the record: ten thousand visitors have dozens of
    // cells in each list, and a heap block per cell cost more than the cells.
    std::size_t cellBytes = sizeof(StatusRecordItem);
    for (int item = 1; item < kItemCount; ++item) {
        if (compact && !IsShownCompact(item))
            continue;
        cellBytes += IsTimeCell(item)                ? sizeof(ElapsedTimeItem)
                     : item == kStartTimeCell        ? sizeof(TimedTextItem)
                     : IsCounterCell(item)           ? sizeof(RecordItemNumber)
                     : VisitorTextItem::Covers(item) ? sizeof(VisitorTextItem)
                                                     : sizeof(RecordItemText);
    }
    ReserveItems(kItemCount, cellBytes);
    EmplaceItem<StatusRecordItem>(0);
    // The compact list has columns for some cells only: the others are left out there (a
    // missing cell reads, draws and sorts as an empty one), so that ten thousand visitors do
    // not keep their cells twice.
    for (int item = 1; item < kItemCount; ++item) {
        if (compact && !IsShownCompact(item))
            AddNoItem();
        else if (IsTimeCell(item))
            EmplaceItem<ElapsedTimeItem>();
        else if (item == kStartTimeCell)
            EmplaceItem<TimedTextItem>();
        else if (IsCounterCell(item))
            EmplaceItem<RecordItemNumber>();
        else if (VisitorTextItem::Covers(item))
            EmplaceItem<VisitorTextItem>(item);
        else
            EmplaceItem<RecordItemText>();
    }
    // The preview line only while the list shows preview lines (never in the compact
    // list): its text is made again when they are switched on.
    SetPreviewShown(preview && !compact);
    Fill(true);
}

void VisitorRecord::SetPreviewShown(bool shown)
{
    if (!shown)
        SetPreviewItem(nullptr);
    else if (!GetItemPreview())
        SetPreviewItem(new VisitorPreviewItem);
}

bool VisitorRecord::IsShownCompact(int item)
{
    return std::find(kCompactColumns.begin(), kCompactColumns.end(), item) != kCompactColumns.end();
}

void VisitorRecord::SetCell(int item, const QString& text)
{
    // The compact list has columns for some cells only: the others stay empty there, so
    // that ten thousand visitors do not keep their texts twice.
    if (m_compact && !IsShownCompact(item))
        return;
    SetText(*this, item, text);
}

void VisitorRecord::TouchVisitorText(int item)
{
    if (m_compact && !IsShownCompact(item))
        return;
    if (ReportRecordItem* cell = GetItem(item))
        static_cast<VisitorTextItem*>(cell)->Refreshed();
}

void VisitorRecord::Refresh()
{
    Fill(false);
}

void VisitorRecord::Fill(bool first)
{
    Visitor* v = m_visitor.Get();
    if (!v)
        return;
    static_cast<StatusRecordItem*>(GetItem(0))
        ->SetCode(v->monitoring ? static_cast<int>(kVisitorSupervised) : v->GetState());
    TouchVisitorText(1);
    TouchVisitorText(2);
    SetCell(3, Q(v->GetPreChatSummaryShown()));
    SetCell(4, Q(v->pageAlias));
    ReportRecordItem* page = GetItem(5);
    TouchVisitorText(5);
    page->SetHyperlink(!v->page.empty());
    if (first)
        page->SetIconIndex(v->browserIconId);
    if (ReportRecordItem* referrer = GetItem(6)) {
        TouchVisitorText(6);
        referrer->SetHyperlink(!v->referrer.empty());
        if (v->referrer.empty())
            referrer->SetIconIndex(-1);
        else if (first || v->searchIconId != -1)
            referrer->SetIconIndex(v->searchIconId);
    }
    TouchVisitorText(7);
    SetCell(8, Q(v->GetProperty("country")));
    if (ReportRecordItem* country = GetItem(8); country && (first || v->flagIconId != -1))
        country->SetIconIndex(m_compact ? -1 : v->flagIconId);
    SetCell(9, Q(v->GetProperty("region")));
    SetCell(10, Q(v->GetProperty("city")));
    SetCell(11, Q(v->GetProperty("timezone")));
    const std::int32_t counters[] = {v->visits,      v->pageViews,
                                     v->chats,       v->acceptedInvitations,
                                     v->invitations, v->refusedInvitations};
    for (int i = 0; i < 6; ++i)
        SetCell(12 + i, QString::number(counters[i]));
    SetCell(18, Q(OperatorName(v->GetOperatorId())));
    SetCell(kStartTimeCell, Q(v->GetStartTimeText()));
    // Sorted by the time itself: the text is clock-only within a day and day-first before.
    if (!m_compact || IsShownCompact(kStartTimeCell))
        static_cast<TimedTextItem*>(GetItem(kStartTimeCell))->SetTime(v->GetStartTime());
    RefreshTimes();
    SetCell(22, Q(v->GetCustomVariablesShown()));
    SetCell(23, Q(v->GetAuthorizationText()));
    GetItem(23)->SetIconIndex(v->GetAuthorizationIcon());
    if (first) {
        SetCell(24, Q(v->GetProperty("ip")));
        SetCell(25, Q(v->GetProperty("domain")));
    }
    SetCell(26, Q(v->GetProperty("conference_id")));
    if (!m_compact)
        BuildPageHistory();
    SetVisible(v->visible);
}

void VisitorRecord::RefreshTimes()
{
    Visitor* v = m_visitor.Get();
    if (!v)
        return;
    // Every row every five seconds: the cells keep seconds and make their text when shown.
    const auto set = [this](int item, int seconds) {
        if (m_compact && !IsShownCompact(item))
            return;
        if (ReportRecordItem* cell = GetItem(item))
            static_cast<ElapsedTimeItem*>(cell)->SetSeconds(seconds);
    };
    set(20, v->GetSecondsOnPage());
    set(21, v->GetSecondsOnSite());
}

void VisitorRecord::BuildPageHistory()
{
    Visitor* v = m_visitor.Get();
    if (!v || v->visitedPages.empty())
        return;
    ReportRecords& children = GetChilds();
    const auto row = [v](const std::string& entry) {
        // The store adds the alias after the last line feed: an address that holds a line
        // feed of its own stays whole.
        const auto lineFeed = entry.rfind('\n');
        return new UrlSubRecord(
            entry.substr(0, lineFeed),
            lineFeed == std::string::npos ? std::string() : entry.substr(lineFeed + 1), v);
    };
    const std::uint64_t fresh = v->visitedPagesAdded - m_pagesShown;
    const int pages = static_cast<int>(v->visitedPages.size());
    if (fresh == 0 && children.GetCount() == pages)
        return;
    if (fresh < static_cast<std::uint64_t>(pages) &&
        static_cast<std::uint64_t>(children.GetCount()) + fresh >=
            static_cast<std::uint64_t>(pages)) {
        // Only the pages left since the last refresh are new: they go on top, and the
        // oldest rows beyond the visitor's kept history go.
        for (int i = static_cast<int>(fresh) - 1; i >= 0; --i)
            children.Insert(0, row(v->visitedPages[static_cast<std::size_t>(i)]));
        while (children.GetCount() > pages)
            children.RemoveAt(children.GetCount() - 1);
    } else {
        children.RemoveAll();
        for (const std::string& entry : v->visitedPages)
            children.Add(row(entry));
    }
    m_pagesShown = v->visitedPagesAdded;
}

QString VisitorRecord::BuildPreviewText() const
{
    const Visitor* v = m_visitor.Get();
    if (!v)
        return {};
    QString text;
    const auto lineBreak = [&text] {
        if (!text.isEmpty())
            text += QStringLiteral("\r\n");
    };
    if (!v->searchWords.empty()) {
        lineBreak();
        text += QStringLiteral("Keywords: ") + Isolated(v->searchWords) + QLatin1Char(' ');
    }
    if (!v->pageTitle.empty())
        text += Text(kTitleText) + QStringLiteral(": ") + Isolated(v->pageTitle);
    if (!v->GetCustomVariables().empty()) {
        lineBreak();
        text += Isolated(v->GetCustomVariablesShown());
    }
    const std::string country = v->GetProperty("country");
    const std::string region = v->GetProperty("region");
    const std::string city = v->GetProperty("city");
    const std::string zone = v->GetProperty("timezone");
    const bool place = !country.empty() && !region.empty() && !city.empty();
    if (place || !zone.empty()) {
        lineBreak();
        if (place)
            text +=
                QStringLiteral("%1: %2, %3, %4, ")
                    .arg(Text(kLocationText), Isolated(country), Isolated(region), Isolated(city));
        if (!zone.empty())
            text += QStringLiteral("%1: %2 ").arg(Text(kTimeZoneText), Isolated(zone));
    }
    return text;
}

QColor VisitorRecord::GetItemColor(int item) const
{
    const Visitor* v = m_visitor.Get();
    if (!v)
        return kBlack;
    if (v->GetState() == kVisitorLeft)
        return kGrey;
    if (item >= 12 && item <= 17) {
        const std::int32_t counters[] = {v->visits,      v->pageViews,
                                         v->chats,       v->acceptedInvitations,
                                         v->invitations, v->refusedInvitations};
        return counters[item - 12] == 0 ? kGrey : kBlack;
    }
    if (item == 18)
        return v->GetState() == kVisitorClosed ? kGrey : kDarkRed;
    if (item == 23) {
        const int icon = v->GetAuthorizationIcon();
        return icon == 10 ? kDarkGreen : (icon == 11 ? kRed : kBlack);
    }
    return kBlack;
}

void VisitorRecord::OnContextMenu(const ReportItemNotify* notify, AbstractList* list)
{
    // The menu's loop may refill the list (this record goes) or close the window: the
    // visitor and the window are held here.
    const QPointer<VisitorsDlg> visitors = qobject_cast<VisitorsDlg*>(list);
    const ResourceRef<Visitor> v = m_visitor;
    if (!visitors || !v || !notify)
        return;
    if (notify->row)
        list->GetReport().SetFocusedRow(notify->row, false);
    std::unique_ptr<QMenu> menu = visitors->BuildVisitorMenu(*v);
    const QPoint point = notify->point;
    const int command = TrackListMenu(*menu, point);
    if (RunPluginVisitorMenuItem(GetPluginHost(), static_cast<unsigned>(command), v->GetId(),
                                 point))
        return;
    if (!visitors)
        return;
    if (command == kCmdCopy) {
        visitors->OnCopy();
        return;
    }
    // The command is for the visitor the menu was shown for, whatever row the list selects
    // now. One that no longer applies to that visitor (who left, or whose chat began or
    // ended meanwhile) is said, not dropped.
    if (command == 0 || visitors->RunCommand(command, v.Get()))
        return;
    if (v->GetState() == kVisitorLeft && (command == kCmdInvite || command == kCmdPersonalInvite))
        TellInviteVisitorGone(visitors);
    else
        ShowMessageBoxById(kMenuCommandNoLongerAppliesTextId, MB_OK, visitors,
                           kInformationHeadingId, true);
}

void VisitorRecord::OnDoubleClick(const ReportItemNotify*, AbstractList* list)
{
    if (Visitor* v = m_visitor.Get())
        RunDefaultAction(*v, list);
}

void VisitorRecord::RunDefaultAction(Visitor& visitor, QWidget* list)
{
    Visitor* v = &visitor;
    if (v->GetState() == kVisitorChatting) {
        ChatManager::Instance().OpenVisitorChat(v->GetId());
        return;
    }
    // Supervising, taking and inviting are requests to the server: with the link down they
    // reach nobody, and the operator would wait for a change that never comes.
    if (!IsServerLinkUp()) {
        TellVisitorActionNotSent(list);
        return;
    }
    // Supervising and taking need a right the account may lack: the request would not go
    // out, and the operator would wait for a chat that never comes.
    switch (v->GetState()) {
    case kVisitorBusy:
        if (v->CanSupervise())
            v->Supervise();
        else
            ShowMessageBoxById(kSuperviseNoRightTextId, MB_OK, list, kInformationHeadingId, true);
        break;
    case kVisitorQueued:
        if (!v->CanAccept())
            ShowMessageBoxById(kTakeNoRightTextId, MB_OK, list, kInformationHeadingId, true);
        else if (!v->Accept())
            // The link may end on its own thread after the look above.
            TellVisitorActionNotSent(list);
        break;
    case kVisitorLeft:
        // A row of the offline list: nobody is there to take the invitation.
        TellInviteVisitorGone(list);
        break;
    default:
        // The link may end on its own thread after the look above: the line is refused then,
        // and the operator is told instead of waiting for an answer to an invitation that
        // never went out.
        if (!v->Invite(false))
            TellVisitorActionNotSent(list);
        break;
    }
}

// --- paint manager ------------------------------------------------------------------------

void VisitorsPaintManager::DrawItemCaption(QPainter& painter, const ReportControl& report,
                                           const ReportRow* row, const ReportColumn* column,
                                           const ReportRecordItem* item, QRect textRect,
                                           bool selected) const
{
    const auto* record = item ? dynamic_cast<const VisitorRecord*>(item->GetRecord()) : nullptr;
    if (!record || selected || item->IsHyperlink() || !column) {
        ReportPaintManager::DrawItemCaption(painter, report, row, column, item, textRect, selected);
        return;
    }
    painter.setPen(record->GetItemColor(column->GetItemIndex()));
    Qt::Alignment align = Qt::AlignVCenter;
    switch (column->GetAlignment()) {
    case ReportAlignment::Right:
        align |= Qt::AlignRight;
        break;
    case ReportAlignment::Center:
        align |= Qt::AlignHCenter;
        break;
    default:
        align |= Qt::AlignLeft;
        break;
    }
    const QRect rect = textRect.adjusted(2, 0, -2, 0);
    // One line, as the selected rows draw it: a line break in a nick shows as a blank.
    painter.drawText(
        rect, static_cast<int>(align) | Qt::TextSingleLine,
        platform::ui::ElideLine(item->GetCaption(), painter.fontMetrics(), rect.width()));
}

// --- VisitorsDlg --------------------------------------------------------------------------

VisitorsDlg::VisitorsDlg(bool compact, QWidget* parent) : AbstractList(parent), m_compact(compact)
{
    m_doubleClickExpands = false;
    m_filteringAllowed = !compact;
    m_layoutPersistence = !compact;
    m_minimumWidths = true;
    m_timer.start(kTimerPeriodMs, this);
    FollowServerLink();
}

VisitorsDlg::~VisitorsDlg() = default;

std::vector<QPixmap> VisitorsDlg::LoadVisitorIcons(bool statesOnly)
{
    static const std::array<std::pair<int, const char*>, 13> kStateIcons = {{
        {0, "view-list-details"},
        {1, "view-list-tree"},
        {2, "internet-web-browser"},
        {3, "mail-forward"},
        {4, "mail-message-new"},
        {5, "user-online"},
        {6, "chronometer"},
        {7, "user-busy"},
        {8, "dialog-cancel"},
        {9, "user-offline"},
        {10, "security-high"},
        {11, "security-low"},
        {13, "view-visible"},
    }};
    platform::ui::EnsureIconTheme();
    std::vector<QPixmap> images(statesOnly ? 14 : 35043);
    const auto themed = [](const char* name) {
        return QIcon::fromTheme(QString::fromLatin1(name)).pixmap(16, 16);
    };
    for (const auto& [index, name] : kStateIcons)
        images[static_cast<std::size_t>(index)] = themed(name);
    if (statesOnly)
        return images;
    for (int id : {2142, 2158, 2159, 2160, 2161, 2162, 2163, 2164, 2166, 2167, 2168, 2169, 2170,
                   2171, 2172, 2173, 2174, 2175, 2176})
        images[static_cast<std::size_t>(id)] = themed("edit-find");
    for (int id = 35038; id <= 35042; ++id)
        images[static_cast<std::size_t>(id)] = themed("internet-web-browser");
    // The flags (5001 to 5230) are read when a visitor's country first shows (LoadFlag).
    return images;
}

std::shared_ptr<ReportImageList> VisitorsDlg::SharedVisitorIcons()
{
    static std::weak_ptr<ReportImageList> shared;
    std::shared_ptr<ReportImageList> images = shared.lock();
    if (!images) {
        images = std::make_shared<ReportImageList>(LoadVisitorIcons(false));
        images->SetLoader(&VisitorsDlg::LoadFlag);
        shared = images;
    }
    return images;
}

QPixmap VisitorsDlg::LoadFlag(int id)
{
    if (id < 5001 || id > 5230)
        return {};
    const std::string code = GetCountryCodeOfIcon(id);
    const QString path = QString::fromLatin1(kFlagFolder) + Q(code) + QStringLiteral(".png");
    if (code.empty() || !QFile::exists(path))
        return {};
    return QPixmap(path);
}

void VisitorsDlg::FillFromStore()
{
    VisitorsManager& store = VisitorsManager::Instance();
    for (const ResourceRef<Visitor>& visitor : store.GetVisitors()) {
        if (!FindVisitorRow(visitor.Get()) &&
            (store.IsShowingOfflineVisitors() || visitor->GetState() != kVisitorLeft))
            AddVisitorRow(visitor.Get());
    }
    GroupByState(store.IsShowingGroups());
    m_dirty = true;
    RepopulateVisitors();
    // A list made after visitors arrived shows their count at once.
    UpdateCaption();
}

void VisitorsDlg::AddColumns(const std::vector<int>& items, bool compact)
{
    ReportControl& report = GetReport();
    for (int item : items) {
        const ColumnInfo& info = kColumns[item];
        const QString caption =
            info.fixedCaption ? QString::fromLatin1(info.fixedCaption) : Text(info.captionId);
        auto* column =
            report.AddColumn(new ReportColumn(item, caption, info.width, item != 0, -1, true,
                                              compact ? info.liteShown : info.fullShown));
        column->SetMinWidth(info.width);
    }
}

VisitorRecord* VisitorsDlg::FindVisitorRow(const Visitor* visitor) const
{
    const auto it = m_rowOf.find(visitor);
    return it != m_rowOf.end() ? it->second : nullptr;
}

void VisitorsDlg::Clear()
{
    m_rowOf.clear();
    AbstractList::Clear();
    m_dirty = false;
}

bool VisitorsDlg::AddVisitorRow(Visitor* visitor)
{
    if (!visitor)
        return false;
    VisitorRecord* old = FindVisitorRow(visitor);
    if (old)
        GetReport().GetRecords().Remove(old);
    m_rowOf[visitor] = GetReport().AddRecord(
        new VisitorRecord(visitor, m_compact, GetReport().GetPaintManager().previewMode));
    m_dirty = true;
    return true;
}

bool VisitorsDlg::UpdateVisitorRow(Visitor* visitor)
{
    VisitorRecord* row = FindVisitorRow(visitor);
    if (!row)
        return false;
    row->Refresh();
    m_dirty = true;
    return true;
}

bool VisitorsDlg::RemoveVisitorRow(Visitor* visitor)
{
    VisitorRecord* row = FindVisitorRow(visitor);
    if (!row)
        return false;
    m_rowOf.erase(visitor);
    GetReport().GetRecords().Remove(row);
    m_dirty = true;
    return true;
}

void VisitorsDlg::RepopulateVisitors()
{
    if (!m_ready || !m_dirty)
        return;
    ReportControl::Repopulate(&GetReport());
    UpdateCaption();
    m_dirty = false;
    // The tray's tooltip counts the visitors shown.
    if (SessionFrame* frame = GetSessionFrame())
        frame->UpdateTrayTip();
}

void VisitorsDlg::GroupByState(bool group)
{
    // The grouping follows the operator's setting at every start, whatever the layout says:
    // a layout of another version shown in place of the stored one is not changed by it.
    ReportControl& report = GetReport();
    const QByteArray before = report.SaveState();
    if (group) {
        if (report.GetGroupsOrder().empty() && report.GetColumnCount() > 0) {
            GroupByFirstColumn();
            KeepStoredLayoutThroughOwnChange(before);
        }
        return;
    }
    report.ClearGroupsOrder();
    KeepStoredLayoutThroughOwnChange(before);
    ReportControl::Repopulate(&report);
}

void VisitorsDlg::RefreshVisibility()
{
    for (const auto& record : GetReport().GetRecords()) {
        if (auto* row = dynamic_cast<VisitorRecord*>(record.get()); row && row->GetVisitor())
            row->SetVisible(row->GetVisitor()->visible);
    }
    m_dirty = true;
    RepopulateVisitors();
}

QString VisitorsDlg::CaptionText()
{
    // One pass over the pattern: a "%1" or "%2" of the language's caption stays as written.
    return QStringLiteral("%1 (%2)").arg(
        Text(kOnlineVisitorsText),
        QString::number(VisitorsManager::Instance().GetVisitorCount(false)));
}

void VisitorsDlg::UpdateCaption()
{
    // The page is a tab of a tab control (the main view's or the compact window's).
    const QString caption = CaptionText();
    platform::ui::SetPlainWindowTitle(this, caption);
    for (QWidget* parent = parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto* tabs = qobject_cast<QTabWidget*>(parent)) {
            // The tab's page is the list or the holder of a page made when first needed.
            int index = tabs->indexOf(this);
            if (index < 0)
                index = tabs->indexOf(parentWidget());
            if (index >= 0)
                tabs->setTabText(index, platform::ui::PlainCaption(caption));
            break;
        }
    }
}

bool VisitorsDlg::SelectVisitor(const std::string& id)
{
    ReportControl& report = GetReport();
    const auto focusShownRow = [&report, &id] {
        for (ReportRow* row : report.GetRows()) {
            const auto* record =
                row ? dynamic_cast<const AbstractRecord*>(row->GetRecord()) : nullptr;
            // A row whose page rows show below it leaves the focus to the first of them; a
            // collapsed one shows none, and takes the focus itself.
            if (!record || (row->HasChildren() && row->IsExpanded()) || record->GetId() != id)
                continue;
            report.SetFocusedRow(row, false);
            return true;
        }
        return false;
    };
    if (focusShownRow())
        return true;
    // A visitor in a state group the operator collapsed has a row that does not show: the
    // groups above it open, as a click on them would open them, or "Show" would show nothing.
    for (const auto& record : report.GetRecords()) {
        const auto* visitorRow = dynamic_cast<const VisitorRecord*>(record.get());
        if (!visitorRow || visitorRow->GetId() != id)
            continue;
        ReportRow* row = report.FindRow(visitorRow);
        if (!row)
            return false;
        for (ReportRow* parent = row->GetParentRow(); parent; parent = parent->GetParentRow()) {
            if (!parent->IsExpanded())
                report.SetRowExpanded(parent, true);
        }
        return focusShownRow();
    }
    return false;
}

void VisitorsDlg::showEvent(QShowEvent* event)
{
    AbstractList::showEvent(event);
    // Rows laid out while the page was hidden took the heights of a page without width.
    GetReport().doItemsLayout();
}

void VisitorsDlg::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_timer.timerId())
        OnTick();
    else
        AbstractList::timerEvent(event);
}

void VisitorsDlg::OnTick()
{
    if (!IsInitialised())
        return;
    VisitorsManager& store = VisitorsManager::Instance();
    store.ReleaseStalledHold();
    RefreshPreview();
    if (++m_ticks >= m_period) {
        RepopulateVisitors();
        if (!m_compact && GetSessionContext().settings.GetBoolSetting("AutoInvite"))
            store.OnAutoInviteTimer();
        m_period = std::max(1, 1 + store.GetVisitorCount(true) / 50);
        m_ticks = 0;
    }
    if (m_compact)
        return;
    if (++m_timeTicks >= 5) {
        if (store.IsLinkUp()) {
            for (const auto& record : GetReport().GetRecords()) {
                if (auto* row = dynamic_cast<VisitorRecord*>(record.get()))
                    row->RefreshTimes();
            }
            GetReport().viewport()->update();
        }
        m_timeTicks = 0;
    }
}

bool VisitorsDlg::IsCommandEnabled(int command) const
{
    const auto* row = dynamic_cast<const VisitorRecord*>(GetSelectedRecord());
    return IsCommandEnabled(command, row ? row->GetVisitor() : nullptr);
}

bool VisitorsDlg::IsCommandEnabled(int command, const Visitor* v) const
{
    const SessionContext& session = GetSessionContext();
    switch (command) {
    case kCmdShowGroups:
    case kCmdShowOffline:
    case kCmdManageDomains:
        return true;
    default:
        break;
    }
    if (!v)
        return false;
    const int state = v->GetState();
    switch (command) {
    case kCmdInvite:
    case kCmdPersonalInvite:
        return session.signedIn && state != kVisitorBusy && state != kVisitorQueued &&
               state != kVisitorLeft;
    case kCmdStopChat:
        return session.sessionReady && state == kVisitorChatting && !v->monitoring &&
               HasRight("APPLICATION_OBJ_KICK_VISITOR");
    case kCmdTransfer:
        return session.sessionReady && state == kVisitorChatting && !v->monitoring;
    case kCmdKickVisitor:
        return state != kVisitorLeft && HasRight("APPLICATION_OBJ_KICK_VISITOR");
    case kCmdBanVisitor:
        return state != kVisitorLeft && HasRight("APPLICATION_OBJ_BAN_VISITOR");
    case kCmdHideDomain:
        // A visitor whose host is not known has no domain to hide: the command would do
        // nothing.
        return !v->GetProperty("host").empty();
    // The state's items apply only while the visitor is still in the state the menu was
    // made for: a chat that ended, or a visitor taken or gone meanwhile, gets nothing, and
    // the row menu says so instead of doing nothing.
    case kCmdShowWindow:
        return state == kVisitorChatting;
    case kCmdSuperviseChat:
        return state == kVisitorChatting || state == kVisitorBusy;
    case kCmdAcceptVisitor:
        return state == kVisitorQueued;
    case kCmdCopy:
        return true;
    case kCmdSetVip:
        return session.sessionReady && state != kVisitorLeft;
    case kCmdChatHistory:
        return session.sessionReady;
    case kCmdShowAlias:
        return !v->pageAlias.empty();
    case kCmdAddAlias:
        return v->pageAlias.empty() && HasRight("APPLICATION_OBJ_MANAGE_ALIAS");
    default:
        return false;
    }
}

bool VisitorsDlg::RunCommand(int command)
{
    const auto* row = dynamic_cast<const VisitorRecord*>(GetSelectedRecord());
    return RunCommand(command, row ? row->GetVisitor() : nullptr);
}

bool VisitorsDlg::RunCommand(int command, Visitor* target)
{
    // Held: a command's dialog may outlive the visitor's record in the store. A new
    // connection while a menu was open makes the store's records anew, and the one the menu
    // was shown for keeps the state of before: the command is for the visitor as the store
    // holds it now (one it no longer holds is the record it had).
    ResourceRef<Visitor> v(target);
    if (v) {
        if (ResourceRef<Visitor> current =
                VisitorsManager::Instance().FindVisitor(v->GetId(), false))
            v = std::move(current);
    }
    if (!IsCommandEnabled(command, v.Get()))
        return false;
    Preferences& settings = GetSessionContext().settings;
    VisitorsManager& store = VisitorsManager::Instance();
    switch (command) {
    case kCmdShowGroups: {
        const bool groups = !settings.GetBoolSetting("FilterVisitorGroups");
        settings.SetIntSetting("FilterVisitorGroups", groups ? 1 : 0, true);
        store.ShowGroups(groups);
        return true;
    }
    case kCmdShowOffline: {
        const bool show = !settings.GetBoolSetting("FilterVisitorStatus");
        settings.SetIntSetting("FilterVisitorStatus", show ? 1 : 0, true);
        store.ShowOfflineVisitors(!show);
        return true;
    }
    case kCmdManageDomains:
        ManageHiddenDomains(store, this);
        return true;
    default:
        break;
    }
    if (!v)
        return false;
    switch (command) {
    case kCmdInvite:
        VisitorRecord::RunDefaultAction(*v, this);
        return true;
    case kCmdPersonalInvite:
        InviteVisitorPersonally(v->GetId(), this);
        return true;
    case kCmdStopChat:
        if (v->GetState() == kVisitorChatting && !v->monitoring)
            StopVisitorChat(v->GetId(), this);
        return true;
    case kCmdTransfer:
        if (v->GetState() == kVisitorChatting && !v->monitoring)
            TransferVisitor(this, v->GetId());
        return true;
    case kCmdKickVisitor:
    case kCmdBanVisitor:
        KickVisitor(v.Get(), command == kCmdBanVisitor, this);
        return true;
    case kCmdHideDomain:
        // Hidden at once in any case; the operator learns when that holds only until the
        // next sign-in.
        if (!store.HideDomain(v->GetProperty("host")))
            TellHiddenDomainsNotStored(this);
        store.ApplyVisitorFilter(true);
        return true;
    case kCmdShowWindow:
        if (v->GetState() == kVisitorChatting)
            ChatManager::Instance().OpenVisitorChat(v->GetId());
        return true;
    case kCmdSuperviseChat:
        if (v->GetState() == kVisitorBusy) {
            // The request goes to the server: with the link down it is said, not dropped. A
            // right taken away while the menu was open keeps it from going out: said too.
            if (!IsServerLinkUp())
                TellVisitorActionNotSent(this);
            else if (!v->CanSupervise())
                ShowMessageBoxById(kSuperviseNoRightTextId, MB_OK, this, kInformationHeadingId,
                                   true);
            else
                v->Supervise();
        } else if (v->GetState() == kVisitorChatting) {
            ChatManager::Instance().OpenVisitorChat(v->GetId());
        }
        return true;
    case kCmdAcceptVisitor:
        if (v->GetState() == kVisitorQueued) {
            if (!IsServerLinkUp())
                TellVisitorActionNotSent(this);
            else if (!v->CanAccept())
                ShowMessageBoxById(kTakeNoRightTextId, MB_OK, this, kInformationHeadingId, true);
            else if (!v->Accept())
                TellVisitorActionNotSent(this);
        }
        return true;
    case kCmdSetVip:
        // The flag changes only when the server reports the visitor again: a request that
        // does not go out would leave the operator waiting for a change that never comes.
        if (!IsServerLinkUp() || !SendServerCommand(CmdSetUserRights(v->GetId(), !v->vip)))
            TellVisitorActionNotSent(this);
        return true;
    case kCmdChatHistory:
        ShowTranscript(*v);
        return true;
    case kCmdCopy:
        OnCopy();
        return true;
    case kCmdShowAlias:
        ManageAliases(this, v->pageAlias);
        return true;
    case kCmdAddAlias:
        AddAliasForUrl(this, v->page);
        return true;
    default:
        return false;
    }
}

std::unique_ptr<QMenu> VisitorsDlg::BuildVisitorMenu(Visitor& visitor)
{
    auto menu = std::make_unique<QMenu>(this);
    const auto add = [&](int command, std::uint32_t textId) {
        return AddCommand(*menu, command, textId, IsCommandEnabled(command, &visitor));
    };
    switch (visitor.GetState()) {
    case kVisitorChatting:
        add(kCmdShowWindow, kCmdShowWindow);
        AddCommand(*menu, kCmdSuperviseChat, kCmdSuperviseChat, visitor.monitoring);
        menu->addSeparator();
        break;
    case kVisitorBusy:
        AddCommand(*menu, kCmdSuperviseChat, kCmdSuperviseChat, visitor.CanSupervise());
        menu->addSeparator();
        break;
    case kVisitorQueued:
        AddCommand(*menu, kCmdAcceptVisitor, kCmdAcceptVisitor, visitor.CanAccept());
        menu->addSeparator();
        break;
    default:
        break;
    }
    add(kCmdInvite, kCmdInvite);
    add(kCmdPersonalInvite, kCmdPersonalInvite);
    menu->addSeparator();
    if (HasRight("APPLICATION_OBJ_KICK_VISITOR"))
        add(kCmdStopChat, kCmdStopChat);
    add(kCmdTransfer, kCmdTransfer);
    menu->addSeparator();
    add(kCmdChatHistory, kCmdChatHistory);
    menu->addSeparator();
    if (HasRight("APPLICATION_OBJ_MANAGE_ALIAS"))
        add(kCmdAddAlias, kCmdAddAlias);
    add(kCmdShowAlias, kCmdShowAlias);
    menu->addSeparator();
    add(kCmdHideDomain, kCmdHideDomain);
    add(kCmdManageDomains, kCmdManageDomains);
    menu->addSeparator();
    AddCommand(*menu, kCmdCopy, 397);
    menu->addSeparator();
    QMenu* view = menu->addMenu(Text(kListViewText));
    const Preferences& settings = GetSessionContext().settings;
    QAction* groups = AddCommand(*view, kCmdShowGroups, kCmdShowGroups);
    groups->setCheckable(true);
    groups->setChecked(settings.GetBoolSetting("FilterVisitorGroups"));
    QAction* offline = AddCommand(*view, kCmdShowOffline, kCmdShowOffline);
    offline->setCheckable(true);
    offline->setChecked(settings.GetBoolSetting("FilterVisitorStatus"));
    InsertPluginVisitorMenuItems(GetPluginHost(), *menu);
    return menu;
}

CHistoryDlg* VisitorsDlg::ShowTranscript(Visitor& visitor)
{
    return OpenVisitorTranscript(visitor, this);
}

// --- the two pages ------------------------------------------------------------------------

FullVisitorsPage::FullVisitorsPage(QWidget* parent) : VisitorsDlg(false, parent)
{
    // The windows the store opens for a visitor come with the visitor windows.
    RegisterVisitorWindows();
    m_details = GetSessionContext().settings.GetBoolSetting("VisitorsDetails");
    VisitorsManager::Instance().SetFullList(this);
    // The rows and the tab's count follow the visitors also while the tab is not shown.
    OnInitDialog();
}

FullVisitorsPage::~FullVisitorsPage()
{
    if (VisitorsManager::Instance().GetFullList() == this)
        VisitorsManager::Instance().SetFullList(nullptr);
}

void FullVisitorsPage::CreateReport()
{
    m_splitter = new Splitter(this);
    m_splitter->Create(QRect(0, 0, width(), 5), this, true);
    m_preview = new InfoDlg(this);
    m_preview->Create(InfoDlg::IDD, this);
    m_splitter->setVisible(m_details);
    m_preview->setVisible(m_details);
    connect(&GetReport(), &ReportControl::reportSelectionChanged, this,
            &FullVisitorsPage::ShowSelectedVisitor);
    ReportControl& report = GetReport();
    report.SetPaintManager(std::make_unique<VisitorsPaintManager>());
    report.GetPaintManager().previewMode =
        GetSessionContext().settings.GetBoolSetting("VisitorsPreview");
    report.SetImageList(SharedVisitorIcons());
    AddColumnsWithLayout();
    FillFromStore();
}

void FullVisitorsPage::AddColumnsWithLayout()
{
    ReportControl& report = GetReport();
    std::vector<int> items;
    for (int item = 0; item < VisitorRecord::kItemCount; ++item)
        items.push_back(item);
    AddColumns(items, false);
    ReportControl::LoadCollapsed(&report, GetListName());
    Preferences& settings = GetSessionContext().settings;
    if (settings.GetBoolSetting("NewVisitorsColumnOrder")) {
        LoadLayout();
    } else {
        SaveLayout();
        settings.SetIntSetting("NewVisitorsColumnOrder", 1, true);
    }
}

void FullVisitorsPage::Reload()
{
    // The columns come back in the new language with the operator's widths, order and
    // hidden columns: the layout is kept before they go and read again after.
    ReportControl& report = GetReport();
    if (report.GetColumnCount() > 0)
        SaveLayout();
    report.RemoveAllColumns();
    AddColumnsWithLayout();
    UpdateCaption();
    GroupByState(VisitorsManager::Instance().IsShowingGroups());
    if (m_preview)
        m_preview->ReloadTexts();
}

void FullVisitorsPage::Clear()
{
    VisitorsDlg::Clear();
    if (m_preview)
        m_preview->Forget();
    m_previewStale = true;
}

void FullVisitorsPage::RecalcLayout()
{
    if (!m_preview || !m_details) {
        AbstractList::RecalcLayout();
        return;
    }
    int top = 0;
    if (QToolBar* filterBar = GetFilterBar(); filterBar && IsFilterBarVisible()) {
        filterBar->setGeometry(0, 0, width(), kFilterBarHeight);
        top = kFilterBarHeight;
    }
    top = PlaceNotLiveBar(top);
    // Half of the height until the operator drags the bar; the dragged position from then on.
    // (Placing the bar at a fixed first height would keep the tiny one a hidden page has.)
    if (m_splitter->GetPosition() != m_splitPosition && m_splitPosition > 0)
        m_splitSet = true;
    if (m_splitSet)
        m_splitPosition = m_splitter->GetPosition();
    else
        m_splitPosition = height() / 2;
    m_splitter->MoveTo(m_splitPosition, 0, width(), 5);
    m_splitPosition = m_splitter->GetPosition();
    GetReport().setGeometry(0, top, width(), std::max(0, m_splitPosition - top));
    const int previewTop = m_splitPosition + 5;
    m_preview->setGeometry(0, previewTop, width(), std::max(0, height() - previewTop));
}

void FullVisitorsPage::SetDetailsShown(bool shown)
{
    m_details = shown;
    if (m_splitter)
        m_splitter->setVisible(shown);
    if (m_preview)
        m_preview->setVisible(shown);
    RecalcLayout();
    ShowSelectedVisitor();
}

void FullVisitorsPage::SetPreview(bool show, bool write)
{
    GetSessionContext().settings.SetIntSetting("VisitorsPreview", show ? 1 : 0, write);
    if (!IsInitialised())
        return;
    BasicReportPaintManager& paint = GetReport().GetPaintManager();
    if (paint.previewMode == show)
        return;
    paint.previewMode = show;
    for (const auto& record : GetReport().GetRecords()) {
        if (auto* row = dynamic_cast<VisitorRecord*>(record.get()))
            row->SetPreviewShown(show);
    }
    ReportControl::Repopulate(&GetReport());
}

bool FullVisitorsPage::IsPreviewShown() const
{
    return IsInitialised() && GetReport().GetPaintManager().previewMode;
}

std::string FullVisitorsPage::GetSelectedVisitorId() const
{
    if (!isEnabled())
        return {};
    // A page row stands for its visitor: it is what selecting an expanded visitor focuses.
    AbstractRecord* record = GetSelectedRecord();
    Visitor* visitor = nullptr;
    if (const auto* row = dynamic_cast<const VisitorRecord*>(record))
        visitor = row->GetVisitor();
    else if (const auto* page = dynamic_cast<const UrlSubRecord*>(record))
        visitor = page->GetVisitor();
    return visitor ? visitor->GetId() : std::string();
}

void FullVisitorsPage::ShowSelectedVisitor()
{
    if (!m_details || !m_preview)
        return;
    const auto* row = dynamic_cast<const AbstractRecord*>(
        GetReport().GetFocusedRow() ? GetReport().GetFocusedRow()->GetRecord() : nullptr);
    if (!row)
        return;
    // A page row of the history names its visitor too.
    m_preview->ShowVisitor(row->GetId());
    m_previewStale = false;
}

void FullVisitorsPage::RepopulateVisitors()
{
    VisitorsDlg::RepopulateVisitors();
    if (!m_previewStale || !IsReady())
        return;
    ReportControl& report = GetReport();
    if (!report.GetFocusedRow()) {
        for (ReportRow* row : report.GetRows()) {
            if (row && dynamic_cast<const VisitorRecord*>(row->GetRecord())) {
                report.SetFocusedRow(row, false);
                break;
            }
        }
    }
    ShowSelectedVisitor();
}

void FullVisitorsPage::RefreshPreview()
{
    if (!m_preview || m_preview->GetVisitorId().empty())
        return;
    if (ResourceRef<Visitor> visitor =
            VisitorsManager::Instance().FindVisitor(m_preview->GetVisitorId(), false))
        m_preview->GetReport().FillReport(visitor.Get(), true);
}

LiteVisitorsPage::LiteVisitorsPage(QWidget* parent) : VisitorsDlg(true, parent)
{
    VisitorsManager::Instance().SetLiteList(this);
    OnInitDialog();
}

LiteVisitorsPage::~LiteVisitorsPage()
{
    if (VisitorsManager::Instance().GetLiteList() == this)
        VisitorsManager::Instance().SetLiteList(nullptr);
}

void LiteVisitorsPage::CreateReport()
{
    ReportControl& report = GetReport();
    report.SetPaintManager(std::make_unique<VisitorsPaintManager>());
    report.SetImageList(LoadVisitorIcons(true));
    AddColumns(std::vector<int>(kCompactColumns.begin(), kCompactColumns.end()), true);
    FillFromStore();
}

} // namespace vexlo
