#include "shell/ui/login_dialog_factory.h"

#include "preferences/operator_store.h"
#include "preferences/ui/login_dlg.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/main_frame_parts.h"

#include <QMetaObject>
#include <QPointer>

namespace vexlo {

void RegisterLoginDialog()
{
    SetLoginDialogFactory([](CMainFrame& frame, QWidget* parent,
                             const std::string& profileId) -> std::unique_ptr<LoginDialog> {
        const ResourceRef<Operator> profile =
            profileId.empty() ? ResourceRef<Operator>() : GetOperatorStore().Find(profileId);
        auto dialog = std::make_unique<LoginDlg>(profile.Get(), parent);
        QPointer<LoginDlg> closing(dialog.get());
        CMainFrame* owner = &frame;
        QObject::connect(dialog.get(), &LoginDlg::closed, owner, [owner, closing] {
            // Later: the dialog is still inside its own handler now.
            QMetaObject::invokeMethod(
                owner,
                [owner, closing] {
                    if (closing && owner->GetLoginDialog() == closing.data())
                        owner->DestroyLoginDialog();
                },
                Qt::QueuedConnection);
        });
        return dialog;
    });
}

} // namespace vexlo
