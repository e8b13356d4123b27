#pragma once

// The events of one owner's calendar under a calendar page: an in-memory provider filled from
// the event store, whose adding, changing and deleting pass the operator's edits to the store
// (which sends them to the server; an addition, change or deletion it could not send fails,
// the stored event shown again, a new one taken out). Events the store itself puts in are marked
// fromStore and never sent back. New events get temporary ids until the server has given theirs.
// Main thread; no Qt.

#include "calendar/calendar_event.h"
#include "platform/calendar/cal_event.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace vexlo {

class CalendarDataProvider final : public cal::MemoryDataProvider
{
public:
    explicit CalendarDataProvider(std::string owner);
    ~CalendarDataProvider() override;

    // Empties the provider and fills it with the store's events visible to the owner.
    bool Open() override;
    // Nothing is written locally.
    bool Save() override { return true; }
    // A CalendarEvent of this provider; id 0 takes a temporary id.
    cal::CalEventPtr CreateNewEvent(std::uint32_t id) override;
    // Edits made as one: what the store could not send is told once, at the end.
    void BeginEdits() override;
    void EndEdits() override;

    std::string GetOwner() const { return m_owner; }

    // The stored events of the owner's calendar whose documents could not be read, by id,
    // each with who changed it last. They are not shown, and nothing done here sends them:
    // the server keeps them as they are.
    const std::map<std::uint32_t, std::string>& GetUnreadable() const { return m_unreadable; }
    // The stored series of the owner's calendar whose end date lies before their start date,
    // by id, each with who changed it last: they have no day to be shown on.
    const std::map<std::uint32_t, std::string>& GetEndingBeforeStart() const
    {
        return m_endingBeforeStart;
    }
    // Called when an event whose document cannot be read, or a series that ends before it
    // starts, comes in (an opening, or a colleague's change).
    std::function<void()> onUnreadable;

protected:
    bool DoCreate(const cal::CalEventPtr& event, std::uint32_t* newId) override;
    bool DoUpdate(const cal::CalEventPtr& event) override;
    bool DoDelete(const cal::CalEventPtr& event) override;

private:
    friend void ReplaceEventInProvider(const CalendarDataItem&, bool, std::uint32_t,
                                       CalendarDataProvider*);
    friend void RemoveEventFromProvider(std::uint32_t, CalendarDataProvider*);

    // Marks an item's document as unreadable (no event) or as read into event, for the
    // owner's calendar.
    void NoteRead(const CalendarDataItem& item, const cal::CalEvent* event);

    const std::string m_owner;
    std::map<std::uint32_t, std::string> m_unreadable;
    std::map<std::uint32_t, std::string> m_endingBeforeStart;
};

// The next temporary id: one counter for the run, down from 0xFFFFFFFE, skipping the ids the
// store holds and the ids standing in any open calendar, so a new event never takes the id
// of an event that is stored but hidden from its page.
std::uint32_t NextTemporaryEventId();

// Puts a stored item's event into a provider (marked fromStore): after a confirmed creation
// (oldId, the temporary id, not 0) in place of the temporary event; otherwise added, or
// replacing the provider's event of that id unless isNew. A document that cannot be read
// takes the provider's earlier version of the event out and is noted as unreadable; a series
// ending before it starts is noted too.
void ReplaceEventInProvider(const CalendarDataItem& item, bool isNew, std::uint32_t oldId,
                            CalendarDataProvider* provider);
// Takes an event out of a provider without passing the deletion to the store.
void RemoveEventFromProvider(std::uint32_t id, CalendarDataProvider* provider);

} // namespace vexlo
