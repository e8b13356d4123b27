#include "visitors/ui/visitor_action_dlgs.h"

#include "administration/rights_manager.h"
#include "core/chat_database.h"
#include "controls/owned_dialog.h"
#include "core/message_box.h"
#include "core/product_info.h"
#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/icons.h"
#include "platform/ui/plain_text.h"
#include "server/commands.h"
#include "server/session_context.h"
#include "server/zentravo_plugin.h"
#include "visitors/visitor.h"
#include "visitors/visitors_manager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>

namespace vexlo {

namespace {

constexpr std::uint32_t kInviteHeaderTextId = 34212;
constexpr std::uint32_t kEndChatHeaderTextId = 477;
constexpr std::uint32_t kBanHeaderTextId = 34304;
constexpr std::uint32_t kKickHeaderTextId = 34338;
constexpr std::uint32_t kBannedReasonTextId = 34332;
constexpr std::uint32_t kKickedReasonTextId = 34333;
constexpr std::uint32_t kEndChatPictureId = 32863;
constexpr std::uint32_t kKickPictureId = 32791;
constexpr std::uint32_t kInvitePictureId = 2035;
constexpr std::uint32_t kInviteMessageLabelTextId = 61865; // "Enter invite message:"
constexpr std::uint32_t kInviteTitleTextId = 61866;        // "Visitor personal invite"
constexpr std::uint32_t kBanningGroupTextId = 61867;       // "Visitor banning"
constexpr std::uint32_t kBanTimeLabelTextId = 61868;       // "Ban time:"
constexpr std::uint32_t kMinutesTextId = 61869;            // "min."
constexpr std::uint32_t kBanVisitorTextId = 61870;         // "Ban the visitor"
constexpr std::uint32_t kInviteWindowTextId = 34212;       // "Personal invite"
// "Type your greeting message and click "Invite" button."
constexpr std::uint32_t kInviteGreetingTextId = 61885;
// "Reason for ending the chat (displayed to the visitor)"
constexpr std::uint32_t kEndChatGroupTextId = 61886;
constexpr std::uint32_t kKickGroupTextId = 61887; // "Information displayed to the visitor"

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

QString Text(std::uint32_t id)
{
    return Q(LoadResString(id));
}

void SetIcons(QWidget& dialog, int iconId)
{
    dialog.setWindowIcon(platform::ui::LoadIconById(iconId));
}

QPushButton* MakeButton(QWidget* parent, int id, const QString& text)
{
    auto* button = new QPushButton(text, parent);
    platform::ui::SetDlgCtrlID(button, id);
    return button;
}

// The ban time field: digits only.
int ReadMinutes(const QLineEdit* edit)
{
    bool ok = false;
    const int value = edit->text().trimmed().toInt(&ok);
    return ok ? value : 0;
}

void TellStoredTextsNotWritten(QWidget* dialog)
{
    ShowMessageBoxById(kStoredTextsNotWrittenTextId, MB_OK, dialog, kInformationHeadingId, true);
}

} // namespace

// --- StoredTextBox --------------------------------------------------------------------------

void StoredTextBox::Load()
{
    m_stored.clear();
    m_removed.clear();
    GetStoredValues(m_kind, m_stored, GetChatsDatabase());
    for (const std::string& value : m_stored)
        m_box->addItem(Q(value));
}

void StoredTextBox::Remove()
{
    const std::string text = GetText();
    const auto it = std::find(m_stored.begin(), m_stored.end(), text);
    if (it != m_stored.end()) {
        m_stored.erase(it);
        m_removed.push_back(text);
        const int index = m_box->findText(Q(text), Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            m_box->removeItem(index);
    }
    m_box->setEditText(QString());
}

bool StoredTextBox::Commit(const std::string& text)
{
    ChatsDatabase& database = GetChatsDatabase();
    bool written = true;
    for (const std::string& removed : m_removed)
        written = DeleteStoredValue(m_kind, removed, database) && written;
    if (!text.empty())
        written = KeepStoredValue(m_kind, text, database) && written;
    return written;
}

std::string StoredTextBox::GetText() const
{
    return m_box->currentText().toStdString();
}

// --- InviteDlg ------------------------------------------------------------------------------

InviteDlg::InviteDlg() : Dialog(IDD), m_texts(nullptr, kPersonalInvitations)
{
    platform::ui::SetPlainWindowTitle(this, Text(kInviteWindowTextId));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(11, kHeaderHeight + 8, 11, 11);
    auto* title = platform::ui::NewPlainLabel(Text(kInviteTitleTextId), this);
    platform::ui::SetDlgCtrlID(title, kTitleId);
    layout->addWidget(title);
    layout->addWidget(platform::ui::NewPlainLabel(Text(kInviteGreetingTextId), this));
    layout->addWidget(platform::ui::NewPlainLabel(Text(kInviteMessageLabelTextId), this));
    m_box = new QComboBox(this);
    m_box->setEditable(true);
    m_box->setInsertPolicy(QComboBox::NoInsert);
    platform::ui::SetDlgCtrlID(m_box, kTextId);
    layout->addWidget(m_box);
    auto* removeRow = new QHBoxLayout;
    removeRow->addStretch();
    QPushButton* remove = MakeButton(this, kRemoveId, QStringLiteral("Remove"));
    removeRow->addWidget(remove);
    layout->addLayout(removeRow);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton* ok = MakeButton(this, 1, QStringLiteral("OK"));
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(MakeButton(this, 2, QStringLiteral("Cancel")));
    layout->addLayout(buttons);
    m_texts = StoredTextBox(m_box, kPersonalInvitations);
    m_fontControls.push_back(kTitleId);
    connect(remove, &QPushButton::clicked, this, [this] { OnRemove(); });
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(static_cast<QPushButton*>(GetDlgItem(2)), &QPushButton::clicked, this,
            [this] { reject(); });
}

InviteDlg::~InviteDlg() = default;

bool InviteDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    EnableThemedFrame();
    SetIcons(*this, kInvitePictureId);
    CreateHeader(m_header, LoadResString(kInviteHeaderTextId), kInvitePictureId);
    m_box->lineEdit()->setMaxLength(kMaxLength);
    m_box->setEditText(Q(GetSessionContext().settings.GetStringSetting("LastpersonalInvite")));
    // The stored texts go below the last one typed; the edit keeps its text.
    const QString last = m_box->currentText();
    m_texts.Load();
    m_box->setEditText(last);
    m_box->setFocus();
    return true;
}

void InviteDlg::OnRemove()
{
    invitationText = m_texts.GetText();
    m_texts.Remove();
}

void InviteDlg::OnOK()
{
    invitationText = m_texts.GetText();
    // The invitation goes out as typed all the same; the operator learns that the list
    // offered next time is not what they left it.
    if (!m_texts.Commit(invitationText))
        TellStoredTextsNotWritten(this);
    Preferences& settings = GetSessionContext().settings;
    settings.SetAt("LastpersonalInvite", invitationText);
    settings.WriteSettingToRegistry("LastpersonalInvite");
    accept();
}

// --- the closing and reason dialogs ---------------------------------------------------------

VisitorTextDlg::VisitorTextDlg(std::uint32_t templateId, const QString& groupText, QWidget* parent)
    : Dialog(templateId, parent), m_texts(nullptr, kLastMessages)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(11, kHeaderHeight + 8, 11, 11);
    auto* textGroup = new QGroupBox(groupText, this);
    auto* textLayout = new QHBoxLayout(textGroup);
    m_box = new QComboBox(textGroup);
    m_box->setEditable(true);
    m_box->setInsertPolicy(QComboBox::NoInsert);
    m_box->setMinimumWidth(260);
    platform::ui::SetDlgCtrlID(m_box, kTextId);
    textLayout->addWidget(m_box, 1);
    QPushButton* remove = MakeButton(textGroup, kRemoveId, QStringLiteral("Remove"));
    textLayout->addWidget(remove);
    layout->addWidget(textGroup);

