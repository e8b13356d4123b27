// The "Notifications" page, offscreen: its rows per mode, the load and save of the events'
// records (settings object and chat database), the always-on events, and a dialog's change
// that only the window's OK keeps.

#include "preferences/ui/preferences_notifies.h"

#include "platform/ui/icons.h"

#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "core/chat_database.h"
#include "core/settings/preferences.h"
#include "preferences/private_fields.h"
#include "preferences/ui/notification_dlg.h"
#include "preferences/ui/preferences_control.h"
#include "preferences/ui/preferences_dlg.h"
#include "server/session_context.h"
#include "core/message_box.h"
#include "core/texts.h"
#include "tests/support/qt_app.h"
#include "tests/support/recorded_boxes.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

using namespace vexlo;
namespace fs = std::filesystem;

namespace {

// Tests PreferencesNotifies alone and inside the preferences window, with sound files in a
// temporary folder and the chat database reopened for each test. Loading gives the page a tick per
// row and its own copy of the event records; saving carries both to the settings object and to the
// database, which Stored reads directly. An event's dialog is modal, so the steps inside it are
// queued with a zero timer before it opens. Closed windows are removed by deferred deletion, which
// the tests flush by hand because no event loop runs between their steps.
[[maybe_unused]] const bool g_xdgHome = vexlo::test::UseXdgHomeForWholeRun();

// Supplies the sound folder, empty event records and an open database, and takes down any window a
// test left behind.
class PreferencesNotifiesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { vexlo::test::EnsureQApplication(); }

    void SetUp() override
    {
        // The process id in the name keeps test processes that run side by side out of each
        // other's folder.
        m_folder = fs::temp_directory_path() / ("vexlo-notifies-" + std::to_string(::getpid()));
        fs::create_directories(m_folder);
        // Four bytes are enough as content, since the tests compare names and paths. One name
        // holds a blank on purpose of coverage for paths with blanks.
        for (const char* name : {"ring.wav", "incoming chat.wav", "dial.wav"})
            std::ofstream(m_folder / name) << "RIFF";
        PreferencesPagesHost host;
        host.soundsFolder = m_folder.string();
        SetPreferencesPagesHost(host);
        ReopenChatsDatabase();
        Settings().SetDefaultSettings();
        // Cleared after the defaults are set, so a test starts without a single record whatever
        // the defaults bring along.
        Notifications().clear();
        GetSessionContext().communicatorMode = false;
    }

    void TearDown() override
    {
        // A failed ASSERT leaves the test body at once, possibly with the window still open; it
        // must not reach the next test.
        if (PreferencesDlg* open = GetOpenPreferencesDlg())
            open->DestroyWindow();
        // Delivers the pending deletions now, while the host, the database and the folder still
        // exist for the destructors.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Empty sources undo the registration of these two pages, so a later test in this process
        // does not get them unasked.
        SetPreferencesPageSource(PreferencesDlg::kNotificationsPage, {});
        SetPreferencesPageSource(PreferencesDlg::kNewsPage, {});
        SetPreferencesPagesHost({});
        GetSessionContext().communicatorMode = true;
        CloseChatsDatabase();
        fs::remove_all(m_folder);
    }

    static Preferences& Settings() { return GetSessionContext().settings; }
    static Preferences::Notifications& Notifications() { return Settings().GetNotifications(); }
    std::string Sound(const char* name) const { return (m_folder / name).string(); }

    // Reads an event's row straight from the database, past the settings object, so a test can
    // tell the two stores apart. The name selects the row and has to be set before the load.
    static EventNotifyInfo Stored(const std::string& name)
    {
        EventNotifyInfo info;
        info.name = name;
        LoadNotificationSetting(info, GetChatsDatabase());
        return info;
    }

