// The canned responses' document (mesg.xml) against the test server: the tree format read
// and written, the import choices, and the version a publication takes.

#include "core/program_folders.h"
#include "core/xml_serializer.h"
#include "tests/support/operator_locale.h"
#include "tests/testserver/sign_in_fixture.h"
#include "testserver/file_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace vexlo {
namespace {

using testserver::FileBackend;
using testserver::TestServer;

// Runs the canned responses' serializer in two ways. The format tests need no server: they parse
// or write text through a row list in memory and compare the trees. The document tests sign in,
// put mesg.xml on a test server and follow the version number through loading, importing and
// uploading, in the serializer, in the local file and on the server. Transfers finish after the
// call that starts them, so these tests wait for them to settle before checking the outcome.
[[maybe_unused]] const bool g_xdgHome = vexlo::test::UseXdgHomeForWholeRun();

// The canned-response window's rows, in memory.
class AnswersRows final : public AnswersOwner
{
public:
    // Group handles are plain pointers into these vectors, and a vector that grows past its
    // capacity moves its elements. Room for 256 rows keeps the handles valid while a list holds no
    // more than that.
    AnswersRows() { rows.reserve(256); }

    // Clearing keeps the vector's capacity, so a list that is filled again still gives stable
    // handles. Handles from before the call are dead.
    void RemoveAllRows() override { rows.clear(); }
    Row AddGroupRow(const std::string& name, const std::string& text, Row parent) override
    {
        std::vector<XmlTreeRow>& into = Into(parent);
        into.reserve(256);
        into.push_back({name, text, true, {}});
        // Reserved here and not at the first child, because AddResponseRow pushes without
        // reserving and must not move groups already in the same list.
        into.back().children.reserve(256);
        return &into.back();
    }
    void AddResponseRow(Row parent, const std::string& name, const std::string& text) override
    {
        Into(parent).push_back({name, text, false, {}});
    }
    std::vector<XmlTreeRow> GetRows() const override { return rows; }

    std::vector<XmlTreeRow> rows;

private:
    // A null parent means the top level. Any other handle must be one that AddGroupRow returned,
    // since it is cast back unchecked.
    std::vector<XmlTreeRow>& Into(Row parent)
    {
        return parent ? static_cast<XmlTreeRow*>(parent)->children : rows;
    }
};

// Compares the trees recursively, and the order of siblings counts. The size check comes first so
// that b[i] stays in range.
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

// The items go in as they are, so the caller must pass finished, escaped XML.
std::string Document(int version, const std::string& items = "")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root version=\"" +
           std::to_string(version) + "\">" + items + "</root>\n";
}

// The import window's answer, scripted.
class ScriptedChooser final : public XmlImportChooser
{
public:
    // The file name is set even when the answer is a refusal. An accepted choice with an empty
    // name asks for the server's copy, as ImportChoices shows.
    bool ChooseImport(void*, std::string& fileName) override
    {
        ++asked;
        fileName = file;
        return answer;
    }
    bool ChooseExport(void*, std::string& fileName) override
    {
        fileName = file;
        return answer;
    }
    bool answer = true;
    std::string file;
    int asked = 0;
};

int FileVersion(const std::string& path)
{
    std::string text;
    // Stays -1 when the file cannot be read, a value that none of the tests expects.
    int version = -1;
    if (ReadUtf8File(path, text))
        ScanXmlVersion(text, version);
    return version;
}

TEST(AnswersFormatTest, RowsRoundTrip)
{
    // Each case holds something a writer could lose: an empty group must stay a folder although it
    // has no children to show it, and the "]]>" in a text must not end the CDATA section it is
    // written into.
    const struct
    {
        const char* name;
        std::vector<XmlTreeRow> rows;
    } cases[] = {
        {"empty list", {}},
        {"nested groups",
         {{"Orders",
           "",
           true,
           {{"Hello", "Hello {!Visitor_Nick}", false, {}},
            {"Inner", "group text", true, {{"Deep", "x", false, {}}}}}},
          {"Top", "top response", false, {}}}},
        {"empty group stays a group", {{"Nothing yet", "", true, {}}}},
        {"escapes",
         {{"A - <b> & \"q\" ^", "line 1\r\nline 2 - <i>'x'</i> ]]> end", false, {}},
          {"Ünïcödé ✓", "日本語 - text", false, {}}}},
        {"empty text", {{"No text", "", false, {}}}},
    };
    for (const auto& c : cases) {
        AnswersRows owner;
        owner.rows = c.rows;
        AnswersSerializer answers(&owner);
        const std::string written = answers.Write();
        // A separate owner takes the rows read back, so rows left in the first one cannot hide a
        // reader that adds nothing.
        AnswersRows back;
        AnswersSerializer reader(&back);
        reader.Parse(written);
        EXPECT_TRUE(SameRows(back.rows, c.rows)) << c.name << "\n" << written;
    }
}

