/*
 * Checks how program arguments become a CommandLine, and how a hand-over switch with its value
 * travels as one line of text. ParseCommandLine is tested first with tables of arguments,
 * including switches that follow each other and arguments that merely look like switches. The
 * later tests turn the result into text with GetRemoteCommand, read it back with
 * ParseRemoteCommand and compare both ends, then give that parser text of their own.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexlo {
namespace {

// The log, restart and help switches a case expects, as bits.
enum : int { kShow = 1, kNoLog = 2, kSave = 4, kRestart = 8, kHelp = 16 };

struct SwitchCase
{
    const char* what;
    std::vector<std::string> args;
    HandOverSwitch handOver;
    // Empty both when no hand-over switch was given and when one was given without a value.
    const char* value;
    int flags;
};

// A value comes inline after '=' or ':', or as the next argument unless that is itself a known
// switch. In "/sendto /tel 5" the value of /sendto therefore stays empty, and /sendto still wins
// over /tel by the fixed order. "/vexlopro --SaveLog x" also yields no value, because x doesn't
// directly follow its switch. Case is ignored in switches, except that "--Restart" must be written
// exactly so.
TEST(CommandLineTest, SwitchesAreWholeArgumentsAndValuesKeepTheirCase)
{
    using S = HandOverSwitch;
    // clang-format off
    const SwitchCase cases[] = {
        {"nothing", {}, S::None, "", 0},
        {"call with number", {"/call", "0123"}, S::Call, "0123", 0},
        {"Linux form", {"--call", "0123"}, S::Call, "0123", 0},
        {"inline value", {"--tel=+48 22"}, S::Tel, "+48 22", 0},
        {"inline with colon", {"/sip:Bob@Example.org"}, S::Sip, "Bob@Example.org", 0},
        {"capitals, value kept", {"/SendTo", "/home/Ann/R.PDF"}, S::SendTo, "/home/Ann/R.PDF", 0},
        // A path or address that contains a switch's text is no switch.
        {"path containing /call", {"/home/ann/call/notes.txt"}, S::None, "", 0},
        {"address containing /tel", {"https://example.org/tel/1"}, S::None, "", 0},
        {"program's own path", {"/usr/bin/vexlopro"}, S::None, "", 0},
        {"switch without value", {"/call"}, S::Call, "", 0},
        // A switch after a hand-over switch is acted on, never taken as its value; a path
        // that merely begins with '/' still is one.
        {"log switch after call", {"/call", "/nolog"}, S::Call, "", kNoLog},
        {"hand-over switch after sendto", {"/sendto", "/tel", "5"}, S::SendTo, "", 0},
        {"inline hand-over after tel", {"/tel", "/CALL=1"}, S::Call, "1", 0},
        {"restart after sip", {"/sip", "--Restart"}, S::Sip, "", kRestart},
        {"help after call", {"/call", "-h"}, S::Call, "", kHelp},
        {"save log after vexlopro", {"/vexlopro", "--SaveLog", "x"}, S::Vexlopro, "", kSave},
        {"path naming a switch", {"/sendto", "/home/ann/nolog"}, S::SendTo, "/home/ann/nolog", 0},
        {"unknown switch is a value", {"/call", "/0123"}, S::Call, "/0123", 0},
        // One fixed order decides among several hand-over switches.
        {"sendto before call", {"/call", "1", "/sendto", "f.txt"}, S::SendTo, "f.txt", 0},
        {"vexlopro first", {"/tel", "2", "/vexlopro", "x"}, S::Vexlopro, "x", 0},
        {"repeated switch keeps its first value", {"/call", "1", "/call", "2"}, S::Call, "1", 0},
        {"log switches in any case", {"/SHOWLOG", "--nolog", "/SaveLog"}, S::None, "",
         kShow | kNoLog | kSave},
        {"restart only so written", {"--Restart"}, S::None, "", kRestart},
        {"restart in another case", {"--restart", "/RESTART"}, S::None, "", 0},
        {"log switch with a value", {"/showlog=1"}, S::None, "", 0},
        {"mixed", {"/savelog", "/call", "555", "--Restart"}, S::Call, "555", kSave | kRestart},
    };
    // clang-format on
    for (const auto& c : cases) {
        const CommandLine line = ParseCommandLine(c.args);
        EXPECT_EQ(line.handOver, c.handOver) << c.what;
        EXPECT_EQ(line.handOverValue, c.value) << c.what;
        // Each flag is compared in both directions, so a switch set by mistake fails the case just
        // as a missing one does.
        EXPECT_EQ(line.showLog, (c.flags & kShow) != 0) << c.what;
        EXPECT_EQ(line.noLog, (c.flags & kNoLog) != 0) << c.what;
        EXPECT_EQ(line.saveLog, (c.flags & kSave) != 0) << c.what;
        EXPECT_EQ(line.restart, (c.flags & kRestart) != 0) << c.what;
        EXPECT_EQ(line.help, (c.flags & kHelp) != 0) << c.what;
    }
}

// Arguments that aren't known switches are kept in their order, while the known ones among them
// still take effect and don't appear in the list.
TEST(CommandLineTest, UnknownArgumentsAreKeptAsIgnored)
{
    const CommandLine line = ParseCommandLine({"-platform", "offscreen", "/nosplash", "--help"});
    EXPECT_EQ(line.ignored, (std::vector<std::string>{"-platform", "offscreen"}));
    EXPECT_TRUE(line.noSplash);
    EXPECT_TRUE(line.help);
    EXPECT_FALSE(line.HasHandOver());
}

// The text has one fixed form: '/', the switch in lower case, a space, then the value unchanged.
// Everything after that first space is the value, so "/tmp/a b/c.txt" needs no quotes. An empty
// value still leaves the space, as in "/tel ".
TEST(CommandLineTest, RemoteCommandRoundTripsEverySwitchAndValue)
{
    const struct
    {
        std::vector<std::string> args;
        const char* text;
    } cases[] = {
        {{"/call", "0123"}, "/call 0123"},
        {{"--SIP", "sip:Bob@host"}, "/sip sip:Bob@host"},
        {{"/tel", ""}, "/tel "},
        {{"/vexlopro", "https://Example.org/Plugin.XML"},
         "/vexlopro https://Example.org/Plugin.XML"},
        {{"/sendto", "/tmp/a b/c.txt"}, "/sendto /tmp/a b/c.txt"},
    };
    for (const auto& c : cases) {
        const CommandLine line = ParseCommandLine(c.args);
        EXPECT_EQ(line.GetRemoteCommand(), c.text);
        const RemoteCommand remote = ParseRemoteCommand(line.GetRemoteCommand());
        EXPECT_EQ(remote.kind, line.handOver) << c.text;
        EXPECT_EQ(remote.value, line.handOverValue) << c.text;
    }
    // Without a hand-over switch there is nothing to send, even when a log switch was given.
    EXPECT_EQ(ParseCommandLine({"/showlog"}).GetRemoteCommand(), "");
}

// The switch must stand at the very start and be followed by a space, a colon or the end of the
// text. "/telephone 1" begins with "/tel" but goes on with a letter, so it is no switch. Text
// without a switch gives None and an empty value, not the text itself.
TEST(CommandLineTest, RemoteCommandMustBeginWithAWholeSwitch)
{
    const struct
    {
        const char* text;
        HandOverSwitch kind;
        const char* value;
    } cases[] = {
        {"/call 0123", HandOverSwitch::Call, "0123"},
        {"/CALL:0123", HandOverSwitch::Call, "0123"},
        {"/call", HandOverSwitch::Call, ""},
        {"/telephone 1", HandOverSwitch::None, ""},
        {"/sendtox f", HandOverSwitch::None, ""},
        {"open /call 0123", HandOverSwitch::None, ""},
        {"/home/ann/call/x", HandOverSwitch::None, ""},
        {"", HandOverSwitch::None, ""},
    };
    for (const auto& c : cases) {
        const RemoteCommand remote = ParseRemoteCommand(c.text);
        EXPECT_EQ(remote.kind, c.kind) << c.text;
        EXPECT_EQ(remote.value, c.value) << c.text;
    }
}

} // namespace
} // namespace vexlo
