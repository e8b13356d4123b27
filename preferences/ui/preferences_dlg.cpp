#include "preferences/ui/preferences_dlg.h"

#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "controls/task_panel.h"
#include "core/chat_database.h"
#include "core/message_box.h"
#include "core/password_crypto.h"
#include "core/plugin_manager.h"
#include "core/product_info.h"
#include "core/program_log.h"
#include "core/settings/preferences.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/text/text.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/icons.h"
#include "platform/ui/plain_text.h"
#include "preferences/cipher_identity.h"
#include "preferences/private_fields.h"
#include "preferences/ui/connection_settings_dlg.h"
#include "preferences/ui/preferences_control.h"
#include "preferences/ui/preferences_page.h"
#include "server/session_context.h"
#include "telephony/phone_manager.h"
#include "telephony/voip_settings.h"
#include "visitors/ui/hidden_domains_editor.h"
#include "visitors/visitors_manager.h"

#include <QCloseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>

#include <algorithm>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

namespace vexlo {

namespace {

// Texts.
constexpr std::uint32_t kTitleText = 35178; // "Preferences"
constexpr std::uint32_t kApplicationGroupText = 35058;
constexpr std::uint32_t kAddonsGroupText = 34565;
constexpr std::uint32_t kOkText = 470;
constexpr std::uint32_t kCancelText = 471;
constexpr std::uint32_t kHelpText = 34071;
constexpr std::uint32_t kDefaultSettingsText = 325;
constexpr std::uint32_t kDefaultSettingsQuestion = 34646;
constexpr std::uint32_t kSaveOnCloseQuestion = 35108; // "%1 will be closed. ..."
constexpr std::uint32_t kClearPrivateChatsQuestion = 35569;
constexpr std::uint32_t kPrivateChatsHeading = 34064;
constexpr std::uint32_t kPrivateChatsNotClearedText = 61433;
// "... another copy of the program is using the chat history ..."
constexpr std::uint32_t kPrivateChatsBusyText = 61605;
constexpr std::uint32_t kAnyoneOnText = 34158;
constexpr std::uint32_t kOnlyMyRizerodsText = 34159;
constexpr std::uint32_t kConnectText = 34205;
constexpr std::uint32_t kDisconnectText = 34206;
constexpr std::uint32_t kVisitorsCaptionText = 33234;

// Icons.
constexpr int kGeneralIcon = 2004;
constexpr int kPrivacyIcon = 2005;
constexpr int kCalendarIcon = 568;
constexpr int kVisitorsIcon = 2010;
constexpr int kPhoneIcon = 2026;
constexpr int kRadioIcon = 2036;

// Rows of the built-in pages (their ids are the string ids of their texts).
enum Row : int {
    // General settings
    kStartUp = 774,
    kAutoStart = 646,
    kAutoLogin = 628,
    kLiteMode = 773,
    kAwayStatus = 759,
    kIdleTracker = 183,
    kChatWindow = 657,
    kChatWindowStack = 35141,
    kLargeFont = 35384,
    kEmoticons = 35452,
    kSounds = 180,
    kSoundEnabled = 755,
    // Privacy
    kAllowChatsFrom = 34157,
    kImPrivacy = 35180,
    kPrivateChats = 34064,
    kPrivateStart = 34891,
    kPrivateSave = 35200,
    kClearPrivate = 35568,
    kPublicCatalog = 34170,
    kListed = 34171,
    kBlockedRizerods = 35469,
    kHideBanned = 35468,
    kManageBlocked = 34160,
    // Calendar
    kCalendarView = 34576,
    kDayView = 34574,
    kTimeScale = 34575,
    kWorkWeekTitle = 34568,
    kWorkWeek = 34600,
    kFirstDay = 34569,
    kDayStart = 34570,
    kDayEnd = 34571,
    kReminderTitle = 34572,
    kReminder = 34573,
    // Online Visitors
    kAutoInvite = 756,
    kAutoInviteTime = 182,
    kAutoInvitePages = 758,
    kTracking = 608,
    kMaxOffline = 609,
    kHiddenDomainsLink = 35501,
    kVisitorChatWindow = 267,
    kClientId = 34235,
    kConferenceId = 35132,
    kPrechat = 35460,
    // Phone
    kDefaultPhone = 34284,
    kPhoneForCallback = 35463,
    kAudio = 35186,
    kMicrophone = 35183,
    kSpeakers = 35184,
    kBeeper = 35474,
    kAccount = 996,
    kSipEnabled = 34992,
    kConnection = 738,
    kSipDomain = 34993,
    kSipProxy = 34994,
    kSipNumber = 34995,
    kSipPassword = 34996,
};

// A combo's options in the order they are added, with what each stores.
struct ComboOption
{
    std::uint32_t textId;
    int stored;
};
constexpr ComboOption kDayViewOptions[] = {{34577, 0}, {34578, 1}, {34579, 2}, {34580, 3}};
constexpr ComboOption kTimeScaleOptions[] = {
    {34585, 5}, {34584, 10}, {34583, 15}, {34582, 30}, {34581, 60}};
constexpr ComboOption kFirstDayOptions[] = {{34586, 2}, {34587, 3}, {34588, 4}, {34589, 5},
                                            {34590, 6}, {34591, 7}, {34592, 1}};
// The option a stored value outside the list selects.
constexpr std::uint32_t kDayViewFallback = 34578;
constexpr std::uint32_t kTimeScaleFallback = 34582;
constexpr std::uint32_t kFirstDayFallback = 34586;

std::map<int, PreferencesPageSource>& PageSources()
{
    static std::map<int, PreferencesPageSource> sources;
    return sources;
}

PreferencesDlgHost& Host()
{
    static PreferencesDlgHost host;
    return host;
}

Preferences& Settings()
{
    return GetSessionContext().settings;
}

const PasswordKeyBuffer& KeyBuffer()
{
    static const PasswordKeyBuffer buffer = [] {
        PasswordKeyBuffer keys{};
        InitPasswordKeyBuffer(keys);
        return keys;
    }();
    return buffer;
}

QString Text(std::uint32_t id)
{
    return QString::fromStdString(LoadResString(id));
}

// "The value of "%1" cannot contain ";": ..."
constexpr std::uint32_t kSipSeparatorTextId = 35990;
// "The phone account was not saved: ..."
constexpr std::uint32_t kSipNotSavedTextId = 61434;
// "The time in "%1" is not valid: ..." and "The time in "%1" was not saved: ..."
constexpr std::uint32_t kTimeRefusedTextId = 61655;
constexpr std::uint32_t kTimeNotSavedTextId = 61656;
// "These settings were changed on this computer only, not on the server, ...: %1. ..."
constexpr std::uint32_t kServerKeptNotStoredTextId = 61689;
// "The phone account was not saved: its stored password could not be read ..."
constexpr std::uint32_t kSipPasswordUnreadTextId = 61722;
// "Connect" with the stored password unread and none typed: the account connected stays.
constexpr std::uint32_t kSipConnectPasswordUnreadTextId = 61718;
// "The value of "%1" has a port that is not a number from 1 to 65535: ..."
constexpr std::uint32_t kSipBadPortTextId = 61649;
// "The phone account was not saved: the port in "%1" is not a number from 1 to 65535. ..."
constexpr std::uint32_t kSipBadPortNotSavedTextId = 61650;

// A host as the phone account names it ("host", "host:port", "[v6]:port", optionally
// after "sip:" or "sips:"): false when it names a port that is not 1 to 65535. The SIP
// library takes such a port all the same and the account then never registers, or only
// after a long wait, with a reason that blames the password.
bool HasValidSipPort(std::string_view value)
{
    for (const std::string_view scheme : {"sip:", "sips:"}) {
        if (StartsWithIgnoringAsciiCase(value, scheme)) {
            value.remove_prefix(scheme.size());
            break;
        }
    }
    std::string_view port;
    if (!value.empty() && value.front() == '[') {
        const std::size_t close = value.find(']');
        if (close == std::string_view::npos || close + 1 == value.size() || value[close + 1] != ':')
            return true;
        port = value.substr(close + 2);
    } else {
        const std::size_t colon = value.find(':');
        // No port, or a bare IPv6 address (more than one colon): nothing to check.
        if (colon == std::string_view::npos || value.find(':', colon + 1) != std::string_view::npos)
            return true;
        port = value.substr(colon + 1);
    }
    return IsPortNumber(port);
}

std::string Str(std::uint32_t id)
{
    return LoadResString(id);
}

// A built-in page of the application group, headed by its caption.
std::unique_ptr<PreferencesPage> NewTitledPage(int id, std::uint32_t caption, int icon)
{
    auto page = std::make_unique<PreferencesPage>(
        id, Str(caption), PreferencesPage::kApplicationGroup, platform::ui::LoadIconById(icon));
    page->Add<PreferencesTitle>(Str(caption), id, true, page.get());
    return page;
}

// Fills a combo with its options (adding only), then selects the stored value's option or
// the fallback.
template <std::size_t N>
void LoadCombo(PreferencesControl* combo, const ComboOption (&options)[N], int stored,
               std::uint32_t fallback)
{
    if (!combo)
        return;
    std::uint32_t chosen = fallback;
    for (const ComboOption& option : options) {
        combo->SetValue(Str(option.textId), true);
        if (option.stored == stored)
            chosen = option.textId;
    }
    combo->SetValue(Str(chosen), false);
}

// The stored value of the chosen option; false when the chosen text is none of them.
template <std::size_t N>
bool ChosenOption(const PreferencesControl* combo, const ComboOption (&options)[N], int* stored)
{
    if (!combo)
        return false;
    const std::string chosen = combo->GetValue();
    for (const ComboOption& option : options) {
        if (Str(option.textId) == chosen) {
            *stored = option.stored;
            return true;
        }
    }
    return false;
}

} // namespace

// --- construction ---------------------------------------------------------------------------

PreferencesDlg::PreferencesDlg(std::string initialText, QWidget* parent, int requestedPageId)
    : Dialog(IDD, parent), m_requestedPage(requestedPageId), m_initialText(std::move(initialText))
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_severalProtocols = GetPluginManager().GetPluginNames(1).size() > 1;

