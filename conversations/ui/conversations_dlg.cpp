#include "conversations/ui/conversations_dlg.h"

#include "contacts/rizerod_store.h"
#include "controls/report_items.h"
#include "conversations/chat_manager.h"
#include "core/message_box.h"
#include "core/protocol_services.h"
#include "core/plugin.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/ui/icons.h"
#include "platform/win/message_box.h"
#include "telephony/phone_manager.h"

#include <QDateTime>
#include <QIcon>
#include <QPainter>

namespace vexlo {
namespace {

// The list's key code of backspace.
constexpr int kBackspaceKey = 8;

QString Res(std::uint32_t id)
{
    return QString::fromStdString(LoadResString(id));
}

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

bool HasPreview(const std::string& event)
{
    return event == "chat" || event == "conference" || event == "visitor";
}

// A row of the list: its double-click and right click act on the entry.
class ConversationRecord final : public AbstractRecord
{
public:
    // The entry as the log gave it. The row's cells hold texts, where bytes that are not
    // UTF-8 read back as U+FFFD: what the row acts on (the contact, conference, visitor or
    // number) comes from here. A call's address, when given, is what a call-back dials.
    Conversation entry;

    void OnDoubleClick(const ReportItemNotify*, AbstractList* list) override
    {
        if (auto* conversations = qobject_cast<ConversationsDlg*>(list))
            conversations->OpenRow(this);
    }
    void OnContextMenu(const ReportItemNotify* notify, AbstractList* list) override
    {
        if (auto* conversations = qobject_cast<ConversationsDlg*>(list))
            conversations->ShowRowMenu(this, notify ? notify->point : QPoint());
    }
};

std::vector<QPixmap> StatusIcons()
{
    platform::ui::EnsureIconTheme();
    // By image index: offline, away, available, free for chat, free for call, call
    // succeeded, call failed, outgoing call, conference, visitor.
    static const char* const kNames[] = {
        "user-offline", "user-away", "user-available", "user-online",  "call-start",
        "call-start",   "call-stop", "go-next",        "system-users", "internet-web-browser",
    };
    std::vector<QPixmap> images;
    for (const char* name : kNames)
        images.push_back(QIcon::fromTheme(QString::fromLatin1(name)).pixmap(16, 16));
    return images;
}

} // namespace

void ConversationsListPaintManager::DrawItemCaption(QPainter& painter, const ReportControl& report,
                                                    const ReportRow* row,
                                                    const ReportColumn* column,
                                                    const ReportRecordItem* item, QRect textRect,
                                                    bool selected) const
{
    const auto* name = dynamic_cast<const ConversationNameItem*>(item);
    if (!name || !name->IsBold()) {
        ConversationsPaintManager::DrawItemCaption(painter, report, row, column, item, textRect,
                                                   selected);
        return;
    }
    const QFont before = painter.font();
    QFont bold = before;
    bold.setBold(true);
    painter.setFont(bold);
    ConversationsPaintManager::DrawItemCaption(painter, report, row, column, item, textRect,
                                               selected);
    painter.setFont(before);
}

ConversationsDlg::ConversationsDlg(QWidget* parent, Owner owner)
    : AbstractList(parent), m_owner(std::move(owner))
{
    setObjectName(QStringLiteral("ConversationsDlg"));
    m_filteringAllowed = false;
    m_doubleClickExpands = false;
}

ConversationsDlg::~ConversationsDlg()
{
    if (ConversationLog::Instance().GetView() == this)
        ConversationLog::Instance().SetView(nullptr);
}

void ConversationsDlg::CreateReport()
{
    ReportControl& report = GetReport();
    report.SetPaintManager(std::make_unique<ConversationsListPaintManager>());
    CreateColumns();
}

void ConversationsDlg::CreateColumns()
{
    ReportControl& report = GetReport();
    report.RemoveAllColumns();
    report.ClearSortOrder();
    report.ClearGroupsOrder();
    struct ColumnInfo
    {
        int index;
        QString caption;
        int width;
        bool shown;
    };
    const ColumnInfo columns[] = {
        {kKeyColumn, QStringLiteral("Key"), 100, false},
        {kStatusColumn, QStringLiteral("Status"), 20, true},
        {kNameColumn, Res(34087), 200, true},
        {kDateColumn, Res(81), 100, true},
        {kIdColumn, QStringLiteral("ID"), 100, false},
        {kSipColumn, QStringLiteral("SIP"), 100, false},
        {kEventColumn, QStringLiteral("Event"), 100, false},
        {kProtocolColumn, QStringLiteral("Protocol"), 100, false},
        {kProtoIdColumn, QStringLiteral("ProtoId"), 100, false},
    };
    for (const ColumnInfo& info : columns) {
        auto* column = report.AddColumn(
            new ReportColumn(info.index, info.caption, info.width, info.index >= kIdColumn));
        column->SetVisible(info.shown);
        column->SetSortable(true);
    }
    report.SetImageList(StatusIcons());
    ReportColumn* date = report.FindColumn(kDateColumn);
    report.SetSortColumn(date, false);
    report.AddGroupColumn(date, false);
    report.GetPaintManager().emptyText = Res(kEmptyText);
    Repopulate();
}

void ConversationsDlg::Reload()
{
    CreateColumns();
    UpdateTabCaption();
}

void ConversationsDlg::Repopulate()
{
    ++m_repopulations;
    ReportControl::Repopulate(&GetReport());
}

void ConversationsDlg::OnFilterChar(int virtualKey)
{
    // Over several selected rows every key comes here: only the keys typed for a search
    // (letters, digits and backspace, as the list itself takes) go to the filter box. The codes of
    // the others (Delete, Insert, the arrows, the function keys) read as ".", "-", "(" or "p" and
    // would stand in the box as a search that hides every row.
    const bool typed = (virtualKey >= '0' && virtualKey <= '9') ||
                       (virtualKey >= 'A' && virtualKey <= 'Z') || virtualKey == kBackspaceKey;
    if (m_owner.forwardFilterChar && typed)
        m_owner.forwardFilterChar(QChar(virtualKey));
}

int ConversationsDlg::GetImageIndex(const Conversation& entry)
{
    if (entry.event == "chat") {
        switch (GetRizerodStore().GetRizerodStatus(entry.rizerodId)) {
        case 5:
            return 2;
        case 7:
            return 1;
        case 10:
            return 3;
        case 11:
            return 4;
        default:
            return 0;
        }
    }
    if (entry.event == "call_success")
        return 5;
    if (entry.event == "call_failed")
        return 6;
    if (entry.event == "call_outgoing")
        return 7;
    if (entry.event == "conference")
        return 8;
    if (entry.event == "visitor")
        return 9;
    return 0;
}

std::string ConversationsDlg::GetDisplayName(const Conversation& entry)
{
    const RizerodStore& store = GetRizerodStore();
    if (entry.event == "chat") {
        std::string name = store.GetDisplayName(entry.rizerodId);
        if (store.GetRizerodProperty(entry.rizerodId, "type") == "temporary" &&
            entry.protocol != "ZENTRAVO" && !entry.protocol.empty()) {
            if (ProtocolPlugin* plugin = FindProtocolPlugin(Q(entry.protocol).toStdU16String()))
                name = ToUtf8(plugin->GetName()) + ":" + name;
        }
        return name;
    }
    if (entry.event == "conference" || entry.event == "visitor")
        return entry.protocol;
    if (store.HasRizerod(entry.rizerodId))
        return store.GetDisplayName(entry.rizerodId);
    return entry.sip;
}

void ConversationsDlg::FillRecord(ReportRecord* record, const Conversation& entry, bool unread,
                                  bool adding)
{
    auto* status = record->GetItem(kStatusColumn);
    status->SetIconIndex(GetImageIndex(entry));
    if (auto* conversation = dynamic_cast<ConversationRecord*>(record))
        conversation->entry = entry;
    record->GetItem(kEventColumn)->SetCaption(Q(entry.event));
    auto* name = static_cast<ConversationNameItem*>(record->GetItem(kNameColumn));
    name->SetCaption(Q(GetDisplayName(entry)));
    // A new row of another kind than a chat starts read; an update sets every kind.
    name->SetBold(unread && (!adding || entry.event == "chat"));
    if (HasPreview(entry.event))
        record->SetPreviewItem(new PreviewItem(Q(entry.message)));
}

void ConversationsDlg::AddRow(const std::string& key, const Conversation& entry, bool unread)
{
    auto* record = new ConversationRecord;
    record->SetId(key);
    record->AddItem(new RecordItemText(Q(key)));
    record->AddItem(new RecordItemText);
    record->AddItem(new ConversationNameItem);
    record->AddItem(new ItemDate(
        entry.dateValid ? QDateTime::fromSecsSinceEpoch(entry.time) : QDateTime(), std::string()));
    record->AddItem(new RecordItemText(Q(entry.rizerodId)));
    record->AddItem(new RecordItemText(Q(entry.sip)));
    record->AddItem(new RecordItemText);
    record->AddItem(new RecordItemText(Q(entry.protocol)));
    record->AddItem(new RecordItemText(Q(entry.protoId)));
    FillRecord(record, entry, unread, true);
    GetReport().AddRecord(record);
    m_recordsByKey.emplace(key, record);
    if (m_refills > 0)
        return;
    Repopulate();
    UpdateTabCaption();
}

void ConversationsDlg::RemoveAllRows()
{
    if (m_refills <= 0) {
        Clear();
        return;
    }
    // The rows come again before the refill ends (a visitor's chat ended, a conference left,
    // the oldest calls dropped): the rows stay on show until then, so that the list keeps
    // its scroll, and the rows picked and the row first in view are noted by key, or every
    // such change would leave the operator's next Delete or Enter with no row, and the rows
    // in view moved by as many rows as came or went above them.
    if (!m_picks)
        m_picks = TakeListPicks(GetReport());
    m_recordsByKey.clear();
    GetReport().GetRecords().RemoveAll();
}

void ConversationsDlg::EndRefill()
{
    if (m_refills <= 0 || --m_refills > 0)
        return;
    Repopulate();
    if (m_picks) {
        RestoreListPicks(GetReport(), *m_picks);
        m_picks.reset();
    }
    UpdateTabCaption();
}

void ConversationsDlg::Clear()
{
    m_recordsByKey.clear();
    AbstractList::Clear();
}

void ConversationsDlg::UpdateRow(const std::string& key, const Conversation& entry, bool unread)
{
    ReportRecord* record = FindRecord(key);
    if (!record)
        return;
    FillRecord(record, entry, unread, false);
    auto* date = static_cast<ItemDate*>(record->GetItem(kDateColumn));
    const QDateTime when =
        entry.dateValid ? QDateTime::fromSecsSinceEpoch(entry.time) : QDateTime();
    const bool moved = date->GetValue() != when;
    if (moved)
        date->SetValue(when);
    if (m_refills > 0)
        return;
    if (moved) {
        Repopulate();
    } else {
        GetReport().viewport()->update();
    }
    UpdateTabCaption();
}

ReportRecord* ConversationsDlg::FindRecord(const std::string& key) const
{
    // By the key's bytes: keys that differ only in bytes that are not UTF-8 (a visitor's or
    // conference's id from the server) read the same from the key cell.
    const auto it = m_recordsByKey.find(key);
    return it != m_recordsByKey.end() ? it->second : nullptr;
}

bool ConversationsDlg::IsRowBold(const std::string& key) const
{
    const ReportRecord* record = FindRecord(key);
    const auto* name =
        record ? dynamic_cast<const ConversationNameItem*>(record->GetItem(kNameColumn)) : nullptr;
    return name && name->IsBold();
}

void ConversationsDlg::UpdateTabCaption()
{
    int bold = 0;
    for (const auto& record : GetReport().GetRecords()) {
        const auto* name = dynamic_cast<const ConversationNameItem*>(record->GetItem(kNameColumn));
        if (name && name->IsBold())
            ++bold;
    }
    // One pass over the pattern: a "%1" or "%2" of the language's caption stays as written.
    m_caption = bold == 0 ? Res(kCaptionText)
                          : QStringLiteral("%1 (%2)").arg(Res(kCaptionText), QString::number(bold));
    if (m_owner.setTabCaption)
        m_owner.setTabCaption(m_caption);
}

void ConversationsDlg::OpenRow(ReportRecord* record)
{
    const auto* conversation = dynamic_cast<const ConversationRecord*>(record);
    if (!conversation)
        return;
    // Copies: opening a chat or asking may renew the rows and free this record.
    const std::string event = conversation->entry.event;
    const std::string id = conversation->entry.rizerodId;
    const std::string sip = conversation->entry.sip;
    const std::string protocol = conversation->entry.protocol;
    if (auto* name = dynamic_cast<ConversationNameItem*>(record->GetItem(kNameColumn)))
        name->SetBold(false);
    GetReport().viewport()->update();

    ChatManager& chats = ChatManager::Instance();
    if (event == "chat") {
        if (GetRizerodStore().HasRizerod(id))
            chats.OpenRizerodChat(id, protocol);
    } else if (event == "conference") {
        chats.OpenConferenceChat(id);
    } else if (event == "visitor") {
        // An ended chat whose window was closed has nothing left to show: the operator is
        // told, not left with a double-click that does nothing.
        if (!chats.ShowVisitorChat(id))
            ShowMessageBoxById(kVisitorChatClosedText, platform::MB_OK, this);
    } else {
        // A caller who gave a name is called back at the address the call came from: the
        // name reaches nobody. The question names both.
        const std::string address =
            conversation->entry.address.empty() ? sip : conversation->entry.address;
        const std::string who = id.empty() ? sip : GetRizerodStore().GetDisplayName(id);
        const std::string question =
            id.empty() && address == sip
                ? FormatResString(kDialText, IsolateText(sip))
                : FormatResString(kCallText, IsolateText(who) + " (" + IsolateText(address) + ")");
        if (ShowMessageBox(question, platform::MB_YESNO, this, kPhoneCallHeading) ==
            platform::IDYES)
            MakeCallOrTell(address, kExternalAccount);
    }
    UpdateTabCaption();
}

void ConversationsDlg::ShowRowMenu(ReportRecord* record, const QPoint& globalPoint)
{
    const auto* conversation = dynamic_cast<const ConversationRecord*>(record);
    if (!conversation)
        return;
    // Copies: the log may renew the rows (freeing this record) while the menu is open.
    const std::string event = conversation->entry.event;
    const std::string id = conversation->entry.rizerodId;
    if (id.empty())
        return;
    RizerodStore& store = GetRizerodStore();
    if (event == "conference") {
        store.ShowConferenceMenu(id, this, true, globalPoint.x(), globalPoint.y());
        return;
    }
    // The menu's "Send Message" opens the chat on the network of the entry, as a
    // double-click does; other entries let the chat window choose.
    const std::string protocol = conversation->entry.protocol;
    store.ShowRecentRizerodMenu(id, event == "chat" && !protocol.empty() ? protocol : "MetaRizerod",
                                this, globalPoint.x(), globalPoint.y());
}

QWidget* CreateConversationsPage(QWidget* parent, ConversationsDlg::Owner owner)
{
    auto* list = new ConversationsDlg(parent, std::move(owner));
    list->OnInitDialog();
    ConversationLog& log = ConversationLog::Instance();
    log.SetView(list);
    // Entries logged before the page existed.
    for (const auto& [key, entry] : log.GetEntries())
        list->AddRow(key, entry, false);
    return list;
}

} // namespace vexlo
