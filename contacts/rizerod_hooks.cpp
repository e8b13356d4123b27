#include "contacts/rizerod_hooks.h"

#include <utility>

namespace vexlo {

namespace {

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

} // namespace

void SetGroupWindow(GroupWindow window)
{
    GroupWindowSlot() = std::move(window);
}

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
    if (mover)
        Movers().push_back(std::move(mover));
}

void ClearRizerodIdMovers()
{
    Movers().clear();
}

void MoveRizerodId(const std::string& oldId, const std::string& newId)
{
    // A copy: a mover may add another.
    for (const RizerodIdMover& mover : std::vector<RizerodIdMover>(Movers()))
        mover(oldId, newId);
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
