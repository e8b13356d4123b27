#include "visitors/ui/visitor_windows.h"

#include "controls/abstract_list.h"
#include "core/message_box.h"
#include "conversations/ui/history_dlg.h"
#include "platform/menu/menu.h"
#include "platform/ui/menu_view.h"
#include "server/commands.h"
#include "server/session_context.h"
#include "visitors/ui/advanced_details_dlg.h"
#include "visitors/ui/client_info_dlg.h"
#include "visitors/ui/info_dlg.h"
#include "visitors/ui/transfer_visitor_dlg.h"
#include "visitors/ui/visitor_action_dlgs.h"
#include "visitors/visitors_manager.h"

#include <QMenu>
#include <QPoint>
#include <QPointer>

#include <memory>

#include <map>

namespace vexlo {

namespace {

// The open details windows by visitor id; a window leaves when it is destroyed. Kept as
// plain objects: a window being destroyed is no longer of its own type, and the entry is
// matched then (QObject::destroyed), so it must not be looked at as one.
std::map<std::string, QPointer<QObject>>& DetailsWindows()
{
    static std::map<std::string, QPointer<QObject>> windows;
    return windows;
}

// The open chat-history windows by visitor id.
std::map<std::string, QPointer<QObject>>& TranscriptWindows()
{
    static std::map<std::string, QPointer<QObject>> windows;
    return windows;
}

// Removes the entry of id when it names the window being destroyed (or none any more).
void Forget(std::map<std::string, QPointer<QObject>>& windows, const std::string& id,
            QObject* destroyed)
{
    if (const auto it = windows.find(id);
        it != windows.end() && (it->second.isNull() || it->second.data() == destroyed))
        windows.erase(it);
}

void Raise(QWidget& window)
{
    window.show();
    window.raise();
    window.activateWindow();
}

void ShowVisitorTranscript(const std::string& id, QWidget* parent)
{
    if (CHistoryDlg* open = FindVisitorTranscriptWindow(id)) {
        Raise(*open);
        return;
    }
    if (ResourceRef<Visitor> visitor = VisitorsManager::Instance().FindVisitor(id, false))
        OpenVisitorTranscript(*visitor, parent);
    else if (!id.empty())
        // The visitor left while its menu was open: the history is the server's and outlives
        // the visit.
        ShowVisitorHistory(id, id, parent);
}

unsigned TrackMenu(const platform::Menu& menu, QWidget* parent, int x, int y)
{
    const std::unique_ptr<QMenu> shown(platform::ui::BuildQMenu(menu, nullptr));
    if (parent)
        shown->setParent(parent, shown->windowFlags());
    const int chosen = TrackListMenu(*shown, QPoint(x, y));
    return chosen > 0 ? static_cast<unsigned>(chosen) : 0;
}

bool TransferVisitorOf(const std::string& id, QWidget* parent)
{
    return TransferVisitor(parent, id);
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
    if (!visitor) {
        // The details are the live visit's: a chat window outlives it, so its View Profile
        // can come after the visitor left.
        ShowMessageBoxById(kDetailsVisitorLeftTextId, MB_OK, parent, kInformationHeadingId, true);
        return;
    }
    auto* dialog = new ClientInfoDlg(parent);
    dialog->SetTitle(visitor->GetProperty("nick"));
    dialog->SetVisitorId(id);
    QObject::connect(dialog, &QObject::destroyed,
                     [id](QObject* destroyed) { Forget(DetailsWindows(), id, destroyed); });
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
    SetVisitorWindows({&ShowVisitorDetails, &EditCrmPanel, &TrackMenu, &ShowVisitorTranscript,
                       &StopVisitorChat, &TransferVisitorOf});
}

CHistoryDlg* OpenVisitorTranscript(Visitor& visitor, QWidget* parent)
{
    const std::string id = visitor.GetId();
    if (CHistoryDlg* open = FindVisitorTranscriptWindow(id)) {
        Raise(*open);
        return open;
    }
    if (!visitor.chatGroup.empty())
        SendServerCommand(CmdSaveChat(visitor.chatGroup));
    auto* dialog = new CHistoryDlg(parent);
    QObject::connect(dialog, &QObject::destroyed,
                     [id](QObject* destroyed) { Forget(TranscriptWindows(), id, destroyed); });
    TranscriptWindows()[id] = dialog;
    dialog->ShowClientHistory(id, visitor.GetProperty("nick"));
    Raise(*dialog);
    return dialog;
}

CHistoryDlg* FindVisitorTranscriptWindow(const std::string& id)
{
    auto& windows = TranscriptWindows();
    const auto it = windows.find(id);
    return it == windows.end() ? nullptr : qobject_cast<CHistoryDlg*>(it->second.data());
}

ClientInfoDlg* FindVisitorDetailsWindow(const std::string& id)
{
    auto& windows = DetailsWindows();
    const auto it = windows.find(id);
    return it == windows.end() ? nullptr : qobject_cast<ClientInfoDlg*>(it->second.data());
}

void CloseVisitorWindows()
{
    // Copies: a window leaves its map when it is destroyed.
    for (auto* windows : {&DetailsWindows(), &TranscriptWindows()}) {
        const auto open = *windows;
        for (const auto& [id, window] : open) {
            if (auto* widget = qobject_cast<QWidget*>(window.data()))
                widget->close();
        }
    }
}

} // namespace vexlo
