#include "visitors/visitor.h"

#include "server/line_escape.h"

namespace vexlo {

std::string Client::GetProperty(std::string_view name) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_properties.find(name);
    return it != m_properties.end() ? it->second : std::string();
}

void Client::SetProperty(const std::string& value, const std::string& name)
{
    std::string text = value;
    UnescapeField(text);
    if (text == "$")
        text.clear();
    std::lock_guard lock(m_mutex);
    m_properties[name] = std::move(text);
}

} // namespace vexlo
