/*
 * Converts between reminder times in minutes and the text an operator reads or types. Parsing
 * splits the text into a leading number and the rest, scales the number by the unit word that
 * begins the rest, and refuses what an int cannot hold. Formatting goes the other way, from the
 * largest unit down. Both take their unit words from the string table.
 */
#include "calendar/reminder_text.h"

#include "core/text_helpers.h"
#include "core/texts.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace vexlo {

namespace {

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

} // namespace

int ParseReminderText(std::string_view text)
{
    text = Trim(text);
    std::size_t length = 0;
    while (length < text.size() &&
           std::string_view("-+0123456789,.").find(text[length]) != std::string_view::npos)
        ++length;
    if (length == 0)
        return kNoReminderValue;
    std::string number(text.substr(0, length));
    for (char& c : number) {
        if (c == ',')
            c = '.';
    }
    // "1,5 d" arrives here as "1.5", and the day factor below makes it 2160 minutes.
    double value = ReadLeadingDecimal(number);
    std::string_view rest = text.substr(length);
    while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front())))
        rest.remove_prefix(1);
    const struct
    {
        std::uint32_t textId;
        double factor;
    } units[] = {{35516, 1}, {35517, 60}, {35518, 1440}, {35519, 10080}};
    for (const auto& unit : units) {
        const std::string word = LoadResString(unit.textId);
        // An empty word would be a prefix of any text and so win at once; with no match the number
        // stays in minutes.
        if (!word.empty() && StartsWithIgnoringAsciiCase(rest, word)) {
            value *= unit.factor;
            break;
        }
    }
    value = std::trunc(value);
    // Beyond the 32-bit range the cut would be undefined: such a text is refused.
    if (!std::isfinite(value) || value < static_cast<double>(INT_MIN) + 1 ||
        value > static_cast<double>(INT_MAX))
        return kNoReminderValue;
    return static_cast<int>(value);
}

std::string ReminderMinutesToText(int minutes)
{
    struct Unit
    {
        int length;
        std::uint32_t firstText;
    };
    static constexpr Unit kUnits[] = {{10080, 35520}, {1440, 35523}, {60, 35526}, {1, 35529}};
    for (const Unit& unit : kUnits) {
        // Zero divides by every unit, so without this test it would be shown in weeks.
        if (unit.length != 1 && (minutes == 0 || minutes % unit.length != 0))
            continue;
        const int count = minutes / unit.length;
        // 2880 gives 2 days and text 35524; 90 divides by no larger unit and gives 90 minutes with
        // text 35531.
        const std::uint32_t word = unit.firstText + (count <= 1 ? 0 : count <= 4 ? 1 : 2);
        return std::to_string(count) + " " + LoadResString(word);
    }
    return std::to_string(minutes);
}

} // namespace vexlo