    // Finds a row by its event key. ASSERT macros need a void function, so a missing key is
    // reported with ADD_FAILURE and the first row stands in; the test fails but goes on, which
    // needs at least one row.
    static const NotifyInfo& Row(const PreferencesNotifies& page, const std::string& key)
    {
        for (const auto& row : page.GetRows()) {
            if (row->key == key)
                return *row;
        }
        ADD_FAILURE() << "no row " << key;
        return *page.GetRows().front();
    }

    // Opens the row's dialog and, while it runs, lets edit change it and press OK (or
    // Cancel).
    static void EditRow(PreferencesNotifies& page, const std::string& key,
                        const std::function<void(NotificationDlg&)>& edit, bool ok)
    {
        // Queued before the dialog exists: OnEditLink blocks in the dialog's own event loop, and
        // that loop runs this lambda. The captures by reference hold because the call returns
        // after the dialog has closed.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<NotificationDlg*>(QApplication::activeModalWidget());
            // A failure here leaves the lambda, not the test, and the dialog stays open.
            ASSERT_NE(dialog, nullptr);
            edit(*dialog);
            if (ok)
                dialog->OnOK();
            else
                dialog->reject();
        });
        page.OnEditLink(Row(page, key));
    }

    fs::path m_folder;
};

// A mode and the event keys its page must list, in the order shown.
struct ModeCase
{
    bool communicator;
    std::vector<std::string> keys;
};

TEST_F(PreferencesNotifiesTest, RowsFollowTheMode)
{
    // The communicator's five events are the last five of the operator's eleven; the first six
    // concern visitors, chats and callbacks.
    const ModeCase cases[] = {
        {false,
         {"NewWebClient", "LoggingWebClient", "QueuedVisitor", "IncomingChat", "VisitorTransfer",
          "NewCallback", "IncomingMessage", "IncomingCall", "Dial", "CallTransfer",
          "FileTransfer"}},
        {true, {"IncomingMessage", "IncomingCall", "Dial", "CallTransfer", "FileTransfer"}},
    };
    for (const ModeCase& c : cases) {
        PreferencesNotifies page("Notifications", {}, c.communicator);
        std::vector<std::string> keys;
        for (const auto& row : page.GetRows()) {
            keys.push_back(row->key);
            // An always-on event cannot be switched off, so its box is disabled.
            EXPECT_EQ(row->check->isEnabled(), !row->alwaysOn) << row->key;
        }
        EXPECT_EQ(keys, c.keys) << "communicator " << c.communicator;
        // The first row's caption differs because the first event does: "NewWebClient" in one
        // mode, "IncomingMessage" in the other.
        EXPECT_EQ(page.GetRows().front()->check->text().toStdString(),
                  c.communicator ? "Incoming message" : "New visitor");
    }
}

TEST_F(PreferencesNotifiesTest, LoadChecksEnabledAndAlwaysOnEvents)
{
    // In these records the second value is enabled, the fourth hideTimer and the fifth soundPath.
    Notifications()["IncomingChat"] = {"IncomingChat", true, true, 0, {}, 0};
    Notifications()["Dial"] = {"Dial", false, false, 0, {}, 0};
    Notifications()["IncomingCall"] = {"IncomingCall", false, true, 0, {}, 0};
    PreferencesNotifies page("Notifications", {}, false);
    page.Exchange(false);
    EXPECT_TRUE(Row(page, "IncomingChat").check->isChecked());
    EXPECT_FALSE(Row(page, "Dial").check->isChecked());
    // Stored as disabled and still ticked, because the event is always on. "FileTransfer" below is
    // ticked without having a record at all.
    EXPECT_TRUE(Row(page, "IncomingCall").check->isChecked());
    EXPECT_FALSE(Row(page, "NewWebClient").check->isChecked()); // no record at all
    EXPECT_TRUE(Row(page, "FileTransfer").check->isChecked());
}

