#pragma once

// Departments: a department is the name in the operators' contact property "department",
// nothing more. The departments window lists the names with their member counts; the
// department window names one department and picks its members among the operators of the
// account. Creating, renaming (a rename onto another name merges the two), filling and
// deleting all set or clear that property through the contact store. Both modal; main
// thread.

#include "controls/dialog.h"
#include "controls/header_strip.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace vexlo {

class WorkgroupDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 584;
    static constexpr int kNameId = 634;
    static constexpr int kCandidatesId = 638;
    static constexpr int kMembersId = 844;

    explicit WorkgroupDlg(QWidget* parent = nullptr);
    ~WorkgroupDlg() override;

    bool OnInitDialog() override;

    // Set before the window shows, read after OK.
    std::string name;
    std::vector<std::string> members;
    // OK refuses a blank name (the departments window: a department is its name, and the
    // members of a nameless one would only lose theirs). The contact lists leave it off:
    // there the blank name stands for the contacts without a department.
    bool nameRequired = false;
    // Built by the window: the operators of the account who are not members.
    std::vector<std::string> candidates;

    void OnAddAll();
    void OnAdd();
    void OnRemove();
    void OnRemoveAll();
    void OnOK();

    QTreeWidget* GetCandidateList() const { return m_candidates; }
    QTreeWidget* GetMemberList() const { return m_members; }
    QLineEdit* GetNameEdit() const { return m_name; }

private:
    void FillLists();

    HeaderCtrl m_header;
    QLineEdit* m_name = nullptr;
    QTreeWidget* m_candidates = nullptr;
    QTreeWidget* m_members = nullptr;
};

// One row of the departments list.
struct WorkRecord
{
    std::string name;
    int members = 0;
};

class WorkgroupsDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 581;
    static constexpr int kListId = 638;
    static constexpr int kNewId = 629;
    static constexpr int kPropertiesId = 636;
    static constexpr int kDeleteId = 882;

    explicit WorkgroupsDlg(QWidget* parent = nullptr);
    ~WorkgroupsDlg() override;

    bool OnInitDialog() override;

    void FillList();
    // Opens the department window on the department (none: a new one) and stores its result.
    void EditDepartment(const std::optional<std::string>& name);
    // Asks, then clears the name on every member.
    void DeleteDepartment(const std::string& name);

    // Both act on the selected department; nothing without one.
    void OnProperties();
    void OnDelete();
    void OnSelectionChanged();

    const std::vector<WorkRecord>& GetRecords() const { return m_records; }
    QTreeWidget* GetList() const { return m_list; }
    QPushButton* GetPropertiesButton() const { return m_properties; }
    QPushButton* GetDeleteButton() const { return m_delete; }
    bool SelectDepartment(const std::string& name);

    // How the department window runs (tests answer it without a modal loop): its result.
    static std::function<int(WorkgroupDlg&)>& DepartmentRunner();

private:
    // The selected row's department; empty when the list shows none selected.
    std::string SelectedName() const;

    std::vector<WorkRecord> m_records;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_properties = nullptr;
    QPushButton* m_delete = nullptr;
};

// Has the contact lists grouped by department open the department window.
void InstallDepartmentWindow();

} // namespace vexlo
