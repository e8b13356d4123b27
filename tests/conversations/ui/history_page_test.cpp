#include "conversations/ui/history_page.h"

#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "controls/abstract_list.h"
#include "controls/report_control.h"
#include "controls/report_items.h"
#include "controls/report_paint_manager.h"
#include "contacts/ui/rizerod_dlg.h"
#include "contacts/ui/rizerod_pages.h"
#include "conversations/ui/chat_pane.h"
#include "conversations/ui/history_dlg.h"
#include "core/chat_database.h"
#include "core/host_window.h"
#include "core/program_folders.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/registry/registry.h"
#include "platform/ui/plain_text.h"
#include "platform/win/message.h"
#include "server/session_context.h"
#include "tests/support/failing_writes.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/stored_places.h"
#include "tests/support/qt_app.h"
#include "tests/support/recorded_boxes.h"
#include "tests/support/shown_captions.h"
#include "tests/support/tab_keys.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QScreen>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QMainWindow>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

using namespace vexlo;

namespace {

// Every view of a command in the window (menu item, toolbar button).
std::vector<QAction*> ActionsOf(QWidget* window, int command)
{
    std::vector<QAction*> found;
    for (QAction* action : window->findChildren<QAction*>()) {
        if (action->data().toInt() == command)
            found.push_back(action);
    }
    return found;
}

std::int64_t Local(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm));
}

// The program's settings use the process-wide registry under the XDG config folder: keep
// this test program's away from the user's.
[[maybe_unused]] const bool g_xdgHome = vexlo::test::UseXdgHomeForWholeRun();

// The process-wide registry stays on the file it opened first. Tests that make a home of
// their own (this file's, the chat fixture's) remove it when they end: opened there, the
// registry would write into a removed folder for the rest of the run and later tests would
// lose their settings. So it is opened in the whole run's home before any test.
class RegistryInTheRunsHome final : public ::testing::Environment
{
public:
    void SetUp() override { platform::Registry::Instance(); }
};
[[maybe_unused]] const ::testing::Environment* const g_registry =
    ::testing::AddGlobalTestEnvironment(new RegistryInTheRunsHome);

// Offline (no server link): the page shows what the local archive holds. Contacts: the
// operator c1 and Bob c2; Bob's private chats are archived in chats.db.
class HistoryPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        RizerodStore& store = GetRizerodStore();
        store.Clear();
        store.ClearDictionary();
        store.AddDictionaryRow("1", "name", "text", "$");
        store.AddDictionaryRow("4", "ZENTRAVO", "im", "$");
        store.StoreNewRizerod("c1", {{"1", "Me Operator"}, {"4", "me@example.com"}}, true);
        store.StoreNewRizerod("c2", {{"1", "Bob"}, {"4", "bob@example.com"}}, true);
        store.SetMyId("c1");
        Preferences& settings = GetSessionContext().settings;
        settings.SetAt("PrivateChatsSave", "1");
        settings.SetAt("ShowChatHistoryPreview", "1");
        // Transcript windows keep their toolbar's layout for the next one: each test starts
        // from the bars as made, not as an earlier test left them.
        settings.GetRegistry().DeleteKey(ChatHistoryDlg::kBarLayoutKey);
        ASSERT_TRUE(ReopenChatsDatabase());
    }
    void TearDown() override
    {
        ChatHistoryDlg::SetSaveFileChooser(nullptr);
        SetListMenuTracker(nullptr);
        CloseChatsDatabase();
        GetRizerodStore().Clear();
        GetRizerodStore().ClearDictionary();
        GetRightsManager().ClearRights();
        GetSessionContext().loginInfo.timeDifference = 0;
        GetSessionContext().loginInfo.accountNumber.clear();
    }

    // One archived chat of lines (author, text, time), members c1 and c2.
    static void
    Archive(const std::vector<std::tuple<std::string, std::string, std::int64_t>>& lines)
    {
        std::string talk;
        std::int64_t chatId = 0;
        for (const auto& [author, text, time] : lines)
            ASSERT_TRUE(
                SaveChatTranscript(GetChatsDatabase(), author, text, "c1;c2;", talk, chatId, time));
    }

    // The transcript window of the chat focused on the page, opened as a double-click on its
    // row opens it; null when none opened.
    static ChatHistoryDlg* OpenFocusedChat(HistoryPage& page)
    {
        page.OpenChat(page.GetReport().GetFocusedRow());
        return page.GetTranscriptWindow();
    }

    // Enough chats that Bob's lie beyond the file's first page; then the pages after the
    // first (the header and the list of tables) are overwritten, as a failing disk or a
    // half-copied file leaves them.
    static void DamageArchive()
    {
        for (int i = 0; i < 40; ++i)
            Archive({{"Bob", std::string(300, 'a' + i % 26), Local(2026, 3, 1, 9, i, 0)}});
        CloseChatsDatabase();
        const std::string path = GetChatsDatabasePath();
        const auto size = std::filesystem::file_size(path);
        ASSERT_GT(size, 8192u);
        {
            std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(4096);
            file << std::string(size - 4096, '\x5a');
        }
        ReopenChatsDatabase();
    }

    static std::vector<std::string> ChatColumn(const HistoryPage& page)
    {
        std::vector<std::string> texts;
        for (const ReportRow* row : page.GetReport().GetRows()) {
            if (!row->IsGroupRow())
                texts.push_back(
                    row->GetRecord()->GetItem(HistoryPage::kChatItem)->GetCaption().toStdString());
        }
        return texts;
    }

    test::ScopedXdgHome m_home;
};

TEST_F(HistoryPageTest, BobsPrivateChatShowsFromTheLocalArchive)
{
    Archive({{"Bob", "Quick private question: may Anna get the 10% voucher?",
              Local(2026, 3, 14, 10, 15, 0)},
             {"Me Operator", "Yes - go ahead.", Local(2026, 3, 14, 10, 16, 0)}});
    HistoryPage page;
    page.resize(600, 400);
    page.SetRizerod(*GetRizerodStore().FindRizerod("c2"));
    EXPECT_EQ(ChatColumn(page),
              (std::vector<std::string>{"Quick private question: may Anna get the 10% voucher?"}))
        << "without a server link the local page shows at once";
    const ReportRecord* record = page.GetReport().GetFocusedRow()->GetRecord();
    EXPECT_EQ(record->GetItem(HistoryPage::kMembersItem)->GetCaption(), "Me Operator, Bob");
    EXPECT_EQ(record->GetItem(HistoryPage::kNetworkItem)->GetIconIndex(), 1);
    EXPECT_TRUE(record->GetItem(HistoryPage::kConferenceItem)->GetCaption().startsWith("Private"));
    EXPECT_FALSE(page.GetNextLink()->isHidden()) << "a chat was found";
    EXPECT_FALSE(page.GetNextLink()->isEnabled()) << "one chat: no next page";
    EXPECT_TRUE(page.GetPreview()->toPlainText().contains("Yes - go ahead."))
        << "the first row's preview";

    page.GetSearchEdit()->setText(QStringLiteral("nothing like it"));
    page.OnFind();
    EXPECT_TRUE(ChatColumn(page).empty());
    EXPECT_EQ(page.GetReport().GetPaintManager().emptyText, "There are no items to show.")
        << "never left at \"Searching...\"";
}

TEST_F(HistoryPageTest, TheSearchCaptionComesInTheLoadedLanguage)
{
    test::ExpectCaptionsFollowTheLanguage(
        [] {
            HistoryPage page;
            return test::ShownCaptions(page);
        },
        {{61839, "Search for:"}});
}

// A pasted text longer than any search (each character several bytes, or escaped, in the
// archive's query) is cut at the box's bound and searched, never reported as an archive that
// cannot be read.
TEST_F(HistoryPageTest, AVeryLongSearchTextIsSearchedNotToldAsAnUnreadableArchive)
{
    Archive({{"Bob", "short line", Local(2026, 3, 14, 10, 15, 0)}});
    HistoryPage page;
    page.SetRizerod(*GetRizerodStore().FindRizerod("c2"));
    for (const QString& pasted : {QString(60000, QChar(0x20AC)), QString(60000, QLatin1Char('%')),
                                  QString::fromUtf8("\xF0\x9F\x98\x80").repeated(30000)}) {
        page.GetSearchEdit()->setText(pasted);
        EXPECT_LE(page.GetSearchEdit()->text().size(), HistoryPage::kMaxSearchChars);
        page.OnFind();
        EXPECT_TRUE(ChatColumn(page).empty());
        EXPECT_EQ(page.GetReport().GetPaintManager().emptyText, "There are no items to show.");
    }
}

