/*
 * Checks how each event's notification choices are put together and stored. Preferences starts
 * with built-in defaults, SyncNotificationSettings lays the general settings over them and then
 * the rows of the chat database, and the save functions write the result back as one row per
 * event. Most tests pass the fixture's own database explicitly. Those that call SaveAll, which
 * takes no database, work on the process-wide one instead and have to reopen and close it
 * themselves.
 */
#include "core/settings/notification_settings.h"

#include "core/chat_database.h"
#include "core/program_folders.h"
#include "core/settings/preferences.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

using namespace vexlo;

namespace {

// Static initialisation makes this call before the first test runs, so it precedes every use of
// the process-wide database path. Nothing reads the variable, hence maybe_unused.
[[maybe_unused]] const bool g_xdgHome = vexlo::test::UseXdgHomeForWholeRun();

// A settings object as at a start (defaults only) and an empty chat database of its own.
class NotificationSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_registry = std::make_unique<platform::Registry>(m_dir.str() + "/registry.json");
        m_settings = std::make_unique<Preferences>(*m_registry);
        ASSERT_TRUE(m_db.Open(m_dir.str() + "/chats.db")) << m_db.LastErrorMessage();
    }

    // Returns a copy, so changing it does not touch the settings. An unknown name fails the test,
    // but the run goes on with a default-built info.
    EventNotifyInfo Entry(const char* name) const
    {
        EventNotifyInfo info;
        EXPECT_TRUE(GetEventNotifyInfo(*m_settings, name, info)) << name;
        return info;
    }

    // Members are destroyed in reverse order: the database, the settings and the registry go
    // before the directory that holds their files.
    test::TempDir m_dir;
    std::unique_ptr<platform::Registry> m_registry;
    std::unique_ptr<Preferences> m_settings;
    ChatsDatabase m_db{kChatsDatabaseBusyTimeoutMs};
};

TEST_F(NotificationSettingsTest, DefaultsNameTheSoundsFolderAndNeverRepeat)
{
    const std::string sounds = GetProgramFolder(kSoundsFolder);
    const struct
    {
        const char* name;
        bool enabled;
        bool showPopup;
        int hideTimer;
        std::string sound;
    } expected[] = {
        {"NewWebClient", false, true, 8, ""},
        {"LoggingWebClient", true, false, 5, sounds + "visitor is logging.wav"},
        {"QueuedVisitor", true, true, 5, sounds + "visitor in the queue.wav"},
        {"IncomingChat", true, false, 5, sounds + "incoming chat.wav"},
        {"VisitorTransfer", true, true, 0, sounds + "chat transfer.wav"},
        {"NewCallback", true, true, 6, sounds + "callback request.wav"},
        {"IncomingMessage", true, true, 0, sounds + "incoming message.wav"},
        {"IncomingCall", true, true, 0, sounds + "ring.wav"},
        {"Dial", true, false, 0, sounds + "dial.wav"},
        {"CallTransfer", true, true, 0, sounds + "call transfer.wav"},
        {"FileTransfer", true, true, 0, sounds + "incoming file.wav"},
    };
    // The loop below finds a missing or changed event; only this size check finds an added one
    // that has no row in the table.
    EXPECT_EQ(m_settings->GetNotifications().size(), std::size(expected));
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const EventNotifyInfo info = Entry(e.name);
        EXPECT_EQ(info.name, e.name);
        EXPECT_EQ(info.enabled, e.enabled);
        EXPECT_EQ(info.showPopup, e.showPopup);
        EXPECT_EQ(info.hideTimer, e.hideTimer);
        EXPECT_EQ(info.soundPath, e.sound);
        EXPECT_EQ(info.repeatTimer, 0);
    }
}

TEST_F(NotificationSettingsTest, EmptyDatabaseTakesTheGeneralSettingsOnly)
{
    m_settings->SetAt("Sound_NewWebClient", "/snd/new.wav");
    m_settings->SetAt("ShowNewVisitorNotify", "0");
    m_settings->SetAt("Sound_IncomingMessage", "/snd/msg.wav");
    m_settings->SetAt("ChatWindowMessagePopup", "0");
    // The default sound is "visitor in the queue.wav". With the key gone, the sync replaces it
    // with an empty path instead of keeping it.
    m_settings->RemoveKey("Sound_QueuedVisitor");
    SyncNotificationSettings(*m_settings, m_db);

    const EventNotifyInfo newVisitor = Entry("NewWebClient");
    EXPECT_EQ(newVisitor.soundPath, "/snd/new.wav");
    EXPECT_FALSE(newVisitor.showPopup);
    EXPECT_FALSE(newVisitor.enabled) << "the general settings never enable an event";
    EXPECT_EQ(newVisitor.hideTimer, 8);

    const EventNotifyInfo message = Entry("IncomingMessage");
    EXPECT_EQ(message.soundPath, "/snd/msg.wav");
    EXPECT_FALSE(message.showPopup);
    EXPECT_EQ(Entry("QueuedVisitor").soundPath, "") << "a missing sound key gives no sound";
    // The transfers take nothing from the general settings.
    EXPECT_EQ(Entry("FileTransfer").soundPath,
              GetProgramFolder(kSoundsFolder) + "incoming file.wav");
}

TEST_F(NotificationSettingsTest, AStoredRowWinsOverDefaultsAndSettings)
{
    // Each value differs from the default (enabled, no popup, 5, the "incoming chat.wav" sound,
    // repeat 0), so a field not taken from the row would show.
    ASSERT_TRUE(
        SaveNotificationSetting({"IncomingChat", false, true, 12, "/snd/chat.wav", 30}, m_db));
    m_settings->SetAt("Sound_IncomingChat", "/snd/general.wav");
    SyncNotificationSettings(*m_settings, m_db);

    const EventNotifyInfo chat = Entry("IncomingChat");
    EXPECT_FALSE(chat.enabled);
    EXPECT_TRUE(chat.showPopup);
    EXPECT_EQ(chat.hideTimer, 12);
    EXPECT_EQ(chat.soundPath, "/snd/chat.wav");
    EXPECT_EQ(chat.repeatTimer, 30);
    // Events without a row keep what the settings gave them.
    EXPECT_TRUE(Entry("LoggingWebClient").enabled);
}