    auto* banGroup = new QGroupBox(Text(kBanningGroupTextId), this);
    m_banGroup = banGroup;
    platform::ui::SetDlgCtrlID(banGroup, kBanGroupId);
    auto* banLayout = new QGridLayout(banGroup);
    m_banLabel = platform::ui::NewPlainLabel(Text(kBanTimeLabelTextId), banGroup);
    platform::ui::SetDlgCtrlID(m_banLabel, kBanLabelId);
    m_banTime = new QLineEdit(QStringLiteral("60"), banGroup);
    m_banTime->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_banTime));
    // Nine digits always read as a number: a longer time would read as none.
    m_banTime->setMaxLength(kMaxBanTimeDigits);
    platform::ui::SetDlgCtrlID(m_banTime, kBanTimeId);
    m_minutes = platform::ui::NewPlainLabel(Text(kMinutesTextId), banGroup);
    platform::ui::SetDlgCtrlID(m_minutes, kMinutesId);
    banLayout->addWidget(m_banLabel, 1, 0);
    banLayout->addWidget(m_banTime, 1, 1);
    banLayout->addWidget(m_minutes, 1, 2);
    banLayout->setColumnStretch(3, 1);
    layout->addWidget(banGroup);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_ok = MakeButton(this, 1, QStringLiteral("OK"));
    m_ok->setDefault(true);
    m_cancel = MakeButton(this, 2, QStringLiteral("Cancel"));
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    m_texts = StoredTextBox(m_box, kLastMessages);
    connect(remove, &QPushButton::clicked, this, [this] { OnRemove(); });
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
}

