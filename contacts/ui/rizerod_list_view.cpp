#include "contacts/ui/rizerod_list_view.h"

#include "administration/rights_manager.h"
#include "conversations/chat_manager.h"
#include "controls/report_items.h"
#include "core/message_box.h"
#include "platform/ui/icons.h"
#include "platform/win/message_box.h"
#include "server/session_context.h"

#include <QPixmap>

#include <optional>
#include <string>

namespace vexlo {

namespace {

constexpr std::uint32_t kNoRightsTextId = 33211;
constexpr int kDeleteKey = 46;
constexpr int kImageSize = 16;

Preferences& Settings()
{
    return GetSessionContext().settings;
}

// What of a row decides its place and whether the filter keeps it: the captions and the
// online flags of its cells.
QString SortSignature(const ReportRecord& record)
{
    QString signature;
    for (int i = 0; i < record.GetItemCount(); ++i) {
        // A left-out empty value reads as an empty cell.
        if (const ReportRecordItem* item = record.GetItem(i)) {
            signature += item->GetCaption();
            if (const auto* status = dynamic_cast<const StatusItem*>(item))
                signature += status->IsOnline() ? QChar(u'\x01') : QChar(u'\x02');
        }
        signature += QChar(u'\0');
    }
    return signature;
}

// What a row is, lasting through a refill that makes the records anew: a contact by its id,
// a heading by its name.
std::optional<std::string> RowKey(const ReportRow* row)
{
    const ReportRecord* record = row ? row->GetRecord() : nullptr;
    if (const auto* contact = dynamic_cast<const RizerodRecord*>(record))
        return "c" + contact->GetId();
    if (const auto* heading = dynamic_cast<const GroupRecord*>(record))
        return "h" + heading->GetName();
    return std::nullopt;
}

} // namespace

int StatusImageIndex(int code)
{
    switch (code) {
    case 6:
    case 12:
        return kImageOffline;
    case 7:
        return kImageAway;
    case 5:
        return kImageOnline;
    case 10:
        return kImageFreeForChat;
    case 11:
        return kImageFreeForCall;
    case 8:
        return kImageBlocked;
    default:
        return kImageUnknown;
    }
}

void RizerodRecord::OnDoubleClick(const ReportItemNotify*, AbstractList*)
{
    RizerodStore& store = GetRizerodStore();
    const std::string id = GetId();
    if (store.GetRizerodStatus(id) == 8)
        return;
    // A conference entry stands for its conference's chat group, which the server names anew
    // (its key stays): the group it was stored with may be an old one, or none.
    if (store.IsConferenceRizerod(id)) {
        const std::string group = store.GetRizerodChatGroupId(id);
        if (!group.empty())
            ChatManager::Instance().OpenConferenceChat(group);
        return;
    }
    ChatManager::Instance().OpenRizerodChat(id, "MetaRizerod");
}

void RizerodRecord::OnKeyDown(int virtualKey, AbstractList* list)
{
    if (virtualKey != kDeleteKey)
        return;
    if (auto* view = dynamic_cast<RizerodListView*>(list))
        view->DeleteSelectedRizerods();
}

void RizerodRecord::OnContextMenu(const ReportItemNotify* notify, AbstractList* list)
{
    auto* view = dynamic_cast<RizerodListView*>(list);
    if (!notify || !view)
        return;
    view->SaveSelection();
    RizerodStore& store = GetRizerodStore();
    const std::string id = GetId();
    const QPoint at = notify->point;
    if (store.IsConferenceRizerod(id)) {
        const std::string group = store.GetRizerodChatGroupId(id);
        if (!group.empty())
            store.ShowConferenceMenu(group, view, true, at.x(), at.y());
        return;
    }
    store.ShowListRizerodMenu(id, view->GetListName(), view, at.x(), at.y());
}

void GroupRecord::OnContextMenu(const ReportItemNotify* notify, AbstractList* list)
{
    auto* view = dynamic_cast<RizerodListView*>(list);
    if (!notify || !view)
        return;
    view->SaveSelection();
    GetRizerodStore().ShowHeadingMenu(GetValue(), RizerodListView::HeadingRizerods(GetValue()),
                                      view, notify->point.x(), notify->point.y());
}

GroupRecord::GroupRecord(const std::string& name, bool expanded, bool other)
    : m_name(name), m_other(other)
{
    SetKind(kGroupKind);
    AddItem(new RecordItemText(QString::fromStdString(name)));
    AddItem(new RecordItemText(QString::fromStdString(name)));
    SetExpanded(expanded);
}

RizerodListView::RizerodListView(QWidget* parent) : AbstractList(parent)
{
    m_contactGroupFilter = true;
    GetRizerodStore().AddList(this);
    FollowServerLink();
    connect(&GetReport(), &ReportControl::rowExpanded, this, &RizerodListView::OnRowExpanded);
    connect(&GetReport(), &ReportControl::reportSelectionChanged, this, [this] {
        if (!m_repopulating)
            SaveSelection();
    });
}

RizerodListView::~RizerodListView()
{
    GetRizerodStore().RemoveList(this);
}

std::vector<QPixmap> RizerodListView::StatusImages()
{
    std::vector<QPixmap> images;
    for (int id : {2114, 2029, 2112, 2036, 2113, 2152, 5153, 2018}) {
        QPixmap image = platform::ui::LoadIconById(id).pixmap(kImageSize, kImageSize);
        images.push_back(std::move(image));
    }
    return images;
}

std::string RizerodListView::GroupingProperty()
{
    switch (Settings().GetIntSetting("RizerodsGroupBy")) {
    case 2:
        return "department";
    case 3:
        return "company";
    default:
        return "group";
    }
}

std::string RizerodListView::GroupNameOf(const std::string& id)
{
    if (!Settings().GetBoolSetting("RizerodsShowGroups"))
        return {};
    const int by = Settings().GetIntSetting("RizerodsGroupBy");
    if (by < 1 || by > 3)
        return {};
    RizerodStore& store = GetRizerodStore();
    std::string name = store.GetRizerodProperty(id, GroupingProperty());
    return name.empty() ? store.GetOtherGroupName() : name;
}

bool RizerodListView::IsRowHidden(const std::string& id)
{
    RizerodStore& store = GetRizerodStore();
    if (store.IsConferenceRizerod(id))
        return false;
    const int code = store.GetRizerodStatus(id);
    if (!Settings().GetBoolSetting("RizerodsShowOffline") && (code == 6 || code == 12))
        return true;
    return Settings().GetBoolSetting("HideBannedRizerods") &&
           store.GetRizerodProperty(id, "state") == "banned";
}

RizerodRecord* RizerodListView::FindRizerodRecord(const std::string& id) const
{
    auto it = m_records.find(id);
    return it != m_records.end() ? it->second : nullptr;
}

GroupRecord* RizerodListView::FindOrMakeHeading(const std::string& name, const std::string& value)
{
    if (name.empty())
        return nullptr;
    if (auto it = m_headings.find(value); it != m_headings.end())
        return it->second;
    const RizerodStore& store = GetRizerodStore();
    auto* heading =
        GetReport().AddRecord(new GroupRecord(name, store.IsGroupExpanded(name), value.empty()));
    m_headings[value] = heading;
    return heading;
}

void RizerodListView::AddRizerodRow(const std::string& id)
{
    RizerodStore& store = GetRizerodStore();
    if (id.empty() || id == store.GetMyId() || !store.HasRizerod(id) || store.IsTemporary(id) ||
        IsRowHidden(id))
        return;
    RizerodRecord* record = NewRecord(id);
    FillRecord(*record);
    const std::string name = GroupNameOf(id);
    const std::string value =
        name.empty() ? std::string() : store.GetRizerodProperty(id, GroupingProperty());
    if (GroupRecord* heading = FindOrMakeHeading(name, value))
        heading->GetChilds().Add(record);
    else
        GetReport().AddRecord(record);
    m_records[id] = record;
    m_rowsChanged = true;
}

void RizerodListView::OnFilterGroupsChanged()
{
    GetRizerodStore().RefreshLists();
}

void RizerodListView::FillList()
{
    ReportControl& report = GetReport();
    // The rows are made anew: the selection comes back by its keys, and the contact the
    // keyboard was on by its id, or arrows and Enter would start again from nowhere after
    // every contact added or dropped.
    const ReportRow* focusedRow = report.GetFocusedRow();
    const auto* focused =
        focusedRow ? dynamic_cast<const RizerodRecord*>(focusedRow->GetRecord()) : nullptr;
    const std::string focusedId = focused ? focused->GetId() : std::string();
    // The row first in view is followed by what it is too, or every contact added or dropped
    // above it would put another in its place; at the very top the list stays there, so that
    // rows that come first show.
    const int top = report.GetTopRowIndex();
    const std::optional<std::string> firstShown =
        top > 0 ? RowKey(report.GetRow(top)) : std::nullopt;
    report.ResetContent();
    m_records.clear();
    m_headings.clear();
    m_rowsChanged = true;
    for (const std::string& id : GetRizerodStore().GetRizerodIds())
        AddRizerodRow(id);
    Repopulate();
    for (int index = 0; firstShown && index < report.GetRowCount(); ++index) {
        if (RowKey(report.GetRow(index)) == firstShown) {
            report.SetTopRowIndex(index);
            break;
        }
    }
    ReportRow* row = focusedId.empty() ? nullptr : report.FindRow(FindRizerodRecord(focusedId));
    for (const ReportRow* parent = row ? row->GetParentRow() : nullptr; parent;
         parent = parent->GetParentRow()) {
        if (!parent->IsExpanded())
            return; // under a heading closed meanwhile: nothing to focus on
    }
    if (row) {
        // Focusing brings the row into view; the list stays where the operator scrolled it.
        const int top = report.GetTopRowIndex();
        report.SetFocusedRow(row, true);
        report.SetTopRowIndex(top);
    }
}

void RizerodListView::UpdateRizerodRow(const std::string& id)
{
    RizerodRecord* record = FindRizerodRecord(id);
    if (!record) {
        AddRizerodRow(id);
        return;
    }
    if (IsRowHidden(id) || !GetRizerodStore().HasRizerod(id)) {
        // Hidden rows go; the next refill or change brings them back.
        m_records.erase(id);
        m_rowsChanged = true;
        if (ReportRecord* parent = record->GetParentRecord())
            parent->GetChilds().Remove(record);
        else
            GetReport().GetRecords().Remove(record);
        return;
    }
    // The row stays under its heading until the next refill, even when its group changed.
    const QString before = SortSignature(*record);
    FillRecord(*record);
    if (SortSignature(*record) != before)
        m_rowsChanged = true;
}

void RizerodListView::Repopulate()
{
    if (!m_rowsChanged) {
        // Only pictures or texts that move nothing changed: drawing the rows again is
        // enough, and far cheaper than building them again.
        GetReport().viewport()->update();
        return;
    }
    m_rowsChanged = false;
    m_repopulating = true;
    ReportControl::SelectByKeys(&GetReport(), m_selectionKeys);
    m_repopulating = false;
}

std::vector<std::string> RizerodListView::HeadingRizerods(const std::string& value)
{
    RizerodStore& store = GetRizerodStore();
    const std::string property = GroupingProperty();
    std::vector<std::string> ids;
    for (const std::string& id : store.GetRizerodsWithProperty()) {
        if (!GroupNameOf(id).empty() && store.GetRizerodProperty(id, property) == value)
            ids.push_back(id);
    }
    return ids;
}

std::vector<std::string> RizerodListView::SelectedRizerodIds() const
{
    std::vector<std::string> ids;
    for (ReportRow* row : GetReport().GetSelectedRows()) {
        if (auto* record = dynamic_cast<RizerodRecord*>(row->GetRecord()))
            ids.push_back(record->GetId());
    }
    return ids;
}

void RizerodListView::OnMultiSelectContextMenu(const ReportItemNotify& notify)
{
    SaveSelection();
    GetRizerodStore().ShowMultiRizerodMenu(SelectedRizerodIds(), this, notify.point.x(),
                                           notify.point.y());
}

bool RizerodListView::DeleteSelectedRizerods()
{
    const std::vector<std::string> ids = SelectedRizerodIds();
    RizerodStore& store = GetRizerodStore();
    if (ids.size() == 1)
        return store.ConfirmDeleteRizerod(ids.front(), this, false);
    return store.ConfirmDeleteRizerods(ids, this, false);
}

void RizerodListView::OnFilterChar(int virtualKey)
{
    if (virtualKey == kDeleteKey && GetReport().GetSelectedRows().size() > 1)
        DeleteSelectedRizerods();
}

void RizerodListView::SaveSelection()
{
    m_selectionKeys.clear();
    for (ReportRow* row : GetReport().GetSelectedRows()) {
        if (row->GetRecord())
            m_selectionKeys.push_back(row->GetCaption());
    }
}

void RizerodListView::OnRowExpanded(ReportRow* row)
{
    auto* heading = row ? dynamic_cast<GroupRecord*>(row->GetRecord()) : nullptr;
    if (!heading)
        return;
    heading->SetExpanded(row->IsExpanded());
    GetRizerodStore().SetGroupExpanded(heading->GetName(), row->IsExpanded());
}

void RizerodListView::OnDrop(const ReportDropNotify& notify)
{
    if (!notify.records || !notify.target)
        return;
    RizerodStore& store = GetRizerodStore();
    const std::string property = GroupingProperty();
    std::string value;
    if (auto* heading = dynamic_cast<GroupRecord*>(notify.target)) {
        // The "Other contacts" heading stands for no group: it stores an empty value.
        value = heading->GetValue();
    } else if (auto* target = dynamic_cast<RizerodRecord*>(notify.target)) {
        value = store.GetRizerodProperty(target->GetId(), property);
    } else {
        return;
    }
    Property entry;
    if (!store.FindPropertyByName(&entry, property))
        return;
    SaveSelection();
    const RightsManager& rights = GetRightsManager();
    int changed = 0;
    // A change that could not go out (the link is down) leaves the contact in its group,
    // and the operator, who dropped the row, hears why.
    int unsent = 0;
    bool refused = false;
    for (const auto& dropped : *notify.records) {
        if (!dropped || dropped->GetItemCount() == 0)
            continue;
        const std::string id = dropped->GetItem(0)->GetCaption().toStdString();
        const Rizerod* rizerod = store.FindRizerod(id);
        if (!rizerod)
            continue;
        const bool allowed =
            property == "department"
                ? rights.HasRight("OPERATORS_MANAGE")
                : rights.HasRight(rizerod->IsShared() ? "APPLICATION_OBJ_EDIT_SHARED_RIZERODS"
                                                      : "APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS");
        if (!allowed) {
            refused = true;
            continue;
        }
        if (store.GetRizerodProperty(id, property) == value)
            continue;
        if (store.SetRizerodProperty(entry.key, id, value.empty() ? "$" : value))
            ++changed;
        else
            ++unsent;
    }
    if (changed > 0)
        store.RefreshLists();
    if (unsent > 0)
        store.TellGroupNotChanged(unsent, this);
    else if (changed == 0 && refused)
        ShowMessageBoxById(kNoRightsTextId, platform::MB_OK, nullptr);
}

} // namespace vexlo
