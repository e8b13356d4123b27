#include "contacts/import_rizerods.h"

#include "core/program_log.h"

namespace vexlo {

namespace {

ImportWindowShower g_shower;
std::map<std::string, std::unique_ptr<ImportRizerodsDlg>> g_windows;

} // namespace

bool ImportRizerodsDlg::AddImportedRizerod(const Props& properties, const std::string& protocol)
{
    if (protocol != m_protocol || properties.empty())
        return false;
    m_rizerods.push_back(properties);
    return true;
}

void SetImportWindowShower(ImportWindowShower shower)
{
    g_shower = std::move(shower);
}

ImportRizerodsDlg* OpenImportRizerodsDlg(const std::string& protocol, bool flag)
{
    if (!g_shower) {
        Log("Contact import window for %s is not available", protocol.c_str());
        return nullptr;
    }
    auto& window = g_windows[protocol];
    if (!window)
        window = std::make_unique<ImportRizerodsDlg>(protocol);
    return g_shower(*window, flag) ? window.get() : nullptr;
}

ImportRizerodsDlg* FindImportRizerodsDlg(const std::string& protocol)
{
    auto it = g_windows.find(protocol);
    return it == g_windows.end() ? nullptr : it->second.get();
}

void CloseImportRizerodsDlgs()
{
    g_windows.clear();
}

} // namespace vexlo
