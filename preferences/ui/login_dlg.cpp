#include "preferences/ui/login_dlg.h"

#include "controls/combo_box.h"
#include "controls/edit.h"
#include "controls/markup/markup_element.h"
#include "core/message_box.h"
#include "core/plugin.h"
#include "core/product_info.h"
#include "core/protocol_services.h"
#include "core/settings/operator_store.h"
#include "core/settings/preferences.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/url_opener.h"
#include "platform/registry/registry.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/icons.h"
#include "platform/ui/plain_text.h"
#include "preferences/domain_identity.h"
#include "preferences/ui/connection_settings_dlg.h"
#include "server/session_context.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>

#include <algorithm>
#include <memory>

namespace vexlo {

namespace {

constexpr std::uint32_t kWelcomeTextId = 35105;
constexpr std::uint32_t kInvalidEmailTextId = 32973;
constexpr std::uint32_t kCanceledTextId = 34015;
// "Your settings could not be saved to %1. They apply until the program closes ..."
constexpr std::uint32_t kSettingsNotSavedTextId = 61349;
constexpr int kErrorMarkSize = 16;
constexpr int kErrorMarkGap = 5;
// A width that no header page reaches, for measuring what the page would like.
constexpr int kUnboundedWidth = 1 << 20;
constexpr int kHeaderEndMargin = 16;

template <class T> T* WithId(T* widget, int id)
{
    platform::ui::SetDlgCtrlID(widget, id);
    return widget;
}

Preferences& Settings()
{
    return GetSessionContext().settings;
}

bool UseLdap()
{
    return Settings().GetBoolSetting("UseLDAP");
}

// The login as the profile store keys it: without surrounding blanks, in lower case.
QString NormalizedLogin(const QString& text)
{
    return text.trimmed().toLower();
}

// Saves the login profiles; a file that could not be written is said over the dialog (the
// profile still signs in: without a word the next start would not know it, its saved
// password or its server).
void SaveProfiles(QWidget* owner)
{
    platform::Registry& registry = Settings().GetRegistry();
    GetOperatorStore().Save(registry);
    // A file a newer version wrote is never written: the operator was told so at start and
    // hears it again at close; "check the disk" here would be untrue.
    if (registry.LastWriteFailed() && !registry.WrittenByNewerVersion())
        ShowMessageBox(FormatResString(kSettingsNotSavedTextId, IsolateText(registry.FilePath())),
                       MB_OK, owner, kInformationHeadingId, true);
}

std::string WithoutSpaces(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

// The mark beside a field that failed its check: 5 pixels to its right, centred.
QLabel* MakeErrorMark(QWidget* parent, const char* name)
{
    auto* mark = platform::ui::NewPlainLabel(parent);
    mark->setObjectName(QString::fromLatin1(name));
    mark->setContentsMargins(kErrorMarkGap, 0, 0, 0);
    mark->setFixedWidth(kErrorMarkGap + kErrorMarkSize);
    mark->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return mark;
}

} // namespace

LoginDlg::LoginDlg(const Operator* profile, QWidget* parent)
    : Dialog(IDD, parent), m_profile(new Operator())
{
    if (profile)
        m_profile->CopyFrom(*profile);
    m_fontControls.push_back(kTitleId);

    // The band of the header strip lies over the top of the client area.
    auto* layout = new QVBoxLayout(this);
    const QMargins margins = layout->contentsMargins();
    layout->setContentsMargins(margins.left(), kHeaderHeight + margins.top(), margins.right(),
                               margins.bottom());

    m_title = WithId(platform::ui::NewPlainLabel(this), kTitleId);
    layout->addWidget(m_title);

    auto* fields = new QGridLayout;
    m_login = WithId(new ComboBox(this), kLoginId);
    m_login->setEditable(true);
    // The list holds the stored profiles only (in their sorted order), never a typed login.
    m_login->setInsertPolicy(QComboBox::NoInsert);
    m_login->lineEdit()->setMaxLength(kMaxTextLength);
    m_login->setMinimumWidth(220);
    m_loginError = MakeErrorMark(this, "login_error_mark");
    fields->addWidget(WithId(platform::ui::NewPlainLabel(this), kLoginLabelId), 0, 0);
    fields->addWidget(m_login, 0, 1);
    fields->addWidget(m_loginError, 0, 2);
    m_password = WithId(new Edit(this), kPasswordId);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setMaxLength(kMaxTextLength);
    m_passwordError = MakeErrorMark(this, "password_error_mark");
    fields->addWidget(WithId(platform::ui::NewPlainLabel(this), kPasswordLabelId), 1, 0);
    fields->addWidget(m_password, 1, 1);
    fields->addWidget(m_passwordError, 1, 2);
    fields->setColumnStretch(1, 1);
    layout->addLayout(fields);

    // The reminder link.
    m_forgotPassword = WithId(new QPushButton(this), kForgotPasswordId);
    m_forgotPassword->setFlat(true);
    m_forgotPassword->setAutoDefault(false);
    m_forgotPassword->setCursor(Qt::PointingHandCursor);
    m_forgotPassword->setStyleSheet(
        QStringLiteral("QPushButton { color: palette(link); text-decoration: underline; "
                       "border: none; text-align: left; padding: 0; }"));
    layout->addWidget(m_forgotPassword, 0, Qt::AlignLeft);

    m_savePassword = WithId(new QCheckBox(this), kSavePasswordId);
    m_autoLogon = WithId(new QCheckBox(this), kAutoLogonId);
    layout->addWidget(m_savePassword);
    layout->addWidget(m_autoLogon);

    auto* progress = new QHBoxLayout;
    m_animation = WithId(new QProgressBar(this), kAnimationId);
    m_animation->setTextVisible(false);
    m_animation->setFixedSize(48, 12);
    m_animation->setRange(0, 1);
    m_animation->hide();
    m_statusText = WithId(platform::ui::NewPlainLabel(this), kStatusTextId);
    m_statusText->setWordWrap(true);
    m_statusText->hide();
    progress->addWidget(m_animation, 0, Qt::AlignVCenter);
    progress->addWidget(m_statusText, 1);
    layout->addLayout(progress);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    m_advanced = WithId(new QPushButton(this), kAdvancedId);
    m_advanced->setAutoDefault(false);
    m_signIn = WithId(new QPushButton(this), kSignInId);
    m_cancel = WithId(new QPushButton(this), kCancelId);
    m_cancel->setAutoDefault(false);
    buttons->addWidget(m_advanced);
    buttons->addStretch(1);
    buttons->addWidget(m_signIn);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);