    AddGeneralPage();
    AddPrivacyPage();
    AddCalendarPage();
    if (IsContactCentreMode())
        AddVisitorsPage();
    AddSourcePages(kAccountsPage);
    AddSourcePages(kNotificationsPage);
    if (m_severalProtocols)
        AddSourcePages(kInstantMessengersPage);
    if (HasPhonePage()) {
        std::map<std::string, std::string> values;
        ParseKeyValueList(GetRizerodStore().GetMyProperty("settings_sip"), values, "&");
        const auto modify = values.find("modify");
        m_sipEditable = modify != values.end() && modify->second == "1";
        AddPhonePage();
    }
    AddSourcePages(kNewsPage);
    AddSourcePages(kPluginPagesSlot);
    AddPluginPages();

    if (!FindPage(m_requestedPage))
        m_requestedPage = 0;
}

PreferencesDlg::~PreferencesDlg()
{
    if (Settings().GetPreferencesWindow() == this)
        Settings().SetPreferencesWindow(nullptr);
}

bool PreferencesDlg::IsContactCentreMode() const
{
    return !GetSessionContext().communicatorMode;
}

bool PreferencesDlg::HasPhonePage() const
{
    return GetRightsManager().HasRight("APPLICATION_OBJ_PHONE") &&
           !GetPhoneManager().GetProviders().empty();
}

void PreferencesDlg::AddPage(std::unique_ptr<PreferencesPage> page)
{
    if (page)
        m_pages.push_back(std::move(page));
}

void PreferencesDlg::AddSourcePages(int slot)
{
    const auto source = PageSources().find(slot);
    if (source != PageSources().end() && source->second.build)
        source->second.build(*this);
}

