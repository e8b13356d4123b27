// The contact import window, offscreen: a messenger file imported against the scripted
// test server's contacts account (one creation refused), each report line as its reply
// said, one refill of the lists, a "temporary" entry replaced with its chats moved, a
// contact listed twice created once; files that offer nothing told; the window's sources,
// preselection and moving rows.

#include "contacts/ui/import_rizerods_dlg.h"

#include "contacts/rizerod_hooks.h"
#include "contacts/rizerod_import_readers.h"
#include "contacts/rizerod_store.h"
#include "core/settings/operator_store.h"
#include "core/texts.h"
#include "server/session_context.h"
#include "testserver/contacts_backend.h"
#include "testserver/rights_procedures.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"
#include "tests/support/recorded_boxes.h"
#include "tests/support/shown_captions.h"
#include "tests/testserver/sign_in_fixture.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vexlo {
namespace {

using testserver::ContactCall;

constexpr const char* kLogin = "op@example.com";
// Dictionary keys.
constexpr const char* kName = "1";
constexpr const char* kGroup = "2";
constexpr const char* kOwnNetwork = "4";
constexpr const char* kType = "5";
constexpr const char* kVexlo = "6";
constexpr const char* kNick = "7";
constexpr const char* kIcq = "8";

// A list view that counts its refills.
class CountingList final : public RizerodList
{
public:
    void FillList() override { ++fills; }
    void UpdateRizerodRow(const std::string&) override {}
    void Repopulate() override {}
    void SaveSelection() override {}
    void RebuildColumns() override {}
    int fills = 0;
};

std::vector<std::string> Names(const QTreeWidget& list)
{
    std::vector<std::string> names;
    for (int row = 0; row < list.topLevelItemCount(); ++row)
        names.push_back(list.topLevelItem(row)->text(1).toStdString());
    return names;
}

class ImportRizerodsDlgTest : public test::SignInFixture
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        SignInFixture::SetUp();
        m_contacts.SetDictionaryEntry(kName, "name", "text", "$");
        m_contacts.SetDictionaryEntry(kGroup, "group", "group", "$");
        m_contacts.SetDictionaryEntry(kOwnNetwork, "ZENTRAVO", "im", "$");
        m_contacts.SetDictionaryEntry(kType, "type", "system", "$");
        m_contacts.SetDictionaryEntry(kVexlo, "VEXLO", "im", "$");
        m_contacts.SetDictionaryEntry(kNick, "nick", "text", "$");
        m_contacts.SetDictionaryEntry(kIcq, "ICQ", "im", "$");
        m_contacts.SetValue("c1", kName, "Olga");
        m_contacts.SetValue("c1", kOwnNetwork, kLogin);
        m_contacts.SetValue("c1", kType, "normal");
        m_contacts.SetOwnId("c1");
        m_contacts.SetValue("c2", kName, "Robert");
        m_contacts.SetValue("c2", kVexlo, "100");
        m_contacts.SetValue("c2", kType, "normal");
        m_rights.Grant("normal", "APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS");
        StartServer([this](testserver::TestServer& server) {
            server.Always(testserver::LoginRule());
            server.Always(testserver::ProcRule("getLicenceProperties", testserver::ProcTable{}));
            server.Always(testserver::NotifyRule(0));
            m_rights.Install(server);
            m_contacts.Install(server, false);
        });
        UseProfile(kLogin);
        ASSERT_TRUE(SignIn());
        ASSERT_TRUE(WaitUntil([] { return GetSessionContext().sessionReady; }));
        ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
        InstallImportRizerodsDlg();
    }

    void TearDown() override
    {
        CloseImportRizerodsDlgs();
        if (ImportReportDlg* report = GetShownImportReport())
            delete report;
        platform::PumpMessages();
        GetRizerodStore().RemoveList(&m_list);
        WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; });
        ClearRizerodIdMovers();
        SetImportClock(nullptr);
        SetImportWindowOpener(nullptr);
        ImportRizerodsDlg::SetFileChooser({});
        SignInFixture::TearDown();
    }

    std::string WriteFile(const std::string& name, const std::string& content)
    {
        const std::string path = m_dir.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    ImportRizerodsDlg& Open()
    {
        EXPECT_NE(OpenImportRizerodsDlg({}, {}, nullptr), nullptr);
        ImportRizerodsDlg* dialog = GetOpenImportRizerodsDlg();
        EXPECT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->IsInitialised());
        return *dialog;
    }

    testserver::ContactsBackend m_contacts;
    testserver::RightsBackend m_rights;
    CountingList m_list;
    QTemporaryDir m_dir;
};

TEST_F(ImportRizerodsDlgTest, TheGroupCaptionComesInTheLoadedLanguage)
{
    test::ExpectCaptionsFollowTheLanguage(
        [this] {
            const std::vector<test::ShownCaption> shown = test::ShownCaptions(Open());
            CloseImportRizerodsDlgs();
            platform::PumpMessages();
            return shown;
        },
        {{61784, "Group:"}});
}

