// The program VexloPro: crash handling around everything, then the command line (a second
// start hands it to the running instance and ends before touching the window system), the
// window system, start-up, the event loop and the orderly end.

#include "controls/web_browser_external.h"
#include "core/message_box.h"
#include "core/program_log.h"
#include "core/texts.h"
#include "core/ui/plugin_download_dlg.h"
#include "platform/text/text.h"
#include "platform/ui/font_warm_up.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_pump.h"
#include "platform/ui/webengine_setup.h"
#include "preferences/ui/login_dlg.h"
#include "server/zentravo_plugin.h"
#include "shell/command_line.h"
#include "shell/crash_handler.h"
#include "shell/ui/lite_dlg.h"
#include "shell/ui/log_frame.h"
#include "shell/ui/login_dialog_factory.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/window_ports.h"
#include "shell/ui/zentravo_view.h"
#include "shell/zentravo_app.h"

#include <QApplication>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The boxes of a start that hands its command line over: that start has no window system,
// and makes it only when it has something to tell the operator, so a hand-over that works
// stays as quick as before.
class HandOverBoxes final : public vexlo::MessageBoxPresenter
{
public:
    HandOverBoxes(int& argc, char** argv) : m_argc(argc), m_argv(argv) {}

    int Show(const vexlo::MessageBoxRequest& request) override
    {
        // Without a display the window system would end the process; stderr says it then.
        if (!m_app && !HasDisplay())
            return 0;
        if (!m_app) {
            vexlo::platform::SetResourceTextLookup(&vexlo::LoadResString);
            m_app = std::make_unique<QApplication>(m_argc, m_argv);
        }
        return m_box.Show(request);
    }

private:
    static bool HasDisplay()
    {
        for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) {
            const char* value = std::getenv(name);
            if (value && *value)
                return true;
        }
        return false;
    }

    int& m_argc;
    char** m_argv;
    std::unique_ptr<QApplication> m_app;
    vexlo::platform::ui::TaskMessageBox m_box;
};

int RunProgram(int argc, char** argv)
{
    using namespace vexlo;

    CZENTRAVOApp app(std::vector<std::string>(argv + 1, argv + argc));
    if (app.GetCommandLine().help) {
        std::fputs(GetCommandLineHelp().c_str(), stdout);
        return 0;
    }
    CZENTRAVOApp::HandOver handOver = CZENTRAVOApp::HandOver::NotHandedOver;
    {
        HandOverBoxes handOverBoxes(argc, argv);
        SetMessageBoxPresenter(&handOverBoxes);
        handOver = app.HandOverIfRunning();
        SetMessageBoxPresenter(nullptr);
    }
    switch (handOver) {
    case CZENTRAVOApp::HandOver::HandedOver:
        return 0;
    case CZENTRAVOApp::HandOver::Failed:
        std::fputs("VexloPro: the running instance did not take the command line.\n", stderr);
        return 1;
    case CZENTRAVOApp::HandOver::NotHandedOver:
        break;
    }

    // The layer's windows (command labels, dialog texts) take their texts from the table.
    platform::SetResourceTextLookup(&LoadResString);
    platform::ui::PrepareWebEngine();
    QApplication qapp(argc, argv);
    // The fonts are set up while the start goes on, before the first window with text.
    platform::ui::FontWarmUp fonts;
    // The program lives on without a visible window (in the tray, or with its log hidden).
    QApplication::setQuitOnLastWindowClosed(false);
    platform::ui::MessagePump pump;
    platform::ui::TaskMessageBox messageBox;
    SetMessageBoxPresenter(&messageBox);
    // What pages in the embedded browser reach as window.external, for the process's life.
    CImpIDispatch external;
    SetExternalDispatch(&external);

    InstallWindowPorts();
    GetProgramLog().SetWindowFactory(CreateLogFrame);
    app.SetMainFrameFactory(CreateMainFrame);
    app.SetServerPluginFactory(CreateServerProtocolPlugin);
    RegisterLoginDialog();
    RegisterMainView();
    RegisterLiteDlg();
    RegisterPluginInstallWindows();

    int exitCode = 1;
    if (app.InitInstance())
        exitCode = pump.Exec();
    exitCode = app.ExitInstance(exitCode);

    SetExternalDispatch(nullptr);
    SetMessageBoxPresenter(nullptr);
    return exitCode;
}

} // namespace

int main(int argc, char** argv)
{
#ifdef __GLIBC__
    // Two heaps: the main thread's and one that every other thread shares. With a heap per
    // thread, a sign-in's burst of ten thousand lines left the server link's heap holding
    // some 11 MB of freed memory it could not give back. With one heap for all, the start's
    // font set-up on its worker thread and the main thread took turns at its lock for every
    // allocation, 3 to 4 ms of the start; the second heap costs about 2 MB after a sign-in.
    mallopt(M_ARENA_MAX, 2);
#endif
    return vexlo::GuardedWinMain(argc, argv, &RunProgram);
}
