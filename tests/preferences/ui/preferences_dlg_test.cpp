// The preferences window, offscreen: which pages it builds, its size, the load and save
// passes of every built-in key (settings, the own contact's "list" and "sip", the phone
// manager), "Hide blocked contacts", "Default Settings", the question when someone else
// closes it, and the one window that a second request reuses.

#include "preferences/ui/preferences_dlg.h"

#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "controls/task_panel.h"
#include "core/chat_database.h"
#include "core/message_box.h"
#include "core/password_crypto.h"
#include "core/program_folders.h"
#include "core/settings/operator_store.h"
#include "core/settings/preferences.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/url_opener.h"
#include "platform/registry/registry.h"
#include "platform/ui/dialog_items.h"
#include "preferences/cipher_identity.h"
#include "preferences/private_fields.h"
#include "preferences/ui/preferences_control.h"
#include "preferences/ui/preferences_page.h"
#include "server/session_context.h"
#include "telephony/phone_manager.h"
#include "tests/support/cut_texts.h"
#include "tests/support/failing_writes.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/live_objects.h"
#include "tests/support/operator_locale.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRect>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace vexlo;
using platform::MessageBoxPresenter;
using platform::MessageBoxRequest;

namespace {

[[maybe_unused]] const bool g_xdgHome = vexlo::test::UseXdgHomeForWholeRun();

constexpr const char* kProfileId = "op@example.com";
constexpr const char* kOwnId = "me";

class Boxes final : public MessageBoxPresenter
{
public:
    int Show(const MessageBoxRequest& request) override
    {
        texts.push_back(request.text);
        if (request.error)
            headings.push_back(request.heading);
        // Runs once, while this box is open.
        if (whileOpen)
            std::exchange(whileOpen, nullptr)();
        return answer;
    }
    int answer = platform::IDNO;
    std::function<void()> whileOpen;
    std::vector<std::string> texts;
    std::vector<std::string> headings; // of the error boxes
};

struct Environment
{
    bool communicator = false;
    bool phoneRight = true;
    bool compactRight = true;
    bool sipEditable = true;
};

class PreferencesDlgTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { vexlo::test::EnsureQApplication(); }

    void SetUp() override
    {
        SetMessageBoxPresenter(&m_boxes);
        InstallPreferencesDlg();
        // The window's own pages only: a main frame built by an earlier test registered the
        // accounts page.
        SetPreferencesPageSource(PreferencesDlg::kAccountsPage, {});
        SetPreferencesDlgHost({[this] {
            ++m_resets;
            Settings().SetDefaultSettings();
            if (m_onReset)
                m_onReset();
            return true;
        }});
        PrivateFieldsHost host;
        host.refreshContactLists = [this] { ++m_listRefreshes; };
        SetPrivateFieldsHost(host);
        OperatorStore& store = GetOperatorStore();
        if (!store.Find(kProfileId).Get())
            store.Add(new Operator(kProfileId));
        store.SetCurrent(kProfileId);
        Settings().SetDefaultSettings();
        Use(Environment{});
    }

    void TearDown() override
    {
        if (PreferencesDlg* open = GetOpenPreferencesDlg())
            open->DestroyWindow();
        DrainDeletes();
        SetPreferencesPageSource(kPluginPagesSlot, {});
        SetPreferencesDlgHost({});
        SetPrivateFieldsHost({});
        GetRightsManager().ClearRights();
        GetRizerodStore().Clear();
        GetRizerodStore().SetMyId({});
        GetSessionContext().communicatorMode = true;
        SetMessageBoxPresenter(nullptr);
    }

    static Preferences& Settings() { return GetSessionContext().settings; }
    static void DrainDeletes() { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void Use(const Environment& environment)
    {
        GetSessionContext().communicatorMode = environment.communicator;
        RightsManager& rights = GetRightsManager();
        rights.ClearRights();
        rights.SetRight("APPLICATION_OBJ_CHAT", "1");
        rights.SetRight("APPLICATION_OBJ_PHONE", environment.phoneRight ? "1" : "0");
        rights.SetRight("APPLICATION_OBJ_COMPACT_MODE", environment.compactRight ? "1" : "0");
        RizerodStore& contacts = GetRizerodStore();
        contacts.Clear();
        contacts.StoreNewRizerod(kOwnId, {}, false);
        contacts.SetMyId(kOwnId);
        contacts.SetMyProperty("settings_sip",
                               environment.sipEditable ? "show=1&modify=1" : "show=1&modify=0");
    }

    PreferencesDlg& Open(int pageId = 0)
    {
        EXPECT_TRUE(ShowPreferencesDlg(nullptr, pageId, {}));
        PreferencesDlg* window = GetOpenPreferencesDlg();
        EXPECT_NE(window, nullptr);
        return *window;
    }

    template <typename Control = PreferencesControl>
    static Control* Row(PreferencesDlg& window, int id)
    {
        auto* control = dynamic_cast<Control*>(window.FindControl(id));
        EXPECT_NE(control, nullptr) << id;
        return control;
    }

    static std::vector<int> PageIds(const PreferencesDlg& window)
    {
        std::vector<int> ids;
        for (const auto& page : window.GetPages())
            ids.push_back(page->GetPageId());
        return ids;
    }

    static std::string Stored(const char* key)
    {
        return Settings().GetRegistry().GetString("Settings", key, "<none>");
    }

    // A restart: the settings become what the settings file holds, as a settings object of
    // its own reads them.
    static void Restart()
    {
        platform::Registry file(Settings().GetRegistry().FilePath());
        Preferences fresh(file);
        fresh.SetDefaultSettings();
        for (const auto& [key, value] : fresh.GetSettings())
            fresh.LoadSettingFromRegistry(key);
        Settings().SetDefaultSettings();
        for (const auto& [key, value] : fresh.GetSettings())
            Settings().SetAt(key, value);
    }

    Boxes m_boxes;
    int m_resets = 0;
    int m_listRefreshes = 0;
    std::function<void()> m_onReset;
};

// --- pages ----------------------------------------------------------------------------------

struct PagesCase
{
    const char* name;
    Environment environment;
    bool pluginPage;
    std::vector<int> pages;
    bool addonsGroup;
};

void PrintTo(const PagesCase& c, std::ostream* out)
{
    *out << c.name;
}

class PreferencesPagesTest : public PreferencesDlgTest,
                             public ::testing::WithParamInterface<PagesCase>
{
};

TEST_P(PreferencesPagesTest, PagesFollowRightsModeAndPluginRecords)
{
    const PagesCase& c = GetParam();
    Use(c.environment);
    if (c.pluginPage) {
        SetPreferencesPageSource(
            kPluginPagesSlot, {[](PreferencesDlg& window) {
                                   window.AddPage(std::make_unique<PreferencesPage>(
                                       60000, "Spelling", PreferencesPage::kAddonsGroup, QIcon()));
                               },
                               {}});
    }
    PreferencesDlg& window = Open();
    EXPECT_EQ(PageIds(window), c.pages);
    const TaskPanel* panel = window.GetTaskPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetGroups().size(), c.addonsGroup ? 2u : 1u);
    EXPECT_EQ(panel->GetGroups()[0]->caption, QStringLiteral("Application"));
    // The compact-mode row only with its right.
    EXPECT_EQ(window.FindControl(773) != nullptr, c.environment.compactRight);
    // The first page is shown, its item focused.
    EXPECT_EQ(window.GetShownPage(), PreferencesDlg::kGeneralPage);
    EXPECT_TRUE(window.GetPages().front()->isVisible());
    for (const auto& page : window.GetPages()) {
        // Inside the window, at the right of the navigator.
        EXPECT_FALSE(page->isWindow()) << page->GetPageId();
        EXPECT_EQ(page->parentWidget(), &window) << page->GetPageId();
    }
    for (std::size_t i = 1; i < window.GetPages().size(); ++i)
        EXPECT_FALSE(window.GetPages()[i]->isVisible()) << window.GetPages()[i]->GetPageId();
}

