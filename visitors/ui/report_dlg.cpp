/*
 * Shows one visitor as a fixed set of rows, each a label and a value, in two stages: BuildRows
 * makes the labelled rows with empty values, then FillValues writes the visitor's data into them
 * by row number. The static FillReport decides whether both stages run or only the second, judging
 * by the visitor id stored on the first row. This lets a timer refresh the report without
 * rebuilding it. The order of kRowLabels, of the values in FillValues and of the row constants in
 * ReportDlg must agree.
 */
#include "visitors/ui/report_dlg.h"

#include "controls/local_dates.h"
#include "controls/report_paint_manager.h"
#include "core/texts.h"
#include "core/time_helpers.h"
#include "platform/ui/dialog_items.h"
#include "visitors/ui/visitors_dlg.h"
#include "visitors/visitor.h"

#include <QDateTime>
#include <QLocale>

#include <array>
#include <cstdint>
#include <memory>

namespace vexlo {

namespace {

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

QString Text(std::uint32_t id)
{
    return Q(LoadResString(id));
}

// The row labels show whole ("Language", not "Langu..."): the label column grows to its
// longest label; a width the operator gave it that is wider stays.
void FitLabelColumn(ReportControl& report)
{
    ReportColumn* labels = report.GetColumnCount() > 0 ? report.GetColumn(0) : nullptr;
    if (!labels)
        return;
    // The width is noted first because BestFit may also narrow the column: a column of 120 fitted
    // to 90 goes back to 120, while one of 70 fitted to 95 stays at 95.
    const int width = labels->GetWidth();
    report.BestFit(labels);
    if (labels->GetWidth() < width)
        labels->SetWidth(width);
}

// The label of each row, in row order.
constexpr std::array<std::uint32_t, ReportDlg::kRowCount> kRowLabels = {
    58,  164, 34209, 506, 34142, 34908, 34909, 34910, 34939, 857,   35387, 163, 507,   508,
    876, 509, 60,    61,  62,    63,    64,    65,    255,   34045, 34920, 401, 35133,
};

constexpr std::uint32_t kItemColumnText = 78;
constexpr std::uint32_t kDetailsColumnText = 79;
constexpr std::uint32_t kYesText = 156;
constexpr std::uint32_t kNoText = 157;
constexpr std::uint32_t kEnglishText = 158;
constexpr std::uint32_t kPolishText = 159;
constexpr std::uint32_t kTurkishText = 34911;

// Case does not matter, but the whole code must match: "pl" is found, while "en-us" becomes
// "EN-US", matches nothing and leaves the row's value empty.
QString LanguageName(const std::string& code)
{
    QString upper = Q(code).toUpper();
    if (upper == QLatin1String("PL"))
        return Text(kPolishText);
    if (upper == QLatin1String("EN"))
        return Text(kEnglishText);
    if (upper == QLatin1String("TR"))
        return Text(kTurkishText);
    return {};
}

// The report's authorisation icon: "1" has no image of its own and shows the one of "3".
int AuthorizationIcon(const Visitor& visitor)
{
    const int icon = visitor.GetAuthorizationIcon();
    return icon == 12 ? 11 : icon;
}

// Item 0 of a record is the label and item 1 the value. The link and icon steps use the result
// without a check, so they may run only once BuildRows has made the rows.
ReportRecordItem* ValueCell(ReportControl& report, int row)
{
    ReportRecord* record = report.GetRecords().GetAt(row);
    return record ? record->GetItem(1) : nullptr;
}

// A caption that already matches is left alone, so a refresh writes only the cells whose text has
// changed.
void SetValue(ReportControl& report, int row, const QString& value)
{
    if (ReportRecordItem* cell = ValueCell(report, row); cell && cell->GetCaption() != value)
        cell->SetCaption(value);
}

// The count is checked first, so an empty report never gets as far as reading row 0. Rows built
// without a visitor carry an empty id, so the first update for a visitor with an id finds no match
// and leads to a full build.
bool IsBuiltFor(ReportControl& report, const Visitor* visitor)
{
    if (report.GetRecords().GetCount() != ReportDlg::kRowCount)
        return false;
    const auto* first = dynamic_cast<const AbstractRecord*>(report.GetRecords().GetAt(0));
    return first && visitor && first->GetId() == visitor->GetId();
}

void BuildRows(ReportControl& report, const Visitor* visitor)
{
    report.GetRecords().RemoveAll();
    for (int row = 0; row < ReportDlg::kRowCount; ++row) {
        auto* record = new AbstractRecord();
        // Every row carries the id, though IsBuiltFor reads only the first; the page history
        // records get it too.
        record->SetId(visitor ? visitor->GetId() : std::string());
        record->AddItem(new RecordItemText(Text(kRowLabels[static_cast<std::size_t>(row)])));
        if (row == ReportDlg::kReferrerRow || row == ReportDlg::kUrlRow)
            record->AddItem(new UrlItem(QString()));
        else
            record->AddItem(new RecordItemText());
        report.AddRecord(record);
    }
    // The link of an empty value shows nothing; it shows once the value is filled.
    for (int row : {ReportDlg::kHostRow, ReportDlg::kReferrerRow, ReportDlg::kKeywordsRow,
                    ReportDlg::kUrlRow})
        ValueCell(report, row)->SetHyperlink(false);
}

void FillValues(ReportControl& report, Visitor& v)
{
    const auto number = [](std::int32_t value) { return QString::number(value); };
    // The position in this array is the row number: the country is entry 5, as kCountryRow says.
    // Leaving an entry out still compiles, but moves the later values up one row and leaves the
    // last one empty, so a new detail needs its label, its value and kRowCount changed together.
    const QString values[ReportDlg::kRowCount] = {
        Q(v.GetProperty("host")),
        Q(v.referrer),
        Q(v.GetSearchWords()),
        Q(v.page),
        Q(v.pageTitle),
        Q(v.GetProperty("country")),
        Q(v.GetProperty("region")),
        Q(v.GetProperty("city")),
        Q(v.GetProperty("timezone")),
        Q(v.GetAuthorizationText()),
        Q(v.GetPreChatSummaryShown()),
        LocalDateTimeText(v.lastVisit),
        Q(v.userAgent),
        Q(v.GetId()),
        Text(v.secure ? kYesText : kNoText),
        LanguageName(v.language),
        number(v.visits),
        number(v.pageViews),
        number(v.chats),
        number(v.acceptedInvitations),
        number(v.invitations),
        // The kept count, never below none: the server's two counts may disagree.
        number(v.refusedInvitations),
        Q(v.version),
        Q(v.GetProperty("ip")),
        Q(v.GetProperty("domain")),
        Q(v.GetCustomVariablesShown()),
        Q(v.GetProperty("conference_id")),
    };
    for (int row = 0; row < ReportDlg::kRowCount; ++row)
        SetValue(report, row, values[row]);
    // The link follows the value on each fill, so a referrer that becomes empty loses it. The
    // keywords row is not listed here and keeps the link turned off, as BuildRows left it.
    for (int row : {ReportDlg::kHostRow, ReportDlg::kReferrerRow, ReportDlg::kUrlRow})
        ValueCell(report, row)->SetHyperlink(!values[row].isEmpty());
    ValueCell(report, ReportDlg::kReferrerRow)->SetIconIndex(v.searchIconId);
    ValueCell(report, ReportDlg::kCountryRow)->SetIconIndex(v.flagIconId);
    ValueCell(report, ReportDlg::kAuthorizationRow)->SetIconIndex(AuthorizationIcon(v));
    ValueCell(report, ReportDlg::kBrowserRow)->SetIconIndex(v.browserIconId);

    // The page history: replaced when the visitor has one, kept as shown otherwise.
    if (v.visitedPages.empty())
        return;
    ReportRecord* url = report.GetRecords().GetAt(ReportDlg::kUrlRow);
    ReportRecords& children = url->GetChilds();
    children.RemoveAll();
    // An entry is an address, a line feed and an alias: "a/b\nHome" shows "a/b". Without a line
    // feed, rfind gives npos and substr returns the whole entry.
    for (const std::string& entry : v.visitedPages) {
        auto* record = new AbstractRecord();
        record->SetId(v.GetId());
        record->AddItem(new RecordItemText());
        // The alias follows the last line feed; an address may hold one of its own.
        record->AddItem(new UrlItem(Q(entry.substr(0, entry.rfind('\n')))));
        children.Add(record);
    }
}

} // namespace

ReportDlg::ReportDlg(QWidget* parent) : AbstractList(parent)
{
    platform::ui::SetDlgCtrlID(this, 40);
}

ReportDlg::~ReportDlg() = default;

void ReportDlg::CreateReport()
{
    ReportControl& report = GetReport();
    report.SetPaintManager(std::make_unique<ReportPaintManager>());
    // The icon numbers that FillValues sets are positions in this shared list.
    report.SetImageList(VisitorsDlg::SharedVisitorIcons());
    CreateColumns();
}

void ReportDlg::CreateColumns()
{
    ReportControl& report = GetReport();
    // Reload calls this on a report that already has columns; without the removal they would
    // appear twice. The label column starts again at 70 and is fitted at the next full build.
    report.RemoveAllColumns();
    report.AddColumn(new ReportColumn(0, Text(kItemColumnText), 70, true));
    report.AddColumn(new ReportColumn(1, Text(kDetailsColumnText), 250, true));
    ReportControl::Repopulate(&report);
}

void ReportDlg::FillReport(Visitor* visitor, bool updateOnly)
{
    // A call that comes too early is dropped, not kept for later. The next update finds no rows
    // and makes the full build itself.
    if (!IsInitialised())
        return;
    FillReport(GetReport(), visitor, updateOnly);
}

void ReportDlg::FillReport(ReportControl& report, Visitor* visitor, bool updateOnly)
{
    if (updateOnly && !visitor)
        return;
    // A full build without a visitor stops after the labelled rows. With one, the values follow at
    // once, whether the build was asked for or an update met rows of another visitor.
    if (!updateOnly || !IsBuiltFor(report, visitor)) {
        BuildRows(report, visitor);
        ReportControl::Repopulate(&report);
        // Labels do not change during an update, so the column is fitted only after a build. A
        // refresh therefore leaves a width set by the operator alone.
        FitLabelColumn(report);
        if (!visitor)
            return;
    }
    FillValues(report, *visitor);
    ReportControl::Repopulate(&report);
}

// Returns the text as displayed, not the raw field: for the secure flag in row 14 that is the yes
// or no text.
QString ReportDlg::GetValueText(int row)
{
    ReportRecord* record = GetReport().GetRecords().GetAt(row);
    const ReportRecordItem* cell = record ? record->GetItem(1) : nullptr;
    return cell ? cell->GetCaption() : QString();
}

} // namespace vexlo
