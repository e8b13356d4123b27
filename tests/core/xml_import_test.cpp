// A shared list's import from a file: what the list and the operator see when the list's
// local copy cannot take the imported file.

#include "core/message_box.h"
#include "core/xml_serializer.h"
#include "tests/support/recorded_boxes.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>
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

} // namespace
} // namespace vexlo
