#include "shell/ui/popup_places.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace vexlo {

namespace {

// Space between a popup and the work area's edge, and between stacked popups.
constexpr int kScreenMargin = 8;
constexpr int kStackGap = 4;

// The popups that hold a place; a destroyed one becomes null and holds none.
std::vector<QPointer<QWidget>>& Holders()
{
    static std::vector<QPointer<QWidget>> holders;
    return holders;
}

} // namespace

void TakePopupPlace(QWidget& popup)
{
    ReleasePopupPlace(popup);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect place(area.right() + 1 - kScreenMargin - popup.width(),
                area.bottom() + 1 - kScreenMargin - popup.height(), popup.width(), popup.height());
    // Each popup the place would cover (or touch within the gap) pushes it above that popup;
    // the place only rises, so every popup pushes it at most once.
    for (bool moved = true; moved;) {
        moved = false;
        for (const QPointer<QWidget>& other : Holders()) {
            if (other &&
                other->geometry().adjusted(0, -kStackGap, 0, kStackGap).intersects(place)) {
                place.moveBottom(other->geometry().top() - kStackGap - 1);
                moved = true;
            }
        }
    }
    if (place.top() < area.top())
        place.moveBottom(area.bottom() - kScreenMargin);
    popup.move(place.topLeft());
    Holders().emplace_back(&popup);
}

void ReleasePopupPlace(const QWidget& popup)
{
    auto& holders = Holders();
    holders.erase(std::remove_if(holders.begin(), holders.end(),
                                 [&popup](const QPointer<QWidget>& holder) {
                                     return !holder || holder.data() == &popup;
                                 }),
                  holders.end());
}

} // namespace vexlo
