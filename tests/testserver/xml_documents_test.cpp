// Server-kept XML documents against the test server: the version question, the download of
// a newer copy, the upload with the version raised, and url.xml's rows written and read.

#include "core/program_folders.h"
#include "core/texts.h"
#include "core/xml_serializer.h"
#include "server/partial_files.h"
#include "tests/support/hostile_texts.h"
#include "tests/testserver/sign_in_fixture.h"
#include "testserver/file_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {
namespace {

using testserver::FileBackend;
using testserver::TestServer;

[[maybe_unused]] const bool g_xdgHome = vexlo::test::UseXdgHomeForWholeRun();

// The predefined-URL window's rows, in memory.
class TreeOwner final : public UrlsOwner
{
public:
    void RemoveAllRows() override { rows.clear(); }
    Row AddFolderRow(const std::string& title, const std::string& content, Row parent) override
    {
        std::vector<XmlTreeRow>& into = parent ? static_cast<XmlTreeRow*>(parent)->children : rows;
        into.push_back({title, content, true, {}});
        return &into.back();
    }
    void AddUrlRow(const std::string& url, const std::string& title, Row parent) override
    {
        std::vector<XmlTreeRow>& into = parent ? static_cast<XmlTreeRow*>(parent)->children : rows;
        into.push_back({title, url, false, {}});
    }
    std::vector<XmlTreeRow> GetRows() const override { return rows; }

    // Folder rows keep pointers into their parent's vector: reserve so that adding siblings
    // does not move rows a later call still points at.
    TreeOwner() { rows.reserve(256); }

    std::vector<XmlTreeRow> rows;
};

bool SameRows(const std::vector<XmlTreeRow>& a, const std::vector<XmlTreeRow>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].title != b[i].title || a[i].content != b[i].content ||
            a[i].folder != b[i].folder || !SameRows(a[i].children, b[i].children))
            return false;
    }
    return true;
}

std::string Document(int version, const std::string& items = "")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root version=\"" +
           std::to_string(version) + "\">" + items + "</root>\n";
}

std::string Link(const std::string& title, const std::string& url)
{
    return "<node type=\"4\"><title><![CDATA[" + title + "]]></title><content><![CDATA[" + url +
           "]]></content></node>";
}

class XmlDocumentsTest : public test::SignInFixture
{
protected:
    void SignInWithFiles()
    {
        StartServer([&](TestServer& server) {
            server.Always(testserver::LoginRule());
            m_backend.Install(server);
        });
        UseProfile();
        ASSERT_TRUE(SignIn(&m_plugin));
    }

    // The answers to every pending request of the serializer have arrived.
    bool Settled(const XMLSerializer& serializer)
    {
        return WaitUntil([&] {
            return serializer.GetPendingHandlers().empty() && m_plugin->GetTransferCount() == 0;
        });
    }

    static std::string ServerPath() { return "/licence/1001/xml/url.xml"; }

    FileBackend m_backend;
    ZentravoPlugin* m_plugin = nullptr;
};

struct VersionCase
{
    const char* name;
    int local;  // -1: no local file
    int server; // 0: none on the server
    bool downloads;
};

void PrintTo(const VersionCase& c, std::ostream* out)
{
    *out << c.name << " local " << c.local << ", server " << c.server;
}

class VersionTest : public XmlDocumentsTest, public ::testing::WithParamInterface<VersionCase>
{
};

TEST_P(VersionTest, ReadsTheNewerCopy)
{
    const VersionCase& c = GetParam();
    if (c.server != 0)
        m_backend.PutFile(ServerPath(), Document(c.server, Link("server", "https://s")));
    SignInWithFiles();
    TreeOwner owner;
    UrlsSerializer urls(&owner);
    std::filesystem::remove(urls.GetLocalPath());
    if (c.local >= 0) {
        ASSERT_TRUE(
            WriteUtf8File(urls.GetLocalPath(), Document(c.local, Link("local", "https://l"))));
    }

    ASSERT_TRUE(urls.Load());
    ASSERT_TRUE(Settled(urls));
    const std::vector<std::string> requests = m_backend.GetRequests();
    const bool downloaded =
        std::find(requests.begin(), requests.end(), "get " + ServerPath()) != requests.end();
    EXPECT_EQ(downloaded, c.downloads);
    EXPECT_EQ(requests.front(), "version " + ServerPath());
    ASSERT_EQ(owner.rows.size(), c.downloads || c.local >= 0 ? 1u : 0u);
    if (!owner.rows.empty()) {
        EXPECT_EQ(owner.rows[0].title, c.downloads ? "server" : "local");
    }
    EXPECT_EQ(urls.GetVersion(), c.downloads ? c.server : std::max(c.local, 0));
}