TEST_F(ImportRizerodsDlgTest, AFileImportCreatesEachNewContactAndReportsEachReply)
{
    RizerodStore& store = GetRizerodStore();
    // Someone outside the list who wrote to the operator: a chat is open under this entry.
    store.InsertRizerod("t1", {{kName, "Cyd?"}, {kVexlo, "300"}, {kType, "temporary"}}, false);
    std::vector<std::pair<std::string, std::string>> moved;
    AddRizerodIdMover([&](const std::string& oldId, const std::string& newId) {
        if (store.IsTemporary(oldId))
            moved.emplace_back(oldId, newId);
    });
    store.AddList(&m_list);
    // Creations in row order: Anna (1), Cyd (2), Dora (3, refused). Robert exists.
    m_contacts.RefuseCall("addRizerod", 3);

    ImportRizerodsDlg& dialog = Open();
    dialog.SelectSource(kImportFileSource);
    const std::string path = WriteFile("contacts.TXT", "Vexlo70ExportString,;Nick,\r\n"
                                                       "Dora;;;;;;400\r\n"
                                                       "Anna;Maria;;;600;Family,Work;200\r\n"
                                                       ";;;Bob;;;100\r\n"
                                                       ";;;Cyd;;;300;cyd@example.com\r\n"
                                                       ";;;No number;;;Nick\r\n");
    ImportRizerodsDlg::SetFileChooser([&](QWidget*) { return path; });
    dialog.OnImport();
    EXPECT_EQ(Names(*dialog.GetImportedList()),
              (std::vector<std::string>{"Anna Maria", "Bob", "Cyd", "Dora "}));
    dialog.OnAddAll();
    EXPECT_EQ(dialog.GetImportedList()->topLevelItemCount(), 0);
    dialog.GetGroupBox()->setEditText(QStringLiteral("Imported"));
    dialog.OnOK();
    EXPECT_EQ(GetOpenImportRizerodsDlg(), nullptr) << "OK closes the window at once";

    ASSERT_TRUE(WaitUntil([] { return GetShownImportReport() != nullptr; }));
    const std::vector<ReportItem> expected = {
        {"Anna Maria", "200", true, ""},
        {"Bob", "100", false, "Rizerod already exists as \u2068Robert\u2069."},
        {"Cyd", "300", true, ""},
        {"Dora ", "400", false, ""},
    };
    EXPECT_EQ(GetShownImportReport()->GetItems(), expected);
    QTreeWidget* report = GetShownImportReport()->GetReport();
    ASSERT_EQ(report->topLevelItemCount(), 4);
    EXPECT_EQ(report->topLevelItem(1)->text(0).toStdString(), "Failed");
    EXPECT_EQ(report->topLevelItem(2)->text(0).toStdString(), "Success");
    EXPECT_EQ(report->topLevelItem(1)->child(0)->text(0).toStdString(),
              "Rizerod already exists as \u2068Robert\u2069.");
    // Escape leaves the report open; "Close" ends it.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(GetShownImportReport(), &escape);
    EXPECT_TRUE(GetShownImportReport()->isVisible());
    auto* close =
        qobject_cast<QPushButton*>(GetShownImportReport()->GetDlgItem(ImportReportDlg::kCloseId));
    ASSERT_NE(close, nullptr);
    close->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(GetShownImportReport(), nullptr) << "closed and gone";

    EXPECT_EQ(store.GetPendingAdds(), 0);
    EXPECT_EQ(m_list.fills, 1) << "one refill for the whole import";
    const std::vector<ContactCall> adds = m_contacts.GetCalls("addRizerod");
    ASSERT_EQ(adds.size(), 3u);
    EXPECT_EQ(adds[0].arguments, std::vector<std::string>{kLogin}) << "private contacts";
    // The temporary entry gave way to the new contact, which took its chats.
    EXPECT_FALSE(store.HasRizerod("t1"));
    const std::string cyd = store.FindRizerodByProperty("VEXLO", "300", true);
    ASSERT_FALSE(cyd.empty());
    EXPECT_EQ(moved, (std::vector<std::pair<std::string, std::string>>{{"t1", cyd}}));
    EXPECT_EQ(store.GetRizerodProperty(cyd, "type"), "");
    EXPECT_EQ(store.GetRizerodProperty(cyd, "email"), "");
    ASSERT_TRUE(WaitUntil([&] { return m_contacts.GetValue(cyd, kGroup) == "Imported"; }));
    EXPECT_EQ(m_contacts.GetValue(cyd, kName), "Cyd");
    const std::string anna = store.FindRizerodByProperty("VEXLO", "200", true);
    ASSERT_TRUE(WaitUntil([&] { return m_contacts.GetValue(anna, "2") == "Imported"; }));
    EXPECT_EQ(store.FindRizerodByProperty("VEXLO", "400", true), "") << "refused: not created";
}