INSTANTIATE_TEST_SUITE_P(Conditions, PreferencesPagesTest,
                         ::testing::Values(PagesCase{"ContactCentreWithPhone",
                                                     {false, true, true, true},
                                                     false,
                                                     {34564, 34153, 34482, 34099, 34088},
                                                     false},
                                           PagesCase{"CommunicatorHasNoVisitorsPage",
                                                     {true, true, true, true},
                                                     false,
                                                     {34564, 34153, 34482, 34088},
                                                     false},
                                           PagesCase{"NoPhoneRightNoPhonePage",
                                                     {false, false, false, true},
                                                     false,
                                                     {34564, 34153, 34482, 34099},
                                                     false},
                                           PagesCase{"PluginPageAddsTheAddonsGroup",
                                                     {false, false, true, true},
                                                     true,
                                                     {34564, 34153, 34482, 34099, 60000},
                                                     true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreferencesDlgTest, PageAreaIsAtLeast480HighAndFitsTheTallestPage)
{
    PreferencesDlg& window = Open();
    int tallest = 0;
    int widest = 0;
    for (const auto& page : window.GetPages()) {
        tallest = std::max(tallest, page->GetPageRect().height());
        widest = std::max(widest, page->GetPageRect().width());
        EXPECT_EQ(page->GetPageRect().topLeft(),
                  QPoint(PreferencesDlg::kPageLeft, PreferencesDlg::kPageTop));
    }
    ASSERT_LT(tallest, 480) << "the built-in pages are shorter than the least area";
    const int pageArea = window.height() - PreferencesDlg::kPageTop - 36;
    EXPECT_GE(pageArea, 480);
    EXPECT_GE(window.width(), PreferencesDlg::kPageLeft + widest);
    // The buttons sit below the page area.
    for (int id : {1, 2, 34071, 325}) {
        QWidget* button = window.GetDlgItem(id);
        ASSERT_NE(button, nullptr) << id;
        EXPECT_GE(button->y(), PreferencesDlg::kPageTop + 480) << id;
    }
}

// The four buttons along the bottom keep their places and widths at the desktop font; a
// language's caption, however long, never pushes one off the window or over another, so the
// operator can still press each of them.
TEST_F(PreferencesDlgTest, TheBottomButtonsKeepTheirPlacesAndStayOnTheWindowWithAnyCaption)
{
    constexpr int kButtonIds[] = {PreferencesDlg::kOkId, PreferencesDlg::kCancelId,
                                  PreferencesDlg::kHelpId, PreferencesDlg::kDefaultSettingsId};
    struct Captions final : LanguageTexts
    {
        explicit Captions(std::string text) : caption(std::move(text)) {}
        std::optional<std::string> FindText(std::uint32_t id) const override
        {
            // The captions of OK, Cancel, Help and "Default Settings".
            if (id == 470 || id == 471 || id == 34071 || id == 325)
                return caption;
            return std::nullopt;
        }
        std::string caption;
    };
    {
        SCOPED_TRACE("built-in captions");
        PreferencesDlg& window = Open();
        const int r = window.width();
        const struct
        {
            int id;
            int left;
            int right;
        } places[] = {
            {PreferencesDlg::kOkId, r - 240, r - 170},
            {PreferencesDlg::kCancelId, r - 162, r - 92},
            {PreferencesDlg::kHelpId, r - 84, r - 14},
            {PreferencesDlg::kDefaultSettingsId, 248, 368},
        };
        for (const auto& place : places) {
            QWidget* button = window.GetDlgItem(place.id);
            ASSERT_NE(button, nullptr) << place.id;
            EXPECT_EQ(button->geometry(), QRect(QPoint(place.left, window.height() - 36),
                                                QPoint(place.right - 1, window.height() - 13)))
                << place.id;
        }
        window.DestroyWindow();
        DrainDeletes();
    }
    for (const test::HostileText& hostile : test::HostileTexts()) {
        SCOPED_TRACE(hostile.name);
        SetLanguageTexts(std::make_shared<Captions>(hostile.text));
        PreferencesDlg& window = Open();
        SetLanguageTexts(nullptr);
        std::vector<QRect> taken;
        for (const int id : kButtonIds) {
            QWidget* button = window.GetDlgItem(id);
            ASSERT_NE(button, nullptr) << id;
            EXPECT_TRUE(window.rect().contains(button->geometry())) << id;
            for (const QRect& other : taken)
                EXPECT_FALSE(button->geometry().intersects(other)) << id;
            taken.push_back(button->geometry());
        }
        window.DestroyWindow();
        DrainDeletes();
    }
}

TEST_F(PreferencesDlgTest, EveryPageShowsItsWholeTextsAtTheDesktopFontAndALargerOne)
{
    Use(Environment{false, true, true, true});
    for (const int pointSize : {0, 14, 16}) {
        std::optional<test::LargerFont> font;
        if (pointSize != 0)
            font.emplace(pointSize);
        PreferencesDlg& window = Open();
        for (const auto& page : window.GetPages()) {
            ASSERT_TRUE(window.SelectPage(page->GetPageId()));
            QApplication::processEvents();
            for (const std::string& cut : test::CutTexts(window))
                ADD_FAILURE() << "page " << page->GetPageId() << ", " << pointSize
                              << " pt: " << cut;
            for (const std::string& cut : test::CutTextsVertically(window))
                ADD_FAILURE() << "page " << page->GetPageId() << ", " << pointSize
                              << " pt, too low: " << cut;
        }
        EXPECT_TRUE(test::FitsSmallScreen(window)) << pointSize;
        window.DestroyWindow();
        DrainDeletes();
    }
}

// A language whose every caption is long, at the desktop font and larger ones: the window
// still fits a small screen and no row's window leaves its page, so the operator can reach
// every field and button.
TEST_F(PreferencesDlgTest, LongCaptionsOfALanguageKeepTheWindowOnASmallScreen)
{
    struct Everything final : LanguageTexts
    {
        explicit Everything(std::string text) : caption(std::move(text)) {}
        std::optional<std::string> FindText(std::uint32_t) const override { return caption; }
        std::string caption;
    };
    const struct
    {
        const char* name;
        std::string text;
    } languages[] = {
        {"long words", "Benachrichtigungseinstellungen fuer eingehende Unterhaltungen und "
                       "Besucherereignisse im Hintergrund anzeigen lassen"},
        {"one endless word", std::string(2000, 'W')},
    };
    Use(Environment{false, true, true, true});
    for (const auto& language : languages) {
        for (const int pointSize : {0, 14, 16}) {
            SCOPED_TRACE(std::string(language.name) + ", " + std::to_string(pointSize) + " pt");
            std::optional<test::LargerFont> font;
            if (pointSize != 0)
                font.emplace(pointSize);
            SetLanguageTexts(std::make_shared<Everything>(language.text));
            PreferencesDlg& window = Open();
            SetLanguageTexts(nullptr);
            EXPECT_TRUE(test::FitsSmallScreen(window))
                << window.size().width() << " x " << window.size().height();
            for (const auto& page : window.GetPages()) {
                ASSERT_TRUE(window.SelectPage(page->GetPageId()));
                for (QWidget* child : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                    if (!child->isVisibleTo(page.get()))
                        continue;
                    EXPECT_TRUE(page->rect().contains(child->geometry()))
                        << "page " << page->GetPageId() << ": " << child->metaObject()->className();
                }
            }
            window.DestroyWindow();
            DrainDeletes();
        }
    }
}

TEST_F(PreferencesDlgTest, RequestedPageOpensAndUnknownPageFallsBackToTheFirst)
{
    PreferencesDlg& window = Open(PreferencesDlg::kPrivacyPage);
    EXPECT_EQ(window.GetShownPage(), PreferencesDlg::kPrivacyPage);
    EXPECT_TRUE(window.FindPage(PreferencesDlg::kPrivacyPage)->isVisible());
    window.DestroyWindow();
    DrainDeletes();

    PreferencesDlg& other = Open(753); // no such page
    EXPECT_EQ(other.GetRequestedPage(), 0);
    EXPECT_EQ(other.GetShownPage(), PreferencesDlg::kGeneralPage);
}

TEST_F(PreferencesDlgTest, SecondRequestSelectsThePageAndKeepsEdits)
{
    PreferencesDlg& window = Open();
    QPointer<PreferencesDlg> first(&window);
    Row(window, 755)->SetCheck(0);
    Open(PreferencesDlg::kCalendarPage);
    EXPECT_EQ(GetOpenPreferencesDlg(), first.data());
    EXPECT_EQ(window.GetShownPage(), PreferencesDlg::kCalendarPage);
    EXPECT_TRUE(window.FindPage(PreferencesDlg::kCalendarPage)->isVisible());
    EXPECT_FALSE(window.FindPage(PreferencesDlg::kGeneralPage)->isVisible());
    EXPECT_EQ(Row(window, 755)->GetCheck(), 0);
    // The navigator's own choice shows its page too.
    window.GetTaskPanel()->SetFocusedItem(PreferencesDlg::kPrivacyPage);
    EXPECT_TRUE(window.FindPage(PreferencesDlg::kPrivacyPage)->isVisible());
    EXPECT_FALSE(window.SelectPage(12345));
    EXPECT_EQ(window.GetShownPage(), PreferencesDlg::kPrivacyPage);
}

// --- load and save --------------------------------------------------------------------------

struct KeyCase
{
    const char* key;
    const char* stored; // before the window opens
    const char* saved;  // after OK without a change
};

TEST_F(PreferencesDlgTest, EveryBuiltInKeySurvivesALoadSaveRoundTrip)
{
    const KeyCase keys[] = {
        {"AutoStart", "1", "1"},
        {"AutoLogin", "1", "1"},
        {"LiteMode", "1", "1"},
        {"IdleTracker", "0", "0"},
        {"IdleTrackerTime", "90", "90"},
        {"ChatWindowStack", "0", "0"},
        {"UseChatLargeFont", "1", "1"},
        {"EnableEmoticons", "0", "0"},
        {"SoundEnabled", "0", "0"},
        {"OnlyFriendsChat", "1", "1"},
        {"PrivateChatStart", "0", "0"},
        {"PrivateChatsSave", "0", "0"},
        {"DayView", "3", "3"},
        {"TimeScale", "20", "30"}, // not an option: "30 minutes" is chosen
        {"WorkWeek", "65", "65"},
        {"FirstDay", "1", "1"},
        {"DayStart", "480", "480"},
        {"DayEnd", "1020", "1020"},
        {"Reminder", "0", "0"},
        {"AutoInviteTime", "59", "59"},
        {"AutoInviteTimeEnabled", "1", "1"},
        {"AutoInvitePages", "7", "7"},
        {"AutoInvitePagesEnabled", "1", "1"},
        {"MaxOfflineWebClients", "25", "25"},
        {"ChatWindowClientId", "1", "1"},
        {"ChatWindowConferenceId", "1", "1"},
        {"ShowPrechatDetails", "0", "0"},
        {"UseDefaultPhoneForCallback", "1", "1"},
        {"UseBeeperOnIncomingCall", "1", "1"},
        {"PhoneCaptureDevice", "Mic A", "Mic A"},
        {"PhonePlaybackDevice", "Speaker B", "Speaker B"},
        {"DefaultPhone", "ZENTRAVO Rizerod Ruzaru", "ZENTRAVO Rizerod Ruzaru"},
    };
    Preferences& settings = Settings();
    for (const KeyCase& key : keys)
        settings.SetAt(key.key, key.stored);
    GetRizerodStore().SetMyProperty("list", "1");

    PreferencesDlg& window = Open();
    EXPECT_EQ(Row(window, 34569)->GetValue(), "Sunday");
    EXPECT_EQ(Row(window, 34575)->GetValue(), "30 minutes");
    EXPECT_EQ(Row(window, 34574)->GetValue(), "Month");
    EXPECT_EQ(Row(window, 34157)->GetValue(), "only people in my Rizerods");
    EXPECT_EQ(Row(window, 34171)->GetCheck(), 1);
    EXPECT_EQ(Row<PreferencesTime>(window, 34570)->GetEdit()->displayText(),
              QStringLiteral("08 h : 00 m"));
    EXPECT_EQ(Row(window, 35183)->GetValue(), "Mic A");

    // Every key is written, not only kept in memory.
    for (const KeyCase& key : keys)
        settings.GetRegistry().DeleteValue("Settings", key.key);
    GetRizerodStore().SetMyProperty("list", "$");
    window.OnOK();
    for (const KeyCase& key : keys) {
        EXPECT_EQ(settings.GetStringSetting(key.key), key.saved) << key.key;
        EXPECT_EQ(Stored(key.key), key.saved) << key.key;
    }
    EXPECT_EQ(GetRizerodStore().GetMyProperty("list"), "1");
    EXPECT_EQ(GetOpenPreferencesDlg(), nullptr);
}

TEST_F(PreferencesDlgTest, TimeFieldsShowAndKeepEveryStoredDuration)
{
    struct Case
    {
        const char* stored;
        const char* shown;
    };
    const Case cases[] = {
        {"900", "15 m : 00 s"},  // the default
        {"5999", "99 m : 59 s"}, // the widest two digits hold
        {"6000", "100 m : 00 s"}, {"7200", "120 m : 00 s"},
        {"0", "00 m : 00 s"},     {"2147483647", "35791394 m : 07 s"},
    };
    Preferences& settings = Settings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        settings.SetAt("IdleTrackerTime", c.stored);
        settings.SetAt("AutoInviteTime", c.stored);
        PreferencesDlg& window = Open();
        EXPECT_EQ(Row<PreferencesCheckEdit>(window, 183)->GetEdit()->displayText().toStdString(),
                  c.shown);
        window.OnOK();
        EXPECT_EQ(settings.GetStringSetting("IdleTrackerTime"), c.stored);
        EXPECT_EQ(settings.GetStringSetting("AutoInviteTime"), c.stored);
        EXPECT_EQ(Stored("IdleTrackerTime"), c.stored);
    }
}

TEST_F(PreferencesDlgTest, EditedRowsReachTheirKeys)
{
    PreferencesDlg& window = Open();
    Row(window, 755)->SetCheck(0);
    Row(window, 34157)->SetValue("only people in my Rizerods");
    Row(window, 34574)->SetValue("Week");
    Row(window, 34569)->SetValue("Friday");
    Row(window, 34600)->SetValue("0"); // no working day left: Sunday
    Row(window, 183)->SetValue("125");
    Row(window, 34171)->SetCheck(0);
    window.OnOK();
    Preferences& settings = Settings();
    EXPECT_EQ(settings.GetStringSetting("SoundEnabled"), "0");
    EXPECT_EQ(settings.GetStringSetting("OnlyFriendsChat"), "1");
    EXPECT_EQ(settings.GetStringSetting("DayView"), "2");
    EXPECT_EQ(settings.GetStringSetting("FirstDay"), "6");
    EXPECT_EQ(settings.GetStringSetting("WorkWeek"), "1");
    EXPECT_EQ(settings.GetStringSetting("IdleTrackerTime"), "125");
    EXPECT_EQ(GetRizerodStore().GetMyProperty("list"), "0");
}

// A time typed as "25 h : 00 m" or "10 m : 75 s" would be stored as another time than the
// one typed: OK shows its page and says which row and why, keeping the window with what was
// typed; a save on closing keeps the stored time and says so. Times that say what was meant
// (the end of the day "24 h : 00 m" among them) are stored.
TEST_F(PreferencesDlgTest, ATimeThatDoesNotSayWhatWasMeantIsRefusedWithTheReason)
{
    const struct
    {
        int row;
        const char* key;
        int page;
        const char* typed;
        const char* saved; // null: refused
    } cases[] = {
        {34570, "DayStart", PreferencesDlg::kCalendarPage, "2500", nullptr},
        {34570, "DayStart", PreferencesDlg::kCalendarPage, "0960", nullptr},
        {34571, "DayEnd", PreferencesDlg::kCalendarPage, "2401", nullptr},
        {183, "IdleTrackerTime", PreferencesDlg::kGeneralPage, "1075", nullptr},
        {182, "AutoInviteTime", PreferencesDlg::kVisitorsPage, "0060", nullptr},
        {34571, "DayEnd", PreferencesDlg::kCalendarPage, "2400", "1440"},
        {34570, "DayStart", PreferencesDlg::kCalendarPage, "2359", "1439"},
        {183, "IdleTrackerTime", PreferencesDlg::kGeneralPage, "9959", "5999"},
    };
    const auto type = [](QLineEdit* edit, const char* digits) {
        edit->setFocus();
        edit->selectAll();
        for (const char* c = digits; *c; ++c) {
            const QString text(QChar::fromLatin1(*c));
            QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + (*c - '0'), Qt::NoModifier, text);
            QApplication::sendEvent(edit, &press);
        }
    };
    const auto edit = [](PreferencesControl* row) {
        if (auto* time = dynamic_cast<PreferencesTime*>(row))
            return time->GetEdit();
        return dynamic_cast<PreferencesCheckEdit*>(row)->GetEdit();
    };
    Preferences& settings = Settings();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.typed);
        settings.SetAt(c.key, "100");
        settings.WriteSettingToRegistry(c.key);
        m_boxes.texts.clear();
        PreferencesDlg& window = Open(PreferencesDlg::kPrivacyPage);
        PreferencesControl* row = Row(window, c.row);
        ASSERT_NE(row, nullptr);
        type(edit(row), c.typed);
        window.OnOK();
        if (c.saved) {
            EXPECT_TRUE(m_boxes.texts.empty());
            EXPECT_EQ(GetOpenPreferencesDlg(), nullptr);
            EXPECT_EQ(Stored(c.key), c.saved);
            DrainDeletes();
            continue;
        }
        const std::string label = row->GetLabel().toStdString();
        ASSERT_EQ(m_boxes.texts.size(), 1u);
        EXPECT_EQ(m_boxes.texts[0], FormatResString(61655, IsolateText(label)));
        EXPECT_EQ(GetOpenPreferencesDlg(), &window) << "the window stays";
        EXPECT_EQ(window.GetShownPage(), c.page);
        EXPECT_EQ(Stored(c.key), "100");

        // Closed from outside with "Yes, save": the rest is saved, the time is not.
        const bool sound = settings.GetBoolSetting("SoundEnabled");
        Row(window, 755)->SetCheck(sound ? 0 : 1);
        m_boxes.texts.clear();
        m_boxes.answer = platform::IDYES;
        ClosePreferencesDlgAsking();
        m_boxes.answer = platform::IDNO;
        DrainDeletes();
        ASSERT_EQ(m_boxes.texts.size(), 2u) << "the question, then the time";
        EXPECT_EQ(m_boxes.texts[1], FormatResString(61656, IsolateText(label)));
        EXPECT_EQ(settings.GetStringSetting(c.key), "100");
        EXPECT_EQ(Stored(c.key), "100");
        EXPECT_EQ(settings.GetBoolSetting("SoundEnabled"), !sound) << "the rest is saved";
    }
}

