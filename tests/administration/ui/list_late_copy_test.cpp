// The managers of the server-kept lists when the list's document comes late, after the
// operator already made rows in the window: against the scripted test server, the rows are
// kept beside the document's, in the window and in the local file, and an import made
// meanwhile is not read over.

#include "administration/rights_manager.h"
#include "administration/ui/aliases_dlg.h"
#include "administration/ui/answers_dlg.h"
#include "administration/ui/urls_dlg.h"
#include "core/message_box.h"
#include "core/program_folders.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/ui/message_pump.h"
#include "server/session_context.h"
#include "tests/support/qt_app.h"
#include "tests/testserver/sign_in_fixture.h"
#include "testserver/file_backend.h"
#include "visitors/url_aliases.h"
#include "visitors/visitors_manager.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vexlo {
namespace {

using testserver::FileBackend;
using testserver::TestServer;

// Each test program writes the lists' local files in a home of its own.
[[maybe_unused]] const bool g_xdgHome = vexlo::test::UseXdgHomeForWholeRun();

// Where the server keeps the canned responses the tests' list windows show.
constexpr const char* kMessagesServerPath = "/licence/1001/xml/mesg.xml";

// The operator answers every question with Yes.
class YesBoxes final : public MessageBoxPresenter
{
public:
    int Show(const MessageBoxRequest&) override { return IDYES; }
};

std::string Document(int version, const std::string& items)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root version=\"" +
           std::to_string(version) + "\">" + items + "</root>\n";
}

std::string Node(const std::string& title, const std::string& content)
{
    return "<node type=\"4\"><title><![CDATA[" + title + "]]></title><content><![CDATA[" + content +
           "]]></content></node>";
}

std::vector<std::string> TopNames(const QTreeWidget* tree)
{
    std::vector<std::string> names;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        names.push_back(tree->topLevelItem(i)->text(0).toStdString());
    return names;
}

class LateCopyTest : public test::SignInFixture
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        SignInFixture::SetUp();
    }
    void TearDown() override
    {
        AnswersDlg::SetEditorRunner(nullptr);
        UrlsDlg::SetEditorRunner(nullptr);
        Aliasesdlg::SetEditorRunner(nullptr);
        GetRightsManager().ClearRights();
        ClearAliases(GetAliasMap());
        VisitorsManager::Instance().Clear();
        SignInFixture::TearDown();
    }

    // The texts of the boxes shown since `before` of them had been.
    std::vector<std::string> BoxesSince(std::size_t before)
    {
        const std::vector<std::string> texts = m_boxes.Texts();
        return std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(before),
                                        texts.end());
    }

    void SignInWithFiles()
    {
        StartServer([&](TestServer& server) {
            server.Always(testserver::LoginRule());
            m_backend.Install(server);
        });
        UseProfile();
        ASSERT_TRUE(SignIn(&m_plugin));
        GetSessionContext().sessionReady = true;
        GetRightsManager().SetRight("APPLICATION_OBJ_MANAGE_PREDEFS", "1");
        GetRightsManager().SetRight("APPLICATION_OBJ_MANAGE_ALIAS", "1");
    }

    // The window's local copy as the case has it (none for an empty text), then the window
    // opened as the main window opens it: the server's answer is still on its way.
    void Open(ListManagerDlg& dlg, XMLSerializer& document, const std::string& local)
    {
        std::filesystem::remove(document.GetLocalPath());
        if (!local.empty()) {
            ASSERT_TRUE(WriteUtf8File(document.GetLocalPath(), local));
        }
        dlg.OnInitDialog();
        ASSERT_TRUE(document.IsLoadAwaited());
    }

    bool Settled(const XMLSerializer& serializer)
    {
        return WaitUntil([&] {
            return serializer.GetPendingHandlers().empty() && m_plugin->GetTransferCount() == 0;
        });
    }

    static std::string LocalFile(const XMLSerializer& document)
    {
        std::string text;
        ReadUtf8File(document.GetLocalPath(), text);
        return text;
    }

    FileBackend m_backend;
    ZentravoPlugin* m_plugin = nullptr;
};

// Canned responses and URL addresses: the answer reads the local copy (the server's is not
// newer) or downloads the server's; either way the row added meanwhile stays after the
// document's, and the local file holds both, before the answer as after it.
TEST_F(LateCopyTest, ARowAddedBeforeTheListArrivesIsKept)
{
    const struct
    {
        const char* name;
        bool urls;
        int localVersion; // 0: no local copy
        int serverVersion;
        const char* listed; // the document's row the answer brings
    } cases[] = {
        {"responses, local copy current", false, 4, 4, "Local"},
        {"responses, server's copy newer", false, 4, 5, "Server"},
        {"responses, no local copy", false, 0, 5, "Server"},
        {"urls, local copy current", true, 4, 4, "Local"},
        {"urls, server's copy newer", true, 4, 5, "Server"},
    };
    SignInWithFiles();
    const std::string added = "Thank you - {!Visitor_Nick} & <more>";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string serverPath =
            std::string("/licence/1001/xml/") + (c.urls ? "url.xml" : "mesg.xml");
        m_backend.PutFile(serverPath,
                          Document(c.serverVersion, Node("Server", "https://server.example/")));
        const std::string local =
            c.localVersion ? Document(c.localVersion, Node("Local", "https://local.example/"))
                           : std::string();
        AnswersDlg answers;
        UrlsDlg urls;
        ListManagerDlg& dlg = c.urls ? static_cast<ListManagerDlg&>(urls) : answers;
        XMLSerializer& document =
            c.urls ? static_cast<XMLSerializer&>(urls.GetSerializer()) : answers.GetSerializer();
        auto editor = [&](QWidget*, std::string& name, std::string& text, bool& group) {
            name = "Early";
            text = added;
            group = false;
            return true;
        };
        AnswersDlg::SetEditorRunner(editor);
        UrlsDlg::SetEditorRunner(editor);

        Open(dlg, document, local);
        dlg.RunCommand(kCmdListAdd);
        ASSERT_EQ(TopNames(dlg.GetTree()), std::vector<std::string>{"Early"});
        // Written at once, the local copy's rows with it.
        if (c.localVersion) {
            EXPECT_NE(LocalFile(document).find("Local"), std::string::npos) << LocalFile(document);
        }
        EXPECT_NE(LocalFile(document).find("Early"), std::string::npos);

        ASSERT_TRUE(Settled(document));
        EXPECT_FALSE(document.IsLoadAwaited());
        ASSERT_EQ(TopNames(dlg.GetTree()), (std::vector<std::string>{c.listed, "Early"}));
        EXPECT_EQ(dlg.GetTree()->topLevelItem(1)->text(1).toStdString(), added);
        EXPECT_EQ(document.GetVersion(), std::max(c.localVersion, c.serverVersion));
        const std::string file = LocalFile(document);
        EXPECT_NE(file.find(c.listed), std::string::npos) << file;
        EXPECT_NE(file.find("Early"), std::string::npos) << file;
        // Nothing of the other copy creeps in.
        EXPECT_EQ(file.find(c.listed == std::string("Local") ? "Server" : "Local"),
                  std::string::npos)
            << file;
    }
}