TEST(AnswersFormatTest, WriterEscapesIntoCdataAndTypesGroups)
{
    AnswersRows owner;
    owner.rows = {{"G", "", true, {}}, {"R", "a-b<c", false, {}}};
    AnswersSerializer answers(&owner);
    const std::string text = answers.Write();
    // A group is written as type 0 and a response as type 4, whether or not the group has
    // children.
    EXPECT_NE(text.find("<node type=\"0\">"), std::string::npos) << text;
    EXPECT_NE(text.find("<node type=\"4\">"), std::string::npos) << text;
    // XML does not decode entities inside CDATA, so "a&#45;b&lt;c" reaches the reader literally
    // and the reader must turn it back into "a-b<c" itself.
    EXPECT_NE(text.find("<content><![CDATA[a&#45;b&lt;c]]></content>"), std::string::npos) << text;
}

// The owner receives a group's text only in AddGroupRow, before the children can name it as their
// parent. That is why content standing after the child nodes is lost.
TEST(AnswersFormatTest, ReaderTakesBothTitleFormsAndTheDocumentsOrder)
{
    const struct
    {
        const char* name;
        std::string items;
        std::vector<XmlTreeRow> expected;
    } cases[] = {
        {"element text and CDATA",
         "<node type=\"4\"><title>Plain &amp; &#45;</title><content>a&#45;b</content></node>"
         "<node type=\"4\"><title><![CDATA[Cdata &#45;]]></title></node>",
         {{"Plain & -", "a-b", false, {}}, {"Cdata -", "", false, {}}}},
        {"content after the child nodes is lost",
         "<node type=\"0\"><title>G</title><node type=\"4\"><title>R</title></node>"
         "<content>late</content></node>",
         {{"G", "", true, {{"R", "", false, {}}}}}},
        {"a node without a title gives its children to its parent",
         "<node type=\"0\"><node type=\"4\"><title>Orphan</title></node></node>",
         {{"Orphan", "", false, {}}}},
        {"types 1 and 2 are groups, others responses, letter case of names ignored",
         "<node type=\"1\"><TITLE>One</TITLE></node><node type=\"2\"><Title>Two</Title></node>"
         "<node type=\"9\"><title>Nine</title><Content>n</Content></node>",
         {{"One", "", true, {}}, {"Two", "", true, {}}, {"Nine", "n", false, {}}}},
    };
    // Kept as a lambda because the same cases run twice, first in the locale the test starts with
    // and then in the Turkish one.
    const auto readAll = [&cases] {
        for (const auto& c : cases) {
            AnswersRows owner;
            AnswersSerializer answers(&owner);
            answers.Parse(Document(3, c.items));
            EXPECT_TRUE(SameRows(owner.rows, c.expected)) << c.name;
            EXPECT_EQ(answers.GetVersion(), 3) << c.name;
        }
    };
    readAll();
    // The same file reads alike in an operator's Turkish locale, which lower-cases no 'I'.
    test::ScopedOperatorLocale turkish("tr_TR");
    // The skip comes after the first pass, so a failure found there still counts on a machine
    // without the locale.
    if (!turkish.Active())
        GTEST_SKIP() << "no Turkish locale can be compiled here";
    SCOPED_TRACE("tr_TR");
    readAll();
}