    connect(m_signIn, &QPushButton::clicked, this, &LoginDlg::OnSignIn);
    connect(m_cancel, &QPushButton::clicked, this, &LoginDlg::OnCancel);
    connect(m_advanced, &QPushButton::clicked, this, &LoginDlg::OnAdvanced);
    connect(m_forgotPassword, &QPushButton::clicked, this, &LoginDlg::OnForgotPassword);
    connect(m_login, &QComboBox::editTextChanged, this, &LoginDlg::OnLoginChanged);
}

LoginDlg::~LoginDlg() = default;

void LoginDlg::Show()
{
    show();
    BringToForeground();
}

void LoginDlg::BringToForeground()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

bool LoginDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    EnableThemedFrame();
    const QIcon icon = platform::ui::LoadIconById(GetProductIcon());
    if (!icon.isNull())
        setWindowIcon(icon);
    platform::ui::SetPlainWindowTitle(this, QString::fromStdString(GetProductName()));
    CreateHeader(m_header, FormatResString(kWelcomeTextId, GetProductName()),
                 static_cast<std::uint32_t>(GetProductIcon()));
    FitHeaderText();
    m_signIn->setDefault(true);
    m_login->setFocus();
    if (UseLdap()) {
        if (const ResourceRef<Operator> stored = GetOperatorStore().Find(GetWindowsPrincipalName()))
            m_profile->CopyFrom(*stored);
    }
    UpdateControls(false);
    return true;
}

void LoginDlg::FitHeaderText()
{
    MarkupElement* root = m_header.GetRoot();
    if (!root)
        return;
    // The band is as wide as the dialog: the dialog's layout is made at least as wide as the
    // band's page needs, with room after the text, so the window grows as a layout does.
    root->Measure({kUnboundedWidth, kHeaderHeight});
    const int wanted = root->GetDesiredSize().width + kHeaderEndMargin;
    const QMargins margins = layout()->contentsMargins();
    m_title->setMinimumWidth(std::max(0, wanted - margins.left() - margins.right()));
}

void LoginDlg::StartProgress()
{
    m_signingIn = true;
    SetSigningIn(QString(), false);
}

