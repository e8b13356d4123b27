#include "platform/ui/screen_place.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdint>

namespace vexlo::platform::ui {

namespace {

std::int64_t Area(const QRect& rect)
{
    return rect.isEmpty() ? 0 : std::int64_t{rect.width()} * rect.height();
}

} // namespace

QRect PlaceOnScreens(const QRect& frame, const std::vector<QRect>& availableAreas)
{
    if (availableAreas.empty())
        return frame;
    for (const QRect& area : availableAreas) {
        if (area.contains(frame))
            return frame;
    }
    const QRect* best = &availableAreas.front();
    std::int64_t bestShown = 0;
    for (const QRect& area : availableAreas) {
        const std::int64_t shown = Area(area.intersected(frame));
        if (shown > bestShown) {
            bestShown = shown;
            best = &area;
        }
    }
    // A window larger than the screen cannot lie within it; one whose top-left corner (its
    // caption) is on a screen is where its owner put it on purpose (a cascade).
    if (frame.width() > best->width() || frame.height() > best->height()) {
        for (const QRect& area : availableAreas) {
            if (area.contains(frame.topLeft()))
                return frame;
        }
    }
    QRect placed(QPoint(0, 0), frame.size());
    placed.moveCenter(best->center());
    // Larger than the screen: its title bar and top-left corner stay reachable.
    if (placed.width() > best->width())
        placed.moveLeft(best->left());
    if (placed.height() > best->height())
        placed.moveTop(best->top());
    return placed;
}

bool KeepOnScreen(QWidget& window)
{
    if (!window.isWindow() || window.isMaximized() || window.isFullScreen())
        return false;
    std::vector<QRect> areas;
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        areas.push_back(primary->availableGeometry());
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            areas.push_back(screen->availableGeometry());
    }
    const QRect frame = window.frameGeometry();
    const QRect placed = PlaceOnScreens(frame, areas);
    if (placed == frame)
        return false;
    // move() places the frame's corner, title bar included.
    window.move(placed.topLeft());
    return true;
}

void RaiseBelowModal(QWidget& window, bool activate)
{
    window.raise();
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->window() != window.window()) {
        modal->raise();
        // Showing a window may have given it the focus, which it cannot use while the modal
        // one waits: while the program has the focus the modal window takes it back, and that
        // takes nothing from another program.
        if (activate || QApplication::activeWindow())
            modal->activateWindow();
        return;
    }
    if (activate)
        window.activateWindow();
}

namespace {

class AnswerableOverModal final : public QObject
{
public:
    explicit AnswerableOverModal(QWidget& notice) : QObject(&notice), m_notice(notice) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &m_notice) {
            // The modal window the notice belongs to closed: while another one still waits
            // (the one that opened it), the notice becomes that one's own instead, or nobody's.
            if (watched == m_owner && event->type() == QEvent::Hide)
                FollowNextModal();
            return false;
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->window() == &m_notice)
            return false;
        if (event->type() == QEvent::WindowBlocked) {
            // Qt leaves a modal window's input to the windows it is the transient parent of.
            Follow(modal->window());
        } else if (event->type() == QEvent::WindowActivate) {
            modal->activateWindow();
        }
        return false;
    }

private:
    void Follow(QWidget* modal)
    {
        QWindow* own = m_notice.windowHandle();
        if (!own || !modal->windowHandle())
            return;
        if (m_owner != modal) {
            Forget();
            m_owner = modal;
            modal->installEventFilter(this);
            // A modal window deleted without being hidden first.
            m_ownerGone = connect(modal, &QObject::destroyed, this, [this] {
                m_owner = nullptr;
                FollowNextModal();
            });
        }
        own->setTransientParent(modal->windowHandle());
    }

    void Forget()
    {
        if (m_owner)
            m_owner->removeEventFilter(this);
        disconnect(m_ownerGone);
        m_owner = nullptr;
    }

    void FollowNextModal()
    {
        QWidget* next = QApplication::activeModalWidget();
        // Only minimised: it still waits for the operator.
        if (next && m_owner && next->window() == m_owner)
            return;
        Forget();
        if (next && next->window() != &m_notice) {
            Follow(next->window());
            return;
        }
        if (QWindow* own = m_notice.windowHandle())
            own->setTransientParent(nullptr);
    }

    QWidget& m_notice;
    // The modal window whose own the notice is, watched until it closes.
    QPointer<QWidget> m_owner;
    QMetaObject::Connection m_ownerGone;
};

} // namespace

void KeepAnswerableOverModal(QWidget& notice)
{
    notice.installEventFilter(new AnswerableOverModal(notice));
}

} // namespace vexlo::platform::ui
