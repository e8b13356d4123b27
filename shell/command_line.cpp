/*
 * Turns the program's arguments into a CommandLine of log and start options plus at most one
 * hand-over, a switch with a value meant for a running instance. ParseCommandLine classifies each
 * argument through ReadSwitch and lets table order decide between several hand-overs.
 * GetRemoteCommand then writes the winner as one text line, and ParseRemoteCommand reads such a
 * line back. MakeSendToPathAbsolute has to run between parsing and writing to affect the line. The
 * code keeps no state between calls; both directions share one constant switch table.
 */
#include "shell/command_line.h"

#include "core/text_helpers.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <system_error>
#include <utility>

namespace vexlo {

namespace {

struct HandOverEntry
{
    HandOverSwitch kind;
    std::string_view name; // without the leading "/" or "--"
};

// In the order that decides which switch counts.
constexpr std::array<HandOverEntry, 5> kHandOverSwitches = {{
    {HandOverSwitch::Vexlopro, "vexlopro"},
    {HandOverSwitch::SendTo, "sendto"},
    {HandOverSwitch::Call, "call"},
    {HandOverSwitch::Sip, "sip"},
    {HandOverSwitch::Tel, "tel"},
}};

// The switch name of an argument written "/name" or "--name"; empty for anything else.
std::string_view SwitchBody(std::string_view arg)
{
    // The length checks leave a bare "--" or "/" without a name. An absolute path such as "/tmp/a"
    // does yield a body, "tmp/a", but it matches no switch and so still counts as an ordinary
    // argument.
    if (arg.size() > 2 && arg.substr(0, 2) == "--")
        return arg.substr(2);
    if (arg.size() > 1 && arg[0] == '/')
        return arg.substr(1);
    return {};
}

// Splits "name=value" or "name:value"; without a separator the whole body is the name.
void SplitInlineValue(std::string_view body, std::string_view* name, std::string_view* value,
                      bool* hasValue)
{
    // Only the first separator splits, so "sip=sip:100" gives the name "sip" and the value
    // "sip:100".
    const std::size_t at = body.find_first_of("=:");
    *hasValue = at != std::string_view::npos;
    *name = *hasValue ? body.substr(0, at) : body;
    *value = *hasValue ? body.substr(at + 1) : std::string_view();
}

const HandOverEntry* FindHandOver(std::string_view name)
{
    for (const auto& entry : kHandOverSwitches) {
        if (EqualsIgnoringAsciiCase(name, entry.name))
            return &entry;
    }
    return nullptr;
}

// What one argument is, as the parser acts on it.
enum class SwitchKind { None, HandOver, ShowLog, NoLog, SaveLog, NoSplash, Help, Restart };

struct ReadArgument
{
    SwitchKind kind = SwitchKind::None;
    const HandOverEntry* handOver = nullptr; // for SwitchKind::HandOver
    // Kept apart from the value because "/call=" has an inline value that is empty; the parser
    // then does not take the next argument instead.
    bool hasInlineValue = false;
    // Points into the argument given to ReadSwitch, so it must not outlive that string.
    std::string_view inlineValue;
};

// Classifies without consuming anything, which lets ParseCommandLine also use it to look ahead at
// the next argument. Whatever is not recognised keeps the kind None.
ReadArgument ReadSwitch(std::string_view arg)
{
    ReadArgument result;
    // The restart switch is the program's own, written by it exactly so.
    if (arg == "--Restart") {
        result.kind = SwitchKind::Restart;
        return result;
    }
    // Compared here because SwitchBody does not accept a single dash and "?" is in neither switch
    // table.
    if (arg == "-h" || arg == "/?") {
        result.kind = SwitchKind::Help;
        return result;
    }
    const std::string_view body = SwitchBody(arg);
    if (body.empty())
        return result;
    std::string_view name;
    SplitInlineValue(body, &name, &result.inlineValue, &result.hasInlineValue);
    if ((result.handOver = FindHandOver(name))) {
        result.kind = SwitchKind::HandOver;
        return result;
    }
    // The remaining switches take no value: "/nolog=1" stays None and ends up among the ignored
    // arguments.
    if (result.hasInlineValue)
        return result;
    static constexpr std::pair<std::string_view, SwitchKind> kOthers[] = {
        {"showlog", SwitchKind::ShowLog}, {"nolog", SwitchKind::NoLog},
        {"savelog", SwitchKind::SaveLog}, {"nosplash", SwitchKind::NoSplash},
        {"help", SwitchKind::Help},
    };
    for (const auto& [other, kind] : kOthers) {
        if (EqualsIgnoringAsciiCase(body, other)) {
            result.kind = kind;
            break;
        }
    }
    return result;
}

// The table index, where a lower number wins. None is not in the table and gets 5, so the first
// hand-over found always replaces it.
int Rank(HandOverSwitch kind)
{
    for (std::size_t i = 0; i < kHandOverSwitches.size(); ++i) {
        if (kHandOverSwitches[i].kind == kind)
            return static_cast<int>(i);
    }
    return static_cast<int>(kHandOverSwitches.size());
}

} // namespace

// Both the writer and the reader of remote commands use these names, so a kind added to the table
// needs its case here too.
std::string_view GetSwitchName(HandOverSwitch kind)
{
    switch (kind) {
    case HandOverSwitch::Vexlopro:
        return "/vexlopro";
    case HandOverSwitch::SendTo:
        return "/sendto";
    case HandOverSwitch::Call:
        return "/call";
    case HandOverSwitch::Sip:
        return "/sip";
    case HandOverSwitch::Tel:
        return "/tel";
    case HandOverSwitch::None:
        break;
    }
    return {};
}

// With Call and "0123" this gives "/call 0123". An empty value leaves a trailing blank, which
// ParseRemoteCommand reads as an empty value again.
std::string CommandLine::GetRemoteCommand() const
{
    if (!HasHandOver())
        return {};
    return std::string(GetSwitchName(handOver)) + " " + handOverValue;
}

CommandLine ParseCommandLine(const std::vector<std::string>& args)
{
    CommandLine result;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const ReadArgument read = ReadSwitch(arg);
        switch (read.kind) {
        case SwitchKind::HandOver: {
            std::string value;
            // A switch that follows is acted on as a switch, not swallowed as this one's value
            // ("/call /nolog" must still turn the log off, and must not call "/nolog").
            if (read.hasInlineValue)
                value = read.inlineValue;
            else if (i + 1 < args.size() && ReadSwitch(args[i + 1]).kind == SwitchKind::None)
                value = args[++i];
            // With "/tel 1 /call 2", Tel (4) is stored first and Call (2) replaces it. The
            // comparison is strict, so a repeated switch keeps its first value. A losing switch's
            // value has been consumed already and is not listed as ignored.
            if (Rank(read.handOver->kind) < Rank(result.handOver)) {
                result.handOver = read.handOver->kind;
                result.handOverValue = std::move(value);
            }
            break;
        }
        case SwitchKind::ShowLog:
            result.showLog = true;
            break;
        case SwitchKind::NoLog:
            result.noLog = true;
            break;
        case SwitchKind::SaveLog:
            result.saveLog = true;
            break;
        case SwitchKind::NoSplash:
            result.noSplash = true;
            break;
        case SwitchKind::Help:
            result.help = true;
            break;
        case SwitchKind::Restart:
            result.restart = true;
            break;
        case SwitchKind::None:
            result.ignored.push_back(arg);
            break;
        }
    }
    return result;
}

