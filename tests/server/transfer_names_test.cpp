#include "server/commands.h"
#include "server/transfer_handler.h"

#include <gtest/gtest.h>

#include <string>

using namespace vexlo;

namespace {

TEST(SafeOfferedFileNameTest, OnlyTheLastComponentIsProposed)
{
    const struct
    {
        const char* offered;
        const char* proposed;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"../x", "x"},
        {"../../.bashrc", ".bashrc"},
        {"/etc/passwd", "passwd"},
        {"..\\..\\boot.ini", "boot.ini"},
        {"dir/sub\\name.txt", "name.txt"},
        {"..", "file"},
        {".", "file"},
        {"a/", "file"},
        {"", "file"},
        {"new\nline.txt", "newline.txt"},
        {"plan 2026 (final).doc", "plan 2026 (final).doc"},
        {"run.desktop ", "run.desktop"},
        {"setup.deb. . ", "setup.deb"},
        {"del\x7f.txt", "del.txt"},
        {" . ", "file"},
        {"...", "file"},
        {"tab\tname.pdf", "tabname.pdf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafeOfferedFileName(c.offered), c.proposed) << c.offered;
}

TEST(SafeOfferedFileNameTest, LongNamesAreCutToTheFileSystemsLimitKeepingTheExtension)
{
    const std::string ascii = SafeOfferedFileName(std::string(300, 'a') + ".pdf");
    EXPECT_EQ(ascii, std::string(251, 'a') + ".pdf");
    // Two-byte characters: the cut never splits one.
    std::string wide;
    for (int i = 0; i < 200; ++i)
        wide += "\xC3\xA9";
    const std::string cut = SafeOfferedFileName(wide + ".txt");
    EXPECT_LE(cut.size(), 255u);
    EXPECT_EQ(cut.substr(cut.size() - 4), ".txt");
    EXPECT_EQ(cut.size() % 2, 0u) << "whole characters only";
    EXPECT_EQ(SafeOfferedFileName(std::string(300, 'b')), std::string(255, 'b'));
}

TEST(ParseFileProxyTest, PortDefaultsTo443)
{
    const struct
    {
        const char* text;
        const char* host;
        int port;
    } cases[] = {
        {"files.example.com:8443", "files.example.com", 8443},
        {"files.example.com", "files.example.com", 443},
        {"files.example.com:", "files.example.com", 443},
        {"files.example.com:x1", "files.example.com", 443},
        {"127.0.0.1:4443", "127.0.0.1", 4443},
    };
    for (const auto& c : cases) {
        const FileProxyAddress address = ParseFileProxy(c.text);
        EXPECT_EQ(address.host, c.host) << c.text;
        EXPECT_EQ(address.port, c.port) << c.text;
    }
}

TEST(TransferCommandsTest, OpeningLinesAndOffersOfLargeFiles)
{
    EXPECT_EQ(CmdCreateProxySession(false, "ABC").GetText(), "VAZO0051C^$^ABC");
    EXPECT_EQ(CmdCreateProxySession(true, "ABC").GetText(), "VAZO0051C^ABC^$");
    // 5 GiB keeps its decimal digits.
    EXPECT_EQ(CmdSendFileQuestion("bob", "ID", "me", "disk.img", 5368709120LL).GetText(),
              "VAZO0001P^bob^ZTOP0010C&#45;me&#45;ID&#45;disk.img&#45;5368709120");
}

} // namespace
