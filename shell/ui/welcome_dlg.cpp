/*
 * Shows the welcome window as a single markup control whose whole content is replaced whenever the
 * operator moves to another page. The Build functions turn a template resource into markup,
 * ShowPage hands it to the control, and events of the page's elements come back to OnPageEvent,
 * which chooses by event kind and then by Tag. The pages themselves hold no state: the choice
 * between a new and an existing account and the two edit boxes of the login page live in the
 * dialog, so that LogIntoVexlo can read them later. Closing is always posted to the event queue,
 * because it can be asked for from inside a page's own event.
 */
#include "shell/ui/welcome_dlg.h"

#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "contacts/rizerod_windows.h"
#include "controls/edit.h"
#include "controls/markup/markup_button.h"
#include "controls/markup/markup_context.h"
#include "controls/markup/markup_text.h"
#include "controls/markup/markup_toggle.h"
#include "controls/markup_edit.h"
#include "controls/markup_static.h"
#include "controls/page_templates.h"
#include "core/message_box.h"
#include "core/plugin.h"
#include "core/plugin_manager.h"
#include "core/program_log.h"
#include "core/settings/operator_store.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/ui/addin_manager_dlg.h"
#include "core/url_opener.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/plain_text.h"
#include "preferences/private_fields.h"
#include "server/session_context.h"
#include "shell/language_manager.h"
#include "shell/ui/main_frame.h"

#include <QApplication>
#include <QIcon>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <string_view>

namespace vexlo {

namespace {

constexpr std::uint32_t kCaptionId = 35075;
// The pages' templates.
constexpr std::uint32_t kComWelcomeTemplate = 34977;
constexpr std::uint32_t kCCWelcomeTemplate = 34997;
constexpr std::uint32_t kAccountsTemplate = 34998;
constexpr std::uint32_t kAdminAccountsTemplate = 34978;
constexpr std::uint32_t kComLearnMoreTemplate = 34979;
// Runs parallel to kComGuideIcons: guide n uses entry n - 1 of both, so a guide is added or
// removed in both arrays, in the bounds of BuildComGuidePage and in the count OnPageEvent passes
// for "ComGuide".
constexpr std::uint32_t kComGuideTemplates[] = {34980, 34981, 34982, 35096, 35097};
constexpr std::uint32_t kComWhatsNewTemplate = 34988;
constexpr std::uint32_t kCCLearnMoreTemplate = 34999;
constexpr std::uint32_t kCCWhatsNewTemplate = 35000;
// Paired by index with kCCGuideIcons, under the same rule as the communicator guides, with 3 as
// the count.
constexpr std::uint32_t kCCGuideTemplates[] = {35009, 35010, 35011};
constexpr std::uint32_t kCCQuickStartTemplate = 35002;
constexpr std::uint32_t kCCQuickStartMoreTemplate = 35007;
constexpr std::uint32_t kVexloAccountTemplate = 35247;
constexpr std::uint32_t kVexloLoginTemplate = 35248;
constexpr std::uint32_t kEditProfileTemplate = 35123;
constexpr std::uint32_t kAddUsersTemplate = 35124;
constexpr std::uint32_t kImSettingsTemplate = 35125;
constexpr std::uint32_t kImportRizerodsTemplate = 35126;
// Texts.
constexpr std::uint32_t kBasicsTextId = 35121;
constexpr std::uint32_t kAccountManagerTextId = 35122;
constexpr std::uint32_t kEmptyAccountTextId = 35250;
constexpr std::uint32_t kTutorialsAddressId = 34867;
constexpr std::uint32_t kCodeVideoAddressId = 34899;
constexpr std::uint32_t kSuperviseVideoAddressId = 35361;
constexpr std::uint32_t kNotOpenedTextId = 61012;
// "The account was not stored: an account number cannot hold a semicolon (;), ..."
constexpr std::uint32_t kNumberNotKeptTextId = 61737;
// The preferences pages the links open.
constexpr int kInstantMessengersPageId = 34101;
constexpr int kPrivacyPageId = 34153;
constexpr int kFirstPreferencesPageId = 0;
// The longest account number and password the wizard reads.
constexpr int kMaxAccountText = 127;

constexpr char kVexloKey[] = "VEXLO";

// Guides: their pictures in turn, then the way back to the welcome page and on to the next.
constexpr int kComGuideIcons[] = {35099, 35100, 35098, 35101, 35102};
constexpr int kCCGuideIcons[] = {34964, 34975, 34976};
constexpr int kHomeIcon = 34974;
constexpr int kNextIcon = 34973;

// The comparison is exact, so any other value of "acl", an empty one included, gives the ordinary
// operator's texts and account page.
bool IsAdministrator()
{
    return GetRizerodStore().GetMyProperty("acl") == "administrator";
}

// A session counts as ready for the links once it ended its sign-in, or while signed out.
bool SessionReadyForLinks()
{
    const SessionContext& session = GetSessionContext();
    return session.sessionReady || session.signedOut;
}

// The welcome templates take the check box's state as the word "true" or "false", not as a number.
std::string Check(bool on)
{
    return on ? "true" : "false";
}

void OpenAddress(std::uint32_t textId)
{
    OpenUrlOrShowError(LoadResString(textId));
}

} // namespace

WelcomeDlg::WelcomeDlg(QWidget* parent) : Dialog(IDD, parent)
{
    // The window frees itself on closing, so it has to be created with new and nobody may keep a
    // plain pointer to it past that point.
    setAttribute(Qt::WA_DeleteOnClose, true);
    // Keeps it a top-level window even with a parent; the parent is still needed, as the "Close"
    // link looks for the main frame there.
    setWindowFlag(Qt::Window, true);
    m_page = new MarkupStatic(this);
    platform::ui::SetDlgCtrlID(m_page, kPageId);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_page);
    resize(640, 480);
}

