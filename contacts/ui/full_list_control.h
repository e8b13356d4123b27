#pragma once

// The full window's contact list (FullListControl), the main view's Rizerods page: one
// column per dictionary field (the hidden "ID" first), status cells per network, links in
// mail and web cells, the filter box, and the column layout kept as "fulllist". It
// registers with the contact store as its main list. Main thread.

#include "contacts/ui/rizerod_list_view.h"

class QWidget;

namespace vexlo {

class FullListControl final : public RizerodListView
{
    Q_OBJECT
public:
    explicit FullListControl(QWidget* parent = nullptr);
    ~FullListControl() override;

    void CreateReport() override;
    std::string GetLayoutName() const override { return "fulllist"; }
    void RebuildColumns() override;

    // The dictionary keys of the columns shown before the operator changed the layout.
    const std::vector<std::string>& GetDefaultColumns() const { return m_defaultColumns; }
    // The item index of a dictionary key's cells; -1 when it has no column.
    int GetItemIndex(const std::string& key) const;

protected:
    RizerodRecord* NewRecord(const std::string& id) override;
    void FillRecord(RizerodRecord& record) override;
    int HeadingCell() const override { return 1; }

private:
    // Keys of the cells after the id cell, in cell order.
    std::vector<std::string> m_cellKeys;
    std::vector<std::string> m_defaultColumns;
    bool m_columnsBuilt = false;
};

// The page, a child of parent.
QWidget* CreateFullListControl(QWidget* parent);

} // namespace vexlo