// A field the operator empties: the next start reads an empty stored value as the key's
// default, so the default is what is stored and shown now, and what this run acts on.
TEST_F(PreferencesDlgTest, AnEmptiedFieldStoresAndShowsTheDefaultTheNextStartReads)
{
    struct Case
    {
        int row;
        const char* key;
        const char* fallback;
    };
    const Case cases[] = {
        {758, "AutoInvitePages", "2"},
        {609, "MaxOfflineWebClients", "100"},
    };
    Preferences& settings = Settings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        settings.SetAt(c.key, "7");
        PreferencesDlg& window = Open();
        QLineEdit* edit = nullptr;
        if (auto* checkEdit = dynamic_cast<PreferencesCheckEdit*>(Row(window, c.row)))
            edit = checkEdit->GetEdit();
        else if (auto* plain = dynamic_cast<PreferencesEdit*>(Row(window, c.row)))
            edit = plain->GetEdit();
        ASSERT_NE(edit, nullptr);
        edit->setText(QString());
        window.OnOK();
        DrainDeletes();
        EXPECT_EQ(settings.GetStringSetting(c.key), c.fallback);
        EXPECT_EQ(Stored(c.key), c.fallback);
        settings.LoadSettingFromRegistry(c.key);
        EXPECT_EQ(settings.GetStringSetting(c.key), c.fallback) << "the next start";
        DrainDeletes();
        PreferencesDlg& again = Open();
        EXPECT_EQ(Row(again, c.row)->GetValue(), c.fallback) << "shown as stored";
        again.OnOK();
        DrainDeletes();
    }
}

