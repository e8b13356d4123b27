#include "visitors/visitor.h"

#include "administration/rights_manager.h"
#include "core/popup_handler.h"
#include "server/commands.h"
#include "server/line_escape.h"
#include "server/session_context.h"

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

void Visitor::SetPopup(InfoPopup* popup)
{
    if (m_popup && m_popup != popup)
        CloseInfoPopup(m_popup);
    m_popup = popup;
}

void Visitor::ClosePopup()
{
    InfoPopup* popup = m_popup;
    m_popup = nullptr;
    CloseInfoPopup(popup);
}

void Visitor::Accept()
{
    if (GetRightsManager().HasRight("APPLICATION_OBJ_CHAT_SELECTION"))
        SendServerCommand(CmdTakeVisitor(GetId()));
}

} // namespace vexlo