TEST(AnswersFormatTest, DeepNestingIsCutAt64Levels)
{
    AnswersRows owner;
    AnswersSerializer answers(&owner);
    std::string items;
    // A reader that recursed once for each of 100000 levels could exhaust the stack; it must stop
    // at the limit and still keep the levels above it.
    for (int i = 0; i < 100000; ++i)
        items += "<node type=\"0\"><title>g</title>";
    for (int i = 0; i < 100000; ++i)
        items += "</node>";
    answers.Parse(Document(4, items));
    int depth = 0;
    // Following the first child is enough, since each level here holds a single group.
    for (const std::vector<XmlTreeRow>* level = &owner.rows; !level->empty();
         level = &level->front().children)
        ++depth;
    EXPECT_EQ(depth, kXmlTreeMaxDepth);
}

// An empty list has depth 0 and a row without children 1, so a group holding one response gives 2.
int RowDepth(const std::vector<XmlTreeRow>& rows)
{
    int deepest = 0;
    for (const XmlTreeRow& row : rows)
        deepest = std::max(deepest, RowDepth(row.children) + 1);
    return deepest;
}

// Rows nest deeper than their nodes when a title stands in the root, or when a group holds
// several titles each before a child node (each title's group holds what follows it). They
// are cut at the same depth as nodes, so the list written reads back whole.
TEST(AnswersFormatTest, RowsAreCutAt64LevelsAndReadBackWhole)
{
    // The root's title opens a group without a node of its own, so 100 nested nodes would give
    // rows 101 deep, one more than the nodes.
    std::string rootTitle = "<title>root</title>";
    for (int i = 0; i < 100; ++i)
        rootTitle += "<node type=\"0\"><title>g</title>";
    for (int i = 0; i < 100; ++i)
        rootTitle += "</node>";
    // The nodes here are only two deep, but each title nests inside the group of the title before
    // it, so 200 titles would give rows about 200 deep. Counting nodes alone would miss this.
    std::string manyTitles = "<node type=\"0\">";
    for (int i = 0; i < 200; ++i)
        manyTitles += "<title>g</title><node type=\"4\"><title>r</title></node>";
    manyTitles += "</node>";
    const struct
    {
        const char* name;
        std::string items;
    } cases[] = {
        {"a title in the root", rootTitle},
        {"many titles in one group", manyTitles},
    };
    for (const auto& c : cases) {
        AnswersRows owner;
        AnswersSerializer answers(&owner);
        answers.Parse(Document(5, c.items));
        EXPECT_EQ(RowDepth(owner.rows), kXmlTreeMaxDepth) << c.name;
        // Once written, each row is a node of its own. The list is exactly at the limit, so the
        // second reading must cut nothing more.
        const std::string written = answers.Write();
        AnswersRows back;
        AnswersSerializer reader(&back);
        reader.Parse(written);
        EXPECT_TRUE(SameRows(back.rows, owner.rows)) << c.name;
    }
}

// Signs in against a server that keeps the account's files, with a scripted import window in place
// of the real one. Tests put mesg.xml into m_backend, sign in through SignInWithFiles and call
// Settled after each step that starts a transfer.
class AnswersDocumentTest : public test::SignInFixture
{
protected:
    void SetUp() override
    {
        test::SignInFixture::SetUp();
        SetXmlImportChooser(&m_chooser);
    }
    void TearDown() override
    {
        // The chooser is a member of this fixture, so the global pointer to it must be withdrawn
        // before the fixture is destroyed.
        SetXmlImportChooser(nullptr);
        test::SignInFixture::TearDown();
    }

    void SignInWithFiles()
    {
        StartServer([&](TestServer& server) {
            server.Always(testserver::LoginRule());
            m_backend.Install(server);
        });
        UseProfile();
        ASSERT_TRUE(SignIn(&m_plugin));
    }

    // Both conditions are needed: no procedure handler may be outstanding and no file transfer
    // running. m_plugin is null until SignInWithFiles has run.
    bool Settled(const XMLSerializer& serializer)
    {
        return WaitUntil([&] {
            return serializer.GetPendingHandlers().empty() && m_plugin->GetTransferCount() == 0;
        });
    }

    int ServerVersion()
    {
        const std::optional<std::string> stored = m_backend.GetFile(kServerPath);
        // Stays -1 when the server holds no such file.
        int version = -1;
        if (stored)
            ScanXmlVersion(*stored, version);
        return version;
    }