TEST_F(PreferencesDlgTest, CommunicatorModeLeavesTheVisitorKeysAlone)
{
    Use(Environment{true, true, true, true});
    Settings().SetAt("MaxOfflineWebClients", "abc");
    Settings().SetAt("AutoInviteTime", "77");
    Open().OnOK();
    EXPECT_EQ(Settings().GetStringSetting("MaxOfflineWebClients"), "abc");
    EXPECT_EQ(Settings().GetStringSetting("AutoInviteTime"), "77");
}

// The window is modeless: while it is open the chat window's menu turns sounds, the large
// font and stacking on or off, and the login dialog sets the automatic sign-in. OK then
// writes what the operator changed on the page, not the boxes as they were loaded over those
// choices.
TEST_F(PreferencesDlgTest, OkKeepsWhatWasSwitchedElsewhereWhileTheWindowWasOpen)
{
    Preferences& settings = Settings();
    const char* const elsewhere[] = {"SoundEnabled", "UseChatLargeFont", "ChatWindowStack",
                                     "AutoLogin"};
    PreferencesDlg& window = Open();
    std::map<std::string, std::string> switched;
    for (const char* key : elsewhere) {
        const int on = settings.GetBoolSetting(key) ? 0 : 1;
        settings.SetIntSetting(key, on, true);
        switched[key] = std::to_string(on);
    }
    const std::string emoticons = Row(window, 35452)->GetCheck() ? "0" : "1";
    Row(window, 35452)->SetCheck(emoticons == "1" ? 1 : 0);
    window.OnOK();
    for (const auto& [key, value] : switched) {
        EXPECT_EQ(settings.GetStringSetting(key), value) << key;
        EXPECT_EQ(Stored(key.c_str()), value) << key;
    }
    EXPECT_EQ(Stored("EnableEmoticons"), emoticons) << "the page's own change";
}

TEST_F(PreferencesDlgTest, CancelSavesNothing)
{
    PreferencesDlg& window = Open();
    Row(window, 755)->SetCheck(0);
    window.reject();
    EXPECT_EQ(GetOpenPreferencesDlg(), nullptr);
    EXPECT_EQ(Settings().GetStringSetting("SoundEnabled"), "1");
}

TEST_F(PreferencesDlgTest, HideBlockedRizerodsIsWrittenOnlyWhenChanged)
{
    Preferences& settings = Settings();
    settings.SetIntSetting("HideBannedRizerods", 1, false);
    settings.GetRegistry().DeleteValue("Settings", "HideBannedRizerods");
    PreferencesDlg& untouched = Open();
    untouched.OnOK();
    EXPECT_FALSE(untouched.IsBlockedRizerodsChanged());
    EXPECT_EQ(settings.GetStringSetting("HideBannedRizerods"), "1");
    DrainDeletes();
    EXPECT_EQ(m_listRefreshes, 0);

    PreferencesDlg& changed = Open();
    Row(changed, 35468)->SetCheck(0);
    changed.OnOK();
    EXPECT_TRUE(changed.IsBlockedRizerodsChanged());
    EXPECT_EQ(Stored("HideBannedRizerods"), "0");
    EXPECT_EQ(m_listRefreshes, 1);
}

// A settings file that cannot be written (a read-only folder, a full disk) is no silent loss:
// the operator is told where, the edit applies for this run, and the next write that works
// stores it. Written as usual, nothing is said.
class PreferencesSaveFailureTest : public PreferencesDlgTest,
                                   public ::testing::WithParamInterface<test::WriteFailure>
{
};

TEST_P(PreferencesSaveFailureTest, TheOperatorIsToldAndTheNextWriteStoresTheEdit)
{
    Preferences& settings = Settings();
    const std::string path = settings.GetRegistry().FilePath();
    const auto fromFile = [&path] {
        return platform::Registry(path).GetString("Settings", "IdleTrackerTime", "<none>");
    };

    PreferencesDlg& written = Open();
    Row(written, 183)->SetValue("125");
    written.OnOK();
    DrainDeletes();
    EXPECT_TRUE(m_boxes.texts.empty());
    EXPECT_EQ(fromFile(), "125");

    {
        test::FailingWrites failing(GetParam(), std::filesystem::path(path).parent_path(), 16);
        if (!failing.Applies())
            GTEST_SKIP() << "writes into a read-only folder succeed for this user";
        PreferencesDlg& notWritten = Open();
        Row(notWritten, 183)->SetValue("240");
        notWritten.OnOK();
        DrainDeletes();
    }
    ASSERT_EQ(m_boxes.texts.size(), 1u);
    EXPECT_EQ(m_boxes.texts[0], FormatResString(61349, IsolateText(path)));
    EXPECT_EQ(m_boxes.headings.size(), 1u);
    EXPECT_EQ(settings.GetStringSetting("IdleTrackerTime"), "240");
    EXPECT_EQ(fromFile(), "125");

    // Any later change writes what was left, and the next OK says nothing.
    settings.GetRegistry().SetString("Settings", "Unrelated", "1");
    EXPECT_EQ(fromFile(), "240");
    settings.GetRegistry().DeleteValue("Settings", "Unrelated");
    Open().OnOK();
    DrainDeletes();
    EXPECT_EQ(m_boxes.texts.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Failures, PreferencesSaveFailureTest,
                         ::testing::Values(test::WriteFailure::ReadOnlyFolder,
                                           test::WriteFailure::FullDisk),
                         [](const ::testing::TestParamInfo<test::WriteFailure>& info) {
                             return std::string(test::WriteFailureName(info.param));
                         });

// A newer version of the program took the settings file over while this one ran: OK applies
// the edit for this run and leaves that version's file as it wrote it. The operator hears
// why at close; a box telling them to check the disk's free space would be untrue.
TEST_F(PreferencesDlgTest, AFileOfANewerVersionIsLeftAloneWithoutBlamingTheDisk)
{
    Preferences& settings = Settings();
    const std::string path = settings.GetRegistry().FilePath();
    settings.GetRegistry().SetString("Settings", "Unrelated", "1");
    const std::string newer =
        R"({"version":2,"keys":{"Settings":{"values":{"IdleTrackerTime":{"type":"SZ","data":"90"}}}}})";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << newer;

    PreferencesDlg& window = Open();
    Row(window, 183)->SetValue("240");
    window.OnOK();
    DrainDeletes();

    EXPECT_TRUE(m_boxes.texts.empty()) << m_boxes.texts[0];
    EXPECT_TRUE(settings.GetRegistry().WrittenByNewerVersion());
    EXPECT_TRUE(settings.GetRegistry().LastWriteFailed());
    EXPECT_EQ(settings.GetStringSetting("IdleTrackerTime"), "240");
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              newer);

    // This version's file back, for whatever runs next in this process.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << R"({"version":1})";
    EXPECT_TRUE(settings.GetRegistry().Flush());
}

// --- the SIP account ---------------------------------------------------------------------------

TEST_F(PreferencesDlgTest, SipPasswordIsEncipheredAndReadBack)
{
    PreferencesDlg& window = Open(PreferencesDlg::kPhonePage);
    EXPECT_TRUE(window.IsSipEditable());
    Row(window, 34992)->SetCheck(1);
    Row(window, 34993)->SetValue("sip.example.com");
    Row(window, 34994)->SetValue("proxy.example.com");
    Row(window, 34995)->SetValue("1001");
    Row<PreferencesEdit>(window, 34996)->GetEdit()->setText(QStringLiteral("pa;ss"));
    window.OnOK();
    DrainDeletes();

    const std::string sip = GetRizerodStore().GetMyProperty("sip");
    const std::string prefix = "1;sip.example.com;proxy.example.com;1001;";
    ASSERT_EQ(sip.substr(0, prefix.size()), prefix);
    const std::string enciphered = sip.substr(prefix.size());
    EXPECT_NE(enciphered, "pa;ss");
    PasswordKeyBuffer keys{};
    InitPasswordKeyBuffer(keys);
    std::string plain;
    DecryptPassword(MakeCipherIdentity("1001"), keys, enciphered, plain);
    EXPECT_EQ(plain, "pa;ss");

    PreferencesDlg& again = Open(PreferencesDlg::kPhonePage);
    auto* password = Row<PreferencesEdit>(again, 34996);
    EXPECT_EQ(password->GetEdit()->text().toStdString(), PreferencesEdit::kPasswordPlaceholder);
    EXPECT_EQ(password->GetValue(), "pa;ss");
    EXPECT_EQ(Row(again, 34995)->GetValue(), "1001");
    EXPECT_EQ(Row(again, 34992)->GetCheck(), 1);
}

TEST_F(PreferencesDlgTest, ASipFieldHoldingTheSeparatorIsRefusedWithTheReason)
{
    PreferencesDlg& window = Open(PreferencesDlg::kPhonePage);
    Row(window, 34992)->SetCheck(1);
    Row(window, 34993)->SetValue("sip.example.com");
    Row(window, 34994)->SetValue("sip:pbx.example.com;lr");
    Row(window, 34995)->SetValue("1001");
    // "Connect" would build an account the library reads apart at the ";".
    window.OnSipConnect();
    ASSERT_EQ(m_boxes.texts.size(), 1u);
    EXPECT_NE(m_boxes.texts[0].find("cannot contain \";\""), std::string::npos);
    m_boxes.texts.clear();
    window.OnOK();
    ASSERT_EQ(m_boxes.texts.size(), 1u);
    EXPECT_NE(m_boxes.texts[0].find("cannot contain \";\""), std::string::npos);
    EXPECT_TRUE(window.isVisible()) << "the window stays open with what was typed";
    EXPECT_EQ(GetRizerodStore().GetMyProperty("sip"), "");

    Row(window, 34994)->SetValue("sip:pbx.example.com");
    window.OnOK();
    DrainDeletes();
    EXPECT_EQ(GetRizerodStore().GetMyProperty("sip").substr(0, 41),
              "1;sip.example.com;sip:pbx.example.com;100");
}