INSTANTIATE_TEST_SUITE_P(Cases, VersionTest,
                         ::testing::Values(VersionCase{"Same", 3, 3, false},
                                           VersionCase{"ServerNewer", 3, 4, true},
                                           VersionCase{"LocalNewer", 5, 4, false},
                                           VersionCase{"NoLocalFile", -1, 1, true},
                                           VersionCase{"NeitherHasOne", -1, 0, false}),
                         [](const ::testing::TestParamInfo<VersionCase>& info) {
                             return info.param.name;
                         });

// The server's newer copy lands in a file of its own beside the local one. While it is on its
// way the file is on the list a killed run leaves for the next start to remove; once it is
// placed or dropped it is not (the next start must not take a later run's file for it).
TEST_F(XmlDocumentsTest, AServerCopyOnItsWayIsListedForTheNextStartUntilItEnds)
{
    const auto listedCopies = [](const std::string& localPath) {
        std::ifstream list(GetPartialFilesListPath());
        std::vector<std::string> copies;
        for (std::string line; std::getline(list, line);)
            // The transfer's own ".part-" file of the copy is listed beside it.
            if (line.starts_with(localPath + ".download-") && line.size() == localPath.size() + 16)
                copies.push_back(line);
        return copies;
    };
    SignInWithFiles();
    for (const bool arrives : {true, false}) {
        SCOPED_TRACE(arrives ? "placed" : "dropped");
        m_backend.PutFile(ServerPath(), Document(7, Link("server", "https://s")));
        TreeOwner owner;
        UrlsSerializer urls(&owner);
        ASSERT_TRUE(WriteUtf8File(urls.GetLocalPath(), Document(1, Link("local", "https://l"))));
        m_backend.SetHeld(ServerPath());
        ASSERT_TRUE(urls.Load());
        ASSERT_TRUE(WaitUntil([&] { return m_backend.GetHeldCount() == 1; }));
        const std::vector<std::string> listed = listedCopies(urls.GetLocalPath());
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_TRUE(std::filesystem::exists(listed[0]));

        if (arrives)
            m_backend.ReleaseHeld(*m_server);
        else
            m_backend.CutHeld(*m_server);
        ASSERT_TRUE(Settled(urls));
        EXPECT_FALSE(std::filesystem::exists(listed[0]));
        EXPECT_TRUE(listedCopies(urls.GetLocalPath()).empty());
        EXPECT_EQ(urls.GetVersion(), arrives ? 7 : 1);
        m_backend.StopHolding();
    }
}

// A local copy without a version (a file imported as it was) is older than any published
// one, whatever its titles say.
TEST_F(XmlDocumentsTest, TheWordVersionInALocalTitleDoesNotHideTheServersCopy)
{
    m_backend.PutFile(ServerPath(), Document(2, Link("server", "https://s")));
    SignInWithFiles();
    TreeOwner owner;
    UrlsSerializer urls(&owner);
    ASSERT_TRUE(
        WriteUtf8File(urls.GetLocalPath(), "<root>" + Link("new version", "https://l") +
                                               "<node type=\"7\"><title>x</title></node></root>"));

    ASSERT_TRUE(urls.Load());
    ASSERT_TRUE(Settled(urls));
    ASSERT_EQ(owner.rows.size(), 1u);
    EXPECT_EQ(owner.rows[0].title, "server");
    EXPECT_EQ(urls.GetVersion(), 2);
}