// A local archive that cannot be read is not an empty one: the page says it could not be
// read, in the list when nothing else was found, in a box (once a run) when the server's
// chats fill the list.
TEST_F(HistoryPageTest, AnUnreadableArchiveIsToldNotShownAsEmpty)
{
    const std::string unreadable = LoadResString(61556);
    struct Case
    {
        const char* name;
        bool damaged;
        const char* emptyText;
    };
    const Case cases[] = {
        {"NothingArchivedYet", false, "There are no items to show."},
        {"DamagedArchive", true, unreadable.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloseChatsDatabase();
        std::filesystem::remove(GetChatsDatabasePath());
        ASSERT_TRUE(ReopenChatsDatabase());
        if (c.damaged) {
            ASSERT_NO_FATAL_FAILURE(DamageArchive());
        }
        test::RecordedBoxes boxes;
        SetMessageBoxPresenter(&boxes);
        HistoryPage page;
        page.SetRizerod(*GetRizerodStore().FindRizerod("c2"));
        EXPECT_TRUE(ChatColumn(page).empty());
        EXPECT_EQ(page.GetReport().GetPaintManager().emptyText.toStdString(), c.emptyText);
        EXPECT_TRUE(boxes.shown.empty()) << "the list says it";

        // A chat of the server arrives: the list no longer can, so a box does, once.
        page.GetSearch().AddServerRow({"2026-03-02 10:00:00", "c1;c2", "", "$", "$", "", "",
                                       "20260302100000-Bob-from the server-"},
                                      "ZENTRAVO");
        page.GetSearch().ShowPage();
        EXPECT_EQ(ChatColumn(page), (std::vector<std::string>{"from the server"}));
        page.GetSearch().ShowPage(); // a later page of the same run
        SetMessageBoxPresenter(nullptr);
        if (c.damaged) {
            ASSERT_EQ(boxes.shown.size(), 1u);
            EXPECT_EQ(boxes.shown[0].text, unreadable);
        } else {
            EXPECT_TRUE(boxes.shown.empty());
        }
    }
}

// Every text of the hostile table, archived as a line of Bob's: the list's cell and the
// preview show it as the characters it is, never as markup, a picture or a filled field.
// A server search that failed (the link ended, a broken answer) is not an empty history: the
// list says so when nothing else was found, a box (once a run) when local chats fill it.
TEST_F(HistoryPageTest, AFailedServerSearchIsToldNotShownAsEmpty)
{
    const std::string failed = LoadResString(61541);
    struct Case
    {
        const char* name;
        bool localChat;
    };
    const Case cases[] = {{"NothingElseFound", false}, {"LocalChatsFound", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloseChatsDatabase();
        std::filesystem::remove(GetChatsDatabasePath());
        ASSERT_TRUE(ReopenChatsDatabase());
        if (c.localChat)
            Archive({{"Bob", "kept here", Local(2026, 3, 1, 9, 0, 0)}});
        test::RecordedBoxes boxes;
        SetMessageBoxPresenter(&boxes);
        HistoryPage page;
        page.SetRizerod(*GetRizerodStore().FindRizerod("c2"));
        ASSERT_EQ(ChatColumn(page).size(), c.localChat ? 1u : 0u);
        // The server's answer for Bob breaks off, as the link ending makes it.
        {
            HistoryListener answer(&page.GetSearch(), "ZENTRAVO");
            answer.OnFailure("1");
        }
        page.GetSearch().ShowPage();
        page.GetSearch().ShowPage(); // a later page of the same run
        SetMessageBoxPresenter(nullptr);
        if (c.localChat) {
            ASSERT_EQ(boxes.shown.size(), 1u);
            EXPECT_EQ(boxes.shown[0].text, failed);
        } else {
            EXPECT_EQ(page.GetReport().GetPaintManager().emptyText.toStdString(), failed);
            EXPECT_TRUE(boxes.shown.empty()) << "the list says it";
        }
    }
}

// Lines of a chat that the archive could not read back (its line journal garbled part-way)
// are kept aside and are in no chat listed: a box says so, and where they are, once for the
// page; an archive read whole tells nothing.
TEST_F(HistoryPageTest, LinesTheArchiveCouldNotReadBackAreTold)
{
    const struct
    {
        const char* name;
        bool garbled;
    } cases[] = {{"ReadWhole", false}, {"GarbledPartWay", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CloseChatsDatabase();
        std::filesystem::remove_all(GetProgramFolder(kDatabaseFolder));
        ASSERT_TRUE(ReopenChatsDatabase());
        // The second line waits in the journal beside the database.
        Archive({{"Bob", "first", Local(2026, 3, 1, 9, 0, 0)},
                 {"Bob", "second", Local(2026, 3, 1, 9, 1, 0)}});
        const std::string journal = GetChatsDatabasePath() + "-lines";
        ASSERT_TRUE(std::filesystem::exists(journal));
        if (c.garbled)
            std::ofstream(journal, std::ios::app | std::ios::binary) << "x y z\nlost line\n";
        test::RecordedBoxes boxes;
        SetMessageBoxPresenter(&boxes);
        HistoryPage page;
        page.SetRizerod(*GetRizerodStore().FindRizerod("c2"));
        EXPECT_EQ(ChatColumn(page), std::vector<std::string>{"first"});
        EXPECT_TRUE(page.GetPreview()->toPlainText().contains(QStringLiteral("second")));
        page.OnFind();
        SetMessageBoxPresenter(nullptr);
        if (!c.garbled) {
            EXPECT_TRUE(boxes.shown.empty());
            continue;
        }
        const std::string aside = journal + "-unread1";
        ASSERT_TRUE(std::filesystem::exists(aside));
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(
            boxes.shown[0].text,
            FormatResString(61611,
                            IsolateText(std::filesystem::path(aside).lexically_normal().string())));
    }
}

// The last lines wait in the journal beside the archive until a search moves them in. When the
// archive takes none of them (a full disk), the chats listed lack them: the operator is told
// where they wait, once for the page. The archive's folder is named after the account number,
// which comes from outside: the file is named apart from the sentence.
TEST_F(HistoryPageTest, LinesTheArchiveDidNotTakeBeforeTheSearchAreTold)
{
    for (const test::HostileText& row : test::HostileTexts()) {
        if (row.text.size() > 200)
            continue; // longer than a folder name may be
        SCOPED_TRACE(row.name);
        CloseChatsDatabase();
        GetSessionContext().loginInfo.accountNumber = row.text;
        std::filesystem::remove_all(GetProgramFolder(kDatabaseFolder));
        ASSERT_TRUE(ReopenChatsDatabase());
        Archive({{"Bob", "first", Local(2026, 3, 1, 9, 0, 0)},
                 {"Bob", "second", Local(2026, 3, 1, 9, 1, 0)}});
        const std::string journal = GetChatsDatabasePath() + "-lines";
        ASSERT_TRUE(std::filesystem::exists(journal));
        test::RecordedBoxes boxes;
        SetMessageBoxPresenter(&boxes);
        bool applied = false;
        std::vector<std::string> listed;
        {
            HistoryPage page;
            {
                // Nothing is asserted meanwhile: the limit holds for every file of the process.
                const test::FailingWrites full(test::WriteFailure::FullDisk, {}, 1);
                applied = full.Applies();
                page.SetRizerod(*GetRizerodStore().FindRizerod("c2"));
                page.OnFind();
            }
            listed = ChatColumn(page);
        }
        SetMessageBoxPresenter(nullptr);
        ASSERT_TRUE(applied);
        EXPECT_EQ(listed, std::vector<std::string>{"first"});
        ASSERT_TRUE(std::filesystem::exists(journal));
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(
            boxes.shown[0].text,
            FormatResString(
                61711, IsolateText(std::filesystem::path(journal).lexically_normal().string())));

        // Once the archive takes them, the chat is whole.
        HistoryPage page;
        page.SetRizerod(*GetRizerodStore().FindRizerod("c2"));
        EXPECT_FALSE(std::filesystem::exists(journal));
        EXPECT_TRUE(page.GetPreview()->toPlainText().contains(QStringLiteral("second")));
    }
}

// The archive's folder is named after the account number and the login, both from outside:
// the file named in the box is set apart from the sentence, so a direction mark in it cannot
// turn the program's words around.
TEST_F(HistoryPageTest, TheKeptAsideFileIsNamedApartFromTheSentence)
{
    for (const test::HostileText& row : test::HostileTexts()) {
        if (row.text.size() > 200)
            continue; // longer than a folder name may be
        SCOPED_TRACE(row.name);
        CloseChatsDatabase();
        GetSessionContext().loginInfo.accountNumber = row.text;
        ASSERT_NE(GetProgramFolder(kDatabaseFolder).find(EscapeFolderName(row.text)),
                  std::string::npos);
        std::filesystem::remove_all(GetProgramFolder(kDatabaseFolder));
        ASSERT_TRUE(ReopenChatsDatabase());
        Archive({{"Bob", "first", Local(2026, 3, 1, 9, 0, 0)},
                 {"Bob", "second", Local(2026, 3, 1, 9, 1, 0)}});
        const std::string journal = GetChatsDatabasePath() + "-lines";
        std::ofstream(journal, std::ios::app | std::ios::binary) << "x y z\nlost line\n";
        test::RecordedBoxes boxes;
        SetMessageBoxPresenter(&boxes);
        {
            HistoryPage page;
            page.SetRizerod(*GetRizerodStore().FindRizerod("c2"));
        }
        SetMessageBoxPresenter(nullptr);
        const std::string aside =
            std::filesystem::path(journal + "-unread1").lexically_normal().string();
        ASSERT_TRUE(std::filesystem::exists(aside));
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, FormatResString(61611, IsolateText(aside)));
    }
}

// Both notices are due (the archive could not be read, the server's search failed) and a
// sign-out closes the transcript window while the first is open: the second is not put over
// the page that went.
TEST_F(HistoryPageTest, ANoticeWhoseWindowClosesIsTheLast)
{
    CloseChatsDatabase();
    std::filesystem::remove(GetChatsDatabasePath());
    ASSERT_TRUE(ReopenChatsDatabase());
    ASSERT_NO_FATAL_FAILURE(DamageArchive());
    const QPointer<CHistoryDlg> window = ShowRizerodHistory("c2", nullptr);
    ASSERT_FALSE(window.isNull());
    HistorySearch& search = window->GetPage()->GetSearch();
    search.AddServerRow({"2026-03-02 10:00:00", "c1;c2", "", "$", "$", "", "",
                         "20260302100000-Bob-from the server-"},
                        "ZENTRAVO");
    {
        HistoryListener answer(&search, "ZENTRAVO");
        answer.OnFailure("1");
    }
    ASSERT_TRUE(search.IsLocalUnreadable());
    ASSERT_TRUE(search.IsServerFailed());
    class ClosingBoxes final : public MessageBoxPresenter
    {
    public:
        int Show(const MessageBoxRequest& request) override
        {
            shown.push_back(request.text);
            CloseHistoryWindows();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return IDOK;
        }
        std::vector<std::string> shown;
    } boxes;
    SetMessageBoxPresenter(&boxes);
    search.ShowPage();
    SetMessageBoxPresenter(nullptr);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(boxes.shown, std::vector<std::string>{LoadResString(61556)});
}

TEST_F(HistoryPageTest, HostileLinesShowAsTheirCharacters)
{
    int minute = 0;
    for (const test::HostileText& row : test::HostileTexts()) {
        if (!row.validUtf8 || !row.singleLine || row.text.find('\0') != std::string::npos ||
            row.text.size() > 1000)
            continue; // the archive keeps UTF-8 text of one line; long lines are the list's
        SCOPED_TRACE(row.name);
        CloseChatsDatabase();
        std::filesystem::remove_all(GetProgramFolder(kDatabaseFolder));
        ASSERT_TRUE(ReopenChatsDatabase());
        Archive({{"Bob", row.text, Local(2026, 3, 14, 10, minute++ % 60, 0)}});
        HistoryPage page;
        page.resize(600, 400);
        page.SetRizerod(*GetRizerodStore().FindRizerod("c2"));
        const std::vector<std::string> texts = ChatColumn(page);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], row.text);
        const QString preview = page.GetPreview()->toPlainText();
        EXPECT_TRUE(preview.contains(QString::fromStdString(row.text))) << preview.toStdString();
        EXPECT_FALSE(page.GetPreview()->toHtml().contains(QStringLiteral("<img")));
    }
}