// A port the account names in its domain or proxy must be 1 to 65535: the SIP library takes
// any other all the same, and the account then never registers (or fails much later, blaming
// the password). OK refuses it with the reason and keeps the window; so does "Connect", which
// leaves the account connected now alone.
struct SipPortCase
{
    const char* name;
    const char* domain;
    const char* proxy;
    int badRow; // 0: accepted
};

void PrintTo(const SipPortCase& c, std::ostream* out)
{
    *out << c.name;
}

class SipPortTest : public PreferencesDlgTest, public ::testing::WithParamInterface<SipPortCase>
{
};

TEST_P(SipPortTest, APortOutsideTheRangeIsRefusedWithTheReason)
{
    const SipPortCase& c = GetParam();
    const std::string stored = "1;sip.example.com;proxy.example.com;1001;";
    GetRizerodStore().SetMyProperty("sip", stored);
    PreferencesDlg& window = Open(PreferencesDlg::kPhonePage);
    Row(window, 34993)->SetValue(c.domain);
    Row(window, 34994)->SetValue(c.proxy);

    if (c.badRow != 0) {
        window.OnSipConnect();
        ASSERT_EQ(m_boxes.texts.size(), 1u);
        EXPECT_EQ(m_boxes.texts[0], FormatResString(61649, LoadResString(c.badRow)));
        m_boxes.texts.clear();
    }

    window.OnOK();
    DrainDeletes();
    const std::string expected =
        c.badRow != 0 ? stored : std::string("1;") + c.domain + ";" + c.proxy + ";1001;";
    EXPECT_EQ(GetRizerodStore().GetMyProperty("sip"), expected);
    if (c.badRow == 0) {
        // Saved with no ready session (as in every case here): the changed account is kept
        // on this computer only, and the operator is told so.
        EXPECT_EQ(m_boxes.texts,
                  std::vector<std::string>{FormatResString(
                      61689, IsolateText(LoadResString(34088) + " - " + LoadResString(996)))});
        EXPECT_EQ(GetOpenPreferencesDlg(), nullptr);
        return;
    }
    ASSERT_EQ(m_boxes.texts.size(), 1u);
    EXPECT_EQ(m_boxes.texts[0], FormatResString(61649, LoadResString(c.badRow)));
    EXPECT_EQ(GetOpenPreferencesDlg(), &window) << "the window stays open with what was typed";

    // Closed by someone else after "Yes, save": the rest is saved, the account stays and the
    // operator is told why.
    m_boxes.texts.clear();
    m_boxes.answer = platform::IDYES;
    ClosePreferencesDlgAsking();
    DrainDeletes();
    ASSERT_EQ(m_boxes.texts.size(), 2u);
    EXPECT_EQ(m_boxes.texts[1], FormatResString(61650, LoadResString(c.badRow)));
    EXPECT_EQ(GetRizerodStore().GetMyProperty("sip"), stored);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, SipPortTest,
    ::testing::Values(
        SipPortCase{"NoPort", "sip.example.com", "pbx.example.com", 0},
        SipPortCase{"Port", "sip.example.com", "pbx.example.com:5060", 0},
        SipPortCase{"HighestPort", "sip.example.com:65535", "pbx.example.com", 0},
        SipPortCase{"SchemeAndPort", "sip.example.com", "sip:pbx.example.com:5080", 0},
        SipPortCase{"BracketedV6", "sip.example.com", "[2001:db8::1]:5060", 0},
        SipPortCase{"BareV6", "sip.example.com", "2001:db8::1", 0},
        SipPortCase{"PortTooHigh", "sip.example.com", "pbx.example.com:99999", 34994},
        SipPortCase{"PortZero", "sip.example.com", "pbx.example.com:0", 34994},
        SipPortCase{"PortJustAbove", "sip.example.com", "pbx.example.com:65536", 34994},
        SipPortCase{"PortNotANumber", "sip.example.com", "pbx.example.com:sip", 34994},
        SipPortCase{"PortEmpty", "sip.example.com", "pbx.example.com:", 34994},
        SipPortCase{"V6PortTooHigh", "sip.example.com", "[2001:db8::1]:70000", 34994},
        SipPortCase{"DomainPort", "sip.example.com:123456", "pbx.example.com", 34993}),
    [](const ::testing::TestParamInfo<SipPortCase>& info) { return info.param.name; });

// The scheme before the host is one in any case, whatever the operator's locale: a Turkish
// one lower-cases no 'I', and "SIP:pbx.example.com" would otherwise read as the host "SIP"
// with the port "pbx.example.com", refused.
TEST_F(PreferencesDlgTest, ASchemeInCapitalsIsTheSchemeInATurkishLocale)
{
    test::ScopedOperatorLocale turkish("tr_TR");
    if (!turkish.Active())
        GTEST_SKIP() << "no Turkish locale can be compiled here";
    for (const char* proxy :
         {"SIP:pbx.example.com", "SIPS:pbx.example.com", "Sip:pbx.example.com:5080"}) {
        SCOPED_TRACE(proxy);
        m_boxes.texts.clear();
        GetRizerodStore().SetMyProperty("sip", "1;sip.example.com;proxy.example.com;1001;");
        PreferencesDlg& window = Open(PreferencesDlg::kPhonePage);
        Row(window, 34994)->SetValue(proxy);
        window.OnOK();
        DrainDeletes();
        EXPECT_EQ(GetRizerodStore().GetMyProperty("sip"),
                  std::string("1;sip.example.com;") + proxy + ";1001;");
        EXPECT_EQ(GetOpenPreferencesDlg(), nullptr);
        if (PreferencesDlg* open = GetOpenPreferencesDlg()) {
            open->DestroyWindow();
            DrainDeletes();
        }
    }
}

TEST_F(PreferencesDlgTest, SipAccountWithoutPasswordIsReadBackAndKept)
{
    // What OK writes for an account whose password field is empty.
    GetRizerodStore().SetMyProperty("sip", "1;sip.example.com;proxy.example.com;1001;");
    PreferencesDlg& window = Open(PreferencesDlg::kPhonePage);
    EXPECT_EQ(Row(window, 34992)->GetCheck(), 1);
    EXPECT_EQ(Row(window, 34993)->GetValue(), "sip.example.com");
    EXPECT_EQ(Row(window, 34995)->GetValue(), "1001");
    window.OnOK();
    EXPECT_EQ(GetRizerodStore().GetMyProperty("sip"), "1;sip.example.com;proxy.example.com;1001;");
}

// The phone account the server holds, in a form this window does not show as stored: an OK
// that changed nothing of it (here on another page) leaves it as the server has it.
struct KeptSipCase
{
    const char* name;
    std::string stored;
};

void PrintTo(const KeptSipCase& c, std::ostream* out)
{
    *out << c.name;
}

class KeptSipTest : public PreferencesDlgTest, public ::testing::WithParamInterface<KeptSipCase>
{
};

TEST_P(KeptSipTest, AnUntouchedPhoneAccountIsNotRewritten)
{
    const KeptSipCase& c = GetParam();
    GetRizerodStore().SetMyProperty("sip", c.stored);
    const bool sound = Settings().GetBoolSetting("SoundEnabled");
    PreferencesDlg& window = Open();
    Row(window, 755)->SetCheck(sound ? 0 : 1);
    window.OnOK();
    DrainDeletes();
    EXPECT_EQ(GetRizerodStore().GetMyProperty("sip"), c.stored);
    EXPECT_EQ(Settings().GetBoolSetting("SoundEnabled"), !sound) << "the rest is saved";
}

std::string EncipheredFor(const char* operatorId, const char* password)
{
    PasswordKeyBuffer keys{};
    InitPasswordKeyBuffer(keys);
    std::string enciphered;
    EncryptPassword(MakeCipherIdentityFor(operatorId, "1001"), keys, password, enciphered);
    return enciphered;
}

INSTANTIATE_TEST_SUITE_P(Stored, KeptSipTest,
                         ::testing::Values(
                             // Enciphered under another profile's id, it does not decipher here.
                             KeptSipCase{"PasswordOfAnotherProfile",
                                         "1;sip.example.com;proxy.example.com;1001;" +
                                             EncipheredFor("other@example.com", "secret-pass")},
                             KeptSipCase{"FewerFields", "1;sip.example.com;1001"},
                             KeptSipCase{"Nothing", ""}),
                         [](const ::testing::TestParamInfo<KeptSipCase>& info) {
                             return info.param.name;
                         });