TEST_F(XmlDocumentsTest, AnUploadRoundTripsEscapesAndEmptyFolders)
{
    SignInWithFiles();
    TreeOwner owner;
    owner.rows = {
        {"Shop & <Sale> ^ - x\r\ny",
         "",
         true,
         {{"Offers", "https://shop.example/a-b?x=1&y=2", false, {}},
          {"Empty inside", "", true, {}}}},
        {"Empty folder", "", true, {}},
        {"Top link", "https://example.com/", false, {}},
    };
    const std::vector<XmlTreeRow> written = owner.rows;
    UrlsSerializer urls(&owner);
    const std::vector<std::string> boxesBefore = m_boxes.Texts();
    ASSERT_TRUE(urls.Upload());
    EXPECT_EQ(urls.GetVersion(), 1);
    ASSERT_TRUE(Settled(urls));
    ASSERT_TRUE(WaitUntil([&] { return m_boxes.Texts().size() > boxesBefore.size(); }));
    EXPECT_EQ(m_boxes.Texts().back(), "Data exported successfully.");

    // The server keeps it in the account's folder, at version 1; another operator reads it.
    const std::optional<std::string> stored = m_backend.GetFile(ServerPath());
    ASSERT_TRUE(stored);
    int version = 0;
    ScanXmlVersion(*stored, version);
    EXPECT_EQ(version, 1);
    std::filesystem::remove(urls.GetLocalPath());
    TreeOwner other;
    UrlsSerializer theirs(&other);
    ASSERT_TRUE(theirs.Load());
    ASSERT_TRUE(Settled(theirs));
    EXPECT_TRUE(SameRows(other.rows, written));
    // Every folder travels as type "0", so an empty one comes back as a folder.
    const std::size_t empty = stored->find("Empty folder");
    ASSERT_NE(empty, std::string::npos);
    EXPECT_EQ(stored->substr(stored->rfind("<node type=", empty), 15), "<node type=\"0\">")
        << *stored;
}

TEST_F(XmlDocumentsTest, AFailedUploadLowersTheVersionInTheLocalFile)
{
    m_backend.SetRefuseUploads(true);
    SignInWithFiles();
    TreeOwner owner;
    owner.rows = {{"Link", "https://a", false, {}}};
    UrlsSerializer urls(&owner);
    ASSERT_TRUE(WriteUtf8File(urls.GetLocalPath(), Document(5)));
    urls.LoadLocalFile();
    owner.rows = {{"Link", "https://a", false, {}}};
    ASSERT_EQ(urls.GetVersion(), 5);

    ASSERT_TRUE(urls.Upload());
    ASSERT_TRUE(Settled(urls));
    EXPECT_EQ(urls.GetVersion(), 5);
    std::string text;
    ASSERT_TRUE(ReadUtf8File(urls.GetLocalPath(), text));
    int version = 0;
    ScanXmlVersion(text, version);
    EXPECT_EQ(version, 5);
    ASSERT_TRUE(WaitUntil([&] { return !m_boxes.Texts().empty(); }));
    EXPECT_EQ(m_boxes.Texts().back(), "Failed to export items to server.");

    // Without the link the upload cannot start: the same.
    DisconnectServer();
    EXPECT_FALSE(urls.Upload());
    EXPECT_EQ(urls.GetVersion(), 5);
    ASSERT_TRUE(ReadUtf8File(urls.GetLocalPath(), text));
    version = 0;
    ScanXmlVersion(text, version);
    EXPECT_EQ(version, 5);
    EXPECT_TRUE(urls.GetPendingHandlers().empty());
}

// A list window around the document.
class ShownList final : public XmlLoadListener
{
public:
    void BeforeLoadRead() override {}
    void AfterLoadRead() override {}
};

// The link ends while the opening's version question is out: no answer can come, and the
// list shows the local copy at once instead of staying empty; a list in a window tells the
// operator why, the main window's own aliases (no window) stay quiet.
TEST_F(XmlDocumentsTest, ALinkLostBeforeTheVersionAnswerShowsTheLocalCopy)
{
    m_backend.PutFile(ServerPath(), Document(4, Link("server", "https://s")));
    SignInWithFiles();
    for (const bool inWindow : {true, false}) {
        SCOPED_TRACE(inWindow ? "in a window" : "no window");
        ASSERT_TRUE(WaitUntil([] { return GetSessionContext().signedIn; }));
        m_server->Expect(testserver::When("VAZO0028C")
                             .Then([](TestServer& server, const testserver::Received& command) {
                                 server.Drop(command.connection);
                             }));
        TreeOwner owner;
        UrlsSerializer urls(&owner);
        ShownList window;
        if (inWindow)
            urls.SetLoadListener(&window);
        ASSERT_TRUE(WriteUtf8File(urls.GetLocalPath(), Document(3, Link("local", "https://l"))));
        bool signedInAtBox = true;
        int lastEventAtBox = 0;
        m_boxes.whileOpen = [&] {
            signedInAtBox = GetSessionContext().signedIn;
            lastEventAtBox = m_events.empty() ? 0 : m_events.back();
        };
        const std::size_t boxesBefore = m_boxes.Texts().size();

        ASSERT_TRUE(urls.Load());
        ASSERT_TRUE(WaitUntil([&] { return !urls.IsLoadAwaited(); }));
        EXPECT_TRUE(urls.GetPendingHandlers().empty());
        ASSERT_EQ(owner.rows.size(), 1u);
        EXPECT_EQ(owner.rows[0].title, "local");
        EXPECT_EQ(urls.GetVersion(), 3);
        const std::vector<std::string> boxes = m_boxes.Texts();
        if (inWindow) {
            ASSERT_EQ(boxes.size(), boxesBefore + 1);
            EXPECT_EQ(boxes.back(), LoadResString(61558));
            // Told while the link was down, not when it came back; the program heard of the
            // drop first (its status and reconnection do not wait for the box's OK).
            EXPECT_FALSE(signedInAtBox);
            EXPECT_EQ(lastEventAtBox, 3);
        } else {
            EXPECT_EQ(boxes.size(), boxesBefore);
        }
        m_boxes.whileOpen = nullptr;
    }
}

