// The login dialog and its connection settings, offscreen: what the operator types becomes
// the stored and current login profile, the checks that keep a sign-in from starting, and
// the locked and unlocked states that the sign-in's progress drives.

#include "preferences/ui/login_dlg.h"

#include "controls/header_strip.h"
#include "controls/markup/markup_element.h"
#include "core/message_box.h"
#include "core/password_crypto.h"
#include "core/product_info.h"
#include "core/settings/operator_store.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/registry/registry.h"
#include "platform/ui/dialog_items.h"
#include "preferences/ui/connection_settings_dlg.h"
#include "server/session_context.h"
#include "tests/support/cut_texts.h"
#include "tests/support/failing_writes.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"
#include "tests/support/shown_captions.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexlo {
namespace {

constexpr const char* kMask = "*************";

// Settings live in the process-wide registry: keep this program's away from the user's.
[[maybe_unused]] const bool g_xdgHome = vexlo::test::UseXdgHomeForWholeRun();

class BoxRecorder final : public MessageBoxPresenter
{
public:
    int Show(const MessageBoxRequest& request) override
    {
        texts.push_back(request.text);
        return IDOK;
    }
    std::vector<std::string> texts;
};

void EmptyProfileStore()
{
    OperatorStore& store = GetOperatorStore();
    for (const std::string& id : store.GetIds())
        store.Remove(id);
    store.SetDefaultId({});
    AssignOperatorRef(nullptr, store);
}

class LoginDlgTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { vexlo::test::EnsureQApplication(); }

    void SetUp() override
    {
        EmptyProfileStore();
        Preferences& settings = GetSessionContext().settings;
        settings.SetIntSetting("AutoLogin", 0, true);
        settings.SetIntSetting("UseLDAP", 0, true);
        settings.SetAt("DefaultServerAddress", kBuiltInServerHost);
        SetMessageBoxPresenter(&m_boxes);
    }

    void TearDown() override
    {
        m_dialog.reset();
        SetMessageBoxPresenter(nullptr);
        GetSessionContext().settings.SetIntSetting("UseLDAP", 0, true);
        EmptyProfileStore();
    }

    // A stored profile that keeps the digest of its password.
    Operator* StoreProfile(const std::string& id, const std::string& password = "secret")
    {
        auto* profile = new Operator(id);
        profile->SetPassword(password, true);
        GetOperatorStore().Add(profile);
        return profile;
    }

    LoginDlg& Open(const Operator* profile = nullptr)
    {
        m_dialog = std::make_unique<LoginDlg>(profile);
        m_dialog->Show();
        return *m_dialog;
    }

    template <class T> T* Item(int id) const { return qobject_cast<T*>(m_dialog->GetDlgItem(id)); }
    QComboBox* Login() const { return Item<QComboBox>(LoginDlg::kLoginId); }
    QLineEdit* Password() const { return Item<QLineEdit>(LoginDlg::kPasswordId); }
    QCheckBox* SavePassword() const { return Item<QCheckBox>(LoginDlg::kSavePasswordId); }
    QCheckBox* AutoLogon() const { return Item<QCheckBox>(LoginDlg::kAutoLogonId); }
    QLabel* StatusText() const { return Item<QLabel>(LoginDlg::kStatusTextId); }
    QPushButton* Button(int id) const { return Item<QPushButton>(id); }

    // Types the login a character at a time, as the operator does.
    void TypeLogin(const QString& text)
    {
        Login()->setEditText(QString());
        for (const QChar c : text)
            Login()->lineEdit()->insert(QString(c));
    }

    // The inputs that a sign-in in progress locks.
    std::vector<QWidget*> Inputs() const
    {
        std::vector<QWidget*> inputs;
        for (int id : {LoginDlg::kLoginId, LoginDlg::kPasswordId, LoginDlg::kAdvancedId,
                       LoginDlg::kSavePasswordId, LoginDlg::kAutoLogonId,
                       LoginDlg::kForgotPasswordId, LoginDlg::kSignInId})
            inputs.push_back(m_dialog->GetDlgItem(id));
        return inputs;
    }

    // Answers the modal dialog that `open` brings up with `answer`, once it is up.
    static void AnswerModal(const std::function<void()>& open,
                            const std::function<void(ConnectionSettingsDlg&)>& answer)
    {
        bool answered = false;
        std::function<void()> poll;
        poll = [&] {
            auto* modal = qobject_cast<ConnectionSettingsDlg*>(QApplication::activeModalWidget());
            if (!modal) {
                QTimer::singleShot(10, poll);
                return;
            }
            answered = true;
            answer(*modal);
        };
        QTimer::singleShot(0, poll);
        open();
        EXPECT_TRUE(answered);
    }

    BoxRecorder m_boxes;
    std::unique_ptr<LoginDlg> m_dialog;
};

TEST_F(LoginDlgTest, OpensForTheDefaultProfileWithItsPasswordMasked)
{
    Operator* anna = StoreProfile("anna@example.com");
    StoreProfile("bob@example.com");
    LoginDlg& dialog = Open(anna);
    EXPECT_EQ(dialog.windowTitle(), QString::fromStdString(GetProductName()));
    EXPECT_EQ(Login()->currentText(), QStringLiteral("anna@example.com"));
    ASSERT_EQ(Login()->count(), 2);
    EXPECT_EQ(Login()->itemText(1), QStringLiteral("bob@example.com"));
    EXPECT_EQ(Password()->text(), QString::fromLatin1(kMask));
    EXPECT_EQ(Password()->maxLength(), LoginDlg::kMaxTextLength);
    EXPECT_EQ(Login()->lineEdit()->maxLength(), LoginDlg::kMaxTextLength);
    EXPECT_TRUE(SavePassword()->isChecked());
    EXPECT_TRUE(Button(LoginDlg::kSignInId)->isDefault());
    EXPECT_FALSE(StatusText()->isVisible());
    EXPECT_FALSE(Item<QProgressBar>(LoginDlg::kAnimationId)->isVisible());
    EXPECT_EQ(platform::ui::GetDlgItemText(&dialog, LoginDlg::kTitleId),
              QStringLiteral("User login"));
}