TEST_F(ImportRizerodsDlgTest, OkWithNothingChosenClosesWithoutReportAndRowsMoveBothWays)
{
    ImportRizerodsDlg& dialog = Open();
    EXPECT_EQ(dialog.GetSourceIds(), std::vector<std::string>{kImportFileSource})
        << "the server's own protocol is no source";
    EXPECT_EQ(dialog.GetGroupBox()->currentText().toStdString(), "(Enter group name)");
    EXPECT_TRUE(dialog.GetPrivateBox()->isChecked());
    EXPECT_FALSE(dialog.GetPrivateBox()->isEnabled()) << "without the shared-contacts right";
    const std::string path = WriteFile(
        "book.xml", "<RizerodBook><Rizerods>"
                    "<Rizerod><VexloNumber>1</VexloNumber><ShowName>Zed</ShowName></Rizerod>"
                    "<Rizerod><VexloNumber>2</VexloNumber><ShowName>Amy</ShowName></Rizerod>"
                    "<Rizerod><VexloNumber>3</VexloNumber><ShowName>Max</ShowName></Rizerod>"
                    "</Rizerods></RizerodBook>");
    ASSERT_TRUE(dialog.ImportFile(path));
    EXPECT_FALSE(dialog.ImportFile(path + ".missing"));
    // A file far beyond any contact export is refused unread (a sparse file: no disk used).
    const std::string huge = WriteFile("huge.xml", "<RizerodBook>");
    std::filesystem::resize_file(huge, 65ull * 1024 * 1024);
    EXPECT_FALSE(dialog.ImportFile(huge));
    QTreeWidget& imported = *dialog.GetImportedList();
    EXPECT_EQ(Names(imported), (std::vector<std::string>{"Amy", "Max", "Zed"}));
    // Nothing focused: "Add >" focuses the first row, which is then moved.
    dialog.OnAdd();
    EXPECT_EQ(Names(*dialog.GetToAddList()), std::vector<std::string>{"Amy"});
    imported.clearSelection();
    imported.topLevelItem(1)->setSelected(true);
    dialog.OnAdd();
    EXPECT_EQ(Names(*dialog.GetToAddList()), (std::vector<std::string>{"Amy", "Zed"}));
    dialog.OnRemoveAll();
    EXPECT_EQ(Names(imported), (std::vector<std::string>{"Amy", "Max", "Zed"}));
    // The row keeps its key: the properties stay found.
    const Props* zed = dialog.FindImported(imported.topLevelItem(2)->text(0).toStdString());
    ASSERT_NE(zed, nullptr);
    EXPECT_EQ(GetPropByFieldName("VEXLO", *zed), "1");

    dialog.OnOK();
    platform::PumpMessages();
    EXPECT_EQ(GetOpenImportRizerodsDlg(), nullptr);
    EXPECT_EQ(GetShownImportReport(), nullptr);
    EXPECT_TRUE(m_contacts.GetCalls("addRizerod").empty());
    EXPECT_EQ(GetRizerodStore().GetPendingAdds(), 0);
}

// A sign-out closes the import window while its file dialog is open: the file dialog goes
// with it, and nothing is imported or said in the window that went.
TEST_F(ImportRizerodsDlgTest, AFileDialogWhoseWindowClosesEndsAsCancelled)
{
    ImportRizerodsDlg::SetFileChooser({}); // the program's own file dialog
    QPointer<ImportRizerodsDlg> window = &Open();
    window->SelectSource(kImportFileSource);
    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    bool seen = false;
    QTimer::singleShot(0, [&] {
        seen = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr;
        CloseImportRizerodsDlgs();
    });
    window->OnImport();
    SetMessageBoxPresenter(nullptr);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(GetOpenImportRizerodsDlg(), nullptr);
    EXPECT_TRUE(boxes.shown.empty());
}

// "Import" of a contact file that cannot be read leaves the lists empty and says why.
TEST_F(ImportRizerodsDlgTest, AFileThatCannotBeReadIsTold)
{
    ImportRizerodsDlg& dialog = Open();
    const std::string huge = WriteFile("huge.txt", "Vexlo70ExportString,;");
    std::filesystem::resize_file(huge, 65ull * 1024 * 1024);
    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    for (const std::string& path : {WriteFile("gone.txt", "") + ".missing", huge}) {
        SCOPED_TRACE(path);
        boxes.shown.clear();
        ImportRizerodsDlg::SetFileChooser([&path](QWidget*) { return path; });
        dialog.OnImport();
        EXPECT_EQ(dialog.GetImportedList()->topLevelItemCount(), 0);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text.rfind("The contact file could not be read: ", 0), 0u)
            << boxes.shown[0].text;
        EXPECT_NE(boxes.shown[0].text.find(path), std::string::npos);
    }
    // Nothing chosen is no failure.
    boxes.shown.clear();
    ImportRizerodsDlg::SetFileChooser([](QWidget*) { return std::string(); });
    dialog.OnImport();
    EXPECT_TRUE(boxes.shown.empty());
    SetMessageBoxPresenter(nullptr);
}

