#include "telephony/ui/transfer_call_dlg.h"

#include "contacts/rizerod_store.h"
#include "controls/report_control.h"
#include "controls/report_record.h"
#include "core/settings/operator_store.h"
#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/icons.h"
#include "platform/ui/plain_text.h"
#include "server/commands.h"
#include "server/passon_handlers.h"
#include "server/session_context.h"
#include "server/transfer_questions.h"
#include "telephony/phone_manager.h"
#include "telephony/ui/phone_dlg.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <utility>
#include <vector>

namespace vexlo {

namespace {

constexpr std::uint32_t kFullNameTextId = 34087;
constexpr std::uint32_t kSubtitleTextId = 32833;
constexpr std::uint32_t kHeaderPictureId = 32790;
constexpr std::uint32_t kTransferFailedTextId = 35991;
constexpr int kProductIconId = 128;
constexpr int kImageSize = 16;

template <class T> T* WithId(T* widget, int id)
{
    platform::ui::SetDlgCtrlID(widget, id);
    return widget;
}

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// The list's picture of a colleague's presence.
int PresenceIcon(int status)
{
    switch (status) {
    case 5:
        return 2;
    case 7:
        return 1;
    case 8:
        return 5;
    default:
        return 0;
    }
}

TransferDialogRunner& Runner()
{
    static TransferDialogRunner runner;
    return runner;
}

// The number or address an entry of the colleague's numbers transfers to.
std::string ColleagueTarget(const std::string& id, int data)
{
    RizerodStore& rizerods = GetRizerodStore();
    if (data == TransferCallDlg::kInternalAddressData)
        return InternalSipAddress(rizerods.GetRizerodProperty(id, "VEXLO"));
    return rizerods.GetCallNumber(id, data);
}

// The list and the colleague's numbers were filled when the window opened: the colleague may
// have signed out, been taken off the list or left the account since, or their numbers or
// phone address changed. Only a colleague still online in this account, who still has the
// entry the operator chose as it was shown, takes the call; otherwise the transfer (or the
// question) would go to an address nobody answers, to an empty one, or to another number than
// the one shown (the entries are counted by position).
bool ChosenColleagueStands(const TransferCallDlg& dialog)
{
    RizerodStore& rizerods = GetRizerodStore();
    const std::string& id = dialog.m_operatorId;
    if (dialog.m_target.empty())
        return false;
    std::vector<std::string> online;
    rizerods.GetOnlineRizerods(online, "ZENTRAVO", true);
    if (std::find(online.begin(), online.end(), id) == online.end() ||
        rizerods.GetRizerodProperty(id, "licence") != GetSessionContext().GetAccountNumber())
        return false;
    if (ColleagueTarget(id, dialog.m_targetEntryData) != dialog.m_target)
        return false;
    if (dialog.m_targetEntryData == TransferCallDlg::kInternalAddressData)
        return !rizerods.GetRizerodProperty(id, "VEXLO").empty();
    const std::vector<std::pair<std::string, int>> choices = rizerods.GetCallChoices(id);
    return std::find(choices.begin(), choices.end(),
                     std::pair<std::string, int>(dialog.m_targetEntry, dialog.m_targetEntryData)) !=
           choices.end();
}

} // namespace

TransferCallDlg::TransferCallDlg(QWidget* parent) : Dialog(IDD, parent)
{
    auto* layout = new QVBoxLayout(this);
    const QMargins margins = layout->contentsMargins();
    layout->setContentsMargins(margins.left(), kHeaderHeight + margins.top(), margins.right(),
                               margins.bottom());
    layout->addWidget(
        platform::ui::NewPlainLabel(QStringLiteral("Transfer the phone call from:"), this));
    m_fromLabel = WithId(platform::ui::NewPlainLabel(this), kFromId);
    m_fromLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(m_fromLabel);
    m_toOperatorRadio =
        WithId(new QRadioButton(QStringLiteral("to the operator:"), this), kToOperatorId);
    layout->addWidget(m_toOperatorRadio);
    m_operatorList = WithId(new ReportControl(this), kOperatorListId);
    layout->addWidget(m_operatorList, 1);
    m_operatorNumbers = WithId(new QComboBox(this), kOperatorNumbersId);
    layout->addWidget(m_operatorNumbers);
    m_askPermission =
        WithId(new QCheckBox(QStringLiteral("Ask for permission to transfer the call."), this),
               kAskPermissionId);
    layout->addWidget(m_askPermission);
    m_toNumberRadio =
        WithId(new QRadioButton(QStringLiteral("to phone number:"), this), kToNumberId);
    layout->addWidget(m_toNumberRadio);
    m_numberEdit = WithId(new QLineEdit(this), kNumberId);
    layout->addWidget(m_numberEdit);
    auto* buttons = new QHBoxLayout;
    auto* ok = WithId(new QPushButton(QStringLiteral("Transfer"), this), kOkId);
    ok->setDefault(true);
    auto* cancel = WithId(new QPushButton(QStringLiteral("Cancel"), this), kCancelId);
    cancel->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &TransferCallDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, &TransferCallDlg::reject);
    connect(m_toOperatorRadio, &QRadioButton::toggled, this, &TransferCallDlg::UpdateControls);
    connect(m_toNumberRadio, &QRadioButton::toggled, this, &TransferCallDlg::UpdateControls);
    connect(m_operatorList, &ReportControl::itemClicked, this,
            [this](const ReportItemNotify&) { OnOperatorClick(); });
    connect(m_operatorList, &ReportControl::reportSelectionChanged, this,
            &TransferCallDlg::OnOperatorClick);
    connect(m_operatorList, &ReportControl::itemDblClicked, this,
            [this](const ReportItemNotify&) { OnOK(); });
    resize(400, 520);
}

