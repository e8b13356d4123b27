#pragma once

// The notification popups the visitors store and the visitor handlers raise. The popup
// windows belong to the shell, which installs the functions that show them; until then
// (headless, tests) nothing is shown. Each returns the popup to attach to the visitor
// (Visitor::SetPopup), or null. The shell also hears of each change of a visitor's state,
// for the popups of its own that ask about the visitor's chat. Main thread.

#include <string>

namespace vexlo {

class InfoPopup;

struct VisitorPopups
{
    InfoPopup* (*newVisitor)(const std::string& visitorId) = nullptr;
    InfoPopup* (*loggingVisitor)(const std::string& visitorId) = nullptr;
    InfoPopup* (*queuedVisitor)(const std::string& visitorId) = nullptr;
    InfoPopup* (*incomingChat)(const std::string& visitorId) = nullptr;
    // The visitor's state was set (its chat began, ended or went to another operator, or it
    // left the site); the store holds the new state and chat operator.
    void (*stateChanged)(const std::string& visitorId) = nullptr;
};

void SetVisitorPopups(const VisitorPopups& popups);
const VisitorPopups& GetVisitorPopups();

} // namespace vexlo
