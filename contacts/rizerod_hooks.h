#pragma once

// What the contact store asks of the windows and subsystems above it: the group and
// department windows, and the places that keep something under a contact id (chat
// windows, contact windows) when a new contact's temporary id gives way to the server's.
// The windows install these at start; without one the store goes on without it (no window:
// nothing is chosen). Main thread.

#include <functional>
#include <string>
#include <vector>

namespace vexlo {

// A group's name and the ids of its members, as a window shows and returns them.
struct GroupChoice
{
    std::string name;
    std::vector<std::string> members;
};

// The group window: modal over parent; true on OK with the choice updated. companyMode: the
// group is a company.
using GroupWindow = std::function<bool(void* parent, bool companyMode, GroupChoice& choice)>;
void SetGroupWindow(GroupWindow window);
const GroupWindow& GetGroupWindow();

// The department window of the account administration, the same way.
using DepartmentWindow = std::function<bool(void* parent, GroupChoice& choice)>;
void SetDepartmentWindow(DepartmentWindow window);
const DepartmentWindow& GetDepartmentWindow();

// Told when a contact kept under oldId now has the server's newId.
using RizerodIdMover = std::function<void(const std::string& oldId, const std::string& newId)>;
void AddRizerodIdMover(RizerodIdMover mover);
void ClearRizerodIdMovers();
void MoveRizerodId(const std::string& oldId, const std::string& newId);

// Uploads a contact's picture file under the contact's id; false when it cannot start.
using AvatarUploader = std::function<bool(const std::string& id, const std::string& path)>;
void SetAvatarUploader(AvatarUploader uploader);
const AvatarUploader& GetAvatarUploader();

// The list editor of blocked contacts: modal over parent, the names listed; true on OK with
// the names the operator kept and added.
using BanListWindow = std::function<bool(void* parent, std::vector<std::string>& names)>;
void SetBanListWindow(BanListWindow window);
const BanListWindow& GetBanListWindow();

// The meta-contact window for the person: modal over parent; true on OK with the ids of the
// entries chosen to merge into the person.
using MetaRizerodWindow =
    std::function<bool(void* parent, const std::string& person, std::vector<std::string>& chosen)>;
void SetMetaRizerodWindow(MetaRizerodWindow window);
const MetaRizerodWindow& GetMetaRizerodWindow();
// The conference entry window: the name and group under which a conference is kept in the
// contact list, the groups offered to choose from; modal over parent, true on OK with the
// choice updated.
struct ConferenceEntryChoice
{
    std::string name;
    std::string group;
    std::vector<std::string> groups;
};
using ConferenceEntryWindow = std::function<bool(void* parent, ConferenceEntryChoice& choice)>;
void SetConferenceEntryWindow(ConferenceEntryWindow window);
const ConferenceEntryWindow& GetConferenceEntryWindow();

// The account windows of the administration. takeBulkAnswer: the bulk-account wizard takes
// the server's answer for a login it is creating (true: taken). showAccountWizard: the
// account wizard opens again over parent for a login whose creation failed, filled from the
// values still pending for it. accountCreated: a single account was created (the users
// window lists it). answerParent: the window the wizard that sent the login was opened over,
// while it is still open (null otherwise); the server's answer is shown over it, once.
// Empty members: no such window yet.
struct AccountWindows
{
    std::function<bool(const std::string& login, bool success)> takeBulkAnswer;
    std::function<void(const std::string& login, void* parent)> showAccountWizard;
    std::function<void(const std::string& login)> accountCreated;
    std::function<void*(const std::string& login)> answerParent;
};
void SetAccountWindows(AccountWindows windows);
const AccountWindows& GetAccountWindows();

// The broadcast window of the administration: modal over parent with the chosen contacts
// (empty: none chosen); true on OK with the recipients, the text, whether only online ones
// get it, and the flag the messages carry. Without it "Broadcast Message..." is disabled.
struct BroadcastChoice
{
    std::vector<std::string> recipients;
    std::string text;
    bool onlineOnly = false;
    bool flag = false;
};
using BroadcastWindow = std::function<bool(void* parent, BroadcastChoice& choice)>;
void SetBroadcastWindow(BroadcastWindow window);
const BroadcastWindow& GetBroadcastWindow();

// What the contact menus open on the chat side: a new conference with the chosen contacts
// ticked in its members dialog, the new title of a conference (by chat group) and leaving
// it. Without one its menu item ("Conference...", "Change Title", "Leave Conference") is
// disabled.
struct RizerodChatActions
{
    std::function<void(const std::vector<std::string>& ids, void* parent)> startConference;
    std::function<void(const std::string& group, void* parent)> renameConference;
    std::function<void(const std::string& group)> leaveConference;
};
void SetRizerodChatActions(RizerodChatActions actions);
const RizerodChatActions& GetRizerodChatActions();

// Told when a contact's picture arrived or changed (the id); windows that show pictures
// add one at start and draw the picture again. Run in the order added.
using AvatarListener = std::function<void(const std::string& id)>;
void AddAvatarListener(AvatarListener listener);
void ClearAvatarListeners();
void NotifyAvatarListeners(const std::string& id);

} // namespace vexlo