TEST_F(XmlDocumentsTest, AFailedSaveUploadsNothing)
{
    SignInWithFiles();
    TreeOwner owner;
    UrlsSerializer urls(&owner);
    // A folder where the file should be: the write fails.
    std::filesystem::remove(urls.GetLocalPath());
    std::filesystem::create_directories(urls.GetLocalPath());
    EXPECT_FALSE(urls.Save());
    EXPECT_FALSE(urls.Upload());
    EXPECT_EQ(urls.GetVersion(), 0);
    platform::PumpMessages();
    EXPECT_EQ(m_backend.GetRequests(), std::vector<std::string>{});
    std::filesystem::remove(urls.GetLocalPath());
}

// Local copies a crash, a full disk or another program left behind: each is read as far as it
// goes, but never taken for a current copy, and never written over.
struct DamageCase
{
    const char* name;
    std::string (*damage)(const std::string& whole);
};

void PrintTo(const DamageCase& c, std::ostream* out)
{
    *out << c.name;
}

const DamageCase kDamageCases[] = {
    // A write cut off in the second row: the root's version is still there.
    {"CutShort",
     [](const std::string& whole) { return whole.substr(0, whole.rfind("https://b")); }},
    // The blocks after the first row came back as zeros.
    {"NulTail",
     [](const std::string& whole) {
         std::string damaged = whole;
         const std::size_t from = damaged.find("<node", damaged.find("</node>"));
         std::fill(damaged.begin() + static_cast<std::ptrdiff_t>(from), damaged.end(), '\0');
         return damaged;
     }},
    {"AllNul", [](const std::string& whole) { return std::string(whole.size(), '\0'); }},
    // Not a list at all: no version to compare, nothing the list reads.
    {"OtherProgramsFile",
     [](const std::string&) {
         return std::string("<?xml version=\"1.0\"?>\n<settings version=\"9\"><window x=\"1\"/>"
                            "</settings>\n");
     }},
    {"InvalidUtf8Cut",
     [](const std::string& whole) {
         return whole.substr(0, whole.find("https://b")) + "\xC3\x28\xFF\xFE";
     }},
};

std::string ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class DamagedLocalCopyTest : public XmlDocumentsTest,
                             public ::testing::WithParamInterface<DamageCase>
{
protected:
    // Writes the damaged local copy of a version-3 list of two links; its bytes.
    std::string WriteDamagedCopy(const std::string& path)
    {
        const std::string damaged =
            GetParam().damage(Document(3, Link("a", "https://a") + Link("b", "https://b")));
        std::filesystem::remove(path);
        std::ofstream(path, std::ios::binary) << damaged;
        return damaged;
    }
};

// The server holds the same version, whole: its copy is fetched rather than the damaged one
// shown (whose next change would be published over every colleague's list), and the damaged
// file is kept aside as it was.
TEST_P(DamagedLocalCopyTest, TheServersWholeCopyIsFetchedAndTheDamagedOneKept)
{
    m_backend.PutFile(ServerPath(),
                      Document(3, Link("server", "https://s") + Link("second", "https://t")));
    SignInWithFiles();
    TreeOwner owner;
    UrlsSerializer urls(&owner);
    std::filesystem::remove(urls.GetLocalPath() + ".damaged1");
    const std::string damaged = WriteDamagedCopy(urls.GetLocalPath());

    ASSERT_TRUE(urls.Load());
    ASSERT_TRUE(Settled(urls));
    ASSERT_EQ(owner.rows.size(), 2u);
    EXPECT_EQ(owner.rows[0].title, "server");
    EXPECT_EQ(owner.rows[1].title, "second");
    EXPECT_EQ(urls.GetVersion(), 3);
    EXPECT_EQ(ReadBytes(urls.GetLocalPath() + ".damaged1"), damaged);
    std::filesystem::remove(urls.GetLocalPath() + ".damaged1");
}

