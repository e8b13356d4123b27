#include "contacts/ui/full_list_control.h"

#include "controls/report_items.h"
#include "controls/report_paint_manager.h"
#include "core/url_opener.h"

#include <algorithm>

namespace vexlo {

namespace {

constexpr int kTreeColumnWidth = 200;
constexpr int kColumnWidth = 100;

bool IsHiddenType(const std::string& type)
{
    return type == "system" || type == "private" || type == "shared" || type == "readonly";
}

// A contact row of the full list: mail and web cells open through the mail program and
// the browser.
class FullRecord final : public RizerodRecord
{
public:
    explicit FullRecord(const std::string& id) : RizerodRecord(id) {}

    void OnHyperlink(const ReportItemNotify* notify, AbstractList* list) override
    {
        if (!notify || !notify->item)
            return;
        const std::string text = notify->item->GetCaption().trimmed().toStdString();
        const auto kind = static_cast<int>(notify->item->GetItemData());
        // The value goes through the store's encoding like every contact mail link, so
        // it cannot add headers or attachments to the message.
        auto* parent = static_cast<QWidget*>(list);
        if (kind == kMailCell)
            OpenUrlOrShowError("mailto:" + RizerodStore::EncodeMailAddress(text), parent);
        else if (kind == kWebCell)
            OpenUrlOrShowError(text, parent);
    }

