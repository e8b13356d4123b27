#include "administration/ui/broadcast_dlg.h"

#include "administration/rights_manager.h"
#include "contacts/rizerod_hooks.h"
#include "contacts/rizerod_store.h"
#include "conversations/ui/members_dlg.h"
#include "core/message_box.h"
#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/icons.h"
#include "platform/ui/plain_text.h"
#include "server/session_context.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <utility>

namespace vexlo {

namespace {

constexpr std::uint32_t kTypeLabelTextId = 61778;    // "Type:"
constexpr std::uint32_t kToLabelTextId = 61837;      // "To:"
constexpr std::uint32_t kMessageLabelTextId = 61838; // "Message:"
constexpr std::uint32_t kOnlineOnlyTextId = 61888;   // "Send to online users only"
constexpr std::uint32_t kPrivateTextId = 61889;      // "Send as private message"

constexpr std::uint32_t kTypeTextIds[] = {34298, 33216, 34616, 34331, 34618};
constexpr std::uint32_t kAllUsersId = 34619;
constexpr std::uint32_t kNoRecipientsId = 34620;
constexpr std::uint32_t kBroadcastHeadingId = 34621;
constexpr std::uint32_t kHeaderPictureId = 34610;
// "Nothing was sent: the message is empty. ..."
constexpr std::uint32_t kEmptyMessageTextId = 61498;
// "The message was not sent: your role no longer allows you to broadcast messages. ..."
constexpr std::uint32_t kNoRightTextId = 61687;
constexpr int kWindowIconId = 2135;

template <class T> T* WithId(T* widget, int id)
{
    platform::ui::SetDlgCtrlID(widget, id);
    return widget;
}

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

// The contact property a type picks by.
const char* TypeProperty(int type)
{
    switch (type) {
    case BroadcastDlg::kCompany:
        return "company";
    case BroadcastDlg::kDepartment:
        return "department";
    case BroadcastDlg::kGroup:
        return "group";
    default:
        return nullptr;
    }
}

// The stored value of the chosen "To:" entry. Names of companies, departments and groups are
// contact values in any bytes a colleague wrote; the entry's text is only their shown form
// (bytes that are not UTF-8 read as U+FFFD), which would find nobody, or the contacts of
// another name that reads the same.
std::string ChosenValue(const QComboBox* target)
{
    const QVariant value = target->currentData();
    return value.isValid() ? value.toByteArray().toStdString()
                           : target->currentText().toStdString();
}

} // namespace

BroadcastDlg::BroadcastDlg(std::vector<std::string>& recipients, QWidget* parent)
    : Dialog(IDD, parent), m_recipients(recipients)
{
    setWindowTitle(QStringLiteral("Broadcast Message"));
    auto* layout = new QVBoxLayout(this);
    const QMargins margins = layout->contentsMargins();
    layout->setContentsMargins(margins.left(), kHeaderHeight + margins.top(), margins.right(),
                               margins.bottom());
    auto* targetRow = new QHBoxLayout;
    targetRow->addWidget(
        platform::ui::NewPlainLabel(QString::fromStdString(LoadResString(kTypeLabelTextId)), this));
    m_type = WithId(new QComboBox(this), kTypeId);
    targetRow->addWidget(m_type);
    targetRow->addWidget(
        platform::ui::NewPlainLabel(QString::fromStdString(LoadResString(kToLabelTextId)), this));
    m_target = WithId(new QComboBox(this), kTargetId);
    targetRow->addWidget(m_target, 1);
    auto* members = WithId(new QPushButton(QStringLiteral("Members..."), this), kMembersId);
    targetRow->addWidget(members);
    layout->addLayout(targetRow);
    layout->addWidget(platform::ui::NewPlainLabel(
        QString::fromStdString(LoadResString(kMessageLabelTextId)), this));
    m_message = WithId(new QPlainTextEdit(this), kMessageId);
    // Tab goes on to the options and Send: a tab typed into the message would reach every
    // colleague, and Send could not be reached by Tab from here.
    m_message->setTabChangesFocus(true);
    layout->addWidget(m_message, 1);
    m_onlineOnly =
        WithId(new QCheckBox(QString::fromStdString(LoadResString(kOnlineOnlyTextId)), this),
               kOnlineOnlyId);
    layout->addWidget(m_onlineOnly);
    m_private = WithId(new QCheckBox(QString::fromStdString(LoadResString(kPrivateTextId)), this),
                       kPrivateId);
    layout->addWidget(m_private);
    auto* buttons = new QHBoxLayout;
    auto* send = WithId(new QPushButton(QStringLiteral("Send"), this), 1);
    auto* cancel = WithId(new QPushButton(QStringLiteral("Cancel"), this), 2);
    buttons->addStretch(1);
    buttons->addWidget(send);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    members->setAutoDefault(false);
    cancel->setAutoDefault(false);

    connect(m_type, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_settingUp && index >= 0)
            SetUpTarget(index);
    });
    connect(m_target, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_settingUp)
            OnTargetChanged();
    });
    connect(members, &QPushButton::clicked, this, &BroadcastDlg::OnMembers);
    connect(send, &QPushButton::clicked, this, &BroadcastDlg::OnSend);
    connect(cancel, &QPushButton::clicked, this, &BroadcastDlg::reject);
    resize(480, 360);
}

BroadcastDlg::~BroadcastDlg() = default;

