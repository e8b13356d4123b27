// A shared list's import from a file: what the list and the operator see when the list's
// local copy cannot take the imported file, or the file is far too large to be a list.

#include "core/message_box.h"
#include "core/texts.h"
#include "core/xml_serializer.h"
#include "tests/support/pipe_writer.h"
#include "tests/support/recorded_boxes.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vexlo {
namespace {

[[maybe_unused]] const bool g_xdgHome = vexlo::test::UseXdgHomeForWholeRun();

class Rows final : public AnswersOwner
{
public:
    void RemoveAllRows() override { titles.clear(); }
    Row AddGroupRow(const std::string& name, const std::string&, Row) override
    {
        titles.push_back(name);
        return nullptr;
    }
    void AddResponseRow(Row, const std::string& name, const std::string&) override
    {
        titles.push_back(name);
    }
    std::vector<XmlTreeRow> GetRows() const override
    {
        std::vector<XmlTreeRow> rows;
        for (const std::string& title : titles)
            rows.push_back({title, "text", false, {}});
        return rows;
    }

    std::vector<std::string> titles;
};

class FileChooser final : public XmlImportChooser
{
public:
    bool ChooseImport(void*, std::string& fileName) override
    {
        fileName = file;
        return true;
    }
    bool ChooseExport(void*, std::string& fileName) override
    {
        fileName = file;
        return true;
    }
    std::string file;
};

std::string Document(const std::string& title)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root version=\"3\"><node "
           "type=\"4\"><title>" +
           title + "</title><content>c</content></node></root>\n";
}

TEST(XmlImportTest, AnImportTheLocalCopyCannotTakeIsToldAndChangesNothing)
{
    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    FileChooser chooser;
    SetXmlImportChooser(&chooser);

    Rows rows;
    AnswersSerializer answers(&rows);
    answers.Parse(Document("Mine"));
    ASSERT_EQ(rows.titles, std::vector<std::string>{"Mine"});
    const std::filesystem::path folder =
        std::filesystem::path(answers.GetLocalPath()).parent_path();
    chooser.file = (folder / "chosen.xml").string();
    ASSERT_TRUE(WriteUtf8File(chooser.file, Document("Imported")));
    // A folder where the local copy belongs: no file can be renamed over it, as on a full or
    // read-only disk.
    std::filesystem::remove_all(answers.GetLocalPath());
    ASSERT_TRUE(std::filesystem::create_directory(answers.GetLocalPath()));

    EXPECT_FALSE(answers.Import(nullptr));
    EXPECT_EQ(rows.titles, std::vector<std::string>{"Mine"});
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(boxes.shown[0].error);
    EXPECT_NE(boxes.shown[0].text.find(answers.GetLocalPath()), std::string::npos)
        << boxes.shown[0].text;

    // Once the copy can be written, the same import goes through.
    std::filesystem::remove_all(answers.GetLocalPath());
    EXPECT_TRUE(answers.Import(nullptr));
    EXPECT_EQ(rows.titles, std::vector<std::string>{"Imported"});
    std::string stored;
    EXPECT_TRUE(ReadUtf8File(answers.GetLocalPath(), stored));
    EXPECT_EQ(stored, Document("Imported"));
    EXPECT_EQ(boxes.shown.size(), 1u);

    std::filesystem::remove(chooser.file);
    std::filesystem::remove(answers.GetLocalPath());
    SetXmlImportChooser(nullptr);
    SetMessageBoxPresenter(nullptr);
}

// A file far above any list (a video or a disk image chosen by mistake) is refused by its
// size before it is read whole, and the operator is told why; a file of the largest size
// taken is still read (and here refused for what it holds). The files are sparse: no real
// bytes are written.
TEST(XmlImportTest, AFileAboveTheLargestImportIsRefusedUnreadAndTold)
{
    struct Case
    {
        const char* name;
        std::uintmax_t size;
        const char* told;
    };
    const Case cases[] = {
        {"one byte above the largest", kLargestXmlImportBytes + 1, "larger than 8 MB"},
        {"the largest taken", kLargestXmlImportBytes, "no XML document"},
    };
    FileChooser chooser;
    SetXmlImportChooser(&chooser);
    Rows rows;
    AnswersSerializer answers(&rows);
    ASSERT_TRUE(WriteUtf8File(answers.GetLocalPath(), Document("Mine")));
    answers.Parse(Document("Mine"));
    chooser.file =
        (std::filesystem::path(answers.GetLocalPath()).parent_path() / "chosen.xml").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::RecordedBoxes boxes;
        SetMessageBoxPresenter(&boxes);
        std::filesystem::remove(chooser.file);
        std::ofstream(chooser.file, std::ios::binary).flush();
        std::filesystem::resize_file(chooser.file, c.size);

        EXPECT_FALSE(answers.Import(nullptr));
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_NE(boxes.shown[0].text.find(c.told), std::string::npos) << boxes.shown[0].text;
        EXPECT_EQ(rows.titles, std::vector<std::string>{"Mine"});
        std::string stored;
        EXPECT_TRUE(ReadUtf8File(answers.GetLocalPath(), stored));
        EXPECT_EQ(stored, Document("Mine"));
        SetMessageBoxPresenter(nullptr);
    }
    std::filesystem::remove(chooser.file);
    std::filesystem::remove(answers.GetLocalPath());
    SetXmlImportChooser(nullptr);
}

