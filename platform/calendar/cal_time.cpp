#include "platform/calendar/cal_time.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>

namespace vexlo::cal {

namespace {

// Days from 1970-01-01 to 1899-12-30.
constexpr std::int64_t kUnixToCalendarEpoch = 25569;
constexpr std::int64_t kEpochShift = kUnixToCalendarEpoch * kSecondsPerDay;

// A time of the far past or future moved between the two epochs. The extremes stay at the
// extremes: a value read from a hand-edited file may lie within the shift of the end of
// the range, and wrapping round would turn "long ago" into "never".
std::int64_t ShiftedBy(std::int64_t value, std::int64_t shift)
{
    constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max();
    if (shift < 0 && value < kLowest - shift)
        return kLowest;
    if (shift > 0 && value > kHighest - shift)
        return kHighest;
    return value + shift;
}

std::int64_t DaysFromCivilUnix(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Reads an unsigned decimal of at most five digits (a "%hu" field); the position moves.
bool ReadField(std::string_view text, std::size_t& pos, int& value)
{
    std::size_t digits = 0;
    value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        if (++digits > 5) {
            return false;
        }
        value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    return digits > 0 && value <= 65535;
}

bool ReadChar(std::string_view text, std::size_t& pos, char c)
{
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

bool ValidTime(int h, int m, int s)
{
    return h < 24 && m < 60 && s < 60;
}

} // namespace

std::int64_t DaysFromCivil(int year, int month, int day)
{
    return DaysFromCivilUnix(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
           kUnixToCalendarEpoch;
}

CivilDate CivilFromDays(std::int64_t days)
{
    std::int64_t z = days - kUnixToCalendarEpoch + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int>(y + (m <= 2 ? 1 : 0)), static_cast<int>(m), static_cast<int>(d)};
}

CalTime MakeTime(int year, int month, int day, int hour, int minute, int second)
{
    return DaysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

std::int64_t DayOf(CalTime t)
{
    return t >= 0 ? t / kSecondsPerDay : -((-t + kSecondsPerDay - 1) / kSecondsPerDay);
}

CalTime TimeOfDay(CalTime t)
{
    return t - DayOf(t) * kSecondsPerDay;
}

CalTime StartOfDay(CalTime t)
{
    return DayOf(t) * kSecondsPerDay;
}

int DayOfWeek(std::int64_t days)
{
    // 1899-12-30 was a Saturday.
    const std::int64_t w = (days + 6) % 7;
    return static_cast<int>(w < 0 ? w + 7 : w);
}

bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) {
        return 0;
    }
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

CalTime WallFromInstant(std::int64_t instant)
{
    const auto time = static_cast<std::time_t>(instant);
    std::tm local{};
    if (!localtime_r(&time, &local)) {
        return ShiftedBy(instant, kEpochShift);
    }
    return MakeTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                    local.tm_min, local.tm_sec);
}

std::int64_t InstantFromWall(CalTime wall, bool later)
{
    // Beyond the years a zone's rules are asked about (a hand-edited state), plain seconds.
    if (wall < MakeTime(1, 1, 1) || wall >= MakeTime(100000, 1, 1)) {
        return ShiftedBy(wall, -kEpochShift);
    }
    const CivilDate date = CivilFromDays(DayOf(wall));
    const CalTime tod = TimeOfDay(wall);
    std::tm fields{};
    fields.tm_year = date.year - 1900;
    fields.tm_mon = date.month - 1;
    fields.tm_mday = date.day;
    fields.tm_hour = static_cast<int>(tod / 3600);
    fields.tm_min = static_cast<int>(tod / 60 % 60);
    fields.tm_sec = static_cast<int>(tod % 60);
    // Asked once as standard and once as summer time: the readings that show this wall time
    // again are its instants (two in the repeated hour, none in the skipped one, where the
    // readings with either offset are taken instead).
    std::int64_t shown[4] = {};
    std::int64_t read[4] = {};
    int shownCount = 0;
    int readCount = 0;
    const auto take = [&](std::int64_t instant) {
        if (std::find(read, read + readCount, instant) != read + readCount) {
            return;
        }
        read[readCount++] = instant;
        if (WallFromInstant(instant) == wall) {
            shown[shownCount++] = instant;
        }
    };
    for (const int summer : {0, 1}) {
        std::tm asked = fields;
        asked.tm_isdst = summer;
        const std::time_t instant = std::mktime(&asked);
        if (instant != static_cast<std::time_t>(-1)) {
            take(instant);
        }
    }
    // A zone may also move its standard time (across the date line, or by a quarter hour),
    // with no summer time on either side, which the flag does not tell apart: the offsets in
    // force a day before and a day after this wall time give those readings.
    const std::int64_t asUtc = ShiftedBy(wall, -kEpochShift);
    for (const std::int64_t probe : {asUtc - kSecondsPerDay, asUtc + kSecondsPerDay}) {
        const std::int64_t offset = WallFromInstant(probe) - ShiftedBy(probe, kEpochShift);
        take(asUtc - offset);
    }
    const std::int64_t* candidates = shownCount > 0 ? shown : read;
    const int count = shownCount > 0 ? shownCount : readCount;
    if (count == 0) {
        return asUtc;
    }
    return later ? *std::max_element(candidates, candidates + count)
                 : *std::min_element(candidates, candidates + count);
}

std::string FormatDocTime(CalTime t)
{
    char buffer[64];
    const std::int64_t day = DayOf(t);
    const CalTime tod = TimeOfDay(t);
    const int h = static_cast<int>(tod / 3600);
    const int m = static_cast<int>(tod / 60 % 60);
    const int s = static_cast<int>(tod % 60);
    if (day == 0) {
        std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", h, m, s);
        return buffer;
    }
    const CivilDate date = CivilFromDays(day);
    if (tod == 0) {
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.year, date.day, date.month);
    } else {
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", date.year, date.day,
                      date.month, h, m, s);
    }
    return buffer;
}

std::optional<CalTime> ParseDocTime(std::string_view text)
{
    int f[6] = {0, 0, 0, 0, 0, 0};
    std::size_t pos = 0;
    int count = 0;
    static constexpr char kSeparators[] = {'-', '-', 'T', ':', ':'};
    while (count < 6) {
        if (count > 0 && !ReadChar(text, pos, kSeparators[count - 1])) {
            break;
        }
        if (!ReadField(text, pos, f[count])) {
            break;
        }
        ++count;
    }
    if (count == 3 || count == 5 || count == 6) {
        const int year = f[0], day = f[1], month = f[2];
        if (year < 100 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
            !ValidTime(f[3], f[4], f[5])) {
            return std::nullopt;
        }
        return MakeTime(year, month, day, f[3], f[4], f[5]);
    }
    pos = 0;
    count = 0;
    int t[3] = {0, 0, 0};
    while (count < 3) {
        if (count > 0 && !ReadChar(text, pos, ':')) {
            break;
        }
        if (!ReadField(text, pos, t[count])) {
            break;
        }
        ++count;
    }
    if ((count == 2 || count == 3) && ValidTime(t[0], t[1], t[2])) {
        return static_cast<CalTime>(t[0] * 3600 + t[1] * 60 + t[2]);
    }
    return std::nullopt;
}

} // namespace vexlo::cal
