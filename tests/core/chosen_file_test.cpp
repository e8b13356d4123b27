// Files the operator chooses, read whole within a bound: what is taken, and what is refused
// before it could hold the window or fill memory.

#include "core/chosen_file.h"

#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace vexlo {
namespace {

TEST(ChosenFileTest, OnlyARegularFileWithinTheBoundIsRead)
{
    test::TempDir dir;
    const auto file = [&](const std::string& name, const std::string& bytes) {
        const std::string path = (dir.path() / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    };
    const std::string fifo = (dir.path() / "pipe.xml").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = (dir.path() / "zero.xml").string();
    std::filesystem::create_symlink("/dev/zero", link);
    struct Case
    {
        const char* name;
        std::string path;
        std::uintmax_t bound;
        ChosenFileRead result;
        std::string bytes;
    };
    const Case cases[] = {
        {"a small file", file("a", "<root/>"), 100, ChosenFileRead::kRead, "<root/>"},
        {"an empty file", file("b", ""), 100, ChosenFileRead::kRead, ""},
        {"exactly the bound", file("c", "12345"), 5, ChosenFileRead::kRead, "12345"},
        {"one byte above", file("d", "123456"), 5, ChosenFileRead::kTooLarge, ""},
        // A pipe without a writer: opening it to read would wait for one.
        {"a pipe", fifo, 100, ChosenFileRead::kNotAFile, ""},
        {"a device", "/dev/zero", 100, ChosenFileRead::kNotAFile, ""},
        {"a name for a device", link, 100, ChosenFileRead::kNotAFile, ""},
        {"a folder", dir.path().string(), 100, ChosenFileRead::kNotAFile, ""},
        {"a missing file", (dir.path() / "missing").string(), 100, ChosenFileRead::kCannotOpen, ""},
        {"no name", "", 100, ChosenFileRead::kCannotOpen, ""},
        // A file whose size says nothing of what it holds is still read no further than
        // the bound.
        {"a file that tells no size", "/proc/self/status", 10, ChosenFileRead::kTooLarge, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = "left from before";
        EXPECT_EQ(ReadChosenFile(c.path, c.bound, bytes), c.result);
        EXPECT_EQ(bytes, c.bytes);
    }
}

} // namespace
} // namespace vexlo