// An import from a file made before the answer is the list the operator chose: the late
// answer does not read the old copy over it.
TEST_F(LateCopyTest, AnImportBeforeTheListArrivesIsNotReadOver)
{
    SignInWithFiles();
    m_backend.PutFile("/licence/1001/xml/mesg.xml", Document(3, Node("Server", "s")));
    AnswersDlg dlg;
    Open(dlg, dlg.GetSerializer(), Document(3, Node("Local", "l")));
    const std::string chosen = GetProgramFolder(kAccountXmlFolder) + "/chosen.xml";
    ASSERT_TRUE(WriteUtf8File(chosen, Document(1, Node("Imported", "i"))));
    class FileChooser final : public XmlImportChooser
    {
    public:
        explicit FileChooser(std::string file) : m_file(std::move(file)) {}
        bool ChooseImport(void*, std::string& fileName) override
        {
            fileName = m_file;
            return true;
        }
        bool ChooseExport(void*, std::string&) override { return false; }

    private:
        std::string m_file;
    } chooser(chosen);
    SetXmlImportChooser(&chooser);
    dlg.RunCommand(kCmdListImport);
    SetXmlImportChooser(nullptr);
    ASSERT_TRUE(Settled(dlg.GetSerializer()));
    EXPECT_EQ(TopNames(dlg.GetTree()), std::vector<std::string>{"Imported"});
    EXPECT_EQ(LocalFile(dlg.GetSerializer()), Document(1, Node("Imported", "i")));
    // The server's version is known for the next publication all the same.
    EXPECT_EQ(dlg.GetSerializer().GetServerVersion(), 3);
    std::filesystem::remove(chosen);
}

// The "Import data" window's answers in turn: a file's name, or empty for the server's copy.
class ScriptedChooser final : public XmlImportChooser
{
public:
    explicit ScriptedChooser(std::vector<std::string> answers) : m_answers(std::move(answers)) {}
    bool ChooseImport(void*, std::string& fileName) override
    {
        if (m_answers.empty())
            return false;
        fileName = m_answers.front();
        m_answers.erase(m_answers.begin());
        return true;
    }
    bool ChooseExport(void*, std::string&) override { return false; }

private:
    std::vector<std::string> m_answers;
};

// A file imported while a download of the server's copy is still on its way (the opening's,
// the server's being newer, or an import from the server chosen just before) stays the
// list, in the window and in the local file, once that download has ended.
TEST_F(LateCopyTest, AnImportFromAFileOutlastsADownloadOnItsWay)
{
    const struct
    {
        const char* name;
        int localVersion;
        bool fromServerFirst; // an import from the server runs before the file's
    } cases[] = {
        {"the opening's download", 3, false},
        {"an import from the server", 5, true},
    };
    SignInWithFiles();
    const std::string serverPath = kMessagesServerPath;
    const std::string chosen = GetProgramFolder(kAccountXmlFolder) + "/chosen.xml";
    const std::string imported = Document(1, Node("Imported", "i"));
    ASSERT_TRUE(WriteUtf8File(chosen, imported));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_backend.PutFile(serverPath, Document(5, Node("Server", "s")));
        AnswersDlg dlg;
        XMLSerializer& document = dlg.GetSerializer();
        Open(dlg, document, Document(c.localVersion, Node("Local", "l")));
        m_backend.SetHeld(serverPath);
        std::vector<std::string> answers{chosen};
        if (c.fromServerFirst) {
            ASSERT_TRUE(Settled(document));
            answers.insert(answers.begin(), std::string());
        }
        ScriptedChooser chooser(answers);
        SetXmlImportChooser(&chooser);
        if (c.fromServerFirst)
            dlg.RunCommand(kCmdListImport);
        ASSERT_TRUE(WaitUntil([&] { return m_backend.GetHeldCount() == 1; }));
        dlg.RunCommand(kCmdListImport);
        SetXmlImportChooser(nullptr);
        ASSERT_EQ(TopNames(dlg.GetTree()), std::vector<std::string>{"Imported"});

        m_backend.ReleaseHeld(*m_server);
        ASSERT_TRUE(Settled(document));
        EXPECT_EQ(TopNames(dlg.GetTree()), std::vector<std::string>{"Imported"});
        EXPECT_EQ(LocalFile(document), imported);
        // The next publication still goes above the server's copy.
        EXPECT_EQ(document.GetServerVersion(), 5);
    }
    std::filesystem::remove(chosen);
}

// The operator's choices in turn while an older download is still on its way: a file, then
// the server's copy, which arrives first. The older download ends last and must not bring
// back the file imported in between: the list and its local file hold the server's copy.
TEST_F(LateCopyTest, AnOlderDownloadEndingLastKeepsTheLaterImportFromTheServer)
{
    SignInWithFiles();
    const std::string serverPath = kMessagesServerPath;
    const std::string serverCopy = Document(5, Node("Server", "s"));
    const std::string chosen = GetProgramFolder(kAccountXmlFolder) + "/chosen.xml";
    ASSERT_TRUE(WriteUtf8File(chosen, Document(1, Node("Imported", "i"))));
    m_backend.PutFile(serverPath, serverCopy);
    m_backend.SetHeld(serverPath);
    AnswersDlg dlg;
    XMLSerializer& document = dlg.GetSerializer();
    Open(dlg, document, Document(3, Node("Local", "l")));
    // The opening's download of the newer server copy waits for its bytes.
    ASSERT_TRUE(WaitUntil([&] { return m_backend.GetHeldCount() == 1; }));
    ScriptedChooser chooser({chosen, std::string()});
    SetXmlImportChooser(&chooser);
    dlg.RunCommand(kCmdListImport);
    ASSERT_EQ(TopNames(dlg.GetTree()), std::vector<std::string>{"Imported"});
    m_backend.StopHolding();
    dlg.RunCommand(kCmdListImport);
    SetXmlImportChooser(nullptr);
    ASSERT_TRUE(WaitUntil([&] {
        return TopNames(dlg.GetTree()) == std::vector<std::string>{"Server"} &&
               document.GetPendingHandlers().size() == 1;
    }));

    m_backend.ReleaseHeld(*m_server);
    ASSERT_TRUE(Settled(document));
    EXPECT_EQ(TopNames(dlg.GetTree()), std::vector<std::string>{"Server"});
    EXPECT_EQ(LocalFile(document), serverCopy);
    std::filesystem::remove(chosen);
}

// Publishing while a download of the server's older copy is still on its way (the opening's,
// the server's being newer, or an import from the server chosen just before): once that
// download has ended, the window, the local file and the server hold what was published, a
// row added before the publication with it, and the version stays the raised one.
TEST_F(LateCopyTest, APublicationOutlastsADownloadOnItsWay)
{
    const struct
    {
        const char* name;
        bool fromServerFirst; // the opening's list is read, then an import from the server
        std::vector<std::string> published;
    } cases[] = {
        {"the opening's download", false, {"Local", "Early"}},
        {"an import from the server", true, {"Server", "Early"}},
    };
    SignInWithFiles();
    const std::string serverPath = kMessagesServerPath;
    // Publication asks first; the answer is Yes.
    YesBoxes yes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_backend.PutFile(serverPath, Document(5, Node("Server", "s")));
        AnswersDlg dlg;
        XMLSerializer& document = dlg.GetSerializer();
        AnswersDlg::SetEditorRunner(
            [](QWidget*, std::string& name, std::string& text, bool& group) {
                name = "Early";
                text = "e";
                group = false;
                return true;
            });
        if (!c.fromServerFirst)
            m_backend.SetHeld(serverPath);
        Open(dlg, document, Document(3, Node("Local", "l")));
        if (c.fromServerFirst) {
            ASSERT_TRUE(Settled(document));
            m_backend.SetHeld(serverPath);
            ScriptedChooser chooser({std::string()});
            SetXmlImportChooser(&chooser);
            dlg.RunCommand(kCmdListImport);
            SetXmlImportChooser(nullptr);
        }
        ASSERT_TRUE(WaitUntil([&] { return m_backend.GetHeldCount() == 1; }));
        dlg.RunCommand(kCmdListAdd);
        SetMessageBoxPresenter(&yes);
        dlg.RunCommand(kCmdListPublish);
        SetMessageBoxPresenter(&m_boxes);
        EXPECT_EQ(TopNames(dlg.GetTree()), c.published);
        // The publication is stored before the older copy's bytes are let go.
        ASSERT_TRUE(WaitUntil([&] {
            int version = 0;
            ScanXmlVersion(m_backend.GetFile(serverPath).value_or(std::string()), version);
            return version == 6 && document.GetPendingHandlers().size() == 1;
        }));

        m_backend.ReleaseHeld(*m_server);
        ASSERT_TRUE(Settled(document));
        EXPECT_EQ(TopNames(dlg.GetTree()), c.published);
        EXPECT_EQ(document.GetVersion(), 6);
        EXPECT_EQ(document.GetServerVersion(), 6);
        const std::optional<std::string> stored = m_backend.GetFile(serverPath);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(LocalFile(document), *stored);
        for (const std::string& name : c.published)
            EXPECT_NE(stored->find(name), std::string::npos) << *stored;
    }
}

