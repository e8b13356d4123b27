#pragma once

// The "Client Details" page of the visitor information window: a two-column list ("Item",
// "Details") of 27 fixed rows, one per detail of the visitor, built once per shown visitor
// and refreshed in place every second. The page history of the visitor hangs under the
// "URL" row. Addresses are links (a click opens them through the shell) and "Copy" copies
// a cell, as in every list. Main thread.

#include "controls/abstract_list.h"

#include <string>

namespace vexlo {

class Visitor;

// A text cell shown as one link over its whole text (addresses in the visitor windows).
class UrlItem final : public RecordItemText
{
public:
    explicit UrlItem(const QString& text) : RecordItemText(text) { SetHyperlink(true); }
};

class ReportDlg final : public AbstractList
{
    Q_OBJECT

public:
    static constexpr int kRowCount = 27;
    // Rows with a meaning of their own.
    static constexpr int kHostRow = 0;
    static constexpr int kReferrerRow = 1;
    static constexpr int kKeywordsRow = 2;
    static constexpr int kUrlRow = 3;
    static constexpr int kCountryRow = 5;
    static constexpr int kAuthorizationRow = 9;
    static constexpr int kPreChatRow = 10;
    static constexpr int kBrowserRow = 12;
    static constexpr int kVariablesRow = 25;

    explicit ReportDlg(QWidget* parent = nullptr);
    ~ReportDlg() override;

    void CreateReport() override;
    std::string GetLayoutName() const override { return {}; }
    // The texts again: the columns are made anew.
    void Reload() override { CreateColumns(); }
    // Removes every column and adds "Item" and "Details".
    void CreateColumns();

    // Shows the visitor in the report. A full build (updateOnly off) makes the 27 rows
    // anew, empty, then fills them when a visitor is given. An update fills the rows in
    // place; on rows not built for this visitor it makes the full build instead, so the
    // rows never mix two visitors. Nothing before the report is initialised.
    void FillReport(Visitor* visitor, bool updateOnly);
    static void FillReport(ReportControl& report, Visitor* visitor, bool updateOnly);

    // The value text of a row; empty outside.
    QString GetValueText(int row);
};

} // namespace vexlo
