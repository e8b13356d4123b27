#include "visitors/ui/visitor_windows.h"

#include "visitors/ui/advanced_details_dlg.h"
#include "visitors/ui/client_info_dlg.h"
#include "visitors/ui/info_dlg.h"
#include "visitors/visitors_manager.h"

#include <QPointer>

#include <map>

namespace vexlo {

namespace {

// The open details windows by visitor id; a window leaves when it is destroyed.
std::map<std::string, QPointer<ClientInfoDlg>>& DetailsWindows()
{
    static std::map<std::string, QPointer<ClientInfoDlg>> windows;
    return windows;
}

void ShowVisitorDetails(const std::string& id, QWidget* parent)
{
    if (ClientInfoDlg* open = FindVisitorDetailsWindow(id)) {
        open->showNormal();
        open->raise();
        open->activateWindow();
        return;
    }
    VisitorsManager& store = VisitorsManager::Instance();
    ResourceRef<Visitor> visitor = store.FindVisitor(id, false);
    if (!visitor)
        return;
    auto* dialog = new ClientInfoDlg(parent);
    dialog->SetTitle(visitor->GetProperty("nick"));
    dialog->SetVisitorId(id);
    QObject::connect(dialog, &QObject::destroyed, [id, dialog] {
        auto& windows = DetailsWindows();
        if (const auto it = windows.find(id);
            it != windows.end() && (it->second.isNull() || it->second.data() == dialog))
            windows.erase(it);
    });
    DetailsWindows()[id] = dialog;
    dialog->Create(ClientInfoDlg::IDD, parent);
    dialog->GetInfo().ShowVisitor(id);
    dialog->raise();
    dialog->activateWindow();
}

bool EditCrmPanel(std::string& name, std::string& html, bool& enabled)
{
    AdvancedDetailsDlg dialog;
    dialog.panelName = name;
    dialog.panelHtml = html;
    dialog.enabled = enabled;
    if (dialog.DoModal() != AdvancedDetailsDlg::kOkId)
        return false;
    name = dialog.panelName;
    html = dialog.panelHtml;
    enabled = dialog.enabled;
    return true;
}

} // namespace

void RegisterVisitorWindows()
{
    SetVisitorWindows({&ShowVisitorDetails, &EditCrmPanel});
}

ClientInfoDlg* FindVisitorDetailsWindow(const std::string& id)
{
    auto& windows = DetailsWindows();
    const auto it = windows.find(id);
    return it == windows.end() ? nullptr : it->second.data();
}

} // namespace vexlo