// The connection settings' captions read in the operator's language.
TEST_F(LoginDlgTest, ConnectionSettingsCaptionsComeInTheLoadedLanguage)
{
    test::ExpectCaptionsFollowTheLanguage(
        [] {
            ConnectionSettingsDlg settings;
            settings.show();
            return test::ShownCaptions(settings);
        },
        {{61807, "Server address:"},
         {61808, "Server"},
         {61809, "Proxy"},
         {61810, "Advanced authorization"}});
}

TEST_F(LoginDlgTest, ShowsItsWholeTextsAtTheDesktopFontAndALargerOne)
{
    for (const int pointSize : {0, 14}) {
        std::optional<test::LargerFont> font;
        if (pointSize != 0)
            font.emplace(pointSize);
        LoginDlg& dialog = Open(StoreProfile("anna@example.com"));
        QApplication::processEvents();
        for (const std::string& cut : test::CutTexts(dialog))
            ADD_FAILURE() << pointSize << " pt: " << cut;
        EXPECT_TRUE(test::FitsSmallScreen(dialog)) << pointSize;
        m_dialog.reset();
    }
}

TEST_F(LoginDlgTest, TypingALoginFollowsTheStoredProfileOrStartsANewOne)
{
    StoreProfile("anna@example.com");
    Operator* bob = StoreProfile("bob@example.com");
    bob->m_savePassword = false;
    GetOperatorStore().SetDefaultId("anna@example.com");
    GetSessionContext().settings.SetIntSetting("AutoLogin", 1, false);
    Open();

    TypeLogin(QStringLiteral("Anna@Example.com"));
    EXPECT_EQ(Password()->text(), QString::fromLatin1(kMask));
    EXPECT_TRUE(SavePassword()->isChecked());
    EXPECT_TRUE(AutoLogon()->isChecked()); // the default profile with "AutoLogin" on

    TypeLogin(QStringLiteral("bob@example.com"));
    EXPECT_EQ(Password()->text(), QString()); // it keeps no password
    EXPECT_FALSE(SavePassword()->isChecked());
    EXPECT_FALSE(AutoLogon()->isChecked()); // not the default

    TypeLogin(QStringLiteral("carol@example.com"));
    EXPECT_EQ(Password()->text(), QString());
    EXPECT_FALSE(SavePassword()->isChecked());
    EXPECT_TRUE(AutoLogon()->isChecked());
    EXPECT_EQ(m_dialog->GetWorkingProfile().GetPassword(), "");
}

// What the operator typed and what happens when Sign In is pressed: a failed check leaves
// the dialog idle and stores nothing.
TEST_F(LoginDlgTest, SignInChecksTheLoginAndThePasswordFirst)
{
    const struct
    {
        const char* login;
        const char* password;
        const char* storedId; // null: refused
        bool loginMarked;
        bool passwordMarked;
        bool invalidEmailBox;
    } cases[] = {
        {"", "pw", nullptr, true, false, false},
        {"  ^ ", "pw", nullptr, true, false, false},
        {"not an address", "pw", nullptr, false, false, true},
        {"new@example.com", "", nullptr, false, true, false},
        {"new@example.com", "^^", nullptr, false, true, false},
        {"  New@Example.COM ", "pw", "new@example.com", false, false, false},
        {"0123456", "pw", "0123456", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.login);
        EmptyProfileStore();
        m_boxes.texts.clear();
        Open();
        TypeLogin(QString::fromUtf8(c.login));
        Password()->setText(QString::fromUtf8(c.password));
        SavePassword()->setChecked(true); // a new login starts without it
        Button(LoginDlg::kSignInId)->click();

        EXPECT_EQ(m_dialog->HasErrorMark(Login()), c.loginMarked);
        EXPECT_EQ(m_dialog->HasErrorMark(Password()), c.passwordMarked);
        EXPECT_EQ(m_boxes.texts, c.invalidEmailBox
                                     ? std::vector<std::string>{"Invalid e-mail address."}
                                     : std::vector<std::string>{});
        // Without a server plug-in nothing reports progress: the dialog stays idle.
        EXPECT_FALSE(m_dialog->IsSigningIn());
        for (QWidget* input : Inputs())
            EXPECT_TRUE(input->isEnabled());
        const Operator* current = GetOperatorStore().GetCurrent();
        if (!c.storedId) {
            EXPECT_EQ(current, nullptr);
            EXPECT_TRUE(GetOperatorStore().GetIds().empty());
            continue;
        }
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current->GetId(), c.storedId);
        EXPECT_EQ(current->GetPassword(), GetMd5String("pw"));
        EXPECT_EQ(Login()->currentText(), QString::fromUtf8(c.storedId));
        // Stored at once, with the password's digest.
        const platform::Registry& registry = GetSessionContext().settings.GetRegistry();
        EXPECT_EQ(registry.GetString("Operator_0", "ID"), c.storedId);
        EXPECT_EQ(registry.GetString("Operator_0", "Password"), GetMd5String("pw"));
    }
}

