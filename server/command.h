#pragma once

// One command to the server: an ordered list of fields, the code first, joined with "^"
// and sent as one UTF-8 line ended by "\n". Text fields are escaped when they are added
// (server/line_escape.h); numbers are written in decimal. Every command of the catalogue
// (server/commands.h) is a Command whose constructor adds its fields.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

class Session;

class Command
{
public:
    Command();
    virtual ~Command();
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // Escapes the text and appends it; an empty text is an empty field.
    void AddField(std::string_view text);
    // Appends the number in decimal ("%d").
    void AddNumber(std::int32_t number);
    // Appends a nested command packed into one field: its fields (escaped when they were
    // added) joined with "-", an empty one written "$", and the whole escaped once more.
    void AddCommand(const Command& nested);

    // Appends the fields to out, "^" between two of them and none after the last. 0.
    virtual int Write(std::string& out) const;
    // The line without its end.
    std::string GetText() const;
    const std::vector<std::string>& GetFields() const { return m_fields; }

    // Queues the line and "\n" on the session, whose thread sends it; any thread. False, and
    // nothing queued, without a session, for an empty line, or when a field is not valid
    // UTF-8 (a text that does not convert is never sent half).
    bool Send(Session* session) const;
    // The line and "\n" as Send queues it; empty when Send would queue nothing.
    std::string GetLine() const;

private:
    std::vector<std::string> m_fields; // escaped, as they travel
    std::string m_separator = "^";
};

// The keep-alive answer "VAZO_PONG".
class CmdPing final : public Command
{
public:
    CmdPing();
};

// The size in bytes of a file, or -1 when it cannot be opened for reading or its size does not
// fit a signed 32-bit number.
std::int32_t GetFileSize(const std::string& path);

} // namespace vexlo