// The operator answers every question with Yes; the boxes are kept.
class YesRecorder final : public MessageBoxPresenter
{
public:
    int Show(const MessageBoxRequest& request) override
    {
        shown.push_back(request);
        return IDYES;
    }
    std::vector<MessageBoxRequest> shown;
};

// The local copy is damaged and the server's copy does not come (its download is cut): the
// list shows what could be read of the local one. Publish, asked in the window, says there
// why those rows are not sent over the server's list, which keeps its copy.
TEST_F(LateCopyTest, PublishingWhatADamagedCopyKeptIsRefusedInTheWindowSayingWhy)
{
    SignInWithFiles();
    const std::string serverPath = kMessagesServerPath;
    const std::string whole = Document(5, Node("Server", "s") + Node("Second", "t"));
    m_backend.PutFile(serverPath, whole);
    AnswersDlg dlg;
    XMLSerializer& document = dlg.GetSerializer();
    const std::string aside = document.GetLocalPath() + ".damaged1";
    std::filesystem::remove(aside);
    const std::string local = Document(3, Node("Local", "l") + Node("Lost", "m"));
    m_backend.SetHeld(serverPath);
    Open(dlg, document, local.substr(0, local.find("Lost")));
    ASSERT_TRUE(WaitUntil([&] { return m_backend.GetHeldCount() == 1; }));
    m_backend.CutHeld(*m_server);
    ASSERT_TRUE(Settled(document));
    m_backend.StopHolding();

    YesRecorder yes;
    SetMessageBoxPresenter(&yes);
    dlg.RunCommand(kCmdListPublish);
    SetMessageBoxPresenter(&m_boxes);
    ASSERT_EQ(yes.shown.size(), 2u);
    EXPECT_EQ(yes.shown[1].text, LoadResString(61558));
    EXPECT_EQ(yes.shown[1].heading, LoadResString(487));
    EXPECT_EQ(yes.shown[1].parent, static_cast<void*>(static_cast<ListManagerDlg*>(&dlg)));
    ASSERT_TRUE(Settled(document));
    EXPECT_EQ(m_backend.GetFile(serverPath), whole);
    std::filesystem::remove(aside);
}

// Waits for the condition without running the main thread's messages, so that a transfer
// that ended is not yet told to its list.
bool WaitUnpumped(const std::function<bool()>& condition)
{
    for (platform::DWORD waited = 0; waited < test::kGuardMs; ++waited) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

// A download of the server's older copy that ends after it was superseded (by a file
// imported meanwhile, or by the publication itself) and before the publication reads its
// file: the publication sends what the list holds, and the local file keeps it throughout,
// also in the moment before the list hears that the download ended.
TEST_F(LateCopyTest, ASupersededDownloadEndingUnderAPublicationIsNotSent)
{
    const struct
    {
        const char* name;
        bool importFirst; // a file is imported while the download waits
        const char* published;
    } cases[] = {
        {"superseded by the publication", false, "Local"},
        {"superseded by an import from a file", true, "Imported"},
    };
    SignInWithFiles();
    const std::string serverPath = kMessagesServerPath;
    const std::string chosen = GetProgramFolder(kAccountXmlFolder) + "/chosen.xml";
    ASSERT_TRUE(WriteUtf8File(chosen, Document(1, Node("Imported", "i"))));
    YesBoxes yes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_backend.PutFile(serverPath, Document(5, Node("Server", "s")));
        m_backend.SetHeld(serverPath);
        AnswersDlg dlg;
        XMLSerializer& document = dlg.GetSerializer();
        Open(dlg, document, Document(3, Node("Local", "l")));
        // The opening's download of the newer server copy waits for its bytes.
        ASSERT_TRUE(WaitUntil([&] { return m_backend.GetHeldCount() == 1; }));
        if (c.importFirst) {
            ScriptedChooser chooser({chosen});
            SetXmlImportChooser(&chooser);
            dlg.RunCommand(kCmdListImport);
            SetXmlImportChooser(nullptr);
        }
        // The publication's connection waits before it reads the local file.
        m_backend.SetSessionsHeld(true);
        SetMessageBoxPresenter(&yes);
        dlg.RunCommand(kCmdListPublish);
        SetMessageBoxPresenter(&m_boxes);
        ASSERT_EQ(TopNames(dlg.GetTree()), std::vector<std::string>{c.published});
        ASSERT_TRUE(WaitUntil([&] { return m_backend.GetHeldSessionCount() == 1; }));
        const std::string published = LocalFile(document);
        ASSERT_NE(published.find(c.published), std::string::npos) << published;

        // The older copy arrives and its transfer ends; the list is not told yet.
        m_backend.ReleaseHeld(*m_server);
        ASSERT_TRUE(WaitUnpumped([&] { return m_plugin->GetTransferCount() == 1; }));
        EXPECT_EQ(LocalFile(document), published);
        // Then the publication reads its file and is stored.
        m_backend.ReleaseSessions(*m_server);
        ASSERT_TRUE(WaitUnpumped([&] { return m_plugin->GetTransferCount() == 0; }));

        ASSERT_TRUE(Settled(document));
        const std::optional<std::string> stored = m_backend.GetFile(serverPath);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(*stored, published);
        EXPECT_EQ(LocalFile(document), published);
        EXPECT_EQ(TopNames(dlg.GetTree()), std::vector<std::string>{c.published});
        EXPECT_EQ(document.GetVersion(), 6);
    }
    std::filesystem::remove(chosen);
}

