#include "server/partial_files.h"

#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vexlo {
namespace {

void Touch(const std::filesystem::path& path)
{
    std::ofstream(path) << "half a file";
}

// A killed run leaves its listed ".part-" files; the next start removes them and nothing
// else, whatever the list says.
TEST(PartialFilesTest, TheNextStartRemovesWhatAKilledRunLeftAndNothingElse)
{
    test::ScopedXdgHome home;
    test::TempDir folder;
    const auto file = [&](const std::string& name) { return (folder.path() / name).string(); };
    struct Case
    {
        std::string path;
        bool listed;
        bool forgotten; // the transfer ended and took it off the list
        bool removed;
    };
    const Case cases[] = {
        {file("report.pdf.part-a1B2c3"), true, false, true},
        {file("photo.jpg.part-Zz9Yy8"), true, false, true},
        {file("done.txt.part-q1w2e3"), true, true, false},
        // Not a partial file's name: a tampered list never removes it.
        {file("important.txt"), true, false, false},
        {file("notes.part-toolong1"), true, false, false},
        {file("unlisted.bin.part-x1y2z3"), false, false, false},
    };
    for (const Case& c : cases) {
        Touch(c.path);
        if (c.listed)
            RegisterPartialFile(c.path);
        if (c.forgotten)
            ForgetPartialFile(c.path);
    }
    // A listed file that is already gone is passed over.
    RegisterPartialFile(file("gone.bin.part-g0g0g0"));

    EXPECT_EQ(RemoveLeftoverPartialFiles(), 2);
    for (const Case& c : cases)
        EXPECT_EQ(std::filesystem::exists(c.path), !c.removed) << c.path;
    EXPECT_FALSE(std::filesystem::exists(GetPartialFilesListPath()));
    EXPECT_EQ(RemoveLeftoverPartialFiles(), 0);
}

TEST(PartialFilesTest, APathWithALineBreakIsNeverListed)
{
    test::ScopedXdgHome home;
    test::TempDir folder;
    // A file that another transfer is still receiving.
    const std::string victim = (folder.path() / "keep.bin.part-abcdef").string();
    Touch(victim);
    // Read back line by line, this name would list the victim.
    RegisterPartialFile((folder.path() / "offered\n").string() + victim);
    EXPECT_EQ(RemoveLeftoverPartialFiles(), 0);
    EXPECT_TRUE(std::filesystem::exists(victim));
}

} // namespace
} // namespace vexlo
