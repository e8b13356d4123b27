#pragma once

// The program's command line. Links and other programs start it with a hand-over switch
// and its value ("/call 0123", "/sendto <file>"); the log switches choose what the program
// log does; "--Restart" says that a predecessor is ending. Every switch is a whole argument,
// so a path or an address that merely contains "/call" or the program's own name never
// counts as a switch. Switch names are matched regardless of case and may be written as
// "/name" or "--name"; values keep their case.

#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

// The switches that a second start hands over to the running instance, in the one order
// that decides which counts when several are given.
enum class HandOverSwitch { None, Vexlopro, SendTo, Call, Sip, Tel };

struct CommandLine
{
    HandOverSwitch handOver = HandOverSwitch::None;
    std::string handOverValue; // the argument after the switch (or after its '=' or ':')
    bool showLog = false;      // "/showlog": show the log window at start
    bool noLog = false;        // "/nolog": log nothing
    bool saveLog = false;      // "/savelog": also write the log to a file
    bool restart = false;      // "--Restart" (exactly so): wait for the predecessor to end
    bool noSplash = false;     // "/nosplash": carried by the start-up link; nothing acts on it
    bool help = false;         // "--help", "-h", "/?"
    std::vector<std::string> ignored; // arguments that are no switch we know

    bool HasHandOver() const { return handOver != HandOverSwitch::None; }
    // What the running instance gets: the switch's name, a blank and the value
    // ("/call 0123"); empty without a hand-over switch.
    std::string GetRemoteCommand() const;
};

// Reads the arguments that follow the program's path. A hand-over switch takes the next
// argument as its value unless that argument is itself a switch read here (a path that
// merely begins with '/', as Linux paths do, is a value), or the text after "=" or ":" in
// the same argument; without either its value is empty. Of several hand-over switches the first
// in the order of HandOverSwitch counts; a switch given twice keeps its first value.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// Makes a relative "/sendto" path absolute against this process's working folder: the
// running instance that the command is handed to reads it in a folder of its own, where
// the same name is another file or none. Other switches and absolute paths stay as read.
void MakeSendToPathAbsolute(CommandLine& commandLine);

// A command handed over by a second start.
struct RemoteCommand
{
    HandOverSwitch kind = HandOverSwitch::None;
    std::string value;
};

// Reads what GetRemoteCommand made: the text must begin with a switch's name (any case)
// followed by its end or one separator character, which is skipped; the rest is the value.
// Anything else is HandOverSwitch::None.
RemoteCommand ParseRemoteCommand(std::string_view text);

// "/vexlopro", "/sendto", "/call", "/sip", "/tel"; empty for None.
std::string_view GetSwitchName(HandOverSwitch kind);

// The switches and what they do, for "--help".
std::string GetCommandLineHelp();

} // namespace vexlo