void PreferencesDlg::AddGeneralPage()
{
    auto page = NewTitledPage(kGeneralPage, kGeneralPage, kGeneralIcon);
    PreferencesPage* p = page.get();
    p->Add<PreferencesSubtitle>(Str(kStartUp), kStartUp, p);
    p->Add<PreferencesCheckBox>(Str(kAutoStart), kAutoStart, p);
    p->Add<PreferencesCheckBox>(Str(kAutoLogin), kAutoLogin, p);
    if (GetRightsManager().HasRight("APPLICATION_OBJ_COMPACT_MODE"))
        p->Add<PreferencesCheckBox>(Str(kLiteMode), kLiteMode, p);
    p->Add<PreferencesSubtitle>(Str(kAwayStatus), kAwayStatus, p);
    auto* idle = p->Add<PreferencesCheckEdit>(Str(kIdleTracker), kIdleTracker, p);
    idle->timeMode = true;
    idle->autoWidth = true;
    p->Add<PreferencesSubtitle>(Str(kChatWindow), kChatWindow, p);
    p->Add<PreferencesCheckBox>(Str(kChatWindowStack), kChatWindowStack, p);
    p->Add<PreferencesCheckBox>(Str(kLargeFont), kLargeFont, p);
    p->Add<PreferencesCheckBox>(Str(kEmoticons), kEmoticons, p);
    p->Add<PreferencesSubtitle>(Str(kSounds), kSounds, p);
    p->Add<PreferencesCheckBox>(Str(kSoundEnabled), kSoundEnabled, p);
    AddPage(std::move(page));
}

void PreferencesDlg::AddPrivacyPage()
{
    auto page = NewTitledPage(kPrivacyPage, kPrivacyPage, kPrivacyIcon);
    PreferencesPage* p = page.get();
    auto* allow = p->Add<PreferencesRadio>(Str(kAllowChatsFrom), kAllowChatsFrom, p, 2,
                                           platform::ui::LoadIconById(kRadioIcon));
    allow->AddOption(Str(kAnyoneOnText) + GetProductName());
    allow->AddOption(Str(kOnlyMyRizerodsText));
    if (m_severalProtocols) {
        auto* link = p->Add<PreferencesLink>(Str(kImPrivacy), kImPrivacy, p);
        link->GetLink().callback = [this](ServiceLink&) { OnImPrivacyLink(); };
    }
    p->Add<PreferencesSubtitle>(Str(kPrivateChats), kPrivateChats, p);
    p->Add<PreferencesCheckBox>(Str(kPrivateStart), kPrivateStart, p);
    p->Add<PreferencesCheckBox>(Str(kPrivateSave), kPrivateSave, p);
    auto* clear = p->Add<PreferencesLink>(Str(kClearPrivate), kClearPrivate, p);
    clear->GetLink().callback = [this](ServiceLink&) { OnClearPrivateChatsLink(); };
    p->Add<PreferencesSubtitle>(Str(kPublicCatalog), kPublicCatalog, p);
    p->Add<PreferencesCheckBox>(Str(kListed), kListed, p);
    p->Add<PreferencesSubtitle>(Str(kBlockedRizerods), kBlockedRizerods, p);
    p->Add<PreferencesCheckBox>(Str(kHideBanned), kHideBanned, p);
    auto* blocked = p->Add<PreferencesLink>(Str(kManageBlocked), kManageBlocked, p);
    blocked->GetLink().callback = [this](ServiceLink&) { OnManageBlockedRizerodsLink(); };
    AddPage(std::move(page));
}

void PreferencesDlg::AddCalendarPage()
{
    auto page = NewTitledPage(kCalendarPage, kCalendarPage, kCalendarIcon);
    PreferencesPage* p = page.get();
    p->Add<PreferencesSubtitle>(Str(kCalendarView), kCalendarView, p);
    p->Add<PreferencesCombo>(Str(kDayView), kDayView, p);
    p->Add<PreferencesCombo>(Str(kTimeScale), kTimeScale, p);
    p->Add<PreferencesSubtitle>(Str(kWorkWeekTitle), kWorkWeekTitle, p);
    p->Add<PreferencesWeek>(p);
    p->Add<PreferencesCombo>(Str(kFirstDay), kFirstDay, p);
    p->Add<PreferencesTime>(Str(kDayStart), kDayStart, p)->hours = true;
    p->Add<PreferencesTime>(Str(kDayEnd), kDayEnd, p)->hours = true;
    p->Add<PreferencesSubtitle>(Str(kReminderTitle), kReminderTitle, p);
    p->Add<PreferencesCheckBox>(Str(kReminder), kReminder, p);
    AddPage(std::move(page));
}

void PreferencesDlg::AddVisitorsPage()
{
    auto page = NewTitledPage(kVisitorsPage, kVisitorsCaptionText, kVisitorsIcon);
    PreferencesPage* p = page.get();
    p->Add<PreferencesSubtitle>(Str(kAutoInvite), kAutoInvite, p);
    p->Add<PreferencesCheckEdit>(Str(kAutoInviteTime), kAutoInviteTime, p)->timeMode = true;
    p->Add<PreferencesCheckEdit>(Str(kAutoInvitePages), kAutoInvitePages, p)->digitsOnly = true;
    p->Add<PreferencesSubtitle>(Str(kTracking), kTracking, p);
    p->Add<PreferencesEdit>(Str(kMaxOffline), kMaxOffline, p)->digitsOnly = true;
    auto* domains = p->Add<PreferencesLink>(Str(kHiddenDomainsLink), kHiddenDomainsLink, p);
    domains->GetLink().callback = [this](ServiceLink&) { OnManageHiddenDomainsLink(); };
    p->Add<PreferencesSubtitle>(Str(kVisitorChatWindow), kVisitorChatWindow, p);
    p->Add<PreferencesCheckBox>(Str(kClientId), kClientId, p);
    p->Add<PreferencesCheckBox>(Str(kConferenceId), kConferenceId, p);
    p->Add<PreferencesCheckBox>(Str(kPrechat), kPrechat, p);
    AddPage(std::move(page));
}