// A letter with its accent is typed and stored in two forms: as one character, or as the
// letter followed by a combining accent (as some keyboards and peers send it). The search
// finds a chat whichever form either side took, in any letter case, and the chat still shows
// as it was stored. A word typed without the accent is another word: it finds neither form.
TEST_F(HistoryPageTest, TheSearchFindsANameWhicheverFormItsAccentTook)
{
    const std::string composedRene = "Ren\xC3\xA9";    // "René", é one character
    const std::string decomposedRene = "Rene\xCC\x81"; // "e" and a combining acute
    const struct
    {
        const char* name;
        std::string stored;
        std::string typed;
        bool found;
    } cases[] = {
        {"stored apart, typed as one", "Ask " + decomposedRene + " Dupont", "ren\xC3\xA9", true},
        {"stored as one, typed apart", "Ask " + composedRene + " Dupont", "rene\xCC\x81", true},
        {"both apart", "Ask " + decomposedRene + " Dupont", "RENE\xCC\x81 dup", true},
        {"both as one", "Ask " + composedRene + " Dupont", "ren\xC3\xA9 d", true},
        {"a diaeresis stored apart", "Zoe\xCC\x88 called", "zo\xC3\xAB", true},
        {"a ring over a capital stored apart", "A\xCC\x8Angstr\xC3\xB6m", "\xC3\xA5ngstr", true},
        {"no accent stored", "Ask Rene Dupont", "ren\xC3\xA9", false},
        {"another accent stored", "Ask Ren\xC3\xA8 Dupont", "rene\xCC\x81", false},
        {"plain letters typed, stored as one", "Ask " + composedRene + " Dupont", "rene", false},
        {"plain letters typed, stored apart", "Ask " + decomposedRene + " Dupont", "rene", false},
        {"plain capitals typed, stored apart", "Ask " + decomposedRene + " Dupont", "RENE", false},
        {"plain letters typed, none stored", "Ask Rene Dupont", "rene", true},
        {"letters before the accent typed, stored as one", "Ask " + composedRene + " Dupont", "ren",
         true},
        {"letters before the accent typed, stored apart", "Ask " + decomposedRene + " Dupont",
         "REN", true},
        {"an accent apart before the plain word", "Cafe\xCC\x81 with Rene", "rene", true},
    };
    int minute = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CloseChatsDatabase();
        std::filesystem::remove_all(GetProgramFolder(kDatabaseFolder));
        ASSERT_TRUE(ReopenChatsDatabase());
        Archive({{"Bob", c.stored, Local(2026, 3, 14, 10, minute++ % 60, 0)}});
        HistoryPage page;
        page.SetRizerod(*GetRizerodStore().FindRizerod("c2"));
        page.GetSearchEdit()->setText(QString::fromStdString(c.typed));
        page.OnFind();
        EXPECT_EQ(ChatColumn(page),
                  c.found ? std::vector<std::string>{c.stored} : std::vector<std::string>{});
    }
    // Whatever else the line holds, the name is found in either form, and the line shows as
    // stored; typed without its accent, it is found in neither.
    for (const test::HostileText& row : test::HostileTexts()) {
        if (!row.validUtf8 || !row.singleLine || row.text.find('\0') != std::string::npos ||
            row.text.size() > 1000)
            continue; // the archive keeps UTF-8 text of one line; long lines are the list's
        const struct
        {
            std::string stored;
            std::string typed;
            bool found;
        } forms[] = {
            {decomposedRene, composedRene, true},
            {composedRene, decomposedRene, true},
            {decomposedRene, "rene", false},
            {composedRene, "rene", false},
        };
        for (const auto& [stored, typed, found] : forms) {
            SCOPED_TRACE(std::string(row.name) + ", typed " + typed);
            CloseChatsDatabase();
            std::filesystem::remove_all(GetProgramFolder(kDatabaseFolder));
            ASSERT_TRUE(ReopenChatsDatabase());
            const std::string line = row.text + " " + stored;
            Archive({{"Bob", line, Local(2026, 3, 14, 10, minute++ % 60, 0)}});
            HistoryPage page;
            page.SetRizerod(*GetRizerodStore().FindRizerod("c2"));
            page.GetSearchEdit()->setText(QString::fromStdString(typed));
            page.OnFind();
            EXPECT_EQ(ChatColumn(page),
                      found ? std::vector<std::string>{line} : std::vector<std::string>{});
        }
    }
}

// An author's name is the sender's own text: whatever it holds, it heads its message on one
// line of its characters (a line break shown as a blank), never as a line of somebody else's.
TEST_F(HistoryPageTest, HostileAuthorsHeadTheirMessageOnOneLine)
{
    std::vector<test::HostileText> rows = test::HostileTexts();
    rows.push_back({"LineAndParagraphSeparators",
                    "one\xE2\x80\xA8two\xE2\x80\xA9"
                    "three",
                    true, false});
    int minute = 0;
    for (const test::HostileText& row : rows) {
        if (!row.validUtf8 || row.text.find('\0') != std::string::npos || row.text.size() > 1000)
            continue; // the archive keeps UTF-8 text; long names are the list's
        SCOPED_TRACE(row.name);
        CloseChatsDatabase();
        std::filesystem::remove_all(GetProgramFolder(kDatabaseFolder));
        ASSERT_TRUE(ReopenChatsDatabase());
        Archive({{row.text, "the message", Local(2026, 3, 14, 10, minute++ % 60, 0)}});
        HistoryPage page;
        page.resize(600, 400);
        page.SetRizerod(*GetRizerodStore().FindRizerod("c2"));
        QString shown = QString::fromStdString(row.text);
        shown.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        for (const QChar lineBreak : {QChar(u'\r'), QChar(u'\n'), QChar(QChar::LineSeparator),
                                      QChar(QChar::ParagraphSeparator)})
            shown.replace(lineBreak, u' ');
        const QTextDocument* doc = page.GetPreview()->document();
        EXPECT_EQ(doc->blockCount(), 3) << page.GetPreview()->toPlainText().toStdString();
        EXPECT_TRUE(doc->firstBlock().text().endsWith(QStringLiteral(" ") + shown))
            << doc->firstBlock().text().toStdString();
        EXPECT_EQ(doc->firstBlock().next().text(), QStringLiteral("the message"));
    }
}

