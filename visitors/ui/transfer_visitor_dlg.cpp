#include "visitors/ui/transfer_visitor_dlg.h"

#include "contacts/rizerod_store.h"
#include "controls/owned_dialog.h"
#include "controls/report_control.h"
#include "controls/report_items.h"
#include "controls/report_paint_manager.h"
#include "conversations/chat_manager.h"
#include "core/message_box.h"
#include "core/product_info.h"
#include "core/settings/operator_store.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/icons.h"
#include "platform/ui/plain_text.h"
#include "server/commands.h"
#include "server/session_context.h"
#include "server/transfer_questions.h"
#include "visitors/ui/info_dlg.h"
#include "visitors/ui/visitor_action_dlgs.h"
#include "visitors/visitor.h"
#include "visitors/visitors_manager.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace vexlo {

namespace {

constexpr std::uint32_t kOperatorTabText = 732;
constexpr std::uint32_t kSkillText = 35566;
constexpr std::uint32_t kAllOperatorsText = 35567;
constexpr std::uint32_t kFullNameText = 34087;
constexpr std::uint32_t kSubtitleText = 32833;
// "Nothing was transferred: no colleague or skill is selected. ..."
constexpr std::uint32_t kNothingChosenTextId = 61590;
constexpr int kImageSize = 16;

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

QString Text(std::uint32_t id)
{
    return Q(LoadResString(id));
}

} // namespace

TransferTabControl::TransferTabControl(TransferVisitorDlg* owner)
    : QTabWidget(owner), m_owner(owner)
{
    platform::ui::SetDlgCtrlID(this, TransferVisitorDlg::kTabId);
    connect(this, &QTabWidget::currentChanged, this, [this] { OnSelChange(); });
}

void TransferTabControl::OnSelChange()
{
    if (QCheckBox* box = m_owner->GetPermissionBox())
        box->setVisible(currentIndex() == TransferVisitorDlg::kOperatorTab);
}

TransferVisitorDlg::TransferVisitorDlg(QWidget* parent) : Dialog(IDD, parent)
{
    setWindowTitle(QStringLiteral("Transfer the visitor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(11, kHeaderHeight + 8, 11, 11);
    layout->addWidget(platform::ui::NewPlainLabel(
        QStringLiteral("Transfer chat session to particular operator or skill from the list."),
        this));
    auto* visitorRow = new QHBoxLayout;
    visitorRow->addWidget(platform::ui::NewPlainLabel(QStringLiteral("Visitor: "), this));
    m_visitorLabel = platform::ui::NewPlainLabel(this);
    // The visitor's nick is theirs: shown as characters, never as rich text.
    m_visitorLabel->setTextFormat(Qt::PlainText);
    platform::ui::SetDlgCtrlID(m_visitorLabel, kVisitorLabelId);
    visitorRow->addWidget(m_visitorLabel, 1);
    layout->addLayout(visitorRow);
    m_tabs = new TransferTabControl(this);
    m_operators = new ReportControl(m_tabs);
    platform::ui::SetDlgCtrlID(m_operators, kOperatorsId);
    m_skills = new ReportControl(m_tabs);
    platform::ui::SetDlgCtrlID(m_skills, kSkillsId);
    layout->addWidget(m_tabs, 1);
    m_permission =
        new QCheckBox(QStringLiteral("Ask for permission to transfer the customer."), this);
    platform::ui::SetDlgCtrlID(m_permission, kPermissionId);
    layout->addWidget(m_permission);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("Transfer"), this);
    platform::ui::SetDlgCtrlID(ok, 1);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    platform::ui::SetDlgCtrlID(cancel, 2);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    resize(360, 480);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    // A double click in either list transfers as "Transfer" does.
    connect(m_operators, &ReportControl::itemDblClicked, this, [this] { OnOK(true); });
    connect(m_skills, &ReportControl::itemDblClicked, this, [this] { OnOK(true); });
}

TransferVisitorDlg::~TransferVisitorDlg() = default;

int TransferVisitorDlg::StatusIconOf(int presence)
{
    switch (presence) {
    case 5:
        return 2;
    case 7:
        return 1;
    case 8:
        return 5;
    case 10:
        return 3;
    case 11:
        return 4;
    default:
        return 0;
    }
}

bool TransferVisitorDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    EnableThemedFrame();
    m_tabs->setDocumentMode(
        TabStyleForTheme(GetSessionContext().settings.GetIntSetting("Theme")).appearance >= 9);
    QPalette palette = m_tabs->palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(kBackgroundColor));
    m_tabs->setPalette(palette);
    {
        const QSignalBlocker blocker(m_tabs);
        m_tabs->addTab(m_operators, Text(kOperatorTabText));
        m_tabs->tabBar()->setTabData(kOperatorTab, static_cast<int>(kOperatorTabText));
        m_tabs->addTab(m_skills, Text(kSkillText));
        m_tabs->tabBar()->setTabData(kSkillTab, static_cast<int>(kSkillText));
        m_tabs->setCurrentIndex(kOperatorTab);
    }
    CreateHeader(m_header, platform::ui::PlainWindowTitle(this).toStdString(), 0);
    setWindowIcon(platform::ui::LoadIconById(GetProductIcon()));
    // One line: a nick with line breaks would read as several labels.
    m_visitorLabel->setText(QString::fromStdString(TextOnOneLine(visitorNick.toStdString())));

    m_operators->SetPaintManager(std::make_unique<ReportPaintManager>());
    m_operators->AddColumn(new ReportColumn(0, QStringLiteral("id"), 100, true, -1, true, false));
    ReportColumn* name =
        m_operators->AddColumn(new ReportColumn(1, Text(kFullNameText), 100, true));
    ReportColumn* skill =
        m_operators->AddColumn(new ReportColumn(2, Text(kSkillText), 100, true, -1, true, false));
    m_operators->SetSortColumn(name, true);
    m_operators->AddGroupColumn(skill, false);
    std::vector<QPixmap> images;
    for (int id : kStatusIcons)
        images.push_back(platform::ui::LoadIconById(id).pixmap(kImageSize, kImageSize));
    m_operators->SetImageList(std::move(images));
    m_skills->SetPaintManager(std::make_unique<ReportPaintManager>());
    m_skills->AddColumn(new ReportColumn(0, QStringLiteral("id"), 100, true, -1, true, false));
    m_skills->AddColumn(new ReportColumn(1, Text(kSkillText), 100, true));
    FillLists();
    m_permission->setChecked(true);
    m_tabs->OnSelChange();
    return true;
}