void PreferencesDlg::AddPhonePage()
{
    auto page = NewTitledPage(kPhonePage, kPhonePage, kPhoneIcon);
    PreferencesPage* p = page.get();
    p->Add<PreferencesCombo>(Str(kDefaultPhone), kDefaultPhone, p,
                             platform::ui::LoadIconById(kPhoneIcon));
    if (IsContactCentreMode())
        p->Add<PreferencesCheckBox>(Str(kPhoneForCallback), kPhoneForCallback, p);
    p->Add<PreferencesSubtitle>(Str(kAudio), kAudio, p);
    p->Add<PreferencesCombo>(Str(kMicrophone), kMicrophone, p);
    p->Add<PreferencesCombo>(Str(kSpeakers), kSpeakers, p);
    p->Add<PreferencesCheckBox>(Str(kBeeper), kBeeper, p);
    p->Add<PreferencesTitle>(Str(kAccount), kAccount, false, p);
    p->Add<PreferencesCheckBox>(Str(kSipEnabled), kSipEnabled, p)->enabled = m_sipEditable;
    p->Add<PreferencesSubtitle>(Str(kConnection), kConnection, p);
    p->Add<PreferencesEdit>(Str(kSipDomain), kSipDomain, p)->enabled = m_sipEditable;
    p->Add<PreferencesEdit>(Str(kSipProxy), kSipProxy, p)->enabled = m_sipEditable;
    p->Add<PreferencesSubtitle>(Str(kAccount), kAccount, p);
    p->Add<PreferencesEdit>(Str(kSipNumber), kSipNumber, p)->enabled = m_sipEditable;
    auto* password = p->Add<PreferencesEdit>(Str(kSipPassword), kSipPassword, p);
    password->password = true;
    password->enabled = m_sipEditable;
    auto* buttons = p->Add<PreferencesButtons>(p);
    buttons->AddButton(Str(kConnectText), [this](ServiceButton&) { OnSipConnect(); });
    buttons->AddButton(Str(kDisconnectText), [this](ServiceButton&) { OnSipDisconnect(); });
    AddPage(std::move(page));
}

// --- lookups ------------------------------------------------------------------------------

PreferencesPage* PreferencesDlg::FindPage(int pageId) const
{
    for (const auto& page : m_pages) {
        if (page->GetPageId() == pageId)
            return page.get();
    }
    return nullptr;
}

PreferencesControl* PreferencesDlg::FindControl(int controlId) const
{
    for (const auto& page : m_pages) {
        if (PreferencesControl* control = page->FindControl(controlId))
            return control;
    }
    return nullptr;
}

int PreferencesDlg::GetShownPage() const
{
    return m_navigator ? m_navigator->GetFocusedItem() : 0;
}

// --- the window -----------------------------------------------------------------------------

bool PreferencesDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    EnableThemedFrame();
    platform::ui::SetPlainWindowTitle(this, Text(kTitleText));
    setWindowIcon(platform::ui::LoadIconById(kGeneralIcon));

    int pageWidth = 0;
    int pageHeight = 0;
    for (const auto& page : m_pages) {
        pageWidth = std::max(pageWidth, page->GetPageRect().width());
        pageHeight = std::max(pageHeight, page->GetPageRect().height());
    }
    pageHeight = std::max(pageHeight, kMinPageAreaHeight);
    const int clientWidth = kPageLeft + pageWidth + 8;
    // The buttons along the bottom grow with a font taller than the desktop's.
    const int buttonGrow = PreferencesControl::TextGrow();
    const int clientHeight = kPageTop + pageHeight + 36 + buttonGrow;
    setFixedSize(clientWidth, clientHeight);

    m_navigator = new TaskPanel(this);
    platform::ui::SetDlgCtrlID(m_navigator, kNavigatorId);
    m_navigator->setGeometry(0, 0, kNavigatorWidth, clientHeight);
    m_navigator->ApplyTheme();
    m_navigator->AddGroup(PreferencesPage::kApplicationGroup, Text(kApplicationGroupText));
    const bool addons = std::any_of(m_pages.begin(), m_pages.end(), [](const auto& page) {
        return page->GetGroupId() == PreferencesPage::kAddonsGroup;
    });
    if (addons)
        m_navigator->AddGroup(PreferencesPage::kAddonsGroup, Text(kAddonsGroupText));

    const int shownPage = m_requestedPage != 0 ? m_requestedPage
                          : m_pages.empty()    ? 0
                                               : m_pages.front()->GetPageId();
    for (const auto& page : m_pages) {
        m_navigator->AddItem(page->GetIcon(), QString::fromStdString(page->GetCaption()),
                             page->GetGroupId(), page->GetPageId());
        const bool shown = page->GetPageId() == shownPage;
        if (!page->CreateAt(this, kPageLeft, kPageTop, shown))
            Log("The preferences page %d could not be created.", page->GetPageId());
    }
    // The navigator tells of every change of its focused item.
    connect(m_navigator, &TaskPanel::focusedItemChanged, this,
            [this] { OnTaskPanelNotify(kFocusChangedCode); });
    if (shownPage != 0)
        m_navigator->SetFocusedItem(shownPage);
    m_navigator->show();

    // Made in the order the Tab key visits them.
    const auto button = [this](int id, std::uint32_t text) {
        auto* created = new QPushButton(Text(text), this);
        platform::ui::SetDlgCtrlID(created, id);
        created->setAutoDefault(false);
        return created;
    };
    m_ok = button(kOkId, kOkText);
    m_cancel = button(kCancelId, kCancelText);
    m_help = button(kHelpId, kHelpText);
    m_defaults = button(kDefaultSettingsId, kDefaultSettingsText);
    // They keep their places and widths unless a caption needs more (a long language, a large
    // desktop font): the button grows, the right-hand ones towards the left, as far as the row
    // leaves room.
    constexpr int kGap = 8;
    const int row = clientWidth - 14 - kPageLeft - 3 * kGap;
    const std::vector<int> widths = SharedWidths({120, 70, 70, 70},
                                                 {CaptionWidth(*m_defaults), CaptionWidth(*m_ok),
                                                  CaptionWidth(*m_cancel), CaptionWidth(*m_help)},
                                                 row);
    int right = clientWidth - 14;
    const std::pair<QPushButton*, int> rightToLeft[] = {
        {m_help, widths[3]}, {m_cancel, widths[2]}, {m_ok, widths[1]}};
    for (const auto& [placed, width] : rightToLeft) {
        placed->setGeometry(right - width, clientHeight - 36 - buttonGrow, width, 24 + buttonGrow);
        placed->show();
        right -= width + kGap;
    }
    m_defaults->setGeometry(kPageLeft, clientHeight - 36 - buttonGrow, widths[0], 24 + buttonGrow);
    m_defaults->show();
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { DestroyWindow(); });
    connect(m_help, &QPushButton::clicked, this, [] { GetSessionContext().OpenManual(); });
    connect(m_defaults, &QPushButton::clicked, this, [this] { OnDefaultSettings(); });

    ExchangeValues(false);
    if (QWidget* owner = parentWidget()) {
        const QPoint centre = owner->frameGeometry().center();
        move(centre - QPoint(width() / 2, height() / 2));
    }
    return true;
}

