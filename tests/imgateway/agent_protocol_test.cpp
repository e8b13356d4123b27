#include "imgateway/agent_protocol.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace vexlo::AgentProtocol;

namespace {

// Frames spelt out field by field, independently of the codec's writers, so that a fault the
// writers share with the readers still shows.
class Raw
{
public:
    Raw& u8(std::uint32_t v)
    {
        bytes.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    Raw& u16(std::uint32_t v) { return u8(v).u8(v >> 8); }
    Raw& u32(std::uint32_t v) { return u16(v).u16(v >> 16); }
    // Bytes as given (add the NUL yourself where the field has one).
    Raw& str(std::string_view s)
    {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    Raw& z(std::string_view s) { return str(s).u8(0); }
    Bytes bytes;
};

// A frame: id, the length counted from the body, the body.
Bytes Frame(std::uint32_t id, const Raw& body)
{
    Raw frame;
    frame.u32(id).u32(static_cast<std::uint32_t>(8 + body.bytes.size()));
    frame.bytes.insert(frame.bytes.end(), body.bytes.begin(), body.bytes.end());
    return frame.bytes;
}

Bytes Hex(std::initializer_list<int> values)
{
    Bytes bytes;
    for (int v : values)
        bytes.push_back(static_cast<std::uint8_t>(v));
    return bytes;
}

Bytes Write(const APHeader& message)
{
    Bytes out;
    EXPECT_TRUE(message.Serialize(out));
    return out;
}

// Reads every frame of `bytes` in turn; fails the test on wrong data or leftovers.
std::vector<APMessagePtr> ReadAll(const Bytes& bytes)
{
    std::vector<APMessagePtr> messages;
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        APMessagePtr message;
        std::size_t consumed = 0;
        const bool ok = ParseAgentPacket(std::span(bytes).subspan(offset), message, consumed);
        EXPECT_TRUE(ok) << "wrong data at offset " << offset;
        EXPECT_TRUE(message) << "incomplete frame at offset " << offset;
        if (!ok || !message)
            break;
        messages.push_back(message);
        offset += consumed;
    }
    return messages;
}

APMessagePtr ReadOne(const Bytes& bytes)
{
    APMessagePtr message;
    std::size_t consumed = 0;
    EXPECT_TRUE(ParseAgentPacket(bytes, message, consumed));
    EXPECT_EQ(consumed, bytes.size());
    return message;
}

template <class T> std::shared_ptr<T> ReadAs(const Bytes& bytes)
{
    auto message = std::dynamic_pointer_cast<T>(ReadOne(bytes));
    EXPECT_TRUE(message) << "not read as the expected class";
    return message;
}

// What colleagues, visitors and gateways may send as a name or a text: all of it must pass
// the codec unchanged (up to the caps) and never break a frame.
const std::vector<std::string>& HostileTexts()
{
    static const std::vector<std::string> texts{
        "",
        "%s%s%n%x",
        "<script>alert(1)</script>",
        "../../etc/passwd",
        "\xE2\x80\xAE"
        "evil\xE2\x80\xAC",       // right-to-left override
        "\xFF\xFE\xC3",           // not UTF-8, cut character at the end
        "\xF0\x9F\x98\x80 smile", // four-byte character
        "line\r\nbreak^field\ttab",
        std::string(300, 'A'),
        std::string(300, '\x80'), // continuation bytes only
    };
    return texts;
}

std::string Repeat(std::string_view piece, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// --- golden frames -----------------------------------------------------------------------------

struct GoldenCase
{
    const char* name;
    std::function<std::unique_ptr<APHeader>()> make;
    Bytes frame;
};

std::vector<GoldenCase> GoldenCases()
{
    const std::string cutInCharacter = std::string(48, 'x') + "\xC3\xA9"; // 50 bytes
    const std::string user200(200, 'u');
    return {
        {"ping", [] { return std::make_unique<APPing>(); },
         Hex({0x01, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00})},
        {"property question", [] { return std::make_unique<APIMGetProtocolProperty>(5, "abc"); },
         Hex({0x01, 0x03, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x04, 0x00,
              0x61, 0x62, 0x63, 0x00})},
        {"authorize, empty user",
         [] { return std::make_unique<APAuthorize>(0x11223344, 2, 3, ""); },
         Hex({0x01, 0x01, 0x00, 0x00, 0x15, 0x00, 0x00, 0x00, 0x44, 0x33, 0x22,
              0x11, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x01, 0x00, 0x00})},
        {"authorize, marker always 3, user cut at 128",
         [=] { return std::make_unique<APAuthorize>(1, 2, 7, user200); },
         Frame(IdAuthorize, Raw().u32(1).u32(2).u16(3).u16(129).z(std::string(128, 'u')))},
        {"property name cut before a character that does not fit",
         [=] { return std::make_unique<APIMGetProtocolProperty>(1, cutInCharacter); },
         Frame(IdIMGetProtocolProperty, Raw().u32(1).u16(49).z(std::string(48, 'x')))},
        {"property name of 200 bytes cut at 49",
         [] { return std::make_unique<APIMGetProtocolProperty>(1, std::string(200, 'p')); },
         Frame(IdIMGetProtocolProperty, Raw().u32(1).u16(50).z(std::string(49, 'p')))},
        {"status text 200 bytes into cap 200",
         [] { return std::make_unique<APIMSignOn>(9, GatewayStatusAway, std::string(200, 's')); },
         Frame(IdIMSignOn, Raw().u32(9).u16(2).u16(200).z(std::string(199, 's')))},
        {"change status offline is wire 5",
         [] { return std::make_unique<APIMChangeStatus>(3, GatewayStatusOffline, ""); },
         Frame(IdIMChangeStatus, Raw().u32(3).u16(5).u16(1).u8(0))},
        {"empty buddy list", [] { return std::make_unique<APIMAddBuddyList>(7); },
         Hex({0x16, 0x02, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00,
              0x00, 0x00})},
        {"buddy list a, bc",
         [] {
             return std::make_unique<APIMRemoveBuddyList>(7, std::vector<std::string>{"a", "bc"});
         },
         Frame(IdIMRemoveBuddyList, Raw().u32(7).u32(2).u16(2).z("a").u16(3).z("bc"))},
        {"protocol name of 40 bytes cut to 31",
         [] {
             return std::make_unique<APGetAvailableProtocolsResponse>(
                 std::vector<ProtocolEntry>{{3, std::string(40, 'n')}});
         },
         Frame(IdGetAvailableProtocolsResponse,
               Raw().u32(1).u32(3).u8(32).z(std::string(31, 'n')))},
        {"create instance, password of 64 bytes",
         [] {
             return std::make_unique<APCreateProtocolInstance>(3, 0x80000003, "demo-icq",
                                                               std::string(64, 'p'));
         },
         Frame(IdCreateProtocolInstance,
               Raw().u32(3).u32(0x80000003).u16(9).u16(65).z("demo-icq").z(std::string(64, 'p')))},
        {"search, all eight texts at their caps",
         [] {
             std::vector<std::string> texts;
             for (std::size_t cap : {129, 50, 100, 100, 100, 129, 50, 200})
                 texts.push_back(std::string(cap + 20, 'q'));
             return std::make_unique<APIMSearchRizerods>(2, 256, 0, texts, false);
         },
         [] {
             Raw body;
             body.u32(2).u32(256).u32(0);
             for (int cap : {129, 50, 100, 100, 100, 129, 50, 200})
                 body.u16(cap);
             body.u8(0);
             for (int cap : {129, 50, 100, 100, 100, 129, 50, 200})
                 body.z(std::string(cap - 1, 'q'));
             return Frame(IdIMSearchRizerods, body);
         }()},
        {"received text with a time",
         [] { return std::make_unique<APIMTxtMessage>(4, "100201", "hi", 1000000000, true); },
         Frame(IdIMTxtMessage,
               Raw().u32(4).u32(1000000000).u16(1).u16(7).u32(3).z("100201").z("hi"))},
        {"imported contact with two groups",
         [] {
             return std::make_unique<APIMImportRizerodsReply>(
                 6, true,
                 std::vector<ImportedRizerod>{
                     {"100201", "Gustav", "", "gus", "", "", "", {"Friends", ""}}});
         },
         Frame(IdIMImportRizerodsReply, Raw()
                                            .u32(6)
                                            .u8(1)
                                            .u32(1)
                                            .u16(7)
                                            .u16(7)
                                            .u16(1)
                                            .u16(4)
                                            .u16(1)
                                            .u16(1)
                                            .u16(1)
                                            .u8(2)
                                            .u16(9)
                                            .z("100201")
                                            .z("Gustav")
                                            .z("")
                                            .z("gus")
                                            .z("")
                                            .z("")
                                            .z("")
                                            .z("Friends")
                                            .z(""))},
        {"file state 9 written as 0",
         [] { return std::make_unique<APIMFileSessionState>(1, 2, true, 9, 3, 4); },
         Frame(IdIMFileSessionState, Raw().u32(1).u32(2).u8(1).u16(0).u32(3).u32(4))},
    };
}

TEST(AgentProtocolGolden, WritersWriteTheBytesAndReadersReadThemBack)
{
    for (const GoldenCase& c : GoldenCases()) {
        SCOPED_TRACE(c.name);
        const auto message = c.make();
        const Bytes written = Write(*message);
        EXPECT_EQ(written, c.frame);
        // The literal frame read back is the same message: it writes the same bytes again.
        const APMessagePtr read = ReadOne(c.frame);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->kind, message->kind);
        EXPECT_EQ(Write(*read), c.frame);
    }
}

TEST(AgentProtocolGolden, CutTextEndsAfterAWholeCharacter)
{
    struct Case
    {
        std::string text;
        std::size_t cap;
        std::string expected;
    } cases[] = {
        {std::string(200, 'a'), 129, std::string(128, 'a')},
        {"", 129, ""},
        {"ab\0cd", 129, "ab"},
        // A two-byte character across the cut goes whole to the next piece.
        {std::string(127, 'a') + "\xC3\xA9", 129, std::string(127, 'a')},
        // A four-byte character whose last byte would be cut.
        {std::string(125, 'a') + "\xF0\x9F\x98\x80", 129, std::string(125, 'a')},
        {std::string(124, 'a') + "\xF0\x9F\x98\x80" + "z", 129,
         std::string(124, 'a') + "\xF0\x9F\x98\x80"},
        // Not UTF-8: cut by bytes.
        {std::string(300, '\x80'), 129, std::string(128, '\x80')},
        {std::string(127, 'a') + "\x41\x80\x80", 129, std::string(127, 'a') + "\x41"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        const std::string_view cut = CutText(c.text, c.cap);
        EXPECT_EQ(std::string(cut), c.expected);
    }
}

// --- texts in pieces ---------------------------------------------------------------------------

TEST(AgentProtocolText, LongTextsGoInPiecesOfAtMost49999Bytes)
{
    struct Case
    {
        std::string text;
        std::vector<std::size_t> pieces;
    } cases[] = {
        {std::string(120000, 't'), {49999, 49999, 20002}},
        {std::string(49999, 't'), {49999}},
        {std::string(50000, 't'), {49999, 1}},
        // Three-byte characters: 16,666 of them fill 49,998 bytes; the next would not fit.
        {Repeat("\xE2\x82\xAC", 20000), {49998, 10002}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        const Bytes written = Write(APIMTxtMessage(4, "100201", c.text, 0, false));
        std::size_t offset = 0;
        std::string joined;
        for (std::size_t piece : c.pieces) {
            const std::string part = c.text.substr(joined.size(), piece);
            const Bytes expected =
                Frame(IdIMTxtMessage, Raw()
                                          .u32(4)
                                          .u32(0)
                                          .u16(0)
                                          .u16(7)
                                          .u32(static_cast<std::uint32_t>(piece + 1))
                                          .z("100201")
                                          .z(part));
            ASSERT_LE(offset + expected.size(), written.size());
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), written.begin() + offset));
            offset += expected.size();
            joined += part;
        }
        EXPECT_EQ(offset, written.size());
        // Every piece reads on its own, and together they give the text back.
        std::string read;
        for (const APMessagePtr& message : ReadAll(written)) {
            auto text = std::dynamic_pointer_cast<APIMTxtMessage>(message);
            ASSERT_TRUE(text);
            EXPECT_EQ(text->rizerodId, "100201");
            read += text->text;
        }
        EXPECT_EQ(read, c.text);
    }
}

TEST(AgentProtocolText, EmptyTextWritesNothingAndLongIdIsRefused)
{
    Bytes out;
    EXPECT_TRUE(APIMTxtMessage(1, "x", "", 0, false).Serialize(out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(APIMTxtMessage(1, std::string(129, 'i'), "hello", 0, false).Serialize(out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(APIMTxtMessage(1, std::string(128, 'i'), "hello", 0, false).Serialize(out));
}

TEST(AgentProtocolText, TimestampFlagIsBitZero)
{
    for (auto [flags, expected] : std::initializer_list<std::pair<unsigned, bool>>{
             {0x0003u, true}, {0x0002u, false}, {0x0001u, true}}) {
        const auto text = ReadAs<APIMTxtMessage>(Frame(
            IdIMTxtMessage, Raw().u32(1).u32(1000000000).u16(flags).u16(2).u32(2).z("a").z("b")));
        ASSERT_TRUE(text);
        EXPECT_EQ(text->hasTimestamp, expected);
        EXPECT_EQ(text->timestamp, 1000000000u);
    }
}

// --- lists -------------------------------------------------------------------------------------

TEST(AgentProtocolLists, LongBuddyListGoesInFramesOfWholeEntries)
{
    std::vector<std::string> ids;
    for (int i = 0; i < 4000; ++i)
        ids.push_back(std::to_string(1000000000 + i) + std::string(20, 'x')); // 30 bytes each
    const Bytes written = Write(APIMAddBuddyList(12, ids));
    // 33 bytes per entry: as many whole entries as fit 65,535 bytes in each frame.
    std::size_t offset = 0;
    std::size_t next = 0;
    int frames = 0;
    while (offset < written.size()) {
        const std::size_t perFrame = (kMaxFrameLength - 16) / 33;
        const std::size_t count = std::min(perFrame, ids.size() - next);
        Raw body;
        body.u32(12).u32(static_cast<std::uint32_t>(count));
        for (std::size_t i = 0; i < count; ++i)
            body.u16(31).z(ids[next + i]);
        const Bytes expected = Frame(IdIMAddBuddyList, body);
        ASSERT_LE(offset + expected.size(), written.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), written.begin() + offset));
        offset += expected.size();
        next += count;
        ++frames;
    }
    EXPECT_EQ(next, ids.size());
    EXPECT_EQ(frames, 3);
    std::vector<std::string> read;
    for (const APMessagePtr& message : ReadAll(written)) {
        auto list = std::dynamic_pointer_cast<APIMAddBuddyList>(message);
        ASSERT_TRUE(list);
        EXPECT_EQ(list->instanceId, 12u);
        read.insert(read.end(), list->rizerodIds.begin(), list->rizerodIds.end());
    }
    EXPECT_EQ(read, ids);
}

TEST(AgentProtocolLists, MessagesThatCannotFitOneFrameAreRefused)
{
    std::vector<BuddyStatus> buddies(
        300, BuddyStatus(std::string(128, 'b'), GatewayStatusAway, std::string(199, 's')));
    std::vector<FoundRizerod> found(300, FoundRizerod(std::string(128, 'f'), std::string(49, 'a'),
                                                      std::string(99, 'b'), "", "", "", ""));
    std::vector<ProtocolEntry> protocols(2000, ProtocolEntry(1, std::string(31, 'p')));
    const APIMNotifyList notify(1, buddies);
    const APIMSearchRizerodsResult result(1, true, "", found);
    const APIMGetRizerodAvatarResult avatar(1, "id", "s", "t", Bytes(70000, 0x55));
    const APGetAvailableProtocolsResponse offered(protocols);
    for (const APHeader* message :
         std::initializer_list<const APHeader*>{&notify, &result, &avatar, &offered}) {
        SCOPED_TRACE(KindName(message->kind));
        Bytes out;
        EXPECT_FALSE(message->Serialize(out));
        EXPECT_TRUE(out.empty());
    }
    // An avatar that fits is written.
    Bytes out;
    EXPECT_TRUE(APIMGetRizerodAvatarResult(1, "id", "s", "t", Bytes(65000, 1)).Serialize(out));
    EXPECT_LE(out.size(), kMaxFrameLength);
}

TEST(AgentProtocolLists, ImportedContactsKeepAtMostFiftyGroups)
{
    std::vector<std::string> groups;
    for (int i = 0; i < 60; ++i)
        groups.push_back("g" + std::to_string(i) + std::string(60, 'x'));
    const ImportedRizerod contact("id", "", "", "", "", "", "", groups);
    const auto reply =
        ReadAs<APIMImportRizerodsReply>(Write(APIMImportRizerodsReply(1, true, {contact})));
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->contacts.size(), 1u);
    const auto& read = reply->contacts[0].groups;
    ASSERT_EQ(read.size(), 50u);
    for (std::size_t i = 0; i < 50; ++i)
        EXPECT_EQ(read[i], groups[i].substr(0, 49));
}

TEST(AgentProtocolLists, GroupBlockAndPaddingRead)
{
    // g = 2, group bytes 3: "a" and an empty name.
    const auto reply = ReadAs<APIMImportRizerodsReply>(
        Frame(IdIMImportRizerodsReply, Raw()
                                           .u32(1)
                                           .u8(1)
                                           .u32(1)
                                           .u16(2)
                                           .u16(1)
                                           .u16(1)
                                           .u16(1)
                                           .u16(1)
                                           .u16(1)
                                           .u16(1)
                                           .u8(2)
                                           .u16(3)
                                           .z("x")
                                           .z("")
                                           .z("")
                                           .z("")
                                           .z("")
                                           .z("")
                                           .z("")
                                           .str(std::string("a\0\0", 3))));
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->contacts.size(), 1u);
    EXPECT_EQ(reply->contacts[0].groups, (std::vector<std::string>{"a", ""}));

    // Three bytes after the last counted entry are skipped; the whole frame is consumed.
    const Bytes padded =
        Frame(IdIMNotifyList, Raw().u32(1).u32(1).u16(9).u16(2).u16(1).z("a").z("").str("pad"));
    const auto notify = ReadAs<APIMNotifyList>(padded);
    ASSERT_TRUE(notify);
    ASSERT_EQ(notify->buddies.size(), 1u);
    // An unknown wire status reads as 5.
    EXPECT_EQ(notify->buddies[0].status, GatewayStatusUnknown);

    const auto empty = ReadAs<APIMNotifyList>(Frame(IdIMNotifyList, Raw().u32(1).u32(0)));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->buddies.empty());
    const auto none =
        ReadAs<APIMImportRizerodsReply>(Frame(IdIMImportRizerodsReply, Raw().u32(1).u8(1).u32(0)));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->succeeded);
    EXPECT_TRUE(none->contacts.empty());
}

