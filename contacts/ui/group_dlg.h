#pragma once

// The contact group windows. GroupDlg ("Group") edits one group: its name and its members,
// chosen from every contact, each move checked against the user's right to edit the
// contact. GroupsDlg ("Groups") lists the groups with their member counts and opens the
// group edit for a new or an existing group, or empties one. The group window only
// collects the choice; the caller writes it through the contact store. Main thread.

#include "controls/dialog.h"
#include "controls/header_strip.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

class QPushButton;

namespace vexlo {

class ReportControl;

class GroupDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 35113;
    static constexpr int kNameId = 634;
    static constexpr int kAvailableId = 638;
    static constexpr int kMembersId = 844;
    static constexpr int kMembersLabelId = 893;
    static constexpr int kAddAllId = 888;
    static constexpr int kAddId = 879;
    static constexpr int kRemoveId = 889;
    static constexpr int kRemoveAllId = 890;
    static constexpr int kOkId = 1;
    static constexpr int kCancelId = 2;
    // "You don't have sufficient permision to change properties of business contact. ..."
    static constexpr std::uint32_t kNoRightTextId = 35115;
    // "Group property of some contacts cannot be changed. "
    static constexpr std::uint32_t kSomeRefusedTextId = 35116;

    // companyMode: the group is a company (the list is grouped by company).
    explicit GroupDlg(QWidget* parent = nullptr, bool companyMode = false);
    ~GroupDlg() override;

    bool OnInitDialog() override;

    // Set before DoModal; read after OK.
    std::string name;
    std::vector<std::string> members;

    const std::vector<std::string>& GetAvailable() const { return m_available; }
    ReportControl* GetAvailableReport() const { return m_availableReport; }
    ReportControl* GetMembersReport() const { return m_membersReport; }

    // The moves: the selected rows of one side (in selection order) or every contact of it.
    void OnAdd();
    void OnRemove();
    void OnAddAll();
    void OnRemoveAll();
    void OnOK();

private:
    // Moves the selected contacts of one side to the end of the other; stops at the first
    // the user may not edit.
    void MoveSelected(ReportControl* from, std::vector<std::string>& source,
                      std::vector<std::string>& target);
    // Moves every contact of one side to the front of the other, but those the user may
    // not edit; one message when any stayed.
    void MoveAll(std::vector<std::string>& source, std::vector<std::string>& target);
    void Refill();

    HeaderCtrl m_header;
    QWidget* m_nameEdit = nullptr;
    // The name as the box showed it at the start.
    QString m_shownName;
    std::vector<std::string> m_available;
    ReportControl* m_availableReport = nullptr;
    ReportControl* m_membersReport = nullptr;
    bool m_companyMode = false;
};

class GroupsDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 35111;
    static constexpr int kGroupsId = 638;
    static constexpr int kNewId = 629;
    static constexpr int kPropertiesId = 636;
    static constexpr int kDeleteId = 882;
    static constexpr int kCloseId = 1;
    // "Do you want to remove %1 group?" under "Group".
    static constexpr std::uint32_t kRemoveQuestionId = 35112;
    static constexpr std::uint32_t kGroupHeadingId = 34331;

    explicit GroupsDlg(QWidget* parent = nullptr);
    ~GroupsDlg() override;

    bool OnInitDialog() override;

    ReportControl* GetReport() const { return m_report; }
    QPushButton* GetDeleteButton() const { return m_delete; }

    // The groups again, each with its member count.
    void ListGroups();
    // A row was clicked: "Delete..." only for a group with members.
    void OnRowClicked();
    void OnNew();
    void OnProperties();
    void OnDelete();

private:
    // The name of the focused row; empty when none.
    std::string FocusedName() const;

    HeaderCtrl m_header;
    ReportControl* m_report = nullptr;
    QPushButton* m_delete = nullptr;
};

// Installs the group window for the contact store's group edits.
void InstallGroupWindow();

} // namespace vexlo