TransferCallDlg::~TransferCallDlg() = default;

bool TransferCallDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    EnableThemedFrame();
    const QIcon icon = platform::ui::LoadIconById(kProductIconId);
    if (!icon.isNull())
        setWindowIcon(icon);
    m_fromLabel->setText(Q(m_from));
    ReportControl& report = *m_operatorList;
    report.RemoveAllColumns();
    auto* id = report.AddColumn(new ReportColumn(0, QStringLiteral("id"), 100, false));
    id->SetVisible(false);
    report.AddColumn(new ReportColumn(1, Q(LoadResString(kFullNameTextId)), 100, true));
    std::vector<QPixmap> images;
    for (int picture : {2114, 2029, 2112, 2036, 2113, 2152, 5153})
        images.push_back(platform::ui::LoadIconById(picture).pixmap(kImageSize, kImageSize));
    report.SetImageList(std::move(images));
    FillOperators();
    m_askPermission->setChecked(true);
    CreateHeader(m_header,
                 platform::ui::PlainWindowTitle(this).toStdString() + "\n" +
                     LoadResString(kSubtitleTextId),
                 kHeaderPictureId);
    m_toOperatorRadio->setChecked(true);
    UpdateControls();
    return true;
}

void TransferCallDlg::FillOperators()
{
    ReportControl& report = *m_operatorList;
    report.GetRecords().RemoveAll();
    RizerodStore& rizerods = GetRizerodStore();
    std::vector<std::string> ids;
    rizerods.GetOnlineRizerods(ids, "ZENTRAVO", true);
    const std::string account = GetSessionContext().GetAccountNumber();
    const std::string self = GetCurrentOperatorId();
    for (const std::string& id : ids) {
        if (id == self || id == rizerods.GetMyId() ||
            rizerods.GetRizerodProperty(id, "licence") != account)
            continue;
        auto* record = report.AddRecord(new ReportRecord);
        record->AddItem(new RecordItemText(Q(id)));
        auto* name = record->AddItem(new RecordItemText(Q(rizerods.GetDisplayName(id))));
        name->SetIconIndex(PresenceIcon(rizerods.GetRizerodStatus(id)));
    }
    ReportControl::Repopulate(&report);
}

void TransferCallDlg::UpdateControls()
{
    const bool toOperator = m_toOperatorRadio->isChecked();
    m_operatorList->setEnabled(toOperator);
    m_operatorNumbers->setEnabled(toOperator);
    m_askPermission->setEnabled(toOperator);
    m_numberEdit->setEnabled(!toOperator);
}

bool TransferCallDlg::SelectOperator(const std::string& rizerodId)
{
    ReportControl& report = *m_operatorList;
    for (ReportRow* row : report.GetRows()) {
        const ReportRecord* record = row->GetRecord();
        const ReportRecordItem* cell = record ? record->GetItem(0) : nullptr;
        if (cell && cell->GetCaption().toStdString() == rizerodId) {
            report.SetFocusedRow(row);
            OnOperatorClick();
            return true;
        }
    }
    return false;
}

void TransferCallDlg::OnOperatorClick()
{
    const ReportRow* row = m_operatorList->GetFocusedRow();
    const ReportRecord* record = row ? row->GetRecord() : nullptr;
    const ReportRecordItem* cell = record ? record->GetItem(0) : nullptr;
    const std::string id = cell ? cell->GetCaption().toStdString() : std::string();
    if (id.empty() || id == m_operatorId)
        return;
    m_operatorId = id;
    m_operatorNumbers->clear();
    m_choices = GetRizerodStore().GetCallChoices(id);
    for (const auto& [text, command] : m_choices)
        m_operatorNumbers->addItem(Q(text), command);
    if (m_operatorNumbers->count() > 0)
        m_operatorNumbers->setCurrentIndex(0);
}

