/*
 * Passes each window request to one shared opener pointer, and works out the two permission
 * answers afresh on every call from the contact store, the session and the rights.
 */
#include "contacts/rizerod_windows.h"

#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "core/text_helpers.h"
#include "server/session_context.h"

#include <map>
#include <string>

namespace vexlo {

namespace {

// Hands out the pointer itself by reference, so the setter assigns through it and later calls see
// the new opener.
RizerodWindowOpener*& Opener()
{
    static RizerodWindowOpener* opener = nullptr;
    return opener;
}

} // namespace

void SetRizerodWindowOpener(RizerodWindowOpener* opener)
{
    Opener() = opener;
}

RizerodWindowOpener* GetRizerodWindowOpener()
{
    return Opener();
}

bool OpenProfileDlg(void* parent)
{
    return Opener() && Opener()->OpenProfileDlg(parent);
}

bool OpenUsersDlg(void* parent, bool select)
{
    return Opener() && Opener()->OpenUsersDlg(parent, select);
}

bool OpenImportRizerodsDlg(void* parent)
{
    return Opener() && Opener()->OpenImportRizerodsDlg(parent);
}

bool ChatWithAdministrator()
{
    return Opener() && Opener()->ChatWithAdministrator();
}

bool CanModifySetting(std::string_view name)
{
    std::map<std::string, std::string> values;
    ParseKeyValueList(GetRizerodStore().GetMyProperty("settings_" + std::string(name)), values,
                      "&");
    const auto modify = values.find("modify");
    // A missing key denies, and so does any value but exactly "1": "modify=1" answers true,
    // "modify=true" false.
    return modify != values.end() && modify->second == "1";
}

bool CanEditRizerods()
{
    const RightsManager& rights = GetRightsManager();
    // The session is tested first, so no right is looked up until it is ready; either right is
    // then enough.
    return GetSessionContext().sessionReady &&
           (rights.HasRight("APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS") ||
            rights.HasRight("APPLICATION_OBJ_EDIT_SHARED_RIZERODS"));
}

} // namespace vexlo
