#pragma once

// The operator's own identity above the compact main window's tabs: the profile card
// (picture, name, job, company, status button, status description, "Personalize") or the
// one-line identity strip (status button, name, status description), built from the
// operator's own contact as the owner hands it in. A double click asks the owner to switch
// between the two. The owner adds its own click handler to the panel's
// context; the pages' tags are "ChangeStatus", "ChangeDescription", "Personalize" and the
// "link:" tags of addresses in the status description. Main thread.

#include "controls/avatar.h"

#include <string>

namespace vexlo {

// The command that switches the panel between card and strip.
inline constexpr unsigned kIdentityPanelCommand = 35020;

// The operator's own contact as the pages show it; plain text, escaped by the pages.
struct OperatorIdentity
{
    // The own contact is in the contact list; only then the card invites a description.
    bool known = false;
    std::string name;
    std::string job;
    std::string company;
    std::string statusText;
};

// What the panel asks of the window that holds it.
class IdentityPanelOwner
{
public:
    virtual ~IdentityPanelOwner() = default;
    virtual void RunCommand(unsigned commandId) = 0;
};

class IdentityPanel final : public Avatar
{
    Q_OBJECT

public:
    // The owner (not owned) may be null: a double click then does nothing.
    explicit IdentityPanel(IdentityPanelOwner* owner, QWidget* parent = nullptr);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    IdentityPanelOwner* m_owner;
};

// The picture of the operator's status: 34224 available (status 3, 4, 5), 32780 away,
// 34221 free for chat, 34222 free for call, 34233 invisible; 34523 offline for any other
// status and whenever the session is not signed in.
unsigned GetOperatorStatusPicture();
// The profile card page; "{!Picture}" is left for the owner.
std::string BuildOperatorProfileMarkup(const OperatorIdentity& own);
// The identity strip page.
std::string BuildIdentityMarkup(const OperatorIdentity& own);

} // namespace vexlo
