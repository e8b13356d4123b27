#pragma once

// A modal dialog whose parent window may close while the dialog's loop runs: a chat window
// at a sign-out, the visitor list, a moderated room's window when the room ends. Qt deletes
// a closing window's children, so a dialog on the stack would be deleted a second time when
// its scope ends. This one is made on the heap and watched: taken away with its parent, it
// ends as cancelled, and the caller learns that the parent went with it. Main thread.

#include <QDialog>
#include <QPointer>

namespace vexlo {

template <class Dlg> class OwnedDialog
{
public:
    // Takes a dialog made with new.
    explicit OwnedDialog(Dlg* made) : m_dialog(made) {}
    ~OwnedDialog() { delete m_dialog.data(); }
    OwnedDialog(const OwnedDialog&) = delete;
    OwnedDialog& operator=(const OwnedDialog&) = delete;

    // Shows the dialog modally (DoModal when the dialog has one) and returns how it ended;
    // QDialog::Rejected when it was taken away meanwhile.
    int Run()
    {
        int result = QDialog::Rejected;
        if constexpr (requires(Dlg & dialog) { dialog.DoModal(); })
            result = m_dialog->DoModal();
        else
            result = m_dialog->exec();
        return m_dialog ? result : QDialog::Rejected;
    }

    // True when the dialog went with its parent: then the parent is gone too, and the
    // caller must not touch it (nor tell anything in it).
    bool TakenAway() const { return m_dialog.isNull(); }

    Dlg* operator->() const { return m_dialog.data(); }
    Dlg& operator*() const { return *m_dialog; }

private:
    QPointer<Dlg> m_dialog;
};

} // namespace vexlo