WelcomeDlg::~WelcomeDlg() = default;

bool WelcomeDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    EnableThemedFrame();
    setWindowIcon(QApplication::windowIcon());
    // The command's text, without its mnemonic.
    platform::ui::SetPlainWindowTitle(
        this, QString::fromStdString(LoadResString(kCaptionId)).remove(QLatin1Char('&')));

    Preferences& settings = GetSessionContext().settings;
    // The account wizard is offered once: the flag is cleared before its page is shown, so the
    // next opening starts with the welcome page. When the setting may not be modified, the flag
    // stays as it is and the welcome page is shown.
    if (settings.GetBoolSetting("ShowVexloAccountCreator") && CanModifySetting(kVexloKey)) {
        settings.SetIntSetting("ShowVexloAccountCreator", 0, true);
        ShowPage(BuildVexloAccountPage());
    } else {
        ShowWelcomePage();
    }

    // Registered once for the control, not per page, since ShowPage only changes the markup inside
    // it. All five event kinds share one handler, which tells them apart by the address in
    // args.event.
    MarkupContext& context = m_page->GetMarkupContext();
    for (const MarkupRoutedEvent* event :
         {&kHyperlinkClickEvent, &kButtonClickEvent, &kCheckBoxClickEvent, &kRadioButtonClickEvent,
          &kEditBoxCreateEvent}) {
        context.AddHandler(*event, [this](MarkupElement& sender, MarkupEventArgs& args) {
            OnPageEvent(sender, args);
        });
    }
    return true;
}

void WelcomeDlg::ShowPage(const std::string& markup)
{
    // The wizard's boxes go with the page that held them.
    m_numberBox = nullptr;
    m_passwordBox = nullptr;
    // Set only after both pointers were cleared: the new page's edit boxes announce themselves
    // through the create event, and clearing afterwards could wipe boxes just recorded.
    m_page->SetMarkup(markup);
    m_page->update();
}

// Reads the mode anew at each call, so the way back from a guide leads to the page of the product
// the session runs at that moment.
void WelcomeDlg::ShowWelcomePage()
{
    ShowPage(GetSessionContext().communicatorMode ? BuildComWelcomePage() : BuildCCWelcomePage());
}