// "Import from server" chosen while the publication still waits to read its file: the
// server's copy, still the older one, would be moved over the local file first and the
// publication would then send the server its own copy back, the rows published lost. The
// import is refused and said so; the publication sends what the list held.
TEST_F(LateCopyTest, AnImportFromTheServerDuringAPublicationIsRefused)
{
    SignInWithFiles();
    const std::string serverPath = kMessagesServerPath;
    const std::string serverCopy = Document(5, Node("Server", "s"));
    m_backend.PutFile(serverPath, serverCopy);
    YesBoxes yes;
    AnswersDlg dlg;
    XMLSerializer& document = dlg.GetSerializer();
    AnswersDlg::SetEditorRunner([](QWidget*, std::string& name, std::string& text, bool& group) {
        name = "Early";
        text = "e";
        group = false;
        return true;
    });
    Open(dlg, document, Document(3, Node("Local", "l")));
    ASSERT_TRUE(Settled(document));
    ASSERT_EQ(TopNames(dlg.GetTree()), std::vector<std::string>{"Server"});
    dlg.RunCommand(kCmdListAdd);
    const std::vector<std::string> published{"Server", "Early"};
    ASSERT_EQ(TopNames(dlg.GetTree()), published);
    // The publication's connection waits before it reads the local file.
    m_backend.SetSessionsHeld(true);
    SetMessageBoxPresenter(&yes);
    dlg.RunCommand(kCmdListPublish);
    SetMessageBoxPresenter(&m_boxes);
    ASSERT_TRUE(WaitUntil([&] { return m_backend.GetHeldSessionCount() == 1; }));
    // A download asked now would be answered at once.
    m_backend.SetSessionsHeld(false);
    const std::size_t boxesBefore = m_boxes.Texts().size();
    ScriptedChooser chooser({std::string()});
    SetXmlImportChooser(&chooser);
    dlg.RunCommand(kCmdListImport);
    SetXmlImportChooser(nullptr);
    EXPECT_EQ(BoxesSince(boxesBefore), std::vector<std::string>{LoadResString(61583)});
    // Whatever the import started has ended before the publication reads its file.
    ASSERT_TRUE(WaitUntil([&] {
        return m_plugin->GetTransferCount() == 1 && document.GetPendingHandlers().size() == 1;
    }));
    EXPECT_EQ(TopNames(dlg.GetTree()), published);

    m_backend.ReleaseSessions(*m_server);
    ASSERT_TRUE(Settled(document));
    const std::optional<std::string> stored = m_backend.GetFile(serverPath);
    ASSERT_TRUE(stored.has_value());
    EXPECT_NE(*stored, serverCopy);
    for (const std::string& name : published)
        EXPECT_NE(stored->find(name), std::string::npos) << *stored;
    EXPECT_EQ(LocalFile(document), *stored);
    EXPECT_EQ(TopNames(dlg.GetTree()), published);
    EXPECT_EQ(document.GetVersion(), 6);
}

// The link lost while the publication waited: the publication ends with it, and once the
// operator is back "Import from server" is refused for it no longer: the server's copy comes.
TEST_F(LateCopyTest, APublicationEndedByALinkLossNoLongerRefusesTheImport)
{
    SignInWithFiles();
    m_backend.PutFile(kMessagesServerPath, Document(5, Node("Server", "s")));
    YesBoxes yes;
    AnswersDlg dlg;
    XMLSerializer& document = dlg.GetSerializer();
    Open(dlg, document, Document(3, Node("Local", "l")));
    ASSERT_TRUE(Settled(document));
    m_backend.SetSessionsHeld(true);
    SetMessageBoxPresenter(&yes);
    dlg.RunCommand(kCmdListPublish);
    SetMessageBoxPresenter(&m_boxes);
    ASSERT_TRUE(WaitUntil([&] { return m_backend.GetHeldSessionCount() == 1; }));
    m_server->Drop(1);
    ASSERT_TRUE(WaitForEvent(3));
    ASSERT_TRUE(Settled(document));
    m_backend.SetSessionsHeld(false);
    // Signed in again; the rights come with the new link.
    ASSERT_TRUE(WaitForEvent(5, 2));
    GetRightsManager().SetRight("APPLICATION_OBJ_MANAGE_PREDEFS", "1");
    const std::size_t boxesBefore = m_boxes.Texts().size();
    ScriptedChooser chooser({std::string()});
    SetXmlImportChooser(&chooser);
    dlg.RunCommand(kCmdListImport);
    SetXmlImportChooser(nullptr);
    ASSERT_TRUE(Settled(document));
    EXPECT_EQ(BoxesSince(boxesBefore), std::vector<std::string>{});
    EXPECT_EQ(TopNames(dlg.GetTree()), std::vector<std::string>{"Server"});
    m_backend.ReleaseSessions(*m_server);
}

// A file imported while the opening's download of the server's copy is on its way, the
// window then closed: the download that ends afterwards leaves the imported copy in the
// local file, which the next opening reads.
TEST_F(LateCopyTest, AnImportOutlastsADownloadEndingAfterTheWindowClosed)
{
    SignInWithFiles();
    const std::string serverPath = kMessagesServerPath;
    const std::string chosen = GetProgramFolder(kAccountXmlFolder) + "/chosen.xml";
    const std::string imported = Document(1, Node("Imported", "i"));
    ASSERT_TRUE(WriteUtf8File(chosen, imported));
    m_backend.PutFile(serverPath, Document(5, Node("Server", "s")));
    m_backend.SetHeld(serverPath);
    std::string localPath;
    {
        AnswersDlg dlg;
        localPath = dlg.GetSerializer().GetLocalPath();
        Open(dlg, dlg.GetSerializer(), Document(3, Node("Local", "l")));
        ASSERT_TRUE(WaitUntil([&] { return m_backend.GetHeldCount() == 1; }));
        ScriptedChooser chooser({chosen});
        SetXmlImportChooser(&chooser);
        dlg.RunCommand(kCmdListImport);
        SetXmlImportChooser(nullptr);
        ASSERT_EQ(TopNames(dlg.GetTree()), std::vector<std::string>{"Imported"});
    }
    m_backend.ReleaseHeld(*m_server);
    // The transfer ended, and nothing it left beside the local file is still waiting.
    const std::string folder = std::filesystem::path(localPath).parent_path().string();
    const auto besideLocalFile = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("mesg.xml", 0) == 0 && name != "mesg.xml")
                names.push_back(name);
        }
        return names;
    };
    ASSERT_TRUE(
        WaitUntil([&] { return m_plugin->GetTransferCount() == 0 && besideLocalFile().empty(); }));
    std::string text;
    ASSERT_TRUE(ReadUtf8File(localPath, text));
    EXPECT_EQ(text, imported);
    std::filesystem::remove(chosen);
}