// A file that was read but offers no contact (another kind of file, a broken or foreign
// contact book, an export whose contacts have no numbers) leaves the list empty and says so,
// instead of an empty list without a word; a file that offers contacts says nothing.
TEST_F(ImportRizerodsDlgTest, AFileThatOffersNoContactIsTold)
{
    ImportRizerodsDlg& dialog = Open();
    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    const std::vector<std::pair<std::string, std::string>> files = {
        {"broken.xml", "<RizerodBook><Rizerods><Rizerod><VexloNumber>1</VexloNumber>"},
        {"other.xml", "<Book><Rizerods><Rizerod><VexloNumber>1</VexloNumber></Rizerod>"
                      "</Rizerods></Book>"},
        {"picture.xml", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16)},
        {"no-numbers.txt", "Vexlo70ExportString,;Nick,\r\n;;;Anna;;;Nick\r\n;;;Bob;;;\r\n"},
        {"empty.txt", ""},
    };
    for (const auto& [name, content] : files) {
        SCOPED_TRACE(name);
        boxes.shown.clear();
        const std::string path = WriteFile(name, content);
        ImportRizerodsDlg::SetFileChooser([&path](QWidget*) { return path; });
        dialog.OnImport();
        EXPECT_EQ(dialog.GetImportedList()->topLevelItemCount(), 0);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text.rfind("No contacts could be imported from ", 0), 0u)
            << boxes.shown[0].text;
        EXPECT_NE(boxes.shown[0].text.find(path), std::string::npos);
    }
    boxes.shown.clear();
    const std::string good = WriteFile("good.txt", ";;;Anna;;;200\r\n");
    ImportRizerodsDlg::SetFileChooser([&good](QWidget*) { return good; });
    dialog.OnImport();
    EXPECT_EQ(Names(*dialog.GetImportedList()), std::vector<std::string>{"Anna"});
    EXPECT_TRUE(boxes.shown.empty());
    SetMessageBoxPresenter(nullptr);
}

// A file of more contacts than one import lists (a 64 MB export holds millions of lines) fills
// the list up to the bound only, and the operator hears how many more the file held.
TEST_F(ImportRizerodsDlgTest, AFileOfMoreContactsThanTheListTakesIsListedToTheBoundAndTold)
{
    const std::size_t extra = 3;
    std::string text = "Vexlo70ExportString,;Nick,\r\n;;;Nobody;;;\r\n";
    std::string book = "<RizerodBook><Rizerods>";
    for (std::size_t n = 0; n < kMostImportedRizerods + extra; ++n) {
        const std::string number = std::to_string(1000 + n);
        text += ";;;N" + number + ";;;" + number + "\r\n";
        book += "<Rizerod><ShowName>N" + number + "</ShowName><VexloNumber>" + number +
                "</VexloNumber></Rizerod>";
    }
    book += "</Rizerods></RizerodBook>";
    ImportRizerodsDlg& dialog = Open();
    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    for (const auto& [name, content] : {std::pair{"many.txt", text}, std::pair{"many.xml", book}}) {
        SCOPED_TRACE(name);
        boxes.shown.clear();
        const std::string path = WriteFile(name, content);
        ImportRizerodsDlg::SetFileChooser([&path](QWidget*) { return path; });
        dialog.OnImport();
        EXPECT_EQ(static_cast<std::size_t>(dialog.GetImportedList()->topLevelItemCount()),
                  kMostImportedRizerods);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text.rfind("3 more contacts were left out: one import lists at "
                                            "most " +
                                                std::to_string(kMostImportedRizerods) +
                                                " contacts.",
                                            0),
                  0u)
            << boxes.shown[0].text;
        EXPECT_TRUE(boxes.shown[0].error);
    }
    SetMessageBoxPresenter(nullptr);
}

// A file that lists one contact twice (or two rows of one number) creates it once: the
// second row gets a "Failed" line naming the first, and only the first takes the place of
// the "temporary" entry of that number.
TEST_F(ImportRizerodsDlgTest, AContactListedTwiceIsCreatedOnce)
{
    RizerodStore& store = GetRizerodStore();
    store.InsertRizerod("t1", {{kName, "Cyd?"}, {kVexlo, "300"}, {kType, "temporary"}}, false);
    std::vector<std::pair<std::string, std::string>> moved;
    AddRizerodIdMover([&](const std::string& oldId, const std::string& newId) {
        if (oldId == "t1")
            moved.emplace_back(oldId, newId);
    });
    ImportRizerodsDlg& dialog = Open();
    const std::string path = WriteFile("twice.txt", ";;;Anna;;;200\r\n"
                                                    ";;;Anne;;;200\r\n"
                                                    ";;;Cyd;;;300\r\n"
                                                    ";;;Cyd twin;;;300\r\n");
    ASSERT_TRUE(dialog.ImportFile(path));
    dialog.OnAddAll();
    dialog.OnOK();
    ASSERT_TRUE(WaitUntil([] { return GetShownImportReport() != nullptr; }));
    const std::vector<ReportItem> expected = {
        {"Anna", "200", true, ""},
        {"Anne", "200", false,
         "Listed more than once in this import: the contact is added once, as "
         "\u2068Anna\u2069."},
        {"Cyd", "300", true, ""},
        {"Cyd twin", "300", false,
         "Listed more than once in this import: the contact is added once, as "
         "\u2068Cyd\u2069."},
    };
    EXPECT_EQ(GetShownImportReport()->GetItems(), expected);
    EXPECT_EQ(m_contacts.GetCalls("addRizerod").size(), 2u);
    EXPECT_EQ(store.GetPendingAdds(), 0);
    EXPECT_FALSE(store.HasRizerod("t1"));
    const std::string cyd = store.FindRizerodByProperty("VEXLO", "300", true);
    ASSERT_FALSE(cyd.empty());
    EXPECT_EQ(moved, (std::vector<std::pair<std::string, std::string>>{{"t1", cyd}}));
}