void PreferencesDlg::ShowOnly(int pageId)
{
    for (const auto& page : m_pages) {
        if (!page->HasWindow())
            continue;
        if (page->GetPageId() == pageId) {
            page->show();
            page->OnShown();
        } else {
            page->hide();
        }
    }
}

bool PreferencesDlg::SelectPage(int pageId)
{
    if (!FindPage(pageId))
        return false;
    if (m_navigator && m_navigator->GetFocusedItem() != pageId)
        m_navigator->SetFocusedItem(pageId); // the notification shows the page
    else
        ShowOnly(pageId);
    return true;
}

void PreferencesDlg::OnTaskPanelNotify(int code)
{
    if (code != kFocusChangedCode || !m_navigator)
        return;
    ShowOnly(m_navigator->GetFocusedItem());
}

void PreferencesDlg::OnOK()
{
    if (m_destroyed)
        return;
    if (RefuseUnusableSipAccount())
        return;
    // A port the profile would read as 0 reaches no server: the page with it is shown, and
    // the window stays with what was typed.
    for (const auto& page : m_pages) {
        const std::string address = page->UnusableAddress();
        if (address.empty())
            continue;
        SelectPage(page->GetPageId());
        ShowMessageBox(FormatResString(AddressRefusedTextId(address), IsolateText(address)), MB_OK,
                       static_cast<QWidget*>(this), kInformationHeadingId, true);
        return;
    }
    // "25 h : 00 m" or "10 m : 75 s" would be stored as another time than the one typed.
    PreferencesPage* page = nullptr;
    if (const PreferencesControl* row = InvalidRow(&page)) {
        SelectPage(page->GetPageId());
        ShowMessageBox(
            FormatResString(kTimeRefusedTextId, IsolateText(row->GetLabel().toStdString())), MB_OK,
            static_cast<QWidget*>(this), kInformationHeadingId, true);
        return;
    }
    ServerKeptCollection notStored;
    ExchangeValues(true);
    m_applied = true;
    // The window may close while the notice is open (a sign-in started elsewhere).
    const QPointer<PreferencesDlg> self(this);
    TellServerKeptNotStored(notStored);
    if (self)
        DestroyWindow();
}

void PreferencesDlg::closeEvent(QCloseEvent* event)
{
    event->ignore();
    DestroyWindow();
}

void PreferencesDlg::DestroyWindow()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    hide();
    Preferences& settings = Settings();
    if (settings.GetPreferencesWindow() == this)
        settings.SetPreferencesWindow(nullptr);
    if (m_applied)
        ApplyPreferences(settings, m_blockedRizerodsChanged);
    deleteLater();
}

void PreferencesDlg::OnDefaultSettings()
{
    // A sign-in started elsewhere closes this window while the question is open: its "Yes"
    // then resets nothing, and the window that went is not touched.
    const QPointer<PreferencesDlg> self(this);
    if (ShowMessageBoxById(kDefaultSettingsQuestion, MB_YESNO, static_cast<QWidget*>(this),
                           kInformationHeadingId) == IDNO ||
        !self || m_destroyed)
        return;
    if (Host().resetToolbars && Host().resetToolbars())
        ExchangeValues(false);
}

void PreferencesDlg::AskSaveOnClose()
{
    const std::string question = FormatResString(kSaveOnCloseQuestion, Str(kTitleText));
    if (ShowMessageBox(question, MB_YESNO, static_cast<QWidget*>(this), kInformationHeadingId) !=
        IDYES)
        return;
    ServerKeptCollection notStored;
    ExchangeValues(true);
    m_applied = true;
    // The window goes whatever the answer: the account it cannot store is said so here.
    if (const int row = SipRowWithSeparator(); row != 0)
        ShowMessageBox(FormatResString(kSipNotSavedTextId, Str(row)), MB_OK,
                       static_cast<QWidget*>(this), kInformationHeadingId, true);
    else if (const int portRow = SipRowWithBadPort(); portRow != 0)
        ShowMessageBox(FormatResString(kSipBadPortNotSavedTextId, Str(portRow)), MB_OK,
                       static_cast<QWidget*>(this), kInformationHeadingId, true);
    for (const auto& page : m_pages) {
        if (const std::string address = page->UnusableAddress(); !address.empty())
            ShowMessageBox(FormatResString(AddressNotSavedTextId(address), IsolateText(address)),
                           MB_OK, static_cast<QWidget*>(this), kInformationHeadingId, true);
    }
    PreferencesPage* page = nullptr;
    if (const PreferencesControl* row = InvalidRow(&page))
        ShowMessageBox(
            FormatResString(kTimeNotSavedTextId, IsolateText(row->GetLabel().toStdString())), MB_OK,
            static_cast<QWidget*>(this), kInformationHeadingId, true);
    TellServerKeptNotStored(notStored);
}

void PreferencesDlg::TellServerKeptNotStored(const ServerKeptCollection& notStored)
{
    // Kept on this computer only: the next sign-in brings back what the server holds, so the
    // operator must not take the change for saved.
    std::string names;
    for (const std::string& label : notStored.GetLabels()) {
        if (!names.empty())
            names += ", ";
        names += label;
    }
    if (!names.empty())
        ShowMessageBox(FormatResString(kServerKeptNotStoredTextId, IsolateText(names)), MB_OK,
                       static_cast<QWidget*>(this), kInformationHeadingId, true);
}

PreferencesControl* PreferencesDlg::InvalidRow(PreferencesPage** page) const
{
    for (const auto& candidate : m_pages) {
        for (const auto& control : candidate->GetControls()) {
            if (control->HasInvalidValue()) {
                *page = candidate.get();
                return control.get();
            }
        }
    }
    return nullptr;
}

bool PreferencesDlg::RefuseUnusableSipAccount()
{
    // "sip" joins its fields with ";": a field holding one would come back split at the next
    // sign-in. A port outside 1 to 65535 is taken by the library, which then never registers.
    if (const int row = SipRowWithSeparator(); row != 0) {
        ShowMessageBox(FormatResString(kSipSeparatorTextId, Str(row)), MB_OK,
                       static_cast<QWidget*>(this), kInformationHeadingId, true);
        return true;
    }
    if (const int row = SipRowWithBadPort(); row != 0) {
        ShowMessageBox(FormatResString(kSipBadPortTextId, Str(row)), MB_OK,
                       static_cast<QWidget*>(this), kInformationHeadingId, true);
        return true;
    }
    return false;
}