// Covers three kinds of event in one save: a changed one, an always-on one stored as disabled, and
// one that had no record.
TEST_F(PreferencesNotifiesTest, SaveWritesSettingsAndDatabase)
{
    Notifications()["IncomingChat"] = {"IncomingChat", true, true, 4, Sound("ring.wav"), 0};
    Notifications()["CallTransfer"] = {"CallTransfer", false, true, 0, {}, 0};
    PreferencesNotifies page("Notifications", {}, false);
    page.Exchange(false);
    // Just the tick changes; the hide time of 4 and the sound have to come through the save
    // untouched.
    Row(page, "IncomingChat").check->setChecked(false);
    page.Exchange(true);

    const EventNotifyInfo chat = Notifications().at("IncomingChat");
    EXPECT_FALSE(chat.enabled);
    EXPECT_EQ(chat.hideTimer, 4);
    EXPECT_EQ(chat.soundPath, Sound("ring.wav"));
    EXPECT_FALSE(Stored("IncomingChat").enabled);
    EXPECT_EQ(Stored("IncomingChat").soundPath, Sound("ring.wav"));
    // Always-on events are saved enabled whatever was stored.
    EXPECT_TRUE(Notifications().at("CallTransfer").enabled);
    EXPECT_TRUE(Stored("CallTransfer").enabled);
    // An event without a record gets an empty one.
    EXPECT_EQ(Notifications().at("NewWebClient").name, "NewWebClient");
    EXPECT_FALSE(Notifications().at("NewWebClient").showPopup);
}

// Follows one sound through three places: the page's copy, the settings and the database. The
// dialog's OK moves it into the first, and the page's save into the other two.
TEST_F(PreferencesNotifiesTest, DialogOkChangesOnlyThePageCopyUntilSave)
{
    Notifications()["IncomingChat"] = {"IncomingChat", true, false, 0, Sound("ring.wav"), 0};
    PreferencesNotifies page("Notifications", {}, false);
    page.Exchange(false);
    // Unticked before the dialog opens, so the later check shows that the dialog's OK does not
    // overwrite the tick with the record's enabled value.
    Row(page, "IncomingChat").check->setChecked(false);

    EditRow(
        page, "IncomingChat",
        [](NotificationDlg& dialog) {
            auto* list = qobject_cast<QComboBox*>(dialog.GetDlgItem(NotificationDlg::kSoundListId));
            list->setCurrentIndex(list->findText("dial.wav"));
            // QComboBox does not emit activated for a selection made in code, so the handler is
            // called by hand.
            dialog.OnSoundSelChange();
        },
        true);
    EXPECT_EQ(page.GetCopies().at("IncomingChat").soundPath, Sound("dial.wav"));
    EXPECT_FALSE(Row(page, "IncomingChat").check->isChecked()); // the dialog leaves it
    EXPECT_EQ(Notifications().at("IncomingChat").soundPath, Sound("ring.wav"));

    // The second dialog is cancelled after switching the sound off; the page's copy must keep
    // "dial.wav" from the first one.
    EditRow(
        page, "IncomingChat",
        [](NotificationDlg& dialog) {
            qobject_cast<QCheckBox*>(dialog.GetDlgItem(NotificationDlg::kPlayId))->click();
        },
        false);
    EXPECT_EQ(page.GetCopies().at("IncomingChat").soundPath, Sound("dial.wav"));

    page.Exchange(true);
    EXPECT_EQ(Notifications().at("IncomingChat").soundPath, Sound("dial.wav"));
    EXPECT_EQ(Stored("IncomingChat").soundPath, Sound("dial.wav"));
}