// Group names are written by whoever may edit the contacts, through any program. The group
// the window opens with (the contact's whose menu opened it) or one chosen from the box's
// list is that very group: the imported contacts join it, not a group named as the box
// shows it (a name longer than the box takes is cut there).
TEST_F(ImportRizerodsDlgTest, ImportedContactsJoinThePreselectedOrChosenGroupAsStored)
{
    RizerodStore& store = GetRizerodStore();
    int index = 0;
    for (const bool preselected : {true, false}) {
        for (const test::HostileText& hostile : test::HostileTexts()) {
            // The server's lines carry UTF-8 only: such a name reaches no contact from there,
            // and no creation can send it.
            if (!hostile.validUtf8)
                continue;
            SCOPED_TRACE(std::string(preselected ? "Preselected " : "Chosen ") + hostile.name);
            const std::string n = std::to_string(++index);
            // A contact already in that group, so that the box lists it.
            store.InsertRizerod("g" + n, {{kName, "Member"}, {kGroup, hostile.text}}, false);
            ASSERT_NE(
                OpenImportRizerodsDlg(kImportFileSource, preselected ? hostile.text : "", nullptr),
                nullptr);
            ImportRizerodsDlg* dialog = GetOpenImportRizerodsDlg();
            ASSERT_NE(dialog, nullptr);
            const std::string number = std::to_string(5000 + index);
            ASSERT_TRUE(dialog->ImportFile(WriteFile("one" + n + ".txt", ";;;New;;;" + number)));
            dialog->OnAddAll();
            if (!preselected) {
                QComboBox* box = dialog->GetGroupBox();
                const int row = box->findText(QString::fromStdString(hostile.text));
                ASSERT_GE(row, 0);
                box->setCurrentIndex(row);
            }
            dialog->OnOK();
            ASSERT_TRUE(WaitUntil([] { return GetShownImportReport() != nullptr; }));
            delete GetShownImportReport();
            const std::string added = store.FindRizerodByProperty("VEXLO", number, true);
            ASSERT_FALSE(added.empty());
            EXPECT_EQ(store.GetRizerodProperty(added, "group"), hostile.text);
        }
    }
}

// A file whose size said nothing of what it holds (one that grows after its size was seen
// reads the same way): the read stops at the bound instead of filling memory. The kernel's
// page map reports no size and reads on for hundreds of gigabytes; the address space is
// held to a gigabyte more than now so that a read without a bound fails here instead of
// taking the machine's memory.
TEST_F(ImportRizerodsDlgTest, AFileLargerThanItsSizeSaidIsReadNoFurtherThanTheBound)
{
    const std::string endless = "/proc/self/pagemap";
    std::error_code error;
    if (!std::filesystem::exists(endless, error) || std::filesystem::file_size(endless, error) != 0)
        GTEST_SKIP() << "no page map to read";
    ImportRizerodsDlg& dialog = Open();
    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    ImportRizerodsDlg::SetFileChooser([&endless](QWidget*) { return endless; });
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    ASSERT_GT(pages, 0);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &before), 0);
    rlimit held = before;
    held.rlim_cur =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (1ull << 30);
    if (before.rlim_cur != RLIM_INFINITY && before.rlim_cur < held.rlim_cur)
        held.rlim_cur = before.rlim_cur;
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &held), 0);
    try {
        dialog.OnImport();
    } catch (...) {
        ::setrlimit(RLIMIT_AS, &before);
        SetMessageBoxPresenter(nullptr);
        FAIL() << "the read ran out of memory";
    }
    ::setrlimit(RLIMIT_AS, &before);
    SetMessageBoxPresenter(nullptr);
    EXPECT_EQ(dialog.GetImportedList()->topLevelItemCount(), 0);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text.rfind("The contact file could not be read: ", 0), 0u)
        << boxes.shown[0].text;
}

// The link dropped while the window was open: OK can send no creation, and every line of
// the report says why its contact was not added, so the operator knows to import again.
TEST_F(ImportRizerodsDlgTest, ContactsThatCouldNotBeSentSayWhyInTheReport)
{
    ImportRizerodsDlg& dialog = Open();
    ASSERT_TRUE(dialog.ImportFile(WriteFile("down.txt", ";;;Anna;;;200\r\n"
                                                        ";;;Bob;;;100\r\n"
                                                        ";;;Cyd;;;300\r\n")));
    dialog.OnAddAll();
    DisconnectServer();
    dialog.OnOK();
    ASSERT_TRUE(WaitUntil([] { return GetShownImportReport() != nullptr; }));
    const std::string notSent = LoadResString(61518);
    EXPECT_FALSE(notSent.empty());
    const std::vector<ReportItem> expected = {
        {"Anna", "200", false, notSent},
        {"Bob", "100", false, "Rizerod already exists as \u2068Robert\u2069."},
        {"Cyd", "300", false, notSent},
    };
    EXPECT_EQ(GetShownImportReport()->GetItems(), expected);
    QTreeWidget* report = GetShownImportReport()->GetReport();
    ASSERT_EQ(report->topLevelItemCount(), 3);
    ASSERT_EQ(report->topLevelItem(0)->childCount(), 1);
    EXPECT_EQ(report->topLevelItem(0)->child(0)->text(0).toStdString(), notSent);
    EXPECT_EQ(GetRizerodStore().GetPendingAdds(), 0);
    EXPECT_TRUE(m_contacts.GetCalls("addRizerod").empty());
}

