#include "telephony/phone_manager.h"

#include "core/program_log.h"
#include "server/session_context.h"

#include <algorithm>

namespace vexlo {

PhoneManager::PhoneManager()
    : m_providers{kBuiltInPhoneProvider}, m_defaultPhone(kBuiltInPhoneProvider)
{
}

void PhoneManager::HandlePhoneEvent(int event, const PhoneEventRecord* record)
{
    switch (event) {
    case kPhoneEventIncomingCall:
        if (record) {
            m_currentCallId = record->callId;
            m_currentRemote = record->remoteAddress;
        }
        break;
    case kPhoneEventHangUp:
        if (record && record->callId == m_currentCallId) {
            m_currentCallId = -1;
            m_currentRemote.clear();
        }
        break;
    case kPhoneEventLogout:
        m_accountsSignedOn = false;
        break;
    default:
        break;
    }
}

void PhoneManager::HangUp()
{
    m_currentCallId = -1;
    m_currentRemote.clear();
}

bool PhoneManager::MakeCall(int, const std::string& number)
{
    Log("MakeCall: %s", number.c_str());
    return false;
}

void PhoneManager::AddProvider(const std::string& name)
{
    if (!name.empty() &&
        std::find(m_providers.begin(), m_providers.end(), name) == m_providers.end())
        m_providers.push_back(name);
}

bool PhoneManager::SetDefaultPhone(std::string_view name, bool store)
{
    if (std::find(m_providers.begin(), m_providers.end(), name) == m_providers.end())
        return false;
    m_defaultPhone = std::string(name);
    if (store) {
        Preferences& settings = GetSessionContext().settings;
        settings.SetAt("DefaultPhone", m_defaultPhone);
        settings.WriteSettingToRegistry("DefaultPhone");
    }
    return true;
}

PhoneManager& GetPhoneManager()
{
    static PhoneManager manager;
    return manager;
}

} // namespace vexlo