// A window whose opening's download of the server's copy is on its way, closed or still
// open, and a second window of the list where the operator makes a choice (a file imported,
// the list published) before that download ends: the first window's copy neither replaces
// the imported file nor goes to the server under the publication; a first window still
// open shows the choice.
TEST_F(LateCopyTest, AChoiceInAnotherWindowOutlastsTheDownloadOfTheFirst)
{
    const struct
    {
        const char* name;
        bool publish; // else a file is imported
        bool firstOpen;
        const char* listed;
    } cases[] = {
        {"a file imported, the first window closed", false, false, "Imported"},
        {"the list published, the first window closed", true, false, "Local"},
        {"a file imported, the first window open", false, true, "Imported"},
        {"the list published, the first window open", true, true, "Local"},
    };
    SignInWithFiles();
    const std::string serverPath = kMessagesServerPath;
    const std::string chosen = GetProgramFolder(kAccountXmlFolder) + "/chosen.xml";
    ASSERT_TRUE(WriteUtf8File(chosen, Document(1, Node("Imported", "i"))));
    YesBoxes yes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_backend.PutFile(serverPath, Document(5, Node("Server", "s")));
        m_backend.SetHeld(serverPath);
        auto first = std::make_unique<AnswersDlg>();
        Open(*first, first->GetSerializer(), Document(3, Node("Local", "l")));
        ASSERT_TRUE(WaitUntil([&] { return m_backend.GetHeldCount() == 1; }));
        if (!c.firstOpen)
            first.reset();
        AnswersDlg dlg;
        XMLSerializer& document = dlg.GetSerializer();
        dlg.OnInitDialog();
        // The second window's own download of the newer copy waits as well.
        ASSERT_TRUE(WaitUntil([&] { return m_backend.GetHeldCount() == 2; }));
        if (c.publish) {
            m_backend.SetSessionsHeld(true);
            SetMessageBoxPresenter(&yes);
            dlg.RunCommand(kCmdListPublish);
            SetMessageBoxPresenter(&m_boxes);
            ASSERT_TRUE(WaitUntil([&] { return m_backend.GetHeldSessionCount() == 1; }));
        } else {
            ScriptedChooser chooser({chosen});
            SetXmlImportChooser(&chooser);
            dlg.RunCommand(kCmdListImport);
            SetXmlImportChooser(nullptr);
        }
        ASSERT_EQ(TopNames(dlg.GetTree()), std::vector<std::string>{c.listed});
        const std::string chosenCopy = LocalFile(document);
        ASSERT_NE(chosenCopy.find(c.listed), std::string::npos) << chosenCopy;

        // Both downloads end, and their ends are heard, before the publication reads its file.
        m_backend.ReleaseHeld(*m_server);
        const std::string folder =
            std::filesystem::path(document.GetLocalPath()).parent_path().string();
        const auto downloadsBeside = [&] {
            std::size_t count = 0;
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                count += entry.path().filename().string().starts_with("mesg.xml.") ? 1 : 0;
            return count;
        };
        ASSERT_TRUE(WaitUntil([&] {
            return m_plugin->GetTransferCount() == (c.publish ? 1u : 0u) &&
                   document.GetPendingHandlers().size() == (c.publish ? 1u : 0u) &&
                   (!first || first->GetSerializer().GetPendingHandlers().empty()) &&
                   downloadsBeside() == 0;
        }));
        EXPECT_EQ(LocalFile(document), chosenCopy);
        if (c.publish)
            m_backend.ReleaseSessions(*m_server);
        ASSERT_TRUE(Settled(document));
        EXPECT_EQ(LocalFile(document), chosenCopy);
        EXPECT_EQ(TopNames(dlg.GetTree()), std::vector<std::string>{c.listed});
        if (first) {
            EXPECT_EQ(TopNames(first->GetTree()), std::vector<std::string>{c.listed});
        }
        if (c.publish) {
            const std::optional<std::string> stored = m_backend.GetFile(serverPath);
            ASSERT_TRUE(stored.has_value());
            EXPECT_EQ(*stored, chosenCopy);
        }
    }
    std::filesystem::remove(chosen);
}

// The first window's download of the server's copy fails after a file was imported in a
// second window: the first window shows the file as imported, as it would had the download
// come, never the copy read at its opening, which a save there would put back over the import.
TEST_F(LateCopyTest, AFailedDownloadOvertakenByAnotherWindowShowsTheChoice)
{
    SignInWithFiles();
    const std::string chosen = GetProgramFolder(kAccountXmlFolder) + "/chosen.xml";
    ASSERT_TRUE(WriteUtf8File(chosen, Document(1, Node("Imported", "i"))));
    m_backend.PutFile(kMessagesServerPath, Document(5, Node("Server", "s")));
    m_backend.SetHeld(kMessagesServerPath);
    AnswersDlg first;
    Open(first, first.GetSerializer(), Document(3, Node("Local", "l")));
    ASSERT_TRUE(WaitUntil([&] { return m_backend.GetHeldCount() == 1; }));
    AnswersDlg second;
    second.OnInitDialog();
    ASSERT_TRUE(WaitUntil([&] { return m_backend.GetHeldCount() == 2; }));
    ScriptedChooser chooser({chosen});
    SetXmlImportChooser(&chooser);
    second.RunCommand(kCmdListImport);
    SetXmlImportChooser(nullptr);
    const std::string imported = LocalFile(second.GetSerializer());
    ASSERT_NE(imported.find("Imported"), std::string::npos) << imported;
    const std::size_t boxes = m_boxes.Texts().size();

    m_backend.CutHeld(*m_server);
    ASSERT_TRUE(Settled(first.GetSerializer()));
    ASSERT_TRUE(Settled(second.GetSerializer()));
    EXPECT_EQ(TopNames(first.GetTree()), std::vector<std::string>{"Imported"});
    EXPECT_FALSE(first.GetSerializer().IsLoadAwaited());
    EXPECT_EQ(m_boxes.Texts().size(), boxes);
    EXPECT_EQ(LocalFile(first.GetSerializer()), imported);
    std::filesystem::remove(chosen);
}

// An import from the server chosen while the opening still waits for its answer: a row the
// operator added before stays beside the server's copy when it comes, and beside the local
// copy, the operator told, when it cannot come.
TEST_F(LateCopyTest, AnImportFromTheServerBeforeTheListArrivesKeepsTheRowsMadeMeanwhile)
{
    const struct
    {
        const char* name;
        bool downloadFails;
        int serverVersion;
        // The opening's answer is read before the server's copy arrives.
        bool answerFirst;
        const char* listed;
    } cases[] = {
        {"server's copy comes", false, 5, false, "Server"},
        {"server's copy not newer, the answer first", false, 4, true, "Server"},
        {"server's copy cannot come", true, 5, false, "Local"},
    };
    SignInWithFiles();
    const std::string serverPath = kMessagesServerPath;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string serverCopy = Document(c.serverVersion, Node("Server", "s"));
        m_backend.PutFile(serverPath, serverCopy);
        if (c.downloadFails)
            m_backend.SetInterrupted(serverPath, serverCopy.size() / 2);
        if (c.answerFirst)
            m_backend.SetHeld(serverPath);
        AnswersDlg dlg;
        XMLSerializer& document = dlg.GetSerializer();
        AnswersDlg::SetEditorRunner(
            [](QWidget*, std::string& name, std::string& text, bool& group) {
                name = "Early";
                text = "e";
                group = false;
                return true;
            });
        Open(dlg, document, Document(4, Node("Local", "l")));
        dlg.RunCommand(kCmdListAdd);
        ScriptedChooser chooser({std::string()});
        SetXmlImportChooser(&chooser);
        dlg.RunCommand(kCmdListImport);
        SetXmlImportChooser(nullptr);
        const std::size_t boxes = m_boxes.Texts().size();
        if (c.answerFirst) {
            ASSERT_TRUE(WaitUntil([&] {
                return document.GetServerVersion() == c.serverVersion &&
                       m_backend.GetHeldCount() == 1;
            }));
            m_backend.ReleaseHeld(*m_server);
        }

        ASSERT_TRUE(Settled(document));
        EXPECT_FALSE(document.IsLoadAwaited());
        EXPECT_EQ(TopNames(dlg.GetTree()), (std::vector<std::string>{c.listed, "Early"}));
        const std::string file = LocalFile(document);
        EXPECT_NE(file.find(c.listed), std::string::npos) << file;
        EXPECT_NE(file.find("Early"), std::string::npos) << file;
        if (c.downloadFails) {
            ASSERT_EQ(m_boxes.Texts().size(), boxes + 1);
            EXPECT_EQ(m_boxes.Texts().back(), LoadResString(61558));
        }
    }
}

// Two list windows wait for their versions when the link is lost: both show their local
// copies, and the operator is told so once, not once per window.
TEST_F(LateCopyTest, ALinkLossUnderSeveralWaitingListsIsToldOnce)
{
    SignInWithFiles();
    // The first question is left unanswered; the second one's connection is dropped.
    const int first = m_server->Expect(
        testserver::When("VAZO0028C").Then([](TestServer&, const testserver::Received&) {}));
    m_server->Expect(testserver::When("VAZO0028C")
                         .Then([first](TestServer& server, const testserver::Received& command) {
                             server.WaitForRule(first);
                             server.Drop(command.connection);
                         }));
    AnswersDlg answers;
    UrlsDlg urls;
    const std::size_t boxesBefore = m_boxes.Texts().size();
    Open(answers, answers.GetSerializer(), Document(3, Node("Answer", "a")));
    Open(urls, urls.GetSerializer(), Document(3, Node("Link", "https://l.example/")));
    ASSERT_TRUE(WaitUntil([&] {
        return !answers.GetSerializer().IsLoadAwaited() && !urls.GetSerializer().IsLoadAwaited();
    }));
    EXPECT_EQ(TopNames(answers.GetTree()), std::vector<std::string>{"Answer"});
    EXPECT_EQ(TopNames(urls.GetTree()), std::vector<std::string>{"Link"});
    EXPECT_EQ(BoxesSince(boxesBefore), std::vector<std::string>{LoadResString(61558)});
}