// The list holds what its sources offered: a file's numbers, and a plug-in's contacts it
// relayed while the file was the chosen source. Each contact is created on the network of
// the source that offered it, whatever source the box shows at OK.
TEST_F(ImportRizerodsDlgTest, EachContactIsCreatedOnTheNetworkOfItsSource)
{
    ImportRizerodsDlg& dialog = Open();
    dialog.SelectSource(kImportFileSource);
    ASSERT_TRUE(dialog.ImportFile(WriteFile("file.txt", ";;;Anna;;;200\r\n")));
    ASSERT_TRUE(dialog.AddImportedRizerod({{kName, "Ivo"}, {kIcq, "555"}}, "ICQ"));
    dialog.OnAddAll();
    dialog.OnOK();
    ASSERT_TRUE(WaitUntil([] { return GetShownImportReport() != nullptr; }));
    const std::vector<ReportItem> expected = {
        {"Anna", "200", true, ""},
        {"Ivo", "555", true, ""},
    };
    EXPECT_EQ(GetShownImportReport()->GetItems(), expected);
    EXPECT_EQ(m_contacts.GetCalls("addRizerod").size(), 2u);
    EXPECT_FALSE(GetRizerodStore().FindRizerodByProperty("VEXLO", "200", true).empty());
    EXPECT_FALSE(GetRizerodStore().FindRizerodByProperty("ICQ", "555", true).empty());
    EXPECT_EQ(GetRizerodStore().GetPendingAdds(), 0);
}

// A creation the server takes but never answers while the link stays up.
struct UnansweredCase
{
    const char* label;
    // The number of the "addRizerod" call left unanswered (creations go in row order).
    int heldCall;
    // Its line in the report.
    std::size_t line;
};

void PrintTo(const UnansweredCase& c, std::ostream* out)
{
    *out << c.label;
}

class UnansweredCreationTest : public ImportRizerodsDlgTest,
                               public ::testing::WithParamInterface<UnansweredCase>
{
};

// Once the import heard nothing for its wait, counted from its last answer, the report
// opens with every answered line as it was answered and the unanswered one marked as
// waiting, and the lists wait no longer. The late answer still lists the contact with its
// values, makes no second report and ends no batch of anyone else's.
TEST_P(UnansweredCreationTest, IsReportedAsWaitingAndItsLateAnswerStillListsTheContact)
{
    const UnansweredCase& c = GetParam();
    auto now = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    SetImportClock([&now] { return now; });
    RizerodStore& store = GetRizerodStore();
    store.AddList(&m_list);
    m_contacts.HoldCall("addRizerod", c.heldCall);
    ImportRizerodsDlg& dialog = Open();
    ASSERT_TRUE(dialog.ImportFile(WriteFile("held.txt", ";;;Anna;;;200\r\n"
                                                        ";;;Bob;;;100\r\n"
                                                        ";;;Cyd;;;300\r\n"
                                                        ";;;Dora;;;400\r\n")));
    dialog.OnAddAll();
    dialog.OnOK();
    // The answers that come do so a minute after the creations went out.
    now += std::chrono::minutes(1);
    ASSERT_TRUE(WaitUntil([this] { return m_contacts.CountHeldCalls() == 1; }));
    ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 1; }));
    EXPECT_EQ(m_contacts.GetCalls("addRizerod").size(), 3u);
    EXPECT_EQ(store.GetPendingAdds(), 1) << "the lists wait for the import";

    now += kImportAnswerWait - std::chrono::seconds(1);
    EndOverdueImports();
    EXPECT_EQ(GetShownImportReport(), nullptr) << "reported before the wait since the last answer";
    EXPECT_EQ(m_list.fills, 0);
    now += std::chrono::seconds(1);
    EndOverdueImports();
    ImportReportDlg* const shown = GetShownImportReport();
    ASSERT_NE(shown, nullptr) << "no report while a creation is unanswered";

    const std::string waiting = LoadResString(61827);
    EXPECT_FALSE(waiting.empty());
    std::vector<ReportItem> expected = {
        {"Anna", "200", true, ""},
        {"Bob", "100", false, "Rizerod already exists as \u2068Robert\u2069."},
        {"Cyd", "300", true, ""},
        {"Dora", "400", true, ""},
    };
    expected[c.line].success = false;
    expected[c.line].message = waiting;
    expected[c.line].waiting = true;
    EXPECT_EQ(shown->GetItems(), expected);
    QTreeWidget* report = shown->GetReport();
    ASSERT_EQ(report->topLevelItemCount(), 4);
    EXPECT_EQ(report->topLevelItem(static_cast<int>(c.line))->text(0).toStdString(),
              "No answer yet");
    ASSERT_EQ(report->topLevelItem(static_cast<int>(c.line))->childCount(), 1);
    EXPECT_EQ(report->topLevelItem(static_cast<int>(c.line))->child(0)->text(0).toStdString(),
              waiting);
    EXPECT_EQ(store.GetPendingAdds(), 0) << "the lists still wait";
    EXPECT_EQ(m_list.fills, 1) << "the lists were not refilled with what was created";

    // Another batch is open when the late answer comes: it is not the import's to end.
    store.BeginBulkChange();
    m_contacts.AnswerHeldCalls();
    const std::string number = expected[c.line].networkId;
    ASSERT_TRUE(
        WaitUntil([&] { return !store.FindRizerodByProperty("VEXLO", number, true).empty(); }));
    const std::string late = store.FindRizerodByProperty("VEXLO", number, true);
    // The values go out one call each: the server takes them in turn.
    EXPECT_TRUE(WaitUntil([&] {
        return m_contacts.GetValue(late, kName) == expected[c.line].name &&
               m_contacts.GetValue(late, kVexlo) == number;
    })) << "the late contact's values did not go out";
    EXPECT_EQ(store.GetPendingAdds(), 1) << "the late answer ended another batch";
    store.EndBulkChange();
    now += 2 * kImportAnswerWait;
    EndOverdueImports();
    platform::PumpMessages();
    EXPECT_EQ(GetShownImportReport(), shown) << "a second report";
    EXPECT_EQ(shown->GetItems(), expected) << "the shown report changed";
}