// The contact window's "Chat History" tab is this page, for the window's contact.
TEST_F(HistoryPageTest, TheContactWindowsHistoryTabShowsTheContactsChats)
{
    Archive({{"Bob", "Is the order out?", Local(2026, 3, 14, 10, 15, 0)}});
    InstallRizerodDlg();
    InstallRizerodHistoryTab();
    ASSERT_TRUE(GetRizerodStore().OpenRizerodDlg("c2", nullptr, kRizerodHistoryPage));
    auto* window = dynamic_cast<RizerodDlg*>(GetRizerodStore().FindRizerodDlg("c2"));
    ASSERT_NE(window, nullptr);
    auto* page = qobject_cast<HistoryPage*>(window->GetTabs()->currentWidget());
    ASSERT_NE(page, nullptr) << "the window opened on its history tab";
    EXPECT_EQ(ChatColumn(*page), (std::vector<std::string>{"Is the order out?"}));
    delete window;
    SetRizerodPageFactory(kRizerodHistoryPage, {});
    SetRizerodWindowFactory({});
}

// The window moves on to another contact: its history tab waits for "Find" with nothing of
// the contact before left showing, neither the chat in the preview nor a link that would
// list that contact's next chats under the new one.
TEST_F(HistoryPageTest, TheContactWindowsHistoryTabShowsNothingOfTheContactBefore)
{
    RizerodStore& store = GetRizerodStore();
    store.AddDictionaryRow("5", "type", "system", "$");
    store.StoreNewRizerod("c3", {{"1", "Carol"}, {"4", "carol@example.com"}}, true);
    for (const char* id : {"c2", "c3"})
        store.FindRizerod(id)->SetProperty("5", "normal");
    for (int i = 0; i < 27; ++i)
        Archive({{"Bob", "Bob's chat " + std::to_string(i), Local(2026, 3, 1, 9, i, 0)}});
    InstallRizerodDlg();
    InstallRizerodHistoryTab();
    ASSERT_TRUE(store.OpenRizerodDlg("c2", nullptr, kRizerodHistoryPage));
    auto* window = dynamic_cast<RizerodDlg*>(store.FindRizerodDlg("c2"));
    ASSERT_NE(window, nullptr);
    auto* page = qobject_cast<HistoryPage*>(window->GetTabs()->currentWidget());
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(ChatColumn(*page).size(), 25u);
    ASSERT_TRUE(page->GetPreview()->toPlainText().contains("Bob's chat 26"));
    ASSERT_TRUE(page->GetNextLink()->isEnabled());

    window->RunCommand(RizerodDlg::kCmdNext);
    ASSERT_EQ(window->GetRizerod().GetId(), "c3");
    EXPECT_TRUE(ChatColumn(*page).empty());
    EXPECT_EQ(page->GetReport().GetPaintManager().emptyText,
              "Click 'Find' button to download chat history");
    EXPECT_TRUE(page->GetPreview()->toPlainText().isEmpty())
        << "Bob's chat left in the preview: " << page->GetPreview()->toPlainText().toStdString();
    EXPECT_TRUE(page->GetNextLink()->isHidden()) << "Bob's next chats offered for Carol";

    page->OnFind();
    EXPECT_TRUE(ChatColumn(*page).empty()) << "Carol has no chats";
    delete window;
    SetRizerodPageFactory(kRizerodHistoryPage, {});
    SetRizerodWindowFactory({});
}

TEST_F(HistoryPageTest, ThePreviewWritesTheFullDateOncePerDay)
{
    const std::int64_t day1 = Local(2026, 3, 14, 23, 59, 0);
    Archive({{"Bob", "late", day1}, {"Bob", "later", day1 + 30}, {"Bob", "next day", day1 + 120}});
    HistoryPage page;
    page.SetRizerod(*GetRizerodStore().FindRizerod("c2"));
    const QString text = page.GetPreview()->toPlainText();
    EXPECT_TRUE(text.contains("2026-03-14 23:59:00 Bob")) << text.toStdString();
    EXPECT_TRUE(text.contains("23:59:30 Bob")) << text.toStdString();
    EXPECT_FALSE(text.contains("2026-03-14 23:59:30")) << "the same day: time only";
    EXPECT_TRUE(text.contains("2026-03-15 00:01:00 Bob")) << text.toStdString();
    EXPECT_TRUE(text.contains("next day"));
}

// The local archive stamps its lines by this machine's clock, the server by its own: a
// server clock hours away must not move a local chat (into another day, near midnight),
// while a server transcript is still made local.
TEST_F(HistoryPageTest, LocalChatsKeepTheirOwnTimesWhateverTheServersClock)
{
    // The server's clock reads six hours less (TearDown sets it back).
    GetSessionContext().loginInfo.timeDifference = 6 * 3600;
    Archive({{"Bob", "before midnight", Local(2026, 3, 14, 23, 59, 0)}});
    Archive({{"Bob", "after midnight", Local(2026, 3, 15, 0, 1, 0)}});
    HistoryPage page;
    page.SetRizerod(*GetRizerodStore().FindRizerod("c2"));
    ASSERT_EQ(ChatColumn(page), (std::vector<std::string>{"after midnight", "before midnight"}));
    std::vector<QDateTime> dates;
    for (const ReportRow* row : page.GetReport().GetRows()) {
        if (!row->IsGroupRow())
            dates.push_back(
                static_cast<const ItemDate*>(row->GetRecord()->GetItem(HistoryPage::kDateItem))
                    ->GetValue());
    }
    EXPECT_EQ(dates, (std::vector<QDateTime>{
                         QDateTime::fromSecsSinceEpoch(Local(2026, 3, 15, 0, 1, 0)),
                         QDateTime::fromSecsSinceEpoch(Local(2026, 3, 14, 23, 59, 0))}));
    EXPECT_TRUE(page.GetPreview()->toPlainText().contains("2026-03-15 00:01:00 Bob"))
        << page.GetPreview()->toPlainText().toStdString();

    ChatHistoryDlg* window = OpenFocusedChat(page);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->GetTranscript()->toPlainText().contains("2026-03-15 00:01:00 Bob"))
        << window->GetTranscript()->toPlainText().toStdString();
    window->OnCommand(ChatHistoryDlg::kPreviousChatCommand);
    EXPECT_TRUE(window->GetTranscript()->toPlainText().contains("2026-03-14 23:59:00 Bob"))
        << window->GetTranscript()->toPlainText().toStdString();
    window->close();

    // A server transcript of 18:01 by the server's clock is 00:01 here.
    RichEdit edit;
    HistoryPage::RenderTranscript(edit, "20260314180100-Bob-from the server-");
    EXPECT_TRUE(edit.toPlainText().contains("2026-03-15 00:01:00 Bob"))
        << edit.toPlainText().toStdString();
}