// A password enciphered under another profile does not decipher here: the row shows none,
// and a changed account is not written without one (it would lose the server's password).
TEST_F(PreferencesDlgTest, APhonePasswordThatDoesNotDecipherIsKeptUntilOneIsTyped)
{
    const std::string prefix = "1;sip.example.com;proxy.example.com;1001;";
    const std::string stored = prefix + EncipheredFor("other@example.com", "secret-pass");
    GetRizerodStore().SetMyProperty("sip", stored);
    const bool sound = Settings().GetBoolSetting("SoundEnabled");
    PreferencesDlg& window = Open(PreferencesDlg::kPhonePage);
    EXPECT_EQ(Row(window, 34996)->GetValue(), "");
    Row(window, 34994)->SetValue("pbx.example.com");
    Row(window, 755)->SetCheck(sound ? 0 : 1);
    window.OnOK();
    DrainDeletes();
    EXPECT_EQ(GetRizerodStore().GetMyProperty("sip"), stored);
    EXPECT_EQ(m_boxes.texts, std::vector<std::string>{LoadResString(61722)});
    EXPECT_EQ(Settings().GetBoolSetting("SoundEnabled"), !sound) << "the rest is saved";

    m_boxes.texts.clear();
    PreferencesDlg& again = Open(PreferencesDlg::kPhonePage);
    Row(again, 34994)->SetValue("pbx.example.com");
    Row<PreferencesEdit>(again, 34996)->GetEdit()->setText(QStringLiteral("new-pass"));
    again.OnOK();
    DrainDeletes();
    const std::string sip = GetRizerodStore().GetMyProperty("sip");
    const std::string changed = "1;sip.example.com;pbx.example.com;1001;";
    ASSERT_EQ(sip.substr(0, changed.size()), changed);
    PasswordKeyBuffer keys{};
    InitPasswordKeyBuffer(keys);
    std::string plain;
    DecryptPassword(MakeCipherIdentity("1001"), keys, sip.substr(changed.size()), plain);
    EXPECT_EQ(plain, "new-pass");
}

// The stored phone password as deciphered here, whatever it reads as: only one that is the
// account's password is shown, and the account changed on the Phone page is written with it;
// noise of another profile's enciphering, even where it reads as a few letters, is neither
// shown nor written back in place of the server's password.
struct StoredSipPasswordCase
{
    const char* name;
    std::string enciphered;
    std::string shown; // empty: it did not decipher here
};

void PrintTo(const StoredSipPasswordCase& c, std::ostream* out)
{
    *out << c.name;
}

class StoredSipPasswordTest : public PreferencesDlgTest,
                              public ::testing::WithParamInterface<StoredSipPasswordCase>
{
};

TEST_P(StoredSipPasswordTest, AChangedAccountKeepsOnlyAPasswordThatDeciphered)
{
    const StoredSipPasswordCase& c = GetParam();
    const std::string stored = "1;sip.example.com;proxy.example.com;1001;" + c.enciphered;
    GetRizerodStore().SetMyProperty("sip", stored);
    PreferencesDlg& window = Open(PreferencesDlg::kPhonePage);
    EXPECT_EQ(Row(window, 34996)->GetValue(), c.shown);
    Row(window, 34994)->SetValue("pbx.example.com");
    window.OnOK();
    DrainDeletes();

    const std::string sip = GetRizerodStore().GetMyProperty("sip");
    if (c.shown.empty()) {
        EXPECT_EQ(sip, stored);
        EXPECT_EQ(m_boxes.texts, std::vector<std::string>{LoadResString(61722)});
        return;
    }
    EXPECT_EQ(std::count(m_boxes.texts.begin(), m_boxes.texts.end(), LoadResString(61722)), 0);
    const std::string changed = "1;sip.example.com;pbx.example.com;1001;";
    ASSERT_EQ(sip.substr(0, changed.size()), changed);
    PasswordKeyBuffer keys{};
    InitPasswordKeyBuffer(keys);
    std::string plain;
    DecryptPassword(MakeCipherIdentity("1001"), keys, sip.substr(changed.size()), plain);
    EXPECT_EQ(plain, c.shown);
}

// "password" zero-filled to two blocks, as a writer that counts a terminating zero stores it.
std::string EncipheredWithZeroBlock()
{
    PasswordKeyBuffer keys{};
    InitPasswordKeyBuffer(keys);
    return EncryptToBase64(keys, std::string("password") + std::string(8, '\0'),
                           MakeCipherIdentityFor(kProfileId, "1001"));
}

INSTANTIATE_TEST_SUITE_P(
    Stored, StoredSipPasswordTest,
    ::testing::Values(
        // Deciphered under this profile these bytes read as "\xDE\xAF~", valid text.
        StoredSipPasswordCase{"AnotherProfilesReadingAsText",
                              EncipheredFor("other124@example.com", "secret-pass"), ""},
        StoredSipPasswordCase{"AnotherProfiles", EncipheredFor("other@example.com", "secret-pass"),
                              ""},
        StoredSipPasswordCase{"NonAscii",
                              EncipheredFor(kProfileId, "za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87"),
                              "za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87"},
        StoredSipPasswordCase{"OneWholeBlock", EncipheredFor(kProfileId, "12345678"), "12345678"},
        StoredSipPasswordCase{"WithAZeroBlock", EncipheredWithZeroBlock(), "password"}),
    [](const ::testing::TestParamInfo<StoredSipPasswordCase>& info) { return info.param.name; });

// "Default settings" reads the stored account again; rows it has nothing for keep what the
// operator typed, and OK writes that as typed, not as if it were what the server holds.
TEST_F(PreferencesDlgTest, APhoneAccountTypedBeforeDefaultSettingsIsSavedByOk)
{
    struct Case
    {
        const char* name;
        std::string stored;
        std::string shownPassword; // after the reload
        std::string written;       // before the password; empty: the stored value stays
    };
    const std::string foreign = "1;sip.example.com;proxy.example.com;1001;" +
                                EncipheredFor("other@example.com", "secret-pass");
    const Case cases[] = {
        {"NoAccountStored", "", "typed-pass", "1;sip.example.com;pbx.example.com;1001;"},
        // The typed password goes with the reload; the row shows the stored one, unread.
        {"PasswordUnread", foreign, "", ""},
    };
    m_boxes.answer = platform::IDYES;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GetRizerodStore().SetMyProperty("sip", c.stored);
        PreferencesDlg& window = Open(PreferencesDlg::kPhonePage);
        Row(window, 34992)->SetCheck(1);
        Row(window, 34993)->SetValue("sip.example.com");
        Row(window, 34994)->SetValue("pbx.example.com");
        Row(window, 34995)->SetValue("1001");
        Row<PreferencesEdit>(window, 34996)->GetEdit()->setText(QStringLiteral("typed-pass"));
        window.OnDefaultSettings();
        EXPECT_EQ(Row(window, 34996)->GetValue(), c.shownPassword);
        window.OnOK();
        DrainDeletes();

        const std::string sip = GetRizerodStore().GetMyProperty("sip");
        if (c.written.empty()) {
            EXPECT_EQ(sip, c.stored);
            continue;
        }
        EXPECT_EQ(sip.substr(0, c.written.size()), c.written);
        if (sip.size() < c.written.size())
            continue;
        PasswordKeyBuffer keys{};
        InitPasswordKeyBuffer(keys);
        std::string plain;
        DecryptPassword(MakeCipherIdentity("1001"), keys, sip.substr(c.written.size()), plain);
        EXPECT_EQ(plain, "typed-pass");
    }
}

TEST_F(PreferencesDlgTest, SipIsNotWrittenWhenNotEditable)
{
    Use(Environment{false, true, true, false});
    GetRizerodStore().SetMyProperty("sip", "0;a;b;c;");
    PreferencesDlg& window = Open(PreferencesDlg::kPhonePage);
    EXPECT_FALSE(window.IsSipEditable());
    EXPECT_FALSE(Row<PreferencesEdit>(window, 34993)->GetEdit()->isEnabled());
    // "Connect" still uses what the rows show, with the account on.
    EXPECT_EQ(window.BuildSipSettings(true).substr(0, 8), "1;a;b;c;");
    window.OnOK();
    EXPECT_EQ(GetRizerodStore().GetMyProperty("sip"), "0;a;b;c;");
}

TEST_F(PreferencesDlgTest, ConnectWithoutSipEngineTellsTheOperator)
{
    PreferencesDlg& window = Open(PreferencesDlg::kPhonePage);
    Row(window, 34995)->SetValue("1001");
    window.OnSipConnect();
    ASSERT_EQ(m_boxes.texts.size(), 1u);
    EXPECT_EQ(m_boxes.texts[0], "Failed to login to SIP. Bad password or account login.");
    // Nothing written by the button.
    EXPECT_EQ(GetRizerodStore().GetMyProperty("sip"), "");
}

// "Connect" with the stored password enciphered under another profile: without a typed
// password the account would sign in with none, after the connected one was signed out, so
// the operator is told why instead; a typed password goes on to the phone.
TEST_F(PreferencesDlgTest, ConnectWithTheStoredPasswordUnreadAsksForIt)
{
    struct Case
    {
        const char* name;
        const char* typed;
        std::uint32_t toldId;
    };
    const Case cases[] = {
        {"NothingTyped", "", 61718},
        // The login is tried, and its failure told.
        {"PasswordTyped", "typed-pass", 35044},
    };
    // No domain: the phone's engine refuses the account at once, with no registrar asked.
    const std::string stored = "1;;;1001;" + EncipheredFor("other@example.com", "secret-pass");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_boxes.texts.clear();
        GetRizerodStore().SetMyProperty("sip", stored);
        PreferencesDlg& window = Open(PreferencesDlg::kPhonePage);
        ASSERT_EQ(Row(window, 34996)->GetValue(), "");
        Row<PreferencesEdit>(window, 34996)->GetEdit()->setText(QString::fromUtf8(c.typed));
        window.OnSipConnect();
        ASSERT_EQ(m_boxes.texts.size(), 1u);
        EXPECT_EQ(m_boxes.texts[0], FormatResString(c.toldId, LoadResString(519)));
        // Nothing written by the button.
        EXPECT_EQ(GetRizerodStore().GetMyProperty("sip"), stored);
        window.DestroyWindow();
        DrainDeletes();
    }
}

