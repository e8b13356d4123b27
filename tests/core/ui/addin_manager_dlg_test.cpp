#include "core/ui/addin_manager_dlg.h"

#include "administration/rights_manager.h"
#include "controls/report_control.h"
#include "core/message_box.h"
#include "core/plugin_download.h"
#include "core/program_folders.h"
#include "core/settings/preferences.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/url_opener.h"
#include "platform/registry/registry.h"
#include "platform/ui/message_pump.h"
#include "server/session_context.h"
#include "tests/core/plugins/plugin_test_support.h"
#include "tests/support/cut_texts.h"
#include "tests/support/failing_writes.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/live_objects.h"
#include "tests/support/qt_app.h"
#include "tests/support/tab_keys.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>

using namespace vexlo;
namespace fs = std::filesystem;

namespace {

// Message boxes: their texts, answered with the next answer (IDOK when none is left).
class BoxAnswers final : public MessageBoxPresenter
{
public:
    int Show(const MessageBoxRequest& request) override
    {
        texts.push_back(request.text);
        if (whileShown)
            std::exchange(whileShown, nullptr)();
        if (answers.empty())
            return IDOK;
        const int answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    std::vector<std::string> texts;
    std::vector<int> answers;
    // What happens while the next box is shown.
    std::function<void()> whileShown;
};

class AddinManagerTest : public test::PluginHostFixture
{
protected:
    static void SetUpTestSuite()
    {
        test::EnsureQApplication();
        // Window messages from other threads reach the main thread through Qt's loop.
        static auto* pump = new platform::ui::MessagePump;
        (void)pump;
    }

    void SetUp() override
    {
        PluginHostFixture::SetUp();
        // The settings file's folder, as the program makes it at start: without it every
        // save of the window fails.
        fs::create_directories(fs::path(GetSettings().GetRegistry().FilePath()).parent_path());
        SetMessageBoxPresenter(&boxes);
        RightsManager& rights = GetRightsManager();
        rights.SetRight("APPLICATION_OBJ_PLUGIN_MANAGER", "1");
        rights.SetRight("APPLICATION_OBJ_PROTOCOLS_MANAGER", "1");
        PluginManager& manager = GetPluginManager();
        manager.LoadAllPlugins(test::RecordingServerFactory(), EmptyFolders());
        manager.BanPlugin(u"TestVariant");
        EXPECT_TRUE(manager.LoadPluginFile(test::TestPluginPath("good_plugin")));
        EXPECT_TRUE(manager.LoadPluginFile(test::TestPluginPath("info_zero")));
        EXPECT_FALSE(manager.LoadPluginFile(test::TestPluginPath("info_protocol")));
        EXPECT_TRUE(manager.AddAbstractPlugin(u"", u"Announced", u"Maker", u"Coming soon", u"2.0"));
        // The settings are the process's own and keep what earlier tests stored (an add-on
        // they left disabled), while this manager is new: stored as it stands, as at a start,
        // so that a choice made here is a change to write and a failing disk is met.
        platform::Registry& registry = GetSettings().GetRegistry();
        manager.SavePluginSettings(&registry);
        ASSERT_FALSE(registry.LastWriteFailed()) << registry.FilePath();
    }

    void TearDown() override
    {
        delete dialog.data();
        GetPluginManager().UnbanPlugin(u"TestVariant");
        GetRightsManager().ClearRights();
        SetMessageBoxPresenter(nullptr);
        PluginHostFixture::TearDown();
    }

    PluginManager::Folders EmptyFolders()
    {
        PluginManager::Folders folders;
        const std::string root = temp.path().string() + "/";
        for (std::string* folder : {&folders.programPlugins, &folders.userPlugins,
                                    &folders.tempPlugins, &folders.phone, &folders.tempPhone}) {
            *folder = root;
        }
        folders.program = root;
        return folders;
    }

    void Open()
    {
        dialog = new AddinManagerDlg;
        ASSERT_TRUE(dialog->Create(AddinManagerDlg::IDD, nullptr));
        GetSessionContext().settings.SetAddinManager(dialog);
        QApplication::processEvents();
    }

