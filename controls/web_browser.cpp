#include "controls/web_browser.h"

#include "controls/web_browser_external.h"
#include "core/program_log.h"
#include "platform/folders/folders.h"
#include "platform/module/module.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/webengine_setup.h"

#include <QRect>
#include <QWidget>

#include <string>

namespace vexlo {

namespace {

// The module, loaded once and kept for the life of the process (its browsers may live
// until the end, and the engine does not survive being unloaded).
struct BrowserModule
{
    std::string path;
    CreateWebBrowserFn create = nullptr;
    QString error; // why it cannot be used; empty when it can (or was not tried yet)
};

BrowserModule& Module()
{
    static BrowserModule module;
    return module;
}

std::string DefaultModulePath()
{
    return platform::ExecutableFolder() + kWebBrowserModuleFile;
}

// Loads the module when that was not done (or failed) yet; false with the reason in
// Module().error, logged.
bool EnsureModule()
{
    BrowserModule& module = Module();
    if (module.create)
        return true;
    const std::string path = GetWebBrowserModulePath();
    // The engine's libraries look for the shared OpenGL context as they load.
    platform::ui::ShareOpenGLContexts();
    std::string why;
    if (auto create = reinterpret_cast<CreateWebBrowserFn>(
            platform::LoadProgramModule(path, kWebBrowserModuleVersionSymbol,
                                        kWebBrowserModuleVersion, kCreateWebBrowserSymbol, &why))) {
        module.create = create;
        module.error.clear();
        Log("Web browser module loaded: %s", path.c_str());
        return true;
    }
    LogColor(kLogRed, "The web browser cannot be used: %s", why.c_str());
    module.error = QStringLiteral("Web pages cannot be shown: the browser module could not be "
                                  "loaded.\n") +
                   QString::fromStdString(why);
    return false;
}

} // namespace

bool WebBrowser::Create(const std::string& windowName, const QRect& rect, QWidget* parent, int id)
{
    QWidget* widget = GetWidget();
    if (!parent || !widget)
        return false;
    if (parent != widget->parentWidget())
        widget->setParent(parent);
    platform::ui::SetPlainWindowTitle(widget, QString::fromStdString(windowName));
    platform::ui::SetDlgCtrlID(widget, id);
    widget->setGeometry(rect);
    widget->show();
    return true;
}

WebBrowser* CreateWebBrowser(QWidget* parent)
{
    if (!EnsureModule())
        return nullptr;
    // The bridge and the page script are made here, where the program's external object
    // lives; the module only hands them to the engine.
    auto* bridge = new ExternalBridge();
    WebBrowser* browser = Module().create(parent, bridge, ExternalBridge::PageScript());
    if (!browser) {
        delete bridge;
        LogColor(kLogRed, "The web browser module made no browser.");
    }
    return browser;
}

QString GetWebBrowserError()
{
    return Module().error;
}

void SetWebBrowserModulePath(std::string path)
{
    Module().path = std::move(path);
}

std::string GetWebBrowserModulePath()
{
    const std::string& path = Module().path;
    return path.empty() ? DefaultModulePath() : path;
}

} // namespace vexlo