void WelcomeDlg::OnPageEvent(MarkupElement& sender, MarkupEventArgs& args)
{
    if (args.handled)
        return;
    // Marked before the Tag is looked at, so an element with an unknown Tag or none counts as
    // handled too and simply does nothing.
    args.handled = true;
    // A copy, because ShowPage replaces the markup the sender belongs to; after such a call
    // neither the sender nor anything taken from it by reference should be used.
    const std::string tag = sender.HasTag() ? sender.GetTag() : std::string();
    const MarkupRoutedEvent* event = args.event;

    if (event == &kHyperlinkClickEvent) {
        // Gives the guide's number, or 0 for no match, which lets the else-if chain go on.
        // "ComGuide3" has the prefix plus one character, and '3' - '0' is 3, within 5. "CCGuide4"
        // gives 4, above 3, so 0. "ComGuide12" is too long and gives 0 as well; a tenth guide
        // would need another way of reading the number.
        const auto guide = [&tag](std::string_view prefix, int count) {
            if (!tag.starts_with(prefix) || tag.size() != prefix.size() + 1)
                return 0;
            const int number = tag.back() - '0';
            return number >= 1 && number <= count ? number : 0;
        };
        if (tag == "ComWhatsNew") {
            ShowPage(BuildComWhatsNewPage());
        } else if (tag == "CCWhatsNew") {
            ShowPage(BuildCCWhatsNewPage());
        } else if (tag == "Accounts") {
            ShowPage(BuildAccountsPage(IsAdministrator()));
        } else if (tag == "ComLearnMore") {
            ShowPage(BuildComLearnMorePage());
        } else if (tag == "CCLearnMore") {
            ShowPage(BuildCCLearnMorePage());
        } else if (const int com = guide("ComGuide", 5)) {
            ShowPage(BuildComGuidePage(com));
        } else if (const int cc = guide("CCGuide", 3)) {
            ShowPage(BuildCCGuidePage(cc));
        } else if (tag == "CCQuickStart") {
            ShowPage(BuildCCQuickStartPage());
        } else if (tag == "WelcomeScreen") {
            ShowWelcomePage();
        } else if (tag == "Close") {
            // Only posts the closing, so this object and its parent can still be used on the next
            // lines.
            OnCancel();
            if (auto* frame = qobject_cast<CMainFrame*>(parentWidget()))
                frame->ShowMainWindowOrLogin(true);
        } else if (tag == "EditProfile") {
            if (!OpenProfileDlg(this))
                ReportNotOpened();
        } else if (tag == "AddUser") {
            if (!OpenUsersDlg(this, false))
                ReportNotOpened();
        } else if (tag == "ConnectToIM") {
            if (!SessionReadyForLinks())
                return;
            // With no more than one plug-in name of this kind there is little to set up yet, so an
            // operator with the right to manage networks gets the add-ons manager. Without the
            // right, or with two or more names, the preferences page opens instead.
            if (GetPluginManager().GetPluginNames(1).size() <= 1 &&
                GetRightsManager().HasRight("APPLICATION_OBJ_PROTOCOLS_MANAGER"))
                ShowAddinManager(this, kInstantMessengersPageId);
            else if (!ShowPreferencesDlg(this, kInstantMessengersPageId, {}))
                ReportNotOpened();
        } else if (tag == "ImportRizerods") {
            if (!OpenImportRizerodsDlg(this))
                ReportNotOpened();
        } else if (tag == "Tutorials") {
            OpenAddress(kTutorialsAddressId);
        } else if (tag == "CodeVideo") {
            OpenAddress(kCodeVideoAddressId);
        } else if (tag == "SuperviseVideo") {
            OpenAddress(kSuperviseVideoAddressId);
        } else if (tag == "Manual") {
            GetSessionContext().OpenManual();
        } else if (tag == "AdminPanel") {
            GetSessionContext().OpenWebPanel();
        } else if (tag == "TestPage") {
            // Without a current operator profile there is no server to build the address from, and
            // the link does nothing.
            const Operator* profile = GetOperatorStore().GetCurrent();
            if (!profile)
                return;
            const std::string address =
                "http://" + profile->GetServerAddress() + "/licence/" +
                GetSessionContext().GetAccountNumber() +
                "/test_page.htm?lang=" + GetLanguageManager().GetShortName();
            OpenUrlOrShowError(address, static_cast<QWidget*>(this));
        } else if (tag == "Privacy" || tag == "Settings") {
            // Both links open the preferences and differ only in the page id. Before the session
            // is ready the click is dropped without a message.
            if (!SessionReadyForLinks())
                return;
            if (!ShowPreferencesDlg(
                    this, tag == "Privacy" ? kPrivacyPageId : kFirstPreferencesPageId, {}))
                ReportNotOpened();
        } else if (tag == "AdminChat") {
            if (!ChatWithAdministrator())
                ReportNotOpened();
        }
        return;
    }
    if (event == &kCheckBoxClickEvent) {
        if (tag == "ShowAtStartup") {
            const bool checked = static_cast<const MarkupToggleButton&>(sender).IsChecked();
            // Stored as 1 or 0 at the click. The welcome pages read the same setting when they are
            // built, so the box shows the new state when the operator comes back to them.
            GetSessionContext().settings.SetIntSetting("QuickStart", checked ? 1 : 0, true);
        }
        return;
    }
    if (event == &kRadioButtonClickEvent) {
        // Both buttons write the same flag, one of them inverted, so the order of their events
        // does not matter: with "ExistingVexloAccount" chosen it reports true, and an unchecked
        // "NewVexloAccount" also yields true.
        const bool checked = static_cast<const MarkupToggleButton&>(sender).IsChecked();
        if (tag == "NewVexloAccount")
            m_existingAccount = !checked;
        else if (tag == "ExistingVexloAccount")
            m_existingAccount = checked;
        return;
    }
    if (event == &kEditBoxCreateEvent) {
        // The page's markup creates the edit boxes, so this event is where the dialog learns of
        // them. It keeps QPointers, which turn null when a box is destroyed.
        auto* box = static_cast<MarkupEdit&>(sender).GetEdit();
        if (tag == "Number")
            m_numberBox = box;
        else if (tag == "Password")
            m_passwordBox = box;
        return;
    }
    if (event == &kButtonClickEvent) {
        // Goes on from the account page by the radio choice: an existing account leads to the
        // login page, a new one back to the welcome page.
        if (tag == "VexloAccount") {
            if (m_existingAccount)
                ShowPage(BuildVexloLoginPage());
            else
                ShowWelcomePage();
        } else if (tag == "VexloWizard") {
            // Forgets the choice of an earlier pass; otherwise going on without touching the radio
            // buttons would follow the old answer.
            m_existingAccount = false;
            ShowPage(BuildVexloAccountPage());
        } else if (tag == "LogIntoVexlo") {
            LogIntoVexlo();
        }
    }
}