// At one link loss a list waits for its version and another for the download of the server's
// newer copy: both show their local copies, and the operator is told so once.
TEST_F(LateCopyTest, ALinkLossUnderAWaitingDownloadAndAWaitingVersionIsToldOnce)
{
    SignInWithFiles();
    m_backend.PutFile(kMessagesServerPath, Document(5, Node("Server", "s")));
    // The first question (the links' list) is left unanswered; the canned responses' one is
    // answered, and their download waits on its connection.
    m_server->Expect(
        testserver::When("VAZO0028C").Then([](TestServer&, const testserver::Received&) {}));
    m_backend.SetSessionsHeld(true);
    UrlsDlg urls;
    AnswersDlg answers;
    const std::size_t boxesBefore = m_boxes.Texts().size();
    Open(urls, urls.GetSerializer(), Document(3, Node("Link", "https://l.example/")));
    Open(answers, answers.GetSerializer(), Document(3, Node("Answer", "a")));
    ASSERT_TRUE(WaitUntil([&] { return m_backend.GetHeldSessionCount() == 1; }));
    const auto bothShown = [&] {
        return !answers.GetSerializer().IsLoadAwaited() && !urls.GetSerializer().IsLoadAwaited();
    };
    // The box waits for the operator, as a modal box does: the rest of the loss reaches the
    // program meanwhile.
    m_boxes.whileOpen = [&] { WaitUntil(bothShown); };
    m_server->Drop(1);
    const bool shown = WaitUntil(bothShown);
    m_boxes.whileOpen = nullptr;
    ASSERT_TRUE(shown);
    ASSERT_TRUE(Settled(answers.GetSerializer()));
    EXPECT_EQ(TopNames(answers.GetTree()), std::vector<std::string>{"Answer"});
    EXPECT_EQ(TopNames(urls.GetTree()), std::vector<std::string>{"Link"});
    EXPECT_EQ(BoxesSince(boxesBefore), std::vector<std::string>{LoadResString(61558)});
    m_backend.SetSessionsHeld(false);
    m_backend.ReleaseSessions(*m_server);
}

// The filter typed while the list is awaited, or before an import from the server, holds for
// the rows that come: the box shows it, so the list must show only what matches.
TEST_F(LateCopyTest, AFilterTypedBeforeTheListArrivesHoldsForItsRows)
{
    const struct
    {
        const char* name;
        int serverVersion; // above the local copy's 4: the server's copy is downloaded
        bool importAfterOpening;
        const char* prefix;
    } cases[] = {
        {"local copy read at the answer", 3, false, "Local"},
        {"server's copy downloaded at the opening", 5, false, "Server"},
        {"server's copy imported", 3, true, "Server"},
    };
    SignInWithFiles();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_backend.PutFile(
            kMessagesServerPath,
            Document(c.serverVersion, Node("Server Orders", "o") + Node("Server Shop", "s")));
        AnswersDlg dlg;
        XMLSerializer& document = dlg.GetSerializer();
        Open(dlg, document, Document(4, Node("Local Orders", "o") + Node("Local Shop", "s")));
        if (c.importAfterOpening) {
            ASSERT_TRUE(Settled(document));
        }
        dlg.GetFilterEdit()->setText(QStringLiteral("orders"));
        if (c.importAfterOpening) {
            ScriptedChooser chooser({std::string()});
            SetXmlImportChooser(&chooser);
            dlg.RunCommand(kCmdListImport);
            SetXmlImportChooser(nullptr);
        }
        ASSERT_TRUE(Settled(document));
        const std::string prefix = c.prefix;
        ASSERT_EQ(TopNames(dlg.GetTree()),
                  (std::vector<std::string>{prefix + " Orders", prefix + " Shop"}));
        EXPECT_FALSE(dlg.GetTree()->topLevelItem(0)->isHidden());
        EXPECT_TRUE(dlg.GetTree()->topLevelItem(1)->isHidden());
    }
}

// Aliases: kept in the window (and asked about at closing); an alias made under a name the
// server's list brings is one alias, whose pages join the listed one, and the operator is
// told which.
TEST_F(LateCopyTest, AnAliasAddedBeforeTheListArrivesIsKept)
{
    SignInWithFiles();
    m_backend.PutFile("/licence/1001/xml/alias.xml",
                      Document(2, "<alias name=\"Shop\" invite=\"1\" time=\"00:30\" view=\"3\">"
                                  "<url>https://shop.example.com/*</url></alias>"));
    Aliasesdlg dlg;
    Open(dlg, dlg.GetSerializer(), {});
    std::vector<std::pair<std::string, std::string>> typed = {
        {"Blog", "https://blog.example.com/*"}, {"Shop", "https://shop.example.com/new/*"}};
    Aliasesdlg::SetEditorRunner([&](EditAliasDlg& editor) {
        editor.GetNameEdit()->setText(QString::fromStdString(typed.front().first));
        editor.GetAddressEdit()->setText(QString::fromStdString(typed.front().second));
        editor.OnAddAddress();
        typed.erase(typed.begin());
        editor.OnOK();
        return editor.result() == IDOK;
    });
    dlg.RunCommand(kCmdListAdd);
    dlg.RunCommand(kCmdListAdd);
    ASSERT_EQ(TopNames(dlg.GetTree()), (std::vector<std::string>{"Blog", "Shop"}));
    const std::size_t boxes = m_boxes.Texts().size();

    ASSERT_TRUE(Settled(dlg.GetSerializer()));
    ASSERT_EQ(TopNames(dlg.GetTree()), (std::vector<std::string>{"Shop", "Blog"}));
    EXPECT_TRUE(dlg.IsModified());
    QTreeWidgetItem* shop = dlg.GetTree()->topLevelItem(0);
    ASSERT_EQ(shop->childCount(), 2);
    EXPECT_EQ(shop->child(0)->text(0).toStdString(), "https://shop.example.com/*");
    EXPECT_EQ(shop->child(1)->text(0).toStdString(), "https://shop.example.com/new/*");
    EXPECT_EQ(shop->text(3).toStdString(), "3") << "the listed alias keeps its rule";
    EXPECT_EQ(dlg.GetTree()->topLevelItem(1)->child(0)->text(0).toStdString(),
              "https://blog.example.com/*");
    ASSERT_EQ(m_boxes.Texts().size(), boxes + 1);
    EXPECT_EQ(m_boxes.Texts().back(), FormatResString(61478, IsolateText("Shop")));
}

