/*
 * Turns the server's time stamps into time values and time values into local-time texts for the
 * chat view. FormatMessageTime joins both ways: it parses a stamp with the server offset, then
 * formats it, using the day its caller carries from message to message.
 */
#include "core/time_helpers.h"

#include "core/session_services.h"

#include <cerrno>
#include <ctime>

namespace vexlo {
namespace {

// The decimal value of text[pos, pos + length), or -1 when a character is not a digit.
int ReadNumber(std::string_view text, std::size_t pos, std::size_t length)
{
    int value = 0;
    for (std::size_t i = pos; i < pos + length; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

} // namespace

bool ParseTimestamp(std::string_view text, std::int64_t& time, bool addServerOffset)
{
    // Start of year, month, day, hour, minute and second in each form.
    static constexpr std::size_t kShort[] = {0, 4, 6, 8, 10, 12};
    static constexpr std::size_t kLong[] = {0, 5, 8, 11, 14, 17};
    const std::size_t* starts;
    if (text.size() == 14) {
        starts = kShort;
    } else if (text.size() == 19) {
        if (text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
            text[16] != ':')
            return false;
        starts = kLong;
    } else {
        return false;
    }
    const int year = ReadNumber(text, starts[0], 4);
    const int month = ReadNumber(text, starts[1], 2);
    const int day = ReadNumber(text, starts[2], 2);
    const int hour = ReadNumber(text, starts[3], 2);
    const int minute = ReadNumber(text, starts[4], 2);
    const int second = ReadNumber(text, starts[5], 2);
    // The -1 that ReadNumber gives for a non-digit lies below every lower bound here, so this test
    // rejects it too.
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;

    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    // -1 is also the valid result for one second before the epoch; only errno, cleared first,
    // tells a failure apart.
    errno = 0;
    const std::time_t local = std::mktime(&parts);
    if (local == static_cast<std::time_t>(-1) && errno != 0)
        return false;
    time = static_cast<std::int64_t>(local);
    // With a difference of 3600, a stamp of 12:00:00 becomes 13:00:00.
    if (addServerOffset)
        time += GetSessionServices().GetTimeDifference();
    return true;
}

void FormatMessageTime(std::string& time, std::string& lastDay)
{
    if (time == "$") {
        time.clear();
        return;
    }
    // Results of this function are 8 or 19 characters long, so formatting one again leaves it as
    // it is.
    if (time.size() != 14)
        return;
    std::int64_t value = 0;
    if (!ParseTimestamp(time, value, true)) {
        time.clear();
        return;
    }
    // The day is taken after the offset. With lastDay "2024-01-31" and no offset, "20240201000500"
    // becomes "2024-02-01 00:05:00", and the next stamp of that day shows its time alone.
    const std::string day = FormatLocalTime(value, "%Y-%m-%d");
    if (day == lastDay) {
        time = FormatLocalTime(value, "%H:%M:%S");
    } else {
        time = FormatLocalTime(value, "%Y-%m-%d %H:%M:%S");
        lastDay = day;
    }
}

std::string FormatLocalTime(std::int64_t time, const char* format)
{
    const auto value = static_cast<std::time_t>(time);
    std::tm parts{};
    if (!localtime_r(&value, &parts))
        return {};
    char text[64];
    // A result of more than 63 bytes does not fit and gives an empty text.
    const std::size_t length = std::strftime(text, sizeof text, format, &parts);
    return std::string(text, length);
}

} // namespace vexlo
