#include "calendar/calendar_data_provider.h"

#include "calendar/calendar_event_store.h"

#include <set>

namespace vexlo {

namespace {

std::uint32_t g_nextTemporaryEventId = 0xFFFFFFFE;

// Every provider alive, for the temporary ids.
std::set<CalendarDataProvider*>& Providers()
{
    static std::set<CalendarDataProvider*> providers;
    return providers;
}

} // namespace

std::uint32_t NextTemporaryEventId()
{
    const CalendarEventStore& store = GetCalendarEventStore();
    for (;;) {
        const std::uint32_t id = g_nextTemporaryEventId--;
        if (id == 0) {
            continue;
        }
        bool taken = store.HasEvent(id);
        for (const CalendarDataProvider* provider : Providers()) {
            taken = taken || provider->GetEvent(id) != nullptr;
        }
        if (!taken) {
            return id;
        }
    }
}

CalendarDataProvider::CalendarDataProvider(std::string owner) : m_owner(std::move(owner))
{
    Providers().insert(this);
}

CalendarDataProvider::~CalendarDataProvider()
{
    Providers().erase(this);
}

bool CalendarDataProvider::Open()
{
    MarkOpen(true);
    RemoveAllEvents();
    m_unreadable.clear();
    m_endingBeforeStart.clear();
    for (const CalendarDataItem& item : GetCalendarEventStore().GetVisibleEvents(m_owner)) {
        cal::CalEventPtr event = CreateEventFromXml(item.document, this, nullptr);
        NoteRead(item, event.get());
        if (!event) {
            continue;
        }
        // The row's id, not the document's "EventID": a document claiming another row's id
        // would hide that event here, and the operator's edits and deletions would go to that
        // row (or to none) instead of this one.
        event->eventId = item.id;
        // The store's own events: never created anew on an opening.
        static_cast<CalendarEvent&>(*event).fromStore = true;
        AddEvent(event);
    }
    return true;
}

void CalendarDataProvider::NoteRead(const CalendarDataItem& item, const cal::CalEvent* event)
{
    m_endingBeforeStart.erase(item.id);
    if (event) {
        m_unreadable.erase(item.id);
        // Written by another program (this one's window refuses it): the series is kept, but
        // no day of it can be shown.
        const cal::RecurrencePattern* pattern = event->pattern.get();
        if (event->recurrenceState != cal::kRecurrenceMaster || !pattern ||
            pattern->endMethod != cal::kEndByDate ||
            pattern->patternEndDate >= pattern->patternStartDate)
            return;
        m_endingBeforeStart[item.id] = item.modifiedBy;
    } else {
        m_unreadable[item.id] = item.modifiedBy;
    }
    if (onUnreadable)
        onUnreadable();
}

cal::CalEventPtr CalendarDataProvider::CreateNewEvent(std::uint32_t id)
{
    auto event = std::make_shared<CalendarEvent>(this);
    event->eventId = id != 0 ? id : NextTemporaryEventId();
    return event;
}

void CalendarDataProvider::BeginEdits()
{
    GetCalendarEventStore().HoldNotSentNotice();
}

void CalendarDataProvider::EndEdits()
{
    GetCalendarEventStore().ReleaseNotSentNotice(this);
}

bool CalendarDataProvider::DoCreate(const cal::CalEventPtr& event, std::uint32_t* newId)
{
    if (!event || !cal::MemoryDataProvider::DoCreate(event, newId)) {
        return false;
    }
    auto* program = dynamic_cast<CalendarEvent*>(event.get());
    if (program && !program->fromStore && !GetCalendarEventStore().HasEvent(event->eventId)) {
        // Not sent, the event has left this provider again: nothing was added.
        return GetCalendarEventStore().CreateEvent(MakeDataItem(*event));
    }
    return true;
}

bool CalendarDataProvider::DoUpdate(const cal::CalEventPtr& event)
{
    // Edited in a window opened while the server's id was on the way: the event stands under
    // that id now, and the change is the event's, not a deletion's.
    if (event && !GetEvent(event->eventId)) {
        const std::uint32_t id = GetCalendarEventStore().ServerIdOf(event->eventId);
        if (id != 0 && GetEvent(id))
            event->eventId = id;
    }
    if (!event || !cal::MemoryDataProvider::DoUpdate(event)) {
        return false;
    }
    auto* program = dynamic_cast<CalendarEvent*>(event.get());
    if (program && !program->fromStore) {
        // Not sent, the store has put the stored event back here: nothing was changed.
        const CalendarDataItem item = MakeDataItem(*event);
        return GetCalendarEventStore().SetEvent(item.id, item, true, true, this);
    }
    return true;
}

bool CalendarDataProvider::DoDelete(const cal::CalEventPtr& event)
{
    if (!event || !cal::MemoryDataProvider::DoDelete(event)) {
        return false;
    }
    auto* program = dynamic_cast<CalendarEvent*>(event.get());
    if (program && !program->fromStore) {
        // Not sent, the store has put the event back here: nothing was deleted.
        return GetCalendarEventStore().DeleteEvent(event->eventId, true, this);
    }
    return true;
}

void ReplaceEventInProvider(const CalendarDataItem& item, bool isNew, std::uint32_t oldId,
                            CalendarDataProvider* provider)
{
    if (!provider) {
        return;
    }
    cal::CalEventPtr event = CreateEventFromXml(item.document, provider, nullptr);
    if (!event) {
        // The earlier version left here would be edited, and its change would overwrite
        // the document the server holds now.
        RemoveEventFromProvider(item.id, provider);
        provider->NoteRead(item, nullptr);
        return;
    }
    provider->NoteRead(item, event.get());
    // Under its row's id, as on opening.
    event->eventId = item.id;
    static_cast<CalendarEvent&>(*event).fromStore = true;
    if (oldId != 0) {
        if (cal::CalEventPtr temporary = provider->GetEvent(oldId)) {
            if (auto* program = dynamic_cast<CalendarEvent*>(temporary.get())) {
                program->fromStore = true;
                provider->DeleteEvent(temporary);
            }
        }
        provider->AddEvent(event);
        return;
    }
    if (!provider->GetEvent(event->eventId)) {
        provider->AddEvent(event);
    } else if (!isNew) {
        provider->ChangeEvent(event);
    }
}

void RemoveEventFromProvider(std::uint32_t id, CalendarDataProvider* provider)
{
    if (!provider) {
        return;
    }
    provider->m_unreadable.erase(id);
    provider->m_endingBeforeStart.erase(id);
    cal::CalEventPtr event = provider->GetEvent(id);
    if (auto* program = dynamic_cast<CalendarEvent*>(event.get())) {
        program->fromStore = true;
        provider->DeleteEvent(event);
    }
}

} // namespace vexlo