TEST_F(LoginDlgTest, EnterInTheFieldsSignsIn)
{
    for (const bool inPassword : {false, true}) {
        SCOPED_TRACE(inPassword ? "password" : "login");
        EmptyProfileStore();
        Open();
        TypeLogin(QStringLiteral("anna@example.com"));
        Password()->setText(QStringLiteral("pw"));
        QWidget* field = inPassword ? static_cast<QWidget*>(Password()) : Login()->lineEdit();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(field, &enter);
        const Operator* current = GetOperatorStore().GetCurrent();
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current->GetId(), "anna@example.com");
        // A typed login does not join the list of stored ones.
        EXPECT_EQ(Login()->count(), 0);
    }
}

TEST_F(LoginDlgTest, MaskedPasswordKeepsTheStoredDigest)
{
    StoreProfile("anna@example.com", "secret")->m_status = kStatusAway;
    Open();
    TypeLogin(QStringLiteral("anna@example.com"));
    ASSERT_EQ(Password()->text(), QString::fromLatin1(kMask));
    Button(LoginDlg::kSignInId)->click();
    const Operator* current = GetOperatorStore().GetCurrent();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->GetPassword(), GetMd5String("secret"));
    EXPECT_EQ(current->m_status, kStatusAway);

    // A password typed over the mask replaces it.
    Password()->setText(QStringLiteral("changed"));
    Button(LoginDlg::kSignInId)->click();
    EXPECT_EQ(GetOperatorStore().GetCurrent()->GetPassword(), GetMd5String("changed"));
}

// On the first start the operator may tick "Save password" before typing his login: the
// typing keeps it, and the password is saved for the next start.
TEST_F(LoginDlgTest, SavePasswordTickedBeforeANewLoginIsTypedStays)
{
    Open();
    SavePassword()->setChecked(true);
    for (const char* typed : {"a", "an", "anna@", "anna@example.com"})
        TypeLogin(QString::fromLatin1(typed));
    EXPECT_TRUE(SavePassword()->isChecked());
    Password()->setText(QStringLiteral("pw"));
    Button(LoginDlg::kSignInId)->click();
    const Operator* current = GetOperatorStore().GetCurrent();
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(current->m_savePassword);
    EXPECT_EQ(current->GetPassword(), GetMd5String("pw"));
}

TEST_F(LoginDlgTest, PasswordOfANewLoginIsKeptForTheSessionOnlyUnlessSaved)
{
    Open();
    TypeLogin(QStringLiteral("anna@example.com"));
    // The first start's choice stays while the login is typed; here the operator unticks it.
    EXPECT_TRUE(SavePassword()->isChecked());
    SavePassword()->setChecked(false);
    Password()->setText(QStringLiteral("pw"));
    Button(LoginDlg::kSignInId)->click();
    const Operator* current = GetOperatorStore().GetCurrent();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->GetPassword(), GetMd5String("pw"));
    EXPECT_FALSE(current->m_savePassword);
    EXPECT_EQ(GetSessionContext().settings.GetRegistry().GetString("Operator_0", "Password"), "");
}

TEST_F(LoginDlgTest, AutoLogonMakesTheLoginTheDefaultAndIsStoredAtOnce)
{
    StoreProfile("anna@example.com");
    Open();
    TypeLogin(QStringLiteral("bob@example.com"));
    Password()->setText(QStringLiteral("pw"));
    ASSERT_TRUE(AutoLogon()->isChecked()); // a new login starts with it on
    Button(LoginDlg::kSignInId)->click();

    EXPECT_EQ(GetOperatorStore().GetDefaultId(), "bob@example.com");
    const platform::Registry& registry = GetSessionContext().settings.GetRegistry();
    EXPECT_EQ(registry.GetString("Settings", "AutoLogin"), "1");
    EXPECT_EQ(registry.GetString("Operators", "DefaultOperator"), "bob@example.com");

    AutoLogon()->setChecked(false);
    Button(LoginDlg::kSignInId)->click();
    EXPECT_EQ(registry.GetString("Settings", "AutoLogin"), "0");
    EXPECT_EQ(GetOperatorStore().GetDefaultId(), "bob@example.com");
}

TEST_F(LoginDlgTest, ProgressLocksTheInputsAndTheEndUnlocksThem)
{
    Open();
    TypeLogin(QStringLiteral("anna@example.com"));
    // Not signing in: the text is not shown, but the inputs still lock.
    m_dialog->SetSigningIn(QStringLiteral("Connecting..."), false);
    EXPECT_EQ(StatusText()->text(), QString());
    EXPECT_TRUE(m_dialog->IsSigningIn());
    EXPECT_TRUE(m_dialog->IsAnimating());
    EXPECT_TRUE(Item<QProgressBar>(LoginDlg::kAnimationId)->isVisible());
    for (QWidget* input : Inputs())
        EXPECT_FALSE(input->isEnabled()) << platform::ui::GetDlgCtrlID(input);
    EXPECT_TRUE(Button(LoginDlg::kCancelId)->isEnabled());

    m_dialog->SetSigningIn(QStringLiteral("Logging in..."), false);
    EXPECT_EQ(StatusText()->text(), QStringLiteral("Logging in..."));
    EXPECT_TRUE(StatusText()->isVisible());

    m_dialog->SetSigningIn(QString::fromStdString(LoadResString(10)), true);
    EXPECT_EQ(StatusText()->text(), QString::fromStdString(LoadResString(10)));
    EXPECT_TRUE(StatusText()->isVisible());
    EXPECT_FALSE(m_dialog->IsSigningIn());
    EXPECT_FALSE(m_dialog->IsAnimating());
    for (QWidget* input : Inputs())
        EXPECT_TRUE(input->isEnabled()) << platform::ui::GetDlgCtrlID(input);

    // Once idle, later progress texts are not written.
    m_dialog->SetSigningIn(QStringLiteral("Disconnected"), true);
    EXPECT_EQ(StatusText()->text(), QString::fromStdString(LoadResString(10)));
}

