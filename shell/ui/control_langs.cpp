/*
 * Two placeholder actions that rework part of a menu each time it opens. Attach ties the menu's
 * aboutToShow to OnPopup, which removes the items left from the previous opening and then shows or
 * hides the placeholder; the language one also inserts a new item per language after itself. Items
 * are recognised by their id range alone, so an inserted id outside that range would stay behind
 * and pile up.
 */
#include "shell/ui/control_langs.h"

#include "controls/command_bars.h"
#include "platform/ui/menu_view.h"
#include "shell/language_manager.h"

#include <QMenu>
#include <QPointer>

#include <string>

namespace vexlo {

namespace {

void SetCommandId(QAction* action, int id)
{
    action->setData(id);
    action->setProperty(platform::ui::kMenuCommandProperty, static_cast<uint>(id));
}

// Removes (and frees) every item after the placeholder whose id is in first..last.
void RemoveFollowing(QMenu& menu, const QAction* placeholder, int first, int last)
{
    const QList<QAction*> actions = menu.actions();
    const qsizetype start = actions.indexOf(const_cast<QAction*>(placeholder));
    if (start < 0)
        return;
    // The list is a copy taken before the loop, so removing an action from the menu does not shift
    // the positions still to be visited.
    for (qsizetype i = start + 1; i < actions.size(); ++i) {
        const int id = CommandBarControls::GetId(actions[i]);
        if (id >= first && id <= last) {
            menu.removeAction(actions[i]);
            // An action that belongs to another parent is taken out of the menu but left to its
            // owner.
            if (actions[i]->parent() == &menu)
                delete actions[i];
        }
    }
}

template <class Placeholder> void AttachTo(Placeholder* placeholder, QMenu* menu)
{
    if (!menu)
        return;
    // The placeholder is the connection's context object, so the connection ends with it; the
    // guarded pointer covers the menu's side.
    QPointer<QMenu> guarded(menu);
    QObject::connect(menu, &QMenu::aboutToShow, placeholder, [placeholder, guarded] {
        if (guarded)
            placeholder->OnPopup(*guarded);
    });
}

} // namespace

CControlLangs::CControlLangs(QObject* parent) : QAction(QStringLiteral("[languages]"), parent)
{
    SetCommandId(this, kId);
}

void CControlLangs::Attach(QMenu* menu)
{
    AttachTo(this, menu);
}

void CControlLangs::OnPopup(QMenu& menu, bool customizing)
{
    // The old items must go first: otherwise the action found below as the insertion point could
    // be one of them.
    RemoveFollowing(menu, this, kFirstLanguageId, kLastLanguageId);
    setVisible(true);
    if (customizing)
        return;
    setVisible(false);
    // The language manager's items, inserted in order right after the placeholder: each
    // before what follows it.
    platform::Menu items;
    GetLanguageManager().FillLanguageControl(items, -1);
    const QList<QAction*> actions = menu.actions();
    const qsizetype at = actions.indexOf(this);
    // A null action makes insertAction append, which covers a placeholder that is last in the menu
    // or not in it.
    QAction* before = at >= 0 && at + 1 < actions.size() ? actions[at + 1] : nullptr;
    for (int index = 0; index < items.GetMenuItemCount(); ++index) {
        const platform::UINT id = items.GetMenuItemID(index);
        auto* item = new QAction(QString::fromStdString(items.GetMenuString(
                                     static_cast<platform::UINT>(index), platform::MF_BYPOSITION)),
                                 &menu);
        SetCommandId(item, static_cast<int>(id));
        SetManualUpdate(item);
        item->setCheckable(true);
        item->setChecked(items.GetMenuState(id, platform::MF_BYCOMMAND) & platform::MF_CHECKED);
        menu.insertAction(before, item);
    }
}

CControlPanels::CControlPanels(QObject* parent) : QAction(QStringLiteral("[panels]"), parent)
{
    SetCommandId(this, kId);
}

void CControlPanels::Attach(QMenu* menu)
{
    AttachTo(this, menu);
}

void CControlPanels::OnPopup(QMenu& menu, bool customizing)
{
    RemoveFollowing(menu, this, kFirstPanelId, kLastPanelId);
    setVisible(true);
    if (!customizing)
        setVisible(false);
}

} // namespace vexlo