void LoginDlg::ControlsToProfile(bool takeAutoLogon)
{
    const QString login = NormalizedLogin(m_login->currentText());
    if (UseLdap()) {
        m_profile->SetId(GetWindowsPrincipalName());
    } else {
        m_profile->SetId(login.toStdString());
        const QString password = m_password->text();
        if (password.isEmpty())
            m_savePassword->setChecked(false);
        if (password != QLatin1String(kMaskedPassword))
            m_profile->SetPassword(password.toStdString(), true);
        m_profile->m_savePassword = m_savePassword->isChecked();
    }
    if (!takeAutoLogon)
        return;
    const bool autoLogon = m_autoLogon->isChecked();
    Settings().SetIntSetting("AutoLogin", autoLogon ? 1 : 0, true);
    if (autoLogon && !UseLdap())
        GetOperatorStore().SetDefaultId(login.toStdString());
}

void LoginDlg::UpdateControls(bool toProfile)
{
    Preferences& settings = Settings();
    OperatorStore& store = GetOperatorStore();
    const bool ldap = UseLdap();
    if (toProfile) {
        ControlsToProfile(true);
        return;
    }

    m_updating = true;
    m_login->clear();
    if (ldap) {
        m_password->setEnabled(false);
        m_savePassword->setEnabled(false);
        m_forgotPassword->setEnabled(false);
        m_autoLogon->setChecked(settings.GetBoolSetting("AutoLogin"));
        m_login->addItem(QString::fromStdString(GetWindowsDisplayName()));
        m_login->setCurrentIndex(0);
        m_login->setEnabled(false);
    } else {
        m_password->setEnabled(true);
        m_savePassword->setEnabled(true);
        m_forgotPassword->setEnabled(true);
        m_login->setEnabled(true);
        m_savePassword->setChecked(m_profile->m_savePassword);
        m_autoLogon->setChecked(settings.GetBoolSetting("AutoLogin"));
        const bool masked = m_profile->m_savePassword && !m_profile->GetPassword().empty();
        m_password->setText(masked ? QString::fromLatin1(kMaskedPassword) : QString());
        FillOperatorCombo(store, *m_login, m_profile.Get());
        m_login->setEditText(QString::fromStdString(m_profile->GetId()));
    }
    m_updating = false;
}

void LoginDlg::OnLoginChanged(const QString& text)
{
    if (m_updating)
        return;
    const std::string id = NormalizedLogin(text).toStdString();
    if (const ResourceRef<Operator> stored = GetOperatorStore().Find(id)) {
        ShowStoredProfile(*stored);
        return;
    }
    // Leaving a stored profile, its "Save password" goes with it; while a new login is being
    // typed (the first start's), what the operator ticked stays, or the next start would ask
    // for the password again.
    if (!m_profile || GetOperatorStore().Find(m_profile->GetId()).Get())
        m_savePassword->setChecked(false);
    m_password->clear();
    m_autoLogon->setChecked(true);
    // A new login starts afresh, but keeps the server and the proxy the operator may have
    // set in "Advanced" before typing it.
    auto* fresh = new Operator();
    fresh->SetServerAddress(m_profile->GetServerAddress());
    fresh->m_proxyType = m_profile->m_proxyType;
    fresh->SetProxyAddress(m_profile->GetProxyAddress());
    fresh->m_proxyLogin = m_profile->m_proxyLogin;
    fresh->m_proxyPassword = m_profile->m_proxyPassword;
    m_profile.Reset(fresh);
}

void LoginDlg::ShowStoredProfile(const Operator& stored)
{
    m_password->setEnabled(true);
    m_savePassword->setEnabled(true);
    m_autoLogon->setEnabled(true);
    m_forgotPassword->setEnabled(true);
    m_savePassword->setChecked(stored.m_savePassword);
    const bool isDefault = stored.GetId() == GetOperatorStore().GetDefaultId();
    m_autoLogon->setChecked(isDefault && Settings().GetBoolSetting("AutoLogin"));
    const bool masked = stored.m_savePassword && !stored.GetPassword().empty();
    m_password->setText(masked ? QString::fromLatin1(kMaskedPassword) : QString());
    auto* copy = new Operator();
    copy->CopyFrom(stored);
    m_profile.Reset(copy);
}

