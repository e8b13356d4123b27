#pragma once

// The login dialog as the main frame uses it; the frame holds it through this interface so
// that the dialog knows nothing of the frame. Main thread.

class QString;
class QWidget;

namespace vexlo {

// The login dialog (LoginDlg) as the frame uses it.
class LoginDialog
{
public:
    virtual ~LoginDialog() = default;
    virtual QWidget* GetWidget() = 0;
    virtual void Show() = 0;
    virtual void BringToForeground() = 0;
    // The progress line; not done shows the busy animation and disables the input controls,
    // done stops it and enables them again.
    virtual void SetProgressText(const QString& text, bool done) = 0;
    // A sign-in started elsewhere (the automatic one at start): the dialog shows its
    // progress as it shows that of its own Sign In.
    virtual void StartProgress() = 0;
};

} // namespace vexlo
