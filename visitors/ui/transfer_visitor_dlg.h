#pragma once

// Handing a visitor on chat with this operator over to a colleague or to a skill (a group
// of operators). TransferVisitorDlg lists the online colleagues of the account grouped by
// skill ("Operator" tab, with "Ask for permission") and the skills ("Skill" tab);
// TransferVisitor runs it and sends the direct transfer, the transfer question or the
// transfer to the skill. Main thread.

#include "controls/dialog.h"
#include "controls/header_strip.h"
#include "controls/report_record.h"

#include <QTabWidget>

#include <cstdint>
#include <map>
#include <string>

class QCheckBox;
class QLabel;

namespace vexlo {

class ReportControl;
class TransferVisitorDlg;

// A skill-name cell: its group caption is the skill name alone.
class SkillRecordItem final : public ReportRecordItem
{
public:
    explicit SkillRecordItem(QString caption) : ReportRecordItem(std::move(caption)) {}
    QString GetGroupCaption() const override { return GetCaption(); }
};

// The tabs "Operator" and "Skill": the permission box is shown on the first only.
class TransferTabControl final : public QTabWidget
{
    Q_OBJECT

public:
    explicit TransferTabControl(TransferVisitorDlg* owner);
    void OnSelChange();

private:
    TransferVisitorDlg* m_owner;
};

class TransferVisitorDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 275;
    static constexpr int kTabId = 684;
    static constexpr int kOperatorsId = 844;
    static constexpr int kSkillsId = 2116;
    static constexpr int kVisitorLabelId = 827;
    static constexpr int kPermissionId = 660;
    static constexpr int kOperatorTab = 0;
    static constexpr int kSkillTab = 1;
    // The status icons of the operators report, by index.
    static constexpr int kStatusIcons[] = {2114, 2029, 2112, 2036, 2113, 2152, 5153};

    explicit TransferVisitorDlg(QWidget* parent = nullptr);
    ~TransferVisitorDlg() override;

    bool OnInitDialog() override;
    // The colleagues and the skills from the contact store.
    void FillLists();
    void AddOperatorRow(const std::string& id, const std::string& name, const std::string& skill);
    // The focused row of the chosen tab; a group row or none keeps the dialog open, and the
    // operator is told why, unless it came from a double click in a list (on a group row, that
    // opens or closes the group).
    void OnOK(bool fromDoubleClick = false);

    // The status icon index of a presence code.
    static int StatusIconOf(int presence);

    TransferTabControl* GetTabs() const { return m_tabs; }
    ReportControl* GetOperators() const { return m_operators; }
    ReportControl* GetSkills() const { return m_skills; }
    QCheckBox* GetPermissionBox() const { return m_permission; }

    // Set before DoModal.
    QString visitorNick;
    // Read after OK.
    std::string chosenKey;
    bool operatorChosen = true;
    bool directTransfer = false;

private:
    HeaderCtrl m_header;
    TransferTabControl* m_tabs = nullptr;
    ReportControl* m_operators = nullptr;
    ReportControl* m_skills = nullptr;
    QLabel* m_visitorLabel = nullptr;
    QCheckBox* m_permission = nullptr;
    std::map<std::string, std::string> m_skillMap;
};

// Runs the dialog for a visitor on chat with this operator and sends the chosen transfer.
// True when a command was sent (the question: when it was queued).
bool TransferVisitor(QWidget* parent, const std::string& visitorId);

} // namespace vexlo
