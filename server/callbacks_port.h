#pragma once

// What the server's handlers need of the visitors' callback requests: the requests and their
// states as the server reports them, and the size of the list being downloaded. The
// telephony subsystem implements it and the shell installs it at start-up
// (InstallModelPorts); until then a stand-in drops everything. Main thread.

#include <string>

namespace vexlo {

// A callback request as the server reports it; an empty value names nothing.
struct CallbackRequest
{
    std::string id;
    std::string type;
    std::string skype;
    std::string phone;
    std::string name;
    std::string www;
    std::string lang;
    std::string state;
    std::string agentId;
    std::string agentName;
    std::string agentEmail;
    std::string date;
    std::string details;
};

class CallbacksPort
{
public:
    virtual ~CallbacksPort() = default;

    // A new request, or an update of a known one (what it does not name is kept).
    virtual void AddOrUpdate(const CallbackRequest& request) = 0;
    // A new state of a request, with the agent who took it (empty values keep theirs).
    virtual void UpdateStatus(const std::string& id, const std::string& state,
                              const std::string& agentId, const std::string& agentName,
                              const std::string& agentEmail) = 0;
    // The number of requests the list being downloaded brings; the list takes updates once
    // none are expected.
    virtual void SetExpectedCount(int count) = 0;
};

// The installed requests (borrowed, kept for the life of the process), or the stand-in.
CallbacksPort& GetCallbacksPort();
void SetCallbacksPort(CallbacksPort* callbacks);

} // namespace vexlo