void TransferVisitorDlg::AddOperatorRow(const std::string& id, const std::string& name,
                                        const std::string& skill)
{
    auto* record = new ReportRecord();
    record->AddItem(new RecordItemText(Q(id)));
    auto* nameItem = record->AddItem(new RecordItemText(Q(name)));
    nameItem->SetIconIndex(StatusIconOf(GetRizerodStore().GetRizerodStatus(id)));
    record->AddItem(new SkillRecordItem(Q(skill)));
    m_operators->AddRecord(record);
}

void TransferVisitorDlg::FillLists()
{
    const RizerodStore& store = GetRizerodStore();
    store.GetGroupNameMap(m_skillMap);
    const std::string allOperators = LoadResString(kAllOperatorsText);
    m_operators->GetRecords().RemoveAll();
    std::vector<std::string> ids;
    store.GetOnlineRizerods(ids, "ZENTRAVO", true);
    const std::string ownId = GetCurrentOperatorId();
    const std::string account = GetSessionContext().GetAccountNumber();
    for (const std::string& id : ids) {
        if (id == ownId || id == store.GetMyId() ||
            store.GetRizerodProperty(id, "licence") != account)
            continue;
        const std::string name = store.GetDisplayName(id);
        std::map<std::string, std::string> priorities;
        ParseKeyValueList(store.GetRizerodProperty(id, "group_priority"), priorities, ";");
        for (const auto& [group, priority] : priorities) {
            const auto known = m_skillMap.find(group);
            if (group != "0" && known != m_skillMap.end())
                AddOperatorRow(id, name, known->second);
        }
        AddOperatorRow(id, name, allOperators);
    }
    m_operators->Populate();

    m_skills->GetRecords().RemoveAll();
    const auto addSkill = [this](const std::string& id, const std::string& skillName) {
        auto* record = new ReportRecord();
        record->AddItem(new RecordItemText(Q(id)));
        record->AddItem(new RecordItemText(Q(skillName)));
        m_skills->AddRecord(record);
    };
    for (const auto& [id, skillName] : m_skillMap) {
        if (!skillName.empty() && id != "0")
            addSkill(id, skillName);
    }
    addSkill("0", allOperators);
    m_skills->Populate();
}

void TransferVisitorDlg::OnOK(bool fromDoubleClick)
{
    operatorChosen = m_tabs->currentIndex() == kOperatorTab;
    directTransfer = !m_permission->isChecked();
    ReportControl* report = operatorChosen ? m_operators : m_skills;
    const ReportRow* row = report->GetFocusedRow();
    // Only a row the operator selected is a choice: tabbing into a list makes its first row
    // the current one without showing it chosen.
    if (!row || row->IsGroupRow() || !row->GetRecord() || !report->IsRowSelected(row)) {
        // "Transfer" that does nothing would look like a button that is broken.
        if (!fromDoubleClick)
            ShowMessageBoxById(kNothingChosenTextId, MB_OK, this, kInformationHeadingId, true);
        return;
    }
    const ReportRecord* record = row->GetRecord();
    if (record->GetItemCount() > 0)
        chosenKey = record->GetItem(0)->GetCaption().toStdString();
    accept();
}