// Without a server copy the list shows what it could read; a save then writes a new file and
// leaves the damaged one where it was kept.
TEST_P(DamagedLocalCopyTest, WithoutAServerCopyASaveLeavesTheDamagedFile)
{
    SignInWithFiles();
    TreeOwner owner;
    UrlsSerializer urls(&owner);
    std::filesystem::remove(urls.GetLocalPath() + ".damaged1");
    std::filesystem::remove(urls.GetLocalPath() + ".damaged2");
    // A file kept from an earlier start keeps its name.
    std::ofstream(urls.GetLocalPath() + ".damaged1") << "earlier";
    const std::string damaged = WriteDamagedCopy(urls.GetLocalPath());

    ASSERT_TRUE(urls.Load());
    ASSERT_TRUE(Settled(urls));
    ASSERT_TRUE(urls.Save());
    EXPECT_EQ(ReadBytes(urls.GetLocalPath() + ".damaged1"), "earlier");
    EXPECT_EQ(ReadBytes(urls.GetLocalPath() + ".damaged2"), damaged);
    std::filesystem::remove(urls.GetLocalPath() + ".damaged1");
    std::filesystem::remove(urls.GetLocalPath() + ".damaged2");
}

// The server's copy does not come (the link fails under it): the list shows what could be read
// of the damaged one, and the operator's changes to it are saved. That file still counts as no
// copy: the next opening fetches the server's, and the rows the damage cut off come back.
TEST_P(DamagedLocalCopyTest, ADamagedCopyShownWhileTheServersFailsIsNotTakenForCurrentLater)
{
    m_backend.PutFile(ServerPath(),
                      Document(3, Link("server", "https://s") + Link("second", "https://t")));
    SignInWithFiles();
    std::string localPath;
    {
        TreeOwner owner;
        UrlsSerializer urls(&owner);
        localPath = urls.GetLocalPath();
        std::filesystem::remove(localPath + ".damaged1");
        WriteDamagedCopy(localPath);
        m_backend.SetHeld(ServerPath());
        ASSERT_TRUE(urls.Load());
        ASSERT_TRUE(WaitUntil([&] { return m_backend.GetHeldCount() == 1; }));
        m_backend.CutHeld(*m_server);
        ASSERT_TRUE(Settled(urls));
        m_backend.StopHolding();
        owner.rows.push_back({"added", "https://n", false, {}});
        ASSERT_TRUE(urls.Save());
    }
    TreeOwner owner;
    UrlsSerializer urls(&owner);
    ASSERT_TRUE(urls.Load());
    ASSERT_TRUE(Settled(urls));
    ASSERT_EQ(owner.rows.size(), 2u);
    EXPECT_EQ(owner.rows[0].title, "server");
    EXPECT_EQ(owner.rows[1].title, "second");
    EXPECT_EQ(urls.GetVersion(), 3);
    std::filesystem::remove(localPath + ".damaged1");
}

