// The local copies of the shared lists are read at the opening and at sign-in: whatever
// stands under a list's name (a pipe, a device, a folder, a file far too large) must give
// an answer at once, never hold the program or fill its memory.

#include "core/xml_serializer.h"

#include "platform/text/text.h"
#include "tests/support/forked_check.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vexlo {
namespace {

bool RefusedAtOnce(const std::string& path)
{
    std::string text = "left from before";
    return !ReadUtf8File(path, text) && text.empty();
}

TEST(ListCopyReadTest, WhatIsNoRegularFileIsRefusedAtOnce)
{
    test::TempDir dir;
    for (const test::NoFile& c : test::kNoFiles) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir.path() / (std::string(c.name) + ".xml")).string();
        c.make(path);
        EXPECT_EQ(test::RunInChild(c.seconds, [&] { return RefusedAtOnce(path); }), 0);
    }
    const std::string missing = (dir.path() / "missing.xml").string();
    EXPECT_EQ(test::RunInChild(10, [&] { return RefusedAtOnce(missing); }), 0);
}

// A pipe that a writer holds open is still no list: nothing is taken from it.
TEST(ListCopyReadTest, APipeWithAWriterIsNotOpened)
{
    test::TempDir dir;
    const std::string fifo = (dir.path() / "url.xml").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string written = "<root version=\"1\"/>";
    ASSERT_EQ(::write(fd, written.data(), written.size()), static_cast<ssize_t>(written.size()));
    EXPECT_EQ(test::RunInChild(10, [&] { return RefusedAtOnce(fifo); }), 0);
    char buffer[64] = {};
    const ssize_t left = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    EXPECT_EQ(std::string(buffer, left > 0 ? static_cast<std::size_t>(left) : 0), written)
        << "what the pipe held is still there";
}

TEST(ListCopyReadTest, AFileFarLargerThanAnyListIsRefusedUnread)
{
    test::TempDir dir;
    const std::string path = (dir.path() / "mesg.xml").string();
    std::ofstream(path, std::ios::binary) << "<root version=\"1\">";
    // Sparse: no disk space is taken for the holes.
    std::filesystem::resize_file(path, kLargestLocalListBytes + 1);
    EXPECT_EQ(test::RunInChild(10, [&] { return RefusedAtOnce(path); }), 0);
}

// Whatever a colleague or the server put in a list comes back as it was; bytes that are no
// UTF-8 come back as UTF-8.
TEST(ListCopyReadTest, ARegularFileStillReads)
{
    test::TempDir dir;
    const std::string path = (dir.path() / "alias.xml").string();
    const auto check = [&](const char* name, const std::string& written, bool validUtf8) {
        SCOPED_TRACE(name);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << written;
        std::string text = "left from before";
        ASSERT_TRUE(ReadUtf8File(path, text));
        if (validUtf8) {
            EXPECT_EQ(text, written);
        } else {
            EXPECT_TRUE(platform::IsValidUtf8(text));
            EXPECT_FALSE(text.empty());
        }
    };
    check("an empty file", "", true);
    check("a list", "<root version=\"3\"><item/></root>", true);
    for (const test::HostileText& row : test::HostileTexts())
        check(row.name, row.text, row.validUtf8);
}

// A list whose name links to a file elsewhere (a copy kept on another disk) is read through
// the link.
TEST(ListCopyReadTest, AListLinkedByNameStillReads)
{
    test::TempDir dir;
    const std::string target = (dir.path() / "kept.xml").string();
    const std::string link = (dir.path() / "alias.xml").string();
    const std::string written = "<root version=\"3\"><item/></root>";
    std::ofstream(target, std::ios::binary) << written;
    std::filesystem::create_symlink(target, link);
    std::string text;
    ASSERT_TRUE(ReadUtf8File(link, text));
    EXPECT_EQ(text, written);
}

} // namespace
} // namespace vexlo
