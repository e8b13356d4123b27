#include "telephony/ui/callback_control.h"

#include "contacts/rizerod_store.h"
#include "controls/report_paint_manager.h"
#include "core/texts.h"
#include "platform/ui/menu_view.h"
#include "platform/ui/plain_text.h"

#include <QPainter>
#include <QPointer>

#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace vexlo {

namespace {

constexpr std::uint32_t kCaptionTextId = 34236;
constexpr std::uint32_t kEmptyTextId = 92;
const QColor kFinishedColor(150, 150, 150);

// The columns: caption string and width.
constexpr std::pair<std::uint32_t, int> kColumns[] = {
    {34154, 80},  {81, 120},    {34088, 150}, {34245, 150}, {34087, 200},
    {34089, 200}, {34247, 120}, {34240, 70},  {66, 200},    {34330, 200},
};

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

CallbackControl::CaptionSink& Sink()
{
    static CallbackControl::CaptionSink sink;
    return sink;
}

QPointer<CallbackControl>& TheList()
{
    static QPointer<CallbackControl> list;
    return list;
}

// Finished requests are drawn grey.
class CallbackPaintManager final : public ReportPaintManager
{
public:
    void DrawItemCaption(QPainter& painter, const ReportControl& report, const ReportRow* row,
                         const ReportColumn* column, const ReportRecordItem* item, QRect textRect,
                         bool selected) const override
    {
        const auto* record = item ? dynamic_cast<const CallRecord*>(item->GetRecord()) : nullptr;
        if (!record || selected || !record->GetTextColor().isValid()) {
            ReportPaintManager::DrawItemCaption(painter, report, row, column, item, textRect,
                                                selected);
            return;
        }
        painter.save();
        painter.setPen(record->GetTextColor());
        const QRect rect = textRect.adjusted(2, 0, -2, 0);
        painter.drawText(
            rect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
            platform::ui::ElideLine(item->GetCaption(), painter.fontMetrics(), rect.width()));
        painter.restore();
    }
};

} // namespace

std::string FormatWaitingTime(CallItem& item, std::int64_t now)
{
    if (!item.ComputeWaitingTime(now))
        return {};
    char text[64];
    if (item.waitDays > 0)
        std::snprintf(text, sizeof text, "%dd %dh %d min", item.waitDays, item.waitHours,
                      item.waitMinutes);
    else if (item.waitHours > 0)
        std::snprintf(text, sizeof text, "%dh %d min", item.waitHours, item.waitMinutes);
    else
        std::snprintf(text, sizeof text, "%d min", item.waitMinutes);
    return text;
}

// --- CallRecord ----------------------------------------------------------------------------

CallRecord::CallRecord(const CallItem& item)
{
    SetId(item.GetId());
}

void CallRecord::Fill(CallItem& item)
{
    RemoveAllItems();
    const std::string agentId = item.GetProperty("agent_id");
    const std::string agent = agentId.empty() ? item.GetProperty("agent_name")
                                              : GetRizerodStore().GetDisplayName(agentId);
    const std::string texts[] = {
        GetCallbackStateText(item.GetProperty("state")),
        item.GetProperty("date"),
        item.GetProperty("phone"),
        item.GetProperty("skype"),
        item.GetProperty("name"),
        item.GetProperty("www"),
        item.GetProperty("lang"),
        FormatWaitingTime(item, GetCallbackManager().Now()),
        agent,
        item.GetProperty("details"),
    };
    // The date and the waiting time sort by their times; the waiting time was just computed.
    const std::int64_t waited =
        texts[7].empty()
            ? TimedTextItem::kNoTime
            : (std::int64_t{item.waitDays} * 24 + item.waitHours) * 60 + item.waitMinutes;
    for (int i = 0; i < static_cast<int>(std::size(texts)); ++i) {
        const std::string& text = texts[static_cast<std::size_t>(i)];
        if (i == 1)
            AddItem(new TimedTextItem(Q(text), item.requestTime));
        else if (i == 7)
            AddItem(new TimedTextItem(Q(text), waited));
        else
            AddItem(new RecordItemText(Q(text)));
    }
    m_textColor = IsCallbackFinished(item) ? kFinishedColor : QColor();
}

void CallRecord::OnContextMenu(const ReportItemNotify* notify, AbstractList* list)
{
    auto* callbacks = dynamic_cast<CallbackControl*>(list);
    if (callbacks)
        callbacks->SelectCallback(GetId());
    if (notify)
        GetCallbackManager().ShowMenu(GetId(), list, notify->point.x(), notify->point.y());
}

void CallRecord::OnClick(const ReportItemNotify*, AbstractList* list)
{
    if (auto* callbacks = dynamic_cast<CallbackControl*>(list))
        callbacks->SelectCallback(GetId());
}

void CallRecord::OnDoubleClick(const ReportItemNotify* notify, AbstractList* list)
{
    OnClick(notify, list);
}

// --- CallbackControl -----------------------------------------------------------------------

CallbackControl::CallbackControl(QWidget* parent) : AbstractList(parent)
{
    setObjectName(QStringLiteral("callback_list"));
    m_filteringAllowed = true;
    m_layoutPersistence = true;
    GetCallbackManager().SetView(this);
    TheList() = this;
    m_timer.setInterval(kTimerMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTick(); });
    m_timer.start();
}

