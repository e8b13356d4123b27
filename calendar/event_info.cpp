/*
 * Builds an event's tool tip by replacing the marks of a text template with the event's subject,
 * body and info lines. A value is escaped once, where it becomes markup: Line does it for the info
 * lines, EscapeLines for subject and body. The finished pieces then go into the template as they
 * are.
 */
#include "calendar/event_info.h"

#include "contacts/rizerod_store.h"
#include "core/texts.h"

namespace vexlo {

namespace {

std::string Line(std::uint32_t labelId, const std::string& value)
{
    return "<TextBlock TextWrapping='Wrap' FontWeight='normal' FontStyle='italic'>" +
           EscapeMarkup(LoadResString(labelId)) + ": <Bold>" + EscapeMarkup(value) +
           "</Bold></TextBlock>";
}

// A subject or body for the markup with its lines kept: each line end ("\r\n", "\r", "\n")
// becomes a line break of the markup, which a line end inside a text block is not.
std::string EscapeLines(const std::string& text)
{
    // Escaping comes first, as it would otherwise turn the inserted break tags into visible text;
    // it leaves "\r" and "\n" for the loop.
    const std::string escaped = EscapeMarkup(text);
    std::string lines;
    lines.reserve(escaped.size());
    for (std::size_t at = 0; at < escaped.size(); ++at) {
        const char c = escaped[at];
        if (c == '\r' || c == '\n') {
            // Skips the "\n" of a pair, so "a\r\nb" gets one break, while "\n\r" gets two.
            if (c == '\r' && at + 1 < escaped.size() && escaped[at + 1] == '\n')
                ++at;
            lines += "<LineBreak/>";
        } else {
            lines += c;
        }
    }
    return lines;
}

} // namespace

// Writes into a new string, so the "&" of an entity just added is not escaped again. A second call
// on the result would do that, so pass unescaped text.
std::string EscapeMarkup(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&apos;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::string BuildEventInfoMarkup(const CalendarEvent& event, const std::string& owner)
{
    const RizerodStore& rizerods = GetRizerodStore();
    std::string markup;
    const std::string target = event.GetTarget();
    // A user target gets no line when it is the calendar's owner. Group, department and company
    // targets are shown as stored, with no display name lookup.
    switch (event.targetType) {
    case TargetUser:
        if (target != owner)
            markup += Line(35319, rizerods.GetDisplayName(target));
        break;
    case TargetAllUsers:
        markup += Line(35319, LoadResString(34619));
        break;
    case TargetGroup:
    case TargetDepartment:
    case TargetCompany:
        markup += Line(35319, target);
        break;
    default:
        break;
    }
    const std::string creator = event.GetOwner();
    if (creator != owner)
        markup += Line(35320, rizerods.GetDisplayName(creator));
    const std::string modifiedBy = event.GetModifiedBy();
    if (modifiedBy != creator && modifiedBy != owner)
        markup += Line(35321, rizerods.GetDisplayName(modifiedBy));
    return markup;
}

std::string BuildEventToolTipMarkup(const CalendarEvent& event, const std::string& owner,
                                    const std::string& ownId)
{
    // Returns before the subject, body or names reach the markup; the operator's own calendar
    // still shows them.
    if (event.isPrivate && owner != ownId)
        return "<TextBlock>" + EscapeMarkup(LoadResString(35322)) + "</TextBlock>";
    // One pass over the template: what operators typed is never read for placeholders.
    const std::string text = LoadResString(35318);
    const std::pair<std::string, std::string> marks[] = {
        {"/Calendar/Events/Event/Subject", EscapeLines(event.subject)},
        {"/Calendar/Events/Event/Body", EscapeLines(event.body)},
        {"{!EventInfo}", BuildEventInfoMarkup(event, owner)},
    };
    std::string filled;
    for (std::size_t at = 0; at < text.size();) {
        bool replaced = false;
        for (const auto& [mark, value] : marks) {
            // Near the end compare sees a shorter piece, so a mark cut off there does not match
            // and is copied as text. No mark begins another, so their order does not matter.
            if (text.compare(at, mark.size(), mark) == 0) {
                filled += value;
                at += mark.size();
                replaced = true;
                break;
            }
        }
        if (!replaced)
            filled += text[at++];
    }
    return filled;
}

} // namespace vexlo