QLabel* LoginDlg::ErrorMarkOf(const QWidget* field) const
{
    if (field == m_login)
        return m_loginError;
    if (field == m_password)
        return m_passwordError;
    return nullptr;
}

bool LoginDlg::CheckRequiredField(QWidget* field)
{
    if (!field)
        return false;
    QString text = platform::ui::GetWidgetText(field).trimmed();
    text.remove(QLatin1Char('^'));
    const bool valid = !field->isEnabled() || !text.isEmpty();
    QLabel* mark = ErrorMarkOf(field);
    if (valid) {
        if (mark)
            mark->clear();
        return true;
    }
    field->setFocus();
    if (mark)
        mark->setPixmap(style()
                            ->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this)
                            .pixmap(kErrorMarkSize, kErrorMarkSize));
    return false;
}

bool LoginDlg::HasErrorMark(const QWidget* field) const
{
    const QLabel* mark = ErrorMarkOf(field);
    return mark && !mark->pixmap().isNull();
}

void LoginDlg::OnSignIn()
{
    m_signingIn = true;
    m_statusText->clear();
    // A check that fails leaves the dialog idle, as it was.
    if (!CheckRequiredField(m_login)) {
        m_signingIn = false;
        return;
    }
    if (!UseLdap()) {
        const QString login = NormalizedLogin(m_login->currentText());
        m_updating = true;
        m_login->setEditText(login);
        m_updating = false;
        const std::string text = login.toStdString();
        if (!IsValidEmailAddress(text) && !IsDigitString(text)) {
            m_signingIn = false;
            ShowMessageBoxById(kInvalidEmailTextId, MB_OK, this, kInformationHeadingId, false);
            return;
        }
        if (!CheckRequiredField(m_password)) {
            m_signingIn = false;
            return;
        }
    }
    if (const std::string unusable = m_profile->GetUnusableAddress(); !unusable.empty()) {
        m_signingIn = false;
        ShowMessageBox(FormatResString(AddressRefusedTextId(unusable), IsolateText(unusable)),
                       MB_OK, this, kInformationHeadingId, true);
        return;
    }
    UpdateControls(true);

    OperatorStore& store = GetOperatorStore();
    ResourceRef<Operator> stored = store.Find(m_profile->GetId());
    if (!stored) {
        stored.Reset(new Operator(m_profile->GetId()));
        store.Add(stored.Get());
    }
    stored->CopyFrom(*m_profile);
    AssignOperatorRef(stored.Get(), store);
    QPointer<LoginDlg> self(this);
    SaveProfiles(this);
    // A sign-in started elsewhere meanwhile (the tray menu) closed the dialog: that one goes
    // on, and no second one is started.
    if (!self)
        return;
    // Nothing will report progress when the plug-in refused (none, or still connected).
    if (!GetSessionContext().SignIn(false, false))
        m_signingIn = false;
}

void LoginDlg::SetSigningIn(const QString& text, bool enable)
{
    if (m_signingIn) {
        m_statusText->setText(text);
        m_statusText->show();
        // A second line (why the link failed) makes room for itself instead of squeezing the
        // fields above it.
        if (QLayout* dialogLayout = layout(); dialogLayout && dialogLayout->hasHeightForWidth()) {
            dialogLayout->activate();
            const int needed = dialogLayout->totalHeightForWidth(width());
            if (needed > height())
                resize(width(), needed);
        }
    }
    if (!enable) {
        StartAnimation();
        m_animation->show();
        m_statusText->show();
        for (QWidget* control :
             std::initializer_list<QWidget*>{m_login, m_password, m_advanced, m_savePassword,
                                             m_autoLogon, m_forgotPassword, m_signIn})
            control->setEnabled(false);
        m_signingIn = true;
        return;
    }
    StopAnimation();
    if (!UseLdap()) {
        for (QWidget* control :
             std::initializer_list<QWidget*>{m_login, m_password, m_forgotPassword, m_savePassword})
            control->setEnabled(true);
    }
    for (QWidget* control : std::initializer_list<QWidget*>{m_advanced, m_autoLogon, m_signIn})
        control->setEnabled(true);
    m_signingIn = false;
}

void LoginDlg::StartAnimation()
{
    if (m_animating)
        return;
    m_animating = true;
    // No range: the bar runs as a busy indicator.
    m_animation->setRange(0, 0);
}