// The history is cleared (in the preferences) while a page lists chats of the local archive:
// a listed chat is gone from the archive, and opening it says so and lists what is left
// instead of showing the deleted chat as if the archive still kept it.
TEST_F(HistoryPageTest, AChatClearedAfterItWasListedIsSaidToBeGone)
{
    enum class Open { DoubleClick, FromTheTranscriptWindow };
    struct Case
    {
        const char* name;
        Open open;
    };
    for (const Case& c :
         {Case{"a double-click on the row", Open::DoubleClick},
          Case{"the transcript window's previous chat", Open::FromTheTranscriptWindow}}) {
        SCOPED_TRACE(c.name);
        Archive({{"Bob", "older chat", Local(2026, 3, 10, 9, 0, 0)}});
        Archive({{"Bob", "newer chat", Local(2026, 3, 11, 9, 0, 0)}});
        HistoryPage page;
        page.SetRizerod(*GetRizerodStore().FindRizerod("c2"));
        ASSERT_EQ(ChatColumn(page), (std::vector<std::string>{"newer chat", "older chat"}));
        if (c.open == Open::FromTheTranscriptWindow)
            page.OpenChat(page.GetReport().GetFocusedRow());
        ASSERT_TRUE(DeleteChatTranscripts(GetChatsDatabase()));

        test::RecordedBoxes boxes;
        SetMessageBoxPresenter(&boxes);
        if (c.open == Open::DoubleClick) {
            page.OpenChat(page.GetReport().GetFocusedRow());
        } else {
            ASSERT_NE(page.GetTranscriptWindow(), nullptr);
            page.GetTranscriptWindow()->OnCommand(ChatHistoryDlg::kPreviousChatCommand);
        }
        SetMessageBoxPresenter(nullptr);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, LoadResString(61608));
        EXPECT_TRUE(ChatColumn(page).empty()) << "the list shows what the archive holds";
        if (ChatHistoryDlg* window = page.GetTranscriptWindow()) {
            EXPECT_FALSE(window->GetTranscript()->toPlainText().contains("older chat"))
                << "the deleted chat is not shown";
            window->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

TEST_F(HistoryPageTest, TheCheckBoxNeedsTheRight)
{
    {
        HistoryPage page;
        EXPECT_TRUE(page.GetOnlyWithMe()->isHidden());
    }
    GetRightsManager().SetRight("HISTORY_VIEW_ALL_HISTORY", "1");
    HistoryPage page;
    EXPECT_FALSE(page.GetOnlyWithMe()->isHidden());
    EXPECT_FALSE(page.GetOnlyWithMe()->isChecked());
}

TEST_F(HistoryPageTest, TranscriptWindowWalksTheRowsAndSavesText)
{
    Archive({{"Bob", "oldest", Local(2026, 3, 10, 9, 0, 0)}});
    Archive({{"Bob", "middle", Local(2026, 3, 11, 9, 0, 0)}});
    Archive({{"Bob", "newest", Local(2026, 3, 12, 9, 0, 0)},
             {"Me", "ok", Local(2026, 3, 12, 9, 1, 0)}});
    HistoryPage page;
    page.SetRizerod(*GetRizerodStore().FindRizerod("c2"));
    ASSERT_EQ(ChatColumn(page), (std::vector<std::string>{"newest", "middle", "oldest"}));

    ChatHistoryDlg* window = OpenFocusedChat(page);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->GetTranscript()->toPlainText().contains("newest"));
    EXPECT_EQ(window->GetMembersField()->text(), "Me Operator, Bob");

    window->OnCommand(ChatHistoryDlg::kNextChatCommand);
    EXPECT_TRUE(window->GetTranscript()->toPlainText().contains("newest"))
        << "no chat above the first row";
    window->OnCommand(ChatHistoryDlg::kPreviousChatCommand);
    EXPECT_TRUE(window->GetTranscript()->toPlainText().contains("middle"));
    window->OnCommand(ChatHistoryDlg::kPreviousChatCommand);
    EXPECT_TRUE(window->GetTranscript()->toPlainText().contains("oldest"));
    window->OnCommand(ChatHistoryDlg::kPreviousChatCommand);
    EXPECT_TRUE(window->GetTranscript()->toPlainText().contains("oldest")) << "none below the last";
    window->OnCommand(ChatHistoryDlg::kNextChatCommand);
    EXPECT_TRUE(window->GetTranscript()->toPlainText().contains("middle"));

    // A double-click on another row reuses the window.
    const std::vector<ReportRow*>& rows = page.GetReport().GetRows();
    ReportRow* first = nullptr;
    for (ReportRow* row : rows) {
        if (!row->IsGroupRow()) {
            first = row;
            break;
        }
    }
    page.OpenChat(first);
    EXPECT_EQ(page.GetTranscriptWindow(), window);
    EXPECT_TRUE(window->GetTranscript()->toPlainText().contains("newest"));

    const std::filesystem::path file = m_home.root() / "saved.txt";
    ChatHistoryDlg::SetSaveFileChooser([&](QWidget*, const QString&) { return file.string(); });
    ASSERT_TRUE(window->OnCommand(ChatHistoryDlg::kSaveAsCommand));
    std::ifstream in(file, std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(saved.size(), 3u);
    EXPECT_NE(saved.substr(0, 3), "\xEF\xBB\xBF") << "no byte-order mark";
    EXPECT_EQ(saved.rfind("2026-03-12 09:00:00 Bob\r\nnewest\r\n09:01:00 Me\r\nok", 0), 0u)
        << saved;
    std::ofstream(m_home.root() / "plain-file") << "not a folder";
    EXPECT_EQ(window->SaveTranscript((m_home.root() / "plain-file" / "x.txt").string()), false);

    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(page.GetTranscriptWindow(), nullptr);
}

// The transcript window's help items and the toolbar's "Contents" are the main window's; the
// View menu shows and hides the toolbar.
TEST_F(HistoryPageTest, TranscriptWindowHelpGoesToTheMainWindow)
{
    std::vector<platform::WPARAM> received;
    HostWindow main([&received](platform::HWND hwnd, platform::UINT message,
                                platform::WPARAM wParam, platform::LPARAM lParam) {
        if (message == platform::WM_COMMAND)
            received.push_back(wParam);
        return platform::DefWindowProc(hwnd, message, wParam, lParam);
    });
    Archive({{"Bob", "hello", Local(2026, 3, 10, 9, 0, 0)}});
    HistoryPage page;
    page.SetRizerod(*GetRizerodStore().FindRizerod("c2"));
    ChatHistoryDlg* window = OpenFocusedChat(page);
    ASSERT_NE(window, nullptr);

    const auto actionsOf = [window](int command) { return ActionsOf(window, command); };
    ASSERT_EQ(actionsOf(32820).size(), 2u) << "Contents in the Help menu and on the toolbar";
    for (const int command : ChatHistoryDlg::kHelpCommands) {
        SCOPED_TRACE(command);
        const std::vector<QAction*> actions = actionsOf(command);
        ASSERT_FALSE(actions.empty());
        received.clear();
        actions.front()->trigger();
        EXPECT_TRUE(platform::PumpMessagesUntil([&] { return !received.empty(); }, 5000));
        EXPECT_EQ(received, std::vector<platform::WPARAM>{static_cast<platform::WPARAM>(command)});
    }

    const std::vector<QAction*> toolbar = actionsOf(ChatHistoryDlg::kToolbarCommand);
    ASSERT_EQ(toolbar.size(), 1u);
    EXPECT_TRUE(toolbar.front()->isChecked());
    toolbar.front()->trigger();
    EXPECT_TRUE(window->GetToolbar()->isHidden());
    EXPECT_FALSE(toolbar.front()->isChecked());
    toolbar.front()->trigger();
    EXPECT_FALSE(window->GetToolbar()->isHidden());
    EXPECT_TRUE(toolbar.front()->isChecked());
    window->close();
}

// Where the operator left the transcript window's toolbar (hidden, docked on the left) holds
// for the next transcript window, however the window was closed; a layout that cannot be read
// leaves the bars as made.
TEST_F(HistoryPageTest, TranscriptWindowKeepsItsToolbarLayoutForTheNextWindow)
{
    Archive({{"Bob", "hello", Local(2026, 3, 10, 9, 0, 0)}});
    HistoryPage page;
    page.SetRizerod(*GetRizerodStore().FindRizerod("c2"));
    platform::Registry& registry = GetSessionContext().settings.GetRegistry();
    const auto closeAndWait = [&page](ChatHistoryDlg* window, const std::function<void()>& how) {
        const QPointer<ChatHistoryDlg> watched(window);
        how();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(watched.isNull()) << "the window is gone";
        EXPECT_EQ(page.GetTranscriptWindow(), nullptr);
    };
    const auto toolbarArea = [](ChatHistoryDlg* window) {
        auto* bars = window->findChild<QMainWindow*>();
        return bars ? bars->toolBarArea(window->GetToolbar()) : Qt::NoToolBarArea;
    };

    struct Closing
    {
        const char* name;
        std::function<void(ChatHistoryDlg*)> close;
    };
    const std::vector<Closing> closings = {
        {"File > Close",
         [](ChatHistoryDlg* window) { window->OnCommand(ChatHistoryDlg::kCloseCommand); }},
        {"Escape in the transcript",
         [](ChatHistoryDlg* window) {
             QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(window->GetTranscript(), &press);
         }},
        {"the window's close button", [](ChatHistoryDlg* window) { window->close(); }},
    };
    for (const Closing& closing : closings) {
        SCOPED_TRACE(closing.name);
        registry.DeleteValue("HistoryBar", "State");
        ChatHistoryDlg* window = OpenFocusedChat(page);
        ASSERT_NE(window, nullptr);
        EXPECT_FALSE(window->GetToolbar()->isHidden());
        EXPECT_EQ(toolbarArea(window), Qt::TopToolBarArea) << "the bars as made";
        auto* bars = window->findChild<QMainWindow*>();
        ASSERT_NE(bars, nullptr) << "the toolbar docks in a frame of bars";
        bars->addToolBar(Qt::LeftToolBarArea, window->GetToolbar());
        window->OnCommand(ChatHistoryDlg::kToolbarCommand);
        ASSERT_TRUE(window->GetToolbar()->isHidden());
        closeAndWait(window, [&] { closing.close(window); });

        window = OpenFocusedChat(page);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->GetToolbar()->isHidden()) << "hidden as left";
        EXPECT_EQ(toolbarArea(window), Qt::LeftToolBarArea);
        window->OnCommand(ChatHistoryDlg::kToolbarCommand);
        closeAndWait(window, [&] { closing.close(window); });

        window = OpenFocusedChat(page);
        ASSERT_NE(window, nullptr);
        EXPECT_FALSE(window->GetToolbar()->isHidden()) << "shown again as left";
        EXPECT_EQ(toolbarArea(window), Qt::LeftToolBarArea);
        closeAndWait(window, [&] { window->close(); });
    }

    // A damaged layout: the bars as made, nothing else changes.
    const std::vector<std::uint8_t> saved = registry.GetBinary("HistoryBar", "State");
    ASSERT_GT(saved.size(), 8u);
    for (const std::vector<std::uint8_t>& damaged :
         {std::vector<std::uint8_t>(saved.begin(), saved.begin() + saved.size() / 2),
          std::vector<std::uint8_t>{0xff, 0x00, 0x13, 0x37},
          std::vector<std::uint8_t>(4096, 0xff)}) {
        SCOPED_TRACE(damaged.size());
        registry.SetBinary("HistoryBar", "State", damaged);
        ChatHistoryDlg* window = OpenFocusedChat(page);
        ASSERT_NE(window, nullptr);
        EXPECT_FALSE(window->GetToolbar()->isHidden());
        EXPECT_EQ(toolbarArea(window), Qt::TopToolBarArea);
        EXPECT_TRUE(window->GetTranscript()->toPlainText().contains("hello"));
        closeAndWait(window, [&] { window->close(); });
    }
}

// A layout saved with the toolbar floating (by another version, or on a display since
// removed) gives a floating bar where it was when that place is on the screen, and on the
// screen when it is not.
TEST_F(HistoryPageTest, TranscriptToolbarSavedFloatingOffTheScreenFloatsOnIt)
{
    Archive({{"Bob", "hello", Local(2026, 3, 10, 9, 0, 0)}});
    HistoryPage page;
    page.SetRizerod(*GetRizerodStore().FindRizerod("c2"));
    platform::Registry& registry = GetSessionContext().settings.GetRegistry();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const struct
    {
        const char* name;
        QPoint savedAt;
        bool moves;
    } cases[] = {
        {"on the screen", area.topLeft() + QPoint(60, 40), false},
        {"beyond the right edge", QPoint(area.right() + 9000, area.top() + 40), true},
        {"below the bottom", QPoint(area.left() + 60, area.bottom() + 7000), true},
        {"above and left", QPoint(area.left() - 9000, area.top() - 7000), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        registry.DeleteValue("HistoryBar", "State");
        ChatHistoryDlg* window = OpenFocusedChat(page);
        ASSERT_NE(window, nullptr);
        QToolBar* bar = window->GetToolbar();
        // Floating as the frame makes a bar float: a frameless tool window of its own.
        bar->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
        bar->setGeometry(QRect(c.savedAt, QSize(240, 30)));
        bar->show();
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(registry.GetBinary("HistoryBar", "State").empty());

        window = OpenFocusedChat(page);
        ASSERT_NE(window, nullptr);
        window->show();
        bar = window->GetToolbar();
        ASSERT_TRUE(bar->isFloating()) << "the saved layout floats the bar";
        const QRect placed = bar->frameGeometry();
        EXPECT_TRUE(area.contains(placed))
            << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
        if (!c.moves) {
            EXPECT_EQ(placed.topLeft(), c.savedAt);
        }
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    registry.DeleteValue("HistoryBar", "State");
}

// The toolbar's buttons: "Close" by its caption, "Previous chat" and "Next chat" by picture
// and caption, the others by picture alone (their caption as the tip).
TEST_F(HistoryPageTest, TranscriptToolbarShowsPicturesAndCaptionsAsMade)
{
    Archive({{"Bob", "hello", Local(2026, 3, 10, 9, 0, 0)}});
    HistoryPage page;
    page.SetRizerod(*GetRizerodStore().FindRizerod("c2"));
    ChatHistoryDlg* window = OpenFocusedChat(page);
    ASSERT_NE(window, nullptr);
    struct Button
    {
        int command;
        const char* caption;
        Qt::ToolButtonStyle style;
    };
    const Button buttons[] = {
        {ChatHistoryDlg::kCloseCommand, "Close", Qt::ToolButtonTextOnly},
        {ChatHistoryDlg::kSearchCommand, "Search", Qt::ToolButtonIconOnly},
        {ChatHistoryDlg::kPrintCommand, "Print", Qt::ToolButtonIconOnly},
        {ChatHistoryDlg::kPreviousChatCommand, "Previous chat", Qt::ToolButtonTextBesideIcon},
        {ChatHistoryDlg::kNextChatCommand, "Next chat", Qt::ToolButtonTextBesideIcon},
        {ChatHistoryDlg::kHelpCommands[0], "Contents", Qt::ToolButtonIconOnly},
    };
    std::vector<int> order;
    for (QAction* action : window->GetToolbar()->actions()) {
        if (action->isSeparator())
            order.push_back(0);
        else
            order.push_back(action->data().toInt());
    }
    EXPECT_EQ(order, (std::vector<int>{34492, 0, 34493, 34511, 0, 34495, 34494, 0, 32820}));
    for (const Button& button : buttons) {
        SCOPED_TRACE(button.caption);
        QAction* action = nullptr;
        for (QAction* candidate : window->GetToolbar()->actions()) {
            if (candidate->data().toInt() == button.command)
                action = candidate;
        }
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), button.caption);
        auto* widget = qobject_cast<QToolButton*>(window->GetToolbar()->widgetForAction(action));
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->toolButtonStyle(), button.style);
        if (button.style != Qt::ToolButtonTextOnly) {
            EXPECT_FALSE(action->icon().isNull()) << "a picture to show";
        }
    }
    EXPECT_FALSE(window->windowIcon().isNull());
    window->close();
}