CallbackControl::~CallbackControl()
{
    m_timer.stop();
    if (GetCallbackManager().GetView() == this)
        GetCallbackManager().SetView(nullptr);
}

void CallbackControl::SetCaptionSink(CaptionSink sink)
{
    Sink() = std::move(sink);
}

void CallbackControl::CreateReport()
{
    GetReport().SetPaintManager(std::make_unique<CallbackPaintManager>());
    Populate();
}

void CallbackControl::AddColumns()
{
    ReportControl& report = GetReport();
    int index = 0;
    for (const auto& [text, width] : kColumns)
        report.AddColumn(new ReportColumn(index++, Q(LoadResString(text)), width, true));
}

void CallbackControl::Populate()
{
    ReportControl& report = GetReport();
    // The records are made anew (a language change names the columns and the states anew):
    // the requests the operator picked stay picked, and the list stays where it was scrolled.
    const ListPicks picks = TakeListPicks(report);
    if (report.GetColumnCount() > 0)
        SaveLayout();
    report.RemoveAllColumns();
    report.GetRecords().RemoveAll();
    AddColumns();
    report.GetPaintManager().emptyText = Q(LoadResString(kEmptyTextId));
    ReportControl::LoadCollapsed(&report, GetListName());
    if (!m_loaded) {
        // The rows of the records just freed would stay on show, empty, until the list is
        // complete: while it arrives none is shown, and it is drawn once it is complete.
        ReportControl::Repopulate(&report);
        m_changed = true;
    }
    GetCallbackManager().ForEach([this](CallItem& item) { AddRecord(item); });
    LoadLayout();
    if (m_loaded) {
        ReportControl::Repopulate(&report);
        RestoreListPicks(report, picks);
        UpdateCaption();
        m_changed = false;
    }
}

void CallbackControl::AddRecord(CallItem& item)
{
    auto* record = GetReport().AddRecord(new CallRecord(item));
    record->Fill(item);
}

CallRecord* CallbackControl::FindRecord(const std::string& callbackId) const
{
    const ReportRecords& records = const_cast<CallbackControl*>(this)->GetReport().GetRecords();
    for (int i = 0; i < records.GetCount(); ++i)
        if (auto* record = dynamic_cast<CallRecord*>(records.GetAt(i));
            record && record->GetId() == callbackId)
            return record;
    return nullptr;
}

void CallbackControl::UpdateRecord(CallItem& item)
{
    if (CallRecord* record = FindRecord(item.GetId()))
        record->Fill(item);
}

void CallbackControl::UpdateCaption()
{
    if (!Sink())
        return;
    Sink()(LoadResString(kCaptionTextId) + " (" +
           std::to_string(GetCallbackManager().CountByState("queued")) + ")");
}

void CallbackControl::SelectCallback(const std::string& callbackId)
{
    m_selectedCallback = callbackId;
    ReportControl& report = GetReport();
    for (ReportRow* row : report.GetTopRows()) {
        const auto* record = dynamic_cast<const CallRecord*>(row->GetRecord());
        if (record && record->GetId() == callbackId) {
            report.SetFocusedRow(row);
            return;
        }
    }
}

void CallbackControl::OnTick(std::chrono::steady_clock::time_point now)
{
    GetCallbackManager().ReleaseStalledHold(now);
    if (++m_ticks % kWaitingRefreshTicks == 0)
        GetCallbackManager().RefreshWaitingTimes();
    if (!m_loaded || !m_changed)
        return;
    ReportControl& report = GetReport();
    const ReportRow* focused = report.GetFocusedRow();
    const ReportRecord* keep = focused ? focused->GetRecord() : nullptr;
    ReportControl::Repopulate(&report);
    if (keep)
        if (ReportRow* row = report.FindRow(keep))
            report.SetFocusedRow(row);
    UpdateCaption();
    m_changed = false;
}

void CallbackControl::OnCleared()
{
    ReportControl& report = GetReport();
    // The columns as the operator left them are kept first: reading the layout again would
    // otherwise put back the stored one over them, or, when the stored one is another
    // version's, take them for what was shown in its place and leave them unsaved. A page
    // not shown yet has no columns: it has nothing of the operator's to keep, and saving it
    // would put a layout of no columns over the stored one.
    if (report.GetColumnCount() > 0)
        SaveLayout();
    LoadLayout();
    report.GetRecords().RemoveAll();
    // The rows go with their records at once, never left on show empty until the next
    // tick. The caption follows on that tick, once the store is empty.
    ReportControl::Repopulate(&report);
    m_changed = true;
}

void CallbackControl::ReloadTexts()
{
    Populate();
    UpdateCaption();
}

QWidget* CreateCallbackControl(QWidget* parent)
{
    return new CallbackControl(parent);
}

CallbackControl* FindCallbackControl()
{
    return TheList().data();
}

void InstallCallbackMenuPresenter()
{
    GetCallbackManager().SetMenuPresenter(
        [](const platform::Menu& menu, void* owner, int x, int y) -> unsigned {
            return platform::ui::TrackPopupMenu(menu, QPoint(x, y), static_cast<QWidget*>(owner));
        });
}

} // namespace vexlo