TEST_F(LoginDlgTest, DomainSignInKeepsLoginAndPasswordLockedAfterAFailure)
{
    GetSessionContext().settings.SetIntSetting("UseLDAP", 1, false);
    Open();
    EXPECT_FALSE(Login()->isEnabled());
    EXPECT_FALSE(Password()->isEnabled());
    EXPECT_FALSE(SavePassword()->isEnabled());
    EXPECT_EQ(Login()->count(), 1);
    m_dialog->SetSigningIn(QStringLiteral("Connecting..."), false);
    m_dialog->SetSigningIn(QStringLiteral("Authorization error"), true);
    EXPECT_FALSE(Login()->isEnabled());
    EXPECT_FALSE(Password()->isEnabled());
    EXPECT_FALSE(SavePassword()->isEnabled());
    EXPECT_TRUE(Button(LoginDlg::kSignInId)->isEnabled());
    EXPECT_TRUE(Button(LoginDlg::kAdvancedId)->isEnabled());
}

TEST_F(LoginDlgTest, CancelStopsASignInAndOtherwiseClosesTheDialog)
{
    Open();
    int closed = 0;
    QObject::connect(m_dialog.get(), &LoginDlg::closed, [&closed] { ++closed; });
    TypeLogin(QStringLiteral("anna@example.com"));
    Password()->setText(QStringLiteral("pw"));
    Button(LoginDlg::kSignInId)->click();
    m_dialog->SetSigningIn(QStringLiteral("Connecting..."), false);

    Button(LoginDlg::kCancelId)->click();
    EXPECT_EQ(StatusText()->text(), QStringLiteral("Operation canceled"));
    EXPECT_FALSE(m_dialog->IsSigningIn());
    EXPECT_TRUE(Login()->isEnabled());
    EXPECT_TRUE(m_dialog->isVisible());
    EXPECT_EQ(closed, 0);

    Button(LoginDlg::kCancelId)->click();
    EXPECT_FALSE(m_dialog->isVisible());
    EXPECT_EQ(closed, 1);

    // The close box closes it too, also while signing in.
    m_dialog->Show();
    m_dialog->SetSigningIn(QStringLiteral("Connecting..."), false);
    m_dialog->close();
    EXPECT_FALSE(m_dialog->isVisible());
    EXPECT_EQ(closed, 2);
}

TEST_F(LoginDlgTest, AdvancedSettingsChangeTheWorkingProfileOnlyOnOk)
{
    Open();
    TypeLogin(QStringLiteral("anna@example.com"));
    Password()->setText(QStringLiteral("pw"));
    SavePassword()->setChecked(true);
    AnswerModal(
        [this] { Button(LoginDlg::kAdvancedId)->click(); },
        [](ConnectionSettingsDlg& settings) {
            EXPECT_EQ(
                platform::ui::GetDlgItemText(&settings, ConnectionSettingsDlg::kServerAddressId),
                QStringLiteral("localhost:443"));
            auto* proxy = qobject_cast<QCheckBox*>(
                settings.GetDlgItem(ConnectionSettingsDlg::kProxyEnabledId));
            EXPECT_FALSE(settings.GetDlgItem(ConnectionSettingsDlg::kProxyAddressId)->isEnabled());
            proxy->click();
            for (int id :
                 {ConnectionSettingsDlg::kProxyAddressId,
                  ConnectionSettingsDlg::kProxyAddressLabelId, ConnectionSettingsDlg::kProxyLoginId,
                  ConnectionSettingsDlg::kProxyPasswordId})
                EXPECT_TRUE(settings.GetDlgItem(id)->isEnabled()) << id;
            platform::ui::SetDlgItemText(&settings, ConnectionSettingsDlg::kServerAddressId,
                                         QStringLiteral("chat.example.com:4443"));
            platform::ui::SetDlgItemText(&settings, ConnectionSettingsDlg::kProxyAddressId,
                                         QStringLiteral("proxy.example.com:3128"));
            platform::ui::SetDlgItemText(&settings, ConnectionSettingsDlg::kProxyLoginId,
                                         QStringLiteral("pl"));
            platform::ui::SetDlgItemText(&settings, ConnectionSettingsDlg::kProxyPasswordId,
                                         QStringLiteral("pp"));
            qobject_cast<QPushButton*>(settings.GetDlgItem(ConnectionSettingsDlg::kOkId))->click();
        });
    const Operator& working = m_dialog->GetWorkingProfile();
    EXPECT_EQ(working.GetServerAddress(), "chat.example.com:4443");
    EXPECT_EQ(working.m_proxyType, Operator::kHttpProxy);
    EXPECT_EQ(working.GetProxyAddress(), "proxy.example.com:3128");
    EXPECT_EQ(working.m_proxyLogin, "pl");
    EXPECT_EQ(working.m_proxyPassword, "pp");
    // The typed password went into the working copy, and shows masked now.
    EXPECT_EQ(working.GetPassword(), GetMd5String("pw"));
    EXPECT_EQ(Password()->text(), QString::fromLatin1(kMask));
    // The working copy is stored by Sign In only.
    EXPECT_TRUE(GetOperatorStore().GetIds().empty());

    AnswerModal([this] { Button(LoginDlg::kAdvancedId)->click(); },
                [](ConnectionSettingsDlg& settings) {
                    platform::ui::SetDlgItemText(&settings, ConnectionSettingsDlg::kServerAddressId,
                                                 QStringLiteral("other.example.com"));
                    qobject_cast<QPushButton*>(
                        settings.GetDlgItem(ConnectionSettingsDlg::kCancelId))
                        ->click();
                });
    EXPECT_EQ(m_dialog->GetWorkingProfile().GetServerAddress(), "chat.example.com:4443");

    Button(LoginDlg::kSignInId)->click();
    const Operator* stored = GetOperatorStore().GetCurrent();
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetServerAddress(), "chat.example.com:4443");
    EXPECT_EQ(stored->GetProxyAddress(), "proxy.example.com:3128");
}

