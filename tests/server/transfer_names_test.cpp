/*
 * Checks how a file name offered by a colleague becomes one the receiver can save under, and that
 * the receiving end can then open its partial file. Exact input and output pairs come first, then
 * a parameterized suite sends a wider list of names through SafeOfferedFileName and opens each
 * result with a TransferHandler in a temporary folder. A separate test opens longer names
 * directly, without that step. The last tests stand apart and cover proxy addresses and the text
 * of commands.
 */
#include "platform/text/text.h"
#include "server/commands.h"
#include "server/transfer_handler.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace vexlo;

namespace {

// Both '/' and '\' separate components. Leading dots and trailing dots and spaces are stripped.
// ASCII control characters are dropped, whereas invalid UTF-8, C1 controls and reordering marks
// become '_'. A name with nothing left, such as "a/", becomes "file".
TEST(SafeOfferedFileNameTest, OnlyTheLastComponentIsProposed)
{
    const struct
    {
        std::string offered;
        std::string proposed;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"../x", "x"},
        // A leading dot would hide the file.
        {"../../.bashrc", "bashrc"},
        {".pdf", "pdf"},
        {"..hidden.txt", "hidden.txt"},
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
        // Bytes that are no UTF-8, C1 controls and the marks that reorder text on screen.
        {"invoice\xE2\x80\xAE"
         "fdp.sh",
         "invoice_fdp.sh"},
        {"bad \xC3\x28.txt", "bad _(.txt"},
        {"\xFF\xFE.txt", "__.txt"},
        {"a\xC2\x85z.txt", "a_z.txt"},
        {"\xE2\x81\xA6x\xE2\x81\xA9.txt", "_x_.txt"},
        {"caf\xC3\xA9 \xE6\x97\xA5.txt", "caf\xC3\xA9 \xE6\x97\xA5.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafeOfferedFileName(c.offered), c.proposed) << c.offered;
}

// 255 bytes less the ".part-XXXXXX" the receiving end adds while the file arrives.
TEST(SafeOfferedFileNameTest, LongNamesAreCutToLeaveRoomForTheTemporaryName)
{
    // The suffix takes 12 bytes, which leaves 243. The extension survives the cut, so the stem
    // gets 243 - 4 = 239.
    const std::string ascii = SafeOfferedFileName(std::string(300, 'a') + ".pdf");
    EXPECT_EQ(ascii, std::string(239, 'a') + ".pdf");
    // Two-byte characters: the cut never splits one.
    std::string wide;
    // 200 characters make 400 bytes. At most 119 of them (238 bytes) fit into the 239 left for the
    // stem; half a character more would make the total size odd.
    for (int i = 0; i < 200; ++i)
        wide += "\xC3\xA9";
    const std::string cut = SafeOfferedFileName(wide + ".txt");
    EXPECT_LE(cut.size(), 243u);
    EXPECT_EQ(cut.substr(cut.size() - 4), ".txt");
    EXPECT_EQ(cut.size() % 2, 0u) << "whole characters only";
    EXPECT_EQ(SafeOfferedFileName(std::string(300, 'b')), std::string(243, 'b'));
    // Continuation bytes alone are no characters: each becomes '_' before the cut.
    EXPECT_EQ(SafeOfferedFileName(std::string(300, '\x80')), std::string(243, '_'));
    EXPECT_EQ(SafeOfferedFileName(std::string(300, '\x80') + ".pdf"),
              std::string(239, '_') + ".pdf");
}

struct OfferedNameCase
{
    std::string name; // the case's label
    std::string offered;
};

// GoogleTest finds this by argument lookup when it describes a parameter; without it the struct
// would be printed as a dump of its bytes.
void PrintTo(const OfferedNameCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<OfferedNameCase> OfferedNameCases()
{
    std::string wide;
    // 130 characters of 3 bytes are 390 bytes. The 239 bytes left beside ".doc" are no multiple of
    // 3, so a cut by bytes alone would split a character.
    for (int i = 0; i < 130; ++i)
        wide += "\xE6\x97\xA5";
    std::vector<OfferedNameCase> cases = {
        {"LongAsciiWithExtension", std::string(300, 'b') + ".pdf"},
        {"LongAscii", std::string(300, 'b')},
        {"ContinuationBytes", std::string(300, '\x80')},
        {"ContinuationBytesWithExtension", std::string(300, '\x80') + ".pdf"},
        {"InvalidBytesWithExtension", std::string(250, '\xFF') + ".txt"},
        {"LongWide", wide + ".doc"},
        {"LongDots", std::string(300, '.') + "x"},
        {"DotThenLong", "." + std::string(300, 'c')},
        {"RightToLeftOverride", "invoice\xE2\x80\xAE"
                                "fdp.sh"},
        {"C1Controls", "\xC2\x80\xC2\x9F.txt"},
        {"HiddenFile", "../../.bashrc"},
    };
    // The longest names that still had to fit.
    for (std::size_t length = 243; length <= 256; ++length)
        cases.push_back({"Ascii" + std::to_string(length), std::string(length - 4, 'b') + ".pdf"});
    for (const test::HostileText& row : test::HostileTexts())
        cases.push_back({std::string("Hostile") + row.name, row.text});
    return cases;
}

class OfferedNameTest : public ::testing::TestWithParam<OfferedNameCase>
{
};

// Whatever a colleague offers, the receiver is proposed a plain, visible, valid name under
// which the receiving end can open its file.
TEST_P(OfferedNameTest, IsAPlainNameTheReceivingEndCanOpen)
{
    const std::string name = SafeOfferedFileName(GetParam().offered);
    // Fatal, because front() on an empty string is undefined.
    ASSERT_FALSE(name.empty());
    EXPECT_NE(name.front(), '.');
    EXPECT_TRUE(platform::IsValidUtf8(name));
    EXPECT_EQ(name.find_first_of("/\\"), std::string::npos);
    EXPECT_LE(name.size(), 243u);
    // Checked by code point, not by byte: 0x80 to 0x9F are also ordinary continuation bytes inside
    // valid characters such as U+65E5.
    for (const char32_t c : platform::Utf8ToCodePoints(name)) {
        EXPECT_FALSE(c < 0x20 || (c >= 0x7F && c <= 0x9F)) << "control U+" << std::hex << +c;
        EXPECT_FALSE((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069))
            << "reordering mark U+" << std::hex << +c;
    }

    // Declared before the transfer and so destroyed after it: the handler goes while its folder
    // object still exists.
    const test::TempDir folder;
    const auto transfer = std::make_shared<TransferHandler>();
    ASSERT_TRUE(transfer->Open(true, (folder.path() / name).string(), "ID", 10)) << name;
    // The file arrives beside the chosen name, in the chosen folder.
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        entries.push_back(entry.path().filename().string());
    // Exactly one entry means that Open creates the partial file at once and nothing yet under the
    // chosen name. Fatal, as entries[0] is read next.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].rfind(name + ".part-", 0), 0u) << entries[0];
}

INSTANTIATE_TEST_SUITE_P(Names, OfferedNameTest, ::testing::ValuesIn(OfferedNameCases()),
                         [](const ::testing::TestParamInfo<OfferedNameCase>& info) {
                             // The label becomes part of the test's name, so labels must be unique
                             // and hold just letters, digits and underscores.
                             return info.param.name;
                         });

// The operator may type a longer name in the save dialog than the one proposed: every name
// the folder takes receives the file, whose partial file lies beside it.
TEST(ReceivedFileNameTest, EveryNameTheFolderTakesCanBeReceivedInto)
{
    std::vector<std::string> names;
    // The range crosses the point where the suffix stops fitting: 243 + 12 is 255, but a 244-byte
    // name would need 256, so the partial file can't carry the whole name.
    for (std::size_t length = 240; length <= 255; ++length)
        names.push_back(std::string(length - 4, 'n') + ".pdf");
    // In bytes these are 240, 243, 252 and 255: two names that leave room for the suffix and two
    // that don't.
    for (const int count : {80, 81, 84, 85}) {
        std::string wide;
        for (int i = 0; i < count; ++i)
            wide += "\xE6\x97\xA5";
        names.push_back(wide);
    }
    for (const std::string& name : names) {
        // A fresh folder for each name, so that the single entry found below belongs to this
        // transfer.
        const test::TempDir folder;
        const std::string path = (folder.path() / name).string();
        const auto transfer = std::make_shared<TransferHandler>();
        ASSERT_TRUE(transfer->Open(true, path, "ID", 10)) << name.size() << " bytes";
        std::vector<std::string> entries;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            entries.push_back(entry.path().filename().string());
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_TRUE(platform::IsValidUtf8(entries[0])) << name.size() << " bytes";
        // Unlike the test above, this doesn't ask for the full name as prefix, since a long one
        // has to be shortened to make room.
        EXPECT_NE(entries[0].find(".part-"), std::string::npos) << entries[0];
        // The handler still reports the path the operator chose, not that of the partial file.
        EXPECT_EQ(transfer->GetLocalPath(), path);
    }
}

// A missing, empty or non-numeric port falls back to 443, and the host is still cut at the colon.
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
    // The flag decides which side of the ID the "$" placeholder stands on.
    EXPECT_EQ(CmdCreateProxySession(false, "ABC").GetText(), "VAZO0051C^$^ABC");
    EXPECT_EQ(CmdCreateProxySession(true, "ABC").GetText(), "VAZO0051C^ABC^$");
    // 5 GiB keeps its decimal digits.
    EXPECT_EQ(CmdSendFileQuestion("bob", "ID", "me", "disk.img", 5368709120LL).GetText(),
              "VAZO0001P^bob^ZTOP0010C&#45;me&#45;ID&#45;disk.img&#45;5368709120");
}

} // namespace
