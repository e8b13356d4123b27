#pragma once

// The contact store's windows that pages outside the contact lists open (the own profile,
// the users, the contact import, a chat with an administrator), and the two questions those
// pages ask of the store first. Each window is reached through the opener its part installs;
// with none installed a call opens nothing and answers false, so the caller can tell the
// operator. Main thread.

#include <string_view>

namespace vexlo {

class RizerodWindowOpener
{
public:
    virtual ~RizerodWindowOpener() = default;
    // Each opens its window (or brings the open one forward); false when it could not.
    virtual bool OpenProfileDlg(void* parent) = 0;
    virtual bool OpenUsersDlg(void* parent, bool select) = 0;
    virtual bool OpenImportRizerodsDlg(void* parent) = 0;
    virtual bool ChatWithAdministrator() = 0;
};

// Installs the opener (borrowed; null removes it).
void SetRizerodWindowOpener(RizerodWindowOpener* opener);
RizerodWindowOpener* GetRizerodWindowOpener();

bool OpenProfileDlg(void* parent);
bool OpenUsersDlg(void* parent, bool select);
bool OpenImportRizerodsDlg(void* parent);
bool ChatWithAdministrator();

// Whether the operator may change the settings of a network: the own private property
// "settings_" + name, read as "key=value" pairs separated by "&", has "modify" = "1".
bool CanModifySetting(std::string_view name);
// Whether the operator may edit contacts: the session is ready and one of the rights to
// edit private or shared contacts is granted.
bool CanEditRizerods();

} // namespace vexlo
