#include "platform/ui/menu_view.h"

#include "platform/ui/commands.h"
#include "platform/ui/icons.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

namespace vexlo::platform::ui {

namespace {

// The text an item shows when no update rule retitles it.
constexpr const char* kMenuTextProperty = "vexloMenuText";

// The menus that owner made for its pop-ups (addMenu) and clear() leaves behind: clear()
// only drops the actions, so each filling again would add a set of sub-menus to the older
// ones for as long as the owner lives (the menus are filled again at sign-outs and language
// changes). Freed later, not at once: one of them may be open, or be the one whose command
// led to the filling.
void DiscardOwnedSubMenus(QWidget* owner)
{
    for (QAction* action : owner->actions()) {
        QMenu* sub = action->menu();
        if (sub && sub->parent() == owner)
            sub->deleteLater();
    }
}

void AddItems(QMenu* target, const Menu& menu, CommandRouter* router)
{
    for (int position = 0; position < menu.GetMenuItemCount(); ++position) {
        const MenuItem* item = menu.ItemAt(position);
        if (!item)
            continue;
        if (item->flags & MF_SEPARATOR) {
            target->addSeparator();
            continue;
        }
        const QString text = QString::fromStdString(item->text);
        if ((item->flags & MF_POPUP) && item->subMenu) {
            QMenu* sub = target->addMenu(text);
            AddItems(sub, *item->subMenu, router);
            sub->setEnabled(!(item->flags & (MF_GRAYED | MF_DISABLED)));
            if (router) {
                QPointer<QMenu> guarded(sub);
                QObject::connect(sub, &QMenu::aboutToShow, sub, [guarded, router] {
                    if (guarded)
                        UpdateQMenu(guarded, *router);
                });
            }
            continue;
        }
        QAction* action = target->addAction(text);
        action->setData(static_cast<int>(item->id));
        action->setProperty(kMenuCommandProperty, static_cast<uint>(item->id));
        action->setProperty(kMenuTextProperty, text);
        action->setIcon(GetCommandIcon(static_cast<int>(item->id)));
        action->setEnabled(!(item->flags & (MF_GRAYED | MF_DISABLED)));
        if (item->flags & MF_CHECKED) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        if (item->flags & MF_DEFAULT) {
            QFont font = action->font();
            font.setBold(true);
            action->setFont(font);
        }
    }
}

} // namespace

UINT GetActionCommandId(const QAction* action)
{
    if (!action)
        return 0;
    const QVariant id = action->property(kMenuCommandProperty);
    return id.isValid() ? id.toUInt() : 0;
}

void UpdateQMenu(QMenu* target, CommandRouter& router)
{
    if (!target)
        return;
    for (QAction* action : target->actions()) {
        const UINT id = GetActionCommandId(action);
        if (!id)
            continue;
        const CommandState state = router.QueryState(static_cast<int>(id));
        if (!action->property(kManualUpdateProperty).toBool())
            action->setEnabled(state.enabled);
        if (state.check) {
            action->setCheckable(true);
            action->setChecked(*state.check != 0);
        }
        action->setText(state.text ? *state.text : action->property(kMenuTextProperty).toString());
    }
}

void FillQMenu(QMenu* target, const Menu& menu, CommandRouter* router)
{
    if (!target)
        return;
    DiscardOwnedSubMenus(target);
    target->clear();
    AddItems(target, menu, router);
    if (router && !target->property("vexloMenuUpdates").toBool()) {
        target->setProperty("vexloMenuUpdates", true);
        QPointer<QMenu> guarded(target);
        QObject::connect(target, &QMenu::aboutToShow, target, [guarded, router] {
            if (guarded)
                UpdateQMenu(guarded, *router);
        });
    }
}

void ClearMenuBar(QMenuBar* bar)
{
    if (!bar)
        return;
    // Only the pop-ups of the bar's own items: the bar keeps a pop-up of its own for the items
    // that do not fit.
    DiscardOwnedSubMenus(bar);
    bar->clear();
}

QMenu* BuildQMenu(const Menu& menu, QWidget* parent, CommandRouter* router)
{
    auto* target = new QMenu(parent);
    FillQMenu(target, menu, router);
    return target;
}

UINT TrackPopupMenu(const Menu& menu, const QPoint& globalPosition, QWidget* parent,
                    CommandRouter* router)
{
    auto* popup = new QMenu(parent);
    FillQMenu(popup, menu, router);
    return static_cast<UINT>(ExecOwnedMenu(popup, globalPosition));
}

int ExecOwnedMenu(QMenu* menu, const QPoint& globalPosition)
{
    const QPointer<QMenu> alive = menu;
    const QAction* chosen = menu->exec(globalPosition);
    if (!alive)
        return 0;
    const int chosenData = chosen ? chosen->data().toInt() : 0;
    delete menu;
    return chosenData;
}

} // namespace vexlo::platform::ui
