#pragma once

// The program's calendar event: the calendar's event with who created it, who changed it
// last, whom it is for and the kind of that target, all carried in its event document (root
// "Event"), which every operator of the account reads. Main thread; no Qt.

#include "platform/calendar/cal_event.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vexlo {

// Whom an event is for (its "TargetType").
enum CalendarTargetType : int {
    TargetUser = 0,
    TargetAllUsers = 1,
    TargetGroup = 2,
    TargetDepartment = 3,
    TargetCompany = 4,
};

class CalendarEvent final : public cal::CalEvent
{
public:
    // An event of that provider: created and changed by the signed-in operator, for the
    // provider's owner when it is a CalendarDataProvider.
    explicit CalendarEvent(cal::MemoryDataProvider* provider);

    // Copies the program's four properties too when other is a CalendarEvent; never
    // fromStore.
    void CopyFrom(const cal::CalEvent& other) override;
    cal::CalEventPtr Clone() const override;
    void DoPropExchange(cal::PropExchange& exchange) override;

    std::string GetOwner() const { return m_owner; }
    std::string GetModifiedBy() const { return m_modifiedBy; }
    std::string GetTarget() const { return m_target; }
    void SetOwner(std::string owner) { m_owner = std::move(owner); }
    void SetModifiedBy(std::string modifiedBy) { m_modifiedBy = std::move(modifiedBy); }
    void SetTarget(std::string target) { m_target = std::move(target); }

    int targetType = TargetUser;
    // Put into a provider by the event store: its changes are not sent back.
    bool fromStore = false;

private:
    std::string m_owner;
    std::string m_modifiedBy;
    std::string m_target;
};

// One stored event, as the server keeps its row.
struct CalendarDataItem
{
    std::uint32_t id = 0;
    std::string owner;
    std::string modifiedBy;
    std::string target;
    int targetType = TargetUser;
    std::string document;
};

// The event document of an event (formatted, root "Event", "UTF-8").
std::string WriteEventXml(cal::CalEvent& event);
// The item of an event of a provider: its id, its program properties and its document.
CalendarDataItem MakeDataItem(cal::CalEvent& event);

// A new CalendarEvent of the provider read from a document, with its pattern and
// exceptions, each keeping what its element holds that this program does not know (written
// back by WriteEventXml); null for an unreadable document or a master without a pattern.
// smallestId (when given) is lowered to every id read. The event is not added to the provider.
cal::CalEventPtr CreateEventFromXml(std::string_view document, cal::MemoryDataProvider* provider,
                                    std::uint32_t* smallestId);

// Adds the exceptions (occurrences moved or taken out) of a series' document to its pattern:
// the event's own exchange does not read them. Nothing for an event without a pattern.
void ReadPatternExceptions(cal::PropExchange& document, CalendarEvent& master,
                           cal::MemoryDataProvider* provider, std::uint32_t* smallestId);

// Gives the item the new id and writes it as "EventID" into its document; returns the
// "EventID" the document held, 0 when it cannot be read (the document stays as it was).
std::uint32_t SetEventIdInXml(CalendarDataItem& item, std::uint32_t newId);

} // namespace vexlo