INSTANTIATE_TEST_SUITE_P(Import, UnansweredCreationTest,
                         ::testing::Values(UnansweredCase{"LastCreation", 3, 3},
                                           UnansweredCase{"FirstCreation", 1, 0}),
                         [](const auto& info) { return std::string(info.param.label); });

// The link ends while the server has not answered a creation: the contact may have been
// created before it ended, so its line says so instead of reading as a refusal, and the
// report comes at once with the lists free.
TEST_F(ImportRizerodsDlgTest, ACreationCutOffByTheLinksEndSaysWhy)
{
    RizerodStore& store = GetRizerodStore();
    store.AddList(&m_list);
    m_contacts.HoldCall("addRizerod", 2);
    ImportRizerodsDlg& dialog = Open();
    ASSERT_TRUE(dialog.ImportFile(WriteFile("cut.txt", ";;;Anna;;;200\r\n"
                                                       ";;;Cyd;;;300\r\n")));
    dialog.OnAddAll();
    dialog.OnOK();
    ASSERT_TRUE(WaitUntil([this] { return m_contacts.CountHeldCalls() == 1; }));
    ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 1; }));
    EXPECT_EQ(GetShownImportReport(), nullptr);

    m_server->Drop();
    ASSERT_TRUE(WaitUntil([] { return GetShownImportReport() != nullptr; }))
        << "no report once the link ended";
    const std::string linkLost = LoadResString(61871);
    EXPECT_FALSE(linkLost.empty());
    const std::vector<ReportItem> expected = {
        {"Anna", "200", true, ""},
        {"Cyd", "300", false, linkLost},
    };
    ImportReportDlg* const shown = GetShownImportReport();
    EXPECT_EQ(shown->GetItems(), expected);
    QTreeWidget* report = shown->GetReport();
    ASSERT_EQ(report->topLevelItemCount(), 2);
    EXPECT_EQ(report->topLevelItem(1)->text(0).toStdString(), "Failed");
    ASSERT_EQ(report->topLevelItem(1)->childCount(), 1);
    EXPECT_EQ(report->topLevelItem(1)->child(0)->text(0).toStdString(), linkLost);
    EXPECT_EQ(store.GetPendingAdds(), 0) << "the lists still wait";
}

// How the session that started an import ends while one of its creations is unanswered.
struct SessionEndCase
{
    const char* label;
    // Another operator is current when the import ends (their sign-in on this program).
    bool anotherOperator;
    // The session's end is told to the imports (the main window does at every end).
    bool sessionEndTold;
    // How the import would end afterwards: the link drops, or its wait runs out.
    bool linkDrops;
};

void PrintTo(const SessionEndCase& c, std::ostream* out)
{
    *out << c.label;
}

class ImportSessionEndTest : public ImportRizerodsDlgTest,
                             public ::testing::WithParamInterface<SessionEndCase>
{
};

