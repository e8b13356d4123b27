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
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafeOfferedFileName(c.offered), c.proposed) << c.offered;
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