    static constexpr const char* kServerPath = "/licence/1001/xml/mesg.xml";
    const std::string m_response =
        "<node type=\"4\"><title>Hi</title><content>Hello {!Visitor_Nick}</content></node>";

    FileBackend m_backend;
    ZentravoPlugin* m_plugin = nullptr;
    ScriptedChooser m_chooser;
};

TEST_F(AnswersDocumentTest, PublishingTwiceRaisesByTwo)
{
    m_backend.PutFile(kServerPath, Document(2, m_response));
    SignInWithFiles();
    AnswersRows owner;
    AnswersSerializer answers(&owner);
    // With no local copy, version 2 can only come from the server.
    std::filesystem::remove(answers.GetLocalPath());
    ASSERT_TRUE(answers.Load());
    ASSERT_TRUE(Settled(answers));
    ASSERT_EQ(owner.rows.size(), 1u);
    EXPECT_EQ(owner.rows[0].content, "Hello {!Visitor_Nick}");

    ASSERT_TRUE(answers.Upload());
    // The first upload has to finish before the second starts, so that the versions go 2, 3, 4.
    ASSERT_TRUE(Settled(answers));
    ASSERT_TRUE(answers.Upload());
    ASSERT_TRUE(Settled(answers));
    EXPECT_EQ(answers.GetVersion(), 4);
    EXPECT_EQ(ServerVersion(), 4);
    EXPECT_EQ(FileVersion(answers.GetLocalPath()), 4);
    // The message boxes may appear after the transfers have settled, so they are waited for
    // separately, one for each upload.
    ASSERT_TRUE(WaitUntil([&] { return m_boxes.Texts().size() >= 2; }));
    EXPECT_EQ(m_boxes.Texts().back(), "Data exported successfully.");
}

TEST_F(AnswersDocumentTest, AnOlderImportedFileIsPublishedAboveTheServersVersion)
{
    m_backend.PutFile(kServerPath, Document(7, m_response));
    SignInWithFiles();
    AnswersRows owner;
    AnswersSerializer answers(&owner);
    std::filesystem::remove(answers.GetLocalPath());
    ASSERT_TRUE(answers.Load());
    ASSERT_TRUE(Settled(answers));
    ASSERT_EQ(answers.GetVersion(), 7);

    const std::string file = GetProgramFolder(kAccountXmlFolder) + "/older.xml";
    ASSERT_TRUE(WriteUtf8File(
        file, Document(2, "<node type=\"4\"><title>Old</title><content>o</content></node>")));
    m_chooser.file = file;
    ASSERT_TRUE(answers.Import(nullptr));
    // Importing a file takes over its version, lower than the server's, and is complete when
    // Import returns, so nothing has to settle.
    ASSERT_EQ(answers.GetVersion(), 2);
    ASSERT_EQ(owner.rows.size(), 1u);
    EXPECT_EQ(owner.rows[0].title, "Old");

    ASSERT_TRUE(answers.Upload());
    ASSERT_TRUE(Settled(answers));
    // The upload counts from the higher of the two versions: 7 on the server against 2 imported
    // gives 8. Counting from the import would give 3, and operators holding 7 would never see it
    // as newer.
    EXPECT_EQ(answers.GetVersion(), 8);
    EXPECT_EQ(ServerVersion(), 8);

    // Another operator with version 7 fetches it.
    AnswersRows other;
    AnswersSerializer theirs(&other);
    // Puts version 7 into the local copy, so that the 8 on the server is newer and gets fetched.
    ASSERT_TRUE(WriteUtf8File(theirs.GetLocalPath(), Document(7, m_response)));
    ASSERT_TRUE(theirs.Load());
    ASSERT_TRUE(Settled(theirs));
    ASSERT_EQ(other.rows.size(), 1u);
    EXPECT_EQ(other.rows[0].title, "Old");
    std::filesystem::remove(file);
}

