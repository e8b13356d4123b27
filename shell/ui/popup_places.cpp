#include "shell/ui/popup_places.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QTimer>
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

void ForgetDestroyedPopups();

bool HoldsPlace(const QObject* object)
{
    const auto& holders = Holders();
    return std::any_of(holders.begin(), holders.end(), [object](const QPointer<QWidget>& holder) {
        return holder.data() == object;
    });
}

// The popups stay on top of the program's other windows. Where no window manager keeps them
// there (a bare X server), a window the program raises or shows would cover them: they are
// raised again after it, while any holds a place.
class KeepPopupsAbove final : public QObject
{
public:
    // Watches while some popup holds a place (the application owns the watcher, so it ends
    // with it at the latest).
    static void Watch(bool on)
    {
        static QPointer<KeepPopupsAbove> watcher;
        if (on && !watcher && qApp) {
            watcher = new KeepPopupsAbove(qApp);
            qApp->installEventFilter(watcher);
        } else if (!on && watcher) {
            delete watcher.data();
        }
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A window's native window made again (as when a browser page first shows in it)
        // is put on top like a new one.
        if (event->type() != QEvent::ZOrderChange && event->type() != QEvent::Show &&
            event->type() != QEvent::WinIdChange)
            return false;
        const auto* window = qobject_cast<const QWidget*>(watched);
        // Menus, drop-down lists and tool tips open over everything and close soon.
        if (!window || !window->isWindow() || window->windowType() == Qt::Popup ||
            window->windowType() == Qt::ToolTip || HoldsPlace(window) || m_raisePending)
            return false;
        // After the window is on the screen: it is mapped after its show event.
        m_raisePending = true;
        QTimer::singleShot(0, this, [this] {
            m_raisePending = false;
            for (const QPointer<QWidget>& holder : Holders()) {
                if (holder && holder->isVisible())
                    holder->raise();
            }
        });
        return false;
    }

private:
    using QObject::QObject;

    bool m_raisePending = false;
};

void ForgetDestroyedPopups()
{
    auto& holders = Holders();
    holders.erase(std::remove_if(holders.begin(), holders.end(),
                                 [](const QPointer<QWidget>& holder) { return !holder; }),
                  holders.end());
    if (holders.empty())
        KeepPopupsAbove::Watch(false);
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
    // Taller than the work area: its top, with its title and close button, stays on it.
    if (place.top() < area.top())
        place.moveTop(area.top());
    popup.move(place.topLeft());
    Holders().emplace_back(&popup);
    KeepPopupsAbove::Watch(true);
    // A popup destroyed without closing frees its place too, and the watching ends with the
    // last one.
    QObject::connect(&popup, &QObject::destroyed, [] { ForgetDestroyedPopups(); });
}

void ReleasePopupPlace(const QWidget& popup)
{
    auto& holders = Holders();
    holders.erase(std::remove_if(holders.begin(), holders.end(),
                                 [&popup](const QPointer<QWidget>& holder) {
                                     return holder.data() == &popup;
                                 }),
                  holders.end());
    ForgetDestroyedPopups();
}

int PlacePopupButton(QPushButton& button, const QRect& room, int leftFree)
{
    // The style sheet's bold caption counts only once the button is polished.
    button.ensurePolished();
    const QFontMetrics metrics = button.fontMetrics();
    const int gap = metrics.averageCharWidth();
    const QSize needed = button.sizeHint();
    QRect placed = room;
    placed.setWidth(std::max(room.width(), needed.width()));
    placed.setHeight(std::max({room.height(), needed.height(), metrics.height()}));
    if (const QWidget* popup = button.parentWidget())
        placed.setBottom(std::min(placed.bottom(), std::max(room.bottom(), popup->height() - 1)));
    placed.moveLeft(std::max(placed.left(), leftFree));
    button.setGeometry(placed);
    return placed.right() + 1 + gap;
}

} // namespace vexlo
