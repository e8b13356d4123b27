#include "server/command.h"

#include "core/line_escape.h"
#include "platform/text/text.h"
#include "server/session.h"

#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace vexlo {

Command::Command() = default;

Command::~Command() = default;

void Command::AddField(std::string_view text)
{
    std::string field;
    AppendEscapedField(field, text);
    m_fields.push_back(std::move(field));
}

void Command::AddNumber(std::int32_t number)
{
    m_fields.push_back(std::to_string(number));
}

void Command::AddCommand(const Command& nested)
{
    std::string packed;
    for (std::size_t i = 0; i < nested.m_fields.size(); ++i) {
        if (i > 0)
            packed += '-';
        const std::string& field = nested.m_fields[i];
        if (field.empty()) {
            packed += '$';
            continue;
        }
        // An escaped text holds no "-"; a negative number does, and its sign would split the
        // number off as a field of its own and move every field after it.
        for (const char c : field) {
            if (c == '-')
                packed += "&#45;";
            else
                packed += c;
        }
    }
    EscapeField(packed);
    m_fields.push_back(std::move(packed));
}

int Command::Write(std::string& out) const
{
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        if (i > 0)
            out += m_separator;
        out += m_fields[i];
    }
    return 0;
}

std::string Command::GetText() const
{
    std::string text;
    Write(text);
    return text;
}

bool Command::Send(Session* session) const
{
    if (!session)
        return false;
    const std::string line = GetLine();
    if (line.empty())
        return false;
    session->SendText(line);
    return true;
}

std::string Command::GetLine() const
{
    std::string line;
    Write(line);
    if (line.empty() || !platform::IsValidUtf8(line))
        return {};
    line += '\n';
    return line;
}

CmdPing::CmdPing()
{
    AddField("VAZO_PONG");
}

std::int32_t GetFileSize(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info = {};
    const bool ok = ::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
    ::close(fd);
    if (!ok)
        return -1;
    // The put commands carry the size as a 32-bit number, as the server expects it. A larger
    // file has no size they can carry: cut to 32 bits it would announce another size (4 GiB
    // and 5 bytes as 5, 2 GiB as a negative number) than the bytes that follow.
    if (info.st_size > std::numeric_limits<std::int32_t>::max())
        return -1;
    return static_cast<std::int32_t>(info.st_size);
}

} // namespace vexlo
