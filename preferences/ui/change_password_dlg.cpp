/*
 * Asks for the current password and a new one typed twice, and closes with OK only when all checks
 * pass. The constructor builds the fields and ties each text change to UpdateOk, which enables OK
 * once all three hold text. OnOK then tests the old password, the length and the match, in that
 * order. The dialog only keeps the accepted password; it does not change the operator's profile
 * itself.
 */
#include "preferences/ui/change_password_dlg.h"

#include "controls/captions.h"
#include "controls/edit.h"
#include "controls/header_strip.h"
#include "core/message_box.h"
#include "core/password_crypto.h"
#include "core/product_info.h"
#include "core/settings/operator_store.h"
#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/icons.h"
#include "platform/ui/plain_text.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

namespace vexlo {

namespace {

constexpr std::uint32_t kOldPasswordLabelTextId = 61804;     // "Old password:"
constexpr std::uint32_t kNewPasswordLabelTextId = 61805;     // "New password:"
constexpr std::uint32_t kConfirmPasswordLabelTextId = 61806; // "Confirm new password:"

template <class T> T* WithId(T* widget, int id)
{
    platform::ui::SetDlgCtrlID(widget, id);
    return widget;
}

// Characters, not bytes: a password of non-ASCII letters counts as the operator typed it.
int CharacterCount(const QString& text)
{
    // Counts code points: a character outside the basic plane takes two QChar units but counts as
    // one here.
    return static_cast<int>(text.toUcs4().size());
}

} // namespace

ChangePasswordDlg::ChangePasswordDlg(QWidget* parent) : Dialog(IDD, parent)
{
    auto* layout = new QVBoxLayout(this);
    // The header band spans the top of the window: the content starts below it.
    const QMargins margins = layout->contentsMargins();
    layout->setContentsMargins(margins.left(), kHeaderHeight + margins.top(), margins.right(),
                               margins.bottom());
    auto* info = platform::ui::NewPlainLabel(
        QStringLiteral("To change your password you must first enter your current password. "
                       "Enter your new password with combination of minimum 5 characters "
                       "and/or digits. Then re-enter your new password to confirm."),
        this);
    info->setWordWrap(true);
    layout->addWidget(info);

    auto* form = new QFormLayout;
    auto makeEdit = [this](int id) {
        auto* edit = WithId(new Edit(this), id);
        edit->setEchoMode(QLineEdit::Password);
        // UpdateOk uses m_ok, which is created further down, so no text may be set in these fields
        // before that.
        connect(edit, &QLineEdit::textChanged, this, &ChangePasswordDlg::UpdateOk);
        return edit;
    };
    m_oldEdit = makeEdit(kOldPasswordId);
    m_newEdit = makeEdit(kNewPasswordId);
    m_confirmEdit = makeEdit(kConfirmPasswordId);
    form->addRow(NewCaption(kOldPasswordLabelTextId, this), m_oldEdit);
    form->addRow(NewCaption(kNewPasswordLabelTextId, this), m_newEdit);
    form->addRow(NewCaption(kConfirmPasswordLabelTextId, this), m_confirmEdit);
    layout->addLayout(form);

    auto* buttons = new QHBoxLayout;
    m_ok = WithId(new QPushButton(this), kOkId);
    m_ok->setDefault(true);
    m_ok->setEnabled(false);
    auto* cancel = WithId(new QPushButton(this), kCancelId);
    // Otherwise Cancel would take over the default role from OK while it has the focus, and Enter
    // would press it.
    cancel->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, &ChangePasswordDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, &ChangePasswordDlg::reject);
}

ChangePasswordDlg::~ChangePasswordDlg() = default;

bool ChangePasswordDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    EnableThemedFrame();
    const QIcon icon = platform::ui::LoadIconById(GetProductIcon());
    // Without a loadable icon the window keeps the one it has.
    if (!icon.isNull())
        setWindowIcon(icon);
    CreateHeader(m_header, platform::ui::PlainWindowTitle(this).toStdString(), 0);
    UpdateOk();
    return true;
}

void ChangePasswordDlg::UpdateOk()
{
    m_ok->setEnabled(!m_oldEdit->text().isEmpty() && !m_newEdit->text().isEmpty() &&
                     !m_confirmEdit->text().isEmpty());
}

void ChangePasswordDlg::OnOK()
{
    // Cleared first, so a refused attempt leaves no password from an earlier one. Each refusal
    // shows its message and returns with the dialog still open.
    m_newPassword.clear();
    const QString oldPassword = m_oldEdit->text();
    const QString newPassword = m_newEdit->text();
    const QString confirmation = m_confirmEdit->text();
    auto refuse = [this](std::uint32_t textId) {
        ShowMessageBoxById(textId, MB_OK, this, kInformationHeadingId, true);
    };
    const Operator* profile = GetOperatorStore().GetCurrent();
    // The profile's password is compared as an MD5 string, so the typed text is hashed first. A
    // missing profile is answered like a wrong password.
    if (!profile || GetMd5String(oldPassword.toStdString()) != profile->GetPassword())
        return refuse(kOldPasswordInvalidTextId);
    // The limit itself is still refused; the shortest accepted password is one character longer.
    if (CharacterCount(newPassword) <= kShortestRefusedLength ||
        CharacterCount(confirmation) <= kShortestRefusedLength)
        return refuse(kPasswordTooShortTextId);
    if (confirmation != newPassword)
        return refuse(kPasswordsDontMatchTextId);
    // Kept as typed, in UTF-8 and not hashed, unlike the profile's value compared above. It is set
    // before EndDialog so that it is ready when the dialog closes.
    m_newPassword = newPassword.toStdString();
    EndDialog(kOkId);
}

} // namespace vexlo