TEST_F(AnswersDocumentTest, ARefusedUploadPutsTheVersionBack)
{
    m_backend.PutFile(kServerPath, Document(5, m_response));
    m_backend.SetRefuseUploads(true);
    SignInWithFiles();
    AnswersRows owner;
    AnswersSerializer answers(&owner);
    // The local copy starts at 3 and the load brings the server's 5, the number that must return
    // after the refusal.
    ASSERT_TRUE(WriteUtf8File(answers.GetLocalPath(), Document(3, m_response)));
    ASSERT_TRUE(answers.Load());
    ASSERT_TRUE(Settled(answers));
    ASSERT_EQ(answers.GetVersion(), 5);

    // Upload still returns true, because the refusal arrives only later. The operator learns of it
    // from the message box.
    ASSERT_TRUE(answers.Upload());
    ASSERT_TRUE(Settled(answers));
    // Had the version stayed at 6 here or in the file, this computer would claim a publication
    // that the server never took.
    EXPECT_EQ(answers.GetVersion(), 5);
    EXPECT_EQ(FileVersion(answers.GetLocalPath()), 5);
    EXPECT_EQ(ServerVersion(), 5);
    ASSERT_TRUE(WaitUntil([&] { return !m_boxes.Texts().empty(); }));
    EXPECT_EQ(m_boxes.Texts().back(), "Failed to export items to server.");
}

TEST_F(AnswersDocumentTest, ImportChoices)
{
    m_backend.PutFile(kServerPath, Document(6, m_response));
    SignInWithFiles();
    AnswersRows owner;
    AnswersSerializer answers(&owner);
    const std::string local =
        Document(3, "<node type=\"4\"><title>Mine</title><content>unpublished</content></node>");
    ASSERT_TRUE(WriteUtf8File(answers.GetLocalPath(), local));
    // Reads only the local file. Load would have fetched the newer version 6 and replaced the
    // unpublished row.
    ASSERT_TRUE(answers.LoadLocalFile());
    ASSERT_EQ(owner.rows.size(), 1u);

    const std::string folder = GetProgramFolder(kAccountXmlFolder) + "/";
    // This file parses but its root element has another name, while the next one carries the right
    // name and is never closed. Each must be refused for its own reason.
    ASSERT_TRUE(WriteUtf8File(folder + "noroot.xml", "<other version=\"9\"><node/></other>"));
    ASSERT_TRUE(WriteUtf8File(folder + "broken.xml", "<root version=\"9\"><node>"));
    const struct
    {
        const char* name;
        bool answer;
        std::string file;
    } refused[] = {
        {"cancelled", false, ""},
        {"no root", true, folder + "noroot.xml"},
        {"does not parse", true, folder + "broken.xml"},
        {"missing", true, folder + "missing.xml"},
    };
    for (const auto& c : refused) {
        m_chooser.answer = c.answer;
        m_chooser.file = c.file;
        // Counted before each case, since boxes from earlier cases remain in the list.
        const std::size_t boxes = m_boxes.Texts().size();
        EXPECT_FALSE(answers.Import(nullptr)) << c.name;
        ASSERT_TRUE(Settled(answers));
        ASSERT_EQ(owner.rows.size(), 1u) << c.name;
        EXPECT_EQ(owner.rows[0].title, "Mine") << c.name;
        std::string text;
        ASSERT_TRUE(ReadUtf8File(answers.GetLocalPath(), text));
        // The whole text is compared, so even a rewrite of the file with the same rows would be
        // noticed.
        EXPECT_EQ(text, local) << c.name;
        // Cancelling is the operator's own choice and shows no box; a file that cannot be used
        // shows exactly one.
        EXPECT_EQ(m_boxes.Texts().size(), boxes + (c.answer ? 1 : 0)) << c.name;
    }

    // The server's copy replaces the rows.
    m_chooser.answer = true;
    m_chooser.file.clear();
    EXPECT_TRUE(answers.Import(nullptr));
    // The server's rows arrive with the transfer, so they are checked only after it has settled.
    ASSERT_TRUE(Settled(answers));
    ASSERT_EQ(owner.rows.size(), 1u);
    EXPECT_EQ(owner.rows[0].title, "Hi");
    EXPECT_EQ(answers.GetVersion(), 6);
    std::filesystem::remove(folder + "noroot.xml");
    std::filesystem::remove(folder + "broken.xml");
}

