#include "server/passon_handlers.h"

#include "server/commands.h"
#include "server/zentravo_protocol.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace vexlo;

namespace {

// A relay as the line reader hands it over: the wire line of a command the program builds.
Fields Received(const Command& command)
{
    return DecodeLine(command.GetText());
}

struct UnpackCase
{
    const char* name;
    Fields fields;
    std::size_t codeIndex;
    Fields expected; // the whole list after unpacking; empty: unchanged
};

void PrintTo(const UnpackCase& c, std::ostream* os)
{
    *os << c.name;
}

class PassonUnpackTest : public ::testing::TestWithParam<UnpackCase>
{
};

TEST_P(PassonUnpackTest, NestedValuesFollowTheRelay)
{
    const UnpackCase& c = GetParam();
    Fields fields = c.fields;
    EXPECT_EQ(PassonHandler::Unpack(fields), c.codeIndex);
    if (c.expected.empty())
        EXPECT_EQ(fields, c.fields);
    else
        EXPECT_EQ(fields, c.expected);
}

// The user relay as the server forwards it: the target replaced by the sender's login.
Fields FromSender(Fields fields, const std::string& sender)
{
    fields[1] = sender;
    return fields;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, PassonUnpackTest,
    ::testing::Values(
        UnpackCase{"UserRelayWithEscapedDash",
                   FromSender(Received(CmdSendFileAnswer("anna", "my-file.txt", "t-1", 0)), "anna"),
                   3,
                   {"VAZO0001P", "anna", "ZTOP0011C&#45;my&amp;#45;file.txt&#45;0&#45;t&amp;#45;1",
                    "ZTOP0011C", "my-file.txt", "0", "t-1"}},
        UnpackCase{"GroupRelayTyping",
                   Received(CmdIsTyping("2048", "anna@example.com", true)),
                   3,
                   {"VAZO0002P", "2048", "ZTOP0003S&#45;anna@example.com&#45;1", "ZTOP0003S",
                    "anna@example.com", "1"}},
        UnpackCase{"AccountRelayKeepsKindAtIndexFive",
                   Received(CmdObjectNotify("c1", "c7", "rizerod", "update", "")),
                   2,
                   {"VAZO0003P", "ZTOP0018C-c1-c7-rizerod-update-$", "ZTOP0018C", "c1", "c7",
                    "rizerod", "update", "$"}},
        UnpackCase{"UserRelayPrivateNoticeKeepsKindAtIndexSix",
                   Received(CmdObjectPrivateNotify("anna", "c1", "c7")),
                   3,
                   {"VAZO0001P", "anna",
                    "ZTOP0018C&#45;c1&#45;c7&#45;rizerod&#45;update_private&#45;$", "ZTOP0018C",
                    "c1", "c7", "rizerod", "update_private", "$"}},
        UnpackCase{"EmptyPieceBecomesDollar",
                   {"VAZO0003P", "ZTOP0009C--doc"},
                   2,
                   {"VAZO0003P", "ZTOP0009C--doc", "ZTOP0009C", "$", "doc"}},
        UnpackCase{"CodeAloneIsNoRelay", {"VAZO0001P"}, 0, {}},
        UnpackCase{"EmptyListIsNoRelay", {}, 0, {}}),
    [](const ::testing::TestParamInfo<UnpackCase>& info) { return std::string(info.param.name); });

TEST(PassonHandlerTest, NothingRunsWithoutProtocolOrForAnUnknownCode)
{
    PassonHandler table;
    ZentravoProtocol protocol;
    struct Case
    {
        const char* name;
        Fields fields;
        ZentravoProtocol* protocol;
    };
    const Case cases[] = {
        {"no protocol", {"VAZO0003P", "ZTOP0009C-me-doc"}, nullptr},
        {"unknown code", {"VAZO0003P", "ZTOP0099C-a-b"}, &protocol},
        {"code without handler", {"VAZO0001P", "anna", "ZTOP0017C&#45;why"}, &protocol},
        {"one field", {"VAZO0001P"}, &protocol},
    };
    for (const Case& c : cases) {
        Fields fields = c.fields;
        EXPECT_EQ(table.Dispatch(fields, c.protocol), 1) << c.name;
    }
}

TEST(SendFileAnswerTextTest, EachAnswerCodeHasItsMessage)
{
    struct Case
    {
        const char* code;
        const char* expected;
    };
    const Case cases[] = {
        {"0", "Operator refused to receive the document: \u2068a.txt\u2069."},
        {"1", ""},
        {"2", "Failed to send the document \u2068a.txt\u2069.\r\nUser doesn't have you in contacts "
              "list."},
        {"7", "Failed to send the document \u2068a.txt\u2069.\r\nUnidentified error"},
        {"$", "Operator refused to receive the document: \u2068a.txt\u2069."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SendFileAnswerText("a.txt", c.code), c.expected) << c.code;
}

} // namespace
