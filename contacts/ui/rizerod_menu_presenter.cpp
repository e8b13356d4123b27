#include "contacts/ui/rizerod_menu_presenter.h"

#include "contacts/rizerod_menus.h"
#include "core/plugin_host.h"
#include "core/ui/plugin_menus.h"
#include "platform/ui/menu_view.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

#include <memory>

namespace vexlo {

unsigned ShowRizerodMenu(const platform::Menu& menu, QWidget* parent, QPoint globalPoint,
                         const std::string& pluginTarget)
{
    std::unique_ptr<QMenu> shown(platform::ui::BuildQMenu(menu, nullptr));
    if (parent)
        shown->setParent(parent, shown->windowFlags());
    if (!pluginTarget.empty())
        InsertPluginRizerodMenuItems(GetPluginHost(), *shown);
    // The owner may go while the menu is open (a server line closes its window): the menu
    // went with it as its child, and nothing chosen in it runs on a window that is gone.
    const QPointer<QMenu> alive(shown.get());
    QAction* chosen = shown->exec(globalPoint);
    if (!alive) {
        static_cast<void>(shown.release());
        return 0;
    }
    if (!chosen)
        return 0;
    if (const unsigned command = platform::ui::GetActionCommandId(chosen))
        return command;
    const unsigned key = chosen->data().toUInt();
    if (key >= kFirstPluginMenuCommand && !pluginTarget.empty())
        RunPluginRizerodMenuItem(GetPluginHost(), key, pluginTarget, globalPoint);
    return 0;
}

void InstallRizerodMenuPresenter()
{
    SetRizerodMenuPresenter(
        [](const platform::Menu& menu, void* parent, int x, int y, const std::string& target) {
            return ShowRizerodMenu(menu, static_cast<QWidget*>(parent), QPoint(x, y), target);
        });
}

} // namespace vexlo