// A server and proxy chosen in "Advanced" before the login is typed stay with the new login,
// and "Advanced" keeps a password typed for a new login in its field.
TEST_F(LoginDlgTest, ANewLoginKeepsItsAdvancedSettingsAndItsTypedPassword)
{
    Open();
    const auto chooseProxy = [this] {
        AnswerModal(
            [this] { Button(LoginDlg::kAdvancedId)->click(); },
            [](ConnectionSettingsDlg& settings) {
                qobject_cast<QCheckBox*>(
                    settings.GetDlgItem(ConnectionSettingsDlg::kProxyEnabledId))
                    ->setChecked(true);
                platform::ui::SetDlgItemText(&settings, ConnectionSettingsDlg::kServerAddressId,
                                             QStringLiteral("chat.example.com:4443"));
                platform::ui::SetDlgItemText(&settings, ConnectionSettingsDlg::kProxyAddressId,
                                             QStringLiteral("proxy.example.com:3128"));
                qobject_cast<QPushButton*>(settings.GetDlgItem(ConnectionSettingsDlg::kOkId))
                    ->click();
            });
    };
    chooseProxy();
    TypeLogin(QStringLiteral("new@example.com"));
    const Operator& working = m_dialog->GetWorkingProfile();
    EXPECT_EQ(working.GetServerAddress(), "chat.example.com:4443");
    EXPECT_EQ(working.m_proxyType, Operator::kHttpProxy);
    EXPECT_EQ(working.GetProxyAddress(), "proxy.example.com:3128");

    // The password is typed, not to be saved; "Advanced" and OK leave it in its field.
    Password()->setText(QStringLiteral("secret"));
    SavePassword()->setChecked(false);
    AnswerModal(
        [this] { Button(LoginDlg::kAdvancedId)->click(); },
        [](ConnectionSettingsDlg& settings) {
            qobject_cast<QPushButton*>(settings.GetDlgItem(ConnectionSettingsDlg::kOkId))->click();
        });
    EXPECT_EQ(Password()->text(), QStringLiteral("secret"));
    EXPECT_FALSE(SavePassword()->isChecked());

    Button(LoginDlg::kSignInId)->click();
    const Operator* stored = GetOperatorStore().GetCurrent();
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetId(), "new@example.com");
    EXPECT_EQ(stored->GetPassword(), GetMd5String("secret"));
    EXPECT_EQ(stored->GetServerAddress(), "chat.example.com:4443");
    EXPECT_EQ(stored->GetProxyAddress(), "proxy.example.com:3128");
}

// "Advanced" before Sign In leaves the auto sign-in as it was: a login typed and never signed
// in with does not become the default profile, and an unticked box is not stored until the
// operator signs in, whether the settings are taken or cancelled.
TEST_F(LoginDlgTest, AdvancedLeavesTheAutomaticSignInToSignIn)
{
    Preferences& settings = GetSessionContext().settings;
    const platform::Registry& registry = settings.GetRegistry();
    Operator* anna = StoreProfile("anna@example.com");
    GetOperatorStore().SetDefaultId("anna@example.com");
    settings.SetIntSetting("AutoLogin", 1, true);
    GetOperatorStore().Save(settings.GetRegistry());

    struct Step
    {
        const char* login;
        bool autoLogon;
        int answer;
    };
    const Step steps[] = {
        {"bob@example.com", true, ConnectionSettingsDlg::kOkId},
        {"bob@example.com", true, ConnectionSettingsDlg::kCancelId},
        {"anna@example.com", false, ConnectionSettingsDlg::kOkId},
        {"anna@example.com", false, ConnectionSettingsDlg::kCancelId},
    };
    Open(anna);
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.login) + (step.autoLogon ? " ticked" : " unticked") +
                     (step.answer == ConnectionSettingsDlg::kOkId ? " OK" : " Cancel"));
        TypeLogin(QString::fromLatin1(step.login));
        AutoLogon()->setChecked(step.autoLogon);
        AnswerModal([this] { Button(LoginDlg::kAdvancedId)->click(); },
                    [&step](ConnectionSettingsDlg& dialog) {
                        qobject_cast<QPushButton*>(dialog.GetDlgItem(step.answer))->click();
                    });
        EXPECT_EQ(AutoLogon()->isChecked(), step.autoLogon);
        EXPECT_EQ(GetOperatorStore().GetDefaultId(), "anna@example.com");
        EXPECT_EQ(registry.GetString("Operators", "DefaultOperator"), "anna@example.com");
        EXPECT_TRUE(settings.GetBoolSetting("AutoLogin"));
        EXPECT_EQ(registry.GetString("Settings", "AutoLogin"), "1");
    }
    Button(LoginDlg::kCancelId)->click();
    EXPECT_EQ(GetOperatorStore().GetDefaultId(), "anna@example.com");
    EXPECT_EQ(registry.GetString("Settings", "AutoLogin"), "1");
}