TEST_F(NotificationSettingsTest, AClosedDatabaseLeavesTheSettingsValues)
{
    // Constructed but never opened, so no rows can be read; the general settings must still be
    // applied.
    ChatsDatabase closed{kChatsDatabaseBusyTimeoutMs};
    m_settings->SetAt("Sound_Dial", "/snd/dial.wav");
    SyncNotificationSettings(*m_settings, closed);
    EXPECT_EQ(Entry("Dial").soundPath, "/snd/dial.wav");
    EXPECT_TRUE(Entry("Dial").enabled);
}

TEST_F(NotificationSettingsTest, SavingIntoADatabaseThatFailsSaysSo)
{
    ChatsDatabase closed{kChatsDatabaseBusyTimeoutMs};
    // The same settings are saved twice, so only the state of the database can explain the
    // different results.
    EXPECT_FALSE(SaveNotificationSettings(*m_settings, closed));
    EXPECT_TRUE(SaveNotificationSettings(*m_settings, m_db));
}

TEST_F(NotificationSettingsTest, SaveAllWritesOneRowPerEvent)
{
    ReopenChatsDatabase();
    ChatsDatabase& db = GetChatsDatabase();
    ASSERT_TRUE(db.IsOpen());
    // A row of an earlier save is updated, not doubled.
    ASSERT_TRUE(SaveNotificationSetting({"QueuedVisitor", true, true, 1, "/old.wav", 0}, db));
    // This change is what makes SaveAll write the rows; untouched defaults are left unsaved.
    m_settings->GetNotifications()["QueuedVisitor"].repeatTimer = 10;
    m_settings->SaveAll();

    // The two counts differ when a name is stored twice: a doubled QueuedVisitor would give 12
    // rows but 11 names.
    SqliteStatement count = db.Prepare("select count(*), count(distinct name) from notification;");
    ASSERT_EQ(count.Step(), SqliteStatement::StepResult::Row);
    EXPECT_EQ(count.ColumnInt64(0), 11);
    EXPECT_EQ(count.ColumnInt64(1), 11);
    EventNotifyInfo queued;
    // The name selects the row to load, so it must be set before the call.
    queued.name = "QueuedVisitor";
    ASSERT_TRUE(LoadNotificationSetting(queued, db));
    EXPECT_EQ(queued.repeatTimer, 10);
    // The earlier row held 1. The default 5 from memory replaced it, so the save writes all fields
    // and not just the changed one.
    EXPECT_EQ(queued.hideTimer, 5);
    CloseChatsDatabase();
}

TEST_F(NotificationSettingsTest, LookupOfAnEmptyOrUnknownNameLeavesTheOutput)
{
    for (const char* name : {"", "NoSuchEvent"}) {
        SCOPED_TRACE(name);
        // Filled with recognisable values, so that a failed lookup which cleared or overwrote the
        // output would be noticed.
        EventNotifyInfo info{"untouched", true, true, 3, "/x.wav", 4};
        EXPECT_FALSE(GetEventNotifyInfo(*m_settings, name, info));
        EXPECT_EQ(info.name, "untouched");
        EXPECT_EQ(info.repeatTimer, 4);
    }
}

} // namespace

namespace {

// A run that closes before the stored rows were read (no sign-in) keeps the operator's
// stored choices and opens no database; once read, only a change is written back.
TEST_F(NotificationSettingsTest, SaveAllWritesTheRowsOnlyWhenTheyChanged)
{
    const std::string path = GetChatsDatabasePath();
    // Closed and deleted first, so a file found after SaveAll can only have been made by it.
    // Removing a file that does not exist fails harmlessly.
    CloseChatsDatabase();
    std::remove(path.c_str());
    m_settings->SaveAll();
    EXPECT_FALSE(std::filesystem::exists(path)) << "the close made a chat database";

    ReopenChatsDatabase();
    ChatsDatabase& db = GetChatsDatabase();
    ASSERT_TRUE(SaveNotificationSetting({"IncomingChat", false, true, 12, "/snd/chat.wav", 30}, db));
    // Another start that never signs in: its defaults differ from the row, and stay unsaved.
    Preferences unsignedRun(*m_registry);
    // Had the defaults been written, the row would now read 5 and "incoming chat.wav" instead of
    // 12 and "/snd/chat.wav".
    unsignedRun.SaveAll();
    EventNotifyInfo chat;
    chat.name = "IncomingChat";
    ASSERT_TRUE(LoadNotificationSetting(chat, db));
    EXPECT_EQ(chat.hideTimer, 12);
    EXPECT_EQ(chat.soundPath, "/snd/chat.wav");

    // Read at the sign-in, then changed: the change is written.
    SyncNotificationSettings(unsignedRun, db);
    // The sync has brought the row's values into memory, so the save changes 12 to 20 and writes
    // the stored sound back unchanged. Without the sync the default sound would replace it.
    unsignedRun.GetNotifications()["IncomingChat"].hideTimer = 20;
    unsignedRun.SaveAll();
    ASSERT_TRUE(LoadNotificationSetting(chat, db));
    EXPECT_EQ(chat.hideTimer, 20);
    EXPECT_EQ(chat.soundPath, "/snd/chat.wav");
    CloseChatsDatabase();
}

} // namespace
