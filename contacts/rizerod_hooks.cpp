/*
 * Holds the callbacks through which lower code reaches windows and subsystems without depending on
 * them. A single-valued hook sits in a function-local static slot: a setter replaces its content,
 * and the getter hands out a reference to the slot itself. Movers and avatar listeners are kept in
 * lists instead, and a call runs through them in the order added. Nothing here takes a lock, so
 * installing and calling belong on one thread.
 */
#include "contacts/rizerod_hooks.h"

#include <utility>
#include <vector>

namespace vexlo {

namespace {

// Built on the first call, so installing a window from another file's static initialiser does not
// depend on initialisation order. Until something is installed the function is empty.
GroupWindow& GroupWindowSlot()
{
    static GroupWindow window;
    return window;
}

DepartmentWindow& DepartmentWindowSlot()
{
    static DepartmentWindow window;
    return window;
}

std::vector<RizerodIdMover>& Movers()
{
    static std::vector<RizerodIdMover> movers;
    return movers;
}

AvatarUploader& UploaderSlot()
{
    static AvatarUploader uploader;
    return uploader;
}

RizerodChatActions& ChatActionsSlot()
{
    static RizerodChatActions actions;
    return actions;
}

} // namespace

void SetRizerodChatActions(RizerodChatActions actions)
{
    ChatActionsSlot() = std::move(actions);
}

const RizerodChatActions& GetRizerodChatActions()
{
    return ChatActionsSlot();
}

void SetGroupWindow(GroupWindow window)
{
    // This destroys the previous callable, so it must not happen while a call made through
    // GetGroupWindow's reference is still running.
    GroupWindowSlot() = std::move(window);
}

// Test the result before calling it: an empty std::function throws std::bad_function_call. A kept
// reference sees later replacements.
const GroupWindow& GetGroupWindow()
{
    return GroupWindowSlot();
}

void SetDepartmentWindow(DepartmentWindow window)
{
    DepartmentWindowSlot() = std::move(window);
}

const DepartmentWindow& GetDepartmentWindow()
{
    return DepartmentWindowSlot();
}

void AddRizerodIdMover(RizerodIdMover mover)
{
    // Empty movers are dropped here, which is why MoveRizerodId can call without testing.
    // Duplicates are not detected: a mover added twice runs twice.
    if (mover)
        Movers().push_back(std::move(mover));
}

void ClearRizerodIdMovers()
{
    Movers().clear();
}

// With movers A and B, a C added by A during the run is first called at the next move. Likewise,
// clearing the list during a run does not stop B.
void MoveRizerodId(const std::string& oldId, const std::string& newId)
{
    // A copy: a mover may add another.
    for (const RizerodIdMover& mover : std::vector<RizerodIdMover>(Movers()))
        mover(oldId, newId);
}

namespace {

std::vector<AvatarListener>& AvatarListeners()
{
    static std::vector<AvatarListener> listeners;
    return listeners;
}

} // namespace

void AddAvatarListener(AvatarListener listener)
{
    if (listener)
        AvatarListeners().push_back(std::move(listener));
}

void ClearAvatarListeners()
{
    AvatarListeners().clear();
}

void NotifyAvatarListeners(const std::string& id)
{
    // A copy: a listener may add another.
    for (const AvatarListener& listener : std::vector<AvatarListener>(AvatarListeners()))
        listener(id);
}

void SetAvatarUploader(AvatarUploader uploader)
{
    UploaderSlot() = std::move(uploader);
}

const AvatarUploader& GetAvatarUploader()
{
    return UploaderSlot();
}

} // namespace vexlo

namespace vexlo {

namespace {

BanListWindow& BanListSlot()
{
    static BanListWindow window;
    return window;
}

MetaRizerodWindow& MetaSlot()
{
    static MetaRizerodWindow window;
    return window;
}

ConferenceEntryWindow& ConferenceEntrySlot()
{
    static ConferenceEntryWindow window;
    return window;
}

} // namespace

void SetBanListWindow(BanListWindow window)
{
    BanListSlot() = std::move(window);
}

const BanListWindow& GetBanListWindow()
{
    return BanListSlot();
}

void SetMetaRizerodWindow(MetaRizerodWindow window)
{
    MetaSlot() = std::move(window);
}

const MetaRizerodWindow& GetMetaRizerodWindow()
{
    return MetaSlot();
}

void SetConferenceEntryWindow(ConferenceEntryWindow window)
{
    ConferenceEntrySlot() = std::move(window);
}

const ConferenceEntryWindow& GetConferenceEntryWindow()
{
    return ConferenceEntrySlot();
}

namespace {

AccountWindows& AccountWindowsSlot()
{
    static AccountWindows windows;
    return windows;
}

} // namespace

void SetAccountWindows(AccountWindows windows)
{
    // Replaces the whole set: a member left empty in the new value also drops the callback
    // installed before. Callers test the member they need, not the struct.
    AccountWindowsSlot() = std::move(windows);
}

const AccountWindows& GetAccountWindows()
{
    return AccountWindowsSlot();
}

namespace {

BroadcastWindow& BroadcastSlot()
{
    static BroadcastWindow window;
    return window;
}

} // namespace

void SetBroadcastWindow(BroadcastWindow window)
{
    BroadcastSlot() = std::move(window);
}

const BroadcastWindow& GetBroadcastWindow()
{
    return BroadcastSlot();
}

} // namespace vexlo