// --- the readers' refusals ----------------------------------------------------------------------

struct RefusedCase
{
    const char* name;
    Bytes bytes;
};

Bytes ImportEntryFrame(std::uint32_t lastNameLength, std::uint32_t g, std::uint32_t groupBytes,
                       std::string groupBlock)
{
    Raw body;
    body.u32(1)
        .u8(1)
        .u32(1)
        .u16(2)
        .u16(1)
        .u16(lastNameLength)
        .u16(1)
        .u16(1)
        .u16(1)
        .u16(1)
        .u8(g)
        .u16(groupBytes);
    body.z("x")
        .z("")
        .z(std::string(lastNameLength - 1, 'l'))
        .z("")
        .z("")
        .z("")
        .z("")
        .str(groupBlock);
    return Frame(IdIMImportRizerodsReply, body);
}

TEST(AgentProtocolRefusals, WrongDataIsRefusedAndNothingConsumed)
{
    Bytes huge = Hex({0x01, 0x00, 0x00, 0x00, 0x70, 0x11, 0x01, 0x00}); // 70,000
    Bytes badAuthorize = Frame(IdAuthorize, Raw().u32(1).u32(2).u16(3).u16(3).str("abc"));
    const RefusedCase cases[] = {
        {"length 70,000 on its 8 bytes", huge},
        {"unknown id, length 0", Hex({0x02, 0, 0, 0, 0, 0, 0, 0})},
        {"unknown id, length 7", Hex({0x02, 0, 0, 0, 7, 0, 0, 0})},
        {"ping of 9 bytes", Hex({0x01, 0, 0, 0, 9, 0, 0, 0, 0})},
        {"string length 0", Frame(IdAuthorize, Raw().u32(1).u32(2).u16(3).u16(0))},
        {"string without its NUL", badAuthorize},
        {"string longer than its bound",
         Frame(IdIMGetProtocolProperty, Raw().u32(1).u16(51).z(std::string(50, 'p')))},
        {"frame longer than its strings", Frame(IdIMGetProtocolProperty, Raw().u32(1).u16(2).z(
                                                                             "a").u8(0))},
        {"authorize response of 10 bytes", Frame(IdAuthorizeResponse, Raw().u8(0).u8(0))},
        {"count beyond the bytes",
         Frame(IdGetAvailableProtocolsResponse, Raw().u32(2).u32(1).u8(2).z("a"))},
        {"count of four billion, no entries", Frame(IdIMNotifyList, Raw().u32(1).u32(0xFFFFFFFF))},
        {"buddy id longer than 129", Frame(IdIMAddBuddyList, Raw().u32(1).u32(1).u16(130).z(
                                                                 std::string(129, 'b')))},
        {"import not succeeded but with entries", [] {
             Bytes frame = ImportEntryFrame(1, 0, 0, "");
             frame[12] = 0;
             return frame;
         }()},
        {"imported last name of 60", ImportEntryFrame(60, 0, 0, "")},
        {"more than 50 groups", ImportEntryFrame(1, 51, 2, std::string("a\0", 2))},
        {"group bytes over 50 per group", ImportEntryFrame(1, 1, 51, std::string(50, 'g') + '\0')},
        {"group block without its NUL", ImportEntryFrame(1, 1, 2, "ab")},
        {"group name of 50 bytes",
         ImportEntryFrame(1, 2, 52, std::string(50, 'g') + std::string(2, '\0'))},
        {"group bytes used up before the last group",
         ImportEntryFrame(1, 2, 2, std::string("a\0", 2))},
        {"search result found code 3",
         Frame(IdIMSearchRizerodsResult, Raw()
                                             .u32(1)
                                             .u8(1)
                                             .u32(1)
                                             .u32(1)
                                             .u8(0)
                                             .u16(2)
                                             .u16(1)
                                             .u16(1)
                                             .u16(1)
                                             .u16(1)
                                             .u16(1)
                                             .u16(1)
                                             .u8(3)
                                             .z("x")
                                             .z("")
                                             .z("")
                                             .z("")
                                             .z("")
                                             .z("")
                                             .z(""))},
        {"search result not succeeded but with entries",
         Frame(IdIMSearchRizerodsResult, Raw().u32(1).u8(0).u32(1).u32(1).u8(0))},
        {"search flag 2", [] {
             Raw body;
             body.u32(1).u32(1).u32(0);
             for (int i = 0; i < 8; ++i)
                 body.u16(1);
             body.u8(2);
             for (int i = 0; i < 8; ++i)
                 body.u8(0);
             return Frame(IdIMSearchRizerods, body);
         }()},
        {"status bitmap of 40,961 bytes",
         Frame(IdGetProtocolStatusBitmapResponse, Raw().u32(1).u32(40961).str(std::string(40961, 'b')))},
        {"file buffer of 4,097 bytes",
         Frame(IdIMFileBuffer, Raw().u32(1).u32(1).u32(4097).str(std::string(4097, 'd')))},
        {"text piece of 50,001",
         Frame(IdIMTxtMessage, Raw().u32(1).u32(0).u16(0).u16(2).u32(50001).z("a").z(
                                   std::string(50000, 't')))},
        {"avatar of 70,000 refused by the frame limit",
         Frame(IdIMGetRizerodAvatarResult,
               Raw().u32(1).u16(1).u16(1).u16(1).u32(70000).z("").z("").z("").str(
                   std::string(70000, 'a')))},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        APMessagePtr message = std::make_shared<APPing>();
        std::size_t consumed = 99;
        EXPECT_FALSE(ParseAgentPacket(c.bytes, message, consumed));
        EXPECT_FALSE(message);
        EXPECT_EQ(consumed, 0u);
    }
}