void WelcomeDlg::LogIntoVexlo()
{
    // A box that was never created or is already gone reads as empty text and so ends in the
    // message below. Longer input is cut to 127 UTF-16 units before it is converted.
    const auto text = [](const QPointer<QLineEdit>& box) {
        return box ? box->text().left(kMaxAccountText).toStdString() : std::string();
    };
    const std::string number = text(m_numberBox);
    const std::string password = text(m_passwordBox);
    // Returns without changing the page, so what was typed stays in the boxes.
    if (number.empty() || password.empty()) {
        ShowMessageBoxById(kEmptyAccountTextId, MB_OK, this, kInformationHeadingId);
        return;
    }
    // The account is kept on the server as fields joined by ";": such a number would not be
    // written there, and the account the operator thinks stored would be gone at the next
    // sign-in.
    if (number.find(';') != std::string::npos) {
        ShowMessageBoxById(kNumberNotKeptTextId, MB_OK, this, kInformationHeadingId, true);
        return;
    }
    // Stored before the connection is tried, so the account is kept even when the plug-in is not
    // loaded.
    SetImAccount(kVexloKey, GetSessionContext().settings, number, password, true, true);
    // The cast gives null both when no such plug-in is found and when the one found is not a
    // network plug-in; both take the else branch.
    if (auto* plugin = dynamic_cast<ProtocolPlugin*>(GetPluginManager().FindPlugin(u"VEXLO"))) {
        plugin->Disconnect();
        // A connection the operator asks for is not one the plug-in should retry on its own.
        plugin->SetReconnectFlag(false);
        // Holds bare pointers into number and password, so those strings must stay alive and
        // unchanged until Connect returns.
        ConnectParams params;
        params.login = number.c_str();
        params.password = password.c_str();
        plugin->Connect(&params, true);
    } else {
        Log("Welcome screen: the Vexlo network's plug-in is not loaded; the account is stored.");
    }
    ShowWelcomePage();
}