// The import of an ended session shows no report, whoever is signed in now, and frees the
// lists once, as the end of its session or its own end comes.
TEST_P(ImportSessionEndTest, ShowsNoReportAndFreesTheLists)
{
    const SessionEndCase& c = GetParam();
    auto now = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    SetImportClock([&now] { return now; });
    RizerodStore& store = GetRizerodStore();
    store.AddList(&m_list);
    OperatorStore& profiles = GetOperatorStore();
    if (!profiles.Find("ben@example.com"))
        profiles.Add(new Operator("ben@example.com"));
    m_contacts.HoldCall("addRizerod", 1);
    ImportRizerodsDlg& dialog = Open();
    ASSERT_TRUE(dialog.ImportFile(WriteFile("held.txt", ";;;Anna;;;200\r\n"
                                                        ";;;Cyd;;;300\r\n")));
    dialog.OnAddAll();
    dialog.OnOK();
    ASSERT_TRUE(WaitUntil([this] { return m_contacts.CountHeldCalls() == 1; }));
    ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 1; }));
    ASSERT_EQ(store.GetPendingAdds(), 1);

    if (c.anotherOperator)
        profiles.SetCurrent("ben@example.com");
    if (c.sessionEndTold) {
        EndWaitingImports();
        EXPECT_EQ(store.GetPendingAdds(), 0) << "the ended session's import holds the lists";
        EXPECT_EQ(m_list.fills, 1);
    }
    if (c.linkDrops) {
        m_server->Drop();
        ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
    } else {
        now += kImportAnswerWait;
        EndOverdueImports();
        EXPECT_EQ(store.GetPendingAdds(), 0) << "the lists still wait";
        EXPECT_EQ(m_list.fills, 1) << "the lists were not refilled once";
        // The late answer lists the contact as any answer does.
        m_contacts.AnswerHeldCalls();
        ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
    }
    platform::PumpMessages();
    EXPECT_EQ(GetShownImportReport(), nullptr) << "the ended session's report was shown";
    EXPECT_EQ(store.GetPendingAdds(), 0) << "the lists still wait";
    now += 2 * kImportAnswerWait;
    EndOverdueImports();
    platform::PumpMessages();
    EXPECT_EQ(GetShownImportReport(), nullptr);
    profiles.SetCurrent(kLogin);
}

INSTANTIATE_TEST_SUITE_P(
    Import, ImportSessionEndTest,
    ::testing::Values(SessionEndCase{"AnotherLoginThenTheWaitRunsOut", true, false, false},
                      SessionEndCase{"AnotherLoginThenTheLinkDrops", true, false, true},
                      SessionEndCase{"EndedOnAnotherLoginThenTheLateAnswer", true, true, false},
                      SessionEndCase{"EndedAtSignOutThenTheLinkDrops", false, true, true},
                      SessionEndCase{"EndedAtCloseThenTheWaitRunsOut", false, true, false}),
    [](const auto& info) { return std::string(info.param.label); });

// A creation the server refuses on a link that stays up, while the login is not taken yet
// (a new link, between its connection and the server's taking of the login): the server
// answered, so its line reads as a refusal, not as a link that ended.
TEST_F(ImportRizerodsDlgTest, ARefusalBeforeTheLoginIsTakenIsNoLinkEnd)
{
    m_contacts.RefuseCall("addRizerod", 1);
    m_contacts.HoldCall("addRizerod", 1);
    ImportRizerodsDlg& dialog = Open();
    ASSERT_TRUE(dialog.ImportFile(WriteFile("refused.txt", ";;;Anna;;;200\r\n")));
    dialog.OnAddAll();
    dialog.OnOK();
    ASSERT_TRUE(WaitUntil([this] { return m_contacts.CountHeldCalls() == 1; }));
    GetSessionContext().signedIn = false;
    m_contacts.AnswerHeldCalls();
    const bool reported = WaitUntil([] { return GetShownImportReport() != nullptr; });
    GetSessionContext().signedIn = true;
    ASSERT_TRUE(reported);
    const std::vector<ReportItem> expected = {{"Anna", "200", false, ""}};
    EXPECT_EQ(GetShownImportReport()->GetItems(), expected);
}

TEST_F(ImportRizerodsDlgTest, TheDemoMessengerFileImportsThreeContacts)
{
    ImportRizerodsDlg& dialog = Open();
    ASSERT_TRUE(dialog.ImportFile(std::string(VEXLO_DEMO_IMPORT_DIR) + "messenger-contacts.txt"));
    EXPECT_EQ(Names(*dialog.GetImportedList()),
              (std::vector<std::string>{"Karol Lis", "Marta Nowak", "Printing House"}));
    dialog.OnAddAll();
    dialog.OnOK();
    ASSERT_TRUE(WaitUntil([] { return GetShownImportReport() != nullptr; }));
    const std::vector<ReportItem> expected = {
        {"Karol Lis", "70001", true, ""},
        {"Marta Nowak", "70002", true, ""},
        {"Printing House", "70003", true, ""},
    };
    EXPECT_EQ(GetShownImportReport()->GetItems(), expected);
    EXPECT_EQ(m_contacts.GetCalls("addRizerod").size(), 3u);
    const std::string karol = GetRizerodStore().FindRizerodByProperty("VEXLO", "70001", true);
    ASSERT_TRUE(WaitUntil([&] { return m_contacts.GetValue(karol, kGroup) == "Suppliers"; }));
}

} // namespace
} // namespace vexlo