TEST(AgentProtocolRefusals, WritersRefuseWhatHasNoWireForm)
{
    const APAuthorizeResponse badResult(5);
    const APIMConnectionStatus unknown(1, StatusUnknown);
    const APIMSignOn signOnOffline(1, GatewayStatusOffline, "");
    const APIMSignOn signOnShownOffline(1, GatewayStatusShownOffline, "");
    const APIMChangeStatus changeShownOffline(1, GatewayStatusShownOffline, "");
    const APIMNotifyList notifyUnknown(1, {BuddyStatus("a", GatewayStatusUnknown, "")});
    const APCreateProtocolInstance longLogin(1, 1, std::string(129, 'l'), "p");
    const APCreateProtocolInstance longPassword(1, 1, "l", std::string(65, 'p'));
    for (const APHeader* message : std::initializer_list<const APHeader*>{
             &badResult, &unknown, &signOnOffline, &signOnShownOffline, &changeShownOffline,
             &notifyUnknown, &longLogin, &longPassword}) {
        SCOPED_TRACE(KindName(message->kind));
        Bytes out;
        EXPECT_FALSE(message->Serialize(out));
        EXPECT_TRUE(out.empty());
    }
}

// --- incremental feeding ------------------------------------------------------------------------

TEST(AgentProtocolFeeding, PartialFramesWaitAndWholeFramesComeOneAtATime)
{
    const Bytes ping = Write(APPing());
    APMessagePtr message;
    std::size_t consumed = 0;

    // 7 bytes: need more. 8 bytes announcing 12: need more.
    EXPECT_TRUE(ParseAgentPacket(std::span(ping).first(7), message, consumed));
    EXPECT_FALSE(message);
    const Bytes announces12 = Hex({0x01, 0x02, 0, 0, 12, 0, 0, 0});
    EXPECT_TRUE(ParseAgentPacket(announces12, message, consumed));
    EXPECT_FALSE(message);
    EXPECT_EQ(consumed, 0u);

    // An unknown id of length 10, then a ping.
    Bytes buffer = Hex({0x02, 0, 0, 0, 10, 0, 0, 0, 0xAA, 0xBB});
    buffer.insert(buffer.end(), ping.begin(), ping.end());
    ASSERT_TRUE(ParseAgentPacket(buffer, message, consumed));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->kind, KindUnknown);
    EXPECT_EQ(consumed, 10u);
    Bytes nothing;
    EXPECT_TRUE(message->Serialize(nothing));
    EXPECT_TRUE(nothing.empty());
    buffer.erase(buffer.begin(), buffer.begin() + 10);
    ASSERT_TRUE(ParseAgentPacket(buffer, message, consumed));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->kind, KindPing);
    EXPECT_EQ(consumed, 8u);

    // Two whole frames: the first only, then the second.
    Bytes two = Write(APIMConnectionStatus(5, StatusAuthorizationError));
    const Bytes second = Write(APIMInstanceDestroyed(5));
    two.insert(two.end(), second.begin(), second.end());
    ASSERT_TRUE(ParseAgentPacket(two, message, consumed));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->kind, KindIMConnectionStatus);
    EXPECT_EQ(consumed, 14u);
    two.erase(two.begin(), two.begin() + static_cast<long>(consumed));
    ASSERT_TRUE(ParseAgentPacket(two, message, consumed));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->kind, KindIMInstanceDestroyed);

    // A frame fed byte by byte is read once its last byte is there, never before.
    const Bytes frame = Write(APIMTxtMessage(3, "100201", "Hello there", 0, false));
    for (std::size_t have = 0; have < frame.size(); ++have) {
        ASSERT_TRUE(ParseAgentPacket(std::span(frame).first(have), message, consumed));
        ASSERT_FALSE(message);
    }
    ASSERT_TRUE(ParseAgentPacket(frame, message, consumed));
    ASSERT_TRUE(message);
}