void WelcomeDlg::ReportNotOpened()
{
    ShowMessageBoxById(kNotOpenedTextId, MB_OK, this, kInformationHeadingId);
}

// The timer has this window as its context object: if the window is destroyed before the timer
// fires, the lambda is not run.
void WelcomeDlg::OnCancel()
{
    // Closed from the queue, as a posted close: whatever called this finishes first. Ending
    // the dialog deletes it.
    QTimer::singleShot(0, this, [this] { QDialog::reject(); });
}

// Qt calls this for Escape and for the title bar's close button, so these take the posted route
// too. The lambda in OnCancel names QDialog::reject explicitly; a plain reject() there would come
// back here and post itself again without end.
void WelcomeDlg::reject()
{
    OnCancel();
}

// --- the pages -------------------------------------------------------------------------------

std::string WelcomeDlg::BuildComWelcomePage() const
{
    std::string page = FormatPageTemplate(
        LoadPageTemplate(kComWelcomeTemplate),
        {34963, 34964, 34965, Check(GetSessionContext().settings.GetBoolSetting("QuickStart"))});
    // Filled from a plain text resource, hence the escaping: a "<" or "&" in it would otherwise be
    // read as markup.
    ReplacePlaceholder(
        page, "{!GetStarted}",
        EscapeMarkup(LoadResString(IsAdministrator() ? kAccountManagerTextId : kBasicsTextId)));
    ReplaceThemeColors(page);
    return page;
}

std::string WelcomeDlg::BuildCCWelcomePage() const
{
    std::string page = FormatPageTemplate(
        LoadPageTemplate(kCCWelcomeTemplate),
        {34963, 35008, 34965, Check(GetSessionContext().settings.GetBoolSetting("QuickStart"))});
    ReplaceThemeColors(page);
    return page;
}

std::string WelcomeDlg::BuildAccountsPage(bool administrator) const
{
    const SessionContext& session = GetSessionContext();
    const RightsManager& rights = GetRightsManager();
    // Gives an empty string for a block that is not shown, so its placeholder is still replaced
    // and does not stay in the page as text.
    const auto block = [](bool shown, std::uint32_t id, int icon) {
        return shown ? FormatPageTemplate(LoadPageTemplate(id), {icon}) : std::string();
    };
    std::string page = administrator ? LoadPageTemplate(kAdminAccountsTemplate)
                                     : FormatPageTemplate(LoadPageTemplate(kAccountsTemplate),
                                                          {35127, 35129, 35130});
    ReplacePlaceholder(
        page, "{!EditProfile}",
        block(rights.HasRight("OPERATORS_EDIT_MY_PROFILE") && session.communicatorMode,
              kEditProfileTemplate, 34966));
    // The three placeholders are filled only for the administrator's template. Users and import
    // depend on a right of their own, while the network settings block is always there.
    if (administrator) {
        ReplacePlaceholder(page, "{!AddUsers}",
                           block(rights.HasRight("OPERATORS_MANAGE"), kAddUsersTemplate, 34967));
        ReplacePlaceholder(page, "{!ImSettings}", block(true, kImSettingsTemplate, 35090));
        ReplacePlaceholder(page, "{!ImportRizerods}",
                           block(CanEditRizerods(), kImportRizerodsTemplate, 34969));
    }
    // Comes after the blocks were inserted, so that the colours in their markup are replaced along
    // with the page's.
    ReplaceThemeColors(page);
    return page;
}