// Another list's file is a "root" document too: chosen for this list it is refused with a
// word, and neither the list nor its local copy is emptied. A document cut short or no
// document at all is refused the same way; an empty list's file is still taken.
TEST(XmlImportTest, AFileOfAnotherListIsRefusedAndTold)
{
    struct Case
    {
        const char* name;
        std::string file;
        bool taken;
        std::uint32_t told; // 0: none
        std::vector<std::string> titles;
    };
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const Case cases[] = {
        {"aliases",
         declaration + "<root version=\"4\"><alias name=\"Home\" invite=\"0\" "
                       "time=\"0:00\"><url>https://a.example/</url></alias></root>\n",
         false,
         61628,
         {"Mine"}},
        {"a root with text only", declaration + "<root version=\"4\">words</root>\n", true, 0, {}},
        {"cut short", Document("Imported").substr(0, 90), false, 61400, {"Mine"}},
        {"not XML", "title,content\nHello,World\n", false, 61400, {"Mine"}},
        {"an empty list", declaration + "<root version=\"4\"/>\n", true, 0, {}},
        {"this list", Document("Imported"), true, 0, {"Imported"}},
    };
    FileChooser chooser;
    SetXmlImportChooser(&chooser);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::RecordedBoxes boxes;
        SetMessageBoxPresenter(&boxes);
        Rows rows;
        AnswersSerializer answers(&rows);
        ASSERT_TRUE(WriteUtf8File(answers.GetLocalPath(), Document("Mine")));
        answers.Parse(Document("Mine"));
        chooser.file =
            (std::filesystem::path(answers.GetLocalPath()).parent_path() / "chosen.xml").string();
        ASSERT_TRUE(WriteUtf8File(chooser.file, c.file));

        EXPECT_EQ(answers.Import(nullptr), c.taken);
        EXPECT_EQ(rows.titles, c.titles);
        std::string stored;
        EXPECT_TRUE(ReadUtf8File(answers.GetLocalPath(), stored));
        EXPECT_EQ(stored, c.taken ? c.file : Document("Mine"));
        std::vector<std::string> told;
        for (const auto& box : boxes.shown)
            told.push_back(box.text);
        EXPECT_EQ(told, c.told ? std::vector<std::string>{LoadResString(c.told)}
                               : std::vector<std::string>{});
        std::filesystem::remove(answers.GetLocalPath());
        SetMessageBoxPresenter(nullptr);
    }
    std::filesystem::remove(chooser.file);
    SetXmlImportChooser(nullptr);
}

// A pipe chosen as the file (a FIFO, here with a writer ready to send a document larger than
// any list) is refused unread, with the refusal's text; the list stays. Read, the pipe would
// have held the window until a writer came and then taken whatever it sent.
TEST(XmlImportTest, APipeIsRefusedUnread)
{
    FileChooser chooser;
    SetXmlImportChooser(&chooser);
    Rows rows;
    AnswersSerializer answers(&rows);
    ASSERT_TRUE(WriteUtf8File(answers.GetLocalPath(), Document("Mine")));
    answers.Parse(Document("Mine"));
    test::PipeWriter pipe(
        (std::filesystem::path(answers.GetLocalPath()).parent_path() / "piped.xml").string(),
        Document("Piped") + std::string(static_cast<std::size_t>(kLargestXmlImportBytes), ' '));
    ASSERT_TRUE(pipe.Made());
    const std::string& fifo = pipe.Path();
    {
        test::RecordedBoxes boxes;
        SetMessageBoxPresenter(&boxes);
        chooser.file = fifo;
        EXPECT_FALSE(answers.Import(nullptr));
        EXPECT_EQ(boxes.shown.size(), 1u);
        if (!boxes.shown.empty()) {
            EXPECT_NE(boxes.shown[0].text.find("no XML document"), std::string::npos)
                << boxes.shown[0].text;
        }
        EXPECT_EQ(rows.titles, std::vector<std::string>{"Mine"});
        SetMessageBoxPresenter(nullptr);
    }
    EXPECT_FALSE(pipe.Reached()) << "the pipe was opened for reading";
    std::string stored;
    EXPECT_TRUE(ReadUtf8File(answers.GetLocalPath(), stored));
    EXPECT_EQ(stored, Document("Mine"));
    std::filesystem::remove(answers.GetLocalPath());
    SetXmlImportChooser(nullptr);
}

} // namespace
} // namespace vexlo