// --- code maps
// ------------------------------------------------------------------------------------

TEST(AgentProtocolCodes, ReadersTranslateWireCodes)
{
    struct Case
    {
        const char* name;
        Bytes frame;
        int expected;
    } cases[] = {
        {"sign-on wire 5 is not known there", Frame(IdIMSignOn, Raw().u32(1).u16(5).u16(1).u8(0)),
         5},
        {"sign-on wire 4 is invisible", Frame(IdIMSignOn, Raw().u32(1).u16(4).u16(1).u8(0)), 3},
        {"change status wire 3", Frame(IdIMChangeStatus, Raw().u32(1).u16(3).u16(1).u8(0)), 5},
        {"change status wire 5", Frame(IdIMChangeStatus, Raw().u32(1).u16(5).u16(1).u8(0)), 4},
        {"change status wire 0", Frame(IdIMChangeStatus, Raw().u32(1).u16(0).u16(1).u8(0)), 5},
        {"notify wire 3",
         Frame(IdIMNotifyList, Raw().u32(1).u32(1).u16(3).u16(2).u16(1).z("a").z("")), 2},
        {"notify wire 6",
         Frame(IdIMNotifyList, Raw().u32(1).u32(1).u16(6).u16(2).u16(1).z("a").z("")), 5},
        {"connection wire 4", Frame(IdIMConnectionStatus, Raw().u32(1).u16(4)), StatusUnknown},
        {"connection wire 7", Frame(IdIMConnectionStatus, Raw().u32(1).u16(7)), StatusUnknown},
        {"connection wire 2", Frame(IdIMConnectionStatus, Raw().u32(1).u16(2)),
         StatusAuthorizationError},
        {"authorization byte 200", Frame(IdAuthorizeResponse, Raw().u8(200)), 4},
        {"authorization byte 9", Frame(IdAuthorizeResponse, Raw().u8(9)), 4},
        {"authorization byte 0", Frame(IdAuthorizeResponse, Raw().u8(0)), 0},
        {"file state wire 12",
         Frame(IdIMFileSessionState, Raw().u32(1).u32(1).u8(0).u16(12).u32(0).u32(0)), 9},
        {"file state wire 9",
         Frame(IdIMFileSessionState, Raw().u32(1).u32(1).u8(0).u16(9).u32(0).u32(0)), 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const APMessagePtr message = ReadOne(c.frame);
        ASSERT_TRUE(message);
        int code = -1;
        if (auto m = std::dynamic_pointer_cast<APIMSignOn>(message))
            code = m->status;
        else if (auto m = std::dynamic_pointer_cast<APIMChangeStatus>(message))
            code = m->status;
        else if (auto m = std::dynamic_pointer_cast<APIMNotifyList>(message))
            code = m->buddies.at(0).status;
        else if (auto m = std::dynamic_pointer_cast<APIMConnectionStatus>(message))
            code = m->connectionStatus;
        else if (auto m = std::dynamic_pointer_cast<APAuthorizeResponse>(message))
            code = m->result;
        else if (auto m = std::dynamic_pointer_cast<APIMFileSessionState>(message))
            code = m->fileState;
        EXPECT_EQ(code, c.expected);
    }
}

TEST(AgentProtocolCodes, WritersTranslateOrRefuse)
{
    struct Case
    {
        StatusUse use;
        int status;
        bool written;
        std::uint32_t wire;
    } cases[] = {
        {StatusUse::SignOn, 0, true, 1},       {StatusUse::SignOn, 1, true, 2},
        {StatusUse::SignOn, 2, false, 0},      {StatusUse::SignOn, 3, true, 4},
        {StatusUse::SignOn, 4, false, 0},      {StatusUse::ChangeStatus, 2, false, 0},
        {StatusUse::ChangeStatus, 4, true, 5}, {StatusUse::NotifyList, 2, true, 3},
        {StatusUse::NotifyList, 5, false, 0},  {StatusUse::NotifyList, -1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        std::uint32_t wire = 0;
        EXPECT_EQ(NetworkStatusToWire(c.use, c.status, &wire), c.written);
        if (c.written) {
            EXPECT_EQ(wire, c.wire);
        }
    }
    std::uint32_t wire = 0;
    EXPECT_FALSE(ConnectionStatusToWire(StatusUnknown, &wire));
    EXPECT_FALSE(ConnectionStatusToWire(-1, &wire));
    EXPECT_TRUE(ConnectionStatusToWire(StatusConnectionBroken, &wire));
    EXPECT_EQ(wire, 3u);
    EXPECT_FALSE(AuthorizationResultToWire(5, &wire));
    EXPECT_EQ(FileStateToWire(8), 9u);
    EXPECT_EQ(FileStateToWire(9), 0u);
    EXPECT_EQ(FileStateToWire(-3), 0u);
    EXPECT_EQ(Translate({}, 1, 42), 42u);
}

// --- every class at its caps --------------------------------------------------------------------

std::vector<std::unique_ptr<APHeader>> EveryMessage(const std::string& t)
{
    std::vector<std::unique_ptr<APHeader>> all;
    all.push_back(std::make_unique<APPing>());
    all.push_back(std::make_unique<APAuthorize>(0xFFFFFFFF, 0, 3, t));
    all.push_back(std::make_unique<APAuthorizeResponse>(4));
    all.push_back(std::make_unique<APGetAvailableProtocols>());
    all.push_back(std::make_unique<APGetAvailableProtocolsResponse>(
        std::vector<ProtocolEntry>{{1, "Vexlonet"}, {4, t}}));
    all.push_back(std::make_unique<APGetProtocolStatusBitmap>(3));
    all.push_back(std::make_unique<APGetProtocolStatusBitmapResponse>(3, Bytes(50000, 0x42)));
    all.push_back(std::make_unique<APGetProtocolStatusBitmapMd5>(3, t));
    all.push_back(std::make_unique<APGetProtocolLinks>(3));
    all.push_back(std::make_unique<APGetProtocolLinksResponse>(3, t + t, t));
    all.push_back(
        std::make_unique<APCreateProtocolInstance>(3, 3, std::string(CutText(t, 129)), "pw"));
    all.push_back(std::make_unique<APCreateProtocolInstanceResponse>(8, 0x80000003));
    all.push_back(std::make_unique<APIMUnknownInstance>(8));
    all.push_back(std::make_unique<APIMDestroyInstance>(8));
    all.push_back(std::make_unique<APIMInstanceDestroyed>(8));
    all.push_back(std::make_unique<APIMConnectionStatus>(8, StatusConnectingError));
    all.push_back(std::make_unique<APIMSignOn>(8, GatewayStatusInvisible, t));
    all.push_back(std::make_unique<APIMTxtMessage>(8, std::string(CutText(t, 129)), t, 7, true));
    all.push_back(std::make_unique<APIMChangeStatus>(8, GatewayStatusOffline, t));
    all.push_back(std::make_unique<APIMNotifyList>(
        8, std::vector<BuddyStatus>{{t, GatewayStatusShownOffline, t}, {"b", 0, ""}}));
    all.push_back(std::make_unique<APIMAddBuddyList>(8, std::vector<std::string>{t, "x"}));
    all.push_back(std::make_unique<APIMRemoveBuddyList>(8, std::vector<std::string>{t}));
    all.push_back(std::make_unique<APIMBlockBuddyList>(8, std::vector<std::string>{t}));
    all.push_back(std::make_unique<APIMUnblockBuddyList>(8, std::vector<std::string>{t}));
    all.push_back(std::make_unique<APIMImportRizerods>(8));
    all.push_back(std::make_unique<APIMImportRizerodsReply>(
        8, true,
        std::vector<ImportedRizerod>{{t,
                                      t,
                                      std::string(CutText(t, 50)),
                                      std::string(CutText(t, 50)),
                                      std::string(CutText(t, 50)),
                                      t,
                                      t,
                                      {t, t}}}));
    all.push_back(std::make_unique<APIMSearchRizerods>(
        8, 1, 0, std::vector<std::string>{t, "", "", "", "", "", "", t}, true));
    all.push_back(std::make_unique<APIMSearchRizerodsResult>(
        8, true, t,
        std::vector<FoundRizerod>{
            {t, t, std::string(CutText(t, 50)), std::string(CutText(t, 50)), t, t, t, 2}}));
    all.push_back(std::make_unique<APIMGetRizerodAvatar>(8, t, t));
    all.push_back(std::make_unique<APIMGetRizerodAvatarResult>(8, t, t, t, Bytes(100, 0)));
    all.push_back(std::make_unique<APIMGetProtocolProperty>(8, t));
    all.push_back(std::make_unique<APIMProtocolProperty>(8, true, false, t, t));
    all.push_back(std::make_unique<APIMFileSend>(8, 1, 2, 3, t, t, t));
    all.push_back(std::make_unique<APIMFileSessionState>(8, 1, true, 8, 2, 3));
    all.push_back(std::make_unique<APIMFileBuffer>(8, 1, Bytes(5000, 9)));
    all.push_back(std::make_unique<APIMFileIncoming>(8, 1, 2, 3, t, t, t));
    all.push_back(std::make_unique<APIMFileIncomingAccept>(8, 1, 2, 3));
    all.push_back(std::make_unique<APIMFileIncomingReject>(8, 1, t));
    return all;
}

TEST(AgentProtocolRoundTrip, EveryClassReadsBackWhatItWrote)
{
    for (const std::string& text : HostileTexts()) {
        const auto all = EveryMessage(text);
        // Every kind of the table once.
        ASSERT_EQ(all.size(), 38u);
        for (const auto& message : all) {
            SCOPED_TRACE(std::string(KindName(message->kind)) + " with " +
                         std::to_string(text.size()) + " bytes");
            const Bytes written = Write(*message);
            if (written.empty()) {
                // Only an empty text writes nothing.
                EXPECT_EQ(message->kind, KindIMTxtMessage);
                EXPECT_TRUE(text.empty());
                continue;
            }
            const auto read = ReadAll(written);
            ASSERT_FALSE(read.empty());
            Bytes again;
            for (const APMessagePtr& piece : read) {
                EXPECT_EQ(piece->kind, message->kind);
                Bytes one;
                EXPECT_TRUE(piece->Serialize(one));
                EXPECT_LE(one.size(), kMaxFrameLength);
                again.insert(again.end(), one.begin(), one.end());
            }
            EXPECT_EQ(again, written);
        }
    }
}

TEST(AgentProtocolRoundTrip, FieldsSurviveAtTheirCaps)
{
    const std::string id = std::string(126, 'i') + "\xC3\xA9"; // 128 bytes, fits whole
    const auto text = ReadAs<APIMTxtMessage>(Write(APIMTxtMessage(9, id, "\xE2\x82\xAC", 5, true)));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->instanceId, 9u);
    EXPECT_EQ(text->rizerodId, id);
    EXPECT_EQ(text->text, "\xE2\x82\xAC");
    EXPECT_EQ(text->timestamp, 5u);
    EXPECT_TRUE(text->hasTimestamp);

    const auto property = ReadAs<APIMProtocolProperty>(
        Write(APIMProtocolProperty(2, true, true, "VEXLO_SIP_DOMAIN", std::string(600, 'v'))));
    ASSERT_TRUE(property);
    EXPECT_TRUE(property->found);
    EXPECT_TRUE(property->secondFlag);
    EXPECT_EQ(property->propertyName, "VEXLO_SIP_DOMAIN");
    EXPECT_EQ(property->propertyValue, std::string(499, 'v'));
    // Flag bytes 2 and 0: found, not set.
    const auto flags = ReadAs<APIMProtocolProperty>(
        Frame(IdIMProtocolProperty, Raw().u32(1).u8(2).u8(0).u16(2).u16(1).z("a").z("")));
    ASSERT_TRUE(flags);
    EXPECT_TRUE(flags->found);
    EXPECT_FALSE(flags->secondFlag);

    const auto bitmap = ReadAs<APGetProtocolStatusBitmapResponse>(
        Write(APGetProtocolStatusBitmapResponse(3, Bytes(50000, 7))));
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->bitmap.size(), 40960u);

    const auto found = ReadAs<APIMSearchRizerodsResult>(Write(APIMSearchRizerodsResult(
        1, true, "hdr",
        {FoundRizerod("100201", "Gustav", "Berg", "gus", "", std::string(30, '5'), "g@x", 1)})));
    ASSERT_TRUE(found);
    ASSERT_EQ(found->results.size(), 1u);
    EXPECT_EQ(found->results[0],
              FoundRizerod("100201", "Gustav", "Berg", "gus", "", std::string(19, '5'), "g@x", 1));
    EXPECT_EQ(found->headerText, "hdr");

    // An embedded NUL ends the value.
    const auto cut = ReadAs<APIMGetProtocolProperty>(
        Frame(IdIMGetProtocolProperty, Raw().u32(1).u16(6).str(std::string("ab\0cd\0", 6))));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->propertyName, "ab");
}

} // namespace