    // The add-on rows as "name|description|company|status", sorted; as read, without the
    // invisible marks that isolate a description's direction.
    std::vector<std::string> Rows() const
    {
        std::vector<std::string> rows;
        for (const auto& record : dialog->GetAddinList().GetRecords()) {
            std::string row;
            for (int i = 0; i < record->GetItemCount(); ++i)
                row += (i ? "|" : "") + WithoutIsolates(record->GetItem(i)->GetCaption());
            rows.push_back(row);
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    static std::string WithoutIsolates(QString text)
    {
        text.remove(QRegularExpression(QStringLiteral("[\\x{2066}-\\x{2069}]")));
        return text.toStdString();
    }

    ReportRow* RowOf(const std::string& name) const
    {
        for (ReportRow* row : dialog->GetAddinList().GetRows()) {
            if (row->GetCaption().toStdString() == name)
                return row;
        }
        return nullptr;
    }

    QString Note(const std::string& name) const
    {
        const ReportRow* row = RowOf(name);
        const PreviewItem* note = row ? row->GetRecord()->GetItemPreview() : nullptr;
        return note ? note->GetCaption() : QStringLiteral("<none>");
    }

    QRadioButton* Radio(int id) const
    {
        return qobject_cast<QRadioButton*>(dialog->GetDlgItem(id));
    }
    QWidget* Item(int id) const { return dialog->GetDlgItem(id); }

    // The note about the gateway is about the networks: shown with their tab only.
    void ExpectGatewayNoteOnTheNetworksTabOnly(const QString& note)
    {
        EXPECT_EQ(dialog->GetGatewayNote(), note);
        dialog->SelectTabByKey(AddinManagerDlg::kAddinTabKey);
        EXPECT_EQ(dialog->GetGatewayNote(), QString());
        dialog->SelectTabByKey(AddinManagerDlg::kNetworkTabKey);
        EXPECT_EQ(dialog->GetGatewayNote(), note);
    }

    // The gateway lists Jabber (12), which takes the note away, and the operator asks to
    // enable it; its row.
    ReportRecord* ListJabberAndEnableIt()
    {
        const AddinNetworks networks{{12, "Jabber"}};
        platform::SendMessage(dialog->GetMessageWindow(), WM_ADDIN_PROTOCOLS, 2,
                              reinterpret_cast<platform::LPARAM>(&networks));
        EXPECT_EQ(dialog->GetGatewayNote(), QString());
        ReportControl& list = dialog->GetNetworkList();
        EXPECT_EQ(list.GetRowCount(), 1);
        if (list.GetRowCount() != 1)
            return nullptr;
        ReportRecord* jabber = list.GetRecords().GetAt(0);
        dialog->UpdateSelection(list.FindRow(jabber));
        dialog->OnEnabled();
        return jabber;
    }

    // The plug-in folders of this test alone: tests running side by side install and stage
    // the same libraries.
    test::ScopedXdgHome home;
    test::TempDir temp;
    BoxAnswers boxes;
    QPointer<AddinManagerDlg> dialog;
};

TEST_F(AddinManagerTest, ListsLibraryAndPendingPluginsButNoProtocolPlugins)
{
    Open();
    EXPECT_EQ(Rows(), (std::vector<std::string>{
                          "Announced|Announced|Maker|Pending install",
                          "TestGood|Test plug-in (1.2.3.4)|Test company|Enabled",
                          "TestVariant|Variant test plug-in|Test company|Disabled",
                      }));
    ASSERT_EQ(dialog->GetTabs().count(), 2);
    EXPECT_EQ(dialog->GetTabs().GetTabKey(0), AddinManagerDlg::kAddinTabKey);
    EXPECT_EQ(dialog->GetNetworkList().GetRecords().GetCount(), 0);
    // Sorted by a header click on the description column.
    dialog->GetAddinList().header()->sectionClicked(1);
    ASSERT_EQ(dialog->GetAddinList().GetRowCount(), 3);
    EXPECT_EQ(dialog->GetAddinList().GetRow(0)->GetCaption(), QStringLiteral("Announced"));
    dialog->GetAddinList().header()->sectionClicked(1);
    EXPECT_EQ(dialog->GetAddinList().GetRow(0)->GetCaption(), QStringLiteral("TestVariant"));
}

// A plug-in describes itself in its own words: a "%1" or "%2" in them is shown as written,
// and the version after them is the plug-in's.
TEST_F(AddinManagerTest, ADescriptionWithFormatFieldsIsShownAsWritten)
{
    const auto fields = std::find_if(
        test::HostileTexts().begin(), test::HostileTexts().end(),
        [](const test::HostileText& row) { return row.name == std::string("PrintfFields"); });
    ASSERT_NE(fields, test::HostileTexts().end());
    ASSERT_TRUE(GetPluginManager().LoadPluginFile(test::TestPluginPath("info_fields")));
    Open();
    const std::vector<std::string> rows = Rows();
    EXPECT_NE(std::find(rows.begin(), rows.end(),
                        "TestFields|" + fields->text + " (1.0.0.0)|Test company|Enabled"),
              rows.end())
        << ::testing::PrintToString(rows);
}

// A description in a right-to-left script, or with an override in it, leaves the version after
// it readable: laid out as the list lays out a line, "(1.0.0.0)" shows left to right, in its
// order.
TEST_F(AddinManagerTest, ARightToLeftDescriptionLeavesTheVersionAsWritten)
{
    const auto overrideRow = std::find_if(test::HostileTexts().begin(), test::HostileTexts().end(),
                                          [](const test::HostileText& row) {
                                              return row.name == std::string("RightToLeftOverride");
                                          });
    ASSERT_NE(overrideRow, test::HostileTexts().end());
    const struct
    {
        const char* file;
        const char* name;
        std::string description;
    } cases[] = {
        {"info_rtl", "TestRtl", "\u05EA\u05D5\u05E1\u05E3"},
        {"info_override", "TestOverride", overrideRow->text},
    };
    for (const auto& row : cases)
        ASSERT_TRUE(GetPluginManager().LoadPluginFile(test::TestPluginPath(row.file))) << row.file;
    Open();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const ReportRecordItem* item = nullptr;
        for (const auto& record : dialog->GetAddinList().GetRecords()) {
            if (record->GetItem(0)->GetCaption() == QString::fromUtf8(row.name))
                item = record->GetItem(1);
        }
        ASSERT_NE(item, nullptr);
        const QString caption = item->GetCaption();
        EXPECT_EQ(WithoutIsolates(caption), row.description + " (1.0.0.0)");

        QTextLayout layout(caption, dialog->GetAddinList().font());
        QTextOption option;
        option.setTextDirection(Qt::LeftToRight);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(100000);
        layout.endLayout();
        const int version = caption.lastIndexOf(QStringLiteral("(1.0.0.0)"));
        ASSERT_GE(version, 0);
        qreal previousRight = line.cursorToX(version, QTextLine::Leading);
        for (int i = version; i < version + 9; ++i) {
            const qreal left = line.cursorToX(i, QTextLine::Leading);
            const qreal right = line.cursorToX(i, QTextLine::Trailing);
            EXPECT_LT(left, right) << "character " << i - version << " reads right to left";
            EXPECT_GE(left, previousRight) << "character " << i - version << " out of place";
            previousRight = right;
        }
    }
}

TEST_F(AddinManagerTest, ShowsItsWholeTextsAtTheDesktopFontAndALargerOne)
{
    for (const int pointSize : {0, 14}) {
        std::optional<test::LargerFont> font;
        if (pointSize != 0)
            font.emplace(pointSize);
        Open();
        dialog->show();
        for (const int tab : {AddinManagerDlg::kAddinTabKey, AddinManagerDlg::kNetworkTabKey}) {
            dialog->SelectTabByKey(tab);
            if (tab == AddinManagerDlg::kAddinTabKey)
                dialog->UpdateSelection(RowOf("TestGood"));
            QApplication::processEvents();
            for (const std::string& cut : test::CutTexts(*dialog))
                ADD_FAILURE() << "tab " << tab << ", " << pointSize << " pt: " << cut;
        }
        EXPECT_TRUE(test::FitsSmallScreen(*dialog)) << pointSize;
        delete dialog.data();
    }
}

// By keyboard alone: Tab from "Add new" reaches the link to the add-ons page, and Enter on it
// opens the page.
TEST_F(AddinManagerTest, TheDownloadLinkIsReachedByTabAndFollowedWithEnter)
{
    std::vector<std::string> opened;
    const UrlOpener previous = SetUrlOpener([&opened](const std::string& address) {
        opened.push_back(address);
        return true;
    });
    Open();
    dialog->show();
    auto* link = qobject_cast<QLabel*>(dialog->GetDlgItem(AddinManagerDlg::kDownloadLinkId));
    ASSERT_NE(link, nullptr);
    dialog->GetDlgItem(AddinManagerDlg::kAddNewId)->setFocus();
    for (int presses = 0; presses < 5 && dialog->focusWidget() != link; ++presses)
        test::TypeTab(dialog->focusWidget());
    EXPECT_EQ(dialog->focusWidget(), link) << "the link is reached by Tab";
    // As in any label with links, the next Tab picks the link inside it.
    test::TypeTab(link);
    EXPECT_EQ(dialog->focusWidget(), link);
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent enter(type, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(link, &enter);
    }
    SetUrlOpener(previous);
    EXPECT_EQ(opened, std::vector<std::string>{MakeOpenableUrl(LoadResString(34315))});
    delete dialog.data();
}

TEST_F(AddinManagerTest, OnlyTheGrantedTabsAreShown)
{
    GetRightsManager().SetRight("APPLICATION_OBJ_PLUGIN_MANAGER", "0");
    Open();
    ASSERT_EQ(dialog->GetTabs().count(), 1);
    EXPECT_EQ(dialog->GetTabs().GetTabKey(0), AddinManagerDlg::kNetworkTabKey);
}

TEST_F(AddinManagerTest, SelectionSetsTheSettingsControls)
{
    Open();
    dialog->UpdateSelection(RowOf("Announced"));
    EXPECT_FALSE(Radio(AddinManagerDlg::kEnabledId)->isEnabled());
    EXPECT_FALSE(Radio(AddinManagerDlg::kDisabledId)->isEnabled());

    dialog->UpdateSelection(RowOf("TestVariant"));
    EXPECT_TRUE(Radio(AddinManagerDlg::kEnabledId)->isEnabled());
    EXPECT_TRUE(Radio(AddinManagerDlg::kDisabledId)->isChecked());
    // Updating waits for the plug-in download.
    EXPECT_FALSE(Item(AddinManagerDlg::kUpdateId)->isEnabled());

    dialog->UpdateSelection(RowOf("TestGood"));
    EXPECT_TRUE(Radio(AddinManagerDlg::kEnabledId)->isChecked());
    dialog->UpdateSelection(nullptr);
    EXPECT_FALSE(Radio(AddinManagerDlg::kEnabledId)->isEnabled());
}

// A list filled anew (a download's progress, the gateway listing its networks again) drops
// the selected row: the settings controls then offer no change, which would go nowhere while
// the button showed a state never stored.
TEST_F(AddinManagerTest, AListFilledAnewOffersNoChangeForTheDroppedRow)
{
    Preferences& settings = GetSessionContext().settings;
    settings.RemoveImProtocol(12);
    const AddinNetworks networks{{12, "Jabber"}};
    const struct
    {
        const char* name;
        int tab;
        bool network;
    } cases[] = {
        {"download progress", AddinManagerDlg::kAddinTabKey, false},
        {"networks listed again", AddinManagerDlg::kNetworkTabKey, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        platform::SendMessage(dialog->GetMessageWindow(), WM_ADDIN_PROTOCOLS, 2,
                              reinterpret_cast<platform::LPARAM>(&networks));
        dialog->SelectTabByKey(c.tab);
        ReportControl& list = dialog->GetNetworkList();
        dialog->UpdateSelection(c.network ? list.FindRow(list.GetRecords().GetAt(0))
                                          : RowOf("TestGood"));
        ASSERT_TRUE(Radio(AddinManagerDlg::kEnabledId)->isEnabled());
        if (c.network)
            platform::SendMessage(dialog->GetMessageWindow(), WM_ADDIN_PROTOCOLS, 2,
                                  reinterpret_cast<platform::LPARAM>(&networks));
        else
            dialog->OnPluginStatus(u"Announced", kPluginInstallDownloading);
        EXPECT_FALSE(Radio(AddinManagerDlg::kEnabledId)->isEnabled());
        EXPECT_FALSE(Radio(AddinManagerDlg::kDisabledId)->isEnabled());
        // What the operator's click would change.
        QRadioButton* change =
            Radio(c.network ? AddinManagerDlg::kEnabledId : AddinManagerDlg::kDisabledId);
        change->click();
        EXPECT_FALSE(change->isChecked());
        EXPECT_FALSE(GetPluginManager().IsPluginBanned(u"TestGood"));
        EXPECT_FALSE(dialog->IsRestartNeeded());
        delete dialog.data();
    }
    GetPluginManager().UnbanPlugin(u"TestGood");
}

TEST_F(AddinManagerTest, DisablingAndEnablingAgainStillAsksForTheRestart)
{
    Open();
    EXPECT_FALSE(Item(AddinManagerDlg::kRestartId)->isVisible());
    dialog->UpdateSelection(RowOf("TestGood"));
    dialog->OnDisabled();
    EXPECT_TRUE(GetPluginManager().IsPluginBanned(u"TestGood"));
    EXPECT_EQ(RowOf("TestGood")->GetRecord()->GetItem(3)->GetCaption(), QStringLiteral("Disabled"));
    EXPECT_TRUE(Item(AddinManagerDlg::kRestartId)->isVisible());
    dialog->UpdateSelection(RowOf("TestGood"));
    dialog->OnEnabled();
    EXPECT_FALSE(GetPluginManager().IsPluginBanned(u"TestGood"));

    boxes.answers = {IDNO};
    dialog->OnOK();
    EXPECT_EQ(boxes.texts, std::vector<std::string>{LoadResString(34312)});
    EXPECT_FALSE(dialog->IsRestartOnClose());
    QApplication::processEvents();
    EXPECT_TRUE(dialog.isNull() || !dialog->isVisible());
}

TEST_F(AddinManagerTest, CloseBoxWithNoClosesWithoutRestart)
{
    Open();
    int restarts = 0;
    SetRestartStarter([&] {
        ++restarts;
        return false;
    });
    dialog->UpdateSelection(RowOf("TestGood"));
    dialog->OnDisabled();
    boxes.answers = {IDYES};
    dialog->close();
    // The restart could not start: the window stays open, and says why.
    EXPECT_EQ(restarts, 1);
    ASSERT_FALSE(dialog.isNull());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(boxes.texts, (std::vector<std::string>{LoadResString(34312), LoadResString(61515)}));
    boxes.answers = {IDNO};
    dialog->close();
    QApplication::processEvents();
    EXPECT_EQ(restarts, 1);
    SetRestartStarter(nullptr);
}

// A sign-out or another operator's login takes the window away while it asks whether to
// restart (OK or its close box): the answer that comes after touches nothing of it, and no
// restart follows, as for any window taken away so.
TEST_F(AddinManagerTest, AWindowTakenAwayDuringTheRestartQuestionIsLeftAlone)
{
    int restarts = 0;
    SetRestartStarter([&] {
        ++restarts;
        return true;
    });
    for (const bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "close box" : "OK");
        // Stored as enabled, so that disabling it is a change to write.
        GetPluginManager().UnbanPlugin(u"TestGood");
        GetSessionContext().settings.SaveAll();
        ASSERT_FALSE(GetSessionContext().settings.GetRegistry().LastWriteFailed());
        Open();
        dialog->UpdateSelection(RowOf("TestGood"));
        dialog->OnDisabled();
        boxes.texts.clear();
        boxes.answers = {IDYES};
        boxes.whileShown = [this] {
            dialog->hide();
            dialog->deleteLater();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
        if (closeBox)
            dialog->close();
        else
            dialog->OnOK();
        EXPECT_TRUE(dialog.isNull());
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(restarts, 0);
        EXPECT_EQ(boxes.texts, std::vector<std::string>{LoadResString(34312)});
    }
    GetPluginManager().UnbanPlugin(u"TestGood");
    SetRestartStarter(nullptr);
}

TEST_F(AddinManagerTest, RestartButtonRestartsWhenTheWindowGoes)
{
    Open();
    int restarts = 0;
    SetRestartStarter([&] {
        ++restarts;
        return true;
    });
    dialog->OnRestart();
    EXPECT_EQ(restarts, 0);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(GetSessionContext().settings.GetAddinManager(), nullptr);
    SetRestartStarter(nullptr);
}

// The restart the operator asked for with the window's own buttons, when the program cannot
// start anew: the window goes, and the operator is told the changes wait for a restart.
TEST_F(AddinManagerTest, ARestartThatCannotStartIsToldOnceTheWindowIsGone)
{
    struct Case
    {
        const char* name;
        bool restartButton; // else OK, answering Yes
    };
    for (const Case& c : {Case{"restart button", true}, Case{"OK and yes", false}}) {
        SCOPED_TRACE(c.name);
        Open();
        int restarts = 0;
        SetRestartStarter([&] {
            ++restarts;
            return false;
        });
        dialog->UpdateSelection(RowOf("TestGood"));
        dialog->OnDisabled();
        boxes.texts.clear();
        boxes.answers = {IDYES};
        if (c.restartButton)
            dialog->OnRestart();
        else
            dialog->OnOK();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(dialog.isNull());
        EXPECT_EQ(restarts, 1);
        QApplication::processEvents();
        ASSERT_FALSE(boxes.texts.empty());
        EXPECT_EQ(boxes.texts.back(), LoadResString(61515));
        SetRestartStarter(nullptr);
        GetPluginManager().UnbanPlugin(u"TestGood");
    }
}

// Disabled add-ons take effect at the next start only: a settings file that cannot be written
// is said before the restart question, whichever way the window is closed, or the restart
// would bring every disabled add-on back without a word.
class AddinManagerSaveFailureTest : public AddinManagerTest,
                                    public ::testing::WithParamInterface<test::WriteFailure>
{
};

TEST_P(AddinManagerSaveFailureTest, AChoiceThatCannotBeSavedIsToldBeforeTheRestartQuestion)
{
    const std::string path = GetSettings().GetRegistry().FilePath();
    for (const bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "close box" : "OK");
        Open();
        dialog->UpdateSelection(RowOf("TestGood"));
        dialog->OnDisabled();
        ASSERT_TRUE(GetPluginManager().IsPluginBanned(u"TestGood"));
        boxes.texts.clear();
        boxes.answers = {IDOK, IDNO};
        {
            const test::FailingWrites failing(GetParam(), fs::path(path).parent_path(), 16);
            if (!failing.Applies())
                GTEST_SKIP() << "writes into a read-only folder succeed for this user";
            if (closeBox)
                dialog->close();
            else
                dialog->OnOK();
        }
        EXPECT_EQ(boxes.texts, (std::vector<std::string>{FormatResString(61547, IsolateText(path)),
                                                         LoadResString(34312)}));
        QApplication::processEvents();
        EXPECT_TRUE(dialog.isNull() || !dialog->isVisible());
        delete dialog.data();
    }
    // What was left is written with the next change of the file.
    GetPluginManager().UnbanPlugin(u"TestGood");
    GetSettings().SaveAll();
    EXPECT_FALSE(GetSettings().GetRegistry().LastWriteFailed());
}

INSTANTIATE_TEST_SUITE_P(Failures, AddinManagerSaveFailureTest,
                         ::testing::Values(test::WriteFailure::ReadOnlyFolder,
                                           test::WriteFailure::FullDisk),
                         [](const ::testing::TestParamInfo<test::WriteFailure>& info) {
                             return std::string(test::WriteFailureName(info.param));
                         });

// A newer version of the program took the settings file over: the choice holds for this run,
// that version's file stays as it wrote it, and only the restart question is asked. The
// operator hears why at close; a box telling them to check the disk would be untrue.
TEST_F(AddinManagerTest, AFileOfANewerVersionIsLeftAloneWithoutBlamingTheDisk)
{
    const std::string path = GetSettings().GetRegistry().FilePath();
    GetSettings().GetRegistry().SetString("Settings", "Unrelated", "1");
    const std::string newer = R"({"version":2,"keys":{"Plugins":{"values":{}}}})";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << newer;

    Open();
    dialog->UpdateSelection(RowOf("TestGood"));
    dialog->OnDisabled();
    ASSERT_TRUE(GetPluginManager().IsPluginBanned(u"TestGood"));
    boxes.texts.clear();
    boxes.answers = {IDNO};
    dialog->OnOK();

    EXPECT_EQ(boxes.texts, std::vector<std::string>{LoadResString(34312)});
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              newer);
    QApplication::processEvents();
    delete dialog.data();