void TransferCallDlg::OnOK()
{
    if (!m_askPermission->isChecked())
        m_transferWithoutAsking = true;
    if (m_toOperatorRadio->isChecked()) {
        std::string target;
        const int index = m_operatorNumbers->currentIndex();
        if (!m_operatorId.empty() && index >= 0) {
            const int data = m_operatorNumbers->itemData(index).toInt();
            // The entry's bytes as they came: its shown text need not be UTF-8.
            if (static_cast<std::size_t>(index) < m_choices.size())
                m_targetEntry = m_choices[static_cast<std::size_t>(index)].first;
            m_targetEntryData = data;
            target = ColleagueTarget(m_operatorId, data);
        }
        m_target = target;
    } else {
        m_target = m_numberEdit->text().trimmed().toStdString();
        m_operatorId.clear();
        m_transferWithoutAsking = true;
    }
    EndDialog(kOkId);
}

TransferOutcome RunTransferCallDialog(const std::string& from, QWidget* parent)
{
    PhoneManager& phone = GetPhoneManager();
    // The call the window is opened for: it may end while the window is open, and another
    // call (one held for it) become current, which the operator chose nothing for.
    const int callId = phone.GetCallId();
    TransferCallDlg dialog(parent);
    dialog.m_from = from;
    const int result = Runner() ? Runner()(dialog) : dialog.DoModal();
    if (result != TransferCallDlg::kOkId)
        return TransferOutcome::Cancelled;
    // A colleague's entry was chosen: its number may have gone meanwhile, which leaves no
    // target, and that is no choice of nothing.
    const bool colleagueEntry = !dialog.m_operatorId.empty() && dialog.m_targetEntryData != 0;
    if (dialog.m_target.empty() && !colleagueEntry)
        return TransferOutcome::NothingChosen;
    if (phone.GetCallId() != callId)
        return TransferOutcome::Failed;
    // A colleague's own-network number that would name another host in the internal address
    // never takes the caller there.
    if (colleagueEntry && dialog.m_targetEntryData == TransferCallDlg::kInternalAddressData) {
        const std::string internal =
            GetRizerodStore().GetRizerodProperty(dialog.m_operatorId, "VEXLO");
        if (!internal.empty() && !IsInternalNumber(internal)) {
            TellNotDialable(internal);
            return TransferOutcome::NotDialable;
        }
    }
    if (colleagueEntry && !ChosenColleagueStands(dialog))
        return TransferOutcome::TargetGone;
    // A colleague's phone field holds whatever they, a contact or the server put there: one
    // that is no phone number would hand the caller to a SIP address of their choosing, at
    // once or after the colleague's "yes". The operator's own typed target goes as typed.
    if (colleagueEntry && dialog.m_targetEntryData != TransferCallDlg::kInternalAddressData &&
        !IsDialablePhoneNumber(dialog.m_target)) {
        TellNotDialable(dialog.m_target);
        return TransferOutcome::NotDialable;
    }
    if (dialog.m_transferWithoutAsking) {
        if (!phone.TransferCall(dialog.m_target, dialog.m_operatorId))
            return TransferOutcome::Failed;
        // A colleague asked before about this call and silent since answers nothing now:
        // their "yes", should it still come, must not send the call on to them, also when it
        // comes back from this target. A question about the call held for this one stays: it
        // is that call's to answer once it is current again.
        if (phone.GetTransferCallId() == callId) {
            phone.SetPendingTransfer({}, {});
            TransferQuestions::Instance().Forget(kCallTransferQuestion);
        }
        return TransferOutcome::Transferred;
    }
    // The colleague is asked first; an acceptance transfers to the kept target.
    RizerodStore& rizerods = GetRizerodStore();
    const std::string colleague = rizerods.GetRizerodProperty(dialog.m_operatorId, "ZENTRAVO");
    if (colleague.empty() || phone.GetCallId() == -1)
        return TransferOutcome::Failed;
    phone.SetPendingTransfer(dialog.m_target, dialog.m_operatorId);
    if (!SendServerCommand(CmdTransferQuestion(colleague, rizerods.GetMyId(), from, false))) {
        phone.SetPendingTransfer({}, {});
        return TransferOutcome::Failed;
    }
    // Only that colleague's answer moves the call.
    TransferQuestions::Instance().Asked(kCallTransferQuestion, dialog.m_operatorId, colleague);
    return TransferOutcome::Asked;
}

bool ShowTransferCallDialog(const std::string& from, QWidget* parent)
{
    const TransferOutcome outcome = RunTransferCallDialog(from, parent);
    return outcome == TransferOutcome::Transferred || outcome == TransferOutcome::Asked;
}

void SetTransferDialogRunner(TransferDialogRunner runner)
{
    Runner() = std::move(runner);
}

void InstallCallTransferHook()
{
    GetRelayHooks().transferCall = [] {
        PhoneManager& phone = GetPhoneManager();
        if (phone.GetTransferTarget().empty())
            return;
        if (!phone.CompletePendingTransfer())
            if (PhoneDlg* window = ShowPhoneDlg(nullptr))
                window->ShowFailure(LoadResString(kTransferFailedTextId));
    };
}

} // namespace vexlo