// A port read from a damaged settings file is none (0): Sign In names the address to correct
// instead of connecting to a port that was never written, and starts nothing. The proxy's
// host comes from the same file.
TEST_F(LoginDlgTest, SignInRefusesAStoredAddressWithoutAPort)
{
    const auto refused = [this](Operator* stored, const std::string& address,
                                std::uint32_t told = 61653) {
        m_boxes.texts.clear();
        Open(stored);
        ASSERT_EQ(Password()->text(), QString::fromLatin1(kMask));
        Button(LoginDlg::kSignInId)->click();
        ASSERT_EQ(m_boxes.texts.size(), 1u);
        EXPECT_EQ(m_boxes.texts[0], FormatResString(told, IsolateText(address)));
        // The address as it is, not filled in or cut.
        EXPECT_NE(test::WithoutIsolates(m_boxes.texts[0]).find(address), std::string::npos);
        EXPECT_EQ(GetOperatorStore().GetCurrent(), nullptr);
        EXPECT_FALSE(m_dialog->IsSigningIn());
        EXPECT_TRUE(Button(LoginDlg::kSignInId)->isEnabled());
    };
    {
        SCOPED_TRACE("server");
        Operator* anna = StoreProfile("anna@example.com");
        anna->SetServerAddress("chat.example.com:4294967297");
        refused(anna, "chat.example.com:0");
    }
    // An IPv6 address from the settings file is told as one, not as a port to correct.
    const struct
    {
        const char* server;
        const char* proxyHost; // null: no proxy
        const char* told;
    } ipv6[] = {
        {"::1:4443", nullptr, "::1:4443"},
        {"[::1]:4443", nullptr, "::1:4443"},
        {"2001:db8::7", nullptr, "2001:db8::7:443"},
        {"chat.example.com:4443", "::1", "::1:3128"},
    };
    for (const auto& c : ipv6) {
        SCOPED_TRACE(c.server);
        Operator* carol = StoreProfile("carol@example.com");
        carol->SetServerAddress(c.server);
        if (c.proxyHost) {
            carol->m_proxyType = Operator::kHttpProxy;
            carol->m_proxyHost = c.proxyHost;
            carol->m_proxyPort = 3128;
        }
        refused(carol, c.told, 61502);
        GetOperatorStore().Remove("carol@example.com");
    }
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        Operator* bob = StoreProfile("bob@example.com");
        bob->m_proxyType = Operator::kHttpProxy;
        bob->m_proxyHost = row.text;
        bob->m_proxyPort = 0;
        refused(bob, row.text + ":0");
        GetOperatorStore().Remove("bob@example.com");
    }
}

// The header band's text is never cut, for either product's name (the longer one is
// shown after a sign-out from an account that is not in communicator mode).
TEST_F(LoginDlgTest, TheHeaderFitsItsText)
{
    for (const char* communicator : {"1", "0"}) {
        SCOPED_TRACE(communicator);
        GetSessionContext().settings.SetAt("Communicator", communicator);
        LoginDlg& dialog = Open();
        // The window follows its layout as the event loop runs.
        QApplication::processEvents();
        auto* header = dialog.findChild<HeaderCtrl*>();
        ASSERT_NE(header, nullptr);
        ASSERT_NE(header->GetRoot(), nullptr);
        header->GetRoot()->Measure({1 << 20, kHeaderHeight});
        const int wanted = header->GetRoot()->GetDesiredSize().width;
        EXPECT_GT(wanted, 0);
        EXPECT_GE(dialog.width(), wanted);
        EXPECT_GE(header->width(), wanted);
        m_dialog.reset();
    }
    GetSessionContext().settings.SetAt("Communicator", "1");
}

TEST_F(LoginDlgTest, SetDefaultPutsTheDefaultServerBackAndTurnsTheRestOff)
{
    const struct
    {
        const char* setting;
        const char* shown;
    } cases[] = {{"", "localhost"}, {"chat.example.com:4443", "chat.example.com:4443"}};
    for (const auto& c : cases) {
        GetSessionContext().settings.SetAt("DefaultServerAddress", c.setting);
        ConnectionSettingsDlg settings;
        settings.m_serverAddress = "elsewhere.example.com";
        settings.m_proxyEnabled = true;
        settings.m_proxyAddress = "proxy:1";
        settings.m_proxyLogin = "pl";
        settings.m_ldapEnabled = true;
        settings.show();
        qobject_cast<QPushButton*>(settings.GetDlgItem(ConnectionSettingsDlg::kSetDefaultId))
            ->click();
        EXPECT_EQ(platform::ui::GetDlgItemText(&settings, ConnectionSettingsDlg::kServerAddressId),
                  QString::fromUtf8(c.shown));
        EXPECT_FALSE(
            qobject_cast<QCheckBox*>(settings.GetDlgItem(ConnectionSettingsDlg::kProxyEnabledId))
                ->isChecked());
        EXPECT_FALSE(settings.GetDlgItem(ConnectionSettingsDlg::kProxyLoginId)->isEnabled());
        EXPECT_EQ(platform::ui::GetDlgItemText(&settings, ConnectionSettingsDlg::kProxyLoginId),
                  QString());
        EXPECT_FALSE(
            qobject_cast<QCheckBox*>(settings.GetDlgItem(ConnectionSettingsDlg::kLdapEnabledId))
                ->isChecked());
    }
}

