#include "telephony/phone_manager.h"

#include "core/message_box.h"
#include "core/program_log.h"
#include "core/texts.h"
#include "server/session_context.h"
#include "telephony/voip_settings.h"

#include <algorithm>

namespace vexlo {

namespace {

// "Failed to login to %1. Bad password or account login.", "SIP", "Failed to connect".
constexpr std::uint32_t kSipLoginFailedTextId = 35044;
constexpr std::uint32_t kSipNameId = 519;
constexpr std::uint32_t kSipConnectFailedHeadingId = 35045;

// The open preferences window, as the owner a message box takes (the window is a widget
// whose address is that of its window part); null when none is open.
void* PreferencesWindowOwner()
{
    return static_cast<void*>(GetSessionContext().settings.GetPreferencesWindow());
}

} // namespace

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

void PhoneManager::SetSoundDevices(const std::string& capture, const std::string& playback)
{
    Preferences& settings = GetSessionContext().settings;
    settings.SetAt("PhoneCaptureDevice", capture);
    settings.WriteSettingToRegistry("PhoneCaptureDevice");
    settings.SetAt("PhonePlaybackDevice", playback);
    settings.WriteSettingToRegistry("PhonePlaybackDevice");
}

bool PhoneManager::LoginExternalAccount(const std::string& value, bool silent)
{
    std::vector<std::string> fields;
    if (!SplitSipAccountValue(value, fields))
        return false;
    if (fields[0] != "1" || m_externalAccountId != -1)
        return false;
    const std::string address = fields[3] + "@" + fields[1];
    m_externalAccountId = GetVoipSettings().LoginAccount(fields[3], fields[4], fields[1], fields[2]);
    if (m_externalAccountId == -1) {
        Log("External SIP account %s could not log in.", address.c_str());
        if (!silent)
            ShowMessageBox(FormatResString(kSipLoginFailedTextId, LoadResString(kSipNameId)), MB_OK,
                           PreferencesWindowOwner(), kSipConnectFailedHeadingId, true);
        return false;
    }
    m_externalSignedOn = true;
    Log("External SIP account logged in.");
    return true;
}

bool SplitSipAccountValue(std::string_view value, std::vector<std::string>& fields)
{
    fields.clear();
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t end = value.find(';', start);
        if (end == std::string_view::npos) {
            fields.clear();
            return false;
        }
        fields.emplace_back(value.substr(start, end - start));
        start = end + 1;
    }
    fields.emplace_back(value.substr(start));
    return true;
}

PhoneManager& GetPhoneManager()
{
    static PhoneManager manager;
    return manager;
}

} // namespace vexlo