int PreferencesDlg::SipRowWithBadPort() const
{
    if (!m_sipEditable)
        return 0;
    for (int id : {kSipDomain, kSipProxy}) {
        const PreferencesControl* control = FindControl(id);
        if (control && !HasValidSipPort(control->GetValue()))
            return id;
    }
    return 0;
}

int PreferencesDlg::SipRowWithSeparator() const
{
    if (!m_sipEditable)
        return 0;
    for (int id : {kSipDomain, kSipProxy, kSipNumber}) {
        const PreferencesControl* control = FindControl(id);
        if (control && control->GetValue().find(';') != std::string::npos)
            return id;
    }
    return 0;
}

// --- the passes -------------------------------------------------------------------------------

void PreferencesDlg::ExchangeValues(bool save)
{
    ExchangePluginValues(save);
    const auto plugins = PageSources().find(kPluginPagesSlot);
    if (plugins != PageSources().end() && plugins->second.exchange)
        plugins->second.exchange(*this, save);
    // The pages with values of their own, in page order (the others have none).
    for (const auto& page : m_pages)
        page->Exchange(save);
    if (save) {
        SaveBuiltInValues();
        return;
    }
    LoadBuiltInValues();
}

void PreferencesDlg::LoadBuiltInValues()
{
    Preferences& settings = Settings();
    m_loadedChecks.clear();
    const auto check = [this, &settings](int id, const char* key) {
        if (PreferencesControl* control = FindControl(id)) {
            control->SetCheck(settings.GetBoolSetting(key) ? 1 : 0);
            m_loadedChecks[id] = control->GetCheck();
        }
    };
    const auto text = [this, &settings](int id, const char* key) {
        if (PreferencesControl* control = FindControl(id))
            control->SetValue(settings.GetStringSetting(key));
    };
    const auto checkEdit = [&](int id, const char* checkKey, const char* textKey) {
        text(id, textKey);
        check(id, checkKey);
    };

    if (IsContactCentreMode()) {
        checkEdit(kAutoInviteTime, "AutoInviteTimeEnabled", "AutoInviteTime");
        checkEdit(kAutoInvitePages, "AutoInvitePagesEnabled", "AutoInvitePages");
        text(kMaxOffline, "MaxOfflineWebClients");
        check(kClientId, "ChatWindowClientId");
        check(kConferenceId, "ChatWindowConferenceId");
        check(kPrechat, "ShowPrechatDetails");
    }
    check(kAutoStart, "AutoStart");
    check(kAutoLogin, "AutoLogin");
    if (GetRightsManager().HasRight("APPLICATION_OBJ_COMPACT_MODE"))
        check(kLiteMode, "LiteMode");
    checkEdit(kIdleTracker, "IdleTracker", "IdleTrackerTime");
    check(kChatWindowStack, "ChatWindowStack");
    check(kLargeFont, "UseChatLargeFont");
    check(kEmoticons, "EnableEmoticons");
    check(kSoundEnabled, "SoundEnabled");

    if (auto* radio = dynamic_cast<PreferencesRadio*>(FindControl(kAllowChatsFrom));
        radio && radio->GetOptionValues().size() >= 2)
        radio->SetValue(
            radio->GetOptionValues()[settings.GetBoolSetting("OnlyFriendsChat") ? 1 : 0]);

    check(kPrivateStart, "PrivateChatStart");
    check(kPrivateSave, "PrivateChatsSave");
    if (PreferencesControl* listed = FindControl(kListed)) {
        listed->SetCheck(GetRizerodStore().GetMyProperty("list") == "1" ? 1 : 0);
        m_loadedListed = listed->GetCheck();
    }
    check(kHideBanned, "HideBannedRizerods");

    LoadCombo(FindControl(kDayView), kDayViewOptions, settings.GetIntSetting("DayView"),
              kDayViewFallback);
    LoadCombo(FindControl(kTimeScale), kTimeScaleOptions, settings.GetIntSetting("TimeScale"),
              kTimeScaleFallback);
    text(kWorkWeek, "WorkWeek");
    LoadCombo(FindControl(kFirstDay), kFirstDayOptions, settings.GetIntSetting("FirstDay"),
              kFirstDayFallback);
    text(kDayStart, "DayStart");
    text(kDayEnd, "DayEnd");
    check(kReminder, "Reminder");

    if (!FindPage(kPhonePage))
        return;
    PhoneManager& phone = GetPhoneManager();
    if (PreferencesControl* providers = FindControl(kDefaultPhone)) {
        for (const std::string& name : phone.GetProviders())
            providers->SetValue(name, true);
        providers->SetValue(phone.GetDefaultPhone());
    }
    if (IsContactCentreMode())
        check(kPhoneForCallback, "UseDefaultPhoneForCallback");
    PreferencesControl* microphone = FindControl(kMicrophone);
    PreferencesControl* speakers = FindControl(kSpeakers);
    std::vector<std::string> capture;
    std::vector<std::string> playback;
    if (GetVoipSettings().EnsureStarted() && GetVoipEngine().EnumSoundDevices(capture, playback)) {
        for (std::size_t i = 0; i < capture.size() && i < 10 && microphone; ++i)
            microphone->SetValue(capture[i], true);
        for (std::size_t i = 0; i < playback.size() && i < 10 && speakers; ++i)
            speakers->SetValue(playback[i], true);
    }
    if (microphone)
        microphone->SetValue(settings.GetStringSetting("PhoneCaptureDevice"));
    if (speakers)
        speakers->SetValue(settings.GetStringSetting("PhonePlaybackDevice"));
    check(kBeeper, "UseBeeperOnIncomingCall");

    // The value this window writes for an account without a password ends in ";": it is
    // read back all the same.
    m_sipPasswordUnread = false;
    // What OK takes for the account as stored: rows that keep what they show (a reload by
    // "Default settings" without a stored account) hold what the operator typed, which OK
    // must still write.
    m_loadedSip = "0;;;;";
    std::vector<std::string> fields;
    if (!SplitSipAccountValue(GetRizerodStore().GetMyProperty("sip"), fields))
        return;
    if (PreferencesControl* enabled = FindControl(kSipEnabled))
        enabled->SetCheck(fields[0] == "1" ? 1 : 0);
    const int sipRows[] = {kSipDomain, kSipProxy, kSipNumber};
    for (int i = 0; i < 3; ++i) {
        if (PreferencesControl* row = FindControl(sipRows[i]))
            row->SetValue(fields[static_cast<std::size_t>(i) + 1]);
    }
    if (PreferencesControl* password = FindControl(kSipPassword)) {
        const std::string identity = MakeCipherIdentity(fields[3]);
        std::string plain = DecryptFromBase64(fields[4], identity, KeyBuffer());
        // Enciphered under another profile the bytes come out as noise, which must neither
        // be used nor written back enciphered anew.
        if (!fields[4].empty() &&
            (!platform::IsValidUtf8(plain) || !DecipheredWhole(fields[4], plain, identity))) {
            m_sipPasswordUnread = true;
            plain.clear();
        }
        // An empty value leaves an edit as it is: a password typed before a reload would
        // pass for the stored one.
        if (auto* edit = dynamic_cast<PreferencesEdit*>(password); edit && edit->GetEdit())
            edit->GetEdit()->clear();
        password->SetValue(plain);
    }
    m_loadedSip = BuildSipSettings(false);
}