    // This version's file back, for whatever runs next in this process.
    GetPluginManager().UnbanPlugin(u"TestGood");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << R"({"version":1})";
    GetSettings().SaveAll();
    EXPECT_TRUE(GetSettings().GetRegistry().Flush());
}

// Each progress code of the plug-in download and what the window shows for it.
struct ProgressCase
{
    const char* name;
    int code;
    const char* plugin;
    const char* note; // "<none>" when the row has none
    bool restart;
    bool keepsPlugin;
};

void PrintTo(const ProgressCase& value, std::ostream* out)
{
    *out << value.name;
}

class ProgressTest : public AddinManagerTest, public ::testing::WithParamInterface<ProgressCase>
{
};

TEST_P(ProgressTest, NoteFollowsTheCode)
{
    Open();
    const ProgressCase& c = GetParam();
    const std::u16string name = platform::Utf8ToUtf16(c.plugin);
    // Sent from the download's own thread; the window handles it on the main thread.
    std::atomic<bool> done = false;
    std::thread download([&] {
        NotifyAddinManager(name, c.code);
        done = true;
    });
    EXPECT_TRUE(test::RunQtUntil([&] { return done.load(); }));
    download.join();
    EXPECT_EQ(Note(c.plugin), QString::fromUtf8(c.note));
    EXPECT_EQ(dialog->IsRestartNeeded(), c.restart);
    EXPECT_EQ(Item(AddinManagerDlg::kRestartId)->isVisible(), c.restart);
    const ReportRow* row = RowOf(c.plugin);
    if (!row) {
        // A name without a row changes no row.
        for (const std::string name : {"Announced", "TestGood", "TestVariant"})
            EXPECT_EQ(Note(name), QStringLiteral("<none>")) << name;
        return;
    }
    EXPECT_EQ(AddinManagerDlg::GetRowPlugin(row->GetRecord()) != nullptr, c.keepsPlugin);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ProgressTest,
    ::testing::Values(
        ProgressCase{"Cancelled", kPluginInstallCancelled, "TestGood", "", false, true},
        // A failed installation drops a pending row's plug-in, which the download removes,
        // but never a listed plug-in's.
        ProgressCase{"InstallFailed", kPluginInstallFailed, "TestGood", "Failed to install plugin.",
                     false, true},
        ProgressCase{"PendingInstallFailed", kPluginInstallFailed, "Announced",
                     "Failed to install plugin.", false, false},
        ProgressCase{"Downloading", kPluginInstallDownloading, "Announced", "Downloading plugin...",
                     false, true},
        ProgressCase{"Downloaded", kPluginInstallDownloaded, "Announced",
                     "Plugin successfully downloaded. Please restart the application to finish "
                     "installation process.",
                     true, true},
        ProgressCase{"Updating", kPluginUpdateStarted, "TestGood", "Updating...", false, true},
        // The installed plug-in stays listed and loaded after a failed update.
        ProgressCase{"UpdateFailed", kPluginUpdateFailed, "TestGood",
                     "Failed to update the plugin.", false, true},
        ProgressCase{"Updated", kPluginUpdated, "TestGood",
                     "Updated successfully. Restart the application.", true, true},
        ProgressCase{"UnknownCode", 9, "TestGood", "<none>", false, true},
        ProgressCase{"NoSuchRow", kPluginInstallFailed, "Nobody", "<none>", false, true}),
    [](const ::testing::TestParamInfo<ProgressCase>& info) { return info.param.name; });

TEST_F(AddinManagerTest, ForgottenPluginDisablesTheSettings)
{
    Open();
    dialog->UpdateSelection(RowOf("Announced"));
    dialog->OnPluginStatus(u"Announced", kPluginInstallFailed);
    EXPECT_FALSE(Radio(AddinManagerDlg::kEnabledId)->isEnabled());
    dialog->UpdateSelection(RowOf("Announced"));
    EXPECT_FALSE(Radio(AddinManagerDlg::kEnabledId)->isEnabled());
}

TEST_F(AddinManagerTest, AddNewCopiesIntoPluginsOrStagesAndReportsFailure)
{
    Open();
    test::LogCapture log;
    const std::string source = test::TestPluginPath("good_plugin");
    const std::string target = GetProgramFolder(kUserPluginsFolder) + "good_plugin.so";
    const std::string staged = GetProgramFolder(kTempPluginsFolder) + "good_plugin.so";
    fs::remove(target);
    fs::remove(staged);

    EXPECT_TRUE(dialog->InstallPluginFile(source));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_TRUE(dialog->IsRestartNeeded());
    // The same name again: staged for the next start, still a success naming Plugins.
    EXPECT_TRUE(dialog->InstallPluginFile(source));
    EXPECT_TRUE(fs::exists(staged));
    const std::string success = "Successfully installed plugin " + source + " to " + target;
    EXPECT_EQ(log.Count(success), 2);

    const std::string missing = temp.path().string() + "/missing.so";
    EXPECT_FALSE(dialog->InstallPluginFile(missing));
    EXPECT_EQ(log.Count("Failed to move plugin file " + missing + " to " +
                        GetProgramFolder(kUserPluginsFolder) + "missing.so"),
              1);
    EXPECT_EQ(boxes.texts, (std::vector<std::string>{LoadResString(32955), LoadResString(32955),
                                                     LoadResString(32946)}));
    // Nothing new shows before the restart.
    EXPECT_EQ(Rows().size(), 3u);
    fs::remove(target);
    fs::remove(staged);
}

// A copy that fails half-way (a full disk) leaves no cut library behind: none under the
// plug-ins' name, which the next start would load, and none staged, which the next start would
// move over the installed plug-in. The installed one stays as it was.
// A sign-out or another operator's login takes the window away while the operator chooses a
// library to install: the choice ends with it, and nothing is installed or told.
TEST_F(AddinManagerTest, AWindowTakenAwayWhileALibraryIsChosenEndsTheChoice)
{
    Open();
    bool takenAway = false;
    QTimer::singleShot(0, dialog.data(), [this, &takenAway] {
        takenAway = true;
        dialog->hide();
        dialog->deleteLater();
    });
    dialog->OnAddNew();
    EXPECT_TRUE(takenAway);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(GetSessionContext().settings.GetAddinManager(), nullptr);
}

TEST_F(AddinManagerTest, AFailedAddNewLeavesNoCutLibrary)
{
    Open();
    const std::string source = test::TestPluginPath("good_plugin");
    const std::string userFolder = GetProgramFolder(kUserPluginsFolder);
    const std::string stagingFolder = GetProgramFolder(kTempPluginsFolder);
    const std::string target = userFolder + "good_plugin.so";
    const std::string staged = stagingFolder + "good_plugin.so";
    const std::string installed = "the installed library";
    ASSERT_GT(fs::file_size(source), 4096u);
    struct Case
    {
        const char* name;
        bool installedBefore;
    };
    for (const Case& c : {Case{"new", false}, Case{"update", true}}) {
        SCOPED_TRACE(c.name);
        fs::remove(target);
        fs::remove(staged);
        if (c.installedBefore)
            std::ofstream(target, std::ios::binary) << installed;
        const std::size_t shown = boxes.texts.size();
        {
            const test::FailingWrites full(test::WriteFailure::FullDisk, {}, 4096);
            ASSERT_TRUE(full.Applies());
            EXPECT_FALSE(dialog->InstallPluginFile(source));
        }
        ASSERT_EQ(boxes.texts.size(), shown + 1);
        EXPECT_EQ(boxes.texts.back(), LoadResString(32946));
        if (c.installedBefore) {
            std::ifstream in(target, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), installed);
        } else {
            EXPECT_FALSE(fs::exists(target));
        }
        EXPECT_FALSE(fs::exists(staged));
        for (const std::string& folder : {userFolder, stagingFolder})
            for (const auto& entry : fs::directory_iterator(folder))
                EXPECT_TRUE(entry.path() == fs::path(target) ||
                            entry.path().filename().string().find("good_plugin") ==
                                std::string::npos)
                    << "left behind: " << entry.path();
    }
    fs::remove(target);
}

TEST_F(AddinManagerTest, NetworksFollowTheGatewayMessages)
{
    // What the window asks the gateway: the offered networks when it opens, a network's
    // pictures when it is enabled.
    int protocolsAsked = 0;
    std::vector<std::uint32_t> picturesAsked;
    AddinGatewayRequests requests;
    requests.getProtocols = [&] { ++protocolsAsked; };
    requests.getStatusImages = [&](std::uint32_t id) { picturesAsked.push_back(id); };
    SetAddinGatewayRequests(std::move(requests));
    Open();
    EXPECT_EQ(protocolsAsked, 1);
    Preferences& settings = GetSessionContext().settings;
    settings.RemoveImProtocol(12);
    settings.AddImProtocol(13, "Skype");
    const AddinNetworks networks{{12, "Jabber"}, {13, "Skype"}};
    platform::SendMessage(dialog->GetMessageWindow(), WM_ADDIN_PROTOCOLS, 2,
                          reinterpret_cast<platform::LPARAM>(&networks));
    ReportControl& list = dialog->GetNetworkList();
    ASSERT_EQ(list.GetRowCount(), 2);
    dialog->SelectTabByKey(AddinManagerDlg::kNetworkTabKey);
    ReportRow* jabber = list.FindRow(list.GetRecords().GetAt(0));
    EXPECT_EQ(jabber->GetRecord()->GetItem(0)->GetCaption(), QStringLiteral("proxyim_12_Jabber"));
    EXPECT_EQ(jabber->GetRecord()->GetItem(2)->GetCaption(), QStringLiteral("Disabled"));

    dialog->UpdateSelection(jabber);
    dialog->OnEnabled();
    EXPECT_EQ(jabber->GetRecord()->GetItemPreview()->GetCaption(),
              QStringLiteral("Pending install"));
    EXPECT_EQ(picturesAsked, (std::vector<std::uint32_t>{12}));
    SetAddinGatewayRequests({});
    const AddinNetworkImages images{12, {1, 2, 3}};
    platform::SendMessage(dialog->GetMessageWindow(), WM_ADDIN_PROTOCOLS, 3,
                          reinterpret_cast<platform::LPARAM>(&images));
    EXPECT_TRUE(settings.HasImProtocol(12));
    EXPECT_TRUE(dialog->IsRestartNeeded());

    // A network not pending here is left alone.
    const AddinNetworkImages other{13, {}};
    platform::SendMessage(dialog->GetMessageWindow(), WM_ADDIN_PROTOCOLS, 3,
                          reinterpret_cast<platform::LPARAM>(&other));
    EXPECT_EQ(list.GetRecords().GetAt(1)->GetItem(2)->GetCaption(), QStringLiteral("Enabled"));
    settings.RemoveImProtocol(12);
    settings.RemoveImProtocol(13);
}

TEST_F(AddinManagerTest, PostedNetworkNoticesAreFreedHandledOrNot)
{
    Preferences& settings = GetSessionContext().settings;
    // No window: nothing is kept.
    auto none = std::make_unique<AddinProtocolNotice>();
    none->networks = {{12, "Jabber"}};
    EXPECT_FALSE(PostAddinProtocolNotice(2, std::move(none)));
    EXPECT_EQ(CountPendingAddinProtocolNotices(), 0u);

    Open();
    // From another thread, as the gateway posts: handled on the next pump.
    std::thread gateway([] {
        auto notice = std::make_unique<AddinProtocolNotice>();
        notice->networks = {{12, "Jabber"}, {13, "Skype"}, {14, "<b>x</b>\r\n"}};
        EXPECT_TRUE(PostAddinProtocolNotice(2, std::move(notice)));
        EXPECT_TRUE(PostAddinProtocolNotice(1, nullptr));
    });
    gateway.join();
    EXPECT_EQ(CountPendingAddinProtocolNotices(), 2u);
    platform::PumpMessages();
    EXPECT_EQ(CountPendingAddinProtocolNotices(), 0u);
    EXPECT_EQ(dialog->GetNetworkList().GetRowCount(), 3);

    // Closed before it handled them: the window's end frees them.
    auto images = std::make_unique<AddinProtocolNotice>();
    images->images = {12, {1, 2, 3}};
    EXPECT_TRUE(PostAddinProtocolNotice(3, std::move(images)));
    EXPECT_TRUE(PostAddinProtocolNotice(1, nullptr));
    EXPECT_EQ(CountPendingAddinProtocolNotices(), 2u);
    delete dialog.data();
    EXPECT_EQ(settings.GetAddinManager(), nullptr);
    EXPECT_EQ(CountPendingAddinProtocolNotices(), 0u);
    platform::PumpMessages();
    EXPECT_FALSE(settings.HasImProtocol(12));
}

// The gateway's link ends while the window waits for it (refused, no gateway named, or
// lost): the window says why its network list is empty, and a network waiting to be enabled
// fails with the reason instead of staying "Pending install". A later listing ends the note.
TEST_F(AddinManagerTest, AGatewayThatIsDownIsToldInTheWindow)
{
    struct Case
    {
        const char* name;
        AddinGatewayFault fault;
        std::uint32_t textId;
    };
    const Case cases[] = {
        {"lost", kAddinGatewayLost, 61695},
        {"refused", kAddinGatewayRefused, 61696},
        {"no gateway", kAddinNoGateway, 61697},
    };
    Preferences& settings = GetSessionContext().settings;
    settings.RemoveImProtocol(12);
    const auto post = [](AddinGatewayFault fault) {
        // As the gateway's thread does.
        std::thread gateway([fault] {
            auto notice = std::make_unique<AddinProtocolNotice>();
            notice->fault = fault;
            EXPECT_TRUE(PostAddinProtocolNotice(1, std::move(notice)));
        });
        gateway.join();
        platform::PumpMessages();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        dialog->SelectTabByKey(AddinManagerDlg::kNetworkTabKey);
        EXPECT_EQ(dialog->GetGatewayNote(), QString());
        const QString reason = QString::fromStdString(LoadResString(c.textId));
        ASSERT_FALSE(reason.isEmpty());

        post(c.fault);
        EXPECT_EQ(dialog->GetNetworkList().GetRowCount(), 0);
        ExpectGatewayNoteOnTheNetworksTabOnly(reason);

        ReportRecord* jabber = ListJabberAndEnableIt();
        ASSERT_NE(jabber, nullptr);
        ASSERT_NE(jabber->GetItemPreview(), nullptr);
        EXPECT_EQ(jabber->GetItemPreview()->GetCaption(), QStringLiteral("Pending install"));

        post(c.fault);
        ASSERT_NE(jabber->GetItemPreview(), nullptr);
        EXPECT_EQ(jabber->GetItemPreview()->GetCaption(), reason);
        EXPECT_EQ(jabber->GetItem(2)->GetCaption(), QStringLiteral("Failed to install plugin."));
        EXPECT_EQ(dialog->GetGatewayNote(), reason);
        EXPECT_FALSE(settings.HasImProtocol(12));
        delete dialog.data();
    }

    // A gateway without pictures for the network ends its wait as well.
    Open();
    const AddinNetworks networks{{12, "Jabber"}};
    platform::SendMessage(dialog->GetMessageWindow(), WM_ADDIN_PROTOCOLS, 2,
                          reinterpret_cast<platform::LPARAM>(&networks));
    dialog->SelectTabByKey(AddinManagerDlg::kNetworkTabKey);
    ReportControl& list = dialog->GetNetworkList();
    ReportRecord* jabber = list.GetRecords().GetAt(0);
    dialog->UpdateSelection(list.FindRow(jabber));
    dialog->OnEnabled();
    const AddinNetworkImages none{12, {}};
    platform::SendMessage(dialog->GetMessageWindow(), WM_ADDIN_PROTOCOLS, 3,
                          reinterpret_cast<platform::LPARAM>(&none));
    EXPECT_EQ(jabber->GetItem(2)->GetCaption(), QStringLiteral("Failed to install plugin."));
    const PreviewItem* note = jabber->GetItemPreview();
    EXPECT_NE(note ? note->GetCaption() : QString(), QStringLiteral("Pending install"));
    EXPECT_FALSE(settings.HasImProtocol(12));
}

// An attempt at the gateway failed and the program keeps trying: the window says so under
// the networks tab while it waits, a network waiting to be enabled goes on waiting, and the
// note goes once the gateway lists its networks.
TEST_F(AddinManagerTest, AGatewayThatCannotBeReachedYetIsToldWhileTheWindowWaits)
{
    Preferences& settings = GetSessionContext().settings;
    settings.RemoveImProtocol(12);
    const auto postUnreachable = [] {
        // As the gateway's thread does.
        std::thread gateway([] {
            auto notice = std::make_unique<AddinProtocolNotice>();
            notice->fault = kAddinGatewayUnreachable;
            EXPECT_TRUE(PostAddinProtocolNotice(1, std::move(notice)));
        });
        gateway.join();
        platform::PumpMessages();
    };
    const QString unreachable = QString::fromStdString(LoadResString(61476));
    ASSERT_FALSE(unreachable.isEmpty());
    Open();
    dialog->SelectTabByKey(AddinManagerDlg::kNetworkTabKey);
    postUnreachable();
    ExpectGatewayNoteOnTheNetworksTabOnly(unreachable);

    ReportRecord* jabber = ListJabberAndEnableIt();
    ASSERT_NE(jabber, nullptr);

    // Its pictures wait for the gateway, which is still tried: the network is not failed.
    postUnreachable();
    EXPECT_EQ(dialog->GetGatewayNote(), unreachable);
    ASSERT_NE(jabber->GetItemPreview(), nullptr);
    EXPECT_EQ(jabber->GetItemPreview()->GetCaption(), QStringLiteral("Pending install"));
    EXPECT_EQ(jabber->GetItem(2)->GetCaption(), QStringLiteral("Disabled"));
    const AddinNetworkImages images{12, {1, 2, 3}};
    platform::SendMessage(dialog->GetMessageWindow(), WM_ADDIN_PROTOCOLS, 3,
                          reinterpret_cast<platform::LPARAM>(&images));
    EXPECT_TRUE(settings.HasImProtocol(12));
    const AddinNetworks networks{{12, "Jabber"}};
    platform::SendMessage(dialog->GetMessageWindow(), WM_ADDIN_PROTOCOLS, 2,
                          reinterpret_cast<platform::LPARAM>(&networks));
    EXPECT_EQ(dialog->GetGatewayNote(), QString());
    settings.RemoveImProtocol(12);
}

TEST_F(AddinManagerTest, ShowAddinManagerNeedsARightAndKeepsOneWindow)
{
    GetRightsManager().SetRight("APPLICATION_OBJ_PLUGIN_MANAGER", "0");
    GetRightsManager().SetRight("APPLICATION_OBJ_PROTOCOLS_MANAGER", "0");
    Preferences& settings = GetSessionContext().settings;
    ShowAddinManager(nullptr, 0);
    EXPECT_EQ(settings.GetAddinManager(), nullptr);
    EXPECT_EQ(boxes.texts, std::vector<std::string>{LoadResString(33211)});

    GetRightsManager().SetRight("APPLICATION_OBJ_PLUGIN_MANAGER", "1");
    ShowAddinManager(nullptr, AddinManagerDlg::kNetworkTabKey);
    dialog = settings.GetAddinManager();
    ASSERT_FALSE(dialog.isNull());
    EXPECT_TRUE(dialog->isVisible());
    // No network tab without its right: the first tab is selected.
    EXPECT_EQ(dialog->GetTabs().currentIndex(), 0);
    ShowAddinManager(nullptr, 0);
    EXPECT_EQ(settings.GetAddinManager(), dialog.data());
    delete dialog.data();
    EXPECT_EQ(settings.GetAddinManager(), nullptr);
    // Nothing is open: a notification goes nowhere.
    NotifyAddinManager(u"TestGood", kPluginInstallFailed);
}

// The operator opens the add-ons window on either tab and closes it with OK, again and again:
// after the first rounds, a round leaves no object, widget, open file or thread behind, and no
// notice reaches a window that is gone.
TEST_F(AddinManagerTest, OpenedAndClosedAllDayItLeavesNothingBehind)
{
    Preferences& settings = GetSessionContext().settings;
    const auto round = [&] {
        for (const int tab : {AddinManagerDlg::kAddinTabKey, AddinManagerDlg::kNetworkTabKey}) {
            ShowAddinManager(nullptr, tab);
            dialog = settings.GetAddinManager();
            ASSERT_FALSE(dialog.isNull());
            QApplication::processEvents();
            dialog->OnOK();
            platform::PumpMessages();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_TRUE(dialog.isNull());
            ASSERT_EQ(settings.GetAddinManager(), nullptr);
            NotifyAddinManager(u"TestGood", kPluginInstallFailed);
        }
    };
    ASSERT_NO_FATAL_FAILURE(test::ExpectRoundsLeaveNothingBehind(round));
    EXPECT_TRUE(boxes.texts.empty()) << testing::PrintToString(boxes.texts);
}

TEST_F(AddinManagerTest, UpdateFromAPlainHttpAddressIsRefused)
{
    test::LogCapture log;
    Plugin* plugin = GetPluginManager().FindPlugin(u"TestGood");
    GetPluginManager().SetPluginSettingText(u"TestGood", u"UpdateUrl",
                                            u"http://plugins.example/good.xml");
    EXPECT_FALSE(GetPluginManager().UpdatePlugin(plugin));
    EXPECT_EQ(log.Count("Failed to update plugin: Test plug-in (http://plugins.example/good.xml)"),
              1);
    // Native code comes only over https.
    EXPECT_TRUE(CanStartPluginInstall());
}

} // namespace
