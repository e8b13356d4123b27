#include "core/durable_file.h"

#include "tests/support/temp_home.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>

namespace vexlo {
namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Two writers of one file: two threads of one program, or two programs on one login (a
// forked child, whose own count of temporary files starts where its parent's stood).
enum class Writers { Threads, Processes };

void PrintTo(Writers writers, std::ostream* out)
{
    *out << (writers == Writers::Threads ? "Threads" : "Processes");
}

class DurableFileWritersTest : public ::testing::TestWithParam<Writers>
{
};

TEST_P(DurableFileWritersTest, TwoWritersOfOneFileLeaveOneWholeContentNeverAMix)
{
    test::TempDir dir;
    const std::string path = dir.str() + "/conversations.xml";
    // Of different lengths, so that a mix shows in the size as well.
    const std::string first(64 * 1024, 'a');
    const std::string second(48 * 1024, 'b');
    constexpr int kWrites = 100;
    const auto writeMany = [&path](const std::string& bytes) {
        int failed = 0;
        for (int i = 0; i < kWrites; ++i)
            failed += WriteFileDurably(path, bytes) ? 0 : 1;
        return failed;
    };

    int otherFailed = 0;
    std::function<void()> join;
    std::thread thread;
    pid_t child = -1;
    if (GetParam() == Writers::Threads) {
        thread = std::thread([&] { otherFailed = writeMany(second); });
        join = [&] { thread.join(); };
    } else {
        child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            ::_exit(writeMany(second) == 0 ? 0 : 1);
        join = [&] {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            otherFailed = WEXITSTATUS(status);
        };
    }

    int failed = 0;
    int mixed = 0;
    for (int i = 0; i < kWrites; ++i) {
        failed += WriteFileDurably(path, first) ? 0 : 1;
        const std::string seen = ReadFile(path);
        mixed += seen == first || seen == second ? 0 : 1;
    }
    join();

    EXPECT_EQ(failed, 0);
    EXPECT_EQ(otherFailed, 0);
    EXPECT_EQ(mixed, 0);
    const std::string last = ReadFile(path);
    EXPECT_TRUE(last == first || last == second) << last.size() << " bytes";
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename(), "conversations.xml") << "left behind: " << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Writers, DurableFileWritersTest,
                         ::testing::Values(Writers::Threads, Writers::Processes),
                         [](const ::testing::TestParamInfo<Writers>& info) {
                             return info.param == Writers::Threads ? "Threads" : "Processes";
                         });

// The program's own files are the operator's alone; a file saved for others to read gets
// what the umask leaves of read and write for all, as any new file does.
TEST(DurableFileModeTest, PrivateFilesAreTheOperatorsAndSharedOnesFollowTheUmask)
{
    test::TempDir dir;
    const mode_t saved = ::umask(022);
    struct Case
    {
        mode_t umask;
        bool shared;
        std::filesystem::perms expected;
    };
    using P = std::filesystem::perms;
    const Case cases[] = {
        {022, false, P::owner_read | P::owner_write},
        {022, true, P::owner_read | P::owner_write | P::group_read | P::others_read},
        {077, true, P::owner_read | P::owner_write},
    };
    int n = 0;
    for (const Case& c : cases) {
        ::umask(c.umask);
        const std::filesystem::path path = dir.path() / ("file" + std::to_string(n++));
        ASSERT_TRUE(c.shared ? WriteFileDurably(path.string(), "x", kSharedFileMode)
                             : WriteFileDurably(path.string(), "x"));
        EXPECT_EQ(std::filesystem::status(path).permissions(), c.expected)
            << "umask " << c.umask << (c.shared ? " shared" : " private");
    }
    ::umask(saved);
}

// What a writer killed before its rename left is removed by the next run's first write of the
// file; a temporary file of a writer that still runs is left to it.
TEST(DurableFileLeftoversTest, TemporariesOfWritersThatAreGoneAreRemoved)
{
    test::TempDir dir;
    const std::filesystem::path path = dir.path() / "conversations.xml";
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child); // a process that no longer runs
    const auto name = [&](const std::string& suffix) {
        return dir.path() / ("conversations.xml" + suffix);
    };
    const std::filesystem::path gone = name(".tmp-" + std::to_string(child) + "-3");
    const std::filesystem::path shared = name(".tmp");
    const std::filesystem::path running = name(".tmp-" + std::to_string(::getppid()) + "-1");
    const std::filesystem::path other =
        dir.path() / ("other.xml.tmp-" + std::to_string(child) + "-1");
    for (const auto& file : {gone, shared, running, other})
        std::ofstream(file) << "part";

    ASSERT_TRUE(WriteFileDurably(path.string(), "whole"));
    EXPECT_FALSE(std::filesystem::exists(gone));
    EXPECT_FALSE(std::filesystem::exists(shared));
    EXPECT_TRUE(std::filesystem::exists(running)) << "its writer may still rename it";
    EXPECT_TRUE(std::filesystem::exists(other)) << "another file's";
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "whole");
}

// A name up to the longest a folder takes is written like any other, and replaced whole,
// leaving no temporary file behind.
TEST(DurableFileLeftoversTest, FilesOfTheLongestNamesAreWrittenAndReplaced)
{
    test::TempDir dir;
    std::string twoByteLetters;
    for (int i = 0; i < 127; ++i)
        twoByteLetters += "\xC5\xBC"; // z with a dot above
    const std::string names[] = {std::string(230, 'a'), std::string(255, 'b'), twoByteLetters};
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        const std::filesystem::path path = dir.path() / name;
        ASSERT_TRUE(WriteFileDurably(path.string(), "first"));
        ASSERT_TRUE(WriteFileDurably(path.string(), "second"));
        EXPECT_EQ(ReadFile(path.string()), "second");
    }
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, std::size(names)) << "no temporary file stays";
}

// A failed write of the throttled writer is known to its owner without a Flush, and a later
// write of another file does not hide it: the failed file keeps its older content until a
// write of it succeeds.
TEST(ThrottledFileWriterTest, AFailedWriteIsKnownUntilThatFileIsWrittenAgain)
{
    test::TempDir dir;
    // A file where the folder should be: the write fails for root as well.
    const std::string blocking = dir.str() + "/XML";
    std::ofstream(blocking) << "not a folder";
    const std::string failing = blocking + "/conversations.xml";
    const std::string other = dir.str() + "/other.xml";
    ThrottledFileWriter writer(std::chrono::milliseconds(0));
    const auto writes = [&writer](std::uint64_t count) {
        return test::WaitFor([&] { return writer.GetWriteCount() >= count; });
    };
    EXPECT_EQ(writer.GetFailedPath(), "");

    writer.Submit(failing, "new content");
    ASSERT_TRUE(writes(1));
    EXPECT_EQ(writer.GetFailedPath(), failing);
    writer.Submit(other, "other content");
    ASSERT_TRUE(writes(2));
    EXPECT_EQ(ReadFile(other), "other content");
    EXPECT_EQ(writer.GetFailedPath(), failing) << "hidden by the write of another file";

    std::filesystem::remove(blocking);
    writer.Submit(failing, "new content");
    ASSERT_TRUE(writes(3));
    EXPECT_EQ(ReadFile(failing), "new content");
    EXPECT_EQ(writer.GetFailedPath(), "");
}

} // namespace
} // namespace vexlo