void PreferencesDlg::SaveBuiltInValues()
{
    Preferences& settings = Settings();
    const auto check = [this, &settings](int id, const char* key) {
        const PreferencesControl* control = FindControl(id);
        if (!control)
            return;
        // The window is modeless: the chat window's menu (sounds, large font, stacking) and
        // the login dialog (automatic sign-in) switch some of these while it is open. A box
        // left as loaded keeps what was chosen there; the key is still written as it is.
        const auto loaded = m_loadedChecks.find(id);
        if (loaded == m_loadedChecks.end() || loaded->second != control->GetCheck())
            settings.SetIntSetting(key, control->GetCheck() ? 1 : 0, true);
        else
            settings.WriteSettingToRegistry(key);
    };
    const auto text = [this, &settings](int id, const char* key) {
        if (PreferencesControl* control = FindControl(id)) {
            // An emptied field of a key with a default stores the default and shows it: the
            // next start reads an empty value as the default, and this run must not act on
            // anything else meanwhile.
            std::string value = control->GetValue();
            if (value.empty()) {
                value = Preferences::GetDefaultText(key);
                if (!value.empty())
                    control->SetValue(value);
            }
            settings.SetAt(key, value);
            settings.WriteSettingToRegistry(key);
        }
    };

    if (IsContactCentreMode()) {
        text(kAutoInviteTime, "AutoInviteTime");
        check(kAutoInviteTime, "AutoInviteTimeEnabled");
        text(kAutoInvitePages, "AutoInvitePages");
        check(kAutoInvitePages, "AutoInvitePagesEnabled");
        text(kMaxOffline, "MaxOfflineWebClients");
        check(kClientId, "ChatWindowClientId");
        check(kConferenceId, "ChatWindowConferenceId");
        check(kPrechat, "ShowPrechatDetails");
    }
    check(kAutoStart, "AutoStart");
    check(kAutoLogin, "AutoLogin");
    if (GetRightsManager().HasRight("APPLICATION_OBJ_COMPACT_MODE"))
        check(kLiteMode, "LiteMode");
    check(kIdleTracker, "IdleTracker");
    text(kIdleTracker, "IdleTrackerTime");
    check(kChatWindowStack, "ChatWindowStack");
    check(kLargeFont, "UseChatLargeFont");
    check(kEmoticons, "EnableEmoticons");
    check(kSoundEnabled, "SoundEnabled");

    if (const PreferencesControl* radio = FindControl(kAllowChatsFrom))
        settings.SetIntSetting("OnlyFriendsChat",
                               radio->GetValue() == Str(kOnlyMyRizerodsText) ? 1 : 0, true);

    check(kPrivateStart, "PrivateChatStart");
    check(kPrivateSave, "PrivateChatsSave");
    if (const PreferencesControl* listed = FindControl(kListed)) {
        if ((listed->GetCheck() != 0) != (m_loadedListed != 0))
            NoteServerKeptChange(Str(kListed));
        GetRizerodStore().SetMyProperty("list", listed->GetCheck() ? "1" : "0");
    }
    if (const PreferencesControl* hide = FindControl(kHideBanned)) {
        const bool wanted = hide->GetCheck() != 0;
        if (wanted != settings.GetBoolSetting("HideBannedRizerods")) {
            settings.SetIntSetting("HideBannedRizerods", wanted ? 1 : 0, true);
            m_blockedRizerodsChanged = true;
        }
    }

    int stored = 0;
    if (ChosenOption(FindControl(kDayView), kDayViewOptions, &stored))
        settings.SetIntSetting("DayView", stored, true);
    if (ChosenOption(FindControl(kTimeScale), kTimeScaleOptions, &stored)) {
        settings.SetAt("TimeScale", std::to_string(stored));
        settings.WriteSettingToRegistry("TimeScale");
    }
    text(kWorkWeek, "WorkWeek");
    if (ChosenOption(FindControl(kFirstDay), kFirstDayOptions, &stored))
        settings.SetIntSetting("FirstDay", stored, true);
    check(kReminder, "Reminder");
    text(kDayStart, "DayStart");
    text(kDayEnd, "DayEnd");

    if (!FindPage(kPhonePage))
        return;
    PhoneManager& phone = GetPhoneManager();
    if (const PreferencesControl* providers = FindControl(kDefaultPhone))
        phone.SetDefaultPhone(providers->GetValue(), true);
    if (IsContactCentreMode())
        check(kPhoneForCallback, "UseDefaultPhoneForCallback");
    const PreferencesControl* microphone = FindControl(kMicrophone);
    const PreferencesControl* speakers = FindControl(kSpeakers);
    phone.SetSoundDevices(microphone ? microphone->GetValue() : std::string(),
                          speakers ? speakers->GetValue() : std::string());
    check(kBeeper, "UseBeeperOnIncomingCall");
    // A field holding ";" would split the stored account differently at the next sign-in:
    // the stored one stays (OK refuses before; a close that saves says so).
    // An account left as loaded is not written back: built again from the rows, one the
    // window could not show as stored (a password enciphered under another profile, a value
    // of another form) would replace the server's with what the rows make of it.
    if (m_sipEditable && SipRowWithSeparator() == 0 && SipRowWithBadPort() == 0) {
        const std::string sip = BuildSipSettings(false);
        const PreferencesControl* password = FindControl(kSipPassword);
        const bool passwordLost =
            m_sipPasswordUnread && (!password || password->GetValue().empty());
        if (sip != m_loadedSip && passwordLost) {
            // Written now, the account would lose the password the server holds for it.
            ShowMessageBoxById(kSipPasswordUnreadTextId, MB_OK, static_cast<QWidget*>(this),
                               kInformationHeadingId, true);
        } else if (sip != m_loadedSip) {
            NoteServerKeptChange(Str(kPhonePage) + " - " + Str(kAccount));
            GetRizerodStore().SetMyProperty("sip", sip);
        }
    }
}