VisitorTextDlg::~VisitorTextDlg() = default;

void VisitorTextDlg::InitTexts(const std::string& headerText, std::uint32_t pictureId)
{
    Dialog::OnInitDialog();
    EnableThemedFrame();
    SetIcons(*this, GetProductIcon());
    CreateHeader(m_header, headerText, pictureId);
    m_texts.Load();
    m_box->setEditText(Q(text));
    if (!title.isEmpty())
        platform::ui::SetPlainWindowTitle(this, title);
    m_box->setFocus();
}

void VisitorTextDlg::OnRemove()
{
    m_texts.Remove();
}

void VisitorTextDlg::OnOK()
{
    banMinutes = ReadMinutes(m_banTime);
    text = m_texts.GetText();
    // The text is used as typed all the same; the operator learns that the list offered
    // next time is not what they left it.
    if (!m_texts.Commit(text))
        TellStoredTextsNotWritten(this);
    accept();
}

DropVisitorDlg::DropVisitorDlg(QWidget* parent)
    : VisitorTextDlg(IDD, Text(kEndChatGroupTextId), parent)
{
    setWindowTitle(QStringLiteral("End of the chat with the visitor"));
    m_banCheck = new QCheckBox(Text(kBanVisitorTextId), m_banGroup);
    platform::ui::SetDlgCtrlID(m_banCheck, kBanCheckId);
    static_cast<QGridLayout*>(m_banGroup->layout())->addWidget(m_banCheck, 0, 0, 1, 3);
    connect(m_banCheck, &QCheckBox::toggled, this, [this] { OnBanChecked(); });
}

DropVisitorDlg::~DropVisitorDlg() = default;

bool DropVisitorDlg::OnInitDialog()
{
    InitTexts(LoadResString(kEndChatHeaderTextId), kEndChatPictureId);
    m_banCheck->setChecked(ban);
    OnBanChecked();
    if (!GetRightsManager().HasRight("APPLICATION_OBJ_BAN_VISITOR")) {
        m_banCheck->setEnabled(false);
        m_banLabel->setEnabled(false);
        m_banTime->setEnabled(false);
    }
    return true;
}

void DropVisitorDlg::OnOK()
{
    ban = m_banCheck->isChecked();
    VisitorTextDlg::OnOK();
}

void DropVisitorDlg::OnBanChecked()
{
    const bool on = m_banCheck->isChecked();
    m_banLabel->setEnabled(on);
    m_banTime->setEnabled(on);
    m_minutes->setEnabled(on);
    if (on && !GetRightsManager().HasRight("APPLICATION_OBJ_BAN_VISITOR")) {
        m_banLabel->setEnabled(false);
        m_banTime->setEnabled(false);
    }
}

KickVisitorDlg::KickVisitorDlg(bool ban, QWidget* parent)
    : VisitorTextDlg(IDD, Text(kKickGroupTextId), parent), m_ban(ban)
{
    platform::ui::SetPlainWindowTitle(this, Text(kBanVisitorTextId));
    m_banTime->setText(ban ? QStringLiteral("60") : QStringLiteral("0"));
    banMinutes = ban ? 60 : 0;
}

