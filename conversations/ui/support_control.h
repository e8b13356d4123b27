#pragma once

// The support centre's list in the main view's tab 33236 (SupportControl): one row per
// customer of SupportRuzaru with its status picture and account data, sorted by creation
// date (newest first). Rows are added and rebuilt at once; the report shows them when the
// store's one-second tick says so. A double click or Enter opens a chat with the customer's
// operator. Main thread.

#include "controls/abstract_list.h"
#include "conversations/support_ruzaru.h"

#include <QTimer>

class QWidget;

namespace vexlo {

class SupportControl final : public AbstractList, public SupportView
{
    Q_OBJECT

public:
    explicit SupportControl(QWidget* parent = nullptr);
    ~SupportControl() override;

    void CreateReport() override;
    std::string GetLayoutName() const override { return "customerspage"; }
    std::string GetListName() const override { return "Customers"; }
    void Reload() override { SupportRuzaru::Instance().FillList(false); }
    // "Send E-mail" to every selected customer that has an address.
    void OnMultiSelectContextMenu(const ReportItemNotify& notify) override;

    void AddRow(const std::string& customerId) override;
    void RebuildRow(const std::string& customerId) override;
    void RemoveAllRows() override;
    void RebuildColumns(bool reset) override;
    void Repopulate() override;
    void SelectCustomer(const std::string& customerId) override;

    // The customer's row; null when none.
    AbstractRecord* FindRow(const std::string& customerId) const;

private:
    QTimer m_timer;
};

// The page, a child of parent.
QWidget* CreateSupportControl(QWidget* parent);

} // namespace vexlo