void MakeSendToPathAbsolute(CommandLine& commandLine)
{
    std::string& path = commandLine.handOverValue;
    // A quoted name is read as it is named by the instance that sends it.
    if (commandLine.handOver != HandOverSwitch::SendTo || path.empty() || path.front() == '/' ||
        path.front() == '"')
        return;
    // A relative name is resolved against this process's current directory, which the receiving
    // instance need not share. On an error the path stays as it was given.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (!error)
        path = absolute.string();
}

RemoteCommand ParseRemoteCommand(std::string_view text)
{
    for (const auto& entry : kHandOverSwitches) {
        const std::string_view name = GetSwitchName(entry.kind);
        if (!StartsWithIgnoringAsciiCase(text, name))
            continue;
        // A bare switch is complete with an empty value; returning here also keeps the next line
        // from reading past the end.
        if (text.size() == name.size())
            return {entry.kind, {}};
        const char next = text[name.size()];
        // "/sendto" must not be read as "/sendtox", nor "/tel" as "/telephone".
        const bool separator = next == ' ' || next == '\t' || next == '=' || next == ':';
        // Exactly one separator is dropped, so further blanks stay part of the value.
        if (separator)
            return {entry.kind, std::string(text.substr(name.size() + 1))};
    }
    return {};
}

// The text is fixed, not built from the switch tables, so a change to those must be repeated here
// by hand.
std::string GetCommandLineHelp()
{
    return "Usage: VexloPro [switches]\n"
           "\n"
           "Switches may be written /name or --name, in any case.\n"
           "\n"
           "Handed to a running instance (which then acts on it), or kept by a first start\n"
           "until the operator has signed in:\n"
           "  /vexlopro VALUE   open a contact's chat, place a call or install a plug-in link\n"
           "  /sendto FILE      send a file to a contact\n"
           "  /call NUMBER      place a telephone call\n"
           "  /sip ADDRESS      place a call to a SIP address\n"
           "  /tel NUMBER       place a call to a tel: number\n"
           "  (VALUE may also follow as /call=0123 or /call:0123)\n"
           "\n"
           "Program log:\n"
           "  /showlog          show the log window at start\n"
           "  /nolog            log nothing\n"
           "  /savelog          also write the log to a file in the state folder's Logs/\n"
           "                    (seven files, zentravo0.log to zentravo6.log, used in turn;\n"
           "                    a file that reaches 32 MiB is set aside as FILE.old)\n"
           "\n"
           "  --help, -h, /?    print this text and end\n";
}

} // namespace vexlo