std::string WelcomeDlg::BuildComLearnMorePage() const
{
    std::string page =
        FormatPageTemplate(LoadPageTemplate(kComLearnMoreTemplate), {34970, 34971, 34972});
    ReplaceThemeColors(page);
    return page;
}

std::string WelcomeDlg::BuildComGuidePage(int number) const
{
    // Must come before the subtraction: number 0 would turn into a huge index. Guide 2 takes entry
    // 1, template 34981 with picture 35100. Guide 5 is the last, so it gets the home picture but
    // none for going on.
    if (number < 1 || number > 5)
        return {};
    const auto index = static_cast<std::size_t>(number - 1);
    std::string page = number == 5
                           ? FormatPageTemplate(LoadPageTemplate(kComGuideTemplates[index]),
                                                {kComGuideIcons[index], kHomeIcon})
                           : FormatPageTemplate(LoadPageTemplate(kComGuideTemplates[index]),
                                                {kComGuideIcons[index], kHomeIcon, kNextIcon});
    ReplaceThemeColors(page);
    return page;
}

std::string WelcomeDlg::BuildComWhatsNewPage() const
{
    std::string page =
        FormatPageTemplate(LoadPageTemplate(kComWhatsNewTemplate), {34987, 34986, 34985, 35091});
    ReplaceThemeColors(page);
    return page;
}

std::string WelcomeDlg::BuildCCLearnMorePage() const
{
    std::string page =
        FormatPageTemplate(LoadPageTemplate(kCCLearnMoreTemplate), {34970, 34971, 34972});
    ReplaceThemeColors(page);
    return page;
}

std::string WelcomeDlg::BuildCCWhatsNewPage() const
{
    std::string page =
        FormatPageTemplate(LoadPageTemplate(kCCWhatsNewTemplate), {35013, 35440, 35360, 34985});
    ReplaceThemeColors(page);
    return page;
}

std::string WelcomeDlg::BuildCCGuidePage(int number) const
{
    // As for the communicator guides, with 3 as the last: guide 2 uses template 35010 and picture
    // 34975, guide 3 uses 35011 and 34976 without the next picture.
    if (number < 1 || number > 3)
        return {};
    const auto index = static_cast<std::size_t>(number - 1);
    std::string page = number == 3
                           ? FormatPageTemplate(LoadPageTemplate(kCCGuideTemplates[index]),
                                                {kCCGuideIcons[index], kHomeIcon})
                           : FormatPageTemplate(LoadPageTemplate(kCCGuideTemplates[index]),
                                                {kCCGuideIcons[index], kHomeIcon, kNextIcon});
    ReplaceThemeColors(page);
    return page;
}

std::string WelcomeDlg::BuildCCQuickStartPage() const
{
    // The page's head and its body are two templates: the body goes in before the head's end.
    std::string head = FormatPageTemplate(LoadPageTemplate(kCCQuickStartTemplate), {35003});
    // Formatted on its own before it is inserted, so that its three pictures fill its own places
    // and not those of the head.
    const std::string body =
        FormatPageTemplate(LoadPageTemplate(kCCQuickStartMoreTemplate), {35004, 35005, 35006});
    ReplacePlaceholder(head, "{!QuickStartSteps}", body);
    ReplaceThemeColors(head);
    return head;
}

std::string WelcomeDlg::BuildVexloAccountPage() const
{
    std::string page = FormatPageTemplate(LoadPageTemplate(kVexloAccountTemplate), {35249});
    ReplaceThemeColors(page);
    return page;
}

std::string WelcomeDlg::BuildVexloLoginPage() const
{
    // The template's edit boxes have to carry the Tags "Number" and "Password", and its button
    // "LogIntoVexlo"; with other Tags the dialog would not find the input or react to the button.
    std::string page = FormatPageTemplate(LoadPageTemplate(kVexloLoginTemplate), {35249});
    ReplaceThemeColors(page);
    return page;
}

} // namespace vexlo