// A port the profile would read as 0 reaches no server: OK says so in the dialog, which
// stays with what was typed; a usable address (or a proxy address while the proxy is off,
// as its field cannot be edited then) closes it with the values taken.
TEST_F(LoginDlgTest, AdvancedSettingsRefuseAPortThatCannotBeStored)
{
    const struct
    {
        const char* server;
        bool proxy;
        const char* proxyAddress;
        const char* refused; // the address the operator is told of; null: taken
        std::uint32_t told = 61653;
    } cases[] = {
        {"chat.example.com", true, "proxy.example.com", nullptr},
        {"chat.example.com:4443", true, "proxy.example.com:3128", nullptr},
        {"chat.example.com: 65535 ", false, "", nullptr},
        {"chat.example.com:", false, "", nullptr},
        {"chat.example.com", false, "proxy.example.com:x", nullptr},
        {"chat.example.com:abc", false, "", "chat.example.com:abc"},
        {"chat.example.com:0", false, "", "chat.example.com:0"},
        {"chat.example.com:65536", false, "", "chat.example.com:65536"},
        {"chat.example.com:4294967739", false, "", "chat.example.com:4294967739"},
        {"chat.example.com:443:1", false, "", "chat.example.com:443:1"},
        {"chat.example.com:-443", false, "", "chat.example.com:-443"},
        {":4443", false, "", ":4443"},
        {"chat.example.com", true, "proxy.example.com:x", "proxy.example.com:x"},
        {"chat.example.com", true, "proxy.example.com:99999", "proxy.example.com:99999"},
        // An IPv6 address has a port that may well be right: it is told what is wrong.
        {"[::1]:4443", false, "", "[::1]:4443", 61502},
        {" ::1 ", false, "", " ::1 ", 61502},
        {"[fe80::1%eth0]", false, "", "[fe80::1%eth0]", 61502},
        {"2001:DB8::7", false, "", "2001:DB8::7", 61502},
        {"chat.example.com", true, "::ffff:10.0.0.1", "::ffff:10.0.0.1", 61502},
        {"2001:db8:0:0:0:0:0:7:4443", false, "", "2001:db8:0:0:0:0:0:7:4443", 61502},
        // With a colon and no port after it, or blanks around the port, as a name may be typed.
        {"2001:db8::7:", false, "", "2001:db8::7:", 61502},
        {"chat.example.com", true, "::1 : 3128", "::1 : 3128", 61502},
        // A short name made of hex letters, typed with a colon too many, is no IPv6
        // address: told it is one, the operator would drop a name that is right.
        {"cafe:8080:", false, "", "cafe:8080:"},
        {"beef:443:443", false, "", "beef:443:443"},
        {":::", false, "", ":::"},
        {"chat.example.com", true, "dead:3128:", "dead:3128:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.server) + " / " + c.proxyAddress);
        m_boxes.texts.clear();
        ConnectionSettingsDlg settings;
        settings.m_serverAddress = "before.example.com:443";
        settings.show();
        qobject_cast<QCheckBox*>(settings.GetDlgItem(ConnectionSettingsDlg::kProxyEnabledId))
            ->setChecked(c.proxy);
        settings.ApplyProxyRule();
        platform::ui::SetDlgItemText(&settings, ConnectionSettingsDlg::kServerAddressId,
                                     QString::fromUtf8(c.server));
        platform::ui::SetDlgItemText(&settings, ConnectionSettingsDlg::kProxyAddressId,
                                     QString::fromUtf8(c.proxyAddress));
        qobject_cast<QPushButton*>(settings.GetDlgItem(ConnectionSettingsDlg::kOkId))->click();
        if (!c.refused) {
            EXPECT_TRUE(m_boxes.texts.empty());
            EXPECT_EQ(settings.m_serverAddress, c.server);
            EXPECT_FALSE(settings.isVisible());
            continue;
        }
        ASSERT_EQ(m_boxes.texts.size(), 1u);
        EXPECT_EQ(m_boxes.texts[0], FormatResString(c.told, IsolateText(c.refused)));
        EXPECT_TRUE(settings.isVisible());
        EXPECT_EQ(settings.m_serverAddress, "before.example.com:443") << "nothing taken";
        EXPECT_EQ(platform::ui::GetDlgItemText(&settings, ConnectionSettingsDlg::kServerAddressId),
                  QString::fromUtf8(c.server));
    }
}

// A settings file that cannot be written (a read-only folder, a full disk) keeps the login
// profile for this run only: the operator is told, over the dialog, both when "Advanced"
// stores the profiles and when Sign In does; the sign-in goes on with the profile.
class LoginDlgSaveFailureTest : public LoginDlgTest,
                                public ::testing::WithParamInterface<test::WriteFailure>
{
};

TEST_P(LoginDlgSaveFailureTest, AProfileThatIsNotStoredIsSaidSo)
{
    const std::string path = GetSessionContext().settings.GetRegistry().FilePath();
    const std::string told = FormatResString(61349, IsolateText(path));
    // A login no other case stores, so that the file tells whether it was written.
    const std::string login =
        QString::fromLatin1(test::WriteFailureName(GetParam())).toLower().toStdString() +
        "@example.com";
    const auto inFile = [&path] {
        return platform::Registry(path).GetString("Operator_0", "ID", "<none>");
    };
    Open();
    TypeLogin(QString::fromStdString(login));
    Password()->setText(QStringLiteral("pw"));
    SavePassword()->setChecked(true);
    {
        test::FailingWrites failing(GetParam(), std::filesystem::path(path).parent_path(), 16);
        if (!failing.Applies())
            GTEST_SKIP() << "writes into a read-only folder succeed for this user";
        AnswerModal([this] { Button(LoginDlg::kAdvancedId)->click(); },
                    [](ConnectionSettingsDlg& settings) {
                        qobject_cast<QPushButton*>(
                            settings.GetDlgItem(ConnectionSettingsDlg::kOkId))
                            ->click();
                    });
        EXPECT_EQ(m_boxes.texts, std::vector<std::string>{told});

        m_boxes.texts.clear();
        Button(LoginDlg::kSignInId)->click();
        EXPECT_EQ(m_boxes.texts, std::vector<std::string>{told});
        const Operator* current = GetOperatorStore().GetCurrent();
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current->GetId(), login);
        EXPECT_NE(inFile(), login);
    }
    // What was left goes with the next write that works.
    GetSessionContext().settings.GetRegistry().SetString("Settings", "Unrelated", "1");
    GetSessionContext().settings.GetRegistry().DeleteValue("Settings", "Unrelated");
    EXPECT_EQ(inFile(), login);
}