// The list shows what could be read of a damaged copy: published, those rows would take the
// place of the server's whole list (every colleague's copy with it). Where the server's copy
// did not come that is refused; where the server has none there is nothing to lose.
TEST_P(DamagedLocalCopyTest, OnlyTheReadableRowsOfADamagedCopyAreNotPublishedOverTheServers)
{
    const std::string whole =
        Document(3, Link("server", "https://s") + Link("second", "https://t"));
    const struct
    {
        const char* name;
        bool serverHasCopy;
        bool published;
    } cases[] = {
        // First: the server keeps the file the other case puts there.
        {"no server copy", false, true},
        {"server copy not fetched", true, false},
    };
    SignInWithFiles();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_backend.StopHolding();
        if (c.serverHasCopy)
            m_backend.PutFile(ServerPath(), whole);
        TreeOwner owner;
        UrlsSerializer urls(&owner);
        const std::string localPath = urls.GetLocalPath();
        std::filesystem::remove(localPath + ".damaged1");
        WriteDamagedCopy(localPath);
        if (c.serverHasCopy)
            m_backend.SetHeld(ServerPath());
        ASSERT_TRUE(urls.Load());
        if (c.serverHasCopy) {
            ASSERT_TRUE(WaitUntil([&] { return m_backend.GetHeldCount() == 1; }));
            m_backend.CutHeld(*m_server);
        }
        ASSERT_TRUE(Settled(urls));
        m_backend.StopHolding();
        owner.rows.push_back({"added", "https://n", false, {}});
        EXPECT_EQ(urls.HoldsDamagedCopyOnly(), !c.published);
        EXPECT_EQ(urls.Upload(), c.published);
        ASSERT_TRUE(Settled(urls));
        const std::optional<std::string> onServer = m_backend.GetFile(ServerPath());
        if (c.published) {
            ASSERT_TRUE(onServer.has_value());
            EXPECT_NE(onServer->find("https://n"), std::string::npos);
        } else {
            EXPECT_EQ(onServer, whole);
        }
        std::filesystem::remove(localPath + ".damaged1");
        std::filesystem::remove(localPath);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedLocalCopyTest, ::testing::ValuesIn(kDamageCases),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                             return info.param.name;
                         });

// The server's own copy is the damaged one: each opening fetches it again and finds it
// damaged again. It is kept aside once, not once more at every opening until the folder
// holds a thousand copies of the same file.
TEST_F(XmlDocumentsTest, ADamagedServerCopyIsKeptAsideOnce)
{
    SignInWithFiles();
    const std::string whole = Document(5, Link("a", "https://a") + Link("b", "https://b"));
    for (const DamageCase& c : kDamageCases) {
        // Zeros only carry no version the server could name: that copy is never fetched.
        if (std::string_view(c.name) == "AllNul")
            continue;
        SCOPED_TRACE(c.name);
        const std::string damaged = c.damage(whole);
        m_backend.PutFile(ServerPath(), damaged);
        std::string localPath;
        for (int opening = 0; opening < 3; ++opening) {
            SCOPED_TRACE(opening);
            TreeOwner owner;
            UrlsSerializer urls(&owner);
            localPath = urls.GetLocalPath();
            if (opening == 0) {
                for (const char* suffix : {".damaged1", ".damaged2", ".damaged3"})
                    std::filesystem::remove(localPath + suffix);
                std::filesystem::remove(localPath);
                std::ofstream(localPath, std::ios::binary) << Document(2, Link("old", "https://o"));
            }
            ASSERT_TRUE(urls.Load());
            ASSERT_TRUE(Settled(urls));
        }
        EXPECT_EQ(ReadBytes(localPath + ".damaged1"), damaged);
        EXPECT_FALSE(std::filesystem::exists(localPath + ".damaged2"));
        // A different damaged file still gets a name of its own.
        const std::string other = damaged + "<node";
        std::filesystem::remove(localPath);
        std::ofstream(localPath, std::ios::binary) << other;
        TreeOwner owner;
        UrlsSerializer urls(&owner);
        ASSERT_TRUE(urls.Load());
        ASSERT_TRUE(Settled(urls));
        EXPECT_EQ(ReadBytes(localPath + ".damaged1"), damaged);
        EXPECT_EQ(ReadBytes(localPath + ".damaged2"), other);
        for (const char* suffix : {".damaged1", ".damaged2", ".damaged3"})
            std::filesystem::remove(localPath + suffix);
        std::filesystem::remove(localPath);
    }
}

// Copies that are whole stay where they are, blanks-only and empty ones included.
TEST_F(XmlDocumentsTest, AWholeOrEmptyLocalCopyIsNotSetAside)
{
    SignInWithFiles();
    for (const std::string& text :
         {Document(2, Link("a", "https://a")), Document(0), std::string(), std::string(" \r\n")}) {
        TreeOwner owner;
        UrlsSerializer urls(&owner);
        std::filesystem::remove(urls.GetLocalPath() + ".damaged1");
        std::filesystem::remove(urls.GetLocalPath());
        std::ofstream(urls.GetLocalPath(), std::ios::binary) << text;
        ASSERT_TRUE(urls.Load());
        ASSERT_TRUE(Settled(urls));
        EXPECT_FALSE(std::filesystem::exists(urls.GetLocalPath() + ".damaged1")) << text;
    }
}

