/*
 * Checks the exact text lines that client commands build and the fields a receiver gets back from
 * them. A table pairs each command with its line, character by character. Further tests send the
 * line through DecodeLine and, where one command is packed inside another, through UnpackRelay, so
 * that both layers of escaping are undone in order. GetFileSize is tried on real files in a
 * temporary folder, because its result becomes a field of the upload command. The tests share no
 * state and can run in any order.
 */
#include "server/commands.h"

#include "core/line_escape.h"
#include "server/zentravo_protocol.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vexlo {
namespace {

// Holds a factory instead of a finished command, so that commands of different types fit in one
// array and each is built only when the loop reaches its row.
struct CatalogueCase
{
    std::function<std::unique_ptr<Command>()> make;
    std::string line;
};

// Arguments are taken by value: string literals arrive as plain pointers to static storage, so
// nothing the factory keeps can dangle by the time the loop calls it.
template <typename T, typename... Args> std::function<std::unique_ptr<Command>()> Make(Args... args)
{
    // The capture copies the whole argument pack. The lambda is not mutable, so the constructor
    // receives const values and the factory can be called again with the same result.
    return [=] { return std::make_unique<T>(args...); };
}

// Rows worth knowing before changing a command: the upload commands take name then size but write
// size first, and CmdExecProc leaves out a nullopt argument while an empty string keeps its place,
// so "b", "", nullopt, "e" ends as "b^^e".
TEST(CommandCatalogueTest, EveryCommandWritesItsFieldsInWireOrder)
{
    // Separators inside a value are escaped: "pa^ss" travels as "pa&#94;ss" and "net-1" as
    // "net&#45;1". CmdPersonalInvite differs, dropping "^" and "\n" and writing "\r" as "&#13;".
    // CmdSetProxyTicket joins two 32-bit halves, low half first: 0xFFFFFFFF and 1 give 4294967296
    // + 4294967295 = 8589934591. The first argument of CmdPluginCommand picks the relay, and with
    // 2 the addressee is left out of the line.
    const CatalogueCase cases[] = {
        {Make<CmdLogin>(7, "op@example.com", "pa^ss", "6.0.0.2", "10.0.0.5"),
         "VAZO0001C^op@example.com^pa&#94;ss^6.0.0.2^$^1^10.0.0.5^1^$^2"},
        {Make<CmdInviteVisitor>("v1", "Hello <you>"), "VAZO0003C^v1^$^Hello &lt;you&gt;"},
        {Make<CmdStopChat>("v1", "bye"), "VAZO0004C^v1^bye"},
        {Make<CmdUpdateOperatorInfo>(1, "$", true, false), "VAZO0009C^$^1^$^1^0"},
        {Make<CmdSayToGroup>("1024", "line1\nline2"), "VAZO0010C^$^1024^line1<BR>line2^0"},
        {Make<CmdPassToGroup>("a", "b", "c"), "VAZO0010C^a^b^c^0"},
        {Make<CmdTransfer>("op2", "v9"), "VAZO0011C^$^op2^v9"},
        {Make<CmdSendMsgOperator>("op2", "hi & bye", true), "VAZO0012C^op2^hi &amp; bye^1"},
        {Make<CmdAvatar>("c1", "0", "net-1"), "VAZO0013C^c1^0^net&#45;1"},
        {Make<CmdAttachToGroup>("1025", "a;b", false), "VAZO0015C^1025^a;b^$^0"},
        {Make<CmdDetachFromGrop>("1025", "a"), "VAZO0016C^1025^a"},
        {Make<CmdBan>("v1", "1"), "VAZO0023C^v1^1"},
        {Make<CmdCreateGroup>("Team"), "VAZO0025C^Team"},
        {Make<CmdGetFile>("logo.png"), "VAZO0027C^logo.png"},
        {Make<CmdReqXmlVersion>("mesg.xml"), "VAZO0028C^mesg.xml"},
        {Make<CmdPutFile>("logo.png", 1234), "VAZO0029C^1234^logo.png"},
        {Make<CmdPutXmlFile>("url.xml", 56), "VAZO0030C^56^url.xml"},
        {Make<CmdAddOperator>("pw", "new@example.com", "en", "1"),
         "VAZO0031C^pw^new@example.com^en^1"},
        {Make<CmdCreateTalk>(
             3, std::array<std::string_view, 9>{"a", "b", "c", "d", "e", "f", "g", "h", "ZENTRAVO"},
             true),
         "VAZO0032C^3^a^b^c^d^e^f^g^h^ZENTRAVO^1"},
        {Make<CmdAddTalk>(3, "x", "y"), "VAZO0033C^3^x^y"},
        {Make<CmdCloseTalk>(0), "VAZO0034C^0"},
        {Make<CmdDataSession>("op@example.com", "pw"), "VAZO0035C^op@example.com^pw^1"},
        {Make<CmdSetTicket>("T1"), "VAZO0039C^T1"},
        {Make<CmdNewSupportChat>("a", "b"), "VAZO0042C^a^b"},
        {Make<CmdSaveChat>("77"), "VAZO0045C^77"},
        {Make<CmdAddNotify>("c1"), "VAZO0046C^c1"},
        {Make<CmdRemoveNotify>("c1"), "VAZO0047C^c1"},
        {Make<CmdAddSupportNotify>("s1"), "VAZO0048C^s1"},
        {Make<CmdCreateProxySession>(true, "t"), "VAZO0051C^t^$"},
        {Make<CmdCreateProxySession>(false, "t"), "VAZO0051C^$^t"},
        {Make<CmdGetSupportList>(), "VAZO0054C"},
        {Make<CmdPrivateChat>("c1", 1), "VAZO0056C^c1^1"},
        {Make<CmdPersonalInvite>("v1", "Hi^there\r\nfriend-1"),
         "VAZO0057C^v1^Hithere&#13;friend&#45;1"},
        {Make<CmdSetUserRights>("u", true), "VAZO0060C^u^1"},
        {Make<CmdGetModeratedChats>(), "VAZO0061C"},
        {Make<CmdSetCallbackStatus>(std::array<std::string_view, 6>{"1", "2", "3", "4", "5", "6"}),
         "VAZO0063C^1^2^3^4^5^6"},
        {Make<CmdJoinModerator>("m1"), "VAZO0065C^m1"},
        {Make<CmdStopModeratedChat>("m1", "done"), "VAZO0067C^m1^done"},
        {Make<CmdGetVisitors>(), "VAZO0071C"},
        {Make<CmdGetOfflineMsgs>(), "VAZO0072C"},
        {Make<CmdGetChatSession>("s"), "VAZO0073C^s"},
        {Make<CmdGetCallbacks>(), "VAZO0074C"},
        {Make<CmdSetProxyTicket>(0xFFFFFFFFu, 1u), "VAZO0078C^8589934591"},
        {Make<CmdSetProxyTicket>(42u, 0u), "VAZO0078C^42"},
        {Make<CmdTakeVisitor>("v1"), "VAZO0080C^v1"},
        {Make<CmdTransferToSkill>("v1", "sales"), "VAZO0081C^v1^sales"},
        {Make<CmdExecProc>("1", "getRizerod", "a", std::nullopt, "c"),
         "VAZO0084C^1^getRizerod^a^c"},
        {Make<CmdExecProc>("2", "p", std::nullopt, "b", "", std::nullopt, "e"),
         "VAZO0084C^2^p^b^^e"},
        {Make<CmdLoginEnd>(), "VAZO0086C"},
        {Make<CmdGetConferences>(), "VAZO0087C"},
        {Make<CmdSetConferenceName>("1025", "New name"), "VAZO0095C^1025^New name"},
        {Make<CmdGetConferenceHistory>("1", "2", "3"), "VAZO0098C^1^2^3"},
        {Make<CmdGetLDAPCredentials>(), "VAZO1001C"},
        {Make<CmdPing>(), "VAZO_PONG"},
        // Relays: the nested fields joined with "-" (escaped as "&#45;" on the wire), an
        // empty one as "$", and the nested fields' own escapes escaped once more.
        {Make<CmdSendFileQuestion>("op2", "UUID1", "me", "a-b.txt", 1000),
         "VAZO0001P^op2^ZTOP0010C&#45;me&#45;UUID1&#45;a&amp;#45;b.txt&#45;1000"},
        {Make<CmdSendFileAnswer>("op2", "a.txt", "UUID1", 1),
         "VAZO0001P^op2^ZTOP0011C&#45;a.txt&#45;1&#45;UUID1"},
        {Make<CmdPluginCommandFailure>("op2", "me", "Video", 12, 2),
         "VAZO0001P^op2^ZTOP0016C&#45;me&#45;Video&#45;12&#45;2"},
        {Make<CmdBanReason>("op2", "spam"), "VAZO0001P^op2^ZTOP0017C&#45;spam"},
        {Make<CmdObjectPrivateNotify>("op2", "me", "c7"),
         "VAZO0001P^op2^ZTOP0018C&#45;me&#45;c7&#45;rizerod&#45;update_private&#45;$"},
        {Make<CmdVisitorVideo>("op2", std::array<std::string_view, 4>{"1", "2", "3", "4"}),
         "VAZO0001P^op2^ZTOP0019C&#45;1&#45;2&#45;3&#45;4"},
        {Make<CmdVisitorDesktop>("op2", std::array<std::string_view, 3>{"1", "", "3"}),
         "VAZO0001P^op2^ZTOP0002C&#45;1&#45;$&#45;3"},
        {Make<CmdTransferQuestion>("op2", "me", "v1", true),
         "VAZO0001P^op2^ZTOP0021C&#45;me&#45;v1&#45;1"},
        {Make<CmdTransferAnswer>("op2", "me", "call1", false, true),
         "VAZO0001P^op2^ZTOP0022C&#45;me&#45;call1&#45;0&#45;1"},
        {Make<CmdIsTyping>("1025", "me", false), "VAZO0002P^1025^ZTOP0003S&#45;me&#45;0"},
        {Make<CmdObjectNotify>("me", "", "calendar", "update", "12"),
         "VAZO0003P^ZTOP0018C&#45;me&#45;$&#45;calendar&#45;update&#45;12"},
        {Make<CmdUpdateXml>("me", "url.xml"), "VAZO0003P^ZTOP0009C&#45;me&#45;url.xml"},
        {Make<CmdPluginCommand>(0, "op2", "me", "Video", 5, "B", "A"),
         "VAZO0001P^op2^ZTOP0015C&#45;me&#45;Video&#45;5&#45;B&#45;A"},
        {Make<CmdPluginCommand>(1, "1025", "me", "Video", 5, "B", "A"),
         "VAZO0002P^1025^ZTOP0015C&#45;me&#45;Video&#45;5&#45;B&#45;A"},
        {Make<CmdPluginCommand>(2, "ignored", "me", "Video", 5, "B", "A"),
         "VAZO0003P^ZTOP0015C&#45;me&#45;Video&#45;5&#45;B&#45;A"},
    };
    for (const CatalogueCase& c : cases) {
        const std::unique_ptr<Command> command = c.make();
        EXPECT_EQ(command->GetText(), c.line);
    }
}

TEST(CommandCatalogueTest, LoginSendsTenFieldsWithTheWireStatus)
{
    // Statuses 6 and 99 both travel as "2", so a number without a wire value of its own still
    // gives a valid field.
    const struct
    {
        int status;
        std::string wire;
    } statuses[] = {{5, "0"}, {7, "1"}, {10, "3"}, {11, "4"}, {12, "5"}, {6, "2"}, {99, "2"}};
    for (const auto& s : statuses) {
        CmdLogin login(s.status, "op", "", "1.2.3.4", "127.0.0.1");
        const Fields fields = DecodeLine(login.GetText());
        // Stops the test here on a short line, because the checks below index the fields up to 7.
        ASSERT_EQ(fields.size(), 10u);
        EXPECT_EQ(fields[2], "$"); // the empty password keeps its place
        EXPECT_EQ(fields[7], s.wire) << s.status;
    }
}

// The empty text is written as nothing between two "^", yet the reader hands it over as "$". A
// receiver therefore cannot tell an empty text from a field sent as "$".
TEST(CommandCatalogueTest, EmptyTextTravelsAsEmptyFieldAndArrivesAsDollar)
{
    CmdSayToGroup say("1024", "");
    EXPECT_EQ(say.GetText(), "VAZO0010C^$^1024^^0");
    EXPECT_EQ(DecodeLine(say.GetText()), (Fields{"VAZO0010C", "$", "1024", "$", "0"}));
}

// What the receiver of a relay does: the packed field, left escaped by the line reader, is
// unescaped once, split at "-" and each piece unescaped.
Fields UnpackRelay(const std::string& line)
{
    const Fields outer = DecodeLine(line);
    // VAZO0003P carries no addressee, so its packed command is field 1 where the other relays have
    // it in field 2. DecodeLine has also unescaped that field already. A second pass would turn a
    // value's "a&#45;b" into "a-b", and the split below would cut the value in two.
    const bool account = outer.front() == "VAZO0003P";
    std::string packed = outer[account ? 1 : 2];
    if (!account)
        UnescapeWideField(packed);
    Fields nested;
    // Splitting comes before the last unescaping, which is done piece by piece; only then can a
    // "-" inside a value be told from a separator.
    SplitFields(packed, '-', nested);
    return nested;
}

// Each block takes one command through UnpackRelay and expects the original values back, with
// empty ones as "$". The literal "&amp;" and "<BR>" in the tricky text must not be mistaken for
// escapes that the sender added.
TEST(CommandCatalogueTest, NestedCommandsArriveFieldByFieldThroughEveryRelay)
{
    // Values with every character that the two layers of escaping must carry.
    const std::string tricky = "a-b^c<d>&e&amp;f<BR>g";
    const std::string name = "re-port & <draft>.txt";
    {
        CmdSendFileQuestion relay("op-2", "id", "me^1", name, 42);
        const Fields outer = DecodeLine(relay.GetText());
        ASSERT_EQ(outer.size(), 3u);
        // The addressee lies outside the packed command and is escaped once, so DecodeLine alone
        // restores its "-".
        EXPECT_EQ(outer[1], "op-2");
        EXPECT_EQ(UnpackRelay(relay.GetText()), (Fields{"ZTOP0010C", "me^1", "id", name, "42"}));
    }
    {
        CmdIsTyping relay("1025", tricky, true);
        EXPECT_EQ(UnpackRelay(relay.GetText()), (Fields{"ZTOP0003S", tricky, "1"}));
    }
    {
        // This command goes through the relay without an addressee, so it covers the other branch
        // of UnpackRelay.
        CmdObjectNotify relay("me", "", "rizerod", "update", tricky);
        EXPECT_EQ(UnpackRelay(relay.GetText()),
                  (Fields{"ZTOP0018C", "me", "$", "rizerod", "update", tricky}));
    }
    {
        CmdPluginCommand relay(2, "", "me", "Plug-in", 7, "line1\r\nline2", "");
        EXPECT_EQ(UnpackRelay(relay.GetText()),
                  (Fields{"ZTOP0015C", "me", "Plug-in", "7", "line1\r\nline2", "$"}));
    }
    // A negative number's sign is no field separator: the fields after it keep their places.
    {
        // Written with a bare sign, -7 would split into an empty piece and "7", and "b" and "a"
        // would each move one place on.
        CmdPluginCommand relay(0, "op-2", "me", "Plug-in", -7, "b", "a");
        EXPECT_EQ(UnpackRelay(relay.GetText()),
                  (Fields{"ZTOP0015C", "me", "Plug-in", "-7", "b", "a"}));
    }
    {
        // The smallest int is spelled as a subtraction because 2147483648 does not fit an int
        // literal. It has no positive counterpart in 32 bits, so formatting must not rely on
        // negating it.
        CmdPluginCommandFailure relay("op-2", "me", "Plug-in", -2147483647 - 1, 2);
        EXPECT_EQ(UnpackRelay(relay.GetText()),
                  (Fields{"ZTOP0016C", "me", "Plug-in", "-2147483648", "2"}));
    }
}

TEST(CommandTest, FileSizeIsMinusOneForWhatCannotBeRead)
{
    test::TempDir dir;
    const std::string file = (dir.path() / "logo.png").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its size is read.
    std::ofstream(file, std::ios::binary) << "12345";
    EXPECT_EQ(GetFileSize(file), 5);
    EXPECT_EQ(CmdPutFile("logo.png", GetFileSize(file)).GetText(), "VAZO0029C^5^logo.png");
    EXPECT_EQ(GetFileSize((dir.path() / "missing.png").string()), -1);
    // A folder exists but has no size to upload, so it gives -1 just as a missing file does.
    EXPECT_EQ(GetFileSize(dir.str()), -1);
}

TEST(CommandTest, FileSizeBeyond32BitsIsNoSize)
{
    // Sparse files: no disk is filled. Cut to 32 bits, 4 GiB and 5 bytes read as 5 and 2 GiB
    // as a negative number: an upload would announce a size other than the one it sends.
    test::TempDir dir;
    // The first two rows are the edge: 2147483647 is the largest size reported and one byte more
    // gives -1. The last row, 5 GiB, would be cut to a believable 1 GiB, so looking for a negative
    // result would not catch it.
    const struct
    {
        std::uintmax_t bytes;
        std::int32_t expected;
    } cases[] = {
        {0x7FFFFFFFu, 0x7FFFFFFF},
        {0x80000000u, -1},
        {0xFFFFFFFFu, -1},
        {(std::uintmax_t{1} << 32) + 5, -1},
        {std::uintmax_t{5} << 30, -1},
    };
    for (const auto& c : cases) {
        const std::string file = (dir.path() / ("big" + std::to_string(c.bytes))).string();
        // resize_file needs an existing file, so an empty one is created and closed first.
        std::ofstream(file, std::ios::binary).close();
        std::filesystem::resize_file(file, c.bytes);
        EXPECT_EQ(GetFileSize(file), c.expected) << c.bytes;
    }
}

// A command without fields has an empty text. Packing it still adds a field to the relay, which is
// why the "^" stays at the end of the line.
TEST(CommandTest, AddCommandPacksAnEmptyNestedCommandAsNothing)
{
    Command nested;
    Command relay;
    relay.AddField("VAZO0003P");
    relay.AddCommand(nested);
    EXPECT_EQ(relay.GetText(), "VAZO0003P^");
    EXPECT_EQ(Command().GetText(), "");
}

} // namespace
} // namespace vexlo