KickVisitorDlg::~KickVisitorDlg() = default;

bool KickVisitorDlg::OnInitDialog()
{
    InitTexts(LoadResString(m_ban ? kBanHeaderTextId : kKickHeaderTextId), kKickPictureId);
    if (!GetRightsManager().HasRight("APPLICATION_OBJ_BAN_VISITOR")) {
        m_banLabel->setEnabled(false);
        m_banTime->setEnabled(false);
    }
    if (!m_ban) {
        // A kick has no ban time: the banning group goes and the window is lower.
        m_banGroup->hide();
        resize(width(), std::max(minimumSizeHint().height(), height() - kKickShrink));
    }
    return true;
}

// --- the actions ----------------------------------------------------------------------------

bool IsServerLinkUp()
{
    const ZentravoPlugin* link = GetZentravoPlugin();
    return link && link->IsConnected();
}

int CurrentVisitorState(const std::string& visitorId)
{
    const ResourceRef<Visitor> visitor = VisitorsManager::Instance().FindVisitor(visitorId, false);
    return visitor ? visitor->GetState() : 0;
}

void TellVisitorActionNotSent(QWidget* parent)
{
    ShowMessageBoxById(kVisitorActionNotSentTextId, MB_OK, parent, kInformationHeadingId, true);
}

void TellInviteVisitorGone(QWidget* parent)
{
    ShowMessageBoxById(kInviteVisitorGoneTextId, MB_OK, parent, kInformationHeadingId, true);
}

void TellVisitorNotInChat(QWidget* parent)
{
    ShowMessageBoxById(kVisitorNotInChatTextId, MB_OK, parent, kInformationHeadingId, true);
}

void TellChatOnlySupervised(QWidget* parent)
{
    ShowMessageBoxById(kSupervisedChatNotYoursTextId, MB_OK, parent, kInformationHeadingId, true);
}

static void TellNotBanned(QWidget* parent)
{
    ShowMessageBoxById(kNotBannedChatEndedTextId, MB_OK, parent, kInformationHeadingId, true);
}

bool StopVisitorChat(const std::string& visitorId, QWidget* parent)
{
    // The chat window's button stays while the link is down: the closing text is not asked
    // for nothing. (The rights went with the link: the right is not what is missing.)
    if (!IsServerLinkUp()) {
        TellVisitorActionNotSent(parent);
        return false;
    }
    if (!GetRightsManager().HasRight("APPLICATION_OBJ_KICK_VISITOR")) {
        ShowMessageBoxById(kStopChatNoRightTextId, MB_OK, parent);
        return false;
    }
    // The reference keeps the visitor alive across the dialog, even when it leaves.
    const ResourceRef<Visitor> visitor = VisitorsManager::Instance().FindVisitor(visitorId, false);
    // The chat window's button stays on a visitor the store no longer holds: the operator
    // is told, not left with a button that does nothing.
    if (!visitor) {
        TellVisitorNotInChat(parent);
        return false;
    }
    // A chat this operator only supervises is the colleague's to end, and the closing text is
    // not asked for. Its window offers no Stop; one that comes anyway is refused.
    if (visitor->monitoring) {
        TellChatOnlySupervised(parent);
        return false;
    }
    Preferences& settings = GetSessionContext().settings;
    // The parent (a chat window, the visitor list) may go while this is open, at a
    // sign-out: the dialog goes with it and nothing more is done or told there.
    OwnedDialog dialog(new DropVisitorDlg(parent));
    dialog->title = Text(kEndChatWithText) + QLatin1Char(' ') +
                    platform::ui::IsolateDirection(Q(visitor->GetProperty("nick")));
    dialog->text = settings.GetStringSetting("StopChatMessage");
    if (dialog->text.empty())
        dialog->text = LoadResString(kDefaultClosingText);
    if (dialog.Run() != QDialog::Accepted)
        return false;
    if (CurrentVisitorState(visitorId) != kVisitorChatting) {
        // The chat ended, or went to a colleague, meanwhile: nothing goes out, and neither a
        // ban asked for nor the end of the chat passes for done.
        if (dialog->ban && dialog->banMinutes > 0)
            TellNotBanned(parent);
        else
            ShowMessageBoxById(kNotStoppedChatGoneTextId, MB_OK, parent, kInformationHeadingId,
                               true);
        return false;
    }
    // A ban time that is empty or zero bans nobody.
    if (dialog->ban && dialog->banMinutes > 0)
        SendServerCommand(CmdBan(visitorId, std::to_string(dialog->banMinutes)));
    settings.SetAt("StopChatMessage", dialog->text);
    settings.WriteSettingToRegistry("StopChatMessage");
    // The link may have gone while the window was open.
    if (SendServerCommand(CmdStopChat(visitorId, dialog->text)))
        return true;
    TellVisitorActionNotSent(parent);
    return false;
}

