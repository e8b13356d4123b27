/*
 * Opens contact windows and keeps the store's map from contact id to open window in step with
 * them. The opening methods build a contact and hand it to one helper, which makes the window
 * through the installed factory, registers it, fills it and shows it. Later changes of the contact
 * a window shows, and its closing, go through the map as well, so a lookup by id finds the window
 * to bring forward. The map holds plain pointers, so an entry has to be gone before its window is
 * deleted.
 */
#include "contacts/rizerod_dialogs.h"
#include "contacts/rizerod_store.h"

#include "administration/rights_manager.h"
#include "core/text_helpers.h"

#include <algorithm>
#include <set>

namespace vexlo {

namespace {

// The function-local static is built on first use, so a factory can be installed even while other
// static objects are still being initialized.
RizerodWindowFactory& Factory()
{
    static RizerodWindowFactory factory;
    return factory;
}

// Registers a new window under the id with the contact put in, then shows it; a window that
// cannot be shown is withdrawn and deleted.
bool OpenNewWindow(RizerodStore& store, std::map<std::string, RizerodWindow*, std::less<>>& map,
                   const Rizerod& contact, void* parent, bool publicDataFlag, const int* page)
{
    const RizerodWindowFactory& factory = Factory();
    RizerodWindow* window = factory ? factory() : nullptr;
    if (!window)
        return false;
    // Registered before loading and showing, so that a lookup by this id made during those calls
    // already finds the window.
    map[contact.GetId()] = window;
    window->LoadRizerod(contact, false, publicDataFlag);
    // A null page leaves the window on whatever page it chooses itself; only opening a stored
    // contact passes one.
    if (page)
        window->SelectPage(*page);
    if (!window->CreateRizerodWindow(parent)) {
        // The entry goes first, so the map does not keep a pointer to the deleted window.
        store.UnregisterRizerodDlg(window);
        delete window;
        return false;
    }
    return true;
}

} // namespace

void SetRizerodWindowFactory(RizerodWindowFactory factory)
{
    Factory() = std::move(factory);
}

const RizerodWindowFactory& GetRizerodWindowFactory()
{
    return Factory();
}

namespace {

std::set<int>& AvailablePages()
{
    static std::set<int> pages;
    return pages;
}

} // namespace

void SetRizerodPageAvailable(int page, bool available)
{
    if (available)
        AvailablePages().insert(page);
    else
        AvailablePages().erase(page);
}

bool IsRizerodPageAvailable(int page)
{
    // The general page is answered without the set, so switching it off there has no effect.
    return page == kRizerodGeneralPage || AvailablePages().contains(page);
}

bool RizerodStore::ShowAddRizerodDialog(void* parent)
{
    // The new contact starts out shared when the user may edit shared contacts, and private
    // otherwise.
    const Rizerod contact(CreateUuidString(), {},
                          GetRightsManager().HasRight("APPLICATION_OBJ_EDIT_SHARED_RIZERODS"));
    return OpenNewWindow(*this, m_rizerodDialogs, contact, parent, true, nullptr);
}

bool RizerodStore::ShowAddRizerodDialogWithProps(void* parent, const Props& props,
                                                 bool publicDataFlag)
{
    Rizerod contact(CreateUuidString(), {}, false);
    for (const auto& [key, value] : props)
        contact.SetProperty(key, value);
    return OpenNewWindow(*this, m_rizerodDialogs, contact, parent, publicDataFlag, nullptr);
}

bool RizerodStore::OpenRizerodDlg(const std::string& id, void* parent, int page)
{
    if (id.empty())
        return false;
    // An open window only changes its page and comes forward; the contact is not loaded again, so
    // unsaved input stays in place.
    if (RizerodWindow* open = FindRizerodDlg(id)) {
        open->SelectPage(page);
        open->BringToFront();
        return true;
    }
    const Rizerod* stored = FindRizerod(id);
    if (!stored)
        return false;
    // The window gets a contact built from the stored one's id, properties and shared flag, not
    // the store's own object.
    const Rizerod contact(stored->GetId(), stored->GetProperties(), stored->IsShared());
    return OpenNewWindow(*this, m_rizerodDialogs, contact, parent, true, &page);
}

bool RizerodStore::ResetDialogToNewRizerod(RizerodWindow* window)
{
    if (!window)
        return false;
    // The window's old entries have to go before it is registered under the fresh id, or the
    // previous contact's id would still lead to it.
    std::erase_if(m_rizerodDialogs, [window](const auto& entry) { return entry.second == window; });
    const std::string id = CreateUuidString();
    m_rizerodDialogs[id] = window;
    window->LoadRizerod(Rizerod(id, {}, false), false, true);
    return true;
}

bool RizerodStore::RebindRizerodDlg(Rizerod& out, const std::string& currentId,
                                    const std::string& newId)
{
    if (currentId.empty() || newId.empty())
        return false;
    // Both the stored contact and the open window must exist before anything changes; on each
    // false return the map and the output contact are left as they were.
    const Rizerod* target = FindRizerod(newId);
    RizerodWindow* window = FindRizerodDlg(currentId);
    if (!target || !window)
        return false;
    if (RizerodWindow* other = FindRizerodDlg(newId); other && other != window) {
        // One window per contact: the one already showing it comes forward instead.
        other->BringToFront();
        return false;
    }
    // The window is not told here: the caller receives the new contact in the output parameter.
    // When both ids are equal, the entry is removed and put back, and the contact is simply read
    // again from the store.
    out = Rizerod(target->GetId(), target->GetProperties(), target->IsShared());
    m_rizerodDialogs.erase(m_rizerodDialogs.find(currentId));
    m_rizerodDialogs[newId] = window;
    return true;
}

RizerodWindow* RizerodStore::FindRizerodDlg(std::string_view id) const
{
    const auto found = m_rizerodDialogs.find(id);
    return found == m_rizerodDialogs.end() ? nullptr : found->second;
}

void RizerodStore::UnregisterRizerodDlg(const RizerodWindow* window)
{
    // Every entry of this window goes, and only those: a window registered under another id
    // is never dropped by the close of this one.
    std::erase_if(m_rizerodDialogs, [window](const auto& entry) { return entry.second == window; });
}

void RizerodStore::MoveRizerodDlgId(const std::string& oldId, const std::string& newId)
{
    const auto found = m_rizerodDialogs.find(oldId);
    if (found == m_rizerodDialogs.end() || oldId == newId || newId.empty())
        return;
    // The pointer is taken out before the erase, which invalidates the iterator. The window is
    // told last, so a lookup under the new id made during that call already succeeds.
    RizerodWindow* window = found->second;
    m_rizerodDialogs.erase(found);
    m_rizerodDialogs.try_emplace(newId, window);
    window->MoveRizerodId(newId);
}

std::vector<std::string> RizerodStore::ListNormalRizerods() const
{
    // Without a key for "type" no contact qualifies and the list is empty. Without one for "name"
    // the names all compare equal, and the stable sort keeps the order of the store's map.
    const std::string typeKey = KeyOf("type");
    const std::string nameKey = KeyOf("name");
    std::vector<std::pair<std::string, std::string>> named;
    for (const auto& [id, rizerod] : m_rizerods) {
        if (!typeKey.empty() && rizerod->GetProperty(typeKey) == "normal")
            named.emplace_back(nameKey.empty() ? std::string() : rizerod->GetProperty(nameKey), id);
    }
    // The order of the lists: "anna" before "Zed".
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
        return CompareTextNoCase(a.first, b.first) < 0;
    });
    std::vector<std::string> ids;
    ids.reserve(named.size());
    for (auto& entry : named)
        ids.push_back(std::move(entry.second));
    return ids;
}

} // namespace vexlo