std::string PreferencesDlg::BuildSipSettings(bool force) const
{
    const auto value = [this](int id) {
        const PreferencesControl* control = FindControl(id);
        return control ? control->GetValue() : std::string();
    };
    const PreferencesControl* enabled = FindControl(kSipEnabled);
    const std::string number = value(kSipNumber);
    std::string password;
    EncryptPassword(MakeCipherIdentity(number), KeyBuffer(), value(kSipPassword), password);
    const bool on = force || (enabled && enabled->GetCheck() != 0);
    return std::string(on ? "1" : "0") + ";" + value(kSipDomain) + ";" + value(kSipProxy) + ";" +
           number + ";" + password;
}

// --- links and buttons --------------------------------------------------------------------------

void PreferencesDlg::OnManageBlockedRizerodsLink()
{
    GetRizerodStore().ManageBlockedRizerods(static_cast<QWidget*>(this));
}

void PreferencesDlg::OnManageHiddenDomainsLink()
{
    ManageHiddenDomains(VisitorsManager::Instance(), this);
}

void PreferencesDlg::OnImPrivacyLink()
{
    ShowPreferencesDlg(nullptr, kInstantMessengersPage, {});
}

void PreferencesDlg::OnClearPrivateChatsLink()
{
    // A sign-in started elsewhere closes this window while the question is open; the archive
    // open by then may be the next operator's, whom nobody asked.
    const QPointer<PreferencesDlg> self(this);
    if (ShowMessageBoxById(kClearPrivateChatsQuestion, MB_YESNO, static_cast<QWidget*>(this),
                           kPrivateChatsHeading) != IDYES ||
        !self || m_destroyed)
        return;
    // The operator asked for the history to be gone: a history that stays must not pass
    // for deleted. A database that never archived a chat (no table "chat") has none.
    // Another instance of the program holding the archive is told at once, as such: the
    // window must not stand frozen for the database's whole busy timeout.
    ChatsDatabase& database = GetChatsDatabase();
    TranscriptsKept why = TranscriptsKept::Failed;
    if (!DeleteChatTranscripts(database, &why) && why != TranscriptsKept::NoneArchived) {
        Log("The private chat history could not be deleted: %s",
            database.LastErrorMessage().c_str());
        ShowMessageBoxById(why == TranscriptsKept::Busy ? kPrivateChatsBusyText
                                                        : kPrivateChatsNotClearedText,
                           MB_OK, static_cast<QWidget*>(this), kPrivateChatsHeading, true);
    }
}

void PreferencesDlg::OnSipDisconnect()
{
    PhoneManager& phone = GetPhoneManager();
    phone.LogoutAccounts(2);
}

void PreferencesDlg::OnSipConnect()
{
    // The account as typed could not register: the one connected now stays.
    if (RefuseUnusableSipAccount())
        return;
    // The stored password could not be read and none was typed: the account would sign in
    // with no password at all, after the one connected now was signed out.
    const PreferencesControl* password = FindControl(kSipPassword);
    if (m_sipPasswordUnread && (!password || password->GetValue().empty())) {
        ShowMessageBoxById(kSipConnectPasswordUnreadTextId, MB_OK, static_cast<QWidget*>(this),
                           kInformationHeadingId, true);
        return;
    }
    OnSipDisconnect();
    if (Settings().GetPreferencesWindow() == this)
        GetPhoneManager().LoginExternalAccount(BuildSipSettings(true), false);
}

// --- page sources, host, opener -------------------------------------------------------------

void SetPreferencesPageSource(int slot, PreferencesPageSource source)
{
    if (!source.build && !source.exchange)
        PageSources().erase(slot);
    else
        PageSources()[slot] = std::move(source);
}

void SetPreferencesDlgHost(PreferencesDlgHost host)
{
    Host() = std::move(host);
}

PreferencesDlg* GetOpenPreferencesDlg()
{
    return Settings().GetPreferencesWindow();
}

void ClosePreferencesDlgAsking()
{
    // The question runs its own loop, in which a sign-in started meanwhile (the reconnect
    // after a dropped link) closes the window too: a second question stacked over the first
    // would ask the same, and the window it closed would be gone when the first returns. The
    // open question's answer closes the window.
    static bool asking = false;
    const QPointer<PreferencesDlg> window = GetOpenPreferencesDlg();
    if (!window || asking)
        return;
    {
        const QScopedValueRollback<bool> open(asking, true);
        window->AskSaveOnClose();
    }
    if (window)
        window->DestroyWindow();
}

namespace {

class Opener final : public PreferencesDlgOpener
{
public:
    void ShowPreferencesDlg(void* parent, int pageId, const std::string& initialText) override
    {
        Preferences& settings = Settings();
        if (PreferencesDlg* open = settings.GetPreferencesWindow()) {
            open->showNormal();
            open->raise();
            open->activateWindow();
            if (pageId != 0)
                open->SelectPage(pageId);
            return;
        }
        auto* owner = static_cast<QWidget*>(parent);
        auto* window = new PreferencesDlg(initialText, owner, pageId);
        settings.SetPreferencesWindow(window);
        if (!window->Create(PreferencesDlg::IDD, owner)) {
            settings.SetPreferencesWindow(nullptr);
            delete window;
        }
    }
};

} // namespace

void InstallPreferencesDlg()
{
    static Opener opener;
    SetPreferencesDlgOpener(&opener);
    SetPreferencesWindowOpener(
        [](unsigned pageKey) { ShowPreferencesDlg(nullptr, static_cast<int>(pageKey), {}); });
}

} // namespace vexlo
