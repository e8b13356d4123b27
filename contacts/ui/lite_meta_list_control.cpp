#include "contacts/ui/lite_meta_list_control.h"

#include "contacts/ui/rizerod_card_sources.h"
#include "controls/report_items.h"
#include "controls/report_paint_manager.h"

namespace vexlo {

LiteMetaListControl::LiteMetaListControl(QWidget* parent) : RizerodListView(parent)
{
    // Typing goes to the compact window's own search box.
    m_filteringAllowed = false;
    m_layoutPersistence = false;
    m_card = std::make_unique<Avatar>(nullptr, true);
    m_card->setAttribute(Qt::WA_DontShowOnScreen);
}

LiteMetaListControl::~LiteMetaListControl()
{
    GetReport().SetPaintManager(std::make_unique<ReportPaintManager>());
}

void LiteMetaListControl::RefreshAvatar(const std::string& id)
{
    if (id.empty() || m_card->GetShownId() != id)
        return;
    m_card->ShowRizerodAvatar(id, m_card->GetShownPage(), true, false);
    GetReport().viewport()->update();
}

void LiteMetaListControl::CreateReport()
{
    ReportControl& report = GetReport();
    // The one selected contact grows into its card.
    report.SetPaintManager(
        std::make_unique<LiteReportPaintManager>(m_card.get(), MakeLiteRizerodRows()));
    report.SetImageList(StatusImages());
    report.ShowHeader(false);
    report.EnableDragDrop(true, true);
    report.AddColumn(new ReportColumn(0, QStringLiteral("ID"), 60, true, -1, true, false));
    ReportColumn* name = report.AddColumn(new ReportColumn(1, QString(), 200));
    report.SetSortColumn(name, true);
    FillList();
}

RizerodRecord* LiteMetaListControl::NewRecord(const std::string& id)
{
    return new RizerodRecord(id);
}

void LiteMetaListControl::FillRecord(RizerodRecord& record)
{
    RizerodStore& store = GetRizerodStore();
    const std::string id = record.GetId();
    int image = kImageConference;
    bool online = true;
    if (!store.IsConferenceRizerod(id)) {
        const int code = store.GetRizerodStatus(id);
        image = StatusImageIndex(code);
        online = !(code == 6 || code == 12 || code == 8);
    }
    const QString name = QString::fromStdString(store.GetDisplayName(id));
    // Exactly two cells however often the row is updated: the id and the name.
    record.RemoveAllItems();
    // Both cells in one block of the record, which a refill of the row reuses.
    record.ReserveItems(2, sizeof(RecordItemText) + sizeof(StatusItem));
    record.EmplaceItem<RecordItemText>(QString::fromStdString(id));
    record.EmplaceItem<StatusItem>(image, name, online, QString());
}

QWidget* CreateLiteMetaListControl(QWidget* parent)
{
    return new LiteMetaListControl(parent);
}

} // namespace vexlo
