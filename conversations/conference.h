#pragma once

// Starting conferences and inviting colleagues into them: the members dialog's choice
// becomes a new chat group ("VAZO0025C", answered by "VAZO0025R" in request order) or an
// invitation into the group ("VAZO0015C"); renaming asks the server ("VAZO0095C") and the
// title changes when the server reports it back. The dialogs are the windows' side's; it
// installs them here. Main thread.

#include "conversations/chat_manager.h"

#include <string>
#include <vector>

class QWidget;

namespace vexlo {

// What the members dialog is given and gives back.
struct MembersChoice
{
    std::string network;                 // the network whose presence the rows show
    std::string title;                   // the conference title (in and out)
    std::string caption;                 // the window caption
    std::string okText;                  // the accept button's text
    std::vector<std::string> candidates; // contact ids offered
    std::vector<std::string> members;    // contact ids chosen (in and out)
};

class ConferenceDialogs
{
public:
    virtual ~ConferenceDialogs() = default;
    // True when the operator accepted the choice.
    virtual bool ChooseMembers(MembersChoice& choice, QWidget* parent) = 0;
    // The rename dialog with the label; true with the value when accepted.
    virtual bool AskName(const std::string& label, std::string& value, QWidget* parent) = 0;
};

// Installs the dialogs (borrowed; null removes them). Without them no conference starts.
void SetConferenceDialogs(ConferenceDialogs* dialogs);
ConferenceDialogs* GetConferenceDialogs();

// A new conference waiting for its chat group: the members' server user ids in the order
// chosen and the title typed.
class HandleConference final : public NewGroupHandler
{
public:
    HandleConference(std::vector<std::string> members, std::string name)
        : m_members(std::move(members)), m_name(std::move(name))
    {
    }
    void OnGroupCreated(const std::string& group) override;
    const std::vector<std::string>& GetMembers() const { return m_members; }
    const std::string& GetName() const { return m_name; }

private:
    std::vector<std::string> m_members;
    std::string m_name;
};

} // namespace vexlo
