// The store's blocked-contacts window in its least form: a box that lists the blocked
// contacts, so the "Manage blocked contacts" links have something true to show until the
// editor comes with the contacts' own windows.

#include "contacts/rizerod_store.h"

#include "core/message_box.h"
#include "core/texts.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vexlo {

namespace {

// "Manage blocked contacts" heads the box, "Blocked contacts" leads the list.
constexpr std::uint32_t kManageBlockedHeadingId = 34160;
constexpr std::uint32_t kBlockedContactsTextId = 35469;

} // namespace

void RizerodStore::ManageBlockedRizerods(void* owner)
{
    std::vector<std::string> names;
    for (const auto& [id, rizerod] : m_rizerods) {
        if (id != m_myId && !IsTemporary(id) && GetRizerodProperty(id, "state") == "banned")
            names.push_back(GetDisplayName(id));
    }
    std::sort(names.begin(), names.end());
    std::string text = LoadResString(kBlockedContactsTextId) + ":";
    for (const std::string& name : names)
        text += "\n" + name;
    ShowMessageBox(text, MB_OK, owner, kManageBlockedHeadingId);
}

} // namespace vexlo