// --- default settings and closing by others ------------------------------------------------------

TEST_F(PreferencesDlgTest, DefaultSettingsAsksAndReloadsOnlyOnYes)
{
    Settings().SetIntSetting("SoundEnabled", 0, false);
    PreferencesDlg& window = Open();
    ASSERT_EQ(Row(window, 755)->GetCheck(), 0);

    m_boxes.answer = platform::IDNO;
    window.OnDefaultSettings();
    EXPECT_EQ(m_resets, 0);
    EXPECT_EQ(Row(window, 755)->GetCheck(), 0);
    ASSERT_EQ(m_boxes.texts.size(), 1u);
    EXPECT_EQ(m_boxes.texts[0], LoadResString(34646));

    m_boxes.answer = platform::IDYES;
    window.OnDefaultSettings();
    EXPECT_EQ(m_resets, 1);
    EXPECT_EQ(Row(window, 755)->GetCheck(), 1); // the default, shown again
    EXPECT_EQ(GetOpenPreferencesDlg(), &window);
    EXPECT_FALSE(window.IsApplied());
}

// A sign-in started elsewhere closes the window while one of its questions is open: the
// "Yes" then does nothing, neither a reset of the settings nor the deletion of the chat
// archive, which by then may be the next operator's.
TEST_F(PreferencesDlgTest, AQuestionWhoseWindowClosesDoesNothingOnYes)
{
    // The archive holds this one chat only: earlier tests of the same operator left theirs.
    CloseChatsDatabase();
    std::filesystem::remove_all(GetProgramFolder(kDatabaseFolder));
    ASSERT_TRUE(ReopenChatsDatabase()) << GetChatsDatabasePath();
    std::string talk;
    std::int64_t chat = 0;
    ASSERT_TRUE(SaveChatTranscript(GetChatsDatabase(), "Bob", "Hello", "c1;c2;", talk, chat, 1));
    struct Case
    {
        const char* what;
        void (PreferencesDlg::*ask)();
    };
    for (const Case& question :
         {Case{"default settings", &PreferencesDlg::OnDefaultSettings},
          Case{"clear private chats", &PreferencesDlg::OnClearPrivateChatsLink}}) {
        SCOPED_TRACE(question.what);
        const QPointer<PreferencesDlg> window = &Open();
        m_boxes.answer = platform::IDYES;
        m_boxes.whileOpen = [] {
            ClosePreferencesDlgAsking();
            DrainDeletes();
        };
        (window.data()->*question.ask)();
        EXPECT_TRUE(window.isNull());
        EXPECT_EQ(GetOpenPreferencesDlg(), nullptr);
        EXPECT_EQ(m_resets, 0);
        std::vector<DBChatInfo> left;
        SearchChatTranscripts(GetChatsDatabase(), "%", "", 0, left);
        EXPECT_EQ(left.size(), 1u);
    }
    CloseChatsDatabase();
}

// The window's Help opens the manual; when that fails the operator is told why, in an error
// box, and the window stays.
TEST_F(PreferencesDlgTest, HelpThatCannotOpenTheManualSaysWhy)
{
    PreferencesDlg& window = Open();
    auto* help = qobject_cast<QPushButton*>(window.GetDlgItem(PreferencesDlg::kHelpId));
    ASSERT_NE(help, nullptr);
    for (const bool opens : {true, false}) {
        SCOPED_TRACE(opens ? "opens" : "fails");
        std::vector<std::string> opened;
        const UrlOpener previous = SetUrlOpener([&](const std::string& address) {
            opened.push_back(address);
            return opens;
        });
        m_boxes.texts.clear();
        m_boxes.headings.clear();
        help->click();
        SetUrlOpener(previous);
        EXPECT_EQ(opened.size(), 1u);
        if (opens) {
            EXPECT_TRUE(m_boxes.texts.empty());
            continue;
        }
        ASSERT_EQ(m_boxes.texts.size(), 1u);
        EXPECT_EQ(m_boxes.headings, std::vector<std::string>{"Could not open"});
        EXPECT_NE(m_boxes.texts[0].find("Reason: The desktop did not take it."), std::string::npos);
        EXPECT_EQ(GetOpenPreferencesDlg(), &window);
    }
}

// Closed by someone else (sign-out, the frame's close) after "Yes, save": the settings are
// saved as on OK, but a phone account whose fields hold the separator of the stored account is
// left as stored, and the operator is told why.
TEST_F(PreferencesDlgTest, ASavingCloseKeepsAPhoneAccountThatWouldNotReadBackAndSaysSo)
{
    const std::string stored = "1;sip.example.com;proxy.example.com;1001;";
    GetRizerodStore().SetMyProperty("sip", stored);
    const bool sound = Settings().GetBoolSetting("SoundEnabled");
    PreferencesDlg& window = Open(PreferencesDlg::kPhonePage);
    for (int id : {755, 34992, 34993, 34994, 34995})
        ASSERT_NE(window.FindControl(id), nullptr) << id;
    Row(window, 755)->SetCheck(sound ? 0 : 1);
    Row(window, 34994)->SetValue("sip:pbx.example.com;lr");
    m_boxes.answer = platform::IDYES;

    ClosePreferencesDlgAsking();
    DrainDeletes();

    ASSERT_EQ(m_boxes.texts.size(), 2u) << "the question, then why the account stayed";
    EXPECT_NE(m_boxes.texts[1].find("phone account was not saved"), std::string::npos)
        << m_boxes.texts[1];
    EXPECT_EQ(GetRizerodStore().GetMyProperty("sip"), stored);
    EXPECT_EQ(Settings().GetBoolSetting("SoundEnabled"), !sound) << "the rest is saved";
    EXPECT_EQ(GetOpenPreferencesDlg(), nullptr);
}

struct CloseCase
{
    const char* name;
    int answer;
    const char* soundEnabled;
};

void PrintTo(const CloseCase& c, std::ostream* out)
{
    *out << c.name;
}

class PreferencesCloseTest : public PreferencesDlgTest,
                             public ::testing::WithParamInterface<CloseCase>
{
};

TEST_P(PreferencesCloseTest, ClosingFromOutsideAsksAndSavesOnlyOnYes)
{
    const CloseCase& c = GetParam();
    PreferencesDlg& window = Open();
    QPointer<PreferencesDlg> guard(&window);
    Row(window, 755)->SetCheck(0);
    m_boxes.answer = c.answer;
    ClosePreferencesDlgAsking();
    ASSERT_EQ(m_boxes.texts.size(), 1u);
    EXPECT_EQ(m_boxes.texts[0], "Preferences will be closed. Do you want to save changes?");
    EXPECT_EQ(GetOpenPreferencesDlg(), nullptr);
    EXPECT_EQ(Settings().GetStringSetting("SoundEnabled"), c.soundEnabled);
    DrainDeletes();
    EXPECT_TRUE(guard.isNull());
}