TEST_F(AnswersDocumentTest, AServerCopyThatDoesNotComeLeavesTheListAsItWasAndSaysWhy)
{
    // The server holds a newer copy, but its transfer breaks off every time.
    m_backend.PutFile(kServerPath, Document(6, m_response));
    m_backend.SetInterrupted(kServerPath, 10);
    SignInWithFiles();
    AnswersRows owner;
    AnswersSerializer answers(&owner);
    const std::string local =
        Document(3, "<node type=\"4\"><title>Mine</title><content>unpublished</content></node>");
    ASSERT_TRUE(WriteUtf8File(answers.GetLocalPath(), local));
    // A failed ASSERT ends only this lambda, not the test, and the lambda returns nothing because
    // ASSERT requires that.
    const auto listAsItWas = [&](const char* step) {
        ASSERT_EQ(owner.rows.size(), 1u) << step;
        EXPECT_EQ(owner.rows[0].title, "Mine") << step;
        EXPECT_EQ(answers.GetVersion(), 3) << step;
        std::string text;
        ASSERT_TRUE(ReadUtf8File(answers.GetLocalPath(), text)) << step;
        EXPECT_EQ(text, local) << step;
    };

    // At the opening the list shows the local copy rather than nothing.
    ASSERT_TRUE(answers.Load());
    // Load returns true although the fetch then fails; the rows and the message show the outcome
    // once everything has settled.
    ASSERT_TRUE(Settled(answers));
    listAsItWas("opening");
    // The failed fetch must also end the waiting, or the serializer would go on expecting a copy
    // that never comes.
    EXPECT_FALSE(answers.IsLoadAwaited());
    ASSERT_EQ(m_boxes.Texts().size(), 1u);
    EXPECT_NE(m_boxes.Texts().back().find("shows the copy kept on this computer"),
              std::string::npos);

    // An import of the server's copy leaves the list as it was.
    m_chooser.answer = true;
    m_chooser.file.clear();
    answers.Import(nullptr);
    ASSERT_TRUE(Settled(answers));
    listAsItWas("import");
    // One box from the opening and one from the import; a retry that reported again would raise
    // the count.
    ASSERT_EQ(m_boxes.Texts().size(), 2u);
    EXPECT_NE(m_boxes.Texts().back().find("could not be fetched, so the list is unchanged"),
              std::string::npos);
}

TEST_F(AnswersDocumentTest, AVersionAtTheTopOfTheRangeIsNotWrappedByPublishing)
{
    // Adding one to this value would overflow a signed int, so there is no higher version left to
    // publish.
    constexpr int kTop = std::numeric_limits<int>::max();
    const struct
    {
        const char* name;
        int local;
        int server;
    } cases[] = {
        {"the server's copy at the top", 3, kTop},
        {"the local copy at the top", kTop, 4},
    };
    SignInWithFiles();
    for (const auto& c : cases) {
        // Replaces the server's file for each case, while a single sign-in serves both.
        m_backend.PutFile(kServerPath, Document(c.server, m_response));
        AnswersRows owner;
        AnswersSerializer answers(&owner);
        ASSERT_TRUE(WriteUtf8File(answers.GetLocalPath(), Document(c.local, m_response)));
        ASSERT_TRUE(answers.Load()) << c.name;
        ASSERT_TRUE(Settled(answers)) << c.name;
        // The higher version wins whichever side holds it: in the first case the server's copy is
        // fetched over local version 3, in the second the local copy stays because the server has
        // only 4.
        ASSERT_EQ(answers.GetVersion(), kTop) << c.name;

        // Refused at once by the return value, unlike a refusal by the server, which comes after
        // Upload has returned true.
        EXPECT_FALSE(answers.Upload()) << c.name;
        ASSERT_TRUE(Settled(answers)) << c.name;
        EXPECT_EQ(answers.GetVersion(), kTop) << c.name;
        EXPECT_EQ(FileVersion(answers.GetLocalPath()), kTop) << c.name;
        // In the second case the server must still hold 4, which shows that nothing was sent.
        EXPECT_EQ(ServerVersion(), c.server) << c.name;
    }
}

} // namespace
} // namespace vexlo
