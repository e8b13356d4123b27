#pragma once

// The call transfer window: the current call of the built-in phone goes to an online
// colleague of the own account (one of the colleague's numbers or the internal address,
// optionally asking the colleague first) or to a typed number. Modal, main thread.

#include "controls/dialog.h"
#include "controls/header_strip.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace vexlo {

class ReportControl;
struct ReportItemNotify;

class TransferCallDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 35487;
    static constexpr int kOkId = 1;
    static constexpr int kCancelId = 2;
    static constexpr int kFromId = 827;
    static constexpr int kToOperatorId = 668;
    static constexpr int kOperatorListId = 638;
    static constexpr int kOperatorNumbersId = 656;
    static constexpr int kAskPermissionId = 660;
    static constexpr int kToNumberId = 669;
    static constexpr int kNumberId = 828;
    // The numbers' item data: the internal address, then the n-th phone value from 40001.
    static constexpr int kInternalAddressData = 34243;

    explicit TransferCallDlg(QWidget* parent = nullptr);
    ~TransferCallDlg() override;

    bool OnInitDialog() override;
    void FillOperators();
    void UpdateControls();
    // The colleague of the clicked row and its numbers.
    void OnOperatorClick();
    void OnOK();

    // Set before the window opens.
    std::string m_from;
    // The results after OK.
    std::string m_target;
    std::string m_operatorId;
    bool m_transferWithoutAsking = false;
    // The colleague's entry the operator chose, as the window showed it (text and item data):
    // the colleague's values may change while the window is open.
    std::string m_targetEntry;
    int m_targetEntryData = 0;

    ReportControl* GetOperatorList() const { return m_operatorList; }
    QComboBox* GetOperatorNumbers() const { return m_operatorNumbers; }
    QCheckBox* GetAskPermission() const { return m_askPermission; }
    QRadioButton* GetToOperator() const { return m_toOperatorRadio; }
    QRadioButton* GetToNumber() const { return m_toNumberRadio; }
    QLineEdit* GetNumberEdit() const { return m_numberEdit; }
    // Focuses the colleague's row, as a click does; false when it is not listed.
    bool SelectOperator(const std::string& rizerodId);

private:
    QLabel* m_fromLabel = nullptr;
    QRadioButton* m_toOperatorRadio = nullptr;
    ReportControl* m_operatorList = nullptr;
    QComboBox* m_operatorNumbers = nullptr;
    QCheckBox* m_askPermission = nullptr;
    QRadioButton* m_toNumberRadio = nullptr;
    QLineEdit* m_numberEdit = nullptr;
    HeaderCtrl m_header;
    // The colleague's entries as the numbers list got them, byte for byte.
    std::vector<std::pair<std::string, int>> m_choices;
};

// How a transfer from the phone window ended.
enum class TransferOutcome {
    Cancelled,     // the window was closed
    NothingChosen, // no colleague's entry and no number
    TargetGone,    // the colleague or the chosen number or address went; nothing was sent
    NotDialable,   // the colleague's entry is no phone number; told, nothing was sent
    Transferred,   // the call went to the target
    Asked,         // the colleague was asked; the transfer follows an acceptance
    Failed,        // the transfer or the question failed
};

// Runs the window with the caller's text and acts on the choice.
TransferOutcome RunTransferCallDialog(const std::string& from, QWidget* parent);
// True when the call was transferred or the colleague asked.
bool ShowTransferCallDialog(const std::string& from, QWidget* parent);

// Runs the window (tests answer for the operator); null: modally.
using TransferDialogRunner = std::function<int(TransferCallDlg& dialog)>;
void SetTransferDialogRunner(TransferDialogRunner runner);

// The colleague's acceptance ("ZTOP0022C") transfers the waiting call; a failure shows in
// the phone window.
void InstallCallTransferHook();

} // namespace vexlo