INSTANTIATE_TEST_SUITE_P(Answers, PreferencesCloseTest,
                         ::testing::Values(CloseCase{"YesSaves", platform::IDYES, "0"},
                                           CloseCase{"NoKeeps", platform::IDNO, "1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A second close comes while the close's question is open (a sign-in started meanwhile, the
// reconnect after a dropped link): the operator is asked once, and the answer to that question
// decides, on a window still there to save from.
TEST_F(PreferencesDlgTest, ACloseWhileTheCloseAsksAsksOnceAndTheAnswerHolds)
{
    for (const CloseCase& c :
         {CloseCase{"YesSaves", platform::IDYES, "0"}, CloseCase{"NoKeeps", platform::IDNO, "1"}}) {
        SCOPED_TRACE(c.name);
        Settings().SetDefaultSettings();
        m_boxes.texts.clear();
        PreferencesDlg& window = Open();
        const QPointer<PreferencesDlg> guard(&window);
        Row(window, 755)->SetCheck(0);
        m_boxes.answer = c.answer;
        m_boxes.whileOpen = [] {
            ClosePreferencesDlgAsking();
            DrainDeletes();
        };
        ClosePreferencesDlgAsking();
        EXPECT_EQ(m_boxes.texts, std::vector<std::string>{
                                     "Preferences will be closed. Do you want to save changes?"});
        EXPECT_EQ(GetOpenPreferencesDlg(), nullptr);
        EXPECT_EQ(Settings().GetStringSetting("SoundEnabled"), c.soundEnabled);
        DrainDeletes();
        EXPECT_TRUE(guard.isNull());
    }
}

// Settings the server keeps ("list", "sip"), saved while the session is not ready, change only
// the local copy: the next sign-in brings back the server's. The operator is told which, in
// one message, whether OK or a saving close stored them; an unchanged value and a ready
// session say nothing.
struct ServerKeptCase
{
    const char* name;
    bool sessionReady;
    bool changeListed;
    bool changeSip;
    bool closeAsking;
    std::vector<std::uint32_t> notStored; // the labels named, as string ids; 996: the account
};

void PrintTo(const ServerKeptCase& c, std::ostream* out)
{
    *out << c.name;
}

class ServerKeptTest : public PreferencesDlgTest,
                       public ::testing::WithParamInterface<ServerKeptCase>
{
protected:
    void TearDown() override
    {
        GetSessionContext().sessionReady = false;
        PreferencesDlgTest::TearDown();
    }
};

TEST_P(ServerKeptTest, AChangeTheServerDidNotGetIsSaidOnce)
{
    const ServerKeptCase& c = GetParam();
    const std::string sip = "1;sip.example.com;proxy.example.com;1001;";
    GetRizerodStore().SetMyProperty("sip", sip);
    GetRizerodStore().SetMyProperty("list", "1");
    GetSessionContext().sessionReady = c.sessionReady;
    PreferencesDlg& window = Open(PreferencesDlg::kPhonePage);
    if (c.changeListed)
        Row(window, 34171)->SetCheck(0);
    if (c.changeSip)
        Row(window, 34995)->SetValue("1002");
    const bool sound = Settings().GetBoolSetting("SoundEnabled");
    Row(window, 755)->SetCheck(sound ? 0 : 1); // a local setting, never said

    std::vector<std::string> expected;
    if (c.closeAsking) {
        m_boxes.answer = platform::IDYES;
        ClosePreferencesDlgAsking();
        expected.push_back("Preferences will be closed. Do you want to save changes?");
    } else {
        window.OnOK();
    }
    DrainDeletes();

    std::string names;
    for (const std::uint32_t id : c.notStored) {
        if (!names.empty())
            names += ", ";
        names += id == 996 ? LoadResString(34088) + " - " + LoadResString(996) : LoadResString(id);
    }
    if (!names.empty())
        expected.push_back(FormatResString(61689, IsolateText(names)));
    EXPECT_EQ(m_boxes.texts, expected);
    EXPECT_EQ(GetOpenPreferencesDlg(), nullptr);
    EXPECT_EQ(Settings().GetBoolSetting("SoundEnabled"), !sound) << "local settings are saved";
    if (!c.sessionReady) {
        // Refused nothing: the local copy holds what was typed.
        EXPECT_EQ(GetRizerodStore().GetMyProperty("list"), c.changeListed ? "0" : "1");
        EXPECT_EQ(GetRizerodStore().GetMyProperty("sip"),
                  c.changeSip ? "1;sip.example.com;proxy.example.com;1002;" : sip);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerKeptTest,
    ::testing::Values(
        ServerKeptCase{"ListedChangedOffline", false, true, false, false, {34171}},
        ServerKeptCase{"AccountChangedOffline", false, false, true, false, {996}},
        ServerKeptCase{"BothChangedOfflineOneMessage", false, true, true, false, {34171, 996}},
        ServerKeptCase{"BothChangedOfflineOnSavingClose", false, true, true, true, {34171, 996}},
        ServerKeptCase{"UnchangedOffline", false, false, false, false, {}},
        ServerKeptCase{"UnchangedOfflineOnSavingClose", false, false, false, true, {}},
        ServerKeptCase{"ChangedWithSessionReady", true, true, true, false, {}},
        ServerKeptCase{"ChangedWithSessionReadyOnSavingClose", true, true, true, true, {}}),
    [](const ::testing::TestParamInfo<ServerKeptCase>& info) { return info.param.name; });

// --- a restart ------------------------------------------------------------------------------

// Every row of the built-in pages, changed away from what the defaults show and stored by OK,
// shows the same in the next window after a restart: a settings object read anew from the
// settings file, not the one that wrote it.
TEST_F(PreferencesDlgTest, EveryChangedRowComesBackAfterARestart)
{
    const std::map<int, std::string> typed = {
        {183, "125"},
        {182, "95"},
        {758, "9"},
        {609, "7"},
        {34600, "65"},
        {34570, "420"},
        {34571, "1080"},
        {34574, "Week"},
        {34575, "15 minutes"},
        {34569, "Friday"},
        {34157, "only people in my Rizerods"},
    };
    std::map<int, std::pair<int, std::string>> shown;
    {
        PreferencesDlg& window = Open();
        for (const auto& page : window.GetPages()) {
            for (const auto& row : page->GetControls()) {
                if (const auto it = typed.find(row->GetId()); it != typed.end())
                    row->SetValue(it->second);
                row->SetCheck(row->GetCheck() ? 0 : 1);
                shown[row->GetId()] = {row->GetCheck(), row->GetValue()};
            }
        }
        window.OnOK();
        ASSERT_EQ(GetOpenPreferencesDlg(), nullptr)
            << (m_boxes.texts.empty() ? "" : m_boxes.texts[0]);
        DrainDeletes();
    }
    Restart();
    PreferencesDlg& again = Open();
    for (const auto& page : again.GetPages()) {
        for (const auto& row : page->GetControls()) {
            const auto& [check, value] = shown[row->GetId()];
            EXPECT_EQ(row->GetCheck(), check)
                << row->GetId() << " " << row->GetLabel().toStdString();
            EXPECT_EQ(row->GetValue(), value)
                << row->GetId() << " " << row->GetLabel().toStdString();
        }
    }
}

// Cancel, Escape (on the window or in a row) and the close box store nothing, whatever pages
// were shown and changed before: the next window after a restart shows what the file held.
TEST_F(PreferencesDlgTest, ClosingWithoutOkStoresNothingOfAnyPage)
{
    const auto escape = [](QWidget* target) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
    };
    const struct
    {
        const char* name;
        std::function<void(PreferencesDlg&)> close;
    } closers[] = {
        {"Cancel",
         [](PreferencesDlg& window) {
             qobject_cast<QPushButton*>(
                 platform::ui::GetDlgItem(&window, PreferencesDlg::kCancelId))
                 ->click();
         }},
        {"Escape", [&escape](PreferencesDlg& window) { escape(&window); }},
        {"close box", [](PreferencesDlg& window) { window.close(); }},
    };
    Restart();
    for (const auto& closer : closers) {
        SCOPED_TRACE(closer.name);
        std::map<int, std::pair<int, std::string>> before;
        {
            PreferencesDlg& window = Open();
            for (const auto& page : window.GetPages()) {
                window.SelectPage(page->GetPageId());
                for (const auto& row : page->GetControls()) {
                    before[row->GetId()] = {row->GetCheck(), row->GetValue()};
                    row->SetCheck(row->GetCheck() ? 0 : 1);
                }
                // Escape inside a page leaves the window open.
                escape(page.get());
                ASSERT_EQ(GetOpenPreferencesDlg(), &window);
            }
            closer.close(window);
            EXPECT_EQ(GetOpenPreferencesDlg(), nullptr);
            DrainDeletes();
        }
        Restart();
        PreferencesDlg& again = Open();
        for (const auto& page : again.GetPages()) {
            for (const auto& row : page->GetControls()) {
                const auto& [check, value] = before[row->GetId()];
                EXPECT_EQ(row->GetCheck(), check) << row->GetLabel().toStdString();
                EXPECT_EQ(row->GetValue(), value) << row->GetLabel().toStdString();
            }
        }
        again.DestroyWindow();
        DrainDeletes();
    }
}

// A settings file holding outside text where a number or a device name belongs: the window
// shows it without harm, and OK without a change leaves the file as it held it.
TEST_F(PreferencesDlgTest, AHostileStoredValueIsNotWrittenBackWorse)
{
    const char* const keys[] = {"IdleTrackerTime",      "AutoInviteTime", "AutoInvitePages",
                                "MaxOfflineWebClients", "DayStart",       "DayEnd",
                                "PhoneCaptureDevice",   "SoundEnabled",   "AutoStart"};
    const std::string path = Settings().GetRegistry().FilePath();
    for (const test::HostileText& hostile : test::HostileTexts()) {
        SCOPED_TRACE(hostile.name);
        for (const char* key : keys) {
            Settings().SetAt(key, hostile.text);
            Settings().WriteSettingToRegistry(key);
        }
        Restart();
        std::map<std::string, std::string> held;
        for (const char* key : keys)
            held[key] = platform::Registry(path).GetString("Settings", key, "<none>");
        m_boxes.texts.clear();
        Open().OnOK();
        EXPECT_TRUE(m_boxes.texts.empty());
        EXPECT_EQ(GetOpenPreferencesDlg(), nullptr);
        DrainDeletes();
        for (const char* key : keys)
            EXPECT_EQ(platform::Registry(path).GetString("Settings", key, "<none>"), held[key])
                << key;
    }
}

// The operator opens the preferences on each of their pages and closes them with OK or Cancel,
// again and again: after the first rounds, a round leaves no object, widget, open file or
// thread behind.
TEST_F(PreferencesDlgTest, OpenedOnEveryPageAndClosedAllDayTheyLeaveNothingBehind)
{
    const auto round = [&] {
        for (const int page : {PreferencesDlg::kGeneralPage, PreferencesDlg::kPrivacyPage,
                               PreferencesDlg::kCalendarPage, PreferencesDlg::kVisitorsPage,
                               PreferencesDlg::kPhonePage}) {
            for (const bool ok : {true, false}) {
                PreferencesDlg& window = Open(page);
                ASSERT_EQ(window.GetShownPage(), page);
                QApplication::processEvents();
                if (ok)
                    window.OnOK();
                else
                    window.reject();
                ASSERT_EQ(GetOpenPreferencesDlg(), nullptr);
                QApplication::processEvents();
                DrainDeletes();
            }
        }
    };
    ASSERT_NO_FATAL_FAILURE(test::ExpectRoundsLeaveNothingBehind(round));
    EXPECT_TRUE(m_boxes.texts.empty()) << testing::PrintToString(m_boxes.texts);
}

} // namespace