// Without a click, the commands follow the page: "Next chat" is off on the first row,
// "Previous chat" on the last, and both change as another row becomes the focused one or the
// rows go; the View menu's tick follows the toolbar however it was hidden.
TEST_F(HistoryPageTest, TranscriptCommandsFollowThePageWithoutAClick)
{
    Archive({{"Bob", "oldest", Local(2026, 3, 10, 9, 0, 0)}});
    Archive({{"Bob", "middle", Local(2026, 3, 11, 9, 0, 0)}});
    Archive({{"Bob", "newest", Local(2026, 3, 12, 9, 0, 0)}});
    HistoryPage page;
    page.SetRizerod(*GetRizerodStore().FindRizerod("c2"));
    ASSERT_EQ(ChatColumn(page), (std::vector<std::string>{"newest", "middle", "oldest"}));
    ChatHistoryDlg* window = OpenFocusedChat(page);
    ASSERT_NE(window, nullptr);

    const auto actionsOf = [window](int command) { return ActionsOf(window, command); };
    // Every view of a command (menu item, toolbar button) in the state.
    const auto allAre = [&actionsOf](int command, bool enabled) {
        const std::vector<QAction*> actions = actionsOf(command);
        return !actions.empty() &&
               std::all_of(actions.begin(), actions.end(),
                           [enabled](QAction* action) { return action->isEnabled() == enabled; });
    };
    const auto showsState = [&](bool next, bool previous) {
        return test::RunQtUntil([&] {
            return allAre(ChatHistoryDlg::kNextChatCommand, next) &&
                   allAre(ChatHistoryDlg::kPreviousChatCommand, previous);
        });
    };
    const auto focusChat = [&page](const std::string& chat) {
        for (ReportRow* row : page.GetReport().GetRows()) {
            if (!row->IsGroupRow() &&
                row->GetRecord()->GetItem(HistoryPage::kChatItem)->GetCaption().toStdString() ==
                    chat)
                page.GetReport().SetFocusedRow(row);
        }
    };

    EXPECT_TRUE(showsState(false, true)) << "the first row";
    focusChat("oldest");
    EXPECT_TRUE(showsState(true, false)) << "the last row, focused on the page";
    focusChat("middle");
    EXPECT_TRUE(showsState(true, true));
    // A search that finds nothing empties the list behind the open window.
    page.GetSearchEdit()->setText(QStringLiteral("no such words"));
    page.OnFind();
    ASSERT_TRUE(ChatColumn(page).empty());
    EXPECT_TRUE(showsState(false, false)) << "no rows left";

    const std::vector<QAction*> toolbar = actionsOf(ChatHistoryDlg::kToolbarCommand);
    ASSERT_EQ(toolbar.size(), 1u);
    // As the frame's own bar menu hides it.
    window->GetToolbar()->hide();
    EXPECT_TRUE(test::RunQtUntil([&] { return !toolbar.front()->isChecked(); }));
    window->close();
}

