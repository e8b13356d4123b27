#pragma once

// The contact import window as the protocol services reach it: one window per protocol,
// opened once, listing the contacts that protocol offers. Least form: the window itself
// comes with the contacts subsystem's import and export, which installs what shows it;
// until then nothing can be shown, so opening fails and no contact is taken. Main thread.

#include "server/props.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vexlo {

class ImportRizerodsDlg final
{
public:
    explicit ImportRizerodsDlg(std::string protocol) : m_protocol(std::move(protocol)) {}

    const std::string& GetProtocol() const { return m_protocol; }
    // Adds one offered contact to the list; false for another protocol's contact or one
    // without properties.
    bool AddImportedRizerod(const Props& properties, const std::string& protocol);
    const std::vector<Props>& GetImportedRizerods() const { return m_rizerods; }

private:
    std::string m_protocol;
    std::vector<Props> m_rizerods;
};

// Shows a protocol's import window (flag as the caller passes it); false when it cannot.
using ImportWindowShower = std::function<bool(ImportRizerodsDlg& window, bool flag)>;
void SetImportWindowShower(ImportWindowShower shower);

// Shows the modeless import window of a protocol, created on first use; the window when it
// is shown, null otherwise (logged).
ImportRizerodsDlg* OpenImportRizerodsDlg(const std::string& protocol, bool flag);
// The protocol's window when one was opened; null otherwise.
ImportRizerodsDlg* FindImportRizerodsDlg(const std::string& protocol);
// Forgets every import window (sign-out, tests).
void CloseImportRizerodsDlgs();

} // namespace vexlo