    static constexpr int kMailCell = 1;
    static constexpr int kWebCell = 2;
};

} // namespace

FullListControl::FullListControl(QWidget* parent) : RizerodListView(parent)
{
    m_filteringAllowed = true;
    m_minimumWidths = true;
    m_layoutPersistence = true;
    GetRizerodStore().SetMainList(this);
}

FullListControl::~FullListControl() = default;

void FullListControl::CreateReport()
{
    ReportControl& report = GetReport();
    report.SetPaintManager(std::make_unique<ReportPaintManager>());
    report.SetImageList(StatusImages());
    report.SetMultipleSelection(true);
    report.EnableDragDrop(true, true);
    RebuildColumns();
}

int FullListControl::GetItemIndex(const std::string& key) const
{
    auto it = std::find(m_cellKeys.begin(), m_cellKeys.end(), key);
    return it == m_cellKeys.end() ? -1 : static_cast<int>(it - m_cellKeys.begin()) + 1;
}

void FullListControl::RebuildColumns()
{
    RizerodStore& store = GetRizerodStore();
    ReportControl& report = GetReport();
    if (m_columnsBuilt)
        SaveLayout();
    std::vector<std::string> keys;
    store.GetColumnPropertyKeys(keys, true);
    m_cellKeys.clear();
    for (const std::string& key : keys) {
        const Property entry = store.GetProperty(key);
        if (!key.empty() && !IsHiddenType(entry.type) && entry.type != "group")
            m_cellKeys.push_back(key);
    }
    if (m_defaultColumns.empty()) {
        for (const char* name : {"name", "job", "company", "workphone", "mobile", "email",
                                 "ZENTRAVO", "VEXLO", "department"}) {
            Property entry;
            if (store.FindPropertyByName(&entry, name))
                m_defaultColumns.push_back(entry.key);
        }
    }
    report.RemoveAllColumns();
    report.AddColumn(new ReportColumn(0, QStringLiteral("ID"), 60, true, -1, true, false));
    for (std::size_t i = 0; i < m_cellKeys.size(); ++i) {
        const Property entry = store.GetProperty(m_cellKeys[i]);
        const bool shown = std::find(m_defaultColumns.begin(), m_defaultColumns.end(),
                                     m_cellKeys[i]) != m_defaultColumns.end();
        // The first column holds the tree with its pictures: twice as wide as the others.
        const int width = i == 0 ? kTreeColumnWidth : kColumnWidth;
        auto* column = new ReportColumn(static_cast<int>(i) + 1,
                                        QString::fromStdString(entry.GetDisplayName()), width, true,
                                        -1, true, shown);
        column->SetMinWidth(width);
        report.AddColumn(column);
    }
    Property nameEntry;
    if (store.FindPropertyByName(&nameEntry, "name")) {
        if (ReportColumn* column = report.FindColumn(GetItemIndex(nameEntry.key)))
            report.SetSortColumn(column, true);
    }
    m_columnsBuilt = true;
    LoadLayout();
    FillList();
}

RizerodRecord* FullListControl::NewRecord(const std::string& id)
{
    return new FullRecord(id);
}

void FullListControl::FillRecord(RizerodRecord& record)
{
    RizerodStore& store = GetRizerodStore();
    const std::string id = record.GetId();
    const Rizerod* rizerod = store.FindRizerod(id);
    // The values first, to size the row's block for the cells it makes: 5,000 contacts
    // with a cell object per non-empty value each, one heap block a row instead of one a
    // cell. The list of values is kept for the next row.
    static thread_local std::vector<std::string> values;
    values.resize(m_cellKeys.size());
    std::vector<Property> entries;
    entries.reserve(m_cellKeys.size());
    std::size_t cellBytes = sizeof(RecordItemText);
    for (std::size_t i = 0; i < m_cellKeys.size(); ++i) {
        const Property& entry = entries.emplace_back(store.GetProperty(m_cellKeys[i]));
        values[i] = rizerod ? rizerod->GetProperty(m_cellKeys[i]) : std::string();
        if (entry.name == "name" || (entry.type == "im" && !values[i].empty()))
            cellBytes += sizeof(StatusItem);
        else if (entry.type == "digit")
            cellBytes += sizeof(RecordItemNumber);
        else if (!values[i].empty())
            cellBytes += sizeof(RecordItemText);
    }
    record.RemoveAllItems();
    record.ReserveItems(static_cast<int>(m_cellKeys.size()) + 1, cellBytes);
    record.EmplaceItem<RecordItemText>(QString::fromStdString(id));
    const int code = store.GetRizerodStatus(id);
    const bool conference = store.IsConferenceRizerod(id);
    for (std::size_t i = 0; i < m_cellKeys.size(); ++i) {
        const Property& entry = entries[i];
        const std::string& value = values[i];
        const QString text = QString::fromStdString(value);
        if (entry.name == "name") {
            const bool offline = !conference && (code == 6 || code == 12 || code == 8);
            record.EmplaceItem<StatusItem>(conference ? kImageConference : StatusImageIndex(code),
                                           QString::fromStdString(store.GetDisplayName(id)),
                                           !offline, QString());
        } else if (entry.type == "im" && !value.empty()) {
            const Uin uin = store.GetRizerodUin(id, entry.name);
            if (uin.userId != value) {
                record.EmplaceItem<StatusItem>(kImageOffline, QString(), false, QString());
            } else {
                std::string description = uin.description;
                if (entry.name == "ZENTRAVO") {
                    const std::string statusText = store.GetRizerodProperty(id, "status_text");
                    if (!statusText.empty())
                        description = statusText;
                }
                record.EmplaceItem<StatusItem>(uin.value2 < 0 ? -1 : uin.value2,
                                               QString::fromStdString(description),
                                               !store.IsOfflineOn(entry.name, id), QString());
            }
        } else if (entry.type == "digit") {
            // A number column sorts as numbers: "9" before "10". The whole 64 bits: a
            // customer or order number beyond 32 bits is no reason to show 0.
            record.EmplaceItem<RecordItemNumber>(QString::number(text.trimmed().toLongLong()));
        } else if (value.empty()) {
            // Most of a contact's columns are empty: those cells are left out, which saves
            // a cell object per column and contact (the list may hold thousands).
            record.AddNoItem();
        } else {
            auto* item = record.EmplaceItem<RecordItemText>(text);
            if (entry.type == "mail" || entry.type == "url") {
                item->SetHyperlink(true);
                item->SetItemData(entry.type == "mail" ? FullRecord::kMailCell
                                                       : FullRecord::kWebCell);
            }
        }
    }
}

QWidget* CreateFullListControl(QWidget* parent)
{
    return new FullListControl(parent);
}

} // namespace vexlo