TEST_F(XmlDocumentsTest, DeepNestingIsCutAt64Levels)
{
    TreeOwner owner;
    UrlsSerializer urls(&owner);
    std::string items;
    for (int i = 0; i < 100000; ++i)
        items += "<node type=\"0\"><title>t</title>";
    for (int i = 0; i < 100000; ++i)
        items += "</node>";
    urls.Parse(Document(2, items));
    int depth = 0;
    for (const std::vector<XmlTreeRow>* level = &owner.rows; !level->empty();
         level = &level->front().children)
        ++depth;
    EXPECT_EQ(depth, UrlsSerializer::kMaxDepth);
    EXPECT_EQ(urls.GetVersion(), 2);
}

TEST(XmlFilesTest, ScanXmlVersionTakesTheRootsAttribute)
{
    const struct
    {
        const char* text;
        int expected;
    } cases[] = {
        {"<?xml version=\"1.0\"?><root version=\"12\">", 12},
        {"<root\n\tversion=\"7\"/>", 7},
        {"<other version=\"3\"/>", -1},
        {"<root version=\"x\">", -1},
        {"<root version=\"9", -1},
        // A root without the attribute: the text of its items is no version.
        {"<root><node type=\"4\"><title>new version</title></node><node type=\"7\"/></root>", -1},
        {"<root>version=\"4\"</root>", -1},
        {"<rootless version=\"3\"/><root version=\"8\">", 8},
        {"<root subversion=\"2\" version=\"5\">", 5},
        {"<root version = '6'>", 6},
    };
    for (const auto& c : cases) {
        int version = -1;
        ScanXmlVersion(c.text, version);
        EXPECT_EQ(version, c.expected) << c.text;
    }
}

// What the operator keeps in a list comes back as it was: a literal "%5E;" (the old form of
// "^") too, in a title, a link and a folder's text, whatever surrounds it.
TEST(XmlFilesTest, TextsComeBackAsTheyWereWritten)
{
    std::vector<std::string> texts = {
        "%5E;",
        "https://shop.example/?q=a%5E;b&r=%5E",
        "100%5E;%5E;^ &#94; &#37;5E; %25",
        "^-^ <BR> &amp; &lt;",
        // A section that ends early, blanks at either end, characters XML itself may not
        // carry, and one outside the 16-bit range: one such title must not cost the list.
        "a]]>b]]",
        "  both ends  ",
        "bell\x01 escape\x1B delete\x7F",
        "smile \xF0\x9F\x98\x80",
    };
    // The list format carries line ends as CR LF and no NUL: those rows are left to the
    // tests of the line escape.
    for (const test::HostileText& row : test::HostileTexts()) {
        if (row.validUtf8 && row.singleLine && row.text.find('\0') == std::string::npos)
            texts.push_back(row.text);
    }
    texts.push_back("a\r\nb");
    for (const std::string& text : texts) {
        TreeOwner owner;
        owner.rows = {{text, text, false, {}}, {text, text, true, {}}};
        const std::vector<XmlTreeRow> written = owner.rows;
        UrlsSerializer urls(&owner);
        TreeOwner read;
        UrlsSerializer again(&read);
        again.Parse(urls.Write());
        EXPECT_TRUE(SameRows(read.rows, written)) << text.substr(0, 60);
    }
}

TEST(XmlFilesTest, ReadingNodesFollowsTheTypes)
{
    TreeOwner owner;
    UrlsSerializer urls(&owner);
    urls.Parse(Document(1, "<node type=\"1\"><title>F1</title>" + Link("in", "https://i") +
                               "</node><node type=\"2\"><title>F2</title></node>"
                               "<node type=\"7\"><title>L7</title><content>https://7</content>" +
                               Link("beside", "https://b") + "</node>"));
    // A link with nodes inside puts them at its own level.
    const std::vector<XmlTreeRow> expected = {
        {"F1", "", true, {{"in", "https://i", false, {}}}},
        {"F2", "", true, {}},
        {"L7", "https://7", false, {}},
        {"beside", "https://b", false, {}},
    };
    EXPECT_TRUE(SameRows(owner.rows, expected));
    // Not a document: an empty list at version 0.
    urls.Parse("no xml here");
    EXPECT_TRUE(owner.rows.empty());
    EXPECT_EQ(urls.GetVersion(), 0);
}

} // namespace
} // namespace vexlo
