/*
 * Finds the entry for a message's first field, pads the fields and runs the entry's handler on the
 * calling thread. The table owns its entries; Find and FindByCode hand out plain pointers that
 * must not be used once the table is gone.
 */
#include "server/message.h"

namespace vexlo {

Message::Message(std::string code, int minArgs, std::unique_ptr<MessageHandler> handler,
                 bool strict)
    : m_code(std::move(code)), m_minArgs(minArgs), m_handler(std::move(handler)), m_strict(strict)
{
}

Message::~Message() = default;

int Message::PrepareFields(Fields& fields) const
{
    if (fields.empty())
        return 1;
    if (m_strict && fields.front() != m_code)
        return 1;
    // The code takes one place itself: with minArgs 2, a list holding only the code grows from 1
    // to 3 fields. A negative minArgs counts as 0, and longer lists keep their extra fields.
    const std::size_t wanted = m_minArgs > 0 ? static_cast<std::size_t>(m_minArgs) + 1 : 1;
    if (fields.size() < wanted)
        fields.resize(wanted, "$");
    return 0;
}

bool Message::Dispatch(Fields& fields, ZentravoProtocol* protocol) const
{
    if (!m_handler || PrepareFields(fields) != 0)
        return true;
    return m_handler->Handle(fields, protocol) != 0;
}

Messages::Messages() = default;

Messages::~Messages() = default;

void Messages::WaitForRoom(const std::function<bool()>&) {}

int Messages::Dispatch(Fields& fields, ZentravoProtocol* protocol)
{
    const Message* entry = Find(fields);
    if (!entry)
        return 1;
    return entry->Dispatch(fields, protocol) ? 1 : 0;
}

void Messages::Add(std::unique_ptr<Message> entry)
{
    if (!entry)
        return;
    const std::string code = entry->GetCode();
    // For a code already present try_emplace leaves entry unmoved, so the newcomer is destroyed
    // with the parameter.
    m_entries.try_emplace(code, std::move(entry));
}

const Message* Messages::Find(const Fields& fields) const
{
    return fields.empty() ? nullptr : FindByCode(fields.front());
}

const Message* Messages::FindByCode(std::string_view code) const
{
    const auto it = m_entries.find(code);
    return it == m_entries.end() ? nullptr : it->second.get();
}

} // namespace vexlo