// Repeats the rule at the level of the window: the dialog is confirmed in both rounds, and the
// window's own ending decides.
TEST_F(PreferencesNotifiesTest, WindowCancelKeepsADialogChangeOut)
{
    InstallPreferencesDlg();
    InstallPreferencesPages();
    Notifications()["Dial"] = {"Dial", true, false, 0, Sound("ring.wav"), 0};
    GetRightsManager().ClearRights();
    // Cancel comes first because it leaves "ring.wav" in place for the OK round. The other way
    // round, the sound would already be empty and a cancel could not be told from a save.
    for (const bool ok : {false, true}) {
        ASSERT_TRUE(ShowPreferencesDlg(nullptr, PreferencesDlg::kNotificationsPage, {}));
        PreferencesDlg* window = GetOpenPreferencesDlg();
        ASSERT_NE(window, nullptr);
        auto* page = dynamic_cast<PreferencesNotifies*>(
            window->FindPage(PreferencesDlg::kNotificationsPage));
        ASSERT_NE(page, nullptr);
        EditRow(
            *page, "Dial",
            [](NotificationDlg& dialog) {
                // The click switches the sound off, which the dialog's OK turns into an empty
                // soundPath.
                qobject_cast<QCheckBox*>(dialog.GetDlgItem(NotificationDlg::kPlayId))->click();
            },
            true);
        if (ok)
            window->OnOK();
        else
            window->DestroyWindow();
        // The closed window has to be gone before the next round asks for a new one.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(Notifications().at("Dial").soundPath, ok ? "" : Sound("ring.wav"))
            << (ok ? "OK" : "Cancel");
    }
}

// A sign-in started from elsewhere (the tray's status menu) closes the preferences window
// while an event's dialog is open: the window, the page and the dialog go, the link that
// opened it returns without touching them, and nothing the dialog held is kept.
TEST_F(PreferencesNotifiesTest, TheWindowClosedFromOutsideWhileADialogIsOpenTakesItAlong)
{
    InstallPreferencesDlg();
    InstallPreferencesPages();
    Notifications()["Dial"] = {"Dial", true, false, 0, Sound("ring.wav"), 0};
    GetRightsManager().ClearRights();
    test::RecordedBoxes boxes;
    // The presenter is a local object, so it must be unset before the test returns; the recorder
    // also keeps a real message box from blocking the run.
    SetMessageBoxPresenter(&boxes);
    ASSERT_TRUE(ShowPreferencesDlg(nullptr, PreferencesDlg::kNotificationsPage, {}));
    PreferencesDlg* window = GetOpenPreferencesDlg();
    ASSERT_NE(window, nullptr);
    auto* page =
        dynamic_cast<PreferencesNotifies*>(window->FindPage(PreferencesDlg::kNotificationsPage));
    ASSERT_NE(page, nullptr);
    // QPointer turns null when its object is deleted, which is how the test sees the deletion. The
    // raw window and page pointers must not be used after the click.
    QPointer<PreferencesDlg> watched(window);
    QPointer<ServiceLink> link(Row(*page, "Dial").link);
    QPointer<NotificationDlg> opened;
    // Runs inside the event loop of the dialog that link->Click() opens further down, so the
    // window is closed while the page's call is still on the stack.
    QTimer::singleShot(0, [&] {
        opened = qobject_cast<NotificationDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(opened, nullptr);
        qobject_cast<QCheckBox*>(opened->GetDlgItem(NotificationDlg::kPlayId))->click();
        // The question is answered without Yes: nothing is saved.
        ClosePreferencesDlgAsking();
        // Should the dialog outlive the window, the test ends it rather than wait.
        QTimer::singleShot(0, [&] {
            if (opened)
                opened->reject();
        });
    });
    // Returns once the dialog's loop has ended. By then the window may already be waiting for
    // deletion, hence the link was looked up beforehand.
    link->Click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetMessageBoxPresenter(nullptr);

    EXPECT_EQ(boxes.shown.size(), 1u) << "the window asked whether to save";
    EXPECT_EQ(GetOpenPreferencesDlg(), nullptr);
    EXPECT_TRUE(watched.isNull());
    EXPECT_TRUE(link.isNull());
    EXPECT_TRUE(opened.isNull());
    // The sound switched off in the dialog never reached the settings, as neither the dialog nor
    // the window was confirmed.
    EXPECT_EQ(Notifications().at("Dial").soundPath, Sound("ring.wav"));
}

