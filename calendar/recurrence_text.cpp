/*
 * Reads times of day and durations from text and checks the ranges of recurrence numbers. Both
 * parsers trim the text first and answer -1 when they find no usable value, which callers must
 * test for. What follows the part they understand is ignored.
 */
#include "calendar/recurrence_text.h"

#include "core/text_helpers.h"
#include "core/texts.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

namespace vexlo {

namespace {

std::string_view Trim(std::string_view text)
{
    // The cast matters: isspace is undefined for the negative values a plain char can hold.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

namespace recurrence {

int ParseTimeOfDay(std::string_view text)
{
    text = Trim(text);
    std::size_t at = 0;
    int hours = 0; // kept mod 24 while reading: any number of digits
    // Reducing at each digit leaves the same remainder as reducing the whole number, without
    // overflow: "25:70" reads as hour 1, minute 10, so 70.
    while (at < text.size() && IsDigit(text[at]))
        hours = (hours * 10 + (text[at++] - '0')) % 24;
    if (at == 0 || at >= text.size() || text[at] != ':')
        return -1;
    ++at;
    int minutes = 0;
    while (at < text.size() && IsDigit(text[at]))
        minutes = (minutes * 10 + (text[at++] - '0')) % 60;
    return minutes + hours * 60;
}

int ParseDuration(std::string_view text)
{
    text = Trim(text);
    std::size_t length = 0;
    while (length < text.size() &&
           std::string_view("0123456789,.").find(text[length]) != std::string_view::npos)
        ++length;
    if (length == 0)
        return -1;
    // "." is the point; a comma ends the number.
    const std::string number(text.substr(0, length));
    const double read = ReadLeadingDecimal(number);
    std::string_view rest = text.substr(length);
    while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front())))
        rest.remove_prefix(1);
    double value = read;
    const struct
    {
        std::uint32_t textId;
        double factor;
    } units[] = {{35227, 1}, {35228, 60}, {35229, 1440}, {35230, 10080}};
    for (const auto& unit : units) {
        const std::string word = LoadResString(unit.textId);
        // The first matching word wins. An empty word would match everything, so it is skipped.
        // "1.5" with the second word gives 90; without a known word the number stays as read.
        if (!word.empty() && StartsWithIgnoringAsciiCase(rest, word)) {
            value *= unit.factor;
            break;
        }
    }
    value = std::trunc(value);
    // Must precede the cast, since converting a double outside int's range is undefined. The
    // fraction is already gone, so 0.5 passes as 0.
    if (!std::isfinite(value) || value < 0 || value > static_cast<double>(INT_MAX))
        return -1;
    return static_cast<int>(value);
}

bool IsRecurrenceValueInRange(RecurrenceField field, long long value)
{
    // Both limits are included: 999 passes, 1000 does not. Day 31 passes whatever the month.
    switch (field) {
    case RecurrenceField::Interval:
    case RecurrenceField::Occurrences:
        return value >= 1 && value <= 999;
    case RecurrenceField::DayOfMonth:
        return value >= 1 && value <= 31;
    }
    return false;
}

} // namespace recurrence

} // namespace vexlo