INSTANTIATE_TEST_SUITE_P(Failures, LoginDlgSaveFailureTest,
                         ::testing::Values(test::WriteFailure::ReadOnlyFolder,
                                           test::WriteFailure::FullDisk),
                         [](const ::testing::TestParamInfo<test::WriteFailure>& info) {
                             return std::string(test::WriteFailureName(info.param));
                         });

// A newer version of the program took the settings file over: Sign In goes on with the
// profile for this run and leaves that version's file as it wrote it. The operator hears why
// at close; a box over the dialog telling them to check the disk would be untrue.
TEST_F(LoginDlgTest, AFileOfANewerVersionIsLeftAloneAndTheSignInGoesOn)
{
    const std::string path = GetSessionContext().settings.GetRegistry().FilePath();
    GetSessionContext().settings.GetRegistry().SetString("Settings", "Unrelated", "1");
    const std::string newer = R"({"version":2,"keys":{"Operators":{"values":{}}}})";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << newer;

    Open();
    TypeLogin(QStringLiteral("newer@example.com"));
    Password()->setText(QStringLiteral("pw"));
    SavePassword()->setChecked(true);
    Button(LoginDlg::kSignInId)->click();

    EXPECT_TRUE(m_boxes.texts.empty()) << m_boxes.texts[0];
    const Operator* current = GetOperatorStore().GetCurrent();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->GetId(), "newer@example.com");
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              newer);

    // This version's file back, for whatever runs next in this process.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << R"({"version":1})";
    EXPECT_TRUE(GetSessionContext().settings.GetRegistry().Flush());
}

// For review: the dialog idle and while signing in.
// Placed from stored settings, or over an owner window that sits far outside every screen
// (a place another instance stored on another display), the dialog still opens on the
// screen; without either it opens where Qt puts it.
TEST_F(LoginDlgTest, OpensOnTheScreenWhereverItWasPlaced)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();

    struct Case
    {
        const char* name;
        QPoint dialogAt;      // (0, 0): not placed
        QPoint ownerAt;       // (0, 0): no owner
    };
    const Case cases[] = {
        {"placed far right and below", QPoint(area.right() + 50000, area.bottom() + 40000), {}},
        {"placed far left and above", QPoint(-60000, -60000), {}},
        {"owner far outside", {}, QPoint(-30000, 25000)},
        {"the default", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> owner;
        if (!c.ownerAt.isNull()) {
            owner = std::make_unique<QWidget>();
            owner->setGeometry(QRect(c.ownerAt, QSize(800, 600)));
            owner->show();
        }
        auto dialog = std::make_unique<LoginDlg>(nullptr, owner.get());
        if (!c.dialogAt.isNull())
            dialog->move(c.dialogAt);
        dialog->Show();
        ASSERT_TRUE(test::RunQtUntil([&] { return dialog->isVisible(); }));
        EXPECT_TRUE(area.intersects(dialog->frameGeometry()));
        EXPECT_TRUE(area.contains(dialog->frameGeometry().topLeft()))
            << dialog->frameGeometry().x() << "," << dialog->frameGeometry().y();
        dialog.reset();
    }
}

TEST_F(LoginDlgTest, ScreenshotsOfTheLoginDialog)
{
    Operator* anna = StoreProfile("anna@example.com");
    LoginDlg& dialog = Open(anna);
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    QApplication::processEvents();
    EXPECT_TRUE(dialog.grab().save(folder + QStringLiteral("/login_dialog.png")));
    dialog.SetSigningIn(QStringLiteral("Connecting..."), false);
    dialog.SetSigningIn(QStringLiteral("Logging in..."), false);
    QApplication::processEvents();
    EXPECT_TRUE(dialog.grab().save(folder + QStringLiteral("/login_dialog_signing_in.png")));
    ConnectionSettingsDlg settings(&dialog);
    settings.m_serverAddress = "localhost:4443";
    settings.show();
    QApplication::processEvents();
    EXPECT_TRUE(settings.grab().save(folder + QStringLiteral("/connection_settings.png")));
}

} // namespace
} // namespace vexlo
