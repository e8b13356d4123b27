#pragma once

// The compact window's contact list (LiteMetaListControl), its "Rizerods" tab: one visible
// column, the name with the presence icon, no filter box of its own and no remembered
// layout. The page is the list itself; its ReportControl is a child the compact window's
// search box can find (findChild<ReportControl*>). Main thread.

#include "contacts/ui/rizerod_list_view.h"

class QWidget;

namespace vexlo {

class LiteMetaListControl final : public RizerodListView
{
    Q_OBJECT
public:
    explicit LiteMetaListControl(QWidget* parent = nullptr);

    void CreateReport() override;
    std::string GetLayoutName() const override { return {}; }

protected:
    RizerodRecord* NewRecord(const std::string& id) override;
    void FillRecord(RizerodRecord& record) override;
    int HeadingCell() const override { return 0; }
};

// The page, a child of parent.
QWidget* CreateLiteMetaListControl(QWidget* parent);

} // namespace vexlo
