#include "calendar/calendar_event.h"

#include "calendar/calendar_data_provider.h"
#include "contacts/rizerod_store.h"

#include <algorithm>

namespace vexlo {

namespace {

void Lower(std::uint32_t* smallestId, std::uint32_t id)
{
    if (smallestId) {
        *smallestId = std::min(*smallestId, id);
    }
}

} // namespace

CalendarEvent::CalendarEvent(cal::MemoryDataProvider* provider) : cal::CalEvent(provider)
{
    m_owner = GetRizerodStore().GetMyId();
    m_modifiedBy = m_owner;
    if (auto* own = dynamic_cast<CalendarDataProvider*>(provider)) {
        m_target = own->GetOwner();
    }
}

void CalendarEvent::CopyFrom(const cal::CalEvent& other)
{
    if (&other == this) {
        return;
    }
    const bool keepFromStore = fromStore;
    const auto* program = dynamic_cast<const CalendarEvent*>(&other);
    const std::string owner = m_owner, modifiedBy = m_modifiedBy, target = m_target;
    const int type = targetType;
    cal::CalEvent::CopyFrom(other);
    if (program) {
        m_owner = program->m_owner;
        m_modifiedBy = program->m_modifiedBy;
        m_target = program->m_target;
        targetType = program->targetType;
    } else {
        m_owner = owner;
        m_modifiedBy = modifiedBy;
        m_target = target;
        targetType = type;
    }
    fromStore = keepFromStore;
}

cal::CalEventPtr CalendarEvent::Clone() const
{
    // Copied as it is, never asking its provider anything: the provider may be gone (a page
    // that showed its owner anew at a sign-in while the event window held a copy), and the
    // copy takes every property from this event anyway. As CopyFrom: the pattern deep, and
    // not marked as the store's.
    auto copy = std::make_shared<CalendarEvent>(*this);
    copy->fromStore = false;
    if (pattern)
        copy->pattern = pattern->Clone();
    return copy;
}

void CalendarEvent::DoPropExchange(cal::PropExchange& exchange)
{
    ExchangeBaseProperties(exchange);
    exchange.Text("Owner", m_owner);
    exchange.Text("ModifiedBy", m_modifiedBy);
    exchange.Text("Target", m_target);
    exchange.Int("TargetType", targetType, TargetUser);
    ExchangePattern(exchange);
}

std::string WriteEventXml(cal::CalEvent& event)
{
    auto exchange = cal::PropExchange::ForStoring("Event");
    event.DoPropExchange(*exchange);
    exchange->PutUnknownParts(event.unknownParts);
    return exchange->GetXml();
}

CalendarDataItem MakeDataItem(cal::CalEvent& event)
{
    CalendarDataItem item;
    item.id = event.eventId;
    if (auto* program = dynamic_cast<CalendarEvent*>(&event)) {
        item.owner = program->GetOwner();
        item.modifiedBy = program->GetModifiedBy();
        item.target = program->GetTarget();
        item.targetType = program->targetType;
    }
    item.document = WriteEventXml(event);
    return item;
}

cal::CalEventPtr CreateEventFromXml(std::string_view document, cal::MemoryDataProvider* provider,
                                    std::uint32_t* smallestId)
{
    auto exchange = cal::PropExchange::ForLoading(document, "Event");
    if (!exchange) {
        return nullptr;
    }
    auto event = std::make_shared<CalendarEvent>(provider);
    event->DoPropExchange(*exchange);
    Lower(smallestId, event->eventId);
    if (event->recurrenceState == cal::kRecurrenceMaster) {
        if (!event->pattern) {
            return nullptr;
        }
        Lower(smallestId, event->pattern->patternId);
        ReadPatternExceptions(*exchange, *event, provider, smallestId);
    }
    // Only now has everything this program reads been asked for.
    event->unknownParts = exchange->TakeUnknownParts();
    return event;
}

void ReadPatternExceptions(cal::PropExchange& document, CalendarEvent& master,
                           cal::MemoryDataProvider* provider, std::uint32_t* smallestId)
{
    if (!master.pattern)
        return;
    auto section = document.Section("Pattern");
    for (auto& element : section->Items("Exception")) {
        auto exception = std::make_shared<CalendarEvent>(provider);
        exception->DoPropExchange(*element);
        if (exception->recurrenceState != cal::kRecurrenceException) {
            // Every element here is an exception, whatever state another program wrote: which
            // occurrence it replaces, and whether it takes it out, are read all the same, or
            // the occurrence shows twice and the first rewrite loses its original start.
            element->Bool("RExceptionDeleted", exception->exceptionDeleted, false);
            element->Time("RException_StartTimeOrig", exception->exceptionStartOrig);
            element->Time("RException_EndTimeOrig", exception->exceptionEndOrig);
        }
        exception->unknownParts = element->TakeUnknownParts();
        Lower(smallestId, exception->eventId);
        exception->recurrenceState = cal::kRecurrenceException;
        // One occurrence has one exception. A document naming another for the same start
        // would show the occurrence twice; the first is the one every edit and reminder
        // finds, so it is kept.
        if (master.pattern->FindException(exception->exceptionStartOrig))
            continue;
        master.pattern->exceptions.push_back(exception);
    }
    master.pattern->unknownParts = section->TakeUnknownParts();
}

std::uint32_t SetEventIdInXml(CalendarDataItem& item, std::uint32_t newId)
{
    item.id = newId;
    auto exchange = cal::PropExchange::ForLoading(item.document, "Event");
    if (!exchange) {
        return 0;
    }
    std::uint32_t oldId = 0;
    exchange->UInt("EventID", oldId, 0);
    exchange->SwitchToStoring();
    exchange->UInt("EventID", newId, 0);
    item.document = exchange->GetXml();
    return oldId;
}

} // namespace vexlo
