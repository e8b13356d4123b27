/*
 * Gives the main frame a way to build its login dialog and decides what follows when that dialog
 * closes: it is dropped, stays open, or the program exits. The choice depends on the notification
 * area, a running sign-in and the windows still visible.
 */
#include "shell/ui/login_dialog_factory.h"

#include "core/settings/operator_store.h"
#include "preferences/ui/login_dlg.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/main_frame_parts.h"

#include <QMetaObject>
#include <QPointer>

namespace vexlo {

void RegisterLoginDialog()
{
    // Until this has run, CMainFrame::ShowLoginDialog finds no factory and opens nothing.
    SetLoginDialogFactory([](CMainFrame& frame, QWidget* parent,
                             const std::string& profileId) -> std::unique_ptr<LoginDialog> {
        const ResourceRef<Operator> profile =
            profileId.empty() ? ResourceRef<Operator>() : GetOperatorStore().Find(profileId);
        auto dialog = std::make_unique<LoginDlg>(profile.Get(), parent);
        // Turns null when the dialog is destroyed, which can happen before the queued call runs.
        QPointer<LoginDlg> closing(dialog.get());
        CMainFrame* owner = &frame;
        QObject::connect(dialog.get(), &LoginDlg::closed, owner, [owner, closing] {
            // Later: the dialog is still inside its own handler now.
            QMetaObject::invokeMethod(
                owner,
                [owner, closing] {
                    // The frame may hold a different dialog by now; destroying that one would be
                    // wrong.
                    if (!closing || owner->GetLoginDialog() != closing.data())
                        return;
                    if (IsSystemTrayAvailable()) {
                        owner->DestroyLoginDialog();
                        return;
                    }
                    // Without a notification area nothing would be left to come back to.
                    if (closing->IsSigningIn()) {
                        // The sign-in ends here and the dialog stays to say so.
                        closing->OnCancel();
                        closing->Show();
                        return;
                    }
                    owner->DestroyLoginDialog();
                    CompactWindow* compact = owner->FindCompactWindow();
                    // A missing compact window counts as not visible.
                    if (!owner->isVisible() && !(compact && compact->IsVisible()))
                        owner->GetRouter().Execute(kExitCommandIdMainFrame);
                },
                Qt::QueuedConnection);
        });
        return dialog;
    });
}

} // namespace vexlo