// An alias made before the list arrived is in the editor when the list brings one of its
// name: the two are joined and the edited row is gone. OK neither writes into it nor passes
// for kept.
TEST_F(LateCopyTest, AnAliasInTheEditorWhenTheListJoinsItIsToldAsNotKept)
{
    SignInWithFiles();
    m_backend.PutFile("/licence/1001/xml/alias.xml",
                      Document(2, "<alias name=\"Shop\" invite=\"0\">"
                                  "<url>https://shop.example.com/*</url></alias>"));
    Aliasesdlg dlg;
    Open(dlg, dlg.GetSerializer(), {});
    Aliasesdlg::SetEditorRunner([&](EditAliasDlg& editor) {
        editor.GetNameEdit()->setText(QStringLiteral("Shop"));
        editor.GetAddressEdit()->setText(QStringLiteral("https://shop.example.com/new/*"));
        editor.OnAddAddress();
        editor.OnOK();
        return editor.result() == IDOK;
    });
    dlg.RunCommand(kCmdListAdd);
    ASSERT_EQ(TopNames(dlg.GetTree()), std::vector<std::string>{"Shop"});
    dlg.GetTree()->setCurrentItem(dlg.GetTree()->topLevelItem(0));

    // The list arrives while the editor is open.
    Aliasesdlg::SetEditorRunner([&](EditAliasDlg& editor) {
        EXPECT_TRUE(Settled(dlg.GetSerializer()));
        editor.GetAddressEdit()->setText(QStringLiteral("https://shop.example.com/edited/*"));
        editor.OnAddAddress();
        editor.OnOK();
        return editor.result() == IDOK;
    });
    dlg.RunCommand(kCmdListEdit);

    ASSERT_EQ(TopNames(dlg.GetTree()), std::vector<std::string>{"Shop"});
    QTreeWidgetItem* shop = dlg.GetTree()->topLevelItem(0);
    ASSERT_EQ(shop->childCount(), 2);
    EXPECT_EQ(shop->child(0)->text(0).toStdString(), "https://shop.example.com/*");
    EXPECT_EQ(shop->child(1)->text(0).toStdString(), "https://shop.example.com/new/*");
    ASSERT_FALSE(m_boxes.Texts().empty());
    EXPECT_NE(m_boxes.Texts().back().find("were not kept"), std::string::npos);
}

// An alias made before the list arrived is renamed in its editor while the list comes: a name
// the list brings belongs to its alias, and the renamed one would join it when read back, its
// rule lost. The alias stays as it was and the operator is told; a free name is kept.
TEST_F(LateCopyTest, AnAliasRenamedInTheEditorToANameTheListBringsIsNotKept)
{
    struct Case
    {
        const char* newName;
        std::vector<std::string> namesAfter;
        bool told;
    };
    const Case cases[] = {
        {"Shop", {"Shop", "Blog"}, true},
        {"Diary", {"Shop", "Diary"}, false},
    };
    SignInWithFiles();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.newName);
        m_backend.PutFile("/licence/1001/xml/alias.xml",
                          Document(2, "<alias name=\"Shop\" invite=\"0\">"
                                      "<url>https://shop.example.com/*</url></alias>"));
        Aliasesdlg dlg;
        Open(dlg, dlg.GetSerializer(), {});
        Aliasesdlg::SetEditorRunner([&](EditAliasDlg& editor) {
            editor.GetNameEdit()->setText(QStringLiteral("Blog"));
            editor.GetAddressEdit()->setText(QStringLiteral("https://blog.example.com/*"));
            editor.OnAddAddress();
            editor.OnOK();
            return editor.result() == IDOK;
        });
        dlg.RunCommand(kCmdListAdd);
        ASSERT_EQ(TopNames(dlg.GetTree()), std::vector<std::string>{"Blog"});
        dlg.GetTree()->setCurrentItem(dlg.GetTree()->topLevelItem(0));

        Aliasesdlg::SetEditorRunner([&](EditAliasDlg& editor) {
            EXPECT_TRUE(Settled(dlg.GetSerializer()));
            editor.GetNameEdit()->setText(QString::fromLatin1(c.newName));
            editor.OnOK();
            return editor.result() == IDOK;
        });
        const std::size_t boxes = m_boxes.Texts().size();
        dlg.RunCommand(kCmdListEdit);

        EXPECT_EQ(TopNames(dlg.GetTree()), c.namesAfter);
        const std::vector<AliasRow> rows = dlg.GetAliasRows();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].addresses, std::vector<std::string>{"https://shop.example.com/*"});
        EXPECT_EQ(rows[1].addresses, std::vector<std::string>{"https://blog.example.com/*"});
        const std::vector<std::string> texts = m_boxes.Texts();
        EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(boxes),
                                           texts.end()),
                  c.told ? std::vector<std::string>{FormatResString(61591, IsolateText("Shop"))}
                         : std::vector<std::string>{});
        Aliasesdlg::SetEditorRunner(nullptr);
    }
}

// A new alias is in its editor when the list arrives with an alias of the typed name: the
// editor could not refuse a name it did not know of. The pages join the listed alias, whose
// rule stays, and the operator is told so rather than taking the own rule for kept.
TEST_F(LateCopyTest, AnAliasAddedWhileTheListBringsItsNameIsToldAsJoined)
{
    SignInWithFiles();
    m_backend.PutFile("/licence/1001/xml/alias.xml",
                      Document(2, "<alias name=\"Shop\" invite=\"1\" time=\"00:30\" view=\"3\">"
                                  "<url>https://shop.example.com/*</url></alias>"));
    Aliasesdlg dlg;
    Open(dlg, dlg.GetSerializer(), {});
    Aliasesdlg::SetEditorRunner([&](EditAliasDlg& editor) {
        EXPECT_TRUE(Settled(dlg.GetSerializer()));
        editor.GetNameEdit()->setText(QStringLiteral("Shop"));
        editor.GetAddressEdit()->setText(QStringLiteral("https://shop.example.com/new/*"));
        editor.OnAddAddress();
        editor.GetInviteCheck()->setChecked(true);
        editor.GetPageViewEdit()->setText(QStringLiteral("9"));
        editor.OnOK();
        return editor.result() == IDOK;
    });
    dlg.RunCommand(kCmdListAdd);

    ASSERT_EQ(TopNames(dlg.GetTree()), std::vector<std::string>{"Shop"});
    QTreeWidgetItem* shop = dlg.GetTree()->topLevelItem(0);
    ASSERT_EQ(shop->childCount(), 2);
    EXPECT_EQ(shop->child(1)->text(0).toStdString(), "https://shop.example.com/new/*");
    EXPECT_EQ(shop->text(3).toStdString(), "3") << "the listed alias keeps its rule";
    ASSERT_FALSE(m_boxes.Texts().empty());
    EXPECT_EQ(m_boxes.Texts().back(), FormatResString(61478, IsolateText("Shop")));
}

// Answers every question Yes, reading the list's late answer while the question is open.
class AnswerYesAfterReading final : public MessageBoxPresenter
{
public:
    int Show(const MessageBoxRequest& request) override
    {
        texts.push_back(request.text);
        if (request.buttons != MB_YESNO)
            return IDOK;
        if (whileAsked)
            std::exchange(whileAsked, nullptr)();
        return IDYES;
    }
    std::vector<std::string> texts;
    std::function<void()> whileAsked;
};