bool KickVisitor(Visitor* target, bool ban, QWidget* parent)
{
    if (!target)
        return false;
    const ResourceRef<Visitor> visitor(target);
    const std::string id = visitor->GetId();
    // Only a visitor on a chat is kicked or banned: the reason is not asked for nothing.
    if (const int state = visitor->GetState(); state != kVisitorChatting && state != kVisitorBusy) {
        ShowMessageBoxById(kKickNotOnChatTextId, MB_OK, parent, kInformationHeadingId, true);
        return false;
    }
    // The parent (a moderated room's list, the visitor list) may go while this is open:
    // the dialog goes with it and nothing more is done or told there.
    OwnedDialog dialog(new KickVisitorDlg(ban, parent));
    dialog->text = LoadResString(ban ? kBannedReasonTextId : kKickedReasonTextId);
    dialog->title = Text(ban ? kBanHeaderTextId : kKickHeaderTextId) + QStringLiteral(": ") +
                    platform::ui::IsolateDirection(Q(visitor->GetProperty("nick")));
    if (dialog.Run() != QDialog::Accepted)
        return false;
    const int state = CurrentVisitorState(id);
    if (state != kVisitorChatting && state != kVisitorBusy) {
        if (ban && dialog->banMinutes > 0)
            TellNotBanned(parent);
        else
            ShowMessageBoxById(kNotKickedChatEndedTextId, MB_OK, parent, kInformationHeadingId,
                               true);
        return false;
    }
    // The link may have gone while the window was open.
    if (!SendServerCommand(CmdBanReason(id, dialog->text))) {
        TellVisitorActionNotSent(parent);
        return false;
    }
    if (ban && dialog->banMinutes > 0) {
        if (SendServerCommand(CmdBan(id, std::to_string(dialog->banMinutes))))
            return true;
        TellVisitorActionNotSent(parent);
    }
    return false;
}

bool InviteVisitorPersonally(const std::string& visitorId, QWidget* parent)
{
    // The parent, the visitor list, may go while this is open (a sign-out): the dialog
    // goes with it and nothing more is done or told there.
    OwnedDialog dialog(new InviteDlg);
    if (parent)
        dialog->setParent(parent, dialog->windowFlags());
    if (dialog.Run() != QDialog::Accepted)
        return false;
    const ResourceRef<Visitor> visitor = VisitorsManager::Instance().FindVisitor(visitorId, false);
    if (visitor && visitor->Invite(false, dialog->invitationText))
        return true;
    // A link that went is told. A visitor who left meanwhile (dropped, or kept as left) is no
    // longer invited, and a visitor on a chat or in the queue (taken while the window was
    // open, or on chat with this operator when the list's item was chosen) takes no
    // invitation: both said too, or the operator waits for an answer to an invitation that
    // never went out.
    if (!IsServerLinkUp()) {
        TellVisitorActionNotSent(parent);
    } else if (!visitor || visitor->GetState() == kVisitorLeft) {
        ShowMessageBoxById(kInviteVisitorLeftTextId, MB_OK, parent, kInformationHeadingId, true);
    } else if (const int state = visitor->GetState();
               state == kVisitorChatting || state == kVisitorBusy || state == kVisitorQueued) {
        ShowMessageBoxById(kInviteNotTakenTextId, MB_OK, parent, kInformationHeadingId, true);
    }
    return false;
}

} // namespace vexlo
