#pragma once

// The contact window's "All Fields" page: every ordinary field of the property dictionary
// with the contact's value, edited in place by those who may edit the contact. With the
// right to manage fields, "Add...", "Properties" and "Delete" add, change and remove fields
// of the account's dictionary. The page works on its own copy of the contact; the contact
// window hosting it gives the copy (Initialize, Fill) and takes the values back (Save).
// Main thread.

#include "contacts/rizerod_store.h"
#include "controls/dialog.h"

#include <cstdint>
#include <functional>
#include <string>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace vexlo {

class NewFieldDlg;

class AllFieldPage final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 32007;
    static constexpr int kReportId = 638;
    static constexpr int kAddId = 879;
    static constexpr int kPropertiesId = 828;
    static constexpr int kDeleteId = 632;
    // The report's columns.
    static constexpr int kFieldColumn = 0;
    static constexpr int kDetailsColumn = 1;
    // The item data role holding a row's dictionary key.
    static constexpr int kKeyRole = Qt::UserRole + 1;

    explicit AllFieldPage(QWidget* parent = nullptr);
    ~AllFieldPage() override;

    // Takes a copy of the contact and fills the page from it; "Properties" and "Delete" wait
    // for a row, "Add..." needs the right to manage fields.
    void Initialize(const Rizerod& contact);
    // Rebuilds the columns and rows from the store's dictionary and the contact's values.
    void Fill(const Rizerod& contact);
    // Writes every row's value into the properties under its key ("$" as an empty text).
    void Save(Props& properties) const;
    // A value still being typed in its cell goes into the row (and marks the page changed),
    // as if the operator had left the cell.
    void CommitEdit();
    // Selects the key's row (the first one holding it).
    void SelectKey(const std::string& key);

    // "Add...", "Properties", "Delete": each checks the right to manage fields itself.
    void OnAdd();
    void OnProperties();
    void OnDelete();
    // A click on a row (null: not on a row).
    void OnRowClicked(QTreeWidgetItem* item);

    // Set when a value was edited; the contact window reads and clears it.
    bool modified = false;

    const Rizerod& GetRizerod() const { return m_rizerod; }
    const std::string& GetSelectedKey() const { return m_selectedKey; }
    int GetRowCount() const { return m_rowCount; }
    // A field asked for with "Add..." whose answer has not come yet.
    bool IsWaitingForField() const { return m_waitingForField; }
    QTreeWidget* GetReport() const { return m_report; }
    QPushButton* GetAddButton() const { return m_add; }
    QPushButton* GetPropertiesButton() const { return m_properties; }
    QPushButton* GetDeleteButton() const { return m_delete; }

    // Runs the field window modally; true on OK (tests answer it themselves).
    using FieldDialogRunner = std::function<bool(NewFieldDlg& dialog)>;
    static void SetFieldDialogRunner(FieldDialogRunner runner);

private:
    // A refill after a field change: the values being edited go into the copy first.
    void Refill();
    bool CheckManageRight();

    Rizerod m_rizerod{{}, {}, false};
    QTreeWidget* m_report = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_properties = nullptr;
    QPushButton* m_delete = nullptr;
    std::string m_selectedKey;
    int m_rowCount = 0;
    bool m_filling = false;
    bool m_waitingForField = false;
};

// Makes the page the "All Fields" tab of every contact window made afterwards (the main
// window calls it once).
void InstallAllFieldPage();

} // namespace vexlo