// The transcript window closes at a sign-out, also while its save or print dialog is open:
// the dialog goes with it and ends as cancelled; nothing is written or told.
TEST_F(HistoryPageTest, ASaveOrPrintDialogOfATranscriptWindowThatClosesEndsAsCancelled)
{
    Archive({{"Bob", "hello", Local(2026, 3, 12, 9, 0, 0)}});
    HistoryPage page;
    page.SetRizerod(*GetRizerodStore().FindRizerod("c2"));
    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    for (const int command : {ChatHistoryDlg::kSaveAsCommand, ChatHistoryDlg::kPrintCommand}) {
        SCOPED_TRACE(command);
        const QPointer<ChatHistoryDlg> window = OpenFocusedChat(page);
        ASSERT_FALSE(window.isNull());
        bool opened = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget* open = QApplication::activeModalWidget();
            if (!qobject_cast<QFileDialog*>(open) && !qobject_cast<QPrintDialog*>(open))
                return;
            opened = true;
            watch.stop();
            window->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        });
        watch.start(5);
        EXPECT_TRUE(window->OnCommand(command));
        watch.stop();
        EXPECT_TRUE(opened);
        EXPECT_TRUE(window.isNull());
    }
    SetMessageBoxPresenter(nullptr);
    EXPECT_TRUE(boxes.shown.empty());
}

// "Save As" writes the transcript under whatever name the operator typed, as long as the
// folder takes the name: outside texts pasted into the name, and names up to the longest a
// folder takes. A name no folder takes is told, not passed over.
TEST_F(HistoryPageTest, SaveAsWritesUnderAnyNameTheFolderTakes)
{
    Archive({{"Bob", "hello", Local(2026, 3, 12, 9, 0, 0)}});
    HistoryPage page;
    page.SetRizerod(*GetRizerodStore().FindRizerod("c2"));
    ChatHistoryDlg* window = OpenFocusedChat(page);
    ASSERT_NE(window, nullptr);
    const std::filesystem::path folder = m_home.root() / "transcripts";
    std::filesystem::create_directories(folder);
    struct Name
    {
        std::string label;
        std::string name;
    };
    std::vector<Name> names = {
        {"LongestName", std::string(251, 'n') + ".txt"},
        // Two bytes a letter: the longest name whose every letter is whole.
        {"LongestNameOfTwoByteLetters",
         [] {
             std::string name;
             for (int i = 0; i < 125; ++i)
                 name += "\xC5\xBC"; // z with a dot above
             return name + ".txt";
         }()},
    };
    for (const test::HostileText& row : test::HostileTexts()) {
        // A "/" makes a path of folders, and no name holds a NUL.
        if (row.text.find_first_of(std::string("/\0", 2)) == std::string::npos)
            names.push_back({row.name, row.text + ".txt"});
    }
    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    for (const Name& entry : names) {
        SCOPED_TRACE(entry.label);
        boxes.shown.clear();
        const std::string file = (folder / entry.name).string();
        ChatHistoryDlg::SetSaveFileChooser([&](QWidget*, const QString&) { return file; });
        ASSERT_TRUE(window->OnCommand(ChatHistoryDlg::kSaveAsCommand));
        if (entry.name.size() > 255) {
            ASSERT_EQ(boxes.shown.size(), 1u) << "no folder takes the name";
            EXPECT_EQ(boxes.shown[0].text, FormatResString(61346, IsolateText(file)));
            continue;
        }
        EXPECT_TRUE(boxes.shown.empty());
        std::ifstream in(file, std::ios::binary);
        const std::string saved((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(saved.find("Bob\r\nhello"), std::string::npos) << saved;
    }
    SetMessageBoxPresenter(nullptr);
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
            << "a temporary file left behind";
        ++files;
    }
    EXPECT_GE(files, 2u);
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The name "Save As" proposes is the window's title as it shows: a title holding "[*]" (a
// colleague's name) is proposed with one "[*]", not the doubled form the window keeps.
TEST_F(HistoryPageTest, SaveAsProposesTheTitleAsItShows)
{
    Archive({{"Bob", "hello", Local(2026, 3, 12, 9, 0, 0)}});
    HistoryPage page;
    page.SetRizerod(*GetRizerodStore().FindRizerod("c2"));
    ChatHistoryDlg* window = OpenFocusedChat(page);
    ASSERT_NE(window, nullptr);
    struct Title
    {
        std::string label;
        std::string text;
        bool singleLine;
    };
    std::vector<Title> titles = {
        {"MarkAlone", "[*]", true},
        {"MarkInName", "Ann [*] Lee", true},
        {"TwoMarks", "[*][*]", true},
        {"MarkAtEnd", "Bob[*]", true},
    };
    for (const test::HostileText& row : test::HostileTexts())
        titles.push_back({row.name, row.text, row.singleLine});
    for (const Title& title : titles) {
        SCOPED_TRACE(title.label);
        const QString given = QString::fromStdString(title.text);
        platform::ui::SetPlainWindowTitle(window, given);
        QString proposed;
        ChatHistoryDlg::SetSaveFileChooser([&](QWidget*, const QString& name) {
            proposed = name;
            return std::string();
        });
        ASSERT_TRUE(window->OnCommand(ChatHistoryDlg::kSaveAsCommand));
        // A title is one line, so only a one-line text comes back as given; any text, set
        // again as a title, shows as the window's title does.
        if (title.singleLine) {
            EXPECT_EQ(proposed, given);
        }
        QWidget again;
        platform::ui::SetPlainWindowTitle(&again, proposed);
        EXPECT_EQ(again.windowTitle(), window->windowTitle()) << proposed.toStdString();
    }
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// "Save As" into a folder that refuses the file (read-only, or a full disk) says so once and
// leaves an older file of that name as it was.
class HistorySaveFailureTest : public HistoryPageTest,
                               public ::testing::WithParamInterface<test::WriteFailure>
{
};

TEST_P(HistorySaveFailureTest, SaveAsShowsTheFailureAndKeepsTheOlderFile)
{
    Archive({{"Bob", "hello", Local(2026, 3, 12, 9, 0, 0)}});
    HistoryPage page;
    page.SetRizerod(*GetRizerodStore().FindRizerod("c2"));
    ChatHistoryDlg* window = OpenFocusedChat(page);
    ASSERT_NE(window, nullptr);
    const std::filesystem::path folder = m_home.root() / "transcripts";
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "saved.txt").string();
    std::ofstream(file, std::ios::binary) << "older transcript";
    ChatHistoryDlg::SetSaveFileChooser([&](QWidget*, const QString&) { return file; });
    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    {
        test::FailingWrites failing(GetParam(), folder.string());
        if (!failing.Applies()) {
            SetMessageBoxPresenter(nullptr);
            GTEST_SKIP() << "writes into a read-only folder succeed for this user";
        }
        ASSERT_TRUE(window->OnCommand(ChatHistoryDlg::kSaveAsCommand));
    }
    SetMessageBoxPresenter(nullptr);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, FormatResString(61346, IsolateText(file)));
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "older transcript");
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

INSTANTIATE_TEST_SUITE_P(Failures, HistorySaveFailureTest,
                         ::testing::Values(test::WriteFailure::ReadOnlyFolder,
                                           test::WriteFailure::FullDisk),
                         [](const ::testing::TestParamInfo<test::WriteFailure>& info) {
                             return std::string(test::WriteFailureName(info.param));
                         });

TEST_F(HistoryPageTest, ContextMenuTogglesPreviewAndGrouping)
{
    Archive({{"Bob", "one", Local(2026, 3, 10, 9, 0, 0)}});
    HistoryPage page;
    page.SetRizerod(*GetRizerodStore().FindRizerod("c2"));
    int choice = HistoryPage::kTogglePreviewCommand;
    SetListMenuTracker([&](QMenu&, const QPoint&) { return choice; });
    ReportRow* row = page.GetReport().GetFocusedRow();
    ASSERT_NE(row, nullptr);
    page.ShowRowMenu(row, {});
    EXPECT_FALSE(page.IsPreviewShown());
    EXPECT_FALSE(GetSessionContext().settings.GetBoolSetting("ShowChatHistoryPreview"));
    EXPECT_FALSE(page.GetReport().GetGroupsOrder().empty());
    choice = HistoryPage::kToggleGroupByCommand;
    page.ShowRowMenu(page.GetReport().GetFocusedRow(), {});
    EXPECT_TRUE(page.GetReport().GetGroupsOrder().empty());
    choice = HistoryPage::kOpenCommand;
    page.ShowRowMenu(page.GetReport().GetFocusedRow(), {});
    EXPECT_NE(page.GetTranscriptWindow(), nullptr);
}

// A sign-out closes the transcript window while a row's menu is open: whatever the operator
// then clicks in the menu does nothing, neither a transcript window for a page that went nor
// a change to the preview setting.
TEST_F(HistoryPageTest, ARowMenuWhoseWindowClosesChoosesNothing)
{
    Archive({{"Bob", "hello", Local(2026, 3, 12, 9, 0, 0)}});
    for (const int command : {HistoryPage::kOpenCommand, HistoryPage::kTogglePreviewCommand,
                              HistoryPage::kToggleGroupByCommand}) {
        SCOPED_TRACE(command);
        const QPointer<CHistoryDlg> window = ShowRizerodHistory("c2", nullptr);
        ASSERT_FALSE(window.isNull());
        HistoryPage* page = window->GetPage();
        ReportRow* row = page->GetReport().GetFocusedRow();
        ASSERT_NE(row, nullptr);
        SetListMenuTracker([&](QMenu&, const QPoint&) {
            CloseHistoryWindows();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return command;
        });
        page->ShowRowMenu(row, {});
        EXPECT_TRUE(window.isNull());
        EXPECT_TRUE(GetSessionContext().settings.GetBoolSetting("ShowChatHistoryPreview"));
        for (QWidget* open : QApplication::topLevelWidgets())
            EXPECT_EQ(qobject_cast<ChatHistoryDlg*>(open), nullptr);
    }
}

TEST_F(HistoryPageTest, OpenFromTheMenuShowsTheClickedChatWhenResultsArriveMeanwhile)
{
    Archive({{"Bob", "the clicked chat", Local(2026, 3, 10, 9, 0, 0)}});
    HistoryPage page;
    page.SetRizerod(*GetRizerodStore().FindRizerod("c2"));
    ReportRow* row = page.GetReport().GetFocusedRow();
    ASSERT_NE(row, nullptr);
    // A page of results that arrives while the menu is open: the rows are made anew.
    std::vector<HistoryChat> others;
    for (int i = 0; i < 25; ++i) {
        HistoryChat chat;
        chat.transcript = "2026-03-01 09:00:00 Bob\r\nother " + std::to_string(i) + "\r\n";
        chat.time = Local(2026, 3, 1, 9, i, 0);
        chat.dateValid = true;
        chat.firstLine = "other " + std::to_string(i);
        chat.members = "Me Operator, Bob";
        others.push_back(chat);
    }
    SetListMenuTracker([&](QMenu&, const QPoint&) {
        page.ShowChats(others);
        return HistoryPage::kOpenCommand;
    });
    page.ShowRowMenu(row, {});
    ASSERT_EQ(ChatColumn(page).size(), 26u);
    ChatHistoryDlg* window = page.GetTranscriptWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->GetTranscript()->toPlainText().contains("the clicked chat"));
    EXPECT_FALSE(window->GetTranscript()->toPlainText().contains("other"));
}