void LoginDlg::StopAnimation()
{
    m_animating = false;
    m_animation->setRange(0, 1);
    m_animation->setValue(0);
    // A stopped indicator says nothing; the status text stays to tell how it ended.
    m_animation->hide();
}

void LoginDlg::OnCancel()
{
    if (!m_signingIn) {
        CloseDialog();
        return;
    }
    SetSigningIn(QString::fromStdString(LoadResString(kCanceledTextId)), true);
    if (ProtocolPlugin* server = GetServerProtocolPlugin())
        server->Disconnect();
}

void LoginDlg::OnAdvanced()
{
    // The auto-logon box is taken by Sign In only: taken here, a login typed and never
    // signed in with would become the default profile, saved below, and the profile that
    // signed in by itself until now would not any more, nor would the box's state survive a
    // Cancel of the whole dialog.
    ControlsToProfile(false);
    // On the heap and watched: a sign-in started elsewhere (the tray menu) may end with this
    // dialog destroyed, and its children with it, while the settings are open.
    QPointer<LoginDlg> self(this);
    QPointer<ConnectionSettingsDlg> settingsDlg = new ConnectionSettingsDlg(this);
    settingsDlg->m_serverAddress = m_profile->GetServerAddress();
    settingsDlg->m_proxyEnabled = m_profile->m_proxyType == Operator::kHttpProxy;
    settingsDlg->m_proxyAddress = m_profile->GetProxyAddress();
    settingsDlg->m_proxyLogin = m_profile->m_proxyLogin;
    settingsDlg->m_proxyPassword = m_profile->m_proxyPassword;
    settingsDlg->m_ldapEnabled = UseLdap();
    const int result = settingsDlg->DoModal();
    if (!self || !settingsDlg)
        return;
    std::unique_ptr<ConnectionSettingsDlg> settings(settingsDlg.data());
    if (result != ConnectionSettingsDlg::kOkId)
        return;
    m_profile->SetServerAddress(settings->m_serverAddress);
    m_profile->m_proxyType =
        settings->m_proxyEnabled ? Operator::kHttpProxy : Operator::kDirectConnection;
    m_profile->SetProxyAddress(settings->m_proxyAddress);
    m_profile->m_proxyLogin = settings->m_proxyLogin;
    m_profile->m_proxyPassword = settings->m_proxyPassword;
    Settings().SetIntSetting("UseLDAP", settings->m_ldapEnabled ? 1 : 0, true);
    if (settings->m_ldapEnabled)
        m_profile->SetId(GetWindowsPrincipalName());
    // Its values are taken: it goes before a message can run the event loop.
    settings.reset();
    // The stored profiles only: the working copy is stored by Sign In.
    SaveProfiles(this);
    if (!self)
        return;
    // The controls show the working copy again, but a password typed and not yet stored
    // stays in its field (the copy keeps only its digest).
    const QString typedPassword = m_password->text();
    const bool savePassword = m_savePassword->isChecked();
    const bool autoLogon = m_autoLogon->isChecked();
    UpdateControls(false);
    if (!UseLdap() && !typedPassword.isEmpty() && m_password->text().isEmpty()) {
        m_password->setText(typedPassword);
        m_savePassword->setChecked(savePassword);
    }
    // The box shows what the operator chose, which Sign In takes.
    m_autoLogon->setChecked(autoLogon);
}

void LoginDlg::OnForgotPassword()
{
    OpenUrlOrShowError(WithoutSpaces(GetSessionContext().GetPasswordReminderUrl()),
                       static_cast<QWidget*>(this));
}

void LoginDlg::CloseDialog()
{
    hide();
    emit closed();
}

void LoginDlg::closeEvent(QCloseEvent* event)
{
    event->accept();
    CloseDialog();
}

void LoginDlg::resizeEvent(QResizeEvent* event)
{
    Dialog::resizeEvent(event);
    // The header band spans the whole width, whatever the dialog's size.
    m_header.Reposition();
}

void LoginDlg::reject()
{
    OnCancel();
}

void FillOperatorCombo(const OperatorStore& store, QComboBox& combo, const Operator* selected)
{
    for (const std::string& id : store.GetIds())
        combo.addItem(QString::fromStdString(id));
    combo.setCurrentIndex(
        selected ? combo.findText(QString::fromStdString(selected->GetId()), Qt::MatchExactly)
                 : -1);
}

} // namespace vexlo