bool BroadcastDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    EnableThemedFrame();
    const QIcon icon = platform::ui::LoadIconById(kWindowIconId);
    if (!icon.isNull())
        setWindowIcon(icon);
    CreateHeader(m_header, platform::ui::PlainWindowTitle(this).toStdString(), kHeaderPictureId);
    m_settingUp = true;
    m_type->clear();
    for (std::uint32_t id : kTypeTextIds)
        m_type->addItem(Text(LoadResString(id)));
    m_settingUp = false;
    SetUpTarget(type >= 0 && type < kTypeCount ? type : kPublic);
    m_onlineOnly->setChecked(onlineOnly);
    m_private->setChecked(privateMessage);
    return true;
}

void BroadcastDlg::SetUpTarget(int newType)
{
    RizerodStore& store = GetRizerodStore();
    type = newType;
    m_settingUp = true;
    m_type->setCurrentIndex(type);
    m_target->clear();
    m_target->setEnabled(false);
    std::vector<std::string> values;
    switch (type) {
    case kPublic:
        m_target->addItem(Text(LoadResString(kAllUsersId)));
        m_recipients = store.GetRizerodsWithProperty();
        break;
    case kCompany:
    case kDepartment:
        store.GetDistinctValues(values, TypeProperty(type));
        std::erase(values, std::string());
        break;
    case kGroup:
        store.GetGroupNames(values);
        break;
    default: {
        std::string names;
        for (const std::string& id : m_recipients)
            names += (names.empty() ? "" : ", ") + store.GetDisplayName(id);
        m_target->addItem(Text(names));
        break;
    }
    }
    for (const std::string& value : values)
        m_target->addItem(Text(value), QByteArray::fromStdString(value));
    if (type >= kCompany && type <= kGroup)
        m_target->setEnabled(true);
    m_target->setCurrentIndex(m_target->count() > 0 ? 0 : -1);
    m_settingUp = false;
    if (type >= kCompany && type <= kGroup) {
        // No value at all: nobody, so that Send says so rather than reaching an earlier
        // choice's recipients.
        if (m_target->count() == 0)
            m_recipients.clear();
        else
            OnTargetChanged();
    }
}

void BroadcastDlg::OnTargetChanged()
{
    const char* property = TypeProperty(type);
    if (!property || m_target->currentIndex() < 0)
        return;
    GetRizerodStore().ListRizerodsByValue(ChosenValue(m_target), m_recipients, property);
}

std::function<int(MembersDlg&)>& BroadcastDlg::MembersRunner()
{
    static std::function<int(MembersDlg&)> runner = [](MembersDlg& dialog) {
        return dialog.DoModal();
    };
    return runner;
}

std::function<int(BroadcastDlg&)>& BroadcastDlg::Runner()
{
    static std::function<int(BroadcastDlg&)> runner = [](BroadcastDlg& dialog) {
        return dialog.DoModal();
    };
    return runner;
}

void BroadcastDlg::OnMembers()
{
    RizerodStore& store = GetRizerodStore();
    MembersDlg picker(this, true, {}, false, false);
    picker.caption = LoadResString(kBroadcastHeadingId);
    picker.candidates = store.GetRizerodsWithProperty();
    if (type == kPublic)
        picker.members = store.GetRizerodsWithProperty();
    else if (const char* property = TypeProperty(type); property && m_target->currentIndex() >= 0)
        store.ListRizerodsByValue(ChosenValue(m_target), picker.members, property);
    else if (type == kSelected)
        picker.members = m_recipients;
    if (MembersRunner()(picker) != IDOK)
        return;
    m_recipients = picker.members;
    SetUpTarget(kSelected);
}

void BroadcastDlg::OnSend()
{
    if (m_recipients.empty()) {
        ShowMessageBoxById(kNoRecipientsId, MB_OK, this, kBroadcastHeadingId);
        return;
    }
    // An empty message goes to nobody (the sending refuses it): closing would pass it for
    // sent.
    if (m_message->toPlainText().isEmpty()) {
        ShowMessageBoxById(kEmptyMessageTextId, MB_OK, this, kBroadcastHeadingId);
        m_message->setFocus();
        return;
    }
    // The right was there when the window opened, but another operator can change the own
    // role meanwhile: the store sends at once once this closes, so it is asked here.
    if (GetSessionContext().signedIn &&
        !GetRightsManager().HasRight("APPLICATION_OBJ_BROADCAST_MESSAGE")) {
        ShowMessageBoxById(kNoRightTextId, MB_OK, this, kBroadcastHeadingId, true);
        return;
    }
    text = m_message->toPlainText().toStdString();
    onlineOnly = m_onlineOnly->isChecked();
    privateMessage = m_private->isChecked();
    EndDialog(IDOK);
}

void InstallBroadcastWindow()
{
    SetBroadcastWindow([](void* parent, BroadcastChoice& choice) {
        BroadcastDlg dialog(choice.recipients, static_cast<QWidget*>(parent));
        if (!choice.recipients.empty())
            dialog.type = BroadcastDlg::kSelected;
        if (BroadcastDlg::Runner()(dialog) != IDOK)
            return false;
        choice.text = dialog.text;
        choice.onlineOnly = dialog.onlineOnly;
        choice.flag = dialog.privateMessage;
        return true;
    });
}

} // namespace vexlo