TEST_F(HistoryPageTest, TheVisitorWindowSearchesTheClientAsAContact)
{
    std::string talk;
    std::int64_t chatId = 0;
    ASSERT_TRUE(SaveChatTranscript(GetChatsDatabase(), "Anna", "Hello", "c1;v1001;", talk, chatId,
                                   Local(2026, 3, 1, 9, 0, 0)));
    auto* window = new CHistoryDlg;
    window->ShowClientHistory("v1001", "Anna");
    EXPECT_EQ(window->windowTitle(), "\u2068Anna\u2069 - chat transcript");
    EXPECT_EQ(ChatColumn(*window->GetPage()), (std::vector<std::string>{"Hello"}));
    const auto& contact = window->GetPage()->GetSearch().GetRizerod();
    ASSERT_TRUE(contact.has_value());
    EXPECT_EQ(HistorySearch::GetRizerodValue(*contact, "ZENTRAVO"), "v1001");

    // Enter in the search box searches and leaves the window open.
    window->show();
    QLineEdit* edit = window->GetPage()->GetSearchEdit();
    edit->setFocus();
    edit->setText(QStringLiteral("nothing"));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(edit, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(edit, &release);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(ChatColumn(*window->GetPage()).empty());
    window->close();
}

TEST_F(HistoryPageTest, AContactsHistoryWindowIsOnePerContact)
{
    Archive({{"Bob", "earlier", Local(2026, 3, 1, 9, 0, 0)}});
    EXPECT_EQ(ShowRizerodHistory("nobody", nullptr), nullptr);
    CHistoryDlg* window = ShowRizerodHistory("c2", nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "\u2068Bob\u2069 - chat transcript");
    EXPECT_EQ(ChatColumn(*window->GetPage()), (std::vector<std::string>{"earlier"}));
    EXPECT_EQ(ShowRizerodHistory("c2", nullptr), window);

    EXPECT_EQ(ShowVisitorHistory("", "Anna", nullptr), nullptr);
    CHistoryDlg* visitor = ShowVisitorHistory("v1001", "Anna", nullptr);
    ASSERT_NE(visitor, nullptr);
    EXPECT_NE(visitor, window);
    EXPECT_EQ(visitor->windowTitle(), "\u2068Anna\u2069 - chat transcript");
    EXPECT_EQ(ShowVisitorHistory("v1001", "Anna", nullptr), visitor);
    visitor->close();
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(HistoryPageTest, ShowNextAddsTheFollowingChatsBelow)
{
    for (int i = 0; i < 27; ++i)
        Archive({{"Bob", "chat " + std::to_string(i), Local(2026, 3, 1, 9, i, 0)}});
    HistoryPage page;
    page.SetRizerod(*GetRizerodStore().FindRizerod("c2"));
    EXPECT_EQ(ChatColumn(page).size(), 25u);
    EXPECT_EQ(ChatColumn(page).front(), "chat 26");
    EXPECT_TRUE(page.GetNextLink()->isEnabled()) << "a full page: there may be more";
    page.ShowNextPage();
    const std::vector<std::string> shown = ChatColumn(page);
    ASSERT_EQ(shown.size(), 27u);
    EXPECT_EQ(shown.back(), "chat 0");
    EXPECT_FALSE(page.GetNextLink()->isEnabled());
}

// By keyboard alone: Tab from the search box reaches the link to the following chats, and
// Enter on it lists them; the older chats are not for the mouse alone.
TEST_F(HistoryPageTest, TheNextChatsLinkIsReachedByTabAndFollowedWithEnter)
{
    for (int i = 0; i < 27; ++i)
        Archive({{"Bob", "chat " + std::to_string(i), Local(2026, 3, 1, 9, i, 0)}});
    HistoryPage page;
    page.SetRizerod(*GetRizerodStore().FindRizerod("c2"));
    page.show();
    QLabel* link = page.GetNextLink();
    ASSERT_TRUE(link->isVisible());
    ASSERT_TRUE(link->isEnabled());
    page.GetSearchEdit()->setFocus();
    for (int presses = 0; presses < 10 && page.focusWidget() != link; ++presses)
        test::TypeTab(page.focusWidget());
    ASSERT_EQ(page.focusWidget(), link) << "the link is reached by Tab";
    // As in any label with links, the next Tab picks the link inside it.
    test::TypeTab(link);
    ASSERT_EQ(page.focusWidget(), link);
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent enter(type, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(link, &enter);
    }
    const std::vector<std::string> shown = ChatColumn(page);
    ASSERT_EQ(shown.size(), 27u);
    EXPECT_EQ(shown.back(), "chat 0");
}

// A chat archived while the list is open (the chat with Bob goes on meanwhile) moves every
// older one a place down in the archive: the next pages list each chat once, and none is
// left out.
TEST_F(HistoryPageTest, AChatArchivedMeanwhileRepeatsNoChatOnTheNextPages)
{
    for (int i = 0; i < 51; ++i)
        Archive({{"Bob", "chat " + std::to_string(i), Local(2026, 3, 1, 9, i, 0)}});
    HistoryPage page;
    page.SetRizerod(*GetRizerodStore().FindRizerod("c2"));
    ASSERT_EQ(ChatColumn(page).size(), 25u);
    for (int more = 0; more < 2; ++more) {
        Archive({{"Bob", "new " + std::to_string(more), Local(2026, 3, 2, 9, more, 0)}});
        EXPECT_TRUE(page.GetNextLink()->isEnabled());
        page.ShowNextPage();
    }
    std::vector<std::string> expected;
    for (int i = 50; i >= 0; --i)
        expected.push_back("chat " + std::to_string(i));
    EXPECT_EQ(ChatColumn(page), expected);
}

TEST_F(HistoryPageTest, TheHistoryWindowReopensWithItsLastSize)
{
    auto* first = new CHistoryDlg;
    first->resize(777, 555);
    delete first;
    CHistoryDlg second;
    EXPECT_EQ(second.size(), QSize(777, 555));
}

} // namespace

// The window opens where the last one was closed; that place may have been on a display that
// is gone or at a larger resolution, or the stored value may be damaged. The window opens
// wholly on the screen all the same, at most as large as the screen.
TEST_F(HistoryPageTest, TheWindowOpensOnTheScreenWhereverItWasClosed)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (const test::StoredPlace& c : test::StoredPlacesAround(QSize(640, 520))) {
        SCOPED_TRACE(c.name);
        GetSessionContext().settings.GetRegistry().SetBinary(
            CHistoryDlg::kPlacementKey, CHistoryDlg::kPlacementEntry, c.stored);
        CHistoryDlg window;
        window.show();
        QApplication::processEvents();
        EXPECT_TRUE(area.contains(window.frameGeometry()))
            << window.frameGeometry().x() << "," << window.frameGeometry().y() << " "
            << window.frameGeometry().width() << "x" << window.frameGeometry().height();
        window.close();
    }
}
