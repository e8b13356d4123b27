#pragma once

// A web-site visitor as the shared controls read it: its named properties and the fields
// of the page it is on and of its last visit. The visitors subsystem adds its states,
// counters and lists. Records are counted (Resource): the store and every reader hold a
// reference.

#include "core/resource.h"

#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace vexlo {

class Client : public Resource
{
public:
    explicit Client(std::string id) : m_id(std::move(id)) {}

    const std::string& GetId() const { return m_id; }
    // The named property; empty when missing. Any thread.
    std::string GetProperty(std::string_view name) const;
    // Stores a property received from the server: the value is unescaped first, and "$"
    // (no value) is stored as empty. Any thread.
    void SetProperty(const std::string& value, const std::string& name);

private:
    const std::string m_id;
    mutable std::mutex m_mutex; // guards m_properties
    std::map<std::string, std::string, std::less<>> m_properties;
};

class InfoPopup;

class Visitor final : public Client
{
public:
    using Client::Client;

    // The notification popup attached to the visitor (not owned: the popup detaches itself
    // when it goes). Attaching closes the one attached before when it is still open. Main
    // thread.
    void SetPopup(InfoPopup* popup);
    InfoPopup* GetPopup() const { return m_popup; }
    // Closes the attached popup when it is still open, and detaches it.
    void ClosePopup();
    // A popup that went detaches itself (nothing when another one is attached now).
    void ForgetPopup(const InfoPopup* popup)
    {
        if (m_popup == popup)
            m_popup = nullptr;
    }

    // Takes the waiting visitor: with the right APPLICATION_OBJ_CHAT_SELECTION the take
    // command goes to the server, which answers with the chat. Nothing is reported when it
    // cannot be sent. Main thread.
    void Accept();

    // Main thread.
    std::string pageTitle;
    std::string lastVisit; // the time of the last visit, as the server gives it
    // Picture ids; -1 when none.
    int browserIconId = -1;
    int flagIconId = -1;

private:
    InfoPopup* m_popup = nullptr;
};

} // namespace vexlo