// The aliases window opened to show "Shop" (the visitor list's "Show alias"): the operator made
// an alias before the list came and asks to remove it; the list arrives under the question and
// focuses "Shop". Yes removes what was asked about, never the alias the read selected; a row
// that the read joined into a listed one is not there to remove, and the operator is told.
TEST_F(LateCopyTest, ARemovalAskedBeforeTheListArrivesTakesOnlyTheRowsAskedAbout)
{
    struct Case
    {
        const char* made;
        std::vector<std::string> namesAfter;
        std::size_t shopAddressesAfter;
        bool told;
    };
    const Case cases[] = {
        {"Blog", {"Shop"}, 1, false},
        // Joined into the listed "Shop": its page stays there, and nothing else goes.
        {"Shop", {"Shop"}, 2, true},
    };
    SignInWithFiles();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.made);
        m_backend.PutFile("/licence/1001/xml/alias.xml",
                          Document(2, "<alias name=\"Shop\" invite=\"0\">"
                                      "<url>https://shop.example.com/*</url></alias>"));
        Aliasesdlg dlg;
        dlg.SetAliasToSelect("Shop");
        Open(dlg, dlg.GetSerializer(), {});
        Aliasesdlg::SetEditorRunner([&](EditAliasDlg& editor) {
            editor.GetNameEdit()->setText(QString::fromLatin1(c.made));
            editor.GetAddressEdit()->setText(QStringLiteral("https://made.example.com/*"));
            editor.OnAddAddress();
            editor.OnOK();
            return editor.result() == IDOK;
        });
        dlg.RunCommand(kCmdListAdd);
        ASSERT_EQ(TopNames(dlg.GetTree()), std::vector<std::string>{c.made});
        dlg.GetTree()->setCurrentItem(dlg.GetTree()->topLevelItem(0));

        AnswerYesAfterReading boxes;
        boxes.whileAsked = [&] { EXPECT_TRUE(Settled(dlg.GetSerializer())); };
        SetMessageBoxPresenter(&boxes);
        dlg.RunCommand(kCmdListRemove);
        SetMessageBoxPresenter(&m_boxes);
        EXPECT_FALSE(boxes.whileAsked) << "the question was asked";

        EXPECT_EQ(TopNames(dlg.GetTree()), c.namesAfter);
        const std::vector<AliasRow> rows = dlg.GetAliasRows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].addresses.size(), c.shopAddressesAfter);
        EXPECT_NE(LocalFile(dlg.GetSerializer()).find("shop.example.com"), std::string::npos)
            << "the listed alias is kept in the local copy";
        const bool told = std::find(boxes.texts.begin(), boxes.texts.end(), LoadResString(61634)) !=
                          boxes.texts.end();
        EXPECT_EQ(told, c.told);
        Aliasesdlg::SetEditorRunner(nullptr);
    }
}

// An import from the server chosen before ends while the removal of a canned response is asked:
// the whole list is read over. A response the server's copy brings back as it was shown is the
// one asked about and goes, the others stay; one that came back changed is not removed, and
// the operator is told. Of responses shown alike, the one at the asked one's turn goes; when
// the copy brings another number of them, which one was asked about is unknown: none goes.
TEST_F(LateCopyTest, ARemovalAskedWhileTheServersCopyIsReadTakesTheRowsBroughtBackUnchanged)
{
    struct Case
    {
        const char* name;
        std::string shown;
        int selected;
        std::string serverCopy;
        std::vector<std::string> namesAfter;
        std::vector<std::string> textsAfter;
        bool told;
    };
    const std::string helloBye = Node("Hello", "hi") + Node("Bye", "ciao");
    const Case cases[] = {
        {"unchanged",
         helloBye,
         0,
         Node("Hello", "hi") + Node("Bye", "ciao") + Node("New", "n"),
         {"Bye", "New"},
         {"ciao", "n"},
         false},
        {"changed",
         helloBye,
         0,
         Node("Hello", "hi there") + Node("Bye", "ciao"),
         {"Hello", "Bye"},
         {"hi there", "ciao"},
         true},
        {"the second of two alike",
         helloBye + Node("Hello", "hi"),
         2,
         helloBye + Node("Hello", "hi"),
         {"Hello", "Bye"},
         {"hi", "ciao"},
         false},
        {"one of two alike changed",
         Node("Hello", "hi") + Node("Hello", "hi"),
         1,
         Node("Hello", "hi") + Node("Hello", "hi there"),
         {"Hello", "Hello"},
         {"hi", "hi there"},
         true},
    };
    SignInWithFiles();
    const std::string serverPath = kMessagesServerPath;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_backend.PutFile(serverPath, Document(5, c.shown));
        AnswersDlg dlg;
        XMLSerializer& document = dlg.GetSerializer();
        Open(dlg, document, {});
        ASSERT_TRUE(Settled(document));
        ASSERT_GT(dlg.GetTree()->topLevelItemCount(), c.selected);
        m_backend.PutFile(serverPath, Document(6, c.serverCopy));
        m_backend.SetHeld(serverPath);
        ScriptedChooser chooser({std::string()});
        SetXmlImportChooser(&chooser);
        dlg.RunCommand(kCmdListImport);
        SetXmlImportChooser(nullptr);
        ASSERT_TRUE(WaitUntil([&] { return m_backend.GetHeldCount() == 1; }));
        dlg.GetTree()->setCurrentItem(dlg.GetTree()->topLevelItem(c.selected));

        AnswerYesAfterReading boxes;
        boxes.whileAsked = [&] {
            m_backend.ReleaseHeld(*m_server);
            EXPECT_TRUE(Settled(document));
        };
        SetMessageBoxPresenter(&boxes);
        dlg.RunCommand(kCmdListRemove);
        SetMessageBoxPresenter(&m_boxes);
        EXPECT_FALSE(boxes.whileAsked) << "the question was asked";

        EXPECT_EQ(TopNames(dlg.GetTree()), c.namesAfter);
        std::vector<std::string> texts;
        for (int i = 0; i < dlg.GetTree()->topLevelItemCount(); ++i)
            texts.push_back(dlg.GetTree()->topLevelItem(i)->text(1).toStdString());
        EXPECT_EQ(texts, c.textsAfter);
        const bool told = std::find(boxes.texts.begin(), boxes.texts.end(), LoadResString(61634)) !=
                          boxes.texts.end();
        EXPECT_EQ(told, c.told);
    }
}

// "Add alias" for a visitor's page opens the alias's editor once the document is read. The
// visitor list that handed the page over can go while that editor is open: the aliases
// window and the editor go with it, and the document's read that opened them is over by then.
TEST_F(LateCopyTest, AnAliasEditorWhoseVisitorListGoesEndsAsCancelled)
{
    m_backend.PutFile("/licence/1001/xml/alias.xml",
                      Document(3, "<alias name=\"Shop\" invite=\"0\">"
                                  "<url>https://shop.example.com/*</url></alias>"));
    SignInWithFiles();
    {
        AliasesSerializer local;
        std::filesystem::remove(local.GetLocalPath());
    }
    // The server's answers reach the windows' loops as in the program.
    platform::ui::MessagePump pump;
    QPointer<QWidget> owner = new QWidget;
    owner->show();
    std::vector<std::string> handedOver;
    bool readOver = false;
    // Watches for the editor; a guard ends a window that never shows one.
    int ticks = 0;
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* editor = qobject_cast<EditAliasDlg*>(modal);
        if (!editor && ++ticks * 5 < static_cast<int>(test::kGuardMs))
            return;
        timer->stop();
        timer->deleteLater();
        if (!editor) {
            ADD_FAILURE() << "no editor opened";
            if (modal)
                modal->close();
            return;
        }
        handedOver = editor->addresses;
        // Nothing of the document's answer runs any more once the window is gone.
        auto* list = qobject_cast<Aliasesdlg*>(editor->parentWidget());
        readOver = list && list->GetSerializer().GetPendingHandlers().empty();
        delete owner.data();
    });
    timer->start(5);
    AddAliasForUrl(owner.data(), "https://shop.example.com/orders/4711");
    EXPECT_TRUE(owner.isNull());
    EXPECT_EQ(handedOver, std::vector<std::string>{"https://shop.example.com/orders/4711"});
    EXPECT_TRUE(readOver);
}

} // namespace
} // namespace vexlo