bool TransferVisitor(QWidget* parent, const std::string& visitorId)
{
    // The reference keeps the visitor alive across the dialog, even when it leaves.
    const ResourceRef<Visitor> visitor = VisitorsManager::Instance().FindVisitor(visitorId, false);
    // The chat window's button stays on a visitor the store no longer holds: the operator
    // is told, not left with a button that does nothing.
    if (!visitor) {
        TellVisitorNotInChat(parent);
        return false;
    }
    // A chat this operator only supervises is the colleague's to hand over. Its window offers
    // no Transfer; one that comes anyway (a card shown before the flag was set) is refused.
    if (visitor->monitoring) {
        TellChatOnlySupervised(parent);
        return false;
    }
    // The chat window's button stays while the link is down: no colleague is chosen for
    // nothing.
    if (!IsServerLinkUp()) {
        TellVisitorActionNotSent(parent);
        return false;
    }
    // The parent (a chat window, the visitor list) may go while this is open, at a
    // sign-out: the dialog goes with it and nothing more is done or told there.
    OwnedDialog dialog(new TransferVisitorDlg(parent));
    dialog->visitorNick = Q(visitor->GetProperty("nick"));
    if (dialog.Run() != QDialog::Accepted)
        return false;
    if (CurrentVisitorState(visitorId) != kVisitorChatting) {
        // The chat ended meanwhile: nothing goes out, and the operator is told rather than
        // left waiting for the colleague to take it.
        ShowMessageBoxById(kNotTransferredChatEndedTextId, MB_OK, parent, kInformationHeadingId,
                           true);
        return false;
    }
    // The link may have gone while the window was open: each send that fails is told. A link
    // that went is told as such, not as a colleague or a skill gone.
    if (!IsServerLinkUp()) {
        TellVisitorActionNotSent(parent);
        return false;
    }
    if (!dialog->operatorChosen) {
        // The skills may have been loaded again while the window was open: one taken away
        // meanwhile would hold the chat for no one. "0" (all operators) is always there.
        std::map<std::string, std::string> skills;
        GetRizerodStore().GetGroupNameMap(skills);
        const auto skill = skills.find(dialog->chosenKey);
        if (dialog->chosenKey != "0" && (skill == skills.end() || skill->second.empty())) {
            ShowMessageBoxById(kSkillGoneTextId, MB_OK, parent, kInformationHeadingId, true);
            return false;
        }
        if (!SendServerCommand(CmdTransferToSkill(visitorId, dialog->chosenKey))) {
            TellVisitorActionNotSent(parent);
            return false;
        }
        // A colleague asked before and silent since answers nothing now: their "yes", should
        // it still come, must not move the chat on to them.
        TransferQuestions::Instance().Forget(visitorId);
        ChatManager::Instance().OnTransferAnswer(visitorId, dialog->chosenKey, true, true);
        return true;
    }
    RizerodStore& store = GetRizerodStore();
    // The list was filled when the window opened: the chosen colleague may have signed out or
    // been taken off the list since. Only one still online in this account takes the chat;
    // otherwise the transfer (or the question) would go to an address nobody answers, or to
    // none at all, and the chat would wait for nothing.
    std::vector<std::string> online;
    store.GetOnlineRizerods(online, "ZENTRAVO", true);
    const std::string target = store.GetRizerodProperty(dialog->chosenKey, "ZENTRAVO");
    if (target.empty() ||
        std::find(online.begin(), online.end(), dialog->chosenKey) == online.end() ||
        store.GetRizerodProperty(dialog->chosenKey, "licence") !=
            GetSessionContext().GetAccountNumber()) {
        ShowMessageBoxById(kColleagueGoneTextId, MB_OK, parent, kInformationHeadingId, true);
        return false;
    }
    if (dialog->directTransfer) {
        if (!SendServerCommand(CmdTransfer(target, visitorId))) {
            TellVisitorActionNotSent(parent);
            return false;
        }
        TransferQuestions::Instance().Forget(visitorId);
        ChatManager::Instance().OnTransferAnswer(visitorId, dialog->chosenKey, true, false);
        return true;
    }
    if (!SendServerCommand(CmdTransferQuestion(target, store.GetMyId(), visitorId, true))) {
        TellVisitorActionNotSent(parent);
        return false;
    }
    TransferQuestions::Instance().Asked(visitorId, dialog->chosenKey, target);
    return true;
}

} // namespace vexlo
