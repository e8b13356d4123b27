#pragma once

// The compact window's contact list (LiteMetaListControl), its "Rizerods" tab: one visible
// column, the name with the presence icon, no filter box of its own and no remembered
// layout. The page is the list itself; its ReportControl is a child the compact window's
// search box can find (findChild<ReportControl*>). Main thread.

#include "contacts/ui/rizerod_list_view.h"
#include "controls/avatar.h"

#include <memory>

class QWidget;

namespace vexlo {

class LiteMetaListControl final : public RizerodListView
{
    Q_OBJECT
public:
    explicit LiteMetaListControl(QWidget* parent = nullptr);

    ~LiteMetaListControl() override;

    void CreateReport() override;
    std::string GetLayoutName() const override { return {}; }
    // The selected contact's card shows the new picture.
    void RefreshAvatar(const std::string& id) override;
    // The card the one selected contact's row grows into.
    Avatar& GetCard() { return *m_card; }

protected:
    RizerodRecord* NewRecord(const std::string& id) override;
    void FillRecord(RizerodRecord& record) override;
    int HeadingCell() const override { return 0; }

private:
    // Drawn into the selected row, never shown by itself.
    std::unique_ptr<Avatar> m_card;
};

// The page, a child of parent.
QWidget* CreateLiteMetaListControl(QWidget* parent);

} // namespace vexlo
