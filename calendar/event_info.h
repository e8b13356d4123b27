#pragma once

// What an event's tool tip says besides its subject and body: whom it is assigned to, who
// created it and who changed it last, in the calendar's markup. Every text that operators
// set is escaped, so names, targets, subjects and bodies show as typed. No Qt.

#include "calendar/calendar_event.h"

#include <string>

namespace vexlo {

// Up to three lines ("Assigned to", "Created by", "Modified by") for an event shown in the
// calendar of owner.
std::string BuildEventInfoMarkup(const CalendarEvent& event, const std::string& owner);

// The whole tool tip of an event in the calendar of owner, the subject's and body's lines
// kept as line breaks: a private event in another operator's calendar says only "Private
// event".
std::string BuildEventToolTipMarkup(const CalendarEvent& event, const std::string& owner,
                                    const std::string& ownId);

// Text for the markup: "&", "<", ">", quotes escaped.
std::string EscapeMarkup(const std::string& text);

} // namespace vexlo