// A chat database that refuses the rows: the window's OK tells the operator once, and the
// settings stay marked as not stored, so the next save writes them instead of the old rows
// returning at the next sign-in.
TEST_F(PreferencesNotifiesTest, RowsTheDatabaseRefusesAreReportedAndStayUnsaved)
{
    InstallPreferencesDlg();
    InstallPreferencesPages();
    GetRightsManager().ClearRights();
    ChatsDatabase& db = GetChatsDatabase();
    // Written before the triggers exist, so the database holds an enabled "Dial" that the refused
    // save must fail to replace.
    ASSERT_TRUE(SaveNotificationSetting({"Dial", true, false, 0, Sound("ring.wav"), 0}, db));
    Notifications()["Dial"] = {"Dial", true, false, 0, Sound("ring.wav"), 0};
    // SQLite's raise(abort) undoes the statement and returns an error. Both inserts and updates
    // are refused, so the save fails whichever statement it uses.
    for (const char* when : {"insert", "update"})
        ASSERT_TRUE(db.Execute(std::string("create trigger refuse_") + when + " before " + when +
                               " on notification begin select raise(abort, 'disk full'); end;"));
    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    ASSERT_TRUE(ShowPreferencesDlg(nullptr, PreferencesDlg::kNotificationsPage, {}));
    PreferencesDlg* window = GetOpenPreferencesDlg();
    ASSERT_NE(window, nullptr);
    auto* page =
        dynamic_cast<PreferencesNotifies*>(window->FindPage(PreferencesDlg::kNotificationsPage));
    ASSERT_NE(page, nullptr);
    Row(*page, "Dial").check->setChecked(false);
    window->OnOK();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetMessageBoxPresenter(nullptr);
    // One box for the whole save, although the page has several rows to write and each is refused.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, LoadResString(61347));
    EXPECT_TRUE(boxes.shown[0].error);
    // Settings and database now differ on purpose: the settings hold false, the row still holds
    // true, and the changed mark records that a save is owed.
    EXPECT_FALSE(Notifications().at("Dial").enabled) << "the choice applies for now";
    EXPECT_TRUE(Stored("Dial").enabled);
    EXPECT_TRUE(Settings().NotificationsChangedSinceSaved());

    // Once the database takes rows again, the next save stores the choice.
    for (const char* when : {"insert", "update"})
        ASSERT_TRUE(db.Execute(std::string("drop trigger refuse_") + when + ";"));
    // No page is open any more; the mark left by the failed save is what makes SaveAll write the
    // rows.
    Settings().SaveAll();
    EXPECT_FALSE(Stored("Dial").enabled);
    EXPECT_FALSE(Settings().NotificationsChangedSinceSaved());
}

TEST_F(PreferencesNotifiesTest, TheNavigatorShowsAPictureForNotificationsAndNews)
{
    InstallPreferencesDlg();
    InstallPreferencesPages();
    GetRightsManager().ClearRights();
    ASSERT_TRUE(ShowPreferencesDlg(nullptr, PreferencesDlg::kNotificationsPage, {}));
    PreferencesDlg* window = GetOpenPreferencesDlg();
    ASSERT_NE(window, nullptr);
    // Pairs each page with the icon it must carry; the ids are looked up through the same loader
    // the platform layer offers.
    for (const auto& [pageId, iconId] : {std::pair{PreferencesDlg::kNotificationsPage, 2111},
                                         std::pair{PreferencesDlg::kNewsPage, 2191}}) {
        SCOPED_TRACE(pageId);
        PreferencesPage* page = window->FindPage(pageId);
        ASSERT_NE(page, nullptr);
        const QIcon expected = platform::ui::LoadIconById(iconId);
        // Checked first because two missing icons would give two equal empty images and let the
        // comparison pass.
        ASSERT_FALSE(expected.isNull());
        ASSERT_FALSE(page->GetIcon().isNull());
        // QIcon has no equality operator, so both icons are drawn at 16 by 16 and their pixels
        // compared.
        EXPECT_EQ(page->GetIcon().pixmap(16, 16).toImage(), expected.pixmap(16, 16).toImage());
    }
    window->DestroyWindow();
}

} // namespace
